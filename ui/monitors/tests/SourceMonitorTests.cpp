// The source monitor on real files: timing per kind of item, the buttons and what they place, decode
// sizes, frame-exact pictures, the shared reader, late frames of a former source, the pictures of each
// kind, and the drag-out.

#include "ui/monitors/SourceMonitor.h"

#include "base/Translations.h"
#include "editor/tests/EditorFixture.h"
#include "model/io/Translate.h"
#include "pelorin/core/Json.h"
#include "pelorin/gui/DragAndDrop.h"
#include "pelorin/gui/tests/GuiHarness.h"
#include "pelorin/imageformats/ImageFileFormat.h"
#include "pelorin/platform/core/FileSystem.h"
#include "pelorin/video/VideoReader.h"
#include "render/OfflineSlate.h"
#include "testsupport/GoldenImage.h"
#include "testsupport/PollUntil.h"
#include "testsupport/Process.h"
#include "testsupport/TestPaths.h"
#include "ui/monitors/tests/Comparisons.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace lirvo::test {
namespace {

using pelorin::Image;

// Parent for the monitor in the drag test. It keeps the description of each started drag as JSON
// text, and its picture, in the order they began, so that the test can count drags as well as
// compare their content.
struct DragHost : pelorin::Component, pelorin::DragAndDropContainer {
    std::vector<std::string> started;
    std::vector<Image> pictures;
    void dragOperationStarted(const pelorin::DragAndDropTarget::SourceDetails& details) override
    {
        started.push_back(pelorin::toJson(details.description));
        // A drag without an image component adds to started alone, so the two lists can differ in
        // length; the test checks both sizes.
        if (auto* shown = getDragImageComponent())
            pictures.push_back(shown->getImage());
    }
};

// Files made once per process by ffmpeg: a 2-second 1080p30 testsrc2 movie, a red and a blue movie, a
// one-second sine WAV, a PNG still and a white one. The monitor is 652 x 450: a 640 x 360 picture.
class SourceMonitorTest : public EditorTest {
protected:
    // Without ffmpeg this returns before folderPath is set, and that null is what NEEDS_FILES
    // looks at. The tests that need no files, such as the one of the decode sizes, still run then.
    static void SetUpTestSuite()
    {
        if (!lirvo::testing::programAvailable("ffmpeg"))
            return;
        // The process id in the name keeps two test processes running at the same time out of each
        // other's folder, which either of them deletes at its end.
        folderPath = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                               ("lirvo-source-" + std::to_string(pelorin::platform::currentProcessId())));
        std::filesystem::create_directories(*folderPath);
        const auto make = [](const std::vector<std::string>& args) {
            std::vector<std::string> all {"ffmpeg", "-v", "error", "-y"};
            all.insert(all.end(), args.begin(), args.end());
            lirvo::testing::runProcess(all);
        };
        // 2 s at 30 fps give the frames 0 to 59. The pattern moves, so neighbouring frames differ,
        // and key frames may lie up to 30 frames apart, so a seek can land well after the frame
        // where decoding has to start.
        make({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:duration=2", "-c:v", "libx264", "-g", "30",
              "-pix_fmt", "yuv420p", file("movie.mp4")});
        // One flat colour per file, here and in the blue one below: a single pixel is enough to
        // tell which file a shown frame came from.
        make({"-f", "lavfi", "-i", "color=red:size=320x180:rate=30:duration=1", "-c:v", "libx264", "-pix_fmt",
              "yuv420p", file("red.mp4")});
        make({"-f", "lavfi", "-i", "color=blue:size=320x180:rate=30:duration=1", "-c:v", "libx264", "-pix_fmt",
              "yuv420p", file("blue.mp4")});
        make({"-f", "lavfi", "-i", "sine=frequency=220:sample_rate=48000:duration=1", "-af", "volume=0.5",
              file("tone.wav")});
        // 400 x 300 is 4:3, unlike the 16:9 that the monitor reports without a source, so the
        // timing test can see that the aspect comes from the picture.
        make({"-f", "lavfi", "-i", "testsrc2=size=400x300", "-frames:v", "1", file("still.png")});
        make({"-f", "lavfi", "-i", "color=white:size=320x180", "-frames:v", "1", file("white.png")});
    }
    // Runs also when the set-up returned early, hence the null check before the folder is removed.
    // Setting the pointer back to null lets a repeated run of the suite in the same process start
    // afresh.
    static void TearDownTestSuite()
    {
        if (folderPath != nullptr)
            std::filesystem::remove_all(*folderPath);
        delete folderPath;
        folderPath = nullptr;
    }
    // Dereferences folderPath without a check, so a test may call it, or import(), only after
    // NEEDS_FILES.
    static std::string file(const std::string& name) { return (*folderPath / name).string(); }

