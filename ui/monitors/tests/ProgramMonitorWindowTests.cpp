// The program monitor in a real window on a private X server, used as a new user would: xdotool clicks its
// buttons, the screen is read back by ImageMagick and compared with ffmpeg's own decode of the movie, the file
// dialog is a stand-in zenity on PATH, and the full-screen output is looked at with xwininfo and xprop.

#include "ui/monitors/ProgramMonitor.h"

#include "base/Translations.h"
#include "editor/tests/EditorFixture.h"
#include "model/io/Translate.h"
#include "model/records/Timecode.h"
#include "pelorin/gui/ComponentPeer.h"
#include "pelorin/gui/NativeDesktop.h"
#include "pelorin/gui/TopLevelWindow.h"
#include "pelorin/imageformats/ImageFileFormat.h"
#include "pelorin/native/x11/X11Windows.h"
#include "pelorin/native/x11/tests/PeerTestSupport.h"
#include "pelorin/platform/core/FileSystem.h"
#include "pelorin/platform/x11/X11Setup.h"
#include "testsupport/Process.h"
#include "testsupport/TestPaths.h"
#include "testsupport/XvfbServer.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace lirvo::test {
namespace {

namespace fs = std::filesystem;
using lirvo::testing::runProcess;

// Adds two monitors without outputs, the left and right halves of the 1920 x 1080 screen, to the X server of
// DISPLAY (the screen's own monitor stays listed after them); true once the server lists both. The xrandr
// command's "--setmonitor ... none" does not reach the server here, so the request is made directly.
bool splitScreenIntoTwoMonitors()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return false;
    const Window root = DefaultRootWindow(display);
    for (int i = 0; i < 2; ++i) {
        XRRMonitorInfo* monitor = XRRAllocateMonitor(display, 0);
        monitor->name = XInternAtom(display, i == 0 ? "LEFT" : "RIGHT", False);
        monitor->x = 960 * i;
        monitor->width = 960;
        monitor->height = 1080;
        monitor->mwidth = 254;
        monitor->mheight = 286;
        monitor->primary = i == 0;
        XRRSetMonitor(display, root, monitor);
        XFree(monitor);
    }
    XSync(display, False);
    int count = 0, halves = 0;
    XRRMonitorInfo* listed = XRRGetMonitors(display, root, False, &count);
    for (int i = 0; listed != nullptr && i < count; ++i)
        if (listed[i].width == 960 && listed[i].height == 1080 && listed[i].y == 0 && (listed[i].x == 0 || listed[i].x == 960))
            ++halves;
    if (listed != nullptr)
        XRRFreeMonitors(listed);
    XCloseDisplay(display);
    return halves == 2;
}

// The PSNR in dB of a region of a screenshot against a frame ffmpeg decoded: the frame's part under the region,
// where the picture rectangle maps the whole frame, scaled to the region's size by PIL.
double psnrOf(const std::string& shot, pelorin::Rectangle<int> region, pelorin::Rectangle<float> picture,
              const std::string& reference)
{
    const std::string script = R"(
import sys, numpy as np
from PIL import Image
shot, ref = sys.argv[1], sys.argv[2]
x, y, w, h = map(int, sys.argv[3:7])
px, py, pw, ph = map(float, sys.argv[7:11])
a = np.asarray(Image.open(shot).convert('RGB').crop((x, y, x + w, y + h)), dtype=np.float64)
r = Image.open(ref).convert('RGB')
sx, sy = r.width / pw, r.height / ph
box = ((x - px) * sx, (y - py) * sy, (x + w - px) * sx, (y + h - py) * sy)
b = np.asarray(r.resize((w, h), Image.BILINEAR, box=box), dtype=np.float64)
mse = ((a - b) ** 2).mean()
print(99.0 if mse == 0 else 10 * np.log10(255.0 ** 2 / mse))
)";
    const auto text = [](double v) { return std::to_string(v); };
    const auto r = runProcess({lirvo::testing::python3(), "-c", script, shot, reference, std::to_string(region.x),
                               std::to_string(region.y), std::to_string(region.width), std::to_string(region.height),
                               text(picture.x), text(picture.y), text(picture.width), text(picture.height)});
    return std::atof(r.out.c_str());
}

