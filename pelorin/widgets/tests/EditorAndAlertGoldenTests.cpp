// Text editors and alert windows in the default dark scheme, painted through a window and compared
// exactly with their golden pictures. Each golden file is then read by PIL and judged by python without
// our drawing code: editors by the box face's own layout (models/judge_pictures.py), alerts by cairo's
// drawing of the box, its shadow and outline and the icon's circle.

#include "pelorin/graphics/tests/TextFixture.h"
#include "pelorin/gui/ModalComponentManager.h"
#include "pelorin/gui/tests/GuiHarness.h"
#include "pelorin/widgets/AlertWindow.h"
#include "pelorin/widgets/WidgetsLookAndFeel.h"
#include "WidgetTestSupport.h"
#include "testsupport/GoldenImage.h"
#include "testsupport/Process.h"
#include "testsupport/TestPaths.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using namespace pelorin;
using namespace pelorin::testing;

namespace {

// Used for the tile behind the alerts and again in the judge's arguments, so both work from the
// same background.
constexpr std::uint32_t windowBackground = 0xFF1B1D22;

// The full path for the judge; compareWithGolden is given the relative form, ../gui/ and the same
// name without the extension.
std::string goldenPath(const std::string& name) { return lirvo::testing::testdataDir() + "/gui/" + name + ".png"; }

// An empty string becomes "-", so its place in the judge's argument list is never an empty word.
std::string hexOf(const std::string& bytes) { return bytes.empty() ? "-" : hexOfBytes(bytes); }

// Lower-case hex without leading zeros: 0xFF1B1D22 gives "ff1b1d22", a zero alpha fewer digits.
// to_chars writes no terminating null, hence the end pointer.
std::string hexOf(Colour c)
{
    char buffer[16];
    const auto end = std::to_chars(buffer, buffer + sizeof(buffer), c.getARGB(), 16).ptr;
    return std::string(buffer, end);
}

// Runs the judge on a golden file; the count of pixels that disagree, or -1 when the judge failed.
int judged(std::vector<std::string> args, std::string& detail)
{
    args.insert(args.begin(), {lirvo::testing::python3(), std::string(WIDGETS_MODELS_DIR) + "/judge_pictures.py"});
    const auto result = lirvo::testing::runProcess(args);
    // Taken before the exit code is looked at, so a judge that failed still gets its error output
    // into the test's message.
    detail = result.err;
    if (result.exitCode != 0)
        return -1;
    // The tests expect exactly 0 here, so both the -1 above and a positive count fail them.
    return std::atoi(result.out.c_str());
}

// Installs its own look-and-feel as the global default for the length of one test.
struct DarkScheme : ::testing::Test {
    WidgetsLookAndFeel lookAndFeel;
    void SetUp() override { LookAndFeel::setDefaultLookAndFeel(&lookAndFeel); }
    void TearDown() override
    {
        // The default is reset last: draining and dropping the focus still run with lookAndFeel
        // installed, and the member is destroyed soon afterwards.
        drain();
        Component::clearKeyboardFocus();
        LookAndFeel::setDefaultLookAndFeel(nullptr);
    }
};

using EditorGolden = DarkScheme;

// Each case is checked twice: the painted window against the golden picture, then the golden
// picture itself by the judge. The judge never sees the fresh image, so it vouches for the stored
// file and the first check ties the drawing to that file.
TEST_F(EditorGolden, ScrolledWrappedMaskedAndPlaceholderEditors)
{
    // mask is a character code, with 0 for unmasked text. Equal anchor and caret mean no
    // selection.
    struct Case {
        const char* name;
        int width, height;
        bool multiLine;
        std::uint32_t mask;
        std::string text;
        int anchor, caret;
        bool focused;
        std::string placeholder;
    };
    const Case cases[] = {
        // The caret at the end of a line wider than the field scrolls it left.
        {"editor-scrolled-line", 160, 30, false, 0, "scrolled text runs past the field", 33, 33, true, ""},
        // The selection runs from the first line through the second into the third.
        {"editor-wrapped-selection", 160, 72, true, 0, "hello world again and more text", 3, 20, true, ""},
        {"editor-password", 160, 30, false, '*', "hunter2", 7, 7, true, ""},
        {"editor-placeholder", 160, 30, false, 0, "", 0, 0, false, "Clip name"},
    };
    for (const Case& c : cases) {
        Component top;
        TextEditor editor("e", c.mask);
        editor.setFont(Font(fixture::boxTypeface(), 20.0f, Font::plain));
        editor.setMultiLine(c.multiLine, true);
        editor.setBounds(0, 0, c.width, c.height);
        editor.setTextToShowWhenEmpty(c.placeholder, Colour(0xFF8A8F99));
        top.addAndMakeVisible(editor);
        TestWindow window(top, c.width, c.height);
        editor.setText(c.text, false);
        if (c.focused)
            editor.grabKeyboardFocus();
        // The first move places the anchor, the second extends the selection from there. With 3
        // and 20 it covers "lo world again an"; with 33 and 33 it is empty and only the caret
        // moves.
        editor.moveCaretTo(c.anchor, false);
        editor.moveCaretTo(c.caret, true);
        window.frame();
        // An empty string is the result for matching pictures; anything else is shown as the
        // failure.
        EXPECT_EQ(lirvo::testing::compareWithGolden(window.image(), std::string("../gui/") + c.name), "") << c.name;

        // The first three colours are read from the editor, so the judge is told what is really in
        // use. The fourth repeats the placeholder colour set above and has to change with it.
        const std::string colours = hexOf(editor.findColour(TextEditor::ColourIds::background)) + ","
                                    + hexOf(editor.findColour(TextEditor::ColourIds::text)) + ","
                                    + hexOf(editor.findColour(TextEditor::ColourIds::highlight)) + ",FF8A8F99";
        std::string detail;
        EXPECT_EQ(judged({"editor", goldenPath(c.name), std::to_string(c.width), std::to_string(c.height),
                          c.multiLine ? "1" : "0", "1", hexOf(c.text), std::to_string(c.mask), std::to_string(c.caret),
                          std::to_string(c.anchor), c.focused ? "1" : "0", hexOf(c.placeholder), colours},
                         detail),
                  0)
            << c.name << ": pixels that disagree\n"
            << detail;
        // Focus is dropped while this case's editor still exists, before the next case builds its
        // own.
        Component::clearKeyboardFocus();
    }
}

// Alerts are shown with main as their parent, which is how shownAlert can find them among its
// children.
struct AlertGolden : DarkScheme {
    Tile main {"main", Colour(windowBackground)};

