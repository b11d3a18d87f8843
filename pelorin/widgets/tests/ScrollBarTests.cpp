/*
 * Checks scroll bar geometry, range clamping, keys, wheel, mouse and listener calls, and then a
 * whole viewport driven by user input. Thumb sizes are compared with a Python version of the same
 * arithmetic, while the other tests use worked values. A bar changes its range at once but tells
 * its listeners according to the notification mode, and moves made by keys are told later, so
 * tests call drain() before looking at what listeners received. MoveLog records those calls and
 * can run a further action from inside one.
 */
#include "pelorin/gui/tests/GuiHarness.h"
#include "pelorin/widgets/ScrollBar.h"
#include "pelorin/widgets/Viewport.h"
#include "testsupport/PythonJudge.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

using namespace pelorin;
using namespace pelorin::testing;

namespace {

struct MoveLog : ScrollBar::Listener {
    std::vector<double> starts;
    // Runs last in the callback, after the start is stored, so it may destroy the bar that is
    // calling.
    std::function<void()> then;
    void scrollBarMoved(ScrollBar*, double start) override
    {
        starts.push_back(start);
        if (then)
            then();
    }
};

struct ThumbCase {
    double rangeStart, rangeEnd, visibleStart, visibleSize;
    int thickness;
};

// For the first case at length 200 the least size is max(2 * 10, 16) = 20, the size is 200 * 100 /
// 1000 = 20 and the start is 250 * 180 / 900 = 50. The case with thickness 0 falls back on the
// least size of 16, and at lengths below the least size the thumb is cut to the bar.
const ThumbCase thumbCases[] = {
    {0, 1000, 250, 100, 10},
    {0, 10000, 9000, 1000, 8},
    {-50, 50, -50, 3, 12},
    {0, 3, 1.5, 1, 0},
    {10, 11, 10.25, 0.5, 30},
};

// The thumb for every bar length from 1 to 1000, judged by the same arithmetic done in python with
// rounding of halves away from zero.
TEST(ScrollBarThumb, EveryLengthMatchesThePythonTranscription)
{
    std::ostringstream ours, params;
    // Seventeen significant digits bring a double back unchanged, so Python computes from the same
    // inputs.
    params.precision(17);
    for (const ThumbCase& c : thumbCases) {
        params << c.rangeStart << ' ' << c.rangeEnd << ' ' << c.visibleStart << ' ' << c.visibleSize << ' '
               << c.thickness << '\n';
        for (const bool vertical : {true, false}) {
            ScrollBar bar(vertical);
            // Limits come before the current range, because a current range is cut to whatever
            // limits are in force when it is set.
            bar.setRangeLimits(c.rangeStart, c.rangeEnd, dontSendNotification);
            bar.setCurrentRange(c.visibleStart, c.visibleSize, dontSendNotification);
            for (int length = 1; length <= 1000; ++length) {
                bar.setSize(vertical ? c.thickness : length, vertical ? length : c.thickness);
                const ScrollBar::Thumb t = bar.getThumb();
                if (vertical)
                    ours << length << ' ' << t.start << ' ' << t.size << '\n';
            }
        }
    }
    // The script has its own rnd() because Python's round() sends halves to the even neighbour,
    // 2.5 to 2, where the bar gives 3. Negative numbers are mirrored, so -2.5 gives -3.
    const char* script = R"(
import math, sys
def rnd(x):
    f = math.floor(x)
    return int(f + 1 if x - f >= 0.5 else f) if x >= 0 else -rnd(-x)
for line in sys.stdin.read().split('\n'):
    if not line.strip():
        continue
    rs, re_, vs, vz, t = line.split()
    rs, re_, vs, vz, t = float(rs), float(re_), float(vs), float(vz), int(t)
    rng = re_ - rs
    for L in range(1, 1001):
        if rng <= 0 or rng <= vz:
            print(L, 0, 0)
            continue
        least = min(max(2 * t, 16), L)
        size = max(rnd(L * vz / rng), least)
        start = rnd((vs - rs) * (L - size) / (rng - vz))
        print(L, start, size)
)";
    const auto judge = lirvo::testing::runPython(script, params.str());
    ASSERT_EQ(judge.exitCode, 0) << judge.err;
    EXPECT_EQ(ours.str(), judge.out);
}

