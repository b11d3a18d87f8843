/*
 * Tests the project panel's selection, its context menus and the commands behind them. Presses go
 * through a real window, and the menus they open are collected in `menus`; other tests build a
 * menu directly from the panel and pick an entry by its text. Results are read from the panel's
 * selection, the editor's state and the names in its undo history. Positive ids are media and
 * subclips, negative ids are sequences, and 0 is no item.
 */
#include "ui/project/tests/PanelFixture.h"

#include "pelorin/widgets/AlertWindow.h"
#include "ui/dialogs/SequenceSettingsDialog.h"

#include <gtest/gtest.h>

namespace lirvo::test {
namespace {

using Strings = std::vector<std::string>;
using pelorin::ModifierKeys;
constexpr int rightButton = ModifierKeys::rightButtonModifier;
// Both bits are set, so code that asks for either one sees the key as held.
constexpr int ctrl = ModifierKeys::ctrlModifier | ModifierKeys::commandModifier;

// Row i of the list view is at y 56 + 26 i.
float rowY(int index) { return 56.0f + 26.0f * float(index) + 13.0f; }

// Imports one item of each kind into a fresh project. They get the ids 1, 2 and 3, and the tables
// below rely on those numbers.
class PanelMenuTest : public PanelTest {
protected:
    void SetUp() override
    {
        PanelTest::SetUp();
        video = importAs("video.mov", MediaItem::video, 10.0);
        audio = importAs("sound.wav", MediaItem::audio, 10.0);
        still = importAs("still.png", MediaItem::image, 5.0);
        show(800, 600);
    }
    // One full press on the middle of a row. The right button appears as button 1 and as a flag
    // while it is down; the move before and the release after leave the flag out, as the button is
    // up by then.
    void press(int row, int flags = 0, float x = 200.0f)
    {
        const int button = (flags & rightButton) != 0 ? 1 : 0;
        window->move(x, rowY(row), flags & ~rightButton);
        window->press(x, rowY(row), button, flags);
        window->release(x, rowY(row), button, flags & ~rightButton);
    }
    // Needs a menu to have been opened already, since an empty list has no last entry.
    const pelorin::PopupMenu& lastMenu() const { return menus.back(); }
    // The message box the panel opened, if any.
    pelorin::AlertWindow* alert() const
    {
        if (pelorin::Component::getNumModalComponents() == 0)
            return nullptr;
        return dynamic_cast<pelorin::AlertWindow*>(pelorin::ModalComponentManager::getInstance().getModalComponent(0));
    }
    std::int32_t video = 0, audio = 0, still = 0;
};

// Rows: 0 the sequence, 1 the video, 2 the audio, 3 the still.
TEST_F(PanelMenuTest, PressesSelectAndCtrlGathers)
{
    // The steps run against one panel and build on each other: `selectedId` and `selection` are
    // the state after the step, and `menus` is the total opened so far. Reordering or inserting a
    // step changes what the later ones should expect. The second step, for instance, yields {1, 2}
    // because the first one made item 1 the primary item, which then joins the set.
    struct Step {
        int row, flags;
        std::int32_t selectedId;
        std::set<std::int32_t> selection;
        std::size_t menus;
    };
    const Step steps[] = {
        {1, 0, 1, {}, 0},
        {2, ctrl, 2, {1, 2}, 0},
        {3, ctrl, 3, {1, 2, 3}, 0},
        // Ctrl on the primary item takes it out of the set but keeps it primary.
        {3, ctrl, 3, {1, 2}, 0},
        // A right press inside the set keeps it; a Ctrl right press opens nothing.
        {1, rightButton, 1, {1, 2}, 1},
        {3, rightButton | ctrl, 3, {1, 2, 3}, 1},
        {2, rightButton, 2, {1, 2, 3}, 2},
        {1, 0, 1, {}, 2},
        {2, ctrl, 2, {1, 2}, 2},
        // A right press outside the set reduces it to the pressed item.
        {3, rightButton, 3, {}, 3},
        {12, rightButton, 0, {}, 4},
        {0, 0, -1, {}, 4},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(::testing::Message() << "row " << s.row << " flags " << s.flags);
        press(s.row, s.flags);
        EXPECT_EQ(panel->selectedId, s.selectedId);
        EXPECT_EQ(panel->selection, s.selection);
        EXPECT_EQ(menus.size(), s.menus);
    }
    // The fourth menu came from the right press on row 12, below the last item, so it is the one
    // for empty space.
    EXPECT_EQ(describe(menus[3]), (Strings {"New Bin", "Import..."}));
}

TEST_F(PanelMenuTest, BinPressesSelectTheBinAndTheTriangleTogglesIt)
{
    editor->newBin();
    editor->moveToBin({video}, "Bin 1");
    // Rows: 0 [Bin 1], 1 the video inside it, 2 the sequence, …
    press(1);
    // The triangle ends before x 20: a press at 19 selects the bin and collapses it, while the one
    // at 20 leaves it collapsed. Selecting a bin also drops the item selected before, hence id 0.
    press(0, 0, 19.0f);
    EXPECT_EQ(panel->selectedBin, "Bin 1");
    EXPECT_EQ(panel->selectedId, 0);
    EXPECT_EQ(panel->collapsedBins, (std::set<std::string> {"Bin 1"}));
    press(0, 0, 20.0f);
    EXPECT_EQ(panel->collapsedBins.size(), 1u);
    // Expanding the bin again brings the video's row back, so the sequence is at row 2 when it is
    // pressed below.
    press(0, 0, 5.0f);
    EXPECT_TRUE(panel->collapsedBins.empty());
    press(0, rightButton, 300.0f);
    EXPECT_EQ(describe(lastMenu()), (Strings {"Rename", "Delete Bin (items move out)"}));
    press(2);
    EXPECT_TRUE(panel->selectedBin.empty());

    panel->setViewMode(1);
    // In this view the bin is hit at a fixed point instead of a row, and the click collapses it as
    // the triangle does.
    window->click(75, 90);
    EXPECT_EQ(panel->collapsedBins, (std::set<std::string> {"Bin 1"}));
}

TEST_F(PanelMenuTest, EachMenuListsItsItemsAsBuilt)
{
    MediaItem offline;
    offline.name = "gone.mov";
    offline.path = "/nowhere/gone.mov";
    offline.kind = MediaItem::video;
    offline.hasVideo = true;
    offline.offline = true;
    const std::int32_t missing = editor->mediaPool.insert(offline);
    const std::int32_t sub = addSubclip(video, 1.0, 3.0, "Sub");
    // Labels are positions in the label menu with None at 0, so 6 is Forest, which the menu marks
    // with a star below.
    editor->setLabel({sub}, 6);

    // Parentheses mark an entry that cannot be used yet, "-" a separator. The still's list lacks
    // the proxy and footage rate entries; the offline item's has Link Media and neither proxies
    // nor Replace Footage.
    const Strings videoMenu = {"Create Multi-Camera Source Sequence", "New Sequence From Clip", "-",
                           "Open in Source Monitor", "Insert at Playhead", "Overwrite at Playhead", "-",
                           "Proxy > Create Proxies", "(Make Subclip)", "Interpret Footage...", "Label >",
                           "Replace Footage...", "Show in File Manager", "Clear"};
    EXPECT_EQ(describe(panel->mediaMenu(this->video)), videoMenu);
    const Strings stillMenu = {"Create Multi-Camera Source Sequence", "New Sequence From Clip", "-",
                           "Open in Source Monitor", "Insert at Playhead", "Overwrite at Playhead", "-",
                           "(Make Subclip)", "Label >", "Replace Footage...", "Show in File Manager", "Clear"};
    EXPECT_EQ(describe(panel->mediaMenu(this->still)), stillMenu);
    const Strings gone = {"Create Multi-Camera Source Sequence", "New Sequence From Clip", "-",
                          "Open in Source Monitor", "Insert at Playhead", "Overwrite at Playhead", "-",
                          "Link Media...", "(Make Subclip)", "Interpret Footage...", "Label >",
                          "Show in File Manager", "Clear"};
    EXPECT_EQ(describe(panel->mediaMenu(missing)), gone);

    // A mark makes a subclip possible; a proxy can be detached.
    editor->setSourceMedia(0);
    // One mark is enough to enable the entry; whether the marks are usable is checked when it is
    // picked.
    editor->sourceMarks[this->video] = SourceMarks {1.0, -1.0};
    editor->mediaPool.setProxy(this->video, "/proxies/item1.mov");
    Strings marked = describe(panel->mediaMenu(this->video));
    // Make Subclip was at index 8 in the first list. The attached proxy adds an entry ahead of it,
    // so it is now at 9.
    EXPECT_EQ(marked[8], "Proxy > Detach Proxy");
    EXPECT_EQ(marked[9], "Make Subclip");

    EXPECT_EQ(describe(panel->subclipMenu(sub)),
              (Strings {"Open in Source Monitor", "Insert at Playhead", "Overwrite at Playhead", "-", "Label >",
                        "Rename", "Clear"}));
    EXPECT_EQ(describe(panel->sequenceMenu(-1)),
              (Strings {"Label >", "Open in Timeline", "Insert at Playhead (Nest)", "-", "Delete"}));
    EXPECT_EQ(describe(panel->labelMenu({sub})), (Strings {"None", "Violet", "Iris", "Caribbean", "Lavender",
                                                          "Cerulean", "Forest *", "Rose", "Mango"}));
    EXPECT_EQ(describe(panel->labelMenu({this->audio})).front(), "None *");
    // Several ids tick nothing.
    for (const std::string& text : describe(panel->labelMenu({sub, this->audio})))
        EXPECT_EQ(text.find('*'), std::string::npos) << text;
}

TEST_F(PanelMenuTest, PickedItemsAskTheEditorAndLeaveTheirUndoSteps)
{
    // Each case builds its menu when its turn comes, on the state left by the cases before it. An
    // empty `steps` means that the command works without an undo step, as labels, proxies and bins
    // do here.
    struct Case {
        const char* name;
        std::function<pelorin::PopupMenu()> menu;
        const char* item;
        Strings steps; // undo names added, in order
    };
    const Case cases[] = {
        {"insert media", [&] { return panel->mediaMenu(video); }, "Insert at Playhead", {"Insert"}},
        {"overwrite media", [&] { return panel->mediaMenu(video); }, "Overwrite at Playhead", {"Overwrite"}},
        {"new sequence from a clip", [&] { return panel->mediaMenu(video); }, "New Sequence From Clip",
         {"New Sequence", "Overwrite"}},
        {"multi-camera", [&] { return panel->mediaMenu(video); }, "Create Multi-Camera Source Sequence",
         {"Create Multi-Camera Source Sequence"}},
        {"label", [&] { return panel->mediaMenu(video); }, "Label|Rose", {}},
        {"proxies", [&] { return panel->mediaMenu(video); }, "Proxy > Create Proxies", {}},
        {"new bin", [&] { return panel->emptyAreaMenu(); }, "New Bin", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> before = editor->historyNames();
        ASSERT_TRUE(pick(c.menu(), c.item));
        drain();
        std::vector<std::string> after = editor->historyNames();
        // Checked with an assertion because the next line steps past the old entries; a shorter
        // history would put that iterator beyond the end.
        ASSERT_GE(after.size(), before.size());
        EXPECT_EQ(Strings(after.begin() + std::ptrdiff_t(before.size()), after.end()), c.steps);
    }
    // Rose is at position 7 in the label menu, counting None as 0.
    EXPECT_EQ(editor->labelOf(video), 7);
    EXPECT_EQ(editor->bins, (Strings {"Bin 1"}));
}

TEST_F(PanelMenuTest, SequencesNestDeleteAndRefuseWithAMessage)
{
    // The call returns a positive id, and the menu below takes it negated.
    const std::int32_t stored = editor->newSequence(); // now active
    editor->activateSequence(1);
    // Rows: 0 sequence 1 (open), 1 sequence 2.
    ASSERT_TRUE(pick(panel->sequenceMenu(-stored), "Insert at Playhead (Nest)"));
    EXPECT_EQ(lastStep(), "Insert Sequence");
    const std::size_t steps = editor->historyNames().size();
    // A sequence cannot be nested in itself: the entry can be picked, but no undo step may follow.
    ASSERT_TRUE(pick(panel->sequenceMenu(-1), "Insert at Playhead (Nest)"));
    EXPECT_EQ(editor->historyNames().size(), steps);

    ASSERT_TRUE(pick(panel->sequenceMenu(-1), "Delete"));
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->getTitle(), "Sequence");
    EXPECT_EQ(alert()->getMessage(), "The active sequence cannot be deleted (open another sequence first)");
    pelorin::testing::endAllModalStates();

    // Clear on the active sequence says the same and lets go of it.
    press(0);
    panel->clearSelected();
    ASSERT_NE(alert(), nullptr);
    // The selection is dropped even though the delete was refused.
    EXPECT_EQ(panel->selectedId, 0);
    pelorin::testing::endAllModalStates();

    // The refused commands added no steps, so the nest is still the latest one and a single undo
    // takes it out.
    editor->undo(); // the nest, so the stored sequence can go
    press(1);
    panel->clearSelected();
    EXPECT_EQ(lastStep(), "Delete Sequence");
    EXPECT_EQ(alert(), nullptr);
}

TEST_F(PanelMenuTest, ClearRemovesMediaAsAStepAndAsksBeforeDroppingASubclip)
{
    // Dropping a subclip cannot be undone, so the panel asks first: Escape keeps it and Return
    // deletes it. Removing media is an undo step and happens without a question.
    const std::int32_t sub = addSubclip(video, 1.0, 3.0, "Keep me");
    press(2); // the subclip, right after its media
    ASSERT_EQ(panel->selectedId, sub);
    panel->clearSelected();
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->getMessage(), "Delete the subclip \"Keep me\"? This cannot be undone.");
    window->key(pelorin::KeyPress::escapeKey);
    drain();
    EXPECT_NE(editor->findSubclip(sub), nullptr);

