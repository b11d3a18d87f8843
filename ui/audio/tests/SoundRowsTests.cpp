// The Vizezivev Izizo rows on their own, in a headless window, driven through the functions they are given.

#include "pelorin/gui/tests/GuiHarness.h"
#include "ui/audio/rows/SliderRow.h"
#include "ui/widgets/rows/ButtonsRow.h"
#include "ui/widgets/rows/InfoRow.h"
#include "ui/widgets/rows/SectionRow.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lirvo::soundrows {
namespace {

using pelorin::testing::TestWindow;
using rows::ButtonsRow;
using rows::InfoRow;
using rows::SectionRow;

class SoundRowsTest : public ::testing::Test {
protected:
    void SetUp() override { pelorin::MessageLoop::instance().setMessageThread(); }
    static std::uint32_t pixel(const TestWindow& w, int x, int y) { return w.image().getPixelAt(x, y).getARGB(); }
};

TEST_F(SoundRowsTest, Heights)
{
    std::string text;
    InfoRow info("info", [&text] { return text; }, {34, true});
    EXPECT_EQ(info.rowHeight(), 0);
    text = "Auto-Match: 2 clips set to the target loudness.";
    EXPECT_EQ(info.rowHeight(), 34);

    const auto buttons = [](int n) { return std::vector<ButtonsRow::Button>(std::size_t(n)); };
    struct Case {
        int buttons, columns;
        bool large;
        int height;
    };
    for (const Case& c : {Case {4, 2, true, 82}, Case {1, 1, false, 32}, Case {3, 3, false, 32}, Case {3, 1, false, 84},
                          Case {5, 2, true, 120}}) {
        const ButtonsRow row("types", buttons(c.buttons), c.columns, c.large);
        EXPECT_EQ(row.rowHeight(), c.height) << c.buttons << " in " << c.columns;
    }
    EXPECT_EQ(SectionRow("Loudness").rowHeight(), 28);
    EXPECT_EQ(SliderRow("Level", -60, 15, 0, 0.1).rowHeight(), 26);
}

TEST_F(SoundRowsTest, ButtonsClickOnlyWhereTheyWerePressed)
{
    std::vector<std::string> clicks;
    bool on = false;
    std::vector<ButtonsRow::Button> buttons;
    for (const char* label : {"Dialogue", "Music", "SFX", "Ambience"})
        buttons.push_back({label, [&clicks, label] { clicks.push_back(label); }, {}, {}});
    buttons[1].isOn = [&on] { return on; };
    ButtonsRow row("types", std::move(buttons), 2, true);
    TestWindow w(row, 300, row.rowHeight());
    w.frame();
    // Button boxes: (12, 4, 135, 34) and (153, 4, 135, 34), then a line lower.
    EXPECT_EQ(row.buttonAt(12, 4, 300), 0);
    EXPECT_EQ(row.buttonAt(147, 20, 300), -1);
    EXPECT_EQ(row.buttonAt(153, 42, 300), 3);
    w.press(40, 20);
    w.frame();
    EXPECT_EQ(pixel(w, 20, 10), 0xff45474eu);
    w.release(200, 20);
    w.frame();
    EXPECT_TRUE(clicks.empty());
    EXPECT_EQ(pixel(w, 20, 10), 0xff34363cu);
    w.press(40, 20);
    w.release(149, 20); // in the gap
    EXPECT_TRUE(clicks.empty());
    w.click(40, 50);
    EXPECT_EQ(clicks, std::vector<std::string> {"SFX"});

    on = true;
    w.press(200, 20);
    row.repaint();
    w.frame();
    EXPECT_EQ(pixel(w, 160, 10), 0xff2f5f9eu) << "an on button stays blue while pressed";
    w.release(200, 20);
    EXPECT_EQ(clicks, (std::vector<std::string> {"SFX", "Music"}));
}

TEST_F(SoundRowsTest, SectionActionFiresOnAReleaseInItsBox)
{
    int fired = 0;
    SectionRow row("Dialogue");
    row.actionWidth = 104.0f;
    TestWindow w(row, 300, 28);
    w.click(250, 14);
    row.actionText = "Clear Audio Type";
    row.action = [&fired] { ++fired; };
    // Box (188, 5, 104, 18).
    w.press(20, 14);
    w.release(190, 10);
    EXPECT_EQ(fired, 1);
    w.press(250, 14);
    w.release(250, 23);
    w.press(250, 14);
    w.release(292, 14);
    EXPECT_EQ(fired, 1);
}

class SliderTest : public SoundRowsTest {
protected:
    void SetUp() override
    {
        SoundRowsTest::SetUp();
        row.getValue = [this] { return value; };
        row.setValue = [this](double v) {
            value = v;
            calls.push_back(v);
        };
        row.beginEdit = [this] { events.push_back("begin"); };
        row.endEdit = [this] { events.push_back("end"); };
    }
    double value = 0.0;
    std::vector<double> calls;
    std::vector<std::string> events;
    SliderRow row {"Reduce Noise", 0.0, 10.0, 0.0, 0.1};
};

TEST_F(SliderTest, TrackAndThumbGeometry)
{
    EXPECT_EQ(SliderRow::trackWidth(186), 10.0f);
    EXPECT_EQ(SliderRow::trackWidth(100), 10.0f);
    EXPECT_EQ(SliderRow::trackWidth(300), 124.0f);
    // Out of range: the thumb sits at the end, the text shows the real value.
    SliderRow level("Level", -60, 15, 0, 0.1);
    EXPECT_EQ(level.valueX(30.0, 300), 112.0f + 124.0f);
    EXPECT_EQ(level.valueX(-80.0, 300), 112.0f);
    EXPECT_EQ(level.valueX(std::nan(""), 300), 112.0f);
    double shown = 30.0;
    level.getValue = [&shown] { return shown; };
    TestWindow w(level, 300, 26);
    w.frame();
    EXPECT_EQ(pixel(w, 236, 13), 0xffe8e8ecu);
}

TEST_F(SliderTest, PressesJumpDragsAreRelativeAndQuantised)
{
    TestWindow w(row, 300, 26); // track 112 … 236, 0.0806 per pixel
    // On the thumb nothing changes until the pointer moves.
    w.press(113, 13);
    w.release(113, 13);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(events, (std::vector<std::string> {"begin", "end"}));
    // Away from the thumb the value jumps to the quantised place.
    w.press(174, 13);
    w.release(174, 13);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_NEAR(calls[0], 5.0, 1e-9);
    // A drag from the label works relative to the press; every value is a multiple of the step.
    calls.clear();
    w.press(20, 13);
    for (float x = 21; x <= 60; x += 3)
        w.move(x, 13);
    const double plain = value - 5.0;
    w.release(60, 13);
    for (const double v : calls)
        EXPECT_NEAR(std::round(v * 10.0), v * 10.0, 1e-9) << v;
    value = 5.0;
    w.press(20, 13, 0, pelorin::ModifierKeys::shiftModifier);
    w.move(60, 13, pelorin::ModifierKeys::shiftModifier);
    w.release(60, 13, 0, pelorin::ModifierKeys::shiftModifier);
    EXPECT_NEAR(value - 5.0, std::round(plain) / 10.0, 0.1) << "a tenth as far";
    // Dragged past the ends it clamps.
    w.press(20, 13);
    w.move(2000, 13);
    w.release(2000, 13);
    EXPECT_EQ(value, 10.0);
}

TEST_F(SliderTest, ADoubleClickIsOneEdit)
{
    value = 4.0;
    TestWindow w(row, 300, 26);
    const float thumb = row.valueX(4.0, 300);
    w.press(thumb, 13);
    w.release(thumb, 13);
    events.clear();
    w.press(thumb, 13, 0, 0, 2);
    w.release(thumb, 13);
    EXPECT_EQ(value, 0.0);
    EXPECT_EQ(events, (std::vector<std::string> {"begin", "end"}));
    // Without the press before it (called on its own) it brackets itself.
    events.clear();
    value = 3.0;
    row.mouseDoubleClick(pelorin::MouseEvent({thumb, 13}, pelorin::ModifierKeys(), &row, &row, 0, {thumb, 13}, 0, 2, false));
    EXPECT_EQ(events, (std::vector<std::string> {"begin", "end"}));
    EXPECT_EQ(value, 0.0);
}

} // namespace
} // namespace lirvo::soundrows
