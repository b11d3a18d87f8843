/*
 * Checks the colour effects pixel by pixel, against outside tools and against rules the effects
 * must keep. The judged tests run the same seeded pictures through applyEffect and through
 * ImageMagick, ffmpeg or a numpy script, then compare the largest differences. The remaining tests
 * compare the code with itself or with hand-worked values: transparency, agreement between the
 * instruction paths, defaults, colour conversion and the uniforms built for drawing. Nearly
 * everything goes through applied(), while the instruction path is chosen by process-wide switches
 * that must be on again after use.
 */
#include "render/ColourEffects.h"
#include "render/EffectValues.h"
#include "render/LayerEffects.h"
#include "render/WideInstructions.h"
#include "render/tests/LayerFixtures.h"

#include "model/catalogue/EffectCatalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace lirvo {
namespace {

using testing::effectWith;
using testing::judgedByTool;
using testing::largestDifference;
using testing::pixel;
using testing::seededPicture;
using testing::solid;

// Draws on a copy, so one picture can serve a whole list of effects and still be compared with the
// result.
pelorin::Image applied(const pelorin::Image& picture, const Effect& effect)
{
    pelorin::Image out = picture.createCopy();
    applyEffect(out, effect, Clip{}, 0, 1.0);
    return out;
}

// One effect beside the outside command that should give the same picture. The first element of
// tool names the program and the rest are its arguments; for ffmpeg that is a filter graph. The
// tolerances bound the two figures of largestDifference separately, because translucent pixels
// pass through an extra division and multiplication by alpha.
struct ToolCase {
    const char* name;
    Effect effect;
    std::vector<std::string> tool;
    int opaqueTolerance;
    int translucentTolerance; // -1: judged on opaque pixels only
};

std::string percentText(double v) { return std::to_string(v) + "%"; }

std::vector<ToolCase> toolCases()
{
    std::vector<ToolCase> cases{
        {"invert", effectWith(EffectType::invert, {100}), {"magick", "-channel", "RGB", "-negate"}, 0, 1},
        {"posterize 2", effectWith(EffectType::posterize, {2}), {"magick", "-channel", "RGB", "+dither", "-posterize", "2"}, 0, 1},
        // The tool sees unpremultiplied channels rounded to bytes; where that rounding crosses a level boundary a
        // translucent pixel moves by a whole level, so only opaque pixels are judged between the extremes.
        {"posterize 5", effectWith(EffectType::posterize, {5}), {"magick", "-channel", "RGB", "+dither", "-posterize", "5"}, 1, -1},
        {"posterize 32", effectWith(EffectType::posterize, {32}), {"magick", "-channel", "RGB", "+dither", "-posterize", "32"}, 1, -1},
        {"black and white", effectWith(EffectType::blackAndWhite, {}),
         {"ffmpeg", "colorchannelmixer=rr=0.2126:rg=0.7152:rb=0.0722:gr=0.2126:gg=0.7152:gb=0.0722:"
                    "br=0.2126:bg=0.7152:bb=0.0722"},
         2, 2},
    };
    // Brightness and contrast are one linear map, which +level draws from its black and white points.
    for (const auto& [brightness, contrast] : {std::pair{30.0, 0.0}, {-20.0, 40.0}, {10.0, -60.0}, {0.0, 100.0}}) {
        // The effect computes (x - 0.5 + b/2) * k + 0.5, with a slope that rises twice as fast for
        // positive contrast as it falls for negative.
        const double b = brightness / 100, c = contrast / 100, k = c >= 0 ? 1 + 2 * c : 1 + c;
        // Black and white are the outputs for x = 0 and x = 1, in percent. Brightness -20 with
        // contrast 40 gives k = 1.8, black -58 and white 122. Values outside 0..100 are expected
        // here and clip part of the range.
        const double black = 100 * (0.5 + (b / 2 - 0.5) * k), white = black + 100 * k;
        cases.push_back({"brightness and contrast", effectWith(EffectType::brightnessContrast, {brightness, contrast}),
                         {"magick", "+level", percentText(black) + "," + percentText(white)}, 1, 1});
    }
    // Saturation alone is a channel matrix: (1 - s) x the luma row plus s x the identity.
    for (const double saturation : {0.0, 40.0, 170.0}) {
        Effect e = makeEffect(EffectType::tintaraColor);
        const EffectInfo& info = effectInfo(EffectType::tintaraColor);
        // The parameter is found by name and the others keep their defaults, so saturation is the
        // sole change to the picture.
        for (std::size_t i = 0; i < info.params.size(); ++i)
            if (info.params[i].name == "Saturation")
                e.params[i].value = saturation;
        const double s = saturation / 100;
        const double luma[3] = {0.2126, 0.7152, 0.0722};
        std::string mixer = "colorchannelmixer=";
        const char* rows = "rgb";
        // In a name such as rg the first letter is the output channel and the second the input.
        // For saturation 40 the red row is 0.6 x luma plus 0.4 on the diagonal: rr = 0.52756, rg =
        // 0.42912, rb = 0.04332. Each row sums to 1, which leaves greys unchanged.
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col)
                mixer += std::string(1, rows[row]) + rows[col] + "="
                         + std::to_string((1 - s) * luma[col] + (row == col ? s : 0)) + ":";
        // Drops the colon left after the last coefficient.
        mixer.pop_back();
        cases.push_back({"tintara saturation", e, {"ffmpeg", mixer}, 2, 2});
    }
    return cases;
}

