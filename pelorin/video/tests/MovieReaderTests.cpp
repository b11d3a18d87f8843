#include "pelorin/video/MovieReader.h"

#include "pelorin/core/Logger.h"
#include "pelorin/platform/ffmpeg/FfmpegLoading.h"
#include "pelorin/video/tests/LibrarySuppressions.h"
#include "pelorin/video/tests/LogCapture.h"
#include "testsupport/Process.h"
#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace pelorin {
namespace {

using lirvo::testing::runProcess;
using lirvo::testing::ScratchFolder;
using lirvo::testing::splitLines;

// Each frame shows its index in eight blocks across the top, bit 0 at the left; grey below.
const std::string kIndexBlocks = "geq=lum='if(lt(Y\\,H*5/6)\\,if(mod(floor(N/pow(2\\,floor(X*8/W)))\\,2)\\,235\\,16)\\,128)'"
                                 ":cb=128:cr=128";

std::string source(const std::string& size, const std::string& rate, double seconds, const std::string& format)
{
    return "color=c=black:s=" + size + ":r=" + rate + ":d=" + std::to_string(seconds) + ",format=" + format + "," +
           kIndexBlocks;
}

// The index a frame shows, read at the blocks' centres (scaled with the frame).
int shownIndex(const Image& image)
{
    if (!image.isValid())
        return -1;
    int index = 0;
    for (int bit = 0; bit < 8; ++bit) {
        const Colour c = image.getPixelAt(int((bit + 0.5) * image.getWidth() / 8), image.getHeight() * 5 / 12);
        if (c.getGreen() > 128)
            index |= 1 << bit;
    }
    return index;
}

struct Probe {
    int width = 0, height = 0;
    double rate = 0, duration = 0;
    bool hasAudio = false;
    std::vector<double> frameTimes; // from the container's start
};

double number(const std::string& text)
{
    const auto slash = text.find('/');
    if (slash != std::string::npos) {
        const double den = std::atof(text.c_str() + slash + 1);
        return den != 0 ? std::atof(text.c_str()) / den : 0.0;
    }
    return std::atof(text.c_str());
}

Probe probe(const std::string& path)
{
    Probe p;
    const auto streams = runProcess({"ffprobe", "-v", "error", "-show_entries",
                                     "stream=codec_type,width,height,avg_frame_rate:format=duration,start_time", "-of",
                                     "default=nw=0", path});
    std::string type;
    double start = 0.0;
    for (const auto& line : splitLines(streams.out)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "codec_type")
            type = value, p.hasAudio |= value == "audio";
        else if (key == "width" && type == "video" && p.width == 0)
            p.width = std::atoi(value.c_str());
        else if (key == "height" && type == "video" && p.height == 0)
            p.height = std::atoi(value.c_str());
        else if (key == "avg_frame_rate" && type == "video" && p.rate == 0)
            p.rate = number(value);
        else if (key == "duration")
            p.duration = number(value);
        else if (key == "start_time")
            start = number(value);
    }
    const auto frames = runProcess({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                    "frame=best_effort_timestamp_time", "-of", "csv=p=0", path});
    for (const auto& line : splitLines(frames.out))
        if (!line.empty())
            p.frameTimes.push_back(number(line) - start);
    return p;
}

// The frame shown at t: the last one at or before t (plus a little), else the first.
int expectedIndex(const Probe& p, double t)
{
    int index = 0;
    for (std::size_t i = 0; i < p.frameTimes.size(); ++i)
        if (p.frameTimes[i] <= t + 1e-4)
            index = int(i);
    return index;
}

struct Fixture {
    const char* name;
    std::string file;
    std::vector<std::string> args;
    bool rgbMode = false;
    int turns = 0;
};

