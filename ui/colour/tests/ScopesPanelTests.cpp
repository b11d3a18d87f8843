// The scopes panel: its geometry, what it asks the worker for and when, which pictures it keeps, and its
// pictures of a real frame.

#include "ui/colour/ScopesPanel.h"

#include "editor/tests/EditorFixture.h"
#include "pelorin/gui/tests/GuiHarness.h"
#include "pelorin/imageformats/ImageFileFormat.h"
#include "testsupport/GoldenImage.h"
#include "testsupport/PollUntil.h"
#include "ui/colour/tests/ScopeFrames.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

namespace lirvo::test {
namespace {

// Drives the scopes panel the way an editor session does and checks what it requests, renders and
// keeps. After the pure geometry checks, the fixture puts one colour clip on the timeline and
// builds a panel on the editor; show() makes it visible, which starts the first render on a
// worker. The finished picture reaches the panel through a posted completion, so tests must drain
// or use waitUntil before they look at it. RenderGate holds the worker inside a render, which lets
// a test change the mode, move the playhead or delete the panel at a known moment.
TEST(ScopesGeometry, TabsCaptionPlotAndLabels)
{
    struct Tab {
        float x, y;
        int mode;
    };
    // Left and top edges belong to a tab, right and bottom edges do not: x = 6 and y = 4 hit the
    // first tab, x = 94 and y = 24 miss it. The space between tabs gives -1 as well.
    for (const Tab& t : {Tab{93.9f, 10, 0}, Tab{94, 10, -1}, Tab{6, 4, 0}, Tab{6, 24, -1}, Tab{98, 23.9f, 1},
                         Tab{190, 10, 2}, Tab{369.9f, 10, 3}, Tab{370, 10, -1}, Tab{5.9f, 10, -1}})
        EXPECT_EQ(scopes::tabAt(t.x, t.y), t.mode) << t.x << ", " << t.y;
    EXPECT_TRUE(scopes::captionShown(533));
    EXPECT_FALSE(scopes::captionShown(532));
    EXPECT_EQ(scopes::waveformLabelStep(149), 20);
    EXPECT_EQ(scopes::waveformLabelStep(150), 10);
    EXPECT_EQ(scopes::waveformLabelStep(79), 50);
    // The histogram loses 24 px of width and 60 px of height to its margins: 80 - 24 = 56 and 88 -
    // 60 = 28. The waveform keeps 38 px on the left for its labels and gives up 46 px of height.
    const auto histogram = scopes::plotArea(3, 80, 88);
    EXPECT_EQ(histogram.width, 56.0f);
    EXPECT_EQ(histogram.height, 28.0f);
    const auto wave = scopes::plotArea(0, 400, 300);
    EXPECT_EQ(wave.x, 38.0f);
    EXPECT_EQ(wave.width, 350.0f);
    EXPECT_EQ(wave.height, 254.0f);
}

// Holds every render until released, and counts them.
struct RenderGate {
    // Guards open and started, which the worker and the test thread share.
    std::mutex mutex;
    std::condition_variable changed;
    // Stays true once released, so later renders are counted but no longer held.
    bool open = false;
    int started = 0;

    std::function<void()> hook()
    {
        // The callable keeps a pointer to this gate, so the gate must outlive each call. The start
        // is counted before the wait, so waitForStarts(1) returns while that render is still held,
        // and waiting gives up the mutex so that release() can take it.
        return [this] {
            std::unique_lock lock(mutex);
            ++started;
            changed.notify_all();
            changed.wait(lock, [this] { return open; });
        };
    }
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    bool waitForStarts(int count)
    {
        std::unique_lock lock(mutex);
        // Returns false after 20 seconds instead of hanging the test when a render does not start.
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return started >= count; });
    }
    int starts()
    {
        std::lock_guard lock(mutex);
        return started;
    }
};