TEST(ColourEffectsJudged, AgreeWithOutsideTools)
{
    // A width of 61 is fifteen groups of four pixels and one left over, so each row reaches the
    // code for single pixels too.
    const pelorin::Image opaque = seededPicture(61, 37, 7, true);
    const pelorin::Image mixed = seededPicture(61, 37, 8, false);
    for (const ToolCase& c : toolCases()) {
        SCOPED_TRACE(c.name + (" " + (c.tool.size() > 1 ? c.tool.back() : std::string())));
        const auto opaqueDiff = largestDifference(applied(opaque, c.effect), judgedByTool(opaque, c.tool));
        EXPECT_LE(opaqueDiff.opaque, c.opaqueTolerance);
        const auto mixedDiff = largestDifference(applied(mixed, c.effect), judgedByTool(mixed, c.tool));
        // The mixed picture is held to the same opaque limit; its translucent pixels are skipped
        // when their tolerance is -1.
        EXPECT_LE(mixedDiff.opaque, c.opaqueTolerance);
        if (c.translucentTolerance >= 0) {
            EXPECT_LE(mixedDiff.translucent, c.translucentTolerance);
        }
    }
}

TEST(ColourEffectsJudged, TintaraExposureMatchesFfmpegOnFloatPlanes)
{
    const pelorin::Image opaque = seededPicture(61, 37, 9, true);
    for (const double stops : {-1.5, 0.5, 2.0}) {
        SCOPED_TRACE(stops);
        Effect e = makeEffect(EffectType::tintaraColor);
        e.params[0].value = stops; // "Exposure"
        // Exposure multiplies by 2^stops: level 100 becomes about 141 at 0.5 stops, and 400,
        // clipped to 255, at 2 stops. Float planes keep ffmpeg from rounding before that product.
        // The graph ends in rgb24, which has no alpha, hence the opaque picture.
        const std::string graph = "format=gbrpf32le,exposure=exposure=" + std::to_string(stops) + ":black=0,format=rgb24";
        const auto diff = largestDifference(applied(opaque, e), judgedByTool(opaque, {"ffmpeg", graph}));
        EXPECT_LE(diff.opaque, 1);
    }
}

