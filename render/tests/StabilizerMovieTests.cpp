/*
 * Tests the stabilizer against a movie whose camera shake is known, because the same seeded script
 * both moves the picture and prints the true offsets and angles. One test compares the analysed
 * path with that truth step by step, then saves the analysis in a project and reads it back with
 * Python. The other runs the decoded frames through the clip's effects and has OpenCV measure the
 * remaining motion. Both start from the movie path that the fixture prepares, and skip if it
 * cannot be made or opened.
 */
#include "render/LayerEffects.h"
#include "render/Stabilizer.h"
#include "render/tests/ShakyMovie.h"

#include "model/catalogue/EffectCatalogue.h"
#include "model/io/ProjectFile.h"
#include "pelorin/core/File.h"
#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace lirvo {
namespace {

using testing::kShakeScript;
using testing::shakyMovie;
constexpr int kFrames = testing::kShakyFrames;

// One entry per frame: crop offsets in source pixels, and the turn in radians.
struct Shake {
    std::vector<double> ox, oy, angle;
};

Shake shakeTruth()
{
    // Run without an argument, the script writes no command file and just prints. Its fixed seed
    // repeats the numbers that shaped the movie.
    const auto result = testing::runPython(kShakeScript);
    Shake s;
    const std::vector<double> numbers = testing::numbersIn(result.out);
    // The output is read as one flat list, three numbers to a frame; an incomplete group at the
    // end is dropped.
    for (std::size_t i = 0; i + 2 < numbers.size(); i += 3) {
        s.ox.push_back(numbers[i]);
        s.oy.push_back(numbers[i + 1]);
        s.angle.push_back(numbers[i + 2]);
    }
    return s;
}

// A failed opening fails the test but still returns the null reader, since EXPECT does not stop
// it.
std::unique_ptr<pelorin::VideoReader> open(const std::string& path)
{
    std::string error;
    auto reader = pelorin::VideoReader::openFile(path, error);
    EXPECT_TRUE(reader) << error;
    return reader;
}

class ShakyMovie : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = shakyMovie();
        if (path.empty())
            GTEST_SKIP() << "no ffmpeg to make the shaky movie";
        std::string error;
        // A trial opening whose reader is dropped at once. It turns a machine that cannot read the
        // movie into a skip, before open() would count it as a failure.
        if (!pelorin::VideoReader::openFile(path, error))
            GTEST_SKIP() << "no movie reading: " << error;
    }
    std::string path;
};