class ScopesPanelTest : public EditorTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first because it provides the editor used below.
        EditorTest::SetUp();
        editor->perform("Add", [&](Sequence& s) {
            Clip clip = s.newClip(ClipKind::color);
            clip.start = 0;
            clip.dur = 100;
            clip.colour = 0xFFC04020;
            edit::placeClip(s, TrackRef{TrackType::video, 0}, std::move(clip));
        });
        panel = std::make_unique<ScopesPanel>(*editor);
        // Set before the panel is shown, so that the first render already uses the CPU compositor.
        panel->setPreferGpu(false);
    }
    void TearDown() override
    {
        // The window was built on the panel and the panel on the editor, so they go in that order.
        // drain() then clears completions that are still posted, before the base fixture is torn
        // down.
        window.reset();
        panel.reset();
        drain();
        EditorTest::TearDown();
    }
    // On a window, then shown again as a dock does when its tab is chosen: that is when it first asks.
    void show(int w, int h)
    {
        window = std::make_unique<pelorin::testing::TestWindow>(*panel, w, h);
        panel->setVisible(false);
        panel->setVisible(true);
    }
    // Drains until the condition holds or 20 seconds pass.
    template <typename F>
    bool waitUntil(F&& condition)
    {
        return lirvo::testing::pollUntil(condition, std::chrono::seconds(20));
    }
    std::unique_ptr<ScopesPanel> panel;
    std::unique_ptr<pelorin::testing::TestWindow> window;
};

TEST_F(ScopesPanelTest, ShowingPanelGetsAPictureOfThePlotTwiceItsSize)
{
    show(400, 300);
    ASSERT_TRUE(waitUntil([&] { return panel->getPicture().isValid(); }));
    // The waveform's plot in a 400 x 300 panel is 350 x 254, and the picture is twice that on each
    // axis.
    EXPECT_EQ(panel->getPicture().getWidth(), 700);
    EXPECT_EQ(panel->getPicture().getHeight(), 508);
    EXPECT_FALSE(panel->compositorUsesGpu());
}

TEST_F(ScopesPanelTest, SmallestPanelThatAsksAsksForTwiceItsPlot)
{
    show(400, 300);
    window->click(300, 10); // histogram
    EXPECT_EQ(panel->getMode(), 3);
    panel->setSize(80, 88);
    EXPECT_EQ(panel->lastRequestedSize().width, 112);
    EXPECT_EQ(panel->lastRequestedSize().height, 56);
    const auto before = panel->lastRequestedSize();
    // One pixel too narrow, then one pixel too low. Each size is followed by a playhead move,
    // because a resize and a move are separate occasions to ask.
    panel->setSize(79, 88);
    editor->setPlayhead(5);
    panel->setSize(80, 87);
    editor->setPlayhead(6);
    EXPECT_EQ(panel->lastRequestedSize(), before) << "too small a panel asks for nothing";
}

TEST_F(ScopesPanelTest, HiddenPanelRendersNothing)
{
    RenderGate gate;
    // Opened in advance, so an unwanted render would run through and be counted rather than hang.
    gate.release();
    panel->setRenderHook(gate.hook());
    panel->setBounds(0, 0, 400, 300); // never on screen
    for (int frame = 1; frame <= 10; ++frame)
        editor->setPlayhead(frame);
    panel->resized();
    // Gives a wrongly started render time to reach the hook before the count is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    drain();
    EXPECT_EQ(gate.starts(), 0);
    EXPECT_FALSE(panel->getPicture().isValid());
}

TEST_F(ScopesPanelTest, RapidPlayheadMovesRenderTheRunningJobAndTheNewest)
{
    RenderGate gate;
    panel->setRenderHook(gate.hook());
    show(400, 300);
    ASSERT_TRUE(gate.waitForStarts(1));
    // The first job is still held, so these 50 moves pile up behind it. Only the last one may
    // become a second job.
    for (int frame = 1; frame <= 50; ++frame)
        editor->setPlayhead(frame);
    gate.release();
    ASSERT_TRUE(waitUntil([&] { return gate.starts() >= 2 && panel->getPicture().isValid(); }));
    // Leaves time for a third render to show up, so that the count below is final.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    drain();
    EXPECT_EQ(gate.starts(), 2);
}

