/*
 * Tests the About window's texts, wrapping, keys, dragging and life span, comparing its rows with
 * what the system's command-line tools report. There is one window at a time, reached through
 * currentAboutWindow(), so a test must call showAboutWindow before it uses the row helper. The
 * fixture closes that window after each test, so none is carried into the next. The last test is
 * the exception: its child process ends with the window still open.
 */
#include "ui/dialogs/AboutWindow.h"

#include "base/BuildInfo.h"
#include "pelorin/gui/ComponentPeer.h"
#include "pelorin/gui/MouseEvent.h"
#include "pelorin/widgets/tests/RecordingContext.h"
#include "base/Translations.h"
#include "testsupport/CutText.h"
#include "testsupport/Process.h"
#include "testsupport/TestIsolation.h"
#include "ui/dialogs/tests/EditingDialogFixture.h"

#include <fmt/format.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace lirvo::test {
namespace {

class AboutWindowTest : public EditingDialogTest {
protected:
    void TearDown() override
    {
        // The variable marks the child process of the last test, where closing the window would
        // undo what is being tested. Elsewhere the window goes before the base fixture is torn
        // down, as it was opened on that fixture's editor.
        if (std::getenv("LIRVO_ABOUT_LEFT_OPEN") == nullptr)
            closeAboutWindow();
        EditingDialogTest::TearDown();
    }
    static std::string row(const std::string& section, const std::string& label)
    {
        for (const AboutWindow::Section& s : currentAboutWindow()->sections)
            if (s.title == section)
                for (const auto& [l, v] : s.rows)
                    if (l == label)
                        return v;
        // A missing row gives a text that no expectation matches, so the test fails with a
        // readable message.
        return "(no row)";
    }
    static std::string shell(const std::string& command)
    {
        // Going through sh allows pipes and quoting in the command. Only the standard output is
        // kept, and its trailing newlines are dropped, as $(...) does, so that it compares equal
        // to a row's value.
        std::string out = lirvo::testing::runProcess({"/bin/sh", "-c", command}).out;
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }
};

TEST(AboutTexts, MemoryAndDisplays)
{
    // Sizes below 1024 stay in MB; from there on they are divided by 1024 and shown with one
    // decimal, so 1536 gives 1.5 GB.
    const std::pair<std::int64_t, const char*> memory[] = {
        {512, "512 MB"}, {1023, "1023 MB"}, {1024, "1.0 GB"}, {16384, "16.0 GB"}, {1536, "1.5 GB"}};
    for (const auto& [mb, text] : memory)
        EXPECT_EQ(aboutMemoryText(mb), text) << mb;

    EXPECT_EQ(aboutDisplaysText({}), "\xE2\x80\x94");
    pelorin::Display first {{0, 0, 1920, 1080}, {0, 0, 1920, 1050}, 1.0f, false};
    pelorin::Display second {{1920, 0, 1280, 720}, {1920, 0, 1280, 720}, 1.5f, true};
    // Each size is the display's full area times its scale: 1280 x 720 at 1.5 gives 1920 x 1080,
    // and the first display shows 1080 rather than the 1050 of its second rectangle. The literals
    // are split after \x97 because a hex escape would otherwise take in the digits that follow.
    EXPECT_EQ(aboutDisplaysText({first, second}), "1920\xC3\x97" "1080, 1920\xC3\x97" "1080 (main)");
    pelorin::Display odd {{0, 0, 2731, 100}, {}, 0.5f, false}; // 1365.5 rounds away from zero
    EXPECT_EQ(aboutDisplaysText({odd}), "1366\xC3\x97" "50");
}

TEST_F(AboutWindowTest, RowsAgreeWithTheSystemsOwnTools)
{
    showAboutWindow(*editor, nullptr, true);
    ASSERT_NE(currentAboutWindow(), nullptr);
    // Sourcing the file lets the shell take off the quotes around the name.
    const std::string pretty = shell(". /etc/os-release && printf '%s' \"$PRETTY_NAME\"");
    EXPECT_EQ(row("System", "Operating system"), pretty + " (kernel " + shell("uname -r") + ") (64-bit)");
    const std::string model = shell("lscpu | sed -n 's/^Model name: *//p' | head -1");
    // lscpu prints a line for each logical processor; dropping repeated socket and core pairs
    // leaves the physical cores, so 8 threads on 4 cores count as 4.
    const std::string cores = shell("lscpu -p=SOCKET,CORE | grep -v '^#' | sort -u | wc -l");
    const std::string threads = shell("nproc --all");
    EXPECT_EQ(row("System", "Processor"), fmt::format("{} \xC2\xB7 {} cores / {} threads", model, cores, threads));
    const std::int64_t kb = std::stoll(shell("sed -n 's/^MemTotal: *\\([0-9]*\\).*/\\1/p' /proc/meminfo"));
    // /proc/meminfo gives kB and aboutMemoryText takes MB. The expected text uses that same
    // function, so this checks the amount; the format is checked in the test above.
    EXPECT_EQ(row("System", "Memory"), aboutMemoryText(kb / 1024));
    // This holds only where the g++ found on the PATH has the version the window reports.
    EXPECT_EQ(row("Software", "Compiler"), "GCC " + shell("g++ -dumpfullversion"));
    EXPECT_EQ(row("Picture", "Video decoding"), "FFmpeg (software)");
    EXPECT_EQ(row("Audio", "Audio device"), "none (silent playback)");
    EXPECT_EQ(row("Software", "MCP server"), "on \xC2\xB7 not serving") << "no endpoint was started";
    EXPECT_EQ(row("Project", "File"), "unsaved");
    EXPECT_EQ(row("Project", "Sequence"), "Sequence 01 \xC2\xB7 1920\xC3\x97" "1080 \xC2\xB7 30 fps");
    EXPECT_EQ(row("Project", "Contents"), "0 media \xC2\xB7 0 clips \xC2\xB7 3 video / 3 audio tracks");
}

TEST_F(AboutWindowTest, ReportTextLayout)
{
    showAboutWindow(*editor, nullptr, true);
    const std::string text = currentAboutWindow()->reportText();
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    EXPECT_EQ(text.rfind("Lirvo 0.1.12 (build 5088160, Dec 18 2026)\n\nSystem\n  Operating system: ", 0), 0u) << text;
    std::vector<std::string> titles;
    std::istringstream lines(text);
    // Starting from a non-empty text matters: the first line is skipped without being stored, and
    // an empty start would make the blank second line count as a section title.
    std::string previous = "x", line;
    int lineNumber = 0;
    while (std::getline(lines, line)) {
        ++lineNumber;
        if (lineNumber == 1)
            continue;
        if (previous.empty()) {
            titles.push_back(line);
        } else if (!line.empty()) {
            EXPECT_EQ(line.rfind("  ", 0), 0u) << line;
        }
        previous = line;
    }
    EXPECT_EQ(titles, (std::vector<std::string> {"System", "Picture", "Audio", "Software", "Project"}));
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find("\r"), std::string::npos);
}

