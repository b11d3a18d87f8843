/*
 * Scripted movies go through the motion analysis, and the float array it returns, or one built by
 * hand, goes through the smoothing and the final transform. The array has five header floats
 * (version, sample rate, start, sequence rate, sample count) and then x, y and angle for each
 * sample, so N samples take 3N + 5 floats. A correction is the smoothed path minus the path
 * itself. Expected values come from plain arithmetic or from scipy. Computed corrections stay in a
 * cache that outlives a single test, so the cache test must not assume that it starts empty.
 */
#include "render/Stabilizer.h"
#include "render/tests/ScriptedReader.h"

#include "model/catalogue/EffectCatalogue.h"
#include "testsupport/PythonJudge.h"
#include "testsupport/ThreadCpuClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <random>

namespace lirvo {
namespace {

using testing::PanTexture;
using testing::scriptedSource;
using testing::ScriptedMovie;
using testing::solidPicture;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A movie panning over a texture by `step` pixels a frame at the analysed size.
ScriptedMovie panningMovie(int step, double fps = 30.0, double duration = 10.0)
{
    // Static because the paint lambda outlives this call: a static local is used without being
    // captured, whereas a captured reference to an ordinary local would dangle.
    static const PanTexture texture(7);
    ScriptedMovie movie;
    movie.fps = fps;
    movie.duration = duration;
    movie.paint = [step, fps](double time, int w, int h) {
        // Samples are asked for in the middle of a frame, so the floor has half a frame of room on
        // either side: at 30 fps sample 2 asks for 2.5 / 30 s and gets frame 2.
        const int frame = int(std::floor(time * fps));
        return texture.view(w, h, step * frame, 0);
    };
    return movie;
}

std::vector<float> analysisData(const std::vector<float>& samples, float rate = 30.0f, float start = 0.0f,
                                float sequenceRate = 30.0f)
{
    // The sample count is derived from the array, so the header agrees with the payload unless a
    // test breaks it on purpose: six floats give N = 2 and eleven floats in all.
    std::vector<float> data{1.0f, rate, start, sequenceRate, float(samples.size() / 3)};
    data.insert(data.end(), samples.begin(), samples.end());
    return data;
}

// Method 1 corrects rotation as well and method 0 position only. Framing 0 enlarges the picture to
// cover its edges, and framing 1 keeps scale 1.
Effect stabilizerWith(std::vector<float> data, double smoothness = 50, double method = 1, double framing = 0)
{
    Effect e = makeEffect(EffectType::stabilizer);
    e.params[0].value = smoothness;
    e.params[1].value = method;
    e.params[2].value = framing;
    e.data = std::move(data);
    return e;
}

// Each sample is stored before the step is taken, so the path starts at exactly zero. The standard
// does not fix the output of normal_distribution, so another library may give another walk from
// the same seed; expected values have to be computed from the samples, not written down as
// constants.
std::vector<float> randomWalk(int n, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<float> step(0.0f, 0.004f);
    std::vector<float> samples;
    float x = 0, y = 0, a = 0;
    for (int i = 0; i < n; ++i) {
        samples.insert(samples.end(), {x, y, a});
        x += step(random);
        y += step(random);
        a += 0.5f * step(random);
    }
    return samples;
}

TEST(StabilizerAnalysis, RangeAndSampling)
{
    struct Case {
        const char* what;
        double start, end, fps, duration;
        std::size_t floats;
        double firstTime, lastTime; // of the first and last request
    };
    // The count is the length in frames plus one, cut where samples would pass the end of the
    // source. Two seconds at 25 fps give 51 samples, hence 3 * 51 + 5 = 158 floats, the last at 3
    // + 50.5 / 25 = 5.02. From 7.984375 to 10 at 32 fps there are 64.5 frames: sample 64 would
    // fall exactly on 10.0, where there is no picture left, so it is moved back by a quarter
    // frame.
    const Case cases[] = {
        {"shorter than a frame", 1.0, 1.01, 30, 10, 8, 1.0 + 0.5 / 30, 1.0 + 0.5 / 30},
        {"start before the source is 0", -1.0, 0.5, 30, 10, 3 * 16 + 5, 0.5 / 30, 15.5 / 30},
        {"end past the source stops half a frame before it", 9.0, 20.0, 30, 10, 3 * 30 + 5, 9.0 + 0.5 / 30,
         9.0 + 29.5 / 30},
        {"25 fps over exactly 2 s", 3.0, 5.0, 25, 10, 158, 3.0 + 0.5 / 25, 5.02},
        {"the last sample held a quarter frame before the end", 7.984375, 20.0, 32, 10.0, 3 * 65 + 5, 7.984375 + 0.5 / 32,
         10.0 - 0.25 / 32},
        {"no rate counts as 30", 0.0, 1.0, 0, 10, 3 * 31 + 5, 0.5 / 30, 30.5 / 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedMovie movie = panningMovie(0, c.fps, c.duration);
        auto source = scriptedSource(movie);
        // The sequence rate of 24 differs from every source rate in the table, so a header that
        // stored the wrong one of the two would show.
        const std::vector<float> data = analyzeStabilization(std::move(source.reader), c.start, c.end, 24.0);
        // This must be an ASSERT, as must the one on the log: the lines after them index the
        // header and call front() and back(), which need elements to be there.
        ASSERT_EQ(data.size(), c.floats);
        EXPECT_EQ(data[0], 1.0f);
        EXPECT_EQ(data[3], 24.0f);
        EXPECT_EQ(data[4], float((c.floats - 5) / 3));
        ASSERT_EQ(source.log->size(), (c.floats - 5) / 3);
        EXPECT_NEAR(source.log->front().time, c.firstTime, 1e-9);
        EXPECT_NEAR(source.log->back().time, c.lastTime, 1e-9);
        // The reader is asked for pictures bounded to 320 pixels on both sides, which is why the
        // pan tests turn path values into pixels with a factor of 320.
        EXPECT_EQ(source.log->front().maxWidth, 320);
        EXPECT_EQ(source.log->front().maxHeight, 320);
        for (std::size_t i = 5; i < data.size(); ++i)
            ASSERT_EQ(data[i], 0.0f) << "a still picture never moves the path";
    }
}

TEST(StabilizerAnalysis, PansInsideTheSearchAreMeasuredAndPansAtItsEdgeAddNothing)
{
    // 11 and 12 lie on either side of the largest step that is measured, and -5 checks the sign. A
    // match at the very edge of the search may only be the nearest thing to a motion beyond it, so
    // it counts as none.
    for (const int step : {11, 12, -5}) {
        SCOPED_TRACE(step);
        auto source = scriptedSource(panningMovie(step));
        const std::vector<float> data = analyzeStabilization(std::move(source.reader), 0.0, 0.3, 30.0);
        ASSERT_EQ(data.size(), 3u * 10 + 5);
        for (int k = 0; k < 10; ++k) {
            // When the view moves right its content moves left, hence the minus sign. The path
            // adds up the steps as fractions of the width: with step 11, sample 9 stands at -99 /
            // 320.
            const double expected = step == 12 ? 0.0 : -double(step) * k / 320.0;
            // The error of every measured step stays in the sum, so the tolerance grows with k:
            // none but rounding at sample 0, 0.45 pixels at sample 9.
            EXPECT_NEAR(data[std::size_t(5 + 3 * k)] * 320.0, expected * 320.0, 0.05 * k + 1e-6) << k;
            EXPECT_NEAR(data[std::size_t(6 + 3 * k)], 0.0, 1e-4);
            EXPECT_NEAR(data[std::size_t(7 + 3 * k)], 0.0, 1e-4);
        }
    }
}

TEST(StabilizerAnalysis, PicturesWithoutTextureOrTooSmallNeverMove)
{
    struct Case {
        const char* what;
        int width, height;
        bool flat;
    };
    // The two narrow movies really do pan, by 3 pixels a frame, which is well inside the measured
    // range; their size alone is what keeps the path at zero.
    const Case cases[] = {{"flat", 320, 180, true}, {"43 pixels wide", 43, 180, false}, {"43 pixels high", 320, 43, false}};
    static const PanTexture texture(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedMovie movie;
        movie.width = c.width;
        movie.height = c.height;
        movie.paint = [flat = c.flat](double time, int w, int h) {
            const int frame = int(std::floor(time * 30));
            // The multiplier adds the frame number to each of the three low bytes, so frame 6 is
            // 0xFF060606. The flat picture changes brightness from frame to frame, and that change
            // must not be taken for motion.
            return flat ? solidPicture(w, h, 0xFF000000u | std::uint32_t(frame * 0x010101)) : texture.view(w, h, 3 * frame, 0);
        };
        auto source = scriptedSource(movie);
        const std::vector<float> data = analyzeStabilization(std::move(source.reader), 0.0, 0.2, 30.0);
        ASSERT_EQ(data.size(), 3u * 7 + 5);
        for (std::size_t i = 5; i < data.size(); ++i)
            EXPECT_EQ(data[i], 0.0f);
    }
}

TEST(StabilizerAnalysis, UndecodedPicturesRepeatThePathAndNoPictureAtAllIsNoAnalysis)
{
    static const PanTexture texture(5);
    ScriptedMovie gaps = panningMovie(4);
    gaps.paint = [](double time, int w, int h) {
        const int frame = int(std::floor(time * 30));
        // An empty image stands for a frame that could not be decoded.
        return frame == 2 ? pelorin::Image() : texture.view(w, h, 4 * frame, 0);
    };
    auto source = scriptedSource(gaps);
    const std::vector<float> data = analyzeStabilization(std::move(source.reader), 0.0, 0.1, 30.0);
    ASSERT_EQ(data.size(), 3u * 4 + 5);
    EXPECT_EQ(data[5 + 6], data[5 + 3]) << "sample 2 repeats sample 1";
    // Sample k has its x at 5 + 3k. Frame 1 stands at -4 pixels and frame 3 is 8 further on, which
    // gives -12. If the gap had dropped the last good picture, the path would have stayed at -4.
    EXPECT_NEAR(data[5 + 9] * 320.0, -12.0, 0.1) << "frame 3 is compared with frame 1";

    // A picture of another size breaks the chain for one step, and becomes the one compared next.
    ScriptedMovie resized = panningMovie(4);
    resized.paint = [](double time, int w, int h) {
        const int frame = int(std::floor(time * 30));
        return frame == 2 ? texture.view(w / 2, h / 2, 4 * frame, 0) : texture.view(w, h, 4 * frame, 0);
    };
    auto sized = scriptedSource(resized);
    const std::vector<float> steps = analyzeStabilization(std::move(sized.reader), 0.0, 0.1, 30.0);
    ASSERT_EQ(steps.size(), 3u * 4 + 5);
    EXPECT_NEAR(steps[5 + 3] * 320.0, -4.0, 0.1);
    EXPECT_EQ(steps[5 + 6], steps[5 + 3]) << "no motion into the smaller picture";
    // The view has moved 12 pixels by now, but the path stays at -4: the step from frame 1 to 2
    // and the one from 2 to 3 both join pictures of different sizes.
    EXPECT_EQ(steps[5 + 9], steps[5 + 6]) << "nor out of it";

    // A reader that opens but decodes nothing measured nothing; zeros would pass for a still camera.
    ScriptedMovie frameless;
    auto empty = scriptedSource(frameless);
    EXPECT_TRUE(analyzeStabilization(std::move(empty.reader), 0.0, 2.0, 30.0).empty());
    // Two seconds at 30 a second plus one make 61 requests, so a failed picture does not end the
    // run early; the result is empty because none of them succeeded.
    EXPECT_EQ(empty.log->size(), 61u);
    EXPECT_TRUE(analyzeStabilization(nullptr, 0.0, 2.0, 30.0).empty());
}

TEST(StabilizerAnalysis, ProgressIsReportedBeforeEachSampleAndCancelGivesNothing)
{
    std::vector<float> reports;
    auto source = scriptedSource(panningMovie(2));
    const std::vector<float> data = analyzeStabilization(std::move(source.reader), 0.0, 0.1, 30.0, [&](float p) {
        reports.push_back(p);
        return true;
    });
    EXPECT_EQ(data.size(), 17u);
    // There are four samples, with k / 4 reported before sample k, and a closing 1.0 once all are
    // done: five reports for 17 floats.
    EXPECT_EQ(reports, (std::vector<float>{0.0f, 0.25f, 0.5f, 0.75f, 1.0f}));

    // A reader claiming 10^9 frames a second: the up-front room stays bounded, and cancel still stops it.
    ScriptedMovie absurd = panningMovie(2, 1e9, 10.0);
    auto fast = scriptedSource(absurd);
    int calls = 0;
    // The callback agrees three times and refuses the fourth. As it is asked before each read,
    // exactly three pictures have been requested by then.
    EXPECT_TRUE(analyzeStabilization(std::move(fast.reader), 0.0, 10.0, 30.0, [&](float) { return ++calls < 4; }).empty());
    EXPECT_EQ(fast.log->size(), 3u);
}

TEST(StabilizerData, ValidityTable)
{
    // Every case below differs from this valid array in one respect, so a rejection can be put
    // down to that one alone.
    const std::vector<float> two = analysisData({0, 0, 0, 0.1f, 0.2f, 0.3f});
    struct Case {
        const char* what;
        EffectType type;
        std::vector<float> data;
        bool valid;
    };
    auto with = [&](std::size_t i, float v) {
        std::vector<float> d = two;
        d[i] = v;
        return d;
    };
    std::vector<float> extra = two;
    extra.push_back(0);
    // Header slots 0 to 4 are version, rate, start, sequence rate and N; slot 7 is the first
    // sample's angle. N = 2.5 is accepted for the same six sample floats as 2. N = 1e30 and
    // infinity have no integer value, and converting them would be undefined behaviour, so they
    // have to be refused as floats.
    const Case cases[] = {
        {"well formed", EffectType::stabilizer, two, true},
        {"3N + 6 floats", EffectType::stabilizer, extra, false},
        {"version 2", EffectType::stabilizer, with(0, 2.0f), false},
        {"N = 0", EffectType::stabilizer, {1, 30, 0, 30, 0}, false},
        {"another effect type", EffectType::transform, two, false},
        {"fewer than five floats", EffectType::stabilizer, {1, 30, 0, 30}, false},
        {"N with a fraction", EffectType::stabilizer, with(4, 2.5f), true},
        {"N = 1e30", EffectType::stabilizer, with(4, 1e30f), false},
        {"N infinite", EffectType::stabilizer, with(4, std::numeric_limits<float>::infinity()), false},
        {"rate 0", EffectType::stabilizer, with(1, 0.0f), false},
        {"rate negative", EffectType::stabilizer, with(1, -30.0f), false},
        {"rate NaN", EffectType::stabilizer, with(1, kNaN), false},
        {"start NaN", EffectType::stabilizer, with(2, kNaN), false},
        {"sequence rate infinite", EffectType::stabilizer, with(3, std::numeric_limits<float>::infinity()), false},
        {"a sample NaN", EffectType::stabilizer, with(7, kNaN), false},
    };
    const Clip clip;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Effect e = stabilizerWith(c.data);
        // The type is replaced after the effect is built, so the transform case still carries
        // stabilizer parameters and data and fails on its type only.
        e.type = c.type;
        EXPECT_EQ(hasStabilizerData(e), c.valid);
        EXPECT_EQ(stabilizerTransform(e, clip, 0, 64, 36).has_value(), c.valid && c.type == EffectType::stabilizer);
    }
    EXPECT_FALSE(stabilizerTransform(stabilizerWith(two), clip, 0, 0, 36).has_value()) << "no target";
    EXPECT_FALSE(stabilizerTransform(stabilizerWith(two), clip, 0, 64, 0).has_value()) << "no target";
}

// The smoothing is a mirrored Gaussian: scipy's gaussian_filter1d in 'mirror' mode, truncated at R.
TEST(StabilizerCorrections, SmoothingMatchesScipyAndItsWeightsComeFromOneTable)
{
    const std::vector<float> samples = randomWalk(200, 11);
    for (const double smoothness : {50.0, 20.0, 3.0}) {
        SCOPED_TRACE(smoothness);
        const std::vector<float> data = analysisData(samples);
        const StabilizerCorrections c = computeStabilizerCorrections(data, smoothness, true, 16.0 / 9.0);
        // Smoothness 100 means a sigma of one second of samples. At 30 a second, 50 gives sigma 15
        // and R = 45, 20 gives 6 and 18, and 3 gives 0.9 and 3.
        const double sigma = 30.0 * smoothness / 100.0;
        const int R = int(std::ceil(3 * sigma));
        const std::string script = "import sys, numpy as np\n"
                                   "from scipy.ndimage import gaussian_filter1d\n"
                                   "s = np.frombuffer(sys.stdin.buffer.read(), dtype=np.float32).astype(np.float64).reshape(-1, 3)\n"
                                   "sigma = " + std::to_string(sigma) + "; R = " + std::to_string(R) + "\n"
                                   "out = [gaussian_filter1d(s[:, k], sigma, mode='mirror', truncate=R / sigma) - s[:, k] for k in range(3)]\n"
                                   "sys.stdout.buffer.write(np.stack(out, axis=1).astype(np.float64).tobytes())\n";
        // scipy takes its radius as a multiple of sigma, so the script passes R / sigma to land on
        // the same R. Samples travel as raw float32 and the results return as float64, three per
        // sample in the same order.
        const auto result = testing::runPython(script, testing::rawBytes(samples));
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const std::vector<double> expected = testing::doublesFrom(result.out);
        ASSERT_EQ(expected.size(), samples.size());
        double largest = 1.0;
        for (std::size_t i = 0; i < 200; ++i) {
            EXPECT_NEAR(c.dx[i], expected[3 * i], 1e-6) << i;
            EXPECT_NEAR(c.dy[i], expected[3 * i + 1], 1e-6) << i;
            EXPECT_NEAR(c.rotation[i], expected[3 * i + 2], 1e-6) << i;
            const double r = expected[3 * i + 2];
            // Enlarging about the centre gains the same on both sides, so a shift counts twice:
            // 0.1 of the frame needs a scale of 1.2. The first factor is the height a frame 16 / 9
            // wide needs once turned by r. Starting from 1 keeps the scale from shrinking the
            // picture, and the cap of 2 is applied after the loop.
            largest = std::max(largest, (std::fabs(std::sin(r)) * 16.0 / 9.0 + std::fabs(std::cos(r)))
                                            * (2 * std::max(std::fabs(expected[3 * i]), std::fabs(expected[3 * i + 1])) + 1));
        }
        EXPECT_NEAR(c.autoScale, std::min(largest, 2.0), 1e-5);

        // Every tap's weight evaluated on its own gives the very same bits.
        const std::size_t i = 100;
        double sw = 0, sx = 0;
        // Sample 100 is further than the largest R of 45 from both ends, so no tap needs
        // mirroring. The taps run from -R up to R in double because floating-point sums depend on
        // their order, and the result is compared for equality.
        for (int j = -R; j <= R; ++j) {
            const double w = std::exp(-0.5 * double(j) * double(j) / (sigma * sigma));
            sw += w;
            sx += w * double(samples[3 * std::size_t(int(i) + j)]);
        }
        EXPECT_EQ(c.dx[i], float(sx / sw - double(samples[3 * i])));
    }
}

TEST(StabilizerCorrections, EdgeCases)
{
    const Clip clip;
    // One sample: nothing to correct.
    const StabilizerCorrections one = computeStabilizerCorrections(analysisData({0.1f, 0.2f, 0.3f}), 50, true, 1.5);
    ASSERT_EQ(one.dx.size(), 1u);
    EXPECT_EQ(one.dx[0], 0.0f);
    EXPECT_EQ(one.rotation[0], 0.0f);
    EXPECT_EQ(one.autoScale, 1.0f);
    const auto identity = stabilizerTransform(stabilizerWith(analysisData({0.1f, 0.2f, 0.3f})), clip, 3, 64, 36);
    ASSERT_TRUE(identity);
    EXPECT_NEAR(identity->mat00, 1.0f, 1e-6);
    EXPECT_NEAR(identity->mat02, 0.0f, 1e-4);
    EXPECT_NEAR(identity->mat12, 0.0f, 1e-4);

    const std::vector<float> walk = analysisData(randomWalk(60, 2));
    // Smoothness 0 (and -0): the smoothed path is the path.
    for (const double s : {0.0, -0.0, -5.0}) {
        // std::max returns its first argument when the two compare equal, so -0.0 arrives here as
        // -0.0 and only -5 turns into 0. The transform below gets all three values as they are. A
        // sigma of zero would divide by zero in the Gaussian's exponent, so this case needs its
        // own way out.
        const StabilizerCorrections zero = computeStabilizerCorrections(walk, std::max(s, 0.0), true, 1.0);
        for (std::size_t i = 0; i < zero.dx.size(); ++i)
            ASSERT_EQ(zero.dx[i], 0.0f);
        const auto t = stabilizerTransform(stabilizerWith(walk, s), clip, 10, 64, 36);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->mat00, 1.0f);
    }

