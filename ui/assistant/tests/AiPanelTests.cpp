// The assistant panel and its transcript, headless: layout, the event table, sending, the text size
// and the header release, and a painted picture of a short conversation.

#include "ui/assistant/AiPanel.h"
#include "ui/assistant/tests/CountDownWrap.h"

#include "ai/settings/SettingsFile.h"
#include "editor/tests/EditorFixture.h"

#include "pelorin/core/MessageLoop.h"
#include "testsupport/ScratchFolder.h"

#include "pelorin/graphics/Graphics.h"
#include "pelorin/imageformats/PngFormat.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <fstream>

namespace lirvo::test {
namespace {

using Entry = AiPanel::Entry;

// Each test gets its own panel, 360 x 600, over the editor of EditorTest, with the settings path
// pointing into a scratch folder, so a test neither reads nor changes the settings of whoever runs
// it.
class AiPanelTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        // The path is set before the panel is built, so whatever the panel reads of the settings
        // while it is constructed comes from the scratch folder.
        setenv("LIRVO_AI_FILE", settingsFolder.file("ai.json").getPath().c_str(), 1);
        panel = std::make_unique<AiPanel>(*editor);
        panel->setSize(360, 600);
    }
    void TearDown() override
    {
        // The panel holds a reference to the editor, so it has to go before the base class takes
        // the editor down, and while the settings path still points into the scratch folder.
        panel.reset();
        unsetenv("LIRVO_AI_FILE");
        EditorTest::TearDown();
    }
    // For tool events `text` is the tool's name and `detail` its arguments or its error. `ok` and
    // `id` are set afterwards because `AiEvent::of` is given only the first three.
    static AiEvent event(AiEvent::Kind kind, std::string text, std::string detail = {}, bool ok = true,
                         std::string id = {})
    {
        AiEvent e = AiEvent::of(kind, std::move(text), std::move(detail));
        e.ok = ok;
        e.id = std::move(id);
        return e;
    }
    testing::ScratchFolder settingsFolder;
    std::unique_ptr<AiPanel> panel;
};

// Pins the control positions in pixels. The right side is counted from the edge: Settings starts
// at 360 - 8 - 70 = 282. At the bottom the input ends at 270, Send starts 6 further on and ends at
// 352, and the transcript fills 36 to 530, which leaves 8 above the input at 538.
TEST_F(AiPanelTest, LayoutAt360By600)
{
    editor->aiFontSize = 15;
    // The size was written straight into the editor, which lays nothing out by itself, so the
    // layout is asked for by hand.
    panel->resized();
    EXPECT_EQ(panel->settingsButton().getBounds(), pelorin::Rectangle<int>(282, 5, 70, 26));
    EXPECT_EQ(panel->newButton().getX(), 224);
    EXPECT_EQ(panel->largerButton().getX(), 188);
    EXPECT_EQ(panel->smallerButton().getX(), 156);
    EXPECT_EQ(panel->modelBox().getBounds(), pelorin::Rectangle<int>(30, 5, 120, 26));
    EXPECT_EQ(panel->inputBox().getBounds(), pelorin::Rectangle<int>(8, 538, 262, 54));
    EXPECT_EQ(panel->sendButton().getBounds(), pelorin::Rectangle<int>(276, 538, 76, 54));
    EXPECT_EQ(panel->transcriptViewport().getBounds(), pelorin::Rectangle<int>(0, 36, 360, 494));

    // Lower than the 36 header: the buttons shrink to 20, and the input and the transcript end at
    // height 0, not at a negative one.
    panel->setSize(400, 30);
    EXPECT_EQ(panel->settingsButton().getHeight(), 20);
    EXPECT_EQ(panel->inputBox().getHeight(), 0);
    EXPECT_EQ(panel->transcriptViewport().getHeight(), 0);
    // Too narrow for the whole row: Settings keeps its 70, New gets the 8 that are left, and the
    // controls further left get width 0.
    panel->setSize(100, 600);
    EXPECT_EQ(panel->settingsButton().getWidth(), 70);
    EXPECT_EQ(panel->newButton().getWidth(), 8);
    for (pelorin::Component* c : std::initializer_list<pelorin::Component*> {&panel->largerButton(),
                                                                             &panel->smallerButton(), &panel->modelBox()})
        EXPECT_EQ(c->getWidth(), 0);
}

