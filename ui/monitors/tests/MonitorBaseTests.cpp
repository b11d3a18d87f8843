// The monitor base: its layout, the picture rectangle at every zoom, the mini ruler's band and ticks,
// scrubbing and the routing of presses to the picture.

#include "ui/monitors/MonitorBase.h"

#include "editor/tests/EditorFixture.h"
#include "pelorin/gui/tests/GuiHarness.h"

#include "ui/monitors/tests/Comparisons.h"

#include <gtest/gtest.h>

namespace lirvo::test {
namespace {

using pelorin::Rectangle;

// Checks MonitorBase through a stub that answers its virtual queries from plain fields and records
// the calls it gets back. The layout tests need no monitor: they feed sizes to monitorLayout and
// pictureRect and compare the rectangles. The fixture tests set a stub field, then paint into an
// image or send mouse events, and read pixels, counters or recorded seeks. Their pixel positions
// follow from the fixture's 640 x 420 panel, so its size cannot change alone.
struct StubMonitor : MonitorBase {
    explicit StubMonitor(Editor& e, int buttonCount = 0) : MonitorBase(e)
    {
        for (int i = 0; i < buttonCount; ++i)
            addButton(theme::Icon::play, "b", {});
    }
    double aspect = 16.0 / 9.0, duration = 100.0, playhead = 0.0, in = -1.0, out = -1.0;
    std::vector<double> seeks;
    int downs = 0, drags = 0, ups = 0, requests = 0;
    double aspectRatio() override { return aspect; }
    double durationFrames() override { return duration; }
    double playheadFrame() override { return playhead; }
    // Only records: the playhead field stays put, so a scrub is judged by its list of seeks.
    void seekFrame(double f) override { seeks.push_back(f); }
    double inFrame() override { return in; }
    double outFrame() override { return out; }
    double frameRate() override { return 30.0; }
    void requestFrame() override { ++requests; }
    void videoMouseDown(const pelorin::MouseEvent&) override { ++downs; }
    void videoMouseDrag(const pelorin::MouseEvent&) override { ++drags; }
    void videoMouseUp(const pelorin::MouseEvent&) override { ++ups; }
};

pelorin::MouseEvent at(pelorin::Component& c, float x, float y)
{
    return pelorin::MouseEvent({x, y}, pelorin::ModifierKeys(pelorin::ModifierKeys::leftButtonModifier), &c, &c, 0.0,
                               {x, y}, 0.0, 1, false);
}

TEST(MonitorLayoutTest, RowsAndButtons)
{
    struct Case {
        int w, h, buttons;
        Rectangle<int> video, ruler, timecode, zoom, resolution;
        int buttonsX, buttonsY, buttonHeight;
    };
    // A button takes 28 px and the row is centred: 15 buttons in 640 px start at 320 - 15 * 14 =
    // 110. The picture gets the height less 90 px, never below 0, and the buttons start 30 px
    // above the bottom.
    const Case cases[] = {
        {640, 420, 15, {6, 6, 628, 330}, {8, 342, 624, 18}, {8, 362, 110, 22}, {126, 363, 70, 20}, {202, 363, 64, 20},
         110, 390, 26},
        {400, 300, 9, {6, 6, 388, 210}, {8, 222, 384, 18}, {8, 242, 110, 22}, {126, 243, 70, 20}, {202, 243, 64, 20},
         74, 270, 26},
        // 40 px: the transport and control rows take everything; ruler and picture are empty.
        {400, 40, 9, {6, 0, 388, 0}, {8, 0, 384, 0}, {8, 2, 110, 2}, {126, 3, 70, 0}, {202, 3, 64, 0}, 74, 10, 26},
        // Too narrow for the boxes: each takes what is left.
        {150, 300, 1, {6, 6, 138, 210}, {8, 222, 134, 18}, {8, 242, 110, 22}, {126, 243, 16, 20}, {142, 243, 0, 20},
         61, 270, 26},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
        const MonitorLayout l = monitorLayout(c.w, c.h, c.buttons);
        EXPECT_EQ(l.video, c.video);
        EXPECT_EQ(l.ruler, c.ruler);
        EXPECT_EQ(l.timecode, c.timecode);
        EXPECT_EQ(l.zoom, c.zoom);
        EXPECT_EQ(l.resolution, c.resolution);
        EXPECT_EQ(l.buttonsX, c.buttonsX);
        EXPECT_EQ(l.buttonsY, c.buttonsY);
        EXPECT_EQ(l.buttonHeight, c.buttonHeight);
    }
}

TEST(MonitorLayoutTest, PictureRectangle)
{
    struct Case {
        Rectangle<int> area;
        double aspect, zoom;
        Rectangle<float> expected;
    };
    // Zoom 0 means Fit. Other zooms take only the centre from the area, (320, 171) here: a width
    // of 960 puts the left edge at 320 - 480 = -160, outside the area and not clipped. Aspects
    // under 0.1 are raised to it: 100 * 0.1 = 10 px wide.
    const Case cases[] = {
        {{6, 6, 628, 330}, 16.0 / 9.0, 1.0, {-160.0f, 171.0f - 270.0f, 960.0f, 540.0f}},   // 100 %: 960 wide
        {{6, 6, 628, 330}, 16.0 / 9.0, 2.0, {-640.0f, 171.0f - 540.0f, 1920.0f, 1080.0f}}, // 200 %: centred
        {{0, 0, 1000, 300}, 9.0 / 16.0, 0.0, {500.0f - 84.375f, 0.0f, 168.75f, 300.0f}},   // Fit, tall picture
        {{0, 0, 300, 1000}, 16.0 / 9.0, 0.0, {0.0f, 500.0f - 84.375f, 300.0f, 168.75f}},   // Fit, wide picture
        {{0, 0, 100, 100}, 0.0, 0.0, {45.0f, 0.0f, 10.0f, 100.0f}},                        // aspect 0 as 0.1
        {{0, 0, 100, 100}, 0.05, 0.0, {45.0f, 0.0f, 10.0f, 100.0f}},
    };
    for (const Case& c : cases) {
        expectNearRect(pictureRect(c.area, c.aspect, c.zoom), c.expected);
    }
}

class MonitorBaseTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        monitor = std::make_unique<StubMonitor>(*editor, 3);
        monitor->setBounds(0, 0, 640, 420);
    }
    void TearDown() override
    {
        // The monitor was built on the editor, so it goes before the base fixture is torn down.
        monitor.reset();
        EditorTest::TearDown();
    }
    pelorin::Image paint()
    {
        pelorin::Image image(pelorin::Image::ARGB, 640, 420);
        pelorin::Graphics g(image);
        monitor->paint(g);
        return image;
    }
    std::unique_ptr<StubMonitor> monitor;
};

