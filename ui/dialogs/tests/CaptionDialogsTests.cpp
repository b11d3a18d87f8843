/*
 * Tests the caption editor, which changes one caption's text and times, and the caption style
 * dialog, which changes the style shared by the sequence. Each test opens a dialog on the editor's
 * sequence, fills fields, confirms or dismisses, and compares the sequence and the undo stack
 * afterwards. Several tests alter the sequence while a dialog is open, because both dialogs must
 * apply their edits to the state at the time of OK and not to the one they opened with.
 */
#include "ui/dialogs/CaptionEditor.h"
#include "ui/dialogs/CaptionStyleDialog.h"

#include "testsupport/CommaLocale.h"
#include "ui/dialogs/tests/EditingDialogFixture.h"

namespace lirvo::test {
namespace {

// Two captions at 30 fps: "Hello" on frames 30 … 90 and "World" on 120 … 180.
class CaptionDialogsTest : public EditingDialogTest {
protected:
    void SetUp() override
    {
        EditingDialogTest::SetUp();
        editor->perform("Captions", [](Sequence& s) { s.captions = {{30, 90, "Hello"}, {120, 180, "World"}}; });
        entries = editor->undoStack.size();
    }
    CaptionEditor* captionEditor() { return content<CaptionEditor>(); }

    // Undo stack size after the setup, for tests that expect no new entry.
    std::size_t entries = 0;
};

TEST_F(CaptionDialogsTest, TheCaptionEditorOpensOnTheCaption)
{
    // The second argument is the index of the caption, here "World".
    showCaptionEditor(*editor, 1, nullptr);
    CaptionEditor* e = captionEditor();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(dialog()->getName(), "Caption");
    EXPECT_EQ(e->getWidth(), 460);
    EXPECT_EQ(e->getHeight(), 250);
    EXPECT_EQ(e->text.getBounds(), (pelorin::Rectangle<int> {16, 38, 428, 80}));
    EXPECT_EQ(e->in.getBounds(), (pelorin::Rectangle<int> {56, 128, 150, 26}));
    EXPECT_EQ(e->out.getBounds(), (pelorin::Rectangle<int> {272, 128, 150, 26}));
    EXPECT_EQ(e->okButton.getBounds(), FormLayout::okButton(460, 250));
    EXPECT_EQ(e->text.getText(), "World");
    // Times are hours, minutes, seconds and frames: at 30 fps frame 120 is 4 seconds and frame 180
    // is 6.
    EXPECT_EQ(e->in.getText(), "00:00:04:00");
    EXPECT_EQ(e->out.getText(), "00:00:06:00");
    EXPECT_EQ(pelorin::Component::getCurrentlyFocusedComponent(), &e->text);

    // Return breaks the line; Escape in a field closes the editor as Cancel would.
    e->text.moveCaretTo(5, false);
    press(pelorin::KeyPress::returnKey);
    EXPECT_EQ(e->text.getText(), "World\n");
    ASSERT_NE(dialog(), nullptr);
    e->out.grabKeyboardFocus();
    press(pelorin::KeyPress::escapeKey);
    drain();
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(editor->sequence.captions[1].text, "World");
    pelorin::testing::endAllModalStates();

    // With two captions the valid indices are 0 and 1. One below and one past them must open
    // neither an editor nor a message.
    for (const int bad : {-1, 2})
        showCaptionEditor(*editor, bad, nullptr);
    EXPECT_EQ(topModal(), nullptr);
}

TEST_F(CaptionDialogsTest, TheCaptionEditorWritesWhatChanged)
{
    // A null text, in or out means that the field is left as the editor filled it.
    struct Case {
        const char* name;
        const char* text;
        const char* in;
        const char* out;
        std::vector<std::string> undo;
        Caption after;
    };
    const std::vector<std::string> edit {"Edit Caption"};
    // At 30 fps 00:00:03:15 is 3 × 30 + 15 = 105 and 00:00:07:00 is 210. A time that cannot be
    // read keeps its old value without blocking the text edit. In the last case the typed out is
    // frame 30, before the in at frame 150.
    const Case cases[] = {
        {"nothing changed", nullptr, nullptr, nullptr, {}, {120, 180, "World"}},
        {"text only", "Earth", nullptr, nullptr, edit, {120, 180, "Earth"}},
        {"new times", nullptr, "00:00:03:15", "00:00:07:00", edit, {105, 210, "World"}},
        {"unreadable times stay", "Earth", "soon", "later", edit, {120, 180, "Earth"}},
        // The neighbour before it ends at 90: the start is held there, and the end stays after it.
        {"out before in", nullptr, "00:00:05:00", "00:00:01:00", edit, {150, 151, "World"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editor->perform("Reset", [](Sequence& s) { s.captions = {{30, 90, "Hello"}, {120, 180, "World"}}; });
        // Taken after the reset, so that only entries made by the editor are compared.
        const std::size_t before = editor->undoStack.size();
        showCaptionEditor(*editor, 1, nullptr);
        CaptionEditor* e = captionEditor();
        if (c.text != nullptr)
            e->text.setText(c.text);
        if (c.in != nullptr)
            e->in.setText(c.in);
        if (c.out != nullptr)
            e->out.setText(c.out);
        e->okButton.onClick();
        drain();
        EXPECT_EQ(dialog(), nullptr);
        EXPECT_EQ(undoNamesSince(before), c.undo);
        EXPECT_EQ(editor->sequence.captions.at(1).text, c.after.text);
        EXPECT_EQ(editor->sequence.captions.at(1).start, c.after.start);
        // Holds for every case, including the one whose typed out lies before its in.
        EXPECT_LT(editor->sequence.captions.at(1).start, editor->sequence.captions.at(1).end);
        // The std::string makes this compare the characters and not the pointers. That case checks
        // only that the end follows the start, not its exact frame.
        if (c.name != std::string("out before in")) {
            EXPECT_EQ(editor->sequence.captions.at(1).end, c.after.end);
        }
    }
}

TEST_F(CaptionDialogsTest, TheCaptionEditorFollowsItsCaptionOrLeavesItAlone)
{
    // One added before it: the same caption is edited at its new index.
    showCaptionEditor(*editor, 1, nullptr);
    captionEditor()->text.setText("Earth");
    // The insertion moves "World" from index 1 to 2 and "Hello" from 0 to 1. An editor that
    // trusted its opening index would write "Earth" over "Hello".
    editor->applyWithoutUndo([](Sequence& s) { s.captions.insert(s.captions.begin(), Caption {0, 10, "Cold"}); });
    captionEditor()->okButton.onClick();
    drain();
    EXPECT_EQ(editor->sequence.captions.at(2).text, "Earth");
    EXPECT_EQ(editor->sequence.captions.at(1).text, "Hello");

    // Changed elsewhere: nothing written, a notice instead.
    const std::size_t before = editor->undoStack.size();
    showCaptionEditor(*editor, 2, nullptr);
    captionEditor()->text.setText("Mars");
    editor->applyWithoutUndo([](Sequence& s) { s.captions[2].text = "Venus"; });
    captionEditor()->okButton.onClick();
    drain();
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(editor->sequence.captions.at(2).text, "Venus");
    // The change to "Venus" was applied without undo, so an equal count shows that the editor
    // added nothing.
    EXPECT_EQ(editor->undoStack.size(), before);
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->getMessage(), "The caption was changed elsewhere; nothing was changed.");
}

TEST_F(CaptionDialogsTest, CancellingEitherDialogChangesNothing)
{
    const Sequence before = editor->sequence;
    showCaptionEditor(*editor, 0, nullptr);
    captionEditor()->text.setText("Gone");
    captionEditor()->cancelButton.onClick();
    drain();
    EXPECT_EQ(dialog(), nullptr);
    showCaptionEditor(*editor, 0, nullptr);
    dialog()->getPeer()->handleCloseRequest();
    drain();
    for (const Dismissal how : {Dismissal::cancel, Dismissal::escapeOffTheFields, Dismissal::closeButton}) {
        showCaptionStyleDialog(*editor, nullptr);
        // A changed size gives each way of closing something to discard; with the fields
        // untouched, even OK would change nothing.
        field(0)->setText("100");
        dismiss(how);
        EXPECT_EQ(dialog(), nullptr);
    }
    EXPECT_EQ(editor->sequence, before);
    EXPECT_EQ(editor->undoStack.size(), entries);
}

TEST_F(CaptionDialogsTest, TheStyleDialogOpensOnTheStyle)
{
    showCaptionStyleDialog(*editor, nullptr);
    ASSERT_NE(content(), nullptr);
    EXPECT_EQ(dialog()->getName(), "Caption Style");
    EXPECT_EQ(content()->getWidth(), 420);
    // Three rows at 32 each plus 72 for the rest of the form make 168.
    EXPECT_EQ(content()->getHeight(), 168);
    EXPECT_EQ(labels(), (std::vector<std::string> {"Font Size (1080p)", "Bottom Margin (%)", ""}));
    EXPECT_EQ(field(0)->getText(), "54");
    // The margin is stored as a fraction and shown in percent, so 0.08 reads as 8.
    EXPECT_EQ(field(1)->getText(), "8");
    EXPECT_EQ(toggle(2)->getButtonText(), "Background Box");
    EXPECT_TRUE(toggle(2)->getToggleState());
    EXPECT_EQ(pelorin::Component::getCurrentlyFocusedComponent(), field(0));
    // The defaults untouched: no entry.
    clickOk();
    drain();
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(editor->undoStack.size(), entries);
}

TEST_F(CaptionDialogsTest, TheStyleDialogClampsAndKeepsWhatWasNotTouched)
{
    struct Case {
        const char* name;
        CaptionStyle opening;
        const char* size;   // null: untouched
        const char* margin; // null: untouched
        int box;            // -1 untouched, else the toggle's new state
        CaptionStyle after;
        bool entry;
    };
    const CaptionStyle defaults;
    // Sets the three values this dialog edits and leaves the other members at their defaults, so
    // comparing whole styles also catches a change to one of those.
    const auto with = [](double size, double margin, std::uint32_t background) {
        CaptionStyle s;
        s.size = size;
        s.margin = margin;
        s.background = background;
        return s;
    };
    // Size is held between 8 and 400, and the margin between 0 and 0.9, so 95 percent becomes 0.9.
    // "nan" and "inf" count as unreadable and keep the old values. Switching the box on from 0
    // gives the default background, and switching it off stores 0. An untouched field keeps its
    // exact value: 0.085 must not come back as a rounded percentage.
    const Case cases[] = {
        {"size 4", defaults, "4", nullptr, -1, with(8, 0.08, 0xa0000000), true},
        {"size 1000", defaults, "1000", nullptr, -1, with(400, 0.08, 0xa0000000), true},
        {"margin 95", defaults, nullptr, "95", -1, with(54, 0.9, 0xa0000000), true},
        {"margin -5", defaults, nullptr, "-5", -1, with(54, 0.0, 0xa0000000), true},
        {"nan keeps the size", defaults, "nan", "inf", -1, defaults, false},
        {"box switched on", with(54, 0.08, 0), nullptr, nullptr, 1, with(54, 0.08, 0xa0000000), true},
        {"box switched off", with(54, 0.08, 0x80102030), nullptr, nullptr, 0, with(54, 0.08, 0), true},
        {"a box colour stays exact", with(54, 0.08, 0x01ff0000), "60", nullptr, -1, with(60, 0.08, 0x01ff0000), true},
        {"an untouched fraction is not rounded", with(54.4, 0.085, 0xa0000000), nullptr, nullptr, -1,
         with(54.4, 0.085, 0xa0000000), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editor->perform("Reset", [&](Sequence& s) { s.captionStyle = c.opening; });
        const std::size_t before = editor->undoStack.size();
        showCaptionStyleDialog(*editor, nullptr);
        // The top byte of the colour is its opacity, so the box counts as on from 0x01000000
        // upwards. Even the nearly transparent 0x01ff0000 shows a ticked toggle.
        EXPECT_EQ(toggle(2)->getToggleState(), c.opening.background >= 0x1000000u);
        if (c.size != nullptr)
            field(0)->setText(c.size);
        if (c.margin != nullptr)
            field(1)->setText(c.margin);
        // Set without a notification: the dialog has to compare the toggle with its opening state
        // when OK is clicked.
        if (c.box >= 0)
            toggle(2)->setToggleState(c.box == 1, pelorin::dontSendNotification);
        clickOk();
        drain();
        EXPECT_EQ(dialog(), nullptr);
        EXPECT_EQ(editor->sequence.captionStyle, c.after);
        EXPECT_EQ(undoNamesSince(before), c.entry ? std::vector<std::string> {"Caption Style"} : std::vector<std::string> {});
    }
}

TEST_F(CaptionDialogsTest, TheStyleDialogKeepsAColourSetMeanwhile)
{
    showCaptionStyleDialog(*editor, nullptr);
    field(0)->setText("70");
    // The colour is not among the dialog's fields. Writing back a whole style copied at opening
    // would undo this change, so OK may set only what was edited.
    editor->applyWithoutUndo([](Sequence& s) { s.captionStyle.colour = 0xffffff00; });
    clickOk();
    drain();
    EXPECT_EQ(editor->sequence.captionStyle.colour, 0xffffff00u);
    EXPECT_EQ(editor->sequence.captionStyle.size, 70.0);
}

TEST_F(CaptionDialogsTest, TheStyleFieldsReadPointsUnderACommaLocale)
{
    lirvo::testing::CommaLocale turkish("tr_TR");
    // The locale has to be installed on the machine; without it the test would pass without
    // checking anything, so it is skipped.
    if (!turkish.active())
        GTEST_SKIP() << "no Turkish locale";
    showCaptionStyleDialog(*editor, nullptr);
    // Turkish writes decimals with a comma, so a parser that follows the C locale would stop at
    // the point and read 54 and 7.
    field(0)->setText("54.5");
    field(1)->setText("7.5");
    clickOk();
    drain();
    EXPECT_EQ(editor->sequence.captionStyle.size, 54.5);
    // 7.5 percent is stored as 0.075, which has no exact binary form, so this comparison allows
    // for rounding; 54.5 is exact and needs no such allowance.
    EXPECT_DOUBLE_EQ(editor->sequence.captionStyle.margin, 0.075);
}

} // namespace
} // namespace lirvo::test
