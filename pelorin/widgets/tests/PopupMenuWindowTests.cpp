/*
 * Drives open popup menus with keys, mouse events and a hand-set clock, and checks their
 * placement, hit tests, scrolling, submenus and results. MenuFixture supplies a 400 by 600 owner
 * window, an opener and a results vector, and the suite names are aliases of it. Its look-and-feel
 * fixes the row sizes, so expected positions can be worked out by hand: rows are 24 high, with a
 * margin of 4 above the first and below the last. Time passes only when a test raises fakeNow, and
 * the tests then call timerCallback() themselves. The last two tests build their own windows, one
 * on a made-up pair of displays and one around a combo box.
 */
#include "pelorin/core/Time.h"
#include "pelorin/gui/ModalComponentManager.h"
#include "pelorin/gui/NativeDesktop.h"
#include "pelorin/gui/NativeView.h"
#include "pelorin/gui/tests/GuiHarness.h"
#include "pelorin/gui/tests/StubNativeView.h"
#include "pelorin/widgets/ComboBox.h"
#include "pelorin/widgets/Label.h"
#include "pelorin/imageformats/PngFormat.h"
#include "pelorin/widgets/PopupMenuWindow.h"
#include "testsupport/PythonJudge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace pelorin;
using namespace pelorin::testing;

namespace {

// Milliseconds, as read by the menus while the fixture's clock is installed. Tests only add to it,
// and the value carries over from one test to the next, so waits must be measured as differences.
double fakeNow = 1000.0;
double fakeClock() { return fakeNow; }

// Records the rows the menu draws; items are 80 wide whatever their text, so that placements are known.
class MenuRecorder : public LookAndFeel {
public:
    // A standard height of 0 or less falls back to 24, while a separator is 8 high whatever is
    // asked for. Five plain items thus make a menu of 5 * 24 + 8 = 128 units.
    void getIdealPopupMenuItemSize(const std::string&, bool isSeparator, int standardHeight, int& width,
                                   int& height) override
    {
        width = 80;
        height = isSeparator ? 8 : (standardHeight > 0 ? standardHeight : 24);
    }

    struct Row {
        Rectangle<int> area;
        std::string text;
        bool highlighted;
        bool ticked;
    };
    std::vector<Row> rows;
    std::vector<std::string> arrows;

    void drawPopupMenuItem(Graphics& g, Rectangle<int> area, bool isSeparator, bool isEnabled, bool highlighted,
                           bool isTicked, bool hasSubMenu, const std::string& text, const std::string& shortcut,
                           Colour colour) override
    {
        // The row is noted before the base class draws it, so the usual drawing still runs.
        rows.push_back({area, text, highlighted, isTicked});
        LookAndFeel::drawPopupMenuItem(g, area, isSeparator, isEnabled, highlighted, isTicked, hasSubMenu, text,
                                       shortcut, colour);
    }
    // Arrows are noted but not drawn, in a form that is easy to compare, such as "down 80x14".
    void drawPopupMenuUpDownArrow(Graphics&, int width, int height, bool up) override
    {
        arrows.push_back((up ? "up " : "down ") + std::to_string(width) + "x" + std::to_string(height));
    }
};

// Ids count up from firstId while indices start at 0: itemsNamed(3, 10) has ids 10, 11 and 12 at
// indices 0, 1 and 2.
PopupMenu itemsNamed(int count, int firstId = 1)
{
    PopupMenu m;
    for (int i = 0; i < count; ++i)
        m.addItemWithId(firstId + i, "item " + std::to_string(firstId + i));
    return m;
}

// Rows at 4, 28 and 52: a submenu, a plain item, another submenu.
PopupMenu twoSubmenusAroundAPlainItem()
{
    PopupMenu m;
    m.addSubMenu("first", itemsNamed(3, 10), true, false, 0);
    m.addItemWithId(1, "plain");
    m.addSubMenu("second", itemsNamed(3, 20), true, false, 0);
    return m;
}

struct MenuFixture : ::testing::Test {
    // Declared first and so destroyed last, because the opener keeps a pointer to it.
    MenuRecorder look;
    Component top {"top"};
    Component opener {"opener"};
    std::unique_ptr<TestWindow> window;
    std::vector<int> results;