// Runs one turn's events through the panel and checks the entries they leave. Thirteen events give
// six entries: the joined reply, three tools, the later reply and the error. The notice is gone
// once a reply directly follows it, Done adds nothing, and the end of a tool that never started is
// ignored.
TEST_F(AiPanelTest, EventsChangeTheEntries)
{
    AiEvent appended = event(AiEvent::Text, "b");
    appended.append = true;
    const std::string detail140(140, 'd');
    std::vector<AiEvent> events {
        event(AiEvent::Notice, "Claude (local session) running…"),
        event(AiEvent::Text, "one"), event(AiEvent::Text, "two"), appended,
        event(AiEvent::ToolStarted, "add_marker", detail140, true, "a"),
        event(AiEvent::ToolStarted, "add_marker", detail140 + "x", true, "b"),
        event(AiEvent::ToolFinished, "add_marker", "failed output", false, "a"), // by id, not the newest
        event(AiEvent::ToolStarted, "get_timeline", "{}"),
        event(AiEvent::ToolFinished, "", "", false), // nameless: the newest tool
        event(AiEvent::ToolFinished, "no_such_tool", "x", false),
        event(AiEvent::Text, "after"), event(AiEvent::Error, "bad"), event(AiEvent::Done, ""),
    };
    for (const AiEvent& e : events)
        panel->onEvent(e);
    const auto& entries = panel->getEntries();
    ASSERT_EQ(entries.size(), 6u);
    // Two whole pieces of text are joined by a blank line, while a piece with `append` set goes on
    // directly: "one", "two" and "b" become one entry. Text after a tool starts a new entry.
    EXPECT_EQ(entries[0].text, "one\n\ntwob");
    EXPECT_EQ(entries[1].detail, "failed output");
    EXPECT_FALSE(entries[1].ok);
    // A detail of 140 bytes stays whole; this one has 141 and is cut to 140 plus the ellipsis.
    EXPECT_EQ(entries[2].detail, detail140 + "…");
    EXPECT_TRUE(entries[2].ok);
    // This end carried no detail, so the argument summary stays although the tool failed.
    EXPECT_EQ(entries[3].detail, "{}");
    EXPECT_FALSE(entries[3].ok);
    EXPECT_EQ(entries[4].kind, Entry::Assistant);
    EXPECT_EQ(entries[5].kind, Entry::Error);

    // The letter takes two bytes, so the detail is 141 long and a cut at 140 would fall inside it.
    // The cut moves back to 139.
    panel->onEvent(event(AiEvent::ToolStarted, "x", std::string(139, 'a') + "ğ"));
    EXPECT_EQ(panel->getEntries().back().detail, std::string(139, 'a') + "…") << "the cut keeps whole characters";
}

