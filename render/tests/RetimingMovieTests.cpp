/*
 * Judges frame interpolation on real pictures, with ffmpeg and numpy as outside referees. The
 * first test makes three pictures of a steady pan, has the middle one rebuilt from the outer two,
 * once by optical flow and once by a plain blend, and compares both with the true middle by PSNR.
 * The second plays a movie at half speed and has numpy redo the blends byte for byte. Pictures
 * travel to the outside programs as tightly packed rows of four-byte pixels. When the generated
 * movies cannot be had, the tests skip.
 */
#include "render/FrameInterpolator.h"
#include "render/OpticalFlow.h"
#include "render/tests/MovieFixtures.h"

#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace lirvo {
namespace {

// Copies row by row, so padding at the end of a row stays out of the bytes. The picture must have
// four bytes a pixel.
std::string packed(const pelorin::Image& image)
{
    std::string bytes;
    const pelorin::BitmapData d = image.getBitmapData();
    for (int y = 0; y < d.height; ++y)
        bytes.append(reinterpret_cast<const char*>(d.getLinePointer(y)), std::size_t(d.width) * 4);
    return bytes;
}

// The inverse of packed(), starting at a byte offset. The caller makes sure that width * height *
// 4 bytes follow the offset.
pelorin::Image fromBytes(const std::string& bytes, std::size_t offset, int width, int height)
{
    pelorin::Image image(pelorin::Image::ARGB, width, height);
    const pelorin::BitmapData d = image.getBitmapDataForWriting();
    for (int y = 0; y < height; ++y)
        std::memcpy(d.getLinePointer(y), bytes.data() + offset + std::size_t(y) * std::size_t(width) * 4,
                    std::size_t(width) * 4);
    return image;
}

// ffmpeg's PSNR of two pictures of one size, over red, green and blue.
double psnr(const pelorin::Image& a, const pelorin::Image& b, const testing::ScratchFolder& folder)
{
    const std::string size = std::to_string(a.getWidth()) + "x" + std::to_string(a.getHeight());
    const pelorin::File fa = folder.write("a.raw", packed(a)), fb = folder.write("b.raw", packed(b));
    // The psnr filter reports its average in the info log on stderr, hence "-v info". Converting
    // both inputs to rgb24 first keeps alpha out of the score.
    const auto result = testing::runProcess({"ffmpeg", "-v", "info", "-nostats", "-f", "rawvideo", "-pix_fmt", "bgra",
                                             "-s", size, "-i", fa.getPath(), "-f", "rawvideo", "-pix_fmt", "bgra", "-s",
                                             size, "-i", fb.getPath(), "-lavfi",
                                             "[0:v]format=rgb24[x];[1:v]format=rgb24[y];[x][y]psnr", "-f", "null", "-"});
    const std::size_t at = result.err.find("average:");
    // A failed run gives -1, which no real comparison here should reach, so callers can test for a
    // positive result.
    if (result.exitCode != 0 || at == std::string::npos)
        return -1.0;
    // The 8 is the length of "average:". Equal pictures print "inf", which becomes 1000 so that
    // the difference of two scores stays a finite number.
    const std::string text = result.err.substr(at + 8);
    return text.rfind("inf", 0) == 0 ? 1000.0 : testing::numbersIn(text.substr(0, text.find(' '))).at(0);
}

// A still texture panned `speed` pixels a frame, made at twice the rate: frames 0 and 2 are a pair a frame
// apart and frame 1 is their true middle. Panned on a twice-as-large copy and reduced, so that a half step
// of an odd speed is still exact. Lightly blurred, as a camera would see it.
std::vector<pelorin::Image> pannedTriple(int width, int height, int speed)
{
    // The crop's left edge ends at 2 * speed, so the big picture needs that much extra width. For
    // 320 x 240 at speed 5 it is 658 x 488, cropped at columns 0, 5 and 10, which reduce to 0, 2.5
    // and 5 pixels.
    const std::string big = std::to_string(2 * width + 2 * speed + 8) + "x" + std::to_string(2 * height + 8);
    const std::string path = testing::cachedMovie(
        "pan-" + std::to_string(width) + "-" + std::to_string(speed) + ".bgra",
        {{"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
          "mandelbrot=s=" + big + ":r=1:maxiter=300:start_scale=0.4,trim=end_frame=1,gblur=sigma=2,loop=loop=2:size=1,setpts=N,crop=" + std::to_string(2 * width) + ":"
              + std::to_string(2 * height) + ":n*" + std::to_string(speed) + ":4,scale=" + std::to_string(width) + ":"
              + std::to_string(height) + ":flags=area,format=bgra",
          "-frames:v", "3", "-f", "rawvideo", "{out}"}});
    if (path.empty())
        return {};
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t frameBytes = std::size_t(width) * std::size_t(height) * 4;
    // Guards the three reads below: a short or overlong file gives no frames at all.
    if (bytes.size() != 3 * frameBytes)
        return {};
    return {fromBytes(bytes, 0, width, height), fromBytes(bytes, frameBytes, width, height),
            fromBytes(bytes, 2 * frameBytes, width, height)};
}

TEST(OpticalFlowMovies, TheFlowMiddleBeatsTheBlend)
{
    struct Case {
        int width, height, speed;
        double gain; // dB over the blend, at least
    };
    const Case cases[] = {{1920, 1080, 48, 6.0}, {1920, 1080, 24, 6.0}, {320, 240, 5, 6.0}, {1920, 1080, 25, 3.0}};
    const testing::ScratchFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " at " + std::to_string(c.speed) + " px");
        const std::vector<pelorin::Image> frames = pannedTriple(c.width, c.height, c.speed);
        if (frames.empty())
            GTEST_SKIP() << "no ffmpeg to make the panned frames";
        const double flow = psnr(opticalFlowFrame(frames[0], frames[2], 0.5), frames[1], folder);
        const double blend = psnr(blendFrames(frames[0], frames[2], 0.5), frames[1], folder);
        // Checked before the subtraction: a failed blend score of -1 against a flow score of 40
        // would otherwise pass as a gain of 41 dB.
        ASSERT_GT(flow, 0.0);
        ASSERT_GT(blend, 0.0);
        EXPECT_GE(flow - blend, c.gain) << "flow " << flow << " dB, blend " << blend << " dB";
        RecordProperty("gain_" + std::to_string(c.width) + "_" + std::to_string(c.speed), std::to_string(flow - blend));
    }
}

