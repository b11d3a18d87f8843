/*
 * Opens the speed dialog on an editor holding two clips, types into its fields or sets its
 * toggles, and then confirms or dismisses it. The outcome is read back from the editor: the clip's
 * speed, length and direction, the place of the following clip, and the undo entries added since a
 * recorded count. Rows are addressed by index, with the two text fields at 0 and 1 and the two
 * toggles at 2 and 3. After a key or a click on OK the message loop is drained before the tests
 * look at whether the dialog is gone.
 */
#include "ui/dialogs/ClipSpeedDialog.h"

#include "model/records/Timecode.h"
#include "testsupport/CommaLocale.h"
#include "ui/dialogs/tests/EditingDialogFixture.h"

#include <cmath>

namespace lirvo::test {
namespace {

// One 60-frame clip at frame 0 of V1 with ten seconds of source, selected, and a later clip on its track.
class ClipSpeedTest : public EditingDialogTest {
protected:
    void SetUp() override
    {
        EditingDialogTest::SetUp();
        clip = addSourced(0, 60);
        // The 40 free frames between the clips matter: at half speed the first clip wants 60 / 0.5
        // = 120 frames but has room for 100.
        later = addSourced(100, 30);
        editor->setSelection({clip}, false);
        // Counted last, so the two "Add" entries made above are not taken for the dialog's work.
        entries = editor->undoStack.size();
    }
    // Hands back the new clip's id through the captured variable, since the edit itself runs
    // inside perform. At 30 frames a second, 60 frames use 2 of the 10 seconds of source, which
    // leaves material for longer durations.
    std::int32_t addSourced(std::int64_t start, std::int64_t frames)
    {
        std::int32_t id = 0;
        editor->perform("Add", [&](Sequence& s) {
            id = addClip(0, start, frames, s);
            s.findClip(id)->srcLen = 10.0;
        });
        return id;
    }
    void setSpeedDirectly(double speed)
    {
        editor->perform("Set", [&](Sequence& s) { s.findClip(clip)->speed = speed; });
        entries = editor->undoStack.size();
    }
    // Finds the clip again on each call, so a test reads the state after the latest edit. The clip
    // must still be in the sequence, because the result is dereferenced unchecked.
    const Clip& the() { return *editor->sequence.findClip(clip); }

