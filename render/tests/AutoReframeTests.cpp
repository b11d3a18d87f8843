/*
 * Tests the three steps that move a picture so that its subject stays in a narrower or wider
 * frame. Pixels go through subjectCentre, which turns one picture and the one before it into a
 * point; analyseReframe samples a movie into a list of timed points; applyReframeKeys turns that
 * list into a cover scale and position keys on a clip's Motion effect. The first step is judged by
 * a numpy script, the second by a scripted reader and a real encoded movie, and the third by
 * tables of expected keys. The checkerboard test runs the steps in a row, so it needs ffmpeg as
 * well as correct arithmetic.
 */
#include "render/AutoReframe.h"

#include "render/tests/FrameFiles.h"

#include "model/catalogue/Effect.h"
#include "testsupport/PythonJudge.h"
#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace lirvo {
namespace {

using testing::ffmpegFrames;
using testing::ScriptedVideoReader;

// At this rate the usual step of 0.25 s is exactly 6 frames and half a second is 12, which is
// where the whole frame numbers in the expectations below come from.
constexpr double kFps = 24.0;
constexpr double kPi = std::numbers::pi;

// numpy's subject centre of the same frames, in float64.
constexpr const char* kCentreJudge = R"PY(
import sys, numpy as np
w, h, frames = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
raw = np.frombuffer(sys.stdin.buffer.read(), dtype=np.uint8).reshape(frames, h, w, 4).astype(np.float64)
L = (29 * raw[..., 0] + 150 * raw[..., 1] + 77 * raw[..., 2]) / 65536.0
def centre(cur, prev):
    x = np.arange(1, w - 1); y = np.arange(1, h - 1)
    X, Y = np.meshgrid(x, y)
    dx = (X + 0.5) / w - 0.5; dy = (Y + 0.5) / h - 0.5
    bias = np.maximum(1 - 1.2 * (dx * dx + dy * dy), 0.2)
    detail = np.abs(cur[1:-1, 2:] - cur[1:-1, :-2]) + np.abs(cur[2:, 1:-1] - cur[:-2, 1:-1])
    if prev is not None:
        detail = detail + 4 * np.abs(cur[1:-1, 1:-1] - prev[1:-1, 1:-1])
    wgt = bias * detail
    s = wgt.sum()
    if s <= 1e-6:
        return 0.5, 0.5
    return (wgt * (X + 0.5)).sum() / s / w, (wgt * (Y + 0.5)).sum() / s / h
out = [centre(L[0], None)] + [centre(L[i], L[i - 1]) for i in range(1, frames)]
print(' '.join('%.12f %.12f' % c for c in out))
)PY";

// White where X and Y are both below 64 or both not, so the top-left and bottom-right squares are
// white and the other two black. The commas would split an ffmpeg filter graph, so the expression
// must stay inside single quotes wherever it is used.
const std::string kChecker = "if(eq(lt(X,64),lt(Y,64)),255,0)";

// A 128-pixel checkerboard of four squares crossing flat grey, its top-left corner following the two
// expressions of t.
std::vector<std::string> checkerboardInput(const std::string& xExpression, const std::string& yExpression, double seconds)
{
    // The filter graph must stay the last element, because the small-frame variant appends a scale
    // filter to it. The checkerboard source has no end of its own; shortest=1 stops the output
    // with the grey input.
    return {"-f", "lavfi", "-i", "color=c=0x808080:s=1920x1080:r=24:d=" + std::to_string(seconds), "-f", "lavfi", "-i",
            "nullsrc=s=128x128:r=24,format=rgb24,geq=r='" + kChecker + "':g='" + kChecker + "':b='" + kChecker + "'",
            "-filter_complex", "[0][1]overlay=x='" + xExpression + "':y='" + yExpression + "':format=rgb:shortest=1"};
}

