/*
 * Drives the main component directly through its menus, key handler, save dialog and quit request,
 * and checks the result in the editor, on disk or in what the fixture recorded. A menu shows the
 * state at the time it is built, so a test fetches it again after an action to see new labels.
 * Dialog answers are scripted before each save, and quitting only raises a counter, so a test can
 * go on after it.
 */
#include "ui/workspace/tests/MainWindowFixture.h"

#include "pelorin/gui/ModalComponentManager.h"
#include "pelorin/widgets/AlertWindow.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace lirvo::test {
namespace {

TEST_F(MainWindowContentTest, titleBarGeometryAtNarrowAndWideWidths)
{
    main->setSize(500, 400);
    window->frame();
    ASSERT_EQ(main->workspaceTabAreas.size(), 4u);
    EXPECT_FLOAT_EQ(main->workspaceTabAreas[0].area.x, 90.0f);
    struct Case {
        float x, y;
        int button;
    };
    // The four buttons are 46 wide and end at the right edge: 500 - 4 * 46 = 316, then 362 and
    // 408. A left edge belongs to its button, so 315.9 gives 0 and 316 gives 1, while a y of 34 is
    // already below the buttons.
    for (const Case& c : {Case {315.9f, 10, 0}, Case {316, 10, 1}, Case {362, 10, 2}, Case {408, 33.9f, 3},
                          Case {499, 0, 4}, Case {499, 34, 0}}) {
        EXPECT_EQ(main->windowButtonAt({c.x, c.y}), c.button) << c.x << ", " << c.y;
    }
    // Too narrow for the names: one cell holds every menu.
    ASSERT_EQ(main->menuBoxes().size(), 1u);
    // The index -1 marks the collapsed cell, which stands for no single menu.
    EXPECT_EQ(main->menuBoxes()[0].menu, -1);
    main->setSize(1600, 960);
    const auto boxes = main->menuBoxes();
    ASSERT_EQ(boxes.size(), 8u);
    EXPECT_FLOAT_EQ(boxes[0].area.x, 104.0f);
    // The last name has to end at or before 800 - 170 = 630, clear of the middle of the bar.
    EXPECT_LE(boxes.back().area.getRight(), 1600 / 2.0f - 170.0f);
}

TEST_F(MainWindowContentTest, everyMenuIsWellFormedAndOutOfRangeIsEmpty)
{
    const auto names = main->getMenuBarNames();
    ASSERT_EQ(names.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        pelorin::PopupMenu menu = main->getMenuForIndex(i, names[std::size_t(i)]);
        const auto& items = menu.getItems();
        ASSERT_FALSE(items.empty()) << names[std::size_t(i)];
        EXPECT_FALSE(items.front().isSeparator) << names[std::size_t(i)];
        EXPECT_FALSE(items.back().isSeparator) << names[std::size_t(i)];
        // Starts at 1 to compare each item with the one before it.
        for (std::size_t k = 1; k < items.size(); ++k)
            EXPECT_FALSE(items[k].isSeparator && items[k - 1].isSeparator) << names[std::size_t(i)] << " " << k;
    }
    EXPECT_TRUE(main->getMenuForIndex(8, "").getItems().empty());
    EXPECT_TRUE(main->getMenuForIndex(-1, "").getItems().empty());
}

TEST_F(MainWindowContentTest, menuActionsReachTheEditorAndTheirLabelsFollowIt)
{
    pelorin::PopupMenu edit = main->getMenuForIndex(1, "Edit");
    ASSERT_NE(findItem(edit, "Undo"), nullptr);
    EXPECT_FALSE(findItem(edit, "Undo")->isEnabled);
    EXPECT_FALSE(findItem(edit, "Cut")->isEnabled) << "nothing selected";

    pelorin::PopupMenu sequence = main->getMenuForIndex(3, "Sequence");
    const std::size_t before = editor->sequence.video.size();
    findItem(sequence, "Add Video Track")->action();
    EXPECT_EQ(editor->sequence.video.size(), before + 1);
    EXPECT_TRUE(findItem(sequence, "Snap in Timeline (S)")->isTicked);
    findItem(sequence, "Snap in Timeline (S)")->action();
    EXPECT_FALSE(editor->snapping);

    // Fetched again to see the state after both actions. The label names the track, so toggling
    // the snap, which came later, did not become the step to undo.
    edit = main->getMenuForIndex(1, "Edit");
    ASSERT_NE(findItem(edit, "Undo Add Track"), nullptr);
    EXPECT_TRUE(findItem(edit, "Undo Add Track")->isEnabled);
    EXPECT_EQ(findItem(edit, "Undo Add Track")->shortcutKeyDescription, "ctrl + Z");
}

TEST_F(MainWindowContentTest, theAudioBusesSubmenuListsTheBusesAndAddsOne)
{
    // Builds the menu anew on each call, so both comparisons see the buses of their own moment. A
    // missing submenu gives an empty list, which fails the comparison instead of dereferencing
    // null.
    const auto labels = [this] {
        pelorin::PopupMenu sequence = main->getMenuForIndex(3, "Sequence");
        const pelorin::PopupMenu::Item* buses = findItem(sequence, "Audio Buses");
        std::vector<std::string> out;
        if (buses == nullptr || buses->subMenu == nullptr)
            return out;
        for (const auto& item : buses->subMenu->getItems())
            out.push_back(item.isSeparator ? "-" : item.text);
        return out;
    };
    EXPECT_EQ(labels(), (std::vector<std::string> {"Add Reverb Bus", "Add Delay Bus"}));
    // The menu needs a name because findItem takes a non-const reference and returns a pointer to
    // an item, which has to stay valid while its action runs.
    pelorin::PopupMenu sequence = main->getMenuForIndex(3, "Sequence");
    const auto& adds = findItem(sequence, "Audio Buses")->subMenu->getItems();
    adds.at(0).action(); // without a desktop the window does not open, but the bus is added
    ASSERT_EQ(editor->sequence.buses.size(), 1u);
    EXPECT_EQ(editor->sequence.buses[0].effects.at(0).type, EffectType::reverb);
    editor->addBus(EffectType::delay);
    EXPECT_EQ(labels(), (std::vector<std::string> {"Reverb...", "Delay...", "-", "Add Reverb Bus", "Add Delay Bus"}));
}

TEST_F(MainWindowContentTest, saveAddsTheExtensionUnlessItIsExactlyThere)
{
    struct Case {
        const char* chosen;
        const char* written;
    };
    // The extension check is case-sensitive: edit.LIRVO counts as lacking the extension and gets
    // .lirvo appended, while cut.lirvo stays as it is.
    for (const Case& c : {Case {"edit", "edit.lirvo"}, Case {"edit.LIRVO", "edit.LIRVO.lirvo"},
                          Case {"cut.lirvo", "cut.lirvo"}}) {
        dialogs->answers = {path(c.chosen)};
        EXPECT_TRUE(main->saveProjectDialog(true)) << c.chosen;
        EXPECT_TRUE(std::filesystem::exists(path(c.written))) << c.written;
    }
    EXPECT_EQ(dialogs->asked.back().defaultName, "Sequence 01.lirvo");
    // A cancelled dialog saves nothing and reports nothing.
    dialogs->answers = {std::nullopt};
    EXPECT_FALSE(main->saveProjectDialog(true));
    EXPECT_TRUE(messages.empty());
}

TEST_F(MainWindowContentTest, proposedNamesNeverLeadTheDialogElsewhere)
{
    struct Case {
        const char* sequenceName;
        const char* proposed;
    };
    // A slash and a newline each become an underscore, so ../../etc/x turns into .._.._etc_x and
    // keeps no directory part. Dots within a longer name stay, but a name of just two dots falls
    // back to Untitled.
    for (const Case& c : {Case {"../../etc/x", ".._.._etc_x.lirvo"}, Case {"a\nb", "a_b.lirvo"}, Case {"..", "Untitled.lirvo"}}) {
        editor->sequence.name = c.sequenceName;
        // A cancel is enough here, because the dialog notes the request before it answers.
        dialogs->answers = {std::nullopt};
        main->saveProjectDialog(true);
        EXPECT_EQ(dialogs->asked.back().defaultName, c.proposed) << c.sequenceName;
    }
}

TEST_F(MainWindowContentTest, quitWritesTheLayoutFirstAndAsksOnlyWithUnsavedChanges)
{
    main->saveSettingsOnQuit = true;
    int preferencesWritten = 0;
    main->writePreferences = [&] { ++preferencesWritten; };
    main->requestQuit();
    EXPECT_EQ(quits, 1) << "no changes: no question";
    EXPECT_EQ(preferencesWritten, 1);
    EXPECT_TRUE(std::filesystem::exists(path("Layout.json")));

    // Removed so that the later check can pass only if the second request writes the file again.
    std::filesystem::remove(path("Layout.json"));
    editor->addTrack(TrackType::audio);
    ASSERT_TRUE(editor->modified);
    main->requestQuit();
    EXPECT_EQ(quits, 1) << "the question is open; nothing quit yet";
    EXPECT_EQ(preferencesWritten, 2);
    EXPECT_TRUE(std::filesystem::exists(path("Layout.json"))) << "written before the question";
}

// Quitting while a dialog is open ends the dialog as cancelled and goes on: with unsaved changes the
// question is then the only window asking.
TEST_F(MainWindowContentTest, quitWhileADialogIsOpenCancelsTheDialogAndGoesOn)
{
    // The round without changes has to come first, as the track added in the second leaves the
    // editor modified. The same main component serves both, so each round compares with its own
    // starting count.
    for (const bool unsaved : {false, true}) {
        SCOPED_TRACE(unsaved ? "unsaved changes" : "nothing to save");
        if (unsaved)
            editor->addTrack(TrackType::audio);
        const int quitsBefore = quits;
        pelorin::Component dialog("Preferences");
        std::vector<int> results;
        dialog.enterModalState(false, [&](int r) { results.push_back(r); });
        main->requestQuit();
        drain();
        EXPECT_EQ(results, std::vector<int> {0});
        EXPECT_FALSE(dialog.isModal(false));
        auto& modal = pelorin::ModalComponentManager::getInstance();
        if (!unsaved) {
            EXPECT_EQ(quits, quitsBefore + 1);
            EXPECT_EQ(modal.getNumModalComponents(), 0);
            continue;
        }
        // The dialog has ended, so the one modal component left, at index 0, has to be the
        // question. The cast gives null for another type, and the assertion then stops the test
        // before the pointer is used.
        ASSERT_EQ(modal.getNumModalComponents(), 1);
        auto* question = dynamic_cast<pelorin::AlertWindow*>(modal.getModalComponent(0));
        ASSERT_NE(question, nullptr);
        EXPECT_EQ(question->getMessage(), "Save changes to the project?");
        question->exitModalState(2); // "No": quit without saving
        drain();
        EXPECT_EQ(quits, quitsBefore + 1);
    }
}

TEST_F(MainWindowContentTest, keysReachTheEditor)
{
    const std::size_t before = editor->sequence.markers.size();
    EXPECT_TRUE(main->keyPressed(pelorin::KeyPress('m')));
    EXPECT_EQ(editor->sequence.markers.size(), before + 1);
    EXPECT_TRUE(main->keyPressed(pelorin::KeyPress('z', pelorin::ModifierKeys(pelorin::ModifierKeys::commandModifier))));
    EXPECT_EQ(editor->sequence.markers.size(), before);
    const double scale = main->timeline.pixelsPerFrame;
    // Twenty presses are enough to reach the largest zoom, and the surplus ones leave it at
    // exactly 60. The comparison with the first scale shows that the zoom did not start there.
    for (int i = 0; i < 20; ++i)
        main->keyPressed(pelorin::KeyPress('='));
    EXPECT_DOUBLE_EQ(main->timeline.pixelsPerFrame, 60.0);
    EXPECT_GT(main->timeline.pixelsPerFrame, scale);
    EXPECT_FALSE(main->keyPressed(pelorin::KeyPress(pelorin::KeyPress::F1Key + 10)));
}

} // namespace
} // namespace lirvo::test
