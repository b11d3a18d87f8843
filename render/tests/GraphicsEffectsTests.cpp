/*
 * Checks the generated-layer effects at pixel level: blur, gradient fill, shadow, outline and
 * glow. Most tests build a clip from block, append effects with addEffect and draw it through
 * withEffects. The blur test works on a bare float plane, and one check hands a transparent
 * picture straight to applyGraphicsEffects. Expected values come from Python scripts that compute
 * the result independently, from a second render that must match pixel for pixel, or from a
 * constant worked out by hand.
 */
#include "render/GraphicsEffects.h"

#include "render/GeneratedLayer.h"
#include "render/tests/LayerPictureFixture.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace lirvo {
namespace {

using namespace fixture;

// A 200 x 100 opaque rectangle in the middle of a 320 x 180 picture, drawn at scale 1.
Clip block(std::uint32_t fill = 0xFFFFFFFF)
{
    Clip c = shapeClip(ShapeType::rectangle, 200, 100);
    // The fill is a premultiplied ARGB word, so half-transparent white is 0x80808080, not
    // 0x80FFFFFF.
    c.shape.fill = fill;
    return c;
}

// The size passed stays 320 x 180 whatever the scale, so a test at another scale needs its own
// plain render to compare with.
pelorin::Image withEffects(const Clip& c, double scale = 1.0) { return renderGeneratedLayer(c, 320, 180, scale, 0); }

TEST(GraphicsEffects, BoxBlurIsThreeZeroPaddedBoxAverages)
{
    // Unequal sides would expose swapped axes. Both are smaller than the larger windows: r = 23
    // averages 47 samples and r = 231 averages 463, so most of the window lies outside the plane
    // and counts as zero.
    const int w = 23, h = 17;
    // A fixed seed gives the same plane on each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<float> source(std::size_t(w * h));
    for (float& v : source)
        v = unit(random);
    const char* script = R"(
import sys, numpy as np
from scipy.ndimage import uniform_filter1d
w, h, r = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
p = np.frombuffer(sys.stdin.buffer.read(), np.float32).reshape(h, w).astype(np.float64)
for _ in range(3):
    p = uniform_filter1d(p, 2 * r + 1, axis=1, mode='constant')
    p = uniform_filter1d(p, 2 * r + 1, axis=0, mode='constant')
sys.stdout.buffer.write(p.astype(np.float32).tobytes())
)";
    // amount -> the half-width r = round(amount / 1.73); r 0 leaves the plane alone.
    const std::pair<float, int> cases[] = {{0.8f, 0}, {0.9f, 1}, {2.6f, 2}, {5.0f, 3}, {40.0f, 23}, {400.0f, 231}};
    for (const auto& [amount, r] : cases) {
        // The blur overwrites its input, so each amount starts from a fresh copy and the judge
        // receives the untouched source.
        std::vector<float> plane = source;
        boxBlurPlane(plane.data(), w, h, amount);
        if (r == 0) {
            EXPECT_EQ(plane, source) << amount;
            continue;
        }
        const auto judged = testing::runProcess(
            {testing::python3(), "-c", script, std::to_string(w), std::to_string(h), std::to_string(r)},
            testing::rawBytes(source));
        ASSERT_EQ(judged.exitCode, 0) << judged.err;
        // The bytes are read as floats below, so a short reply has to stop the test here.
        ASSERT_EQ(judged.out.size(), plane.size() * sizeof(float));
        const auto* want = reinterpret_cast<const float*>(judged.out.data());
        float worst = 0.0f;
        for (std::size_t i = 0; i < plane.size(); ++i)
            worst = std::max(worst, std::abs(plane[i] - want[i]));
        // The judge sums in double precision and returns floats; the tolerance leaves room for
        // rounding in the float plane.
        EXPECT_LE(worst, 1e-4f) << "amount " << amount;
    }
}