    void SetUp() override
    {
        // Installed before a menu can open, so that no wait starts on the real clock and ends on
        // this one. TearDown takes it out last, when the menus are gone.
        setHighResolutionMsSource(&fakeClock);
        opener.setLookAndFeel(&look);
        opener.setBounds(10, 10, 80, 20);
        top.addAndMakeVisible(opener);
        window = std::make_unique<TestWindow>(top, 400, 600);
    }
    void TearDown() override
    {
        PopupMenu::dismissAllActiveMenus();
        drain();
        window.reset();
        drain();
        setHighResolutionMsSource(nullptr);
    }
    PopupMenuWindow* open(const PopupMenu& m, PopupMenu::Options o = {})
    {
        // The opener is only the default target. Options that already name a component or a
        // non-empty area are left as they are.
        if (o.targetComponent == nullptr && o.targetArea.isEmpty())
            o.targetComponent = &opener;
        // The menu is up when this call returns, in spite of its name, so the newest window can be
        // looked up right below.
        m.showMenuAsync(o, [this](int r) { results.push_back(r); });
        const auto& active = PopupMenuWindow::getActiveWindows();
        return active.empty() ? nullptr : active.back();
    }
    // Paints the window into a scratch image and returns the rows the look-and-feel was asked for.
    std::vector<MenuRecorder::Row> paintRows(PopupMenuWindow& w)
    {
        // Both logs start afresh, so a test sees one paint only. The rows are returned as a copy,
        // while the arrows are read from look.arrows until the next paint.
        look.rows.clear();
        look.arrows.clear();
        Image image(Image::ARGB, std::max(1, w.getWidth()), std::max(1, w.getHeight()));
        Graphics g(image);
        w.paint(g);
        return look.rows;
    }
    // Takes pixels inside the window, not menu units, and sends them through the peer as a real
    // move would come in. At scale 2, y = 60 is therefore 30 in menu units.
    static void moveIn(PopupMenuWindow& w, float x, float y)
    {
        w.getPeer()->handleMouseMove(x, y, TestWindow::mods());
    }
};

using MenuPlacement = MenuFixture;

TEST_F(MenuPlacement, AnEmptyMenuAtEachScale)
{
    for (const float scale : {1.0f, 1.5f, 2.0f}) {
        PopupMenu::Options o;
        o.scale = scale;
        PopupMenuWindow* w = open(PopupMenu(), o);
        ASSERT_NE(w, nullptr);
        // With no rows, a width of 80 and the two margins remain, scaled and rounded up: at 1.5
        // that is 120 by 12.
        EXPECT_EQ(w->getWidth(), int(std::ceil(80 * scale)));
        EXPECT_EQ(w->getHeight(), int(std::ceil(8 * scale)));
        EXPECT_EQ(w->getOptions().scale, scale);
        // There is no row to move to, so the highlight stays at -1, which means none.
        w->moveHighlight(1);
        EXPECT_EQ(w->getHighlightedIndex(), -1);
        // The key is sent to the owner's window, yet it is the open menu that handles it.
        window->key(KeyPress::escapeKey);
        EXPECT_EQ(results.back(), 0);
        EXPECT_TRUE(PopupMenuWindow::getActiveWindows().empty());
    }
    PopupMenu::Options wide;
    wide.minimumWidth = 130;
    PopupMenuWindow* w = open(PopupMenu(), wide);
    EXPECT_EQ(w->getWidth(), 130);
}

// One target height and item count, with the side and the scrolling expected from them. The same
// expectation has to hold at each scale tried.
struct PlacementCase {
    const char* name;
    int targetY;
    int items;
    bool above;
    bool scrolls;
};

TEST_F(MenuPlacement, RootMenusOpenBelowAboveOrScrollingAtEachScale)
{
    // The owner's window is the screen here (it has no native view): 400 x 600.
    const PlacementCase cases[] = {
        {"room below", 10, 5, false, false},
        {"near the bottom", 560, 5, true, false},
        {"taller than both sides, more room above", 400, 30, true, true},
        {"taller than both sides, more room below", 150, 30, false, true},
        {"taller than the screen", 10, 200, false, true},
    };
    for (const float scale : {1.0f, 1.5f, 2.0f})
        for (const PlacementCase& c : cases) {
            // The opener is 20 high, so the room below is 600 - targetY - 20 and the room above is
            // targetY. At 560 only 20 is left below, so a menu of 128 goes above and starts at
            // 432.
            opener.setBounds(10, c.targetY, 80, 20);
            PopupMenu::Options o;
            o.scale = scale;
            PopupMenuWindow* w = open(itemsNamed(c.items), o);
            ASSERT_NE(w, nullptr);
            // The sum is scaled once and then rounded up, not row by row: 5 items at 1.5 give 128
            // * 1.5 = 192.
            const int H = int(std::ceil(float(c.items * 24 + 8) * scale));
            const Rectangle<int> b = w->getScreenBounds();
            const std::string what = std::string(c.name) + " at " + std::to_string(scale);
            if (c.above) {
                EXPECT_EQ(b.y, std::max(c.targetY - H, 0)) << what;
                // A menu too tall for its side is cut to the room there and scrolls. With 30 items
                // at y = 400 it needs 728, gets 400 and starts at 0.
                EXPECT_EQ(b.height, std::min(H, c.targetY)) << what;
            } else {
                EXPECT_EQ(b.y, c.targetY + 20) << what;
                EXPECT_EQ(b.height, std::min(H, 600 - c.targetY - 20)) << what;
            }
            EXPECT_EQ(w->isScrolling(), c.scrolls) << what;
            EXPECT_EQ(b.x, 10) << what;
            EXPECT_EQ(b.width, int(std::ceil(80 * scale))) << what;
            PopupMenuWindow::dismissMenu(w, 0);
            drain();
        }
}

TEST_F(MenuPlacement, MenusAreClampedIntoTheScreenArea)
{
    opener.setBounds(380, 10, 20, 20);
    PopupMenu::Options o;
    o.minimumWidth = 100;
    PopupMenuWindow* w = open(itemsNamed(3), o);
    // Level with the opener's left edge, the menu would run from 380 to 480 on a screen 400 wide,
    // so it moves left to 300.
    EXPECT_EQ(w->getScreenBounds().x, 300) << "pulled in from the right edge";
}

TEST_F(MenuPlacement, SubmenusOpenRightOrLeftOverlappingTheirItem)
{
    struct Case {
        int openerX;
        float scale;
        bool right;
    };
    // At x = 10 the parent ends at 90, and a submenu from 88 to 168 fits. At x = 300 it would run
    // from 378 to 458, past 400, so it opens on the left at 300 - 80 + 2 = 222. The fourth case
    // needs the larger scale to run out of room: its parent is 160 wide and ends at 360.
    for (const Case c : {Case {10, 1.0f, true}, Case {300, 1.0f, false}, Case {10, 1.5f, true}, Case {200, 2.0f, false}}) {
        PopupMenu m;
        m.addSubMenu("more", itemsNamed(3, 10), true, false, 0);
        m.addItemWithId(1, "one");
        opener.setBounds(c.openerX, 10, 20, 20);
        PopupMenu::Options o;
        o.scale = c.scale;
        PopupMenuWindow* w = open(m, o);
        // Triggering an item with a submenu opens that submenu and counts as success, without
        // ending the menu.
        ASSERT_TRUE(w->triggerItem(0));
        PopupMenuWindow* sub = w->getActiveSubMenu();
        ASSERT_NE(sub, nullptr);
        const Rectangle<int> parent = w->getScreenBounds(), child = sub->getScreenBounds();
        // The first row starts one margin below the window's top, and the margin scales too: 4 *
        // 1.5 = 6 pixels. The submenu has the same margin, so for the first row both windows have
        // the same top.
        const int rowTop = parent.y + int(std::lround(4 * c.scale));
        EXPECT_EQ(child.y, rowTop - int(std::lround(4 * c.scale))) << "first item level with its parent item";
        if (c.right)
            EXPECT_EQ(child.x, parent.x + parent.width - 2) << c.openerX;
        else
            EXPECT_EQ(child.x, std::max(parent.x - child.width + 2, 0)) << c.openerX;
        EXPECT_EQ(sub->getHighlightedIndex(), 0) << "entering a submenu highlights its first item";
        EXPECT_EQ(sub->getParentWindow(), w);
        EXPECT_EQ(sub->getPeer()->getOwnerComponent(), &top);
        // The parent is asked afterwards whether it has let go of its submenu. That has to come
        // before the drain, which deletes dismissed windows.
        PopupMenuWindow::dismissMenu(sub, 0);
        EXPECT_EQ(w->getActiveSubMenu(), nullptr);
        drain();
    }
}

using MenuInput = MenuFixture;

TEST_F(MenuInput, HitTestsWithAndWithoutScrolling)
{
    PopupMenuWindow* w = open(itemsNamed(5));
    struct Case {
        float x, y;
        int index;
    };
    // Rows include their top edge but not their bottom one: the first covers 4 up to 28, the last
    // 100 up to 124. Across, x = 80 is already outside.
    for (const Case c : {Case {1, 3.9f, -1}, Case {1, 4, 0}, Case {79.9f, 27.9f, 0}, Case {1, 28, 1}, Case {80, 30, -1},
                         Case {5, 123.9f, 4}, Case {5, 124, -1}, Case {-1, 10, -1}})
        EXPECT_EQ(w->itemIndexAt({c.x, c.y}), c.index) << c.x << "," << c.y;
    PopupMenuWindow::dismissMenu(w, 0);

    // 100 items need 2408 units, more than the 300 above or the 280 below, so this menu has to
    // scroll.
    opener.setBounds(10, 300, 80, 20);
    w = open(itemsNamed(100));
    ASSERT_TRUE(w->isScrolling());
    const int h = w->getHeightInUnits();
    // Rows start below the up arrow's zone: the first at 4 + 14.
    for (const Case c : {Case {5, 13.9f, -1}, Case {5, 17.9f, -1}, Case {5, 18, 0}, Case {5, 18 + 24, 1},
                         Case {5, float(h - 13), -1}})
        EXPECT_EQ(w->itemIndexAt({c.x, c.y}), c.index) << c.y;
}

TEST_F(MenuInput, KeysSkipSeparatorsHeadersAndDisabledItems)
{
    PopupMenu m;
    // Headers and separators take up indices too: A is 1 and C is 4, with a separator and a
    // disabled item between them.
    m.addSectionHeader("Header");
    m.addItemWithId(1, "A");
    m.addSeparator();
    m.addItemWithId(2, "B", false);
    m.addItemWithId(3, "C");
    PopupMenuWindow* w = open(m);
    struct Step {
        int key;
        int highlighted;
    };
    // Only 1 and 4 can be highlighted, so Down from 4 wraps to 1 and Up from 1 wraps to 4. A key
    // without a meaning here is consumed but leaves the highlight alone.
    const Step steps[] = {{KeyPress::downKey, 1}, {KeyPress::downKey, 4}, {KeyPress::downKey, 1},
                          {KeyPress::upKey, 4},   {KeyPress::upKey, 1},   {'X', 1}};
    for (const Step& s : steps) {
        EXPECT_TRUE(w->keyPressed(KeyPress(s.key))) << "every key is consumed";
        EXPECT_EQ(w->getHighlightedIndex(), s.highlighted) << s.key;
    }
    window->key(KeyPress::returnKey);
    // The result is A's id, which here happens to equal its index.
    EXPECT_EQ(results, std::vector<int> {1});

    PopupMenu dead;
    dead.addSectionHeader("only");
    dead.addItemWithId(9, "off", false);
    w = open(dead);
    window->key(KeyPress::downKey);
    window->key(KeyPress::upKey);
    EXPECT_EQ(w->getHighlightedIndex(), -1);
    window->key(KeyPress::returnKey);
    window->key(KeyPress::spaceKey);
    // The one entry is left from the first menu. Return and Space without a highlight neither
    // choose an item nor close the menu.
    EXPECT_EQ(results.size(), 1u) << "nothing to choose";
    EXPECT_FALSE(w->triggerItem(0));
    EXPECT_FALSE(w->triggerItem(1));
    // An index past the last item is refused in the same way as a header or a disabled item.
    EXPECT_FALSE(w->triggerItem(7));
    for (const auto& row : paintRows(*w))
        EXPECT_FALSE(row.highlighted);
}

TEST_F(MenuInput, HoveringOpensASubmenuAtOnceAndADiagonalMoveKeepsIt)
{
    PopupMenuWindow* w = open(twoSubmenusAroundAPlainItem());
    moveIn(*w, 30, 16); // over "first"
    ASSERT_NE(w->getActiveSubMenu(), nullptr) << "no submenu was open: at once";
    EXPECT_EQ(w->getSubMenuIndex(), 0);

    // Heading for the submenu across "plain": the switch waits.
    const Point<float> base {float(w->getScreenBounds().x), float(w->getScreenBounds().y)};
    // From (30, 16) to (70, 36) the pointer nears the submenu, whose left edge is at x = 78 in
    // this window, but it is now over "plain", which covers 28 up to 52.
    moveIn(*w, 70, 36);
    EXPECT_TRUE(w->isMovingTowardsSubMenu(Point<float> {base.x + 30, base.y + 16}, Point<float> {base.x + 70, base.y + 36}));
    EXPECT_EQ(w->getSubMenuIndex(), 0);
    fakeNow += 100;
    w->timerCallback();
    EXPECT_EQ(w->getSubMenuIndex(), 0) << "100 ms: still waiting";

    // The pointer reaches the submenu: the pending switch is dropped for good.
    PopupMenuWindow* child = w->getActiveSubMenu();
    child->getPeer()->handleMouseMove(10, 10, TestWindow::mods());
    // 400 ms have now passed since the pointer left "first", well over the wait of 250, so only a
    // dropped switch explains that the submenu stays.
    fakeNow += 300;
    w->timerCallback();
    EXPECT_EQ(w->getSubMenuIndex(), 0);
    EXPECT_EQ(child->getHighlightedIndex(), 0);
}

TEST_F(MenuInput, RestingOnANeighbourForAQuarterSecondSwitches)
{
    PopupMenuWindow* w = open(twoSubmenusAroundAPlainItem());
    moveIn(*w, 30, 16);
    ASSERT_EQ(w->getSubMenuIndex(), 0);
    moveIn(*w, 70, 36); // towards the submenu, over "plain"
    EXPECT_EQ(w->getSubMenuIndex(), 0);
    // Tests the limit from both sides: at 249 ms nothing changes, while at exactly 250 the switch
    // is made.
    fakeNow += 249;
    w->timerCallback();
    EXPECT_EQ(w->getSubMenuIndex(), 0);
    fakeNow += 1;
    w->timerCallback();
    EXPECT_EQ(w->getSubMenuIndex(), -1) << "250 ms on a plain item closes the submenu";
    EXPECT_EQ(w->getHighlightedIndex(), 1);

    moveIn(*w, 30, 64); // "second" opens at once: nothing is open
    EXPECT_EQ(w->getSubMenuIndex(), 2);
    // The menu is only 3 * 24 + 8 = 80 high, so y = 200 is below it. The wait runs out with no new
    // item to switch to.
    moveIn(*w, 30, 200); // off every item: deferred, then dropped with the submenu kept
    fakeNow += 300;
    w->timerCallback();
    EXPECT_EQ(w->getSubMenuIndex(), 2);
}

TEST_F(MenuInput, TheHeadingTriangleIncludesItsEdges)
{
    PopupMenu m;
    m.addSubMenu("first", itemsNamed(3, 10), true, false, 0);
    PopupMenuWindow* w = open(m);
    w->triggerItem(0);
    ASSERT_NE(w->getActiveSubMenu(), nullptr);
    const Rectangle<int> s = w->getActiveSubMenu()->getScreenBounds();
    // The tip of the triangle, 40 to the left of the submenu and 10 below its top. The opposite
    // side is the submenu's left edge, made 4 longer at both ends.
    const Point<float> from {float(s.x - 40), float(s.y + 10)};
    const float edge = float(s.x);
    struct Case {
        Point<float> to;
        bool inside;
    };
    // Halfway across, the upper side lies midway between s.y + 10 and s.y - 4, at s.y + 3, so a
    // point at s.y - 20 is clearly outside. A pointer that has not moved counts as inside.
    const Case cases[] = {
        {{edge, float(s.y - 4)}, true},                     // a corner
        {{edge, float(s.y + s.height + 4)}, true},          // the other corner
        {{edge - 20, float(s.y + 10)}, true},               // halfway, level
        {{edge - 20, float(s.y - 20)}, false},              // above the triangle
        {{from.x - 5, from.y}, false},                      // backwards
        {from, true},                                       // not moved at all
    };
    for (const Case& c : cases)
        EXPECT_EQ(w->isMovingTowardsSubMenu(from, c.to), c.inside) << c.to.x << "," << c.to.y;
}

TEST_F(MenuInput, AutoScrollWheelAndTheBottomArrow)
{
    opener.setBounds(10, 0, 80, 20);
    PopupMenuWindow* w = open(itemsNamed(500));
    ASSERT_TRUE(w->isScrolling());
    const int h = w->getHeightInUnits();
    paintRows(*w);
    EXPECT_EQ(look.arrows, std::vector<std::string> {"down 80x14"}) << "at the top only the down arrow";

    // The lowest 14 units are the down arrow's zone. Entering it starts the timer, and each tick
    // scrolls by 8, so two ticks give 16 and one in the top zone takes it back to 8.
    moveIn(*w, 20, float(h - 5));
    EXPECT_TRUE(w->isTimerRunning());
    w->timerCallback();
    w->timerCallback();
    EXPECT_EQ(w->getScrollOffset(), 16);
    moveIn(*w, 20, 5);
    w->timerCallback();
    EXPECT_EQ(w->getScrollOffset(), 8);
    moveIn(*w, 20, 100);
    // The timer is not stopped by the move itself but by the next tick, which finds nothing left
    // to do.
    w->timerCallback();
    EXPECT_FALSE(w->isTimerRunning()) << "out of the zones with nothing pending";

    w->getPeer()->handleMouseWheelAt(20, 100, 0, -2.0f, false, TestWindow::mods());
    // A wheel step of 1 scrolls by 40, so -2 goes from 8 to 88. The 10 steps back would ask for
    // -312, which is held at 0.
    EXPECT_EQ(w->getScrollOffset(), 88);
    w->getPeer()->handleMouseWheelAt(20, 100, 0, 10.0f, false, TestWindow::mods());
    EXPECT_EQ(w->getScrollOffset(), 0) << "clamped";

    // Up from nothing wraps to the last item, which must show above the bottom arrow zone.
    PopupMenuWindow::dismissMenu(w, 0);
    w = open(itemsNamed(500));
    window->key(KeyPress::upKey);
    EXPECT_EQ(w->getHighlightedIndex(), 499);
    const auto rows = paintRows(*w);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back().text, "item 500");
    EXPECT_TRUE(rows.back().highlighted);
    // The row has to end above the arrow zone, not merely inside the window, or the arrow would
    // cover it. h from the first window still applies, as this one opens in the same place with
    // the same items.
    EXPECT_LE(rows.back().area.y + rows.back().area.height, h - 14);
    EXPECT_EQ(look.arrows, (std::vector<std::string> {"up 80x14", "down 80x14"})) << "the bottom margin is still below";
    EXPECT_LE(rows.size(), std::size_t(h / 24 + 2)) << "only the rows in view are drawn";
    window->key(KeyPress::downKey);
    EXPECT_EQ(w->getHighlightedIndex(), 0);
    // Scrolling goes only as far as is needed: at 4 the top margin is hidden and the first row
    // sits right below the arrow zone. An offset of 0 would show the margin as well.
    EXPECT_EQ(w->getScrollOffset(), 4) << "back to the first item's top";
}

