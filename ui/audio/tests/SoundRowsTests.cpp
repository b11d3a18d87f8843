// The Vizezivev Izizo rows on their own, in a headless window, driven through the functions they are given.

#include "pelorin/gui/tests/GuiHarness.h"
#include "ui/audio/rows/SliderLook.h"
#include "ui/colour/rows/SliderLook.h"
#include "ui/widgets/rows/ButtonsRow.h"
#include "ui/widgets/rows/InfoRow.h"
#include "ui/widgets/rows/SectionRow.h"
#include "ui/widgets/rows/SliderRow.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lirvo::soundrows {
namespace {

using pelorin::testing::TestWindow;
using rows::ButtonsRow;
using rows::InfoRow;
using rows::SectionRow;
using rows::SliderRow;
using rows::SliderTrack;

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
    EXPECT_EQ(SliderRow("Level", -60, 15, 0, 0.1, kSliderLook).rowHeight(), 26);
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
    SliderRow row {"Reduce Noise", 0.0, 10.0, 0.0, 0.1, kSliderLook};
};

TEST_F(SliderTest, TrackAndThumbGeometry)
{
    for (const auto& [width, length] : {std::pair {186.0f, 10.0f}, std::pair {100.0f, 10.0f}, std::pair {300.0f, 124.0f}})
        EXPECT_EQ(SliderTrack(width, 26, 0, 10, kSliderLook.widths).length, length) << width;
    // Out of range: the thumb sits at the end, the text shows the real value.
    SliderRow level("Level", -60, 15, 0, 0.1, kSliderLook);
    double shown = 30.0;
    level.getValue = [&shown] { return shown; };
    TestWindow w(level, 300, 26);
    const SliderTrack t = level.track();
    EXPECT_EQ(t.xOf(30.0), 112.0f + 124.0f);
    EXPECT_EQ(t.xOf(-80.0), 112.0f);
    EXPECT_EQ(t.xOf(std::nan("")), 112.0f);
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

// A value that is no number used to ride the drag into setValue: NaN passes every clamp.
TEST_F(SliderTest, AValueThatIsNoNumberDragsFromTheDefault)
{
    value = std::nan("");
    TestWindow w(row, 300, 26);
    w.frame();
    const float thumb = row.track().xOf(row.defaultValue);
    EXPECT_EQ(pixel(w, int(thumb), 13), 0xffe8e8ecu);
    w.press(thumb, 13);
    w.move(thumb + 20, 13);
    w.release(thumb + 20, 13);
    ASSERT_FALSE(calls.empty());
    for (const double v : calls)
        EXPECT_TRUE(std::isfinite(v)) << v;
    EXPECT_NEAR(value, std::round(20 * 10.0 / 124.0 * 10) / 10, 1e-9);
}

TEST_F(SliderTest, ADoubleClickIsOneEdit)
{
    value = 4.0;
    TestWindow w(row, 300, 26);
    const float thumb = row.track().xOf(4.0);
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

// The colour panel's sliders and this panel's are one row; what differs is what each panel's look says:
// where the parts lie, the row's height, whether a press on the track lands on the step, and the tick.
TEST_F(SoundRowsTest, EachPanelsSliderFollowsItsLook)
{
    struct Case {
        const char* panel;
        rows::SliderRow::Look look;
        float labelWidth, trackX, trackLength, valueX;
        int height;
        bool tick;
    };
    const Case cases[] = {
        {"colour", colourrows::sliderLook(rows::SliderStyle::Bipolar), 88, 104, 138, 246, 24, true},
        {"sound", kSliderLook, 96, 112, 124, 240, 26, false},
    };
    for (const Case& c : cases) {
        double value = -8.0; // the thumb away from the default's tick
        SliderRow row("Balance", -10.0, 10.0, 0.0, 0.1, c.look);
        row.getValue = [&value] { return value; };
        row.setValue = [&value](double v) { value = v; };
        EXPECT_EQ(row.rowHeight(), c.height) << c.panel;
        TestWindow w(row, 300, row.rowHeight());
        const SliderTrack t = row.track();
        EXPECT_EQ(t.labelBox.width, c.labelWidth) << c.panel;
        EXPECT_EQ(t.x0, c.trackX) << c.panel;
        EXPECT_EQ(t.length, c.trackLength) << c.panel;
        EXPECT_EQ(t.valueBox.x, c.valueX) << c.panel;

        w.frame();
        // Just above the track: the tick at the default, or the same dark as beside it.
        const int y = int(t.top) - 2;
        EXPECT_EQ(pixel(w, int(t.xOf(0.0)), y) != pixel(w, int(t.xOf(0.0)) + 3, y), c.tick) << c.panel;

        const float x = t.xOf(5.0) + 0.37f;
        w.press(x, t.centreY);
        w.release(x, t.centreY);
        if (c.look.jumpsOnStep)
            EXPECT_NEAR(value, row.quantise(t.valueAt(x)), 1e-12) << c.panel;
        else
            EXPECT_EQ(value, t.valueAt(x)) << c.panel;
        const bool onStep = std::abs(value * 10.0 - std::round(value * 10.0)) < 1e-9;
        EXPECT_EQ(onStep, c.look.jumpsOnStep) << c.panel;
    }
}

} // namespace
} // namespace lirvo::soundrows
