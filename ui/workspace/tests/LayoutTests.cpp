/*
 * Checks that the main component's arrangement survives being captured, written, read and applied
 * again. A layout goes from captureLayout through layoutToVar into JSON and comes back through
 * layoutFromVar, which puts up with wrong types, to applyLayout, which settles what the frames and
 * displays allow. The file tests add window bounds and a workspace number to that, then turn to
 * named workspaces and to files that are odd, too large, unreadable or cannot be written. Tests
 * call build() where a new component is needed, so that what they find comes from the text or file
 * and not from earlier steps.
 */
#include "base/UserFolders.h"
#include "pelorin/core/Json.h"
#include "testsupport/FileSizeLimit.h"
#include "testsupport/PythonJudge.h"
#include "ui/workspace/tests/MainFixture.h"

#include <gtest/gtest.h>

#include <sys/types.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace lirvo::test {
namespace {

using pelorin::Rectangle;
using pelorin::Var;
using Layout = MainComponent::Layout;

// A file that cannot be opened reads as empty text, so a comparison with expected content fails
// instead of throwing.
std::string readText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces the old content. The stream is a temporary that closes at the end of the statement, so
// the text is on file before the next line reads it.
void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Keeps the value and drops any parse error, so the texts given here have to be well formed.
Var parsed(const std::string& text) { return pelorin::parseJson(text).value; }

TEST_F(MainComponentTest, theDefaultArrangementWritesThePythonBuiltGolden)
{
    const std::string text = pelorin::toJson(MainComponent::layoutToVar(main->captureLayout()));
    // Ordered dictionaries compare their order too, so the golden also fixes the order in which
    // keys are written. docks is a string that holds JSON, which makes its spacing part of the
    // comparison. Ratios go through a packed single, which is why 0.3 comes back as
    // 0.30000001192092896.
    const auto judged = testing::runPython(R"(
import json, struct, sys
from collections import OrderedDict as O
f = lambda x: struct.unpack('f', struct.pack('f', x))[0]
leaf = lambda n: O([('leaf', n)])
docks = O([('tl', leaf('topLeft')), ('tr', leaf('topRight')), ('bl', leaf('bottomLeft')), ('br', leaf('timeline')),
           ('r', leaf('right'))])
golden = O([
  ('frames', O([('bottomLeft', ['project', 'effects', 'markers', 'captions', 'history', 'exportQueue', 'export']),
                ('right', ['tintara', 'vizezivevIzizo', 'ai', 'capture']),
                ('topLeft', ['source', 'effectControls', 'scopes', 'mixer']),
                ('topRight', ['program'])])),
  ('current', O([('bottomLeft', 'project'), ('right', 'tintara'), ('topLeft', 'source'), ('topRight', 'program')])),
  ('main', f(0.5)), ('top', f(0.5)), ('bottom', f(0.3)), ('right', f(0.8)),
  ('frameNames', []),
  ('docks', json.dumps(docks, separators=(',', ':'))),
  ('floating', [])])
got = json.loads(sys.stdin.read(), object_pairs_hook=O)
print(got == golden, repr(got['bottom']))
)",
                                           text);
    EXPECT_EQ(judged.out, "True 0.30000001192092896\n") << judged.err << text;
}