// Tint, Vignette and Chroma Key written out in numpy from their formulas, in float64 on the
// unpremultiplied channels.
const char* kNumpyEffects = R"(
import sys, numpy as np
data = sys.stdin.buffer.read()
kind = data[0]; p = np.frombuffer(data[1:33], np.float64)
w = int.from_bytes(data[33:35], 'little'); h = int.from_bytes(data[35:37], 'little')
px = np.frombuffer(data[37:], np.uint8).reshape(h, w, 4).astype(np.float64)
A = px[..., 3]
with np.errstate(divide='ignore', invalid='ignore'):
    u = np.where(A[..., None] > 0, px[..., 2::-1] * 255 / A[..., None], 0)   # r, g, b
alpha = A.copy()
if kind == 0:
    lo = np.array([(int(p[0]) >> s) & 255 for s in (16, 8, 0)], float)
    hi = np.array([(int(p[1]) >> s) & 255 for s in (16, 8, 0)], float)
    a = min(max(p[2] / 100, 0), 1)
    Y = (u @ np.array([0.2126, 0.7152, 0.0722]) / 255)[..., None]
    u = u + a * (lo + (hi - lo) * Y - u)
elif kind == 1:
    cx, cy = w / 2, h / 2
    yy, xx = np.mgrid[0:h, 0:w].astype(np.float64)
    d = np.sqrt(((xx - cx) / cx) ** 2 + ((yy - cy) / cy) ** 2) / 1.4142
    inner = min(max(p[1] / 100, 0.05), 1) * 0.75
    span = max(1 - inner, 0.05)
    t = np.clip((d - inner) / span, 0, 1)
    u = u * (1 - p[0] / 100 * t * t)[..., None]
else:
    k = np.array([(int(p[0]) >> s) & 255 for s in (16, 8, 0)], float) / 255
    cb = lambda c: -0.1146 * c[..., 0] - 0.3854 * c[..., 1] + 0.5 * c[..., 2]
    cr = lambda c: 0.5 * c[..., 0] - 0.4542 * c[..., 1] - 0.0458 * c[..., 2]
    c = u / 255
    dist = np.sqrt((cr(c) - cr(k)) ** 2 + (cb(c) - cb(k)) ** 2)
    tol = p[1] / 100 * 0.6; soft = max(p[2] / 100 * 0.6, 0.001)
    t = np.clip((dist - tol) / soft, 0, 1); keep = t * t * (3 - 2 * t)
    dom = 1 if not (k[0] > k[1] or k[2] > k[1]) else (2 if k[2] >= k[0] else 0)
    v = c[..., dom].copy(); o = np.maximum(c[..., (dom + 1) % 3], c[..., (dom + 2) % 3])
    c[..., dom] = np.where(o < v, v + (o - v) * p[3] / 100, v)
    alpha = A * keep
    u = c * 255
out = np.clip(np.floor(u * alpha[..., None] / 255 + 0.5), 0, 255)
alpha = np.clip(np.floor(alpha + 0.5), 0, 255)
res = np.concatenate([out[..., ::-1], alpha[..., None]], axis=2)
res = np.where(A[..., None] > 0, res, px)
sys.stdout.buffer.write(res.astype(np.uint8).tobytes())
)";