TEST_F(MenuInput, AnItemToHighlightAtTheEndScrollsIntoView)
{
    PopupMenu::Options o;
    // This is an item id, not an index: id 500 is at index 499. The item is highlighted as well as
    // scrolled into view, without a key being pressed.
    o.itemThatMustBeVisible = 500;
    opener.setBounds(10, 0, 80, 20);
    PopupMenuWindow* w = open(itemsNamed(500), o);
    EXPECT_EQ(w->getHighlightedIndex(), 499);
    const int h = w->getHeightInUnits();
    const auto rows = paintRows(*w);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back().text, "item 500");
    EXPECT_LE(rows.back().area.y + rows.back().area.height, h - 14);
}

TEST_F(MenuInput, SubmenuKeysOpenAndCloseOneLevel)
{
    PopupMenuWindow* w = open(twoSubmenusAroundAPlainItem());
    window->key(KeyPress::downKey);
    window->key(KeyPress::rightKey);
    ASSERT_NE(w->getActiveSubMenu(), nullptr);
    EXPECT_EQ(w->getActiveSubMenu()->getHighlightedIndex(), 0);
    window->key(KeyPress::downKey);
    EXPECT_EQ(w->getActiveSubMenu()->getHighlightedIndex(), 1) << "keys act on the deepest window";
    window->key(KeyPress::leftKey);
    EXPECT_EQ(w->getActiveSubMenu(), nullptr);
    // Closing the submenu left the parent's highlight on "first", so Return opens it again instead
    // of choosing an item.
    window->key(KeyPress::returnKey); // enters the submenu again
    ASSERT_NE(w->getActiveSubMenu(), nullptr);
    window->key(KeyPress::escapeKey);
    EXPECT_EQ(w->getActiveSubMenu(), nullptr) << "Escape closes one level";
    EXPECT_FALSE(PopupMenuWindow::getActiveWindows().empty());
    window->key(KeyPress::leftKey);
    EXPECT_FALSE(PopupMenuWindow::getActiveWindows().empty()) << "Left at the root does nothing";
    // Moves from "first" to "plain", which has no submenu to open.
    window->key(KeyPress::downKey);
    window->key(KeyPress::rightKey);
    EXPECT_EQ(w->getActiveSubMenu(), nullptr) << "Right on a plain item does nothing";
    // Opening and closing submenus is not an ending, so no result has been given.
    EXPECT_TRUE(results.empty());
}

