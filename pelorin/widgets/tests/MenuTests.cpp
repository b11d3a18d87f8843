/*
 * Checks popup menus and the menu bar model in three steps: menus as plain data, menus as open
 * windows, and change messages to menu bar listeners. MenuFixture puts an opener component in a
 * test window, opens menus from it and gathers their results in one vector. Part of the work
 * happens later on the message queue, so tests compare state before and after drain(). The list of
 * open menu windows is shared, so the fixture empties it after each test.
 */
#include "pelorin/gui/ModalComponentManager.h"
#include "pelorin/gui/tests/GuiHarness.h"
#include "pelorin/widgets/MenuBarModel.h"
#include "pelorin/widgets/PopupMenuWindow.h"
#include "pelorin/widgets/WidgetsLookAndFeel.h"
#include "pelorin/widgets/tests/RecordingContext.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace pelorin;
using namespace pelorin::testing;

namespace {

TEST(MenuBuilding, ItemsSeparatorsAndHeaders)
{
    PopupMenu m;
    m.addSeparator(); // nothing at the start
    bool ran = false;
    m.addItem("Cut", [&] { ran = true; });
    m.addSeparator();
    m.addSeparator(); // never two in a row
    m.addItem("Paste", false, true, {});
    m.addItemWithId(7, "Seven", true, false);
    m.addSectionHeader("Recent");
    // Seven calls leave five items, because the leading separator and the second of the two in a
    // row are dropped. The ASSERT ends the test on a wrong count, since the indexing below would
    // run past a shorter vector.
    ASSERT_EQ(m.getNumItems(), 5);
    const auto& items = m.getItems();
    EXPECT_EQ(items[0].itemID, 0);
    EXPECT_TRUE(items[0].isEnabled);
    items[0].action();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(items[1].isSeparator);
    EXPECT_TRUE(items[1].text.empty());
    EXPECT_FALSE(items[2].isEnabled);
    EXPECT_TRUE(items[2].isTicked);
    EXPECT_EQ(items[3].itemID, 7);
    EXPECT_FALSE(items[3].action);
    EXPECT_TRUE(items[4].isSectionHeader);
    EXPECT_TRUE(items[4].isEnabled);
    EXPECT_EQ(items[4].itemID, 0);
}

TEST(MenuItemText, ADoubledAmpersandIsDrawnAndMeasuredAsOne)
{
    EXPECT_EQ(labelShown("Fade In && Out"), "Fade In & Out");
    // Pairs are taken from the left and a lone ampersand stays: "&&&" is one pair plus one single,
    // so two are shown.
    EXPECT_EQ(labelShown("A & B && C &&& D&&"), "A & B & C && D&");
    EXPECT_EQ(labelShown(""), "");

    WidgetsLookAndFeel lf;
    Image picture(Image::ARGB, 220, 24);
    RecordingContext context(picture);
    Graphics g(context);
    lf.drawPopupMenuItem(g, {0, 0, 220, 24}, false, true, false, false, false, "Ease In && Out", "", Colour(0));
    std::vector<std::string> texts;
    for (const auto& entry : context.log)
        if (entry.kind == "text")
            texts.push_back(entry.text);
    // Comparing the whole list also proves that the label is drawn once and in one piece.
    EXPECT_EQ(texts, std::vector<std::string> {"Ease In & Out"});
    int doubled = 0, single = 0, h = 0;
    // The two widths are compared with each other rather than with a number, so the check holds
    // for whatever font is in use.
    lf.getIdealPopupMenuItemSize("Ease In && Out", false, 24, doubled, h);
    lf.getIdealPopupMenuItemSize("Ease In & Out", false, 24, single, h);
    EXPECT_EQ(doubled, single);
}

TEST(MenuBuilding, CopiesShareTheirSubMenus)
{
    PopupMenu sub;
    sub.addItemWithId(1, "One");
    PopupMenu first;
    first.addSubMenu("More", sub, true, false, 9);
    PopupMenu copy = first;
    // Copying a menu copies the pointer to the submenu, not the submenu, so an item added through
    // the copy also shows up in the first menu.
    copy.getItems()[0].subMenu->addItemWithId(2, "Two");
    EXPECT_EQ(first.getItems()[0].subMenu->getNumItems(), 2);
    EXPECT_EQ(first.getItems()[0].itemID, 9);
}

TEST(MenuBuilding, MousePositionOptionsFloorThePointer)
{
    MouseTracker::getInstance().lastScreenPosition = {10.7f, -3.2f};
    Component c;
    PopupMenu::Options o;
    o.targetComponent = &c;
    o.minimumWidth = 50;
    const auto at = o.withMousePosition();
    EXPECT_EQ(at.targetComponent, nullptr);
    // Flooring differs from a cast below zero: -3.2 becomes -4, where a cast to int would give -3.
    EXPECT_EQ(at.targetArea, (Rectangle<int> {10, -4, 1, 1}));
    EXPECT_EQ(at.minimumWidth, 50);
}

struct MenuFixture : ::testing::Test {
    Component top {"top"};
    Component opener {"opener"};
    std::unique_ptr<TestWindow> window;
    std::vector<int> results;

