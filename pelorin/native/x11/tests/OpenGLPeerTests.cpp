/*
 * Shows scenes in windows on an X server, reads the pixels back and holds them against the picture
 * the software renderer paints for the same tree. The renderer kind is a global setting: 0 paints
 * and shows in software, 1 paints with OpenGL, and 2 paints in software but presents through GLX.
 * A counted frame may reach the server's window later, so grabWhen() runs the native loop until
 * the pixels fit, and the check is made on what it returns. The last test covers a server that has
 * no GLX at all.
 */
#include "pelorin/core/MessageLoop.h"
#include "pelorin/gui/Component.h"
#include "pelorin/gui/ComponentPeer.h"
#include "pelorin/native/gl/GLFunctions.h"
#include "pelorin/native/gl/tests/RendererComparison.h"
#include "pelorin/native/x11/OpenGLPeerRenderer.h"
#include "pelorin/native/x11/SoftwarePeerRenderer.h"
#include "pelorin/native/x11/X11Windows.h"
#include "pelorin/platform/core/NativeLoop.h"
#include "pelorin/platform/x11/WindowLog.h"
#include "pelorin/platform/x11/X11Setup.h"
#include "testsupport/Process.h"
#include "pelorin/native/x11/tests/PeerTestSupport.h"
#include "testsupport/XvfbServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <dlfcn.h>
#include <cmath>
#include <functional>

// Mesa's GLX keeps a little state per display that it does not free when the display closes, and unloads
// its driver before the leak check runs. The driver is kept loaded so that the check can name it.
extern "C" const char* __lsan_default_suppressions()
{
    // One rule on each line: a leak is left out of the report when a function, source file or
    // module in its allocation stack matches. A module that has been unloaded has no name left to
    // match.
    return "leak:swrast_dri.so\nleak:libGLX_mesa.so\nleak:libgallium\n";
}