TEST_F(MonitorBaseTest, TheZoomBoxPicksTheLevelAndResizes)
{
    // Setting up may already have asked for frames, so the check is for a rise, not a fixed count.
    const int before = monitor->requests;
    monitor->getZoomBox().setSelectedId(5, pelorin::sendNotificationSync);
    EXPECT_EQ(monitor->zoomLevel(), 1.0);
    EXPECT_NEAR(monitor->videoRect().width, 960.0f, 1e-3);
    EXPECT_GT(monitor->requests, before);
    monitor->getResolutionBox().setSelectedId(3, pelorin::sendNotificationSync);
    EXPECT_EQ(monitor->decodeScale(), 0.5);
}

TEST_F(MonitorBaseTest, TheRulerBandFollowsInAndOut)
{
    // Ruler (8, 342, 624, 18); the band is the bottom 6 px, 0x40FFFFFF over 0xFF151515.
    struct Case {
        double in, out;
        int bandFrom, bandTo; // x range expected lit on the band row, or -1 for no band
    };
    // Edges are 8 + 624 * frame / 100: 25 gives 164, 50 gives 320, 75 gives 476. One unset point
    // falls back to the ruler's own end, 8 or 632; with both unset there is no band.
    const Case cases[] = {{-1, -1, -1, -1}, {50, -1, 320, 632}, {-1, 25, 8, 164}, {25, 75, 164, 476}};
    for (const Case& c : cases) {
        monitor->in = c.in;
        monitor->out = c.out;
        const auto image = paint();
        // Row 357 lies within the band's rows 354 to 359. Lit pixels have a red of about 0x50, the
        // bare ruler 0x15, so 0x30 separates them.
        const auto band = [&](int x) { return image.getPixelAt(x, 357).getRed() > 0x30; };
        SCOPED_TRACE(::testing::Message() << c.in << " " << c.out);
        // Sample between ticks (every 31.2 px) and away from the playhead at 8.
        for (int x = 20; x < 630; x += 31) {
            const bool expected = c.bandFrom >= 0 && x >= c.bandFrom + 1 && x < c.bandTo - 1;
            EXPECT_EQ(band(x), expected) << x;
        }
    }
}

TEST_F(MonitorBaseTest, ADurationOfZeroDrawsAsOneFrame)
{
    monitor->duration = 0.0;
    // Half a frame reveals the length used: one frame puts the line at 320, two would put it at
    // 164.
    monitor->playhead = 0.5;
    const auto image = paint();
    // The playhead at half the ruler: 8 + 624 * 0.5.
    EXPECT_EQ(image.getPixelAt(320, 350).getARGB(), 0xFF2D8CEBu);
}

TEST_F(MonitorBaseTest, ScrubbingClampsAndPressesReachThePicture)
{
    // Ruler (8, 342, 624, 18): left of it, right of it, and 3 px above it.
    monitor->mouseDown(at(*monitor, 100, 339));
    EXPECT_TRUE(monitor->isScrubbing());
    // Off the left end a scrub holds at 0; off the right end at 99, the last frame of 100, not at
    // the duration.
    monitor->mouseDrag(at(*monitor, -50, 350));
    monitor->mouseDrag(at(*monitor, 900, 350));
    monitor->mouseUp(at(*monitor, 900, 350));
    EXPECT_FALSE(monitor->isScrubbing());
    ASSERT_EQ(monitor->seeks.size(), 3u);
    // The press seeks to a fraction, 92 / 624 * 100 = 14.74, without rounding to a whole frame.
    EXPECT_NEAR(monitor->seeks[0], (100.0 - 8) / 624 * 100, 1e-9);
    EXPECT_EQ(monitor->seeks[1], 0.0);
    EXPECT_EQ(monitor->seeks[2], 99.0);
    EXPECT_EQ(monitor->ups, 0);

    // A press in the picture, then one outside it whose drag still reaches the picture's handler.
    monitor->mouseDown(at(*monitor, 300, 100));
    monitor->mouseUp(at(*monitor, 300, 100));
    monitor->mouseDown(at(*monitor, 2, 2));
    monitor->mouseDrag(at(*monitor, 20, 20));
    monitor->mouseUp(at(*monitor, 20, 20));
    // The press at (2, 2) misses the picture area, which starts at (6, 6), so one press counts;
    // both releases count all the same.
    EXPECT_EQ(monitor->downs, 1);
    EXPECT_EQ(monitor->drags, 1);
    EXPECT_EQ(monitor->ups, 2);
}

} // namespace
} // namespace lirvo::test
