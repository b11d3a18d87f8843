/*
 * Checks the conversion of BGRA, NV12 and planar 4:2:0 frames into ARGB pictures, and the row
 * banding that spreads the work over threads. Small frame types hold synthetic pixels and pass
 * them to the converters, and the results are read back pixel by pixel or compared as whole
 * buffers. Expected values come from the source bytes, from a double-precision formula, from a
 * plain one-pixel-at-a-time conversion, or from the same converter on one thread or with wide
 * instructions off. The instruction switches outlast a call, so each test that turns one off has
 * to turn it on again for the tests that follow.
 */
#include "pelorin/video/FrameConverters.h"

#include "pelorin/platform/core/LargeBuffers.h"
#include "pelorin/platform/core/SystemQueries.h"
#include "pelorin/video/BandWorkers.h"
#include "testsupport/Process.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace pelorin::video_detail {
namespace {

// Gives the pixel as 0xAARRGGBB on a little-endian machine: blue is the low byte, green is at
// shift 8, red at 16 and alpha at 24. The tests pick out channels by these shifts.
std::uint32_t pixel(const Image& image, int x, int y)
{
    std::uint32_t word;
    std::memcpy(&word, image.getBitmapData().getPixelPointer(x, y), 4);
    return word;
}

// A source frame with four bytes per pixel in the order B, G, R, A and no padding between rows. It
// starts out all zero, alpha included, so a test can set just the channel it looks at.
struct Bgra {
    int width, height;
    std::vector<std::uint8_t> bytes;
    Bgra(int w, int h) : width(w), height(h), bytes(std::size_t(w) * std::size_t(h) * 4) {}
    const std::uint8_t* at(int x, int y) const { return bytes.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4; }
    std::uint8_t* at(int x, int y) { return bytes.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4; }
    Image convert(int outWidth, int outHeight, int rotation = 0, int threads = kMaxConverterThreads) const
    {
        return imageFromBGRA(bytes.data(), width, height, std::int64_t(width) * 4, outWidth, outHeight, rotation,
                             threads);
    }
};

// The generator's sequence is fixed by the C++ standard, so a seed gives the same frame on every
// run. Alpha is random too, which is what makes the checks for forced opaque alpha mean something.
Bgra randomFrame(int w, int h, unsigned seed)
{
    Bgra frame(w, h);
    std::mt19937 random(seed);
    for (auto& b : frame.bytes)
        b = std::uint8_t(random());
    return frame;
}

TEST(FrameConverters, RefusalsGiveNoPicture)
{
    Bgra frame(4, 4);
    std::uint8_t chroma[8] = {};
    // Each call here has one bad argument among usable ones: no pixels, a source width of 0, a
    // negative output height, then for NV12 no chroma, no luma and an output width of 0. A refusal
    // shows as an invalid image.
    EXPECT_FALSE(imageFromBGRA(nullptr, 4, 4, 16, 4, 4, 0).isValid());
    EXPECT_FALSE(imageFromBGRA(frame.bytes.data(), 0, 4, 16, 4, 4, 0).isValid());
    EXPECT_FALSE(imageFromBGRA(frame.bytes.data(), 4, 4, 16, 4, -3, 0).isValid());
    EXPECT_FALSE(imageFromNV12(frame.bytes.data(), 4, nullptr, 4, 4, 4, 4, 4, 0, YuvMatrix::bt709, false).isValid());
    EXPECT_FALSE(imageFromNV12(nullptr, 4, chroma, 4, 4, 4, 4, 4, 0, YuvMatrix::bt709, false).isValid());
    EXPECT_FALSE(imageFromNV12(frame.bytes.data(), 4, chroma, 4, 4, 4, 0, 4, 0, YuvMatrix::bt709, false).isValid());
}

TEST(FrameConverters, SameSizeCopiesAndForcesAlpha)
{
    Bgra frame = randomFrame(1920, 1080, 1);
    const Image image = frame.convert(1920, 1080);
    ASSERT_TRUE(image.isValid());
    ASSERT_EQ(image.getFormat(), Image::ARGB);
    // Steps of 7 rows and 3 columns still look at 155 * 640 = 99,200 pixels spread over the frame.
    for (int y = 0; y < 1080; y += 7)
        for (int x = 0; x < 1920; x += 3) {
            std::uint32_t source;
            std::memcpy(&source, frame.at(x, y), 4);
            ASSERT_EQ(pixel(image, x, y), source | 0xFF000000u) << x << "," << y;
        }
}

TEST(FrameConverters, QuarterTurnsMoveEveryPixelWhereTheTableSays)
{
    const int w = 6, h = 4;
    Bgra frame(w, h);
    // Blue holds the pixel's index, 0 to 23, so each output pixel names the source pixel it came
    // from.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            frame.at(x, y)[0] = std::uint8_t(y * w + x);
    // Where output pixel (x, y) comes from in the source, by clockwise quarter turns.
    const struct {
        // The rotation is what the converter is given, and turns is what it has to amount to
        // modulo 4: 5 acts as one turn and -1 as three.
        int rotation;
        int turns;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {5, 1}, {-1, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rotation);
        // An odd number of quarter turns swaps width and height, so the 6 x 4 frame is asked for
        // as 4 x 6 and nothing is scaled.
        const bool odd = (c.turns & 1) != 0;
        const int ow = odd ? h : w, oh = odd ? w : h;
        const Image image = frame.convert(ow, oh, c.rotation);
        ASSERT_EQ(image.getWidth(), ow);
        ASSERT_EQ(image.getHeight(), oh);
        for (int y = 0; y < oh; ++y)
            for (int x = 0; x < ow; ++x) {
                // For one clockwise turn, output (0, 0) comes from sx = 0, sy = 4 - 1 - 0 = 3,
                // whose index is 3 * 6 + 0 = 18.
                int sx = x, sy = y;
                if (c.turns == 1)
                    sx = y, sy = h - 1 - x;
                else if (c.turns == 2)
                    sx = w - 1 - x, sy = h - 1 - y;
                else if (c.turns == 3)
                    sx = w - 1 - y, sy = x;
                EXPECT_EQ(pixel(image, x, y) & 0xFF, std::uint32_t(sy * w + sx)) << x << "," << y;
            }
    }
    // The source's bottom-left pixel is the top-left after a clockwise quarter turn.
    EXPECT_EQ(pixel(frame.convert(h, w, 1), 0, 0) & 0xFF, std::uint32_t((h - 1) * w));
}

TEST(FrameConverters, BoxesAverageTheirSamples)
{
    Bgra small(4, 4);
    std::uint32_t sum = 0;
    for (int i = 0; i < 16; ++i) {
        // The green bytes run 3, 13, up to 153 and add up to 1248. A 4 x 4 box is read in full, so
        // the one output pixel is (1248 + 8) / 16 = 78 after the whole-number division.
        small.bytes[std::size_t(i) * 4 + 1] = std::uint8_t(i * 10 + 3);
        sum += std::uint32_t(i * 10 + 3);
    }
    EXPECT_EQ((pixel(small.convert(1, 1), 0, 0) >> 8) & 0xFF, (sum + 8) / 16);

    // Eight across is sampled at every other column and row.
    Bgra eight(8, 8);
    // Eight pixels at four samples a side give a step of 2 and a first offset of (2 - 1) / 2 = 0,
    // so columns and rows 0, 2, 4 and 6 count. The other values are left out of the sum.
    sum = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const auto value = std::uint8_t((x * 31 + y * 17) % 256);
            eight.at(x, y)[2] = value;
            if (x % 2 == 0 && y % 2 == 0)
                sum += value;
        }
    EXPECT_EQ((pixel(eight.convert(1, 1), 0, 0) >> 16) & 0xFF, (sum + 8) / 16);

