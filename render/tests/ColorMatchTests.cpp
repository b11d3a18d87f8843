/*
 * Checks the colour curves that carry one picture's channel distributions onto another's. Pictures
 * generated by ffmpeg are graded by ffmpeg, and the graded result serves as the reference for
 * colorMatchCurves. The curves are then judged twice: point by point against a numpy script, and
 * by their effect, applying them to the current picture and comparing its quantiles with those of
 * the reference. Small synthetic pictures cover uniform channels, identical inputs and images that
 * cannot be matched.
 */
#include "render/ColorMatch.h"

#include "render/tests/ColourTestHelpers.h"
#include "testsupport/Process.h"
#include "testsupport/TestPaths.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <random>
#include <string>

namespace lirvo {
namespace {

using pelorin::Image;

// Expects at least width x height x 3 bytes in rows without padding, and does not check the length
// itself. The result is fully opaque.
Image argbFrom(const std::string& rgb, int width, int height)
{
    Image image(Image::ARGB, width, height);
    const pelorin::BitmapData bits = image.getBitmapDataForWriting();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::size_t i = (std::size_t(y) * width + x) * 3;
            // Each char passes through uint8_t first. Where char is signed, a byte such as 0x80
            // would otherwise widen to 0xFFFFFF80 and overwrite the channels above it.
            pelorin::storeWord(bits.getPixelPointer(x, y),
                               0xFF000000u | std::uint32_t(std::uint8_t(rgb[i])) << 16
                                   | std::uint32_t(std::uint8_t(rgb[i + 1])) << 8 | std::uint8_t(rgb[i + 2]));
        }
    return image;
}

// The quantile and curve rules written out in numpy, on the same RGB bytes.
constexpr const char* kMatchScript = R"(
import sys, numpy as np
cur = np.frombuffer(bytes.fromhex(sys.stdin.readline().strip()), np.uint8).reshape(-1, 3)
ref = np.frombuffer(bytes.fromhex(sys.stdin.readline().strip()), np.uint8).reshape(-1, 3)
def quantile(h, q):
    total = h.sum()
    if total <= 0: return q
    run = np.cumsum(h); need = q*total
    hit = np.nonzero(run >= need)[0]
    if not len(hit): return 1.0
    b = hit[0]; before = run[b] - h[b]
    return (b + ((need - before)/h[b] if h[b] > 0 else 0))/256
for c in range(3):
    hc = np.bincount(cur[:, c], minlength=256).astype(float)
    hr = np.bincount(ref[:, c], minlength=256).astype(float)
    pts = []
    for q in (0.02, 0.1, 0.25, 0.5, 0.75, 0.9, 0.98):
        x, y = quantile(hc, q), quantile(hr, q)
        if pts and x <= pts[-1][0] + 0.02: continue
        pts.append((x, max(pts[-1][1] if pts else 0.0, y)))
    if len(pts) >= 2:
        (x0, y0), (x1, y1) = pts[0], pts[1]
        if x0 > 0.02: pts.insert(0, (0.0, min(max(y0 - (y1 - y0)/max(x1 - x0, 0.02)*x0, 0), y0)))
        (xm, ym), (xn, yn) = pts[-2], pts[-1]
        if xn < 0.98: pts.append((1.0, min(max(yn + (yn - ym)/max(xn - xm, 0.02)*(1 - xn), yn), 1)))
    else:
        l, h = quantile(hc, 0.5), quantile(hr, 0.5)
        pts = [(0, 0), (l, h), (1, 1)] if 0.02 < l < 0.98 else [(0, 0), (1, 1)]
    print(' '.join('%r %r' % (float(np.float32(x)), float(np.float32(y))) for x, y in pts))
)";

