/*
 * Checks the box blur and the sharpening built on it, mainly byte for byte against a SciPy script
 * that repeats the same integer arithmetic. The tests pass a radius of r / 0.58 to blurImage,
 * which boxRadiusFor turns back into the whole box radius r that the script works with. Further
 * tests hold the blur against a true Gaussian and cover extreme radii, uniform pictures, a single
 * dot and a change of format.
 */
#include "render/Blur.h"
#include "render/tests/LayerFixtures.h"
#include "testsupport/ThreadCpuClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace lirvo {
namespace {

using testing::packedBytes;
using testing::pixel;
using testing::seededPicture;
using testing::solid;

// Three rounds of x-then-y box sums with the edge samples repeated, each integer-divided; then, for
// sharpen, the unsharp mask on the stored values. First number: r; second: the sharpen amount or NaN.
const char* kBoxJudge = R"(
import sys, numpy as np
from scipy.ndimage import uniform_filter1d
d = sys.stdin.buffer.read(); r, amount = np.frombuffer(d[:16], np.float64); r = int(r)
w = int.from_bytes(d[16:18], 'little'); h = int.from_bytes(d[18:20], 'little')
px = np.frombuffer(d[20:], np.uint8).reshape(h, w, 4).astype(np.int64)
n = 2 * r + 1
x = px.copy()
for _ in range(3):
    for axis in (1, 0):
        if x.shape[axis] < 2: continue
        s = np.rint(uniform_filter1d(x.astype(np.float64), n, axis=axis, mode='nearest') * n).astype(np.int64)
        x = s // n
if not np.isnan(amount):
    a = np.float32(amount / 100)
    c = px[..., :3].astype(np.float32)
    v = c + a * (c - x[..., :3].astype(np.float32))
    v = np.floor(np.abs(v) + np.float32(0.5)) * np.sign(v)
    x = np.concatenate([np.clip(v, 0, px[..., 3:4]), px[..., 3:4]], axis=2)
sys.stdout.buffer.write(x.astype(np.uint8).tobytes())
)";

// Sends both numbers, the size and the pixels to the script on its standard input. NaN for the
// amount stops it after the blur. A failed run is only recorded, and its output, perhaps empty,
// still goes back to the caller.
std::string judged(const pelorin::Image& picture, int r, double sharpenAmount)
{
    const auto run = testing::runPython(kBoxJudge, testing::judgeInput({double(r), sharpenAmount}, picture));
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run.out;
}

TEST(Blur, EqualsThreeRoundsOfBoxSums)
{
    struct Case {
        int width, height, r;
    };
    // r = 17, 58, 90 and beyond on small pictures: lines shorter than the window. Up to 90 the sums run in
    // 16 bits, from 91 to 120 the products in 32 bits, at 200 in 64.
    const Case cases[] = {{41, 29, 1}, {41, 29, 2}, {41, 29, 3}, {64, 40, 17}, {30, 20, 58}, {43, 31, 90}, {43, 31, 91},
                          {50, 40, 120}, {60, 50, 200}, {1, 25, 3}, {25, 1, 2}, {5, 4, 17}};
    // Pictures one pixel wide or high have an axis with nothing to blur: with repeated edges each
    // window holds n equal samples, and dividing by n gives the sample back, so the script skips
    // that axis.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::numbersText({double(c.width), double(c.height), double(c.r)}));
        for (const bool opaque : {true, false}) {
            const pelorin::Image picture = seededPicture(c.width, c.height, std::uint32_t(c.r + opaque), opaque);
            const std::string expected = judged(picture, c.r, std::nan(""));
            pelorin::Image ours = picture.createCopy();
            blurImage(ours, c.r / 0.58);
            // Confirms that the radius passed to the blur really meant r; otherwise the two sides
            // would have compared different windows.
            ASSERT_EQ(boxRadiusFor(c.r / 0.58), c.r);
            EXPECT_EQ(packedBytes(ours), expected);
            // Colour is at most alpha in every sample, and equal windows with the same floor
            // division keep that order, so no clamping is needed after a blur.
            EXPECT_TRUE(testing::validPremultiplied(ours));
        }
    }
}