namespace pelorin::native {
namespace {

// Runs while globals are initialised, before any test opens a display. RTLD_NODELETE keeps a
// library mapped even when Mesa itself closes it later. The handles are not looked at: where a
// library is not found, dlopen() returns null and the tests still run.
const bool kMesaKeptLoaded = [] {
    dlopen("libGLX_mesa.so.0", RTLD_NOW | RTLD_NODELETE);
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
    return true;
}();

using lirvo::testing::runProcess;

// Opaque fills, a rotated rectangle, a gradient, a path and text: edges of every kind.
struct Scene : Component {
    Rectangle<int> lastClip; // the logical area the last paint was asked for
    void paint(Graphics& g) override
    {
        // Read before anything is drawn, so it is the area the renderer asked for and not one
        // narrowed by the painting below.
        lastClip = g.getInternalContext().getClipBounds();
        g.fillAll(Colour(0xFF203040));
        g.setColour(Colour(0xFFE0C020));
        g.fillRect(Rectangle<float>(10.3f, 12.7f, 60.2f, 30.4f));
        g.setGradientFill(ColourGradient(Colour(0xFFFF0000), {80, 10}, Colour(0xFF0000FF), {150, 60}, false));
        g.fillEllipse({80, 10, 70, 50});
        g.saveState();
        // Turns about the rectangle's own centre, (20 + 40 / 2, 70 + 20 / 2) = (40, 80);
        // restoreState() keeps the turn off the text.
        g.addTransform(AffineTransform::rotation(0.4f, 40, 80));
        g.setColour(Colour(0xFF30C060));
        g.fillRect(Rectangle<float>(20, 70, 40, 20));
        g.restoreState();
        g.setColour(Colour(0xFFFFFFFF));
        g.setFont(Font("DejaVu Sans", 15.0f, Font::plain));
        g.drawSingleLineText("GPU peer", 80, 95);
    }
};

class OpenGLPeerTest : public X11PeerTest {
protected:
    void SetUp() override
    {
        X11PeerTest::SetUp();
        setPeerRendererKind(1);
    }
    void TearDown() override
    {
        // Also runs after a skip or a failed ASSERT, so the tests on this fixture can return early
        // without resetting the kind themselves.
        setPeerRendererKind(0);
        X11PeerTest::TearDown();
    }
};

// The window's pixels as X holds them, read by ImageMagick, as an opaque ARGB image.
Image grabImage(unsigned long window, int width, int height)
{
    // Writes bare RGB bytes to standard output, three for each pixel, with no header.
    const auto r = runProcess({"import", "-window", std::to_string(window), "-depth", "8", "rgb:-"});
    // A 160 × 110 window has to give 52800 bytes. Another length means that the read failed or
    // that the window has another size than asked for; the invalid image then counts as not ready
    // in grabWhen().
    if (r.out.size() != std::size_t(width) * std::size_t(height) * 3)
        return {};
    Image image(Image::ARGB, width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::size_t i = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
            image.setPixelAt(x, y, Colour::fromRGBA(std::uint8_t(r.out[i]), std::uint8_t(r.out[i + 1]),
                                       std::uint8_t(r.out[i + 2]), 255));
        }
    return image;
}

// What the software peer renderer paints for the same tree at the same scale.
Image softwarePicture(int width, int height, float scale)
{
    Scene twin;
    twin.setBounds({0, 0, width, height});
    twin.setOpaque(true);
    twin.addToDesktop(ComponentPeer::windowHasNoView);
    SoftwarePeerRenderer reference;
    // The callback that would show the frame does nothing; the picture is taken from the renderer
    // instead.
    reference.paint(*twin.getPeer(), scale, [](const Image&, const std::vector<Rectangle<int>>&) {});
    return reference.getImage();
}

// Reads the window again, running the loop, until its pixels satisfy `shows` or the time is up, which
// only guards against a hang: what the server holds may trail the frame the peer counted as presented.
// Answers the last picture read, invalid when none could be.
Image grabWhen(unsigned long window, int width, int height, const std::function<bool(const Image&)>& shows,
               int timeoutMs = 20000)
{
    Image shown;
    // The result is not looked at: after a timeout the last picture still goes back, so the
    // caller's own check can say how it differs.
    pumpNativeLoopUntil([&] {
        shown = grabImage(window, width, height);
        return shown.isValid() && shows(shown);
    }, timeoutMs);
    return shown;
}

// Uses the same two limits as expectClose() and must change with it. Were this looser, the wait
// would end on a picture the check then rejects; were it tighter, the wait could run to its
// timeout on a good one. Interior pixels may differ by 2 at most, while edges get a mean of 20,
// since two rasterisers cover edge pixels differently.
bool isClose(const Image& reference, const Image& shown)
{
    const gl::testing::Difference d = gl::testing::compareImages(reference, shown);
    return d.interiorMax <= 2 && d.edgeMean <= 20.0;
}

void expectClose(const Image& reference, const Image& shown, const char* what)
{
    ASSERT_TRUE(shown.isValid()) << what << ": the window could not be read";
    const gl::testing::Difference d = gl::testing::compareImages(reference, shown);
    EXPECT_LE(d.interiorMax, 2) << what << ": " << d.worstInterior;
    EXPECT_LE(d.edgeMean, 20.0) << what << " over " << d.edgePixels << " edge pixels";
}

TEST_F(OpenGLPeerTest, TheWindowMatchesTheSoftwarePictureAndRepaintsInFullWhenResized)
{
    Scene c;
    c.setBounds({0, 0, 160, 110});
    c.setOpaque(true);
    c.addToDesktop(ComponentPeer::windowHasTitleBar);
    ComponentPeer* peer = c.getPeer();
    ASSERT_NE(peer, nullptr);
    ASSERT_NE(peer->getNativeView(), nullptr);
    c.setVisible(true);
    if (!pumpUntil([&] { return peer->getFrameCount() > 0; }, 5000))
        GTEST_SKIP() << "no GLX context on this X server: the OpenGL peer renderer draws nothing";
    const float scale = peer->getNativeView()->getScale();
    const unsigned long window = peer->getNativeView()->getNativeHandle();
    // Logical size to device pixels, rounded: at a scale of 1.5, 160 × 110 becomes 240 × 165. It
    // has to agree with the window's real size, or grabImage() finds the wrong number of bytes.
    const auto sized = [&](int w, int h) { return std::make_pair(int(std::lround(float(w) * scale)), int(std::lround(float(h) * scale))); };
    auto [w, h] = sized(160, 110);
    const Image first = softwarePicture(160, 110, scale);
    expectClose(first, grabWhen(window, w, h, [&](const Image& shown) { return isClose(first, shown); }), "first frame");

    // Taken before the new bounds, so that a frame drawn at once still counts as new.
    const int frames = peer->getFrameCount();
    c.setBounds({0, 0, 200, 130});
    ASSERT_TRUE(pumpUntil([&] { return peer->getFrameCount() > frames; }));
    std::tie(w, h) = sized(200, 130);
    const Image resized = softwarePicture(200, 130, scale);
    expectClose(resized, grabWhen(window, w, h, [&](const Image& shown) { return isClose(resized, shown); }),
                "after a resize");
    c.removeFromDesktop();
}

TEST_F(OpenGLPeerTest, PresentingAgainBeforeAnyFramePaintsInFull)
{
    setPeerRendererKind(0); // the window itself paints in software; a renderer of the test's own presents
    Scene c;
    c.setBounds({0, 0, 120, 90});
    c.setOpaque(true);
    c.addToDesktop(ComponentPeer::windowHasTitleBar);
    ComponentPeer* peer = c.getPeer();
    ASSERT_NE(peer->getNativeView(), nullptr);
    c.setVisible(true);
    ASSERT_TRUE(pumpUntil([&] { return peer->getFrameCount() > 0; }));
    const float scale = peer->getNativeView()->getScale();
    const unsigned long window = peer->getNativeView()->getNativeHandle();
    {
        // Lives in a block of its own, so that it is gone before the window it draws to is
        // removed.
        OpenGLPeerRenderer renderer(window);
        renderer.presentAgain(*peer, scale);
        if (!renderer.hasDrawn())
            GTEST_SKIP() << "no GLX context on this X server";
        const int w = int(std::lround(120 * scale)), h = int(std::lround(90 * scale));
        expectClose(softwarePicture(120, 90, scale), grabImage(window, w, h), "presented before any frame");
    }
    c.removeFromDesktop();
}

TEST_F(OpenGLPeerTest, DirtyAreasAloneArePaintedUntilTheScaleChanges)
{
    setPeerRendererKind(0); // the window paints itself in software; the renderer under test is the test's own
    Scene c;
    c.setBounds({0, 0, 120, 90});
    c.setOpaque(true);
    c.addToDesktop(ComponentPeer::windowHasTitleBar);
    ComponentPeer* peer = c.getPeer();
    ASSERT_NE(peer->getNativeView(), nullptr);
    c.setVisible(true);
    ASSERT_TRUE(pumpUntil([&] { return peer->getFrameCount() > 0; }));
    {
        OpenGLPeerRenderer renderer(peer->getNativeView()->getNativeHandle());
        // Empties the peer's list, so the first paint below finds no dirty area.
        peer->takeDirtyRegion();
        renderer.paint(*peer, 1.0f);
        if (!renderer.hasDrawn())
            GTEST_SKIP() << "no GLX context on this X server";
        EXPECT_EQ(c.lastClip, (Rectangle<int>{0, 0, 120, 90})) << "an empty dirty list paints everything";
        const Rectangle<int> small{5, 6, 10, 12};
        c.repaintArea(small);
        renderer.paint(*peer, 1.0f);
        EXPECT_EQ(c.lastClip, small);
        // 120 × 1.001 still rounds to 120 device pixels: only the scale changed.
        c.repaintArea(small);
        renderer.paint(*peer, 1.001f);
        // Only the small area was dirty, yet the clip is the whole component: what was drawn at
        // scale 1 does not fit 1.001.
        EXPECT_EQ(c.lastClip, (Rectangle<int>{0, 0, 120, 90}));
    }
    c.removeFromDesktop();
}

// Clears a square of the window blue with OpenGL, over whatever the frame showed.
struct BlueSquare : PeerGLOverlay {
    int drawn = 0;
    bool needsOpenGL() override { return true; }
    void renderOverlay(ComponentPeer&, int, int height, float, const std::function<void*(const char*)>& proc) override
    {
        gl::GLFunctions f;
        if (!gl::loadGLFunctions(f, proc, nullptr))
            return;
        f.glBindFramebuffer(GL_FRAMEBUFFER, 0);
        f.glEnable(GL_SCISSOR_TEST);
        // OpenGL counts rows from the bottom: with a height of 60 the box covers rows 30 to 49
        // from there, which are rows 10 to 29 from the top.
        f.glScissor(10, height - 30, 20, 20); // window pixels 10..29 across and down
        f.glClearColor(0, 0, 1, 1);
        f.glClear(GL_COLOR_BUFFER_BIT);
        // The scissor test is context state and would clip what is drawn next.
        f.glDisable(GL_SCISSOR_TEST);
        ++drawn;
    }
};

// Built on X11PeerTest, so the window starts in software (backend 0) and only the overlay turns it
// to OpenGL. The switch happens within addGLOverlay(), while the one back is waited for after
// removeGLOverlay(). The peer gets a pointer, so the overlay is removed while it still exists.
TEST_F(X11PeerTest, AnOverlayTurnsTheWindowToOpenGLAndDrawsOverEachFrameUntilRemoved)
{
    struct Red : Component {
        void paint(Graphics& g) override { g.fillAll(Colour(0xFFFF0000)); }
    } c;
    ComponentPeer* peer = openWindow(c, {0, 0, 80, 60});
    ASSERT_NE(peer, nullptr);
    NativeView& view = *peer->getNativeView();
    if (!view.supportsGraphicsBackend(1))
        GTEST_SKIP() << "no GLX context on this X server";
    ASSERT_EQ(view.getGraphicsBackend(), 0);
    const unsigned long window = view.getNativeHandle();
    const auto colourAt = [&](const Image& shown, int x, int y) { return shown.getPixelAt(x, y).getARGB(); };

    BlueSquare overlay;
    peer->addGLOverlay(&overlay);
    EXPECT_EQ(view.getGraphicsBackend(), 1);
    ASSERT_TRUE(pumpUntil([&] { return overlay.drawn > 0; }));
    // Asks for a pixel inside the square and one outside, so that neither a frame without the
    // overlay nor a blue window ends the wait.
    Image shown = grabWhen(window, 80, 60, [&](const Image& image) {
        return colourAt(image, 10, 10) == 0xFF0000FFu && colourAt(image, 30, 30) == 0xFFFF0000u;
    });
    ASSERT_TRUE(shown.isValid());
    EXPECT_EQ(colourAt(shown, 10, 10), 0xFF0000FFu);
    EXPECT_EQ(colourAt(shown, 29, 29), 0xFF0000FFu);
    EXPECT_EQ(colourAt(shown, 30, 30), 0xFFFF0000u) << "the frame itself shows around the overlay";
    EXPECT_EQ(colourAt(shown, 9, 10), 0xFFFF0000u);
    EXPECT_EQ(colourAt(shown, 79, 59), 0xFFFF0000u);

    // A repaint of the component is drawn over again.
    const int before = overlay.drawn;
    c.repaint();
    ASSERT_TRUE(pumpUntil([&] { return overlay.drawn > before; }));

    peer->removeGLOverlay(&overlay);
    ASSERT_TRUE(pumpUntil([&] { return view.getGraphicsBackend() == 0; }));
    // Counted from after the switch, so the frame waited for is one shown in software.
    const int frames = peer->getFrameCount();
    ASSERT_TRUE(pumpUntil([&] { return peer->getFrameCount() > frames; }));
    const int drawnAtRemoval = overlay.drawn;
    shown = grabWhen(window, 80, 60, [&](const Image& image) { return colourAt(image, 15, 15) == 0xFFFF0000u; });
    ASSERT_TRUE(shown.isValid());
    EXPECT_EQ(colourAt(shown, 15, 15), 0xFFFF0000u) << "back in software, painted in full";
    EXPECT_EQ(overlay.drawn, drawnAtRemoval);
    c.removeFromDesktop();
}

// Software frames presented through GLX reach the window exactly: the screen holds the picture's RGB,
// after full and partial repaints, at each scale.
TEST_F(X11PeerTest, SoftwareFramesThroughGlxShowThePictureExactly)
{
    setPeerRendererKind(2);
    for (const char* dpi : {"96", "144"}) {
        SCOPED_TRACE(dpi);
        runProcess({"xrdb", "-load", "-"}, std::string("Xft.dpi: ") + dpi + "\n");
        // A new connection is needed for the window to be opened at the dpi just loaded.
        x11::resetX11ConnectionForTests();
        Scene c;
        ComponentPeer* peer = openWindow(c, {0, 0, 160, 110});
        ASSERT_NE(peer, nullptr);
        NativeView& view = *peer->getNativeView();
        if (view.getGraphicsBackend() != 1) {
            c.removeFromDesktop();
            setPeerRendererKind(0);
            GTEST_SKIP() << "no GLX context on this X server";
        }
        const float scale = view.getScale();
        const int w = int(std::lround(160 * scale)), h = int(std::lround(110 * scale));
        const Image first = softwarePicture(160, 110, scale);
        // Leaves out alpha, which grabImage() sets to 255 whatever the window holds.
        const auto rgb = [](const Image& image) {
            std::vector<std::uint32_t> out;
            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    out.push_back(image.getPixelAt(x, y).getARGB() & 0xFFFFFFu);
            return out;
        };
        // Exact equality instead of isClose(): both pictures come from the software renderer, so
        // presenting them is the only step that could alter a pixel.
        const auto showsFirst = [&](const Image& image) { return rgb(image) == rgb(first); };
        Image shown = grabWhen(view.getNativeHandle(), w, h, showsFirst);
        ASSERT_TRUE(shown.isValid());
        EXPECT_EQ(rgb(shown), rgb(first)) << "first frame";

        // A partial repaint uploads only its area; what shows is still the whole picture.
        const int frames = peer->getFrameCount();
        // The window already shows the right picture, so the wait is for the frame count; the
        // pixels then tell whether the areas outside the dirty one survived.
        c.repaintArea({20, 15, 30, 20});
        ASSERT_TRUE(pumpUntil([&] { return peer->getFrameCount() > frames; }));
        shown = grabWhen(view.getNativeHandle(), w, h, showsFirst);
        EXPECT_EQ(rgb(shown), rgb(first)) << "after a partial repaint";
        c.removeFromDesktop();
    }
    setPeerRendererKind(0);
}

// Starts its own server, so it is a plain TEST: the connection is reset before the windows are
// installed on it, and both are undone in the opposite order at the end.
TEST(OpenGLPeerWithoutGlx, DrawsNothingAndNothingBreaks)
{
    auto server = lirvo::testing::XvfbServer::startAnother({"-extension", "GLX"});
    if (server == nullptr)
        GTEST_SKIP() << "Xvfb is not available";
    x11::resetX11ConnectionForTests();
    installX11Windows();
    setPeerRendererKind(1);
    {
        Scene c;
        c.setBounds({0, 0, 80, 60});
        c.setOpaque(true);
        c.addToDesktop(ComponentPeer::windowHasTitleBar);
        ComponentPeer* peer = c.getPeer();
        ASSERT_NE(peer->getNativeView(), nullptr);
        c.setVisible(true);
        // That no frame comes can only be shown by waiting a fixed time.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        while (std::chrono::steady_clock::now() < end)
            MessageLoop::instance().getNativeLoop().runFor(5);
        EXPECT_EQ(peer->getFrameCount(), 0) << "no frame reached the window";
        OpenGLPeerRenderer direct(peer->getNativeView()->getNativeHandle());
        direct.presentAgain(*peer, 1.0f);
        EXPECT_FALSE(direct.hasDrawn());
        c.removeFromDesktop();
    }
    // Software frames meant for GLX go through X images instead, and the window shows them.
    setPeerRendererKind(2);
    {
        Scene c;
        c.setBounds({0, 0, 80, 60});
        c.setOpaque(true);
        c.addToDesktop(ComponentPeer::windowHasTitleBar);
        ComponentPeer* peer = c.getPeer();
        c.setVisible(true);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(3000);
        while (peer->getFrameCount() == 0 && std::chrono::steady_clock::now() < end)
            MessageLoop::instance().getNativeLoop().runFor(5);
        ASSERT_GT(peer->getFrameCount(), 0);
        EXPECT_EQ(peer->getNativeView()->getGraphicsBackend(), 0);
        // Pixel (2, 2) lies outside the scene's shapes, so it holds the plain background once a
        // frame is there.
        const Image shown = grabWhen(peer->getNativeView()->getNativeHandle(), 80, 60,
                                     [](const Image& image) { return image.getPixelAt(2, 2).getARGB() == 0xFF203040u; });
        ASSERT_TRUE(shown.isValid());
        EXPECT_EQ(shown.getPixelAt(2, 2).getARGB(), 0xFF203040u);
        c.removeFromDesktop();
    }
    setPeerRendererKind(0);
    uninstallX11Windows();
    x11::resetX11ConnectionForTests();
}

} // namespace
} // namespace pelorin::native
