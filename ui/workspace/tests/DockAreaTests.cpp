/*
 * Checks how a dock area divides its space: laying out a tree of splits, adding and removing
 * frames, reading and writing the tree as JSON, and dragging dividers. The fixture hands out
 * components by name, with X for the root frame, and the same lookups serve as callbacks when the
 * area reads or writes its tree. Most expected numbers are spelled out in the tests, while the
 * seeded test logs its steps with the resulting tree and bounds and leaves the verdict to a Python
 * script. Two further tests, for the split view and the union of displays, need no fixture.
 */
#include "pelorin/core/Json.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/gui/NativeDesktop.h"
#include "pelorin/gui/tests/GuiHarness.h"
#include "testsupport/Process.h"
#include "testsupport/PythonJudge.h"
#include "testsupport/TestPaths.h"
#include "ui/workspace/DockArea.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <memory>
#include <string>

namespace lirvo {
namespace {

using pelorin::Component;
using pelorin::Rectangle;
using pelorin::Var;

// A dock area on a root frame with a few named frames to place beside it.
class DockAreaTest : public ::testing::Test {
protected:
    // Runs before the test body but after the fixture's constructor, so root and area already
    // exist when the thread is marked.
    void SetUp() override { pelorin::MessageLoop::instance().setMessageThread(); }
    // Gives null for a name that other() has not made yet and creates nothing itself. Reading a
    // tree depends on that: "nobody" has to stay unknown.
    Component* named(const std::string& name)
    {
        if (name == "X")
            return &root;
        auto found = others.find(name);
        return found == others.end() ? nullptr : found->second.get();
    }
    // Makes the component on first use and returns the same one afterwards. The map holds
    // pointers, so references stay valid as more names are added.
    Component& other(const std::string& name)
    {
        auto& slot = others[name];
        if (!slot)
            slot = std::make_unique<Component>();
        return *slot;
    }
    // The reverse of named(), by a search through the map. Null or a component from outside the
    // fixture gives an empty name.
    std::string nameOf(Component* c)
    {
        if (c == &root)
            return "X";
        for (auto& [name, component] : others)
            if (component.get() == c)
                return name;
        return {};
    }

