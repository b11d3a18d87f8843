/*
 * Drives a window with synthetic mouse input and compares what components and listeners record,
 * mostly as whole logs, so a missing, extra or misplaced callback fails the test. A component that
 * takes a press holds the mouse until the last button is released, and enter and exit wait for
 * that. The pointer position carries over from call to call, so the fixture starts each of its
 * tests from a known place with an empty log. The closing test checks the arithmetic of MouseEvent
 * without a window.
 */
#include "GuiHarness.h"
#include "Logging.h"

#include "pelorin/gui/ModalComponentManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace pelorin;
using namespace pelorin::testing;

namespace {

// Logs every mouse callback as "name.kind clicks dragged" with the event's position.
struct Spot : Component {
    Spot(std::string name, Log& log) : Component(std::move(name)), log_(log) {}
    void mouseEnter(const MouseEvent& e) override { note("enter", e); }
    void mouseExit(const MouseEvent& e) override { note("exit", e); }
    void mouseMove(const MouseEvent& e) override { note("move", e); }
    void mouseDown(const MouseEvent& e) override
    {
        // Logged before onDown runs, since onDown may remove the window and the entry has to come
        // first.
        note("down", e);
        if (onDown)
            onDown();
    }
    void mouseDrag(const MouseEvent& e) override { note("drag", e); }
    void mouseUp(const MouseEvent& e) override { note("up", e); }
    void mouseDoubleClick(const MouseEvent& e) override { note("double", e); }
    void mouseWheelMove(const MouseEvent& e, const MouseWheelDetails& w) override
    {
        // Calling the base is what passes the wheel on to the parent; returning without it would
        // swallow the event unseen.
        if (!takesWheel) {
            Component::mouseWheelMove(e, w);
            return;
        }
        // The delta is cut to a whole number: 2.0 logs as 2, and a fraction below 1 would log as
        // 0.
        log_.push_back(getName() + ".wheel " + std::to_string(e.x) + "," + std::to_string(e.y) + " "
                       + std::to_string(int(w.deltaY)));
    }
    bool takesWheel = false;
    std::function<void()> onDown;
    MouseEvent last;

private:
    void note(const char* kind, const MouseEvent& e)
    {
        // Keeps the latest event of whichever kind, so tests can check positions that the log
        // leaves out.
        last = e;
        log_.push_back(getName() + "." + kind + " " + std::to_string(e.numberOfClicks) + (e.mouseWasDragged ? " dragged" : ""));
    }
    Log& log_;
};

struct Watcher : MouseListener {
    Watcher(std::string name, Log& log) : name_(std::move(name)), log_(log) {}
    // Logs the event's component and not the one the listener is registered on, so a listener on
    // root still reports "left".
    void mouseDown(const MouseEvent& e) override { log_.push_back(name_ + " saw down on " + e.eventComponent->getName()); }

private:
    std::string name_;
    Log& log_;
};

struct MouseFixture : ::testing::Test {
    Log log;
    Spot root {"root", log}, left {"left", log}, right {"right", log};
    std::unique_ptr<TestWindow> window;