class Movies : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (!lirvo::testing::programAvailable("ffmpeg"))
            return;
        folder = new ScratchFolder();
        const auto yuv = [](double seconds, const char* size = "320x240", const char* rate = "25") {
            return std::vector<std::string>{"-f", "lavfi", "-i", source(size, rate, seconds, "yuv420p")};
        };
        const std::vector<std::string> sine{"-f", "lavfi", "-i", "sine=duration=2"};
        const auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
            a.insert(a.end(), b.begin(), b.end());
            return a;
        };
        fixtures = {
            {"h264 with B-frames and audio", "h264.mp4", join(join(yuv(2), sine), {"-c:v", "libx264", "-bf", "3", "-g", "12", "-c:a", "aac", "-shortest"})},
            {"hevc hvc1", "hevc.mov", join(yuv(2), {"-c:v", "libx265", "-x265-params", "log-level=error", "-tag:v", "hvc1"})},
            {"prores", "prores.mov", join({"-f", "lavfi", "-i", source("320x240", "25", 2, "yuv422p10le")}, {"-c:v", "prores_ks"}), true},
            {"mpeg4 avi", "mpeg4.avi", join(yuv(2), {"-c:v", "mpeg4", "-q:v", "2"})},
            {"vp9 webm", "vp9.webm", join(yuv(2), {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "2M"})},
            {"mjpeg", "mjpeg.avi", join({"-f", "lavfi", "-i", source("320x240", "25", 2, "yuvj420p")}, {"-c:v", "mjpeg", "-q:v", "2"})},
            {"10-bit hevc", "hevc10.mp4", join({"-f", "lavfi", "-i", source("320x240", "25", 2, "yuv420p10le")}, {"-c:v", "libx265", "-x265-params", "log-level=error"}), true},
            {"4:4:4 h264", "h444.mp4", join({"-f", "lavfi", "-i", source("320x240", "25", 2, "yuv444p")}, {"-c:v", "libx264"}), true},
            {"mpeg-ts from 1.4 s", "ts.ts", join(join(yuv(2), sine), {"-c:v", "libx264", "-c:a", "aac", "-shortest", "-f", "mpegts"})},
            {"29.97 odd size", "odd.mp4", join(yuv(2, "321x241", "30000/1001"), {"-c:v", "libx264", "-pix_fmt", "yuv420p"})},
            {"variable rate", "vfr.mp4", join(yuv(2), {"-vf", "setpts='(N+if(gte(N\\,20)\\,12\\,0))/25/TB'", "-vsync", "passthrough", "-c:v", "libx264", "-video_track_timescale", "1000"})},
        };
    }
    static void TearDownTestSuite()
    {
        delete folder;
        folder = nullptr;
    }
    void SetUp() override
    {
        if (!folder)
            GTEST_SKIP() << "no ffmpeg";
    }

    static std::string path(const std::string& file) { return (folder->path() / file).string(); }
    // Made on first use: each test runs in a process of its own, and encoding is the slow part.
    static bool make(const std::string& file)
    {
        if (const auto it = made.find(file); it != made.end())
            return it->second;
        std::vector<std::string> argv{"ffmpeg", "-v", "error", "-y"};
        if (file == "r90.mp4" || file == "r270.mp4") {
            // Turned copies of the H.264 movie, by the display matrix only.
            if (!make("h264.mp4"))
                return made[file] = false;
            argv.insert(argv.end(), {"-i", path("h264.mp4"), "-c", "copy", "-an", "-metadata:s:v:0",
                                     file == "r90.mp4" ? "rotate=90" : "rotate=270"});
        } else {
            const auto f = std::find_if(fixtures.begin(), fixtures.end(), [&](const Fixture& x) { return x.file == file; });
            if (f == fixtures.end())
                return false;
            argv.insert(argv.end(), f->args.begin(), f->args.end());
        }
        argv.push_back(path(file));
        return made[file] = runProcess(argv).exitCode == 0;
    }
    static std::unique_ptr<MovieReader> openOk(const std::string& file)
    {
        std::string error;
        auto reader = MovieReader::open(path(file), error);
        EXPECT_NE(reader, nullptr) << file << ": " << error;
        return reader;
    }

    static inline ScratchFolder* folder = nullptr;
    static inline std::vector<Fixture> fixtures;
    static inline std::map<std::string, bool> made;
};