TEST_F(MenuInput, PointerPositionsAreDividedByTheScale)
{
    PopupMenu::Options o;
    o.scale = 2.0f;
    PopupMenuWindow* w = open(itemsNamed(3), o);
    // 60 pixels at scale 2 are 30 units, inside item 1. Taken undivided, 60 would be in item 2,
    // which starts at 52, so a missing division would show.
    moveIn(*w, 60, 2 * 30); // item 1 in menu units
    EXPECT_EQ(w->getHighlightedIndex(), 1);
    w->getPeer()->handleMouseDown(0, 60, 60, TestWindow::mods(), 1);
    w->getPeer()->handleMouseUp(0, 60, 60, TestWindow::mods());
    EXPECT_EQ(results, std::vector<int> {2});
}

TEST_F(MenuInput, AnItemWithAnIconShowsNoTickOfItsOwn)
{
    PopupMenu m;
    m.addItemWithId(1, "plain ticked", true, true);
    m.addItemWithId(2, "icon ticked", true, true);
    // The image is set on the stored item itself. Both items are ticked in the menu, and only the
    // call that draws the second leaves the tick out.
    m.getItems()[1].image = Image(Image::ARGB, 16, 16);
    PopupMenuWindow* w = open(m);
    const auto rows = paintRows(*w);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0].ticked);
    EXPECT_FALSE(rows[1].ticked) << "the icon gets a frame instead";
}

