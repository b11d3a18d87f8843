#include "render/SceneDetect.h"
#include "render/tests/MovieFixtures.h"

#include <gtest/gtest.h>

#include <random>

namespace lirvo {
namespace {

// Six kinds of generated picture, each its own shot. The gradients are given their colours and line: left to
// chance, that source draws other gradients on every run.
const char* const kGradients = "gradients=c0=0x2040c0:c1=0xe0a030:x0=0:y0=0:x1=319:y1=179";
const char* const kSources[] = {"testsrc2", "smptebars", "mandelbrot", "rgbtestsrc", kGradients, "yuvtestsrc"};

struct CutMovie {
    std::string path;
    std::vector<int> firstFrames; // of every shot after the first
};

// The six shots, 8 to 90 seeded frames each, joined at the given rate.
CutMovie shotsMovie(const std::string& rate, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<std::string> argv{"ffmpeg", "-v", "error", "-y"};
    std::string graph;
    CutMovie movie;
    int frame = 0;
    for (int i = 0; i < 6; ++i) {
        const int count = 8 + int(random() % 83);
        std::string source = kSources[i];
        source += source.find('=') == std::string::npos ? "=" : ":";
        argv.insert(argv.end(), {"-f", "lavfi", "-i", source + "s=320x180:r=" + rate});
        graph += "[" + std::to_string(i) + ":v]trim=end_frame=" + std::to_string(count) + ",setpts=N,format=yuv420p,setsar=1[s"
                 + std::to_string(i) + "];";
        if (i > 0)
            movie.firstFrames.push_back(frame);
        frame += count;
    }
    graph += "[s0][s1][s2][s3][s4][s5]concat=n=6:v=1:a=0,settb=1/(" + rate + "),setpts=N";
    argv.insert(argv.end(), {"-filter_complex", graph, "-fps_mode", "passthrough", "-r", rate, "-c:v", "libx264",
                             "-preset", "veryfast", "-crf", "18", "-f", "mp4", "{out}"});
    movie.path = testing::cachedMovie("cuts-" + std::to_string(seed) + ".mp4", {argv});
    return movie;
}

std::unique_ptr<pelorin::VideoReader> openOrSkip(const std::string& path, std::string& why)
{
    if (path.empty()) {
        why = "no ffmpeg to make the movie";
        return nullptr;
    }
    auto reader = pelorin::VideoReader::openFile(path, why);
    return reader;
}

TEST(SceneCutMovies, EachShotStartsAtItsFirstFrame)
{
    struct Case {
        const char* rate;
        std::uint32_t seed;
    };
    for (const Case& c : {Case{"25", 1}, Case{"30000/1001", 2}}) {
        SCOPED_TRACE(c.rate);
        const CutMovie movie = shotsMovie(c.rate, c.seed);
        std::string why;
        auto reader = openOrSkip(movie.path, why);
        if (!reader)
            GTEST_SKIP() << why;
        const double r = reader->frameRate;
        const double duration = reader->duration;
        std::vector<double> expected;
        for (const int first : movie.firstFrames)
            expected.push_back(first / r);
        std::vector<float> reports;
        const SceneCuts cuts = detectSceneCuts(std::move(reader), 0.0, duration, [&](float p) {
            reports.push_back(p);
            return true;
        });
        EXPECT_TRUE(cuts.decodedAny);
        EXPECT_EQ(cuts.times, expected);
        ASSERT_FALSE(reports.empty());
        EXPECT_EQ(reports.back(), 1.0f);
        EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));

        // Cancelled halfway: nothing.
        auto again = pelorin::VideoReader::openFile(movie.path, why);
        ASSERT_TRUE(again);
        const SceneCuts cancelled = detectSceneCuts(std::move(again), 0.0, duration, [](float p) { return p < 0.5f; });
        EXPECT_TRUE(cancelled.times.empty());
    }
}

// A 30-frame fade between two shots. (Out of flat colour areas, such as test bars, whole histogram bins
// cross over at once and single frames of a fade can score above the cut level.)
TEST(SceneCutMovies, ADissolveIsNoCut)
{
    const std::string path = testing::cachedMovie(
        "dissolve.mp4",
        {{"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "mandelbrot=s=320x180:r=25", "-f", "lavfi", "-i",
          std::string(kGradients) + ":s=320x180:r=25:d=3", "-filter_complex",
          "[0:v]trim=end_frame=75,format=yuv420p,setsar=1[a];[1:v]format=yuv420p,setsar=1[b];[a][b]xfade=transition=fade:duration=1.2:offset=1.5",
          "-c:v", "libx264", "-preset", "veryfast", "-crf", "18", "-f", "mp4", "{out}"}});
    std::string why;
    auto reader = openOrSkip(path, why);
    if (!reader)
        GTEST_SKIP() << why;
    const double duration = reader->duration;
    const SceneCuts cuts = detectSceneCuts(std::move(reader), 0.0, duration);
    EXPECT_TRUE(cuts.decodedAny);
    EXPECT_TRUE(cuts.times.empty()) << cuts.times.size() << " cuts, the first at " << cuts.times.front();
}

} // namespace
} // namespace lirvo
