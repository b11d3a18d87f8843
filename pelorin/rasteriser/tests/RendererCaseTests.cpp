// The renderer's contract case by case: state, clips and layers; fills and images; span routing; fill
// sources; warm renderers that allocate nothing; bad input.

#include "pelorin/graphics/Graphics.h"
#include "pelorin/rasteriser/SoftwareRenderer.h"
#include "testsupport/CountingNew.h"
#include "testsupport/PythonJudge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <cstring>
#include <thread>
#include <vector>

namespace pelorin {
namespace {

// Only the colour is set and the rest of FillStyle keeps its defaults, so a test that wants an
// opacity sets it on the result. The argument is not premultiplied: 0x80FF0000 is half-transparent
// pure red.
FillStyle solidFill(std::uint32_t argb)
{
    FillStyle f;
    f.colour = Colour(argb);
    return f;
}

// Reads a pixel of any format as 32 bits, colours premultiplied. Half-transparent red reads
// 0x80800000, an RGB pixel has alpha 0xFF, and a single-channel byte is repeated in all four
// places.
std::uint32_t px(const Image& image, int x, int y) { return image.getBitmapData().getPixelARGB(x, y); }
// For a single-channel image the top byte is the stored byte itself, so this reads a mask's
// coverage directly.
std::uint8_t alphaAt(const Image& image, int x, int y) { return std::uint8_t(px(image, x, y) >> 24); }

// The largest difference of any channel of any pixel, and where it is.
struct Difference {
    // x and y stay -1 when the two images are equal.
    int most = 0, x = -1, y = -1;
};
// Takes its loop bounds from the first image alone, so both must have the same size.
Difference largestDifference(const Image& a, const Image& b)
{
    Difference d;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            for (int shift = 0; shift < 32; shift += 8) {
                // Both bytes become int before the subtraction; as unsigned values 1 - 2 would
                // wrap to a huge number instead of giving a difference of 1.
                const int e = std::abs(int((px(a, x, y) >> shift) & 0xFF) - int((px(b, x, y) >> shift) & 0xFF));
                // Strictly greater, so of several equally large differences the first in row order
                // is reported.
                if (e > d.most)
                    d = {e, x, y};
            }
    return d;
}

// The second stop has alpha 0x80, so the gradient is partly transparent and what lies under it
// affects the result.
FillStyle diagonalGradient()
{
    FillStyle gradient;
    gradient.kind = FillStyle::gradientKind;
    gradient.gradient = std::make_shared<ColourGradient>(Colour(0xFF2040FF), Point<float>{0, 0}, Colour(0x80FF4000), Point<float>{40, 30}, false);
    return gradient;
}

// Clip 0 is the whole 40 x 30 picture, 1 an ellipse's mask, 2 two rectangles.
void clipForCase(SoftwareRenderer& r, int clipKind)
{
    if (clipKind == 1) {
        Path clip;
        clip.addEllipse(2, 2, 34, 25);
        r.clipToPath(clip, {});
    } else if (clipKind == 2) {
        // The rectangles leave columns 12 to 14 uncovered, so a span crossing the picture in rows
        // 5 to 14 has to be split in two.
        r.clipToRectangleList(RectangleList(std::vector<Rectangle<int>>{{0, 0, 12, 30}, {15, 5, 20, 10}}));
    }
}

// A rectangle traced with an extra point halfway along its top, a shape only the edge table draws.
void addRectangleThroughTheEdgeTable(Path& p, Rectangle<float> r)
{
    p.startNewSubPath(r.x, r.y);
    p.lineTo(r.x + r.width / 2, r.y);
    p.lineTo(r.x + r.width, r.y);
    p.lineTo(r.x + r.width, r.y + r.height);
    p.lineTo(r.x, r.y + r.height);
    p.closeSubPath();
}

// Each block makes its own renderer, so no transform or clip carries over; only the image is
// shared.
TEST(SoftwareRendererState, TransformsClipsAndThePool)
{
    Image image(Image::ARGB, 100, 50);
    {
        SoftwareRenderer r(image, {10, 20}, 2.0f);
        // The scale applies before the origin: 1 * 2 + 10 = 12 and 1 * 2 + 20 = 22.
        EXPECT_EQ(r.getTransform().transformPoint({1, 1}), (Point<float>{12, 22}));
        r.addTransform(AffineTransform(3, 0, 0, 0, 3, 0));
        // The physical scale is the one given to the constructor; the user's scale of 3 must not
        // turn it into 6.
        EXPECT_EQ(r.getPhysicalPixelScaleFactor(), 2.0f);
    }
    {
        SoftwareRenderer r(image, {0, 0}, 1.0f);
        r.addTransform(AffineTransform::translation(0.5f, 0));
        r.clipToRectangle({0, 0, 10, 10});
        EXPECT_EQ(r.currentClip().getBounds().x, 1) << "halves round away from zero";
    }
    {
        SoftwareRenderer r(image, {0, 0}, 1.0f);
        const Rectangle<int> before = r.currentClip().getBounds();
        r.saveState();
        r.clipToRectangle({5, 5, 10, 10});
        r.restoreState();
        EXPECT_EQ(r.currentClip().getBounds(), before);
        // The saved and the restored state share one clip entry, so the entry made for the
        // narrower clip must be given back on restore.
        EXPECT_EQ(r.getClipsInUse(), 1u);
        r.saveState();
        r.saveState();
        r.saveState();
        r.clipToRectangle({5, 5, 10, 10});
        // Saves share their clip until one of them changes it. Copying at each save would give
        // four entries here; copying at the change gives the shared one plus the changed one.
        EXPECT_EQ(r.getClipsInUse(), 2u) << "three saves and one clip make one entry";
    }
    {
        SoftwareRenderer r(image, {0, 0}, 1.0f);
        r.saveState();
        r.excludeClipRectangle({0, 0, 10, 10});
        r.restoreState();
        r.setFill(solidFill(0xFF0000FF));
        r.fillRect(Rectangle<int>{0, 0, 4, 4}, false);
        EXPECT_EQ(px(image, 2, 2), 0xFF0000FFu) << "the exclusion ended with its state";
    }
    {
        SoftwareRenderer r(image, {0, 0}, 1.0f);
        // A null image leaves the clip as it is, whereas a real image lying wholly outside the
        // clip empties it.
        r.clipToImageAlpha(Image(), {});
        EXPECT_EQ(r.currentClip().getBounds(), (Rectangle<int>{0, 0, 100, 50}));
        Image far(Image::ARGB, 4, 4);
        r.clipToImageAlpha(far, AffineTransform::translation(500, 0));
        EXPECT_TRUE(r.isClipEmpty());
    }
    {
        SoftwareRenderer r(image, {0, 0}, 1.0f);
        Path nothing;
        // A path with a start point and no lines encloses nothing. Clipping to it must empty the
        // clip, not be skipped as if no path had been given.
        nothing.startNewSubPath(3, 3);
        r.clipToPath(nothing, {});
        EXPECT_TRUE(r.isClipEmpty());
    }
    {
        // Under a 45 degree rotation the rotated rectangle's bounding box goes.
        SoftwareRenderer r(image, {0, 0}, 1.0f);
        // The corners land at (50, 10), (57.07, 17.07), (50, 24.14) and (42.93, 17.07). The
        // bounding box rounds to columns 43 to 56 and rows 10 to 23, which is why the checks below
        // sit just inside and just outside those limits.
        r.addTransform(AffineTransform::rotation(std::numbers::pi_v<float> / 4).followedBy(AffineTransform::translation(50, 10)));
        r.excludeClipRectangle({0, 0, 10, 10});
        // A pixel counts as visible when one of the clip's rectangles contains it; partial
        // coverage is not looked at.
        const auto visible = [&](int x, int y) {
            for (const auto& c : r.currentClip().getRectangles())
                if (c.contains({x, y}))
                    return true;
            return false;
        };
        EXPECT_FALSE(visible(43, 10));
        EXPECT_FALSE(visible(56, 23));
        EXPECT_TRUE(visible(42, 11));
        EXPECT_TRUE(visible(57, 11));
        EXPECT_TRUE(visible(50, 24));
    }
}

// A layer collects drawing apart from the image and is blended into whatever lies below it when it
// ends, whether by endTransparencyLayer, by restoreState or by the renderer's destruction.
TEST(SoftwareRendererState, Layers)
{
    {
        Image image(Image::ARGB, 20, 20);
        SoftwareRenderer r(image, {0, 0}, 1.0f);
        r.beginTransparencyLayer(1.0f);
        r.beginTransparencyLayer(0.5f);
        r.setFill(solidFill(0xFFFF0000));
        r.fillRect(Rectangle<int>{0, 0, 4, 4}, false);
        r.restoreState(); // ends the inner layer
        EXPECT_EQ(px(image, 1, 1), 0u) << "the outer layer is still open";
        r.endTransparencyLayer();
        // Opacity 0.5 becomes alpha 128, and premultiplied red follows it: 255 * 128 / 255 = 128.
        // The outer layer at 1.0 then passes that on unchanged.
        EXPECT_EQ(px(image, 1, 1), 0x80800000u);
        // With no layer open this call has to leave the base state alone.
        r.endTransparencyLayer(); // nothing left to end
    }
    {
        Image image(Image::ARGB, 20, 20);
        {
            // The renderer has its own scope because its destructor ends the open layers; reading
            // the pixels before the closing brace would find them still empty.
            SoftwareRenderer r(image, {0, 0}, 1.0f);
            r.beginTransparencyLayer(1.0f);
            r.setFill(solidFill(0xFF00FF00));
            r.fillRect(Rectangle<int>{0, 0, 2, 2}, false);
            r.beginTransparencyLayer(1.0f);
            r.fillRect(Rectangle<int>{5, 5, 2, 2}, false);
        }
        EXPECT_EQ(px(image, 0, 0), 0xFF00FF00u) << "both open layers land at destruction";
        EXPECT_EQ(px(image, 6, 6), 0xFF00FF00u);
    }
    {
        Image image(Image::ARGB, 20, 20);
        SoftwareRenderer r(image, {0, 0}, 1.0f);
        // The clip lies wholly outside the 20 x 20 image, so the layer has no area. It must still
        // accept fills and pair with its end call.
        r.clipToRectangle({30, 30, 5, 5});
        r.beginTransparencyLayer(1.0f);
        r.setFill(solidFill(0xFF00FF00));
        r.fillRect(Rectangle<int>{0, 0, 20, 20}, false);
        r.endTransparencyLayer();
        EXPECT_EQ(px(image, 0, 0), 0u);
    }
}

TEST(SoftwareRendererFills, AlignedRectanglesAndTheRasteriser)
{
    {
        // Edge columns carry their exact coverage; the mirrored one goes through the rasteriser.
        for (const bool mirrored : {false, true}) {
            Image image(Image::SingleChannel, 30, 10);
            SoftwareRenderer r(image, {0, 0}, 1.0f);
            r.setFill(solidFill(0xFFFFFFFF));
            // The mirror maps x to 30 - x, so the rectangle from 10.25 to 13.5 covers 16.5 to
            // 19.75 and the same coverages appear in reverse order.
            if (mirrored)
                r.addTransform(AffineTransform(-1, 0, 30, 0, 1, 0));
            r.fillRect(Rectangle<float>{10.25f, 5, 3.25f, 1});
            // Columns 9 to 14. Column 10 is covered from 10.25, so 0.75 * 255 = 191.25 gives 191;
            // column 13 is covered up to 13.5, so 127.5 rounds up to 128.
            const std::uint8_t want[] = {0, 191, 255, 255, 128, 0};
            for (int i = 0; i < 6; ++i) {
                // Column 10 spans 10 to 11, which mirrors to 19 to 20, that is column 19 = 29 -
                // 10.
                const int x = mirrored ? 29 - (9 + i) : 9 + i;
                EXPECT_EQ(alphaAt(image, x, 5), want[i]) << (mirrored ? "mirrored " : "") << x;
            }
            EXPECT_EQ(alphaAt(image, 11, 4), 0);
        }
    }
    {
        Image image(Image::ARGB, 30, 10);
        SoftwareRenderer r(image, {0, 0}, 1.0f);
        r.setFill(solidFill(0xFFFFFFFF));
        // The rectangle is fractional for the user but whole on the image: 0.25 * 2 + 0.5 = 1, and
        // 4 * 2 makes it 8 wide. It fills columns 1 to 8 and rows 2 to 5, with no partial edges.
        r.addTransform(AffineTransform(2, 0, 0.5f, 0, 2, 0));
        r.fillRect(Rectangle<float>{0.25f, 1, 4, 2});
        EXPECT_EQ(px(image, 0, 2), 0u);
        EXPECT_EQ(px(image, 1, 2), 0xFFFFFFFFu);
        EXPECT_EQ(px(image, 8, 5), 0xFFFFFFFFu);
        EXPECT_EQ(px(image, 9, 5), 0u);
    }
    {
        Image image(Image::ARGB, 10, 10);
        SoftwareRenderer r(image, {0, 0}, 1.0f);
        r.setFill(solidFill(0xFF204080));
        r.fillRect(Rectangle<int>{0, 0, 10, 10}, false);
        r.setFill(solidFill(0x00000000));
        r.fillRect(Rectangle<int>{0, 0, 5, 10}, false);
        EXPECT_EQ(px(image, 2, 2), 0xFF204080u) << "a transparent blend leaves the pixels";
        r.fillRect(Rectangle<int>{0, 0, 5, 10}, true);
        EXPECT_EQ(px(image, 2, 2), 0u) << "a transparent replace clears them";
        FillStyle invisible = solidFill(0xFFFF0000);
        // Opacity 0 has to suppress the fill even though the colour itself is opaque. Pixel (7, 7)
        // lies outside the five columns cleared above, so it still holds the first fill.
        invisible.opacity = 0;
        r.setFill(invisible);
        r.fillRect(Rectangle<float>{0, 0, 10, 10});
        EXPECT_EQ(px(image, 7, 7), 0xFF204080u);
    }
    {
        // Overlaps of a rectangle list are filled once.
        Image image(Image::ARGB, 20, 10);
        SoftwareRenderer r(image, {0, 0}, 1.0f);
        // A half-transparent colour reveals a pixel filled twice, where an opaque one would hide
        // it: alpha 128 over 128 gives 192.
        r.setFill(solidFill(0x80FF0000));
        r.fillRectList(RectangleList(std::vector<Rectangle<int>>{{0, 0, 10, 10}, {10, 0, 5, 5}}));
        EXPECT_EQ(px(image, 5, 5), px(image, 12, 2));
    }
    {
        // A one-pixel line at a scale of 2 is half a user unit thick.
        Image image(Image::SingleChannel, 40, 40);
        SoftwareRenderer r(image, {0, 0}, 2.0f);
        r.setFill(solidFill(0xFFFFFFFF));
        // In user units the line covers 5.0 to 5.5, which the scale of 2 turns into 10 to 11:
        // exactly row 10, with nothing spilling into rows 9 and 11.
        r.drawLine({{2, 5.25f}, {15, 5.25f}});
        EXPECT_EQ(alphaAt(image, 10, 10), 255);
        EXPECT_EQ(alphaAt(image, 10, 9), 0);
        EXPECT_EQ(alphaAt(image, 10, 11), 0);
    }
}

// The aligned route of fractional rectangles agrees with the rasteriser's exact areas, whatever the fill
// and the clip.
TEST(SoftwareRendererFills, AlignedRouteAgreesWithTheRasteriser)
{
    const FillStyle gradient = diagonalGradient();
    const FillStyle fills[] = {solidFill(0xFFFFFFFF), solidFill(0x90336699), gradient};
    // The second rectangle lies within a single column, from 10.25 to 10.75, and the third within
    // a single row, from 8.1 to 8.4, so both of its edges fall in the same pixel. The last one
    // reaches past all four sides of the image.
    const Rectangle<float> rects[] = {{3.3f, 4.6f, 25.2f, 17.9f}, {10.25f, 5.5f, 0.5f, 20.2f}, {7.75f, 8.1f, 1.6f, 0.3f}, {-4.4f, -3.3f, 60.7f, 50.5f}};
    for (int clipKind = 0; clipKind < 3; ++clipKind)
        for (const auto& fill : fills)
            for (const auto& rect : rects) {
                // Both images start empty for each combination, so no earlier fill shows through
                // in the comparison.
                Image aligned(Image::ARGB, 40, 30), rasterised(Image::ARGB, 40, 30);
                for (Image* image : {&aligned, &rasterised}) {
                    SoftwareRenderer r(*image, {0, 0}, 1.0f);
                    clipForCase(r, clipKind);
                    r.setFill(fill);
                    if (image == &aligned) {
                        r.fillRect(rect);
                    } else {
                        Path p;
                        addRectangleThroughTheEdgeTable(p, rect);
                        r.fillPath(p, {});
                    }
                }
                for (int y = 0; y < 30; ++y)
                    for (int x = 0; x < 40; ++x)
                        for (int shift = 0; shift < 32; shift += 8) {
                            const int a = int((px(aligned, x, y) >> shift) & 0xFF), b = int((px(rasterised, x, y) >> shift) & 0xFF);
                            // Each channel may differ by one step of 255, which leaves room for
                            // rounding in either route but not for a wrong area.
                            ASSERT_LE(std::abs(a - b), 1) << "clip " << clipKind << ", rect " << rect.x << " at " << x << "," << y;
                        }
            }
}

// Paths of one axis-aligned rectangle, and the outlines Graphics::drawRect makes, are filled without the
// edge table; they must give the edge table's pixels, whatever the fill, clip and axis-aligned transform.
TEST(SoftwareRendererFills, RectanglePathsAgreeWithTheEdgeTable)
{
    const FillStyle gradient = diagonalGradient();
    const FillStyle fills[] = {solidFill(0xFFF0F0F0), solidFill(0x80FFFFFF), gradient};
    struct Shape {
        Rectangle<float> box;
        float thickness; // 0: the filled rectangle
    };
    // Boxes with a thickness are drawn as outlines and those with 0 as filled rectangles. Several
    // have fractional edges, some are narrower than two pixels, and some reach outside the image.
    const Shape shapes[] = {
        {{3.3f, 4.6f, 25.2f, 17.9f}, 1.0f},  {{3.3f, 4.6f, 25.2f, 17.9f}, 1.5f}, {{10.7f, 2.2f, 16.5f, 20.0f}, 2.0f},
        {{5.0f, 5.0f, 12.0f, 9.0f}, 1.0f},   {{7.25f, 3.5f, 2.5f, 12.25f}, 1.0f}, // thinner than two sides: filled whole
        {{-4.4f, -3.3f, 30.7f, 20.5f}, 1.5f}, {{25.6f, 20.1f, 30.0f, 30.0f}, 1.0f}, // across the image's edges
        {{10.25f, 5.5f, 0.5f, 20.2f}, 0},     {{7.75f, 8.1f, 1.6f, 0.3f}, 0},      {{3.3f, 4.6f, 1.0f, 17.9f}, 0},
        {{-4.4f, -3.3f, 60.7f, 50.5f}, 0}};
    // Each of these keeps rectangles upright: identity, a scale of 2 by 1.5 with an offset, and a
    // mirror mapping x to 40 - x. The mirror swaps left and right edges, so a route relying on
    // their order would fail here.
    const AffineTransform transforms[] = {{}, AffineTransform(2, 0, 0.25f, 0, 1.5f, -0.5f), AffineTransform(-1, 0, 40, 0, 1, 0.3f)};
    for (int clipKind = 0; clipKind < 3; ++clipKind)
        for (const auto& t : transforms)
            for (const auto& fill : fills)
                for (const auto& shape : shapes) {
                    Image quick(Image::ARGB, 40, 30), general(Image::ARGB, 40, 30);
                    for (Image* image : {&quick, &general}) {
                        // The opaque background makes each blend mix with existing pixels, so a
                        // pixel filled twice or missed shows up in the comparison.
                        image->clear({0, 0, 40, 30}, Colour(0xFF204060));
                        SoftwareRenderer r(*image, {0, 0}, 1.0f);
                        clipForCase(r, clipKind);
                        r.addTransform(t);
                        r.setFill(fill);
                        const Rectangle<float> b = shape.box;
                        if (image == &quick && shape.thickness == 0) {
                            Path p;
                            p.addRectangle(b.x, b.y, b.width, b.height);
                            r.fillPath(p, {});
                        } else if (image == &quick) {
                            // Graphics draws through the renderer already set up, so drawRect uses
                            // the same clip, transform and fill as the reference path.
                            Graphics g(r);
                            g.drawRect(b, shape.thickness);
                        } else {
                            Path p;
                            addRectangleThroughTheEdgeTable(p, b);
                            if (shape.thickness > 0) {
                                // The inner box is smaller by the thickness on each side: 25.2
                                // wide with thickness 1 leaves 23.2, starting at 3.3 + 1 = 4.3.
                                // The lower bound of zero keeps the size from going negative.
                                const float w = std::max(b.width - 2 * shape.thickness, 0.0f), h = std::max(b.height - 2 * shape.thickness, 0.0f);
                                addRectangleThroughTheEdgeTable(p, {b.x + (b.width - w) / 2, b.y + (b.height - h) / 2, w, h});
                                // Both rectangles run in the same direction, so the non-zero rule
                                // would fill the middle as well; even-odd leaves only the frame
                                // between them.
                                p.setUsingNonZeroWinding(false);
                            }
                            r.fillPath(p, {});
                        }
                    }
                    const Difference d = largestDifference(quick, general);
                    // The transform is named by its first element, which is 1, 2 or -1 and so
                    // tells the three apart.
                    ASSERT_LE(d.most, 1) << "clip " << clipKind << ", transform " << t.mat00 << ", box " << shape.box.x << "," << shape.box.y
                                         << " thickness " << shape.thickness << " at " << d.x << "," << d.y;
                }
}

TEST(SoftwareRendererFills, RectangleOutlinesOutsideTheQuickRoute)
{
    // Under a rotation the outline goes through the edge table unchanged: the very same pixels.
    {
        Image quick(Image::ARGB, 40, 30), general(Image::ARGB, 40, 30);
        for (Image* image : {&quick, &general}) {
            SoftwareRenderer r(*image, {0, 0}, 1.0f);
            r.addTransform(AffineTransform::rotation(0.4f, 20, 15));
            r.setFill(solidFill(0xFFFFFFFF));
            Path p;
            if (image == &quick) {
                p.addRectangle(8.3f, 6.6f, 20.2f, 14.9f);
                // The second rectangle is the first one inset by 1 on each side, the shape an
                // outline of thickness 1 has.
                p.addRectangle(9.3f, 7.6f, 18.2f, 12.9f);
            } else {
                addRectangleThroughTheEdgeTable(p, {8.3f, 6.6f, 20.2f, 14.9f});
                addRectangleThroughTheEdgeTable(p, {9.3f, 7.6f, 18.2f, 12.9f});
            }
            p.setUsingNonZeroWinding(false);
            r.fillPath(p, {});
        }
        // No tolerance here: both paths take the same route and differ only by the extra points on
        // their top edges.
        EXPECT_EQ(largestDifference(quick, general).most, 0);
    }
    // Two rectangles under the non-zero rule, or overlapping ones, are not outlines.
    for (const bool overlapping : {false, true}) {
        Image image(Image::ARGB, 40, 30);
        SoftwareRenderer r(image, {0, 0}, 1.0f);
        r.setFill(solidFill(0xFFFFFFFF));
        // The first square covers 5 to 25. The overlapping partner covers columns 15 to 34 and
        // rows 8 to 12, reaching outside it; the nested one covers 8 to 17 both ways. Either pair,
        // taken for a frame, would give wrong pixels.
        Path p;
        p.addRectangle(5, 5, 20, 20);
        if (overlapping)
            p.addRectangle(15, 8, 20, 5);
        else
            p.addRectangle(8, 8, 10, 10);
        p.setUsingNonZeroWinding(!overlapping);
        r.fillPath(p, {});
        // Pixel (10, 10) is inside the first square alone in the overlapping case and inside both
        // in the nested case. Pixel (20, 10) is the other way round, and (30, 10) is reached only
        // by the overlapping partner.
        EXPECT_EQ(alphaAt(image, 10, 10), 255);
        EXPECT_EQ(alphaAt(image, 20, 10), overlapping ? 0 : 255) << "even-odd empties the overlap, non-zero keeps the inside";
        EXPECT_EQ(alphaAt(image, 30, 10), overlapping ? 255 : 0);
    }
}

// An outline thinner than a pixel covers each pixel by the outer box's area less the inner one's.
TEST(SoftwareRendererFills, SubPixelOutlinesCoverTheirExactArea)
{
    // The length that pixel k, from k to k + 1, shares with the range lo to hi, or zero when they
    // do not meet. Pixel 10 against a range starting at 10.2 gives 0.8.
    const auto overlap = [](int k, float lo, float hi) { return std::max(0.0f, std::min(float(k + 1), hi) - std::max(float(k), lo)); };
    const struct {
        Rectangle<float> box;
        float thickness;
    } cases[] = {{{10.2f, 5.3f, 12.6f, 9.1f}, 0.5f}, {{3.75f, 2.25f, 20.0f, 20.0f}, 0.25f}, {{6.1f, 6.1f, 3.0f, 3.0f}, 0.9f}};
    for (const auto& c : cases) {
        Image image(Image::SingleChannel, 40, 30);
        {
            Graphics g(image);
            g.setColour(Colour(0xFFFFFFFF));
            g.drawRect(c.box, c.thickness);
        }
        const Rectangle<float> o = c.box;
        const float t = c.thickness;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                // The product of the two lengths is a pixel's share of a box. For the first case,
                // column 10 halfway down has 0.8 of the outer box and 0.3 of the inner one, which
                // starts at 10.7; the remaining 0.5 is 127.5, so 127 and 128 both pass.
                const float area = overlap(x, o.x, o.x + o.width) * overlap(y, o.y, o.y + o.height)
                                 - overlap(x, o.x + t, o.x + o.width - t) * overlap(y, o.y + t, o.y + o.height - t);
                ASSERT_NEAR(alphaAt(image, x, y), area * 255.0f, 1.0f) << "thickness " << t << " at " << x << "," << y;
            }
    }
}

TEST(SoftwareRendererFills, Images)
{
    Image source(Image::ARGB, 4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            source.setPixelAt(x, y, Colour::fromRGBA(std::uint8_t(x * 60), std::uint8_t(y * 60), 90, 255));
    {
        Image image(Image::ARGB, 12, 12);
        SoftwareRenderer r(image, {0, 0}, 1.0f);
        r.drawImage(source, AffineTransform::translation(3, 4));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                ASSERT_EQ(px(image, x + 3, y + 4), px(source, x, y));
        Image shifted(Image::ARGB, 12, 12);
        SoftwareRenderer s(shifted, {0, 0}, 1.0f);
        s.drawImage(source, AffineTransform::translation(3.5f, 4));
        // The centre of column 5 maps to 5.5 - 3.5 = 2.0, midway between the centres of source
        // columns 1 and 2, so its red lies between 60 and 120.
        EXPECT_NE(px(shifted, 5, 5), px(source, 2, 1)) << "half a pixel over is resampled";
    }
    {
        Image mask(Image::SingleChannel, 4, 4);
        mask.setPixelAt(1, 1, Colour(0xFF000000));
        Image image(Image::ARGB, 8, 8);
        SoftwareRenderer r(image, {0, 0}, 1.0f);
        r.setFill(solidFill(0xFFFF0000));
        // A single-channel image has no colour of its own: it acts as a mask for the current fill.
        // Its one set pixel, (1, 1), lands at (3, 3) in red, and its zero pixels leave the target
        // untouched.
        r.drawImage(mask, AffineTransform::translation(2, 2));
        EXPECT_EQ(px(image, 3, 3), 0xFFFF0000u);
        EXPECT_EQ(px(image, 2, 2), 0u);
    }
    {
        // RGB sources are widened; a state opacity scales the blit.
        Image rgb(Image::RGB, 3, 1);
        rgb.setPixelAt(0, 0, Colour(0xFF102030));
        Image image(Image::ARGB, 4, 1);
        SoftwareRenderer r(image, {0, 0}, 1.0f);
        r.drawImage(rgb, {});
        EXPECT_EQ(px(image, 0, 0), 0xFF102030u);
        r.setOpacity(0.5f);
        Image clear(Image::ARGB, 4, 1);
        SoftwareRenderer q(clear, {0, 0}, 1.0f);
        q.setOpacity(0.5f);
        q.drawImage(rgb, {});
        // The opaque pixel scaled by 128 / 255: 0x10, 0x20 and 0x30 become 0x08, 0x10 and 0x18,
        // with alpha 0x80.
        EXPECT_EQ(px(clear, 0, 0), 0x80081018u);
    }
}

TEST(SoftwareRendererSpans, BlendRules)
{
    struct Case {
        const char* name;
        int format;
        std::uint32_t before;
        // Premultiplied, as blendSpan takes it: 0x80800000 is half-transparent pure red. The pixel
        // before, in contrast, is set through Colour.
        std::uint32_t colour;
        std::uint8_t coverage;
        bool replace;
        std::uint32_t after; // the pixel as getPixelARGB reads it
    };
    // First case: red and alpha become 128 and the blue keeps 255 * (255 - 128) / 255 = 127, so
    // alpha is again 255. On the single-channel target, 200 * 100 / 255 gives 78 = 0x4E, with
    // nothing left of the old 255. On RGB a full replace drops the alpha but keeps the
    // premultiplied red of 128, while partial coverage blends just as the first case does.
    const Case cases[] = {
        {"red at 128 over blue", Image::ARGB, 0xFF0000FF, 0xFFFF0000, 128, false, 0xFF80007F},
        {"replace half red, full", Image::ARGB, 0xFF0000FF, 0x80800000, 255, true, 0x80800000},
        {"replace half red, none", Image::ARGB, 0xFF0000FF, 0x80800000, 0, true, 0xFF0000FF},
        {"alpha target replace", Image::SingleChannel, 0xFFFFFFFF, 0xC8000000, 100, true, 0x4E4E4E4E},
        {"RGB replace half red", Image::RGB, 0xFF0000FF, 0x80800000, 255, true, 0xFF800000},
        {"RGB replace, partial blends", Image::RGB, 0xFF0000FF, 0xFFFF0000, 128, true, 0xFF80007F},
    };
    for (const auto& c : cases) {
        Image image(c.format, 2, 1);
        image.setPixelAt(0, 0, Colour(c.before));
        const TargetView view = TargetView::of(image, 0, 0);
        // The span is one pixel long, so a pointer to the single coverage byte is enough. The null
        // pointer stands where per-pixel colours would go, leaving the one colour for the whole
        // span.
        view.blendSpan(0, 0, 1, nullptr, c.colour, &c.coverage, c.replace);
        EXPECT_EQ(px(image, 0, 0), c.after) << c.name;
    }
    // A span starting 5 pixels left of a layer blends only its last 5 pixels.
    Image layer(Image::ARGB, 8, 1);
    // The layer's left edge is at 20 in the coordinates the spans use. The span covers 15 to 24,
    // so only 20 to 24 reach the layer, as its own columns 0 to 4; writing from 15 would start
    // before its memory.
    const TargetView view = TargetView::of(layer, 20, 0);
    view.blendSpan(15, 0, 10, nullptr, 0xFFFFFFFF, nullptr, false);
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(px(layer, x, 0), x < 5 ? 0xFFFFFFFFu : 0u) << x;
}

TEST(FillSource, Cases)
{
    std::uint32_t out[8];
    // Builds a prepared black-to-white source, so a position along the gradient can be compared
    // with an entry of its lookup table.
    const auto gradient = [](Point<float> a, Point<float> b, bool radial) {
        FillStyle f;
        f.kind = FillStyle::gradientKind;
        f.gradient = std::make_shared<ColourGradient>(Colour(0xFF000000), a, Colour(0xFFFFFFFF), b, radial);
        return FillSource::prepare(f, {}, 1, true, true);
    };
    for (const bool radial : {false, true}) {
        // Both points coincide, so the gradient has no length to divide by. Every pixel must take
        // the first table entry in the linear and the radial form alike.
        const FillSource s = gradient({5, 5}, {5, 5}, radial);
        s.generateSpan(0, 0, 8, out);
        for (const auto p : out)
            EXPECT_EQ(p, s.lookupTable[0]) << "coincident points, radial " << radial;
    }
    const FillSource linear = gradient({0, 0}, {100, 0}, false);
    // The span covers x from -8 to -1, before the start of the gradient, and the next one 101 to
    // 108, past its end at 100. Positions outside hold the nearest end of the table and do not
    // wrap round.
    linear.generateSpan(-8, 3, 8, out);
    EXPECT_EQ(out[0], linear.lookupTable[0]);
    linear.generateSpan(101, 3, 8, out);
    EXPECT_EQ(out[7], linear.lookupTable[255]);
    std::uint32_t column[2];
    // The gradient runs along x, so the same column gives the same colour in rows 0 and 90.
    linear.generateSpan(40, 0, 1, column);
    linear.generateSpan(40, 90, 1, column + 1);
    EXPECT_EQ(column[0], column[1]);

    FillStyle white = solidFill(0xFFFFFFFF);
    white.opacity = 0.5f;
    // The opacity is multiplied into all four channels, since the prepared colour is
    // premultiplied: 127.5 rounds to 128 = 0x80.
    EXPECT_EQ(FillSource::prepare(white, {}, 1, true, false).colour, 0x80808080u);

    Image rgb(Image::RGB, 2, 2);
    rgb.setPixelAt(1, 1, Colour(0xFF0000FF));
    FillStyle tiled;
    tiled.kind = FillStyle::imageKind;
    tiled.image = rgb;
    // An RGB image has no alpha, and tiled it covers the whole plane. Untiled, the area around it
    // is transparent, so treating it as opaque would be wrong outside its edges.
    EXPECT_TRUE(FillSource::prepare(tiled, {}, 1, true, false).isOpaque);
    EXPECT_FALSE(FillSource::forImage(rgb, {}, 1, false, false).isOpaque);
    // Tiling repeats left of and above the origin.
    const FillSource t = FillSource::prepare(tiled, {}, 1, true, false);
    // Row -1 wraps to row 1, and columns -3, -2 and -1 wrap to 1, 0 and 1, so the blue pixel comes
    // first and third. The remainder operator of C++ gives negative results here, so the wrap has
    // to round downwards.
    t.generateSpan(-3, -1, 4, out);
    EXPECT_EQ(out[0], 0xFF0000FFu);
    EXPECT_EQ(out[1], 0xFF000000u);
    EXPECT_EQ(out[2], 0xFF0000FFu);
    // Untiled and smooth half a pixel over: the edge pixels fade towards transparent.
    Image argb(Image::ARGB, 2, 2);
    argb.clear({0, 0, 2, 2}, Colour(0xFFFFFFFF));
    // Shifted, the image covers 0.5 to 2.5. The span starts at -1: that pixel gets nothing, pixel
    // 0 half, pixel 1 all and pixel 2 half, which is 128 of 255.
    const FillSource u = FillSource::forImage(argb, AffineTransform::translation(0.5f, 0), 1, false, true);
    u.generateSpan(-1, 0, 4, out);
    EXPECT_EQ(out[0] >> 24, 0u);
    EXPECT_EQ(out[1] >> 24, 128u);
    EXPECT_EQ(out[2] >> 24, 255u);
    EXPECT_EQ(out[3] >> 24, 128u);
}

// Creating a renderer for every repaint, clipping and filling, allocates nothing once the thread is warm.
TEST(SoftwareRendererState, WarmRenderersAllocateNothing)
{
    Image image(Image::ARGB, 64, 64);
    Path clip;
    clip.addEllipse(4, 4, 50, 50);
    Path shape;
    shape.addRoundedRectangle(8, 8, 40, 30, 6, 6, true, true, true, true);
    FillStyle gradient;
    gradient.kind = FillStyle::gradientKind;
    gradient.gradient = std::make_shared<ColourGradient>(Colour(0xFF102030), Point<float>{0, 0}, Colour(0x80FFFFFF), Point<float>{60, 40}, false);
    const FillStyle solid = solidFill(0xC0336699);
    const Font font(12.0f, Font::plain);
    // The paths, the fills, the font and this layout are built once, outside the cycle, so their
    // own allocations are not counted.
    GlyphLayout layout;
    layout.addLineOfText(font, "Cached text", 3.3f, 20);
    // One repaint with a rectangular and a curved clip, solid and gradient fills, glyphs, text
    // through Graphics and a rotated path. A fresh renderer each time means that reused memory has
    // to outlive the renderer.
    const auto cycle = [&] {
        SoftwareRenderer r(image, {0, 0}, 1.0f);
        r.saveState();
        r.clipToRectangle({2, 2, 60, 60});
        r.clipToPath(clip, {});
        r.setFill(solid);
        r.fillPath(shape, {});
        r.drawGlyphs(layout.getGlyphs().data(), layout.getGlyphs().size(), {});
        {
            Graphics g(r);
            g.setFont(font);
            g.drawText("Label", {4, 30, 50, 16}, Justification::centred);
        }
        r.fillRect(Rectangle<float>{3.5f, 3.5f, 20, 20});
        r.setFill(gradient);
        r.fillRect(Rectangle<int>{0, 0, 64, 64}, false);
        r.fillPath(shape, AffineTransform::rotation(0.2f));
        r.restoreState();
    };
    // The first cycles may allocate, as buffers and caches grow to the size this work needs; the
    // count is taken only after them.
    for (int i = 0; i < 3; ++i)
        cycle();
    const std::size_t before = lirvo::testing::allocationCount();
    // Many repetitions, so that something which grows slowly or allocates only now and then also
    // changes the count.
    for (int i = 0; i < 1000; ++i)
        cycle();
    EXPECT_EQ(lirvo::testing::allocationCount(), before);
}

// The loop over the values checks no pixels: it passes when each call returns. Only the rectangles
// after it have expected results.
TEST(SoftwareRendererFills, BadInputDrawsSafely)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // 3e38 is close to the largest float, so adding two of them overflows to infinity; 1e-30 and 0
    // make transforms that cannot usefully be inverted.
    const float values[] = {nan, inf, -inf, 3e38f, -3e38f, 1e30f, 1e-30f, 0.0f};
    Image image(Image::ARGB, 32, 32);
    Image source(Image::ARGB, 4, 4);
    for (const float v : values) {
        SoftwareRenderer r(image, {0, 0}, 1.0f);
        Path p;
        p.startNewSubPath(v, 1);
        p.lineTo(20, v);
        p.lineTo(-v, 30);
        p.quadraticTo(v, v, 3, 3);
        p.cubicTo(1e30f, 2, 3, -1e30f, 5, 6);
        r.setFill(solidFill(0xFF00FF00));
        r.fillPath(p, {});
        r.clipRegionIntersects({0, 0, int(1e9), 4});
        // Besides the bad values there are two awkward finite matrices: one with determinant 1 * 1
        // - 1 * 1 = 0, which has no inverse, and one squashed by 1e-12, whose inverse steps
        // through the source by 1e12 per pixel.
        for (const AffineTransform t : {AffineTransform(v, 0, 0, 0, v, 0), AffineTransform(1, 0, v, 0, 1, v), AffineTransform(v, v, v, v, v, v),
                                        AffineTransform(1, 1, 0, 1, 1, 0), AffineTransform(1, 0, 0, 0, 1e-12f, 0)}) {
            r.saveState();
            r.addTransform(t);
            r.fillRect(Rectangle<float>{0, 0, 10, 10});
            r.fillRect(Rectangle<int>{0, 0, 10, 10}, true);
            r.drawImage(source, {});
            r.drawImage(source, AffineTransform(1, 0, 0, 0, 1e-12f, 0));
            r.getClipBounds();
            r.clipToRectangle({1, 1, 5, 5});
            r.excludeClipRectangle({2, 2, 1, 1});
            r.clipToImageAlpha(source, {});
            r.beginTransparencyLayer(v);
            r.fillPath(p, t);
            // Two restores, because two things were opened: the first ends the layer and the
            // second takes back the save. With only one, the bad transforms would pile up from one
            // round to the next.
            r.restoreState();
            r.restoreState();
        }
    }
    // A fractional rectangle a million pixels wide needs no scratch wider than the clip.
    std::thread([] {
        Image small(Image::ARGB, 32, 8);
        FillStyle gradient;
        gradient.kind = FillStyle::gradientKind;
        gradient.gradient = std::make_shared<ColourGradient>(Colour(0xFF000000), Point<float>{0, 0}, Colour(0xFFFFFFFF), Point<float>{32, 0}, false);
        const auto fill = [&](Rectangle<float> rect) {
            SoftwareRenderer r(small, {0, 0}, 1.0f);
            r.setFill(gradient);
            r.fillRect(rect);
        };
        // Warms the thread with a rectangle from 0.5 to 31.5, which touches all 32 columns, so the
        // scratch reaches the greatest width the clip allows.
        fill({0.5f, 1.5f, 31, 3});
        const std::size_t before = lirvo::testing::allocationCount();
        fill({-450000.5f, 2.5f, 900000, 3});
        // The count is unchanged only if the span was cut to the clip before the scratch was
        // sized. The join below lets the test continue only after this check has run.
        EXPECT_EQ(lirvo::testing::allocationCount(), before);
    }).join();

    // A rectangle far wider than the clip fills the clip exactly.
    Image wide(Image::SingleChannel, 32, 8);
    SoftwareRenderer r(wide, {0, 0}, 1.0f);
    r.setFill(solidFill(0xFFFFFFFF));
    // The edges lie at -5e19 and 5e19, far beyond the range of int, so they must be limited to the
    // clip before they become pixel positions. Rows 2 to 4 are filled whole and row 1 stays empty.
    r.fillRect(Rectangle<float>{-5e19f, 2, 1e20f, 3});
    for (int x = 0; x < 32; ++x) {
        ASSERT_EQ(alphaAt(wide, x, 3), 255) << x;
        ASSERT_EQ(alphaAt(wide, x, 1), 0) << x;
    }
}

} // namespace
} // namespace pelorin