// Each measured step between two frames against the shake that made them: the crop moves the picture by
// the offsets' difference, the turn about the centre by the angles' difference.
TEST_F(ShakyMovie, TheAnalysisRecoversEachStep)
{
    const Shake truth = shakeTruth();
    ASSERT_EQ(truth.ox.size(), std::size_t(kFrames));
    const std::vector<float> data = analyzeStabilization(open(path), 0.0, 10.0, 24.0);
    // Five header values, then x, y and angle for each frame: 905 floats for 300 frames. The
    // header repeats the frame rate, the start, the last argument of the call and the frame count.
    ASSERT_EQ(data.size(), 3u * kFrames + 5);
    EXPECT_EQ(data[0], 1.0f);
    EXPECT_EQ(data[1], 30.0f);
    EXPECT_EQ(data[2], 0.0f);
    EXPECT_EQ(data[3], 24.0f);
    EXPECT_EQ(data[4], float(kFrames));

    double sumPosition = 0, worstPosition = 0, sumAngle = 0;
    for (int k = 1; k < kFrames; ++k) {
        const double ca = std::cos(truth.angle[std::size_t(k)]), sa = std::sin(truth.angle[std::size_t(k)]);
        // Previous minus current, because the picture moves against the crop: an offset going from
        // 5 to 8 shifts it 3 pixels left. The movie is cropped first and rotated afterwards, so
        // the shift is then turned by frame k's angle.
        const double ux = truth.ox[std::size_t(k - 1)] - truth.ox[std::size_t(k)];
        const double uy = truth.oy[std::size_t(k - 1)] - truth.oy[std::size_t(k)];
        const double tx = ca * ux - sa * uy, ty = sa * ux + ca * uy;
        // The data is a running path, so a step is the difference of neighbouring entries: for k =
        // 1, data[8] - data[5]. Positions are fractions of the picture's width and height, and are
        // scaled back to source pixels here.
        const double mx = (double(data[std::size_t(5 + 3 * k)]) - data[std::size_t(2 + 3 * k)]) * 1920.0;
        const double my = (double(data[std::size_t(6 + 3 * k)]) - data[std::size_t(3 + 3 * k)]) * 1080.0;
        const double ma = double(data[std::size_t(7 + 3 * k)]) - data[std::size_t(4 + 3 * k)];
        const double error = std::hypot(mx - tx, my - ty);
        sumPosition += error * error;
        worstPosition = std::max(worstPosition, error);
        const double angleError = ma - (truth.angle[std::size_t(k)] - truth.angle[std::size_t(k - 1)]);
        sumAngle += angleError * angleError;
    }
    const double rmsPosition = std::sqrt(sumPosition / (kFrames - 1)), rmsAngle = std::sqrt(sumAngle / (kFrames - 1));
    EXPECT_LE(rmsPosition, 1.5) << "source pixels";
    // The RMS alone could hide one bad step: a single 20 pixel error among 299 perfect steps gives
    // only about 1.2.
    EXPECT_LE(worstPosition, 4.0) << "source pixels";
    EXPECT_LE(rmsAngle, 0.003) << "radians";
    RecordProperty("rms_px", std::to_string(rmsPosition));
    RecordProperty("worst_px", std::to_string(worstPosition));
    RecordProperty("rms_rad", std::to_string(rmsAngle));

    // The analysis is what the project file keeps, as plain numbers under "data".
    const testing::ScratchFolder folder;
    Project project;
    Track track;
    Clip clip = project.sequence.newClip(ClipKind::video);
    Effect stabilizer = makeEffect(EffectType::stabilizer);
    // push_back stores copies, so the data has to be in the effect before the effect joins the
    // clip, and likewise up through track and sequence.
    stabilizer.data = data;
    clip.effects.push_back(stabilizer);
    track.clips.push_back(clip);
    project.sequence.video.push_back(track);
    const pelorin::File file = folder.file("shaky.lirvo");
    ASSERT_FALSE(writeProjectFile(file, project).has_value());
    // Searches the whole JSON tree, so the test does not depend on where the effect is stored. "1
    // 1" means that exactly one long "data" list was found and that, read as 32-bit floats, it
    // equals the analysis in length and in each value.
    const std::string script = "import sys, json, numpy as np\n"
                               "found = []\n"
                               "def walk(v):\n"
                               "    if isinstance(v, dict):\n"
                               "        if isinstance(v.get('data'), list) and len(v['data']) > 5: found.append(v['data'])\n"
                               "        for x in v.values(): walk(x)\n"
                               "    elif isinstance(v, list):\n"
                               "        for x in v: walk(x)\n"
                               "walk(json.load(open(sys.argv[1])))\n"
                               "ours = np.frombuffer(sys.stdin.buffer.read(), dtype=np.float32)\n"
                               "print(len(found), int(len(found) == 1 and np.array_equal(np.array(found[0], dtype=np.float32), ours)))\n";
    const auto judged = testing::runProcess({testing::python3(), "-c", script, file.getPath()}, testing::rawBytes(data));
    ASSERT_EQ(judged.exitCode, 0) << judged.err;
    EXPECT_EQ(judged.out, "1 1\n");
}