// The two descriptions of a path must agree: the expressions give a corner in pixels of a
// 1920x1080 picture, and the functions give (corner + 64) / size.
struct CrossingPath {
    const char* what;
    std::string x, y;                   // ffmpeg's expressions for the top-left corner
    double (*centreX)(double), (*centreY)(double); // the true centre as fractions, by time
};

// For the linear path (512 + 64) / 1920 = 0.3, 64 pixels a second are 1/30 of the width, and (476
// + 64) / 1080 = 0.5. For the sine path (896 + 64) / 1920 = 0.5, 288 / 1920 = 0.15 and (368 + 64)
// / 1080 = 0.4.
const CrossingPath kPaths[] = {
    {"linear", "512+64*t", "476", [](double t) { return 0.3 + t / 30; }, [](double) { return 0.5; }},
    {"sine", "896+288*sin(2*PI*t/20)", "368", [](double t) { return 0.5 + 0.15 * std::sin(2 * kPi * t / 20); },
     [](double) { return 0.4; }},
};
// Long enough for the linear path to go from 0.3 to 0.7 of the width, and for the sine path to
// turn at 5 s and come back past the middle at 10 s.
constexpr double kPathSeconds = 12.0;

// Analyses a movie from its first frame to its last: the end of 1e9 seconds lies far past the
// movie and counts on being cut to its length. The callback returns true so that the run is not
// cancelled.
std::vector<ReframePoint> analysed(std::unique_ptr<pelorin::VideoReader> reader, double minStep = 0.25)
{
    return analyseReframe(std::move(reader), 0.0, 1e9, minStep, [](double) { return true; });
}

TEST(SubjectCentre, MatchesNumpyOnSmallFrames)
{
    testing::ScratchFolder folder;
    const int frames = 4;
    const auto pictures = ffmpegFrames({"-f", "lavfi", "-i", "testsrc2=s=96x54:r=24", "-frames:v", std::to_string(frames)},
                                       (folder.path() / "testsrc2.raw").string(), 96, 54);
    ASSERT_EQ(pictures.size(), std::size_t(frames));
    std::string raw;
    // Takes each picture as one run of bytes, which needs lines of exactly 96 * 4 bytes with no
    // padding between them; the script reshapes the data on that footing.
    for (const auto& p : pictures)
        raw.append(reinterpret_cast<const char*>(p.getBitmapData().data), 96 * 54 * 4);
    // The script answers with x and y for each frame in turn, so frame i has its pair at 2i and 2i
    // + 1.
    const auto judged = testing::runProcess({testing::python3(), "-c", kCentreJudge, "96", "54", std::to_string(frames)}, raw);
    ASSERT_EQ(judged.exitCode, 0) << judged.err;
    const std::vector<double> expected = testing::numbersIn(judged.out);
    ASSERT_EQ(expected.size(), std::size_t(2 * frames));
    for (int i = 0; i < frames; ++i) {
        // The first frame gets an empty picture as its predecessor, matching the None in the
        // script: its centre rests on detail alone, without the motion term.
        const ReframePoint p = subjectCentre(pictures[std::size_t(i)], i > 0 ? pictures[std::size_t(i - 1)] : pelorin::Image());
        EXPECT_NEAR(p.x, expected[std::size_t(2 * i)], 1e-5) << i;
        EXPECT_NEAR(p.y, expected[std::size_t(2 * i + 1)], 1e-5) << i;
        // A single picture carries no time, so the field stays at zero here; the points from
        // analyseReframe are the ones with times.
        EXPECT_EQ(p.time, 0.0);
    }
}