    void TearDown() override
    {
        // An ASSERT that fails leaves the test body with its alert still modal. The loop ends
        // whatever is left, one at a time, and drains before the count is read again.
        while (Component::getNumModalComponents() > 0) {
            ModalComponentManager::getInstance().getModalComponent(0)->exitModalState(-1);
            drain();
        }
        DarkScheme::TearDown();
    }
    // The static show functions are used without a returned pointer, so the alert is looked up by
    // type. The first match wins, which is why only one may be open at a time; null means none.
    AlertWindow* shownAlert() const
    {
        for (Component* c : main.getChildren())
            if (auto* a = dynamic_cast<AlertWindow*>(c))
                return a;
        return nullptr;
    }
};

std::string rectangle(Rectangle<int> r)
{
    return std::to_string(r.x) + ":" + std::to_string(r.y) + ":" + std::to_string(r.width) + ":" + std::to_string(r.height);
}

// What the judge leaves out: the title's band, the message, the labels' bands and every control, each
// grown by 2 pixels, since glyphs may reach past their boxes and outlines past their controls.
std::string textAndControls(const AlertWindow& alert)
{
    // Moves the corner out by 2 and adds 4 to each size: {10, 20, 30, 40} becomes {8, 18, 34, 44}.
    const auto grown = [](Rectangle<int> r) { return rectangle({r.x - 2, r.y - 2, r.width + 4, r.height + 4}); };
    const Rectangle<int> b = alert.getAlertBounds();
    // The title starts 24 in from the box, and 32 further when there is an icon. For a box at x
    // 100, 300 wide, with an icon, tx is 156 and the title's width 400 - 24 - 156 = 220.
    const int tx = b.x + 24 + (alert.getIconType() != 0 ? 32 : 0);
    std::string skip = grown({tx, b.y + 18, b.x + b.width - 24 - tx, 26}) + "," + grown(alert.getTextArea());
    // Buttons get the same extra band as labelled editors, so a strip above each button is left
    // out as well.
    for (Component* c : alert.getChildren()) {
        const Rectangle<int> r = c->getBounds();
        // A labelled editor's label sits in the band above it.
        skip += "," + grown({r.x, r.y - AlertWindow::labelBand, r.width, r.height + AlertWindow::labelBand});
    }
    return skip;
}

TEST_F(AlertGolden, TheThreeStaticBoxesAndAPasswordPrompt)
{
    constexpr int width = 480, height = 260;
    TestWindow window(main, width, height);
    // Runs in step with names below: an entry added to one needs its partner at the same index in
    // the other.
    const std::function<void()> shows[] = {
        [&] { AlertWindow::showMessageBox(AlertWindow::InfoIcon, "Export finished", "The movie was written.", "", &main, {}); },
        [&] {
            AlertWindow::showOkCancelBox(AlertWindow::WarningIcon, "Delete the clip?",
                                         "The clip and its effects are removed from the timeline.", "Delete", "",
                                         &main, {});
        },
        [&] {
            AlertWindow::showYesNoCancelBox(AlertWindow::QuestionIcon, "Save changes?",
                                            "The project has changes that are not saved yet.", &main, {});
        },
        [&] {
            auto* a = new AlertWindow("Open protected project", "The project is protected by a password.", 0, &main);
            a->addTextEditor("password", "", "Password", true);
            a->addButton("Open", 1, KeyPress(KeyPress::returnKey));
            a->addButton("Cancel", 0, KeyPress(KeyPress::escapeKey));
            a->show({});
            // Typed through the window and not set on the editor, so the text arrives only if
            // showing the alert gave the password field the focus.
            window.text("hunter2");
        },
    };
    const char* names[] = {"alert-info", "alert-warning", "alert-question", "alert-password"};
    for (std::size_t i = 0; i < std::size(shows); ++i) {
        shows[i]();
        AlertWindow* alert = shownAlert();
        ASSERT_NE(alert, nullptr) << names[i];
        main.repaint();
        window.frame();
        EXPECT_EQ(lirvo::testing::compareWithGolden(window.image(), std::string("../gui/") + names[i]), "") << names[i];

        const Rectangle<int> b = alert->getAlertBounds();
        std::string detail;
        EXPECT_EQ(judged({"alert", goldenPath(names[i]), std::to_string(width), std::to_string(height),
                          hexOf(Colour(windowBackground)), std::to_string(b.x), std::to_string(b.y),
                          std::to_string(b.width), std::to_string(b.height), std::to_string(alert->getIconType()),
                          textAndControls(*alert)},
                         detail),
                  0)
            << names[i] << ": pixels that disagree\n"
            << detail;
        // The alert is expected to leave main only once drain has run. If it stayed, the next
        // round's shownAlert could return this one instead of the new alert.
        alert->exitModalState(-1);
        drain();
        ASSERT_EQ(shownAlert(), nullptr) << names[i];
    }
}

} // namespace
