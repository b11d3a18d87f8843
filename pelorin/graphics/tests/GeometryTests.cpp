/*
 * Checks rectangles, affine transforms, colours, images, rectangle lists and resampling weights
 * against exact values, against numpy and at the limits of int and float. The exact cases use
 * numbers a float holds without rounding, so they compare with equality; rotations get a
 * tolerance. For the random cases the C++ side packs inputs and results into rows of floats, and a
 * Python script recomputes them in double precision. The extreme cases pin down what happens on
 * overflow, infinity and NaN.
 */
#include "pelorin/graphics/AffineTransform.h"
#include "pelorin/graphics/Colour.h"
#include "pelorin/graphics/Image.h"
#include "pelorin/graphics/ImageResampling.h"
#include "pelorin/graphics/Rectangle.h"
#include "pelorin/graphics/RectangleList.h"

#include "Judge.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>

namespace pelorin {
namespace {

using Rect = Rectangle<int>;

// Empty rectangles are the edge cases: a shared edge gives an empty intersection, and a union
// ignores an empty side, whether its size is zero or negative (-2 by 9).
TEST(Rectangle, IntersectionUnionAndContainers)
{
    EXPECT_EQ((Rect{0, 0, 10, 10}.getIntersection({5, 5, 10, 10})), (Rect{5, 5, 5, 5}));
    EXPECT_TRUE((Rect{0, 0, 10, 10}.getIntersection({10, 0, 5, 5})).isEmpty());
    EXPECT_EQ((Rect{0, 0, 0, 0}.getUnion({3, 4, 5, 6})), (Rect{3, 4, 5, 6}));
    EXPECT_EQ((Rect{3, 4, 5, 6}.getUnion({0, 0, -2, 9})), (Rect{3, 4, 5, 6}));
    EXPECT_EQ((Rect{0, 0, 1, 1}.getUnion({9, 9, 1, 1})), (Rect{0, 0, 10, 10}));
    EXPECT_EQ((Rectangle<float>{0.5f, 0.5f, 1.0f, 1.0f}.getSmallestIntegerContainer()), (Rect{0, 0, 2, 2}));
    // Both edges are rounded outwards and the width is taken from the results: left -1.5 becomes
    // -2, right -1.25 becomes -1, so the width is 1. Rounding the width of 0.25 by itself would
    // not keep to the edges.
    EXPECT_EQ((Rectangle<float>{-1.5f, 2.0f, 0.25f, 3.0f}.getSmallestIntegerContainer()), (Rect{-2, 2, 1, 3}));

    // A quarter turn maps (x, y) to (-y, x). The 10 by 20 rectangle then spans x from -20 to 0 and
    // y from 0 to 10, so width and height swap and x becomes -20.
    const auto turned = Rectangle<float>{0, 0, 10, 20}.transformedBy(AffineTransform::rotation(std::numbers::pi_v<float> / 2));
    EXPECT_NEAR(turned.width, 20.0f, 1e-5f);
    EXPECT_NEAR(turned.height, 10.0f, 1e-5f);
    EXPECT_NEAR(turned.x, -20.0f, 1e-5f);
}

TEST(AffineTransform, ExactCases)
{
    // Solves x' = 2x + 10 and y' = 4y + 20: x = 0.5x' - 5 and y = 0.25y' - 5. The factors are
    // powers of two, so no rounding occurs.
    const AffineTransform inv = AffineTransform(2, 0, 10, 0, 4, 20).inverted();
    EXPECT_EQ(inv, AffineTransform(0.5f, 0, -5, 0, 0.25f, -5));
    EXPECT_EQ(AffineTransform::translation(3, 4), AffineTransform(1, 0, 3, 0, 1, 4));
    EXPECT_EQ(AffineTransform::identity(), AffineTransform(1, 0, 0, 0, 1, 0));
    EXPECT_NEAR(AffineTransform::rotation(0.7f).getScaleFactor(), 1.0f, 1e-6f);
    // A mirror has determinant -1; the scale factor is the root of its absolute value, so it stays
    // 1.
    EXPECT_EQ(AffineTransform(-1, 0, 0, 0, 1, 0).getScaleFactor(), 1.0f);

    // A singular transform comes back bit for bit, NaN and signed zeros included.
    const AffineTransform singular[] = {
        {0, 0, 5, 0, 0, 6},
        {2, 4, 1, 1, 2, 3},
        {-0.0f, 1, std::numeric_limits<float>::quiet_NaN(), 0, 0, 7},
        {1e-30f, 1e-30f, 1, 1e-30f, 1e-30f, 2},
    };
    for (const AffineTransform& t : singular) {
        const AffineTransform r = t.inverted();
        // Compares bytes because == would fail on the NaN even if it came back unchanged, and
        // would accept 0 in place of -0.
        EXPECT_EQ(std::memcmp(&r, &t, sizeof t), 0) << t.mat00 << " " << t.mat01;
    }
}

TEST(AffineTransform, AgreesWithNumpyInDoublePrecision)
{
    std::mt19937 engine(1631);
    std::uniform_real_distribution<float> value(-10.0f, 10.0f);
    const auto randomTransform = [&] {
        for (;;) {
            const AffineTransform t(value(engine), value(engine), value(engine), value(engine), value(engine),
                                    value(engine));
            // Nearly singular transforms are drawn again, because their inverse magnifies float
            // rounding. For example 1, 1, 1, 1.5 has determinant 0.5 and size 4.5; the limit is
            // 0.05 * 20.25, about 1.01, so it is rejected.
            const double det = double(t.mat00) * t.mat11 - double(t.mat01) * t.mat10;
            const double size = std::abs(t.mat00) + std::abs(t.mat01) + std::abs(t.mat10) + std::abs(t.mat11);
            if (std::abs(det) > 0.05 * size * size) // well conditioned, so float results can be close
                return t;
        }
    };
    judge::Packer out;
    for (int i = 0; i < 2000; ++i) {
        const AffineTransform a = randomTransform(), b = randomTransform();
        const float angle = value(engine), px = value(engine), py = value(engine);
        float x = value(engine), y = value(engine);
        // x and y must be packed before transformPoint, which overwrites them in place; the script
        // needs the original point to work out the expected one.
        out.put(a).put(b).put(angle).put(px).put(py).put(x).put(y);
        a.transformPoint(x, y);
        // A row is 44 floats: 17 inputs, four transforms of 6, the scale factor and the moved
        // point. The script cuts rows by this count and order, so a change here needs the same
        // change there.
        out.put(a.followedBy(b)).put(a.inverted()).put(AffineTransform::rotation(angle))
            .put(AffineTransform::rotation(angle, px, py)).put(a.getScaleFactor()).put(x).put(y);
    }
    // Errors are measured against the size of the terms that were added, not of the result, so a
    // sum that cancels to nearly zero is not counted as a large error. followedBy(b) is compared
    // with B @ A, which applies a first.
    const std::string script = R"(
import sys
import numpy as np
raw = np.frombuffer(sys.stdin.buffer.read(), dtype='<f4').astype(np.float64)
row = 6 + 6 + 5 + 6 * 4 + 3
worst = 0.0
def m3(t): return np.array([[t[0], t[1], t[2]], [t[3], t[4], t[5]], [0, 0, 1]])
def check(got, want, scale):
    global worst
    err = np.max(np.abs(np.asarray(got) - np.asarray(want)) / np.maximum(np.abs(scale), 1e-30))
    worst = max(worst, err)
for r in raw.reshape(-1, row):
    a, b = r[0:6], r[6:12]; angle, px, py, x, y = r[12:17]
    comp, inv, rot, piv = r[17:23], r[23:29], r[29:35], r[35:41]; sf, tx, ty = r[41:44]
    A, B = m3(a), m3(b)
    absA, absB = np.abs(A), np.abs(B)
    check(comp, (B @ A)[:2].ravel(), np.maximum((absB @ absA)[:2].ravel(), 1))
    I = np.linalg.inv(A)
    check(inv, I[:2].ravel(), np.maximum(np.abs(np.linalg.inv(A))[:2].ravel() + (np.abs(I[:2, :2]) @ np.abs(a[[2, 5]])).repeat(3) * [0, 0, 1, 0, 0, 1], 1e-3))
    c, s = np.cos(angle), np.sin(angle)
    check(rot, [c, -s, 0, s, c, 0], 1)
    check(piv, [c, -s, px - c * px + s * py, s, c, py - s * px - c * py], [1, 1, 10 + abs(px) + abs(py), 1, 1, 10 + abs(px) + abs(py)])
    check([sf], [np.sqrt(abs(np.linalg.det(A[:2, :2])))], [max(1, np.sqrt(abs(a[0] * a[4]) + abs(a[1] * a[3])))])
    p = A @ [x, y, 1]
    check([tx, ty], p[:2], [abs(a[0] * x) + abs(a[1] * y) + abs(a[2]) + 1e-6, abs(a[3] * x) + abs(a[4] * y) + abs(a[5]) + 1e-6])
print('ok' if worst <= 1e-5 else 'worst relative error %g' % worst)
)";
    // If the worst error exceeds 1e-5 the script prints it in place of "ok", so the failure
    // message shows how far off the result is.
    EXPECT_EQ(judge::run(script, out.bytes()), "ok");
}

// Inputs at the edges of the number types, checked with UBSan's float-cast-overflow on: none may
// overflow, convert NaN or leave the int range.
TEST(ExtremeValues, ComputeIn64BitsClampAndTreatNaNAsZero)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Rect nearMax{INT_MAX - 10, 0, 100, 10};
    // The right edges are INT_MAX + 90 and INT_MAX + 50, neither of which fits an int. The overlap
    // runs from INT_MAX - 10 to INT_MAX + 50, so the width is 60.
    EXPECT_EQ(nearMax.getIntersection({INT_MAX - 50, 0, 100, 10}), (Rect{INT_MAX - 10, 0, 60, 10}));
    // The true span is more than twice INT_MAX, so the width is clamped.
    EXPECT_EQ(nearMax.getUnion({INT_MIN, 0, 10, 10}), (Rect{INT_MIN, 0, INT_MAX, 10}));
    EXPECT_EQ(nearMax.getRight(), std::int64_t(INT_MAX) + 90);