TEST(SubjectCentre, FlatTinyOrMissingPicturesGiveTheMiddle)
{
    pelorin::Image flat(pelorin::Image::ARGB, 96, 54);
    flat.clear({0, 0, 96, 54}, pelorin::Colour(0xFF808080));
    // Detail is measured between a pixel's left and right neighbours, so a picture two columns
    // wide has no inner column to measure.
    pelorin::Image tiny(pelorin::Image::ARGB, 2, 54);
    pelorin::Image grey(pelorin::Image::SingleChannel, 96, 54);
    pelorin::Image corner = flat.createCopy();
    // The square covers columns 70 to 79 and rows 40 to 49, so its centre is at (75, 45).
    corner.clear({70, 40, 10, 10}, pelorin::Colour(0xFFFFFFFF));
    for (const auto& [what, picture] : std::vector<std::pair<const char*, pelorin::Image>>{
             {"flat", flat}, {"too narrow", tiny}, {"one channel", grey}, {"none", pelorin::Image()}}) {
        // Each picture is tried as its own predecessor and with none, so the fallback must hold
        // with and without a motion term.
        for (const pelorin::Image& previous : {picture, pelorin::Image()}) {
            const ReframePoint p = subjectCentre(picture, previous);
            EXPECT_EQ(p.x, 0.5f) << what;
            EXPECT_EQ(p.y, 0.5f) << what;
        }
    }
    // A still repeated: no motion, and the detail alone finds the square.
    const ReframePoint still = subjectCentre(corner, corner);
    // Not exact, since the weighting favours the middle of the picture: the square's inner edges
    // count a little more than its outer ones and draw the centre inwards.
    EXPECT_NEAR(still.x, 75.0 / 96, 0.01);
    EXPECT_NEAR(still.y, 45.0 / 54, 0.01);
    // A picture of another format counts as none.
    const ReframePoint fromGrey = subjectCentre(grey, corner);
    EXPECT_EQ(fromGrey.x, 0.5f);
    EXPECT_EQ(fromGrey.y, 0.5f);
}

// Runs both paths from pixels to keys, once from ready-made small frames and once from an encoded
// movie, so a fault in decoding or scaling shows up apart from one in the analysis.
TEST(AnalyseReframe, FollowsACheckerboardAcrossGrey)
{
    testing::ScratchFolder folder;
    for (const CrossingPath& path : kPaths) {
        const auto input = checkerboardInput(path.x, path.y, kPathSeconds);
        std::vector<std::string> small = input;
        // Area averaging by 20 in each direction leaves the checkerboard 6.4 pixels wide, still
        // enough for its edges to stand out from the grey.
        small.back() += ",scale=96:54:flags=area";
        const auto frames = ffmpegFrames(small, (folder.path() / "small.raw").string(), 96, 54);
        ASSERT_EQ(frames.size(), std::size_t(kPathSeconds * kFps)) << path.what;

        // The same pictures through the movie reader, from a 1080p H.264 copy.
        const std::string movie = (folder.path() / (std::string(path.what) + ".mp4")).string();
        std::vector<std::string> encode{"ffmpeg", "-v", "error", "-y"};
        encode.insert(encode.end(), input.begin(), input.end());
        for (const char* a : {"-c:v", "libx264", "-preset", "ultrafast", "-crf", "18", "-pix_fmt", "yuv420p"})
            encode.push_back(a);
        encode.push_back(movie);
        ASSERT_EQ(testing::runProcess(encode).exitCode, 0);
        std::string error;
        // Opened once per path and moved away in the second round below, so that loop may use it
        // only once.
        auto movieReader = pelorin::VideoReader::openFile(movie, error);
        ASSERT_TRUE(movieReader) << error;

        for (const bool fromMovie : {false, true}) {
            const auto points = fromMovie ? analysed(std::move(movieReader))
                                          : analysed(std::make_unique<ScriptedVideoReader>(frames, kFps));
            // 12 s at a step of 0.25 s give 48 samples, the first at 0 and the last at 11.75 s.
            ASSERT_EQ(points.size(), std::size_t(kPathSeconds / 0.25)) << path.what << fromMovie;
            for (const ReframePoint& p : points) {
                // The subject is where the decoded frame shows it, not where it would be at the
                // sample's own time. The small addition keeps a product such as 5.9999999 from
                // being floored to frame 5.
                const double shown = std::floor(p.time * kFps + 1e-6) / kFps; // the frame the sample came from
                // 0.02 is about 38 pixels across and 22 down in the 1080p picture, well inside the
                // 128-pixel checkerboard.
                EXPECT_NEAR(p.x, path.centreX(shown), 0.02) << path.what << (fromMovie ? " movie" : "") << " at " << p.time;
                EXPECT_NEAR(p.y, path.centreY(shown), 0.02) << path.what << (fromMovie ? " movie" : "") << " at " << p.time;
            }

            // What the user sees: keyed into 9:16, the subject's true centre stays inside the frame.
            Sequence portrait = makeDefaultSequence();
            portrait.width = 1080;
            portrait.height = 1920;
            portrait.fps = kFps;
            Clip clip = portrait.newClip(ClipKind::video);
            clip.dur = std::int64_t(kPathSeconds * kFps);
            applyReframeKeys(clip, portrait, 1920, 1080, points);
            const Effect& motion = *clip.findEffect(EffectType::motion);
            // Width of the source in sequence pixels once it is scaled to fill the height of 1920:
            // about 3413, of which 1080 show.
            const double mw = 1920.0 * 1920.0 / 1080.0;
            ASSERT_FALSE(motion.params[0].keys.empty());
            for (const Keyframe& key : motion.params[0].keys) {
                // The frame's middle, plus the key's shift, plus the subject's distance from the
                // middle of the scaled picture. At the start of the linear path the subject lies
                // 0.2 * 3413.33 = 682.67 left of the middle, so a key near +682.67 brings it back
                // to 540.
                const double seen = 540.0 + key.value + (path.centreX(double(key.frame) / kFps) - 0.5) * mw;
                EXPECT_GT(seen, 0.0) << path.what << " key " << key.frame;
                EXPECT_LT(seen, 1080.0) << path.what << " key " << key.frame;
            }
        }
    }
}