    // The order of these members matters: area is built with a reference to root, so root comes
    // first. Destruction runs backwards, so area goes while the frames it may still hold are
    // alive.
    Component root;
    std::map<std::string, std::unique_ptr<Component>> others;
    DockArea area {root};
};

TEST_F(DockAreaTest, splitsShareTheSpaceAndKeepEightyPixelsASide)
{
    // The divider takes 4 pixels and the ratio shares out the rest: 300 at 0.5 gives 296 / 2 = 148
    // a side. At 1000 the minimum of 80 leaves 1000 - 4 - 80 = 916 for the other side. A width of
    // 120 cannot hold two minimums, so the first side gets half the full width, 60, at either
    // ratio and the second the remaining 56. At 3 the second side stops at 0 instead of going
    // negative.
    struct Case {
        int width;
        float ratio;
        int a, b;
    } cases[] = {{300, 0.5f, 148, 148}, {120, 0.9f, 60, 56}, {120, 0.1f, 60, 56}, {1000, 0.01f, 80, 916},
                 {1000, 0.99f, 916, 80}, {3, 0.5f, 1, 0}};
    for (const Case& c : cases) {
        // The tree is put together by hand, without an area. Nodes own their child nodes, but a
        // leaf is a plain pointer, so a and b remain locals of the loop.
        DockArea::Node node;
        Component a, b;
        node.ratio = c.ratio;
        node.a = std::make_unique<DockArea::Node>();
        node.a->leaf = &a;
        node.b = std::make_unique<DockArea::Node>();
        node.b->leaf = &b;
        DockArea::layoutNode(node, {0, 0, c.width, 50});
        EXPECT_EQ(a.getWidth(), c.a) << c.width << " at " << c.ratio;
        EXPECT_EQ(b.getWidth(), c.b) << c.width << " at " << c.ratio;
        EXPECT_EQ(node.divider, (Rectangle<int> {c.a, 0, 4, 50}));
        EXPECT_EQ(b.getX(), c.a + 4);
    }
}

TEST_F(DockAreaTest, splittingPlacesTheNewFrameAtItsEdgeAndRemovingRestoresTheRoot)
{
    area.setBounds(0, 0, 1000, 600);
    area.split(&root, &other("R"), DockEdge::right, 0.4f);
    ASSERT_FALSE(area.getRoot().isLeaf());
    // The ratio is the first side's share. A frame added at the right becomes the second side, so
    // its 0.4 is stored as 1 - 0.4 = 0.6. Of 996 pixels that is 597.6, rounded to 598, and the new
    // frame starts at 598 + 4 = 602.
    EXPECT_FLOAT_EQ(area.getRoot().ratio, 0.6f);
    EXPECT_FALSE(area.getRoot().vertical);
    EXPECT_EQ(area.getRoot().a->leaf, &root);
    EXPECT_EQ(other("R").getBounds(), (Rectangle<int> {602, 0, 398, 600}));

    area.split(&other("R"), &other("T"), DockEdge::top, 0.4f);
    // At the top edge the new frame is the first side, so 0.4 is stored unchanged. The reference
    // points into the live tree and must not be used after the removals below.
    const DockArea::Node& b = *area.getRoot().b;
    EXPECT_TRUE(b.vertical);
    EXPECT_FLOAT_EQ(b.ratio, 0.4f);
    EXPECT_EQ(b.a->leaf, &other("T"));
    // Leaves are listed first side before second, going down into nested splits: the root, then T
    // above R.
    EXPECT_EQ(area.leaves(), (std::vector<Component*> {&root, &other("T"), &other("R")}));
    EXPECT_EQ(other("T").getParentComponent(), &area);

    Component outsider;
    area.split(&outsider, &other("U"), DockEdge::left, 0.4f);
    area.split(&root, &other("U"), DockEdge::none, 0.4f);
    area.split(&root, nullptr, DockEdge::left, 0.4f);
    EXPECT_EQ(area.leaves().size(), 3u) << "no edge, no component or an outsider changes nothing";

    // The root frame cannot be removed, so the tree keeps at least one leaf. A successful removal
    // lets the remaining side take the place of the split, and once T and R are gone the root
    // frame fills the whole area again.
    EXPECT_FALSE(area.removeLeaf(&root));
    EXPECT_FALSE(area.removeLeaf(&outsider));
    EXPECT_TRUE(area.removeLeaf(&other("T")));
    EXPECT_EQ(other("T").getParentComponent(), nullptr);
    EXPECT_TRUE(area.removeLeaf(&other("R")));
    EXPECT_TRUE(area.getRoot().isLeaf());
    EXPECT_EQ(root.getBounds(), (Rectangle<int> {0, 0, 1000, 600}));
}

TEST_F(DockAreaTest, readsTreesLeniently)
{
    other("Y");
    // A ratio of 2 is clamped to 0.95 and a missing one ends at the lower limit, 0.05. A side that
    // is absent or names an unknown frame is dropped, and the split gives way to its other side. A
    // tree left without the root frame, such as Y beside nobody, is replaced by the root alone.
    struct Case {
        const char* json;
        const char* expected; // the tree read back, written by toVar
    } cases[] = {
        {R"({"v": true, "r": 2, "a": {"leaf": "X"}, "b": {"leaf": "Y"}})",
         R"({"v":true,"r":0.949999988079071,"a":{"leaf":"X"},"b":{"leaf":"Y"}})"},
        {R"({"v": true, "r": 2, "a": {"leaf": "X"}, "b": {"leaf": "nobody"}})", R"({"leaf":"X"})"},
        {R"({"v": true, "r": 2, "a": {"leaf": "Y"}, "b": {"leaf": "nobody"}})", R"({"leaf":"X"})"},
        {R"({"a": {"leaf": "Y"}, "b": {"leaf": "X"}})",
         R"({"v":false,"r":0.05000000074505806,"a":{"leaf":"Y"},"b":{"leaf":"X"}})"},
        {R"({"leaf": "Y", "a": {"leaf": "X"}, "b": {"leaf": "X"}})", R"({"leaf":"X"})"},
        {R"({"a": {"leaf": "X"}})", R"({"leaf":"X"})"},
        {R"([1, 2])", R"({"leaf":"X"})"},
    };
    const auto lookup = [this](const std::string& name) { return named(name); };
    const auto naming = [this](Component* c) { return nameOf(c); };
    for (const Case& c : cases) {
        // Y is in the area before the read, so the cases that drop it also show that reading takes
        // it off its parent.
        area.split(&root, &other("Y"), DockEdge::left, 0.4f);
        area.fromVar(pelorin::parseJson(c.json).value, lookup);
        EXPECT_EQ(pelorin::toJson(area.toVar(naming)), c.expected) << c.json;
        EXPECT_EQ(other("Y").getParentComponent() == &area,
                  std::string(c.expected).find("\"Y\"") != std::string::npos)
            << c.json;
    }
}

TEST_F(DockAreaTest, writesRatiosAsWidenedSinglesThatPythonReadsBack)
{
    area.split(&root, &other("R"), DockEdge::left, 0.4f);
    const std::string text = pelorin::toJson(area.toVar([this](Component* c) { return nameOf(c); }));
    // 0.4 has no exact single, and the nearest one widened to double prints as 0.4000000059604645.
    // The script takes 0.4 through a packed single the same way, so its comparison can be exact.
    EXPECT_EQ(text, R"({"v":false,"r":0.4000000059604645,"a":{"leaf":"R"},"b":{"leaf":"X"}})");
    const auto judged = testing::runPython(
        "import json, struct, sys\n"
        "t = json.loads(sys.stdin.read())\n"
        "r = struct.unpack('f', struct.pack('f', 0.4))[0]\n"
        "print(t == {'v': False, 'r': r, 'a': {'leaf': 'R'}, 'b': {'leaf': 'X'}})\n",
        text);
    EXPECT_EQ(judged.out, "True\n") << judged.err;
}

TEST_F(DockAreaTest, draggingADividerMovesTheRatioByPixels)
{
    // 404 pixels less the 4 of the divider leave 400 to share, so the divider starts at 200 and
    // one pixel of drag is worth 1/400.
    pelorin::testing::TestWindow window(area, 404, 300);
    area.split(&root, &other("R"), DockEdge::right, 0.5f);
    const Rectangle<int> divider = area.getRoot().divider;
    ASSERT_EQ(divider.x, 200);
    window.move(201, 100);
    EXPECT_EQ(area.getMouseCursor(), 9);
    window.press(201, 100);
    window.move(202, 100, pelorin::ModifierKeys::leftButtonModifier);
    // The press was one pixel inside the divider, and that offset must not count: moving from 201
    // to 202 adds one pixel, giving 0.5025. The sum is made in double and then narrowed, and the
    // comparison allows no tolerance.
    EXPECT_EQ(area.getRoot().ratio, float(0.5 + 1.0 / 400.0));
    // A pointer far outside the window stops at 0.95, the same upper limit that reading a tree
    // applies.
    window.move(1000, 100, pelorin::ModifierKeys::leftButtonModifier);
    EXPECT_FLOAT_EQ(area.getRoot().ratio, 0.95f);
    window.release(1000, 100);
    area.removeLeaf(&other("R"));
    window.press(201, 100);
    window.move(150, 100, pelorin::ModifierKeys::leftButtonModifier);
    EXPECT_TRUE(area.getRoot().isLeaf()) << "a drag after the tree changed grabs nothing";
}

// 10,000 seeded splits, removals, reads and divider drags, each checked against an independent python model
// of the tree and of its layout.
TEST_F(DockAreaTest, seededStepsAgreeWithAPythonModel)
{
    std::vector<std::string> pool {"c0", "c1", "c2", "c3", "c4", "c5", "c6", "c7"};
    for (const std::string& name : pool)
        other(name).setInterceptsMouseClicks(false, false);
    other("c8").setInterceptsMouseClicks(false, false); // never placed
    root.setInterceptsMouseClicks(false, false);
    pelorin::testing::TestWindow window(area, 800, 600);
    const auto naming = [this](Component* c) { return nameOf(c); };
    const auto lookup = [this](const std::string& name) { return named(name); };
    // The fixed seed repeats the same steps on each run with one standard library. Another library
    // may draw different numbers, which does no harm because the model follows the log and not the
    // seed.
    std::mt19937 random(2104);
    // Gives 0 to n - 1. n must be at least 1, which is why callers rule out empty lists and zero
    // sizes first.
    const auto pick = [&random](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(random)); };

