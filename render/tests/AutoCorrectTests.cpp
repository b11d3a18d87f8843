/*
 * Checks the automatic tone and white balance proposals on random pixels, on made-up pixel lists
 * and on pictures that ffmpeg generates. toneStatistics is held against the same arithmetic in
 * numpy, and then serves in turn to measure whether a proposal from autoCorrect brings a frame
 * nearer its targets. White balance is judged by applying the proposed gains to the picture with
 * the cast. The tests that need ffmpeg are skipped when it is not there; the one against numpy
 * fails if Python cannot run.
 */
#include "render/AutoCorrect.h"

#include "render/Tintara.h"
#include "render/tests/ColourTestHelpers.h"

#include "testsupport/Process.h"
#include "testsupport/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <random>
#include <string>

namespace lirvo {
namespace {

// Takes the bytes three at a time as red, green and blue. Bytes left over at the end are dropped:
// 7 bytes give two pixels.
std::vector<RgbPixel> pixelsOf(const std::string& bytes)
{
    std::vector<RgbPixel> out;
    for (std::size_t i = 0; i + 2 < bytes.size(); i += 3)
        out.push_back({std::uint8_t(bytes[i]), std::uint8_t(bytes[i + 1]), std::uint8_t(bytes[i + 2])});
    return out;
}

std::vector<RgbPixel> ffmpegFrame(const std::string& source, const std::string& filters)
{
    return pixelsOf(colourtest::ffmpegRgb(source, filters));
}

// The effect's own per-pixel tone arithmetic in numpy float32, then the histogram percentiles.
constexpr const char* kStatsScript = R"(
import sys, numpy as np
f = np.float32
lines = sys.stdin.read().split('\n')
out = []
i = 0
while i < len(lines) and lines[i]:
    e, c, hl, sh, wh, bl, T, t = [float(x) for x in lines[i].split()]
    px = np.frombuffer(bytes.fromhex(lines[i + 1]), np.uint8).reshape(-1, 3).astype(np.float64) / 255
    i += 2
    T /= 100; t /= 100
    gain = np.array([1 + 0.25*T + 0.05*t, 1 - 0.2*t, 1 - 0.25*T + 0.05*t])
    x = px * 2**e * gain
    x = 0.5 + (x - 0.5) * (1 + c/100)
    if sh: x = x + sh/100*0.35*np.clip(1 - 2*x, 0, 1)**2
    if hl: x = x + hl/100*0.35*np.clip(2*x - 1, 0, 1)**2
    x = np.clip(x, 0, 1)
    if wh: x = x + wh/100*0.25*x*x*(1 - 0.5*x)
    if bl: x = x + bl/100*0.2*(1 - x)**3
    x = np.clip(x, 0, 1).astype(f)
    l = f(0.2126)*x[:, 0] + f(0.7152)*x[:, 1] + f(0.0722)*x[:, 2]
    bins = np.clip((l*f(1023) + f(0.5)).astype(int), 0, 1023)
    cum = np.cumsum(np.bincount(bins, minlength=1024))
    ps = []
    for q in (0.005, 0.1, 0.5, 0.9, 0.995):
        hit = np.nonzero(cum >= q*len(px))[0]
        ps.append(hit[0]/1023 if len(hit) else 1.0)
    out.append(' '.join(repr(p) for p in ps))
print('\n'.join(out))
)";

// Sends all 12 sets to one Python process, two lines a set: eight settings, then the pixels in
// hex. Round 0 keeps the neutral correction.
TEST(AutoToneTest, StatisticsMatchTheEffectsArithmeticWithinOneBin)
{
    std::mt19937 rng(2);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::string input;
    std::vector<ToneStats> ours;
    for (int round = 0; round < 12; ++round) {
        std::vector<RgbPixel> pixels(3000);
        for (RgbPixel& p : pixels)
            p = {std::uint8_t(byte(rng)), std::uint8_t(byte(rng) / 2), std::uint8_t(byte(rng))};
        AutoCorrection a;
        if (round > 0) {
            a.exposure = unit(rng) * 4 - 2;
            a.contrast = unit(rng) * 120 - 40;
            // The remainders switch single settings off in some rounds, so the arithmetic is also
            // compared with a setting at zero: round 6 has no highlights and no whites, but has
            // shadows and blacks.
            a.highlights = round % 3 ? unit(rng) * 100 - 60 : 0;
            a.shadows = round % 4 ? unit(rng) * 100 - 40 : 0;
            a.whites = round % 2 ? unit(rng) * 110 - 50 : 0;
            a.blacks = round % 5 ? unit(rng) * 100 - 60 : 0;
            a.temperature = unit(rng) * 140 - 70;
            a.tint = unit(rng) * 100 - 50;
        }
        // The script unpacks the numbers in this very order, so both lists have to change
        // together.
        for (double v : {a.exposure, a.contrast, a.highlights, a.shadows, a.whites, a.blacks, a.temperature, a.tint})
            input += colourtest::numberText(v) + " ";
        input += "\n";
        // Reads the pixels as plain bytes, which needs RgbPixel to be exactly three bytes in the
        // order r, g, b.
        input += colourtest::hexOf(std::string_view(reinterpret_cast<const char*>(pixels.data()), pixels.size() * 3));
        input += "\n";
        ours.push_back(toneStatistics(pixels, a));
    }
    const auto run = testing::runProcess({testing::python3(), "-c", kStatsScript}, input);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto lines = testing::splitLines(run.out);
    ASSERT_EQ(lines.size(), ours.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const char* p = lines[i].data();
        const char* end = p + lines[i].size();
        for (std::size_t k = 0; k < 5; ++k) {
            double expected = 0;
            // Parsing stops at the blank after a number, and + 1 steps over it to the next one.
            p = std::from_chars(p, end, expected).ptr + 1;
            // One bin of 1023 is allowed, as rounding can put a pixel on the other side of a bin's
            // edge. With 3000 pixels the lowest percentile is the bin where the running count
            // reaches 15.
            EXPECT_NEAR(ours[i].percentiles[k], expected, 1.0 / 1023 + 1e-9) << "set " << i << " percentile " << k;
        }
    }
}

TEST(AutoWhiteBalanceTest, CastsOfColourBarsGiveTheirCorrection)
{
    if (!testing::programAvailable("ffmpeg"))
        GTEST_SKIP() << "ffmpeg missing";
    const std::string bars = "smptehdbars=s=240x135";
    // Only a negative temperatureSign adds a check of its own; the blue cast is held by its exact
    // 70.
    struct Case {
        const char* name;
        const char* mixer;
        double temperature; // NaN: only the sign is asked for
        double tint;
        int temperatureSign;
    } cases[] = {
        {"blue cast", "colorchannelmixer=rr=0.8:bb=1.2", 70, NAN, 1},
        {"green cast", "colorchannelmixer=gg=1.2", NAN, 50, 0},
        {"warm cast", "colorchannelmixer=rr=1.2:bb=0.8", NAN, NAN, -1},
        {"neutral", "", 0, 0, 0},
    };
    for (const Case& c : cases) {
        const auto pixels = ffmpegFrame(bars, c.mixer);
        ASSERT_EQ(pixels.size(), 240u * 135u) << c.name;
        const AutoCorrection a = autoCorrect(pixels, kAutoWhiteBalance);
        EXPECT_EQ(a.valid, 1) << c.name;
        if (!std::isnan(c.temperature)) {
            EXPECT_EQ(a.temperature, c.temperature) << c.name;
        }
        if (!std::isnan(c.tint)) {
            EXPECT_EQ(a.tint, c.tint) << c.name;
        }
        if (c.temperatureSign < 0) {
            EXPECT_LT(a.temperature, 0) << c.name;
        }
        // The proposal's gains at least halve the channel spread of the patches that were grey before the cast.
        const auto original = ffmpegFrame(bars, "");
        // By the gains in kStatsScript, a grey of 100 under the blue cast is 80, 100, 120;
        // temperature 70 with tint 0 makes that 94, 100, 99, so the spread falls from 40 to 6.
        const std::array<double, 3> gains = whiteBalanceGains(a.temperature / 100.0, a.tint / 100.0);
        double before = 0.0, after = 0.0;
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            const RgbPixel& o = original[i];
            // Picks the greys by the picture without the cast, pixel for pixel at the same place.
            // The limit of 200 keeps a channel raised by 1.2 at about 240, so no grey is cut off
            // at 255.
            if (o.r != o.g || o.g != o.b || o.r < 40 || o.r > 200)
                continue;
            const double v[3] = {double(pixels[i].r), double(pixels[i].g), double(pixels[i].b)};
            const double w[3] = {v[0] * gains[0], v[1] * gains[1], v[2] * gains[2]};
            before += std::max({v[0], v[1], v[2]}) - std::min({v[0], v[1], v[2]});
            after += std::max({w[0], w[1], w[2]}) - std::min({w[0], w[1], w[2]});
        }
        if (c.mixer[0] != '\0') {
            // If no grey were picked, both sums would be 0 and the bound below would hold by
            // itself. The neutral case has no spread to halve and is left out.
            EXPECT_GT(before, 0.0) << c.name;
            EXPECT_LE(after, before / 2) << c.name;
        }
        // White balance alone leaves the tone settings alone.
        EXPECT_EQ(a.exposure, 0) << c.name;
        EXPECT_EQ(a.contrast, 0) << c.name;
        EXPECT_EQ(a.saturation, 100) << c.name;
    }
}