TEST_F(MainComponentTest, readingAValueOfWrongTypesGivesTheDefaults)
{
    // Each member has a type that its reader cannot use, and the result must equal an untouched
    // Layout. One bad member therefore does not spoil the others, and a bare number in place of
    // the object is treated alike.
    const Var wrong = parsed(R"({"frames": 3, "current": [1], "main": {}, "top": [0.1], "bottom": null, "right": "x",
        "frameNames": {"a": 1}, "docks": {"tl": 1}, "floating": "no"})");
    EXPECT_EQ(MainComponent::layoutFromVar(wrong), Layout {});
    EXPECT_EQ(MainComponent::layoutFromVar(Var(5)), Layout {});

    // Scalars are converted where that is possible: 7 becomes "7", true becomes 1, "420" becomes
    // 420 and 2.9 is cut to 2. An empty current panel is left out. A frame outside the fixed ones
    // is read only if frameNames lists it, so "stray" is dropped, while listing dockX twice
    // appends its panels twice.
    const Layout read = MainComponent::layoutFromVar(parsed(R"({"frames": {"topLeft": ["source", 7], "dockX": ["ai"],
        "stray": ["mixer"]}, "current": {"topLeft": "", "right": "ai"}, "frameNames": ["dockX", "dockX"],
        "main": 1.5, "top": true, "floating": [{"panel": "history", "x": 1e12, "y": -1e12, "w": "420", "h": 2.9}]})"));
    EXPECT_EQ(read.frames.at("topLeft"), (std::vector<std::string> {"source", "7"}));
    EXPECT_EQ(read.frames.at("dockX"), (std::vector<std::string> {"ai", "ai"})) << "a name given twice reads twice";
    EXPECT_EQ(read.frames.count("stray"), 0u);
    EXPECT_EQ(read.current, (std::map<std::string, std::string> {{"right", "ai"}}));
    EXPECT_FLOAT_EQ(read.main, 1.5f) << "clamped only when applied";
    EXPECT_FLOAT_EQ(read.top, 1.0f);
    EXPECT_FLOAT_EQ(read.bottom, 0.3f);
    ASSERT_EQ(read.floating.size(), 1u);
    EXPECT_EQ(read.floating[0], (Layout::FloatingWindow {"history", 2147483647, -2147483648, 420, 2}))
        << "window numbers beyond 32 bits saturate";
}

