/*
 * Renders component trees into images and checks which components paint, in what order, and which
 * pixels result. Tiles log or count their paint calls; several tests render one frame, reset the
 * records, repaint something and judge the second frame. Where the expected pixels need an
 * independent source, a Python script computes them and prints numbers that the test reads back.
 * The tests for dirty regions, cached images and snapshots use rectangles simple enough to work
 * out by hand.
 */
#include "GuiHarness.h"

#include "testsupport/PythonJudge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace pelorin;
using namespace pelorin::testing;
using lirvo::testing::numbersIn;
using lirvo::testing::runPython;

namespace {

class OverPainter : public Tile {
public:
    using Tile::Tile;
    void paintOverChildren(Graphics&) override
    {
        // A null paintLog switches logging off.
        if (paintLog != nullptr)
            paintLog->push_back(getName() + " over");
    }
};

// Returns one channel as raw bytes, row by row from the top without padding, which is the layout
// the cairo script reshapes to 192 by 256. A shift of 16 picks red.
std::string channelBytes(const Image& image, int shift)
{
    std::string bytes;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            bytes += char((image.getPixelAt(x, y).getARGB() >> shift) & 0xFF);
    return bytes;
}

TEST(ComponentPainting, ChildrenPaintInZOrderInsideTheirParent)
{
    std::vector<std::string> log;
    OverPainter root("root");
    Tile a("a"), b("b"), hidden("hidden"), transparent("transparent"), outside("outside"), nested("nested");
    // The cast gives the list a single element type; a braced list that mixes OverPainter* and
    // Tile* would not compile here.
    for (Tile* t : {static_cast<Tile*>(&root), &a, &b, &hidden, &transparent, &outside, &nested})
        t->paintLog = &log;
    root.setOpaque(true);
    a.setBounds({0, 0, 10, 10});
    b.setBounds({10, 10, 20, 20});
    hidden.setBounds({0, 0, 20, 20});
    transparent.setBounds({0, 0, 20, 20});
    transparent.setAlpha(0.0f);
    outside.setBounds({500, 500, 20, 20}); // beyond the parent: clipped away
    nested.setBounds({2, 2, 5, 5});
    root.addAndMakeVisible(a);
    root.addAndMakeVisible(b);
    // Added without being made visible, so it must not appear in the log even though its bounds
    // lie inside the window.
    root.addChildComponent(hidden);
    root.addAndMakeVisible(transparent);
    root.addAndMakeVisible(outside);
    b.addAndMakeVisible(nested);
    TestWindow window(root, 100, 100);
    log.clear();
    window.frame();
    // nested comes straight after its parent b, and root's second entry waits until the whole tree
    // has painted.
    EXPECT_EQ(log, (std::vector<std::string> {"root", "a", "b", "nested", "root over"}));

    // A child repainted alone brings its ancestors' paint but not its siblings'.
    log.clear();
    // In root's space nested covers 12 to 17 both ways, which misses a.
    nested.repaint();
    window.frame();
    EXPECT_EQ(log, (std::vector<std::string> {"root", "b", "nested", "root over"}));
}

TEST(ComponentPainting, OpacityLayersFollowAlpha)
{
    Tile root("root"), half("half");
    root.setOpaque(true);
    half.setBounds({0, 0, 10, 10});
    half.setAlpha(0.5f);
    root.addAndMakeVisible(half);
    root.setAlpha(0.25f);
    TestWindow window(root, 50, 50);
    CountingContext* counted = nullptr;
    window.frameCounting(counted);
    // The window applies the top-level opacity itself: only the child gets a layer.
    EXPECT_EQ(counted->layerOpacities, (std::vector<float> {0.5f}));

    Image image(Image::ARGB, 50, 50);
    CountingContext direct(image);
    Graphics g(direct);
    // There is no window to apply root's opacity here, so it becomes a layer of its own, opened
    // before the child's.
    root.paintEntireComponent(g, false);
    EXPECT_EQ(direct.layerOpacities, (std::vector<float> {0.25f, 0.5f}));
}

TEST(ComponentPainting, AHalfOpaqueChildBlendsSourceOverLikeNumpy)
{
    Tile root("root", Colour(0xFF204080)), child("child", Colour(0xFFF0C010));
    root.setOpaque(true);
    child.setBounds({5, 5, 20, 20});
    child.setAlpha(0.5f);
    root.addAndMakeVisible(child);
    TestWindow window(root, 30, 30);
    window.frame();
    const auto result = runPython(R"(
import numpy as np
dst = np.array([0x20, 0x40, 0x80], float); src = np.array([0xF0, 0xC0, 0x10], float)
out = np.floor(src * 0.5 + dst * 0.5 + 0.5)
print(' '.join(str(int(v)) for v in out))
)");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto expected = numbersIn(result.out);
    ASSERT_EQ(expected.size(), 3u);
    const std::uint32_t inside = window.image().getPixelAt(10, 10).getARGB();
    // By hand, red 240 over 32 gives 136, green 192 over 64 gives 128, and blue 16 over 128 gives
    // 72. The tolerance of one step is there because half opacity has no exact 8-bit value: 0.5 *
    // 255 is 127.5.
    EXPECT_NEAR(double((inside >> 16) & 0xFF), expected[0], 1.0);
    EXPECT_NEAR(double((inside >> 8) & 0xFF), expected[1], 1.0);
    EXPECT_NEAR(double(inside & 0xFF), expected[2], 1.0);
    EXPECT_EQ(inside >> 24, 0xFFu);
    // Outside the child the root's colour must be untouched to the last bit.
    EXPECT_EQ(window.image().getPixelAt(2, 2).getARGB(), 0xFF204080u);
}

TEST(ComponentPainting, ARotatedChildMatchesCairosFill)
{
    Tile root("root", Colour(0xFF000000)), child("child", Colour(0xFFFFFFFF));
    root.setOpaque(true);
    child.setBounds({100, 60, 60, 30});
    const float angle = float(std::numbers::pi / 6.0);
    child.setTransform(AffineTransform::rotation(angle));
    root.addAndMakeVisible(child);
    TestWindow window(root, 256, 192);
    window.frame();
    // The script gets our red channel on its input. The child is white on black, so that channel
    // is the coverage of each pixel. It fills the same rectangle with cairo, sorts pixels into
    // inside, edge and outside by geometry, and prints five numbers: the largest difference
    // inside, the largest and the mean at the edge, the largest outside, and the count of inside
    // pixels.
    const auto result = runPython(R"(
import sys, math, numpy as np, cairo
ours = np.frombuffer(sys.stdin.buffer.read(), dtype=np.uint8).reshape(192, 256).astype(float) / 255
surface = cairo.ImageSurface(cairo.FORMAT_A8, 256, 192)
cr = cairo.Context(surface)
cr.translate(100, 60); cr.rotate(math.pi / 6); cr.rectangle(0, 0, 60, 30); cr.fill()
surface.flush()
stride = surface.get_stride()
ref = np.frombuffer(surface.get_data(), dtype=np.uint8).reshape(192, stride)[:, :256].astype(float) / 255
# Pixels wholly inside or outside the rectangle, by geometry: all four corners in local coordinates.
ys, xs = np.mgrid[0:192, 0:256]
c, sn = math.cos(math.pi / 6), math.sin(math.pi / 6)
def local(px, py):
    dx, dy = px - 100, py - 60
    return dx * c + dy * sn, -dx * sn + dy * c
ins = np.ones((192, 256), bool); outs = np.ones((192, 256), bool)
for ox, oy in ((0, 0), (1, 0), (0, 1), (1, 1)):
    u, v = local(xs + ox, ys + oy)
    ins &= (u > 0.01) & (u < 59.99) & (v > 0.01) & (v < 29.99)
# Outside: the pixel square misses the rectangle (its centre is more than a pixel's half-diagonal away).
u, v = local(xs + 0.5, ys + 0.5)
du = np.maximum(np.maximum(-u, u - 60), 0); dv = np.maximum(np.maximum(-v, v - 30), 0)
outs = np.hypot(du, dv) > 0.7072
inside, edge = ins, ~ins & ~outs
diff = np.abs(ours - ref)
print(float(diff[inside].max()), float(diff[edge].max()), float(diff[edge].mean()), float(diff[~inside & ~edge].max()), int(inside.sum()))
)",
                                  channelBytes(window.image(), 16));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto v = numbersIn(result.out);
    ASSERT_EQ(v.size(), 5u);
    // Full and empty pixels have to agree exactly. Edge pixels may differ, since two rasterisers
    // need not compute partial coverage alike.
    EXPECT_EQ(v[0], 0.0) << "inside";
    EXPECT_LE(v[1], 0.3) << "edge";
    EXPECT_LE(v[2], 0.03) << "edge mean";
    EXPECT_EQ(v[3], 0.0) << "outside";
    // The rectangle has an area of 60 * 30 = 1800, so more than 1500 whole pixels shows that the
    // exact check covered most of it.
    EXPECT_GT(v[4], 1500.0);
}