    // Twelve across at offsets 1, 4, 7, 10.
    Bgra twelve(12, 1);
    // Twelve pixels give a step of 3 and a first offset of (3 - 1) / 2 = 1. All other columns are
    // 0, so a sample taken anywhere else would pull the average below 200.
    for (int x = 0; x < 12; ++x)
        twelve.at(x, 0)[0] = std::uint8_t(x == 1 || x == 4 || x == 7 || x == 10 ? 200 : 0);
    EXPECT_EQ(pixel(twelve.convert(1, 1), 0, 0) & 0xFF, 200u);

    // Enlarging repeats pixels, with no interpolation.
    Bgra three = randomFrame(3, 3, 2);
    // Each source pixel covers a 2 x 2 block, so output x = 5 comes from x / 2 = 2, the last
    // column.
    const Image big = three.convert(6, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            std::uint32_t source;
            std::memcpy(&source, three.at(x / 2, y / 2), 4);
            EXPECT_EQ(pixel(big, x, y), source | 0xFF000000u);
        }
}

TEST(FrameConverters, NegativeStrideReadsABottomUpBuffer)
{
    Bgra frame = randomFrame(5, 3, 3);
    // The pointer goes to the start of the last row, and the stride of -20, five pixels of four
    // bytes, walks back up through the buffer. Output row 0 is therefore source row 2.
    const std::uint8_t* last = frame.at(0, 2);
    const Image upsideDown = imageFromBGRA(last, 5, 3, -20, 5, 3, 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            std::uint32_t source;
            std::memcpy(&source, frame.at(x, 2 - y), 4);
            EXPECT_EQ(pixel(upsideDown, x, y), source | 0xFF000000u);
        }
}

// A flat NV12 frame of one Y, U, V.
struct Nv12 {
    // Chroma holds one U, V pair for each 2 x 2 luma block, with both halves rounded up. A 5 x 3
    // frame has 3 x 2 pairs, 12 bytes.
    int width, height;
    std::vector<std::uint8_t> luma, chroma;
    Nv12(int w, int h, std::uint8_t y, std::uint8_t u, std::uint8_t v)
        : width(w), height(h), luma(std::size_t(w) * std::size_t(h), y),
          chroma(std::size_t((w + 1) / 2) * std::size_t((h + 1) / 2) * 2)
    {
        for (std::size_t i = 0; i < chroma.size(); i += 2)
            chroma[i] = u, chroma[i + 1] = v;
    }
    // Chroma pairs in a row, not bytes: the row stride is twice this.
    int cw() const { return (width + 1) / 2; }
    Image convert(int ow, int oh, YuvMatrix matrix, bool full, int threads = kMaxConverterThreads) const
    {
        return imageFromNV12(luma.data(), width, chroma.data(), std::int64_t(cw()) * 2, width, height, ow, oh, 0,
                             matrix, full, threads);
    }
};

Nv12 randomNv12(int w, int h, unsigned seed)
{
    Nv12 frame(w, h, 0, 0, 0);
    std::mt19937 random(seed);
    // Luma is filled first and chroma after it from the same generator, so the frame depends on
    // the size as well as on the seed.
    for (auto& b : frame.luma)
        b = std::uint8_t(random());
    for (auto& b : frame.chroma)
        b = std::uint8_t(random());
    return frame;
}