namespace pelorin {
namespace {

// Random runs of saves, restores, clips, exclusions and layers with fills between them, against a numpy
// model that keeps the clip as a byte per pixel (products rounded like mul255) and blends layers by their
// alpha byte.
TEST(SoftwareRendererState, RandomRunsEqualAModel)
{
    constexpr int W = 40, H = 30;
    // The seed is fixed, so a failing run can be repeated.
    std::mt19937 rng(99);
    const auto pick = [&](int n) { return int(rng() % std::uint32_t(n)); };
    // The operations become part of the Python source, while the finished pictures go in as raw
    // bytes, run after run.
    std::string ops, pictures;
    // One line of the script: a word and its numbers.
    const auto record = [&](const char* word, std::initializer_list<long long> numbers) {
        ops += word;
        for (const long long v : numbers) {
            ops += ' ';
            ops += std::to_string(v);
        }
        ops += '\n';
    };
    for (int run = 0; run < 40; ++run) {
        Image image(Image::ARGB, W, H);
        ops += "run\n";
        {
            // The renderer must be gone before the pixels are read, because its destructor blends
            // the layers left open. The model does the same in the loop that follows its last
            // operation.
            SoftwareRenderer r(image, {0, 0}, 1.0f);
            for (int step = 0; step < 30; ++step) {
                // Drawn for each step, even for operations that do not use them. x runs from -5 to
                // 44 and the sizes start at 0, so rectangles across the edges, outside the picture
                // and empty ones all occur.
                const int x = pick(W + 10) - 5, y = pick(H + 10) - 5, w = pick(30), h = pick(25);
                switch (pick(10)) {
                case 0:
                    r.saveState();
                    ops += "save\n";
                    break;
                case 1:
                    // May come with nothing saved; the model then keeps its base entry, so the
                    // renderer must ignore the call too. If the top entry is a layer, the restore
                    // ends it.
                    r.restoreState();
                    ops += "restore\n";
                    break;
                case 2:
                    r.clipToRectangle({x, y, w, h});
                    record("clip", {x, y, w, h});
                    break;
                case 3:
                    r.excludeClipRectangle({x, y, w, h});
                    record("exclude", {x, y, w, h});
                    break;
                case 4: {
                    // A rectangular path on whole pixels has no partial coverage, so it is
                    // recorded as an ordinary clip and must give the same result as
                    // clipToRectangle.
                    Path p;
                    p.addRectangle(float(x), float(y), float(w), float(h));
                    r.clipToPath(p, {});
                    record("clip", {x, y, w, h});
                    break;
                }
                case 5: {
                    Image alpha(Image::SingleChannel, 7, 5);
                    // The line holds x, y and then the 35 mask values row by row; the model reads
                    // value (i, j) at index 2 + j * 7 + i.
                    ops += "alpha";
                    for (const int v : {x, y}) {
                        ops += ' ';
                        ops += std::to_string(v);
                    }
                    for (int j = 0; j < 5; ++j)
                        for (int i = 0; i < 7; ++i) {
                            // At least a quarter of the values are 255, so full coverage stays
                            // common next to partial coverage.
                            const int a = pick(4) == 0 ? 255 : pick(256);
                            alpha.setPixelAt(i, j, Colour(std::uint32_t(a) << 24));
                            ops += ' ';
                            ops += std::to_string(a);
                        }
                    ops += '\n';
                    // Moved by whole pixels only, so each mask value meets exactly one pixel of
                    // the clip and the model needs no interpolation.
                    r.clipToImageAlpha(alpha, AffineTransform::translation(float(x), float(y)));
                    break;
                }
                case 6: {
                    const int a = pick(256);
                    // The opacity is passed as a fraction, but the model blends with the byte a,
                    // so the renderer has to arrive at that same byte.
                    r.beginTransparencyLayer(float(a) / 255.0f);
                    record("begin", {a});
                    break;
                }
                case 7:
                    // States saved since the layer began are dropped along with it, and without an
                    // open layer nothing happens; the model follows both rules.
                    r.endTransparencyLayer();
                    ops += "end\n";
                    break;
                case 8: {
                    const int dx = pick(7) - 3, dy = pick(7) - 3;
                    // The shift adds to the current origin rather than replacing it, and it goes
                    // away with the state it was made in.
                    r.setOrigin({float(dx), float(dy)});
                    record("origin", {dx, dy});
                    break;
                }
                default: {
                    const std::uint32_t a = std::uint32_t(pick(3) == 0 ? 255 : pick(256));
                    // The order in which the picks inside this expression run is left open by the
                    // language. That does no harm, since the script records the finished colour.
                    const std::uint32_t c = a << 24 | std::uint32_t(pick(256)) << 16 | std::uint32_t(pick(256)) << 8 | std::uint32_t(pick(256));
                    r.setFill(solidFill(c));
                    r.fillRect(Rectangle<int>{x, y, w, h}, false);
                    // Recorded premultiplied, as the model's blend expects its source; the test
                    // colour itself is not. The value needs more than a signed 32-bit int once
                    // alpha reaches 128.
                    record("fill", {x, y, w, h, (long long)Colour(c).getPixelARGB()});
                    break;
                }
                }
            }
        }
        const BitmapData d = image.getBitmapData();
        // Copied line by line, so bytes between the lines, if the image has them, do not enter the
        // picture. The model expects exactly 40 * 30 * 4 bytes per run, in the order blue, green,
        // red, alpha.
        for (int y = 0; y < H; ++y)
            pictures.append(reinterpret_cast<const char*>(d.getLinePointer(y)), std::size_t(W) * 4);
    }
    // The operations are only words, digits and spaces, so they can stand in a Python string
    // unescaped. The model keeps a stack of states, each with its clip, origin and, for a layer, a
    // picture and the clip at its start. Its mul rounds to the nearest byte without dividing: for
    // 255 and 128, u = 32768 and (32768 + 128) >> 8 = 128. Ending a layer blends it through the
    // starting clip scaled by its alpha.
    const std::string script = "OPS = '''" + ops + "'''\n" + R"PY(
import sys
import numpy as np
W, H = 40, 30
def mul(x, a):
    u = x.astype(np.int64) * a + 128
    return (u + (u >> 8)) >> 8
def over(dst, src, m):
    # src: premultiplied channels (4,), m: per-pixel coverage (H, W)
    out = dst.copy()
    for ch in range(4):
        s = mul(np.full((H, W), src[ch]) if np.ndim(src[ch]) == 0 else src[ch], m)
        sa = mul(np.full((H, W), src[3]) if np.ndim(src[3]) == 0 else src[3], m)
        out[..., ch] = s + mul(dst[..., ch], 255 - sa)
    return out
def rect_mask(x, y, w, h):
    m = np.zeros((H, W), dtype=bool)
    m[max(0, y):max(0, min(H, y + h)), max(0, x):max(0, min(W, x + w))] = True
    return m
data = sys.stdin.buffer.read()
runs = OPS.split('run\n')[1:]
for n, run in enumerate(runs):
    target = np.zeros((H, W, 4), dtype=np.int64)
    # each entry: [kind, clip, origin, layer image or None, clip at begin, alpha]
    stack = [['base', np.full((H, W), 255, dtype=np.int64), (0, 0), target, None, 255]]
    def image(): return next(e[3] for e in reversed(stack) if e[3] is not None)
    def end_layer():
        while stack[-1][0] != 'layer': stack.pop()
        e = stack.pop()
        below = image()
        src = [e[3][..., ch] for ch in range(4)]
        below[...] = over(below, src, mul(e[4], e[5]))
    for line in run.strip().split('\n'):
        if not line: continue
        op, *v = line.split(); v = list(map(int, v))
        top = stack[-1]
        ox, oy = top[2]
        if op == 'save': stack.append(['save', top[1].copy(), top[2], None, None, 255])
        elif op == 'restore':
            if len(stack) > 1:
                if stack[-1][0] == 'layer': end_layer()
                else: stack.pop()
        elif op == 'clip': top[1] = np.where(rect_mask(v[0] + ox, v[1] + oy, v[2], v[3]), top[1], 0)
        elif op == 'exclude': top[1] = np.where(rect_mask(v[0] + ox, v[1] + oy, v[2], v[3]), 0, top[1])
        elif op == 'alpha':
            a = np.zeros((H, W), dtype=np.int64)
            x0, y0 = v[0] + ox, v[1] + oy
            for j in range(5):
                for i in range(7):
                    if 0 <= x0 + i < W and 0 <= y0 + j < H: a[y0 + j, x0 + i] = v[2 + j * 7 + i]
            if top[1].any(): top[1] = mul(top[1], a)
        elif op == 'begin':
            stack.append(['layer', top[1].copy(), top[2], np.zeros((H, W, 4), dtype=np.int64), top[1].copy(), v[0]])
        elif op == 'end':
            if any(e[0] == 'layer' for e in stack): end_layer()
        elif op == 'origin': top[2] = (ox + v[0], oy + v[1])
        elif op == 'fill':
            c = v[4]
            src = [(c >> 0) & 255, (c >> 8) & 255, (c >> 16) & 255, (c >> 24) & 255]
            m = np.where(rect_mask(v[0] + ox, v[1] + oy, v[2], v[3]), top[1], 0)
            img = image()
            img[...] = over(img, src, m)
    while any(e[0] == 'layer' for e in stack): end_layer()
    ours = np.frombuffer(data[n*W*H*4:(n+1)*W*H*4], dtype=np.uint8).reshape(H, W, 4).astype(np.int64)
    if not (ours == target).all():
        y, x = np.argwhere((ours != target).any(axis=2))[0]
        print('run %d at %d,%d: ours %s, model %s' % (n, x, y, ours[y, x], target[y, x]))
        sys.exit()
print('ok')
)PY";
    const auto result = lirvo::testing::runPython(script, pictures);
    // The model prints ok only when every byte of all runs matches. Otherwise the output names the
    // run, the first differing pixel and both values, and the error text shows why a script failed
    // to run.
    EXPECT_EQ(result.out, "ok\n") << result.err;
}

} // namespace
} // namespace pelorin