// A lossless RGB movie at half speed: every in-between picture is numpy's blend of ffmpeg's own frames.
TEST(FrameInterpolationMovies, HalfSpeedBlendsFfmpegsFrames)
{
    const std::string movie = testing::cachedMovie(
        "rgb.mkv", {{"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=160x90:r=25:d=2", "-c:v", "ffv1",
                     "-pix_fmt", "bgr0", "-f", "matroska", "{out}"}});
    const std::string frames = testing::cachedMovie(
        "rgb-frames.bgra", {{"ffmpeg", "-v", "error", "-y", "-i", movie.empty() ? "/nonexistent" : movie, "-f",
                             "rawvideo", "-pix_fmt", "bgra", "{out}"}});
    if (movie.empty() || frames.empty())
        GTEST_SKIP() << "no ffmpeg to make the movie";
    std::string error;
    auto reader = pelorin::VideoReader::openFile(movie, error);
    if (!reader)
        GTEST_SKIP() << error;
    FrameInterpolator interpolator;
    std::string ours;
    constexpr int kSteps = 90; // half steps over the first 45 source frames
    for (int k = 0; k < kSteps; ++k) {
        // Each step samples the middle of a 1/50 s output frame, which is source position (k +
        // 0.5) / 2. Steps 0 and 1 fall at 0.25 and 0.75 between frames 0 and 1, and step 89 at
        // 44.75, so frame 45 is the last one needed.
        const pelorin::Image picture = interpolator.sourceFrame(7, *reader, (k + 0.5) / 50.0, 160, 90, 1);
        ASSERT_TRUE(picture.isValid());
        ASSERT_EQ(picture.getWidth(), 160);
        ours += packed(picture);
    }
    // Weights are in 256ths and the 128 rounds to nearest: bytes 10 and 20 at weight 64 give (192
    // * 10 + 64 * 20 + 128) >> 8 = 13. The widening to int64 keeps the products from wrapping in
    // eight bits. The printed number counts differing bytes, alpha included.
    const std::string script = "import sys, numpy as np\n"
                               "src = np.fromfile(sys.argv[1], dtype=np.uint8).astype(np.int64).reshape(-1, 90 * 160 * 4)\n"
                               "ours = np.frombuffer(sys.stdin.buffer.read(), dtype=np.uint8).astype(np.int64).reshape(-1, 90 * 160 * 4)\n"
                               "bad = 0\n"
                               "for k in range(len(ours)):\n"
                               "    e = (k + 0.5) / 50.0 * 25.0\n"
                               "    n = int(np.floor(e + 1e-6)); w = int(np.floor(256 * (e - n) + 0.5))\n"
                               "    bad += int(np.count_nonzero(((256 - w) * src[n] + w * src[n + 1] + 128) >> 8 != ours[k]))\n"
                               "print(bad)\n";
    const auto judged = testing::runProcess({testing::python3(), "-c", script, frames}, ours);
    ASSERT_EQ(judged.exitCode, 0) << judged.err;
    EXPECT_EQ(judged.out, "0\n");
}

} // namespace
} // namespace lirvo
