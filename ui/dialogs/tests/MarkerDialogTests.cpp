/*
 * Drives the marker dialog through its controls and checks what reaches the editor's sequence and
 * undo stack. The fixture stores two markers and remembers the undo depth, so what the dialog
 * records can be told apart from what setup recorded. A typical test opens the dialog, changes
 * fields by row index, leaves by OK, Delete or a dismissal, and compares. After OK or Delete the
 * tests call drain() before they look at the result.
 */
#include "ui/dialogs/MarkerDialog.h"

#include "ui/dialogs/tests/EditingDialogFixture.h"

namespace lirvo::test {
namespace {

// Two markers at 30 fps; the dialog opens on the second, a red one at frame 90.
class MarkerDialogTest : public EditingDialogTest {
protected:
    void SetUp() override
    {
        EditingDialogTest::SetUp();
        editor->perform("Markers", [](Sequence& s) {
            s.markers = {Marker {10, "Intro", 0xff3cb371, 0, ""}, Marker {90, "Chorus", 0xffe0443a, 15, "loud"}};
        });
        // Taken after the setup edit, so that edit does not count as something the dialog
        // recorded.
        entries = editor->undoStack.size();
    }
    void open(int index = 1) { showMarkerDialog(*editor, index, nullptr); }
    // Index 4 follows the four labelled rows 0 to 3; this row's label is empty. The result can be
    // null, so the first test asserts it before use.
    FlatButton* deleteButton() { return control<FlatButton>(4); }