TEST(ColourEffectsJudged, TintVignetteAndChromaKeyMatchNumpy)
{
    struct Case {
        const char* name;
        std::uint8_t kind;
        Effect effect;
        // Always four values, padded with zeros, since the script reads exactly 32 bytes of
        // doubles before the picture's size. They are spelled out even where the effect uses its
        // defaults, so the "tint full" row also pins those defaults to black, white and 100.
        std::vector<double> numbers;
    };
    // For tint at 70, a white pixel has luma 1 and moves 70 % of the way to the second colour: red
    // goes from 255 towards 240 and ends at 244.5. For the first chroma key, 25 and 10 become a
    // tolerance of 0.15 and a softness of 0.06, so a pixel is fully removed up to distance 0.15
    // and fully kept from 0.21.
    const std::vector<Case> cases{
        {"tint", 0, effectWith(EffectType::tint, {double(0xFF203040u), double(0xFFF0E0A0u), 70}),
         {double(0xFF203040u), double(0xFFF0E0A0u), 70, 0}},
        {"tint full", 0, effectWith(EffectType::tint, {}), {double(0xFF000000u), double(0xFFFFFFFFu), 100, 0}},
        {"vignette", 1, effectWith(EffectType::vignette, {80, 30}), {80, 30, 0, 0}},
        {"vignette wide", 1, effectWith(EffectType::vignette, {100, 100}), {100, 100, 0, 0}},
        {"chroma key", 2, effectWith(EffectType::chromaKey, {double(0xFF00B140u), 25, 10, 50}),
         {double(0xFF00B140u), 25, 10, 50}},
        {"chroma key blue", 2, effectWith(EffectType::chromaKey, {double(0xFF2040E0u), 40, 30, 100}),
         {double(0xFF2040E0u), 40, 30, 100}},
    };
    for (const bool opaque : {true, false}) {
        const pelorin::Image picture = seededPicture(53, 41, opaque ? 11 : 12, opaque);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (opaque ? " opaque" : " mixed"));
            // The kind byte selects the script's branch: 0 for tint, 1 for vignette and 2 for
            // chroma key. It has to come first, because the script finds everything after it at
            // fixed offsets.
            const std::string input = std::string(1, char(c.kind)) + testing::judgeInput(c.numbers, picture);
            const auto run = testing::runPython(kNumpyEffects, input);
            ASSERT_EQ(run.exitCode, 0) << run.err;
            const pelorin::Image judge = testing::pictureFromPacked(run.out, picture.getWidth(), picture.getHeight());
            const pelorin::Image ours = applied(picture, c.effect);
            const auto diff = largestDifference(ours, judge);
            EXPECT_LE(diff.opaque, 1);
            EXPECT_LE(diff.translucent, 1);
            // Staying close to the judge is not enough: a colour even one level above its alpha
            // would no longer be valid premultiplied data.
            EXPECT_TRUE(testing::validPremultiplied(ours));
        }
    }
}

// The effects the chain draws in colour, each with parameters away from its defaults.
std::vector<Effect> everyColourEffect()
{
    std::vector<Effect> all;
    Effect tintara = makeEffect(EffectType::tintaraColor);
    // Adding to each value, instead of setting it, moves the parameter off its default whatever
    // that default is.
    for (std::size_t i = 0; i < tintara.params.size(); ++i)
        tintara.params[i].value += 7.0;
    all.push_back(tintara);
    all.push_back(effectWith(EffectType::blackAndWhite, {}));
    all.push_back(effectWith(EffectType::invert, {60}));
    all.push_back(effectWith(EffectType::brightnessContrast, {20, 30}));
    all.push_back(effectWith(EffectType::vignette, {70, 20}));
    all.push_back(effectWith(EffectType::chromaKey, {}));
    Effect curves = makeEffect(EffectType::rgbCurves);
    CurveSet set;
    set.master = {{0, 0.1f}, {0.5f, 0.7f}, {1, 0.9f}};
    // Curves travel as encoded text in the effect's data and not as numeric parameters.
    curves.data = set.encode();
    all.push_back(curves);
    Effect wheels = makeEffect(EffectType::colorWheels);
    for (std::size_t i = 0; i < wheels.params.size(); ++i)
        wheels.params[i].value = 40.0;
    all.push_back(wheels);
    all.push_back(effectWith(EffectType::posterize, {4}));
    all.push_back(effectWith(EffectType::tint, {double(0xFF102030u), double(0xFFE0D0C0u), 80}));
    return all;
}