TEST(ComponentPainting, RotationActsAboutTheTopLeftAfterThePosition)
{
    Tile root("root", Colour(0xFF000000)), child("child", Colour(0xFFFFFFFF));
    root.setOpaque(true);
    child.setBounds({50, 20, 20, 10});
    // Written as matrix entries because a sine and cosine of a quarter turn would bring rounding.
    // The corner (20, 10) goes to (-10, 20), and adding the position (50, 20) puts it at (40, 40).
    child.setTransform(AffineTransform {0, -1, 0, 1, 0, 0}); // an exact quarter turn
    root.addAndMakeVisible(child);
    TestWindow window(root, 100, 100);
    window.frame();
    // A quarter turn maps local (x, y) to (-y, x): the child covers x 40..50, y 20..40.
    EXPECT_EQ(window.image().getPixelAt(45, 30).getARGB(), 0xFFFFFFFFu);
    // This point lies inside the bounds as they were before the turn, so it has to stay black.
    EXPECT_EQ(window.image().getPixelAt(55, 25).getARGB(), 0xFF000000u);
    EXPECT_EQ(window.image().getPixelAt(45, 45).getARGB(), 0xFF000000u);
    EXPECT_EQ(child.getBoundsInParent(), (Rectangle<int> {40, 20, 10, 20}));
}