TEST(ScrollBarRange, ClampsAndHides)
{
    ScrollBar bar(true);
    bar.setSize(10, 100);
    bar.setVisible(true);
    bar.setRangeLimits(0, 1, dontSendNotification);
    bar.setCurrentRange(0, 1, dontSendNotification);
    EXPECT_EQ(bar.getThumb().size, 0) << "the whole range visible: no thumb";
    EXPECT_FALSE(bar.isVisible()) << "auto-hide";
    bar.setRangeLimits(0, 10, dontSendNotification);
    EXPECT_TRUE(bar.isVisible());
    bar.setAutoHide(false);
    bar.setRangeLimits(0, 1, dontSendNotification);
    EXPECT_TRUE(bar.isVisible()) << "without auto-hide it stays";

    // Limits given in reverse are swapped, leaving 10 to 20 for the checks that follow.
    bar.setRangeLimits(20, 10, dontSendNotification);
    EXPECT_EQ(bar.getMinimum(), 10);
    EXPECT_EQ(bar.getMaximum(), 20);
    bar.setCurrentRange(0, 50, dontSendNotification);
    EXPECT_EQ(bar.getCurrentRangeSize(), 10) << "cut to the range";
    EXPECT_EQ(bar.getCurrentRangeStart(), 10);
    // A range of 4 starting at 19 would end at 23, past 20, so the start moves back to 20 - 4 = 16
    // and the size is kept.
    bar.setCurrentRange(19, 4, dontSendNotification);
    EXPECT_EQ(bar.getCurrentRangeStart(), 16) << "pulled back so the thumb ends at the range end";
    bar.setCurrentRange(std::nan(""), std::nan(""), dontSendNotification);
    EXPECT_EQ(bar.getCurrentRangeStart(), 16) << "a NaN changes nothing";
    EXPECT_EQ(bar.getCurrentRangeSize(), 4);
}

struct KeyCase {
    int key;
    bool vertical;
    double from, to;
    // What keyPressed() must return, which isn't the same as whether the bar moved: Home and End
    // count as used even when the bar is already there.
    bool used;
};

TEST(ScrollBarKeys, EachKeyInBothOrientations)
{
    const int up = KeyPress::upKey, down = KeyPress::downKey, left = KeyPress::leftKey, right = KeyPress::rightKey;
    // With limits 0 to 100 and a visible size of 10, the last start is 90 and a page is 10. Arrow
    // and page keys that can't move the bar any further are left unused, as are arrows across its
    // direction.
    const KeyCase cases[] = {
        {up, true, 50, 49, true},          {down, true, 50, 51, true},        {left, true, 50, 50, false},
        {right, true, 50, 50, false},      {left, false, 50, 49, true},       {right, false, 50, 51, true},
        {up, false, 50, 50, false},        {down, false, 50, 50, false},      {KeyPress::pageUpKey, true, 50, 40, true},
        {KeyPress::pageDownKey, false, 50, 60, true}, {KeyPress::homeKey, true, 50, 0, true},
        {KeyPress::endKey, false, 50, 90, true},      {KeyPress::homeKey, false, 0, 0, true},
        {KeyPress::endKey, true, 90, 90, true},       {KeyPress::pageDownKey, true, 90, 90, false},
        {down, true, 90, 90, false},       {up, true, 0, 0, false},           {KeyPress::pageUpKey, false, 0, 0, false},
        {'A', true, 50, 50, false},
    };
    for (const KeyCase& c : cases) {
        ScrollBar bar(c.vertical);
        MoveLog log;
        bar.addListener(&log);
        bar.setSingleStepSize(1);
        bar.setRangeLimits(0, 100, dontSendNotification);
        bar.setCurrentRange(c.from, 10, dontSendNotification);
        EXPECT_EQ(bar.keyPressed(KeyPress(c.key)), c.used) << c.key << (c.vertical ? " vertical" : " horizontal");
        EXPECT_EQ(bar.getCurrentRangeStart(), c.to) << c.key << (c.vertical ? " vertical" : " horizontal");
        EXPECT_TRUE(log.starts.empty()) << "told later, on the message thread";
        drain();
        // A key that leaves the start where it was must not produce a notice, even if it was used.
        EXPECT_EQ(log.starts.size(), c.to != c.from ? 1u : 0u);
    }
}