TEST(AutoCorrectTest, ModesAndEdgeCases)
{
    const std::vector<RgbPixel> few(63, RgbPixel{10, 200, 30});
    // 63 pixels are too few to judge, which shows as valid 0.
    EXPECT_EQ(autoCorrect(few, kAutoTone | kAutoWhiteBalance).valid, 0);

    const std::vector<RgbPixel> grey(5000, RgbPixel{120, 120, 120});
    for (const int mode : {kAutoTone, kAutoWhiteBalance, kAutoTone | kAutoWhiteBalance}) {
        const AutoCorrection a = autoCorrect(grey, mode);
        EXPECT_EQ(a.valid, 1);
        EXPECT_EQ(a.exposure, 0);
        EXPECT_EQ(a.temperature, 0);
        EXPECT_EQ(a.saturation, 100);
    }

    // Only pixels too bright or too dark to judge: no white balance.
    std::vector<RgbPixel> extremes;
    for (int i = 0; i < 4000; ++i)
        extremes.push_back(i % 2 ? RgbPixel{255, 252, 250} : RgbPixel{3, 1, 4});
    const AutoCorrection e = autoCorrect(extremes, kAutoWhiteBalance);
    EXPECT_EQ(e.temperature, 0);
    EXPECT_EQ(e.tint, 0);

    std::vector<RgbPixel> ramp;
    for (int i = 0; i < 40000; ++i) {
        const auto v = std::uint8_t(i % 256);
        ramp.push_back({v, v, v});
    }
    const AutoCorrection r = autoCorrect(ramp, kAutoWhiteBalance | kAutoTone);
    EXPECT_EQ(r.temperature, 0);
    EXPECT_EQ(r.tint, 0);
    // Auto Tone alone leaves the white balance alone, also on a tinted picture.
    std::vector<RgbPixel> bluish;
    for (int i = 0; i < 40000; ++i) {
        const auto v = std::uint8_t(20 + i % 200);
        // From v = 214 on the blue product exceeds 255; without the cap, 219 would give 262 and
        // wrap to 6 in a byte.
        bluish.push_back({std::uint8_t(v * 8 / 10), v, std::uint8_t(std::min(255, v * 12 / 10))});
    }
    const AutoCorrection t = autoCorrect(bluish, kAutoTone);
    EXPECT_EQ(t.temperature, 0);
    EXPECT_EQ(t.tint, 0);
    EXPECT_GT(autoCorrect(bluish, kAutoWhiteBalance).temperature, 0);
}