TEST_F(MainComponentTest, appliesLayoutsAsTheirCasesSay)
{
    // The check gets the finished component and looks at its members, so a case can test frames,
    // splits or windows as it needs.
    struct Case {
        const char* what;
        const char* layout;
        std::function<void(MainComponent&)> check;
    };
    const Case cases[] = {
        {"a floating program monitor stays docked", R"({"floating": [{"panel": "program", "x": 100, "y": 100,
            "w": 500, "h": 400}]})",
         [](MainComponent& m) {
             // The layout asks for a window, but the program monitor stays in its frame and no
             // window is made.
             EXPECT_TRUE(m.floatingPanels.empty());
             EXPECT_EQ(m.findFrameOfPanel(&m.programMonitor), &m.topRightFrame);
         }},
        {"a 150 px window opens where floating puts it", R"({"floating": [{"panel": "history", "x": 500, "y": 300,
            "w": 150, "h": 400}]})",
         [](MainComponent& m) {
             ASSERT_EQ(m.floatingPanels.size(), 1u);
             // The panel still floats; it is the saved rectangle that is ignored. A width of 150
             // is too narrow to restore, and the window opens at least 400 wide.
             EXPECT_NE(m.floatingPanels[0]->getScreenBounds(), (Rectangle<int> {500, 300, 150, 400}));
             EXPECT_GE(m.floatingPanels[0]->getWidth(), 400);
         }},
        {"a reachable window gets its saved place", R"({"floating": [{"panel": "history", "x": 500, "y": 300,
            "w": 450, "h": 320}]})",
         [](MainComponent& m) {
             ASSERT_EQ(m.floatingPanels.size(), 1u);
             EXPECT_EQ(m.floatingPanels[0]->getScreenBounds(), (Rectangle<int> {500, 300, 450, 320}));
             // A floating panel keeps the name of the frame it belongs to. This layout names no
             // frames, so the name comes from the default arrangement.
             EXPECT_EQ(m.homeFrames.at(&m.history), "bottomLeft");
         }},
        {"a window touching the work area by one pixel is not restored", R"({"floating": [{"panel": "history",
            "x": 1919, "y": 300, "w": 450, "h": 320}]})",
         [](MainComponent& m) {
             ASSERT_EQ(m.floatingPanels.size(), 1u);
             EXPECT_NE(m.floatingPanels[0]->getScreenBounds().x, 1919);
         }},
        {"a window whose title band lies below the work area is not restored", R"({"floating": [{"panel": "history",
            "x": 300, "y": 1010, "w": 450, "h": 320}]})",
         [](MainComponent& m) { EXPECT_NE(m.floatingPanels.at(0)->getScreenBounds().y, 1010); }},
        {"an unmentioned panel lands in bottomLeft", R"({"frames": {"right": ["tintara"]}})",
         [](MainComponent& m) {
             // Giving "right" a list replaces the default one, and this panel is no longer on it.
             // Frames that the layout leaves out keep their default lists, so scopes stays in
             // topLeft. The assistant is expected in the right frame although the new list does
             // not name it.
             EXPECT_EQ(m.findFrameOfPanel(&m.vizezivevIzizo), &m.bottomLeftFrame);
             EXPECT_EQ(m.findFrameOfPanel(&m.assistant), &m.rightFrame);
             EXPECT_EQ(m.findFrameOfPanel(&m.scopes), &m.topLeftFrame);
         }},
        {"ratios are clamped by the splits and default when missing", R"({"main": 1.5, "top": 0.01})",
         [](MainComponent& m) {
             // layoutFromVar passes 1.5 on as it is, and the split view brings it to 0.98 when it
             // is applied. 0.01 is raised to 0.02, and the missing bottom ratio keeps its default
             // of 0.3.
             EXPECT_FLOAT_EQ(m.mainSplit.getRatio(), 0.98f);
             EXPECT_FLOAT_EQ(m.topSplit.getRatio(), 0.02f);
             EXPECT_FLOAT_EQ(m.bottomSplit.getRatio(), 0.3f);
         }},
        {"a panel listed twice goes to the first frame; unknown ids are skipped",
         R"({"frames": {"topLeft": ["history", "nobody"], "bottomLeft": ["history", "project"]}})",
         [](MainComponent& m) {
             // History is first in both lists but goes to topLeft alone, so project moves up to
             // tab 0 in bottomLeft. The unknown id takes up no tab.
             EXPECT_EQ(m.topLeftFrame.getTabComponent(0), &m.history);
             EXPECT_EQ(m.bottomLeftFrame.getTabComponent(0), &m.project);
         }},
        {"dock frames come back by name", R"({"frameNames": ["dock7"], "frames": {"dock7": ["ai"]},
            "current": {"bottomLeft": "markers"},
            "docks": "{\"r\":{\"v\":true,\"r\":0.25,\"a\":{\"leaf\":\"dock7\"},\"b\":{\"leaf\":\"right\"}}}"})",
         [](MainComponent& m) {
             // Three parts have to agree here: frameNames lets the panel list be read, the docks
             // text makes the frame, and the list fills it. The docks text is JSON inside a JSON
             // string, hence the escaped quotes.
             ASSERT_EQ(m.dockFrames.size(), 1u);
             EXPECT_EQ(m.dockFrames[0].name, "dock7");
             EXPECT_EQ(m.findFrameOfPanel(&m.assistant), m.dockFrames[0].frame.get());
             EXPECT_FLOAT_EQ(m.dockR.getRoot().ratio, 0.25f);
             EXPECT_EQ(m.bottomLeftFrame.getTabComponent(m.bottomLeftFrame.getCurrentTab()), &m.markers);
         }},
        {"a dock frame named without a leaf is not made", R"({"frameNames": ["dock7"], "frames": {"dock7": ["ai"]}})",
         [](MainComponent& m) {
             // The name by itself makes no frame, since no leaf in the docks text places it. The
             // panel listed under it must still end up somewhere visible, in the right frame.
             EXPECT_TRUE(m.dockFrames.empty());
             EXPECT_EQ(m.findFrameOfPanel(&m.assistant), &m.rightFrame);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each case from a new component, so windows and dock frames of the case before
        // cannot satisfy its check.
        build();
        main->applyLayout(MainComponent::layoutFromVar(parsed(c.layout)));
        c.check(*main);
    }
}

TEST_F(MainComponentTest, floatingWindowsInTheHoleBetweenTwoDisplaysOpenWhereFloatingPutsThem)
{
    // A tall display beside a shorter one: their union holds a corner that neither shows.
    pelorin::NativeDesktop::getInstance().setDisplays(
        {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0f, true}, {{1920, 0, 1280, 720}, {1920, 0, 1280, 720}}});
    // The union is 3200 by 1080, yet below 720 the second display shows nothing, so 2300, 900 is
    // refused. At 2300, 500 the lower part of the window hangs out, but its top is visible, which
    // is enough. At y 900 a window at 1850 has 70 pixels on the first display and is refused,
    // while one at 1800 has 120 and is restored.
    struct Case {
        int x, y;
        bool restored;
    } cases[] = {{2300, 900, false}, {2300, 500, true}, {1850, 900, false}, {1800, 900, true}};
    for (const Case& c : cases) {
        build();
        Layout layout;
        layout.floating.push_back({"history", c.x, c.y, 500, 300});
        main->applyLayout(layout);
        ASSERT_EQ(main->floatingPanels.size(), 1u);
        EXPECT_EQ(main->floatingPanels[0]->getScreenBounds() == (Rectangle<int> {c.x, c.y, 500, 300}), c.restored)
            << c.x << ", " << c.y;
    }
}

