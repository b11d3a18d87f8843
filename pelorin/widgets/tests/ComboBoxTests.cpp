/*
 * Exercises a combo box from its item list to the popup menu it opens. Selections made by id,
 * text, shared value, arrow keys or menu are checked through the selected id, the shown text and a
 * counter of change callbacks. The menu's result arrives through the message queue, so the tests
 * drain it before they look at the outcome. The fixture owns the box through a pointer, which lets
 * a test delete it while its menu is open.
 */
#include "pelorin/gui/tests/GuiHarness.h"
#include "pelorin/widgets/ComboBox.h"
#include "pelorin/widgets/PopupMenuWindow.h"

#include <gtest/gtest.h>

#include <memory>

using namespace pelorin;
using namespace pelorin::testing;

namespace {

struct ComboFixture : ::testing::Test {
    Component top {"top"};
    std::unique_ptr<ComboBox> box = std::make_unique<ComboBox>("box");
    std::unique_ptr<TestWindow> window;
    int changes = 0;

    void SetUp() override
    {
        box->setBounds(10, 10, 120, 30);
        top.addAndMakeVisible(*box);
        window = std::make_unique<TestWindow>(top, 300, 200);
        box->onChange = [this] { ++changes; };
    }
    void TearDown() override
    {
        // Open menus are dismissed and their results delivered while the box still exists; then
        // the box goes before the window that shows it.
        PopupMenu::dismissAllActiveMenus();
        drain();
        box.reset();
        window.reset();
        drain();
        Component::clearKeyboardFocus();
    }
    PopupMenuWindow* menu() const
    {
        const auto& a = PopupMenuWindow::getActiveWindows();
        // The last entry is taken as the current menu; null means that none is open.
        return a.empty() ? nullptr : a.back();
    }
};

using Combo = ComboFixture;

TEST_F(Combo, ItemsIgnoreIdZeroAndDuplicatesAndListsSkipZero)
{
    box->addItem("zero", 0);
    box->addItem("seven", 7);
    box->addItem("again", 7);
    box->addItemList({"a", "b", "c"}, 10);
    box->addItemList({"m", "z", "p"}, -1);
    box->addSeparator();
    EXPECT_EQ(box->getNumItems(), 6);
    // The list from -1 would number its items -1, 0 and 1; the middle one is dropped and the last
    // keeps 1, not moving up. The second 7 and the separator do not count either.
    const int ids[] = {7, 10, 11, 12, -1, 1};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(box->getItemId(i), ids[i]) << i;
    // Past the end the answer is 0, which is free to mean no item because no item can have that
    // id.
    EXPECT_EQ(box->getItemId(6), 0);
    EXPECT_EQ(box->indexOfItemId(11), 2);
    EXPECT_EQ(box->indexOfItemId(99), -1);
    // A list overlapping ids already there adds only the new ones.
    box->addItemList({"x", "y", "q"}, 11);
    EXPECT_EQ(box->getNumItems(), 7);
    EXPECT_EQ(box->getItemId(6), 13);
}

TEST_F(Combo, SelectionTextAndNotifications)
{
    box->addItemList({"One", "Two"}, 1);
    box->setSelectedId(2, sendNotification);
    EXPECT_EQ(box->getText(), "Two");
    EXPECT_EQ(changes, 1);
    box->setSelectedId(2, sendNotification);
    EXPECT_EQ(changes, 1) << "the selected id again sends nothing";
    box->setText("One", sendNotification);
    EXPECT_EQ(box->getSelectedId(), 1);
    box->setText("Nothing like it", sendNotification);
    EXPECT_EQ(box->getSelectedId(), 0);
    EXPECT_EQ(box->getText(), "Nothing like it") << "shown though not editable";
    // The three are the id 2, the text One and the unmatched text, which clears the selection and
    // so counts as a change.
    EXPECT_EQ(changes, 3);
    box->changeItemText(1, "Uno");
    box->setSelectedId(1, dontSendNotification);
    EXPECT_EQ(box->getText(), "Uno");

    // This copy shares the box's value, so writing to it selects an item just as a call to the box
    // would.
    Value shared(box->getSelectedIdAsValue());
    shared.setValue(Var(2));
    EXPECT_EQ(box->getText(), "Two");
    EXPECT_EQ(changes, 4) << "a write from outside notifies with 1";

    box->setSelectedId(1, sendNotificationAsync);
    // The asynchronous form counts only after the queue has run, so the number must still be 4
    // here.
    EXPECT_EQ(changes, 4);
    drain();
    EXPECT_EQ(changes, 5);
}

TEST_F(Combo, TextsCompareBytesUnderTheTurkishLocale)
{
    box->addItem("\xC4\xB0stanbul", 1); // İstanbul
    box->addItem("istanbul", 2);
    box->setText("istanbul", dontSendNotification);
    EXPECT_EQ(box->getSelectedId(), 2);
    // Upper case matches neither item, so the selection is cleared; folding the case would have
    // found an item.
    box->setText("ISTANBUL", dontSendNotification);
    EXPECT_EQ(box->getSelectedId(), 0);
}

TEST_F(Combo, ArrowKeysWalkEnabledItemsAndAreAlwaysHandled)
{
    box->addItemList({"a", "b", "c"}, 1);
    box->setItemEnabled(2, false);
    struct Step {
        int key, selectedAfter;
    };
    // Item 2 is disabled, so down goes from 1 to 3 and up from 3 to 1. At either end the selection
    // stays, yet the key still counts as handled and is not passed on.
    const Step steps[] = {
        {KeyPress::downKey, 1}, {KeyPress::downKey, 3}, {KeyPress::rightKey, 3},
        {KeyPress::upKey, 1},   {KeyPress::leftKey, 1},
    };
    for (const Step& s : steps) {
        EXPECT_TRUE(box->keyPressed(KeyPress(s.key)));
        EXPECT_EQ(box->getSelectedId(), s.selectedAfter);
    }
    EXPECT_FALSE(box->keyPressed(KeyPress('Q')));
}

TEST_F(Combo, ArrowZoneAndMenuItemHeights)
{
    struct Case {
        int width, height, zone, itemHeight;
    };
    // The zones fit a quarter of the width, at most the height or 24 and at least 8: width 20
    // gives 5, raised to 8, and 120 by 20 gives 30, cut to 20. Item heights fit the box height
    // less 2, but at least 22.
    const Case cases[] = {{40, 30, 10, 28}, {20, 30, 8, 28}, {120, 20, 20, 22}, {200, 40, 24, 38}};
    box->addItem("x", 1);
    for (const Case& c : cases) {
        box->setSize(c.width, c.height);
        EXPECT_EQ(box->getArrowZoneWidth(), c.zone) << c.width << "x" << c.height;
        EXPECT_EQ(box->getLabel().getBounds(), (Rectangle<int> {1, 1, std::max(0, c.width - c.zone - 1), c.height - 2}));
        box->showPopup();
        ASSERT_NE(menu(), nullptr);
        EXPECT_EQ(menu()->getOptions().standardItemHeight, c.itemHeight);
        EXPECT_EQ(menu()->getOptions().minimumWidth, c.width);
        PopupMenuWindow::dismissMenu(menu(), 0);
        drain();
    }
}

TEST_F(Combo, ChoosingFromTheMenuTicksTheSelectionAndSelects)
{
    box->addItemList({"a", "b"}, 1);
    box->setSelectedId(2, dontSendNotification);
    window->click(30, 20);
    ASSERT_NE(menu(), nullptr);
    EXPECT_TRUE(box->isPopupActive());
    EXPECT_EQ(menu()->getOptions().itemThatMustBeVisible, 2);
    EXPECT_FALSE(menu()->getItems()[0].isTicked);
    EXPECT_TRUE(menu()->getItems()[1].isTicked);
    // The argument is a position, not an id: position 0 is the item with id 1.
    menu()->triggerItem(0);
    drain();
    EXPECT_FALSE(box->isPopupActive());
    EXPECT_EQ(box->getSelectedId(), 1);
    EXPECT_EQ(changes, 1);

    box->grabKeyboardFocus();
    EXPECT_TRUE(window->key(KeyPress::returnKey));
    ASSERT_NE(menu(), nullptr);
    PopupMenuWindow::dismissMenu(menu(), 0);
    drain();
    EXPECT_EQ(box->getSelectedId(), 1) << "a dismissed menu changes nothing";
}

TEST_F(Combo, ASecondClickWhileOpenDismissesAndARightClickDoesNothing)
{
    box->addItem("a", 1);
    window->press(30, 20, 1);
    window->release(30, 20, 1);
    EXPECT_EQ(menu(), nullptr);
    box->showPopup();
    ASSERT_NE(menu(), nullptr);
    // This press goes straight to the box and not through the window's input, so it tests the
    // box's own handling of a press while its menu is open.
    box->mouseDown(MouseEvent({5, 5}, {}, box.get(), box.get(), 0, {5, 5}, 0, 1, false));
    EXPECT_EQ(menu(), nullptr);
    drain();
    EXPECT_FALSE(box->isPopupActive());
}

TEST_F(Combo, AnEmptyBoxOffersADisabledNoChoicesEntry)
{
    box->addSeparator();
    box->showPopup();
    ASSERT_NE(menu(), nullptr);
    const auto& items = menu()->getItems();
    // The separator is not carried into the menu; the placeholder is its single entry, and
    // triggering it is refused.
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].text, "(no choices)");
    EXPECT_FALSE(items[0].isEnabled);
    EXPECT_FALSE(menu()->triggerItem(0));
}

TEST_F(Combo, DeletingTheBoxWhileItsMenuIsOpenLeavesTheResultUnused)
{
    box->addItem("a", 1);
    box->showPopup();
    PopupMenuWindow* m = menu();
    ASSERT_NE(m, nullptr);
    // The menu outlives its box, and its result is delivered by the drain below, when there is no
    // box left to receive it.
    box.reset();
    m->triggerItem(0);
    drain();
    EXPECT_EQ(changes, 0);
}

} // namespace
