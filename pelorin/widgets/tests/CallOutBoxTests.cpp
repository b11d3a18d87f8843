/*
 * Tests where a call-out box puts itself round its target, how it is dismissed and how it is
 * drawn. The fixture opens boxes in a 400 x 300 window through CallOutBox::launch and counts the
 * dismissal callbacks. A dismissed box is deleted by the modal manager during drain(), so the
 * tests use a box before that point or follow it with a SafePointer. The expected positions follow
 * from the content size, the border, the arrow and the room on each side of the target.
 */
#include "pelorin/gui/KeyPress.h"
#include "pelorin/gui/ModalComponentManager.h"
#include "pelorin/gui/tests/GuiHarness.h"
#include "pelorin/widgets/CallOutBox.h"
#include "pelorin/widgets/tests/DrawingComparison.h"

#include <gtest/gtest.h>

using namespace pelorin;
using namespace pelorin::testing;

namespace {

// The size is set before launch, because the box is measured from its content; the pointer then
// passes to the box.
std::unique_ptr<Component> sized(int w, int h)
{
    auto c = std::make_unique<Component>("content");
    c->setSize(w, h);
    return c;
}

struct CallOuts : ::testing::Test {
    Tile top {"top", Colour(0xFF101010)};
    std::unique_ptr<TestWindow> window;
    int dismissals = 0;