    void SetUp() override
    {
        EditorTest::SetUp();
        // Set before the monitor is built, so that none of the monitor's work starts with it on.
        editor->useGpu = false;
        monitor = std::make_unique<SourceMonitor>(*editor);
        monitor->setBounds(0, 0, 652, 450);
        drain();
    }
    void TearDown() override
    {
        // The monitor was built on *editor, so it goes before the base fixture takes down its own
        // state.
        monitor.reset();
        EditorTest::TearDown();
    }
    std::int32_t import(const std::string& name)
    {
        std::string error;
        const std::int32_t id = editor->mediaPool.importFile(pelorin::File(file(name)), error);
        // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot stand in a
        // function that returns the id. After a failed import the test goes on with the id it got.
        EXPECT_GT(id, 0) << error;
        drain();
        return id;
    }
    void show(std::int32_t id)
    {
        editor->setSourceMedia(id);
        drain();
    }
    void waitFor(const std::function<bool()>& done)
    {
        // The outcome is not passed on. A test that relies on the condition checks it again
        // afterwards, as the still's test does with ASSERT_NE on the pool's image.
        lirvo::testing::pollUntil(done, std::chrono::seconds(30));
    }
    // Waits until the worker has nothing left and the box is free: the last request's frame is in.
    void settle()
    {
        // One free lock proves little: it may be taken after a request was made but before the
        // worker has begun on it. The pause gives the worker time to take the box, the drain
        // delivers what it has posted, and the next round waits again for anything still running.
        for (int i = 0; i < 3; ++i) {
            waitFor([&] {
                // The lock is only tried, so a worker that keeps the box ends in the time limit of
                // waitFor instead of blocking the test for good. It is let go again as the lambda
                // returns.
                std::unique_lock lock(monitor->getReaderBox()->mutex, std::try_to_lock);
                return lock.owns_lock();
            });
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            drain();
        }
    }
    Image paint()
    {
        Image image(Image::ARGB, monitor->getWidth(), monitor->getHeight());
        pelorin::Graphics g(image);
        // Calls the monitor's own paint directly, so child components such as the buttons are not
        // in this image. The golden picture of the whole panel uses paintEntireComponent for that
        // reason.
        monitor->paint(g);
        return image;
    }

    static inline std::filesystem::path* folderPath = nullptr;
    std::unique_ptr<SourceMonitor> monitor;
};

// A macro and not a function, because GTEST_SKIP returns from the function it stands in, and that
// has to be the test body.
#define NEEDS_FILES()                                                                                              \
    if (folderPath == nullptr)                                                                                     \
    GTEST_SKIP() << "needs ffmpeg for the files"