// The conversion in double precision, rounded half away from zero and clamped.
std::uint32_t referenceRgb(double y, double u, double v, YuvMatrix matrix, bool full)
{
    // The weights start as BT.709, so a matrix that is neither of the two tested below falls back
    // to it, as the converters are expected to do.
    double kr = 0.2126, kb = 0.0722;
    if (matrix == YuvMatrix::bt601)
        kr = 0.299, kb = 0.114;
    else if (matrix == YuvMatrix::bt2020)
        kr = 0.2627, kb = 0.0593;
    const double kg = 1.0 - kr - kb;
    // Limited range maps luma 16 to 0 and 235 to 1. Chroma is centred on 128 in both ranges and
    // spans 224 levels instead of 255.
    const double yv = full ? y / 255.0 : (y - 16.0) / 219.0;
    const double cb = (u - 128.0) / (full ? 255.0 : 224.0);
    const double cr = (v - 128.0) / (full ? 255.0 : 224.0);
    // Red and blue follow from the definitions of Cr and Cb. Green is what remains of luma once
    // their weighted shares are taken out, hence the division by kg.
    const double rgb[3] = {yv + 2 * (1 - kr) * cr, yv - 2 * (1 - kb) * kb / kg * cb - 2 * (1 - kr) * kr / kg * cr,
                           yv + 2 * (1 - kb) * cb};
    std::uint32_t word = 0xFF000000u;
    for (int i = 0; i < 3; ++i) {
        // Clamping comes after rounding, because values outside 0 to 1 are normal here: limited
        // luma 255 gives 239 / 219, about 1.09, and has to end as 255.
        const double scaled = std::clamp(std::round(rgb[i] * 255.0), 0.0, 255.0);
        word |= std::uint32_t(scaled) << (16 - 8 * i);
    }
    return word;
}

// Alpha is left out. The bytes become int before the subtraction, because an unsigned difference
// would wrap when b is the larger.
int largestChannelError(std::uint32_t a, std::uint32_t b)
{
    int largest = 0;
    for (int shift = 0; shift < 24; shift += 8)
        largest = std::max(largest, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return largest;
}

TEST(FrameConverters, Nv12LevelsAndRanges)
{
    // The limited cases include values beyond the nominal range: 255 has to clamp to white and 0
    // to black. In full range the luma passes straight through, so 100 gives 0x64 in each channel.
    const struct {
        std::uint8_t y;
        bool full;
        std::uint32_t expected;
    } cases[] = {
        {16, false, 0xFF000000u}, {235, false, 0xFFFFFFFFu}, {255, false, 0xFFFFFFFFu}, {0, false, 0xFF000000u},
        {0, true, 0xFF000000u},   {255, true, 0xFFFFFFFFu},  {100, true, 0xFF646464u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.y));
        // Chroma of 128 adds nothing to any channel, so these cases test the luma scaling alone,
        // whatever the matrix.
        EXPECT_EQ(pixel(Nv12(4, 4, c.y, 128, 128).convert(4, 4, YuvMatrix::bt709, c.full), 1, 1), c.expected);
    }
    // Full range grey is linear all the way.
    for (int y = 0; y < 256; ++y)
        ASSERT_EQ(pixel(Nv12(2, 2, std::uint8_t(y), 128, 128).convert(2, 2, YuvMatrix::bt601, true), 0, 0),
                  0xFF000000u | std::uint32_t(y) * 0x010101u);
}

TEST(FrameConverters, Nv12MatchesADoublePrecisionReference)
{
    // Flat patches across YUV, every matrix and range: at most one level from the exact result.
    int largest = 0;
    // 3 matrices, 2 ranges, 52 luma values and 18 * 18 chroma pairs make 101,088 patches. The
    // loops keep the worst error and check it once at the end.
    for (const YuvMatrix matrix : {YuvMatrix::bt601, YuvMatrix::bt709, YuvMatrix::bt2020})
        for (const bool full : {false, true})
            for (int y = 0; y < 256; y += 5)
                for (int u = 0; u < 256; u += 15)
                    for (int v = 0; v < 256; v += 15) {
                        const Nv12 patch(16, 16, std::uint8_t(y), std::uint8_t(u), std::uint8_t(v));
                        const Image image = patch.convert(16, 16, matrix, full);
                        largest = std::max(largest, largestChannelError(pixel(image, 7, 7),
                                                                        referenceRgb(y, u, v, matrix, full)));
                    }
    EXPECT_LE(largest, 1);

    // A matrix outside the three converts as BT.709.
    const Nv12 red(4, 4, 81, 90, 240);
    EXPECT_EQ(pixel(red.convert(4, 4, YuvMatrix(7), false), 0, 0), pixel(red.convert(4, 4, YuvMatrix::bt709, false), 0, 0));
    // The same colour has to differ between BT.601 and BT.709, or the comparison above would prove
    // nothing. By the formula its green comes to 0 in the first and about 24 in the second.
    EXPECT_NE(pixel(red.convert(4, 4, YuvMatrix::bt601, false), 0, 0), pixel(red.convert(4, 4, YuvMatrix::bt709, false), 0, 0));
}

TEST(FrameConverters, OddWidthUsesTheLastChromaPair)
{
    Nv12 frame(5, 2, 126, 128, 128);
    // Five columns need three pairs, (5 + 1) / 2, and with two rows there is a single row of
    // chroma, six bytes long.
    ASSERT_EQ(frame.cw(), 3);
    frame.chroma[4] = 30, frame.chroma[5] = 220; // third pair: luma columns 4 and 5
    const Image image = frame.convert(5, 2, YuvMatrix::bt709, false);
    // Column 4 takes pair 4 / 2 = 2, the coloured one. Column 3 takes pair 1, which is neutral, so
    // the last pair must not spread to its left.
    EXPECT_EQ(pixel(image, 4, 0), referenceRgb(126, 30, 220, YuvMatrix::bt709, false));
    EXPECT_EQ(pixel(image, 3, 0), referenceRgb(126, 128, 128, YuvMatrix::bt709, false));
}

