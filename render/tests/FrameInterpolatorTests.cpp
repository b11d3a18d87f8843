/*
 * Drives a FrameInterpolator with a scripted reader that paints frames on demand and logs each
 * decode. Two things are read back: the picture, whose grey level tells which frames were mixed
 * and how strongly, and the log, which tells what was decoded and when. The interpolator keeps
 * decoded neighbours between requests, so the order of calls inside a test matters and many
 * expectations are running decode counts. The blend arithmetic is also compared with numpy on its
 * own.
 */
#include "render/FrameInterpolator.h"
#include "render/OpticalFlow.h"
#include "render/tests/LayerFixtures.h"
#include "render/tests/ScriptedReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace lirvo {
namespace {

using testing::scriptedSource;
using testing::ScriptedMovie;
using testing::ScriptedSource;
using testing::seededPicture;
using testing::solidPicture;

// Frame n is a solid grey of level n % 256, so a blend tells which frames went into it.
ScriptedMovie numberedFrames(double fps = 30.0, double duration = 10.0)
{
    ScriptedMovie movie;
    movie.fps = fps;
    movie.duration = duration;
    // Paints by the same fallback of 30 that the interpolator is expected to use when the source
    // gives no rate.
    const double rate = fps > 0 ? fps : 30.0;
    // The rate is captured by value because the painter outlives this function.
    movie.paint = [rate](double time, int w, int h) {
        // A time that is not finite paints frame 0, and the clamp comes before the conversion
        // because a double outside the integer's range must not be converted. Time 2.51 at 30 fps
        // gives 75.3, so frame 75.
        const double e = std::isfinite(time) ? std::clamp(std::floor(time * rate), 0.0, 1e6) : 0.0;
        const auto n = std::uint32_t(e) % 256;
        return solidPicture(w, h, 0xFF000000u | n * 0x010101u);
    };
    return movie;
}

std::uint8_t blue(const pelorin::Image& image) { return image.getBitmapData().getPixelPointer(0, 0)[0]; }
// The expected mix in integers: w is the second frame's share out of 256, and 128 rounds to
// nearest. Levels 75 and 76 with w = 77 give 19405 >> 8 = 75.
int blended(int a, int b, int w) { return ((256 - w) * a + w * b + 128) >> 8; }

class Interpolation : public ::testing::Test {
protected:
    // Requests one frame for a clip. Mode 0 decodes plainly, 1 blends and 2 uses optical flow;
    // calls that leave the clip at its default share one entry.
    pelorin::Image frame(double time, int mode = 1, int w = 64, int h = 36, int clip = 1)
    {
        return interpolator.sourceFrame(clip, *source.reader, time, w, h, mode);
    }
    std::size_t decodes() const { return source.log->size(); }
    // Starts a new source with an empty log, while the interpolator keeps whatever entries it
    // already holds.
    void use(ScriptedMovie movie) { source = scriptedSource(std::move(movie)); }

