/*
 * Checks how a clip's picture is sized, placed and hit-tested within a 1920 x 1080 sequence, and
 * how that sequence is letterboxed into an output area. Movies enter the fixture's pool through
 * addMovie, and clips refer to them by the number it returns. Sizes, rectangles and single
 * transforms are compared with values worked out by hand. The hit tests instead compare two routes
 * to the same answer, the frame box and the inverse of the clip matrix, over random motions.
 */
#include "render/ClipGeometry.h"
#include "render/tests/CompositorFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>

namespace lirvo {
namespace {

using testing::CompositorTest;
using testing::PaintedMovie;

PaintedMovie movieOf(int width, int height)
{
    PaintedMovie movie;
    movie.width = width;
    movie.height = height;
    return movie;
}

Clip clipOf(ClipKind kind, int media = 0)
{
    // The sequence is a throwaway that serves to make the clip; the clip is returned by value and
    // outlives it.
    Sequence s;
    Clip c = s.newClip(kind);
    c.media = media;
    c.dur = 100;
    return c;
}

// A failed assertion returns from this helper alone, so the caller runs on. The six values are
// stored by index and therefore rely on the effect listing its parameters in exactly this order.
void setMotion(Clip& c, const MotionParams& m)
{
    Effect* motion = c.findEffect(EffectType::motion);
    ASSERT_NE(motion, nullptr);
    const double values[] = {m.positionX, m.positionY, m.scale, m.rotation, m.anchorX, m.anchorY};
    for (std::size_t i = 0; i < 6; ++i)
        motion->params[i].value = values[i];
}

class Geometry : public CompositorTest {
protected:
    Sequence sequence; // 1920 x 1080
};

TEST_F(Geometry, FittedSizes)
{
    struct Row {
        int width, height;
        double fittedW, fittedH;
    };
    // The smaller of the two side ratios sets the size. For 1080 x 1920 the ratios are 1920/1080
    // and 1080/1920 = 0.5625, so the result is 607.5 x 1080, left unrounded.
    for (const Row row : {Row{1280, 720, 1920, 1080}, Row{1080, 1920, 607.5, 1080}, Row{3840, 1600, 1920, 800}}) {
        const int media = addMovie("/m/" + std::to_string(row.width) + ".mp4", movieOf(row.width, row.height));
        const FittedSize f = fittedClipSize(sequence, clipOf(ClipKind::video, media), pool, nullptr);
        EXPECT_DOUBLE_EQ(f.width, row.fittedW) << row.width;
        EXPECT_DOUBLE_EQ(f.height, row.fittedH) << row.width;
    }
    // Missing media, generated kinds, and nests without a map take the frame.
    for (const ClipKind kind : {ClipKind::video, ClipKind::text, ClipKind::color, ClipKind::nest}) {
        const FittedSize f = fittedClipSize(sequence, clipOf(kind, 77), pool, nullptr);
        EXPECT_DOUBLE_EQ(f.width, 1920);
        EXPECT_DOUBLE_EQ(f.height, 1080);
    }
    // A nest of a square sequence is fitted, while its on-screen box is the whole frame.
    SequenceMap map;
    map[5].width = 1000;
    map[5].height = 1000;
    map[6].width = 0; // from a damaged file: no division by zero
    Clip nest = clipOf(ClipKind::nest);
    nest.sequence = 5;
    // The 1000 x 1000 nest can grow by 1.92 across but by 1.08 down, so 1080 is the fitted width.
    EXPECT_DOUBLE_EQ(fittedClipSize(sequence, nest, pool, &map).width, 1080);
    const ClipFrameBox box = clipFrameBox(sequence, nest, pool, 0);
    EXPECT_FLOAT_EQ(box.width, 1920);
    EXPECT_FLOAT_EQ(box.height, 1080);
    nest.sequence = 6;
    EXPECT_DOUBLE_EQ(fittedClipSize(sequence, nest, pool, &map).width, 1920);
}

TEST_F(Geometry, RequestSizes)
{
    const int media = addMovie("/m/a.mp4", movieOf(1280, 720));
    Clip c = clipOf(ClipKind::video, media);
    struct Row {
        double scale;
        int outputWidth;
        int w, h;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Expected sizes are the fitted 1920 x 1080 times scale times output width / 1920: 50 % at 960
    // gives a quarter, 480 x 270. Scale 0 is taken as 5 %, hence 96 x 54, and each side is then
    // held within 16 to 16384. At output width 192 that 5 % would be 9.6 x 5.4, so both sides
    // become 16.
    for (const Row row : {Row{100, 1920, 1920, 1080}, Row{50, 960, 480, 270}, Row{0, 1920, 96, 54}, Row{0, 192, 16, 16},
                          Row{75, 960, 720, 405}, Row{1e300, 1920, 16384, 16384}, Row{nan, 1920, 16, 16},
                          Row{400, 3840, 15360, 8640}}) {
        MotionParams m;
        m.scale = row.scale;
        const RequestSize r = layerRequestSize(sequence, c, pool, m, row.outputWidth, nullptr);
        EXPECT_EQ(r.width, row.w) << row.scale << " " << row.outputWidth;
        EXPECT_EQ(r.height, row.h) << row.scale << " " << row.outputWidth;
    }
    Sequence zero;
    zero.width = 0;
    const RequestSize r = layerRequestSize(zero, c, pool, MotionParams{}, 1920, nullptr);
    EXPECT_EQ(r.width, 16) << "a sequence without width divides nothing by zero";
}

TEST_F(Geometry, LayerTransformPlacesTheMotion)
{
    MotionParams m;
    // Scale 0 collapses the picture to a point.
    m.scale = 0;
    const pelorin::AffineTransform none = layerTransform(sequence, m, 1280, 720, 1920, 1.0, 0, 1);
    EXPECT_EQ(none.mat00, 0.0f);
    EXPECT_EQ(none.mat11, 0.0f);
    // A quarter turn clockwise: the top edge's middle ends up right of the centre.
    m.scale = 100;
    m.rotation = 90;
    // Point (640, 0) is the top middle of the 1280 x 720 picture, 540 sequence pixels above the
    // centre once fitted. The turn carries that distance to the right, to x = 1500.
    const auto top = layerTransform(sequence, m, 1280, 720, 1920, 1.0, 0, 1).transformPoint({640.0f, 0.0f});
    EXPECT_NEAR(top.x, 960 + 540, 1e-2);
    EXPECT_NEAR(top.y, 540, 1e-2);
    // Half size, moved, with the output at half the sequence size, shifted and zoomed about the centre.
    m = {};
    m.positionX = 100;
    m.scale = 50;
    // Position is scaled to the output (100 becomes 50) while the shift of 10 is already in output
    // pixels. Zoom comes last and so doubles the shift as well: the corner lands at (120, 0).
    const pelorin::AffineTransform t = layerTransform(sequence, m, 640, 360, 1920, 0.5, 10, 2);
    const auto corner = t.transformPoint({0.0f, 0.0f});
    // Without zoom: centre (480 + 50 + 10, 270), half extent 1920 * 0.5 * 0.5 / 2 = 240 wide.
    EXPECT_NEAR(corner.x, 480 + 2 * (540 - 240 - 480), 1e-3);
    EXPECT_NEAR(corner.y, 270 + 2 * (270 - 135 - 270), 1e-3);
}

TEST_F(Geometry, FrameBoxesAndHitTests)
{
    const int media = addMovie("/m/a.mp4", movieOf(1280, 720));
    Clip c = clipOf(ClipKind::video, media);
    c.start = 10;
    const ClipFrameBox box = clipFrameBox(sequence, c, pool, 20);
    EXPECT_FLOAT_EQ(box.x, 0);
    EXPECT_FLOAT_EQ(box.width, 1920);
    EXPECT_TRUE(box.contains(0.0f, 0.0f)) << "the left and top edges are inside";
    EXPECT_FALSE(box.contains(1920.0f, 500.0f)) << "the right edge is outside";
    EXPECT_FALSE(box.contains(500.0f, 1080.0f)) << "the bottom edge is outside";
    EXPECT_TRUE(box.contains(1919.9f, 1079.9f));
    // Random Motion: the clip matrix is the layer matrix at output scale 1 (with picture pixels the
    // fitted size), and the box's hit test agrees with the inverse of the clip matrix.
    std::mt19937 random(36);
    // Scale starts at 10 because a matrix of scale 0 has no inverse, and the hit test below needs
    // one.
    std::uniform_real_distribution<double> pos(-600, 600), scale(10, 300), angle(-360, 360), anchor(-300, 300);
    std::uniform_real_distribution<float> px(-500, 2500), py(-500, 1600);
    for (int round = 0; round < 50; ++round) {
        // A braced list is evaluated from left to right, so the random draws reach the fields in a
        // fixed order.
        MotionParams m{pos(random), pos(random), scale(random), angle(random), anchor(random), anchor(random)};
        setMotion(c, m);
        const pelorin::AffineTransform clipT = clipTransform(sequence, c, 20);
        const pelorin::AffineTransform layerT = layerTransform(sequence, m, 1920, 1080, 1920, 1.0, 0, 1);
        for (const auto p : {pelorin::Point<float>{0, 0}, pelorin::Point<float>{1920, 0}, pelorin::Point<float>{300, 900}}) {
            const auto a = layerT.transformPoint(p);
            // The clip matrix takes points measured from the picture's centre, the layer matrix
            // from its top left corner; subtracting half the frame makes both describe the same
            // point.
            const auto b = clipT.transformPoint({p.x - 960.0f, p.y - 540.0f});
            EXPECT_NEAR(a.x, b.x, 0.05);
            EXPECT_NEAR(a.y, b.y, 0.05);
        }
        const ClipFrameBox b = clipFrameBox(sequence, c, pool, 20);
        const pelorin::AffineTransform back = clipT.inverted();
        for (int i = 0; i < 40; ++i) {
            const float x = px(random), y = py(random);
            const auto local = back.transformPoint({x, y});
            // Signed distances past the nearest vertical and horizontal edge, negative inside. A
            // local x of 950 gives dx = -10.
            const float dx = std::abs(local.x) - 960.0f, dy = std::abs(local.y) - 540.0f;
            if (std::abs(dx) < 0.5f || std::abs(dy) < 0.5f)
                continue; // too near an edge for float rounding to agree
            EXPECT_EQ(b.contains(x, y), dx < 0 && dy < 0) << x << "," << y;
        }
    }
}

TEST(Letterbox, Rectangles)
{
    Sequence s;
    struct Row {
        int w, h;
        pelorin::Rectangle<int> r;
    };
    // Fractional heights here become the next whole number: 1000 wide needs 562.5, so 563, and
    // 1919 needs 1079.4, so 1080. An odd remainder leaves the extra row below: 437 spare rows
    // split into 218 above and 219 beneath.
    for (const Row row : {Row{1000, 1000, {0, 218, 1000, 563}}, Row{1919, 1080, {0, 0, 1919, 1080}},
                          Row{1080, 1920, {0, 656, 1080, 608}}, Row{3000, 1080, {540, 0, 1920, 1080}},
                          Row{1, 1, {0, 0, 1, 1}}}) {
        EXPECT_EQ(letterboxRect(s, row.w, row.h), row.r) << row.w << "x" << row.h;
    }
}

} // namespace
} // namespace lirvo