// Applies the curves to the 8-bit picture as the CPU chain does and returns each channel's 10 % to 90 %
// quantiles, as levels.
std::array<std::array<double, 9>, 3> quantileLevels(const std::string& rgb, const CurveSet* curves)
{
    // Null curves mean the identity table, so the reference goes through the same rounding and
    // counting as the matched picture. The table holds 256 floats for red, then green, then blue.
    const CurvesTable table = curves ? curvesTable(*curves) : curvesTable(CurveSet());
    std::array<std::array<double, 9>, 3> out{};
    for (std::size_t c = 0; c < 3; ++c) {
        ChannelHistogram h{};
        for (std::size_t i = c; i < rgb.size(); i += 3) {
            const float v = table[c * 256 + std::uint8_t(rgb[i])];
            // The index relies on table values within 0..1. A value of 0.5 gives 127.5, which
            // lround turns into level 128.
            h[std::size_t(std::lround(v * 255.0f))] += 1;
        }
        for (std::size_t k = 0; k < 9; ++k)
            out[c][k] = histogramQuantile(h, 0.1 * double(k + 1)) * 256.0;
    }
    return out;
}

TEST(ColorMatchTest, FfmpegGradedReferencesAreMatched)
{
    if (!testing::programAvailable("ffmpeg"))
        GTEST_SKIP() << "ffmpeg missing";
    struct Case {
        const char* source;
        const char* grade;
    } cases[] = {
        {"testsrc2=s=384x216", "curves=preset=vintage"},
        {"mandelbrot=s=384x216", "lutrgb=r='clipval*0.8+20':g='pow(val/255,1.4)*255':b='val*0.9'"},
        // Fixed ends and colours: the seed alone does not make this source repeat.
        {"gradients=s=384x216:c0=0x203040:c1=0xe0c080:x0=0:y0=0:x1=383:y1=215:seed=7", "curves=preset=vintage"},
        {"testsrc2=s=384x216", "lutrgb=r='255-(255-val)*0.7':b='val*0.75+30'"},
    };
    for (const Case& c : cases) {
        // The grade runs on the very frame we match, since some sources differ from run to run.
        const std::string current = colourtest::ffmpegRgb(c.source, "");
        const auto graded = testing::runProcess({"ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s",
                                                 "384x216", "-i", "-", "-vf", c.grade, "-f", "rawvideo", "-pix_fmt",
                                                 "rgb24", "-"},
                                                current);
        ASSERT_EQ(graded.exitCode, 0) << graded.err;
        const std::string& reference = graded.out;
        // 384 x 216 pixels make 248832 bytes. Both sizes are settled before argbFrom, which would
        // read past the end of a short string.
        ASSERT_EQ(current.size(), 384u * 216u * 3u) << c.source;
        ASSERT_EQ(reference.size(), current.size()) << c.source;
        const CurveSet curves = colorMatchCurves(argbFrom(current, 384, 216), argbFrom(reference, 384, 216));
        EXPECT_TRUE(curves.master == CurveSet().master);

        // The script reads the current picture from the first line and the reference from the
        // second; swapping them would yield the inverse mapping. It prints one line for each
        // channel in the order red, green, blue, with x and y alternating.
        const auto run = testing::runProcess({testing::python3(), "-c", kMatchScript},
                                             colourtest::hexOf(current) + "\n" + colourtest::hexOf(reference) + "\n");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const auto lines = testing::splitLines(run.out);
        ASSERT_EQ(lines.size(), 3u);
        const Curve* ours[] = {&curves.red, &curves.green, &curves.blue};
        for (std::size_t ch = 0; ch < 3; ++ch) {
            const std::vector<double> expected = colourtest::parseNumbers(lines[ch]);
            // The counts must agree before the loop indexes expected[2 * k + 1]. They differ from
            // channel to channel, since points closer than 0.02 in x are dropped and end points
            // are added where needed.
            ASSERT_EQ(expected.size(), ours[ch]->size() * 2) << c.source << " " << c.grade << " channel " << ch;
            for (std::size_t k = 0; k < ours[ch]->size(); ++k) {
                EXPECT_NEAR((*ours[ch])[k].x, expected[2 * k], 1e-6);
                EXPECT_NEAR((*ours[ch])[k].y, expected[2 * k + 1], 1e-6);
            }
        }

        // The curve is built from the 2, 10, 25, 50, 75, 90 and 98 % quantiles, so checks such as
        // 20 % or 40 % fall between its points. That interpolation, together with rounding to
        // levels, is why a few levels of difference are allowed.
        const auto matched = quantileLevels(current, &curves);
        const auto goal = quantileLevels(reference, nullptr);
        for (std::size_t ch = 0; ch < 3; ++ch)
            for (std::size_t k = 0; k < 9; ++k)
                EXPECT_NEAR(matched[ch][k], goal[ch][k], 4.0)
                    << c.source << " " << c.grade << " channel " << ch << " quantile " << (k + 1) * 10;
    }
}