    press(2);
    panel->clearSelected();
    ASSERT_NE(alert(), nullptr);
    window->key(pelorin::KeyPress::returnKey);
    drain();
    EXPECT_EQ(editor->findSubclip(sub), nullptr);

    // Used in the sequence, so removing it is a step.
    ASSERT_TRUE(pick(panel->mediaMenu(video), "Insert at Playhead"));
    press(1);
    panel->clearSelected();
    EXPECT_EQ(lastStep(), "Remove Media");
    EXPECT_FALSE(editor->mediaPool.find(video).has_value());
    // The panel must let go of the removed id. With nothing selected, the second clear below has
    // nothing to act on and adds no step.
    EXPECT_EQ(panel->selectedId, 0);
    const std::size_t steps = editor->historyNames().size();
    panel->clearSelected();
    EXPECT_EQ(editor->historyNames().size(), steps);
}

TEST_F(PanelMenuTest, AMenuWhoseItemWentAwayDoesNoHarm)
{
    press(1, rightButton);
    // A copy taken before the media is removed, so its entries still carry an id that the editor
    // no longer knows.
    const pelorin::PopupMenu menu = lastMenu();
    editor->removeMedia(video);
    for (const char* item : {"Insert at Playhead", "Overwrite at Playhead", "Open in Source Monitor", "Label|Forest",
                             "Create Multi-Camera Source Sequence", "Interpret Footage...", "Replace Footage...",
                             "Show in File Manager", "Clear", "New Sequence From Clip"}) {
        SCOPED_TRACE(item);
        // The result is ignored on purpose: what matters is that no entry crashes or brings the
        // media back. A box that one entry opens is closed before the next is tried.
        pick(menu, item);
        drain();
        pelorin::testing::endAllModalStates();
    }
    EXPECT_FALSE(editor->mediaPool.find(video).has_value());
}

TEST_F(PanelMenuTest, MakeSubclipSelectsTheNewSubclipOrExplains)
{
    editor->setSourceMedia(0);
    // The marks are 0.01 seconds apart, too short for a subclip, so the panel explains instead.
    // The pair 2.0 and 4.0 below is accepted.
    editor->sourceMarks[video] = SourceMarks {2.0, 2.01};
    ASSERT_TRUE(pick(panel->mediaMenu(video), "Make Subclip"));
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->getMessage(), "Mark In and Out in the Source monitor first.");
    pelorin::testing::endAllModalStates();

