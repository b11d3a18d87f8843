/*
 * Exports small synthetic movies and checks the written files from outside, by running ffprobe and
 * ffmpeg as separate programs. Pictures carry their own index as black and white blocks, so the
 * decoded output shows which frame landed where. Most exports go through a blocking helper that
 * turns the completion callback into a value holding the text, the number of calls and the thread;
 * the tests on lent buffers drive the encoder directly and read its log lines instead. Tests that
 * depend on what a process has already loaded, or on a thread nobody can join, run in a child
 * process and report through its exit code.
 */
#include "pelorin/video/MovieWriter.h"

#include "pelorin/core/File.h"
#include "pelorin/core/Logger.h"
#include "pelorin/platform/ffmpeg/FfmpegLoading.h"
#include "pelorin/platform/ffmpeg/MovieEncoder.h"
#include "testsupport/CodecLibrarySuppressions.h"
#include "pelorin/video/tests/LogCapture.h"
#include "testsupport/Process.h"
#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

namespace pelorin {
namespace {

using lirvo::testing::runProcess;
using lirvo::testing::ScratchFolder;
using lirvo::testing::splitLines;

// Every frame shows its index as eight blocks across the top half (bit 0 at the left) over a
// gradient, so that lost, doubled or reordered frames and colour errors both show.
Image indexFrame(int width, int height, std::int64_t index, std::uint8_t alpha = 255)
{
    // The eight blocks hold the low eight bits of the index, so frame 256 would look like frame 0;
    // the exports decoded here stay far below that.
    Image image(Image::ARGB, width, height);
    const BitmapData data = image.getBitmapDataForWriting();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint32_t r, g, b;
            if (y < height / 2) {
                // With a width of 160, x = 45 gives 45 * 8 / 160 = 2, so that column shows bit 2.
                const bool on = ((index >> (x * 8 / width)) & 1) != 0;
                r = g = b = on ? 235u : 20u;
            } else {
                // Red climbs from 40 to just under 200 across the width: in a picture 1280 wide
                // the last column gets 40 + 160 * 1279 / 1280 = 199. The test of scaled pictures
                // relies on that end value.
                r = std::uint32_t(40 + 160 * x / width);
                g = std::uint32_t(60 + 120 * (y - height / 2) / (height - height / 2));
                b = 128;
            }
            // Premultiplied, as the editor's pictures are.
            r = r * alpha / 255, g = g * alpha / 255, b = b * alpha / 255;
            // On a little-endian machine this word lies in memory as B, G, R, A, the order
            // ffmpeg's bgra output has, which lets decoded bytes be compared with these pictures
            // directly.
            const std::uint32_t word = std::uint32_t(alpha) << 24 | r << 16 | g << 8 | b;
            std::memcpy(data.getPixelPointer(x, y), &word, 4);
        }
    return image;
}

// Reads the index back from a tightly packed BGRA frame by looking at one green byte in the middle
// of each block. The threshold of 128 lies far from both 20 and 235, so coding losses do not flip
// a bit.
int shownIndex(const std::uint8_t* bgra, int width, int height)
{
    int index = 0;
    for (int bit = 0; bit < 8; ++bit) {
        // For bit 2 at a width of 160 this is column 5 * 160 / 16 = 50, the middle of the block
        // covering 40 to 59. The row is a quarter of the way down, halfway through the blocks'
        // half of the picture.
        const std::uint8_t* p = bgra + (std::size_t(height / 4) * std::size_t(width) + std::size_t((bit * 2 + 1) * width / 16)) * 4;
        if (p[1] > 128)
            index |= 1 << bit;
    }
    return index;
}

// What one request reported. An empty text means success, so tests that expect success from a
// refusal-prone path also look at the number of calls, which stays 0 if no completion came.
struct Outcome {
    std::string text;
    int calls = 0;
    bool onCallerThread = false;
};

// Runs one request and waits for its completion.
Outcome exportMovie(std::int32_t width, std::int32_t height, double rate, double duration, MovieFrameRenderer renderer,
                    const std::string& sound, const std::string& output, RenderedMovieOptions options,
                    std::function<void()> onCompletion = {})
{
    // Held by a shared pointer that the completion copies, so a completion arriving after the wait
    // has timed out, or a second one, still finds a live lock to take.
    struct Shared {
        std::mutex lock;
        std::condition_variable done;
        Outcome outcome;
    };
    auto shared = std::make_shared<Shared>();
    const auto caller = std::this_thread::get_id();
    // No lock is held during this call, because a refused request completes right here on the
    // calling thread and its callback takes the same lock.
    writeRenderedMovie(width, height, rate, duration, std::move(renderer), sound, output, std::move(options),
                       [shared, caller, onCompletion](std::string text) {
                           // Runs before the call is counted, while the caller is still waiting,
                           // so the callback may refer to the caller's locals.
                           if (onCompletion)
                               onCompletion();
                           const std::lock_guard guard(shared->lock);
                           shared->outcome.text = std::move(text);
                           ++shared->outcome.calls;
                           shared->outcome.onCallerThread = std::this_thread::get_id() == caller;
                           shared->done.notify_all();
                       });
    std::unique_lock guard(shared->lock);
    // The condition is tested before sleeping, so a refusal that has already completed returns at
    // once. A timeout is recorded as a failure, and the helper still returns, with a count of 0.
    EXPECT_TRUE(shared->done.wait_for(guard, std::chrono::seconds(120), [&] { return shared->outcome.calls > 0; }));
    // Released for the pause, or a second completion would block on the lock and go uncounted.
    guard.unlock();
    // A second call would come straight after the first.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    guard.lock();
    return shared->outcome;
}

// The picture size is independent of the movie size; some tests pass pictures smaller than the
// movie on purpose to have them scaled.
MovieFrameRenderer blocks(int width, int height)
{
    return [width, height](std::int64_t index, double) { return indexFrame(width, height, index); };
}

// The numbers as the tests use them: container 1 is MP4 and 2 is MOV; codec 0 is H.264, 1 HEVC, 2
// ProRes 422 and 3 ProRes 4444. Sound mode 0 copies the sound, 1 encodes AAC and 2 needs no sound
// file.
RenderedMovieOptions silent(int container = 1, int codec = 0)
{
    RenderedMovieOptions options;
    options.container = container;
    options.codec = codec;
    options.soundMode = 2;
    return options;
}

// ffprobe's key=value answers for one stream.
std::map<std::string, std::string> probe(const std::string& path, const std::string& stream = "v:0",
                                         const std::vector<std::string>& extra = {})
{
    // The extra arguments go before the output options, for example "-count_frames", which makes
    // ffprobe decode the stream and report nb_read_frames.
    std::vector<std::string> argv{"ffprobe", "-v", "error", "-select_streams", stream};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.insert(argv.end(), {"-show_streams", "-of", "default=noprint_wrappers=1", path});
    std::map<std::string, std::string> values;
    // A failed run or a missing stream gives an empty map. Callers mostly look values up with
    // operator[], which then yields an empty string, so the comparison fails with a readable
    // message instead of an exception.
    for (const auto& line : splitLines(runProcess(argv).out)) {
        // Splits at the first '=', so "r_frame_rate=25/1" becomes the key r_frame_rate with the
        // value 25/1, and a value may itself contain '='.
        const auto eq = line.find('=');
        if (eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

// The decoded frames as BGRA.
std::vector<std::vector<std::uint8_t>> decodedFrames(const std::string& path, int width, int height)
{
    // The trailing "-" sends the raw frames to standard output, where they follow one another
    // without headers and can be cut by size alone.
    const auto result = runProcess({"ffmpeg", "-v", "error", "-i", path, "-map", "0:v:0", "-f", "rawvideo",
                                    "-pix_fmt", "bgra", "-"});
    const std::size_t size = std::size_t(width) * std::size_t(height) * 4;
    std::vector<std::vector<std::uint8_t>> frames;
    // An incomplete frame at the end is dropped, and a failed decode gives an empty list. That is
    // why tests assert the number of frames before indexing into it.
    for (std::size_t at = 0; at + size <= result.out.size(); at += size)
        frames.emplace_back(result.out.begin() + std::ptrdiff_t(at), result.out.begin() + std::ptrdiff_t(at + size));
    return frames;
}

// Peak signal-to-noise ratio in decibels over blue, green and red, leaving alpha out. Both
// pictures must have the same size and byte order, since the decoded offset is computed from the
// source's width.
double psnr(const std::vector<std::uint8_t>& decoded, const Image& source)
{
    const BitmapData data = source.getBitmapData();
    double squares = 0;
    std::size_t count = 0;
    for (int y = 0; y < data.height; ++y)
        for (int x = 0; x < data.width; ++x)
            for (int c = 0; c < 3; ++c) {
                const double d = double(decoded[(std::size_t(y) * std::size_t(data.width) + std::size_t(x)) * 4 + std::size_t(c)]) -
                                 double(data.getPixelPointer(x, y)[c]);
                squares += d * d;
                ++count;
            }
    const double mse = squares / double(count);
    // Identical pictures would divide by zero, so they count as 99 dB. For scale, 35 dB is a mean
    // squared error of about 20.6, some 4.5 levels, and 45 dB is about 2.06, some 1.4 levels.
    return mse <= 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// GoogleTest builds a new fixture for each test, so every test starts with a scratch folder of its
// own and may compare the folder's complete list of names.
class MovieWriting : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A machine without the command-line tools skips the tests, while one that has the tools
        // but cannot load the libraries fails them below. A fatal failure or a skip in SetUp keeps
        // the test body from running.
        if (!lirvo::testing::programAvailable("ffprobe") || !lirvo::testing::programAvailable("ffmpeg"))
            GTEST_SKIP() << "no ffmpeg";
        ASSERT_TRUE(isMovieWriterAvailable()) << ffmpeg::loadFailure();
    }
    std::string path(const std::string& name) const { return (folder.path() / name).string(); }
    // Makes an input file from one of ffmpeg's synthetic sources and returns whether that worked.
    // The extra arguments stand between input and output, so they apply to the output; one test
    // uses this to make a file with video and no audio.
    bool makeSound(const std::string& name, const std::string& source, const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> argv{"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", source};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back(path(name));
        return runProcess(argv).exitCode == 0;
    }
    ScratchFolder folder;
};

TEST_F(MovieWriting, RequestsAreCheckedAndClampedBeforeEncoding)
{
    // Refusals come back on the caller's thread, before any thread starts.
    const struct {
        const char* name;
        double duration;
        int container, soundMode;
        const char* expected;
    } refusals[] = {
        {"no time", 0.0, 1, 2, "Nothing to write"},
        {"negative time", -1.0, 1, 2, "Nothing to write"},
        {"NaN time", std::nan(""), 1, 2, "Nothing to write"},
        {"MP4 copy without sound", 1.0, 1, 0, "No audio file for the sound"},
        {"AAC without sound", 1.0, 2, 1, "No audio file for the sound"},
    };
    // The three bad durations are refused even though no sound is needed; the last two rows have a
    // good duration and fail on the missing sound path alone.
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.name);
        RenderedMovieOptions options = silent(c.container);
        options.soundMode = c.soundMode;
        const auto outcome = exportMovie(64, 64, 30, c.duration, blocks(64, 64), "", path("refused.mp4"), options);
        EXPECT_EQ(outcome.text, c.expected);
        EXPECT_EQ(outcome.calls, 1);
        // Tells a refusal from a failure in the encoder, which completes on another thread.
        EXPECT_TRUE(outcome.onCallerThread);
    }
    // An empty renderer gets the same answer as an empty duration, as there is nothing to draw
    // from.
    const auto none = exportMovie(64, 64, 30, 1.0, {}, "", path("refused.mp4"), silent());
    EXPECT_EQ(none.text, "Nothing to write");
    // The folder must be empty after all the refusals, so neither the output nor a temporary file
    // was created.
    EXPECT_TRUE(folder.names().empty());

    // Sizes become even and bounded; a rate of 0 becomes 30.
    const struct {
        // Odd sizes go up to the next even number (1919 to 1920, 1081 to 1082), zero and negative
        // ones become 2, and 10000 is cut to 8192. The expected size doubles as the file name.
        int width, height;
        double rate;
        const char* size;
        const char* frameRate;
    } sizes[] = {
        {1919, 1081, 25, "1920x1082", "25/1"}, {1, 0, 0, "2x2", "30/1"}, {-7, 33, 30, "2x34", "30/1"},
        {10000, 16, 30, "8192x16", "30/1"},
    };
    for (const auto& c : sizes) {
        SCOPED_TRACE(c.size);
        const std::string out = path(std::string(c.size) + ".mp4");
        // The pictures stay 16x16 whatever the movie size, so these exports scale too, and the
        // size in the file can only come from the request.
        const auto outcome = exportMovie(c.width, c.height, c.rate, 0.04, blocks(16, 16), "", out, silent());
        ASSERT_EQ(outcome.text, "");
        EXPECT_FALSE(outcome.onCallerThread);
        auto facts = probe(out);
        EXPECT_EQ(facts["width"] + "x" + facts["height"], c.size);
        EXPECT_EQ(facts["r_frame_rate"], c.frameRate);
    }
}

TEST_F(MovieWriting, ARequestWithoutACompletionStillRuns)
{
    // MOV without sound needs no path. In a child process that ends without running static
    // destructors, since nothing says when the detached thread is done.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style runs the test program again for the child, so the child has its own
    // fixture and folder, which it must remove itself because _Exit skips destructors. It polls
    // for at most 600 * 50 ms = 30 s. Probing as soon as the name exists works only if the movie
    // appears under its final name already complete.
    EXPECT_EXIT(
        {
            const std::string unheard = path("unheard.mov");
            writeRenderedMovie(64, 64, 30, 0.1, blocks(64, 64), "", unheard, silent(2), {});
            for (int i = 0; i < 600 && !std::filesystem::exists(unheard); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const bool written = probe(unheard)["codec_name"] == "h264";
            std::error_code ignored;
            std::filesystem::remove_all(folder.path(), ignored);
            std::_Exit(written ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(MovieWriting, FfprobeSeesTheCodecTable)
{
    // The request is not always granted literally. ProRes asked for in MP4 comes out as H.264,
    // H.264 at 10 bits in MP4 comes out as HEVC, and ProRes ignores a depth of 8. An HDR transfer
    // is kept for 10-bit HEVC and ProRes in MOV, while 8-bit H.264 stays BT.709.
    const struct {
        const char* name;
        int container, codec, depth, transfer;
        const char *codecName, *tag, *pixels, *profile, *primaries, *trc, *space;
    } cases[] = {
        {"h264.mp4", 1, 0, 8, 0, "h264", "avc1", "yuv420p", "", "bt709", "bt709", "bt709"},
        {"hevc.mp4", 1, 1, 8, 0, "hevc", "hvc1", "yuv420p", "", "bt709", "bt709", "bt709"},
        {"h264.mov", 2, 0, 8, 0, "h264", "avc1", "yuv420p", "", "bt709", "bt709", "bt709"},
        {"hevc.mov", 2, 1, 8, 0, "hevc", "hvc1", "yuv420p", "", "bt709", "bt709", "bt709"},
        {"p422.mov", 2, 2, 8, 0, "prores", "apcn", "yuv422p10le", "Standard", "bt709", "bt709", "bt709"},
        {"p4444.mov", 2, 3, 8, 0, "prores", "ap4h", "yuva444p12le" /* as the decoder gives it */, "4444", "bt709", "bt709", "bt709"},
        {"prores-in.mp4", 1, 2, 8, 0, "h264", "avc1", "yuv420p", "", "bt709", "bt709", "bt709"},
        {"prores10-in.mp4", 1, 3, 10, 0, "h264", "avc1", "yuv420p10le", "", "bt709", "bt709", "bt709"},
        {"h264-10.mp4", 1, 0, 10, 0, "hevc", "hvc1", "yuv420p10le", "", "bt709", "bt709", "bt709"},
        {"hlg.mov", 2, 1, 10, 1, "hevc", "hvc1", "yuv420p10le", "", "bt2020", "arib-std-b67", "bt2020nc"},
        {"pq.mov", 2, 2, 8, 2, "prores", "apcn", "yuv422p10le", "Standard", "bt2020", "smpte2084", "bt2020nc"},
        {"pq8.mp4", 1, 0, 8, 2, "h264", "avc1", "yuv420p", "", "bt709", "bt709", "bt709"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RenderedMovieOptions options = silent(c.container, c.codec);
        options.bitDepth = c.depth;
        options.hdrTransfer = c.transfer;
        // 97x55 is odd both ways, so each codec also has to deal with the rounding to 98x56 and
        // the slight scaling it brings.
        const auto outcome = exportMovie(97, 55, 25, 0.2, blocks(97, 55), "", path(c.name), options);
        ASSERT_EQ(outcome.text, "");
        auto facts = probe(path(c.name));
        EXPECT_EQ(facts["codec_name"], c.codecName);
        EXPECT_EQ(facts["codec_tag_string"], c.tag);
        EXPECT_EQ(facts["pix_fmt"], c.pixels);
        // An empty profile in the table means that it is not compared; the ProRes rows name one,
        // as it tells the 422 and 4444 variants apart.
        if (*c.profile) {
            EXPECT_EQ(facts["profile"], c.profile);
        }
        EXPECT_EQ(facts["width"], "98");
        EXPECT_EQ(facts["height"], "56");
        EXPECT_EQ(facts["r_frame_rate"], "25/1");
        // "tv" is limited range: black at 16 and white at 235 in 8 bits.
        EXPECT_EQ(facts["color_range"], "tv");
        EXPECT_EQ(facts["color_primaries"], c.primaries);
        EXPECT_EQ(facts["color_transfer"], c.trc);
        EXPECT_EQ(facts["color_space"], c.space);
    }
}

TEST_F(MovieWriting, FrameCountsKeyFramesAndBitRate)
{
    // A part of a frame counts as a whole one: one second at 29.97 fps is 29.97 frames and becomes
    // 30.
    EXPECT_EQ(ffmpeg::frameCountOf(1.0, 30000.0 / 1001.0), 30);
    EXPECT_EQ(ffmpeg::frameCountOf(1.0, 30.0), 30);
    // Plain rounding up would give 31 here, so the count has to allow for a tiny floating-point
    // excess.
    EXPECT_EQ(ffmpeg::frameCountOf(0.1 * 3, 100.0), 30); // 30.000000000000004
    EXPECT_EQ(ffmpeg::frameCountOf(0.01, 30.0), 1);
    // However short the duration, a positive one gives at least one frame.
    EXPECT_EQ(ffmpeg::frameCountOf(1e-300, 30.0), 1);

    const struct {
        double rate, duration;
        int frames;
    } counts[] = {{30000.0 / 1001.0, 1.0, 30}, {30.0, 1.0, 30}, {30.0, 0.01, 1}};
    for (const auto& c : counts) {
        SCOPED_TRACE(c.rate);
        const std::string out = path("count.mp4");
        ASSERT_EQ(exportMovie(32, 32, c.rate, c.duration, blocks(32, 32), "", out, silent()).text, "");
        // Counts frames by decoding them, so the check does not rest on a number stored in the
        // file's header.
        EXPECT_EQ(probe(out, "v:0", {"-count_frames"})["nb_read_frames"], std::to_string(c.frames));
    }

    // Key frames at most a GOP (2 s) apart: 48 frames at 23.976.
    const std::string gop = path("gop.mp4");
    // The duration is written as 100 frames divided by the rate, about 4.17 s, which is long
    // enough for more than two full key frame intervals.
    ASSERT_EQ(exportMovie(32, 32, 24000.0 / 1001.0, 100 / (24000.0 / 1001.0), blocks(32, 32), "", gop, silent()).text, "");
    // Prints one line of flags for each packet; a K marks a key frame.
    const auto packets = splitLines(runProcess({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                                "packet=flags", "-of", "csv=p=0", gop})
                                        .out);
    ASSERT_EQ(packets.size(), 100u);
    // Starting at -1 makes a key frame at packet 0 a gap of 1, and a late first key frame a
    // correspondingly larger one. With keys at 0, 48 and 96 the gaps are 1, 48 and 48.
    int last = -1, widest = 0;
    for (int i = 0; i < int(packets.size()); ++i)
        if (packets[std::size_t(i)].find('K') != std::string::npos) {
            widest = std::max(widest, i - last);
            last = i;
        }
    // The stretch after the last key frame counts as well, or a movie with a single key frame at
    // the start would pass.
    widest = std::max(widest, int(packets.size()) - last);
    EXPECT_LE(widest, 48);
    // The lower bound catches the opposite mistake, key frames placed so densely that they waste
    // the bit rate.
    EXPECT_GE(widest, 24);
}

TEST_F(MovieWriting, BitRateHoldsOverFiveSeconds)
{
    // Fresh noise every frame, so that the encoder has to spend what it is given.
    const MovieFrameRenderer noise = [](std::int64_t index, double) {
        Image image(Image::ARGB, 320, 180);
        // Seeded with the frame's index, so both codecs get the same noise and a failure can be
        // repeated.
        std::mt19937 random{static_cast<unsigned>(index)};
        const BitmapData data = image.getBitmapDataForWriting();
        for (int y = 0; y < 180; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(data.getLinePointer(y));
            // The masks keep each colour between 0x40 and 0x7F (64 to 127) with full alpha, so no
            // colour exceeds its alpha, as premultiplied pixels require.
            for (int x = 0; x < 320; ++x)
                row[x] = 0xFF000000u | (random() & 0x3F3F3Fu) | 0x404040u;
        }
        return image;
    };
    for (const int codec : {0, 1}) {
        SCOPED_TRACE(codec);
        RenderedMovieOptions options = silent(1, codec);
        options.videoBitRate = 600000;
        const std::string out = path("rate.mp4");
        ASSERT_EQ(exportMovie(320, 180, 30, 5.0, noise, "", out, options).text, "");
        // Measured from the file size, so the container's overhead is included. 600000 bits a
        // second for 5 s is 375000 bytes, and the tolerance allows 300000 to 450000.
        const double bits = std::filesystem::file_size(out) * 8.0 / 5.0;
        EXPECT_NEAR(bits, 600000, 120000);
    }
}

TEST_F(MovieWriting, DecodedFramesComeBackInOrderAndClose)
{
    const struct {
        const char* name;
        int container, codec;
        // The lowest quality accepted for the worst frame, in dB. ProRes has to come much closer
        // to the source than the two delivery codecs.
        double psnr;
    } cases[] = {{"h264.mp4", 1, 0, 35}, {"hevc.mp4", 1, 1, 35}, {"prores.mov", 2, 2, 45}};
    // Both dimensions are even and equal to the pictures' own, so nothing is scaled and the
    // quality measures the colour conversion and coding alone.
    const int w = 160, h = 96, frames = 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(exportMovie(w, h, 10, frames / 10.0, blocks(w, h), "", path(c.name), silent(c.container, c.codec)).text,
                  "");
        const auto decoded = decodedFrames(path(c.name), w, h);
        ASSERT_EQ(decoded.size(), std::size_t(frames));
        double worst = 99;
        for (int i = 0; i < frames; ++i) {
            EXPECT_EQ(shownIndex(decoded[std::size_t(i)].data(), w, h), i);
            // Takes the worst frame instead of an average, so one bad frame cannot hide among good
            // ones.
            worst = std::min(worst, psnr(decoded[std::size_t(i)], indexFrame(w, h, i)));
        }
        EXPECT_GE(worst, c.psnr);
    }
}

TEST_F(MovieWriting, EmptyPicturesScaledPicturesAndAlpha)
{
    // A renderer may return an empty picture; the export goes on and that frame is black.
    ASSERT_EQ(exportMovie(64, 48, 10, 0.3, [](std::int64_t, double) { return Image(); }, "", path("black.mp4"),
                          silent())
                  .text,
              "");
    ASSERT_EQ(decodedFrames(path("black.mp4"), 64, 48).size(), 3u);
    // Two levels of tolerance leave room for rounding between limited-range video and RGB.
    for (const auto& frame : decodedFrames(path("black.mp4"), 64, 48))
        for (std::size_t i = 0; i < frame.size(); i += 4)
            ASSERT_TRUE(frame[i] <= 2 && frame[i + 1] <= 2 && frame[i + 2] <= 2) << i;

    // A smaller picture fills the frame; a picture of another format is converted first.
    ASSERT_EQ(exportMovie(1920, 1080, 25, 0.04, blocks(1280, 720), "", path("fill.mp4"), silent()).text, "");
    auto big = decodedFrames(path("fill.mp4"), 1920, 1080);
    ASSERT_EQ(big.size(), 1u);
    // Index 0 shows dark blocks, which a black frame would pass too; the corner check after it
    // proves that the picture is there and reaches the edge.
    EXPECT_EQ(shownIndex(big[0].data(), 1920, 1080), 0);
    // Row 1079, column 1919: the last pixel of the frame. Byte 2 of a BGRA pixel is red.
    const std::uint8_t* corner = big[0].data() + (std::size_t(1079) * 1920 + 1919) * 4;
    EXPECT_NEAR(corner[2], 200, 6); // the gradient's far end reaches the far corner
    // The picture has no alpha channel and another pixel layout; reading it as ARGB would garble
    // the blocks.
    const MovieFrameRenderer rgb = [](std::int64_t i, double) { return indexFrame(64, 48, i).convertedToFormat(Image::RGB); };
    ASSERT_EQ(exportMovie(64, 48, 10, 0.3, rgb, "", path("rgb.mp4"), silent()).text, "");
    const auto rgbFrames = decodedFrames(path("rgb.mp4"), 64, 48);
    ASSERT_EQ(rgbFrames.size(), 3u);
    EXPECT_EQ(shownIndex(rgbFrames[2].data(), 64, 48), 2);

    // ProRes 4444 keeps the (premultiplied) alpha.
    const MovieFrameRenderer half = [](std::int64_t i, double) { return indexFrame(64, 48, i, 128); };
    ASSERT_EQ(exportMovie(64, 48, 10, 0.2, half, "", path("alpha.mov"), silent(2, 3)).text, "");
    const auto alpha = decodedFrames(path("alpha.mov"), 64, 48);
    ASSERT_EQ(alpha.size(), 2u);
    // Starts at byte 3 and steps by 4, which visits the alpha of each BGRA pixel in the second
    // frame.
    for (std::size_t i = 3; i < alpha[1].size(); i += 4)
        ASSERT_NEAR(alpha[1][i], 128, 1) << i;
}

// 4:2:0 planes showing `index` as indexFrame does (grey), each row `pad` bytes longer than the picture with
// noise past its end; scribbled over when let go, as a decoder does with a buffer it takes back.
struct TestPlanes {
    int width = 0, height = 0;
    bool fullRange = false;
    std::vector<std::uint8_t> bytes;
    std::int64_t strides[3] = {};
    std::size_t offsets[3] = {};

    // The three planes share one allocation. For 320x180 with a pad of 40 the strides are 360, 200
    // and 200, the offsets 0, 64800 and 82800, and the whole is 100800 bytes.
    TestPlanes(int w, int h, std::int64_t index, int pad) : width(w), height(h)
    {
        // Chroma sizes round up, so an odd last column or row of the picture still has chroma.
        const int cw = (w + 1) / 2, ch = (h + 1) / 2;
        strides[0] = w + pad;
        strides[1] = strides[2] = cw + pad;
        offsets[1] = std::size_t(strides[0]) * std::size_t(h);
        offsets[2] = offsets[1] + std::size_t(strides[1]) * std::size_t(ch);
        bytes.resize(offsets[2] + std::size_t(strides[2]) * std::size_t(ch));
        std::mt19937 noise{unsigned(index)};
        // Fills everything first, padding included. The loops below overwrite just the picture's
        // part of each row, so a reader that ignores the strides picks up noise.
        for (auto& b : bytes)
            b = std::uint8_t(noise());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                bytes[std::size_t(y * strides[0] + x)] =
                    y < h / 2 ? (((index >> (x * 8 / w)) & 1) != 0 ? 235 : 20) : std::uint8_t(40 + 160 * x / w);
        // 128 is neutral chroma, which makes the picture grey.
        for (int plane = 1; plane < 3; ++plane)
            for (int y = 0; y < ch; ++y)
                std::memset(bytes.data() + offsets[plane] + std::size_t(y * strides[plane]), 128, std::size_t(cw));
    }
    // Runs when the last holder lets go, before the vector frees its memory, so a reader that
    // comes too late is likely to find 0x55 instead of a plausible picture.
    ~TestPlanes() { std::fill(bytes.begin(), bytes.end(), std::uint8_t(0x55)); }
    TestPlanes(const TestPlanes&) = delete;
    TestPlanes& operator=(const TestPlanes&) = delete;

    // Hands out bare pointers and does not set the picture's holder: the caller decides whether to
    // pass ownership along or to keep this object alive itself. The range flag has to be set
    // before the call, as it is copied here.
    void lend(ffmpeg::EncoderPicture& picture) const
    {
        picture.width = width;
        picture.height = height;
        picture.fullRange = fullRange;
        for (int plane = 0; plane < 3; ++plane) {
            picture.planes[plane] = bytes.data() + offsets[plane];
            picture.planeStrides[plane] = strides[plane];
        }
    }
};

// Encodes `frames` frames at 30 fps of what `render` gives into `output` as H.264, straight through the
// encoder; its log lines.
std::vector<std::string> encodeFrames(const std::string& output, int width, int height, std::int64_t frames,
                                      std::function<void(std::int64_t, ffmpeg::EncoderPicture&)> render)
{
    // Leaves out the request's thread, temporary file and completion, so a test sees the encoder's
    // own log and controls how each picture is lent.
    std::vector<std::string> log;
    ffmpeg::EncoderRequest request;
    request.width = width;
    request.height = height;
    request.duration = double(frames) / 30.0;
    request.soundMode = 2;
    // With both paths the same, the encoder writes straight to the final name.
    request.outputPath = request.writePath = output;
    request.log = [&](const std::string& line) { log.push_back(line); };
    request.render = [&](std::int64_t index, double, ffmpeg::EncoderPicture& picture) { render(index, picture); };
    // A failure is recorded without ending the helper, so the caller still gets the log lines
    // gathered up to then.
    EXPECT_EQ(ffmpeg::encodeMovie(request), "");
    return log;
}

// Planes that stay valid while their picture holds them go to the encoder without a copy, and the movie
// decodes to the pictures that copying them gives, though the planes are scribbled over once let go. Not
// to the very bytes: under a bit-rate ceiling libx264's frame threads budget each frame from whichever
// frames have finished, so two encodes of the same frames differ a little on a busy machine.
TEST_F(MovieWriting, KeptPlanesAreEncodedWhereTheyLieAsTheirCopiesWouldBe)
{
    // Static, because the first lambda captures nothing and make_shared takes its arguments by
    // reference.
    static constexpr int kW = 320, kH = 180;
    constexpr std::int64_t kFrames = 24;
    // After the move the picture is the one holder of the planes, so they are scribbled over
    // exactly when the encoder gives the picture up.
    const auto kept = encodeFrames(path("kept.mp4"), kW, kH, kFrames, [](std::int64_t i, ffmpeg::EncoderPicture& picture) {
        auto planes = std::make_shared<TestPlanes>(kW, kH, i, 40);
        planes->lend(picture);
        picture.keep = std::move(planes);
    });
    // Without a holder the planes are valid until the next call, so they are copied.
    std::unique_ptr<TestPlanes> lent;
    // Assigning the new planes destroys those of the previous call. An encoder that kept a pointer
    // instead of copying would then encode scribbled bytes. The different padding changes the
    // layout but not the picture.
    const auto copied = encodeFrames(path("copied.mp4"), kW, kH, kFrames, [&](std::int64_t i, ffmpeg::EncoderPicture& picture) {
        lent = std::make_unique<TestPlanes>(kW, kH, i, 24);
        lent->lend(picture);
    });
    EXPECT_NE(std::find(kept.begin(), kept.end(),
                        "MovieWriter(FFmpeg): 24 frames: 24 referenced without a copy, 0 copied, 0 converted, 0 black"),
              kept.end());
    EXPECT_NE(std::find(copied.begin(), copied.end(),
                        "MovieWriter(FFmpeg): 24 frames: 0 referenced without a copy, 24 copied, 0 converted, 0 black"),
              copied.end());
    const auto decoded = decodedFrames(path("kept.mp4"), kW, kH);
    const auto copies = decodedFrames(path("copied.mp4"), kW, kH);
    ASSERT_EQ(decoded.size(), std::size_t(kFrames));
    ASSERT_EQ(copies.size(), std::size_t(kFrames));
    for (std::int64_t i = 0; i < kFrames; ++i) {
        const auto& fromKept = decoded[std::size_t(i)];
        const auto& copy = copies[std::size_t(i)];
        EXPECT_EQ(shownIndex(fromKept.data(), kW, kH), i);
        // A plane read after it was scribbled over would be some 50 levels off on average.
        double difference = 0;
        for (std::size_t at = 0; at < fromKept.size(); ++at)
            difference += std::abs(int(fromKept[at]) - int(copy[at]));
        // Compared as an average over the frame, since two lossy encodes may differ slightly in
        // single pixels.
        EXPECT_LT(difference / double(fromKept.size()), 2.0) << "frame " << i;
    }
}

// Bytes that end `slack` bytes before a page the process may not touch: a read further past them faults.
class BeforeAClosedPage {
public:
    // Rounds the block and its slack up to whole pages and maps one page more, which is then
    // closed. With 4096-byte pages, 5000 bytes and a slack of 64, two pages stay open and the data
    // starts at 8192 - 64 - 5000 = 3128; offset 8191 can still be read and 8192 faults.
    BeforeAClosedPage(std::size_t bytes, std::size_t slack)
    {
        const auto page = std::size_t(::sysconf(_SC_PAGESIZE));
        open_ = (bytes + slack + page - 1) / page * page;
        // Anonymous memory starts as zeros, so the slack can be read and holds zeros, not picture
        // data.
        void* mapped = ::mmap(nullptr, open_ + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            throw std::runtime_error("mmap failed");
        base_ = static_cast<std::uint8_t*>(mapped);
        ::mprotect(base_ + open_, page, PROT_NONE);
        // Placed backwards from the closed page, so the distance at the end is exact, whatever
        // alignment the start gets.
        data = base_ + open_ - slack - bytes;
    }
    // Must unmap the same length as was mapped, the closed page included. If the mapping fails the
    // constructor throws, and this does not run.
    ~BeforeAClosedPage() { ::munmap(base_, open_ + std::size_t(::sysconf(_SC_PAGESIZE))); }
    BeforeAClosedPage(const BeforeAClosedPage&) = delete;
    BeforeAClosedPage& operator=(const BeforeAClosedPage&) = delete;

    std::uint8_t* data = nullptr;

private:
    std::uint8_t* base_ = nullptr;
    std::size_t open_ = 0;
};

// A picture or 4:2:0 planes whose every last row ends the promised padding before a closed page.
struct GuardedPicture {
    // Owns the memory the picture's pointers refer to, so the object has to live for as long as
    // the encoder may read them.
    std::vector<std::unique_ptr<BeforeAClosedPage>> blocks;

    std::uint8_t* block(std::int64_t stride, int rows, std::int64_t rowBytes, std::uint8_t value)
    {
        // The last row counts with its own bytes and not its full stride, as nothing promises
        // memory after it beyond the padding. Needs at least one row.
        const auto bytes = std::size_t(stride) * std::size_t(rows - 1) + std::size_t(rowBytes);
        blocks.push_back(std::make_unique<BeforeAClosedPage>(bytes, ffmpeg::kLentPadding));
        std::memset(blocks.back()->data, value, bytes);
        return blocks.back()->data;
    }
    // Fills in the picture and returns its owner without setting the picture's holder, so the same
    // maker serves kept and unkept pictures.
    static std::shared_ptr<GuardedPicture> pixels(ffmpeg::EncoderPicture& p, int w, int h)
    {
        auto made = std::make_shared<GuardedPicture>();
        p.width = w, p.height = h, p.stride = std::int64_t(w) * 4;
        p.pixels = made->block(p.stride, h, p.stride, 0x80);
        return made;
    }
    static std::shared_ptr<GuardedPicture> planes(ffmpeg::EncoderPicture& p, int w, int h)
    {
        auto made = std::make_shared<GuardedPicture>();
        p.width = w, p.height = h;
        // For 6x4 the chroma planes are 3x2, narrower than a vectorised reader's usual step; such
        // sizes make reading past the row's end likely.
        const int cw = (w + 1) / 2, ch = (h + 1) / 2;
        p.planeStrides[0] = w, p.planeStrides[1] = p.planeStrides[2] = cw;
        p.planes[0] = made->block(w, h, w, 100);
        p.planes[1] = made->block(cw, ch, cw, 128);
        p.planes[2] = made->block(cw, ch, cw, 128);
        return made;
    }
};

// Every buffer lent to the libraries may be read as far as the padding its maker promises, and no further:
// pictures and planes (narrower than 8 pixels too) ending that far before a closed page are converted,
// copied and referenced without a fault.
TEST_F(MovieWriting, LentPicturesAreReadNoFurtherThanTheirPromisedPadding)
{
    const struct {
        // Together the rows cover the ways in. BGRA, another size or full range means conversion;
        // limited-range planes of the movie's size are referenced if they come with a holder and
        // copied if they do not.
        const char* what;
        int movieWidth, movieHeight;
        int width, height;
        bool planes, kept, fullRange;
        const char* counts;
    } cases[] = {
        {"BGRA", 64, 48, 64, 48, false, true, false, "0 referenced without a copy, 0 copied, 3 converted"},
        {"BGRA narrower than 8 pixels", 6, 4, 6, 4, false, true, false, "0 referenced without a copy, 0 copied, 3 converted"},
        {"BGRA scaled", 64, 48, 30, 22, false, true, false, "0 referenced without a copy, 0 copied, 3 converted"},
        {"planes scaled", 64, 48, 32, 24, true, true, false, "0 referenced without a copy, 0 copied, 3 converted"},
        {"planes narrower than 8 pixels, scaled", 12, 8, 6, 4, true, true, false, "0 referenced without a copy, 0 copied, 3 converted"},
        {"full-range planes", 64, 48, 64, 48, true, true, true, "0 referenced without a copy, 0 copied, 3 converted"},
        {"planes referenced", 64, 48, 64, 48, true, true, false, "3 referenced without a copy, 0 copied, 0 converted"},
        {"planes narrower than 8 pixels, referenced", 6, 4, 6, 4, true, true, false, "3 referenced without a copy, 0 copied, 0 converted"},
        {"planes copied", 64, 48, 64, 48, true, false, false, "0 referenced without a copy, 3 copied, 0 converted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared outside the callback so that a picture lent without a holder stays valid until
        // the next call replaces it.
        std::shared_ptr<GuardedPicture> lent;
        const auto log = encodeFrames(path("guarded.mp4"), c.movieWidth, c.movieHeight, 3,
                                      [&](std::int64_t, ffmpeg::EncoderPicture& picture) {
                                          lent = c.planes ? GuardedPicture::planes(picture, c.width, c.height)
                                                          : GuardedPicture::pixels(picture, c.width, c.height);
                                          picture.fullRange = c.fullRange;
                                          if (c.kept)
                                              picture.keep = lent;
                                      });
        // The complete line is compared, so a picture that took another way in fails the test even
        // when the movie looks right.
        const std::string counts = std::string("MovieWriter(FFmpeg): 3 frames: ") + c.counts + ", 0 black";
        EXPECT_NE(std::find(log.begin(), log.end(), counts), log.end()) << counts;
        // Reaching this line at all shows that nothing faulted; the count shows that no frame was
        // lost.
        EXPECT_EQ(decodedFrames(path("guarded.mp4"), c.movieWidth, c.movieHeight).size(), 3u);
    }
}

// Each picture takes the cheapest way in, and the frame slots and pooled planes pass from one way to the
// next without one picture showing through another.
TEST_F(MovieWriting, EachKindOfPictureTakesItsOwnWayIn)
{
    static constexpr int kW = 160, kH = 96;
    struct Kind {
        const char* what;
        // Lends the picture for the given index in this kind's way.
        std::function<void(std::int64_t, ffmpeg::EncoderPicture&)> lend;
        bool black;
    };
    // Five kinds in rotation, so each frame follows one of a different kind and a slot or plane
    // reused without being rewritten would show the wrong index.
    const Kind kinds[] = {
        {"kept planes", [](std::int64_t i, ffmpeg::EncoderPicture& p) {
             auto planes = std::make_shared<TestPlanes>(kW, kH, i, 8);
             planes->lend(p);
             p.keep = std::move(planes);
         }, false},
        {"kept planes of half the size", [](std::int64_t i, ffmpeg::EncoderPicture& p) {
             auto planes = std::make_shared<TestPlanes>(kW / 2, kH / 2, i, 0);
             planes->lend(p);
             p.keep = std::move(planes);
         }, false},
        {"kept full-range planes", [](std::int64_t i, ffmpeg::EncoderPicture& p) {
             auto planes = std::make_shared<TestPlanes>(kW, kH, i, 0);
             planes->fullRange = true;
             planes->lend(p);
             p.keep = std::move(planes);
         }, false},
        {"pixels", [](std::int64_t i, ffmpeg::EncoderPicture& p) {
             // On the heap because the picture's holder must own the pixels after this lambda
             // returns.
             auto image = std::make_shared<Image>(indexFrame(kW, kH, i));
             const BitmapData pixels = image->getBitmapData();
             p = {pixels.data, pixels.width, pixels.height, pixels.lineStride, image};
         }, false},
        {"nothing", [](std::int64_t, ffmpeg::EncoderPicture&) {}, true},
    };
    // Thirty frames are six of each kind: 6 referenced, 6 + 6 + 6 = 18 converted (half size, full
    // range and pixels) and 6 black. The 5 has to match the number of kinds.
    constexpr std::int64_t kRounds = 6, kFrames = kRounds * 5;
    const auto log = encodeFrames(path("kinds.mp4"), kW, kH, kFrames, [&](std::int64_t i, ffmpeg::EncoderPicture& p) {
        kinds[std::size_t(i % 5)].lend(i, p);
    });
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "MovieWriter(FFmpeg): 30 frames: 6 referenced without a copy, 0 copied, 18 converted, 6 black"),
              log.end());
    const auto decoded = decodedFrames(path("kinds.mp4"), kW, kH);
    ASSERT_EQ(decoded.size(), std::size_t(kFrames));
    for (std::int64_t i = 0; i < kFrames; ++i) {
        const Kind& kind = kinds[std::size_t(i % 5)];
        SCOPED_TRACE(std::string(kind.what) + ", frame " + std::to_string(i));
        const auto& frame = decoded[std::size_t(i)];
        if (kind.black) {
            std::uint8_t brightest = 0;
            // Skips alpha, which is opaque even in a black frame and would otherwise be the
            // brightest byte.
            for (std::size_t at = 0; at < frame.size(); ++at)
                brightest = at % 4 == 3 ? brightest : std::max(brightest, frame[at]);
            EXPECT_LE(brightest, 8);
        } else
            EXPECT_EQ(shownIndex(frame.data(), kW, kH), i);
    }
}

// Decoded audio of the movie as interleaved 32-bit floats.
std::vector<float> decodedSound(const std::string& path, int& channels)
{
    // A movie without an audio stream gives 0 channels. Callers assert the channel count before
    // dividing by it.
    const auto facts = probe(path, "a:0");
    channels = facts.count("channels") ? std::atoi(facts.at("channels").c_str()) : 0;
    const auto out = runProcess({"ffmpeg", "-v", "error", "-i", path, "-map", "0:a:0", "-f", "f32le", "-"}).out;
    // A sample count covers all channels together; dividing by the number of channels gives the
    // length in sampling periods. The bytes are copied because they need not be aligned for float.
    std::vector<float> samples(out.size() / 4);
    std::memcpy(samples.data(), out.data(), samples.size() * 4);
    return samples;
}

TEST_F(MovieWriting, SoundIsEncodedAsAacAtTheRightRateAndLength)
{
    const struct {
        const char* name;
        int rate, channels, bitRate;
        // What must come out. 44100 Hz stays, while 96000 and 32000 become 48000; six channels
        // become two. Bit rates are limited as well: 256000 for mono becomes 128000, 500000
        // becomes 320000, and 0 becomes 32000.
        int outRate, outChannels, outBitRate;
    } cases[] = {
        {"stereo48.wav", 48000, 2, 128000, 48000, 2, 128000},
        {"mono44.wav", 44100, 1, 256000, 44100, 1, 128000},
        {"six96.wav", 96000, 6, 192000, 48000, 2, 192000},
        {"stereo32.wav", 32000, 2, 500000, 48000, 2, 320000},
        {"low.wav", 48000, 2, 0, 48000, 2, 32000},
    };
    const double duration = 2.0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Noise is hard to compress, so the encoder really uses its bit rate. The source lasts 3 s
        // and the movie 2 s, so the sound must also be cut.
        ASSERT_TRUE(makeSound(c.name, "anoisesrc=r=" + std::to_string(c.rate) + ":d=3:a=0.3",
                              {"-ac", std::to_string(c.channels), "-c:a", "pcm_s16le"}));
        RenderedMovieOptions options = silent(1);
        options.soundMode = 0; // becomes AAC in MP4
        options.audioBitRate = c.bitRate;
        const std::string out = path("sound.mp4");
        ASSERT_EQ(exportMovie(32, 32, 10, duration, blocks(32, 32), path(c.name), out, options).text, "");
        auto facts = probe(out, "a:0");
        EXPECT_EQ(facts["codec_name"], "aac");
        EXPECT_EQ(facts["sample_rate"], std::to_string(c.outRate));
        EXPECT_EQ(facts["channels"], std::to_string(c.outChannels));
        EXPECT_NEAR(std::atof(facts["bit_rate"].c_str()), c.outBitRate, c.outBitRate * 0.25);
        int channels = 0;
        const auto samples = decodedSound(out, channels);
        ASSERT_EQ(channels, c.outChannels);
        // 48000 * 2.0 is 96000 sampling periods; the tolerance of 1024 is one AAC frame.
        EXPECT_NEAR(double(samples.size() / std::size_t(channels)), std::ceil(c.outRate * duration), 1024);
    }

    // A click at 1.000 s is heard at 1.000 s.
    ASSERT_TRUE(makeSound("click.wav", "aevalsrc=exprs='if(eq(n\\,48000)\\,0.9\\,0)':s=48000:d=2",
                          {"-c:a", "pcm_s16le"}));
    RenderedMovieOptions options = silent(1);
    options.soundMode = 1;
    ASSERT_EQ(exportMovie(32, 32, 10, 2.0, blocks(32, 32), path("click.wav"), path("click.mp4"), options).text, "");
    int channels = 0;
    const auto samples = decodedSound(path("click.mp4"), channels);
    ASSERT_GT(channels, 0);
    // AAC does not return the click exactly, so its place is taken from the loudest sample. The
    // index counts interleaved samples and is divided by the channels below.
    std::size_t loudest = 0;
    for (std::size_t i = 0; i < samples.size(); ++i)
        if (std::abs(samples[i]) > std::abs(samples[loudest]))
            loudest = i;
    // One millisecond is 48 samples, tight enough to catch an encoder delay of one 1024-sample
    // frame (about 21 ms) left uncorrected.
    EXPECT_NEAR(double(loudest / std::size_t(channels)) / 48000.0, 1.0, 0.001);

    // The sound is made ahead on a thread of its own, holding a bounded number of packets: one longer
    // than that arrives whole, with a click at 25 s still at 25 s.
    ASSERT_TRUE(makeSound("long.wav", "aevalsrc=exprs='if(eq(n\\,1200000)\\,0.9\\,0)':s=48000:d=31",
                          {"-c:a", "pcm_s16le"}));
    // At 2 fps, 30 s of movie is just 60 tiny pictures, so the test stays quick while the sound is
    // long. The click at sample 1200000 is 1200000 / 48000 = 25 s in.
    ASSERT_EQ(exportMovie(16, 16, 2, 30.0, blocks(16, 16), path("long.wav"), path("long.mp4"), options).text, "");
    const auto longer = decodedSound(path("long.mp4"), channels);
    ASSERT_GT(channels, 0);
    EXPECT_NEAR(double(longer.size() / std::size_t(channels)), 48000.0 * 30, 1024);
    loudest = 0;
    for (std::size_t i = 0; i < longer.size(); ++i)
        if (std::abs(longer[i]) > std::abs(longer[loudest]))
            loudest = i;
    EXPECT_NEAR(double(loudest / std::size_t(channels)) / 48000.0, 25.0, 0.001);
}

TEST_F(MovieWriting, TheRendererIsCalledOnceAFrameInOrderOnOneThreadAndNotAfterTheEnd)
{
    // Pictures are rendered ahead of the encoder on a thread of the writer's; a stop must not leave it
    // rendering, and the frames it rendered ahead of a cancel must still come in order.
    for (const int cancelAt : {-1, 4}) {
        // The poll counter starts at 0 and counts up, so -1 is never matched and the export runs
        // to its end; 4 cancels on the fifth poll.
        SCOPED_TRACE(cancelAt);
        struct Seen {
            std::mutex lock;
            std::vector<std::int64_t> indices;
            std::vector<std::thread::id> threads;
        };
        // Shared with the renderer, so a render that wrongly came after the completion would still
        // write to live memory and be counted.
        auto seen = std::make_shared<Seen>();
        const MovieFrameRenderer renderer = [seen](std::int64_t i, double seconds) {
            EXPECT_DOUBLE_EQ(seconds, double(i) / 10);
            const std::lock_guard guard(seen->lock);
            seen->indices.push_back(i);
            seen->threads.push_back(std::this_thread::get_id());
            return indexFrame(32, 32, i);
        };
        RenderedMovieOptions options = silent(1);
        std::atomic<int> polls{0};
        // Says yes a single time. The writer has to act on that one answer, as asking again would
        // get a no.
        options.cancelled = [&] { return polls++ == cancelAt; };
        const auto outcome = exportMovie(32, 32, 10, 1.0, renderer, "", path("ahead.mp4"), options);
        EXPECT_EQ(outcome.text, cancelAt < 0 ? "" : "cancelled");
        std::unique_lock guard(seen->lock);
        // The count is taken at the completion and compared after a pause without the lock, which
        // gives a renderer left running the chance to add to it.
        const std::size_t calls = seen->indices.size();
        guard.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        guard.lock();
        EXPECT_EQ(seen->indices.size(), calls) << "no render after the completion";
        if (cancelAt < 0)
            EXPECT_EQ(calls, 10u);
        else
            EXPECT_LE(calls, std::size_t(cancelAt) + 4) << "at most the frames held ahead (rendered and converted)";
        for (std::size_t k = 0; k < calls; ++k) {
            // Compares each recorded index with its position, which rules out gaps, repeats and
            // changes of order in one step.
            EXPECT_EQ(seen->indices[k], std::int64_t(k));
            EXPECT_EQ(seen->threads[k], seen->threads[0]);
        }
    }
}

TEST_F(MovieWriting, PcmIsCopiedIntoMovExactly)
{
    ASSERT_TRUE(makeSound("pcm24.wav", "anoisesrc=r=48000:d=3:a=0.5", {"-ac", "2", "-c:a", "pcm_s24le"}));
    RenderedMovieOptions options = silent(2);
    options.soundMode = 0;
    // Deliberately not a whole number of samples: the copy has to round up to 59259.
    const double duration = 1.23456; // 59258.88 samples
    ASSERT_EQ(exportMovie(32, 32, 10, duration, blocks(32, 32), path("pcm24.wav"), path("copy.mov"), options).text, "");
    EXPECT_EQ(probe(path("copy.mov"), "a:0")["codec_name"], "pcm_s24le");
    // Takes the stored audio out without decoding it, so the comparison is of the exact bytes in
    // the two files.
    const auto copied = runProcess({"ffmpeg", "-v", "error", "-i", path("copy.mov"), "-map", "0:a", "-c", "copy",
                                    "-f", "s24le", "-"}).out;
    const auto original = runProcess({"ffmpeg", "-v", "error", "-i", path("pcm24.wav"), "-c", "copy", "-f", "s24le",
                                      "-"}).out;
    // A sampling period is two channels of three bytes: 59259 * 6 = 355554 bytes.
    const std::size_t expected = std::size_t(std::ceil(48000 * duration)) * 6;
    // The comparison below reads as many bytes of the original as there are in the copy. This
    // check keeps it in bounds, as the 3 s original holds 864000 bytes.
    ASSERT_EQ(copied.size(), expected);
    const auto differs = std::mismatch(copied.begin(), copied.end(), original.begin());
    EXPECT_EQ(differs.first, copied.end()) << "first difference at byte " << (differs.first - copied.begin());
}

TEST_F(MovieWriting, ASoundShorterThanTheMovieEndsEarly)
{
    // Half a second at 48000 Hz is 24000 sampling periods, which is what must come out both when
    // encoded and when copied: the rest of the movie is not filled with silence.
    ASSERT_TRUE(makeSound("short.wav", "anoisesrc=r=48000:d=0.5:a=0.3", {"-ac", "2", "-c:a", "pcm_s16le"}));
    const struct {
        const char* name;
        int container, soundMode;
    } cases[] = {{"short.mp4", 1, 1}, {"short.mov", 2, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RenderedMovieOptions options = silent(c.container);
        options.soundMode = c.soundMode;
        ASSERT_EQ(exportMovie(32, 32, 10, 1.5, blocks(32, 32), path("short.wav"), path(c.name), options).text, "");
        int channels = 0;
        const auto samples = decodedSound(path(c.name), channels);
        ASSERT_EQ(channels, 2);
        EXPECT_NEAR(double(samples.size() / 2), 24000, 1024);
        // The picture still runs its full 1.5 s * 10 fps = 15 frames, so a sound that ends early
        // does not shorten the movie.
        EXPECT_EQ(decodedFrames(path(c.name), 32, 32).size(), 15u);
    }
}

TEST_F(MovieWriting, FailuresNameTheirCauseAndKeepTheEarlierMovie)
{
    folder.write("notes.wav", "not a sound at all, just words\n");
    // A valid file with video alone, for the case where the sound can be opened but has no audio
    // stream.
    ASSERT_TRUE(makeSound("video.mp4", "testsrc=s=32x32:d=0.5", {"-c:v", "libx264"}));
    const std::string earlier = "an earlier movie that must survive";
    const struct {
        const char* name;
        std::string output;
        std::string sound;
        std::string expected; // the start of the text
    } cases[] = {
        {"missing folder", path("no/such/folder/out.mp4"), "", "Cannot write " + path("no/such/folder/out.mp4") + ": No such file or directory"},
        {"missing sound", path("keep.mp4"), path("gone.wav"), "Cannot read the sound: No such file or directory"},
        {"text as sound", path("keep.mp4"), path("notes.wav"), "Cannot read the sound"},
        {"sound without audio", path("keep.mp4"), path("video.mp4"), "The sound file has no audio"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew before each case, so one case that damaged the file cannot make the next
        // one fail.
        folder.write("keep.mp4", earlier);
        RenderedMovieOptions options = silent(1);
        options.soundMode = c.sound.empty() ? 2 : 1;
        const auto outcome = exportMovie(32, 32, 10, 0.3, blocks(32, 32), c.sound, c.output, options);
        // Compares the beginning only, since the text may go on with details from the libraries.
        EXPECT_EQ(outcome.text.substr(0, c.expected.size()), c.expected) << outcome.text;
        EXPECT_EQ(outcome.calls, 1);
        EXPECT_EQ(lirvo::testing::readText(folder.file("keep.mp4")), earlier);
        // The exact list shows both that nothing was lost and that no temporary file stayed
        // behind.
        EXPECT_EQ(folder.names(), (std::vector<std::string>{"keep.mp4", "notes.wav", "video.mp4"}));
    }
}

TEST_F(MovieWriting, CancelKeepsTheEarlierMovieAndLeavesNoTemporaryFile)
{
    folder.write("movie.mp4", "the last good export");
    std::atomic<int> polls{0};
    std::vector<double> progress;
    RenderedMovieOptions options = silent(1);
    // True on the eleventh poll. Ten progress reports by then mean that the writer asks once
    // before each frame and reports once after it.
    options.cancelled = [&] { return polls++ == 10; };
    options.progress = [&](double fraction) { progress.push_back(fraction); };
    const auto outcome = exportMovie(64, 64, 10, 10.0, blocks(64, 64), "", path("movie.mp4"), options);
    EXPECT_EQ(outcome.text, "cancelled");
    EXPECT_EQ(outcome.calls, 1);
    ASSERT_EQ(progress.size(), 10u);
    // The movie has 10 s * 10 fps = 100 frames, so ten of them are a fraction of 0.1.
    EXPECT_DOUBLE_EQ(progress.back(), 0.1);
    EXPECT_EQ(lirvo::testing::readText(folder.file("movie.mp4")), "the last good export");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"movie.mp4"});
}

TEST_F(MovieWriting, CompletionComesLastAfterTheFileIsInPlace)
{
    folder.write("done.mov", "old");
    std::weak_ptr<int> watch;
    MovieFrameRenderer renderer;
    {
        auto lent = std::make_shared<int>(0);
        // Expires once every copy of the renderer is gone, which shows whether the writer has let
        // go of it before it reports.
        watch = lent;
        renderer = [lent](std::int64_t i, double) { return indexFrame(32, 32, i); };
    }
    bool dropped = false, inPlace = false;
    pelorin::testing::LogCapture log;
    // These checks run inside the completion itself. Made after the helper returns, they would
    // also pass if the file were moved or the renderer dropped slightly too late.
    const auto outcome = exportMovie(32, 32, 10, 0.3, std::move(renderer), "", path("done.mov"), silent(2), [&] {
            dropped = watch.expired();
            inPlace = probe(path("done.mov"))["codec_name"] == "h264" && folder.names() == std::vector<std::string>{"done.mov"};
        });
    EXPECT_EQ(outcome.text, "");
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_TRUE(inPlace);
    EXPECT_TRUE(dropped);
    // The log names the movie, not the temporary file it was written into.
    EXPECT_EQ(log.count("MovieWriter(FFmpeg): libx264 32x32 10.000000 fps -> done.mov"), 1);
    // Checked over the whole log, so no other line gives the temporary name away either.
    EXPECT_EQ(log.count(".tmp"), 0);
}

TEST_F(MovieWriting, ThrownRenderersAndMissingThreadsStillComplete)
{
    const MovieFrameRenderer throwing = [](std::int64_t i, double) {
        // Fails after three good frames, when encoding is already under way and there is an
        // unfinished file to remove.
        if (i == 3)
            throw std::runtime_error("out of pictures");
        return indexFrame(32, 32, i);
    };
    const auto thrown = exportMovie(32, 32, 10, 1.0, throwing, "", path("thrown.mp4"), silent());
    EXPECT_EQ(thrown.text, "Rendering the movie failed: out of pictures");
    EXPECT_EQ(thrown.calls, 1);
    EXPECT_TRUE(folder.names().empty());

    // A switch for the whole process: it has to be turned off again straight after the export, or
    // later tests could not start their threads.
    movie_detail::failThreadStartsForTesting(true);
    const auto noThread = exportMovie(32, 32, 10, 1.0, blocks(32, 32), "", path("never.mp4"), silent());
    movie_detail::failThreadStartsForTesting(false);
    // Only the start is fixed, as the rest is the system's own wording. A position of 0 from rfind
    // means that the text begins with it.
    EXPECT_EQ(noThread.text.rfind("Cannot start the movie encoder: ", 0), 0u) << noThread.text;
    EXPECT_EQ(noThread.calls, 1);
    EXPECT_TRUE(folder.names().empty());
}

TEST_F(MovieWriting, HugeNumbersAreBoundedBeforeBecomingIntegers)
{
    // Under the undefined-behaviour checks an unbounded conversion would stop the test.
    RenderedMovieOptions options = silent(1);
    options.videoBitRate = 1e30;
    // This export has no sound, yet the largest 32-bit value must still pass through the options
    // without overflowing.
    options.audioBitRate = std::numeric_limits<std::int32_t>::max();
    ASSERT_EQ(exportMovie(32, 32, 10, 0.2, blocks(32, 32), "", path("rate.mp4"), options).text, "");
    options = silent(1);
    int polls = 0;
    // True from the fourth poll on. Cancelling is the one practical way to end this export, as
    // 1e300 * 1e300 overflows to infinity and the bounded frame count is still enormous.
    options.cancelled = [&] { return ++polls > 3; };
    EXPECT_EQ(exportMovie(32, 32, 1e300, 1e300, blocks(32, 32), "", path("fast.mp4"), options).text, "cancelled");
    // An infinite rate is brought down to a finite one first; otherwise even a millisecond would
    // hold endlessly many frames.
    EXPECT_EQ(exportMovie(32, 32, std::numeric_limits<double>::infinity(), 1e-3, blocks(32, 32), "",
                          path("fast.mp4"), silent())
                  .text,
              "");
    // A rate too slow for a one-tick-per-frame time base still gives its one frame.
    EXPECT_EQ(exportMovie(32, 32, 1e-300, 1.0, blocks(32, 32), "", path("slow.mp4"), silent()).text, "");
    EXPECT_EQ(probe(path("slow.mp4"), "v:0", {"-count_frames"})["nb_read_frames"], "1");
    // The bound lies just below the largest 64-bit integer, about 9.22e18, so converting it from
    // double is well defined.
    EXPECT_EQ(ffmpeg::frameCountOf(1e300, 1e300), std::int64_t(9.0e18));
}

TEST_F(MovieWriting, TwoExportsAtOnce)
{
    // Two at once, one of them onto the same target as a third: each gets its own temporary name.
    std::vector<std::thread> threads;
    // Sized beforehand, so each thread writes its own element and the vector never reallocates;
    // the results are read after the joins.
    std::vector<Outcome> outcomes(3);
    const std::string targets[] = {path("a.mp4"), path("b.mov"), path("a.mp4")};
    for (int k = 0; k < 3; ++k)
        threads.emplace_back([&, k] {
            // The second export is ProRes in MOV and the other two are H.264 in MP4, so different
            // encoders run side by side.
            RenderedMovieOptions options = silent(k == 1 ? 2 : 1, k == 1 ? 2 : 0);
            // Atomic and local to the thread's function, which stays in the blocking helper until
            // the export has completed, so the callback's reference remains valid.
            std::atomic<double> last{0};
            options.progress = [&](double f) { last = f; };
            outcomes[std::size_t(k)] = exportMovie(48, 32, 10, 1.0, blocks(48, 32), "", targets[k], options);
        });
    for (auto& t : threads)
        t.join();
    for (const auto& outcome : outcomes) {
        EXPECT_EQ(outcome.text, "");
        EXPECT_EQ(outcome.calls, 1);
    }
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"a.mp4", "b.mov"}));
    // Whichever of the two exports finished last, the file must be one complete movie and not a
    // mixture of both.
    EXPECT_EQ(decodedFrames(path("a.mp4"), 48, 32).size(), 10u);
    EXPECT_EQ(decodedFrames(path("b.mov"), 48, 32).size(), 10u);
}

using pelorin::testing::LogCapture;

TEST(MovieWriterLibraries, TheOutcomeIsLoggedOnce)
{
    // The encoders as the system's own ffmpeg lists them, not as the code under test finds them.
    const std::string encoders = runProcess({"ffmpeg", "-hide_banner", "-encoders"}).out;
    // The spaces make the search match whole names, so a longer encoder name that contains one of
    // these does not count.
    if (encoders.find(" libx264 ") == std::string::npos || encoders.find(" libx265 ") == std::string::npos)
        GTEST_SKIP() << "FFmpeg here lacks libx264 or libx265, which the logged line names";
    // This style starts the program afresh for the child instead of forking the current process,
    // where earlier tests have already loaded the libraries and used up the one log line. Three
    // questions are asked there and the log must hold a single line.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In a fresh process: the first question of the process is the one that logs.
    EXPECT_EXIT(
        {
            LogCapture log;
            const bool available = isMovieWriterAvailable() && canEncodeMovies() && movieExportAvailable();
            const bool once = log.count("MovieWriter: FFmpeg ") == 1 && log.count(", H.264 libx264, HEVC libx265") == 1 &&
                              log.lines.size() == 1;
            std::_Exit(available && once ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(MovieWriterLibraries, WithoutThemEveryRequestIsRefused)
{
    // Both library names are missing, yet the log may name just the first and only once, although
    // availability is asked for repeatedly. The request has a size of 0x0 and no sound, and still
    // gets the answer about the platform, so that check comes first. Its completion has run by the
    // time the call returns, as the child reads the text straight away.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In a fresh process, since the libraries are loaded once per process.
    EXPECT_EXIT(
        {
            ffmpeg::useLibrariesForTesting("", {"libavutil.so.0-missing", "libswresample.so.0-missing"});
            LogCapture log;
            std::string text = "none";
            int calls = 0;
            // Refused before any size or sound check.
            writeRenderedMovie(0, 0, 30, 1.0, blocks(8, 8), "", "/nonexistent/out.mp4", {},
                               [&](std::string t) { text = std::move(t), ++calls; });
            const bool refused = text == "Encoding video is not supported on this platform yet" && calls == 1;
            const bool unavailable = !isMovieWriterAvailable() && !isMovieWriterAvailable();
            const bool once = log.count("MovieWriter: libavutil.so.0-missing not found next to the program (error ") == 1 &&
                              log.count(": no export") == 1 && log.count("libswresample") == 0;
            std::_Exit(refused && unavailable && once ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace pelorin
