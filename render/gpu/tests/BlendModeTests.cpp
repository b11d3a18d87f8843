/*
 * Checks compositeWithBlendMode, which blends a layer into a canvas in place, against three
 * independent judges. A numpy script and cairo work out whole pictures in another process, with a
 * small tolerance for rounding, while plainBlend gives the exact word expected for a pixel. The
 * exact tests run once for each set of processor instructions: they choose a Path, composite, and
 * reset the process-wide switches before comparing. Because the canvas is overwritten, those tests
 * build a new one for each run and work out the expected values from the words it was made of.
 * Inputs come from fixed seeds or full enumeration, so a failure repeats.
 */
#include "render/BlendModes.h"
#include "render/WideInstructions.h"
#include "render/tests/CompositorFixture.h"
#include "render/tests/LayerFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace lirvo {
namespace {

using testing::packedBytes;
using testing::pixel;
using testing::solid;

// Random premultiplied pixels, with some fully transparent and some opaque.
pelorin::Image randomPicture(int width, int height, std::uint32_t seed)
{
    // The standard fixes this generator's sequence, and plain remainders are taken in place of the
    // library's distributions, whose results may differ between implementations. A seed therefore
    // means the same picture everywhere.
    std::mt19937 random(seed);
    pelorin::Image picture(pelorin::Image::ARGB, width, height);
    const pelorin::BitmapData d = picture.getBitmapDataForWriting();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // One pixel in eight or so is fully transparent and one in eight opaque; the rest take
            // any alpha from 0 to 255.
            const int kind = int(random() % 8);
            const std::uint32_t a = kind == 0 ? 0 : kind == 1 ? 255 : random() % 256;
            std::uint32_t v = a << 24;
            // Each colour is drawn from 0 to alpha, which is what premultiplied means: at alpha
            // 100 no channel exceeds 100. At alpha 0 all three are 0.
            for (int shift = 0; shift < 24; shift += 8)
                v |= (a == 0 ? 0 : random() % (a + 1)) << shift;
            pelorin::storeWord(d.getPixelPointer(x, y), v);
        }
    return picture;
}

// The separable blend modes as W3C compositing defines them, the linear-light mix, and its general
// compositing equation with premultiplied output, in numpy.
const char* kReference = R"(
import sys, numpy as np
data = sys.stdin.buffer.read()
mode = int(data[0]); w = int.from_bytes(data[1:3], 'little'); h = int.from_bytes(data[3:5], 'little')
px = np.frombuffer(data[5:], np.uint8).astype(np.float64).reshape(2, h, w, 4)
canvas, layer = px[0], px[1]
a_s = layer[..., 3:4] / 255; a_b = canvas[..., 3:4] / 255
with np.errstate(divide='ignore', invalid='ignore'):
    Cs = np.where(a_s > 0, layer[..., :3] / 255 / a_s, 0)
    Cb = np.where(a_b > 0, canvas[..., :3] / 255 / a_b, 0)
cb = canvas[..., :3] / 255
if mode == 1: B = Cs * Cb
elif mode == 2: B = Cs + Cb - Cs * Cb
elif mode == 3: B = np.where(Cb <= 0.5, Cs * 2 * Cb, 1 - 2 * (1 - Cs) * (1 - Cb))
elif mode == 4: B = np.minimum(Cs + Cb, 1)
elif mode == 5: B = np.minimum(Cs, Cb)
elif mode == 6: B = np.maximum(Cs, Cb)
elif mode == 7: B = np.abs(Cs - Cb)
elif mode == 8:
    D = np.where(Cb <= 0.25, ((16 * Cb - 12) * Cb + 4) * Cb, np.sqrt(Cb))
    B = np.where(Cs <= 0.5, Cb - (1 - 2 * Cs) * Cb * (1 - Cb), Cb + (2 * Cs - 1) * (D - Cb))
else:
    with np.errstate(divide='ignore', invalid='ignore'):
        P = (np.maximum(Cs, 0) ** 2.2 * a_s + np.maximum(Cb, 0) ** 2.2 * (1 - a_s)) ** (1 / 2.2)
        B = np.where(a_s > 0, (P - (1 - a_s) * Cb) / a_s, 0)