    editor->sourceMarks[video] = SourceMarks {2.0, 4.0};
    ASSERT_TRUE(pick(panel->mediaMenu(video), "Make Subclip"));
    ASSERT_EQ(editor->subclips.size(), 1u);
    EXPECT_EQ(panel->selectedId, editor->subclips.front().id);

    // The same command works on the video in the test of picked items; for the audio item alone it
    // is refused with a message.
    ASSERT_TRUE(pick(panel->mediaMenu(audio), "Create Multi-Camera Source Sequence"));
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->getTitle(), "Multi-Camera");
}

TEST_F(PanelMenuTest, NewItemCommandsPlaceTheirClips)
{
    // Each at the playhead, so each one finds the tracks the earlier ones took: titles and shapes the
    // first free track from V2 up (a new one when none is free), the adjustment layer a new top track over
    // an occupied one, the matte the lowest free track (V1, still empty).
    const auto videoTrackOf = [this](std::int32_t clipId) {
        for (std::size_t t = 0; t < editor->sequence.video.size(); ++t)
            for (const Clip& c : editor->sequence.video[t].clips)
                if (c.id == clipId)
                    return static_cast<int>(t);
        return -1;
    };
    const std::size_t tracks = editor->sequence.video.size();
    struct Case {
        const char* item;
        const char* step;
        ClipKind kind;
        int track;
    };
    // With three tracks at the start, the title takes index 1 and the rectangle 2. No track is
    // free for the ellipse, so it gets a new one at 3, and the adjustment layer goes above that at
    // 4. The order of the rows matters, because each clip occupies a track for the next.
    const Case cases[] = {
        {"Title / Graphic", "New Title", ClipKind::text, 1},
        {"Shape: Rectangle", "New Shape", ClipKind::shape, 2},
        {"Shape: Ellipse", "New Shape", ClipKind::shape, int(tracks)},
        {"Adjustment Layer", "Adjustment Layer", ClipKind::adjustment, int(tracks) + 1},
        {"Color Matte (Blue)", "Color Matte", ClipKind::color, 0},
    };
    // The fixed indexes 1 and 2 in the table hold just for a project that starts with three video
    // tracks.
    ASSERT_EQ(tracks, 3u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        ASSERT_TRUE(pick(panel->newItemMenu(), c.item));
        EXPECT_EQ(lastStep(), c.step);
        const Clip* clip = editor->selectedClip();
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(clip->kind, c.kind);
        EXPECT_EQ(videoTrackOf(clip->id), c.track);
    }
    // The blue matte was placed last and is still the selected clip.
    EXPECT_EQ(editor->selectedClip()->colour, 0xff2060c0u);
    ASSERT_TRUE(pick(panel->newItemMenu(), "Color Matte (White)"));
    EXPECT_EQ(editor->selectedClip()->colour, 0xffffffffu);
    EXPECT_EQ(describe(panel->newItemMenu()),
              (Strings {"New Bin", "-", "Title / Graphic", "Adjustment Layer", "Shape: Rectangle", "Shape: Ellipse",
                        "Color Matte (Black)", "Color Matte (White)", "Color Matte (Blue)", "-",
                        "Sequence Settings..."}));
    // The counter may already have moved, so the test compares against its value just before the
    // pick.
    const int requests = sequenceSettingsRequests();
    ASSERT_TRUE(pick(panel->newItemMenu(), "Sequence Settings..."));
    EXPECT_EQ(sequenceSettingsRequests(), requests + 1);
    panel->newItemButton.onClick();
    ASSERT_FALSE(menus.empty());
}

} // namespace
} // namespace lirvo::test
