/*
 * Tests how a frame of tabs selects, drags, docks and paints, mostly on two frames side by side in
 * one window. Some tests call the drop target methods directly with a made-up tab drag, others
 * send mouse events through the window. A drop on the centre moves the tab at once, while a drop
 * at an edge is handed to the owner, which here only records it. Tests that read tab positions or
 * window pixels have the window draw a frame first.
 */
#include "pelorin/core/MessageLoop.h"
#include "pelorin/graphics/Graphics.h"
#include "pelorin/gui/tests/GuiHarness.h"
#include "testsupport/GoldenImage.h"
#include "ui/workspace/PanelFrame.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace lirvo {
namespace {

using pelorin::Colour;
using pelorin::Component;
using pelorin::Image;
using SourceDetails = pelorin::DragAndDropTarget::SourceDetails;

struct Panel : Component {
    explicit Panel(Colour c) : colour(c) { setOpaque(true); }
    void paint(pelorin::Graphics& g) override { g.fillAll(colour); }
    Colour colour;
};

// Two frames side by side, 300 x 200 each, inside a drag container in a headless window.
struct Desk : Component, pelorin::DragAndDropContainer {
    Desk()
    {
        for (PanelFrame* frame : {&left, &right}) {
            frame->tabsMovable = true;
            frame->canSplit = true;
            frame->onDockDrop = [this](PanelFrame& target, PanelFrame& source, int index, DockEdge edge) {
                docked.push_back({&target, &source, index, edge});
            };
            frame->onEmpty = [this](PanelFrame& f) { emptied.push_back(&f); };
            frame->tabIcon = [](Component*) -> std::optional<theme::Icon> { return theme::history; };
            addAndMakeVisible(*frame);
        }
        left.setBounds(0, 0, 300, 200);
        right.setBounds(300, 0, 300, 200);
    }
    struct Docked {
        PanelFrame *target, *source;
        int index;
        DockEdge edge;
    };
    PanelFrame left, right;
    std::vector<Docked> docked;
    std::vector<PanelFrame*> emptied;
};

class PanelFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pelorin::MessageLoop::instance().setMessageThread();
        window = std::make_unique<pelorin::testing::TestWindow>(desk, 600, 200);
    }
    void TearDown() override
    {
        // Modal states end while the window still exists. The active frame is cleared because its
        // static pointer would otherwise outlive the frames of the desk.
        pelorin::testing::endAllModalStates();
        window.reset();
        PanelFrame::setActive(nullptr);
    }
    Panel* addPanel(PanelFrame& frame, const std::string& title, Colour c = Colour {0xFF303030})
    {
        panels.push_back(std::make_unique<Panel>(c));
        frame.addTab(title, panels.back().get());
        return panels.back().get();
    }
    SourceDetails tabFrom(PanelFrame& source, int index, int x, int y)
    {
        // The position is relative to the frame that receives the drag, not to the source.
        return {pelorin::Var::makeObject({{"type", "panelTab"}, {"index", index}}), &source, {x, y}};
    }
    Image paintFrame(PanelFrame& frame)
    {
        Image picture(Image::ARGB, frame.getWidth(), frame.getHeight());
        pelorin::Graphics g(picture);
        frame.paintEntireComponent(g, false);
        return picture;
    }

    // Declared before the desk and so destroyed after it, because the frames are given only plain
    // pointers to these panels.
    std::vector<std::unique_ptr<Panel>> panels;
    Desk desk;
    std::unique_ptr<pelorin::testing::TestWindow> window;
};