TEST(GraphicsEffects, GradientFillFollowsItsFormula)
{
    // The script finds the visible bounds from alpha and projects each pixel centre on the
    // gradient direction. At angle 0 the 200 wide block has L = 200, so its leftmost centre lies
    // at -99.5 / 200 + 0.5 = 0.0025, almost the start colour. At 90 the length is the height, 100,
    // and the colour runs from top to bottom. It prints the largest channel error among visible
    // pixels.
    const char* script = R"(
import sys, math, numpy as np
from PIL import Image
p = np.asarray(Image.open(sys.argv[1]).convert('RGBA')).astype(np.float64)
angle = float(sys.argv[2])
a = p[:, :, 3] / 255
ys, xs = np.nonzero(a)
minX, maxX, minY, maxY = xs.min(), xs.max(), ys.min(), ys.max()
bw, bh = maxX - minX + 1, maxY - minY + 1
t = math.radians(angle); c, s = np.float32(math.cos(t)), np.float32(math.sin(t))
L = max(abs(c) * bw + abs(s) * bh, 1)
yy, xx = np.mgrid[0:p.shape[0], 0:p.shape[1]]
cx, cy = minX + bw / 2, minY + bh / 2
f = np.clip(((xx + 0.5 - cx) * c + (yy + 0.5 - cy) * s) / L + 0.5, 0, 1)
start, end = np.array([0x2D, 0x8C, 0xEB]) / 255, np.array([0xE0, 0x40, 0xA0]) / 255
worst = 0
for k in range(3):
    want = np.floor((start[k] + (end[k] - start[k]) * f) * a * 255 + 0.5)
    worst = max(worst, np.abs(np.where(a > 0, p[:, :, k] - want, 0)).max())
print(worst)
)";
    for (double angle : {0.0, 90.0, 37.0}) {
        Clip c = block();
        addEffect(c, EffectType::gradientFill, {0xFF2D8CEB, 0xFFE040A0, angle, 100});
        const auto v = judgePicture(withEffects(c), script, {std::to_string(angle)});
        // The script prints one number; without this check v[0] could read an empty vector.
        ASSERT_EQ(v.size(), 1u);
        EXPECT_LE(v[0], 1.0) << "angle " << angle;
    }
}

TEST(GraphicsEffects, DropShadowDirection)
{
    // The block spans x 60 to 259 and y 40 to 139, so a shadow moved by 10 stays inside the
    // picture and its full reach can be measured. Direction 0 throws it to the left and 90 throws
    // it down; the opposite edge must stay where the block ends.
    const AlphaBox plain = alphaBox(withEffects(block()));
    Clip left = block();
    addEffect(left, EffectType::dropShadow, {0xFF000000, 100, 0, 10, 0});
    const AlphaBox l = alphaBox(withEffects(left));
    EXPECT_EQ(l.x0, plain.x0 - 10);
    EXPECT_EQ(l.x1, plain.x1);
    EXPECT_EQ(l.y0, plain.y0);
    Clip down = block();
    addEffect(down, EffectType::dropShadow, {0xFF000000, 100, 90, 10, 0});
    const AlphaBox d = alphaBox(withEffects(down));
    EXPECT_EQ(d.y1, plain.y1 + 10);
    EXPECT_EQ(d.y0, plain.y0);
    EXPECT_EQ(d.x0, plain.x0);
}

TEST(GraphicsEffects, WhatLeavesThePictureAlone)
{
    // Reference for the cases at scale 1. The case at scale 0.5 is compared with a plain block
    // drawn at that scale, because the block itself covers other pixels there.
    const auto unchanged = pixelsOf(withEffects(block()));
    struct Case {
        const char* what;
        std::vector<std::pair<EffectType, std::vector<double>>> effects;
        double scale = 1.0;
    };
    // Sizes count in layer pixels: an outline of 0.2 at scale 0.5 comes to 0.1, the same as the
    // case before it. The remaining cases have zero opacity, a colour with zero alpha, or a shadow
    // wholly covered by the block.
    const Case cases[] = {
        {"a Typewriter alone", {{EffectType::typewriter, {}}}},
        {"an outline of 0.1", {{EffectType::outline, {0xFFFF0000, 0.1, 100}}}},
        {"an outline of 0.2 at scale 0.5", {{EffectType::outline, {0xFFFF0000, 0.2, 100}}}, 0.5},
        {"a glow of 0.1", {{EffectType::outerGlow, {0xFFFFD060, 80, 0.1, 150}}}},
        {"a shadow right under an opaque picture", {{EffectType::dropShadow, {0xFF000000, 75, 135, 0, 0}}}},
        {"an outline colour with alpha 0", {{EffectType::outline, {0x00FF0000, 6, 100}}}},
        {"a glow at opacity 0", {{EffectType::outerGlow, {0xFFFFD060, 0, 24, 150}}}},
        {"a gradient at opacity 0", {{EffectType::gradientFill, {0xFF2D8CEB, 0xFFE040A0, 90, 0}}}},
    };
    for (const Case& c : cases) {
        Clip clip = block();
        for (const auto& [type, values] : c.effects)
            addEffect(clip, type, values);
        const pelorin::Image picture = withEffects(clip, c.scale);
        if (c.scale == 1.0)
            EXPECT_EQ(pixelsOf(picture), unchanged) << c.what;
        else
            EXPECT_EQ(pixelsOf(picture), pixelsOf(withEffects(block(), c.scale))) << c.what;
    }

    // Relies on a new ARGB image starting out transparent. With no visible pixel there are no
    // bounds to build an effect on, and the picture must stay zero.
    pelorin::Image empty(pelorin::Image::ARGB, 64, 64);
    Clip all = block();
    for (EffectType t : {EffectType::dropShadow, EffectType::outerGlow, EffectType::outline, EffectType::gradientFill})
        addEffect(all, t);
    applyGraphicsEffects(empty, all, 0, 1.0);
    EXPECT_EQ(pixelsOf(empty), std::vector<std::uint32_t>(64 * 64, 0u)) << "a transparent picture";
}