colour = cb * (1 - a_s) + a_s * (1 - a_b) * Cs + a_s * a_b * B
alpha = a_b * (1 - a_s) + a_s
out = np.concatenate([colour, alpha], axis=2)
out = np.clip(np.floor(out * 255 + 0.5), 0, 255)
out = np.where(layer[..., 3:4] > 0, out, canvas)
sys.stdout.buffer.write(out.astype(np.uint8).tobytes())
)";

TEST(BlendModes, AgreeWithTheW3CFormulas)
{
    // Wider than the stretches a row is blended in.
    constexpr int w = 600, h = 24;
    for (int mode = 1; mode <= 9; ++mode) {
        SCOPED_TRACE(mode);
        // Canvases take even seeds and layers odd ones, 6 and 7 for mode 3, so no picture is used
        // twice.
        const pelorin::Image canvas = randomPicture(w, h, std::uint32_t(mode) * 2);
        const pelorin::Image layer = randomPicture(w, h, std::uint32_t(mode) * 2 + 1);
        std::string input;
        // The script reads one byte of mode, two 16-bit little-endian sizes, then the canvas and
        // the layer. The canvas has to be packed before the blend below overwrites it.
        input += char(mode);
        testing::appendRaw(input, std::uint16_t(w));
        testing::appendRaw(input, std::uint16_t(h));
        input += packedBytes(canvas) + packedBytes(layer);
        const auto reference = testing::runPython(kReference, input);
        ASSERT_EQ(reference.exitCode, 0) << reference.err;
        // Stops the test on a short answer, since the loop below indexes the script's output by
        // our own length, 600 * 24 * 4 = 57600 bytes.
        ASSERT_EQ(reference.out.size(), std::size_t(w) * h * 4);
        compositeWithBlendMode(canvas, layer, mode);
        const std::string ours = packedBytes(canvas);
        int worst = 0;
        // The cast to an unsigned byte comes first because char may be signed: 0x7F and 0x80 are
        // one step apart, but as signed values they would be 255 apart.
        for (std::size_t i = 0; i < ours.size(); ++i)
            worst = std::max(worst, std::abs(int(std::uint8_t(ours[i])) - int(std::uint8_t(reference.out[i]))));
        // One step is allowed because the script works in double precision and can round a value
        // near a half the other way.
        EXPECT_LE(worst, 1);
    }
}

// pycairo draws the same pairs with its separable operators; cairo's surfaces are premultiplied 0xAARRGGBB
// words, as ours. Add is cairo's saturating ADD, which equals our mode 4 where both pictures are opaque.
const char* kCairoJudge = R"(
import sys, cairo, numpy as np
d = sys.stdin.buffer.read()
op = {1: cairo.OPERATOR_MULTIPLY, 2: cairo.OPERATOR_SCREEN, 3: cairo.OPERATOR_OVERLAY, 4: cairo.OPERATOR_ADD,
      5: cairo.OPERATOR_DARKEN, 6: cairo.OPERATOR_LIGHTEN, 7: cairo.OPERATOR_DIFFERENCE, 8: cairo.OPERATOR_SOFT_LIGHT}[d[0]]