// Dock trees of the right-hand area, of `leaves` leaves: "right" and dock1, dock2 ...
std::string chainTree(int leaves)
{
    // Built from the inside out: each round puts the tree so far on the second side of a new
    // split. Three leaves give dock2 outermost, then dock1 beside "right", so the depth is one
    // less than the number of leaves.
    std::string tree = R"({"leaf":"right"})";
    for (int i = 1; i < leaves; ++i)
        tree = R"({"v":false,"r":0.5,"a":{"leaf":"dock)" + std::to_string(i) + R"("},"b":)" + tree + "}";
    return R"({"r":)" + tree + "}";
}
std::string balancedTree(int first, int count)
{
    // Leaves are numbered from first, and number 0 is "right". count must be at least 1, because 0
    // would halve to 0 for ever. An odd count puts the extra leaf on the second side: 65 splits
    // into 32 and 33.
    if (count == 1)
        return first == 0 ? R"({"leaf":"right"})" : R"({"leaf":"dock)" + std::to_string(first) + R"("})";
    return R"({"a":)" + balancedTree(first, count / 2) + R"(,"b":)" + balancedTree(first + count / 2, count - count / 2)
           + R"(,"r":0.5})";
}

TEST_F(MainComponentTest, rejectsDockTextsThatNameAFrameTwiceOrGrowWithoutBound)
{
    // The limits are 64 leaves and a depth of 32. The balanced trees reach 65 leaves while still
    // shallow and the chains reach 33 deep with 34 leaves, so each limit is tested without
    // touching the other. A name used twice refuses the whole text, even where the second use is
    // in another area.
    struct Case {
        const char* what;
        std::string docks;
        std::size_t dockFrames;
    } cases[] = {
        {"sound", R"({"r":{"a":{"leaf":"dock1"},"b":{"leaf":"right"}}})", 1},
        {"one dock frame twice", R"({"r":{"a":{"leaf":"dock1"},"b":{"leaf":"right"}},
            "tl":{"a":{"leaf":"dock1"},"b":{"leaf":"topLeft"}}})", 0},
        {"a fixed frame in another area", R"({"r":{"a":{"leaf":"topLeft"},"b":{"leaf":"right"}}})", 0},
        {"the timeline block in another area", R"({"tl":{"a":{"leaf":"timeline"},"b":{"leaf":"topLeft"}}})", 0},
        {"64 leaves", R"({"r":)" + balancedTree(0, 64) + "}", 15},
        {"65 leaves", R"({"r":)" + balancedTree(0, 65) + "}", 0},
        {"32 deep", chainTree(33), 15},
        {"33 deep", chainTree(34), 0},
        {"not JSON", "{", 0},
    };
    for (const Case& c : cases) {
        build();
        // The layout is filled in directly, without layoutFromVar, so the docks text alone decides
        // which frames are made. 64 leaves mean 63 dock frames, of which the fifteen that hold a
        // panel remain.
        Layout layout;
        layout.docks = c.docks;
        // A panel for each of the first fifteen dock frames, so that those the text makes stay.
        for (std::size_t i = 1; i <= 15; ++i)
            layout.frames["dock" + std::to_string(i)] = {std::string(MainComponent::panelRegistry[i - 1].id)};
        main->applyLayout(layout);
        EXPECT_EQ(main->dockFrames.size(), c.dockFrames) << c.what;
        // Accepted or refused, an area must still hold its own root component, or the fixed frame
        // in it would vanish from the window.
        for (DockArea* area : main->dockAreas())
            EXPECT_EQ(area->getRootComponent().getParentComponent(), area) << c.what;
        if (c.dockFrames == 0) {
            for (DockArea* area : main->dockAreas())
                EXPECT_TRUE(area->getRoot().isLeaf()) << c.what << ": the areas stay at their roots";
        }
    }
}