// Leading blanks, tabs and carriage returns are part of the request; only spaces and line feeds at
// the end go. A request with nothing left after that is not sent, and the input is left as typed
// so that nothing is lost.
TEST_F(AiPanelTest, SubmitTrimsOnlyTrailingSpacesAndLineFeeds)
{
    struct Case {
        const char* typed;
        const char* sent; // null: not sent, the input keeps its text
    };
    const Case cases[] {{"  hi \n\n", "  hi"}, {"a\r\n", "a\r"}, {" \n \n", nullptr}, {"", nullptr}, {"\tx", "\tx"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Clears the entries of the case before, so that `front()` below is this case's own
        // request, and ends the turn that case may have started.
        panel->newConversation();
        panel->inputBox().setText(c.typed, false);
        panel->submit(panel->inputBox().getText());
        if (c.sent == nullptr) {
            EXPECT_TRUE(panel->getEntries().empty());
            EXPECT_EQ(panel->inputBox().getText(), c.typed);
        } else {
            ASSERT_FALSE(panel->getEntries().empty());
            EXPECT_EQ(panel->getEntries().front().text, c.sent);
            EXPECT_EQ(panel->inputBox().getText(), "");
        }
    }
    panel->newConversation();
    EXPECT_FALSE(panel->timerRunning());
}

// The size moves by one within 11 to 26 and comes out whole: 14.5 made larger gives 16. At a limit
// it stays where it is, yet the preferences are still saved once.
TEST_F(AiPanelTest, FontSizeSteps)
{
    const struct {
        double stored;
        bool larger;
        double expected;
    } cases[] {{26, true, 26}, {11, false, 11}, {14.5, true, 16}, {15, false, 14}};
    std::vector<double> saved;
    // Records the editor's size at the moment of the call, so a save made before the new size was
    // stored would show the old number.
    panel->savePreferences = [&] { saved.push_back(editor->aiFontSize); };
    for (const auto& c : cases) {
        editor->aiFontSize = c.stored;
        saved.clear();
        (c.larger ? panel->largerButton() : panel->smallerButton()).onClick();
        EXPECT_EQ(editor->aiFontSize, c.expected) << c.stored;
        // Saved at once, with the new size already in the editor.
        EXPECT_EQ(saved, std::vector<double> {c.expected}) << c.stored;
    }
}

// A release on the header's text opens the settings. The header is 36 high, so y 35 is its last
// row and y 36 already belongs to the transcript; a release at the model box's x does not count
// either.
TEST_F(AiPanelTest, HeaderReleaseOpensTheSettings)
{
    int opened = 0;
    // Stands in for the settings window, so the test only counts the calls and opens nothing.
    panel->showSettings = [&](std::function<void()>) { ++opened; };
    const auto release = [&](int x, int y) {
        pelorin::MouseEvent e;
        e.x = x;
        e.y = y;
        panel->mouseUp(e);
    };
    release(12, 35);
    EXPECT_EQ(opened, 1);
    release(12, 36);
    release(panel->modelBox().getX() + 2, 10);
    EXPECT_EQ(opened, 1);
}

// A transcript and the geometry expected of it, with one pair in `blocks` for each entry, in the
// same order.
struct LayoutCase {
    const char* name;
    std::vector<Entry> entries;
    std::vector<std::pair<int, int>> blocks; // y, height
    int total;
};

// Checks block positions at width 400. The first block starts at 10; a gap of 10 follows a block,
// but only 2 after a tool, and 6 more close the content. For the empty user and assistant entries:
// 10 with height 36, then 56 with height 24, and a total of 56 + 24 + 10 + 6 = 96. An empty text
// still takes one line.
TEST_F(AiPanelTest, TranscriptLayoutTable)
{
    editor->aiFontSize = 15;
    const int lh = 20;   // ceil(15 × 1.3)
    const int tlh = 18;  // ceil(13.5 × 1.3)
    Entry wide = Entry::of(Entry::Tool, "render_frame");
    wide.image = pelorin::Image(pelorin::Image::ARGB, 1000, 500);
    Entry tall = Entry::of(Entry::Tool, "render_frame");
    tall.image = pelorin::Image(pelorin::Image::ARGB, 500, 1000);
    // Much smaller than the space it gets: its block is as high as that of the 500 x 1000 picture,
    // so the height does not follow the picture's own pixel count.
    Entry thin = Entry::of(Entry::Tool, "x");
    thin.image = pelorin::Image(pelorin::Image::ARGB, 1, 10);
    const LayoutCase cases[] {
        {"none", {}, {}, 16},
        {"empty user, empty assistant", {Entry::of(Entry::User, ""), Entry::of(Entry::Assistant, "")},
         {{10, lh + 16}, {10 + lh + 16 + 10, lh + 4}}, 10 + lh + 16 + 10 + lh + 4 + 10 + 6},
        {"tool gap 2", {Entry::of(Entry::Tool, "a"), Entry::of(Entry::Notice, "n")},
         {{10, tlh + 4}, {10 + tlh + 4 + 2, tlh + 4}}, 10 + tlh + 4 + 2 + tlh + 4 + 10 + 6},
        {"wide picture", {wide}, {{10, tlh + 4 + 116}}, 10 + tlh + 4 + 116 + 2 + 6},
        {"tall picture", {tall}, {{10, tlh + 4 + 136}}, 10 + tlh + 4 + 136 + 2 + 6},
        {"width-1 picture", {thin}, {{10, tlh + 4 + 136}}, 10 + tlh + 4 + 136 + 2 + 6},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the entries behind the panel's back, so the view is laid out directly below.
        // The same view serves all cases, and lines kept from one case must not leak into the
        // next.
        panel->entriesForTesting() = c.entries;
        const int total = panel->transcriptView().layout(400);
        EXPECT_EQ(total, c.total);
        const auto& blocks = panel->transcriptView().blocks();
        ASSERT_EQ(blocks.size(), c.blocks.size());
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            EXPECT_EQ(blocks[i].y, c.blocks[i].first) << i;
            EXPECT_EQ(blocks[i].height, c.blocks[i].second) << i;
        }
    }
}