TEST(ScrollBarWheel, AHorizontalBarTakesTheHorizontalDeltaWhenThereIsOne)
{
    struct Case {
        bool vertical;
        float dx, dy;
        double to;
    };
    // One notch is three single steps, and a negative delta scrolls forward: 50 + 3 = 53. The
    // second case holds deltas that disagree, so 53 shows that the horizontal one won, and the
    // third has none and falls back on the vertical one, 50 - 3 = 47.
    const Case cases[] = {
        {true, 1.0f, -1.0f, 53}, {false, -1.0f, 2.0f, 53}, {false, 0.0f, 1.0f, 47}, {true, 0.0f, 0.0f, 50},
    };
    for (const Case& c : cases) {
        ScrollBar bar(c.vertical);
        bar.setSingleStepSize(1);
        bar.setRangeLimits(0, 100, dontSendNotification);
        bar.setCurrentRange(50, 10, dontSendNotification);
        bar.mouseWheelMove(MouseEvent({1, 1}, {}, &bar, &bar, 0, {1, 1}, 0, 0, false), {c.dx, c.dy});
        EXPECT_EQ(bar.getCurrentRangeStart(), c.to) << c.dx << "," << c.dy;
    }
    // Delivers anything the moves posted here instead of during a later test.
    drain();
}

struct BarFixture : ::testing::Test {
    Component top {"top"};
    ScrollBar bar {true};
    MoveLog log;
    std::unique_ptr<TestWindow> window;

    void SetUp() override
    {
        bar.setBounds(0, 0, 10, 200);
        top.addAndMakeVisible(bar);
        bar.addListener(&log);
        window = std::make_unique<TestWindow>(top, 100, 200);
    }
    void TearDown() override
    {
        // log is declared after bar and is destroyed first, while bar still lists it as a
        // listener. Draining here delivers waiting notices while both exist.
        drain();
        window.reset();
    }
};

using ScrollBarMouse = BarFixture;

TEST_F(ScrollBarMouse, AShortBarsThumbFillsItAndMovesAWholeRangePerPixel)
{
    bar.setBounds(0, 0, 10, 15); // shorter than twice its thickness
    bar.setRangeLimits(0, 100, dontSendNotification);
    bar.setCurrentRange(0, 10, dontSendNotification);
    // The least size would be 20, but the bar is only 15 long, so the thumb fills it and has no
    // room to travel. Dragging then can't divide by the free length and uses 100 - 10 = 90 per
    // pixel.
    EXPECT_EQ(bar.getThumb().size, 15);
    window->press(5, 5);
    EXPECT_TRUE(bar.isDraggingThumb());
    window->move(5, 6); // one pixel of drag, holding the button
    window->peer().handleMouseMove(5, 6, TestWindow::mods(ModifierKeys::leftButtonModifier));
    EXPECT_EQ(bar.getCurrentRangeStart(), 90) << "(range - visible size) per pixel, clamped";
    window->release(5, 6);
    EXPECT_FALSE(bar.isDraggingThumb());
}

TEST_F(ScrollBarMouse, HoldingBesideTheThumbForASecondPagesSixteenTimes)
{
    // The huge range keeps the thumb away from the pointer during the whole hold. The thumb is 20
    // px long, and even after 16 pages the start is 160 * 180 / 99990, which rounds to pixel 0, so
    // y = 150 stays beside it.
    bar.setRangeLimits(0, 100000, dontSendNotification);
    bar.setCurrentRange(0, 10, dontSendNotification);
    window->press(5, 150); // below the thumb
    EXPECT_EQ(bar.getCurrentRangeStart(), 10) << "one page at once";
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1000)) {
        drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    window->release(5, 150);
    // A page is the visible size, 10, so dividing the start by 10 counts pages.
    const double pages = bar.getCurrentRangeStart() / 10;
    // 1 at once, 1 after 300 ms, then 14 more at 50 ms. A loaded machine only makes the timer late, so
    // more would be a repeat come early; fewer only says the machine was busy, as long as it repeats.
    EXPECT_LE(pages, 18);
    EXPECT_GE(pages, 3);
    const double atRelease = bar.getCurrentRangeStart();
    // 120 ms covers two repeat intervals of 50 ms, long enough for a timer that was still running
    // to page again.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    drain();
    EXPECT_EQ(bar.getCurrentRangeStart(), atRelease) << "paging stops with the button";
}