TEST(RepaintPropagation, RequestsAreClippedAtEveryLevelAndStopAtHiddenParents)
{
    Component root, parent, child;
    parent.setBounds({10, 10, 50, 50});
    child.setBounds({40, 40, 30, 30}); // partly outside its parent
    root.addAndMakeVisible(parent);
    parent.addAndMakeVisible(child);
    TestWindow window(root, 200, 200);
    // Drops what building the window marked dirty, so the checks below see just their own
    // requests.
    window.peer().takeDirtyRegion();
    const int requests = window.peer().getNumFrameRequests();

    // Lies wholly outside the child's 30 by 30 area, so nothing is left after clipping and no
    // frame is asked for.
    child.repaintArea({100, 100, 10, 10});
    EXPECT_TRUE(window.peer().getDirtyRegion().isEmpty());
    EXPECT_EQ(window.peer().getNumFrameRequests(), requests);

    child.repaint();
    // The child starts at 40 in a parent 50 wide, so 10 by 10 of it shows. The parent's offset of
    // 10 moves that part to (50, 50).
    EXPECT_EQ(window.peer().getDirtyRegion().getBounds(), (Rectangle<int> {50, 50, 10, 10}));
    child.repaintArea({0, 0, 5, 5});
    EXPECT_EQ(window.peer().getNumFrameRequests(), requests + 1) << "one frame for many requests";
    window.peer().takeDirtyRegion();

    parent.setVisible(false);
    // Drops whatever hiding the parent marked, so that the child's request is judged alone.
    window.peer().takeDirtyRegion();
    child.repaint();
    EXPECT_TRUE(window.peer().getDirtyRegion().isEmpty());
}

TEST(RepaintPropagation, OneTileRepaintTouchesOnlyThatTileAndItsAncestors)
{
    Tile root("root", Colour(0xFF101010));
    root.setOpaque(true);
    std::vector<std::unique_ptr<Tile>> panels, tiles;
    // Eight panels a row in five rows of 50 by 50 fill the 400 by 250 window, and 25 tiles of 10
    // by 10 fill each panel, so each pixel belongs to one tile.
    for (int p = 0; p < 40; ++p) {
        auto panel = std::make_unique<Tile>("panel", Colour(0xFF202020));
        panel->setBounds({(p % 8) * 50, (p / 8) * 50, 50, 50});
        panel->setOpaque(true);
        root.addAndMakeVisible(*panel);
        for (int t = 0; t < 25; ++t) {
            // The low bits run from 1 to 1000, so no tile can share the marker colour painted over
            // the image below.
            auto tile = std::make_unique<Tile>("tile", Colour(0xFF000000u | std::uint32_t(p * 25 + t + 1)));
            tile->setOpaque(true);
            tile->setBounds({(t % 5) * 10, (t / 5) * 10, 10, 10});
            panel->addAndMakeVisible(*tile);
            tiles.push_back(std::move(tile));
        }
        panels.push_back(std::move(panel));
    }
    TestWindow window(root, 400, 250);
    window.frame();
    // Covers the finished frame with a colour that no component uses. A pixel that still shows it
    // afterwards was not written by the second frame.
    window.image().clear({0, 0, 400, 250}, Colour(0xFFABCDEF));
    for (auto& t : tiles)
        t->paints = 0;
    for (auto& p : panels)
        p->paints = 0;
    root.paints = 0;

    // Panel 17 is in column 1, row 2, at (50, 100). Tile 12 is in column 2, row 2, at (20, 20)
    // within it, so the area is 10 by 10 at (70, 120).
    Tile& chosen = *tiles[17 * 25 + 12];
    chosen.repaint();
    window.frame();
    const Rectangle<int> area = chosen.getScreenBounds();
    EXPECT_EQ(area, (Rectangle<int> {(17 % 8) * 50 + 20, (17 / 8) * 50 + 20, 10, 10}));
    int changed = 0;
    for (int y = 0; y < 250; ++y)
        for (int x = 0; x < 400; ++x)
            if (window.image().getPixelAt(x, y).getARGB() != 0xFFABCDEFu) {
                ++changed;
                EXPECT_TRUE(area.contains({x, y})) << x << ',' << y;
            }
    // With the check that each changed pixel lies in the area, a count of 10 * 10 means the tile
    // was painted completely.
    EXPECT_EQ(changed, 100);
    for (std::size_t i = 0; i < tiles.size(); ++i)
        EXPECT_EQ(tiles[i]->paints, tiles[i].get() == &chosen ? 1 : 0) << i;
    // Panel 17 and root do run their paint once, yet the pixel check above shows that none of it
    // lands outside the tile.
    for (std::size_t i = 0; i < panels.size(); ++i)
        EXPECT_EQ(panels[i]->paints, i == 17 ? 1 : 0) << i;
    EXPECT_EQ(root.paints, 1);
}