    // A random tree of distinct names, sometimes with members missing.
    std::function<Var(std::vector<std::string>&, int)> tree = [&](std::vector<std::string>& names, int depth) -> Var {
        // Ends in a leaf when the names run out, below depth 3, or one time in three. Taking names
        // off the shared list keeps them distinct across the whole tree.
        if (names.empty() || depth > 3 || pick(3) == 0) {
            if (names.empty())
                return Var::makeObject({{"leaf", "nobody"}});
            const std::string name = names.back();
            names.pop_back();
            return Var::makeObject({{"leaf", name}});
        }
        Var node = Var::object();
        if (pick(4) != 0)
            node.set("v", pick(2) == 1);
        if (pick(5) != 0)
            node.set("r", std::uniform_real_distribution<double>(-0.5, 1.5)(random));
        if (pick(12) != 0)
            node.set("a", tree(names, depth + 1));
        node.set("b", tree(names, depth + 1));
        return node;
    };
    std::string log;
    // Adds the state after the step, so the model can compare tree and bounds at once and a
    // mistake shows up at the step that caused it. Each record is one line of JSON.
    const auto record = [&](Var step) {
        step.set("tree", area.toVar(naming));
        Var list = Var::array();
        for (Component* leaf : area.leaves()) {
            Var entry = Var::array();
            entry.append(nameOf(leaf));
            for (int v : {leaf->getX(), leaf->getY(), leaf->getWidth(), leaf->getHeight()})
                entry.append(v);
            list.append(std::move(entry));
        }
        step.set("bounds", std::move(list));
        log += pelorin::toJson(step) + "\n";
    };
    {
        Var size = Var::array();
        size.append(800);
        size.append(600);
        // The opening record tells the model the window's starting size, which no logged step has
        // set.
        record(Var::makeObject({{"op", "size"}, {"size", std::move(size)}}));
    }
    for (int step = 0; step < 10000; ++step) {
        const std::vector<Component*> leaves = area.leaves();
        // Two of the six outcomes split, so the tree tends to grow against the single one that
        // removes.
        switch (pick(6)) {
        case 0: {
            const int w = 100 + pick(1100), h = 100 + pick(800);
            area.setSize(w, h);
            Var size = Var::array();
            size.append(w);
            size.append(h);
            record(Var::makeObject({{"op", "size"}, {"size", std::move(size)}}));
            break;
        }
        case 1:
        case 2: {
            std::vector<std::string> free;
            for (const std::string& name : pool)
                if (other(name).getParentComponent() != &area)
                    free.push_back(name);
            // With all eight frames placed there is nothing to add, and the step passes without a
            // record.
            if (free.empty())
                break;
            const std::string existing = pick(8) == 0 ? "c8" : nameOf(leaves[std::size_t(pick(int(leaves.size())))]);
            const std::string added = free[std::size_t(pick(int(free.size())))];
            const int edge = pick(5);
            const float fraction = float(pick(9) + 1) / 10.0f;
            area.split(named(existing) != nullptr ? named(existing) : &other("c8"), &other(added), DockEdge(edge),
                       fraction);
            // The edge goes into the log as its number, so the model relies on the order of
            // DockEdge's values. The fraction is the single already used, widened, so both sides
            // start from the same value.
            record(Var::makeObject({{"op", "split"}, {"existing", existing}, {"new", added}, {"edge", edge},
                                    {"fraction", double(fraction)}}));
            break;
        }
        case 3: {
            const std::string name = pick(6) == 0 ? "c8" : nameOf(leaves[std::size_t(pick(int(leaves.size())))]);
            area.removeLeaf(name == "c8" ? &other("c8") : named(name));
            record(Var::makeObject({{"op", "remove"}, {"name", name}}));
            break;
        }
        case 4: {
            std::vector<std::string> names {"X", "nobody"};
            names.insert(names.end(), pool.begin(), pool.end());
            std::shuffle(names.begin(), names.end(), random);
            names.resize(std::size_t(2 + pick(8)));
            // The tree goes through text even for the area, so the area and the model read the
            // very same characters.
            const std::string text = pelorin::toJson(tree(names, 0));
            area.fromVar(pelorin::parseJson(text).value, lookup);
            // Lists the names that lookup can resolve. "nobody" is left out, so the model has to
            // treat it as unknown too.
            Var known = Var::array();
            known.append("X");
            for (const std::string& name : pool)
                known.append(name);
            record(Var::makeObject({{"op", "read"}, {"text", text}, {"known", std::move(known)}}));
            break;
        }
        default: {
            // A press on some split's divider (or anywhere), then a drag along its axis.
            std::vector<const DockArea::Node*> splits;
            std::function<void(const DockArea::Node&)> walk = [&](const DockArea::Node& n) {
                if (!n.isLeaf()) {
                    splits.push_back(&n);
                    walk(*n.a);
                    walk(*n.b);
                }
            };
            walk(area.getRoot());
            int x = pick(std::max(1, area.getWidth())), y = pick(std::max(1, area.getHeight()));
            // Three times in four the press aims at the middle of a divider, since a random point
            // would seldom hit a strip 4 pixels wide.
            if (!splits.empty() && pick(4) != 0) {
                const Rectangle<int> d = splits[std::size_t(pick(int(splits.size())))]->divider;
                x = d.x + d.width / 2;
                y = d.y + d.height / 2;
            }
            window.move(float(x), float(y));
            window.press(float(x), float(y));
            Var at = Var::array();
            at.append(x);
            at.append(y);
            record(Var::makeObject({{"op", "press"}, {"at", std::move(at)}}));
            const int d = pick(61) - 30;
            // Asked at the pressed point before the drag moves the divider away. Where there is no
            // divider the drag goes sideways. The log holds the distance without the axis, so the
            // model has to find that itself.
            const bool vertical = area.findDivider({x, y}) != nullptr && area.findDivider({x, y})->vertical;
            window.move(float(x + (vertical ? 0 : d)), float(y + (vertical ? d : 0)),
                        pelorin::ModifierKeys::leftButtonModifier);
            window.release(float(x + (vertical ? 0 : d)), float(y + (vertical ? d : 0)));
            record(Var::makeObject({{"op", "drag"}, {"d", d}}));
            break;
        }
        }
    }
    // The whole log goes to the script in one piece, and whatever it writes to its error output
    // becomes the failure message.
    const auto judged = testing::runProcess(
        {testing::python3(), std::string(UI_WORKSPACE_TESTS_DIR) + "/dock_model.py"}, log);
    EXPECT_EQ(judged.out, "ok\n") << judged.err;
}

TEST(SplitView, clampsItsFirstSideButNotItsRatio)
{
    Component first, second;
    SplitView view(false, first, second, 0.8f);
    view.minFirst = 600;
    view.minSecond = 240;
    // At 1600 there are 1596 pixels to share: 0.8 gives 1276.8, rounded to 1277, 0.99 is cut to
    // 1596 - 240 = 1356, and 0.1 is raised to 600. At 700 the two minimums do not fit, so the
    // first side gets half the full width, 350. At 0 the second side still starts behind the
    // divider, at 4.
    struct Case {
        int width;
        float ratio;
        int first;
    } cases[] = {{1600, 0.8f, 1277}, {1600, 0.99f, 1356}, {1600, 0.1f, 600}, {700, 0.5f, 350}, {0, 0.5f, 0}};
    for (const Case& c : cases) {
        view.setRatio(c.ratio);
        view.setBounds(0, 0, c.width, 100);
        EXPECT_EQ(first.getWidth(), c.first) << c.width;
        EXPECT_EQ(second.getX(), c.first + 4) << c.width;
    }
    view.setRatio(1.5f);
    EXPECT_FLOAT_EQ(view.getRatio(), 0.98f);
    view.setRatio(-3.0f);
    EXPECT_FLOAT_EQ(view.getRatio(), 0.02f);
}

TEST(DisplaysUnion, holdsEveryNonEmptyArea)
{
    using pelorin::Display;
    EXPECT_TRUE(pelorin::getDisplaysUnion({}, true).isEmpty());
    // The empty display at 5000 would stretch the union if it counted. Both flags give a height of
    // 1224 because the second display ends there in either rectangle: 200 + 1024 and 230 + 994.
    const std::vector<Display> two {{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}},
                                    {{1920, 200, 1280, 1024}, {1920, 230, 1280, 994}},
                                    {{5000, 5000, 0, 0}, {5000, 5000, 0, 0}}};
    EXPECT_EQ(pelorin::getDisplaysUnion(two, true), (Rectangle<int> {0, 0, 3200, 1224}));
    EXPECT_EQ(pelorin::getDisplaysUnion(two, false), (Rectangle<int> {0, 0, 3200, 1224}));
}

} // namespace
} // namespace lirvo