    struct ContainerCase {
        Rectangle<float> r;
        Rect want;
    };
    // Edges are clamped first and sizes come from the clamped edges. At 1e30 both edges become
    // INT_MAX, which leaves a width of 0; from -1e30 to 1e30 the span is too wide for an int and
    // is clamped again.
    const ContainerCase containers[] = {
        {{1e30f, 0, 1, 1}, {INT_MAX, 0, 0, 1}},
        {{-1e30f, 0, 2e30f, 1}, {INT_MIN, 0, INT_MAX, 1}},
        {{nan, nan, nan, nan}, {0, 0, 0, 0}},
        {{0, 0, inf, -inf}, {0, 0, INT_MAX, INT_MIN}},
    };
    for (const auto& c : containers)
        EXPECT_EQ(c.r.getSmallestIntegerContainer(), c.want) << c.r.x << " " << c.r.width;

    EXPECT_EQ(nearest(nan), 0);
    EXPECT_EQ(nearest(1e30), INT_MAX);
    EXPECT_EQ(nearest(-1e30), INT_MIN);
    // Halves round away from zero; floor(x + 0.5) would give -2.
    EXPECT_EQ(nearest(-2.5), -3);
    struct ColourCase {
        const char* what;
        Colour got;
        std::uint32_t want;
    };
    const Colour sample(0x80C86432);
    // NaN counts as 0 and infinities are clamped to the end of the range, with the other channels
    // kept. A hue of -1e-9 wraps to 1 - 1e-9, which rounds to 1 in a float and must still give the
    // red of hue 0.
    const ColourCase colours[] = {
        {"NaN everywhere", Colour::fromHSB(nan, nan, nan, nan), 0x00000000},
        {"infinite hue", Colour::fromHSB(inf, 1, 1, 1), 0xFFFF0000},
        {"huge hue", Colour::fromHSB(-1e30f, 1, 1, 1), 0xFFFF0000},
        {"tiny negative hue wraps to 1", Colour::fromHSB(-1e-9f, 1, 1, 1), 0xFFFF0000},
        {"brighter by NaN", sample.brighter(nan), sample.getARGB()},
        {"brighter by infinity", sample.brighter(inf), 0x80FFFFFF},
        {"darker by infinity", sample.darker(inf), 0x80000000},
        {"alpha of NaN", sample.withAlpha(nan), 0x00C86432},
        {"interpolated by NaN", sample.interpolatedWith(Colour(0xFFFFFFFF), nan), sample.getARGB()},
        {"contrasting by NaN", sample.contrasting(nan), sample.getARGB()},
        {"saturation times infinity", Colour(0xFF804040).withMultipliedSaturation(inf), 0xFF800000},
    };
    for (const auto& c : colours)
        EXPECT_EQ(c.got.getARGB(), c.want) << c.what;

