/*
 * Runs real movie exports and judges the files with outside tools: ffprobe for streams and tags,
 * ffmpeg and Python for decoded sound and pictures. A test builds a sequence, passes it with its
 * settings to the fixture's run, and reads back the outcome, where an empty done text means
 * success and other text is the reason for the end. TMPDIR points to a scratch folder during these
 * tests, so a sound mix left behind shows up as a stray entry there. The failure tests use tiny
 * mounted disks, cancelling and early destruction to show that older files stay and partial ones
 * vanish. One test runs in a child process where FFmpeg cannot be found.
 */
#include "export/ExportRun.h"
#include "export/tests/ExportFixture.h"

#include "model/io/Translate.h"
#include "pelorin/platform/ffmpeg/FfmpegLoading.h"
#include "pelorin/video/MovieWriter.h"
#include "testsupport/TestIsolation.h"

#include <cmath>
#include <cstdlib>
#include <fstream>

// libx265 keeps one allocation of its own for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }

namespace {

using lirvo::ExportFormat;
using lirvo::ExportSettings;
using lirvo::Sequence;
using lirvo::testing::ExportTest;
using lirvo::testing::numbersIn;
using lirvo::testing::readText;
using lirvo::testing::runProcess;
using lirvo::testing::runPython;
using Colour = lirvo::Sequence::Colour;

// The range is half open: start 0 and end 3 export three frames. Sound is off unless asked for, so
// most picture tests run without a mix.
ExportSettings movieSettings(std::int32_t format, const std::string& path, std::int64_t start, std::int64_t end,
                             int width = 64, int height = 36, bool audio = false)
{
    ExportSettings s;
    s.format = format;
    s.path = path;
    s.width = width;
    s.height = height;
    s.startFrame = start;
    s.endFrame = end;
    // The movie exports in these tests take their settings from here, so they cover only the route
    // without the GPU.
    s.useGpu = false;
    s.audio = audio;
    return s;
}

// Returns one key=value line per entry, without section headers. A stream that does not exist
// gives an empty string and exit code 0, which the test for silent movies relies on.
std::string probeStream(const std::string& path, const std::string& stream, const std::string& entries)
{
    const auto r = runProcess({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries", entries, "-of",
                               "default=nw=1", path});
    // EXPECT rather than ASSERT, because ASSERT returns without a value and does not compile in a
    // function that returns a string.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

TEST(MovieOptions, FormatAndSequenceColourChooseContainerCodecDepthAndTransfer)
{
    struct Case {
        std::int32_t format;
        Colour colour;
        bool highPrecision;
        int container, codec, depth, transfer;
    };
    // The container is 1 for formats 0 and 2, the .mp4 ones, and 0 otherwise. An HDR colour raises
    // the depth to 10 and turns H.264 into codec 1, but keeps the container and the ProRes codecs:
    // format 0 with pq gives 1, 1, 10, 2. High precision alone lifts only the ProRes formats to 10
    // bits; format 0 stays at 8. Formats 12 and -1 get the same options as format 1.
    const Case cases[] = {
        {0, Colour::sdr, false, 1, 0, 8, 0},  {1, Colour::sdr, false, 0, 0, 8, 0},  {2, Colour::sdr, false, 1, 1, 8, 0},
        {3, Colour::sdr, false, 0, 2, 8, 0},  {4, Colour::sdr, false, 0, 3, 8, 0},  {5, Colour::sdr, false, 0, 1, 10, 0},
        {3, Colour::sdr, true, 0, 2, 10, 0},  {4, Colour::sdr, true, 0, 3, 10, 0},  {0, Colour::sdr, true, 1, 0, 8, 0},
        {0, Colour::pq, false, 1, 1, 10, 2},  {1, Colour::hlg, false, 0, 1, 10, 1}, {3, Colour::hlg, false, 0, 2, 10, 1},
        {4, Colour::pq, false, 0, 3, 10, 2},  {5, Colour::hlg, false, 0, 1, 10, 1}, {5, Colour::pq, true, 0, 1, 10, 2},
        {2, Colour::hlg, false, 1, 1, 10, 1}, {12, Colour::sdr, false, 0, 0, 8, 0}, {-1, Colour::sdr, false, 0, 0, 8, 0},
    };
    for (const Case& c : cases) {
        Sequence s;
        s.colour = c.colour;
        s.highPrecision = c.highPrecision;
        ExportSettings settings;
        settings.format = c.format;
        settings.videoBitrate = 5e6;
        settings.audioBitrate = 192000;
        // Tied to the format so that both sound modes occur in the table: rows with format 0
        // expect 2, the others 1.
        settings.audio = c.format != 0;
        const auto o = lirvo::export_detail::movieOptionsFor(settings, s);
        SCOPED_TRACE(testing::Message() << "format " << c.format << " colour " << int(c.colour) << " hp " << c.highPrecision);
        EXPECT_EQ(o.container, c.container);
        EXPECT_EQ(o.codec, c.codec);
        EXPECT_EQ(o.bitDepth, c.depth);
        EXPECT_EQ(o.hdrTransfer, c.transfer);
        EXPECT_EQ(o.soundMode, settings.audio ? 1 : 2);
        EXPECT_EQ(o.videoBitRate, 5e6);
        EXPECT_EQ(o.audioBitRate, 192000);
    }
}

class MovieExport : public ExportTest {
protected:
    void SetUp() override
    {
        if (!pelorin::isMovieWriterAvailable())
            GTEST_SKIP() << "no FFmpeg here";
        const char* old = std::getenv("TMPDIR");
        // Copied before the setenv below can invalidate the pointer. An empty optional records
        // that the variable was not set, as opposed to set but empty.
        oldTmpdir = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
        // The export puts its sound mix under TMPDIR, so tests can list this folder afterwards and
        // expect it to be empty.
        setenv("TMPDIR", tmp.path().c_str(), 1);
    }
    void TearDown() override
    {
        if (oldTmpdir)
            setenv("TMPDIR", oldTmpdir->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    // A sequence with a still of ffmpeg's test picture over flat colours.
    Sequence photoSequence(int width, int height, std::int64_t frames)
    {
        // Softened as a photograph is: the test pattern's hard colour edges are beyond what 4:2:2 chroma
        // can carry at the ProRes bound.
        const std::string photo = logFolder.file("photo.png").getPath();
        // The command runs inside EXPECT_EQ, since a fatal ASSERT cannot be used in a function
        // that returns a Sequence.
        EXPECT_EQ(runProcess({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                              fmt::format("testsrc2=size={}x{},gblur=sigma=1.5", width, height), "-frames:v", "1", photo})
                      .exitCode,
                  0);
        std::string error;
        // The pool returns a positive id on success; the clip refers to the picture by that id, so
        // the pool must outlive exports of this sequence.
        const int media = pool.importFile(pelorin::File(photo), error);
        EXPECT_GT(media, 0) << error;
        Sequence s = flatSequence(width, height, 25.0, frames);
        lirvo::Clip still = s.newClip(lirvo::ClipKind::video);
        still.media = media;
        // As long as the sequence, so that the picture covers every exported frame.
        still.dur = frames;
        s.addTrack(lirvo::TrackType::video);
        // The added track becomes index 1, above the flat colours on track 0.
        s.video[1].clips = {still};
        return s;
    }

    lirvo::testing::ScratchFolder tmp; // the export's temporary folder
    std::optional<std::string> oldTmpdir;
};

TEST_F(MovieExport, FfprobeReadsTheCodecTagContainerAndColourOfEachFormat)
{
    struct Expect {
        const char* codec;
        const char* tag;
        const char* brand;
    };
    // Indexed by format number, 0 to 5. A major brand is four characters long, hence the two
    // spaces after "qt".
    const Expect byFormat[] = {
        {"h264", "avc1", "isom"}, {"h264", "avc1", "qt  "}, {"hevc", "hvc1", "isom"},
        {"prores", "apcn", "qt  "}, {"prores", "ap4h", "qt  "}, {"hevc", "hvc1", "qt  "},
    };
    // Indexed by the numeric value of Colour, so the order must stay sdr, hlg, pq as in the enum.
    const char* transfers[] = {"bt709", "arib-std-b67", "smpte2084"};
    for (std::int32_t format = 0; format < 6; ++format)
        for (const Colour colour : {Colour::sdr, Colour::hlg, Colour::pq})
            for (const bool highPrecision : {false, true}) {
                Sequence s = flatSequence(64, 36, 25.0, 3);
                s.colour = colour;
                s.highPrecision = highPrecision;
                // Formats with the same extension share one path, so most of these 36 exports also
                // replace a finished movie from an earlier round.
                const std::string path = folder.file("m." + lirvo::exportFormatExtension(format)).getPath();
                SCOPED_TRACE(testing::Message() << "format " << format << " colour " << int(colour) << " hp " << highPrecision);
                ASSERT_EQ(run(s, movieSettings(format, path, 0, 3))->done, "");
                const bool hdr = colour != Colour::sdr;
                const bool prores = format == 3 || format == 4;
                Expect e = byFormat[format];
                // An HDR sequence turns the H.264 formats into HEVC but leaves the container
                // alone: format 0 with pq is expected as hevc, hvc1, isom.
                if (hdr && !prores)
                    e = {"hevc", "hvc1", e.brand};
                // highPrecision is missing here on purpose of the probe: ProRes reads as 10 bits
                // or more whatever depth was asked for, and the other SDR formats do not change
                // with it.
                const bool tenBits = prores || hdr || format == 5;
                const std::string pixFmt = format == 4   ? "yuva444p12le" // as the decoder gives it
                                           : format == 3 ? "yuv422p10le"
                                           : tenBits     ? "yuv420p10le"
                                                         : "yuv420p";
                const std::string v = probeStream(path, "v:0",
                                                  "stream=codec_name,codec_tag_string,pix_fmt,color_transfer,color_primaries,color_space");
                EXPECT_NE(v.find(std::string("codec_name=") + e.codec + "\n"), std::string::npos) << v;
                EXPECT_NE(v.find(std::string("codec_tag_string=") + e.tag + "\n"), std::string::npos) << v;
                // The line break ends the match. Without it, "pix_fmt=yuv420p" would also be found
                // in "pix_fmt=yuv420p10le" and an unexpected 10-bit file would pass.
                EXPECT_NE(v.find("pix_fmt=" + pixFmt + "\n"), std::string::npos) << v;
                EXPECT_NE(v.find(std::string("color_transfer=") + transfers[int(colour)] + "\n"), std::string::npos) << v;
                EXPECT_NE(v.find(hdr ? "color_primaries=bt2020\n" : "color_primaries=bt709\n"), std::string::npos) << v;
                EXPECT_NE(v.find(hdr ? "color_space=bt2020nc\n" : "color_space=bt709\n"), std::string::npos) << v;
                const auto brand = runProcess({"ffprobe", "-v", "error", "-show_entries", "format_tags=major_brand", "-of",
                                               "default=nw=1:nk=1", path});
                EXPECT_EQ(brand.out, std::string(e.brand) + "\n");
            }
    // An unknown format is an H.264 movie in MOV.
    const std::string path = folder.file("twelve.mov").getPath();
    ASSERT_EQ(run(flatSequence(64, 36, 25.0, 3), movieSettings(12, path, 0, 3))->done, "");
    EXPECT_NE(probeStream(path, "v:0", "stream=codec_name").find("h264"), std::string::npos);
    EXPECT_EQ(runProcess({"ffprobe", "-v", "error", "-show_entries", "format_tags=major_brand", "-of", "default=nw=1:nk=1", path}).out, "qt  \n");
}

TEST_F(MovieExport, FrameCountFollowsTheRangeDuration)
{
    struct Case {
        double fps;
        std::int64_t start, end;
    };
    // These give 1, 13, 31 and 61 frames. Two ranges start after frame 0, so a count taken from
    // the end frame alone would be wrong.
    for (const Case c : {Case{25.0, 0, 1}, Case{25.0, 7, 20}, Case{30000.0 / 1001.0, 0, 31}, Case{60.0, 3, 64}}) {
        Sequence s = flatSequence(64, 36, c.fps, c.end);
        const std::string path = folder.file("count.mp4").getPath();
        ASSERT_EQ(run(s, movieSettings(0, path, c.start, c.end))->done, "");
        // With -count_frames ffprobe decodes the stream and counts what comes out, instead of
        // trusting the number in the container.
        const auto r = runProcess({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                   "stream=nb_read_frames", "-of", "default=nw=1:nk=1", path});
        const double duration = double(c.end - c.start) / c.fps;
        // Dividing by the rate and multiplying again can land just above a whole number. For 31
        // frames at 30000/1001 a result of 31.000000000000004 would round up to 32; less 1e-6 it
        // gives 31. The lower bound is one frame.
        const auto expected = std::max<std::int64_t>(1, std::int64_t(std::ceil(duration * c.fps - 1e-6)));
        EXPECT_EQ(r.out, std::to_string(expected) + "\n") << c.fps << " " << c.start << ".." << c.end;
    }
}

// A click at 1.000 s under the one white frame: both decode at 1.000 s.
TEST_F(MovieExport, SoundIsAacStereoAndInSyncWithThePicture)
{
    const std::string click = folder.file("click.wav").getPath();
    // Sample 48000 at 48 kHz lies at exactly 1.000 s. The file has 96000 samples, 2 s, which is
    // the length of the 50 frames at 25 fps.
    const auto made = runPython("import numpy as np, soundfile as sf\nx = np.zeros((96000, 2))\nx[48000] = 0.9\nsf.write('" +
                                click + "', x, 48000, subtype='PCM_24')");
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const int media = importAndDecode(click);
    Sequence s = flatSequence(320, 180, 25.0, 50, 1);
    // Frame 25 at 25 fps starts at 1.000 s, the moment of the click. The clip that starts there
    // turns white and the others black.
    for (auto& c : s.video[0].clips)
        c.colour = c.start == 25 ? 0xFFFFFFFF : 0xFF000000;
    lirvo::Clip sound = s.newClip(lirvo::ClipKind::audio);
    sound.media = media;
    sound.dur = 50;
    s.audio[0].clips = {sound};

    const std::string path = folder.file("sync.mp4").getPath();
    auto outcome = run(s, movieSettings(0, path, 0, 50, 320, 180, true));
    ASSERT_EQ(outcome->done, "");
    // Mixing comes before the first picture and is reported at 0.0; the last report must reach
    // exactly 1.0 with the full frame count.
    EXPECT_EQ(outcome->progress.front(), (std::pair<double, std::string>{0.0, "Mixing audio..."}));
    EXPECT_EQ(outcome->progress.back(), (std::pair<double, std::string>{1.0, "Frame 50 / 50"}));
    const std::string a = probeStream(path, "a:0", "stream=codec_name,channels");
    EXPECT_EQ(a, "codec_name=aac\nchannels=2\n");

    const auto clickTime = runPython(R"(
import subprocess, numpy as np
raw = subprocess.run(['ffmpeg', '-v', 'error', '-i', ')" + path + R"(', '-f', 'f32le', '-ac', '1', '-ar', '48000', '-'],
                     capture_output=True, check=True).stdout
x = np.abs(np.frombuffer(raw, dtype=np.float32))
print(np.argmax(x) / 48000)
)");
    ASSERT_EQ(clickTime.exitCode, 0) << clickTime.err;
    // The tolerance is 48 samples. AAC encoders put priming samples ahead of the sound, often 1024
    // or about 21 ms, so a file that does not make up for them fails here. Silence fails too, as
    // its loudest sample is found at 0.
    EXPECT_NEAR(numbersIn(clickTime.out).at(0), 1.0, 0.001);

    const auto white = runPython(R"(
import subprocess, numpy as np
raw = subprocess.run(['ffmpeg', '-v', 'error', '-i', ')" + path + R"(', '-f', 'rawvideo', '-pix_fmt', 'gray', '-'],
                     capture_output=True, check=True).stdout
frames = np.frombuffer(raw, dtype=np.uint8).reshape(-1, 180 * 320).mean(axis=1)
times = subprocess.run(['ffprobe', '-v', 'error', '-select_streams', 'v:0', '-show_entries', 'frame=pts_time',
                        '-of', 'csv=p=0', ')" + path + R"('], capture_output=True, check=True, text=True).stdout.split()
bright = [i for i, m in enumerate(frames) if m > 128]
print(len(bright), float(times[bright[0]]))
)");
    // If no frame is bright, bright[0] raises in Python and the exit code reports it before any
    // number is read.
    ASSERT_EQ(white.exitCode, 0) << white.err;
    const auto numbers = numbersIn(white.out);
    ASSERT_EQ(numbers.size(), 2u) << white.out;
    // Exactly one frame may be bright: a white frame shown twice would keep the right start time
    // and be noticed only by this count.
    EXPECT_EQ(numbers[0], 1);
    EXPECT_NEAR(numbers[1], 1.0, 1e-6);
    EXPECT_TRUE(entries(tmp.path()).empty()) << "the mix folder is gone";
}

// Against the composited frames: H.264 and HEVC at 35 dB, ProRes 4444 at 45 dB. ProRes 422 halves the
// chroma: on this picture ffmpeg's own encoder reaches about 45.7 dB and the movie writer's BT.709 4:2:2
// conversion about 43.5, so it is held to within 2.5 dB of ffmpeg's encode of the same frames.
TEST_F(MovieExport, PicturesStayCloseToTheCompositedFrames)
{
    const Sequence s = photoSequence(320, 180, 6);
    struct Case {
        std::int32_t format;
        double minimumPsnr; // 0: against ffmpeg's own ProRes 422 encode
    };
    std::string reference;
    // The reference is composited directly, with no encoder in between, and packed as 3 bytes per
    // pixel: 320 x 180 x 3 = 172,800 bytes per frame, in the rgb24 layout that ffmpeg decodes to
    // below.
    for (int f = 0; f < 6; ++f)
        reference += rgbBytes(composite(s, f, 320, 180));
    // 35 dB allows a root mean square error of about 4.5 levels out of 255, and 45 dB about 1.4.
    for (const Case c : {Case{0, 35.0}, Case{2, 35.0}, Case{3, 0.0}, Case{4, 45.0}}) {
        const std::string path = folder.file("psnr." + lirvo::exportFormatExtension(c.format)).getPath();
        ASSERT_EQ(run(s, movieSettings(c.format, path, 0, 6, 320, 180))->done, "");
        const std::string own = logFolder.file("ffmpeg-own.mov").getPath();
        // The frames arrive on stdin and are used twice: as the reference for both measurements
        // and as the input of ffmpeg's own ProRes encode. Three numbers come back: whether the
        // sizes agree, the export's PSNR and the PSNR of that encode.
        const auto r = runPython(R"(
import sys, subprocess, numpy as np
ref = np.frombuffer(sys.stdin.buffer.read(), dtype=np.uint8)
def decoded(path):
    raw = subprocess.run(['ffmpeg', '-v', 'error', '-i', path, '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'],
                         capture_output=True, check=True).stdout
    return np.frombuffer(raw, dtype=np.uint8)
def psnr(got):
    return 10 * np.log10(255**2 / np.mean((ref.astype(np.float64) - got[:ref.size].astype(np.float64)) ** 2))
subprocess.run(['ffmpeg', '-v', 'error', '-y', '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-s', '320x180', '-r', '25',
                '-i', '-', '-c:v', 'prores_ks', '-profile:v', '2', '-pix_fmt', 'yuv422p10le', ')" + own + R"('],
               input=ref.tobytes(), check=True)
got = decoded(')" + path + R"(')
print(int(got.size == ref.size), psnr(got), psnr(decoded(')" + own + R"(')))
)", reference);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto numbers = numbersIn(r.out);
        ASSERT_EQ(numbers.size(), 3u) << r.out;
        // The comparison cuts the decoded bytes to the reference's length, so surplus frames would
        // not lower the PSNR; this check catches them.
        EXPECT_EQ(numbers[0], 1) << "frame count";
        // For format 3 the bar moves with the installed ffmpeg: if its own encode reaches 45.7 dB,
        // the export needs 43.2.
        EXPECT_GE(numbers[1], c.minimumPsnr > 0 ? c.minimumPsnr : numbers[2] - 2.5) << "format " << c.format;
    }
}

TEST_F(MovieExport, WithoutAudioThereIsNoMixNoSoundStreamAndNoMixingReport)
{
    const Sequence s = flatSequence(64, 36, 25.0, 10);
    const std::string path = folder.file("silent.mp4").getPath();
    auto outcome = run(s, movieSettings(0, path, 0, 10));
    ASSERT_EQ(outcome->done, "");
    for (const auto& [x, text] : outcome->progress)
        EXPECT_NE(text, "Mixing audio...");
    // Selecting "a" matches any sound stream, so an empty answer means the file has none.
    EXPECT_EQ(probeStream(path, "a", "stream=codec_name"), "");
    EXPECT_TRUE(entries(tmp.path()).empty());
}

// A movie already at the path, and its caption file, survive every way an export can fail, and nothing
// is left in the output folder or the temporary folder.
TEST_F(MovieExport, FailedOrCancelledExportKeepsTheFilesThatWereThere)
{
    // 400 frames leave time to cancel while the encoder is still at work, and 16 s of sound cannot
    // fit on the 16 KiB disk used below.
    Sequence s = flatSequence(64, 36, 25.0, 400);
    s.captions = {{0, 20, "Keep me"}};
    const std::string path = folder.file("keep.mp4").getPath();
    const std::string srt = folder.file("keep.srt").getPath();
    std::ofstream(path, std::ios::binary) << "an older movie";
    std::ofstream(srt, std::ios::binary) << "older captions";
    // The folder listing matters as much as the contents: a partial movie under another name would
    // leave both old files intact but appear as an extra entry.
    const auto check = [&](const std::string& when) {
        EXPECT_EQ(readText(pelorin::File(path)), "an older movie") << when;
        EXPECT_EQ(readText(pelorin::File(srt)), "older captions") << when;
        EXPECT_EQ(entries(folder.path()), (std::vector<std::string>{"keep.mp4", "keep.srt"})) << when;
        EXPECT_TRUE(entries(tmp.path()).empty()) << when;
    };
    ExportSettings settings = movieSettings(0, path, 0, 400, 64, 36, true);
    // With sidecar captions the export has a second file to write, keep.srt next to the movie, so
    // a failed run must spare that one as well.
    settings.captions = std::int32_t(lirvo::CaptionsMode::sidecar);

    // Cancelled while mixing (before the first report arrives) and while encoding.
    job->start(s, sequences, settings, {}, {});
    // Follows start directly, before the event loop has run. No callbacks were passed, so the end
    // is seen by polling isBusy while pumping events.
    job->cancel();
    ASSERT_TRUE(pumpUntil([&] { return !job->isBusy(); }));
    check("cancelled at once");
    // Cancels from inside the progress callback once past 5 percent. Reports that still arrive
    // call cancel again, so repeated calls must do no harm.
    auto encoding = run(s, settings, [this](double x, const std::string&) {
        if (x > 0.05)
            job->cancel();
    });
    EXPECT_EQ(encoding->done, lirvo::tr("Cancelled"));
    check("cancelled while encoding");

    const std::filesystem::path mounts = logFolder.path(); // outside both folders that are checked
    lirvo::testing::SmallTmpfs fullTemp(mounts / "temp", "16k");
    // Mounting needs rights that not every machine grants. The two cancel cases above have already
    // been checked by then.
    if (!fullTemp.mounted())
        GTEST_SKIP() << "no tmpfs can be mounted here";
    // The mix cannot be written: the temporary folder is on a full disk.
    setenv("TMPDIR", (mounts / "temp").c_str(), 1);
    auto mixFailed = run(s, settings);
    // value_or makes a missing result look like success, so the check passes only if the export
    // ended and gave a reason.
    EXPECT_NE(mixFailed->done.value_or(""), "");
    EXPECT_TRUE(entries(mounts / "temp").empty());
    // Set back before the check, and needed for the next case: there the mix must succeed so that
    // only the movie's own disk is full.
    setenv("TMPDIR", tmp.path().c_str(), 1);
    check("mix failed");

    // The movie cannot be written: its own folder is on a full disk.
    const std::filesystem::path fullOut = mounts / "out";
    lirvo::testing::SmallTmpfs fullOutput(fullOut, "16k");
    const std::string moviePath = (fullOut / "keep.mp4").string();
    std::ofstream(moviePath, std::ios::binary) << "an older movie";
    // A detailed picture instead of flat colours, which could compress so well that the movie fits
    // into 16 KiB and the export succeeds.
    const Sequence photo = photoSequence(320, 180, 50);
    auto encodeFailed = run(photo, movieSettings(0, moviePath, 0, 50, 320, 180, true));
    EXPECT_NE(encodeFailed->done.value_or(""), "");
    EXPECT_EQ(readText(pelorin::File(moviePath)), "an older movie");
    // The unfinished movie must be removed from the full disk too, leaving only the old file.
    EXPECT_EQ(entries(fullOut), std::vector<std::string>{"keep.mp4"});
    EXPECT_TRUE(entries(tmp.path()).empty());
    check("movie failed");
}

// Destroyed at frame 5 of a ProRes export: the job waits for the encoder, so nothing renders from the
// pool once both are gone (AddressSanitizer would see it).
TEST_F(MovieExport, DestroyedDuringEncodingWaitsUntilTheEncoderIsDone)
{
    // The test owns its pool and job, apart from the fixture's, so that it can destroy them in the
    // middle of an export.
    auto localPool = std::make_unique<lirvo::MediaPool>();
    auto localJob = std::make_unique<lirvo::ExportJob>(*localPool);
    // Far more frames than the five waited for, so that the encoder is still busy when the job is
    // destroyed.
    const Sequence s = flatSequence(320, 180, 25.0, 500);
    bool atFive = false;
    localJob->start(s, sequences, movieSettings(3, folder.file("pr.mov").getPath(), 0, 500, 320, 180), [&](double, const std::string& text) {
        if (text == "Frame 5 / 500")
            atFive = true;
    }, {});
    ASSERT_TRUE(pumpUntil([&] { return atFive; }));
    // The job goes first because it was built on a reference to the pool; its destructor has to
    // wait for the encoder while the pool still exists.
    localJob.reset();
    localPool.reset();
    // Runs events that were queued before the destruction; a callback still bound to the job would
    // be called here.
    pump();
    // Gives a thread that wrongly survived the job time to touch the destroyed pool.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(entries(folder.path()), std::vector<std::string>{});
}

// A process without FFmpeg: the movie export ends with the writer's text, costs no file and leaves
// no mix behind.
class NoFfmpegExport : public ExportTest {};

// Built on ExportTest directly, since the MovieExport fixture skips its tests when FFmpeg is
// absent, which is the very state needed here.
TEST_F(NoFfmpegExport, MovieEndsWithTheWritersTextAndKeepsTheOldFile)
{
    // The rest runs only in the child. The libraries in use and TMPDIR belong to the whole
    // process, so changing them here cannot disturb other tests, and nothing has to be put back.
    if (!lirvo::testing::inFreshChild("LIRVO_EXPORT_NO_FFMPEG_CHILD"))
        return;
    // Names a library that does not exist in the scratch folder, so loading fails even on a
    // machine with FFmpeg installed.
    pelorin::ffmpeg::useLibrariesForTesting(folder.path().string(), {"liblirvo-no-such-library.so.0"});
    ASSERT_FALSE(pelorin::isMovieWriterAvailable());
    EXPECT_EQ(lirvo::exportFormatChoices(pelorin::isMovieWriterAvailable()), (std::vector<std::int32_t>{6, 7, 8}));
    lirvo::testing::ScratchFolder tmp;
    setenv("TMPDIR", tmp.path().c_str(), 1);
    const std::string path = folder.file("old.mp4").getPath();
    std::ofstream(path, std::ios::binary) << "an older movie";
    // Sound is switched on so that the temporary folder is put to the test as well: no mix may
    // remain there after the failure.
    auto outcome = run(flatSequence(64, 36, 25.0, 10), movieSettings(0, path, 0, 10, 64, 36, true));
    EXPECT_EQ(outcome->done, "Encoding video is not supported on this platform yet");
    EXPECT_EQ(readText(pelorin::File(path)), "an older movie");
    EXPECT_EQ(entries(folder.path()), std::vector<std::string>{"old.mp4"});
    EXPECT_TRUE(entries(tmp.path()).empty());
}

} // namespace