TEST(FrameConverters, SmallWorkStaysOnTheCallingThreadLargeWorkIsBanded)
{
    // Runs a job that just records which thread took each band and how often each row was visited.
    // One thread id is added per band, so the size of the result is the number of bands.
    const auto bandsOf = [](int rows, std::int64_t cost) {
        std::mutex lock;
        std::vector<std::thread::id> threads;
        std::vector<int> covered(std::size_t(rows), 0);
        parallelRows(rows, cost, [&](int first, int end) {
            // Bands may call this at the same time, so both the list and the counts are kept under
            // the lock.
            const std::lock_guard guard(lock);
            threads.push_back(std::this_thread::get_id());
            for (int row = first; row < end; ++row)
                ++covered[std::size_t(row)];
        });
        // Each row has to belong to exactly one band: a 0 would be a gap and a 2 an overlap.
        EXPECT_TRUE(std::all_of(covered.begin(), covered.end(), [](int n) { return n == 1; }));
        return threads;
    };
    const auto small = bandsOf(360, 640); // 640 x 360 at the same size
    ASSERT_EQ(small.size(), 1u);
    EXPECT_EQ(small.front(), std::this_thread::get_id());
    // The expected number of bands is the usable core count, with a ceiling of 8. On a machine
    // with one core the large job is therefore a single band too.
    EXPECT_EQ(bandsOf(1080, 1920 * 4).size(), std::size_t(std::min(8, platform::usableCoreCount())));
}

// The child that runs with one allowed core, as under `taskset`.
constexpr const char* kOneCoreChild = "PELORIN_ONE_CORE_CHILD";

TEST(FrameConverters, OneAllowedCoreStartsNoBandWorkersAndCutsNoBands)
{
    // The test runs itself again in a second process, and this variable tells the child to take
    // this branch. A fresh process has one allowed core from its start, whatever this one has
    // already run.
    if (std::getenv(kOneCoreChild) != nullptr) {
        ASSERT_EQ(platform::usableCoreCount(), 1);
        EXPECT_EQ(BandWorkers::shared().workerCount(), 0);
        std::set<std::thread::id> threads;
        int bands = 0;
        // By size this job would be cut into bands if there were more cores, so a single band here
        // is due to the core count.
        parallelRows(2160, 3840 * 4, [&](int, int) {
            ++bands;
            threads.insert(std::this_thread::get_id());
        });
        EXPECT_EQ(bands, 1);
        EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
        return;
    }
    // The child inherits the affinity of the thread that starts it.
    cpu_set_t saved;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    // CPU 0 need not be among the allowed ones, in a container for instance, so the first one set
    // in the saved mask is taken.
    int first = 0;
    while (first < CPU_SETSIZE && !CPU_ISSET(first, &saved))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    // /proc/self/exe starts this same test binary. The filter has to spell out this test's full
    // name, so renaming the test means changing the string too.
    const auto child = lirvo::testing::runProcess(
        {"/proc/self/exe", "--gtest_filter=FrameConverters.OneAllowedCoreStartsNoBandWorkersAndCutsNoBands"}, {},
        {std::string(kOneCoreChild) + "=1"});
    // Restored before the results are looked at, so that the tests after this one have all their
    // cores again.
    sched_setaffinity(0, sizeof saved, &saved);
    EXPECT_EQ(child.exitCode, 0) << child.out << child.err;
    // The exit code alone is not enough: a filter that matches nothing also ends with 0. This text
    // shows that one test really ran and passed.
    EXPECT_NE(child.out.find("[  PASSED  ] 1 test"), std::string::npos) << child.out;
}

TEST(FrameConverters, WhatABandThrowsReachesTheCallerAndTheWorkersCarryOn)
{
    constexpr int kRows = 800;
    // Each entry decides from a band's row range whether that band throws. With a single band,
    // which starts at 0 and ends at kRows, all three still throw.
    const std::function<bool(int first, int end)> throwers[] = {
        [](int first, int) { return first == 0; },  // the first band, most often the caller's own
        [](int, int end) { return end == kRows; },   // the last, most often a worker's
        [](int, int) { return true; },               // every band
    };
    for (std::size_t c = 0; c < std::size(throwers); ++c) {
        SCOPED_TRACE(c);
        // The caller has to receive the exception with its own type, even from a band on another
        // thread, and just one of them when several bands throw.
        EXPECT_THROW(parallelRows(kRows, 1 << 20, [&](int first, int end) {
            if (throwers[c](first, end))
                throw std::bad_alloc();
        }), std::bad_alloc);
        // Nothing of the failed job is left on the workers' queue: the next one runs whole.
        std::vector<std::atomic<int>> covered(kRows);
        // The counters are atomic because bands run side by side, and a row visited twice must
        // still be counted correctly for the check below to see it.
        parallelRows(kRows, 1 << 20, [&](int first, int end) {
            for (int row = first; row < end; ++row)
                ++covered[std::size_t(row)];
        });
        EXPECT_TRUE(std::all_of(covered.begin(), covered.end(), [](const std::atomic<int>& n) { return n == 1; }));
    }
}

