/*
 * Runs real GIF, PNG sequence and WAV exports into scratch folders and judges the files mainly
 * with outside programs such as gifsicle, PIL, soxi and ffmpeg. A test builds a sequence, fills
 * the settings with settingsFor() and calls run(), which pumps the message thread until done
 * arrives; start() serves where the test must act while the export is under way. Pixels are
 * compared with composite(), which renders the same sequence frame directly. An empty done text
 * means success, any other text tells why the export failed or was cancelled. The log has a folder
 * of its own, so a listing of the output folder shows just what the export left.
 */
#include "export/tests/ExportFixture.h"

#include "model/io/Translate.h"
#include "media/tests/ScriptedReaders.h"
#include "testsupport/TestIsolation.h"

#include <cstdlib>
#include <fstream>

namespace {

using lirvo::ExportFormat;
using lirvo::ExportSettings;
using lirvo::Sequence;
using lirvo::testing::ExportTest;
using lirvo::testing::numbersIn;
using lirvo::testing::readText;
using lirvo::testing::runProcess;
using lirvo::testing::runPython;

// The range is in sequence frames and half open: 120 to 125 gives the five frames 120..124.
// Settings not set here, such as gifFps, audio, captions and lufs, keep their defaults, and a test
// changes them on the returned value. The output size is independent of the sequence's size, so a
// 16 x 16 sequence is exported at 64 x 36 unless the caller says otherwise.
ExportSettings settingsFor(ExportFormat format, const std::string& path, std::int64_t start, std::int64_t end,
                           int width = 64, int height = 36)
{
    ExportSettings s;
    s.format = std::int32_t(format);
    s.path = path;
    s.width = width;
    s.height = height;
    s.startFrame = start;
    s.endFrame = end;
    // Off, so that the result does not depend on the graphics hardware of the machine that runs
    // the tests.
    s.useGpu = false;
    return s;
}

// Replaces what the file held. The stream is a temporary, closed at the end of the statement, so
// the bytes can be read by an export or another program as soon as this returns.
void writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// PIL's RGB bytes of every frame of a GIF, concatenated, with the frame count first.
lirvo::testing::ProcessResult gifFrames(const std::string& path)
{
    // The output is binary: four little-endian bytes of frame count, then width x height x 3 bytes
    // per frame, so frame i starts at 4 + i x width x height x 3. It goes through
    // sys.stdout.buffer because the text layer would encode it.
    return runPython(R"(
import sys
from PIL import Image, ImageSequence
im = Image.open(')" + path + R"(')
frames = [f.convert('RGB').tobytes() for f in ImageSequence.Iterator(im)]
sys.stdout.buffer.write(len(frames).to_bytes(4, 'little') + b''.join(frames))
)");
}

class FrameExport : public ExportTest {};

// Checks one GIF twice: gifsicle reads its structure (count, loop, delays) and PIL its pixels. The
// range starts at frame 5 and the two rates differ, so a lost start offset or a wrong rate
// conversion shows up as wrong colours.
TEST_F(FrameExport, GifHasItsFrameCountDelaysAndLoopAndTheCompositorsPixels)
{
    const Sequence s = flatSequence(64, 36, 25.0, 60, 3);
    const std::string path = folder.file("anim.gif").getPath();
    auto outcome = run(s, settingsFor(ExportFormat::gif, path, 5, 55)); // 2 s at 15 fps: 30 frames
    // `done` is an optional, so an export that never ended compares unequal to the empty text and
    // stops the test here too.
    ASSERT_EQ(outcome->done, "");

    const auto info = runProcess({"gifsicle", "--info", path});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    // gifsicle can complain about a damaged file and still exit with 0, so its error output has to
    // be empty as well.
    EXPECT_EQ(info.err, "") << "gifsicle warns";
    EXPECT_NE(info.out.find("30 images"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("loop forever"), std::string::npos) << info.out;
    std::vector<std::string> delays;
    const std::regex delay(R"(delay (\d+\.\d+)s)");
    for (std::sregex_iterator it(info.out.begin(), info.out.end(), delay), end; it != end; ++it)
        delays.push_back((*it)[1]);
    ASSERT_EQ(delays.size(), 30u);
    const std::vector<std::string> firstSix(delays.begin(), delays.begin() + 6);
    // GIF delays are whole hundredths of a second, and 1/15 s is 6.67 of them. Rounding the
    // running time rather than each delay gives ends at 7, 13, 20, 27, 33 and 40, hence delays of
    // 7, 6, 7, 7, 6, 7. Rounding each one alone would give 7 every time and make the film drift
    // longer.
    EXPECT_EQ(firstSix, (std::vector<std::string>{"0.07", "0.06", "0.07", "0.07", "0.06", "0.07"}));

    const auto frames = gifFrames(path);
    ASSERT_EQ(frames.exitCode, 0) << frames.err;
    const std::size_t frameBytes = 64 * 36 * 3;
    // Checked before the loop, as substr() throws when its start lies past the end of the output.
    ASSERT_EQ(frames.out.size(), 4 + 30 * frameBytes);
    for (int i = 0; i < 30; ++i) {
        // GIF frame i shows the sequence frame on screen at i/15 s: frame 1 is at 1.67 sequence
        // frames and takes 5 + 1 = 6, frame 3 is at 5.0 and takes 10. The small addend keeps a
        // product that lands just under a whole number from being floored to the frame before.
        const std::int64_t source = 5 + static_cast<std::int64_t>(std::floor(i / 15.0 * 25.0 + 1e-6));
        // Byte equality is a fair demand only because each picture is one flat colour, which a
        // palette of 256 holds exactly. GifOfAPhotoStaysCloseToTheComposite covers pictures with
        // more colours.
        EXPECT_EQ(frames.out.substr(4 + i * frameBytes, frameBytes), rgbBytes(composite(s, source, 64, 36)))
            << "frame " << i << " from sequence frame " << source;
    }
    EXPECT_EQ(outcome->progress.back(), (std::pair<double, std::string>{1.0, "GIF frame 30 / 30"}));
}

// The frame count reveals the rate that was really used, since 50 sequence frames at 25 fps last 2
// s.
TEST_F(FrameExport, GifRateIsBoundedAndAnEmptyRangeStillGivesOneFrame)
{
    const Sequence s = flatSequence(32, 18, 25.0, 100);
    struct Case {
        double gifFps;
        std::int64_t start, end;
        int frames;
    };
    // Asking for 100 fps gives 100 frames in 2 s, so the rate is held to 50; 0.5 fps gives 2
    // frames, so it is raised to 1, and NaN ends up at 1 as well. The empty range 20..20 and the
    // range of a single frame (0.04 s, or 0.6 of a GIF frame) both still give one picture.
    for (const Case c : {Case{100.0, 0, 50, 100}, Case{0.5, 0, 50, 2}, Case{15.0, 20, 20, 1}, Case{15.0, 0, 1, 1},
                         Case{std::nan(""), 0, 50, 2}}) {
        ExportSettings settings = settingsFor(ExportFormat::gif, folder.file("r.gif").getPath(), c.start, c.end, 32, 18);
        settings.gifFps = c.gifFps;
        ASSERT_EQ(run(s, settings)->done, "");
        const auto frames = gifFrames(settings.path);
        ASSERT_EQ(frames.exitCode, 0) << frames.err;
        std::uint32_t count = 0;
        // The count is copied out as a native integer, which matches the little-endian bytes of
        // gifFrames() on a little-endian machine.
        std::memcpy(&count, frames.out.data(), 4);
        EXPECT_EQ(count, static_cast<std::uint32_t>(c.frames)) << c.gifFps << " fps " << c.start << ".." << c.end;
    }
}

// A photo-like picture: PIL's frames of the GIF stay close to the compositor's.
TEST_F(FrameExport, GifOfAPhotoStaysCloseToTheComposite)
{
    const std::string photo = folder.file("photo.png").getPath();
    ASSERT_EQ(runProcess({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=160x90", "-frames:v", "1", photo}).exitCode, 0);
    std::string error;
    const int media = pool.importFile(pelorin::File(photo), error);
    ASSERT_GT(media, 0) << error;
    Sequence s = flatSequence(160, 90, 25.0, 10);
    lirvo::Clip still = s.newClip(lirvo::ClipKind::video);
    still.media = media;
    still.dur = 10;
    s.addTrack(lirvo::TrackType::video);
    // The photo goes on the second video track, above the flat colours of the first.
    s.video[1].clips = {still};
    const std::string path = folder.file("photo.gif").getPath();
    ASSERT_EQ(run(s, settingsFor(ExportFormat::gif, path, 0, 2, 160, 90))->done, "");
    // The script opens the GIF at its first frame, so the reference is sequence frame 0.
    const auto reference = rgbBytes(composite(s, 0, 160, 90));
    const auto r = runPython(R"(
import sys, numpy as np
from PIL import Image
ref = np.frombuffer(sys.stdin.buffer.read(), dtype=np.uint8).astype(np.float64)
got = np.frombuffer(Image.open(')" + path + R"(').convert('RGB').tobytes(), dtype=np.uint8).astype(np.float64)
print(10 * np.log10(255**2 / np.mean((ref - got) ** 2)))
)", reference);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The figure is a peak signal-to-noise ratio in decibels. 25 dB allows a mean squared error of
    // about 206, or roughly 14 of 255 levels per channel, which leaves room for the loss to a
    // palette but not for a wrong picture.
    EXPECT_GE(numbersIn(r.out).at(0), 25.0);
}

TEST_F(FrameExport, PngSequenceNumbersFramesFromOneAndHoldsTheCompositorsPixels)
{
    // The colour changes every two frames, so within 120..124 it changes at 122 and at 124, and a
    // sequence shifted by one frame cannot match.
    const Sequence s = flatSequence(48, 27, 25.0, 130, 2);
    const std::string path = folder.file("shot.png").getPath();
    auto outcome = run(s, settingsFor(ExportFormat::png_sequence, path, 120, 125, 48, 27));
    ASSERT_EQ(outcome->done, "");
    EXPECT_EQ(entries(folder.path()), (std::vector<std::string>{"shot_00001.png", "shot_00002.png", "shot_00003.png",
                                                                "shot_00004.png", "shot_00005.png"}));
    ASSERT_FALSE(outcome->progress.empty());
    // Progress counts finished frames: after the first of five it is 1/5.
    EXPECT_EQ(outcome->progress.front(), (std::pair<double, std::string>{0.2, "Frame 1 / 5"}));
    for (int n = 1; n <= 5; ++n) {
        const std::string file = folder.file(fmt::format("shot_{:05}.png", n)).getPath();
        const auto check = runProcess({"pngcheck", "-q", file});
        EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
        const auto pixels = runPython("import sys\nfrom PIL import Image\nsys.stdout.buffer.write(Image.open('" + file +
                                      "').convert('RGB').tobytes())");
        // File numbers start at 1 whatever the range: shot_00001 holds sequence frame 120,
        // shot_00005 holds 124.
        EXPECT_EQ(pixels.out, rgbBytes(composite(s, 119 + n, 48, 27))) << file;
    }
}

// An empty range is a success without files here, unlike the GIF, which then still holds one
// frame.
TEST_F(FrameExport, PngSequenceOfAnEmptyRangeWritesNothingAndAMissingFolderFailsWithTheFile)
{
    const Sequence s = flatSequence(16, 16, 25.0, 10);
    EXPECT_EQ(run(s, settingsFor(ExportFormat::png_sequence, folder.file("a.png").getPath(), 4, 4))->done, "");
    EXPECT_TRUE(entries(folder.path()).empty());
    // A regular file takes the folder's name, so the folder can be neither found nor created. The
    // error names the numbered file that failed, not the path from the settings.
    writeBytes(folder.file("blocker").getPath(), "a file where the folder should be");
    const std::string blocked = folder.file("blocker/a.png").getPath();
    EXPECT_EQ(run(s, settingsFor(ExportFormat::png_sequence, blocked, 0, 3))->done,
              "Could not write PNG: " + folder.file("blocker/a_00001.png").getPath());
}

TEST_F(FrameExport, WavReportsMixingThenAudioAndIgnoresTheAudioFlag)
{
    const Sequence s = flatSequence(16, 16, 25.0, 250);
    ExportSettings settings = settingsFor(ExportFormat::wav, folder.file("sound.wav").getPath(), 0, 250);
    settings.audio = false;
    auto outcome = run(s, settings);
    ASSERT_EQ(outcome->done, "");
    ASSERT_GE(outcome->progress.size(), 2u);
    EXPECT_EQ(outcome->progress[0], (std::pair<double, std::string>{0.0, "Mixing audio..."}));
    EXPECT_EQ(outcome->progress[1].second, "Audio");
    // 250 frames at 25 fps are 10 s, which at 48000 samples a second makes 480000 samples per
    // channel. With audio set to false above, this also proves that the flag does not silence or
    // shorten a WAV.
    EXPECT_EQ(runProcess({"soxi", "-s", settings.path}).out, "480000\n");
}

// For every frame format, an export that fails or is cancelled leaves the file at the path (and its
// caption file) as they were, and nothing beside them.
TEST_F(FrameExport, FailedOrCancelledExportKeepsTheFilesThatWereThere)
{
    Sequence s = flatSequence(32, 18, 25.0, 500);
    // Captions are needed for the sidecar mode below to have a caption file to write at all.
    s.captions = {{0, 50, "Hello"}};
    struct Case {
        ExportFormat format;
        const char* name;
    };
    for (const Case c : {Case{ExportFormat::wav, "out.wav"}, Case{ExportFormat::gif, "out.gif"}}) {
        const std::string path = folder.file(c.name).getPath();
        const std::string srt = folder.file("out.srt").getPath();
        writeBytes(path, "the user's own file");
        writeBytes(srt, "the user's own captions");
        ExportSettings settings = settingsFor(c.format, path, 0, 500, 32, 18);
        settings.captions = std::int32_t(lirvo::CaptionsMode::sidecar);
        // The cancel comes from within the progress callback, on the message thread that run()
        // pumps, and is repeated if further reports arrive.
        auto outcome = run(s, settings, [this](double, const std::string&) { job->cancel(); });
        EXPECT_EQ(outcome->done, lirvo::tr("Cancelled")) << c.name;
        EXPECT_EQ(outcome->how, lirvo::ExportOutcome::cancelled) << c.name;
        EXPECT_EQ(readText(pelorin::File(path)), "the user's own file") << c.name;
        EXPECT_EQ(readText(pelorin::File(srt)), "the user's own captions") << c.name;
        std::vector<std::string> expected{c.name, "out.srt"};
        std::sort(expected.begin(), expected.end());
        // The listing is exact, so a temporary file left beside the output fails the test as well.
        EXPECT_EQ(entries(folder.path()), expected) << c.name;
        // Removed so that the next format's listing holds its own output and out.srt only.
        std::filesystem::remove(path);
    }

    // Mounted only after the first loop, whose listings of the parent folder would otherwise
    // include it. 20 s of 48 kHz sound is far more than 64 KiB.
    lirvo::testing::SmallTmpfs full(folder.path() / "full", "64k");
    if (!full.mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here";
    for (const Case c : {Case{ExportFormat::wav, "out.wav"}, Case{ExportFormat::gif, "out.gif"}}) {
        const std::string path = (folder.path() / "full" / c.name).string();
        writeBytes(path, "kept");
        ExportSettings settings = settingsFor(c.format, path, 0, 500, 320, 180);
        const auto outcome = run(s, settings);
        // A missing done counts as the empty text, so an export that hangs fails here just as one
        // that claims success.
        EXPECT_NE(outcome->done.value_or(""), "") << c.name << " should fail on a full disk";
        EXPECT_EQ(outcome->how, lirvo::ExportOutcome::failed) << c.name;
        EXPECT_EQ(readText(pelorin::File(path)), "kept") << c.name;
        EXPECT_EQ(entries(folder.path() / "full"), std::vector<std::string>{c.name});
        std::filesystem::remove(path);
    }
}

class Job : public ExportTest {};

// Three exports, one that succeeds, one that fails and one that is cancelled, must leave two log
// lines each. The order of the runs is the order of the indexes checked below.
TEST_F(Job, LogsTheStartAndTheEndOfEachExport)
{
    const Sequence s = flatSequence(16, 16, 25.0, 10);
    ASSERT_EQ(run(s, settingsFor(ExportFormat::png_sequence, folder.file("f.png").getPath(), 0, 2, 16, 16))->done, "");
    // The folder x does not exist. rfind() with position 0 looks only at the start of the text, so
    // 0 means that the message begins with this prefix.
    ASSERT_EQ(run(s, settingsFor(ExportFormat::wav, folder.file("x/f.wav").getPath(), 3, 7, 8, 4))->done->rfind("Could not write WAV: ", 0), 0u);
    // Progress reaches the message thread after the worker sent it: a short export can be written whole
    // before the first report arrives, and a cancel made then comes after the output is complete. An
    // export far longer than any wait for the message thread is still running when the cancel is made.
    const Sequence hours = flatSequence(16, 16, 25.0, 250000, 250000);
    auto cancelled = run(hours, settingsFor(ExportFormat::gif, folder.file("f.gif").getPath(), 0, 250000),
                         [this](double, const std::string&) { job->cancel(); });
    ASSERT_EQ(cancelled->done, lirvo::tr("Cancelled"));

    const auto messages = logMessages();
    ASSERT_EQ(messages.size(), 6u) << readText(logFile());
    EXPECT_EQ(messages[0], "Export start: PNG sequence (.png) -> 'f.png' 16x16 frames 0..2");
    EXPECT_TRUE(std::regex_match(messages[1], std::regex(R"(Export finished after \d+\.\d s)"))) << messages[1];
    EXPECT_EQ(messages[2], "Export start: Audio only (.wav) -> 'f.wav' 8x4 frames 3..7");
    EXPECT_TRUE(std::regex_match(messages[3], std::regex(R"(Export FAILED after \d+\.\d s: Could not write WAV: .*)"))) << messages[3];
    EXPECT_EQ(messages[4], "Export start: Animated GIF (.gif) -> 'f.gif' 64x36 frames 0..250000");
    EXPECT_TRUE(std::regex_match(messages[5], std::regex(R"(Export cancelled after \d+\.\d s: Cancelled)"))) << messages[5];
}

TEST_F(Job, StartWhileBusyIsIgnoredAndItsDoneNeverCalled)
{
    const Sequence s = flatSequence(64, 36, 25.0, 200);
    auto first = start(s, settingsFor(ExportFormat::gif, folder.file("a.gif").getPath(), 0, 200));
    // The job must be busy as soon as start() returns, before any message is pumped; the second
    // start relies on it.
    EXPECT_TRUE(job->isBusy());
    auto second = start(s, settingsFor(ExportFormat::wav, folder.file("b.wav").getPath(), 0, 200));
    ASSERT_TRUE(pumpUntil([&] { return first->done.has_value(); }));
    EXPECT_FALSE(job->isBusy());
    // Drains what is still queued, so that a late callback of the refused export would be seen by
    // the checks below.
    pump();
    EXPECT_FALSE(second->done.has_value());
    EXPECT_TRUE(second->progress.empty());
    EXPECT_FALSE(std::filesystem::exists(folder.file("b.wav").getPath()));
    // Just the start and end lines of the first export: a refused start writes nothing to the log.
    EXPECT_EQ(logMessages().size(), 2u);
    // Idle again: the job takes the next export.
    EXPECT_EQ(run(s, settingsFor(ExportFormat::wav, folder.file("b.wav").getPath(), 0, 20))->done, "");
}

TEST_F(Job, DoneSeesTheJobIdleSoItCanStartTheNext)
{
    const Sequence s = flatSequence(16, 16, 25.0, 20);
    // Starts as true, so the check below fails unless the callback really ran and saw an idle job.
    bool busyInDone = true;
    std::shared_ptr<Outcome> next;
    // Calls the job directly because the fixture's start() offers no hook into done, and done is
    // where the next export has to begin.
    job->start(s, sequences, settingsFor(ExportFormat::wav, folder.file("a.wav").getPath(), 0, 5), {},
               [&](lirvo::ExportOutcome, const std::string&) {
                   busyInDone = job->isBusy();
                   next = start(s, settingsFor(ExportFormat::wav, folder.file("b.wav").getPath(), 0, 5));
               });
    ASSERT_TRUE(pumpUntil([&] { return next != nullptr && next->done.has_value(); }));
    EXPECT_FALSE(busyInDone);
    EXPECT_EQ(next->done, "");
}

TEST_F(Job, DestroyedDuringAFrameExportStopsAndWaitsForTheWorker)
{
    const Sequence s = flatSequence(320, 180, 25.0, 2000);
    auto outcome = start(s, settingsFor(ExportFormat::png_sequence, folder.file("d.png").getPath(), 0, 2000, 320, 180),
                         [this](double, const std::string&) {});
    // Waits for a first report, which shows that the worker is rendering when the job is
    // destroyed.
    ASSERT_TRUE(pumpUntil([&] { return !outcome->progress.empty(); }));
    job.reset(); // must not return while the worker still renders
    const auto written = entries(folder.path()).size();
    // A worker that had outlived the job would add files during this pause and change the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(entries(folder.path()).size(), written);
    EXPECT_LT(written, 2000u);
    // Reports can still be queued when the job is gone. They hold the outcome by shared pointer,
    // and done must still arrive, as a cancel.
    pump();
    EXPECT_EQ(outcome->done, lirvo::tr("Cancelled"));
    EXPECT_EQ(outcome->how, lirvo::ExportOutcome::cancelled);
}

TEST_F(Job, AWorkerThatCannotStartEndsTheExportWithItsText)
{
    const Sequence s = flatSequence(16, 16, 25.0, 20);
    lirvo::export_detail::failThreadStartsForTesting(true);
    auto outcome = run(s, settingsFor(ExportFormat::wav, folder.file("t.wav").getPath(), 0, 5));
    // The switch outlives the job's run, so it is turned back before the first ASSERT, which could
    // leave the test early and make later exports fail.
    lirvo::export_detail::failThreadStartsForTesting(false);
    ASSERT_TRUE(outcome->done.has_value());
    EXPECT_EQ(outcome->done->rfind("Could not start the export: ", 0), 0u) << *outcome->done;
    EXPECT_EQ(outcome->how, lirvo::ExportOutcome::failed);
    EXPECT_FALSE(job->isBusy());
    // The failed start must not leave the job stuck: the same job and path work at once.
    EXPECT_EQ(run(s, settingsFor(ExportFormat::wav, folder.file("t.wav").getPath(), 0, 5))->done, "");
}

TEST_F(Job, AFrameThatThrowsEndsTheExportWithTheErrorNotTheProgram)
{
    // Reader and prober are replaced before the import, so the pool takes the movie as the
    // scripted item and the fault comes only when a frame is read during the export.
    pool.setReaders(lirvo::testing::throwingReaders(false));
    pool.setProber([](const pelorin::File& file) {
        lirvo::MediaProbe probe;
        probe.item = lirvo::testing::faultyMovie(file.getPath());
        return probe;
    });
    std::string error;
    const int media = pool.importFile(pelorin::File("/media/faulty.mov"), error);
    ASSERT_GT(media, 0) << error;
    Sequence s = flatSequence(16, 16, 25.0, 10);
    lirvo::Clip c = s.newClip(lirvo::ClipKind::video);
    c.media = media;
    c.dur = 10;
    s.video[0].clips = {c};
    // Both formats run on the same job, so the second also shows that the job recovers from the
    // first fault.
    for (const ExportFormat format : {ExportFormat::gif, ExportFormat::png_sequence}) {
        const std::string out = folder.file(format == ExportFormat::gif ? "t.gif" : "f.png").getPath();
        auto outcome = run(s, settingsFor(format, out, 0, 5, 16, 16));
        ASSERT_TRUE(outcome->done.has_value());
        EXPECT_EQ(*outcome->done, lirvo::trFormat("Error: {}", "decoder fault"));
        EXPECT_EQ(outcome->how, lirvo::ExportOutcome::failed);
        EXPECT_FALSE(job->isBusy());
    }
    // The log words the fault differently from the message given to the user, so it is checked on
    // its own.
    EXPECT_NE(readText(logFile()).find("Export failed: decoder fault"), std::string::npos);
}

TEST_F(FrameExport, SoundStillDecodingIsWaitedForBeforeTheMix)
{
    if (!lirvo::testing::programAvailable("sox") || !lirvo::testing::programAvailable("ffmpeg"))
        GTEST_SKIP() << "needs sox and ffmpeg";
    const std::string tone = folder.file("tone.wav").getPath();
    // Two minutes of sound keep the decoder busy for a while, although the export uses only the
    // first 10 s.
    ASSERT_EQ(runProcess({"sox", "-n", "-r", "48000", "-c", "2", tone, "synth", "120", "sine", "440", "vol", "0.1"}).exitCode, 0);
    std::string error;
    // importAndDecode() would wait for the sound and so defeat the test.
    const int media = pool.importFile(pelorin::File(tone), error); // its sound is decoded on a worker from now
    ASSERT_GT(media, 0) << error;
    Sequence s = flatSequence(16, 16, 25.0, 250);
    lirvo::Clip sound = s.newClip(lirvo::ClipKind::audio);
    sound.media = media;
    sound.dur = 250;
    s.audio[0].clips = {sound};
    ExportSettings settings = settingsFor(ExportFormat::wav, folder.file("mix.wav").getPath(), 0, 250);
    // The loudness target makes an early mix visible: sound that was not decoded yet would be
    // silence, which no gain can bring to -14 LUFS.
    settings.lufs = -14.0;
    ASSERT_EQ(run(s, settings)->done, "");
    const auto meter = runProcess({"ffmpeg", "-nostats", "-i", settings.path, "-filter_complex", "ebur128", "-f", "null", "-"});
    // ebur128 prints running values to the error output before its summary, so the last "I:" is
    // the integrated loudness of the whole file. The 2 added below skips those two characters.
    const std::size_t at = meter.err.rfind("I:");
    ASSERT_NE(at, std::string::npos) << meter.err;
    EXPECT_NEAR(std::strtod(meter.err.c_str() + at + 2, nullptr), -14.0, 1.0) << meter.err.substr(at, 40);
}

class Sidecar : public ExportTest {};

TEST_F(Sidecar, WrittenBesideTheOutputOnlyWhenAskedForAndThereAreCaptions)
{
    Sequence s = flatSequence(16, 16, 25.0, 400);
    struct Case {
        const char* output;
        lirvo::CaptionsMode mode;
        bool captions;
        // The caption file takes the output's name with its extension replaced, or added when
        // there is none, as for "clip".
        const char* srt; // expected caption file, or null
        ExportFormat format = ExportFormat::wav;
    };
    const Case cases[] = {
        {"clip.wav", lirvo::CaptionsMode::sidecar, true, "clip.srt"},
        {"clip", lirvo::CaptionsMode::sidecar, true, "clip.srt", ExportFormat::gif},
        {"clip.wav", lirvo::CaptionsMode::sidecar, false, nullptr},
        {"clip.wav", lirvo::CaptionsMode::burn_in, true, nullptr},
        {"clip.wav", lirvo::CaptionsMode::none, true, nullptr},
    };
    for (const Case& c : cases) {
        // A fresh folder per case, since several cases use the same output name and the listing
        // must show one export alone.
        lirvo::testing::ScratchFolder here;
        s.captions.clear();
        if (c.captions)
            s.captions = {{10, 60, "One"}};
        ExportSettings settings = settingsFor(c.format, here.file(c.output).getPath(), 0, 100);
        settings.captions = std::int32_t(c.mode);
        ASSERT_EQ(run(s, settings)->done, "") << c.output;
        std::vector<std::string> expected{c.output};
        if (c.srt != nullptr)
            expected.push_back(c.srt);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(entries(here.path()), expected) << c.output << " mode " << int(c.mode);
    }
}

// ffmpeg reads the caption file with its times counted from the start of the range.
TEST_F(Sidecar, TimesCountFromTheRangeStart)
{
    Sequence s = flatSequence(16, 16, 25.0, 600);
    s.captions = {{290, 320, "Straddles the start"}, {300, 325, "At the start"}, {451, 477, "Later"}};
    ExportSettings settings = settingsFor(ExportFormat::wav, folder.file("cut.wav").getPath(), 300, 500);
    settings.captions = std::int32_t(lirvo::CaptionsMode::sidecar);
    ASSERT_EQ(run(s, settings)->done, "");
    const std::string srt = folder.file("cut.srt").getPath();
    const auto probe = runProcess({"ffprobe", "-v", "error", "-of", "csv=p=0", "-show_entries",
                                   "packet=pts_time,duration_time", srt});
    ASSERT_EQ(probe.exitCode, 0) << probe.err;
    // At 25 fps the first caption, 290..320, is cut at the range start and keeps 20 frames, or 0.8
    // s. The second starts at 0 and lasts 1 s. The third starts 151 frames in, at 6.04 s, and
    // lasts 26 frames, or 1.04 s.
    EXPECT_EQ(probe.out, "0.000000,0.800000\n0.000000,1.000000\n6.040000,1.040000\n") << readText(pelorin::File(srt));
}

TEST_F(Sidecar, ACaptionFileThatCannotBeMovedIntoPlaceFailsTheFinishedExport)
{
    Sequence s = flatSequence(16, 16, 25.0, 100);
    s.captions = {{0, 10, "x"}};
    // A file cannot be renamed over a directory, so only the last step for the captions fails.
    std::filesystem::create_directory(folder.path() / "clip.srt"); // in the way of the rename
    ExportSettings settings = settingsFor(ExportFormat::wav, folder.file("clip.wav").getPath(), 0, 50);
    settings.captions = std::int32_t(lirvo::CaptionsMode::sidecar);
    EXPECT_EQ(run(s, settings)->done, "Could not write file: " + folder.file("clip.srt").getPath());
    EXPECT_TRUE(std::filesystem::is_regular_file(settings.path)) << "the main output stays";
    // clip.srt is the directory made above; no temporary caption file may remain next to it.
    EXPECT_EQ(entries(folder.path()), (std::vector<std::string>{"clip.srt", "clip.wav"}));
}

} // namespace