TEST_F(AboutWindowTest, LongValuesWrapInsteadOfLosingTheirEnd)
{
    for (const Language language : {Language::english, Language::turkish}) {
        setLanguage(language);
        // Showing the window again only refreshes an open one, so it is closed to have a new one
        // built in the language just set.
        closeAboutWindow();
        showAboutWindow(*editor, nullptr, true);
        AboutWindow& about = *currentAboutWindow();
        // A distribution's full name, as such systems give it.
        about.sections[0].rows[0].second = "Debian GNU/Linux 12 (bookworm) (64-bit)";
        pelorin::Image picture(pelorin::Image::ARGB, AboutWindow::width, AboutWindow::height);
        // The context logs what is drawn, so the test can read the texts themselves instead of
        // pixels.
        pelorin::testing::RecordingContext context(picture);
        pelorin::Graphics g(context);
        about.paint(g);
        std::string drawn;
        for (const auto& entry : context.log)
            if (entry.kind == "text") {
                drawn += entry.text + " ";
                EXPECT_FALSE(lirvo::testing::looksCut(entry.text)) << languageCode(language) << ": " << entry.text;
            }
        for (const auto& section : about.sections)
            for (const auto& [label, value] : section.rows) {
                // A value may be drawn in several pieces, so it is looked for word by word and not
                // as a whole.
                std::istringstream words(value);
                for (std::string word; words >> word;)
                    EXPECT_NE(drawn.find(word), std::string::npos) << languageCode(language) << ": " << word;
            }
    }
    // The language is shared by the whole process, so it is put back for the tests that follow.
    setLanguage(Language::english);
}

