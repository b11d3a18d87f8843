// Presses on the track headers: the switches, the height grip, the track menu and the rename dialog.

#include "ui/timeline/tests/TimelinePanelFixture.h"

#include "pelorin/gui/ModalComponentManager.h"
#include "pelorin/widgets/AlertWindow.h"
#include "pelorin/widgets/PopupMenu.h"
#include "pelorin/widgets/PopupMenuWindow.h"
#include "pelorin/widgets/TextEditor.h"
#include "pelorin/widgets/DialogWindow.h"
#include "ui/audio/AudioChainWindow.h"
#include "ui/dialogs/tests/StubDesktop.h"
#include "ui/timeline/TimelineServices.h"

namespace lirvo::test {
namespace {

using Mods = pelorin::ModifierKeys;
const TrackRef V1 {TrackType::video, 0};
const TrackRef A1 {TrackType::audio, 0};
const TrackRef A2 {TrackType::audio, 1};

class TimelineHeaderTest : public TimelineMenuWindowTest {
protected:
    // Calls headerClick() directly, 5 px below the top of the row, and returns whether the headers
    // took the press.
    bool click(TrackRef track, float x, int mods = Mods::leftButtonModifier)
    {
        const auto row = panel->rowOfTrack(track);
        EXPECT_TRUE(row);
        return panel->headerClick(press(x, float(row->y + 5), mods));
    }
    std::vector<std::string> history() { return editor->historyNames(); }
    // The open menu's items as "label", "-" for a separator.
    std::vector<std::string> openMenu()
    {
        // Reads just the first open menu and gives an empty list when none is open. On the way it
        // also checks that every item can be chosen and that none is ticked, so a caller gets
        // those checks with the labels.
        std::vector<std::string> labels;
        const auto& windows = pelorin::PopupMenuWindow::getActiveWindows();
        if (windows.empty())
            return labels;
        for (const auto& item : windows.front()->getItems()) {
            labels.push_back(item.isSeparator ? "-" : item.text);
            EXPECT_TRUE(item.isSeparator || item.isEnabled) << item.text;
            EXPECT_FALSE(item.isTicked) << item.text;
        }
        return labels;
    }
    // Null when nothing is modal or when the first modal component is some other kind of window.
    pelorin::AlertWindow* alert()
    {
        auto& modal = pelorin::ModalComponentManager::getInstance();
        return modal.getNumModalComponents() > 0 ? dynamic_cast<pelorin::AlertWindow*>(modal.getModalComponent(0)) : nullptr;
    }
};

TEST_F(TimelineHeaderTest, SwitchZones)
{
    struct Case {
        TrackRef track;
        float x;
        const char* entry; // none: nothing happens
        std::function<bool(const Track&)> changed;
    };
    // The same x can mean different things on the two kinds of track: 150 is solo on A1 and
    // nothing on V1. Sync lock and targeting are on at first, so their checks expect them off
    // after the click.
    const std::vector<Case> cases {
        {V1, 4.0f, "Toggle Track Lock", [](const Track& t) { return t.locked; }},
        {V1, 24.0f, nullptr, {}},
        {V1, 25.9f, nullptr, {}},
        {A1, 30.0f, "Toggle Sync Lock", [](const Track& t) { return !t.syncLock; }},
        {A1, 90.0f, "Track Targeting", [](const Track& t) { return !t.targeted; }},
        {V1, 120.0f, "Toggle Track Output", [](const Track& t) { return t.muted; }},
        {A1, 137.9f, "Mute Track", [](const Track& t) { return t.muted; }},
        {V1, 150.0f, nullptr, {}},
        {A1, 150.0f, "Solo Track", [](const Track& t) { return t.solo; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        const Sequence before = editor->sequence;
        const std::size_t entries = history().size();
        // Also true between the switches: the headers take the press even where it changes
        // nothing.
        EXPECT_TRUE(click(c.track, c.x));
        if (!c.entry) {
            EXPECT_TRUE(editor->sequence == before);
            EXPECT_EQ(history().size(), entries);
            // `changed` is empty in these rows, and calling an empty std::function throws, so the
            // row has to end here.
            continue;
        }
        EXPECT_EQ(history().back(), c.entry);
        EXPECT_TRUE(c.changed(*editor->sequence.track(c.track)));
        // Taking the click back both tests the undo and gives the next row the same starting
        // state.
        editor->undo();
        EXPECT_TRUE(editor->sequence == before);
    }
    // The column ends at 167.
    const auto row = panel->rowOfTrack(V1);
    EXPECT_TRUE(panel->headerClick(press(167, float(row->y + 5))));
    EXPECT_FALSE(panel->headerClick(press(168, float(row->y + 5))));
}

TEST_F(TimelineHeaderTest, SourcePatchingOfOneKindLeavesTheOther)
{
    // srcA is the index of an audio track, so 1 means A2. The click on A2 takes its patch away,
    // leaving -1, and the click on A1 then sets 0. srcV has to stay 0 throughout.
    editor->perform("Patch", [](Sequence& s) { s.srcA = 1; s.srcV = 0; });
    click(A2, 60);
    EXPECT_EQ(editor->sequence.srcA, -1);
    click(A1, 60);
    EXPECT_EQ(editor->sequence.srcA, 0);
    EXPECT_EQ(editor->sequence.srcV, 0);
    EXPECT_EQ(history().back(), "Source Patching");
}

TEST_F(TimelineHeaderTest, TheHeightGripTakesEitherButtonAndMakesNoEntry)
{
    const auto row = panel->rowOfTrack(A1);
    ASSERT_TRUE(row);
    // The press is 2 px above the bottom of the row, where the grip wins over the menu even for
    // the right button. No release follows, so the drag mode can still be read.
    panel->mouseDown(press(60, float(row->y + row->height - 2), Mods::rightButtonModifier));
    EXPECT_EQ(panel->drag.mode, TimelinePanel::trackHeightDrag);
    EXPECT_TRUE(pelorin::PopupMenuWindow::getActiveWindows().empty());
    EXPECT_EQ(history().size(), 0u);
}

TEST_F(TimelineHeaderTest, TheTrackMenu)
{
    const std::vector<std::string> common {"-", "Add Video Track", "Add Audio Track", "Delete Track",
                                           "Delete Empty Tracks", "-", "Expand All Tracks  (Shift+=)",
                                           "Minimize All Tracks  (Shift+-)", "-", "Target Only This Track",
                                           "Target All Tracks"};
    // One track of each kind, since the audio menu has one more item, right after the rename.
    for (const TrackRef track : {V1, A2}) {
        click(track, 60, Mods::rightButtonModifier);
        std::vector<std::string> expected {"Rename Track..."};
        if (track.kind == TrackType::audio)
            expected.push_back("Track Effects and Sends...");
        expected.insert(expected.end(), common.begin(), common.end());
        EXPECT_EQ(openMenu(), expected);
        // Closes the menu before the next right click, because openMenu() reads the first open
        // one.
        pelorin::PopupMenu::dismissAllActiveMenus();
        drain();
    }
    click(A2, 60, Mods::rightButtonModifier);
    choose("Target Only This Track");
    for (const auto* tracks : {&editor->sequence.video, &editor->sequence.audio})
        for (const Track& t : *tracks)
            EXPECT_EQ(t.targeted, &t == editor->sequence.track(A2)) << t.name;
    EXPECT_EQ(history().back(), "Track Targeting");

    {
        // Lives to the end of this block, so it is in place while the dialog is opened and
        // examined.
        const lirvo::testing::StubDesktop desktop;
        auto& modal = pelorin::ModalComponentManager::getInstance();
        click(A2, 60, Mods::rightButtonModifier);
        choose("Track Effects and Sends...");
        // The cast gives null both for no modal component and for one of another kind, and the
        // check below stops the test before it is used.
        auto* dialog = dynamic_cast<pelorin::DialogWindow*>(modal.getNumModalComponents() > 0 ? modal.getModalComponent(0) : nullptr);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->getName(), "Track Effects and Sends");
        auto* chain = dynamic_cast<AudioChainWindow*>(dialog->getContentComponent());
        ASSERT_NE(chain, nullptr);
        EXPECT_EQ(chain->title(), "Track Effects: " + editor->sequence.track(A2)->name);
    }

    // A kind's last track is never deleted, and asking records nothing.
    while (editor->sequence.video.size() > 1) {
        // Always V1: once index 0 is deleted, the next track takes its place, until one is left.
        click(V1, 60, Mods::rightButtonModifier);
        choose("Delete Track");
    }
    const std::size_t entries = history().size();
    click(V1, 60, Mods::rightButtonModifier);
    choose("Delete Track");
    EXPECT_EQ(editor->sequence.video.size(), 1u);
    EXPECT_EQ(history().size(), entries);
}

TEST_F(TimelineHeaderTest, RenameDialog)
{
    struct Case {
        const char* current;
        int height;
        const char* typed;
        // 1 is OK and 0 is cancel.
        int result;
        const char* shown;  // the field's text on opening
        const char* after;  // the name afterwards
        int heightAfter;
    };
    // A track that still has its default name opens with an empty field, and an empty field gives
    // the default back, as from "Voice" to "A2". Naming a default track raises a row of 46 to 62.
    // A row of 100 keeps its height, and cancel changes nothing.
    const std::vector<Case> cases {
        {"A2", 46, "", 1, "", "A2", 46},
        {"A2", 46, "Röportaj İç", 1, "", "Röportaj İç", 62},
        {"Voice", 100, "Music", 1, "Voice", "Music", 100},
        {"Voice", 46, "Music", 0, "Voice", "Voice", 46},
        {"Voice", 46, "", 1, "Voice", "A2", 46},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Set without undo, so the entries counted below come from the dialog alone.
        editor->applyWithoutUndo([&](Sequence& s) {
            s.track(A2)->name = c.current;
            s.track(A2)->height = c.height;
        });
        const std::size_t entries = history().size();
        panel->renameTrackDialog(A2);
        pelorin::AlertWindow* box = alert();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->getTextEditorContents("name"), c.shown);
        box->getTextEditor("name")->setText(c.typed);
        box->exitModalState(c.result);
        // The answer is handled when the pending messages run, so the name and the closed dialog
        // can be checked only after this.
        drain();
        EXPECT_EQ(alert(), nullptr);
        EXPECT_EQ(editor->sequence.track(A2)->name, c.after);
        EXPECT_EQ(editor->sequence.track(A2)->height, c.heightAfter);
        // One entry when the name changed, even if the height changed with it, and none otherwise.
        // The std::string makes this a comparison of text and not of pointers.
        EXPECT_EQ(history().size(), entries + (std::string(c.after) != c.current ? 1 : 0));
    }
    // The panel goes while the dialog is open: OK renames nothing, and the dialog still goes.
    panel->renameTrackDialog(A2);
    pelorin::AlertWindow* box = alert();
    ASSERT_NE(box, nullptr);
    box->getTextEditor("name")->setText("Late");
    window.reset();
    panel.reset();
    // The dialog outlives the panel that opened it, so its answer arrives when there is no panel
    // to act on it. The sequence belongs to the editor and can still be read.
    box->exitModalState(1);
    drain();
    EXPECT_NE(editor->sequence.track(A2)->name, "Late");
}

} // namespace
} // namespace lirvo::test