using MenuResult = MenuFixture;

TEST_F(MenuResult, OneResultForEveryWayAMenuEnds)
{
    // act ends the menu in one particular way, and results holds everything the callback may
    // receive from it.
    struct Case {
        const char* name;
        std::function<void(MenuFixture&, PopupMenuWindow&)> act;
        std::vector<int> results;
    };
    const Case cases[] = {
        {"Return", [](MenuFixture& f, PopupMenuWindow&) { f.window->key(KeyPress::downKey); f.window->key(KeyPress::returnKey); }, {1}},
        {"Escape", [](MenuFixture& f, PopupMenuWindow&) { f.window->key(KeyPress::escapeKey); }, {0}},
        {"click outside", [](MenuFixture& f, PopupMenuWindow&) { f.window->click(300, 500); }, {0}},
        {"owner deactivated", [](MenuFixture& f, PopupMenuWindow&) { f.window->activate(false); }, {0}},
        {"mouse in a submenu",
         [](MenuFixture&, PopupMenuWindow& w) {
             // "more" is the second row, 28 up to 52, and opens at once. In the submenu, y = 40 is
             // again the second row, with id 11, and that id reaches the callback given for the
             // root menu.
             moveIn(w, 30, 40); // "more"
             PopupMenuWindow* sub = w.getActiveSubMenu();
             ASSERT_NE(sub, nullptr);
             ComponentPeer* peer = sub->getPeer();
             peer->handleMouseMove(20, 40, TestWindow::mods());
             peer->handleMouseDown(0, 20, 40, TestWindow::mods(), 1);
             peer->handleMouseUp(0, 20, 40, TestWindow::mods());
         },
         {11}},
        {"dismiss all", [](MenuFixture&, PopupMenuWindow&) { EXPECT_TRUE(PopupMenu::dismissAllActiveMenus()); }, {0}},
    };
    for (const Case& c : cases) {
        // The cases share one fixture, so what the last one left must go first.
        results.clear();
        PopupMenu m;
        m.addItemWithId(1, "one");
        m.addSubMenu("more", itemsNamed(3, 10), true, false, 0);
        PopupMenuWindow* w = open(m);
        ASSERT_NE(w, nullptr);
        const Component::SafePointer watch(w);
        c.act(*this, *w);
        // Checked before the queue runs, as the result is given at once and only the window's
        // deletion is put off.
        EXPECT_EQ(results, c.results) << c.name;
        EXPECT_TRUE(PopupMenuWindow::getActiveWindows().empty()) << c.name;
        drain();
        EXPECT_EQ(results, c.results) << c.name << ": never a second result";
        EXPECT_EQ(watch.getComponent(), nullptr) << c.name;
        // Undoes the case that deactivates the owner's window, so that the next menu opens under
        // an active one.
        window->activate(true);
    }
    EXPECT_FALSE(PopupMenu::dismissAllActiveMenus()) << "none open";
}