TEST(FrameConverters, BandsRunAtOnceOnTheirOwnThreads)
{
    // Each band waits for all the others to have started: only bands that really run side by side all
    // arrive. The waits give up after a while, so that a fault fails rather than hangs.
    const int cores = platform::usableCoreCount();
    // With one usable core there is a single band and nobody to meet, so the test would say
    // nothing.
    if (cores < 2)
        GTEST_SKIP() << "one core";
    const int bands = std::min(8, cores);
    std::mutex lock;
    std::condition_variable arrived;
    int started = 0;
    std::set<std::thread::id> threads;
    bool allMet = true;
    parallelRows(bands * 100, 1 << 20, [&](int, int) {
        // The wait gives the lock up while it sleeps, which is what lets the other bands in to
        // count themselves.
        std::unique_lock held(lock);
        ++started;
        threads.insert(std::this_thread::get_id());
        arrived.notify_all();
        // The wait stands on the left of && so that it happens even when allMet is already false.
        // The other way round, a band would skip its wait after an earlier failure.
        allMet = arrived.wait_for(held, std::chrono::seconds(20), [&] { return started == bands; }) && allMet;
    });
    EXPECT_TRUE(allMet);
    EXPECT_EQ(started, bands);
    // As many threads as bands means that no thread took two of them, the calling thread included.
    EXPECT_EQ(threads.size(), std::size_t(bands));
}

TEST(FrameConverters, ConversionsOnSeveralThreadsAtOnceShareTheBandWorkers)
{
    // Callers that band at the same time, more of them than there are workers: every picture must come
    // out as the one made on a single thread.
    const Nv12 yuv = randomNv12(1920, 1080, 31);
    // The last argument asks for one thread, so the reference pictures are made without the shared
    // workers.
    const Image expectedSmall = yuv.convert(640, 360, YuvMatrix::bt709, false, 1);
    const Image expectedSame = yuv.convert(1920, 1080, YuvMatrix::bt709, false, 1);
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < 6; ++c)
        callers.emplace_back([&, c] {
            for (int n = 0; n < 8; ++n) {
                // Neighbouring callers start with different sizes and each one alternates, so jobs
                // of both sizes are under way together. Six callers with eight rounds make 48
                // conversions.
                const bool small = (c + n) % 2 == 0;
                const Image& expected = small ? expectedSmall : expectedSame;
                const Image image = small ? yuv.convert(640, 360, YuvMatrix::bt709, false)
                                          : yuv.convert(1920, 1080, YuvMatrix::bt709, false);
                // Differences are counted in an atomic and checked after the joins, since a fatal
                // assertion would leave just the lambda on its own thread and not the test.
                if (!image.isValid() || std::memcmp(image.getBitmapData().data, expected.getBitmapData().data,
                                                    expected.getData()->byteCount()) != 0)
                    ++wrong;
            }
        });
    for (auto& caller : callers)
        caller.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(FrameConverters, BandedOutputEqualsOneThreadBitForBit)
{
    const Bgra frame = randomFrame(3840, 2160, 4);
    const Nv12 yuv = randomNv12(3840, 2160, 5);
    // The third size is portrait: a 3840 x 2160 frame turned once is 2160 x 3840, and half of that
    // is 1080 x 1920.
    for (const auto& [w, h] : {std::pair(1920, 1080), std::pair(640, 360), std::pair(1080, 1920)}) {
        SCOPED_TRACE(w);
        const int rotation = w < h ? 1 : 0;
        const Image banded = frame.convert(w, h, rotation, 8);
        const Image single = frame.convert(w, h, rotation, 1);
        ASSERT_EQ(std::memcmp(banded.getBitmapData().data, single.getBitmapData().data,
                              banded.getData()->byteCount()),
                  0);
        // Nv12::convert passes a rotation of 0, so the turned size is compared for BGRA alone.
        if (rotation == 0) {
            const Image bandedYuv = yuv.convert(w, h, YuvMatrix::bt709, false, 8);
            const Image singleYuv = yuv.convert(w, h, YuvMatrix::bt709, false, 1);
            ASSERT_EQ(std::memcmp(bandedYuv.getBitmapData().data, singleYuv.getBitmapData().data,
                                  bandedYuv.getData()->byteCount()),
                      0);
        }
    }
    // One to one at an odd height: bands then start on odd rows, between two rows that share chroma.
    const Nv12 odd = randomNv12(1283, 723, 6);
    const Image bandedOdd = odd.convert(1283, 723, YuvMatrix::bt709, false, 8);
    const Image singleOdd = odd.convert(1283, 723, YuvMatrix::bt709, false, 1);
    ASSERT_EQ(std::memcmp(bandedOdd.getBitmapData().data, singleOdd.getBitmapData().data,
                          bandedOdd.getData()->byteCount()),
              0);
}