TEST(ColourEffects, TransparentPixelsStayAndAlphaKeepsExceptUnderTheKey)
{
    const pelorin::Image clear(pelorin::Image::ARGB, 9, 7);
    const pelorin::Image mixed = seededPicture(23, 19, 5, false);
    for (const Effect& e : everyColourEffect()) {
        SCOPED_TRACE(effectInfo(e.type).name);
        EXPECT_EQ(testing::packedBytes(applied(clear, e)), testing::packedBytes(clear));
        const pelorin::Image out = applied(mixed, e);
        EXPECT_TRUE(testing::validPremultiplied(out));
        for (int y = 0; y < mixed.getHeight(); ++y)
            for (int x = 0; x < mixed.getWidth(); ++x) {
                const std::uint32_t before = pixel(mixed, x, y) >> 24, after = pixel(out, x, y) >> 24;
                // Alpha 0 has to stay 0 under each effect. Above 0, the chroma key may lower
                // alpha, while the others may change colour alone.
                if (before == 0 || e.type != EffectType::chromaKey) {
                    ASSERT_EQ(after, before) << x << "," << y;
                }
            }
    }
}

// Rows are packed four pixels at a time, with AVX2 or without, and their last pixels one at a time; each
// pixel comes out the same whichever way it went, far-off parameters included.
TEST(ColourEffects, WideNarrowAndSinglePixelPathsAgree)
{
    std::vector<Effect> effects = everyColourEffect();
    // 1e300 lies far beyond the range of a float, so the paths agree here only if they limit such
    // parameters in the same way.
    effects.push_back(effectWith(EffectType::chromaKey, {double(0xFF00B140u), 10, 1e300, -1e300}));
    effects.push_back(effectWith(EffectType::chromaKey, {double(0xFF00B140u), 5, 1, 1e300}));
    effects.push_back(effectWith(EffectType::brightnessContrast, {1e300, -1e300}));
    effects.push_back(effectWith(EffectType::tint, {double(0xFF102030u), double(0xFFE0D0C0u), 1e300}));
    // A table for each channel.
    Effect curves = makeEffect(EffectType::rgbCurves);
    CurveSet set;
    // Red and blue differ from each other and from the untouched green, so reading the wrong
    // channel's table would show.
    set.red = {{0, 0.2f}, {0.5f, 0.3f}, {1, 1}};
    set.blue = {{0, 1}, {1, 0}};
    curves.data = set.encode();
    effects.push_back(curves);
    // Opaque rows take runs of opaque pixels apart from the rest; the third picture mixes runs of each kind
    // (sixteen opaque, then eight of any alpha, ...).
    const pelorin::Image opaque = seededPicture(61, 5, 21, true), mixed = seededPicture(61, 5, 21, false);
    const pelorin::Image runs = opaque.createCopy();
    // In a row of 61 the mixed runs cover x = 16..23 and 40..47. The picture thus switches between
    // opaque and mixed pixels several times in a row and ends with opaque ones.
    for (int y = 0; y < runs.getHeight(); ++y)
        for (int x = 16; x < runs.getWidth(); x += 24)
            for (int k = x; k < std::min(x + 8, runs.getWidth()); ++k)
                pelorin::storeWord(runs.getBitmapDataForWriting().getPixelPointer(k, y), pixel(mixed, k, y));
    for (const auto& [picture, kind] : {std::pair{mixed, "mixed"}, {opaque, "opaque"}, {runs, "runs"}}) {
        for (const Effect& e : effects) {
            SCOPED_TRACE(std::string(effectInfo(e.type).name) + " " + kind);
            // The switches outlast this call, so the order matters: each is turned back on before
            // the next picture is drawn. The checks up to that point are EXPECTs, which do not
            // leave the test; the ASSERT that can comes once both are on.
            allowWideEffectInstructions(false);
            const pelorin::Image narrow = applied(picture, e);
            allowWideEffectInstructions(true);
            const pelorin::Image wide = applied(picture, e);
            EXPECT_EQ(testing::packedBytes(wide), testing::packedBytes(narrow));
            // AVX2 alone, where the processor also has AVX-512.
            allowAvx512EffectInstructions(false);
            const pelorin::Image avx2 = applied(picture, e);
            allowAvx512EffectInstructions(true);
            EXPECT_EQ(testing::packedBytes(avx2), testing::packedBytes(narrow));
            if (e.type == EffectType::vignette) // depends on the position
                continue;
            for (int y = 0; y < picture.getHeight(); ++y)
                for (int x = 0; x < picture.getWidth(); ++x) {
                    // A picture of one pixel cannot fill a group of four, so it takes the single
                    // pixel path. Its result is compared with the same pixel drawn as part of a
                    // full row.
                    const pelorin::Image one(pelorin::Image::ARGB, 1, 1);
                    pelorin::storeWord(one.getBitmapDataForWriting().data, pixel(picture, x, y));
                    ASSERT_EQ(pixel(applied(one, e), 0, 0), pixel(narrow, x, y)) << x << "," << y;
                }
        }
    }
}