    void SetUp() override
    {
        opener.setBounds(10, 10, 80, 20);
        top.addAndMakeVisible(opener);
        window = std::make_unique<TestWindow>(top, 200, 200);
    }
    // The order matters: the menus are dismissed and their queued deletion runs while the owner's
    // window still exists. The second drain runs what closing that window may have queued.
    void TearDown() override
    {
        PopupMenu::dismissAllActiveMenus();
        drain();
        window.reset();
        drain();
    }
    // Returns the newest open window, or null if the menu ended at once. The callback holds the
    // fixture's address, so it must have run or been dropped before the fixture goes.
    PopupMenuWindow* open(const PopupMenu& m)
    {
        PopupMenu::Options o;
        o.targetComponent = &opener;
        m.showMenuAsync(o, [this](int r) { results.push_back(r); });
        const auto& active = PopupMenuWindow::getActiveWindows();
        return active.empty() ? nullptr : active.back();
    }
};

using MenuWindow = MenuFixture;

TEST_F(MenuWindow, OpensModalOwnedByTheOpenerAndGivesOneResult)
{
    PopupMenu m;
    bool actionRan = false;
    m.addItemWithId(3, "Three");
    m.addItem("Act", [&] { actionRan = true; });
    m.addSeparator();
    PopupMenuWindow* w = open(m);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isModal());
    EXPECT_EQ(w->getPeer()->getOwnerComponent(), &top) << "the opener's window owns the menu";
    EXPECT_TRUE(w->getPeer()->getStyleFlags() & 0x02) << "temporary";
    EXPECT_EQ(w->getScreenBounds().y, opener.getScreenBounds().getBottom());
    const Component::SafePointer watch(w);

    EXPECT_FALSE(w->triggerItem(2)) << "a separator is not chosen";
    EXPECT_TRUE(w->triggerItem(0));
    // w can still be used here, because its deletion waits for the drain below.
    PopupMenuWindow::dismissMenu(w, 5); // a second result is ignored
    EXPECT_EQ(results, std::vector<int> {3});
    EXPECT_TRUE(PopupMenuWindow::getActiveWindows().empty());
    EXPECT_NE(watch.getComponent(), nullptr) << "deleted later, on the message thread";
    drain();
    EXPECT_EQ(results, std::vector<int> {3});
    EXPECT_EQ(watch.getComponent(), nullptr) << "the window deletes itself";

    w = open(m);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->triggerItem(1));
    drain();
    EXPECT_TRUE(actionRan);
    // A dismissed menu also gives 0, so the result alone does not tell a caller which of the two
    // happened.
    EXPECT_EQ(results.back(), 0) << "an item without id gives 0";
}

TEST_F(MenuWindow, DismissAllGivesZeroToEveryOpenMenu)
{
    PopupMenu m;
    m.addItemWithId(1, "One");
    open(m);
    open(m);
    EXPECT_EQ(PopupMenuWindow::getActiveWindows().size(), 2u);
    EXPECT_TRUE(PopupMenu::dismissAllActiveMenus());
    drain();
    EXPECT_EQ(results, (std::vector<int> {0, 0}));
    EXPECT_FALSE(PopupMenu::dismissAllActiveMenus());
}

TEST_F(MenuWindow, AnOwnerGoneCallbackDiscardsTheResultWhenTheOwnerIsDeleted)
{
    PopupMenu m;
    m.addItemWithId(1, "One");
    PopupMenuWindow* w = open(m);
    ASSERT_NE(w, nullptr);
    const Component::SafePointer watch(w);
    ModalComponentManager::getInstance().dismissDependants(&top, true);
    drain();
    EXPECT_TRUE(results.empty()) << "the owner is gone: no result callback";
    EXPECT_EQ(watch.getComponent(), nullptr);

    // The same call with false as its second argument: the menu now reports 0, the only entry,
    // since the first half added none.
    w = open(m);
    ModalComponentManager::getInstance().dismissDependants(&top, false);
    drain();
    EXPECT_EQ(results, std::vector<int> {0}) << "owner still there: dismissed with 0";
}

struct Model : MenuBarModel {
    std::vector<std::string> getMenuBarNames() override { return {"File"}; }
    PopupMenu getMenuForIndex(int, const std::string&) override { return {}; }
};

// Logs its name, then runs the optional hook, so a listener that removes itself is already on
// record. log must be set before the first message, as it is used without a null check.
struct Listener : MenuBarModel::Listener {
    std::vector<std::string>* log = nullptr;
    std::string name;
    std::function<void()> then;
    void menuBarItemsChanged(MenuBarModel*) override
    {
        log->push_back(name);
        if (then)
            then();
    }
};

TEST(MenuBar, ChangesCoalesceIntoOnePassPerTurn)
{
    Model model;
    std::vector<std::string> log;
    Listener a;
    a.log = &log;
    a.name = "a";
    model.addListener(&a);
    model.menuItemsChanged();
    model.menuItemsChanged();
    model.menuItemsChanged();
    EXPECT_TRUE(log.empty());
    drain();
    EXPECT_EQ(log, std::vector<std::string> {"a"});
}

TEST(MenuBar, ListenersRemovedMidPassAreNeitherSkippedNorCalledTwice)
{
    struct Case {
        const char* name;
        std::string remover, removed;
        std::vector<std::string> called;
    };
    // With b removing itself or a, the list shrinks during the pass, and a plain index loop would
    // jump over c. With a removing c, c has not had its turn yet and must not be called.
    const std::vector<Case> cases {
        {"itself", "b", "b", {"a", "b", "c"}},
        {"an earlier one", "b", "a", {"a", "b", "c"}},
        {"a later one", "a", "c", {"a", "b"}},
    };
    for (const Case& c : cases) {
        Model model;
        std::vector<std::string> log;
        Listener ls[3];
        for (int i = 0; i < 3; ++i) {
            ls[i].log = &log;
            ls[i].name = std::string(1, char('a' + i));
            model.addListener(&ls[i]);
        }
        Listener& remover = ls[c.remover[0] - 'a'];
        Listener* removed = &ls[c.removed[0] - 'a'];
        remover.then = [&model, removed] { model.removeListener(removed); };
        model.menuItemsChanged();
        drain();
        EXPECT_EQ(log, c.called) << c.name;
    }
}

} // namespace
