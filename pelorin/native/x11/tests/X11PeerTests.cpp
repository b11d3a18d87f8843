#include "pelorin/core/Logger.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/platform/core/NativeLoop.h"
#include "pelorin/gui/Clipboard.h"
#include "pelorin/gui/Component.h"
#include "pelorin/gui/ComponentPeer.h"
#include "pelorin/native/x11/SoftwarePeerRenderer.h"
#include "pelorin/native/x11/X11Windows.h"
#include "pelorin/platform/x11/WindowLog.h"
#include "pelorin/platform/x11/X11Setup.h"
#include "testsupport/Process.h"
#include "pelorin/native/x11/tests/PeerTestSupport.h"
#include "testsupport/XvfbServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <future>
#include <random>

namespace pelorin::native {
namespace {

using lirvo::testing::runProcess;

// Red, with a blue square whose edges fall between device pixels at fractional scales; it records
// what reaches it.
struct Painted : Component {
    Colour base {0xFFFF0000};
    std::vector<std::string> events;
    std::vector<int> keys;
    void paint(Graphics& g) override
    {
        g.fillAll(base);
        g.setColour(Colour(0xFF0000FF));
        g.fillRect(Rectangle<float>(10.3f, 20.7f, 33.3f, 17.9f));
    }
    void mouseDown(const MouseEvent& e) override
    {
        events.push_back("down " + std::to_string(int(e.position.x)) + "," + std::to_string(int(e.position.y)));
    }
    bool keyPressed(const KeyPress& k) override
    {
        keys.push_back(k.getKeyCode());
        return true;
    }
};

// The window's pixels as X holds them, read by ImageMagick, as 0xRRGGBB words.
std::vector<std::uint32_t> grab(unsigned long window, int width, int height)
{
    const auto r = runProcess({"import", "-window", std::to_string(window), "-depth", "8", "rgb:-"});
    std::vector<std::uint32_t> pixels;
    if (r.out.size() != std::size_t(width) * std::size_t(height) * 3)
        return pixels;
    for (std::size_t i = 0; i < r.out.size(); i += 3)
        pixels.push_back((std::uint32_t(std::uint8_t(r.out[i])) << 16) | (std::uint32_t(std::uint8_t(r.out[i + 1])) << 8)
                         | std::uint8_t(r.out[i + 2]));
    return pixels;
}

std::vector<std::uint32_t> rgbOf(const Image& image)
{
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            pixels.push_back(image.getPixelAt(x, y).getARGB() & 0xFFFFFFu);
    return pixels;
}

TEST_F(X11PeerTest, TheWindowShowsExactlyThePaintedPixelsAtEachScale)
{
    for (const char* dpi : {"96", "144", "120"}) {
        SCOPED_TRACE(dpi);
        runProcess({"xrdb", "-load", "-"}, std::string("Xft.dpi: ") + dpi + "\n");
        x11::resetX11ConnectionForTests();
        Painted c;
        c.setBounds({0, 0, 120, 80});
        c.setOpaque(true);
        c.addToDesktop(ComponentPeer::windowHasTitleBar);
        ComponentPeer* peer = c.getPeer();
        ASSERT_NE(peer, nullptr);
        ASSERT_NE(peer->getNativeView(), nullptr);
        c.setVisible(true);
        ASSERT_TRUE(pumpUntil([&] { return peer->getFrameCount() > 0; }));
        const float scale = peer->getNativeView()->getScale();
        const int w = int(std::lround(120 * scale)), h = int(std::lround(80 * scale));
        // What the window was given is what a view-less peer of the same tree paints.
        Painted twin;
        twin.setBounds({0, 0, 120, 80});
        twin.setOpaque(true);
        twin.addToDesktop(ComponentPeer::windowHasNoView);
        SoftwarePeerRenderer reference;
        reference.paint(*twin.getPeer(), scale, [](const Image&, const std::vector<Rectangle<int>>&) {});
        ASSERT_EQ(reference.getImage().getWidth(), w);
        const auto shown = grab(peer->getNativeView()->getNativeHandle(), w, h);
        ASSERT_EQ(shown.size(), std::size_t(w * h));
        EXPECT_EQ(shown, rgbOf(reference.getImage()));
        c.removeFromDesktop();
    }
}


// Remembers the log lines written while it is the current logger.
struct RecordingLogger : Logger {
    std::vector<std::string> lines;
    RecordingLogger() { Logger::setCurrentLogger(this); }
    ~RecordingLogger() override { Logger::setCurrentLogger(nullptr); }
    void logMessage(std::string_view message) override { lines.emplace_back(message); }
};

TEST_F(X11PeerTest, InputReachesTheComponentsInLogicalPixels)
{
    runProcess({"xrdb", "-load", "-"}, "Xft.dpi: 144\n");
    x11::resetX11ConnectionForTests();
    Painted c;
    c.setBounds({0, 0, 300, 200});
    c.setWantsKeyboardFocus(true);
    c.addToDesktop(ComponentPeer::windowHasTitleBar);
    c.setVisible(true);
    ComponentPeer* peer = c.getPeer();
    ASSERT_TRUE(pumpUntil([&] { return peer->getFrameCount() > 0; }));
    const std::string id = std::to_string(peer->getNativeView()->getNativeHandle());
    ASSERT_EQ(runProcess({"xdotool", "windowfocus", "--sync", id, "mousemove", "--window", id, "150", "90", "click", "1",
                          "key", "a", "ctrl+z"}).exitCode, 0);
    ASSERT_TRUE(pumpUntil([&] { return c.events.size() == 1 && c.keys.size() == 2; }));
    EXPECT_EQ(c.events[0], "down 100,60");
    EXPECT_EQ(c.keys, (std::vector<int> {'A', 'Z'}));
}

TEST_F(X11PeerTest, AComponentMayLeaveTheDesktopInsideItsOwnEvent)
{
    struct Leaving : Painted {
        void mouseDown(const MouseEvent&) override { removeFromDesktop(); }
        bool keyPressed(const KeyPress&) override
        {
            removeFromDesktop();
            return true;
        }
    };
    for (const char* action : {"click", "key"}) {
        SCOPED_TRACE(action);
        Leaving c;
        c.setBounds({0, 0, 200, 100});
        c.setWantsKeyboardFocus(true);
        c.addToDesktop(ComponentPeer::windowHasTitleBar);
        c.setVisible(true);
        ASSERT_TRUE(pumpUntil([&] { return c.getPeer()->getFrameCount() > 0; }));
        const std::string id = std::to_string(c.getPeer()->getNativeView()->getNativeHandle());
        const std::vector<std::string> input = std::string(action) == "click"
                                                   ? std::vector<std::string> {"mousemove", "--window", id, "20", "20", "click", "1"}
                                                   : std::vector<std::string> {"key", "a"};
        std::vector<std::string> argv {"xdotool", "windowfocus", "--sync", id};
        argv.insert(argv.end(), input.begin(), input.end());
        ASSERT_EQ(runProcess(argv).exitCode, 0);
        ASSERT_TRUE(pumpUntil([&] { return c.getPeer() == nullptr; }));
        // Later events for the gone window find no view.
        MessageLoop::instance().getNativeLoop().runFor(50);
    }
}

TEST_F(X11PeerTest, WithoutADisplayPeersHaveNoViewAndOneLineSaysWhy)
{
    for (const char* display : {"", ":99"}) {
        SCOPED_TRACE(display);
        x11::resetX11ConnectionForTests();
        x11::resetWindowLogBudget();
        RecordingLogger logger;
        const std::string kept = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
        if (*display == 0)
            unsetenv("DISPLAY");
        else
            setenv("DISPLAY", display, 1);
        Painted a, b;
        a.addToDesktop(ComponentPeer::windowHasTitleBar);
        b.addToDesktop(ComponentPeer::windowHasTitleBar);
        setenv("DISPLAY", kept.c_str(), 1);
        ASSERT_NE(a.getPeer(), nullptr);
        EXPECT_EQ(a.getPeer()->getNativeView(), nullptr);
        EXPECT_EQ(b.getPeer()->getNativeView(), nullptr);
        a.getPeer()->setTitle("still answers");
        EXPECT_EQ(a.getPeer()->getTitle(), "still answers");
        ASSERT_EQ(logger.lines.size(), 1u);
        EXPECT_EQ(logger.lines[0].rfind("Window: no X display", 0), 0u) << logger.lines[0];
    }
}

// While windows are X11 windows, copy and paste use the server's CLIPBOARD: another program pastes what
// a field copied and a field pastes what another program copied; afterwards the clipboard is the
// process's own again, and without a display it never left the process.
TEST_F(X11PeerTest, CopyAndPasteGoThroughTheServersClipboard)
{
    const auto inBackground = [](std::vector<std::string> argv, std::string input = {}) {
        return std::async(std::launch::async, [argv, input] { return runProcess(argv, input); });
    };
    copyTextToClipboard("R\xC3\xB6portaj \xC4\xB0\xC3\xA7");
    auto pasted = inBackground({"timeout", "10", "xclip", "-selection", "clipboard", "-o", "-t", "UTF8_STRING"});
    ASSERT_TRUE(pumpUntil([&] { return pasted.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 15000));
    EXPECT_EQ(pasted.get().out, "R\xC3\xB6portaj \xC4\xB0\xC3\xA7");

    auto owner = inBackground({"timeout", "10", "xclip", "-quiet", "-loops", "1", "-selection", "clipboard", "-i"},
                              "from another program");
    std::string text;
    EXPECT_TRUE(pumpUntil([&] { return (text = getTextFromClipboard()) == "from another program"; }, 8000)) << text;
    owner.wait();

    uninstallX11Windows();
    copyTextToClipboard("kept inside");
    EXPECT_EQ(getTextFromClipboard(), "kept inside");

    installX11Windows();
    x11::resetX11ConnectionForTests();
    const std::string kept = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    unsetenv("DISPLAY");
    copyTextToClipboard("no display");
    const std::string withoutDisplay = getTextFromClipboard();
    setenv("DISPLAY", kept.c_str(), 1);
    EXPECT_EQ(withoutDisplay, "no display");
}

// At fractional scales every device pixel handed to the screen must have been painted this frame:
// a partial repaint with a new colour must match a full repaint wherever it was presented.
TEST(SoftwarePeerRendererTest, PresentedPixelsOfPartialRepaintsMatchAFullRepaint)
{
    for (const float scale : {1.25f, 1.5f, 1.75f}) {
        SCOPED_TRACE(scale);
        Painted c;
        c.setBounds({0, 0, 97, 61});
        c.setOpaque(true);
        c.addToDesktop(ComponentPeer::windowHasNoView);
        ComponentPeer& peer = *c.getPeer();
        SoftwarePeerRenderer renderer;
        renderer.paint(peer, scale, [](const Image&, const std::vector<Rectangle<int>>&) {});
        std::mt19937 random(7);
        for (int round = 0; round < 60; ++round) {
            c.base = Colour(0xFF000000u | std::uint32_t(random() & 0xFFFFFF));
            const int x = int(random() % 90), y = int(random() % 55);
            peer.repaint({x, y, 1 + int(random() % 20), 1 + int(random() % 12)});
            std::vector<Rectangle<int>> presented;
            renderer.paint(peer, scale, [&](const Image&, const std::vector<Rectangle<int>>& areas) { presented = areas; });
            ASSERT_FALSE(presented.empty());

            Painted full;
            full.base = c.base;
            full.setBounds({0, 0, 97, 61});
            full.setOpaque(true);
            full.addToDesktop(ComponentPeer::windowHasNoView);
            SoftwarePeerRenderer reference;
            reference.paint(*full.getPeer(), scale, [](const Image&, const std::vector<Rectangle<int>>&) {});
            for (const auto& r : presented)
                for (int py = r.y; py < r.y + r.height; ++py)
                    for (int px = r.x; px < r.x + r.width; ++px) {
                        const std::uint32_t got = renderer.getImage().getPixelAt(px, py).getARGB();
                        const std::uint32_t want = reference.getImage().getPixelAt(px, py).getARGB();
                        for (int shift = 0; shift < 32; shift += 8)
                            ASSERT_LE(std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)), 1)
                                << "pixel " << px << "," << py << " round " << round;
                    }
        }
    }
}

} // namespace
} // namespace pelorin::native