w = int.from_bytes(d[1:3], 'little'); h = int.from_bytes(d[3:5], 'little')
def surface(raw):
    s = cairo.ImageSurface(cairo.FORMAT_ARGB32, w, h)
    a = np.ndarray((h, s.get_stride() // 4), np.uint32, s.get_data())
    a[:, :w] = np.frombuffer(raw, np.uint32).reshape(h, w)
    s.mark_dirty()
    return s, a
canvas, out = surface(d[5:5 + w * h * 4])
layer, _ = surface(d[5 + w * h * 4:])
ctx = cairo.Context(canvas)
ctx.set_operator(op)
ctx.set_source_surface(layer, 0, 0)
ctx.paint()
canvas.flush()
sys.stdout.buffer.write(np.ascontiguousarray(out[:, :w]).tobytes())
)";

TEST(BlendModes, AgreeWithCairosOperators)
{
    constexpr int w = 48, h = 32;
    // Mode 9 is left out, as the script's table has no cairo operator for it.
    for (const int mode : {1, 2, 3, 4, 5, 6, 7, 8}) {
        // Add only on opaque pairs; the others with every alpha, half-transparent pairs among them.
        for (const bool opaque : mode == 4 ? std::vector<bool>{true} : std::vector<bool>{true, false}) {
            SCOPED_TRACE(std::to_string(mode) + (opaque ? " opaque" : " mixed"));
            // The seeds keep all pictures apart: mode 2 uses 9 and 11 for the opaque pair and 8
            // and 10 for the mixed one, and mode 3 starts at 12.
            const pelorin::Image canvas = testing::seededPicture(w, h, std::uint32_t(mode) * 4 + opaque, opaque);
            const pelorin::Image layer = testing::seededPicture(w, h, std::uint32_t(mode) * 4 + 2 + opaque, opaque);
            std::string input(1, char(mode));
            // After the mode byte the script expects the two sizes and the canvas, which
            // judgeInput supplies, and then the layer's pixels.
            input += testing::judgeInput({}, canvas) + packedBytes(layer);
            const auto reference = testing::runPython(kCairoJudge, input);
            ASSERT_EQ(reference.exitCode, 0) << reference.err;
            const pelorin::Image judge = testing::pictureFromPacked(reference.out, w, h);
            compositeWithBlendMode(canvas, layer, mode);
            const auto diff = testing::largestDifference(canvas, judge);
            // Two steps leave room for cairo's own rounding, on opaque and translucent pixels
            // alike.
            EXPECT_LE(std::max(diff.opaque, diff.translucent), 2);
            // Closeness to cairo is not enough: rounding must not lift a colour above its alpha
            // either.
            EXPECT_TRUE(testing::validPremultiplied(canvas));
        }
    }
}

// The single-precision formula every mode's bytes must equal, one channel at a time: the linear-light
// mix approximates its powers (and works out again whatever lies near a rounding boundary), and modes 0 to
// 7 are worked out in whole numbers.
std::uint32_t plainBlend(int mode, std::uint32_t dp, std::uint32_t sp)
{
    // Clamps to 0..255 and rounds halves up, so 127.5 gives 128. The comparison is written so that
    // a NaN becomes 0. The fraction is compared with 0.5 instead of adding 0.5 first, because that
    // sum can itself round: the float just below 0.5 would become 1.
    const auto byteOf = [](float v) {
        const float held = v > 0.0f ? (v < 255.0f ? v : 255.0f) : 0.0f;
        const auto whole = static_cast<std::uint32_t>(held);
        return whole + (held - float(whole) >= 0.5f ? 1u : 0u);
    };
    // A transparent layer leaves the canvas word as it is, bit for bit. This also keeps `as` above
    // zero for the divisions below.
    if ((sp >> 24) == 0)
        return dp;
    const float as = float(sp >> 24) / 255.0f, ab = float(dp >> 24) / 255.0f;
    // Turns a premultiplied byte into linear light: divides by alpha, then raises to the power
    // 2.2. Alpha 0 gives 0 instead of a division by zero.
    const auto gamma = [](std::uint32_t c, std::uint32_t alpha) {
        const float a = float(alpha) / 255.0f;
        return alpha == 0 ? 0.0f : std::pow(std::max(float(c) / 255.0f / a, 0.0f), 2.2f);
    };
    // The alpha is the same in all modes. Two pixels of alpha 128 give 0.502 * 0.498 + 0.502 =
    // 0.752, which is 191.75 and rounds to 192.
    std::uint32_t out = byteOf((ab * (1.0f - as) + as) * 255.0f) << 24;
    for (int shift = 0; shift < 24; shift += 8) {
        const std::uint32_t s = (sp >> shift) & 0xFF, d = (dp >> shift) & 0xFF;
        // `cs` and `cb` are the colours with alpha divided out, while `cbp` stays premultiplied
        // for the final sum. A colour byte above its alpha gives a value above 1, which is not
        // clamped here.
        const float cs = float(s) / 255.0f / as, cbp = float(d) / 255.0f;
        const float cb = ab > 0.0f ? cbp / ab : 0.0f;
        // Mode 0 keeps this value, and the sum below then reduces to the layer drawn normally over
        // the canvas.
        float b = cs;
        switch (mode) {
        case 1: b = cs * cb; break;
        case 2: b = cs + cb - cs * cb; break;
        // The canvas decides the branch. At cb = 0.5 both sides give cs, so it makes no difference
        // to the formula that the numpy script puts that point in the other one.
        case 3: b = cb < 0.5f ? 2.0f * cs * cb : 1.0f - 2.0f * (1.0f - cs) * (1.0f - cb); break;
        case 4: b = std::min(cs + cb, 1.0f); break;
        case 5: b = std::min(cs, cb); break;
        case 6: b = std::max(cs, cb); break;
        case 7: b = std::abs(cs - cb); break;
        case 8:
            if (cs < 0.5f) {
                b = cb - (1.0f - 2.0f * cs) * cb * (1.0f - cb);
            } else {
                // The two curves meet at cb = 0.25, where both give 0.5: ((4 - 12) * 0.25 + 4) *
                // 0.25 and the square root of 0.25.
                const float k = cb < 0.25f ? ((16.0f * cb - 12.0f) * cb + 4.0f) * cb : std::sqrt(cb);
                b = cb + (2.0f * cs - 1.0f) * (k - cb);
            }
            break;
        // `p` is the mix of both colours in linear light, brought back by the inverse power. `b`
        // is then solved from it so that the sum below, over an opaque canvas, comes out as
        // exactly p: (1 - as) * cb + as * b = p.
        case 9: {
            const float p = std::pow(gamma(s, sp >> 24) * as + gamma(d, dp >> 24) * (1.0f - as), 1.0f / 2.2f);
            b = (p - (1.0f - as) * cb) / as;
            break;
        }
        default: break;
        }
        // Three parts add up: the canvas where the layer does not cover, the layer where there is
        // no canvas, and the blend where both are. For opaque white multiplied over an opaque 153,
        // only the last remains, 1 * 1 * 0.6, and the byte is 153 again.
        out |= byteOf((cbp * (1.0f - as) + as * (1.0f - ab) * cs + as * ab * b) * 255.0f) << shift;
    }
    return out;
}

// The ways through a row: the baseline processor's, AVX2 alone, and AVX2 with AVX-512 where present.
struct Path {
    const char* name;
    bool wide, avx512;

    // Sets both switches for the whole process, and they hold until the next choose(), so a caller
    // pairs it with reset() straight after the blend.
    void choose() const
    {
        allowWideEffectInstructions(wide);
        allowAvx512EffectInstructions(avx512);
    }
    // Allows everything again, so one path's limits do not carry over into later tests.
    static void reset() { Path{"", true, true}.choose(); }
};
// The middle entry forbids AVX-512 so that the AVX2 code is also run on processors that have both.
constexpr Path kPaths[] = {{"baseline", false, false}, {"AVX2", true, false}, {"AVX-512", true, true}};

// Every mode against its plain formula, on every pair of alphas, once with colours within alpha and once
// with colours past it (whose unpremultiplied values exceed 1), along every path.
TEST(BlendModes, GiveTheBytesOfThePlainFormula)
{
    constexpr int kWidth = 600; // wider than the stretches a row is blended in, and no multiple of the lanes
    for (const bool withinAlpha : {true, false}) {
        std::mt19937 random(withinAlpha ? 5 : 6);
        std::vector<std::uint32_t> canvasWords, layerWords;
        for (std::uint32_t y = 0; y < 256; ++y)
            for (std::uint32_t x = 0; x < std::uint32_t(kWidth); ++x) {
                // Past its alpha a colour can be far out of range: 200 at alpha 10 is 20 once
                // alpha is divided out.
                const auto colour = [&](std::uint32_t a) {
                    std::uint32_t v = a << 24;
                    for (int shift = 0; shift < 24; shift += 8)
                        v |= (withinAlpha ? random() % (a + 1) : random() % 256) << shift;
                    return v;
                };
                // Opaque canvas pixels among the others too, since runs of them take paths of their own.
                canvasWords.push_back(colour(x % 11 == 0 ? 255 : y));
                // The row gives the canvas alpha and the column the layer alpha. Each layer alpha
                // comes up at least twice in 600 columns, 256 apart, and since 256 is no multiple
                // of 11 the opaque columns above cannot take both. So every pair of alphas still
                // occurs.
                layerWords.push_back(colour(x % 256));
            }
        const auto pictureOf = [&](const std::vector<std::uint32_t>& words) {
            pelorin::Image picture(pelorin::Image::ARGB, kWidth, 256);
            for (int y = 0; y < 256; ++y)
                for (int x = 0; x < kWidth; ++x)
                    pelorin::storeWord(picture.getBitmapDataForWriting().getPixelPointer(x, y),
                                       words[std::size_t(y) * kWidth + std::size_t(x)]);
            return picture;
        };
        const pelorin::Image layer = pictureOf(layerWords);
        // Mode 0, which the two outside judges do not cover, is checked here as well.
        for (int mode = 0; mode <= 9; ++mode)
            for (const Path path : kPaths) {
                SCOPED_TRACE(std::to_string(mode) + (withinAlpha ? " within alpha" : " past alpha") + ", " + path.name);
                path.choose();
                // Built again for each run, because the blend before it has changed its pixels;
                // the expected values come from `canvasWords`, which stays untouched.
                const pelorin::Image canvas = pictureOf(canvasWords);
                compositeWithBlendMode(canvas, layer, mode);
                Path::reset();
                int wrong = 0;
                for (int y = 0; y < 256; ++y)
                    for (int x = 0; x < kWidth; ++x) {
                        const std::size_t i = std::size_t(y) * kWidth + std::size_t(x);
                        const std::uint32_t expected = plainBlend(mode, canvasWords[i], layerWords[i]);
                        // The count goes up on a mismatch alone, and the first five are printed in
                        // full. The check after the loops reports the total without flooding the
                        // log.
                        if (pixel(canvas, x, y) != expected && ++wrong <= 5)
                            ADD_FAILURE() << x << "," << y << ": " << std::hex << pixel(canvas, x, y) << " not "
                                          << expected;
                    }
                EXPECT_EQ(wrong, 0);
            }
    }
}

// Add over an opaque canvas takes a path of its own: every layer colour at every alpha over every canvas colour.
TEST(BlendModes, AddOverAnOpaqueCanvasGivesThePlainFormulasBytes)
{
    constexpr int kGroups = 86; // three canvas colours a pixel cover 0..255 in 86 pixels
    // 256 layer colours, each over 86 pixels of canvas colours, make 22016 columns. The 256 rows
    // are the layer's alphas.
    constexpr int kWidth = 256 * kGroups;
    // The same byte goes into all three channels, so each meets a different canvas colour. At x =
    // 860 and y = 100 the word is 0x640A0A0A. Colours above their alpha are included, since x and
    // y are independent.
    const auto layerWord = [](int x, int y) {
        const auto s = std::uint32_t(x / kGroups);
        return std::uint32_t(y) << 24 | s << 16 | s << 8 | s;
    };
    const auto canvasWord = [](int x) {
        // Pixel 0 of a group holds 0, 1 and 2, and pixel 85 would hold 255, 256 and 257. The
        // minimum keeps the last two at 255 so that they do not spill into the neighbouring
        // channel.
        const auto c = std::uint32_t(x % kGroups) * 3;
        return 0xFF000000u | std::min(c, 255u) << 16 | std::min(c + 1, 255u) << 8 | std::min(c + 2, 255u);
    };
    pelorin::Image layer(pelorin::Image::ARGB, kWidth, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < kWidth; ++x)
            pelorin::storeWord(layer.getBitmapDataForWriting().getPixelPointer(x, y), layerWord(x, y));
    for (const Path path : kPaths) {
        SCOPED_TRACE(path.name);
        pelorin::Image canvas(pelorin::Image::ARGB, kWidth, 256);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < kWidth; ++x)
                pelorin::storeWord(canvas.getBitmapDataForWriting().getPixelPointer(x, y), canvasWord(x));
        path.choose();
        compositeWithBlendMode(canvas, layer, 4);
        Path::reset();
        int wrong = 0;
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < kWidth; ++x) {
                // Worked out from the two formulas for the words, as the canvas picture no longer
                // holds its old colours.
                const std::uint32_t expected = plainBlend(4, canvasWord(x), layerWord(x, y));
                if (pixel(canvas, x, y) != expected && ++wrong <= 5)
                    ADD_FAILURE() << x << "," << y << ": " << std::hex << pixel(canvas, x, y) << " not " << expected;
            }
        EXPECT_EQ(wrong, 0);
    }
}