    FrameInterpolator interpolator;
    ScriptedSource source = scriptedSource(numberedFrames());
};

TEST_F(Interpolation, BlendsTheTwoNeighbouringFrames)
{
    const pelorin::Image mix = frame(2.51); // e = 75.3
    ASSERT_EQ(decodes(), 2u);
    // Each neighbour is asked for a quarter of the way into its frame, 75.25 / 30 and 76.25 / 30,
    // where rounding cannot tip the time into the frame next to it.
    EXPECT_NEAR(source.log->at(0).time, 2.508, 5e-4);
    EXPECT_NEAR(source.log->at(1).time, 2.542, 5e-4);
    EXPECT_EQ(source.log->at(0).maxWidth, 64);
    EXPECT_EQ(source.log->at(0).maxHeight, 36);
    // The fraction 0.3 gives a weight of 76.8, rounded to 77 out of 256.
    EXPECT_EQ(blue(mix), blended(75, 76, 77));
    EXPECT_EQ(interpolator.entryCount(), 1u);

    // Same index again decodes nothing; the next index decodes only its new upper frame.
    EXPECT_EQ(blue(frame(2.52)), blended(75, 76, int(std::lround(256 * (2.52 * 30 - 75)))));
    EXPECT_EQ(decodes(), 2u);
    // Frame 76 was the upper neighbour and now serves as the lower one, so only 77 is decoded.
    frame(76.5 / 30);
    EXPECT_EQ(decodes(), 3u);
    EXPECT_NEAR(source.log->back().time, 77.25 / 30, 1e-12);
    // New decode bounds decode both again.
    frame(76.5 / 30, 1, 32, 18);
    EXPECT_EQ(decodes(), 5u);
}

TEST_F(Interpolation, PlainDecodingNearWholeFramesAndAtTheEnd)
{
    struct Case {
        const char* what;
        double fps;
        double time;
        bool interpolated;
    };
    // At 32 fps the fractions are exact in binary.
    const Case cases[] = {
        {"fraction 0.03", 32, 75.03 / 32, false},
        {"fraction 0.97", 32, 75.97 / 32, false},
        {"fraction 0.04", 32, 75.04 / 32, true},
        {"fraction 0.96", 32, 75.96 / 32, true},
        {"a hair below a whole frame", 30, 9.9999995 / 30, false},
        {"the last frame", 30, 299.5 / 30, false},
        {"just before the last frame", 30, 298.5 / 30, true},
        {"no rate counts as 30", 0, 2.51, true},
        {"NaN", 30, std::numeric_limits<double>::quiet_NaN(), false},
        {"far past the end", 30, 1e300, false},
        {"far before the start", 30, -1e300, false},
    };
    // At every rate in the table 2.51 falls between two frames, so each case starts with an entry
    // that a plain request has to drop.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        use(numberedFrames(c.fps));
        frame(2.51); // leaves an entry behind
        const std::size_t before = decodes();
        frame(c.time);
        EXPECT_EQ(interpolator.entryCount(), c.interpolated ? 1u : 0u) << "a plain request drops the entry";
        if (!c.interpolated) {
            ASSERT_EQ(decodes(), before + 1);
            // NaN is not equal to itself, so the logged time cannot be compared in that case.
            if (!std::isnan(c.time)) {
                EXPECT_EQ(source.log->back().time, c.time) << "the time itself, decoded directly";
            }
        }
    }
    // Mode 0 is always plain.
    use(numberedFrames());
    frame(2.51, 0);
    EXPECT_EQ(decodes(), 1u);
    EXPECT_EQ(interpolator.entryCount(), 0u);
}

TEST_F(Interpolation, MissingNeighbours)
{
    // Frame 75 cannot be decoded: the requested time is decoded directly, and 75 is not asked again.
    ScriptedMovie gaps = numberedFrames();
    gaps.paint = [](double time, int w, int h) {
        const int n = int(std::floor(time * 30));
        return n == 75 || n == 81 ? pelorin::Image() : solidPicture(w, h, 0xFF000000u | std::uint32_t(n) * 0x010101u);
    };
    use(gaps);
    EXPECT_FALSE(frame(2.51).isValid());
    EXPECT_EQ(decodes(), 3u) << "lower, upper, then the time itself";
    frame(2.52);
    // The failed decode of 75 is remembered and 76 is still held, so only the direct decode at
    // 2.52 is added. That time lies in frame 75 too, which is why the result above is not valid.
    EXPECT_EQ(decodes(), 4u);
    // Frame 81 missing as the upper neighbour: the lower one comes back as it is.
    EXPECT_EQ(blue(frame(80.5 / 30)), 80);
}

TEST_F(Interpolation, OpticalFlowModeGoesThroughTheFlow)
{
    ScriptedMovie movie = numberedFrames();
    movie.paint = [](double time, int w, int h) { return seededPicture(w, h, std::uint32_t(std::floor(time * 30)), true); };
    use(movie);
    const pelorin::Image flow = frame(2.51, 2);
    // The expected picture comes from the same flow function with the fraction written as the same
    // expression, so the rows can be compared byte for byte.
    const pelorin::Image expected = opticalFlowFrame(seededPicture(64, 36, 75, true), seededPicture(64, 36, 76, true),
                                                     2.51 * 30 - 75);
    ASSERT_TRUE(flow.isValid());
    const pelorin::BitmapData a = flow.getBitmapData(), b = expected.getBitmapData();
    for (int y = 0; y < 36; ++y)
        ASSERT_EQ(std::memcmp(a.getLinePointer(y), b.getLinePointer(y), 64 * 4), 0);
}