TEST(AutoToneTest, DimFlatFrameMovesTowardsTheTargets)
{
    if (!testing::programAvailable("ffmpeg"))
        GTEST_SKIP() << "ffmpeg missing";
    const auto pixels = ffmpegFrame("testsrc2=s=240x136", "eq=contrast=0.5:brightness=-0.15");
    ASSERT_EQ(pixels.size(), 240u * 136u);
    const AutoCorrection a = autoCorrect(pixels, kAutoTone);
    ASSERT_EQ(a.valid, 1);
    // A neutral correction gives the statistics of the untouched frame, so both sides are measured
    // the same way. Percentiles 0, 2 and 4 are the 0.5 %, 50 % and 99.5 % points.
    const ToneStats before = toneStatistics(pixels, AutoCorrection());
    const ToneStats after = toneStatistics(pixels, a);
    // The targets of a flat picture spread its range and lift its median near the middle.
    EXPECT_GT(after.percentiles[4] - after.percentiles[0], before.percentiles[4] - before.percentiles[0]);
    EXPECT_GT(std::fabs(a.exposure) + std::fabs(a.contrast), 0);
    EXPECT_LT(std::fabs(after.percentiles[2] - 0.46), std::fabs(before.percentiles[2] - 0.46));
}

} // namespace
} // namespace lirvo