TEST_F(PanelFrameTest, removingTabsSelectsTheNeighbourAndLeavesNoneWhenEmpty)
{
    // The tabs are A, B, C. Removing the last one while it is current selects its left neighbour,
    // index 1. Removing A selects index 0, now B, whichever tab was current: with C current the
    // selection does not follow C to its new index 1.
    struct Case {
        int current, removed, expected;
    } cases[] = {{2, 2, 1}, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    for (const Case& c : cases) {
        PanelFrame frame;
        // The frame of the previous round is already destroyed here, so no frame refers to the
        // panels being freed.
        panels.clear();
        Panel* a = addPanel(frame, "A");
        Panel* b = addPanel(frame, "B");
        Panel* z = addPanel(frame, "C");
        frame.setCurrentTab(c.current);
        EXPECT_EQ(frame.removeTab(c.removed), std::vector<Component*>({a, b, z})[std::size_t(c.removed)]);
        EXPECT_EQ(frame.getCurrentTab(), c.expected);
        EXPECT_TRUE(frame.getTabComponent(c.expected)->isVisible());
        EXPECT_EQ(a->getParentComponent() == nullptr, c.removed == 0);
    }
    PanelFrame frame;
    Panel* only = addPanel(frame, "Only");
    // Neither 3 nor 5 is a tab here: the removal returns null and tab 0 stays current.
    EXPECT_EQ(frame.removeTab(3), nullptr);
    frame.setCurrentTab(5);
    EXPECT_EQ(frame.getCurrentTab(), 0);
    EXPECT_EQ(frame.removeTab(0), only);
    EXPECT_EQ(frame.getCurrentTab(), -1);
}

TEST_F(PanelFrameTest, theDropTargetFollowsTheEdgeRules)
{
    addPanel(desk.left, "One");
    addPanel(desk.right, "Two");
    // Positions lie in a frame of 300 x 200, so (60, 100) is fx 0.2, fy 0.5 and nearest the left
    // edge. With movable tabs the centre and the bar mean joining as a tab: no edge, but a
    // highlight. Without them both points dock instead, and at the exact centre, where the
    // fractions are 0.5 on either axis, left wins the tie.
    struct Case {
        const char* what;
        bool fromSelf;
        bool movable;
        int x, y;
        DockEdge edge;
        bool highlight;
    } cases[] = {
        {"fx 0.2, fy 0.5", false, true, 60, 100, DockEdge::left, false},
        {"fx 0.5, fy 0.9", false, true, 150, 180, DockEdge::bottom, false},
        {"right edge", false, true, 290, 120, DockEdge::right, false},
        {"top below the bar", false, true, 150, 30, DockEdge::top, false},
        {"exact centre", false, true, 150, 100, DockEdge::none, true},
        {"over the tab bar at the left edge", false, true, 1, 10, DockEdge::none, true},
        {"own only tab over itself", true, true, 40, 100, DockEdge::none, false},
        {"without movable tabs the centre docks at the nearest edge", false, false, 150, 100, DockEdge::left, false},
        {"without movable tabs the bar docks too", false, false, 150, 10, DockEdge::top, false},
    };
    for (const Case& c : cases) {
        desk.right.tabsMovable = c.movable;
        PanelFrame& source = c.fromSelf ? desk.right : desk.left;
        desk.right.itemDragMove(tabFrom(source, 0, c.x, c.y));
        EXPECT_EQ(desk.right.getDropEdge(), c.edge) << c.what;
        EXPECT_EQ(desk.right.isShowingDropHighlight(), c.highlight) << c.what;
        // Leaving clears the edge, so no case starts with what the one before it set.
        desk.right.itemDragExit({});
        EXPECT_EQ(desk.right.getDropEdge(), DockEdge::none);
    }
}

TEST_F(PanelFrameTest, dropsMoveTabsToTheCentreOrAskTheOwnerToDock)
{
    Panel* one = addPanel(desk.left, "One");
    Panel* two = addPanel(desk.left, "Two");
    Panel* three = addPanel(desk.right, "Three");
    // (150, 100) is the exact centre, so Two moves over, is selected and its new frame becomes
    // active. The left frame still holds One and does not report itself empty.
    desk.right.itemDropped(tabFrom(desk.left, 1, 150, 100));
    EXPECT_EQ(desk.right.getNumTabs(), 2);
    EXPECT_EQ(desk.right.getTabComponent(1), two);
    EXPECT_EQ(desk.right.getCurrentTab(), 1);
    EXPECT_EQ(PanelFrame::activeFrame, &desk.right);
    EXPECT_TRUE(desk.emptied.empty());

    // 290 of 300 is at the right edge, so the owner is asked to dock, and One stays in the left
    // frame until the owner moves it.
    desk.right.itemDropped(tabFrom(desk.left, 0, 290, 100));
    ASSERT_EQ(desk.docked.size(), 1u);
    EXPECT_EQ(desk.docked[0].edge, DockEdge::right);
    EXPECT_EQ(desk.docked[0].source, &desk.left);
    EXPECT_EQ(desk.left.getTabComponent(0), one) << "docking is the owner's";

    desk.right.itemDropped(tabFrom(desk.left, 7, 150, 100));
    desk.right.itemDropped(tabFrom(desk.right, 0, 150, 100));
    EXPECT_EQ(desk.right.getNumTabs(), 2) << "a bad index and a drop on its own centre do nothing";
    EXPECT_EQ(desk.right.getTabComponent(0), three);

    desk.left.keepWhenEmpty = true;
    // This takes the last tab of the left frame, which reports itself empty once; keepWhenEmpty
    // does not suppress that call.
    desk.right.itemDropped(tabFrom(desk.left, 0, 150, 100));
    EXPECT_EQ(desk.left.getNumTabs(), 0);
    EXPECT_EQ(desk.emptied, std::vector<PanelFrame*>({&desk.left}));
    EXPECT_FALSE(desk.right.isInterestedInDragSource(
        {pelorin::Var::makeObject({{"type", "media"}, {"index", 0}}), &desk.left, {}}));
}

TEST_F(PanelFrameTest, aSingleTabDragsOnlyWhenTheFrameMayEmpty)
{
    addPanel(desk.left, "Only");
    addPanel(desk.right, "Other");
    window->frame();
    // The refused drag has to come first, as the allowed one takes the tab away. The release at
    // (450, 100) in the window is (150, 100) in the right frame, its centre.
    for (bool keep : {false, true}) {
        desk.left.keepWhenEmpty = keep;
        window->move(30, 12);
        window->press(30, 12);
        window->move(60, 40, pelorin::ModifierKeys::leftButtonModifier);
        // Read while the button is still down, because the release ends the drag.
        EXPECT_EQ(desk.left.hasStartedTabDrag(), keep);
        EXPECT_EQ(desk.isDragAndDropActive(), keep);
        window->move(450, 100, pelorin::ModifierKeys::leftButtonModifier);
        window->release(450, 100);
        pelorin::testing::drain();
    }
    EXPECT_EQ(desk.right.getNumTabs(), 2) << "the kept-when-empty frame gave its tab to the other's centre";
    EXPECT_EQ(desk.emptied, std::vector<PanelFrame*>({&desk.left}));
}

TEST_F(PanelFrameTest, overflowingTabsCollapseToIconsNamedByTheirTooltips)
{
    desk.left.setBounds(0, 0, 150, 200);
    for (const char* title : {"Project", "Effects", "Markers", "Captions"})
        addPanel(desk.left, title);
    desk.left.setCurrentTab(2);
    window->frame();
    ASSERT_TRUE(desk.left.tabsOverflowing());
    const auto& tabs = desk.left.getTabs();
    // Tabs start at 10, a tab reduced to its icon is 30 wide and a gap of 2 follows: 10 + 30 + 2 =
    // 42.
    EXPECT_FLOAT_EQ(tabs[0].x0, 10.0f);
    EXPECT_FLOAT_EQ(tabs[0].x1 - tabs[0].x0, 30.0f);
    EXPECT_FLOAT_EQ(tabs[1].x0, 42.0f);
    EXPECT_GT(tabs[2].x1 - tabs[2].x0, 30.0f) << "the current tab keeps its title";
    window->move(tabs[1].x0 + 5.0f, 12.0f);
    EXPECT_EQ(desk.left.getTooltip(), "Effects");
    window->move(tabs[1].x0 + 5.0f, 40.0f);
    EXPECT_EQ(desk.left.getTooltip(), "");
    desk.left.setBounds(0, 0, 600, 200);
    window->frame();
    EXPECT_FALSE(desk.left.tabsOverflowing());
    window->move(15.0f, 12.0f);
    EXPECT_EQ(desk.left.getTooltip(), "") << "tabs that show their titles need no tooltip";
}

TEST_F(PanelFrameTest, aPressInsideAPanelMakesItsFrameActive)
{
    addPanel(desk.left, "Left");
    addPanel(desk.right, "Right");
    PanelFrame::setActive(&desk.left);
    window->frame();
    // Reads a pixel in the underline, in row 23 and 10 to the right of the first tab's start. Tab
    // positions are relative to the frame, so getX turns them into window coordinates.
    const auto underline = [&](PanelFrame& f) {
        const auto& tab = f.getTabs()[0];
        return window->image().getPixelAt(f.getX() + int(tab.x0) + 10, 23).getARGB();
    };
    EXPECT_EQ(underline(desk.left), 0xFF2D8CEBu);
    EXPECT_EQ(underline(desk.right), 0xFF6A6A6Au);
    // (450, 120) lies in the panel and not on the tab bar, so the frame has to notice a press that
    // lands on its child.
    window->click(450, 120);
    window->frame();
    EXPECT_EQ(PanelFrame::activeFrame, &desk.right);
    EXPECT_EQ(underline(desk.left), 0xFF6A6A6Au);
    EXPECT_EQ(underline(desk.right), 0xFF2D8CEBu);
    // Column 300 is the first of the right frame and 299 the last of the left one, so the outline
    // belongs to the right frame alone.
    EXPECT_EQ(window->image().getPixelAt(300, 150).getARGB(), 0xFF2D8CEBu) << "the blue outline moved";
    EXPECT_NE(window->image().getPixelAt(299, 150).getARGB(), 0xFF2D8CEBu);
}

TEST_F(PanelFrameTest, picturesOfItsStates)
{
    // A sheet of frames 200 x 120: active, inactive, overflowing, the four drop edges and the centre highlight.
    const int w = 200, h = 120;
    Image sheet(Image::ARGB, w * 4, h * 2);
    pelorin::Graphics g(sheet);
    const auto draw = [&](PanelFrame& frame, int cell) {
        const Image picture = paintFrame(frame);
        // Four cells to a row: cell 3 goes to (600, 0) and cell 4 to (0, 120).
        g.drawImageAt(picture, (cell % 4) * w, (cell / 4) * h);
    };
    const auto make = [&](int width) {
        auto frame = std::make_unique<PanelFrame>();
        frame->tabsMovable = frame->canSplit = true;
        frame->onDockDrop = [](PanelFrame&, PanelFrame&, int, DockEdge) {};
        frame->tabIcon = [](Component*) -> std::optional<theme::Icon> { return theme::marker; };
        frame->setBounds(0, 0, width, h);
        addPanel(*frame, "Markers");
        addPanel(*frame, "History");
        return frame;
    };
    auto active = make(w);
    PanelFrame::setActive(active.get());
    draw(*active, 0);
    auto inactive = make(w);
    draw(*inactive, 1);
    auto overflowing = make(w);
    for (const char* title : {"Captions", "Export Queue", "Effects"})
        addPanel(*overflowing, title);
    // With Markers and History added first, index 3 is Export Queue, the fourth of five tabs.
    overflowing->setCurrentTab(3);
    draw(*overflowing, 2);
    auto other = make(w);
    // Cells 3 to 7 show left, right, top, bottom and centre in this order; (20, 70), for example,
    // is a tenth of the width from the left edge.
    const std::pair<int, int> points[] = {{20, 70}, {190, 70}, {100, 30}, {100, 115}, {100, 70}};
    for (int i = 0; i < 5; ++i) {
        auto target = make(w);
        target->itemDragMove(tabFrom(*other, 0, points[i].first, points[i].second));
        draw(*target, 3 + i);
    }
    // One comparison covers all eight cells, so a change in how one state is painted shows up
    // here.
    EXPECT_EQ(testing::compareWithGolden(sheet, "ui/workspace/panel-frame-states"), "");
}

} // namespace
} // namespace lirvo
