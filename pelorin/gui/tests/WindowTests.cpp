/*
 * Checks the desktop window classes from outside: style flags, showing and closing, content layout
 * and ownership, size limits, and the corner resize handle. Some tests put a window on a desktop
 * through `TestWindow` and drive it with pointer moves and presses, while others call the
 * component directly. The bounds constrainer is compared with a small Python model of the same
 * rules on random input, followed by a few fixed cases. Components often live on the stack, so the
 * order of declaration, and detaching content before it dies, matters here.
 */
#include "GuiHarness.h"

#include "pelorin/gui/TopLevelWindow.h"
#include "testsupport/PythonJudge.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <sstream>

using namespace pelorin;
using namespace pelorin::testing;
using lirvo::testing::numbersIn;
using lirvo::testing::runPython;

namespace {

// Or-ed into the style flags so that a test can call `addToDesktop` itself; the bit has to survive
// when the window is recreated.
constexpr int noView = ComponentPeer::windowHasNoView;

// Each step changes one property and compares the whole flag word, so a stray bit fails too. From
// 0x1E9, dropping the native title bar clears 0x08, and becoming resizable adds 0x10. For the
// plain window, 425 loses 256 with the shadow, giving 169, and gains 512 with transparency.
TEST(WindowStyleFlags, FlagsFollowButtonsTitleBarAndResizability)
{
    TopLevelWindow plain("plain", false);
    EXPECT_EQ(plain.getDesktopWindowStyleFlags(), 425);
    DocumentWindow doc("doc", Colour(0xFF000000), DocumentWindow::allButtons, false);
    EXPECT_EQ(doc.getDesktopWindowStyleFlags(), 0x1E9);
    doc.setUsingNativeTitleBar(false);
    EXPECT_EQ(doc.getDesktopWindowStyleFlags(), 0x1E1);
    doc.setResizable(true, false);
    EXPECT_EQ(doc.getDesktopWindowStyleFlags(), 0x1F1);
    doc.setResizable(true, true);
    EXPECT_EQ(doc.getDesktopWindowStyleFlags(), 0x1E1) << "the corner handle replaces the native frame";
    DocumentWindow dialog("dialog", Colour(0xFF000000), DocumentWindow::closeButton, false);
    // The mask isolates the three button bits: all buttons set 0xE0, the close button alone leaves
    // 0x80.
    EXPECT_EQ(dialog.getDesktopWindowStyleFlags() & 0xE0, 0x80);
    plain.setUsingTransparentWindow(true);
    plain.setDropShadowEnabled(false);
    EXPECT_EQ(plain.getDesktopWindowStyleFlags(), 169 + 512);
}

TEST(WindowStyleFlags, SwitchingTheTitleBarKeepsAWindowWithoutAView)
{
    DocumentWindow doc("doc", Colour(0xFF202020), DocumentWindow::allButtons, false);
    doc.setSize(300, 200);
    doc.addToDesktop(doc.getDesktopWindowStyleFlags() | noView);
    doc.getPeer()->setScreenPosition({40, 30});
    doc.setUsingNativeTitleBar(false);
    // An assertion rather than an expectation, because the lines below dereference the peer.
    ASSERT_NE(doc.getPeer(), nullptr);
    EXPECT_EQ(doc.getPeer()->getScreenPosition(), (Point<float> {40, 30})) << "the new window stays in place";
    // The new peer has lost the 0x08 of the native title bar but still carries the extra bit that
    // was passed to `addToDesktop` by hand, not derived from the window's own settings.
    EXPECT_EQ(doc.getPeer()->getStyleFlags(), 0x1E1 | noView);
    EXPECT_EQ(doc.getPeer()->getBackgroundColour().getARGB(), 0xFF202020u);
    EXPECT_EQ(doc.getWidth(), 300);
}

// Counts close requests instead of acting on them, so the window is still there to be inspected
// afterwards.
struct Closing : DocumentWindow {
    Closing() : DocumentWindow("closing", Colour(0xFF000000), DocumentWindow::allButtons, false) {}
    int presses = 0;
    void closeButtonPressed() override { ++presses; }
};

TEST(DocumentWindows, ACloseRequestReachesCloseButtonPressed)
{
    Closing window;
    TestWindow desk(window, 100, 100);
    // The request is answered with false and merely forwarded: whether the window goes away is up
    // to the override.
    EXPECT_FALSE(desk.close());
    EXPECT_EQ(window.presses, 1);
}

TEST(DocumentWindows, ShowingPutsTheWindowOnTheDesktopAndActivatesIt)
{
    Closing window;
    Component field;
    // The one component here that asks for the keyboard, so finding the focus on it below shows
    // that activating the window passed the focus into its content.
    field.setWantsKeyboardFocus(true);
    window.setContentNonOwned(&field, false);
    window.setSize(200, 100);
    EXPECT_FALSE(window.isOnDesktop());
    // Asked while there is no peer yet: the state query has to cope with a window that is off the
    // desktop.
    EXPECT_FALSE(window.isMinimised());
    window.setVisible(true);
    ASSERT_TRUE(window.isOnDesktop());
    EXPECT_TRUE(window.getPeer()->isVisible());
    EXPECT_EQ(Component::getCurrentlyFocusedComponent(), &field);
    window.setMinimised(true);
    EXPECT_TRUE(window.isMinimised());
    window.setFullScreen(true);
    EXPECT_TRUE(window.isFullScreen());
    // `field` is declared after `window` and so is destroyed first; the window must let go of it
    // before that. The focus is read and cleared through static members, so it is reset as well
    // rather than left to the next test.
    window.clearContentComponent();
    Component::clearKeyboardFocus();
}

TEST(ResizableWindows, ContentIsLaidOutInItsOwnScale)
{
    ResizableWindow window("w", Colour(0xFF000000), false);
    window.setSize(400, 300);
    Component content;
    // A scale of two in both directions: the content fills the 400 x 300 window with 200 x 150 of
    // its own units.
    content.setTransform(AffineTransform {2, 0, 0, 0, 2, 0});
    window.setContentNonOwned(&content, false);
    EXPECT_EQ(content.getBounds(), (Rectangle<int> {0, 0, 200, 150}));
    EXPECT_EQ(window.getChildComponent(0), &content);

    Component flat;
    // With true as the second argument the window should take the content's size, but this content
    // is still empty. The window keeps 400 x 300 and the content is stretched to it instead.
    window.setContentNonOwned(&flat, true);
    EXPECT_EQ(window.getWidth(), 400) << "nothing to fit: the size stays";
    EXPECT_EQ(flat.getBounds(), (Rectangle<int> {0, 0, 400, 300}));
    EXPECT_EQ(content.getParentComponent(), nullptr);

    Component sized;
    sized.setSize(120, 80);
    window.setContentNonOwned(&sized, true);
    EXPECT_EQ(window.getBounds(), (Rectangle<int> {0, 0, 120, 80}));
    sized.setSize(130, 90);
    EXPECT_EQ(window.getBounds(), (Rectangle<int> {0, 0, 130, 90})) << "the window follows its content";
    window.clearContentComponent();
}

TEST(ResizableWindows, SettingTheOwnedContentAgainKeepsItAlive)
{
    // On the heap so that the window can be deleted first, which shows whether it takes the
    // content along. The safe pointer turns null once the component is deleted, so it can be asked
    // without touching freed memory.
    auto* window = new ResizableWindow("w", Colour(0xFF000000), false);
    window->setSize(100, 100);
    auto* content = new Component("content");
    const Component::SafePointer watch(content);
    window->setContentOwned(content, false);
    // Replacing content deletes an owned predecessor; when old and new are the same pointer, that
    // would destroy the component being installed. The child count of 1 shows that it was not
    // added twice either.
    window->setContentOwned(content, false);
    ASSERT_NE(watch.getComponent(), nullptr);
    EXPECT_EQ(window->getContentComponent(), content);
    EXPECT_EQ(window->getNumChildComponents(), 1);
    EXPECT_EQ(content->getBounds(), (Rectangle<int> {0, 0, 100, 100}));
    // Giving up ownership of the current content keeps it too.
    window->setContentNonOwned(content, false);
    delete window;
    ASSERT_NE(watch.getComponent(), nullptr);
    delete content;

    ResizableWindow other("o", Colour(0xFF000000), false);
    auto* owned = new Component("owned");
    const Component::SafePointer ownedWatch(owned);
    // The same pointer first comes in as borrowed and then as owned: the second call has to take
    // over ownership although the content does not change. Setting null then deletes it.
    other.setContentNonOwned(owned, false);
    other.setContentOwned(owned, false);
    other.setContentOwned(nullptr, false);
    EXPECT_EQ(ownedWatch.getComponent(), nullptr) << "an owned content goes with its replacement";
}

TEST(ResizableWindows, ResizeLimitsResizeTheWindow)
{
    ResizableWindow window("w", Colour(0xFF000000), false);
    window.setSize(800, 600);
    TestWindow desk(window, 800, 600);
    window.setResizeLimits(1000, 640, 10000, 8000);
    EXPECT_EQ(window.getWidth(), 1000);
    EXPECT_EQ(window.getHeight(), 640);
    EXPECT_EQ(window.getPeer()->getMinimumSize(), (Point<int> {1000, 640}));
    // The ratio alone is not checked; the next call to `setResizeLimits` applies both. The height
    // of 640 is cut to 300, and the width follows from it as 300 * 2 = 600.
    window.getConstrainer().setFixedAspectRatio(2.0);
    window.setResizeLimits(100, 100, 10000, 300);
    EXPECT_EQ(window.getHeight(), 300);
    EXPECT_EQ(window.getWidth(), 600);
}

// The rules, restated independently: clamp to the limits, with the minimum winning over a smaller
// maximum, then apply the ratio, then hold the edge opposite the dragged one. A drag on the left
// or right edge alone derives the height from the width; every other combination, including no
// edge at all, derives the width from the height. The limits are not applied again after the
// ratio. Each input line holds twelve integers, the ratio and four flags in the order top, left,
// bottom, right.
constexpr const char* constrainOracle = R"(
import sys
out = []
for line in sys.stdin.read().strip().split('\n'):
    v = line.split()
    bx, by, bw, bh, px, py, pw, ph, minW, minH, maxW, maxH = map(int, v[:12])
    ratio = float(v[12]); top, left, bottom, right = map(int, v[13:17])
    w = min(max(bw, minW), max(minW, maxW)); h = min(max(bh, minH), max(minH, maxH))
    if ratio > 0:
        if top or bottom or not (left or right): w = int(h * ratio + 0.5)
        else: h = int(w / ratio + 0.5)
    if left: bx = px + pw - w
    if top: by = py + ph - h
    out += [bx, by, w, h]
print(' '.join(map(str, out)))
)";