// The linear-light mix over an opaque canvas takes a path of its own with an approximate power: every layer
// colour within its alpha, at every alpha, over every canvas colour, three pairs a pixel.
TEST(BlendModes, LinearLightOverAnOpaqueCanvasGivesThePlainFormulasBytes)
{
    std::vector<std::uint32_t> layerWords, canvasWords;
    std::uint32_t layer = 0, canvas = 0xFF000000u;
    int channel = 0;
    // Alpha 0 is left out, since such a layer pixel changes nothing. The colours stop at the
    // alpha, so all layer pixels here are valid premultiplied ones.
    for (std::uint32_t a = 1; a < 256; ++a) {
        for (std::uint32_t s = 0; s <= a; ++s)
            for (std::uint32_t d = 0; d < 256; ++d) {
                layer |= s << (8 * channel);
                canvas |= d << (8 * channel);
                // Three pairs fill the blue, green and red bytes in turn, and then the pixel is
                // stored and both words start afresh. This cuts the 8,421,120 pairs to about 2.8
                // million pixels.
                if (++channel == 3) {
                    layerWords.push_back(a << 24 | layer);
                    canvasWords.push_back(canvas);
                    layer = 0;
                    canvas = 0xFF000000u;
                    channel = 0;
                }
            }
        // Alpha 1 has 2 * 256 = 512 pairs, which fill 170 pixels and leave two over. They go into
        // a 171st, whose red stays 0 over 0.
        if (channel != 0) { // no pixel mixes two alphas
            layerWords.push_back(a << 24 | layer);
            canvasWords.push_back(canvas);
            layer = 0;
            canvas = 0xFF000000u;
            channel = 0;
        }
    }
    constexpr int kWidth = 4096;
    // Rounds up so that the last, partly filled row is kept: the 2,807,125 pixels need 686 rows.
    const int height = int((layerWords.size() + kWidth - 1) / kWidth);
    // The rest of the last row is opaque black over opaque black. It is compared like the other
    // pixels, since its expected words are worked out in the same way.
    layerWords.resize(std::size_t(kWidth) * std::size_t(height), 0xFF000000u);
    canvasWords.resize(layerWords.size(), 0xFF000000u);
    const auto pictureOf = [&](const std::vector<std::uint32_t>& words) {
        pelorin::Image picture(pelorin::Image::ARGB, kWidth, height);
        const pelorin::BitmapData data = picture.getBitmapDataForWriting();
        // Copies row by row through the line pointers, so that it does not depend on how far apart
        // the picture's rows lie in memory.
        for (int y = 0; y < height; ++y)
            std::memcpy(data.getLinePointer(y), words.data() + std::size_t(y) * kWidth, kWidth * 4);
        return picture;
    };
    // Worked out once and shared by all three paths, as the powers in mode 9 are slow over
    // millions of pixels.
    std::vector<std::uint32_t> expected(layerWords.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        expected[i] = plainBlend(9, canvasWords[i], layerWords[i]);
    const pelorin::Image layerPicture = pictureOf(layerWords);
    for (const Path path : kPaths) {
        SCOPED_TRACE(path.name);
        const pelorin::Image canvasPicture = pictureOf(canvasWords);
        path.choose();
        compositeWithBlendMode(canvasPicture, layerPicture, 9);
        Path::reset();
        int wrong = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const std::size_t i = std::size_t(y) * kWidth + std::size_t(x);
                // Prints the two input words instead of the position, since they are what is
                // needed to repeat a failing pixel by hand.
                if (pixel(canvasPicture, x, y) != expected[i] && ++wrong <= 5)
                    ADD_FAILURE() << std::hex << layerWords[i] << " over " << canvasWords[i] << ": "
                                  << pixel(canvasPicture, x, y) << " not " << expected[i];
            }
        EXPECT_EQ(wrong, 0);
    }
}