    std::size_t entries = 0;
};

TEST_F(MarkerDialogTest, OpensOnTheMarker)
{
    open();
    ASSERT_NE(content(), nullptr);
    // Frame 90 at 30 fps is 3 seconds, hence 00:00:03:00; the 15-frame duration below stays under
    // a second and shows as 00:00:00:15.
    EXPECT_EQ(dialog()->getName(), "Marker @ 00:00:03:00");
    EXPECT_EQ(content()->getWidth(), 420);
    EXPECT_EQ(content()->getHeight(), 232);
    EXPECT_EQ(labels(), (std::vector<std::string> {"Name", "Comments", "Duration", "Color", ""}));
    EXPECT_EQ(field(0)->getText(), "Chorus");
    EXPECT_EQ(field(1)->getText(), "loud");
    EXPECT_EQ(field(2)->getText(), "00:00:00:15");
    EXPECT_EQ(menu(3)->getText(), "Red");
    EXPECT_EQ(menu(3)->getNumItems(), 8);
    ASSERT_NE(deleteButton(), nullptr);
    EXPECT_EQ(deleteButton()->text, "Delete");
    EXPECT_EQ(deleteButton()->getBounds(), (pelorin::Rectangle<int> {146, 144, 258, 26}));
    EXPECT_EQ(pelorin::Component::getCurrentlyFocusedComponent(), field(0));
    // Return in the name field keeps the dialog; Escape there cancels it.
    press(pelorin::KeyPress::returnKey);
    EXPECT_NE(dialog(), nullptr);
    press(pelorin::KeyPress::escapeKey);
    EXPECT_EQ(dialog(), nullptr);

    // The valid indexes are 0 and 1, so these are the nearest values outside on either side;
    // neither may open a modal.
    for (const int bad : {-1, 2})
        showMarkerDialog(*editor, bad, nullptr);
    EXPECT_EQ(topModal(), nullptr);
}

TEST_F(MarkerDialogTest, CancelEscapeAndTheCloseButtonChangeNothing)
{
    for (const Dismissal how : {Dismissal::cancel, Dismissal::closeButton}) {
        const Sequence before = editor->sequence;
        open();
        field(0)->setText("Verse");
        dismiss(how);
        EXPECT_EQ(dialog(), nullptr);
        EXPECT_EQ(editor->sequence, before);
        EXPECT_EQ(editor->undoStack.size(), entries);
    }
    // Escape must also cancel when the focus is in the colour menu and not in a text field.
    open();
    menu(3)->grabKeyboardFocus();
    press(pelorin::KeyPress::escapeKey);
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(editor->undoStack.size(), entries);
}

TEST_F(MarkerDialogTest, OkWritesTheFields)
{
    struct Case {
        const char* duration;
        // In frames: 00:00:02:00 at 30 fps is 60.
        std::int64_t stored;
    };
    const Case cases[] = {
        {"00:00:00:00", 0},
        {"00:00:02:00", 60},
        {"-00:00:01:00", 15}, // no value: unchanged
        {"abc", 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.duration);
        // Each case needs a known start. After the 60-frame case, a rejected duration would
        // otherwise leave 60 and not the expected 15. The changed name also gives OK something to
        // write every time; with all fields already equal it would record nothing, and the last
        // undo entry would be "Reset".
        editor->perform("Reset", [](Sequence& s) {
            s.markers[1].duration = 15;
            s.markers[1].name = "Before";
        });
        open();
        field(0)->setText("Verse");
        field(1)->setText("");
        field(2)->setText(c.duration);
        select(menu(3), 6);
        clickOk();
        drain();
        EXPECT_EQ(dialog(), nullptr);
        const Marker& m = editor->sequence.markers.at(1);
        // The frame stays 90 because the dialog's fields do not move the marker; the sixth colour
        // item supplies 0xff3a8be8.
        EXPECT_EQ(m, (Marker {90, "Verse", 0xff3a8be8, c.stored, ""}));
        EXPECT_EQ(editor->undoStack.back().name, "Edit Marker");
    }
}

TEST_F(MarkerDialogTest, AnUntouchedOkChangesNothingAndRecordsNothing)
{
    const std::vector<Marker> before = editor->sequence.markers;
    open();
    clickOk();
    drain();
    // An OK with equal values must not add an empty step to the undo history.
    EXPECT_EQ(undoNamesSince(entries), (std::vector<std::string> {}));
    EXPECT_EQ(editor->sequence.markers, before);
}

TEST_F(MarkerDialogTest, AColourOutsideTheTableIsKept)
{
    editor->perform("Odd", [](Sequence& s) { s.markers[1].colour = 0xff123456; });
    open();
    // The eight usual items gain a ninth, with id 9, to stand for the unlisted colour. Without it
    // the menu could not show the present value, and OK could not keep it.
    EXPECT_EQ(menu(3)->getNumItems(), 9);
    EXPECT_EQ(menu(3)->getText(), "Custom");
    EXPECT_EQ(menu(3)->getSelectedId(), 9);
    clickOk();
    drain();
    EXPECT_EQ(editor->sequence.markers.at(1).colour, 0xff123456u);
}

TEST_F(MarkerDialogTest, DeleteRemovesTheMarkerItOpenedOn)
{
    open();
    // Calls the handler directly, so no mouse position is involved.
    deleteButton()->onClick();
    drain();
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_EQ(undoNamesSince(entries), (std::vector<std::string> {"Delete Marker"}));
    ASSERT_EQ(editor->sequence.markers.size(), 1u);
    EXPECT_EQ(editor->sequence.markers[0].name, "Intro");
}

TEST_F(MarkerDialogTest, MarkersChangedElsewhereAreFoundOrLeftAlone)
{
    enum class Action { ok, remove };
    struct Case {
        const char* name;
        // Runs while the dialog is open on index 1, so the marker may move, change or vanish under
        // it. An insertion in front moves it to index 2, a removal in front to index 0.
        std::function<void(Sequence&)> meanwhile;
        Action action;
        std::vector<std::string> names; // the markers afterwards
        // True when the marker can no longer be matched: the dialog then changes nothing and shows
        // a message.
        bool notice;
    };
    const Case cases[] = {
        {"one added before it: OK edits the same marker at its new index",
         [](Sequence& s) { s.markers.insert(s.markers.begin(), Marker {0, "Cold open", 0xff3cb371, 0, ""}); },
         Action::ok, {"Cold open", "Intro", "Verse"}, false},
        {"one removed before it: Delete removes the same marker",
         [](Sequence& s) { s.markers.erase(s.markers.begin()); }, Action::remove, {}, false},
        {"it was renamed elsewhere: OK changes nothing",
         [](Sequence& s) { s.markers[1].name = "Bridge"; }, Action::ok, {"Intro", "Bridge"}, true},
        {"it was removed: Delete removes nothing", [](Sequence& s) { s.markers.pop_back(); }, Action::remove,
         {"Intro"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editor->perform("Markers", [](Sequence& s) {
            s.markers = {Marker {10, "Intro", 0xff3cb371, 0, ""}, Marker {90, "Chorus", 0xffe0443a, 15, "loud"}};
        });
        open();
        field(0)->setText("Verse");
        editor->applyWithoutUndo(c.meanwhile);
        // Counted after the outside change, so only what OK or Delete records can make a
        // difference.
        const std::size_t before = editor->undoStack.size();
        if (c.action == Action::ok)
            clickOk();
        else
            deleteButton()->onClick();
        drain();
        EXPECT_EQ(dialog(), nullptr);
        std::vector<std::string> names;
        for (const Marker& m : editor->sequence.markers)
            names.push_back(m.name);
        EXPECT_EQ(names, c.names);
        // A successful edit or deletion adds exactly one undo entry, a refused one adds none.
        EXPECT_EQ(editor->undoStack.size(), before + (c.notice ? 0 : 1));
        EXPECT_EQ(alert() != nullptr, c.notice);
        if (c.notice) {
            EXPECT_EQ(alert()->getMessage(), "The marker was changed elsewhere; nothing was changed.");
        }
        // Closes the message, if there is one, so the next case starts without a modal on top.
        pelorin::testing::endAllModalStates();
    }
}

} // namespace
} // namespace lirvo::test