// The NV12 conversion written plainly, one pixel at a time, from the sampling and colour rules: the
// converters' fast paths (one to one, point sampling, tiled and general boxes) must give its bytes.
std::vector<std::uint32_t> plainNv12(const Nv12& f, int ow, int oh, YuvMatrix matrix, bool full)
{
    // The first source pixel of output i, rounded down. From 131 to 50 the boxes start at 0, 2, 5
    // and so on, so their widths vary between 2 and 3. The product is taken in 64 bits so that it
    // cannot overflow for large sizes.
    const auto map = [](int size, int out, int i) { return int(std::uint64_t(i) * std::uint64_t(size) / std::uint64_t(out)); };
    // The sample positions inside one box. A length of 12 with divisor 4 gives step 3 and 1, 4, 7,
    // 10. A length of 9 gives step 2 and 0, 2, 4, 6, 8, which is five samples, so callers have to
    // count them rather than assume four.
    const auto taps = [](int begin, int end, int divisor) {
        int step = (end - begin) / divisor;
        if (step < 2)
            step = 1;
        std::vector<int> at;
        for (int x = begin + (step - 1) / 2; x < end; x += step)
            at.push_back(x);
        return at;
    };
    // Single precision and the order of these operations belong to the expected result. This test
    // asks for equal bytes, and double precision as in referenceRgb could round a value to the
    // neighbouring level.
    float kr = 0.2126f, kb = 0.0722f;
    if (matrix == YuvMatrix::bt601)
        kr = 0.299f, kb = 0.114f;
    else if (matrix == YuvMatrix::bt2020)
        kr = 0.2627f, kb = 0.0593f;
    const float kg = (1.0f - kr) - kb, cb = 2.0f * (1.0f - kb), cr = 2.0f * (1.0f - kr);
    const float gb = 2.0f * (1.0f - kb) * kb / kg, gr = 2.0f * (1.0f - kr) * kr / kg;
    const float offset = full ? 0.0f : 16.0f, lumaScale = full ? 1.0f / 255.0f : 1.0f / 219.0f;
    const float chromaScale = full ? 1.0f / 255.0f : 1.0f / 224.0f;
    const auto byteOf = [](float value) {
        const float scaled = std::round(value * 255.0f); // halves away from zero
        return std::uint32_t(std::clamp(scaled, 0.0f, 255.0f));
    };
    const int cw = f.cw(), ch = (f.height + 1) / 2;
    std::vector<std::uint32_t> out(std::size_t(ow) * std::size_t(oh));
    for (int j = 0; j < oh; ++j)
        for (int i = 0; i < ow; ++i) {
            // A box is at least one pixel wide. From 45 to 131, output 1 maps to 0 and so does
            // output 2, and without the + 1 that box would be empty and the average below would
            // divide by zero.
            const int x0 = map(f.width, ow, i), x1 = std::max(map(f.width, ow, i + 1), x0 + 1);
            const int y0 = map(f.height, oh, j), y1 = std::max(map(f.height, oh, j + 1), y0 + 1);
            std::uint32_t ySum = 0, yCount = 0;
            for (const int y : taps(y0, y1, 4))
                for (const int x : taps(x0, x1, 4))
                    ySum += f.luma[std::size_t(y) * std::size_t(f.width) + std::size_t(x)], ++yCount;
            // The chroma box takes in each pair that the luma box touches: luma columns 2 to 4 (x0
            // = 2, x1 = 5) give pairs 1 and 2. The limits to cw and ch keep odd sizes inside the
            // plane.
            const int cx0 = std::min(x0 / 2, cw - 1), cx1 = std::min(cw, std::max(cx0 + 1, (x1 + 1) / 2));
            const int cy0 = std::min(y0 / 2, ch - 1), cy1 = std::min(ch, std::max(cy0 + 1, (y1 + 1) / 2));
            std::uint32_t uSum = 0, vSum = 0, cCount = 0;
            // Chroma has half the resolution, so its divisor is 2 where luma uses 4.
            for (const int y : taps(cy0, cy1, 2))
                for (const int x : taps(cx0, cx1, 2)) {
                    const std::uint8_t* pair = f.chroma.data() + std::size_t(y) * std::size_t(cw) * 2 + std::size_t(x) * 2;
                    uSum += pair[0], vSum += pair[1], ++cCount;
                }
            // The average stays a fraction up to the final rounding. Rounding it to a whole level
            // first would give other bytes.
            const float yv = (float(ySum) / float(yCount) - offset) * lumaScale;
            const float u = (float(uSum) / float(cCount) - 128.0f) * chromaScale;
            const float v = (float(vSum) / float(cCount) - 128.0f) * chromaScale;
            out[std::size_t(j) * std::size_t(ow) + std::size_t(i)] =
                0xFF000000u | byteOf(yv + cr * v) << 16 | byteOf(yv - gb * u - gr * v) << 8 | byteOf(yv + cb * u);
        }
    return out;
}

TEST(FrameConverters, Nv12FastPathsGiveThePlainBytes)
{
    // Sizes that reach each path: one to one, tiled boxes of 2 and 4, boxes of 6, uneven boxes, wide
    // boxes read at quarters, point-sampled rows and enlargement; odd sizes for the lane tails.
    const struct {
        int width, height, ow, oh;
    } cases[] = {
        {130, 66, 130, 66}, {132, 68, 66, 34}, {136, 72, 34, 18}, {138, 66, 23, 11}, {131, 67, 50, 29},
        {133, 70, 9, 5},    {131, 67, 131, 30}, {45, 27, 131, 70}, {129, 65, 1, 1},
    };
    unsigned seed = 12;
    // Each case runs with the wide code paths allowed and again without them. The seed moves on
    // each time, so no two runs share a frame.
    for (const auto& c : cases)
        for (const bool wide : {true, false}) {
            SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " to " + std::to_string(c.ow) + "x" +
                         std::to_string(c.oh) + (wide ? " wide" : " baseline"));
            const Nv12 frame = randomNv12(c.width, c.height, ++seed);
            allowWideInstructions(wide);
            const Image image = frame.convert(c.ow, c.oh, YuvMatrix::bt601, false);
            allowWideInstructions(true);
            const auto expected = plainNv12(frame, c.ow, c.oh, YuvMatrix::bt601, false);
            // All differences are counted, but just the first three are printed, which keeps a
            // broken path from filling the log with thousands of lines.
            int wrong = 0;
            for (int y = 0; y < c.oh; ++y)
                for (int x = 0; x < c.ow; ++x)
                    if (pixel(image, x, y) != expected[std::size_t(y) * std::size_t(c.ow) + std::size_t(x)] && ++wrong <= 3)
                        ADD_FAILURE() << "at " << x << "," << y << std::hex << ": " << pixel(image, x, y) << " not "
                                      << expected[std::size_t(y) * std::size_t(c.ow) + std::size_t(x)];
        }
}