TEST_F(MenuResult, TheActionRunsAfterTheCallbackWithTheMenuHidden)
{
    std::vector<std::string> order;
    PopupMenu m;
    PopupMenuWindow* w = nullptr;
    // Captures w by reference, because it is still null here and gets its value only after the
    // menu has opened.
    m.addItem("act", [&] {
        order.push_back("action");
        EXPECT_FALSE(w->isVisible());
        EXPECT_TRUE(PopupMenuWindow::getActiveWindows().empty());
    });
    PopupMenu::Options o;
    o.targetComponent = &opener;
    m.showMenuAsync(o, [&](int r) { order.push_back("callback " + std::to_string(r)); });
    w = PopupMenuWindow::getActiveWindows().back();
    w->triggerItem(0);
    // No drain is needed, as both calls happen inside triggerItem. The item has no id, hence the
    // 0.
    EXPECT_EQ(order, (std::vector<std::string> {"callback 0", "action"}));
}

TEST_F(MenuResult, DeletingTheOwnerEndsTheMenuWithoutACall)
{
    auto owner = std::make_unique<Component>("owner");
    auto* target = new Component("target");
    owner->addAndMakeVisible(*target);
    target->setBounds(0, 0, 10, 10);
    TestWindow ownerWindow(*owner, 100, 100);
    PopupMenu::Options o;
    o.targetComponent = target;
    itemsNamed(3).showMenuAsync(o, [this](int r) { results.push_back(r); });
    ASSERT_EQ(PopupMenuWindow::getActiveWindows().size(), 1u);
    const Component::SafePointer watch(PopupMenuWindow::getActiveWindows().back());
    // The target goes first, then the component whose window owns the menu. The callback must not
    // run at all, not even with 0, which is what sets this apart from a dismissal.
    delete target;
    owner.reset();
    drain();
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(watch.getComponent(), nullptr);
}