// Rows where runs over an opaque canvas, which the wide paths take many pixels at a time, alternate with runs
// over a canvas with alpha and with layer colours past their alphas, at boundaries off the steps.
TEST(BlendModes, RunsOverOpaqueAndTranslucentCanvasesJoinUp)
{
    constexpr int kWidth = 1003, kHeight = 6;
    std::mt19937 random(9);
    std::vector<std::uint32_t> canvasWords, layerWords;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // Runs are 23 pixels long in row 0 and 53 in row 5, and each row starts at a different
            // point within its run. Row 0 is opaque for x = 0 to 22 and row 1 for x = 0 to 21, so
            // the changes fall at many offsets within a wide step.
            const bool opaqueRun = (x + 7 * y) / (23 + 6 * y) % 2 == 0;
            const std::uint32_t b = opaqueRun ? 255 : random() % 256, a = random() % 256;
            std::uint32_t canvas = b << 24, layer = a << 24;
            for (int shift = 0; shift < 24; shift += 8) {
                canvas |= (random() % (b + 1)) << shift;
                // Column 5 and each 97th after it may hold a layer colour above its alpha, so such
                // pixels turn up singly within both kinds of run.
                layer |= (x % 97 == 5 ? random() % 256 : random() % (a + 1)) << shift;
            }
            canvasWords.push_back(canvas);
            layerWords.push_back(layer);
        }
    const auto pictureOf = [&](const std::vector<std::uint32_t>& words) {
        pelorin::Image picture(pelorin::Image::ARGB, kWidth, kHeight);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                pelorin::storeWord(picture.getBitmapDataForWriting().getPixelPointer(x, y),
                                   words[std::size_t(y) * kWidth + std::size_t(x)]);
        return picture;
    };
    const pelorin::Image layer = pictureOf(layerWords);
    // Add and the linear-light mix are the two modes whose opaque-canvas paths have tests of their
    // own above; here those paths have to hand over to the general one and back.
    for (const int mode : {4, 9})
        for (const Path path : kPaths) {
            SCOPED_TRACE(std::to_string(mode) + ", " + path.name);
            const pelorin::Image canvas = pictureOf(canvasWords);
            path.choose();
            compositeWithBlendMode(canvas, layer, mode);
            Path::reset();
            int wrong = 0;
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    const std::size_t i = std::size_t(y) * kWidth + std::size_t(x);
                    const std::uint32_t expected = plainBlend(mode, canvasWords[i], layerWords[i]);
                    if (pixel(canvas, x, y) != expected && ++wrong <= 5)
                        ADD_FAILURE() << x << "," << y << ": " << std::hex << pixel(canvas, x, y) << " not " << expected;
                }
            EXPECT_EQ(wrong, 0);
        }
}