TEST_F(MainComponentTest, layoutFilesComeBackInANewHost)
{
    // The size is set before floating because the window takes it over: 500 by 340 is what the
    // restored window must have at the end.
    main->history.setSize(500, 340);
    main->floatPanel(&main->history);
    main->floatingPanels[0]->getPeer()->setScreenPosition({300.0f, 200.0f});
    main->dockTabAtEdge(main->topRightFrame, main->topLeftFrame, 1, DockEdge::right);
    main->applyWorkspacePreset(1);
    // Captured after the float, the docking and the preset, so the comparison below covers them
    // together.
    const Layout saved = main->captureLayout();
    const std::string file = path("Layout.json");
    ASSERT_TRUE(main->saveLayoutFile({40, 30, 1600, 960}, file));

    // The script takes the path from its standard input. Besides the values it checks the order of
    // the top-level keys and the indentation, so the file keeps one fixed, readable form.
    const auto judged = testing::runPython(R"(
import json, sys
text = open(sys.argv[1] if len(sys.argv) > 1 else sys.stdin.readline().strip()).read()
doc = json.loads(text)
print(list(doc), doc['window'], doc['workspace'], text.startswith('{\n  "layout": {\n    "frames"'))
)",
                                           file + "\n");
    EXPECT_EQ(judged.out, "['layout', 'workspace', 'window'] {'x': 40, 'y': 30, 'w': 1600, 'h': 960} 1 True\n")
        << judged.err;

    // The new component knows nothing of the changes above, so whatever matches afterwards came
    // through the file.
    build();
    const auto bounds = main->loadLayoutFile(file);
    ASSERT_TRUE(bounds.has_value());
    EXPECT_EQ(*bounds, (Rectangle<int> {40, 30, 1600, 960}));
    EXPECT_EQ(main->currentWorkspace, 1);
    // Comparing the written text covers the order of keys and the exact ratios as well as the
    // values.
    EXPECT_EQ(pelorin::toJson(MainComponent::layoutToVar(main->captureLayout())),
              pelorin::toJson(MainComponent::layoutToVar(saved)));
    EXPECT_EQ(main->floatingPanels.at(0)->getScreenBounds(), (Rectangle<int> {300, 200, 500, 340}));
}

TEST_F(MainComponentTest, restoresWindowBoundsOnlyWhereADisplayShowsThem)
{
    // The pairs sit on either side of a limit: x may be 1720 but not 1721, and y 920 but not 921.
    // A window from -900 that is 800 wide ends at -100, left of the screen. The smallest accepted
    // size lies at 600 by 400, so 599 and 399 fail, and text in place of the object gives no
    // bounds.
    struct Case {
        const char* window;
        int workspace;
        bool restored;
    } cases[] = {
        {R"({"x": 1720, "y": 100, "w": 800, "h": 600})", 0, true},
        {R"({"x": 1721, "y": 100, "w": 800, "h": 600})", 0, false},
        {R"({"x": 100, "y": 920, "w": 800, "h": 600})", 0, true},
        {R"({"x": 100, "y": 921, "w": 800, "h": 600})", 0, false},
        {R"({"x": -900, "y": 100, "w": 800, "h": 600})", 0, false},
        {R"({"x": 100, "y": 100, "w": 599, "h": 600})", 0, false},
        {R"({"x": 100, "y": 100, "w": 800, "h": 399})", 0, false},
        {R"("wide")", 0, false},
    };
    const std::string file = path("Layout.json");
    for (const Case& c : cases) {
        writeText(file, std::string(R"({"workspace": 2, "window": )") + c.window + "}");
        EXPECT_EQ(main->loadLayoutFile(file).has_value(), c.restored) << c.window;
        EXPECT_EQ(main->currentWorkspace, 2) << "a file without a layout still sets the workspace";
    }
    // The same kind of rectangle that was restored above is refused once there is no display to
    // show it.
    pelorin::NativeDesktop::getInstance().setDisplays({});
    writeText(file, R"({"window": {"x": 100, "y": 100, "w": 800, "h": 600}})");
    EXPECT_FALSE(main->loadLayoutFile(file).has_value()) << "no display shows anything";
    // This file has no workspace entry, which reads as 0 and replaces the 2 left by the loop.
    EXPECT_EQ(main->currentWorkspace, 0);

    // Numbers outside 0 to 3 go to the nearer end, so 7 becomes 3 and -1 becomes 0. A number given
    // as text still counts.
    for (const auto& [text, expected] : std::vector<std::pair<std::string, int>> {
             {R"({"workspace": 7})", 3}, {R"({"workspace": -1})", 0}, {R"({"workspace": "2"})", 2}, {"{}", 0}}) {
        writeText(file, text);
        main->loadLayoutFile(file);
        EXPECT_EQ(main->currentWorkspace, expected) << text;
    }
}

