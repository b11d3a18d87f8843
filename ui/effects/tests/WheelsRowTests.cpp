#include "ui/effects/tests/EffectPanelFixture.h"

#include "testsupport/GoldenImage.h"
#include "ui/effects/rows/WheelsRow.h"

#include <gtest/gtest.h>

#include <cmath>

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

TEST_F(WheelsRowTest, DoubleClickResetsTheAmountAndKeepsTheHue)
{
    const auto centre = row().centre(1);
    clickAt({centre.x + 20, centre.y});
    ASSERT_NEAR(param(3).value, 90, 0.01);
    const auto entries = undoCount();
    const pelorin::Point<float> p{centre.x, centre.y + 30};
    const auto w = at(row(), p.x, p.y);
    window->move(w.x, w.y);
    window->press(w.x, w.y, 0, 0, 1);
    window->release(w.x, w.y);
    window->press(w.x, w.y, 0, 0, 2);
    window->release(w.x, w.y);
    EXPECT_DOUBLE_EQ(param(4).value, 0.0);
    EXPECT_NEAR(param(3).value, 180, 0.01); // from the first press of the double click
    EXPECT_EQ(undoNames().back(), "Reset Color Wheel");
    EXPECT_EQ(undoCount(), entries + 2);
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