TEST(AnalyseReframe, SamplesAQuarterIntoEachFrame)
{
    pelorin::Image grey(pelorin::Image::ARGB, 96, 54);
    grey.clear({0, 0, 96, 54}, pelorin::Colour(0xFF808080));
    // Samples lie at start + i * step with the end excluded: from 0.3 s they fall at 0.3 and 0.55
    // s, which are frames 7.2 and 13.2, so 7 and 13, while 0.8 s is already the end. A step
    // shorter than a frame is raised to one frame, so no frame is asked for twice.
    const struct {
        const char* what;
        double fps;
        int frames;
        double start, end, minStep;
        std::vector<int> expectedFrames; // the frames asked for, in order
        double frameRateUsed;
    } cases[] = {
        {"a quarter second on 24 fps: every 6th frame", 24, 48, 0.0, 2.0, 0.25, {0, 6, 12, 18, 24, 30, 36, 42}, 24},
        {"a small minimum step: every frame", 24, 5, 0.0, 9.0, 0.01, {0, 1, 2, 3, 4}, 24},
        {"frame rate 0 counts as 30", 0, 4, 0.0, 9.0, 0.01, {0, 1, 2, 3}, 30},
        {"from the middle to the end asked", 24, 48, 1.0, 1.5, 0.25, {24, 30}, 24},
        {"a start between frames", 24, 48, 0.3, 0.8, 0.25, {7, 13}, 24},
    };
    for (const auto& c : cases) {
        // The reader writes through a pointer into the first list, which therefore has to be
        // declared before the reader.
        std::vector<double> asked, reported;
        auto reader = std::make_unique<ScriptedVideoReader>(std::vector<pelorin::Image>(std::size_t(c.frames), grey), c.fps, &asked);
        const auto points = analyseReframe(std::move(reader), c.start, c.end, c.minStep, [&](double f) {
            reported.push_back(f);
            return true;
        });
        ASSERT_EQ(asked.size(), c.expectedFrames.size()) << c.what;
        // Frame 6 at 24 fps is asked for at 6.25 / 24 = 0.2604 s, far enough from the frame's
        // start that rounding cannot land on frame 5.
        for (std::size_t i = 0; i < asked.size(); ++i)
            EXPECT_NEAR(asked[i], (c.expectedFrames[i] + 0.25) / c.frameRateUsed, 1e-9) << c.what << " " << i;
        ASSERT_EQ(points.size(), asked.size()) << c.what;
        // Progress starts at 0 and ends at 1, so n samples give n + 1 reports.
        ASSERT_EQ(reported.size(), asked.size() + 1) << c.what;
        EXPECT_EQ(reported.front(), 0.0) << c.what;
        EXPECT_EQ(reported.back(), 1.0) << c.what;
        EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end())) << c.what;
        // A point keeps the time of the sample, not that of the frame shown: 0.3 s, though frame 7
        // starts at 0.2917 s.
        EXPECT_EQ(points.front().time, c.start) << c.what;
    }
}