TEST_F(MainComponentTest, readsOnlySmallRegularFiles)
{
    const std::string fifo = path("Layout.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a pipe that has no writer would block, and /dev/zero has no end, so a plain read of
    // either would hang the test.
    for (const std::string& file : {fifo, std::string("/dev/zero"), path("missing.json")}) {
        // Set anew for each file. A file read as an empty object would turn this into 0, so a 2
        // that stays shows that nothing was taken over.
        main->currentWorkspace = 2;
        EXPECT_FALSE(main->loadLayoutFile(file).has_value()) << file;
        EXPECT_EQ(main->currentWorkspace, 2) << file << " reads as missing";
    }
    // The workspace file gets the same check through its own path, and the pipe must give an empty
    // list without blocking.
    setenv("LIRVO_WORKSPACES_FILE", fifo.c_str(), 1);
    main->loadWorkspaces();
    EXPECT_TRUE(main->savedWorkspaces.empty());

    const std::string big = path("big.json");
    // 16 << 20 is 16,777,216 spaces, and the text around them takes the file just past 16 MiB. The
    // JSON is valid, so the size is the one reason for workspace 3 not to be taken over.
    writeText(big, R"({"workspace": 3, "pad": ")" + std::string(16u << 20, ' ') + R"("})");
    EXPECT_FALSE(main->loadLayoutFile(big).has_value());
    EXPECT_EQ(main->currentWorkspace, 2) << "a file above 16 MiB reads as missing";
}

TEST_F(MainComponentTest, aFailedWriteKeepsTheOldFile)
{
    // A file size limit applies to a whole process, so the body runs in one of its own, where
    // other tests cannot run into it.
    if (!lirvo::testing::runInOwnProcess())
        return;
    const std::string file = path("Layout.json");
    ASSERT_TRUE(main->saveLayoutFile({}, file));
    const std::string before = readText(file);
    // Two floating windows make the next text differ from the first, so a replaced file could not
    // pass for the old one.
    main->floatPanel(&main->history);
    main->floatPanel(&main->markers);
    // The save may write only a few bytes, so the new, longer text cannot be written whole.
    bool saved = true;
    {
        // The limit ends with this block, so the checks that follow run without it.
        const lirvo::testing::LoweredFileSizeLimit limit(256);
        ASSERT_TRUE(limit.active());
        saved = main->saveLayoutFile({0, 0, 1600, 960}, file);
    }
    EXPECT_FALSE(saved) << "the failure is reported";
    EXPECT_EQ(readText(file), before);
    std::error_code error;
    int leftovers = 0;
    // Counts the names that start with Layout.json, which takes in the file itself, so 1 means
    // nothing else. If the folder cannot be opened the count is 0 and the check fails as well.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path(), error))
        leftovers += entry.path().filename().string().rfind("Layout.json", 0) == 0 ? 1 : 0;
    EXPECT_EQ(leftovers, 1) << "no temporary file is left beside it";
}

TEST_F(MainComponentTest, anUnreadableLayoutIsKeptAsideOnceBeforeTheSaveReplacesIt)
{
    const std::string file = path("Layout.json");
    // The comma before the last brace makes this invalid JSON, as a slip in editing by hand might.
    const std::string handEdited = R"({"workspace": 2, "layout": {"main": 0.3},})";
    writeText(file, handEdited);
    EXPECT_FALSE(main->loadLayoutFile(file).has_value());
    ASSERT_TRUE(main->saveLayoutFile({0, 0, 1600, 960}, file));
    EXPECT_EQ(readText(file + ".unreadable"), handEdited);
    // The second save finds the file that the first one wrote, which can be read, so nothing more
    // is set aside.
    ASSERT_TRUE(main->saveLayoutFile({0, 0, 1600, 960}, file));
    EXPECT_EQ(readText(file + ".unreadable"), handEdited) << "kept once, before the first write";
    EXPECT_FALSE(std::filesystem::exists(file + ".unreadable-2"));

    // A link that loops is the user's: the save is refused and the link stays, neither set aside nor replaced.
    std::filesystem::remove(file);
    // The copy made above has to go, or the check that the link was not set aside would find it.
    std::filesystem::remove(file + ".unreadable");
    // The link points to itself, so opening it fails although the name exists. The checks below
    // ask about the link itself, because following it would fail too.
    ASSERT_EQ(symlink(file.c_str(), file.c_str()), 0);
    EXPECT_FALSE(main->saveLayoutFile({0, 0, 1600, 960}, file));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(file + ".unreadable")));
    EXPECT_TRUE(std::filesystem::is_symlink(file));
}