// Exact lines where they do not depend on the font, and otherwise two properties: a line fits the
// width, and it does not begin in the middle of a character.
TEST(TranscriptWrapTest, LinesFitAndStayWholeCharacters)
{
    const pelorin::Font font(15.0f, pelorin::Font::plain);
    struct Case {
        const char* name;
        std::string text;
        float width;
        // Empty can serve as the marker because a wrap gives at least one line: even the empty
        // text gives one empty line.
        std::vector<std::string> lines; // empty: only the properties are checked
    };
    const Case cases[] {
        {"empty", "", 100, {""}},
        {"trailing line feed", "a\n", 100, {"a", ""}},
        {"blank runs survive", "a  b", 500, {"a  b"}},
        {"long word after words", "hi " + std::string(60, 'w'), 100, {}},
        {"turkish long word", std::string(40, 'a') + "ğüşıöç" + std::string(40, 'b'), 60, {}},
        {"width below a glyph", "ğğğ", 1, {"ğ", "ğ", "ğ"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto lines = wrapTranscriptText(c.text, font, c.width);
        if (!c.lines.empty()) {
            EXPECT_EQ(lines, c.lines);
        }
        for (const std::string& line : lines) {
            // A line of one or two bytes may be too wide, because a single letter wider than the
            // limit cannot be split further, as in the width 1 case.
            EXPECT_TRUE(line.size() <= 2 || font.getStringWidth(line) <= c.width) << line;
            // In UTF-8 the bytes after a character's first have 10 as their top bits, so a line
            // starting with one would mean a character was cut in two.
            EXPECT_FALSE(!line.empty() && (static_cast<unsigned char>(line[0]) & 0xc0) == 0x80) << line;
        }
    }
}

// Long words of mixed scripts at many widths: the cut found from one glyph run gives the same pieces as
// measuring start after start.
TEST(TranscriptWrapTest, LongWordsCutAsMeasuringEveryStart)
{
    const pelorin::Font font(15.0f, pelorin::Font::plain);
    // One to four byte characters, an accent that combines with the letter before it, and pairs
    // that fonts often kern, so that a word's width need not be the sum of its letters' widths.
    // The blank and the line feed must stay the last two, since the loop below picks them out by
    // position.
    const std::vector<std::string> pieces {"a", "W", "i", "ğ", "ş", "İ", "漢", "字", "😀", "e\xCC\x81", "f", "AV", "To", " ", "\n"};
    // The fixed seed gives the same texts in each run, so a failure can be repeated.
    std::mt19937 random(5);
    for (int round = 0; round < 300; ++round) {
        std::string text;
        const int count = 1 + static_cast<int>(random() % 400);
        for (int i = 0; i < count; ++i) {
            const std::size_t pick = random() % pieces.size();
            // Blanks and line feeds rarely, so that most words are longer than a line.
            text += pick >= pieces.size() - 2 && random() % 8 != 0 ? pieces[0] : pieces[pick];
        }
        const float width = static_cast<float>(1 + random() % 300);
        ASSERT_EQ(wrapTranscriptText(text, font, width), countDownWrap(text, font, width)) << text << " at " << width;
    }
}

// Paints a short conversation into an image and reads the colours of two tool dots from its
// pixels.
TEST_F(AiPanelTest, PaintsAShortConversation)
{
    editor->aiFontSize = 15;
    panel->onEvent(AiEvent::of(AiEvent::Notice, "Claude (local session) running…"));
    panel->inputBox().setText("Add a marker called Intro at 2 seconds", false);
    // The request as submit makes it, without starting a turn.
    panel->entriesForTesting().push_back(Entry::of(Entry::User, "Add a marker called Intro at 2 seconds"));
    // This event also lays out the request pushed just above, which by itself changes only the
    // list.
    panel->onEvent(AiEvent::of(AiEvent::Text, "I'll add the marker."));
    panel->onEvent(AiEvent::of(AiEvent::ToolStarted, "add_marker", R"({"name":"Intro","time":2})"));
    panel->onEvent(AiEvent::of(AiEvent::ToolFinished, "add_marker"));
    AiEvent failed = AiEvent::of(AiEvent::ToolStarted, "render_frame", R"({"time":2})");
    panel->onEvent(failed);
    AiEvent failedEnd = AiEvent::of(AiEvent::ToolFinished, "render_frame", "no clip at 2 s");
    failedEnd.ok = false;
    panel->onEvent(failedEnd);
    panel->onEvent(AiEvent::of(AiEvent::Text, "Added the marker \"Intro\" at 00:00:02:00."));
    panel->onEvent(AiEvent::of(AiEvent::Error, "claude exit code 1"));

    pelorin::Image picture(pelorin::Image::ARGB, 360, 600);
    pelorin::Graphics g(picture);
    panel->paintEntireComponent(g, true);
    const std::vector<std::uint8_t> png = pelorin::PngFormat(6).encodeImage(picture);
    ASSERT_FALSE(png.empty());
    // With this variable set, the picture is also written to the path it names, for a look by eye;
    // the checks do not depend on it.
    if (const char* out = std::getenv("LIRVO_PANEL_PNG")) {
        std::ofstream file(out, std::ios::binary);
        file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    }
    // The failed tool's dot is red, the finished one's green.
    const auto& blocks = panel->transcriptView().blocks();
    // Notice, request, reply, two tools, reply and error. The request stands between the notice
    // and the reply here, and the notice keeps its place, so the tools are blocks 3 and 4.
    ASSERT_EQ(blocks.size(), 7u);
    const int viewTop = panel->transcriptViewport().getY();
    // Block positions count from the top of the scrolled content, so the scroll offset is taken
    // off. With the viewport at 36 and scrolled by 40, a block at 100 is painted at 96.
    const int top = viewTop - panel->transcriptViewport().getViewPosition().y;
    const pelorin::Colour green = picture.getPixelAt(18, top + blocks[3].y + 9);
    const pelorin::Colour red = picture.getPixelAt(18, top + blocks[4].y + 9);
    EXPECT_GT(green.getGreen(), green.getRed());
    EXPECT_GT(red.getRed(), red.getGreen());
}

} // namespace
} // namespace lirvo::test