TEST(FrameConverters, SeparateChromaPlanesGiveTheInterleavedBytes)
{
    // Decoders give Cb and Cr as two planes; reading them in place must give the bytes of the same frame
    // interleaved. Padded plane rows, odd sizes, each kind of row, turns, and both instruction sets.
    const struct {
        int width, height, ow, oh, rotation;
    } cases[] = {
        {1283, 723, 1283, 723, 0}, {131, 67, 131, 67, 1}, {1282, 722, 641, 361, 0}, {3840, 216, 640, 36, 0},
        {133, 70, 9, 5, 2},        {131, 67, 50, 29, 0},   {45, 27, 131, 70, 3},     {129, 65, 1, 1, 0},
    };
    unsigned seed = 40;
    for (const auto& c : cases) {
        const Nv12 frame = randomNv12(c.width, c.height, ++seed);
        // Five bytes of padding make the plane stride differ from the chroma width, so code that
        // mixes up the two reads the wrong pixels.
        const int cw = frame.cw(), ch = (c.height + 1) / 2, stride = cw + 5;
        // The padding keeps the fill values 0xEE and 0x11. A read past the end of a row picks up
        // strong colours instead of something close to neutral.
        std::vector<std::uint8_t> u(std::size_t(stride) * std::size_t(ch), 0xEE), v(u.size(), 0x11);
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < cw; ++x) {
                u[std::size_t(y) * std::size_t(stride) + std::size_t(x)] = frame.chroma[(std::size_t(y) * std::size_t(cw) + std::size_t(x)) * 2];
                v[std::size_t(y) * std::size_t(stride) + std::size_t(x)] = frame.chroma[(std::size_t(y) * std::size_t(cw) + std::size_t(x)) * 2 + 1];
            }
        const bool odd = (c.rotation & 1) != 0;
        // The table gives the size before turning. With rotation 1 the 131 x 67 case is asked for
        // as 67 x 131.
        const int ow = odd ? c.oh : c.ow, oh = odd ? c.ow : c.oh;
        for (const int level : {2, 1, 0}) { // AVX-512, AVX2, baseline
            SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " to " + std::to_string(ow) + "x" +
                         std::to_string(oh) + " at level " + std::to_string(level));
            // Level 2 leaves both switches on, level 1 turns off just the widest, and level 0
            // turns off both.
            allowWideInstructions(level > 0);
            allowWidestInstructions(level > 1);
            const Image interleaved = imageFromNV12(frame.luma.data(), c.width, frame.chroma.data(), std::int64_t(cw) * 2,
                                                    c.width, c.height, ow, oh, c.rotation, YuvMatrix::bt709, false, 1);
            const Image planar = imageFromYuv420(frame.luma.data(), c.width, u.data(), stride, v.data(), stride, c.width,
                                                 c.height, ow, oh, c.rotation, YuvMatrix::bt709, false, 1);
            // Both switches go back on before the assertions. A failing ASSERT leaves the test at
            // once and would otherwise leave them off for the tests after it.
            allowWideInstructions(true);
            allowWidestInstructions(true);
            ASSERT_TRUE(interleaved.isValid() && planar.isValid());
            ASSERT_EQ(std::memcmp(interleaved.getBitmapData().data, planar.getBitmapData().data,
                                  interleaved.getData()->byteCount()),
                      0);
        }
    }
    // A 2 x 2 frame needs four luma bytes and one of each chroma, so this small array serves for
    // all planes. Leaving out either chroma plane has to be refused.
    std::uint8_t plane[4] = {};
    EXPECT_FALSE(imageFromYuv420(plane, 2, nullptr, 1, plane, 1, 2, 2, 2, 2, 0, YuvMatrix::bt709, false).isValid());
    EXPECT_FALSE(imageFromYuv420(plane, 2, plane, 1, nullptr, 1, 2, 2, 2, 2, 0, YuvMatrix::bt709, false).isValid());
}

TEST(FrameConverters, FrameSizedPicturesAreWrittenWhollyOverABufferGivenBack)
{
    // Large pictures are not cleared first: a buffer given back holding transparent black must come back
    // with every pixel written, through each kind of row.
    const Bgra bgra = randomFrame(1920, 1080, 21);
    const Nv12 yuv = randomNv12(3840, 2160, 22);
    const std::size_t bytes = std::size_t(1920) * 1080 * 4;
    // In order: the BGRA copy, NV12 one to one on the top-left quarter of the larger frame, exact
    // halving on eight threads, and uneven boxes, since 2160 rows to 1000 is 2.16 to one.
    const std::function<Image()> conversions[] = {
        [&] { return bgra.convert(1920, 1080, 0, 1); },
        [&] { return imageFromNV12(yuv.luma.data(), 3840, yuv.chroma.data(), 3840, 1920, 1080, 1920, 1080, 0,
                                   YuvMatrix::bt709, false, 1); },
        [&] { return yuv.convert(1920, 1080, YuvMatrix::bt709, true, 8); },
        [&] { return yuv.convert(1920, 1000, YuvMatrix::bt601, false, 1); },
    };
    for (const auto& convert : conversions)
        for (const bool wide : {true, false}) {
            // The size matches a 1920 x 1080 picture of four bytes per pixel, 8,294,400 bytes, so
            // that the released buffer can serve for the picture made next.
            void* stale = platform::allocateZeroedBuffer(bytes);
            ASSERT_NE(stale, nullptr);
            platform::releaseZeroedBuffer(stale, bytes);
            allowWideInstructions(wide);
            const Image image = convert();
            allowWideInstructions(true);
            ASSERT_TRUE(image.isValid());
            int unwritten = 0;
            // Alpha tells the two states apart: the converters set it to 0xFF, while a pixel left
            // over from the zeroed buffer has 0.
            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    unwritten += (pixel(image, x, y) >> 24) != 0xFF;
            EXPECT_EQ(unwritten, 0) << (wide ? "wide" : "baseline");
        }
}