TEST(GraphicsEffects, WhichEffectCountsAndHowStrongly)
{
    // The earlier outline is the wider one, 12 against 4, so it would show outside the green if
    // both were drawn.
    Clip twice = block();
    addEffect(twice, EffectType::outline, {0xFFFF0000, 12, 100});
    addEffect(twice, EffectType::outline, {0xFF00FF00, 4, 100});
    Clip later = block();
    addEffect(later, EffectType::outline, {0xFF00FF00, 4, 100});
    EXPECT_EQ(pixelsOf(withEffects(twice)), pixelsOf(withEffects(later))) << "only the later outline";
    // Switching off the last outline must bring the earlier one back, so the choice is made among
    // enabled effects, not by position alone.
    Effect& disabled = twice.effects.back();
    disabled.on = false;
    Clip earlier = block();
    addEffect(earlier, EffectType::outline, {0xFFFF0000, 12, 100});
    EXPECT_EQ(pixelsOf(withEffects(twice)), pixelsOf(withEffects(earlier))) << "a disabled one does not count";

    Clip opaque = block(), clear = block();
    addEffect(opaque, EffectType::gradientFill, {0xFF2D8CEB, 0xFFE040A0, 37, 100});
    addEffect(clear, EffectType::gradientFill, {0x002D8CEB, 0x00E040A0, 37, 100});
    EXPECT_EQ(pixelsOf(withEffects(opaque)), pixelsOf(withEffects(clear))) << "gradient colours' alpha is not used";

    // One colour at both ends: a half-transparent white block becomes that colour at half strength.
    Clip half = block(0x80808080);
    addEffect(half, EffectType::gradientFill, {0xFF2040C0, 0xFF2040C0, 90, 100});
    const pelorin::Image p = withEffects(half);
    // Premultiplied at alpha 0x80, the colour 0x20, 0x40, 0xC0 becomes 32, 64, 192 times 128 /
    // 255, which rounds to 16, 32, 96, or 0x10, 0x20, 0x60.
    EXPECT_EQ(p.getBitmapData().getPixelARGB(160, 90), 0x80102060u);

    Clip glowing = block();
    addEffect(glowing, EffectType::outerGlow, {0xFFFFD060, 80, 24, 150});
    addEffect(glowing, EffectType::dropShadow);
    addEffect(glowing, EffectType::outline);
    addEffect(glowing, EffectType::gradientFill);
    EXPECT_TRUE(isPremultiplied(withEffects(glowing))) << "written colour never above alpha";
}

TEST(GraphicsEffects, VisiblePixelsAtTheBorderCutTheGlow)
{
    // The ellipse's half axes are 200 and 150, and the picture's corner is 160 and 90 from the
    // centre: 0.64 + 0.36 = 1, so the shape just reaches the corners. Visible pixels touch the
    // borders and the glow and shadow have no room around them; the result must still be valid,
    // with an opaque centre.
    Clip big = shapeClip(ShapeType::ellipse, 400, 300);
    addEffect(big, EffectType::outerGlow, {0xFFFFD060, 80, 40, 150});
    addEffect(big, EffectType::dropShadow, {0xFF000000, 75, 135, 60, 20});
    const pelorin::Image p = withEffects(big);
    ASSERT_TRUE(p.isValid());
    EXPECT_TRUE(isPremultiplied(p));
    EXPECT_EQ(p.getBitmapData().getPixelARGB(160, 90) >> 24, 255u);
}

} // namespace
} // namespace lirvo