class ProgramMonitorWindowTest : public EditorTest {
protected:
    void SetUp() override
    {
        if (lirvo::testing::XvfbServer::shared() == nullptr)
            GTEST_SKIP() << "Xvfb is not available";
        for (const char* program : {"ffmpeg", "xdotool", "xwininfo", "xprop", "import"})
            if (!lirvo::testing::programAvailable(program))
                GTEST_SKIP() << "needs " << program;
        runProcess({"xrdb", "-load", "/dev/null"});
        pelorin::native::installX11Windows();
        EditorTest::SetUp();
        // $LIRVO_LANG as the program reads it, so that the same walk can be looked at in Turkish.
        setLanguage(decideLanguage("en"));
        // Playback on the engine's own clock and the real message loop, as in the program.
        const auto realClock = [] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        };
        editor->setWallClockForTesting(realClock);
        editor->engine.setClockForTesting(realClock);
        moviePath = (folder.path() / "testsrc2.mp4").string();
        runProcess({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=3",
                    "-c:v", "libx264", "-pix_fmt", "yuv420p", moviePath});
        std::string error;
        const int movie = editor->mediaPool.importFile(pelorin::File(moviePath), error);
        ASSERT_GT(movie, 0) << error;
        drain();
        editor->placeProjectItem(movie, 0, {TrackType::video, 0}, false);
        drain();
    }
    void TearDown() override
    {
        if (window != nullptr) {
            window->clearContentComponent();
            window.reset();
        }
        monitor.reset();
        setLanguage(Language::english);
        EditorTest::TearDown();
        pelorin::native::uninstallX11Windows();
        pelorin::x11::resetX11ConnectionForTests();
    }

    // The monitor as the content of a 1280 x 800 document window, once the window shows a frame of it.
    void showMonitor()
    {
        monitor = std::make_unique<ProgramMonitor>(*editor);
        window = std::make_unique<pelorin::DocumentWindow>("Program", pelorin::Colour(0xFF101010), 0, false);
        window->setContentNonOwned(monitor.get(), false);
        window->setBounds(0, 0, 1280, 800);
        window->addToDesktop(window->getDesktopWindowStyleFlags());
        window->setVisible(true);
        peer = window->getPeer();
        ASSERT_NE(peer, nullptr);
        ASSERT_TRUE(pump([&] { return peer->getFrameCount() > 0 && monitor->getCurrentFrame().isValid(); }, 30000));
        handle = std::to_string(peer->getNativeView()->getNativeHandle());
    }
    bool pump(const std::function<bool()>& condition, int timeoutMs = 20000)
    {
        return pelorin::native::pumpNativeLoopUntil(condition, timeoutMs);
    }
    void settle(int ms) { pump([] { return false; }, ms); }
    void xdo(std::vector<std::string> args)
    {
        args.insert(args.begin(), "xdotool");
        runProcess(args);
        settle(60);
    }
    // A click in the middle of transport button i, as the window's own coordinates.
    void clickButton(std::size_t i)
    {
        const auto b = monitor->getButtons().at(i)->getBoundsInParent();
        const pelorin::Point<int> origin {monitor->getX(), monitor->getY()};
        xdo({"mousemove", "--window", handle, std::to_string(origin.x + b.x + b.width / 2),
             std::to_string(origin.y + b.y + b.height / 2)});
        xdo({"click", "1"});
        // Off the row again: a tooltip shown over a button would take the next click.
        xdo({"mousemove", "--window", handle, "640", "300"});
    }
    std::string shoot(const std::string& windowId, const std::string& name)
    {
        EXPECT_TRUE(pelorin::native::repaintAndWaitForFrames()) << "a window did not paint";
        const std::string shot = (folder.path() / name).string();
        runProcess({"import", "-window", windowId, shot});
        if (const char* keep = std::getenv("LIRVO_MONITOR_SHOTS"))
            fs::copy_file(shot, fs::path(keep) / name, fs::copy_options::overwrite_existing);
        return shot;
    }
    // ffmpeg's decode of frame n of the movie, converted with the HD matrix the editor reads it with.
    std::string ffmpegFrame(int n)
    {
        const std::string out = (folder.path() / ("ffmpeg-" + std::to_string(n) + ".png")).string();
        runProcess({"ffmpeg", "-v", "error", "-y", "-i", moviePath, "-vf", "select=eq(n\\," + std::to_string(n) + "),scale=in_color_matrix=bt709",
                    "-frames:v", "1", out});
        return out;
    }
    // The picture's pixels in the window, two pixels in from every edge so the filtered border stays out.
    pelorin::Rectangle<float> pictureRectInWindow()
    {
        const auto r = monitor->videoRect();
        return {r.x + static_cast<float>(monitor->getX()), r.y + static_cast<float>(monitor->getY()), r.width, r.height};
    }
    double psnrAgainstFfmpeg(const std::string& shot, int frame)
    {
        return psnrOf(shot, pictureInWindow(), pictureRectInWindow(), ffmpegFrame(frame));
    }
    pelorin::Rectangle<int> pictureInWindow()
    {
        const auto r = monitor->videoRect();
        const pelorin::Point<int> origin {monitor->getX(), monitor->getY()};
        return {origin.x + static_cast<int>(std::ceil(r.x)) + 2, origin.y + static_cast<int>(std::ceil(r.y)) + 2,
                static_cast<int>(r.width) - 4, static_cast<int>(r.height) - 4};
    }

    std::string moviePath;
    std::unique_ptr<ProgramMonitor> monitor;
    std::unique_ptr<pelorin::DocumentWindow> window;
    pelorin::ComponentPeer* peer = nullptr;
    std::string handle;
};