TEST(BlendModes, EdgeCases)
{
    // Multiply with opaque white, and Difference of a picture with itself.
    const pelorin::Image canvas = solid(4, 4, 0xFF336699);
    // White is 1 in each channel, so multiplying leaves the colour alone. The canvas is changed in
    // place, and the next step relies on it still being 0xFF336699.
    compositeWithBlendMode(canvas, solid(4, 4, 0xFFFFFFFF), 1);
    EXPECT_EQ(pixel(canvas, 1, 1), 0xFF336699u);
    compositeWithBlendMode(canvas, solid(4, 4, 0xFF336699), 7);
    // The colours cancel to 0, but alpha follows the usual formula and stays 255, so the result is
    // opaque black and not a transparent pixel.
    EXPECT_EQ(pixel(canvas, 1, 1), 0xFF000000u);
    // A half-transparent pixel over a transparent canvas is itself in every mode.
    for (int mode = 1; mode <= 9; ++mode) {
        // A canvas of alpha 0 drops both its own part and the blended part from the sum. What is
        // left is as * cs, the layer's own premultiplied colour, in whichever mode.
        const pelorin::Image empty(pelorin::Image::ARGB, 2, 2);
        const pelorin::Image half = solid(2, 2, 0x80C04020);
        compositeWithBlendMode(empty, half, mode);
        EXPECT_EQ(pixel(empty, 0, 0), pixel(half, 0, 0)) << mode;
    }
    // The linear-light mix of an opaque layer gives the layer.
    const pelorin::Image under = solid(2, 2, 0xFF102030);
    // With as = 1 the canvas has no weight in the mix, and raising to 2.2 and back has to return
    // the same bytes.
    compositeWithBlendMode(under, solid(2, 2, 0xFFC08040), 9);
    EXPECT_EQ(pixel(under, 0, 0), 0xFFC08040u);
    // Different sizes: only the common top-left area changes; a transparent layer changes nothing.
    const pelorin::Image big = solid(4, 4, 0xFF808080);
    // The layer covers columns 0 and 1 and rows 0 to 2. The three checks look at its last corner,
    // the pixel to the right of it and the pixel below it.
    compositeWithBlendMode(big, solid(2, 3, 0xFF000000), 1);
    EXPECT_EQ(pixel(big, 1, 2), 0xFF000000u);
    EXPECT_EQ(pixel(big, 2, 2), 0xFF808080u);
    EXPECT_EQ(pixel(big, 1, 3), 0xFF808080u);
    // A picture of the full size but with alpha 0 throughout, so the pixels are visited and must
    // come out unchanged.
    compositeWithBlendMode(big, pelorin::Image(pelorin::Image::ARGB, 4, 4), 2);
    EXPECT_EQ(pixel(big, 3, 3), 0xFF808080u);
    compositeWithBlendMode(big, pelorin::Image(), 2); // no picture: nothing
}

} // namespace
} // namespace lirvo