TEST_F(MenuResult, NoOwnerWindowGivesZeroAtOnce)
{
    Component loose("loose");
    PopupMenu::Options o;
    o.targetComponent = &loose;
    itemsNamed(2).showMenuAsync(o, [this](int r) { results.push_back(r); });
    // The component is in no window, so there is nothing to own a menu. The callback has already
    // run when showMenuAsync returns.
    EXPECT_EQ(results, std::vector<int> {0});
    EXPECT_TRUE(PopupMenuWindow::getActiveWindows().empty());
}

TEST_F(MenuResult, AnAreaFindsTheWindowUnderItsCentre)
{
    PopupMenu::Options o;
    o.targetArea = {100, 100, 1, 1};
    PopupMenuWindow* w = open(itemsNamed(2), o);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->getOwnerComponent(), &top);
    EXPECT_EQ(w->getScreenBounds().x, 100);
    // An area is treated like a component: the menu starts just under its bottom edge, 100 + 1.
    EXPECT_EQ(w->getScreenBounds().y, 101);
    EXPECT_EQ(w->getPeer()->getStyleFlags(), 0x100102) << "an owner without a view gives a menu without one";
}

// The open menu as the software renderer paints it, read back by PIL from a PNG.
TEST_F(MenuResult, PilOpensAPictureOfTheOpenMenu)
{
    // Without the recorder the menu is drawn in the default look, whose colours are checked below.
    opener.setLookAndFeel(nullptr);
    PopupMenu::Options o;
    o.scale = 1.5f;
    PopupMenuWindow* w = open(itemsNamed(4), o);
    w->moveHighlight(1);
    w->moveHighlight(1); // the second row
    Image image(Image::ARGB, w->getWidth(), w->getHeight());
    {
        // The inner block ends the Graphics object before the image is encoded.
        Graphics g(image);
        w->paintEntireComponent(g, false);
    }
    const std::vector<std::uint8_t> png = PngFormat(6).encodeImage(image);
    // The three samples are taken at 1.5 pixels per unit: y = 3 is inside the top margin of 6, y =
    // 60 is the middle of the second row and y = 24 the middle of the first.
    const auto judged = lirvo::testing::runPython(R"(
import io, sys
from PIL import Image
im = Image.open(io.BytesIO(sys.stdin.buffer.read())).convert('RGB')
print(im.size[0], im.size[1])
print('%02x%02x%02x' % im.getpixel((30, 3)))
print('%02x%02x%02x' % im.getpixel((20, int(1.5 * (4 + 24 + 12)))))
print('%02x%02x%02x' % im.getpixel((20, int(1.5 * (4 + 12)))))
)",
                                                  std::string(png.begin(), png.end()));
    ASSERT_EQ(judged.exitCode, 0) << judged.err;
    // The height is fixed at (4 * 24 + 8) * 1.5 = 156, while the width depends on the text and is
    // read from the window.
    EXPECT_EQ(judged.out, std::to_string(w->getWidth()) + " 156\n24262d\n4f8cff\n24262d\n")
        << "size, the margin, the highlighted second row, the plain first row";
}

// A native window that only remembers where it is.
class PlacedView : public StubNativeView {
public:
    // A coordinate missing from the options starts at 0.
    explicit PlacedView(const NativeViewOptions& o) : x_(o.x.value_or(0)), y_(o.y.value_or(0)) {}
    std::pair<float, float> getScreenPosition() const override { return {x_, y_}; }
    void setScreenPosition(float x, float y) override
    {
        x_ = x;
        y_ = y;
    }

private:
    float x_, y_;
};