namespace lirvo::test {
namespace {

// A pick in the model box goes straight to the settings file and adds no entry when it succeeds; a
// failed save is reported as an entry.
TEST_F(AiPanelTest, PickedModelIsStoredForTheNextTurn)
{
    pelorin::ComboBox& box = panel->modelBox();
    ASSERT_GE(box.getNumItems(), 2);
    // The synchronous notification runs the panel's handler before this returns, so the file can
    // be read on the next line.
    box.setSelectedId(2, pelorin::sendNotificationSync);
    const AiSettings stored = loadAiSettings(aiSettingsFile());
    EXPECT_FALSE(stored.of(stored.provider).model.empty());
    EXPECT_EQ(stored.of(stored.provider).model, box.getText());
    EXPECT_TRUE(panel->getEntries().empty());

    // A file that cannot be written: the choice is not lost in silence.
    setenv("LIRVO_AI_FILE", "/proc/lirvo-no-such/ai.json", 1);
    box.setSelectedId(1, pelorin::sendNotificationSync);
    EXPECT_TRUE(panel->getEntries().empty()) << "the default of an unreadable file is no change";
    // This choice differs from the default, so a save is tried and fails, which gives exactly one
    // entry.
    box.setSelectedId(2, pelorin::sendNotificationSync);
    ASSERT_EQ(panel->getEntries().size(), 1u);
    EXPECT_EQ(panel->getEntries()[0].text, "Could not save the settings: /proc/lirvo-no-such/ai.json");
}

// Covers the three ways the timer stops. PATH and HOME lead nowhere during the test, so that an
// agent program installed on the machine is not started.
TEST_F(AiPanelTest, TimerStopsAtDoneNewConversationAndAnIdleTick)
{
    // No agent program here: the turn fails at once, and its Done stops the timer.
    const std::string savedPath = std::getenv("PATH");
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    setenv("PATH", "/nonexistent", 1);
    setenv("HOME", "/nonexistent", 1);
    panel->submit("hi");
    EXPECT_TRUE(panel->timerRunning());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The turn's events arrive through the message loop, so it has to be drained here for Done to
    // reach the panel. The deadline keeps a turn that never ends from hanging the test, and the
    // last loop below shares it.
    while (panel->timerRunning() && std::chrono::steady_clock::now() < until)
        pelorin::MessageLoop::instance().drain();
    EXPECT_FALSE(panel->timerRunning());
    ASSERT_EQ(panel->getEntries().size(), 2u);
    EXPECT_EQ(panel->getEntries()[1].kind, Entry::Error);
    EXPECT_EQ(panel->sendButton().text, "Send");

    panel->submit("again");
    panel->newConversation();
    EXPECT_FALSE(panel->timerRunning());
    EXPECT_TRUE(panel->getEntries().empty());

    panel->submit("third");
    // The message loop is not drained here, so only the tick's own look at the agent can stop the
    // timer.
    while (panel->timerRunning() && std::chrono::steady_clock::now() < until)
        panel->tickForTesting(); // an idle tick stops it even before Done arrives
    EXPECT_FALSE(panel->timerRunning());
    panel->newConversation();
    setenv("PATH", savedPath.c_str(), 1);
    setenv("HOME", savedHome.c_str(), 1);
}

} // namespace
} // namespace lirvo::test