    void SetUp() override
    {
        // left covers x 0 to 49 and right x 50 to 99, both for y 0 to 49. The lower half of root
        // stays bare.
        left.setBounds({0, 0, 50, 50});
        right.setBounds({50, 0, 50, 50});
        root.addAndMakeVisible(left);
        root.addAndMakeVisible(right);
        window = std::make_unique<TestWindow>(root, 100, 100);
        // Parks the pointer on the bare part of root and then drops what that logged. This is why
        // the logs of later moves onto a child begin with root.exit.
        window->move(90, 90);
        log.clear();
    }
    void TearDown() override
    {
        window.reset();
        Component::clearKeyboardFocus();
    }
};

using MouseDispatch = MouseFixture;

TEST_F(MouseDispatch, EnterAndExitFollowThePointer)
{
    window->move(10, 10);
    window->move(60, 10);
    window->move(61, 11);
    // Arriving on a new component gives exit, enter and move from a single pointer move. The step
    // from 60 to 61 stays inside right and adds just one more move.
    EXPECT_EQ(log, (Log {"root.exit 1", "left.enter 1", "left.move 1", "left.exit 1", "right.enter 1", "right.move 1",
                         "right.move 1"}));
    EXPECT_TRUE(right.isMouseOver());
    // With true, children count as well: the pointer is over right, so root answers true for the
    // tree and false for itself.
    EXPECT_TRUE(root.isMouseOver(true));
    EXPECT_FALSE(root.isMouseOver(false));
    log.clear();
    window->peer().handleMouseExit();
    EXPECT_EQ(log, (Log {"right.exit 1"}));
    EXPECT_FALSE(right.isMouseOver());
}

TEST_F(MouseDispatch, TheDraggedFlagNeedsMoreThanTwoPixels)
{
    window->move(10, 10);
    window->press(10, 10);
    log.clear();
    // Distances from the press are 2 across, 2 down, 2.1 across, then 0. The third sets the flag,
    // and it stays set when the pointer returns to the start.
    window->move(12, 10);
    window->move(10, 12);
    window->move(12.1f, 10);
    window->move(10, 10);
    window->release(10, 10);
    EXPECT_EQ(log, (Log {"left.drag 1", "left.drag 1", "left.drag 1 dragged", "left.drag 1 dragged", "left.up 1 dragged"}));
    EXPECT_NEAR(left.last.getDistanceFromDragStart(), 0.0f, 1e-6);
}

TEST_F(MouseDispatch, TheHolderKeepsTheMouseAcrossSiblingsAndOneOfTwoButtonsSendsNoUp)
{
    window->move(10, 10);
    window->press(10, 10);
    window->move(70, 10);
    // A second button pressed and released during the hold adds no entry. The hold lasts until
    // button 0, the last one down, is released.
    window->press(70, 10, 1);
    window->release(70, 10, 1);
    EXPECT_TRUE(left.isMouseButtonDown());
    window->release(70, 10, 0);
    // The exit and enter after the release still carry the press's dragged flag.
    EXPECT_EQ(log, (Log {"root.exit 1", "left.enter 1", "left.move 1", "left.down 1", "left.drag 1 dragged",
                         "left.up 1 dragged", "left.exit 1 dragged", "right.enter 1 dragged"}));
    EXPECT_FALSE(left.isMouseButtonDown());
    // left lies at root's origin, so 70 is the same in both spaces. It is past left's width of 50:
    // the holder's positions are not clamped to its bounds.
    EXPECT_EQ(left.last.position.x, 70.0f);
}

// A press that opens a menu or a dialog can lose its release to the new window; the first click in that
// window must still arrive, and the old window's next click too.
TEST_F(MouseDispatch, APressInAnotherWindowEndsAHoldWhoseReleaseWasLost)
{
    Spot other("other", log);
    TestWindow second(other, 80, 40);
    window->move(10, 10);
    // This button is never released, which stands for the lost release.
    window->press(10, 10, 1);
    log.clear();
    second.move(20, 20);
    second.press(20, 20);
    second.release(20, 20);
    // left gets an exit but no up, and the other component gets a complete click of its own.
    EXPECT_EQ(log, (Log {"left.exit 1", "other.enter 1", "other.move 1", "other.down 1", "other.up 1"}));
    EXPECT_FALSE(left.isMouseButtonDown());
    log.clear();
    window->move(10, 10);
    window->press(10, 10);
    window->release(10, 10);
    EXPECT_EQ(log, (Log {"other.exit 1", "left.enter 1", "left.move 1", "left.down 1", "left.up 1"}));
}

TEST_F(MouseDispatch, ClickCountsGiveOneDoubleClick)
{
    window->move(10, 10);
    log.clear();
    // The click count is handed in with the press. The double callback comes at exactly 2, between
    // down and up, so a triple click does not send a second one. The up repeats the count although
    // release() is not given it.
    const std::vector<std::pair<int, Log>> cases = {
        {1, {"left.down 1", "left.up 1"}},
        {2, {"left.down 2", "left.double 2", "left.up 2"}},
        {3, {"left.down 3", "left.up 3"}},
    };
    for (const auto& [clicks, expected] : cases) {
        log.clear();
        window->press(10, 10, 0, 0, clicks);
        window->release(10, 10);
        EXPECT_EQ(log, expected) << clicks;
    }
}

TEST_F(MouseDispatch, ListenersHearEachEventOncePerLevel)
{
    Watcher own("own", log), nested("nested", log), plain("plain", log);
    left.addMouseListener(&own, false);
    root.addMouseListener(&nested, true);
    root.addMouseListener(&plain, false);
    left.addMouseListener(&nested, false); // registered on two levels: heard on both
    left.addMouseListener(&left, true);    // the target itself is never called twice
    window->move(10, 10);
    log.clear();
    window->press(10, 10);
    window->release(10, 10);
    // The two equal lines are one listener called for left and again for root. plain is registered
    // on root without nested events, so a press on left does not reach it.
    EXPECT_EQ(log, (Log {"left.down 1", "own saw down on left", "nested saw down on left", "nested saw down on left",
                         "left.up 1"}));
    // The watchers are locals and die before the fixture's components, so they are taken off
    // first.
    left.removeMouseListener(&own);
    left.removeMouseListener(&nested);
    root.removeMouseListener(&nested);
    root.removeMouseListener(&plain);
}

TEST_F(MouseDispatch, APressMovesTheFocusToTheNearestComponentThatWantsIt)
{
    Spot inner("inner", log);
    inner.setBounds({5, 5, 10, 10});
    left.addAndMakeVisible(inner);
    left.setWantsKeyboardFocus(true);
    // The point (8, 8) hits inner, which does not want the focus, so it goes up one level to left.
    window->click(8, 8);
    EXPECT_EQ(Component::getCurrentlyFocusedComponent(), &left);
    left.setWantsKeyboardFocus(false);
    window->click(8, 8);
    EXPECT_EQ(Component::getCurrentlyFocusedComponent(), nullptr) << "nobody wants it: cleared";
    left.setWantsKeyboardFocus(true);
    left.grabKeyboardFocus();
    // With this off, a press on right leaves the focus with left, where the click above that found
    // nobody cleared it.
    right.setMouseClickGrabsKeyboardFocus(false);
    window->click(70, 8);
    EXPECT_EQ(Component::getCurrentlyFocusedComponent(), &left);
}

TEST_F(MouseDispatch, AWindowDeletedInsideMouseDownSendsNothingMore)
{
    Watcher after("after", log);
    root.addMouseListener(&after, true);
    left.onDown = [&] { root.removeFromDesktop(); };
    window->move(10, 10);
    log.clear();
    // The click count of 2 would bring a double callback after the down if the window were still
    // there. The listener still hears the down already under way.
    window->peer().handleMouseDown(0, 10, 10, {}, 2);
    EXPECT_EQ(log, (Log {"left.down 2", "after saw down on left"}));
    EXPECT_FALSE(root.isOnDesktop());
    root.removeMouseListener(&after);
}

TEST_F(MouseDispatch, TheWheelGoesToTheComponentUnderThePointerOrItsParent)
{
    root.takesWheel = true;
    // The pointer is over right, which declines, so root logs 60 in its own space. Once right
    // takes the wheel, the same point is 60 - 50 = 10.
    window->wheel(60, 20, 2.0f);
    EXPECT_EQ(log.back(), "root.wheel 60,20 2") << "passed up in the parent's space";
    right.takesWheel = true;
    window->wheel(60, 20, -1.0f);
    EXPECT_EQ(log.back(), "right.wheel 10,20 -1");
    root.setEnabled(false);
    // right declines again, so the event would go up to root, which wants it but is now disabled.
    right.takesWheel = false;
    log.clear();
    window->wheel(60, 20, 1.0f);
    EXPECT_TRUE(log.empty()) << "a disabled parent takes nothing";
}

TEST_F(MouseDispatch, TheCursorComesFromTheHolderOrTheHoveredComponent)
{
    left.setMouseCursor(0);  // the parent's kind
    root.setMouseCursor(7);  // pointing hand
    right.setMouseCursor(9); // west-east
    window->move(10, 10);
    // Kind 0 makes left use its parent's kind, 7, which maps to cursor 1.
    EXPECT_EQ(window->peer().getCurrentCursor(), 1);
    window->move(60, 10);
    EXPECT_EQ(window->peer().getCurrentCursor(), 5);
    right.setMouseCursor(15);
    EXPECT_EQ(window->peer().getCurrentCursor(), 7) << "changed under the mouse";
    window->move(10, 10);
    window->press(10, 10);
    window->move(60, 10);
    // The pointer is now over right, whose cursor would be 7, but left still holds the mouse. The
    // release then hands the choice to right.
    window->peer().updateMouseCursor();
    EXPECT_EQ(window->peer().getCurrentCursor(), 1) << "the holder decides while the button is down";
    window->release(60, 10);
    EXPECT_EQ(window->peer().getCurrentCursor(), 7);
    // Pairs of kind and expected cursor. 17 and -1 lie just outside the range 0 to 16 and give 0.
    const std::vector<std::pair<int, int>> table = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 2}, {5, 9}, {6, 3}, {7, 1},
                                                    {8, 4}, {9, 5}, {10, 6}, {11, 3}, {12, 7}, {13, 8}, {14, 8},
                                                    {15, 7}, {16, 10}, {17, 0}, {-1, 0}};
    for (const auto& [kind, cursor] : table)
        EXPECT_EQ(ComponentPeer::cursorForKind(kind), cursor) << kind;
}