TEST_F(Interpolation, HalfSpeedDecodesEachSourceFrameOnce)
{
    // Request k falls at source position k / 2 + 0.25, so the fractions are 0.25 and 0.75 and
    // every request interpolates. The last one, at 59.75, needs frames 59 and 60, so frames 0 to
    // 60 are decoded: 61 in all.
    for (int k = 0; k < 120; ++k)
        frame((k + 0.5) / 60.0); // a half-speed clip on a 30 fps sequence
    EXPECT_EQ(decodes(), 61u);
}

TEST_F(Interpolation, ManyClipsKeepOnlyTheRecentEntries)
{
    for (int clip = 0; clip < 200; ++clip)
        interpolator.sourceFrame(clip, *source.reader, 2.51, 640, 360, 1);
    EXPECT_EQ(interpolator.entryCount(), FrameInterpolator::kMaxEntries);
    // Each entry may hold two pictures of 640 x 360 x 4 bytes, 1843200 bytes together.
    EXPECT_LE(interpolator.heldBytes(), FrameInterpolator::kMaxEntries * 2 * 640 * 360 * 4);
    // The most recent one stays and still decodes nothing for its own index.
    const std::size_t before = decodes();
    // At 2.52 the lower frame is still 75, as at 2.51, so the entry of the last clip answers
    // without the reader.
    interpolator.sourceFrame(199, *source.reader, 2.52, 640, 360, 1);
    EXPECT_EQ(decodes(), before);
    interpolator.erase(199);
    EXPECT_EQ(interpolator.entryCount(), FrameInterpolator::kMaxEntries - 1);
}

TEST(BlendFrames, MatchesNumpyByteForByte)
{
    const pelorin::Image a = seededPicture(37, 23, 1, false), b = seededPicture(37, 23, 2, false);
    for (const double f : {0.0, 0.001, 0.3, 0.5, 0.77, 1.0, 1.5, -1.0}) {
        SCOPED_TRACE(f);
        const pelorin::Image mix = blendFrames(a, b, f);
        // At fraction 0 the bytes equal those of a, yet the result must still be a picture of its
        // own and not a itself.
        ASSERT_FALSE(mix == a || mix == b);
        std::string input;
        for (const pelorin::Image* image : {&a, &b, &mix}) {
            const pelorin::BitmapData d = image->getBitmapData();
            // Copied row by row so that padding between rows stays out; the script needs three
            // planes of exactly 37 * 23 * 4 = 3404 bytes.
            for (int y = 0; y < d.height; ++y)
                input.append(reinterpret_cast<const char*>(d.getLinePointer(y)), std::size_t(d.width) * 4);
        }
        // Works in 64-bit integers, since the products would wrap in 8 bits. Fractions outside
        // 0..1 are clamped, so 1.5 has weight 256 and gives b, and -1 gives a.
        const std::string script = "import sys, numpy as np\n"
                                   "d = np.frombuffer(sys.stdin.buffer.read(), dtype=np.uint8).astype(np.int64).reshape(3, -1)\n"
                                   "f = min(max(" + std::to_string(f) + ", 0.0), 1.0)\n"
                                   "w = int(np.floor(256 * f + 0.5))\n"
                                   "print(int(np.count_nonzero(((256 - w) * d[0] + w * d[1] + 128) >> 8 != d[2])))\n";
        const auto result = testing::runPython(script, input);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.out, "0\n");
    }
    // Pictures that cannot be blended give the nearer one itself.
    const pelorin::Image small = seededPicture(5, 5, 3, true);
    // The sizes differ, so no mix is possible. Below 0.5 the first picture is the nearer one, and
    // from 0.5 on the second, even when that one is empty.
    EXPECT_TRUE(blendFrames(a, small, 0.49) == a);
    EXPECT_TRUE(blendFrames(a, small, 0.5) == small);
    EXPECT_TRUE(blendFrames(a, {}, 0.7).isValid() == false);
    EXPECT_TRUE(blendFrames(a, b, std::numeric_limits<double>::quiet_NaN()).isValid());
}

} // namespace
} // namespace lirvo