TEST_F(MainComponentTest, savesWorkspacesByNameAndKeepsAnUnreadableFileAside)
{
    const std::string file = path("Workspaces.json");
    // The name "b" is saved twice with different arrangements around "A", to show that a later
    // save replaces the earlier one of the same name.
    main->saveWorkspaces("b");
    main->applyWorkspacePreset(1);
    main->saveWorkspaces("A");
    main->applyWorkspacePreset(2);
    main->saveWorkspaces("b");
    const auto judged = testing::runPython(R"(
import json, sys
doc = json.load(open(sys.stdin.readline().strip()))
print([w['name'] for w in doc], list(doc[0])[-1], round(doc[1]['top'], 2))
)",
                                           file + "\n");
    // Names come out in byte order, capitals first, and not in the order of saving. The top ratio
    // of 0.45 comes from the second preset, so "b" no longer holds the default of 0.5.
    EXPECT_EQ(judged.out, "['A', 'b'] name 0.45\n") << judged.err;

    // No load is called here: the new component must have read the saved workspaces while it was
    // built.
    build();
    ASSERT_EQ(main->savedWorkspaces.size(), 2u);
    EXPECT_FLOAT_EQ(main->savedWorkspaces.at("A").top, 0.36f);

    // Entries with no name, an empty one or a number for a name are skipped one by one. An object
    // in place of the list, or a text that does not parse, gives no workspaces.
    struct Case {
        const char* text;
        std::vector<std::string> names;
    } cases[] = {
        {R"([{"name": "A", "top": 0.2}, {"name": "A", "top": 0.7}, {"top": 0.1}, {"name": ""}, {"name": 3}])", {"A"}},
        {R"({"name": "A"})", {}},
        {R"([{"name": "A"},])", {}},
    };
    for (const Case& c : cases) {
        writeText(file, c.text);
        // Loading replaces the list and does not add to it, so the "A" of the first case must be
        // gone in the second.
        main->loadWorkspaces();
        std::vector<std::string> names;
        for (const auto& [name, layout] : main->savedWorkspaces)
            names.push_back(name);
        EXPECT_EQ(names, c.names) << c.text;
    }
    writeText(file, R"([{"name": "A", "top": 0.2}, {"name": "A", "top": 0.7}])");
    main->loadWorkspaces();
    EXPECT_FLOAT_EQ(main->savedWorkspaces.at("A").top, 0.7f) << "the later one of a name wins";

    const std::string handEdited = R"([{"name": "Mine", "top": 0.2},])";
    writeText(file, handEdited);
    // The failed load leaves the list empty and the file in place. It is the first save that sets
    // the edited text aside.
    main->loadWorkspaces();
    main->saveWorkspaces("New");
    EXPECT_EQ(readText(file + ".unreadable"), handEdited);
    main->saveWorkspaces("Newer");
    EXPECT_EQ(readText(file + ".unreadable"), handEdited) << "kept once, before the first write";
    main->loadWorkspaces();
    // These are New and Newer. Mine exists just in the copy set aside, as its text could not be
    // parsed.
    EXPECT_EQ(main->savedWorkspaces.size(), 2u);
}

TEST_F(MainComponentTest, filePathsFallBackToTheDataFolder)
{
    // A variable that is set but empty counts as not set, so the paths fall back to the data
    // folder.
    setenv("LIRVO_LAYOUT_FILE", "", 1);
    setenv("LIRVO_WORKSPACES_FILE", "", 1);
    EXPECT_EQ(layoutFilePath(), appDataDir().getChild("Layout.json").getPath());
    EXPECT_EQ(workspacesFilePath(), appDataDir().getChild("Workspaces.json").getPath());
    // The variable is read again at each call, so the change takes effect at once and the path is
    // used as given.
    setenv("LIRVO_LAYOUT_FILE", "/tmp/x/L.json", 1);
    EXPECT_EQ(layoutFilePath(), "/tmp/x/L.json");
}

} // namespace
} // namespace lirvo::test