TEST(ColourEffects, DefaultsAndEdgeValues)
{
    const pelorin::Image opaque = seededPicture(17, 13, 3, true);
    const std::string original = testing::packedBytes(opaque);
    // Defaults that are the identity.
    EXPECT_EQ(testing::packedBytes(applied(opaque, makeEffect(EffectType::tintaraColor))), original);
    EXPECT_EQ(testing::packedBytes(applied(opaque, makeEffect(EffectType::brightnessContrast))), original);
    EXPECT_EQ(testing::packedBytes(applied(opaque, makeEffect(EffectType::rgbCurves))), original);
    EXPECT_EQ(testing::packedBytes(applied(opaque, effectWith(EffectType::invert, {0}))), original);
    Effect noLut = makeEffect(EffectType::lut);
    EXPECT_EQ(testing::packedBytes(applied(opaque, noLut)), original);
    // A path that cannot be read behaves like no path at all: the picture passes through
    // unchanged.
    noLut.text = "/nonexistent/grade.cube";
    EXPECT_EQ(testing::packedBytes(applied(opaque, noLut)), original);

    struct Case {
        const char* name;
        Effect effect;
        std::uint32_t in;
        std::uint32_t out;
    };
    // Contrast 100 has slope 3 around 127.5: 0x70 = 112 lies 15.5 below, so the result is 127.5 -
    // 46.5 = 81 = 0x51, and 144 becomes 177 = 0xB1. In the spill row green is 160 and its larger
    // neighbour is red at 138 = 0x8A, so green drops to 138. Tolerance and softness 0 still leave
    // that pixel opaque, since it is far from pure green.
    const std::vector<Case> cases{
        {"contrast 100 triples the distance from grey", effectWith(EffectType::brightnessContrast, {0, 100}),
         0xFF707F90u, 0xFF517EB1u},
        {"contrast -100 gives 127.5, stored 128", effectWith(EffectType::brightnessContrast, {0, -100}), 0xFF10E080u,
         0xFF808080u},
        {"posterize 2 splits at 127/128", effectWith(EffectType::posterize, {2}), 0xFF7F8000u, 0xFF00FF00u},
        {"invert 50 gives 127.5, stored 128", effectWith(EffectType::invert, {50}), 0xFF00FF40u, 0xFF808080u},
        {"pure green keyed out", effectWith(EffectType::chromaKey, {double(0xFF00FF00u), 25, 10, 50}), 0xFF00FF00u,
         0x00000000u},
        {"pure red kept", effectWith(EffectType::chromaKey, {double(0xFF00FF00u), 25, 10, 50}), 0xFFFF0000u,
         0xFFFF0000u},
        {"spill 100 pulls green to its larger neighbour", effectWith(EffectType::chromaKey, {double(0xFF00FF00u), 0, 0, 100}),
         0xFF8AA070u, 0xFF8A8A70u},
        {"colour past 32 bits keeps its low bits", effectWith(EffectType::tint, {4278255360.0, 4278255360.0, 100}),
         0xFF123456u, 0xFF00FF00u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pixel(applied(solid(3, 3, c.in), c.effect), 1, 1), c.out);
    }
}

