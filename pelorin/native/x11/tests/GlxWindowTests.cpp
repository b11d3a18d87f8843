// Before Xlib, whose None and Bool macros would break its templates.
#include <gtest/gtest.h>

#include "pelorin/gui/Component.h"
#include "pelorin/native/x11/GlxPresenter.h"
#include "pelorin/native/x11/tests/PeerTestSupport.h"
#include "pelorin/platform/x11/GlxContext.h"
#include "pelorin/platform/x11/X11Connection.h"

#include <X11/Xutil.h>

#include <cstdlib>
#include <regex>

namespace pelorin::native {
namespace {

// The depth and visual xwininfo reports for a window.
struct Visual {
    int depth = -1;
    unsigned long id = 0;
};

Visual serverVisual(unsigned long window)
{
    const std::string out = lirvo::testing::runProcess({"xwininfo", "-id", std::to_string(window)}).out;
    Visual v;
    std::smatch m;
    if (std::regex_search(out, m, std::regex("Depth: (\\d+)")))
        v.depth = std::stoi(m[1]);
    if (std::regex_search(out, m, std::regex("Visual: 0x([0-9a-f]+)")))
        v.id = std::stoul(m[1], nullptr, 16);
    return v;
}

// One pixel of the window as the server holds it, in the window's own depth.
unsigned long windowPixel(unsigned long window, int x, int y)
{
    Display* d = x11::X11Connection::existing()->display();
    XImage* image = XGetImage(d, ::Window(window), x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr)
        return 0xDEADBEEF;
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return pixel;
}

struct Tint : Component {
    Colour colour;
    explicit Tint(Colour c) : colour(c) {}
    void paint(Graphics& g) override { g.fillAll(colour); }
};

using GlxWindowTest = X11PeerTest;

// An OpenGL window takes the visual of the configuration chosen for it: a see-through one a 32-bit
// visual whose alpha reaches the server, an opaque one the screen's depth; both show their frames.
TEST_F(GlxWindowTest, TheConfigurationIsChosenFirstAndTheWindowTakesItsVisual)
{
    setPeerRendererKind(2);
    struct Case {
        bool transparent;
        int depth;
        std::uint32_t argb;        // what the component paints
        unsigned long shownPixel; // the window's pixel for it
    };
    for (const Case c : {Case {false, 24, 0xFF204060u, 0x204060u}, Case {true, 32, 0x80402010u, 0x80201008u}}) {
        SCOPED_TRACE(c.transparent ? "transparent" : "opaque");
        Tint tint {Colour(c.argb)};
        tint.setBounds({0, 0, 60, 40});
        tint.setOpaque(!c.transparent);
        tint.addToDesktop(ComponentPeer::windowHasTitleBar
                          | (c.transparent ? ComponentPeer::windowIsSemiTransparent : 0));
        ComponentPeer* peer = tint.getPeer();
        ASSERT_NE(peer->getNativeView(), nullptr);
        const unsigned long window = peer->getNativeView()->getNativeHandle();
        const x11::GlxWindowVisual chosen = x11::GlxContext::chooseWindowVisual(c.transparent);
        if (chosen.visualId == 0) {
            tint.removeFromDesktop();
            setPeerRendererKind(0);
            GTEST_SKIP() << "GLX offers no configuration for such a window on this server";
        }
        const Visual shown = serverVisual(window);
        EXPECT_EQ(shown.depth, c.depth);
        EXPECT_EQ(shown.id, chosen.visualId) << "the window has the visual of the configuration chosen for it";
        tint.setVisible(true);
        ASSERT_TRUE(pumpUntil([&] { return peer->getFrameCount() > 0; }));
        EXPECT_EQ(peer->getNativeView()->getGraphicsBackend(), 1) << "frames go through GLX";
        const unsigned long mask = c.depth == 32 ? 0xFFFFFFFFul : 0xFFFFFFul;
        // A swap is counted when asked for; the server shows it a little later.
        pumpUntil([&] { return (windowPixel(window, 5, 5) & mask) == c.shownPixel; });
        EXPECT_EQ(windowPixel(window, 5, 5) & mask, c.shownPixel);
        tint.removeFromDesktop();
    }
    setPeerRendererKind(0);
}

// A grid of 20 × 20 tiles, each of its own colour.
struct Tiles : Component {
    static constexpr int kSide = 20, kAcross = 8, kDown = 5;
    std::uint32_t colours[kAcross * kDown] {};
    Tiles()
    {
        for (int i = 0; i < kAcross * kDown; ++i)
            colours[i] = 0xFF000000u | std::uint32_t(i * 0x050301);
    }
    void paint(Graphics& g) override
    {
        for (int i = 0; i < kAcross * kDown; ++i) {
            g.setColour(Colour(colours[i]));
            g.fillRect(tile(i));
        }
    }
    static Rectangle<int> tile(int i) { return {(i % kAcross) * kSide, (i / kAcross) * kSide, kSide, kSide}; }
    void change(int i, std::uint32_t argb)
    {
        colours[i] = argb;
        repaintArea(tile(i));
    }
    std::vector<std::uint32_t> expected() const
    {
        std::vector<std::uint32_t> rgb;
        for (int y = 0; y < kDown * kSide; ++y)
            for (int x = 0; x < kAcross * kSide; ++x)
                rgb.push_back(colours[(y / kSide) * kAcross + x / kSide] & 0xFFFFFFu);
        return rgb;
    }
};

// Frames through GLX that change a few areas show only those (copied from the back buffer where GLX
// can), for software frames and for the OpenGL renderer's: every frame the window shows the whole
// picture as it now is, also after a frame that changes most of it and is swapped.
TEST_F(GlxWindowTest, FramesOfAFewAreasLeaveTheWindowShowingTheWholePicture)
{
    for (const int kind : {2, 1}) {
        SCOPED_TRACE(kind);
        setPeerRendererKind(kind);
        Tiles tiles;
        const int width = Tiles::kAcross * Tiles::kSide, height = Tiles::kDown * Tiles::kSide;
        ComponentPeer* peer = openWindow(tiles, {0, 0, width, height});
        if (peer == nullptr || peer->getNativeView()->getGraphicsBackend() != 1) {
            tiles.removeFromDesktop();
            setPeerRendererKind(0);
            GTEST_SKIP() << "no GLX context on this X server";
        }
        const unsigned long window = peer->getNativeView()->getNativeHandle();
        const auto shows = [&](const char* what) {
            const int frames = peer->getFrameCount();
            ASSERT_TRUE(pumpUntil([&] { return peer->getFrameCount() > frames; })) << what;
            EXPECT_TRUE(pumpUntil([&] { return grab(window, width, height) == tiles.expected(); })) << what;
        };
        tiles.change(0, 0xFFFF0000u);
        shows("the first area after a swap");
        tiles.change(9, 0xFF00FF00u);
        shows("a second area, drawn alone");
        tiles.change(0, 0xFF0000FFu);
        tiles.change(39, 0xFFFFFF00u);
        shows("two areas at once");
        for (int i = 0; i < 30; ++i)
            tiles.change(i, 0xFF808080u + std::uint32_t(i));
        shows("most of the picture, swapped");
        tiles.change(20, 0xFFFFFFFFu);
        shows("an area after that swap");
        tiles.removeFromDesktop();
    }
    setPeerRendererKind(0);
}

// A window uncovered by another shows its own picture again, whether frames go through X images or GLX
// or come from the OpenGL renderer; software frames are shown again without painting anything.
TEST_F(GlxWindowTest, AnUncoveredWindowShowsItsPictureAgainWithoutPainting)
{
    for (const int kind : {0, 2, 1}) {
        SCOPED_TRACE(kind);
        setPeerRendererKind(kind);
        struct Counted : Tiles {
            int paints = 0;
            void paint(Graphics& g) override
            {
                ++paints;
                Tiles::paint(g);
            }
        } below;
        const int width = Tiles::kAcross * Tiles::kSide, height = Tiles::kDown * Tiles::kSide;
        ComponentPeer* peer = openWindow(below, {0, 0, width, height});
        ASSERT_NE(peer, nullptr);
        const unsigned long window = peer->getNativeView()->getNativeHandle();
        ASSERT_TRUE(pumpUntil([&] { return grab(window, width, height) == below.expected(); }));
        {
            Tiles above;
            above.change(0, 0xFF00FF00u);
            ComponentPeer* abovePeer = openWindow(above, {0, 0, width, height});
            ASSERT_NE(abovePeer, nullptr);
            const auto [x, y] = peer->getNativeView()->getScreenPosition();
            abovePeer->getNativeView()->setScreenPosition(x, y);
            const unsigned long aboveWindow = abovePeer->getNativeView()->getNativeHandle();
            ASSERT_TRUE(pumpUntil([&] {
                return abovePeer->getNativeView()->getScreenPosition() == std::make_pair(x, y)
                       && grab(aboveWindow, width, height) == above.expected();
            }));
            above.removeFromDesktop();
        }
        const int paints = below.paints;
        EXPECT_TRUE(pumpUntil([&] { return grab(window, width, height) == below.expected(); }));
        if (kind != 1) {
            EXPECT_EQ(below.paints, paints) << "software frames are shown again from the kept picture";
        }
        below.removeFromDesktop();
    }
    setPeerRendererKind(0);
}

TEST(GlxWindowWithoutGlx, ATransparentWindowStillGetsA32BitVisualAndOpaqueOnesTheDefault)
{
    const char* shared = std::getenv("DISPLAY");
    const std::string kept = shared != nullptr ? shared : "";
    auto server = lirvo::testing::XvfbServer::startAnother({"-extension", "GLX"});
    if (server == nullptr)
        GTEST_SKIP() << "Xvfb is not available";
    x11::resetX11ConnectionForTests();
    installX11Windows();
    setPeerRendererKind(2);
    for (const bool transparent : {false, true}) {
        Tint tint {Colour(0xFF102030u)};
        tint.setBounds({0, 0, 40, 30});
        tint.addToDesktop(ComponentPeer::windowHasTitleBar | (transparent ? ComponentPeer::windowIsSemiTransparent : 0));
        ASSERT_NE(tint.getPeer()->getNativeView(), nullptr);
        EXPECT_EQ(x11::GlxContext::chooseWindowVisual(transparent).visualId, 0u);
        EXPECT_EQ(serverVisual(tint.getPeer()->getNativeView()->getNativeHandle()).depth, transparent ? 32 : 24);
        tint.removeFromDesktop();
    }
    setPeerRendererKind(0);
    uninstallX11Windows();
    x11::resetX11ConnectionForTests();
    server.reset();
    setenv("DISPLAY", kept.c_str(), 1);
}

} // namespace
} // namespace pelorin::native