TEST(FrameConverters, EveryYuvTripletGivesTheBaselineBytes)
{
    // All 2^24 combinations of Y, Cb and Cr at one to one, so that the wide rounding meets every value
    // the plain one does: chroma pair (Cb, Cr) = (column, row % 256), each 2 x 2 block showing four Y values
    // and 64 blocks down the frame the rest.
    const int width = 512, height = 2 * 256 * 64;
    Nv12 frame(width, height, 0, 0, 0);
    // The position inside a 2 x 2 block gives the low two bits of Y, and the block of 512 rows
    // gives the upper six: the last row's odd columns hold 1 + 2 + 4 * 63 = 255. The frame has 512
    // * 32,768 = 2^24 pixels, one for each triplet.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            frame.luma[std::size_t(y) * width + std::size_t(x)] = std::uint8_t((x & 1) + 2 * (y & 1) + 4 * (y / 512));
    for (int cy = 0; cy < height / 2; ++cy)
        for (int cx = 0; cx < width / 2; ++cx) {
            std::uint8_t* pair = frame.chroma.data() + (std::size_t(cy) * (width / 2) + std::size_t(cx)) * 2;
            // The casts keep the low byte. The column runs through 0 to 255 once, and the row
            // starts again every 256 chroma rows, which are the 512 luma rows of one Y block.
            pair[0] = std::uint8_t(cx), pair[1] = std::uint8_t(cy);
        }
    // One limited and one full range pair, so that both sets of offsets and scales meet all the
    // values.
    for (const auto& [matrix, full] : {std::pair(YuvMatrix::bt709, false), std::pair(YuvMatrix::bt601, true)}) {
        SCOPED_TRACE(full ? "full" : "limited");
        // The baseline picture is made first with the wide paths off. They are on again before the
        // second picture and stay on for whatever runs next.
        allowWideInstructions(false);
        const Image baseline = frame.convert(width, height, matrix, full, 1);
        allowWideInstructions(true);
        const Image wide = frame.convert(width, height, matrix, full, 1);
        ASSERT_TRUE(baseline.isValid() && wide.isValid());
        ASSERT_EQ(std::memcmp(baseline.getBitmapData().data, wide.getBitmapData().data, baseline.getData()->byteCount()),
                  0);
    }
}

TEST(FrameConverters, WideInstructionsGiveTheBaselineBytes)
{
    // An odd-sized random frame, so that the eight-lane loops and their tails both run, through every
    // kind of row: one to one, point-sampled, uniform boxes, mixed boxes and enlargement.
    const Nv12 yuv = randomNv12(1283, 723, 11);
    const struct {
        int w, h;
    } sizes[] = {{1283, 723}, {1283, 400}, {641, 361}, {300, 170}, {97, 55}, {2000, 1000}};
    for (const auto& size : sizes)
        for (const bool full : {false, true})
            for (const bool widest : {true, false}) {
                SCOPED_TRACE(std::to_string(size.w) + "x" + std::to_string(size.h) + (full ? " full" : " limited") +
                             (widest ? " widest" : " AVX2"));
                // The wide switch is off for the reference picture alone. The second picture has
                // it on, and the widest switch then chooses which of the two wide versions runs.
                allowWideInstructions(false);
                const Image baseline = yuv.convert(size.w, size.h, YuvMatrix::bt2020, full, 1);
                allowWideInstructions(true);
                allowWidestInstructions(widest);
                const Image wide = yuv.convert(size.w, size.h, YuvMatrix::bt2020, full, 1);
                // Turned on again ahead of the assertions, which leave the test when they fail.
                allowWidestInstructions(true);
                ASSERT_TRUE(baseline.isValid() && wide.isValid());
                ASSERT_EQ(std::memcmp(baseline.getBitmapData().data, wide.getBitmapData().data,
                                      baseline.getData()->byteCount()),
                          0);
            }
    // The one-to-one BGRA copy, with a width that leaves one vector of eight and a tail.
    const Bgra frame = randomFrame(1291, 9, 13);
    allowWideInstructions(false);
    const Image baseline = frame.convert(1291, 9);
    allowWideInstructions(true);
    const Image wide = frame.convert(1291, 9);
    // Both pictures are held against the source with alpha forced, not just against each other, so
    // a mistake that both paths share would show as well.
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 1291; ++x) {
            std::uint32_t source;
            std::memcpy(&source, frame.at(x, y), 4);
            ASSERT_EQ(pixel(baseline, x, y), source | 0xFF000000u);
            ASSERT_EQ(pixel(wide, x, y), source | 0xFF000000u);
        }
}

} // namespace
} // namespace pelorin::video_detail