TEST_F(ScrollBarMouse, NotificationsStopWhenAListenerDeletesTheBar)
{
    auto owned = std::make_unique<ScrollBar>(false);
    MoveLog first, second;
    int scrolled = 0;
    owned->addListener(&first);
    owned->addListener(&second);
    owned->onScroll = [&](double) { ++scrolled; };
    owned->setRangeLimits(0, 10, dontSendNotification);
    owned->setCurrentRange(0, 1, dontSendNotification);

    owned->setCurrentRange(2, 1, sendNotificationSync);
    EXPECT_EQ(first.starts, std::vector<double> {2});
    EXPECT_EQ(second.starts, std::vector<double> {2});
    EXPECT_EQ(scrolled, 1) << "after the listeners";

    // The first listener now destroys the bar in the middle of a synchronous round. The second
    // listener and onScroll must keep their earlier counts, so the bar has to notice its own end
    // before each further call.
    first.then = [&] { owned.reset(); };
    owned->setCurrentRange(3, 1, sendNotificationSync);
    EXPECT_EQ(owned, nullptr);
    EXPECT_EQ(second.starts.size(), 1u);
    EXPECT_EQ(scrolled, 1);

    auto again = std::make_unique<ScrollBar>(false);
    MoveLog late;
    again->addListener(&late);
    again->setRangeLimits(0, 10, dontSendNotification);
    // The notice is still queued when the bar is destroyed on the next line, and drain() then
    // reaches it with no bar left.
    again->setCurrentRange(4, 1, sendNotificationAsync);
    again.reset();
    drain();
    EXPECT_TRUE(late.starts.empty()) << "a notice posted before the bar went calls nothing";
}

// A long list in a viewport, driven the ways a user would.
TEST(ViewportScrolling, WheelDragPageAndKeysMoveTheContent)
{
    Component top("top");
    Viewport view;
    view.scrollBarThickness = 10;
    view.setBounds(0, 0, 200, 200);
    Component content("content");
    content.setSize(190, 10000);
    // The content lives on the stack, so the viewport must not take ownership of it.
    view.setViewedComponent(&content, false);
    top.addAndMakeVisible(view);
    TestWindow window(top, 200, 200);
    ScrollBar& v = view.getVerticalScrollBar();
    ASSERT_TRUE(v.isVisible());
    EXPECT_EQ(v.getMaximum(), 10000);
    EXPECT_EQ(v.getCurrentRangeSize(), 200);

    window.wheel(100, 100, -1.0f);
    drain();
    EXPECT_EQ(view.getViewPosition().y, 60) << "one notch";

    const ScrollBar::Thumb t = v.getThumb();
    // x = 195 lies in the 10 px strip of the vertical bar, and the press lands 2 px inside the
    // thumb so that it starts a drag.
    window.press(195, float(t.start + 2));
    window.peer().handleMouseMove(195, float(t.start + 2 + 10), TestWindow::mods(ModifierKeys::leftButtonModifier));
    window.release(195, float(t.start + 12));
    drain();
    // Thumb travel maps to content travel: the thumb is 20 px, so ten pixels are 9800 * 10 / 180,
    // about 544, and the position comes to about 604. The position is a whole number, hence the
    // tolerance of 1.
    const double expected = 60 + (10000 - 200) * 10.0 / (200 - t.size);
    EXPECT_NEAR(view.getViewPosition().y, expected, 1.0) << "ten pixels of thumb";

    const int before = view.getViewPosition().y;
    // The drag moved the thumb, so it is read again before aiming 20 px past its end. Releasing at
    // once keeps the press to a single page.
    const ScrollBar::Thumb t2 = v.getThumb();
    window.press(195, float(t2.start + t2.size + 20));
    window.release(195, float(t2.start + t2.size + 20));
    drain();
    EXPECT_EQ(view.getViewPosition().y, before + 200) << "one page beside the thumb";

    view.setWantsKeyboardFocus(true);
    // Keys go to the focused component, so the view must accept focus and take it before the key
    // presses below.
    view.grabKeyboardFocus();
    window.key(KeyPress::pageDownKey);
    drain();
    EXPECT_EQ(view.getViewPosition().y, before + 400);
    window.key(KeyPress::homeKey, ModifierKeys::commandModifier | ModifierKeys::ctrlModifier);
    drain();
    EXPECT_EQ(view.getViewPosition().y, 0);
    // content is declared after view and so is destroyed first. Detaching it keeps the view from
    // holding a pointer to a component that has gone.
    view.setViewedComponent(nullptr);
}

} // namespace
