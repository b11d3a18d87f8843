/*
 * Checks a scrolling viewport and its scroll bar: which bars appear, how positions clamp, and
 * which wheel and key events are used or passed on. Tests attach a content component, move or
 * resize it, and read the result from the content's bounds, which hold the negated view position.
 * Hand-picked tables cover the named cases, and a Python model recomputes the layout for 2000
 * random ones. Content is a local declared after its viewport and so is destroyed first, which is
 * why each test detaches it before the scope ends.
 */
#include "pelorin/gui/tests/GuiHarness.h"
#include "pelorin/widgets/Viewport.h"
#include "testsupport/Process.h"
#include "testsupport/PythonJudge.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

using namespace pelorin;
using namespace pelorin::testing;

namespace {

// Viewport size, content size, then the expected bars and the area left for the content.
struct Geometry {
    const char* name;
    int w, h, cw, ch;
    bool vBar, hBar;
    int holderW, holderH;
};

TEST(ViewportLayout, BarsFollowTheSizes)
{
    // Bars take 10 px each. In the third case the 250 px content needs a horizontal bar, which
    // cuts the height from 100 to 90; content 95 high no longer fits, so a vertical bar follows.
    // In the first, 190 px still fits beside the vertical bar.
    const Geometry cases[] = {
        {"vertical only", 200, 100, 190, 150, true, false, 190, 100},
        {"no bars", 200, 100, 195, 95, false, false, 200, 100},
        {"horizontal makes vertical", 200, 100, 250, 95, true, true, 190, 90},
        {"both", 200, 100, 400, 400, true, true, 190, 90},
    };
    for (const Geometry& c : cases) {
        Viewport v;
        v.scrollBarThickness = 10;
        v.setSize(c.w, c.h);
        Component content;
        content.setSize(c.cw, c.ch);
        v.setViewedComponent(&content, false);
        EXPECT_EQ(v.getVerticalScrollBar().isVisible(), c.vBar) << c.name;
        EXPECT_EQ(v.getHorizontalScrollBar().isVisible(), c.hBar) << c.name;
        EXPECT_EQ(v.getContentHolder().getBounds(), (Rectangle<int> {0, 0, c.holderW, c.holderH})) << c.name;
        v.setViewedComponent(nullptr);
    }
}

TEST(ViewportLayout, PositionsClampAndAShrunkContentMovesBack)
{
    Viewport v;
    v.setScrollBarsShown(false, false);
    v.setSize(100, 100);
    Component content;
    content.setSize(300, 400);
    v.setViewedComponent(&content, false);
    // x clamps to 0 and y to 400 - 100 = 300, the furthest that still fills the view.
    v.setViewPosition(-5, 10000);
    EXPECT_EQ(content.getBounds(), (Rectangle<int> {0, -300, 300, 400}));
    // Resizing the content is enough to make the viewport clamp again; no call on the viewport is
    // needed.
    content.setSize(50, 50);
    EXPECT_EQ(content.getBounds(), (Rectangle<int> {0, 0, 50, 50}));
    v.setViewedComponent(nullptr);
}

TEST(ViewportLayout, TheVisibleAreaIsReportedOncePerChange)
{
    Viewport v;
    v.setSize(100, 100);
    Component content;
    content.setSize(100, 500);
    std::vector<Rectangle<int>> seen;
    v.onVisibleAreaChanged = [&](Rectangle<int> r) { seen.push_back(r); };
    v.setViewedComponent(&content, false);
    v.setViewPosition(0, 50);
    v.setViewPosition(0, 50);
    v.updateVisibleArea();
    // One report comes from attaching the content and one from the first move. The repeated
    // position and the explicit update change nothing and stay silent.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen.back().y, 50);
    v.setViewedComponent(nullptr);
}

TEST(ViewportLayout, UpdateVisibleAreaMatchesAPythonOracleOnRandomSizesAndFlags)
{
    // A fixed seed gives the same cases on each run, so a reported case number can be reproduced.
    std::mt19937 random(135);
    std::ostringstream input;
    std::vector<std::string> got;
    for (int i = 0; i < 2000; ++i) {
        const int w = int(random() % 300), h = int(random() % 300), cw = int(random() % 400), ch = int(random() % 400);
        // Positions run from -50 to 449 and thickness from 0 to 19, so out-of-range positions and
        // the fallback for a thickness below 1 are covered too.
        const int px = int(random() % 500) - 50, py = int(random() % 500) - 50, t = int(random() % 20);
        const bool sv = random() % 4 != 0, sh = random() % 4 != 0;
        input << w << ' ' << h << ' ' << cw << ' ' << ch << ' ' << px << ' ' << py << ' ' << t << ' ' << sv << ' ' << sh << '\n';

        Viewport v;
        v.scrollBarThickness = t;
        v.setScrollBarsShown(sv, sh);
        v.setSize(w, h);
        Component content;
        content.setSize(cw, ch);
        v.setViewedComponent(&content, false);
        // Moves the content directly instead of through the viewport, which must notice and clamp
        // it.
        content.setTopLeftPosition(-px, -py);
        const auto hb = v.getContentHolder().getBounds();
        std::ostringstream line;
        // The field order has to match the model's print call, because lines are compared as text.
        // Ranges are whole numbers here, so they print without a decimal point, as Python's
        // integers do.
        line << hb.width << ' ' << hb.height << ' ' << v.getVerticalScrollBar().isVisible() << ' '
             << v.getHorizontalScrollBar().isVisible() << ' ' << content.getX() << ' ' << content.getY() << ' '
             << v.getVerticalScrollBar().getCurrentRangeStart() << ' ' << v.getVerticalScrollBar().getCurrentRangeSize()
             << ' ' << v.getHorizontalScrollBar().getCurrentRangeStart() << ' '
             << v.getHorizontalScrollBar().getCurrentRangeSize();
        got.push_back(line.str());
        v.setViewedComponent(nullptr);
    }
    // The model decides the vertical bar from the full height, then the horizontal one from the
    // remaining width, then looks at the vertical again. For a 200 x 100 view, 250 x 95 content
    // and thickness 10, the result is both bars, a 190 x 90 view, and limits of 60 for x and 5 for
    // y.
    const auto result = lirvo::testing::runPython(R"(
import sys
default_thickness = 10
for line in sys.stdin:
    w, h, cw, ch, px, py, t, sv, sh = map(int, line.split())
    t = t if t >= 1 else default_thickness
    vneeded = sv and h < ch
    hbar = sh and (w - (t if vneeded else 0)) < cw
    vbar = vneeded or (hbar and sv and h - t < ch)
    vw = max(0, w - t if vbar else w)
    vh = max(0, h - t if hbar else h)
    x = min(max(px, 0), max(0, cw - vw))
    y = min(max(py, 0), max(0, ch - vh))
    vsize = min(max(vh, 0), ch)
    hsize = min(max(vw, 0), cw)
    vstart = min(max(y, 0), max(0, ch - vsize))
    hstart = min(max(x, 0), max(0, cw - hsize))
    print(vw, vh, int(vbar), int(hbar), -x, -y, vstart, vsize, hstart, hsize)
)",
                                                  input.str());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto expected = lirvo::testing::splitLines(result.out);
    ASSERT_EQ(expected.size(), got.size());
    // Stops after five mismatches so that one broken rule doesn't flood the output.
    int shown = 0;
    for (std::size_t i = 0; i < got.size() && shown < 5; ++i)
        if (got[i] != expected[i]) {
            ++shown;
            ADD_FAILURE() << "case " << i << ": viewport " << got[i] << ", oracle " << expected[i];
        }
}