TEST_F(Movies, FactsAgreeWithFfprobeAndPlaybackNeverSeeks)
{
    for (const auto& f : fixtures) {
        SCOPED_TRACE(f.name);
        ASSERT_TRUE(make(f.file));
        const Probe p = probe(path(f.file));
        auto reader = openOk(f.file);
        if (!reader)
            continue;
        EXPECT_EQ(reader->width, p.width);
        EXPECT_EQ(reader->height, p.height);
        EXPECT_NEAR(reader->frameRate, snapFrameRate(p.rate), 1e-9);
        EXPECT_NEAR(reader->duration, p.duration, 1.0 / p.rate);
        EXPECT_EQ(reader->hasAudio, p.hasAudio);
        EXPECT_STREQ(reader->modeText(), f.rgbMode ? "RGB32 (video processor)" : "software NV12");
        ASSERT_FALSE(p.frameTimes.empty());
        EXPECT_NEAR(p.frameTimes.front(), 0.0, 0.1); // times count from the container's start

        reader->statsText();
        const double step = 1.0 / reader->frameRate;
        int wrong = 0;
        for (int n = 0; (n + 0.5) * step < reader->duration; ++n) {
            const double t = (n + 0.5) * step;
            if (shownIndex(reader->frameAt(t, 320, 240)) != expectedIndex(p, t))
                ++wrong;
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_NE(reader->statsText().find("seeks 0,"), std::string::npos);
    }
}

TEST_F(Movies, ScrubbingJumpsBackwardStepsAndTheEnd)
{
    for (const char* file : {"h264.mp4", "ts.ts", "vfr.mp4", "hevc.mov"}) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(make(file));
        const Probe p = probe(path(file));
        auto reader = openOk(file);
        if (!reader)
            continue;
        const double d = reader->duration;
        for (double t : {1.5, 0.2, 1.9, 0.0, 0.7, 0.68, 1.2, 0.04, 1.96})
            EXPECT_EQ(shownIndex(reader->frameAt(t * d / 2.0, 160, 120)), expectedIndex(p, t * d / 2.0)) << t;
        // Backwards, one frame at a time from the last.
        const double step = 1.0 / reader->frameRate;
        int wrong = 0;
        for (double t = d - step / 2; t > 0; t -= step)
            if (shownIndex(reader->frameAtExact(t, 320, 240)) != expectedIndex(p, t))
                ++wrong;
        EXPECT_EQ(wrong, 0);
        // The last frame up to one frame past the end, then nothing.
        const int last = int(p.frameTimes.size()) - 1;
        EXPECT_EQ(shownIndex(reader->frameAt(d - 1e-3, 320, 240)), last);
        EXPECT_EQ(shownIndex(reader->frameAt(d + step * 0.5, 320, 240)), last);
        EXPECT_FALSE(reader->frameAt(d + step * 1.5, 320, 240).isValid());
        EXPECT_FALSE(reader->frameAt(-0.1, 320, 240).isValid());
        EXPECT_EQ(shownIndex(reader->frameAt(0.0, 320, 240)), 0);
    }
}

TEST_F(Movies, BackwardStepsKeepFramesAtModerateSizes)
{
    const struct {
        const char* file;
        const char* size;
        int lastStep;
        int seeks;
    } cases[] = {{"step720.mp4", "1280x720", 20, 1}, {"step1080.mp4", "1920x1080", 36, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_EQ(runProcess({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", source(c.size, "25", 1.7, "yuv420p"),
                              "-c:v", "libx264", "-preset", "ultrafast", "-g", "50", path(c.file)})
                      .exitCode,
                  0);
        auto reader = openOk(c.file);
        if (!reader)
            continue;
        const Probe p = probe(path(c.file));
        int wrong = 0;
        EXPECT_EQ(shownIndex(reader->frameAt(40.5 / 25, 4000, 4000)), 40);
        reader->statsText();
        for (int n = 39; n >= c.lastStep; --n)
            if (shownIndex(reader->frameAt((n + 0.5) / 25, 4000, 4000)) != expectedIndex(p, (n + 0.5) / 25))
                ++wrong;
        EXPECT_EQ(wrong, 0);
        const std::string stats = reader->statsText();
        EXPECT_NE(stats.find("seeks " + std::to_string(c.seeks) + ","), std::string::npos) << stats;
    }
    // A one-off request keeps nothing: each step back seeks.
    auto reader = openOk("step720.mp4");
    ASSERT_NE(reader, nullptr);
    reader->frameAtExact(40.5 / 25, 4000, 4000);
    for (int n = 39; n >= 37; --n)
        EXPECT_EQ(shownIndex(reader->frameAtExact((n + 0.5) / 25, 4000, 4000)), n);
    EXPECT_NE(reader->statsText().find("seeks 3,"), std::string::npos);
}

// Mean and largest absolute difference between our frame and ffmpeg's BGRA of the same frame.
std::pair<double, int> difference(const Image& ours, const std::string& bgra)
{
    double sum = 0;
    int largest = 0;
    const int w = ours.getWidth(), h = ours.getHeight();
    if (bgra.size() != std::size_t(w) * std::size_t(h) * 4)
        return {1e9, 255};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Colour c = ours.getPixelAt(x, y);
            const auto* p = reinterpret_cast<const std::uint8_t*>(bgra.data()) + (std::size_t(y) * w + x) * 4;
            for (const auto& [a, b] : {std::pair{c.getBlue(), p[0]}, std::pair{c.getGreen(), p[1]}, std::pair{c.getRed(), p[2]}}) {
                const int diff = std::abs(int(a) - int(b));
                sum += diff;
                largest = std::max(largest, diff);
            }
        }
    return {sum / (3.0 * w * h), largest};
}