    // Position only: no rotation at all.
    const auto position = stabilizerTransform(stabilizerWith(walk, 50, 0), clip, 10, 64, 36);
    const auto rotation = stabilizerTransform(stabilizerWith(walk, 50, 1), clip, 10, 64, 36);
    ASSERT_TRUE(position && rotation);
    EXPECT_EQ(position->mat01, 0.0f);
    EXPECT_NE(rotation->mat01, 0.0f) << "the two method settings are kept apart in the cache";

    // Stabilize Only draws at scale 1; the auto-scale enlarges, at most twice.
    const auto only = stabilizerTransform(stabilizerWith(walk, 50, 0, 1), clip, 10, 64, 36);
    ASSERT_TRUE(only);
    // Method 0 leaves the cosine at 1, so mat00 is the scale alone and can be compared with 1 and
    // 2 directly.
    EXPECT_EQ(only->mat00, 1.0f);
    EXPECT_GT(position->mat00, 1.0f);
    EXPECT_LE(position->mat00, 2.0f);

    // Frames before the first sample use sample 0, after the last sample N - 1.
    std::vector<float> ramp;
    // x alternates between 0 and 0.02 around a smoothed path near 0.01. Sample 0 is therefore
    // corrected by about +0.01 and sample 39 by about -0.01, so taking the wrong end shows in the
    // sign.
    for (int i = 0; i < 40; ++i)
        ramp.insert(ramp.end(), {float(i % 2) * 0.02f, 0.0f, 0.0f});
    const std::vector<float> late = analysisData(ramp, 30.0f, 5.0f);
    const StabilizerCorrections lc = computeStabilizerCorrections(late, 50, false, 64.0 / 36.0);
    Clip shown;
    shown.in = 0.0;
    const auto before = stabilizerTransform(stabilizerWith(late, 50, 0, 1), shown, 0, 64, 36);
    shown.in = 100.0;
    const auto after = stabilizerTransform(stabilizerWith(late, 50, 0, 1), shown, 0, 64, 36);
    ASSERT_TRUE(before && after);
    EXPECT_NEAR(before->mat02, float(double(lc.dx[0]) * 64), 1e-5);
    EXPECT_NEAR(after->mat02, float(double(lc.dx[39]) * 64), 1e-5);
}

// Analysed at 30 fps, rendered at 25: each frame takes the correction of the source time it shows,
// not of the frame number counted at the old rate.
TEST(StabilizerCorrections, FramesAreTimedAtTheRenderingRate)
{
    const std::vector<float> data = analysisData(randomWalk(300, 4), 30.0f, 0.0f, 30.0f);
    const Effect effect = stabilizerWith(data, 30, 1, 1);
    const StabilizerCorrections c = computeStabilizerCorrections(data, 30, true, 2.0);
    Clip clip;
    // The expected time below leaves the clip's start out: frames are counted from the beginning
    // of the clip, and a start of 12 must not shift them.
    clip.start = 12;
    for (const std::int64_t frame : {0, 7, 50, 199}) {
        const double t = (double(frame) + 0.5) / 25.0;
        // Sample i was taken at (i + 0.5) / 30 s, which this inverts. Frame 7 at 25 fps shows 0.3
        // s, so u = 8.5 and the correction is halfway between samples 8 and 9.
        const double u = t * 30.0 - 0.5;
        const auto i0 = std::size_t(std::floor(u));
        const double f = u - double(i0);
        const double dx = (1 - f) * c.dx[i0] + f * c.dx[i0 + 1];
        const double rot = (1 - f) * c.rotation[i0] + f * c.rotation[i0 + 1];
        const auto at25 = stabilizerTransform(effect, clip, frame, 64, 32, 25.0);
        ASSERT_TRUE(at25);
        EXPECT_NEAR(at25->mat10, std::sin(float(rot)), 1e-7) << frame;
        const double dy = (1 - f) * c.dy[i0] + f * c.dy[i0 + 1];
        const float cs = std::cos(float(rot)), sn = std::sin(float(rot));
        // The shift comes first and the turn is made about the centre of the target: half the size
        // is subtracted, the offset is rotated, and the half is added back.
        const float ox = float(dx * 64) - 32.0f, oy = float(dy * 32) - 16.0f;
        EXPECT_NEAR(at25->mat02, cs * ox - sn * oy + 32.0f, 1e-4) << frame;
        EXPECT_NEAR(at25->mat12, sn * ox + cs * oy + 16.0f, 1e-4) << frame;
        const auto stored = stabilizerTransform(effect, clip, frame, 64, 32);
        // At frame 0 the two rates are only a tenth of a sample apart, 0.1 against 0. The gap
        // widens with the frame number: frame 50 reads 60.1 with the rate and 50 without.
        if (frame > 0) {
            EXPECT_NE(stored->mat10, at25->mat10) << "without the rate the frame lands on another sample";
        }
    }
}

TEST(StabilizerCorrections, OutOfRangeNumbersStayBounded)
{
    const std::vector<float> walk = randomWalk(50, 9);
    struct Case {
        const char* what;
        float rate;
        double smoothness;
    };
    // The number of taps grows with rate times smoothness, so without a limit these cases would
    // loop practically for ever. In the last one the product exceeds even a double and becomes
    // infinite.
    const Case cases[] = {{"rate 1e30", 1e30f, 50}, {"smoothness 1e300", 30.0f, 1e300},
                          {"both at their float limits", std::numeric_limits<float>::max(), 1e308}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto begin = lirvo::testing::ThreadCpuClock::now(); // processor time: load does not stretch it
        const auto t = stabilizerTransform(stabilizerWith(analysisData(walk, c.rate), c.smoothness), Clip{}, 5, 64, 36);
        EXPECT_LT(lirvo::testing::ThreadCpuClock::now() - begin, std::chrono::seconds(2));
        ASSERT_TRUE(t);
        EXPECT_TRUE(std::isfinite(t->mat00) && std::isfinite(t->mat02) && std::isfinite(t->mat12));
    }
    // A NaN sequence position reaches no integer conversion either.
    Clip nanClip;
    nanClip.in = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(stabilizerTransform(stabilizerWith(analysisData(walk)), nanClip, 5, 64, 36));
}

TEST(StabilizerCorrections, TheCacheForgetsEverythingPastThirtyTwoEntries)
{
    const std::vector<float> data = analysisData(randomWalk(20, 1));
    std::size_t largest = 0;
    bool emptied = false;
    for (int k = 0; k < 40; ++k) {
        const std::size_t before = stabilizerCacheSize();
        // Each k makes a new key, because a repeated one would be a hit and add nothing. Whatever
        // number of entries earlier tests left, up to 33, forty additions are enough to reach the
        // limit and go past it.
        cachedStabilizerCorrections(data, 1000.0 + k, true, 1.0); // a smoothness no other test uses
        const std::size_t after = stabilizerCacheSize();
        largest = std::max(largest, after);
        if (after < before) {
            EXPECT_EQ(before, 33u) << "the 34th entry empties the cache first";
            EXPECT_EQ(after, 1u);
            emptied = true;
        }
    }
    EXPECT_TRUE(emptied);
    EXPECT_EQ(largest, 33u);
    // Two aspects of one analysis are two entries.
    const auto wide = cachedStabilizerCorrections(data, 7.0, true, 16.0 / 9.0);
    const auto tall = cachedStabilizerCorrections(data, 7.0, true, 9.0 / 16.0);
    EXPECT_NE(wide.get(), tall.get());
    EXPECT_EQ(cachedStabilizerCorrections(data, 7.0, true, 16.0 / 9.0).get(), wide.get());
}

} // namespace
} // namespace lirvo