TEST_F(SourceMonitorTest, TimingOfEachKindOfItem)
{
    NEEDS_FILES();
    const std::int32_t movie = import("movie.mp4"), sound = import("tone.wav"), still = import("still.png");
    // A rate other than the movie's 30 shows which of the two an item uses. The durations are in
    // frames of that rate: the movie has 2 s x 30 = 60, the sound 1 s x 25 = 25 and the still 5 s
    // x 25 = 125.
    editor->sequence.fps = 25.0;
    const struct {
        const char* name;
        std::int32_t id;
        double fps, aspect, duration;
        double seekTo, playhead; // a seek and where the Editor holds it
    } cases[] = {
        {"movie", movie, 30.0, 16.0 / 9.0, 60.0, 45.0, 45.0},
        {"sound only: the sequence's rate", sound, 25.0, 16.0 / 9.0, 25.0, 10.0, 10.0},
        {"still: five seconds, held at 0", still, 25.0, 4.0 / 3.0, 125.0, 10.0, 0.0},
        {"none: nothing", 0, 25.0, 16.0 / 9.0, 0.0, 10.0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        show(c.id);
        EXPECT_DOUBLE_EQ(monitor->frameRate(), c.fps);
        EXPECT_DOUBLE_EQ(monitor->aspectRatio(), c.aspect);
        EXPECT_NEAR(monitor->durationFrames(), c.duration, 1e-6);
        monitor->seekFrame(c.seekTo);
        EXPECT_NEAR(monitor->playheadFrame(), c.playhead, 1e-9);
        // The movie's turn leaves marks at 45 and 50, so finding -1 in the sound's turn shows that
        // marks do not pass from one item to the next.
        EXPECT_EQ(monitor->inFrame(), -1.0);
        EXPECT_EQ(monitor->outFrame(), -1.0);
        // Marks are tried on the movie and the sound alone: the playhead of the other two stays at
        // 0. The second seek, to 50 and to 15, is still within the 60 and 25 frames of the items.
        if (c.id != 0 && c.playhead > 0) {
            monitor->getButtons()[0]->onClick(); // Mark In
            EXPECT_NEAR(monitor->inFrame(), c.playhead, 1e-9);
            monitor->seekFrame(c.seekTo + 5);
            monitor->getButtons()[1]->onClick(); // Mark Out
            EXPECT_NEAR(monitor->outFrame(), c.playhead + 5, 1e-9);
        }
    }
}

TEST_F(SourceMonitorTest, ButtonsInOrderAndTheRangeTheyPlace)
{
    NEEDS_FILES();
    std::vector<std::string> tips;
    for (const auto& b : monitor->getButtons())
        tips.push_back(b->getTooltip());
    // The tests press buttons by their index in this list, 0 for Mark In up to 8 for Overwrite, so
    // a changed order breaks them as well as this comparison.
    EXPECT_EQ(tips, (std::vector<std::string> {"Mark In (I)", "Mark Out (O)", "Go to In (Shift+I)",
                                              "Step Back 1 Frame (Left)", "Play-Stop Toggle (Space)",
                                              "Step Forward 1 Frame (Right)", "Go to Out (Shift+O)", "Insert (,)",
                                              "Overwrite (.)"}));
    const std::int32_t movie = import("movie.mp4");
    show(movie);
    const auto& buttons = monitor->getButtons();
    buttons[3]->onClick(); // step back at 0
    EXPECT_EQ(editor->sourceTime, 0.0);
    // From the last frame, 59, the first step reaches 60, which is the end at 2 s, and the second
    // has to stay there. The playhead may thus stand one frame past the last picture.
    monitor->seekFrame(59);
    buttons[5]->onClick();
    buttons[5]->onClick(); // past the end
    EXPECT_NEAR(editor->sourceTime, editor->mediaPool.find(movie)->duration, 1e-9);
    monitor->seekFrame(20);
    buttons[2]->onClick(); // Go to In without one
    EXPECT_NEAR(monitor->playheadFrame(), 20.0, 1e-9);

    monitor->seekFrame(10);
    buttons[0]->onClick();
    // 15 steps from frame 10 put the Out mark at 25, so both Go to buttons have a place of their
    // own to return to.
    for (int i = 0; i < 15; ++i)
        buttons[5]->onClick();
    buttons[1]->onClick();
    buttons[2]->onClick();
    EXPECT_NEAR(monitor->playheadFrame(), 10.0, 1e-6);
    buttons[6]->onClick();
    EXPECT_NEAR(monitor->playheadFrame(), 25.0, 1e-6);

    editor->setPlayhead(0);
    buttons[7]->onClick();
    EXPECT_EQ(lastStep(), "Insert");
    ASSERT_EQ(editor->sequence.video[0].clips.size(), 1u);
    // 25 - 10 = 15: the frame at the Out mark is not part of the placed range.
    EXPECT_EQ(editor->sequence.video[0].clips[0].dur, 15);
    // The first clip covers the frames 0 to 14. Overwriting 15 frames from 5 on replaces its last
    // ten and runs on to 20, so the first clip is cut to 5 and the new one keeps its full length.
    editor->setPlayhead(5);
    buttons[8]->onClick();
    EXPECT_EQ(lastStep(), "Overwrite");
    const auto& clips = editor->sequence.video[0].clips;
    ASSERT_EQ(clips.size(), 2u);
    EXPECT_EQ(clips[0].dur, 5);
    EXPECT_EQ(clips[1].start, 5);
    EXPECT_EQ(clips[1].dur, 15);
    EXPECT_EQ(editor->historyNames(), (std::vector<std::string> {"Insert", "Overwrite"}));
}

TEST_F(SourceMonitorTest, DecodeSizeFollowsThePictureAndTheResolution)
{
    // No source is set, so the aspect is 16:9, and 652 x 450 leaves a picture of 640 x 360. The
    // three choices decode at twice, once and half that size. In the tiny window of the last case
    // neither side goes below 16.
    const struct {
        int width, height, resolution;
        int w, h;
    } cases[] = {{652, 450, 1, 1280, 720}, {652, 450, 2, 640, 360}, {652, 450, 3, 320, 180},
                 {40, 90, 3, 16, 16}};
    for (const auto& c : cases) {
        monitor->setBounds(0, 0, c.width, c.height);
        monitor->getResolutionBox().setSelectedId(c.resolution, pelorin::sendNotificationSync);
        EXPECT_EQ(monitor->decodeSize(), (pelorin::Point<int>(c.w, c.h))) << c.width << " " << c.resolution;
    }
}

// Each shown frame is what a fresh reader gives for that frame's time.
TEST_F(SourceMonitorTest, SeekedFramesAreTheReadersOwn)
{
    NEEDS_FILES();
    const std::int32_t movie = import("movie.mp4");
    show(movie);
    monitor->getResolutionBox().setSelectedId(3, pelorin::sendNotificationSync);
    const auto [w, h] = monitor->decodeSize();
    // A fixed seed gives the same frames in each run. The generator's raw numbers are laid down by
    // the C++ standard, while the results of its distributions may differ between libraries, so a
    // plain remainder picks the frame.
    std::mt19937 random(79);
    for (int i = 0; i < 40; ++i) {
        const int k = static_cast<int>(random() % 60);
        monitor->seekFrame(k);
        settle();
        // Opened anew for each frame, so the reference cannot carry over a position or a decoded
        // frame from the seek before. It comes from the pool and not from the monitor's box, so it
        // does not add to the opens counted below.
        auto fresh = editor->mediaPool.openReader(movie, false);
        ASSERT_NE(fresh, nullptr);
        EXPECT_TRUE(samePixels(monitor->getCurrentFrame(), fresh->frameAt(k / 30.0, w, h))) << k;
    }
    // All 40 seeks went through one reader: the monitor does not reopen the file per request.
    EXPECT_EQ(monitor->getReaderBox()->opens, 1);
}

// Against ffmpeg's own accurate seek, converted with the HD colour matrix the reader takes for this
// untagged movie and scaled by PIL to the shown size: at the movie's own size and at "1/4", each of 40
// random frames is frame k (30 dB or more) and not a neighbour (3 dB above frames k - 1 and k + 1).
TEST_F(SourceMonitorTest, SeekedFramesAreFfmpegsFrameK)
{
    NEEDS_FILES();
    const std::int32_t movie = import("movie.mp4");
    show(movie);
    // A 960 x 540 picture: 1920 x 1080 at "Full", the movie's own size, and 480 x 270 at "1/4".
    monitor->setBounds(0, 0, 972, 640);
    // Arguments are the movie and a listing with one "k png" per line. The script gets the 60
    // frames from ffmpeg once, on eight threads, and compares each saved picture with the frames
    // k, k - 1 and k + 1, resized to its size. It prints k and the three PSNR values; 99 stands
    // for identical pictures, where the formula would divide by zero.
    const std::string script = R"(
import sys, subprocess, numpy as np
from PIL import Image
from concurrent.futures import ThreadPoolExecutor
movie, listing = sys.argv[1], sys.argv[2]
def frame(k):
    raw = subprocess.run(['ffmpeg', '-v', 'error', '-ss', '%.6f' % (k / 30), '-i', movie, '-frames:v', '1', '-vf',
                          'scale=in_color_matrix=bt709', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'],
                         capture_output=True, check=True).stdout
    return Image.fromarray(np.frombuffer(raw, np.uint8).reshape(1080, 1920, 3))
rows = [line.split() for line in open(listing) if line.strip()]
with ThreadPoolExecutor(8) as pool:
    frames = dict(zip(range(60), pool.map(frame, range(60))))
for k, png in rows:
    shown = Image.open(png).convert('RGB')
    ours = np.asarray(shown, dtype=np.float64)
    def psnr(n):
        ref = np.asarray(frames[n].resize(shown.size, Image.BICUBIC), dtype=np.float64)
        mse = ((ours - ref) ** 2).mean()
        return 99.0 if mse == 0 else 10 * np.log10(255.0 ** 2 / mse)
    k = int(k)
    print(k, psnr(k), psnr(k - 1), psnr(k + 1))
)";
    for (const int resolution : {1, 3}) {
        monitor->getResolutionBox().setSelectedId(resolution, pelorin::sendNotificationSync);
        const auto [w, h] = monitor->decodeSize();
        ASSERT_EQ(w, resolution == 1 ? 1920 : 480);
        // The seeds are 31 and 33, so the two sizes are tried on different rows of frames, the
        // same ones in each run.
        std::mt19937 random(static_cast<unsigned>(30 + resolution));
        const std::string listing = file(fmt::format("shown-{}.txt", resolution));
        {
            // The stream lives in a block of its own, so the listing is written out and closed
            // before the script opens it.
            std::ofstream out(listing);
            for (int i = 0; i < 40; ++i) {
                // Gives 1 to 58, so that k - 1 and k + 1 both exist among the frames 0 to 59 that
                // the script holds.
                const int k = 1 + static_cast<int>(random() % 58);
                monitor->seekFrame(k);
                settle();
                const std::string png = file(fmt::format("shown-{}-{}.png", resolution, i));
                ASSERT_TRUE(pelorin::ImageFileFormat::saveFile(monitor->getCurrentFrame(), pelorin::File(png)));
                out << k << ' ' << png << '\n';
            }
        }
        const auto judged = lirvo::testing::runProcess({lirvo::testing::python3(), "-c", script, file("movie.mp4"), listing});
        ASSERT_EQ(judged.exitCode, 0) << judged.err;
        std::istringstream rows(judged.out);
        int k = 0, checked = 0;
        double at = 0, before = 0, after = 0;
        while (rows >> k >> at >> before >> after) {
            ++checked;
            // 30 dB is a mean squared error of 255² / 1000, about 65, or roughly 8 levels per
            // channel. The 3 dB asked below mean that the error against either neighbour is at
            // least about twice as large.
            EXPECT_GE(at, 30.0) << "frame " << k << " at " << w << " x " << h;
            EXPECT_GE(at, before + 3.0) << "frame " << k << " at " << w << " x " << h;
            EXPECT_GE(at, after + 3.0) << "frame " << k << " at " << w << " x " << h;
        }
        // The loop ends at the first row it cannot read, so without this count an empty or cut-off
        // output would pass.
        EXPECT_EQ(checked, 40);
    }
}

// A sound whose level rises from silence: numpy reads the WAV itself, takes the peaks of each 256 frames
// and runs the column loop; every column of the painted waveform spans the model's rows (within a pixel at
// either end), and the playhead stands at the model's x.
TEST_F(SourceMonitorTest, TheWaveformIsANumpyModelsColumnLoop)
{
    NEEDS_FILES();
    const std::string ramp = file("ramp.wav");
    // ffmpeg's sine has an amplitude of 1/8, so the factor 3.5 x t ends near 7 / 8 after 2 s and
    // the ramp does not clip. With eval=frame the volume is worked out again for each audio frame
    // instead of once at the start.
    ASSERT_EQ(lirvo::testing::runProcess({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                          "sine=frequency=50:sample_rate=48000:duration=2", "-af",
                                          "volume='3.5*t':eval=frame", "-c:a", "pcm_s16le", ramp})
                  .exitCode,
              0);
    const std::int32_t sound = import("ramp.wav");
    waitFor([&] { return editor->mediaPool.audio(sound) != nullptr; });
    show(sound);
    editor->setSourceTime(0.5);
    drain();
    const std::string png = file("waveform.png");
    ASSERT_TRUE(pelorin::ImageFileFormat::saveFile(paint(), pelorin::File(png)));
    const auto v = monitor->getVideoArea();
    // The peaks include 0, so a span always touches the centre line. With 375 buckets on 620
    // columns a column covers about 0.6 of a bucket: column 0 runs from 0 to int(0.6) = 0, and its
    // end is raised to 1 so that one bucket is read. Columns within 3 pixels of the playhead are
    // left out, since its line covers the wave, and a column with nothing lit counts as 99 off.
    const std::string script = R"(
import sys, wave, numpy as np
from PIL import Image
wav, png, vx, vy, vw, vh, seconds = sys.argv[1], sys.argv[2], *map(int, sys.argv[3:7]), float(sys.argv[7])
with wave.open(wav) as w:
    rate, channels = w.getframerate(), w.getnchannels()
    samples = np.frombuffer(w.readframes(w.getnframes()), '<i2').reshape(-1, channels) / 32768.0
frames = samples.shape[0]
buckets = -(-frames // 256)
padded = np.zeros((buckets * 256, channels))
padded[:frames] = samples
peaks = padded.reshape(buckets, 256 * channels)
hi_all, lo_all = np.maximum(peaks.max(axis=1), 0), np.minimum(peaks.min(axis=1), 0)
gw, gh = max(vw - 20, 0), max(vh - 40, 0)
left, top = vx + (vw - gw) / 2, vy + (vh - gh) / 2
cy = top + gh / 2
per = buckets / max(gw, 1)
lit = np.asarray(Image.open(png).convert('RGB'), dtype=int)[:, :, 1] > 60
playhead = left + gw * seconds / (frames / rate)
worst, columns = 0, 0
for c in range(gw):
    x = int(left + c)
    if abs(x - playhead) < 3:
        continue
    first = int(c * per)
    last = min(max(int((c + 1) * per), first + 1), buckets)
    hi, lo = hi_all[first:last].max(), lo_all[first:last].min()
    y0, y1 = cy - hi * gh / 2, cy - hi * gh / 2 + max((hi - lo) * gh / 2, 1)
    rows = np.nonzero(lit[int(top):int(top + gh), x])[0] + int(top)
    if rows.size == 0:
        worst = max(worst, 99)
        continue
    worst = max(worst, abs(rows[0] - y0), abs(rows[-1] + 1 - y1))
    columns += 1
blue = np.asarray(Image.open(png).convert('RGB'), dtype=int)
print(columns, worst, int(blue[int(top) + 5, int(playhead), 2] > 200 and blue[int(top) + 5, int(playhead), 0] < 120))
)";
    const auto judged = lirvo::testing::runProcess({lirvo::testing::python3(), "-c", script, ramp, png,
                                                    std::to_string(v.x), std::to_string(v.y), std::to_string(v.width),
                                                    std::to_string(v.height), "0.5"});
    ASSERT_EQ(judged.exitCode, 0) << judged.err;
    std::istringstream out(judged.out);
    int columns = 0, playheadSeen = 0;
    double worst = 99;
    out >> columns >> worst >> playheadSeen;
    // The wave is 20 pixels narrower than the video area and a few columns are lost around the
    // playhead. The bound leaves room for those, yet fails when many columns were found empty.
    EXPECT_GT(columns, v.width - 40);
    EXPECT_LE(worst, 1.0) << "rows off the model's span";
    EXPECT_EQ(playheadSeen, 1);

    // The whole panel with its controls, at 640 x 420.
    monitor->setBounds(0, 0, 640, 420);
    drain();
    Image panel(Image::ARGB, 640, 420);
    {
        pelorin::Graphics g(panel);
        monitor->paintEntireComponent(g, false);
    }
    EXPECT_EQ(lirvo::testing::compareWithGolden(panel, "source-monitor-sound"), "");
}

TEST_F(SourceMonitorTest, OneReaderForAFileReopenedForAnotherAndRetriedAfterAFailure)
{
    NEEDS_FILES();
    const std::int32_t red = import("red.mp4"), blue = import("blue.mp4");
    show(red);
    // Requests made faster than frames can be decoded, with no wait between them; they too must
    // share the one reader.
    for (int i = 0; i < 100; ++i)
        monitor->seekFrame(i % 30);
    settle();
    EXPECT_EQ(monitor->getReaderBox()->opens, 1);
    // Proxies on: the red item's proxy is the blue file, another path, so the reader is opened again.
    editor->mediaPool.setProxy(red, file("blue.mp4"));
    editor->setProxiesEnabled(true);
    drain();
    monitor->seekFrame(3);
    settle();
    EXPECT_EQ(monitor->getReaderBox()->opens, 2);
    // The source is still the red item, so a blue pixel proves that the frame was read from the
    // proxy.
    EXPECT_GT(monitor->getCurrentFrame().getPixelAt(10, 10).getBlue(), 150);
    editor->setProxiesEnabled(false);
    drain();

    // A file that cannot be opened is tried again by the next request.
    show(blue);
    settle();
    std::filesystem::rename(file("blue.mp4"), file("gone.mp4"));
    {
        // The worker uses the reader under this mutex, so it is dropped under it too. With the
        // reader gone, the next request has to open the file by its name, which no longer exists.
        std::lock_guard lock(monitor->getReaderBox()->mutex);
        monitor->getReaderBox()->reader.reset();
    }
    const int before = monitor->getReaderBox()->opens;
    monitor->seekFrame(2);
    settle();
    monitor->seekFrame(4);
    settle();
    // opens counts attempts, failed ones included. Settling after each seek keeps the two requests
    // apart, so each makes an attempt of its own.
    EXPECT_EQ(monitor->getReaderBox()->opens, before + 2);
    std::filesystem::rename(file("gone.mp4"), file("blue.mp4"));
    monitor->seekFrame(5);
    settle();
    EXPECT_GT(monitor->getCurrentFrame().getPixelAt(10, 10).getBlue(), 150);
}

TEST_F(SourceMonitorTest, AFrameOfTheFormerSourceIsNeverShown)
{
    NEEDS_FILES();
    const std::int32_t red = import("red.mp4"), blue = import("blue.mp4");
    show(blue);
    settle();
    ASSERT_GT(monitor->getCurrentFrame().getPixelAt(10, 10).getBlue(), 150);
    for (int round = 0; round < 3; ++round) {
        {
            // The box held: red's job waits at the gate while the source becomes blue.
            std::unique_lock gate(monitor->getReaderBox()->mutex);
            show(red);
            // Time for the worker to pick up red's job and stop at the gate. The gate opens at the
            // end of the block, when blue is already the source, so red's frame comes too late.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            show(blue);
        }
        settle();
        const Image& shown = monitor->getCurrentFrame();
        // Having no picture yet is allowed; a red one is not.
        if (shown.isValid()) {
            EXPECT_LT(shown.getPixelAt(10, 10).getRed(), 100) << round;
        }
    }
}

TEST_F(SourceMonitorTest, PicturesOfEachKind)
{
    NEEDS_FILES();
    // No source: black with the hint, no view.
    Image none = paint();
    const auto video = monitor->getVideoArea();
    EXPECT_EQ(none.getPixelAt(video.x + 5, video.y + 5).getARGB(), 0xFF000000u);
    int hint = 0;
    // Counts the bright pixels on the middle row alone, which the hint's text crosses; plain black
    // would give 0.
    for (int x = video.x; x < video.getRight(); ++x)
        hint += none.getPixelAt(x, video.y + video.height / 2).getRed() > 60;
    EXPECT_GT(hint, 20);
    EXPECT_FALSE(monitor->getView().isVisible());

    // A still: the pool's own picture, without a job.
    const std::int32_t still = import("still.png");
    waitFor([&] { return editor->mediaPool.image(still) != nullptr; });
    show(still);
    ASSERT_NE(editor->mediaPool.image(still), nullptr);
    EXPECT_TRUE(samePixels(monitor->getCurrentFrame(), *editor->mediaPool.image(still)));
    // The count is still 0 after the still and, below, after the offline item: neither asks the
    // worker for a frame.
    EXPECT_EQ(monitor->getJobsRequested(), 0);

    // Offline: the slate at the decode size.
    const std::int32_t offline = addMedia(MediaItem::video, 4.0, 25.0);
    show(offline);
    const auto [w, h] = monitor->decodeSize();
    EXPECT_TRUE(samePixels(monitor->getCurrentFrame(), offlineSlate(w, h)));
    EXPECT_EQ(monitor->getJobsRequested(), 0);
    // The comparison above takes its reference from offlineSlate itself, so it cannot tell whether
    // the words are legible. Text recognition checks that where tesseract is installed.
    if (lirvo::testing::programAvailable("tesseract")) {
        const std::string png = file("slate.png");
        ASSERT_TRUE(pelorin::ImageFileFormat::saveFile(monitor->getCurrentFrame(), pelorin::File(png)));
        EXPECT_NE(lirvo::testing::runProcess({"tesseract", png, "-"}).out.find("Media Offline"), std::string::npos);
    }
}

// The name at the top left can be read over a white picture: between the lightest and the darkest pixel of
// its line, at least the contrast asked of body text (4.5 : 1).
TEST_F(SourceMonitorTest, TheNameCanBeReadOverAWhitePicture)
{
    NEEDS_FILES();
    const std::int32_t white = import("white.png");
    waitFor([&] { return editor->mediaPool.image(white) != nullptr; });
    show(white);
    const Image image = paint();
    const auto v = monitor->getVideoArea();
    // Without a white picture behind it, the name would stand on black and pass the contrast check
    // for nothing.
    ASSERT_EQ(image.getPixelAt(v.x + v.width / 2, v.y + v.height / 2).getARGB(), 0xFFFFFFFFu) << "the picture is shown";
    // Relative luminance as WCAG defines it: each sRGB channel is made linear, then weighted,
    // giving 0 for black and 1 for white.
    const auto luminance = [](pelorin::Colour c) {
        const auto linear = [](int channel) {
            const double s = channel / 255.0;
            return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(c.getRed()) + 0.7152 * linear(c.getGreen()) + 0.0722 * linear(c.getBlue());
    };
    double lightest = 0, darkest = 1;
    for (int x = v.x + 8; x < v.x + 40; ++x)
        for (int y = v.y + 6; y < v.y + 18; ++y) {
            const double l = luminance(image.getPixelAt(x, y));
            lightest = std::max(lightest, l);
            darkest = std::min(darkest, l);
        }
    // White text on white gives 1.05 / 1.05 = 1 and fails. Over white, something in the line has
    // to be as dark as a luminance of about 0.18, as 1.05 / 0.233 = 4.5.
    EXPECT_GE((lightest + 0.05) / (darkest + 0.05), 4.5);
}

// The waveform against the column loop written out here: peaks per column, the 1.5-px playhead and the
// name at the top left.
TEST_F(SourceMonitorTest, ASoundShowsItsWaveformPlayheadAndName)
{
    NEEDS_FILES();
    const std::int32_t sound = import("tone.wav");
    waitFor([&] { return editor->mediaPool.audio(sound) != nullptr; });
    show(sound);
    editor->setSourceTime(0.5);
    drain();
    EXPECT_EQ(monitor->getJobsRequested(), 0);
    const auto audio = editor->mediaPool.audio(sound);
    ASSERT_NE(audio, nullptr);
    ASSERT_FALSE(audio->peakMax.empty());
    const Image image = paint();
    const auto v = monitor->getVideoArea();
    const int gw = v.width - 20, gh = v.height - 40;
    const int left = v.x + 10, top = v.y + 20;
    const float cy = top + gh / 2.0f;
    const double spc = static_cast<double>(audio->peakMax.size()) / gw;
    // Half of the one-second sound, so the line stands in the middle of the wave: 310 pixels from
    // its left edge when it is 620 wide.
    const double playheadX = left + gw * 0.5 / (static_cast<double>(audio->numFrames()) / audio->sampleRate);
    int checked = 0;
    for (int c = 2; c < gw - 2; c += 7) {
        if (std::abs(left + c - playheadX) < 3)
            continue;
        const auto first = static_cast<std::size_t>(c * spc);
        const auto last = std::min(std::max(static_cast<std::size_t>((c + 1) * spc), first + 1), audio->peakMax.size());
        float hi = 0, lo = 0;
        for (std::size_t i = first; i < last; ++i)
            hi = std::max(hi, audio->peakMax[i]), lo = std::min(lo, audio->peakMin[i]);
        // The band that must be lit is drawn in by one or two pixels and the one that must be dark
        // begins two pixels beyond the wave. Rows between them, where an edge may be blended, are
        // counted but not judged.
        const int topY = static_cast<int>(std::ceil(cy - hi * gh / 2 + 1)), bottomY = static_cast<int>(cy - lo * gh / 2 - 2);
        for (int y = top + 2; y < top + gh - 2; y += 3) {
            if (y < v.y + 20)
                continue;
            const bool inside = y >= topY && y <= bottomY;
            const bool outside = y < cy - hi * gh / 2 - 2 || y > cy - lo * gh / 2 + 2;
            const auto p = image.getPixelAt(left + c, y);
            if (inside) {
                EXPECT_GT(p.getGreen(), 150) << c << "," << y;
            } else if (outside) {
                EXPECT_LT(p.getGreen(), 40) << c << "," << y;
            }
            ++checked;
        }
    }
    EXPECT_GT(checked, 500);
    const int px = static_cast<int>(playheadX);
    // A row near the top of the wave's area, so that the playhead is read away from the centre
    // line.
    const auto line = image.getPixelAt(px, top + 5);
    EXPECT_GT(line.getBlue(), 200);
    EXPECT_LT(line.getRed(), 120);
    int name = 0;
    for (int x = v.x + 6; x < v.x + 60; ++x)
        for (int y = v.y + 4; y < v.y + 16; ++y)
            name += image.getPixelAt(x, y).getRed() > 80;
    EXPECT_GT(name, 10);
}

TEST_F(SourceMonitorTest, DragOutOncePerGestureAfterSixPixels)
{
    NEEDS_FILES();
    DragHost host;
    host.addAndMakeVisible(*monitor);
    pelorin::testing::TestWindow window(host, 652, 450);
    const float x = 300, y = 180;
    // One press with two moves and a release. The second move goes 30 pixels further within the
    // same gesture, where a drag already begun must not begin again.
    const auto gesture = [&](float distance) {
        window.move(x, y);
        window.press(x, y);
        window.move(x + distance, y, 0x20);
        window.move(x + distance + 30, y, 0x20);
        window.release(x + distance + 30, y);
        drain();
    };
    gesture(0); // no source: nothing
    EXPECT_TRUE(host.started.empty());

    const std::int32_t movie = import("movie.mp4");
    show(movie);
    settle();
    window.move(x, y);
    window.press(x, y);
    // 5 pixels are under the threshold and start nothing; the move to 9 passes it, and the one to
    // 40 must not add a second drag.
    window.move(x + 5, y, 0x20);
    EXPECT_TRUE(host.started.empty());
    window.move(x + 9, y, 0x20);
    window.move(x + 40, y, 0x20);
    window.release(x + 40, y);
    drain();
    ASSERT_EQ(host.started.size(), 1u);
    EXPECT_EQ(host.started[0], fmt::format(R"({{"type":"media","id":{},"fromSource":true}})", movie));
    ASSERT_EQ(host.pictures.size(), 1u);
    EXPECT_EQ(host.pictures[0].getWidth(), 160);
    // The picture keeps the frame's shape at a width of 160: a 640 x 360 frame gives 360 x 160 /
    // 640 = 90.
    EXPECT_EQ(host.pictures[0].getHeight(), monitor->getCurrentFrame().getHeight() * 160 / monitor->getCurrentFrame().getWidth());
    gesture(20);
    EXPECT_EQ(host.started.size(), 2u);

    // The item removed from the project: no drag naming it.
    editor->mediaPool.remove(movie);
    drain();
    gesture(20);
    EXPECT_EQ(host.started.size(), 2u);
    // The host is local and ends with this test, while the fixture holds the monitor until
    // TearDown, so the monitor is taken out of its parent first.
    host.removeChildComponent(monitor.get());
}

TEST_F(SourceMonitorTest, InTurkishTheHintAndTooltips)
{
    setLanguage(Language::turkish);
    {
        // A second monitor, built while Turkish is set; it is gone again before the language
        // changes back.
        SourceMonitor translated(*editor);
        EXPECT_EQ(translated.getButtons()[7]->getTooltip(), tr("Insert (,)"));
        // The comparison with tr() alone would also pass if the text came back untranslated, so it
        // must differ from the English one too.
        EXPECT_NE(translated.getButtons()[7]->getTooltip(), "Insert (,)");
    }
    // Other tests compare English tooltips. The checks above are EXPECTs, so this line is reached
    // even when one of them fails.
    setLanguage(Language::english);
}

} // namespace
} // namespace lirvo::test
