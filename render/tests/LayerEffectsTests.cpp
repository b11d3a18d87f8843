/*
 * Checks the effect chain that applyClipEffects runs over a finished layer: when it runs, in which
 * order, and what each tested effect does to the pixels. Tests mostly go through chained, which
 * copies a picture, wraps the effects in an otherwise default clip and returns the altered copy.
 * Crop and transform are judged by numpy and scipy scripts, flip by ImageMagick, and other cases
 * by calling the effect functions directly or by pixels known in advance. The last test feeds
 * extreme numbers through the whole catalogue of chain effects and checks only that the output
 * stays valid and arrives in time.
 */
#include "render/Blur.h"
#include "render/ColourEffects.h"
#include "render/LayerEffects.h"
#include "render/tests/LayerFixtures.h"

#include "model/catalogue/EffectCatalogue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace lirvo {
namespace {

using testing::effectWith;
using testing::packedBytes;
using testing::pixel;
using testing::seededPicture;
using testing::solid;

Clip clipWith(std::vector<Effect> effects)
{
    Clip clip;
    clip.effects = std::move(effects);
    return clip;
}

// Works on a copy because applyClipEffects changes the image it is given, and callers reuse the
// same picture as input and as reference.
pelorin::Image chained(const pelorin::Image& picture, const std::vector<Effect>& effects, double scale = 1.0)
{
    pelorin::Image out = picture.createCopy();
    applyClipEffects(out, clipWith(effects), 0, scale);
    return out;
}

TEST(LayerChain, ClipsWithoutChainEffectsLeaveTheLayer)
{
    Effect off = makeEffect(EffectType::invert);
    off.on = false;
    struct Case {
        const char* name;
        std::vector<Effect> effects;
        // One flag drives three expectations: what hasVideoEffects answers, what applyClipEffects
        // returns, and whether the layer is converted to ARGB.
        bool chain;
    };
    const std::vector<Case> cases{
        {"none", {}, false},
        {"disabled", {off}, false},
        {"built in", {makeEffect(EffectType::motion), makeEffect(EffectType::opacity)}, false},
        {"audio", {makeEffect(EffectType::gain), makeEffect(EffectType::reverb)}, false},
        {"graphics only", {makeEffect(EffectType::dropShadow), makeEffect(EffectType::typewriter)}, false},
        {"track matte only", {makeEffect(EffectType::trackMatteKey)}, true},
        // Time remapping is a picture effect that acts on source time: it passes the test, draws nothing.
        {"time remapping", {makeEffect(EffectType::timeRemapping)}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Clip clip = clipWith(c.effects);
        EXPECT_EQ(hasVideoEffects(clip), c.chain);
        // Starting from RGB makes the conversion visible; with an ARGB layer the format check
        // could not tell a chain that ran from one that did not.
        pelorin::Image rgb = solid(5, 4, 0xFF204060).convertedToFormat(pelorin::Image::RGB);
        ASSERT_EQ(rgb.getFormat(), pelorin::Image::RGB);
        EXPECT_EQ(applyClipEffects(rgb, clip, 0, 1.0), c.chain);
        // The track matte is drawn by the compositor: the chain only makes the layer ARGB.
        EXPECT_EQ(rgb.getFormat(), c.chain ? pelorin::Image::ARGB : pelorin::Image::RGB);
        // None of these cases may change the colour, including the two that count as a chain.
        EXPECT_EQ(rgb.getBitmapData().getPixelARGB(2, 2), 0xFF204060u);
    }
    // An invalid image is refused even though the clip has an enabled chain effect.
    pelorin::Image none;
    EXPECT_FALSE(applyClipEffects(none, clipWith({makeEffect(EffectType::invert)}), 0, 1.0));
}

TEST(LayerChain, RunsInTheClipsOrderAndComesBackArgb)
{
    const Effect invert = effectWith(EffectType::invert, {100});
    const Effect posterize = effectWith(EffectType::posterize, {3});
    const pelorin::Image picture = seededPicture(19, 11, 21, false);
    const std::string forward = packedBytes(chained(picture, {invert, posterize}));
    const std::string backward = packedBytes(chained(picture, {posterize, invert}));
    // Guards the comparison below: if both orders gave the same bytes, matching the hand-made
    // sequence would prove nothing about order.
    EXPECT_NE(forward, backward);
    pelorin::Image byHand = picture.createCopy();
    applyInvert(byHand, 100);
    applyPosterize(byHand, 3);
    EXPECT_EQ(forward, packedBytes(byHand));

    // The return value matters together with the format: the caller's RGB image is itself replaced
    // by an ARGB one.
    pelorin::Image rgb = seededPicture(8, 6, 2, true).convertedToFormat(pelorin::Image::RGB);
    EXPECT_TRUE(applyClipEffects(rgb, clipWith({invert}), 0, 1.0));
    EXPECT_EQ(rgb.getFormat(), pelorin::Image::ARGB);
}

TEST(LayerChain, TheOriginalOfACopyKeepsItsPixelsAndVersion)
{
    const pelorin::Image original = seededPicture(16, 9, 4, true);
    const std::string pixels = packedBytes(original);
    // The version is read before the first copy, so both a write through shared pixels and a mere
    // version bump on the original would show up.
    const std::int64_t version = original.getVersion();
    for (const EffectType type : {EffectType::invert, EffectType::crop, EffectType::flip, EffectType::transform,
                                  EffectType::gaussianBlur, EffectType::sharpen, EffectType::chromaKey}) {
        pelorin::Image copy = original.createCopy();
        applyClipEffects(copy, clipWith({effectWith(type, {30, 20, 10, 5})}), 0, 1.0);
        EXPECT_EQ(packedBytes(original), pixels) << effectInfo(type).name;
        EXPECT_EQ(original.getVersion(), version) << effectInfo(type).name;
    }
}

// Crop against numpy slicing of the same percentages.
TEST(LayerChain, CropClearsTheBordersAsNumpySlicing)
{
    struct Case {
        double left, top, right, bottom;
    };
    // On the 40 x 30 picture, 10, 20, 30, 5 gives L = 4, T = 6, R = 12 and B = 1.5 rounded up to
    // 2, which keeps columns 4 to 27 and rows 6 to 27. With 60 and 50 the left and right borders
    // overlap (24 + 20 > 40), so nothing is left. The fractional case gives borders of 1, 2, 5 and
    // 15 pixels.
    const Case cases[] = {{0, 0, 0, 0}, {10, 20, 30, 5}, {60, 0, 50, 0}, {0, 100, 0, 0}, {2.5, 7.5, 12.5, 50}, {100, 100, 100, 100}};
    const pelorin::Image picture = seededPicture(40, 30, 6, false);
    for (const Case& c : cases) {
        const std::vector<double> values{c.left, c.top, c.right, c.bottom};
        SCOPED_TRACE(testing::numbersText(values));
        // The scripts read this input as 32 bytes of four doubles, then width and height as two
        // little-endian bytes each, then four bytes a pixel. The list must therefore hold exactly
        // four values, or the header is read from the wrong place.
        const std::string input = testing::judgeInput(values, picture);
        const auto run = testing::runPython(R"(
import sys, numpy as np
d = sys.stdin.buffer.read(); l, t, r, b = np.frombuffer(d[:32], np.float64)
w = int.from_bytes(d[32:34], 'little'); h = int.from_bytes(d[34:36], 'little')
px = np.frombuffer(d[36:], np.uint8).reshape(h, w, 4)
rnd = lambda v: int(np.floor(v + 0.5))
L, R, T, B = rnd(l * w / 100), rnd(r * w / 100), rnd(t * h / 100), rnd(b * h / 100)
out = np.zeros_like(px)
out[T:max(h - B, T), L:max(w - R, L)] = px[T:max(h - B, T), L:max(w - R, L)]
sys.stdout.buffer.write(out.tobytes())
)", input);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(packedBytes(chained(picture, {effectWith(EffectType::crop, {c.left, c.top, c.right, c.bottom})})),
                  run.out);
    }
}

TEST(LayerChain, FlipMirrorsAsImageMagick)
{
    const pelorin::Image picture = seededPicture(23, 14, 8, true);
    struct Case {
        double direction;
        std::vector<std::string> tool;
    };
    // Direction 0 mirrors left to right, 1 top to bottom and 2 both ways. A fractional value still
    // selects a direction: 1.4 counts as 1.
    const std::vector<Case> cases{{0, {"magick", "-flop"}}, {1, {"magick", "-flip"}}, {2, {"magick", "-flop", "-flip"}},
                                  {1.4, {"magick", "-flip"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.direction);
        const pelorin::Image ours = chained(picture, {effectWith(EffectType::flip, {c.direction})});
        EXPECT_EQ(testing::largestDifference(ours, testing::judgedByTool(picture, c.tool)).opaque, 0);
    }
    // Numbers outside the three directions leave the picture as it is; 1e300 also does not fit in
    // an int, so the range matters before any conversion.
    for (const double other : {3.0, -1.0, 1e300})
        EXPECT_EQ(packedBytes(chained(picture, {effectWith(EffectType::flip, {other})})), packedBytes(picture)) << other;
    // One row flipped both ways is only reversed.
    const pelorin::Image row = seededPicture(9, 1, 3, true);
    // The vertical half has no second row to swap with, so pixel 0 must come from pixel 8 and the
    // middle pixel 4 must stay.
    const pelorin::Image flipped = chained(row, {effectWith(EffectType::flip, {2})});
    for (int x = 0; x < 9; ++x)
        EXPECT_EQ(pixel(flipped, x, 0), pixel(row, 8 - x, 0));
}

// Transform against scipy's bilinear affine_transform, which maps each output index to its input index.
TEST(LayerChain, TransformMatchesScipyAwayFromTheEdges)
{
    // The judge needs the inverse mapping, from output to source. For a shift of 5, -3 the offset
    // is (3, -5) in row and column order, so output row 10, column 20 reads row 13, column 15: the
    // picture moves right and up. Each pixel returns five bytes, four channels and a flag that is
    // 1 where the source lies at least 2 pixels inside the border, which keeps differing edge
    // handling out of the comparison.
    const char* script = R"(
import sys, numpy as np
from scipy.ndimage import affine_transform
d = sys.stdin.buffer.read(); px_, py_, sc, rot = np.frombuffer(d[:32], np.float64)
w = int.from_bytes(d[32:34], 'little'); h = int.from_bytes(d[34:36], 'little')
img = np.frombuffer(d[36:], np.uint8).reshape(h, w, 4).astype(np.float64)
s = sc / 100; a = np.float32(rot * np.pi / 180)
c, sn = np.cos(a), np.sin(a)
M = s * np.array([[c, -sn], [sn, c]])             # acts on (x, y)
inv = np.linalg.inv(M)
cx, cy = w / 2, h / 2
# Pixel centres sit at index + 0.5: in = inv (out + 0.5 - centre - shift) + centre - 0.5, in (row, col) order.
m = np.array([[inv[1, 1], inv[1, 0]], [inv[0, 1], inv[0, 0]]])
shift = np.array([cy + py_, cx + px_])
offset = -m @ (shift - 0.5) + np.array([cy, cx]) - 0.5
out = np.stack([affine_transform(img[..., k], m, offset, order=1, mode='constant', cval=0) for k in range(4)], axis=2)
yy, xx = np.mgrid[0:h, 0:w]
src = np.einsum('ij,jhw->ihw', m, np.stack([yy, xx])) + offset[:, None, None]
inside = (src[0] >= 2) & (src[0] <= h - 3) & (src[1] >= 2) & (src[1] <= w - 3)
res = np.where(inside[..., None], np.clip(np.floor(out + 0.5), 0, 255), 0)
sys.stdout.buffer.write(np.concatenate([res.astype(np.uint8), inside[..., None].astype(np.uint8)], axis=2).tobytes())
)";
    // A smooth opaque picture, so the check measures the mapping rather than the weights' precision.
    pelorin::Image picture(pelorin::Image::ARGB, 64, 48);
    {
        // The block ends the write access before the picture is read. Red and green reach 63 * 4 =
        // 252 and 47 * 5 = 235, so neither spills into the neighbouring channel.
        const pelorin::BitmapData d = picture.getBitmapDataForWriting();
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                pelorin::storeWord(d.getPixelPointer(x, y), 0xFF000000u | std::uint32_t(x * 4) << 16
                                                                | std::uint32_t(y * 5) << 8 | std::uint32_t((x * y) % 256));
    }
    struct Case {
        double x, y, scale, rotation;
    };
    const Case cases[] = {{0, 0, 100, 0}, {5, -3, 100, 0}, {0, 0, 150, 0}, {0, 0, 100, 30}, {4, 2, 80, -45}};
    for (const Case& c : cases) {
        const std::vector<double> values{c.x, c.y, c.scale, c.rotation};
        SCOPED_TRACE(testing::numbersText(values));
        const std::string input = testing::judgeInput(values, picture);
        const auto run = testing::runPython(script, input);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // The loop below indexes the reply without further checks, so its length must be right
        // first.
        ASSERT_EQ(run.out.size(), std::size_t(64 * 48 * 5));
        const pelorin::Image ours = chained(picture, {effectWith(EffectType::transform, {c.x, c.y, c.scale, c.rotation})});
        int worst = 0, compared = 0;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) {
                // Five bytes a pixel, row by row; the fifth is the flag, and unflagged pixels are
                // skipped.
                const char* judge = run.out.data() + (y * 64 + x) * 5;
                if (judge[4] == 0)
                    continue;
                ++compared;
                const std::uint32_t p = pixel(ours, x, y);
                // k = 0 is the lowest byte of the word, blue, and matches the judge's first byte.
                // The cast to an unsigned byte is needed because char may be signed, which would
                // turn 200 into -56.
                for (int k = 0; k < 4; ++k)
                    worst = std::max(worst, std::abs(int((p >> (8 * k)) & 0xFF) - int(std::uint8_t(judge[k]))));
            }
        // Without a minimum, a mask that excluded every pixel would leave worst at 0 and pass.
        // With no transform the flag covers 60 x 44 = 2640 of the 3072 pixels.
        EXPECT_GT(compared, 500);
        EXPECT_LE(worst, 2);
    }
}

