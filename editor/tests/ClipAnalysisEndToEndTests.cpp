// The analyses through the editor on movies and sound made by ffmpeg and python, with the real readers
// and analyses, judged by numpy and ffmpeg.
#include "editor/tests/EditorFixture.h"

#include "audio/Mixdown.h"
#include "model/catalogue/EffectCatalogue.h"
#include "render/CpuCompositor.h"
#include "render/Mask.h"
#include "render/Stabilizer.h"
#include "testsupport/Process.h"
#include "testsupport/SyncSounds.h"
#include "testsupport/TestPaths.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace lirvo::test {
namespace {

using lirvo::testing::runProcess;

// Shared ground for tests that need real media: make() has ffmpeg write a file, import() brings it
// into the editor, place() puts it on a track, and runJobs() lets the background analyses finish.
// The order matters, since place() needs the id from import() and results can be read only after
// runJobs().
class EndToEndTest : public EditorTest {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp at once, so neither the base fixture nor the sequence
        // settings below are set up, and GoogleTest then leaves out the test body.
        if (!lirvo::testing::programAvailable("ffmpeg"))
            GTEST_SKIP() << "ffmpeg is not installed";
        EditorTest::SetUp();
        // The expected frame numbers in the tests rest on 25 frames a second. A test that needs
        // another picture size sets the sequence again before it imports anything.
        editor->setSequenceSettings("Sequence 01", 320, 240, 25.0);
    }
    // The output path is added last, where ffmpeg expects it, so the arguments hold the inputs and
    // then the options of the output. The path is returned even when ffmpeg fails. The check is an
    // EXPECT because the ASSERT macros cannot be used in a function that returns a value.
    std::string make(const std::string& name, const std::vector<std::string>& arguments)
    {
        const std::string path = folder.file(name).getPath();
        // With -y ffmpeg overwrites an existing file instead of asking, which would stall a test
        // that has nobody to answer. Only errors are logged, so made.err is short enough to serve
        // as the failure message.
        std::vector<std::string> argv{"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        argv.push_back(path);
        const auto made = runProcess(argv);
        EXPECT_EQ(made.exitCode, 0) << made.err;
        return path;
    }
    // Returns the id of the last entry in the pool's list, which is why media are imported one at
    // a time. Pass waitForSound when the test goes on to measure or compare the audio.
    std::int32_t import(const std::string& path, bool waitForSound = false)
    {
        EXPECT_TRUE(editor->importMedia({pelorin::File(path)}).empty()) << path;
        drain();
        const std::int32_t id = editor->mediaPool.list().back().id;
        // Drains until the pool has the decoded sound, for at most 4000 rounds of 5 ms, so at
        // least 20 seconds before giving up. Without waitForSound the loop does not run at all.
        // Running out of rounds is not reported here and shows up in the later checks of the test.
        for (int i = 0; waitForSound && i < 4000 && !editor->mediaPool.audio(id); ++i) {
            drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return id;
    }
    // Places a medium's picture or its sound, never both: the track number goes to the chosen kind
    // and the other gets -1. The in point is in seconds while the position is in frames. Returns
    // the first new clip's id, or 0 after a recorded failure when nothing was placed.
    std::int32_t place(std::int32_t media, std::int64_t frame, double in, bool video, std::int32_t track = 0)
    {
        const auto ids = editor->placeMedia(media, in, -1, frame, video ? track : -1, video ? -1 : track, true, !video,
                                            video);
        EXPECT_FALSE(ids.empty());
        return ids.empty() ? 0 : ids.front();
    }
    // Ticks until every analysis job has been taken over.
    void runJobs()
    {
        // The limit is real time from a steady clock, so a job that hangs fails the check below
        // after 120 seconds instead of blocking the run. The editor's own time is the fixture's
        // now, moved on by 0.02 with each tick.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!editor->analysisJobs.empty() && std::chrono::steady_clock::now() < until) {
            now += 0.02;
            tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_TRUE(editor->analysisJobs.empty());
    }
};

TEST_F(EndToEndTest, CutAtSceneChangesSplitsWhereTheShotsChangeAndUndoesAsOne)
{
    // Three shots of two seconds each, so the picture changes at 2 s and 4 s. The mandelbrot
    // source has no end of its own and must be trimmed before the concat.
    const std::string movie = make(
        "shots.mp4", {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2", "-f", "lavfi", "-i",
                      "color=c=0x2050e0:size=320x240:rate=25:duration=2", "-f", "lavfi", "-i",
                      "mandelbrot=size=320x240:rate=25", "-filter_complex",
                      "[2]trim=duration=2[m];[0][1][m]concat=n=3:v=1:a=0", "-c:v", "libx264", "-pix_fmt", "yuv420p"});
    const std::int32_t media = import(movie);
    const std::int32_t clip = place(media, 100, 0.5, true);
    ASSERT_TRUE(editor->detectSceneEdits(clip, Editor::SceneAction::cut));
    runJobs();
    std::vector<std::int64_t> starts;
    for (const Clip& piece : editor->sequence.video[0].clips)
        starts.push_back(piece.start);
    // The clip starts at frame 100 from 0.5 s into the movie, so the changes lie 1.5 s and 3.5 s
    // into it. That is 37.5 and 87.5 frames, rounded up to 38 and 88, hence cuts at 138 and 188.
    EXPECT_EQ(starts, (std::vector<std::int64_t>{100, 138, 188}));
    EXPECT_EQ(editor->analysisMessage, "Scene Edit Detection: 2 scene changes");
    editor->undo();
    // One undo must join all three pieces again. The marker run below needs this too, as it
    // analyses the same clip id over its whole length.
    EXPECT_EQ(editor->sequence.video[0].clips.size(), 1u);

    ASSERT_TRUE(editor->detectSceneEdits(clip, Editor::SceneAction::addMarkers));
    runJobs();
    ASSERT_EQ(editor->sequence.markers.size(), 2u);
    // The numbering counts shots, not changes: the first shot gets no marker, so the first change
    // opens scene 2.
    EXPECT_EQ(editor->sequence.markers[0].name, "Scene 2");
    EXPECT_EQ(editor->sequence.markers[1].name, "Scene 3");
}

TEST_F(EndToEndTest, TheStabiliserMeasuresTheFootageWhenItsEffectIsAdded)
{
    // A 320 x 240 window drifts over a larger 480 x 360 picture, which gives camera-like motion.
    // Its corner stays within 10 to 70 across and 10 to 50 down, inside the 160 and 120 pixels of
    // room, so the crop never meets an edge.
    const std::string movie = make("pan.mp4", {"-f", "lavfi", "-i", "testsrc=size=480x360:rate=25:duration=2",
                                               "-vf", "crop=320:240:'40+30*sin(t*3)':'30+20*cos(t*2)'", "-c:v",
                                               "libx264", "-pix_fmt", "yuv420p"});
    const std::int32_t clip = place(import(movie), 0, 0.0, true);
    editor->addEffect(clip, EffectType::stabilizer);
    // Read before any tick of this test: a progress of zero or more shows that adding the effect
    // started the analysis by itself.
    EXPECT_GE(editor->stabilizerProgress(clip), 0.0f);
    runJobs();
    EXPECT_EQ(lastStep(), "Analyze Veltra Stabilizer");
    EXPECT_TRUE(hasStabilizerData(*editor->sequence.findClip(clip)->findEffect(EffectType::stabilizer)));
}

// A patch of seeded noise moving 3 px a frame to the right over flat grey: the mask on it follows.
TEST_F(EndToEndTest, ATrackedMaskFollowsAMovingPatch)
{
    const std::string raw = folder.file("patch.rgb").getPath();
    const auto drawn = runProcess(
        {lirvo::testing::python3(), "-c",
         "import sys, numpy as np\n"
         "rng=np.random.default_rng(5); patch=rng.integers(0,256,(48,48,3),dtype=np.uint8)\n"
         "out=open(sys.argv[1],'wb')\n"
         "for f in range(40):\n"
         "  frame=np.full((240,320,3),128,np.uint8); x=60+3*f; frame[96:144,x:x+48]=patch; out.write(frame.tobytes())\n",
         raw});
    ASSERT_EQ(drawn.exitCode, 0) << drawn.err;
    // The low crf keeps the noise close to the original. Noise is costly to encode, and a coarser
    // setting would smear the very detail that the tracker has to follow.
    const std::string movie = make("patch.mp4", {"-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "320x240", "-r", "25",
                                                 "-i", raw, "-c:v", "libx264", "-crf", "8", "-pix_fmt", "yuv420p"});
    const std::int32_t clip = place(import(movie), 0, 0.0, true);
    // The returned number is an index into the clip's effects, not an id. It stays usable below
    // because nothing is added to or removed from that list in between.
    const std::int32_t mask = editor->addMask(clip, 0, {}, -1);
    ASSERT_GE(mask, 0);
    // Over the patch at frame 0: its centre (84, 120) is (-76, 0) from the picture's centre.
    editor->perform("Place", [&](Sequence& s) {
        auto& params = s.findClip(clip)->effects[std::size_t(mask)].params;
        params[maskparam::centreX].value = -76;
        params[maskparam::centreY].value = 0;
        // At 44 the mask is a little smaller than the 48 pixel patch, so it covers moving noise
        // and none of the still grey around it.
        params[maskparam::width].value = 44;
        params[maskparam::height].value = 44;
    });
    // The mask was placed for the patch as it is at frame 0, so the playhead has to stand there
    // when tracking begins.
    editor->setPlayhead(0);
    editor->trackMask(clip, mask, true);
    ASSERT_GE(editor->maskTrackingProgress(clip), 0.0);
    runJobs();
    EXPECT_EQ(lastStep(), "Track Mask");
    const Effect& tracked = editor->sequence.findClip(clip)->effects[std::size_t(mask)];
    ASSERT_TRUE(tracked.params[maskparam::centreX].animated());
    for (std::int64_t f = 0; f < 39; ++f) {
        // The patch moves 3 pixels a frame, so at frame 10 the centre should be at -76 + 30 = -46
        // and at frame 38 at 38. The vertical position must hold still within the same 1.5 pixels.
        EXPECT_NEAR(tracked.params[maskparam::centreX].valueAt(f), -76.0 + 3.0 * double(f), 1.5) << f;
        EXPECT_NEAR(tracked.params[maskparam::centreY].valueAt(f), 0.0, 1.5) << f;
    }
    // The largest turn and the largest departure from 100 percent serve only as failure messages.
    // The checks themselves demand no keyframes at all: a patch that merely slides must not leave
    // jitter on rotation or scale.
    double turn = 0.0, grow = 0.0;
    for (std::int64_t f = 0; f < 39; ++f) {
        turn = std::max(turn, std::abs(tracked.params[maskparam::rotation].valueAt(f)));
        grow = std::max(grow, std::abs(tracked.params[maskparam::scale].valueAt(f) - 100.0));
    }
    EXPECT_FALSE(tracked.params[maskparam::rotation].animated()) << turn;
    EXPECT_FALSE(tracked.params[maskparam::scale].animated()) << grow;
}

// A white disc crossing a black 640 x 360 frame; the 9:16 copy pans to keep it in the middle.
TEST_F(EndToEndTest, AutoReframeKeepsAMovingDiscNearTheMiddle)
{
    // Replaces the 320 x 240 of the fixture before the import, so the sequence has the size of the
    // movie and disc positions need no scaling.
    editor->setSequenceSettings("Sequence 01", 640, 360, 25.0);
    const std::string raw = folder.file("disc.rgb").getPath();
    const auto drawn = runProcess(
        {lirvo::testing::python3(), "-c",
         "import sys, numpy as np\n"
         "out=open(sys.argv[1],'wb'); yy,xx=np.mgrid[0:360,0:640]\n"
         "for f in range(100):\n"
         "  cx=200+240*f/99; frame=np.zeros((360,640,3),np.uint8)\n"
         "  frame[(xx-cx)**2+(yy-180)**2<30**2]=255; out.write(frame.tobytes())\n",
         raw});
    ASSERT_EQ(drawn.exitCode, 0) << drawn.err;
    const std::string movie = make("disc.mp4", {"-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "640x360", "-r", "25",
                                                "-i", raw, "-c:v", "libx264", "-crf", "12", "-pix_fmt", "yuv420p"});
    place(import(movie), 0, 0.0, true);
    ASSERT_TRUE(editor->autoReframe(9, 16));
    runJobs();
    EXPECT_EQ(editor->sequence.name, "Sequence 01 (9x16)");
    // The height of 360 is kept, and 360 * 9 / 16 = 202.5 becomes a width of 202.
    ASSERT_EQ(editor->sequence.width, 202);
    CpuCompositor compositor(editor->mediaPool);
    // Samples frames 5, 15 and so on to 85. The disc's centre travels from 200 to 440, while a
    // still window in the middle of the picture would show only about 219 to 421, so a copy that
    // does not pan loses the disc at the start.
    for (std::int64_t f = 5; f < 95; f += 10) {
        const pelorin::Image frame = compositor.render(editor->sequence, f, 202, 360, FrameRequest{0, 1, 0});
        ASSERT_TRUE(frame.isValid());
        double sum = 0.0, weight = 0.0;
        for (int y = 0; y < frame.getHeight(); ++y)
            for (int x = 0; x < frame.getWidth(); ++x) {
                // White on black makes any one channel a measure of brightness. Green serves as
                // the weight, and the weighted mean of x is the disc's horizontal centre.
                const double w = frame.getPixelAt(x, y).getGreen();
                sum += w * x;
                weight += w;
            }
        // Must come before the division: an all-black frame has no weight and so no centre.
        ASSERT_GT(weight, 0.0) << "the disc is out of the frame at " << f;
        // The middle of 202 pixels is 101. The 50 pixels of tolerance leave room for a smooth pan
        // that lags behind or runs ahead of the disc.
        EXPECT_NEAR(sum / weight, 101.0, 50.0) << f;
    }
}

// Mean absolute difference over red, green and blue, in steps of 0 to 255: one pixel that differs
// by 3, 6 and 0 gives 9 / 3 = 3. The second image is read at the first one's coordinates, so both
// must have the same size. An image without pixels gives 0.
double meanChannelDifference(const pelorin::Image& a, const pelorin::Image& b)
{
    double sum = 0.0;
    std::int64_t n = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x) {
            const auto p = a.getPixelAt(x, y);
            const auto q = b.getPixelAt(x, y);
            sum += std::abs(int(p.getRed()) - int(q.getRed())) + std::abs(int(p.getGreen()) - int(q.getGreen()))
                 + std::abs(int(p.getBlue()) - int(q.getBlue()));
            n += 3;
        }
    return n ? sum / static_cast<double>(n) : 0.0;
}

TEST_F(EndToEndTest, ColourMatchBringsAClipHalfWayAtLeastToTheReference)
{
    // Every colour and the line given: left to chance, this source draws other gradients on every run.
    const std::string a = make("a.mp4", {"-f", "lavfi", "-i",
                                         "gradients=size=320x240:rate=25:duration=1:n=4:c0=0x2040c0:c1=0xe0a030:"
                                         "c2=0x30c060:c3=0xa02070:x0=10:y0=20:x1=300:y1=220:seed=3",
                                         "-c:v", "libx264", "-pix_fmt", "yuv420p"});
    // The second movie is made from the first, so frame for frame the content is the same and only
    // brightness and saturation differ, apart from encoding losses.
    const std::string b = make("b.mp4", {"-i", a, "-vf", "eq=brightness=0.08:saturation=1.4", "-c:v", "libx264",
                                         "-pix_fmt", "yuv420p"});
    place(import(a), 0, 0.0, true);
    const std::int32_t matched = place(import(b), 25, 0.0, true);
    // The second clip starts at frame 25, so frame 35 shows its tenth frame, the same content as
    // the reference frame 10 set further down. The measured difference is therefore one of colour,
    // not of picture.
    editor->setPlayhead(35);
    EXPECT_FALSE(editor->colorMatchToReference()); // no reference yet
    // Over a gap the reference would be black, and the match would turn the clip black.
    editor->setReferenceFrame(5000);
    EXPECT_FALSE(editor->colorMatchToReference());
    EXPECT_EQ(editor->sequence.findClip(matched)->findEffect(EffectType::rgbCurves), nullptr);

    editor->setReferenceFrame(10);
    CpuCompositor compositor(editor->mediaPool);
    const FrameRequest request{0, 1, 0};
    const pelorin::Image reference = compositor.render(editor->sequence, 10, 384, 288, request);
    const double before = meanChannelDifference(compositor.render(editor->sequence, 35, 384, 288, request), reference);
    ASSERT_TRUE(editor->colorMatchToReference());
    EXPECT_EQ(lastStep(), "Color Match");
    const double after = meanChannelDifference(compositor.render(editor->sequence, 35, 384, 288, request), reference);
    // Compares both renderings with the same reference picture, taken before the match, so only
    // the added curves can change the result.
    EXPECT_LE(after, before / 2.0) << before << " -> " << after;
    // Again: measured without the first curves, so the same curves, and still one effect.
    const std::vector<float> first = editor->sequence.findClip(matched)->findEffect(EffectType::rgbCurves)->data;
    ASSERT_TRUE(editor->colorMatchToReference());
    const auto& effects = editor->sequence.findClip(matched)->effects;
    EXPECT_EQ(std::count_if(effects.begin(), effects.end(), [](const Effect& e) { return e.type == EffectType::rgbCurves; }), 1);
    EXPECT_EQ(editor->sequence.findClip(matched)->findEffect(EffectType::rgbCurves)->data, first);
}

// Seeded noise bursts, and the same sound 1.37 s later under noise 20 dB down.
TEST_F(EndToEndTest, SynchronizeLinesACopyUpByItsSound)
{
    const std::string original = folder.file("original.wav").getPath();
    const std::string copy = folder.file("copy.wav").getPath();
    const auto made = lirvo::testing::writeDelayedSoundCopies(original, {copy});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // Both clips start at frame 100, although the sound in the copy comes later. The sounds must
    // be loaded before they can be compared, so both imports wait for them.
    const std::int32_t a = place(import(original, true), 100, 0.0, false, 0);
    const std::int32_t b = place(import(copy, true), 100, 0.0, false, 1);
    // Starts at -1, a value the call does not give here, so the 0 expected after the refusal
    // proves that the count is written on failure too.
    std::int32_t moved = -1;
    editor->deselectAll();
    EXPECT_EQ(editor->synchronizeSelection(false, &moved), "Select at least two clips with audio on different tracks.");
    EXPECT_EQ(moved, 0);
    editor->setSelection({a, b}, false);
    EXPECT_EQ(editor->synchronizeSelection(false, &moved), "");
    EXPECT_EQ(moved, 1);
    EXPECT_EQ(lastStep(), "Synchronize");
    const double lead = static_cast<double>(editor->sequence.findClip(a)->start - editor->sequence.findClip(b)->start) / 25.0;
    // The sound comes 1.37 s later in the copy, so the copy must start that much earlier than the
    // original. That is 34.25 frames, and clips start on whole frames, so the check allows one
    // frame.
    EXPECT_NEAR(lead, 1.37, 1.0 / 25.0);

    // Merged: the same move, then one group; with no picture among them nothing is switched off.
    editor->undo();
    editor->setSelection({a, b}, false);
    EXPECT_EQ(editor->synchronizeSelection(true, &moved), "");
    EXPECT_EQ(lastStep(), "Merge Clips");
    const Clip& first = *editor->sequence.findClip(a);
    const Clip& second = *editor->sequence.findClip(b);
    EXPECT_NE(first.link, 0);
    EXPECT_EQ(first.link, second.link);
    EXPECT_TRUE(first.enabled && second.enabled);

    // Locked, the copy stays where it is and says why.
    editor->undo();
    // Set directly on the sequence, not through perform(), so the lock adds no step of its own.
    // The steps are counted only after the undo, as that changes the history.
    editor->sequence.audio[1].locked = true;
    editor->setSelection({a, b}, false);
    const std::size_t steps = editor->historyNames().size();
    const std::string note = editor->synchronizeSelection(false, &moved);
    EXPECT_NE(note.find("its track is locked\n"), std::string::npos) << note;
    EXPECT_EQ(moved, 0);
    EXPECT_EQ(editor->historyNames().size(), steps);
}

// ffmpeg's ebur128 is the judge of the loudness the editor measures and writes.
double ebur128(const std::string& path)
{
    // ffmpeg writes the filter's report to stderr, and the null output discards the sound itself.
    const auto r = runProcess({"ffmpeg", "-hide_banner", "-nostats", "-i", path, "-af", "ebur128", "-f", "null", "-"});
    // The filter also prints running values during the measurement, so the last "I:" is the one in
    // the final summary. stod skips the blanks before the number and stops at the unit. Without a
    // match the result is NAN, which fails any EXPECT_NEAR it enters.
    const auto at = r.err.rfind("I:");
    return at == std::string::npos ? NAN : std::stod(r.err.substr(at + 2));
}

TEST_F(EndToEndTest, LoudnessIsMeasuredAsEbur128MeasuresItAndNormalisingReachesTheTarget)
{
    const std::string sine = make("sine.wav", {"-f", "lavfi", "-i", "sine=frequency=997:sample_rate=48000:duration=10",
                                               // Peak -20 dBFS: -23 dBFS by the loudness standard's RMS reckoning.
                                               "-af", "volume=-1.94dB,aformat=channel_layouts=stereo"});
    const double judged = ebur128(sine);
    EXPECT_NEAR(judged, -23.0, 0.1);
    const std::int32_t clip = place(import(sine, true), 0, 0.0, false, 0);
    EXPECT_NEAR(editor->measureLoudness().integrated, judged, 0.1);

    editor->setSelection({clip}, false);
    // A target that is not a number changes no clip. The return value counts the clips that were
    // given a gain.
    EXPECT_EQ(editor->normalizeClipLoudness(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_EQ(editor->normalizeClipLoudness(-16.0), 1);
    EXPECT_EQ(lastStep(), "Normalize to -16 LUFS");
    const Effect* gain = editor->sequence.findClip(clip)->findEffect(EffectType::gain);
    ASSERT_NE(gain, nullptr);
    // The gain is the distance to the target: for a tone judged at -23 and a target of -16 it is 7
    // dB.
    EXPECT_NEAR(gain->params[0].value, -16.0 - judged, 0.1);
    EXPECT_NEAR(editor->measureLoudness().integrated, -16.0, 0.2);
    const std::string exported = folder.file("normalised.wav").getPath();
    ASSERT_EQ(mix::mixdownToWav(editor->sequence, editor->mediaPool, 0, editor->sequence.duration(), exported, nullptr,
                                nullptr, {}, 0.0, 0.0),
              "");
    // Judges the exported file with ffmpeg, so the gain has to be in the written sound and not
    // just in the editor's own measurement.
    EXPECT_NEAR(ebur128(exported), -16.0, 0.2);
    // Measured from the source, not through the gain: the same gain again.
    EXPECT_EQ(editor->normalizeClipLoudness(-16.0), 1);
    EXPECT_NEAR(editor->sequence.findClip(clip)->findEffect(EffectType::gain)->params[0].value, -16.0 - judged, 0.1);
    // A locked clip is left as it is, and nothing is recorded.
    editor->sequence.audio[0].locked = true;
    const std::size_t steps = editor->historyNames().size();
    EXPECT_EQ(editor->normalizeClipLoudness(-20.0), 0);
    // The clip is still selected, so this shows that giving it a role respects the lock as well.
    editor->setAudioRole(AudioRole::music);
    EXPECT_EQ(editor->historyNames().size(), steps);
}

// A nested sequence's sound counts in the measurement as it plays: judged against ebur128 of python's sum.
TEST_F(EndToEndTest, LoudnessOfASequenceWithANestMatchesTheSumOfItsSounds)
{
    const std::string tone = folder.file("tone.wav").getPath();
    const std::string noise = folder.file("noise.wav").getPath();
    const std::string sum = folder.file("sum.wav").getPath();
    const auto made = runProcess(
        {lirvo::testing::python3(), "-c",
         "import sys, numpy as np, soundfile as sf\n"
         "rate=48000; n=rate*8; t=np.arange(n)/rate; rng=np.random.default_rng(3)\n"
         "a=0.2*np.sin(2*np.pi*997*t); b=rng.standard_normal(n)*0.05\n"
         "sf.write(sys.argv[1], np.stack([a,a],1).astype(np.float32), rate, subtype='FLOAT')\n"
         "sf.write(sys.argv[2], np.stack([b,b],1).astype(np.float32), rate, subtype='FLOAT')\n"
         "sf.write(sys.argv[3], np.stack([a+b,a+b],1).astype(np.float32), rate, subtype='FLOAT')\n",
         tone, noise, sum});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    place(import(tone, true), 0, 0.0, false, 0);
    const std::int32_t nested = place(import(noise, true), 0, 0.0, false, 1);
    editor->setSelection({nested}, false);
    editor->nestSelection();
    bool hasNest = false;
    for (const Track& track : editor->sequence.audio)
        for (const Clip& clip : track.clips)
            hasNest = hasNest || clip.kind == ClipKind::nest;
    // Without a nest the two plain tracks would add up to the same loudness and the checks below
    // would pass without testing anything.
    ASSERT_TRUE(hasNest);
    // The peak appears in the report only when the filter is asked for it. The helper above does
    // not ask, so the file is measured once more for the integrated loudness.
    const auto r = runProcess({"ffmpeg", "-hide_banner", "-nostats", "-i", sum, "-af", "ebur128=peak=true", "-f", "null", "-"});
    const double judged = ebur128(sum);
    const auto peakAt = r.err.rfind("Peak:");
    ASSERT_NE(peakAt, std::string::npos);
    const double truePeak = std::stod(r.err.substr(peakAt + 5));
    const dsp::LoudnessResult measured = editor->measureLoudness();
    EXPECT_NEAR(measured.integrated, judged, 0.1);
    EXPECT_NEAR(measured.truePeak, truePeak, 0.3);
}

} // namespace
} // namespace lirvo::test