// Steadied through the chain at 960 x 540, the frame-to-frame motion of the picture's centre, measured by
// OpenCV's phase correlation, drops at least fivefold; no corner shows through.
TEST_F(ShakyMovie, TheChainSteadiesIt)
{
    const std::vector<float> data = analyzeStabilization(open(path), 0.0, 10.0, 30.0);
    ASSERT_EQ(data.size(), 3u * kFrames + 5);
    Clip clip;
    clip.kind = ClipKind::video;
    clip.dur = kFrames;
    Effect stabilizer = makeEffect(EffectType::stabilizer); // Smoothness 50, "Position, Rotation", auto-scale
    stabilizer.data = data;
    clip.effects.push_back(stabilizer);
    // Asks for the corrections with the settings noted above and the frame's aspect ratio. A scale
    // above 1 shows that the picture is enlarged to cover the edges which the corrections would
    // uncover.
    const auto corrections = cachedStabilizerCorrections(data, 50.0, true, 960.0 / 540.0);
    EXPECT_GT(corrections->autoScale, 1.0f);
    EXPECT_LE(corrections->autoScale, 2.0f);

    // The Python script below has the same 256 written into its reshape and its window, so the two
    // must change together.
    constexpr int kCentre = 256; // the measured square in the middle of the frame
    std::string plain, steadied;
    int transparentCorners = 0;
    auto reader = open(path);
    for (int n = 0; n < kFrames; ++n) {
        const pelorin::Image decoded = reader->frameAt((n + 0.25) / 30.0, 960, 540);
        ASSERT_TRUE(decoded.isValid()) << n;
        ASSERT_EQ(decoded.getWidth(), 960);
        // The effects work on a copy, because the decoded picture is still needed below as the
        // unsteadied half of the comparison.
        pelorin::Image layer = decoded.createCopy();
        ASSERT_TRUE(applyClipEffects(layer, clip, n, 1.0, 30.0));
        // The corners are enough: a moved, turned or scaled rectangle that covers all four corners
        // of the frame covers the rest too.
        const pelorin::BitmapData b = layer.getBitmapData();
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{959, 0}, std::pair{0, 539}, std::pair{959, 539}})
            transparentCorners += b.getPixelPointer(x, y)[3] == 0;
        for (const auto& [image, out] : {std::pair<const pelorin::Image*, std::string*>{&decoded, &plain}, {&layer, &steadied}}) {
            const pelorin::BitmapData d = image->getBitmapData();
            for (int y = (540 - kCentre) / 2; y < (540 + kCentre) / 2; ++y)
                for (int x = (960 - kCentre) / 2; x < (960 + kCentre) / 2; ++x) {
                    const std::uint8_t* p = d.getPixelPointer(x, y);
                    // The weights add up to 256, so the shift brings the sum back to 0 to 255 and
                    // white stays 255.
                    out->push_back(char((29 * p[0] + 150 * p[1] + 77 * p[2]) >> 8));
                }
        }
    }
    EXPECT_EQ(transparentCorners, 0);
    // The bytes hold all plain frames and then all steadied ones, which gives the two halves of
    // the reshape and the order of the two printed results. The window fades the square's borders,
    // where picture content enters and leaves. Each result is the RMS length of the shifts: a lone
    // shift of (3, 4) gives 5.
    const std::string script = "import sys, numpy as np, cv2\n"
                               "d = np.frombuffer(sys.stdin.buffer.read(), dtype=np.uint8).astype(np.float64)\n"
                               "d = d.reshape(2, -1, 256, 256)\n"
                               "win = cv2.createHanningWindow((256, 256), cv2.CV_64F)\n"
                               "for frames in d:\n"
                               "    s = [cv2.phaseCorrelate(frames[i], frames[i + 1], win)[0] for i in range(len(frames) - 1)]\n"
                               "    print(float(np.sqrt(np.mean(np.sum(np.square(s), axis=1)))))\n";
    const auto judged = testing::runPython(script, plain + steadied);
    ASSERT_EQ(judged.exitCode, 0) << judged.err;
    const std::vector<double> jitter = testing::numbersIn(judged.out);
    ASSERT_EQ(jitter.size(), 2u);
    // Written as a product, so a steadied jitter of zero needs no division.
    EXPECT_GE(jitter[0], 5.0 * jitter[1]) << "RMS jitter " << jitter[0] << " px before, " << jitter[1] << " after";
    RecordProperty("jitter_before_px", std::to_string(jitter[0]));
    RecordProperty("jitter_after_px", std::to_string(jitter[1]));
    RecordProperty("auto_scale", std::to_string(corrections->autoScale));
}

} // namespace
} // namespace lirvo