    void SetUp() override { window = std::make_unique<TestWindow>(top, 400, 300); }
    void TearDown() override
    {
        // Open boxes are ended while top and dismissals still exist, as the boxes sit in the one
        // and their callbacks write to the other.
        endAllModalStates();
        window.reset();
        Component::clearKeyboardFocus();
    }
    CallOutBox* open(int w, int h, Rectangle<int> target)
    {
        return CallOutBox::launch(sized(w, h), target, &top, [this] { ++dismissals; });
    }
};

// Parent 400 × 300, so the usable area is (4, 4, 392, 292); border 10 and arrow 12.
TEST_F(CallOuts, TheBoxTakesTheFirstSideWithRoomElseTheRoomiest)
{
    // For "below", content of 100 x 60 becomes 120 x 92 with two borders and the arrow, and the
    // target's centre x of 200 puts the box at 140. In the oversized case the box needs 312 above
    // but has 246, so it starts at 250 - 312 = -62. In the last case the tip would be at 9 - 4 = 5
    // and is held at 18, which is the corner of 6 plus half the arrow's base, 12.
    struct Case {
        const char* name;
        int w, h;
        Rectangle<int> target;
        int direction;
        Rectangle<int> bounds;
        Point<float> tip;
    } table[] = {
        {"below", 100, 60, {180, 20, 40, 20}, CallOutBox::boxBelow, {140, 40, 120, 92}, {60, 0}},
        {"above near the bottom", 100, 60, {180, 260, 40, 20}, CallOutBox::boxAbove, {140, 168, 120, 92}, {60, 92}},
        {"right when too tall", 100, 250, {10, 140, 20, 20}, CallOutBox::boxRight, {30, 15, 132, 270}, {0, 135}},
        {"left at the right edge", 100, 250, {370, 140, 20, 20}, CallOutBox::boxLeft, {238, 15, 132, 270}, {132, 135}},
        {"nothing fits: the roomiest, wider than the area starts at x = 4", 380, 280, {350, 250, 20, 20},
         CallOutBox::boxAbove, {4, -62, 400, 312}, {356, 312}},
        {"the tip keeps 18 from the corners", 100, 60, {4, 20, 10, 10}, CallOutBox::boxBelow, {4, 30, 120, 92}, {18, 0}},
    };
    for (const auto& c : table) {
        CallOutBox* box = open(c.w, c.h, c.target);
        EXPECT_EQ(box->getArrowDirection(), c.direction) << c.name;
        EXPECT_EQ(box->getBounds(), c.bounds) << c.name;
        EXPECT_FLOAT_EQ(box->getArrowTip().x, c.tip.x) << c.name;
        EXPECT_FLOAT_EQ(box->getArrowTip().y, c.tip.y) << c.name;
        const Rectangle<int> body = box->getBodyArea();
        // The content keeps its own size and is inset by the border inside the body, whichever
        // side the arrow takes.
        EXPECT_EQ(box->getContent()->getBounds(),
                  (Rectangle<int> {body.x + 10, body.y + 10, c.w, c.h})) << c.name;
        box->dismiss();
        drain();
    }
}

TEST_F(CallOuts, TheOutlineRunsRoundTheBodyWithTheArrowInTheFacingEdge)
{
    CallOutBox* box = open(100, 60, {180, 20, 40, 20});
    const auto& e = box->getOutline().getElements();
    ASSERT_GE(e.size(), 5u);
    // Body (0, 12, 120, 80), corner 6, tip (60, 0): start, arrow base, tip, arrow base.
    EXPECT_EQ(e[0].type, PathElement::move);
    EXPECT_FLOAT_EQ(e[0].x1, 6);
    EXPECT_FLOAT_EQ(e[0].y1, 12);
    // The arrow's base runs 12 to either side of the tip at 60, from 48 to 72.
    EXPECT_FLOAT_EQ(e[1].x1, 48);
    EXPECT_FLOAT_EQ(e[2].x1, 60);
    EXPECT_FLOAT_EQ(e[2].y1, 0);
    EXPECT_FLOAT_EQ(e[3].x1, 72);
    EXPECT_EQ(e.back().type, PathElement::close);
    EXPECT_TRUE(box->hitTest(60, 50));
    EXPECT_FALSE(box->hitTest(60, 4)) << "the arrow is outside the body";
}

TEST_F(CallOuts, EscapeAClickOutsideAndAClickOnTheArrowEachDismissOnce)
{
    enum How { escape, outside, arrow };
    for (const How how : {escape, outside, arrow}) {
        dismissals = 0;
        CallOutBox* box = open(100, 60, {180, 20, 40, 20});
        const Component::SafePointer watch(box);
        ASSERT_TRUE(box->isModal(false));
        if (how == escape) {
            EXPECT_TRUE(window->key(KeyPress::escapeKey));
        } else if (how == outside) {
            window->click(20, 280);
        } else {
            const Rectangle<int> b = box->getBounds();
            // 6 below the top of the box is inside the 12 high arrow strip. The box does not claim
            // that point as its own, so the click counts as one outside.
            window->click(float(b.x) + 60, float(b.y) + 6);
        }
        EXPECT_EQ(dismissals, 1) << how;
        // The event may already have led to the box's deletion, so the raw pointer is replaced by
        // the watched one, which is null in that case.
        box = watch.as<CallOutBox>();
        if (box != nullptr) {
            EXPECT_TRUE(box->isDismissed());
            box->dismiss(); // the second path finds it dismissed
        }
        drain();
        EXPECT_EQ(dismissals, 1) << how;
        EXPECT_EQ(watch.getComponent(), nullptr) << "deleted by the modal manager";
    }
}

TEST_F(CallOuts, GrowingContentAndAParentResizeKeepTheTipOnTheTarget)
{
    const Rectangle<int> target {180, 120, 40, 20};
    CallOutBox* box = open(100, 60, target);
    // The tip is given in the box's own coordinates; adding the box's position makes it comparable
    // with the target's.
    const auto tipOnTarget = [&] {
        const Point<float> tip = box->getArrowTip();
        return Point<float> {tip.x + float(box->getX()), tip.y + float(box->getY())};
    };
    EXPECT_EQ(tipOnTarget().x, 200.0f);
    EXPECT_EQ(tipOnTarget().y, 140.0f);
    // The new height is 200 + 20 + 12 = 232, which exceeds the 156 below and the 116 above. On the
    // right 132 is needed and 176 is there, so the tip moves to the middle of the target's right
    // edge, (220, 130).
    box->getContent()->setSize(100, 200); // now too tall below (room 156)
    EXPECT_EQ(box->getArrowDirection(), CallOutBox::boxRight);
    EXPECT_EQ(box->getBodyArea().height, 220);
    EXPECT_EQ(tipOnTarget().x, 220.0f);
    EXPECT_EQ(tipOnTarget().y, 130.0f);
    // The room below is now 596 - 140 = 456, so the box returns to the first side tried.
    top.setSize(400, 600);
    EXPECT_EQ(box->getArrowDirection(), CallOutBox::boxBelow);
    EXPECT_EQ(tipOnTarget().x, 200.0f);
    EXPECT_EQ(tipOnTarget().y, 140.0f);
}

TEST_F(CallOuts, AParentDeletedFirstIsNeitherTouchedNorCalledBack)
{
    auto panel = std::make_unique<Tile>("panel");
    panel->setBounds({0, 0, 300, 200});
    top.addAndMakeVisible(*panel);
    CallOutBox* box = CallOutBox::launch(sized(50, 50), {10, 10, 20, 20}, panel.get(), [this] { ++dismissals; });
    const Component::SafePointer watch(box);
    panel.reset(); // a floating panel closed with its picker open
    drain();       // the manager deletes the box now; under ASan nothing may touch the panel
    EXPECT_EQ(watch.getComponent(), nullptr);
    EXPECT_EQ(dismissals, 0);
}

struct OwnBackground : LookAndFeel, CallOutBox::LookAndFeelMethods {
    int draws = 0;
    void drawCallOutBoxBackground(Graphics&, CallOutBox&, const Path&) override { ++draws; }
    // A border of 3 gives a body of 100 + 6 = 106, which shows that the layout asks the look and
    // feel too, not just the painting.
    int getCallOutBoxBorderSize(const CallOutBox&) override { return 3; }
};

TEST_F(CallOuts, TheDefaultBackgroundIsShadowBodyAndOutlineAndALookAndFeelMayReplaceIt)
{
    CallOutBox* box = open(100, 60, {180, 20, 40, 20});
    const auto actual = record([&](Graphics& g) { box->paint(g); });
    // The order matters as well as the shapes: the shadow, 2 lower, lies under the body, and the
    // outline is drawn last so that the fill does not cover it.
    const auto expected = record([&](Graphics& g) {
        const Path& p = box->getOutline();
        g.setColour(Colour(0x50000000));
        g.fillPath(p, AffineTransform::translation(0, 2));
        g.setColour(Colour(0xFF24262D));
        g.fillPath(p);
        g.setColour(Colour(0xFF3D414B));
        g.strokePath(p, PathStrokeType(1.0f));
    });
    EXPECT_TRUE(sameDrawing(actual, expected));
    box->setColour(CallOutBox::backgroundColourId, Colour(0xFF112233));
    const auto coloured = record([&](Graphics& g) { box->paint(g); });
    ASSERT_EQ(coloured.size(), 3u);
    // The second of the three drawing steps is the body, so the colour set on the box replaces
    // that fill.
    EXPECT_EQ(coloured[1].argb, 0xFF112233u);
    box->dismiss();
    drain();

    OwnBackground look;
    // Set before the box is opened, because the border size is needed when the box is laid out.
    top.setLookAndFeel(&look);
    box = open(100, 60, {180, 20, 40, 20});
    EXPECT_EQ(box->getBodyArea().width, 106);
    record([&](Graphics& g) { box->paint(g); });
    EXPECT_EQ(look.draws, 1);
    box->dismiss();
    drain();
    // look is local to this test while top belongs to the fixture, so the pointer is cleared
    // before look is destroyed.
    top.setLookAndFeel(nullptr);
}

} // namespace
