#include "pelorin/video/MovieReader.h"

#include "pelorin/core/Logger.h"
#include "pelorin/platform/ffmpeg/FfmpegLoading.h"
#include "testsupport/CodecLibrarySuppressions.h"
#include "pelorin/video/tests/LogCapture.h"
#include "pelorin/video/tests/MovieFixtures.h"
#include "testsupport/Process.h"
#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <regex>
#include <unistd.h>
#include <vector>

namespace pelorin {
namespace {

using lirvo::testing::runProcess;
using lirvo::testing::ScratchFolder;
using testing::expectedIndex;
using testing::indicesShownByFfmpeg;
using testing::Probe;
using testing::probe;
using testing::shownIndex;
using testing::source;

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
        const std::string stats = reader->statsText();
        EXPECT_NE(stats.find("seeks 0 ("), std::string::npos) << stats;
        EXPECT_TRUE(std::regex_match(
            stats, std::regex(R"(\d+ requests \(\d+\.\d ms in frameAt\), decoded \d+, seeks \d+ \(\d+\.\d ms\), )"
                              R"(decoder \d+\.\d ms, convert \d+\.\d ms \(surface lock \d+\.\d ms, scaled on GPU 0\), )"
                              R"(kept frames served \d+, releasing frames \d+\.\d ms, )"
                              R"(converted \d+ \(GPU surfaces 0\), handed on 0 )"
                              R"(\((software NV12|RGB32 \(video processor\))\))")))
            << stats;
        EXPECT_EQ(reader->statsText(), ""); // counted afresh from each call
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

TEST_F(Movies, AJumpToTheStartOfAStreamWithoutAnIndexShowsTheFirstFrame)
{
    // MPEG-TS has no index: from late in the movie even a seek to the start can land on a later key frame.
    const std::string ts = path("start.ts");
    ASSERT_EQ(runProcess({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", source("320x240", "25", 3, "yuv420p"),
                          "-c:v", "libx264", "-g", "25", "-f", "mpegts", ts})
                  .exitCode,
              0);
    const Probe p = probe(ts);
    auto reader = openOk("start.ts");
    ASSERT_NE(reader, nullptr);
    for (int n = 7; n < 27; ++n)
        reader->frameAt((n + 0.5) / 25, 320, 240);
    reader->frameAt(2.62, 320, 240);
    for (int n = 0; n < 6; ++n)
        reader->frameAt(2.5 - (n + 0.5) / 25, 320, 240);
    for (double t : {0.01, 0.05, 0.0})
        EXPECT_EQ(shownIndex(reader->frameAt(t, 320, 240)), expectedIndex(p, t)) << t;
}

// The number after `label` in a statistics line, or -1.
int statsNumber(const std::string& stats, const std::string& label)
{
    const auto at = stats.find(label);
    return at == std::string::npos ? -1 : std::atoi(stats.c_str() + at + label.size());
}

// "long.mp4": eight seconds at 25 fps with a key frame every second.
bool makeLongMovie(const std::string& file)
{
    return runProcess({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", source("320x240", "25", 8, "yuv420p"),
                       "-c:v", "libx264", "-g", "25", file})
               .exitCode == 0;
}

TEST_F(Movies, AFirstRequestFarIntoTheMovieSeeksInsteadOfDecodingFromTheStart)
{
    const std::string file = path("long.mp4");
    ASSERT_TRUE(makeLongMovie(file));
    const Probe p = probe(file);
    for (const bool exact : {false, true}) {
        auto reader = openOk("long.mp4");
        ASSERT_NE(reader, nullptr);
        const double t = 7.5;
        EXPECT_EQ(shownIndex(exact ? reader->frameAtExact(t, 320, 240) : reader->frameAt(t, 320, 240)),
                  expectedIndex(p, t));
        const std::string stats = reader->statsText();
        EXPECT_EQ(statsNumber(stats, "seeks "), 1) << stats;
        // From the key frame at 7 s, not the 188 frames from the start.
        EXPECT_LE(statsNumber(stats, "decoded "), 20) << stats;
    }
}

TEST_F(Movies, AnInterruptedRequestGivesNothingAndTheNextCarriesOnFromThere)
{
    const std::string file = path("long.mp4");
    ASSERT_TRUE(makeLongMovie(file));
    const Probe p = probe(file);
    auto reader = openOk("long.mp4");
    ASSERT_NE(reader, nullptr);
    // 3.9 s lies 22 frames after the key frame at 3 s; the request is given up after five reads.
    int asked = 0;
    reader->setInterruption([&] { return ++asked > 5; });
    EXPECT_FALSE(reader->frameAt(3.9, 320, 240).isValid());
    std::string stats = reader->statsText();
    // Not taken for a seek that landed late: no earlier start, no reopening.
    EXPECT_EQ(statsNumber(stats, "seeks "), 1) << stats;
    EXPECT_LE(statsNumber(stats, "decoded "), 5) << stats;

    reader->setInterruption(nullptr);
    EXPECT_EQ(shownIndex(reader->frameAt(3.9, 320, 240)), expectedIndex(p, 3.9));
    stats = reader->statsText();
    EXPECT_EQ(statsNumber(stats, "seeks "), 0) << stats;
    EXPECT_EQ(shownIndex(reader->frameAt(1.0, 320, 240)), expectedIndex(p, 1.0));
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
        EXPECT_NE(stats.find("seeks " + std::to_string(c.seeks) + " ("), std::string::npos) << stats;
    }
    // A one-off request keeps nothing: each step back seeks.
    auto reader = openOk("step720.mp4");
    ASSERT_NE(reader, nullptr);
    reader->frameAtExact(40.5 / 25, 4000, 4000);
    for (int n = 39; n >= 37; --n)
        EXPECT_EQ(shownIndex(reader->frameAtExact((n + 0.5) / 25, 4000, 4000)), n);
    EXPECT_NE(reader->statsText().find("seeks 3 ("), std::string::npos);
}

TEST_F(Movies, AnEditListStartsTheMovieAtItsFirstShownFrame)
{
    // A stream copy cut from 0.32 s: the cut keeps the key frame before and an edit list that hides the frames
    // up to 0.32 s, so the movie's time 0 shows frame 8 of the source.
    ASSERT_TRUE(make("h264.mp4"));
    const std::string cut = path("cut.mp4");
    ASSERT_EQ(runProcess({"ffmpeg", "-v", "error", "-y", "-ss", "0.32", "-i", path("h264.mp4"), "-t", "1.2", "-an", "-c",
                          "copy", cut})
                  .exitCode,
              0);
    const Probe p = probe(cut);
    const std::vector<int> shown = indicesShownByFfmpeg(cut, 320, 240);
    ASSERT_EQ(shown.size(), p.frameTimes.size());
    ASSERT_GT(shown.front(), 0) << "no frame was hidden: the cut made no edit list";
    testing::LogCapture log;
    auto reader = openOk("cut.mp4");
    ASSERT_NE(reader, nullptr);
    EXPECT_NEAR(reader->duration, p.duration, 1.0 / 25);
    EXPECT_NEAR(p.frameTimes.front(), 0.0, 1e-6);

    const auto expected = [&](double t) { return shown[std::size_t(expectedIndex(p, t))]; };
    reader->statsText();
    int wrong = 0;
    for (int n = 0; (n + 0.5) / 25 < reader->duration; ++n)
        if (shownIndex(reader->frameAt((n + 0.5) / 25, 320, 240)) != expected((n + 0.5) / 25))
            ++wrong;
    EXPECT_EQ(wrong, 0);
    EXPECT_NE(reader->statsText().find("seeks 0 ("), std::string::npos);
    // Jumps back to the start, where the hidden frames lie just before, and steps backwards.
    for (double t : {0.0, 1.1, 0.02, 0.9, 0.5})
        EXPECT_EQ(shownIndex(reader->frameAt(t, 320, 240)), expected(t)) << t;
    for (double t = reader->duration - 0.02; t > 0; t -= 0.04)
        EXPECT_EQ(shownIndex(reader->frameAtExact(t, 320, 240)), expected(t)) << t;
    // The first decoded frame is told once in the reader's life, whatever came after.
    EXPECT_EQ(log.count("VideoReader(FFmpeg): 'cut.mp4' first frame at 0.000000 s (software NV12)"), 1);
    EXPECT_EQ(log.count("first frame at"), 1);
}

// The planes handed out are the decoder's own frames, held rather than copied: every one of a whole
// playthrough, kept to the end and across a seek back, still shows the frame ffmpeg decodes there.
TEST_F(Movies, PlanesAreTheDecodersOwnFramesAndStayAsDecodedWhileHeld)
{
    ASSERT_TRUE(make("h264.mp4"));
    constexpr int kW = 320, kH = 240, kFrames = 50;
    constexpr std::size_t kBytes = std::size_t(kW) * kH * 3 / 2;
    const std::string expected =
        runProcess({"ffmpeg", "-v", "error", "-i", path("h264.mp4"), "-f", "rawvideo", "-pix_fmt", "yuv420p", "-"}).out;
    ASSERT_GE(expected.size(), kBytes * kFrames);
    auto reader = openOk("h264.mp4");
    ASSERT_NE(reader, nullptr);
    std::vector<std::shared_ptr<const YuvFrame>> held;
    for (int n = 0; n < kFrames; ++n) {
        held.push_back(reader->yuvFrameAt((n + 0.5) / 25));
        ASSERT_NE(held.back(), nullptr) << n;
        EXPECT_TRUE(held.back()->bytes.empty()) << "frame " << n << " was copied";
    }
    ASSERT_NE(reader->yuvFrameAt(0.1), nullptr); // a seek back flushes the decoder
    // The log tells frames handed on from frames converted: none of these was converted.
    std::string stats = reader->statsText();
    EXPECT_EQ(statsNumber(stats, "handed on "), kFrames + 1) << stats;
    EXPECT_EQ(statsNumber(stats, "converted "), 0) << stats;
    reader->frameAt(0.1, kW, kH);
    stats = reader->statsText();
    EXPECT_EQ(statsNumber(stats, "handed on "), 0) << stats;
    EXPECT_EQ(statsNumber(stats, "converted "), 1) << stats;
    const auto packed = [&](const YuvFrame& frame) {
        std::string bytes;
        const auto rows = [&](const std::uint8_t* plane, std::int64_t stride, int width, int height) {
            for (int y = 0; y < height; ++y)
                bytes.append(reinterpret_cast<const char*>(plane + y * stride), std::size_t(width));
        };
        rows(frame.luma(), frame.strides[0], frame.width, frame.height);
        rows(frame.cb(), frame.strides[1], frame.chromaWidth(), frame.chromaHeight());
        rows(frame.cr(), frame.strides[2], frame.chromaWidth(), frame.chromaHeight());
        return bytes;
    };
    for (int n = 0; n < kFrames; ++n)
        EXPECT_TRUE(packed(*held[std::size_t(n)]) == expected.substr(std::size_t(n) * kBytes, kBytes)) << "frame " << n;
}

// A movie cut short after it was written (its index at the front, so that it still opens; no B-frames, so
// that the frames it holds come first): those frames, as many as ffprobe decodes, and past them no picture,
// never the last one held over the seconds the index promises.
TEST_F(Movies, AMovieCutShortGivesNoPicturePastTheFramesItHolds)
{
    const std::string cut = path("cut-short.mp4");
    ASSERT_EQ(runProcess({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", source("320x240", "25", 2, "yuv420p"),
                          "-c:v", "libx264", "-bf", "0", "-g", "10", "-movflags", "+faststart", cut})
                  .exitCode,
              0);
    std::filesystem::resize_file(cut, std::filesystem::file_size(cut) * 2 / 5);
    const std::string counted = runProcess({"ffprobe", "-v", "quiet", "-count_frames", "-select_streams", "v:0",
                                            "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", cut}).out;
    const int held = std::stoi(counted);
    ASSERT_GT(held, 1);
    ASSERT_LT(held, 40);
    testing::LogCapture log;
    auto reader = openOk("cut-short.mp4");
    ASSERT_NE(reader, nullptr);
    EXPECT_NEAR(reader->duration, 2.0, 0.05) << "the index still names two seconds";

    // Played through, as an export reads it; then a jump past the cut, and back before it.
    int shown = 0, after = 0;
    for (int n = 0; n < 50; ++n) {
        const Image frame = reader->frameAt((n + 0.5) / 25, 320, 240);
        if (!frame.isValid())
            ++after;
        else if (after == 0 && shownIndex(frame) == n)
            ++shown;
    }
    EXPECT_EQ(shown, held);
    EXPECT_EQ(after, 50 - held);
    EXPECT_FALSE(reader->frameAt(1.7, 320, 240).isValid());
    EXPECT_EQ(reader->yuvFrameAt(1.7), nullptr);
    EXPECT_EQ(shownIndex(reader->frameAt(0.5 / 25, 320, 240)), 0);
    EXPECT_NE(reader->yuvFrameAt((held - 0.5) / 25), nullptr);
    EXPECT_EQ(log.count("VideoReader(FFmpeg): 'cut-short.mp4' is cut short: no frames after"), 1);

    // A fresh reader whose first request lies past the cut has no picture either.
    auto jumping = openOk("cut-short.mp4");
    ASSERT_NE(jumping, nullptr);
    EXPECT_FALSE(jumping->frameAt(1.5, 320, 240).isValid());
    EXPECT_FALSE(jumping->frameAt(1.54, 320, 240).isValid());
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
                          // Every colour and the line given: left to chance, this source differs on every run.
                          "gradients=s=320x240:r=25:d=1:speed=0.01:n=2:c0=0x2040c0:c1=0xe0a030:x0=0:y0=0:x1=319:"
                          "y1=239,format=yuv420p",
                          "-c:v", "libx264", "-crf", "10",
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
            const bool explained = error == "FFmpeg is not available";
            const bool logged = ffmpeg::loadFailure().find("libavutil.so.0-missing") != std::string::npos;
            std::_Exit(refused && explained && logged ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace pelorin