TEST_F(AboutWindowTest, OneWindowRefreshedInPlaceAndItsKeys)
{
    // One display of known size makes the centred position predictable: (1600 - 780) / 2 = 410 and
    // (900 - 560) / 2 = 170.
    pelorin::NativeDesktop::getInstance().setDisplays({{{0, 0, 1600, 900}, {0, 0, 1600, 900}, 1.0f, true}});
    showAboutWindow(*editor, nullptr, true);
    AboutWindow* window = currentAboutWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->getPeer()->getScreenPosition(), (pelorin::Point<float> {410.0f, 170.0f}));
    EXPECT_EQ(window->getWidth(), 780);
    EXPECT_EQ(window->getHeight(), 560);
    EXPECT_EQ(window->copyButton.getBounds(), (pelorin::Rectangle<int> {384, 486, 140, 28}));
    EXPECT_EQ(window->closeButton.getBounds(), (pelorin::Rectangle<int> {650, 486, 84, 28}));
    // Moved off the centre, so that a second show which centred the window again would be noticed.
    window->getPeer()->setScreenPosition({100.0f, 50.0f});

    // Changed between the two shows, so the Renderer row proves that the contents were read again.
    editor->useGpu = false;
    showAboutWindow(*editor, nullptr, true);
    EXPECT_EQ(currentAboutWindow(), window);
    EXPECT_EQ(window->getPeer()->getScreenPosition(), (pelorin::Point<float> {100.0f, 50.0f}));
    EXPECT_EQ(row("Picture", "Renderer"), Editor::gpuAvailable() ? "CPU (GPU off)" : "CPU");

    // "c" alone is not ours; Ctrl+C copies; Escape and Return close on a later turn.
    EXPECT_FALSE(window->keyPressed(pelorin::KeyPress('c', pelorin::ModifierKeys(0), 'c')));
    EXPECT_TRUE(window->keyPressed(pelorin::KeyPress('c', pelorin::ModifierKeys(pelorin::ModifierKeys::commandModifier), 'c')));
    EXPECT_EQ(window->status, "Copied");
    for (const int key : {pelorin::KeyPress::escapeKey, pelorin::KeyPress::returnKey}) {
        // On the first pass the window is still open and is only refreshed; on the second, Escape
        // has closed it and a new one opens.
        showAboutWindow(*editor, nullptr, true);
        EXPECT_TRUE(currentAboutWindow()->keyPressed(pelorin::KeyPress(key, pelorin::ModifierKeys(0), 0)));
        // The key only asks for the close, so the window is still there until drain() runs the
        // queued work.
        EXPECT_NE(currentAboutWindow(), nullptr);
        drain();
        EXPECT_EQ(currentAboutWindow(), nullptr);
    }
    pelorin::NativeDesktop::getInstance().setDisplays({});
}

TEST_F(AboutWindowTest, DraggingTheCardMovesThePeerExactly)
{
    showAboutWindow(*editor, nullptr, true);
    AboutWindow* window = currentAboutWindow();
    pelorin::ComponentPeer* peer = window->getPeer();
    ASSERT_NE(peer, nullptr);
    peer->setScreenPosition({200.0f, 100.0f});
    const auto mods = pelorin::testing::TestWindow::mods();
    peer->handleMouseDown(0, 300.0f, 300.0f, mods, 1);
    // The pointer moves by (37, -19), so the window goes from (200, 100) to (237, 81).
    peer->handleMouseMove(337.0f, 281.0f, mods);
    peer->handleMouseUp(0, 337.0f, 281.0f, mods);
    EXPECT_EQ(peer->getScreenPosition(), (pelorin::Point<float> {237.0f, 81.0f}));
    // A press on a button clicks it and does not drag.
    peer->handleMouseDown(0, 400.0f, 500.0f, mods, 1);
    // The press was inside the copy button, which spans 384 to 524 across and 486 to 514 down. Had
    // it started a drag, this move of 20 each way would have put the window at (257, 101).
    peer->handleMouseMove(420.0f, 520.0f, mods);
    peer->handleMouseUp(0, 420.0f, 520.0f, mods);
    EXPECT_EQ(peer->getScreenPosition(), (pelorin::Point<float> {237.0f, 81.0f}));
}

// Left open when the process ends (the staged shutdown did not run): the exit stays clean under ASan.
TEST_F(AboutWindowTest, AWindowLeftOpenAtExitKeepsTheExitClean)
{
    // Only the child process goes past this line; the parent run ends its part of the test here.
    if (!lirvo::testing::inFreshChild("LIRVO_ABOUT_LEFT_OPEN"))
        return;
    showAboutWindow(*editor, nullptr, true);
    ASSERT_NE(currentAboutWindow(), nullptr);
}

} // namespace
} // namespace lirvo::test