TEST(BoundsConstrainer, CheckBoundsMatchesAModelOnRandomCases)
{
    struct Case {
        Rectangle<int> bounds, previous;
        int minW, minH, maxW, maxH;
        double ratio;
        bool top, left, bottom, right;
    };
    // A fixed seed makes the engine yield the same sequence in each run, so the case index printed
    // on a failure can be looked up again.
    std::mt19937 rng(5);
    // Sizes reach below zero, and minimum and maximum are drawn independently, so crossed limits
    // such as 400 to 150 occur regularly.
    std::uniform_int_distribution<int> coord(-100, 500), size(-20, 900), limit(0, 600);
    // Zero means no fixed ratio; listing it twice gives about a third of the cases to plain
    // clamping.
    const double ratios[] = {0.0, 0.0, 2.0, 0.75, 1.0, 16.0 / 9.0};
    std::vector<Case> cases;
    std::ostringstream in;
    in.precision(17); // the oracle must see the same ratio, not a six-digit rounding of it
    for (int i = 0; i < 1000; ++i) {
        // Braces evaluate their initialisers from left to right, so the random draws reach the
        // fields in a defined order. Function arguments in parentheses would not promise that.
        Case c {{coord(rng), coord(rng), size(rng), size(rng)},
                {coord(rng), coord(rng), size(rng), size(rng)},
                limit(rng), limit(rng), limit(rng), limit(rng), ratios[rng() % 6],
                rng() % 2 == 0, rng() % 2 == 0, rng() % 2 == 0, rng() % 2 == 0};
        cases.push_back(c);
        in << c.bounds.x << ' ' << c.bounds.y << ' ' << c.bounds.width << ' ' << c.bounds.height << ' '
           << c.previous.x << ' ' << c.previous.y << ' ' << c.previous.width << ' ' << c.previous.height << ' '
           << c.minW << ' ' << c.minH << ' ' << c.maxW << ' ' << c.maxH << ' ' << c.ratio << ' ' << c.top << ' '
           << c.left << ' ' << c.bottom << ' ' << c.right << '\n';
    }
    // One interpreter run answers all the cases, which is why they are collected first and
    // compared afterwards.
    const auto result = runPython(constrainOracle, in.str());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto expected = numbersIn(result.out);
    // Four numbers per case; the indexing below relies on this count.
    ASSERT_EQ(expected.size(), cases.size() * 4);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        ComponentBoundsConstrainer constrainer;
        constrainer.setSizeLimits(c.minW, c.minH, c.maxW, c.maxH);
        constrainer.setFixedAspectRatio(c.ratio);
        Rectangle<int> r = c.bounds;
        constrainer.checkBounds(r, c.previous, c.top, c.left, c.bottom, c.right);
        EXPECT_EQ(r, (Rectangle<int> {int(expected[4 * i]), int(expected[4 * i + 1]), int(expected[4 * i + 2]),
                                      int(expected[4 * i + 3])}))
            << i;
    }

    // The cases the designers asked about.
    ComponentBoundsConstrainer minimumWins;
    // Crossed limits: the upper bound becomes max(100, 50) = 100, so 70 and 20 both end at 100.
    minimumWins.setSizeLimits(100, 100, 50, 50);
    Rectangle<int> r {0, 0, 70, 20};
    minimumWins.checkBounds(r, r, false, false, true, true);
    EXPECT_EQ(r, (Rectangle<int> {0, 0, 100, 100}));
    ComponentBoundsConstrainer twoToOne;
    twoToOne.setFixedAspectRatio(2.0);
    // With the bottom edge involved the height leads: 100 * 2 gives 200, and the proposed 300 is
    // dropped.
    r = {0, 0, 300, 100};
    twoToOne.checkBounds(r, {0, 0, 200, 100}, false, false, true, true);
    EXPECT_EQ(r, (Rectangle<int> {0, 0, 200, 100}));
    ComponentBoundsConstrainer free;
    r = {0, 0, 150, 100};
    free.checkBounds(r, {50, 0, 100, 100}, false, true, false, false);
    EXPECT_EQ(r.x + r.width, 150) << "dragging the left edge keeps the right edge";
}

