#include "ui/effects/tests/EffectPanelFixture.h"

#include "testsupport/GoldenImage.h"
#include "ui/effects/rows/ParamRow.h"
#include "ui/effects/rows/WheelsRow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace lirvo::test {
namespace {

using namespace lirvo::effectrows;

TEST(WheelsRowRules, WheelSize)
{
    EXPECT_FLOAT_EQ(WheelsRow::wheelSize(360), 96.0f);
    EXPECT_FLOAT_EQ(WheelsRow::wheelSize(1000), 96.0f);
    EXPECT_FLOAT_EQ(WheelsRow::wheelSize(120), 16.0f);
    EXPECT_LT(WheelsRow::wheelSize(60), 0.0f);
}

class WheelsRowTest : public EffectPanelTest {
protected:
    std::int32_t id = 0;
    void SetUp() override
    {
        EffectPanelTest::SetUp();
        id = videoClip(0, 100, {EffectType::colorWheels});
        select(id);
        show(640, 1300);
    }
    WheelsRow& row()
    {
        auto found = rowsOf<WheelsRow>();
        EXPECT_EQ(found.size(), 1u);
        return *found.front();
    }
    Param& param(int p) { return liveClip(id).effects[2].params[std::size_t(p)]; }
    void clickAt(pelorin::Point<float> p, int clicks = 1)
    {
        const auto w = at(row(), p.x, p.y);
        window->move(w.x, w.y);
        window->press(w.x, w.y, 0, 0, clicks);
        window->release(w.x, w.y);
    }
};

TEST_F(WheelsRowTest, ClicksStoreHueAndAmount)
{
    ASSERT_GE(panel->controlsWidth(), 360);
    EXPECT_FLOAT_EQ(row().wheelSize(), 96.0f);
    EXPECT_EQ(row().rowHeight(), 128);
    const float r = 96.0f / 2 - 6;
    struct Case {
        int wheel;
        float dx, dy;
        double hue, amount;
    };
    const Case cases[] = {
        {1, 0, -r, 0, 100},     {1, r, 0, 90, 100},      {1, 0, r, 180, 100},  {1, -r, 0, 270, 100},
        {0, 0, -r / 2, 0, 50},  {2, 47.5f, 47.5f, 135, 100}, // a corner of the square
        {0, r * 2, 0, 90, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.wheel << " " << c.dx << " " << c.dy);
        const auto centre = row().centre(c.wheel);
        const auto entries = undoCount();
        const float x = std::min(centre.x + c.dx, centre.x + 47.5f);
        clickAt({x, centre.y + c.dy});
        EXPECT_NEAR(param(3 * c.wheel).value, c.hue, 0.01);
        EXPECT_NEAR(param(3 * c.wheel + 1).value, c.amount, 0.01);
        EXPECT_EQ(undoCount(), entries + 1);
        EXPECT_EQ(undoNames().back(), "Color Wheel");
    }
    // The centre: amount 0.
    clickAt(row().centre(2));
    EXPECT_DOUBLE_EQ(param(7).value, 0.0);
}

// A double-click is one step: its first click's puck move goes into the reset, which keeps the hue the
// wheel had before the double-click. It used to leave two steps, the click's and the reset's.
TEST_F(WheelsRowTest, ADoubleClickIsOneStepWhateverItsFirstClickDid)
{
    const auto centre = row().centre(1);
    const pelorin::Point<float> off{centre.x, centre.y + 30}; // off the puck: hue 180
    struct Case {
        const char* what;
        std::function<void()> between; // after the first click, before the second
        std::size_t steps;             // beyond the one the set-up drag left
        double hue;
    };
    const Case cases[] = {
        {"a double-click", [] {}, 1, 90.0},
        // Something else entered the history after the click: the click stays a step of its own.
        {"an edit between", [&] { editor->perform("Other", [&](Sequence& s) { s.findClip(id)->name = "x"; }); }, 3,
         180.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clickAt({centre.x + 20, centre.y});
        ASSERT_NEAR(param(3).value, 90, 0.01);
        const double amount = param(4).value;
        const auto entries = undoCount();
        const auto w = at(row(), off.x, off.y);
        window->move(w.x, w.y);
        window->press(w.x, w.y, 0, 0, 1);
        window->release(w.x, w.y);
        c.between();
        window->press(w.x, w.y, 0, 0, 2);
        window->release(w.x, w.y);
        EXPECT_DOUBLE_EQ(param(4).value, 0.0);
        EXPECT_NEAR(param(3).value, c.hue, 0.01);
        EXPECT_EQ(undoNames().back(), "Reset Color Wheel");
        EXPECT_EQ(undoCount(), entries + c.steps);
        while (undoCount() > entries)
            editor->undo();
        EXPECT_NEAR(param(3).value, 90, 0.01);
        EXPECT_DOUBLE_EQ(param(4).value, amount);
    }

    // A first click that moved nothing records nothing: the reset is a step of its own and leaves the
    // drag's step before it whole.
    const auto entries = undoCount();
    const auto p = at(row(), centre.x + 20, centre.y); // where the last click left the puck
    window->move(p.x, p.y);
    window->press(p.x, p.y, 0, 0, 1);
    window->release(p.x, p.y);
    ASSERT_EQ(undoCount(), entries) << "the press landed off the puck";
    window->press(p.x, p.y, 0, 0, 2);
    window->release(p.x, p.y);
    EXPECT_EQ(undoCount(), entries + 1);
    EXPECT_DOUBLE_EQ(param(4).value, 0.0);
    editor->undo();
    EXPECT_GT(param(4).value, 0.0) << "the drag's step is still there";
}

// The number fields below the wheels show what a wheel drag stored once it ends: they kept 220 / 0.
TEST_F(WheelsRowTest, TheNumbersFollowAWheelDrag)
{
    const auto centre = row().centre(0);
    const auto a = at(row(), centre.x, centre.y);
    window->move(a.x, a.y);
    window->press(a.x, a.y);
    window->move(a.x + 25, a.y - 10, 0x20);
    window->release(a.x + 25, a.y - 10);
    ASSERT_GT(param(1).value, 0.0);
    int checked = 0;
    for (ParamRow* field : rowsOf<ParamRow>())
        if (field->effectIndex == 2 && field->paramIndex < 2) {
            EXPECT_EQ(field->valueField.value, param(field->paramIndex).value) << field->paramIndex;
            ++checked;
        }
    EXPECT_EQ(checked, 2);
}

TEST_F(WheelsRowTest, KeyedParametersGetKeysAtThePressFrame)
{
    editor->perform("keys", [&](Sequence& s) {
        auto& params = s.findClip(id)->effects[2].params;
        params[6].keys = {{0, 40.0}};
        params[7].keys = {{0, 0.0}};
    });
    editor->setPlayhead(30);
    const auto centre = row().centre(2);
    const auto a = at(row(), centre.x, centre.y - 10);
    window->move(a.x, a.y);
    window->press(a.x, a.y);
    // The playhead moving during the drag does not move where the keys go.
    editor->setPlayhead(60);
    window->move(a.x + 30, a.y, 0x20);
    window->release(a.x + 30, a.y);
    ASSERT_EQ(param(6).keys.size(), 2u);
    ASSERT_EQ(param(7).keys.size(), 2u);
    EXPECT_EQ(param(6).keys[1].frame, 30);
    EXPECT_EQ(param(7).keys[1].frame, 30);
    EXPECT_GT(param(6).keys[1].value, 0.0);
}

TEST_F(WheelsRowTest, ANarrowColumnStoresFiniteAmounts)
{
    show(100, 1300);
    ASSERT_LT(panel->controlsWidth(), 108);
    for (float dx : {0.0f, 0.5f, 3.0f}) {
        const double amount = row().wheels.valueAt(row().layout(), 0, {row().centre(0).x + dx, row().centre(0).y}).second;
        EXPECT_TRUE(std::isfinite(amount));
        EXPECT_GE(amount, 0.0);
        EXPECT_LE(amount, 100.0);
    }
}

TEST_F(WheelsRowTest, Golden)
{
    const auto centre = row().centre(1);
    clickAt({centre.x + 20, centre.y - 20});
    show(640, 720);
    window->frame();
    EXPECT_EQ(lirvo::testing::compareWithGolden(window->image(), "effects_wheels"), "");
}

} // namespace
} // namespace lirvo::test
