// The capture panel's desktop windows on an X server under a window manager: what the manager and the
// server are told (visual depth, decorations, stacking, places) and how the main window is minimised and
// given back.
#include "editor/Editor.h"
#include "pelorin/gui/TopLevelWindow.h"
#include "pelorin/gui/tests/GuiHarness.h"
#include "pelorin/native/x11/tests/PeerTestSupport.h"
#include "testsupport/Process.h"
#include "testsupport/ScratchFolder.h"
#include "testsupport/WindowManager.h"
#include "ui/dialogs/tests/ScriptedCapture.h"

#include <gtest/gtest.h>

#include <future>
#include <regex>

namespace lirvo::test {
namespace {

using lirvo::testing::runProcess;
using lirvo::testing::WindowManager;
using pelorin::Rectangle;

// Runs the panel with real X11 windows under openbox and asks outside tools what became of them.
// The server and the manager answer in their own time, so states are polled with pumpUntil()
// instead of being checked once after a drain.
class CaptureWindowsOnX11 : public pelorin::native::X11PeerTest {
protected:
    void SetUp() override
    {
        X11PeerTest::SetUp();
        // A skip in the base SetUp() returns from that function alone, so this one has to look for
        // it and stop as well.
        if (IsSkipped())
            return;
        for (const char* program : {"openbox", "xprop", "xwininfo", "xdotool"})
            if (!lirvo::testing::programAvailable(program))
                GTEST_SKIP() << program << " is missing";
        // The manager comes up before any window is made, so that it handles them from their first
        // appearance.
        manager = std::make_unique<WindowManager>();
        if (!manager->started())
            GTEST_SKIP() << "openbox did not come up";
        // Set before the editor is made, so that its autosaves go to the scratch folder. The
        // editor also gets an empty list of audio device types, and its timer is stopped to keep
        // periodic work out of the test.
        setenv("LIRVO_AUTOSAVE_DIR", (folder.path() / "Autosave").string().c_str(), 1);
        editor = std::make_unique<Editor>([] { return pelorin::AudioDeviceManager::DeviceTypes(); });
        editor->stopTimer();
        auto owned = std::make_unique<ScriptedBackend>();
        backend = owned.get();
        editor->setCaptureBackend(std::move(owned));
        recorder = std::make_shared<ScriptedRecorder>();
        recorder->list = {display(1, "Screen", true, 1920, 1080)};
        setCaptureSourceProvider(recorder);

        mainWindow = std::make_unique<pelorin::DocumentWindow>("Lirvo", pelorin::Colour(0xff1e1e1e), pelorin::DocumentWindow::allButtons);
        panel = std::make_unique<CapturePanel>(*editor);
        panel->setSize(420, 800);
        mainWindow->setContentNonOwned(panel.get(), true);
        mainWindow->setVisible(true);
        panel->refreshSources();
        // Two waits: first for the listed display to be selected and a frame painted, then for the
        // manager to report the window as Normal. Minimising before that could not be told apart
        // from a window it does not manage yet.
        ASSERT_TRUE(pumpUntil([&] { return panel->selectedIndex == 0 && mainWindow->getPeer()->getFrameCount() > 0; }));
        ASSERT_TRUE(pumpUntil([&] { return state(*mainWindow) == "Normal"; }, 30000)) << props(*mainWindow);
    }
    void TearDown() override
    {
        // The windows go while the manager still runs, and the panel before the editor it was
        // built on. After a skipped SetUp() the pointers are null and the resets do nothing.
        panel.reset();
        mainWindow.reset();
        editor.reset();
        setCaptureSourceProvider(nullptr);
        pelorin::testing::drain();
        manager.reset();
        X11PeerTest::TearDown();
    }
    // Runs a tool while the loop keeps answering the server.
    lirvo::testing::ProcessResult tool(const std::vector<std::string>& argv)
    {
        auto result = std::async(std::launch::async, [argv] { return runProcess(argv); });
        // Waiting in the plain way would block the event loop, and a tool or the manager may need
        // an answer from these windows. Should the 60 seconds run out, get() still waits for the
        // process to end.
        pumpUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 60000);
        return result.get();
    }
    static std::string handleOf(pelorin::Component& top) { return std::to_string(top.getPeer()->getNativeView()->getNativeHandle()); }
    std::string props(pelorin::Component& top) { return tool({"xprop", "-id", handleOf(top)}).out; }
    // "Normal" or "Iconic" as the window manager keeps it in WM_STATE; empty while it has not managed the window.
    std::string state(pelorin::Component& top)
    {
        std::smatch m;
        const std::string out = tool({"xprop", "-id", handleOf(top), "WM_STATE"}).out;
        return std::regex_search(out, m, std::regex(R"(window state: (\w+))")) ? m[1].str() : std::string();
    }
    struct Geometry {
        Rectangle<int> bounds;
        int depth = 0;
    };
    Geometry geometryOf(pelorin::Component& top)
    {
        const std::string info = tool({"xwininfo", "-id", handleOf(top)}).out;
        // A label that is not found gives -1, so incomplete output does not match the expected
        // bounds and the polling simply goes on.
        const auto number = [&](const char* label) {
            std::smatch m;
            return std::regex_search(info, m, std::regex(std::string(label) + R"(:\s+(-?\d+))")) ? std::stoi(m[1]) : -1;
        };
        return {{number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"), number("Height")}, number("Depth")};
    }
    // Borderless and above the other windows, on a visual with alpha.
    void expectFloating(pelorin::Component& top, Rectangle<int> bounds)
    {
        // A failed ASSERT here leaves just this helper; the calling test carries on with its next
        // line.
        ASSERT_TRUE(pumpUntil([&] { return top.getPeer()->getFrameCount() > 0 && geometryOf(top).bounds == bounds; }, 10000))
            << tool({"xwininfo", "-id", handleOf(top)}).out;
        // 32 bits are 24 of colour and 8 of alpha, which the see-through parts need.
        EXPECT_EQ(geometryOf(top).depth, 32);
        const std::string p = props(top);
        EXPECT_NE(p.find("_NET_WM_STATE_ABOVE"), std::string::npos) << p;
        std::smatch hints;
        // The fields of this property begin with flags, functions and decorations, so the third is
        // the one to check.
        ASSERT_TRUE(std::regex_search(p, hints, std::regex(R"(_MOTIF_WM_HINTS\(_MOTIF_WM_HINTS\) = ([^,]+), ([^,]+), ([^,]+))"))) << p;
        EXPECT_EQ(hints[3].str(), "0x0") << "decorations"; // none
    }

    lirvo::testing::ScratchFolder folder;
    std::unique_ptr<WindowManager> manager;
    std::unique_ptr<Editor> editor;
    ScriptedBackend* backend = nullptr;
    std::shared_ptr<ScriptedRecorder> recorder;
    std::unique_ptr<pelorin::DocumentWindow> mainWindow;
    std::unique_ptr<CapturePanel> panel;
};

TEST_F(CaptureWindowsOnX11, TheOverlayTakesADragWithTheRealMouseAndGivesTheWindowBack)
{
    panel->openRegionOverlay();
    ASSERT_NE(panel->regionOverlay, nullptr);
    RegionOverlay& overlay = *panel->regionOverlay;
    // Minimising is a request to the window manager, so the state is waited for.
    EXPECT_TRUE(pumpUntil([&] { return state(*mainWindow) == "Iconic"; }, 10000)) << props(*mainWindow);
    expectFloating(overlay, {0, 0, 1920, 1080});

    // One xdotool call makes the whole drag, with a stop on the way so that the overlay sees
    // movement. From (100, 50) to (201, 107) is 101 by 57, which becomes the even 100 by 56.
    tool({"xdotool", "mousemove", "100", "50", "mousedown", "1", "mousemove", "150", "80", "mousemove", "201", "107", "mouseup", "1"});
    ASSERT_TRUE(pumpUntil([&] { return panel->regionOverlay == nullptr; }, 10000));
    EXPECT_EQ(panel->region, (Rectangle<int> {100, 50, 100, 56}));
    EXPECT_TRUE(pumpUntil([&] { return state(*mainWindow) == "Normal"; }, 10000)) << props(*mainWindow);
    // The manager marks a minimised window with this state too, so it must be gone along with
    // Iconic.
    EXPECT_EQ(props(*mainWindow).find("_NET_WM_STATE_HIDDEN"), std::string::npos);
}

TEST_F(CaptureWindowsOnX11, ARecordedRegionIsFramedJustOutsideAndTheControlFloatsAtTheTop)
{
    panel->region = {100, 50, 100, 56};
    panel->toggleRecording();
    EXPECT_TRUE(pumpUntil([&] { return state(*mainWindow) == "Iconic"; }, 10000)) << props(*mainWindow);
    ASSERT_TRUE(pumpUntil([&] { return editor->screenRecording.has_value(); }, 5000));
    ASSERT_EQ(panel->frameParts.size(), 4u);
    // The display starts at (0, 0), so the strips lie directly around (100, 50, 100, 56): 3 pixels
    // out on the left and top, and from x 200 and y 106 on the other sides.
    const Rectangle<int> strips[] = {{97, 47, 106, 3}, {97, 106, 106, 3}, {97, 50, 3, 56}, {200, 50, 3, 56}};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        expectFloating(*panel->frameParts[i], strips[i]);
    }
    ASSERT_NE(panel->recordingControl, nullptr);
    expectFloating(*panel->recordingControl, {960 - 110, 12, 220, 40});

    // Its Stop button, clicked on the screen, stops the recording and the main window comes back.
    tool({"xdotool", "mousemove", std::to_string(960 - 110 + 170), "32", "click", "1"});
    // The click at (1020, 32) is (170, 20) within the control, on its Stop button. The scripted
    // backend holds the stop open, so the recording can be seen in its stopping state.
    ASSERT_TRUE(pumpUntil([&] { return editor->screenRecording.has_value() && editor->screenRecording->stopping; }, 10000));
    EXPECT_TRUE(panel->frameParts.empty());
    EXPECT_EQ(panel->recordingControl, nullptr);
    EXPECT_TRUE(pumpUntil([&] { return state(*mainWindow) == "Normal"; }, 10000)) << props(*mainWindow);
}

TEST_F(CaptureWindowsOnX11, AFailingStartGivesTheMinimisedWindowBack)
{
    backend->refuse = true;
    panel->toggleRecording();
    EXPECT_TRUE(pumpUntil([&] { return state(*mainWindow) == "Iconic"; }, 10000)) << props(*mainWindow);
    EXPECT_TRUE(panel->starting);
    // The flag falls when the delayed start has run, here with a refusal, so the checks after it
    // see the final outcome.
    ASSERT_TRUE(pumpUntil([&] { return !panel->starting; }, 5000));
    EXPECT_FALSE(editor->screenRecording.has_value());
    EXPECT_TRUE(pumpUntil([&] { return state(*mainWindow) == "Normal"; }, 10000)) << props(*mainWindow);
    EXPECT_EQ(props(*mainWindow).find("_NET_WM_STATE_HIDDEN"), std::string::npos);
    EXPECT_NE(panel->statusText().find("the display went away"), std::string::npos);
}

} // namespace
} // namespace lirvo::test