constexpr std::size_t playButton = 5, stepForwardButton = 6, exportFrameButton = 10;

TEST_F(ProgramMonitorWindowTest, StepPlayExportAndFullScreenAsANewUserWould)
{
    showMonitor();
    shoot(handle, "opened.png");

    // Fifteen clicks on Step Forward: the timecode and the picture are frame 15.
    for (int i = 0; i < 15; ++i) {
        clickButton(stepForwardButton);
        pump([&] { return editor->playhead == i + 1; });
    }
    EXPECT_EQ(editor->playhead, 15);
    EXPECT_EQ(formatTimecode(monitor->getTimecodeField().getFrame(), monitor->getTimecodeField().getFps()), "00:00:00:15");
    ASSERT_TRUE(pump([&] { return monitor->getLastShownFrame() == 15; }, 30000));
    const std::string stepped = shoot(handle, "stepped.png");
    EXPECT_GE(psnrAgainstFfmpeg(stepped, 15), 30.0);
    EXPECT_LT(psnrAgainstFfmpeg(stepped, 20), 30.0) << "a different frame must not pass";

    // Play for two seconds and stop, at "1/4": a sanitizer build renders Full 1080p too slowly for 30 fps
    // (about 25 of 60 frames shown here), while at 1/4 nearly every frame is on an idle machine.
    editor->setPlayhead(0);
    monitor->getResolutionBox().setSelectedId(3, pelorin::sendNotificationSync);
    clickButton(playButton);
    EXPECT_TRUE(pump([&] { return editor->engine.isPlaying(); }));
    // The engine's 16 ms tick and the editor's, as their timers would call them; the stop comes once the
    // frame at the playhead is shown, as a frame still in flight at the stop is not counted as shown.
    const auto playStart = std::chrono::steady_clock::now();
    pump([&] {
        editor->engine.timerCallback();
        editor->timerCallback();
        return std::chrono::steady_clock::now() - playStart > std::chrono::seconds(2)
            && monitor->getLastShownFrame() == editor->playhead;
    }, 2700);
    clickButton(playButton);
    EXPECT_TRUE(pump([&] { return !editor->engine.isPlaying(); }));
    EXPECT_GE(monitor->getExpectedFrames(), 45);
    // How many frames a busy machine skips is its own affair (none to a dozen of 70 here, with other builds
    // running); what must hold is that frames were shown and the badge says which case it is.
    const int dropped = monitor->droppedFrames();
    EXPECT_GT(monitor->getShownFrames(), 0);
    std::printf("playback at 1/4: shown %d of %d\n", monitor->getShownFrames(), monitor->getExpectedFrames());
    shoot(handle, "played.png");
    const auto shown = pelorin::native::grab(std::stoul(handle), 1280, 800);
    ASSERT_EQ(shown.size(), 1280u * 800u);
    const auto area = monitor->getVideoArea();
    const std::uint32_t badgeText = shown[std::size_t(area.getBottom() - 24 + 8) * 1280 + std::size_t(area.x + 8 + 9)];
    if (dropped == 0)
        EXPECT_EQ(badgeText, 0x5AD17Au) << "\"Dropped: 0\" in green";
    else
        EXPECT_NE(badgeText, 0x5AD17Au) << dropped << " dropped, yet green";
    monitor->getResolutionBox().setSelectedId(1, pelorin::sendNotificationSync);
    ASSERT_TRUE(pump([&] { return monitor->getCurrentFrame().getWidth() == 1920; }, 30000));

    // Export Frame through a stand-in zenity that answers with a path: a 1920 x 1080 PNG.
    const fs::path bin = folder.path() / "bin";
    fs::create_directories(bin);
    const std::string exported = (folder.path() / "exported.png").string();
    {
        std::ofstream script(bin / "zenity");
        script << "#!/bin/sh\necho '" << exported << "'\n";
    }
    fs::permissions(bin / "zenity", fs::perms::owner_all);
    const std::string oldPath = std::getenv("PATH");
    setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);
    clickButton(exportFrameButton);
    pump([&] { return fs::exists(exported); }, 10000);
    setenv("PATH", oldPath.c_str(), 1);
    const pelorin::Image written = pelorin::ImageFileFormat::loadFile(pelorin::File(exported), nullptr);
    ASSERT_TRUE(written.isValid());
    EXPECT_EQ(written.getWidth(), 1920);
    EXPECT_EQ(written.getHeight(), 1080);

    // The screen as two 960 x 1080 monitors: the output covers the second, letterboxed on black.
    const bool split = splitScreenIntoTwoMonitors();
    EXPECT_TRUE(split) << "the server lists no monitors added to it";
    pelorin::NativeDesktop::getInstance().setDisplays({{{0, 0, 960, 1080}, {0, 0, 960, 1080}, 1.0f, true},
                                                       {{960, 0, 960, 1080}, {960, 0, 960, 1080}, 1.0f, false}});
    monitor->openFullscreen(1);
    ASSERT_NE(monitor->getFullscreen(), nullptr);
    ASSERT_TRUE(pump([&] { return monitor->getFullscreen()->currentFrame.isValid(); }, 30000));
    const std::string output = std::to_string(monitor->getFullscreen()->getPeer()->getNativeView()->getNativeHandle());
    // xwininfo writes a window touching the right edge as "-0+0": the corners say where it is.
    const std::string covered = split ? "Corners:  +960+0  -0+0  -0-0  +960-0" : "-geometry 1920x1080+0+0";
    std::string geometry;
    pump([&] { return (geometry = runProcess({"xwininfo", "-id", output}).out).find(covered) != std::string::npos; });
    EXPECT_NE(geometry.find(covered), std::string::npos) << geometry;
    // Its title is its own, in the interface's language, as the View menu names it.
    const std::string title = runProcess({"xprop", "-id", output, "_NET_WM_NAME"}).out;
    EXPECT_NE(title.find("\"" + trFormat("Full Screen Program: Display {}{}", split ? 2 : 1, split ? "" : tr(" (main)")) + "\""),
              std::string::npos)
        << title;
    const std::string state = runProcess({"xprop", "-id", output, "_NET_WM_STATE", "_MOTIF_WM_HINTS"}).out;
    EXPECT_NE(state.find("_NET_WM_STATE_ABOVE"), std::string::npos) << state;
    EXPECT_NE(state.find("_NET_WM_STATE_FULLSCREEN"), std::string::npos) << state;
    EXPECT_EQ(state.find("_MOTIF_WM_HINTS:  not found"), std::string::npos) << state;
    shoot("root", "fullscreen.png");
    const int outputWidth = split ? 960 : 1920;
    const auto full = pelorin::native::grab(std::stoul(output), outputWidth, 1080);
    ASSERT_EQ(full.size(), std::size_t(outputWidth) * 1080u);
    if (split) {
        // 16:9 in 960 x 1080: a 540-high picture from y 270; black above and below it.
        EXPECT_EQ(full[100 * 960 + 480], 0x000000u);
        EXPECT_EQ(full[1000 * 960 + 480], 0x000000u);
    }
    EXPECT_NE(full[540 * std::size_t(outputWidth) + 100], 0x000000u);

    xdo({"key", "--window", output, "Escape"});
    ASSERT_TRUE(pump([&] { return monitor->getFullscreen() == nullptr; }));
    const std::string back = shoot(handle, "after-escape.png");
    EXPECT_GE(psnrAgainstFfmpeg(back, static_cast<int>(editor->playhead)), 30.0);
}

} // namespace
} // namespace lirvo::test