TEST(MenuScreens, AWindowedOwnersMenuKeepsToTheDisplayItOpensOn)
{
    NativeDesktop& desktop = NativeDesktop::getInstance();
    // The display list and the view factory are shared by the whole process, so both are put back
    // at the end.
    const std::vector<Display> before = desktop.getDisplays();
    // Two displays side by side. The main one keeps its lowest 40 pixels out of the usable area,
    // the other its top 30, so a menu placed by the wrong area shows up in the numbers.
    Display left {{0, 0, 1000, 800}, {0, 0, 1000, 760}, 1.0f, true};
    Display right {{1000, 0, 800, 600}, {1000, 30, 800, 570}, 1.0f, false};
    desktop.setDisplays({left, right});
    // The area runs from 990 to 1020, with 10 pixels on the left display and 20 on the right one.
    EXPECT_EQ(desktop.findDisplayForArea({990, 10, 30, 10})->totalArea.x, 1000) << "the larger overlap";
    EXPECT_TRUE(desktop.findDisplayForArea({5000, 5000, 10, 10})->isMain) << "no overlap: the main one";
    EXPECT_EQ(desktop.findDisplayAt({1000, 0})->totalArea.x, 1000) << "left edge inside";
    EXPECT_TRUE(desktop.findDisplayAt({1800, 10})->isMain) << "right edge outside: the main one";
    desktop.setDisplays({right, left});
    EXPECT_EQ(desktop.findMainDisplay()->totalArea.x, 0) << "the one marked main, not the first";
    desktop.setDisplays({});
    EXPECT_EQ(desktop.findDisplayAt({0, 0}), nullptr);
    desktop.setDisplays({left, right});

    // From here on, windows get a native view that can report a position, and so the display they
    // are on can be found.
    NativeView::setFactory([](const NativeViewOptions& o, ComponentPeer&) { return std::make_unique<PlacedView>(o); });
    {
        Component top("top"), target("target");
        top.setBounds(1000, 0, 800, 600);
        // On screen the target is at (1760, 500). That leaves 80 below it but 470 above, counted
        // from the usable area's top at 30.
        target.setBounds(760, 500, 40, 20);
        top.addAndMakeVisible(target);
        top.setVisible(true);
        top.addToDesktop(0);
        ASSERT_NE(top.getPeer()->getNativeView(), nullptr);
        top.getPeer()->setScreenPosition({1000, 0});
        PopupMenu::Options o;
        o.targetComponent = &target;
        PopupMenu m;
        for (int i = 1; i <= 30; ++i)
            m.addItemWithId(i, "entry");
        m.showMenuAsync(o, [](int) {});
        ASSERT_EQ(PopupMenuWindow::getActiveWindows().size(), 1u);
        PopupMenuWindow* w = PopupMenuWindow::getActiveWindows().back();
        // The flag 0x100000, seen in the area test above, is not set here, because this owner does
        // have a native view.
        EXPECT_EQ(w->getPeer()->getStyleFlags(), 0x102);
        const Rectangle<int> b = w->getScreenBounds();
        EXPECT_EQ(b.x, 1800 - b.width) << "pulled in from the right display's edge";
        EXPECT_EQ(b.y, 30) << "above its target, from the top of the user area";
        EXPECT_EQ(b.height, 500 - 30);
        EXPECT_TRUE(w->isScrolling());
        // Ends the menu and runs its deletion before top, which owns it, leaves the block.
        PopupMenu::dismissAllActiveMenus();
        drain();
    }
    NativeView::setFactory({});
    desktop.setDisplays(before);
}

// A new user's way through a long combo box, by keyboard.
TEST(MenuJourney, AThousandEntryComboBoxOpensOnItsEntryAndChoosesByKeys)
{
    Component top("top");
    ComboBox box("box");
    for (int i = 1; i <= 1000; ++i)
        box.addItem("entry " + std::to_string(i), i);
    box.setSelectedId(700, dontSendNotification);
    box.setBounds(10, 10, 150, 24);
    top.addAndMakeVisible(box);
    TestWindow window(top, 400, 600);
    // The point lies inside the box, which covers 10 to 160 across and 10 to 34 down.
    window.click(50, 20);
    ASSERT_EQ(PopupMenuWindow::getActiveWindows().size(), 1u);
    PopupMenuWindow* w = PopupMenuWindow::getActiveWindows().back();
    EXPECT_EQ(w->getHighlightedIndex(), 699);
    ASSERT_TRUE(w->isScrolling());
    // Item rectangles ignore scrolling, so the place in the window is the rectangle's y less the
    // offset, plus the 14 of the up arrow's zone.
    const int top700 = w->getItemRects()[699].y - w->getScrollOffset() + 14;
    EXPECT_GE(top700, 14);
    EXPECT_LE(top700 + 22, w->getHeightInUnits() - 14) << "its entry in view";
    window.key(KeyPress::downKey);
    window.key(KeyPress::returnKey);
    drain();
    // Down went from index 699 to 700, and ids are one more than indices. The box's label has to
    // follow the new id.
    EXPECT_EQ(box.getSelectedId(), 701);
    EXPECT_EQ(box.getLabel().getText(), "entry 701");
    EXPECT_TRUE(PopupMenuWindow::getActiveWindows().empty());
}

} // namespace