// Away from the edges three boxes are close to a Gaussian of the same variance, r (r + 1); the dropped
// remainders pull the result down by up to one level a pass.
TEST(Blur, NearAGaussianOfTheSameVariance)
{
    // A box of 2r + 1 samples has the variance r (r + 1) / 3, and three in a row add up to r (r +
    // 1). For r = 2 that is 6, a sigma of about 2.45.
    const char* script = R"(
import sys, numpy as np
from scipy.ndimage import gaussian_filter
d = sys.stdin.buffer.read(); r = int(np.frombuffer(d[:8], np.float64)[0])
w = int.from_bytes(d[8:10], 'little'); h = int.from_bytes(d[10:12], 'little')
px = np.frombuffer(d[12:], np.uint8).reshape(h, w, 4).astype(np.float64)
g = gaussian_filter(px, sigma=(np.sqrt(r * (r + 1)), np.sqrt(r * (r + 1)), 0), mode='nearest')
sys.stdout.buffer.write(g.tobytes())
)";
    const int w = 160, h = 120;
    for (const int r : {2, 3, 6}) {
        for (const bool checker : {true, false}) {
            SCOPED_TRACE(std::to_string(r) + (checker ? " checkerboard" : " smooth"));
            pelorin::Image picture(pelorin::Image::ARGB, w, h);
            const pelorin::BitmapData d = picture.getBitmapDataForWriting();
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const std::uint32_t v = checker ? (((x / 4) + (y / 4)) % 2 ? 230u : 20u)
                                                    : std::uint32_t(127.5 + 120 * std::sin(x * 0.09) * std::cos(y * 0.07));
                    // Green runs against red and blue, so a mix-up between channels would show.
                    // Alpha is full, which keeps every colour valid as premultiplied.
                    pelorin::storeWord(d.getPixelPointer(x, y), 0xFF000000u | v << 16 | (255 - v) << 8 | v);
                }
            // Has to run before the blur, which overwrites the picture in place.
            const auto run = testing::runPython(script, testing::judgeInput({double(r)}, picture));
            ASSERT_EQ(run.exitCode, 0) << run.err;
            const std::vector<double> gauss = testing::doublesFrom(run.out);
            ASSERT_EQ(gauss.size(), std::size_t(w * h * 4));
            blurImage(picture, r / 0.58);
            // Three passes reach 3r pixels, so inside this margin no window has touched the
            // repeated edge samples.
            const int margin = 3 * r + 2;
            double worst = 0, offset = 0;
            int count = 0;
            for (int y = margin; y < h - margin; ++y)
                for (int x = margin; x < w - margin; ++x)
                    for (int k = 0; k < 3; ++k) {
                        const double diff = double((pixel(picture, x, y) >> (8 * k)) & 0xFF) - gauss[std::size_t((y * w + x) * 4 + k)];
                        worst = std::max(worst, std::abs(diff));
                        offset += diff;
                        ++count;
                    }
            offset /= count;
            EXPECT_LE(worst, 6.0);
            // Each floor division loses a little under half a level on average, and there are six
            // of them, three across and three down, which makes just under 3 levels in all.
            EXPECT_GE(offset, -3.0);
            EXPECT_LE(offset, 0.0);
        }
    }
}