TEST(AnalyseReframe, EmptyRangesCancelsAndGaps)
{
    pelorin::Image grey(pelorin::Image::ARGB, 96, 54);
    grey.clear({0, 0, 96, 54}, pelorin::Colour(0xFF808080));
    const std::vector<pelorin::Image> frames(48, grey);
    int calls = 0;
    // The comma operator counts the call and then yields true, so this callback does not cancel.
    const auto counting = [&](double) { return ++calls, true; };
    // A range at or after the movie's end: nothing, and no progress.
    EXPECT_TRUE(analyseReframe(std::make_unique<ScriptedVideoReader>(frames, kFps), 2.0, 5.0, 0.25, counting).empty());
    EXPECT_TRUE(analyseReframe(std::make_unique<ScriptedVideoReader>(frames, kFps), 1.0, 1.0, 0.25, counting).empty());
    EXPECT_TRUE(analyseReframe(nullptr, 0.0, 1.0, 0.25, counting).empty());
    // The count must still be zero here, because the cancelling callback below goes on from the
    // same variable.
    EXPECT_EQ(calls, 0);
    // Cancelled on the third report: nothing at all.
    EXPECT_TRUE(analyseReframe(std::make_unique<ScriptedVideoReader>(frames, kFps), 0.0, 2.0, 0.25,
                               [&](double) { return ++calls < 3; })
                    .empty());
    // Exactly three: after the callback returns false it is not called again, and the samples
    // already taken are thrown away.
    EXPECT_EQ(calls, 3);
    // Frames the reader cannot give are left out; the flat ones give the middle.
    std::vector<pelorin::Image> gappy = frames;
    // Frames 6 and 18 are the ones behind the samples at 0.25 and 0.75 s. Of eight samples six
    // remain, and the second of them is the one at 0.5 s.
    gappy[6] = pelorin::Image();
    gappy[18] = pelorin::Image();
    auto reader = std::make_unique<ScriptedVideoReader>(gappy, kFps);
    const auto points = analyseReframe(std::move(reader), 0.0, 2.0, 0.25, nullptr);
    ASSERT_EQ(points.size(), 6u);
    EXPECT_EQ(points[1].time, 0.5);
    for (const ReframePoint& p : points) {
        EXPECT_EQ(p.x, 0.5f);
        EXPECT_EQ(p.y, 0.5f);
    }
}

// The Motion keys of a clip: (frame, value) per parameter.
using Keys = std::vector<std::pair<std::int64_t, double>>;
// Keeps the stored order, so comparing the result also checks that the keys are sorted by frame.
Keys keysOf(const Param& p)
{
    Keys keys;
    for (const Keyframe& k : p.keys)
        keys.emplace_back(k.frame, k.value);
    return keys;
}

// A subject standing still at x, so with the default every horizontal key should be (0.5 - 0.75)
// of the scaled width.
std::vector<ReframePoint> pointsEvery(double step, int count, double firstTime = 0.0, float x = 0.75f)
{
    std::vector<ReframePoint> points;
    for (int i = 0; i < count; ++i)
        points.push_back({firstTime + i * step, x, 0.5f});
    return points;
}