TEST_F(ScopesPanelTest, LatePictureOfTheModeLeftIsDropped)
{
    RenderGate gate;
    panel->setRenderHook(gate.hook());
    show(400, 300);
    ASSERT_TRUE(gate.waitForStarts(1)); // a waveform job is running
    window->click(300, 10);            // histogram
    EXPECT_FALSE(panel->getPicture().isValid());
    gate.release();
    // The histogram's plot is lower than the waveform's: 2 x (300 - 36 - 24).
    ASSERT_TRUE(waitUntil([&] { return panel->getPicture().isValid(); }));
    // A waveform picture would be 508 high, so the height tells which mode the first valid picture
    // belongs to.
    EXPECT_EQ(panel->getPicture().getHeight(), 480);
    ASSERT_TRUE(waitUntil([&] { return gate.starts() >= 2; }));
    drain();
    EXPECT_EQ(panel->getPicture().getHeight(), 480);
}

TEST_F(ScopesPanelTest, DestroyedMidJobDeliversNothing)
{
    RenderGate gate;
    panel->setRenderHook(gate.hook());
    show(400, 300);
    ASSERT_TRUE(gate.waitForStarts(1));
    // panel.reset() blocks until the held render ends, so the gate has to be opened from another
    // thread. The delay lets the destruction begin while the job is still running.
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        gate.release();
    });
    window.reset();
    panel.reset(); // joins the worker once the job ends
    opener.join();
    drain(); // the posted completion must not reach the deleted panel
    SUCCEED();
}

TEST_F(ScopesPanelTest, PrefersTheGpuCompositorAndDrawsEitherWay)
{
    panel = std::make_unique<ScopesPanel>(*editor); // the default: the GPU where a context exists
    show(400, 300);
    ASSERT_TRUE(waitUntil([&] { return panel->getPicture().isValid(); }));
    // Whichever compositor drew it, the orange clip (luma 0.35) is one trace 65 % of the way down, and
    // nothing lights the top.
    const auto& picture = panel->getPicture();
    // The luma is (0.2126 x 192 + 0.7152 x 64 + 0.0722 x 32) / 255 = 0.35. In a picture 508 high
    // the trace is expected near row 0.65 x 508 = 330, and probing 3 rows to either side allows
    // for rounding.
    const int x = picture.getWidth() / 2;
    const int trace = int(0.65 * picture.getHeight());
    auto lit = [&](int y) { return picture.getPixelAt(x, y).getARGB() != 0xFF0B0B0D; };
    EXPECT_TRUE(lit(trace - 3) || lit(trace) || lit(trace + 3)) << (panel->compositorUsesGpu() ? "GPU" : "CPU");
    EXPECT_FALSE(lit(picture.getHeight() / 4));
}

// Each scope of a testsrc2 still at 600 x 340, drawn on the CPU compositor.
TEST_F(ScopesPanelTest, GoldenScopesOfTheTestSource)
{
    const SourceFrame frame = sourceFrame("testsrc2", 640, 360);
    if (!frame.image.isValid())
        GTEST_SKIP() << "ffmpeg is needed for the test frame";
    const auto png = folder.path() / "testsrc2.png";
    ASSERT_EQ(lirvo::testing::runProcess({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=640x360",
                                          "-frames:v", "1", png.string()})
                  .exitCode,
              0);
    // Removes the fixture's colour clip, and matches the sequence to the still's size so that the
    // still fills the frame.
    editor->perform("Clear", [](Sequence& s) {
        s.width = 640;
        s.height = 360;
        for (Track& t : s.video)
            t.clips.clear();
    });
    std::string error;
    const std::int32_t still = editor->mediaPool.importFile(pelorin::File(png.string()), error);
    ASSERT_GT(still, 0) << error;
    drain();
    editor->placeProjectItem(still, 0, {TrackType::video, 0}, false);
    drain();
    editor->setPlayhead(1);
    show(600, 340);
    // Indexed by mode, so the order has to follow the tabs.
    const char* names[] = {"colour_scopes_waveform", "colour_scopes_parade", "colour_scopes_vectorscope",
                           "colour_scopes_histogram"};
    for (int mode = 0; mode < 4; ++mode) {
        window->click(scopes::tabBox(mode).x + 10, 10);
        // Changing the mode discards the old picture, so after a switch a valid one belongs to the
        // tab just clicked.
        ASSERT_TRUE(waitUntil([&] { return panel->getPicture().isValid(); })) << mode;
        window->frame();
        EXPECT_EQ(lirvo::testing::compareWithGolden(window->image(), names[mode]), "") << mode;
    }
}

} // namespace
} // namespace lirvo::test