namespace lirvo::test {
namespace {

// The kept lines must be exactly what a fresh wrap gives, whatever changed in between.
TEST_F(AiPanelTest, KeptLinesEqualAFreshLayout)
{
    const auto layoutOfFreshPanel = [&](int width) {
        // Shares the editor and therefore the font size; only the kept lines differ.
        AiPanel fresh(*editor);
        fresh.entriesForTesting() = panel->getEntries();
        fresh.transcriptView().layout(width);
        std::vector<std::vector<std::string>> lines;
        for (const auto& block : fresh.transcriptView().blocks())
            lines.push_back(block.lines);
        return lines;
    };
    const auto current = [&] {
        std::vector<std::vector<std::string>> lines;
        for (const auto& block : panel->transcriptView().blocks())
            lines.push_back(block.lines);
        return lines;
    };
    panel->onEvent(AiEvent::of(AiEvent::Text, "a reply that will grow with every streamed piece"));
    panel->onEvent(AiEvent::of(AiEvent::ToolStarted, "tool", "{\"a\":1}"));
    // The last change removes the first entry, so the others move up by one and lines kept under
    // the old positions no longer belong to them.
    const std::vector<std::function<void()>> changes {
        [&] { AiEvent e = AiEvent::of(AiEvent::Text, " more words streamed in"); e.append = true; panel->onEvent(e); },
        [&] { AiEvent e = AiEvent::of(AiEvent::ToolFinished, "tool", "a long error text that wraps onto lines"); e.ok = false; panel->onEvent(e); },
        [&] { panel->setFontSize(20); },
        [&] { panel->setSize(250, 600); },
        [&] { panel->entriesForTesting().erase(panel->entriesForTesting().begin()); panel->transcriptView().layout(240); },
    };
    for (std::size_t i = 0; i < changes.size(); ++i) {
        // Fills the kept lines just before the change, so that there is something that could be
        // out of date.
        panel->transcriptView().layout(std::max(panel->transcriptViewport().getWidth() - 10, 120));
        changes[i]();
        // Read after the change, because a new panel size can change the view's width too.
        const int width = panel->transcriptView().getWidth();
        panel->transcriptView().layout(i == changes.size() - 1 ? 240 : width);
        EXPECT_EQ(current(), layoutOfFreshPanel(i == changes.size() - 1 ? 240 : width)) << i;
    }
}

} // namespace
} // namespace lirvo::test