// Transform values come in the order x, y, scale, rotation, opacity. Scale 0 has no inverse
// mapping, so it needs an answer of its own: a clear layer.
TEST(LayerChain, TransformAndBlurEdges)
{
    const pelorin::Image picture = seededPicture(20, 12, 12, false);
    // The defaults redraw the layer unchanged; scale 0 and opacity 0 leave it transparent.
    EXPECT_EQ(packedBytes(chained(picture, {makeEffect(EffectType::transform)})), packedBytes(picture));
    const std::string clear = packedBytes(pelorin::Image(pelorin::Image::ARGB, 20, 12));
    EXPECT_EQ(packedBytes(chained(picture, {effectWith(EffectType::transform, {0, 0, 0, 0, 100})})), clear);
    EXPECT_EQ(packedBytes(chained(picture, {effectWith(EffectType::transform, {0, 0, 100, 0, 0})})), clear);
    // Half opacity halves every channel.
    const pelorin::Image half = chained(solid(6, 6, 0xFFC86432u), {effectWith(EffectType::transform, {0, 0, 100, 0, 50})});
    const std::uint32_t p = pixel(half, 3, 3);
    // Alpha 255 halves to 127.5, so 127 and 128 are both accepted; red 0xC8 is 200 and halves to
    // 100.
    EXPECT_NEAR(double(p >> 24), 127.5, 1.0);
    EXPECT_NEAR(double((p >> 16) & 0xFF), 100.0, 1.0);
    // Blurriness 0 changes nothing; 10 at scale 0.5 blurs with the radius argument 2.5.
    EXPECT_EQ(packedBytes(chained(picture, {effectWith(EffectType::gaussianBlur, {0})})), packedBytes(picture));
    pelorin::Image byHand = picture.createCopy();
    // Blurriness 10 times scale 0.5 is 5 layer pixels, and blurImage takes half of that.
    blurImage(byHand, 2.5);
    EXPECT_EQ(packedBytes(chained(picture, {effectWith(EffectType::gaussianBlur, {10})}, 0.5)), packedBytes(byHand));
    // Transform positions are in sequence pixels: at scale 2 a shift of 3 moves 6 layer pixels.
    const pelorin::Image dot = [] {
        pelorin::Image d(pelorin::Image::ARGB, 16, 16);
        pelorin::storeWord(d.getBitmapDataForWriting().getPixelPointer(4, 4), 0xFFFFFFFFu);
        return d;
    }();
    // The dot starts at 4, 4 and lands at 4 + 3 * 2 = 10 and 4 + 1 * 2 = 6. A whole-pixel shift
    // must not spread it over its neighbours, so the full white value is expected.
    EXPECT_EQ(pixel(chained(dot, {effectWith(EffectType::transform, {3, 1})}, 2.0), 10, 6), 0xFFFFFFFFu);
}

