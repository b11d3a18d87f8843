/*
 * Tests scene cut detection from the bottom up: the score between two picture signatures, the
 * detector that takes pictures one by one, and the scan that drives it over a reader's time range.
 * Movies are scripted from solid colours, so the frame where a shot starts is known exactly and no
 * file is decoded. The scan takes ownership of the reader, while the request log stays with the
 * test and shows afterwards which times were asked for.
 */
#include "render/SceneDetect.h"
#include "render/tests/ScriptedReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lirvo {
namespace {

using testing::scriptedSource;
using testing::ScriptedMovie;
using testing::solidPicture;

// A movie of solid shots: the colour of frame n is shotColour(n).
ScriptedMovie shots(std::function<std::uint32_t(int frame)> shotColour, double fps = 25.0, double duration = 10.0)
{
    ScriptedMovie movie;
    movie.fps = fps;
    movie.duration = duration;
    movie.paint = [shotColour, fps](double time, int w, int h) {
        // Rounding down maps any time within a frame to that frame. Colour 0 stands for a frame
        // that cannot be decoded; opaque black is 0xFF000000 and so stays usable.
        const std::uint32_t colour = shotColour(int(std::floor(time * fps)));
        return colour == 0 ? pelorin::Image() : solidPicture(w, h, colour);
    };
    return movie;
}

TEST(SceneSignature, ScoresRunFromEqualToOpposite)
{
    const FrameSignature black = makeFrameSignature(solidPicture(96, 54, 0xFF000000));
    const FrameSignature white = makeFrameSignature(solidPicture(96, 54, 0xFFFFFFFF));
    EXPECT_EQ(signatureScore(black, black), 0.0);
    EXPECT_DOUBLE_EQ(signatureScore(black, white), 1.0);
    // A histogram holds shares and not pixel counts: all 5184 white pixels land in bin 15 and make
    // 1.
    EXPECT_FLOAT_EQ(white.histograms[15], 1.0f);
    EXPECT_EQ(white.grid[143], 255);

    // Not ARGB, or none: zeros.
    const FrameSignature rgb = makeFrameSignature(pelorin::Image(pelorin::Image::RGB, 8, 8));
    const FrameSignature none = makeFrameSignature({});
    for (const FrameSignature* s : {&rgb, &none}) {
        for (const float h : s->histograms)
            EXPECT_EQ(h, 0.0f);
        for (const std::uint8_t g : s->grid)
            EXPECT_EQ(g, 0);
    }
    // Cells follow the picture's bands: a 1 x 1 picture fills the first cell only.
    const FrameSignature dot = makeFrameSignature(solidPicture(1, 1, 0xFF808080));
    EXPECT_EQ(dot.grid[0], 128);
    EXPECT_EQ(dot.grid[1], 0);
}

TEST(SceneCutDetector, CutsNeedAFreshShotAndAScoreAboveTheRecentDifferences)
{
    struct Case {
        const char* what;
        std::vector<std::uint32_t> colours;
        std::vector<bool> cuts;
    };
    const std::uint32_t k = 0xFF000000, w = 0xFFFFFFFF, g = 0xFF808080;
    // In the third case the cut is at index 1. The change at index 6 comes five pictures later and
    // is ignored, while the one at index 7 comes six later and counts.
    const Case cases[] = {
        {"the first picture is never a cut", {w}, {false}},
        {"a cut between the first two pictures counts", {k, w, w}, {false, true, false}},
        {"no cut within five pictures of the last", {k, w, w, w, w, w, k, w}, {false, true, false, false, false, false, false, true}},
        {"a still shot then a hard cut", {g, g, g, g, g, g, g, g, w}, {false, false, false, false, false, false, false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The detector remembers earlier pictures, so each case needs its own; otherwise its first
        // picture would be compared with the last case's.
        SceneCutDetector detector;
        std::vector<bool> cuts;
        for (const std::uint32_t colour : c.colours)
            cuts.push_back(detector.addFrame(solidPicture(16, 9, colour)));
        EXPECT_EQ(cuts, c.cuts);
    }

    // Steady motion raises the threshold: a step as big as the usual ones, or a little bigger, is no cut.
    SceneCutDetector moving;
    // Greys 0x40 and 0x60 alternate. Steps 2 to 6 are too close to the cut at 1 to count anyway,
    // so it is steps 7 to 13 that show the raised threshold at work.
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(moving.addFrame(solidPicture(16, 9, 0xFF000000u | std::uint32_t((i % 2) * 0x202020 + 0x404040))), i == 1)
            << i;
    // The last step still scores high, so its missing cut is due to the differences before it and
    // not to a weak score.
    EXPECT_GT(moving.lastScore(), 0.18);
}

TEST(SceneCuts, TimesOfTheNewShotsFirstFrames)
{
    // Shots change at frames 10 and 40; frame 20 cannot be decoded.
    auto colour = [](int n) -> std::uint32_t {
        if (n == 20)
            return 0;
        return n < 10 ? 0xFF000000 : n < 40 ? 0xFFFFFFFF : 0xFF0000FF;
    };
    auto source = scriptedSource(shots(colour));
    const SceneCuts cuts = detectSceneCuts(std::move(source.reader), 0.0, 3.0);
    EXPECT_TRUE(cuts.decodedAny);
    EXPECT_EQ(cuts.times, (std::vector<double>{10 / 25.0, 40 / 25.0}));
    // Three seconds at 25 fps are 75 requests, the undecodable frame 20 among them. That gap lies
    // inside the white shot and must not produce a cut.
    ASSERT_EQ(source.log->size(), 75u);
    // Frames are asked for a quarter of a frame after their start, so rounding cannot tip the
    // request into the frame before.
    EXPECT_DOUBLE_EQ(source.log->at(3).time, 3.25 / 25);
    EXPECT_EQ(source.log->at(3).maxWidth, 96);
    EXPECT_EQ(source.log->at(3).maxHeight, 54);

    // A range that starts on a cut does not report it.
    auto late = scriptedSource(shots(colour));
    // 0.4 s is frame 10, the first white one. It is the first picture the scan sees, so it has no
    // predecessor to differ from.
    EXPECT_EQ(detectSceneCuts(std::move(late.reader), 0.4, 3.0).times, (std::vector<double>{40 / 25.0}));
}

TEST(SceneCuts, ProgressEveryEightFramesAndCancel)
{
    std::vector<float> reports;
    auto source = scriptedSource(shots([](int) { return 0xFF204060u; }, 25.0, 3.0));
    const SceneCuts cuts = detectSceneCuts(std::move(source.reader), 2.0, 3.0, [&](float p) {
        reports.push_back(p);
        return true;
    });
    EXPECT_TRUE(cuts.times.empty());
    // Frames 50 to 74 make 25 steps, with reports at steps 0, 8, 16 and 24: 8 / 25 is 0.32. The
    // closing 1 is a report of its own.
    EXPECT_EQ(reports, (std::vector<float>{0.0f, 0.32f, 0.64f, 0.96f, 1.0f}));
    ASSERT_EQ(source.log->size(), 25u);
    EXPECT_DOUBLE_EQ(source.log->front().time, 50.25 / 25);

    auto cancelled = scriptedSource(shots([](int n) { return n < 10 ? 0xFF000000u : 0xFFFFFFFFu; }));
    int calls = 0;
    // The third report, at frame 16, returns false, so 17 frames were requested. The change at
    // frame 10 had already gone by, yet a cancelled scan returns no times.
    const SceneCuts none = detectSceneCuts(std::move(cancelled.reader), 0.0, 3.0, [&](float) { return ++calls < 3; });
    EXPECT_TRUE(none.times.empty());
    EXPECT_EQ(cancelled.log->size(), 17u);
}

TEST(SceneCuts, FailuresAreToldApartFromClipsWithoutCuts)
{
    struct Case {
        const char* what;
        bool reader;
        bool decodes;
        double start, end;
        bool decodedAny;
    };
    // No case has a cut, so decodedAny alone separates a failure from a quiet clip. The start at
    // -1e300 must still reach the frames from 0 to 0.1 s, though no integer frame number could
    // hold it.
    const Case cases[] = {
        {"no reader", false, true, 0, 1, false},
        {"a reader that decodes nothing", true, false, 0, 1, false},
        {"an empty range", true, true, 2, 2, false},
        {"a range past the end", true, true, 12, 14, false},
        {"a NaN range", true, true, std::numeric_limits<double>::quiet_NaN(), 2, false},
        {"a start far before the source", true, true, -1e300, 0.1, true},
        {"one still shot", true, true, 0, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto source = scriptedSource(shots([&](int) { return c.decodes ? 0xFF102030u : 0u; }));
        const SceneCuts cuts = detectSceneCuts(c.reader ? std::move(source.reader) : nullptr, c.start, c.end);
        EXPECT_TRUE(cuts.times.empty());
        EXPECT_EQ(cuts.decodedAny, c.decodedAny);
    }
}

} // namespace
} // namespace lirvo