TEST(CachedImage, RepaintsOnlyTheScaledPixelRectangle)
{
    Tile root("root", Colour(0xFF000000)), buffered("buffered", Colour(0xFF0000FF));
    root.setOpaque(true);
    buffered.setBounds({0, 0, 40, 40});
    buffered.setBufferedToImage(true);
    root.addAndMakeVisible(buffered);

    Image target(Image::ARGB, 60, 60);
    {
        CountingContext first(target, 1.5f);
        Graphics g(first);
        root.paintEntireComponent(g, true);
    }
    const CachedComponentImage* cache = buffered.getCachedComponentImage();
    ASSERT_NE(cache, nullptr);
    // The cache is kept in device pixels: 40 * 1.5 = 60.
    EXPECT_EQ(cache->image.getWidth(), 60);
    EXPECT_EQ(cache->scale, 1.5f);
    EXPECT_EQ(cache->image.getPixelAt(59, 59).getARGB(), 0xFF0000FFu);

    // The fill changes without a repaint, then one 10 x 10 area is repainted.
    buffered.setFill(Colour(0xFF0000FF));
    buffered.paints = 0;
    Tile* t = &buffered;
    t->setFill(Colour(0xFF00FF00));
    ASSERT_FALSE(cache->dirty.isEmpty());
    // The new fill marked the cache dirty, as the assert confirms. Clearing the mark by hand
    // leaves the old blue in the image, so the area repainted next is the one part that may turn
    // green.
    const_cast<CachedComponentImage*>(cache)->dirty.clear();
    buffered.repaintArea({3, 5, 10, 10});
    {
        CountingContext second(target, 1.5f);
        Graphics g(second);
        root.paintEntireComponent(g, true);
    }
    EXPECT_EQ(buffered.paints, 1);
    // Pixels floor(3 * 1.5) = 4 to ceil(13 * 1.5) = 20 across, floor(7.5) = 7 to ceil(22.5) = 23 down.
    const Rectangle<int> expected = Rectangle<int>::fromEdges(4, 7, 20, 23);
    // The edges are rounded outwards, so a pixel that the area touches in part is painted whole.
    // The right and bottom edges, 20 and 23, are not included, which leaves 16 by 16 green pixels.
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 60; ++x)
            EXPECT_EQ(cache->image.getPixelAt(x, y).getARGB(), expected.contains({x, y}) ? 0xFF00FF00u : 0xFF0000FFu)
                << x << ',' << y;

    // A size change recreates the whole image.
    buffered.setSize(20, 20);
    EXPECT_FALSE(cache->image.isValid());
}

TEST(Snapshot, AZeroAreaGivesOnePixelAndAnAreaIsClippedToTheComponent)
{
    Tile c("c", Colour(0xFF112233));
    c.setBounds({0, 0, 30, 20});
    Rectangle<int> none {50, 50, 10, 10};
    // The area is passed by reference and comes back clipped. This one misses the 30 by 20
    // component, so it returns empty, but the image still has one pixel.
    const Image tiny = c.snapshotToImage(none, true);
    EXPECT_EQ(none, (Rectangle<int> {}));
    EXPECT_EQ(tiny.getWidth(), 1);
    EXPECT_EQ(tiny.getHeight(), 1);

    Rectangle<int> part {20, 10, 20, 20};
    // The right and bottom halves of the area stick out, which leaves 10 by 10. At scale 2 that is
    // 20 by 20 pixels, and the last one, (19, 19), must be filled.
    const Image image = c.snapshotToImage(part, true, 2.0f);
    EXPECT_EQ(part, (Rectangle<int> {20, 10, 10, 10}));
    EXPECT_EQ(image.getWidth(), 20);
    EXPECT_EQ(image.getPixelAt(19, 19).getARGB(), 0xFF112233u);
}

} // namespace