TEST(ApplyReframeKeys, ScalesToCoverAndKeysThePosition)
{
    const double mw = 1920.0 * 1920.0 / 1080.0; // 3413.33
    // The slack: how far the scaled picture can shift either way before its edge comes into the
    // frame. A subject at the very left would need 1706.67, so its key is held to this value.
    const double ox = (mw - 1080.0) / 2;         // 1166.67
    // Scale is a percentage of the size at which the whole source just fits. 1920x1080 fitted into
    // 1080x1920 is 607.5 high, and filling 1920 takes 316.05 percent. Points turn into frames by
    // (time - in) * fps: with an in point of 5 s, those at 4, 4.25 and 4.5 s fall on negative
    // frames and merge into one key on frame 0.
    const struct {
        const char* what;
        int seqW, seqH, srcW, srcH;
        std::vector<ReframePoint> points;
        double in;
        bool reversed;
        double scale;
        Keys x, y;
    } cases[] = {
        {"16:9 into 9:16, subject right of centre", 1080, 1920, 1920, 1080, {{0.0, 0.75f, 0.5f}}, 0.0, false,
         100.0 * (1920.0 / 1080) * (1920.0 / 1080), {{0, -0.25 * mw}}, {}},
        {"same aspect: no slack, no keys", 1920, 1080, 1280, 720, {{0.0, 0.9f, 0.1f}}, 0.0, false, 100.0, {}, {}},
        {"no points: only the cover scale", 1080, 1920, 1920, 1080, {}, 0.0, false, 316.0493827, {}, {}},
        {"a subject at the edge is held to the slack", 1080, 1920, 1920, 1080, {{0.0, 0.0f, 0.5f}, {1.0, 1.0f, 0.5f}}, 0.0,
         false, 316.0493827, {{0, ox}, {24, -ox}}, {}},
        {"4:3 into 16:9: vertical slack only", 1920, 1080, 1440, 1080, {{0.0, 0.9f, 0.4f}}, 0.0, false, 100.0 * 4.0 / 3.0,
         {}, {{0, 0.1 * 1440.0}}},
        // Quarter-second points, keys at least 12 frames apart, and the last point always keyed.
        {"spacing and the last point", 1080, 1920, 1920, 1080, pointsEvery(0.25, 12), 0.0, false, 316.0493827,
         {{0, -0.25 * mw}, {12, -0.25 * mw}, {24, -0.25 * mw}, {36, -0.25 * mw}, {48, -0.25 * mw}, {60, -0.25 * mw},
          {66, -0.25 * mw}},
         {}},
        {"points before the in point land on frame 0", 1080, 1920, 1920, 1080, pointsEvery(0.25, 3, 4.0), 5.0, false,
         316.0493827, {{0, -0.25 * mw}}, {}},
    };
    for (const auto& c : cases) {
        Sequence sequence = makeDefaultSequence();
        sequence.width = c.seqW;
        sequence.height = c.seqH;
        sequence.fps = kFps;
        Clip clip = sequence.newClip(ClipKind::video);
        // Longer than the last expected key at frame 66, so the clip's end does not cut any case
        // short.
        clip.dur = 240;
        clip.in = c.in;
        clip.reversed = c.reversed;
        // Read again after the call, so applyReframeKeys must change this effect in place and not
        // replace it.
        Effect& motion = *clip.findEffect(EffectType::motion);
        motion.params[0].setAnimated(true, 100); // keys from before go
        motion.params[2].setAnimated(true, 5);
        // A leftover position, which has to go back to 0 when the vertical axis gets no keys.
        motion.params[1].value = 33.0;
        applyReframeKeys(clip, sequence, c.srcW, c.srcH, c.points);
        EXPECT_NEAR(motion.params[2].value, c.scale, 1e-4) << c.what;
        EXPECT_TRUE(motion.params[2].keys.empty()) << c.what;
        const Keys x = keysOf(motion.params[0]), y = keysOf(motion.params[1]);
        ASSERT_EQ(x.size(), c.x.size()) << c.what;
        ASSERT_EQ(y.size(), c.y.size()) << c.what;
        for (std::size_t i = 0; i < x.size(); ++i) {
            EXPECT_EQ(x[i].first, c.x[i].first) << c.what;
            EXPECT_NEAR(x[i].second, c.x[i].second, 0.01) << c.what;
        }
        for (std::size_t i = 0; i < y.size(); ++i) {
            EXPECT_EQ(y[i].first, c.y[i].first) << c.what;
            EXPECT_NEAR(y[i].second, c.y[i].second, 0.01) << c.what;
        }
        if (c.y.empty()) {
            EXPECT_EQ(motion.params[1].value, 0.0) << c.what;
        }
    }
    // Ties the tables to a figure worked out by hand; this checks the expectations themselves, not
    // the code under test.
    EXPECT_NEAR(-0.25 * mw, -853.33, 0.005);
}