TEST(MouseEvents, PositionsTruncateAndConvertBothWays)
{
    Component parent, child;
    child.setBounds({20, 30, 40, 40});
    child.setTransform(AffineTransform::rotation(0.3f));
    parent.addAndMakeVisible(child);
    const MouseEvent e({10.7f, -3.2f}, ModifierKeys(1), &child, &child, 1.0, {10.7f, -3.2f}, 0.5, 1, false);
    EXPECT_EQ(e.x, 10);
    // Cut towards zero: -3.2 gives -3, where rounding down would give -4.
    EXPECT_EQ(e.y, -3);
    EXPECT_EQ(e.getDistanceFromDragStart(), 0.0f);
    const MouseEvent up = e.getEventRelativeTo(&parent);
    // The rotation applies in the child's own space first; the child's position (20, 30) is added
    // after it, in the checks below.
    const Point<float> expected = AffineTransform::rotation(0.3f).transformPoint(Point<float> {10.7f, -3.2f});
    EXPECT_NEAR(up.position.x, expected.x + 20, 1e-4);
    EXPECT_NEAR(up.position.y, expected.y + 30, 1e-4);
    EXPECT_EQ(up.x, int(up.position.x));
    // Converting changes the component the event is expressed for but keeps the one it came from.
    EXPECT_EQ(up.eventComponent, &parent);
    EXPECT_EQ(up.originatingComponent, &child);
    EXPECT_EQ(up.mods, ModifierKeys(1));
    const MouseEvent back = up.getEventRelativeTo(&child);
    EXPECT_NEAR(back.position.x, 10.7f, 1e-4);
    EXPECT_NEAR(back.mouseDownPosition.y, -3.2f, 1e-4);
    // Null means no conversion, so the position stays the same.
    const MouseEvent same = e.getEventRelativeTo(nullptr);
    EXPECT_EQ(same.position, e.position);

    // Positions past the int range, or lost to a degenerate transform, are pinned, not undefined.
    const struct {
        float x, y;
        int expectedX, expectedY;
    } extremes[] = {
        {1e20f, -1e20f, std::numeric_limits<int>::max(), std::numeric_limits<int>::min()},
        {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 0,
         std::numeric_limits<int>::max()},
        {-2147483520.0f, 2147483520.0f, -2147483520, 2147483520},
    };
    // 2147483520 is the largest float below 2 to the power 31, so that row has to pass unchanged.
    // The values of 1e20 and infinity stop at the int limits, and NaN becomes 0.
    for (const auto& c : extremes) {
        const MouseEvent far({c.x, c.y}, {}, &child, &child, 0, {}, 0, 1, false);
        EXPECT_EQ(far.x, c.expectedX) << c.x;
        EXPECT_EQ(far.y, c.expectedY) << c.y;
    }
}

} // namespace