std::string ffmpegFrame(const std::string& file, int index)
{
    return runProcess({"ffmpeg", "-v", "error", "-i", file, "-vf", "select=eq(n\\," + std::to_string(index) + ")",
                       "-frames:v", "1", "-pix_fmt", "bgra", "-f", "rawvideo", "-"})
        .out;
}

TEST_F(Movies, PixelsMatchFfmpegAndTurnsMatchItsAutorotation)
{
    const std::string smooth = path("smooth.mp4");
    ASSERT_EQ(runProcess({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                          "gradients=s=320x240:r=25:d=1:speed=0.01,format=yuv420p", "-c:v", "libx264", "-crf", "10",
                          smooth})
                  .exitCode,
              0);
    std::string error;
    auto reader = MovieReader::open(smooth, error);
    ASSERT_NE(reader, nullptr) << error;
    const auto [mean, largest] = difference(reader->frameAt(0.5 / 25 + 5.0 / 25, 320, 240), ffmpegFrame(smooth, 5));
    EXPECT_LE(mean, 1.5);
    EXPECT_LE(largest, 6);

    for (const char* file : {"r90.mp4", "r270.mp4"}) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(make(file));
        auto turned = openOk(file);
        if (!turned)
            continue;
        EXPECT_EQ(turned->width, 240);
        EXPECT_EQ(turned->height, 320);
        const auto [m, l] = difference(turned->frameAt(7.5 / 25, 240, 320), ffmpegFrame(path(file), 7));
        EXPECT_LE(m, 1.5);
        EXPECT_LE(l, 40); // the index blocks' sharp edges
    }
}

using pelorin::testing::LogCapture;

TEST_F(Movies, RefusalsAndTheirLogLines)
{
    folder->write("notes.mp4", "just some text, not a movie at all\n");
    folder->write("empty.mov", "");
    ASSERT_EQ(runProcess({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac",
                          path("voice.m4a")})
                  .exitCode,
              0);
    const struct {
        const char* file;
        const char* error;
    } cases[] = {
        {"missing.mp4", "File not found"},
        {"notes.mp4", "Unsupported or unreadable file"},
        {"empty.mov", "Unsupported or unreadable file"},
        {"voice.m4a", "No video track"},
    };
    for (const auto& c : cases) {
        std::string error = "earlier";
        EXPECT_EQ(VideoReader::openFile(path(c.file), error), nullptr) << c.file;
        EXPECT_EQ(error, c.error) << c.file;
    }

    // A renderer retrying a missing clip on every frame writes only a few lines about it.
    LogCapture log;
    for (int i = 0; i < 50; ++i) {
        std::string error;
        EXPECT_EQ(MovieReader::open(path("gone.mp4"), error), nullptr);
    }
    EXPECT_EQ(log.count("'gone.mp4'"), MovieReader::kLoggedFailuresPerPath);
}

TEST_F(Movies, NamesReachNoOtherProtocol)
{
    // "concat:" would join the two files; here it is only a file name, and no such file exists.
    ASSERT_TRUE(make("h264.mp4"));
    const std::string cwd = std::filesystem::current_path().string();
    std::filesystem::copy_file(path("h264.mp4"), folder->path() / "a.mp4");
    std::filesystem::copy_file(path("h264.mp4"), folder->path() / "b.mp4");
    ASSERT_EQ(::chdir(folder->path().c_str()), 0);
    std::string error;
    EXPECT_EQ(MovieReader::open("concat:a.mp4|b.mp4", error), nullptr);
    EXPECT_EQ(error, "File not found");
    EXPECT_EQ(MovieReader::open("http://127.0.0.1:9/a.mp4", error), nullptr);
    // A file that bears such a name opens as itself.
    std::filesystem::copy_file("a.mp4", "concat:a.mp4|b.mp4");
    auto reader = MovieReader::open("concat:a.mp4|b.mp4", error);
    ASSERT_EQ(::chdir(cwd.c_str()), 0);
    ASSERT_NE(reader, nullptr) << error;
    EXPECT_NEAR(reader->duration, 2.0, 0.1);
}

TEST(MoviesWithoutFfmpeg, OpeningSaysTheDecoderIsUnavailable)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In a fresh process, since the libraries are loaded once per process.
    EXPECT_EXIT(
        {
            ffmpeg::useLibrariesForTesting("", {"libavutil.so.0-missing"});
            std::string error;
            const bool refused = !VideoReader::openFile("/nonexistent/clip.mp4", error);
            const bool explained = error == "Media Foundation is not available";
            const bool logged = ffmpeg::loadFailure().find("libavutil.so.0-missing") != std::string::npos;
            std::_Exit(refused && explained && logged ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace pelorin