struct WheelCase {
    const char* name;
    int cw, ch;
    float dx, dy;
    bool shift, smooth;
    int x, y; // view position after, from (100, 100)
    bool passedOn;
};

TEST(ViewportInput, WheelTable)
{
    // A notch moves 60 px, or 50 when smooth. A tenth gives 6, and a hundredth, 0.6, still moves
    // one whole pixel. A vertical wheel turns sideways with shift, or when the content can only
    // move that way.
    const WheelCase cases[] = {
        {"down a notch", 1000, 1000, 0, -1, false, false, 100, 160, false},
        {"smooth", 1000, 1000, 0, -1, false, true, 100, 150, false},
        {"a tenth", 1000, 1000, 0, -0.1f, false, false, 100, 106, false},
        {"a hundredth", 1000, 1000, 0, -0.01f, false, false, 100, 101, false},
        {"away moves up", 1000, 1000, 0, 1, false, false, 100, 40, false},
        {"shift scrolls sideways", 1000, 1000, 0, -1, true, false, 160, 100, false},
        {"only horizontal possible", 1000, 90, 0, -1, false, false, 160, 0, false},
        {"nothing to scroll", 90, 90, 0, -1, false, false, 0, 0, true},
    };
    for (const WheelCase& c : cases) {
        struct Parent : Component {
            int wheels = 0;
            void mouseWheelMove(const MouseEvent&, const MouseWheelDetails&) override { ++wheels; }
        } parent;
        Viewport v;
        v.scrollBarThickness = 10;
        parent.addAndMakeVisible(v);
        v.setSize(100, 100);
        Component content;
        content.setSize(c.cw, c.ch);
        v.setViewedComponent(&content, false);
        // Clamped where the content is too small, so the last two rows start with y, or both
        // coordinates, at 0.
        v.setViewPosition(100, 100);
        MouseEvent e;
        e.mods = ModifierKeys(c.shift ? 1 : 0);
        MouseWheelDetails wheel;
        wheel.deltaX = c.dx;
        wheel.deltaY = c.dy;
        wheel.isSmooth = c.smooth;
        v.mouseWheelMove(e, wheel);
        EXPECT_EQ(v.getViewPosition(), (Point<int> {c.x, c.y})) << c.name;
        EXPECT_EQ(parent.wheels, c.passedOn ? 1 : 0) << c.name;
        v.setViewedComponent(nullptr);
    }
}