TEST(ResizableCorner, TakesClicksInItsTriangleAndResizesItsTarget)
{
    RecordingLookAndFeel laf;
    DocumentWindow window("w", Colour(0xFF000000), DocumentWindow::allButtons, false);
    window.setLookAndFeel(&laf);
    window.setResizable(true, true);
    TestWindow desk(window, 200, 150);
    ResizableCornerComponent* corner = window.getCornerResizer();
    ASSERT_NE(corner, nullptr);
    // Sixteen pixels square at the bottom right: 200 - 16 = 184 and 150 - 16 = 134.
    EXPECT_EQ(corner->getBounds(), (Rectangle<int> {184, 134, 16, 16}));
    // Neighbouring points on either side of the slanted edge: the upper left half of the square
    // lets clicks through.
    EXPECT_FALSE(corner->hitTest(3, 4));
    EXPECT_TRUE(corner->hitTest(4, 4));
    EXPECT_EQ(window.getChildren().back(), corner);

    desk.frame();
    EXPECT_EQ(laf.calls, (std::vector<std::string> {"corner 16x16 over=0 drag=0"}));
    // This point lies inside the handle. The drag then moves by 20 in both directions, so 200 x
    // 150 becomes 220 x 170.
    desk.move(197, 147);
    desk.press(197, 147);
    desk.move(217, 167);
    EXPECT_EQ(window.getWidth(), 220);
    EXPECT_EQ(window.getHeight(), 170);
    // The pointer is now 597 left of where it was pressed, which would make the width 200 - 597 =
    // -397.
    desk.move(-400, -400);
    EXPECT_EQ(window.getWidth(), 0) << "no limits: the size clamps at 0";
    desk.release(-400, -400);
    window.setResizeLimits(50, 40, 1000, 1000);
    desk.move(5, 5);
    desk.press(49, 39);
    desk.move(10, 10);
    EXPECT_GE(window.getWidth(), 50);
    desk.release(10, 10);
    window.setLookAndFeel(nullptr);
}