// Every numeric parameter of every chain effect stored as NaN, an infinity or a huge number: the chain
// finishes quickly (sanitised builds trap bad conversions) and the layer stays valid premultiplied ARGB.
TEST(LayerChain, WildParameterValuesStayHarmless)
{
    // NaN fails every ordered comparison, so it can slip through a clamp that stops the
    // infinities. Converting any of these to an int is undefined behaviour in C++.
    const double wild[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(), 1e300, -1e300};
    const pelorin::Image picture = seededPicture(48, 32, 14, false);
    const auto start = std::chrono::steady_clock::now();
    // Going through the catalogue means a newly listed chain effect is tested without a change
    // here. Audio, built-in and graphics-only effects are skipped because the chain does not draw
    // them.
    for (const EffectInfo& info : effectCatalogue()) {
        if (!info.video || info.builtIn || info.graphicsOnly)
            continue;
        for (std::size_t index = 0; index < info.params.size(); ++index)
            for (const double value : wild) {
                SCOPED_TRACE(std::string(info.name) + " / " + std::string(info.params[index].name) + " = "
                             + std::to_string(value));
                Effect e = makeEffect(info.type);
                e.params[index].value = value;
                const pelorin::Image out = chained(picture, {e});
                ASSERT_EQ(out.getWidth(), 48);
                ASSERT_TRUE(testing::validPremultiplied(out));
                // The second round sends the number through keyframes instead. The plain value is
                // set to 0 so that the wild one can come only from the keys, and the layer is
                // drawn at 0, right on the wild key.
                Effect keyed = e;
                keyed.params[index].value = 0;
                keyed.params[index].keys = {{0, value}, {10, 1.0}};
                ASSERT_TRUE(testing::validPremultiplied(chained(picture, {keyed})));
            }
    }
    // The scale multiplies blur sizes and transform positions, so it can carry the same numbers
    // into effects whose own parameters are ordinary.
    for (const double scale : wild)
        EXPECT_TRUE(testing::validPremultiplied(
            chained(picture, {makeEffect(EffectType::gaussianBlur), makeEffect(EffectType::transform)}, scale)));
    // One limit covers all the loops above; a blur whose work grew with a radius of 1e300 would
    // not finish. The steady clock is not affected by changes to the system time.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

} // namespace
} // namespace lirvo