TEST(ViewportInput, KeyTable)
{
    Viewport v;
    v.setScrollBarsShown(true, false);
    v.scrollBarThickness = 10;
    v.setSize(100, 100);
    Component content;
    content.setSize(90, 250);
    v.setViewedComponent(&content, false);
    struct Step {
        int code, flags;
        bool used;
        int y;
    };
    // Steps build on each other. A page is the view height of 100 and the limit is 250 - 100 =
    // 150, so the second page down moves just 50 and the third, which can't move, is not used.
    const Step steps[] = {
        {KeyPress::pageDownKey, 0, true, 100}, {KeyPress::pageDownKey, 0, true, 150},
        {KeyPress::pageDownKey, 0, false, 150}, {KeyPress::pageUpKey, 0, true, 50},
        {KeyPress::homeKey, 2 | 8, true, 0},   {KeyPress::homeKey, 0, false, 0},
        {KeyPress::pageUpKey, 0, false, 0},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(v.keyPressed(KeyPress(s.code, ModifierKeys(s.flags))), s.used) << s.code;
        EXPECT_EQ(v.getViewPosition().y, s.y) << s.code;
    }
    v.setViewedComponent(nullptr);
}

} // namespace

namespace {

TEST(ScrollBarRanges, LimitsClampTheRangeAndPagingReportsMoves)
{
    ScrollBar bar(true);
    struct L : ScrollBar::Listener {
        std::vector<double> starts;
        void scrollBarMoved(ScrollBar*, double s) override { starts.push_back(s); }
    } listener;
    bar.addListener(&listener);
    bar.addListener(&listener); // once only
    bar.addListener(nullptr);
    bar.setRangeLimits(100, 0, dontSendNotification); // swapped
    EXPECT_EQ(bar.getMinimum(), 0);
    EXPECT_EQ(bar.getMaximum(), 100);
    bar.setCurrentRange(90, 30, sendNotificationSync);
    // 90 + 30 would pass the maximum of 100, so the start becomes 70 and the size is kept.
    EXPECT_EQ(bar.getCurrentRangeStart(), 70) << "start clamped so the range fits";
    EXPECT_EQ(bar.getCurrentRangeSize(), 30);
    bar.setCurrentRange(0, 500, sendNotificationSync);
    EXPECT_EQ(bar.getCurrentRangeSize(), 100);
    EXPECT_FALSE(bar.moveScrollbarInPages(1, sendNotificationSync)) << "the whole range is shown";
    // Silent, and the start is already 0; a page is now 25, so two pages lead to 50.
    bar.setCurrentRange(0, 25, dontSendNotification);
    EXPECT_TRUE(bar.moveScrollbarInPages(2, sendNotificationAsync));
    EXPECT_EQ(bar.getCurrentRangeStart(), 50);
    EXPECT_EQ(listener.starts, (std::vector<double> {70, 0})) << "the async move is not delivered yet";
    drain();
    EXPECT_EQ(listener.starts.back(), 50);
    bar.setCurrentRange(50, 25, sendNotificationSync);
    // Three entries in total also show that adding the listener twice registered it once.
    EXPECT_EQ(listener.starts.size(), 3u) << "an unchanged start tells nobody";
}

} // namespace