TEST(ResizableCorner, OutlivesItsTargetAsAnInertHandle)
{
    auto target = std::make_unique<Component>();
    target->setSize(100, 100);
    ResizableCornerComponent corner(target.get(), nullptr);
    corner.setSize(16, 16);
    // One event at (5, 5) serves as the press, a later drag and the release, since the handler is
    // called directly without a desktop.
    const MouseEvent e({5, 5}, {}, &corner, &corner, 0.0, {1, 1}, 0.0, 1, true);
    corner.mouseDown(e);
    EXPECT_TRUE(corner.isDraggingNow());
    // A pointer flung far past the int range pins the size instead of overflowing it.
    corner.mouseDrag(MouseEvent({3e9f, -3e9f}, {}, &corner, &corner, 0.0, {1, 1}, 0.0, 1, true));
    EXPECT_EQ(target->getWidth(), std::numeric_limits<int>::max());
    EXPECT_EQ(target->getHeight(), 0);
    // The target dies in the middle of a drag. The two calls that follow must notice this and
    // still end the drag.
    target.reset();
    corner.mouseDrag(e);
    corner.mouseUp(e);
    EXPECT_FALSE(corner.isDraggingNow());
    EXPECT_EQ(corner.getMouseCursor(), 15);
}

} // namespace