TEST(Blur, RadiiAndEdges)
{
    struct RadiusCase {
        double radius;
        int r;
    };
    // The expected values follow radius * 0.58, rounded and held between 1 and 65536: 2.5 gives
    // 1.45 and so 1, 2.6 gives 1.508 and so 2, and 0.5 gives 0.29 but still 1.
    const RadiusCase radii[] = {{0.5, 1}, {1.5, 1}, {2.5, 1}, {2.6, 2}, {5.0, 3}, {1e300, 1 << 16}};
    for (const RadiusCase& c : radii)
        EXPECT_EQ(boxRadiusFor(c.radius), c.r) << c.radius;

    const pelorin::Image picture = seededPicture(13, 9, 1, false);
    // Radii below 0.5, negative ones and NaN all leave the picture untouched.
    for (const double none : {0.4, 0.0, -3.0, std::nan("")}) {
        pelorin::Image same = picture.createCopy();
        blurImage(same, none);
        EXPECT_EQ(packedBytes(same), packedBytes(picture)) << none;
    }
    // A uniform picture stays as it is, edges included.
    pelorin::Image uniform = solid(17, 11, 0x80604020);
    const std::string flat = packedBytes(uniform);
    blurImage(uniform, 9.0);
    EXPECT_EQ(packedBytes(uniform), flat);
    // One white pixel spreads into a grey square at most 6r + 1 wide, every channel equal to alpha.
    for (const int r : {1, 2, 4}) {
        // Large enough that even r = 4, which spreads 12 pixels each way from the middle, stays
        // clear of the edges.
        pelorin::Image dot(pelorin::Image::ARGB, 61, 61);
        pelorin::storeWord(dot.getBitmapDataForWriting().getPixelPointer(30, 30), 0xFFFFFFFFu);
        blurImage(dot, r / 0.58);
        for (int y = 0; y < 61; ++y)
            for (int x = 0; x < 61; ++x) {
                const std::uint32_t p = pixel(dot, x, y);
                // The multiplication copies alpha into all four bytes, so 0x1C must give
                // 0x1C1C1C1C.
                EXPECT_EQ(p, (p >> 24) * 0x01010101u);
                if (std::abs(x - 30) > 3 * r || std::abs(y - 30) > 3 * r) {
                    EXPECT_EQ(p, 0u) << r << " at " << x << "," << y;
                }
            }
    }
    // An RGB picture becomes ARGB; the widest window costs no more than the line.
    pelorin::Image rgb = solid(40, 30, 0xFF336699).convertedToFormat(pelorin::Image::RGB);
    const auto start = lirvo::testing::ThreadCpuClock::now(); // processor time: a busy machine does not stretch it
    // The radius is cut to 65536, a window of 131073 samples over lines of 40 and 30; work that
    // grew with the window would use up the time allowed.
    blurImage(rgb, 1e300);
    EXPECT_LT(lirvo::testing::ThreadCpuClock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(rgb.getFormat(), pelorin::Image::ARGB);
    EXPECT_EQ(pixel(rgb, 5, 5), 0xFF336699u);
}

// The sharpened colour is c + amount / 100 * (c - blurred), with a blur of r = 1, rounded and held
// between 0 and the pixel's alpha. At 50, a value of 100 over a blurred 80 becomes 110. Alpha
// itself does not change.
TEST(Sharpen, MatchesTheUnsharpMaskOfTheBoxBlur)
{
    for (const double amount : {50.0, 200.0, 130.0}) {
        for (const bool opaque : {true, false}) {
            SCOPED_TRACE(std::to_string(amount) + (opaque ? " opaque" : " mixed"));
            const pelorin::Image picture = seededPicture(33, 21, std::uint32_t(amount) + opaque, opaque);
            pelorin::Image ours = picture.createCopy();
            sharpenImage(ours, amount);
            EXPECT_EQ(packedBytes(ours), judged(picture, 1, amount));
            EXPECT_TRUE(testing::validPremultiplied(ours));
        }
    }
    const pelorin::Image picture = seededPicture(12, 10, 4, false);
    pelorin::Image same = picture.createCopy();
    sharpenImage(same, 0);
    EXPECT_EQ(packedBytes(same), packedBytes(picture));
    // In a uniform picture c - blurred is 0, so no amount may change it. As a 32-bit float 1e300 /
    // 100 would be infinite, and infinity times 0 is NaN, so extreme amounts need handling of
    // their own.
    for (const double amount : {50.0, 200.0, 1e300, -1e300}) {
        pelorin::Image uniform = solid(9, 7, 0xC0806040);
        const std::string flat = packedBytes(uniform);
        sharpenImage(uniform, amount);
        EXPECT_EQ(packedBytes(uniform), flat) << amount;
    }
}

} // namespace
} // namespace lirvo