    std::int32_t clip = 0, later = 0;
    std::size_t entries = 0;
};

TEST_F(ClipSpeedTest, OpensOnTheSelectedClip)
{
    showSpeedDialog(*editor, nullptr);
    ASSERT_NE(content(), nullptr);
    EXPECT_EQ(dialog()->getName(), "Clip Speed / Duration");
    EXPECT_EQ(content()->getWidth(), 420);
    EXPECT_EQ(content()->getHeight(), 200);
    // The toggles carry their text on the button, so their rows have empty labels.
    EXPECT_EQ(labels(), (std::vector<std::string> {"Speed (%)", "Duration", "", ""}));
    EXPECT_EQ(field(0)->getText(), "100.0");
    // 60 frames at 30 a second make two seconds and no odd frames.
    EXPECT_EQ(field(1)->getText(), "00:00:02:00");
    EXPECT_EQ(toggle(2)->getButtonText(), "Reverse Speed");
    EXPECT_FALSE(toggle(2)->getToggleState());
    EXPECT_EQ(toggle(3)->getButtonText(), "Ripple Edit, Shifting Trailing Clips");
    EXPECT_FALSE(toggle(3)->getToggleState());
    EXPECT_EQ(pelorin::Component::getCurrentlyFocusedComponent(), field(0));
    // Return stays in the speed field; Escape there closes the dialog as Cancel would.
    press(pelorin::KeyPress::returnKey);
    EXPECT_NE(dialog(), nullptr);
    press(pelorin::KeyPress::escapeKey);
    drain();
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(undoNamesSince(entries), std::vector<std::string> {});
}

TEST_F(ClipSpeedTest, NothingOpensWithoutASelectedClip)
{
    editor->deselectAll();
    showSpeedDialog(*editor, nullptr);
    EXPECT_EQ(topModal(), nullptr);
}

TEST_F(ClipSpeedTest, CancelEscapeAndTheCloseButtonChangeNothing)
{
    for (const Dismissal how : {Dismissal::cancel, Dismissal::escapeOffTheFields, Dismissal::closeButton}) {
        // A full copy taken afresh for each way out. The rounds share one editor, so a change
        // leaking from one would also spoil the undo count in the next.
        const Sequence before = editor->sequence;
        showSpeedDialog(*editor, nullptr);
        field(0)->setText("50");
        toggle(2)->setToggleState(true, pelorin::dontSendNotification);
        dismiss(how);
        EXPECT_EQ(dialog(), nullptr);
        EXPECT_EQ(editor->sequence, before);
        EXPECT_EQ(editor->undoStack.size(), entries);
    }
}

TEST_F(ClipSpeedTest, OkRetimesAsTyped)
{
    // One run of the dialog: the speed the clip has beforehand, what is typed, and what must
    // result. Speeds are typed in percent but stored as a ratio, so "50" gives 0.5. An empty undo
    // list also demands that the whole sequence stays as it was.
    struct Case {
        const char* name;
        double openingSpeed;
        const char* speed;    // null: left as it opened
        const char* duration; // null: left as it opened
        bool ripple, reverse;
        std::vector<std::string> undo;
        double speedAfter;
        std::int64_t durationAfter; // -1: as setSpeed makes it
    };
    const std::vector<std::string> retime {"Speed/Duration"};
    // A speed left at its opening text lets the duration decide: 00:00:03:00 is 90 frames. Zero
    // and negative speeds end at 0.05, while text that is not a finite number, or underflows,
    // changes nothing. The case at a third guards against reading a rounded display back: 33.3
    // would give 0.333 instead of 1/3.
    const Case cases[] = {
        // Without ripple the next clip, at 100, stops the slowed clip.
        {"half speed", 1.0, "50", nullptr, false, false, retime, 0.5, 100},
        {"half speed, rippled", 1.0, "50", nullptr, true, false, retime, 0.5, 120},
        {"a longer duration", 1.0, "100.0", "00:00:03:00", false, false, retime, 1.0, 90},
        {"speed wins over duration", 1.0, "50", "00:00:03:00", false, false, retime, 0.5, 100},
        {"emptied field is 100 %", 0.5, "", nullptr, false, false, retime, 1.0, -1},
        {"zero", 1.0, "0", nullptr, false, false, retime, 0.05, -1},
        {"negative", 1.0, "-20", nullptr, false, false, retime, 0.05, -1},
        {"trailing letters", 1.0, "75abc", nullptr, false, false, retime, 0.75, -1},
        {"leading space", 1.0, " 75", nullptr, false, false, retime, 0.75, -1},
        {"a small step", 0.5, "50.04", nullptr, false, false, retime, 0.5004, -1},
        {"reversed and slowed", 1.0, "50", nullptr, false, true, {"Speed/Duration"}, 0.5, 100}, // one OK, one entry
        {"an untouched third keeps its speed", 1.0 / 3.0, nullptr, "00:00:01:00", false, false, retime, 1.0 / 3.0, 30},
        {"nan", 1.0, "nan", nullptr, false, false, {}, 1.0, 60},
        {"inf", 1.0, "inf", nullptr, false, false, {}, 1.0, 60},
        {"overflow", 1.0, "1e999", nullptr, false, false, {}, 1.0, 60},
        {"underflow", 1.0, "1e-400", nullptr, false, false, {}, 1.0, 60},
        {"nothing changed", 1.0, nullptr, nullptr, false, false, {}, 1.0, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes what the previous case did, including the later clip's move: a rippled half speed
        // pushes it to 100 + 120 - 60 = 160. The reset is an undo entry itself, so the count is
        // taken after it.
        editor->perform("Reset", [&](Sequence& s) {
            Clip& shown = *s.findClip(clip);
            shown.speed = c.openingSpeed;
            shown.dur = 60;
            shown.reversed = false;
            shown.in = 0.0;
            s.findClip(later)->start = 100;
        });
        entries = editor->undoStack.size();
        const Sequence before = editor->sequence;
        showSpeedDialog(*editor, nullptr);
        if (c.speed != nullptr)
            field(0)->setText(c.speed);
        if (c.duration != nullptr)
            field(1)->setText(c.duration);
        toggle(2)->setToggleState(c.reverse, pelorin::dontSendNotification);
        toggle(3)->setToggleState(c.ripple, pelorin::dontSendNotification);
        clickOk();
        drain();
        EXPECT_EQ(dialog(), nullptr);
        EXPECT_EQ(undoNamesSince(entries), c.undo);
        EXPECT_DOUBLE_EQ(the().speed, c.speedAfter);
        if (c.durationAfter >= 0) {
            EXPECT_EQ(the().dur, c.durationAfter);
        }
        EXPECT_EQ(the().reversed, c.reverse);
        // The reset put the source in point at 0, so a value above 0 shows that reversing moved it
        // as well as setting the flag.
        if (c.reverse) {
            EXPECT_GT(the().in, 0.0);
        }
        // Later clips move by the change only with ripple.
        EXPECT_EQ(editor->sequence.findClip(later)->start, c.ripple ? 100 + the().dur - 60 : 100);
        if (c.undo.empty()) {
            EXPECT_EQ(editor->sequence, before);
        }
    }
}

TEST_F(ClipSpeedTest, AGoneClipKeepsTheDialogOpenAndALockedOneKeepsItsSpeed)
{
    showSpeedDialog(*editor, nullptr);
    field(0)->setText("50");
    // Removes the clip behind the open dialog. It is the first on V1, and going round the undo
    // stack keeps the recorded count valid.
    editor->applyWithoutUndo([&](Sequence& s) { s.video[0].clips.erase(s.video[0].clips.begin()); });
    const Sequence before = editor->sequence;
    clickOk();
    drain();
    EXPECT_NE(dialog(), nullptr);
    EXPECT_EQ(editor->sequence, before);
    EXPECT_EQ(editor->undoStack.size(), entries);
    // The first dialog is still open at this point and has to go before the second half opens its
    // own.
    dismiss(Dismissal::cancel);

    editor->setSelection({later}, false);
    editor->sequence.video[0].locked = true;
    showSpeedDialog(*editor, nullptr);
    field(0)->setText("50");
    clickOk();
    drain();
    // Unlike the missing clip, a locked track lets the dialog close, though nothing is applied.
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(editor->sequence.findClip(later)->speed, 1.0);
    EXPECT_EQ(editor->undoStack.size(), entries);
}

// The dialog shows the focused clip's 25 %, while the first selected clip runs at 100 %.
// Confirming without typing must not carry the shown value over to the other clip.
TEST_F(ClipSpeedTest, AFocusedClipUnlikeTheFirstRetimesNothingUntouched)
{
    const std::int32_t slow = later;
    editor->perform("Slow", [&](Sequence& s) { s.findClip(slow)->speed = 0.25; });
    editor->setSelection({clip, slow}, false);
    editor->focusedClip = slow;
    entries = editor->undoStack.size();
    showSpeedDialog(*editor, nullptr);
    EXPECT_EQ(field(0)->getText(), "25.0");
    clickOk();
    drain();
    EXPECT_EQ(editor->undoStack.size(), entries);
    EXPECT_EQ(the().speed, 1.0);
}

// Turkish writes decimals with a comma, so a parser that follows the locale would stop at the dot
// and read 62 instead of 62.5. A machine without that locale skips the test.
TEST_F(ClipSpeedTest, TypedDecimalsReadTheSameUnderACommaLocale)
{
    lirvo::testing::CommaLocale turkish("tr_TR");
    if (!turkish.active())
        GTEST_SKIP() << "no Turkish locale";
    showSpeedDialog(*editor, nullptr);
    field(0)->setText("62.5");
    clickOk();
    drain();
    EXPECT_DOUBLE_EQ(the().speed, 0.625);
}

} // namespace
} // namespace lirvo::test