TEST(ApplyReframeKeys, ReversedClipsKeyInFrameOrder)
{
    Sequence sequence = makeDefaultSequence();
    sequence.width = 1080;
    sequence.height = 1920;
    sequence.fps = kFps;
    Clip clip = sequence.newClip(ClipKind::video);
    clip.dur = 96; // four seconds, playing source 10 s back to 6 s
    clip.in = 10.0;
    clip.reversed = true;
    // The subject walks from left (source 6 s) to right (source 10 s).
    std::vector<ReframePoint> points;
    // Seventeen points from x = 0.3 to 0.7, given in source order, which is the opposite of the
    // order in which the clip plays them.
    for (int i = 0; i <= 16; ++i)
        points.push_back({6.0 + i * 0.25, 0.3f + 0.025f * float(i), 0.5f});
    applyReframeKeys(clip, sequence, 1920, 1080, points);
    const Keys x = keysOf(clip.findEffect(EffectType::motion)->params[0]);
    const double mw = 1920.0 * 1920.0 / 1080.0;
    // Frame f shows source 10 - f / 24: the right-hand subject first, one key a half second, and the
    // source's earliest point on the clip's last frame.
    ASSERT_EQ(x.size(), 9u);
    for (std::size_t k = 0; k < x.size(); ++k) {
        // Source 6 s falls on frame 96, one past the clip's end, and is held to frame 95; the
        // other keys lie at 0, 12 and so on to 84.
        EXPECT_EQ(x[k].first, std::min<std::int64_t>(std::int64_t(12 * k), 95));
        // The last key keeps the value of source 6 s although frame 95 itself shows 6.04 s. For k
        // = 1, frame 12 shows 9.5 s, the subject is at 0.65 and the key is -0.15 * 3413.33 = -512.
        const double source = k == 8 ? 6.0 : 10.0 - double(x[k].first) / kFps;
        const double subject = 0.3 + 0.025 * (source - 6.0) / 0.25;
        EXPECT_NEAR(x[k].second, (0.5 - subject) * mw, 0.05) << k;
    }
}

TEST(ApplyReframeKeys, NeedsMotionAndASourceSize)
{
    Sequence sequence = makeDefaultSequence();
    sequence.width = 1080;
    sequence.height = 1920;
    Clip clip = sequence.newClip(ClipKind::video);
    clip.dur = 100;
    // A copy of the whole clip, so that a change to the scale or any other compared field would
    // also be noticed.
    const Clip before = clip;
    applyReframeKeys(clip, sequence, 0, 1080, pointsEvery(0.25, 4));
    applyReframeKeys(clip, sequence, 1920, -1, pointsEvery(0.25, 4));
    EXPECT_EQ(clip, before);
    // Without a Motion effect the call must do nothing; it may not add one.
    clip.effects.clear();
    applyReframeKeys(clip, sequence, 1920, 1080, pointsEvery(0.25, 4));
    EXPECT_TRUE(clip.effects.empty());
}

} // namespace
} // namespace lirvo