TEST(ColourEffects, VignetteKeepsTheCentreAndDimsTheCornerByTheAmount)
{
    for (const double midpoint : {0.0, 50.0, 100.0}) {
        SCOPED_TRACE(midpoint);
        // Even sides put pixel (20, 15) exactly at width / 2, height / 2, where the distance is 0
        // and nothing is dimmed. Pixel (0, 0) is one half-size away on both axes, a distance of
        // sqrt(2) / 1.4142, just over 1, so it gets the full amount for each midpoint.
        const pelorin::Image out = applied(solid(40, 30, 0xFFC8C8C8u), effectWith(EffectType::vignette, {40, midpoint}));
        EXPECT_EQ(pixel(out, 20, 15), 0xFFC8C8C8u);
        // 200 x (1 - 0.4) = 120
        EXPECT_EQ(pixel(out, 0, 0), 0xFF787878u);
    }
}

TEST(ColourEffects, ColourParametersConvertWithoutOverflow)
{
    struct Case {
        double stored;
        std::uint32_t expected;
    };
    // Finite values of moderate size keep their low 32 bits: -1 wraps to all ones, and 2^33 +
    // 0x123456 loses the 2^33. Huge values, NaN and infinity take the fallback. Casting a double
    // that does not fit the integer type is undefined in C++, so the range has to be settled
    // before the cast.
    const Case cases[] = {
        {4294967295.0, 0xFFFFFFFFu},
        {4278255360.0, 0xFF00FF00u},
        {-1.0, 0xFFFFFFFFu},
        {8589934592.0 + 0x123456, 0x00123456u},
        {1e300, 0xFF00B140u},
        {-1e300, 0xFF00B140u},
        {std::numeric_limits<double>::quiet_NaN(), 0xFF00B140u},
        {std::numeric_limits<double>::infinity(), 0xFF00B140u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(colourFromDouble(c.stored, 0xFF00B140u), c.expected);
        Effect key = makeEffect(EffectType::chromaKey);
        key.params[0].value = c.stored;
        // Reading through the effect must give the same colour, here with the chroma key's own
        // default as the fallback. It equals the one passed by hand above.
        EXPECT_EQ(colourParam(key, 0), c.expected);
    }
}

TEST(ColourEffects, UniformsByEffectType)
{
    struct Case {
        const char* name;
        Effect effect;
        ColourFxU expected;
    };
    // The first group holds a code for the effect, its amount, and the picture's width and height;
    // the other two hold colours as r, g, b, a. Posterize rounds 5.5 to 6 and stops at 32, tint
    // turns 150 into 1, and flip rounds 1.6 to 2 and stops at 3. In the tint row 0x33, 0x66 and
    // 0x99 are 51, 102 and 153, which divided by 255 give 0.2, 0.4 and 0.6.
    const std::vector<Case> cases{
        {"posterize", effectWith(EffectType::posterize, {5.5}), {{1, 6, 320, 180}, {}, {}}},
        {"posterize limited", effectWith(EffectType::posterize, {90}), {{1, 32, 320, 180}, {}, {}}},
        {"posterize NaN reads its default", effectWith(EffectType::posterize, {std::nan("")}), {{1, 6, 320, 180}, {}, {}}},
        {"tint", effectWith(EffectType::tint, {double(0xFF336699u), 4294967295.0, 150}),
         {{2, 1, 320, 180}, {0.2f, 0.4f, 0.6f, 1}, {1, 1, 1, 1}}},
        {"tint colour past 32 bits", effectWith(EffectType::tint, {4278255360.0, -1.0, 25}),
         {{2, 0.25f, 320, 180}, {0, 1, 0, 1}, {1, 1, 1, 1}}},
        {"flip", effectWith(EffectType::flip, {1.6}), {{3, 2, 320, 180}, {}, {}}},
        {"flip far off", effectWith(EffectType::flip, {1e300}), {{3, 3, 320, 180}, {}, {}}},
        {"others only the size", effectWith(EffectType::invert, {50}), {{0, 0, 320, 180}, {}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(makeColourFxUniforms(c.effect, 0, 320, 180), c.expected);
    }
}

} // namespace
} // namespace lirvo
