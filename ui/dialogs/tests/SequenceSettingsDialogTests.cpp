/*
 * Opens the sequence settings dialog on an editor's sequence, works its controls as a user would,
 * and then compares the sequence, the undo stack and the playhead. Controls are addressed by
 * position: field 0 is the name, menus 1 to 3 are frame size, timebase and colour space, and
 * toggle 4 is the bit depth. After clickOk() the tests call drain() before they read the editor,
 * whereas a dismissed dialog is checked straight away.
 */
#include "ui/dialogs/SequenceSettingsDialog.h"

#include "testsupport/CommaLocale.h"
#include "ui/dialogs/tests/EditingDialogFixture.h"

namespace lirvo::test {
namespace {

class SequenceSettingsTest : public EditingDialogTest {
protected:
    void open() { showSequenceSettings(*editor, nullptr); }
    struct Shown {
        std::string size, rate, colour;
        bool highPrecision;
    };
    // Reads the texts back from the controls, so a comparison covers what the dialog displays and
    // not the numbers behind it.
    Shown shown() { return {menu(1)->getText(), menu(2)->getText(), menu(3)->getText(), toggle(4)->getToggleState()}; }
};

TEST_F(SequenceSettingsTest, OpensOnTheSequencesOwnSettings)
{
    struct Case {
        int width, height;
        double fps;
        Sequence::Colour colour;
        bool highPrecision;
        Shown expected;
    };
    // 1000 x 500 matches no preset and so gets the Custom prefix. The NTSC rates are given as
    // fractions: 30000 / 1001 is about 29.97003, and the menu must still recognise it as its 29.97
    // item.
    const Case cases[] = {
        {1920, 1080, 30.0, Sequence::Colour::sdr, false, {"1920 x 1080", "30 fps", "Rec. 709 (SDR)", false}},
        {1000, 500, 25.0, Sequence::Colour::sdr, false, {"Custom: 1000 x 500", "25 fps", "Rec. 709 (SDR)", false}},
        {1080, 1920, 30000.0 / 1001.0, Sequence::Colour::hlg, true, {"1080 x 1920  (vertical)", "29.97 fps", "Rec. 2100 HLG (HDR)", true}},
        {3840, 2160, 24000.0 / 1001.0, Sequence::Colour::pq, true, {"3840 x 2160", "23.976 fps", "Rec. 2100 PQ (HDR)", true}},
        {1280, 720, 60000.0 / 1001.0, Sequence::Colour::sdr, true, {"1280 x 720", "59.94 fps", "Rec. 709 (SDR)", true}},
        // Rates the list lacks keep an item of their own instead of falling back to 30.
        {1920, 1080, 48.0, Sequence::Colour::sdr, false, {"1920 x 1080", "Custom: 48 fps", "Rec. 709 (SDR)", false}},
        {1920, 1080, 12.5, Sequence::Colour::sdr, false, {"1920 x 1080", "Custom: 12.5 fps", "Rec. 709 (SDR)", false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " @ " << c.fps);
        editor->sequence.width = c.width;
        editor->sequence.height = c.height;
        editor->sequence.fps = c.fps;
        editor->sequence.colour = c.colour;
        editor->sequence.highPrecision = c.highPrecision;
        open();
        // Ends the test when no dialog opened, because the checks below go through its pointers.
        ASSERT_NE(content(), nullptr);
        EXPECT_EQ(dialog()->getName(), "Sequence Settings");
        EXPECT_EQ(content()->getWidth(), 440);
        EXPECT_EQ(content()->getHeight(), 232);
        EXPECT_EQ(labels(), (std::vector<std::string> {"Sequence Name", "Frame Size", "Timebase", "Working Color Space", ""}));
        EXPECT_EQ(field(0)->getText(), "Sequence 01");
        EXPECT_EQ(pelorin::Component::getCurrentlyFocusedComponent(), field(0));
        const Shown s = shown();
        EXPECT_EQ(s.size, c.expected.size);
        EXPECT_EQ(s.rate, c.expected.rate);
        EXPECT_EQ(s.colour, c.expected.colour);
        EXPECT_EQ(s.highPrecision, c.expected.highPrecision);
        // The count is 8 for the presets and for 1000 x 500 alike, so a custom size must not
        // lengthen the menu.
        EXPECT_EQ(menu(1)->getNumItems(), 8);
        // The long bit-depth text gets the label column as well, so that it is not cut short.
        EXPECT_EQ(toggle(4)->getBounds(), (pelorin::Rectangle<int> {16, 144, 408, 26}));
        // Closes this turn's dialog without OK, so that the next case opens on its own values.
        pelorin::testing::endAllModalStates();
    }
}

TEST_F(SequenceSettingsTest, CancelEscapeAndTheCloseButtonChangeNothing)
{
    // With a clip in the sequence, a rate change that slipped through would also show in the
    // clip's length.
    addClip(0, 0, 30);
    for (const Dismissal how : {Dismissal::cancel, Dismissal::escapeOffTheFields, Dismissal::closeButton}) {
        const Sequence before = editor->sequence;
        const std::size_t entries = editor->undoStack.size();
        open();
        field(0)->setText("Renamed");
        // Item 7 is 60 fps, a real change from the fixture's rate, so an edit that leaked past the
        // dismissal would break the comparison with the copy.
        select(menu(2), 7);
        dismiss(how);
        EXPECT_EQ(dialog(), nullptr);
        EXPECT_EQ(editor->sequence, before);
        EXPECT_EQ(editor->undoStack.size(), entries);
    }
    // Return in the name field keeps the dialog; Escape there cancels it, as on any other control.
    const Sequence unchanged = editor->sequence;
    open();
    // No control is clicked first: the name field has the focus when the dialog opens, so the key
    // goes there.
    press(pelorin::KeyPress::returnKey);
    EXPECT_NE(dialog(), nullptr);
    field(0)->setText("Renamed");
    press(pelorin::KeyPress::escapeKey);
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(editor->sequence, unchanged);
}

TEST_F(SequenceSettingsTest, OkAppliesWhatWasChosen)
{
    // The last two arguments are start and length in frames: this clip starts at 30 and lasts 60.
    const std::int32_t first = addClip(0, 30, 60);
    const std::int32_t second = addClip(0, 100, 15);
    editor->setPlayhead(45);
    editor->sequence.width = 1000;
    editor->sequence.height = 500;
    const std::size_t entries = editor->undoStack.size();

    // Untouched: the custom size stays, and with nothing changed nothing is recorded.
    open();
    clickOk();
    drain();
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(editor->sequence.width, 1000);
    EXPECT_EQ(editor->sequence.height, 500);
    EXPECT_EQ(undoNamesSince(entries), (std::vector<std::string> {}));

    // A preset size moves no frame.
    open();
    select(menu(1), 4);
    clickOk();
    drain();
    EXPECT_EQ(editor->sequence.width, 1080);
    EXPECT_EQ(editor->sequence.height, 1920);
    // Positions count frames, which depend on the rate and not on the picture size.
    EXPECT_EQ(editor->sequence.findClip(first)->start, 30);

    // 30 to 60 doubles every position and length and keeps the playhead's time.
    open();
    select(menu(2), 7);
    clickOk();
    drain();
    // The factor is 60 / 30 = 2, so start 100 becomes 200 and length 15 becomes 30. The playhead
    // at 45 was 1.5 seconds in, which is frame 90 at the new rate.
    EXPECT_EQ(editor->sequence.fps, 60.0);
    EXPECT_EQ(editor->sequence.findClip(first)->start, 60);
    EXPECT_EQ(editor->sequence.findClip(first)->dur, 120);
    EXPECT_EQ(editor->sequence.findClip(second)->start, 200);
    EXPECT_EQ(editor->sequence.findClip(second)->dur, 30);
    EXPECT_EQ(editor->playhead, 90);

    // The shortened NTSC rate is stored exactly, and reopens on its item.
    open();
    select(menu(2), 3);
    clickOk();
    drain();
    // Compared for exact equality: a stored 29.97 would fail here although the menu text looks the
    // same.
    EXPECT_EQ(editor->sequence.fps, 30000.0 / 1001.0);
    open();
    EXPECT_EQ(menu(2)->getText(), "29.97 fps");
    pelorin::testing::endAllModalStates();

    // PQ without the toggle still processes in high precision.
    const std::size_t beforeColour = editor->undoStack.size();
    open();
    select(menu(3), 2);
    ASSERT_FALSE(toggle(4)->getToggleState());
    clickOk();
    drain();
    EXPECT_EQ(editor->sequence.colour, Sequence::Colour::pq);
    EXPECT_TRUE(editor->sequence.highPrecision);
    // Colour space and precision both changed, yet they have to be undone in a single step.
    EXPECT_EQ(undoNamesSince(beforeColour), (std::vector<std::string> {"Sequence Color"})) << "one OK, one entry";
}

TEST_F(SequenceSettingsTest, AnUnlistedRateSurvivesAnUntouchedOk)
{
    for (const double fps : {48.0, 120.0, 12.5, 15.0}) {
        SCOPED_TRACE(fps);
        editor->sequence.fps = fps;
        // Added after the rate is set, so 40 counts frames at that rate. If OK fell back to 30
        // fps, a clip at 40 in the 48 fps turn would move to 40 * 30 / 48 = 25.
        const std::int32_t id = addClip(0, 40, 20);
        open();
        field(0)->setText("Kept rate");
        clickOk();
        drain();
        EXPECT_EQ(editor->sequence.fps, fps);
        EXPECT_EQ(editor->sequence.findClip(id)->start, 40);
        EXPECT_EQ(editor->sequence.name, "Kept rate");
    }
}

TEST_F(SequenceSettingsTest, UnderTheTurkishLocaleTheRatesStillReadWithPoints)
{
    // Stays in force until the end of the test. Formatting that followed the locale would write a
    // decimal comma, as in "23,976 fps".
    lirvo::testing::CommaLocale turkish("tr_TR");
    if (!turkish.active())
        GTEST_SKIP() << "no Turkish locale";
    EXPECT_EQ(sequence_settings::timebaseItems(30.0).at(0), "23.976 fps");
    // A rate outside the list is appended, so its item is the last one and the positions of the
    // listed rates do not shift.
    EXPECT_EQ(sequence_settings::timebaseItems(12.5).back(), "Custom: 12.5 fps");
}

} // namespace
} // namespace lirvo::test