TEST(ColorMatchTest, EdgeCases)
{
    std::mt19937 rng(1);
    std::string noise(64 * 32 * 3, '\0');
    for (char& ch : noise)
        ch = char(rng() & 255);
    const Image picture = argbFrom(noise, 64, 32);
    const CurveSet same = colorMatchCurves(picture, picture);
    for (const Curve* curve : {&same.red, &same.green, &same.blue}) {
        // The seven quantiles of even noise lie well over 0.02 apart, so none is dropped; end
        // points may add to the count.
        EXPECT_GE(curve->size(), 7u);
        for (const CurvePoint& p : *curve)
            EXPECT_FLOAT_EQ(p.x, p.y);
    }

    // A uniform channel falls back on the median rule inside 5..250 and stays identity outside.
    for (const int level : {3, 5, 128, 250, 252}) {
        std::string flat = noise;
        // Stepping by three from zero changes red alone; green and blue keep their noise.
        for (std::size_t i = 0; i < flat.size(); i += 3)
            flat[i] = char(level);
        const CurveSet curves = colorMatchCurves(argbFrom(flat, 64, 32), picture);
        if (level >= 5 && level <= 250) {
            ASSERT_EQ(curves.red.size(), 3u) << level;
            EXPECT_FLOAT_EQ(curves.red[1].x, float((level + 0.5) / 256.0)) << level;
        } else {
            EXPECT_EQ(curves.red, CurveSet().red) << level;
        }
    }

    // A reference that falls where the current picture rises still gives a curve that never falls.
    std::string inverted = noise;
    for (char& ch : inverted)
        ch = char(255 - std::uint8_t(ch));
    std::string ramp(256 * 3, '\0');
    for (int i = 0; i < 256; ++i)
        ramp[std::size_t(i) * 3] = ramp[std::size_t(i) * 3 + 1] = ramp[std::size_t(i) * 3 + 2] = char(i);
    std::string falling(256 * 3, '\0');
    // Half of the red values are 10 and the other half spread over 200..231, four of each. The
    // median therefore maps to 11/256 and the 75 % quantile to 216/256, a steep climb between
    // neighbouring points.
    for (int i = 0; i < 256; ++i)
        falling[std::size_t(i) * 3] = char(i < 128 ? 200 + i / 4 : 10);
    const CurveSet monotone = colorMatchCurves(argbFrom(ramp, 256, 1), argbFrom(falling, 256, 1));
    for (std::size_t k = 1; k < monotone.red.size(); ++k)
        EXPECT_GE(monotone.red[k].y, monotone.red[k - 1].y);

    // A null picture or an unsuitable pixel format, on either side, gives the default curves.
    EXPECT_EQ(colorMatchCurves(Image(), picture), CurveSet());
    EXPECT_EQ(colorMatchCurves(picture, Image(Image::RGB, 8, 8)), CurveSet());
    EXPECT_EQ(colorMatchCurves(Image(Image::SingleChannel, 8, 8), picture), CurveSet());
}

} // namespace
} // namespace lirvo
