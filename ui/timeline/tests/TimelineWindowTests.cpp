// The panel alone in a real window on a private X server: what the screen shows, read back by
// ImageMagick and by an OCR engine.

#include "ui/timeline/tests/TimelinePanelFixture.h"

#include "pelorin/native/x11/X11Windows.h"
#include "pelorin/native/x11/tests/PeerTestSupport.h"
#include "pelorin/platform/x11/X11Setup.h"
#include "testsupport/PollUntil.h"
#include "testsupport/Process.h"
#include "testsupport/XvfbServer.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace lirvo::test {
namespace {

// Runs the timeline panel in a native X11 window and checks what reaches the screen, by pixel
// grabs, screenshots, text recognition and synthetic input. SetUp installs the native windows
// before the base fixture is set up, and TearDown undoes this in reverse. A test adds its clips,
// calls showPanel, and goes on once the returned peer has shown a frame. Waiting goes through
// pumpUntil, which hands the native loop to the poller, because painting and input arrive as
// events on this same thread.
class TimelineWindowTest : public TimelinePanelTest {
protected:
    void SetUp() override
    {
        if (lirvo::testing::XvfbServer::shared() == nullptr)
            GTEST_SKIP() << "Xvfb is not available";
        // Loading an empty file replaces the server's resource database, so that settings left by
        // an earlier client, such as a font resolution, cannot change the sizes the tests measure.
        lirvo::testing::runProcess({"xrdb", "-load", "/dev/null"});
        pelorin::native::installX11Windows();
        TimelinePanelTest::SetUp();
    }
    void TearDown() override
    {
        // The fixture goes first, while the native window support it was set up with is still
        // installed; the X connection is reset last, when no window needs it.
        TimelinePanelTest::TearDown();
        pelorin::native::uninstallX11Windows();
        pelorin::x11::resetX11ConnectionForTests();
    }
    // The panel in a window of its own, 1000 x 300, once its first frame is shown; null when it is not.
    pelorin::ComponentPeer* showPanel()
    {
        panel->setOpaque(true);
        panel->setBounds(0, 0, 1000, 300);
        panel->addToDesktop(pelorin::ComponentPeer::windowHasTitleBar);
        // The peer exists only after addToDesktop, so it is fetched here and may still be null.
        pelorin::ComponentPeer* peer = panel->getPeer();
        if (peer == nullptr)
            return nullptr;
        panel->setVisible(true);
        // A time-out gives null as well, so a caller needs just one check before using the window.
        return pumpUntil([&] { return peer->getFrameCount() > 0; }) ? peer : nullptr;
    }
    // The time-out is in milliseconds, 20 s by default. A false result means that the condition
    // did not come true in time.
    bool pumpUntil(const std::function<bool()>& condition, int timeoutMs = 20000)
    {
        return lirvo::testing::pollUntil(condition, std::chrono::milliseconds(timeoutMs), lirvo::testing::runNativeLoop);
    }
};

TEST_F(TimelineWindowTest, TheWindowShowsTheRowsAndTheClipsName)
{
    // Both clips carry the same name, so the text search further down passes when either one is
    // read.
    addClipOf(ClipKind::video, {TrackType::video, 0}, 0, 90, [](Clip& c) { c.name = "bars.mp4"; });
    addClipOf(ClipKind::audio, {TrackType::audio, 0}, 0, 90, [](Clip& c) { c.name = "bars.mp4"; });
    pelorin::ComponentPeer* peer = showPanel();
    ASSERT_NE(peer, nullptr);
    ASSERT_TRUE(pelorin::native::repaintAndWaitForFrames());

    const auto window = peer->getNativeView()->getNativeHandle();
    const auto pixels = pelorin::native::grab(window, 1000, 300);
    // The size is asserted before the lookup below indexes without a bounds check: (600, 80) is
    // element 80 * 1000 + 600 = 80600.
    ASSERT_EQ(pixels.size(), 1000u * 300u);
    auto at = [&](int x, int y) { return pixels[std::size_t(y) * 1000 + std::size_t(x)]; };
    EXPECT_EQ(at(600, 80), 0x1d1d1du); // V3's lane
    EXPECT_EQ(at(600, 130), 0x1a1a1au); // V2's
    EXPECT_EQ(at(100, 198), 0x0c0c0cu); // the gap row

    const std::string shot = (folder.path() / "window.png").string();
    lirvo::testing::runProcess({"import", "-window", std::to_string(window), shot});
    // Here the variable names the destination file itself, and an existing one is overwritten.
    if (const char* keep = std::getenv("LIRVO_TIMELINE_SCREENSHOT"))
        std::filesystem::copy_file(shot, keep, std::filesystem::copy_options::overwrite_existing);
    if (!lirvo::testing::programAvailable("tesseract"))
        GTEST_SKIP() << "needs tesseract to read the window";
    // The clip names as they stand; the header's small white-on-colour labels as dark on light, read
    // as track names only.
    const std::string big = (folder.path() / "window3.png").string();
    lirvo::testing::runProcess({"convert", shot, "-resize", "300%", big});
    // Page mode 11 looks for sparse text in no particular order, which suits names scattered over
    // a window.
    const std::string names = lirvo::testing::runProcess({"tesseract", big, "-", "--psm", "11"}).out;
    EXPECT_NE(names.find("bars.mp4"), std::string::npos) << names;
    const std::string headers = (folder.path() / "headers3.png").string();
    // The crop keeps x 0 to 167 and y 50 to 299, the left edge below the top 50 px, and becomes
    // 504 x 750 after enlarging.
    lirvo::testing::runProcess({"convert", shot, "-crop", "168x250+0+50", "-resize", "300%", "-colorspace", "Gray",
                                "-threshold", "75%", "-negate", headers});
    const std::string labels = lirvo::testing::runProcess({"tesseract", headers, "-", "--psm", "11", "-c",
                                                           "tessedit_char_whitelist=VAMS0123456789"}).out;
    for (const char* word : {"V1", "V2", "V3", "A1", "A2"})
        EXPECT_NE(labels.find(word), std::string::npos) << word << " not read in: " << labels;
}

// A user's hand on the real window: a drag of the clip 200 px right and two notches of Ctrl+wheel, sent by
// xdotool through the X server.
TEST_F(TimelineWindowTest, XdotoolDragsAClipAndZoomsWithCtrlWheel)
{
    if (!lirvo::testing::programAvailable("xdotool"))
        GTEST_SKIP() << "needs xdotool";
    const std::int32_t id = addClipOf(ClipKind::video, {TrackType::video, 0}, 0, 90, [](Clip& c) { c.name = "bars.mp4"; });
    // With snapping on, the clip could be pulled to a nearby edge, and the exact start checked
    // below would not hold.
    editor->snapping = false;
    pelorin::ComponentPeer* peer = showPanel();
    ASSERT_NE(peer, nullptr);
    const std::string window = std::to_string(peer->getNativeView()->getNativeHandle());
    const auto row = panel->rowOfTrack({TrackType::video, 0});
    ASSERT_TRUE(row);
    // Near the bottom of the row, and the same height for the whole drag, so that the clip moves
    // in time and stays on its track.
    const int y = row->y + row->height - 6;
    // Its events reach the window some time after it ends: the checks below wait for what they look at.
    auto xdo = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "xdotool");
        lirvo::testing::runProcess(args);
    };
    auto shoot = [&](const char* name) {
        EXPECT_TRUE(pelorin::native::repaintAndWaitForFrames());
        const std::string shot = (folder.path() / name).string();
        lirvo::testing::runProcess({"import", "-window", window, shot});
        // Here the variable names a directory, since one run saves several pictures.
        if (const char* keep = std::getenv("LIRVO_TIMELINE_SHOTS"))
            std::filesystem::copy_file(shot, std::filesystem::path(keep) / name,
                                       std::filesystem::copy_options::overwrite_existing);
    };
    shoot("before.png");
    xdo({"mousemove", "--window", window, "300", std::to_string(y)});
    xdo({"mousedown", "1"});
    // Ten moves of 20 px take the pointer from 300 to 500. At 4 px a frame, 200 px are 50 frames,
    // the start expected below.
    for (int step = 1; step <= 10; ++step)
        xdo({"mousemove", "--window", window, std::to_string(300 + 20 * step), std::to_string(y)});
    xdo({"mouseup", "1"});
    // The result is not checked here: after a time-out the expectations below fail and show the
    // values.
    pumpUntil([&] { return !editor->historyNames().empty() && editor->historyNames().back() == "Move"; });
    EXPECT_EQ(editor->sequence.findClip(id)->start, 50);
    EXPECT_EQ(editor->historyNames().back(), "Move");
    shoot("moved.png");

    // Taken before zooming, to check that the frame under the pointer stays put. The pointer must
    // therefore be at x 500 when the wheel turns.
    const double frameUnder = panel->frameAtX(500);
    xdo({"mousemove", "--window", window, "500", std::to_string(y)});
    xdo({"keydown", "ctrl"});
    // X reports a wheel-up notch as button 4. Two notches of factor 1.15 take the scale from 4 to
    // 4.6 to 5.29 px a frame.
    xdo({"click", "4"});
    xdo({"click", "4"});
    xdo({"keyup", "ctrl"});
    pumpUntil([&] { return std::abs(panel->pixelsPerFrame - 4.0 * 1.15 * 1.15) < 1e-9; });
    EXPECT_NEAR(panel->pixelsPerFrame, 4.0 * 1.15 * 1.15, 1e-9) << "one notch is one wheel unit";
    EXPECT_NEAR(panel->frameAtX(500), frameUnder, 1e-6);
    shoot("zoomed.png");
    // One undo must take the start from 50 back to 0, so the ten pointer moves have to form a
    // single history step and the zoom none.
    editor->undo();
    EXPECT_EQ(editor->sequence.findClip(id)->start, 0);
    shoot("undone.png");
}

} // namespace
} // namespace lirvo::test