    const Image image(Image::ARGB, 8, 8);
    image.clear(nearMax, Colour(0xFFFFFFFF));
    // The right edge is INT_MIN + INT_MAX = -1, so this rectangle ends before the image begins.
    // Neither clear touches a pixel, so the version stays at 0.
    image.clear({INT_MIN, INT_MIN, INT_MAX, INT_MAX}, Colour(0xFFFFFFFF));
    EXPECT_EQ(image.getVersion(), 0);
    image.clear({-5, -5, INT_MAX, INT_MAX}, Colour(0xFFFFFFFF));
    EXPECT_EQ(image.getPixelAt(7, 7).getARGB(), 0xFFFFFFFFu);

    RectangleList list;
    list.add({INT_MAX - 5, INT_MAX - 5, INT_MAX, INT_MAX});
    list.add({INT_MIN, INT_MIN, INT_MAX, INT_MAX});
    // Leaves a strip from INT_MAX - 5 to INT_MAX - 2 of the first rectangle. The query below finds
    // that strip, while the clip that starts at INT_MAX - 1 lies wholly in the part taken away, so
    // nothing remains and it returns false.
    list.subtract({INT_MAX - 2, INT_MAX - 2, 100, 100});
    EXPECT_TRUE(list.intersectsRectangle({INT_MAX - 5, INT_MAX - 5, 1000, 1000}));
    EXPECT_FALSE(list.clipTo(Rect{INT_MAX - 1, INT_MAX - 1, 50, 50}));

    // The third argument decides the outcome for extreme sizes: 3 gives an empty result in both
    // directions, while 0 still gives one element for INT_MAX and 1.
    EXPECT_TRUE(buildResampleWeights(1, INT_MAX, 3).empty());
    EXPECT_TRUE(buildResampleWeights(INT_MAX, 1, 0).size() == 1);
    EXPECT_TRUE(buildResampleWeights(INT_MAX, 1, 3).empty());
}

} // namespace
} // namespace pelorin
