// What the Vizezivev Izizo panel's buttons do to real sound, judged by ffmpeg's loudness meter: the gain
// Auto-Match writes, and the dip that Generate Keyframes puts into music under dialogue.

#include "ui/audio/VizezivevIzizoPanel.h"

#include "editor/tests/EditorFixture.h"
#include "export/ExportJob.h"
#include "model/edit/EditPlacement.h"
#include "testsupport/PollUntil.h"
#include "testsupport/Process.h"
#include "ui/widgets/rows/ButtonsRow.h"

#include <charconv>
#include <optional>
#include <chrono>
#include <cmath>
#include <regex>
#include <thread>

namespace lirvo::test {
namespace {

// Generates noise with sox, imports it, places it as clips and runs the editor's loudness and
// ducking commands on them. Auto-Match is judged by sound: ffmpeg measures the source files, then
// the WAV exported with one track soloed. Ducking is judged by the keyframes on the music clip,
// compared with the activity found in the dialogue. A file has to be decoded before it is placed
// and analysed, so the helper that makes it waits for that. Without sox or ffmpeg the tests are
// skipped.
class SoundOracleTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        // Skipping in SetUp also keeps the test body from running, so the tests need no check of
        // their own.
        if (!lirvo::testing::programAvailable("sox") || !lirvo::testing::programAvailable("ffmpeg"))
            GTEST_SKIP() << "sox or ffmpeg is missing";
    }
    // `seconds` of sound made by sox from `effects` (after "synth"), imported and decoded; its path and id.
    std::pair<std::string, std::int32_t> sound(const std::string& name, std::vector<std::string> synth)
    {
        const std::string path = folder.file(name).getPath();
        // No input file (-n): the synth effect supplies the signal, written as 48 kHz, stereo, 24
        // bit. The path must precede "synth", since sox takes what follows the output file as
        // effects.
        std::vector<std::string> argv {"sox", "-n", "-r", "48000", "-c", "2", "-b", "24", path, "synth"};
        argv.insert(argv.end(), synth.begin(), synth.end());
        const auto made = lirvo::testing::runProcess(argv);
        EXPECT_EQ(made.exitCode, 0) << made.err;
        std::string error;
        const std::int32_t id = editor->mediaPool.importFile(pelorin::File(path), error);
        EXPECT_GT(id, 0) << error;
        // Decoding runs on after the import returns, and the loudness and activity commands need
        // the samples.
        lirvo::testing::pollUntil([&] { return !editor->mediaPool.isDecodingAudio(id); }, std::chrono::seconds(30), lirvo::testing::nap);
        drain();
        return {path, id};
    }
    // ffmpeg's integrated loudness of the file, in LUFS.
    static double integrated(const std::string& path)
    {
        // The null output discards the audio; the measurement is in the log, which ffmpeg writes
        // to the error stream.
        const auto run = lirvo::testing::runProcess(
            {"ffmpeg", "-nostats", "-hide_banner", "-i", path, "-af", "ebur128", "-f", "null", "-"});
        std::smatch m;
        // The heading is part of the pattern because ebur128 also logs running "I:" values while
        // it works; only the closing summary has the heading above the number.
        const std::regex summary(R"(Integrated loudness:\s*\n\s*I:\s*(-?[0-9.]+) LUFS)");
        if (!std::regex_search(run.err, m, summary))
            return std::nan("");
        double value = 0;
        const std::string text = m[1].str();
        std::from_chars(text.data(), text.data() + text.size(), value);
        return value;
    }
    std::int32_t place(std::int32_t media, int track, double seconds, AudioRole role, double volume = 0.0)
    {
        std::int32_t id = 0;
        editor->perform("Place", [&](Sequence& s) {
            Clip c = s.newClip(ClipKind::audio);
            c.media = media;
            // Clip lengths are whole frames, so the seconds are converted at the editor's playback
            // rate and rounded.
            c.dur = std::int64_t(std::lround(seconds * editor->playbackFps()));
            c.audioType = role;
            c.findEffect(EffectType::volume)->params.front().value = volume;
            // Read before the clip is moved into the sequence below.
            id = c.id;
            while (int(s.audio.size()) <= track)
                s.addTrack(TrackType::audio);
            edit::placeClip(s, TrackRef {TrackType::audio, track}, std::move(c));
        });
        return id;
    }
    // Returns 0.0 for a clip without a gain effect too, so a test that must tell "no effect" from
    // "zero gain" has to look the effect up itself.
    double gainOf(std::int32_t clip) const
    {
        const Effect* gain = editor->sequence.findClip(clip)->findEffect(EffectType::gain);
        return gain != nullptr ? gain->params.front().value : 0.0;
    }
};

TEST_F(SoundOracleTest, AutoMatchWritesTheGainThatReachesEachTypesTarget)
{
    struct Case {
        const char* name;
        const char* vol;
        AudioRole role;
        double volume;
    };
    // The factors are linear: 0.5 lowers the noise by 6 dB, 0.05 by 26 dB and 0.00002 by 94 dB.
    // The clip volumes differ so that a gain which ignored them would miss.
    const Case cases[] = {{"dialogue.wav", "0.05", AudioRole::dialogue, -3.0}, {"music.wav", "0.5", AudioRole::music, 0.0},
                          {"sfx.wav", "0.015", AudioRole::sfx, 2.0}, {"quiet.wav", "0.00002", AudioRole::ambience, 0.0}};
    std::vector<std::int32_t> clips;
    std::vector<double> measured;
    for (int i = 0; i < 4; ++i) {
        const auto [path, media] = sound(cases[i].name, {"6", "pinknoise", "vol", cases[i].vol});
        measured.push_back(integrated(path));
        // Clip i goes on track i, which lets the export below isolate a clip by soloing its track.
        clips.push_back(place(media, i, 6.0, cases[i].role, cases[i].volume));
    }
    ASSERT_LE(measured[3], -70.0) << "the quiet one is below what counts as sound (ffmpeg gates at -70)";
    editor->setSelection(clips, false);
    const std::size_t entries = editor->undoStack.size();
    EXPECT_EQ(editor->autoMatchLoudness(), 3);
    // One entry for the whole selection, so a single undo takes back all three gains.
    EXPECT_EQ(editor->undoStack.size(), entries + 1);
    EXPECT_EQ(editor->undoStack.back().name, "Auto-Match Loudness");
    for (int i = 0; i < 3; ++i) {
        // The clip's own volume counts towards the result. With a target of -20, say, a file at
        // -30 and a volume of -3 dB, the gain is -20 + 30 + 3 = 13 dB.
        const double expected = std::clamp(sound::loudnessTarget(cases[i].role) - measured[std::size_t(i)] - cases[i].volume, -30.0, 30.0);
        EXPECT_NEAR(gainOf(clips[std::size_t(i)]), expected, 0.1) << cases[i].name << " measured " << measured[std::size_t(i)];
    }
    EXPECT_EQ(editor->sequence.findClip(clips[3])->findEffect(EffectType::gain), nullptr) << "the silent clip is skipped";

    // Each clip soloed and exported as WAV measures its type's target.
    for (int i = 0; i < 3; ++i) {
        // Sets the flag on each track, which also clears the solo left by the previous round.
        editor->perform("Solo", [i](Sequence& s) {
            for (std::size_t t = 0; t < s.audio.size(); ++t)
                s.audio[t].solo = int(t) == i;
        });
        ExportSettings settings;
        settings.format = std::int32_t(ExportFormat::wav);
        settings.path = folder.file(fmt::format("solo{}.wav", i)).getPath();
        // Only the sound is measured, so the picture is kept tiny.
        settings.width = 64;
        settings.height = 36;
        settings.useGpu = false;
        settings.startFrame = 0;
        settings.endFrame = std::int64_t(std::lround(6.0 * editor->playbackFps()));
        ExportJob job(editor->mediaPool);
        std::optional<std::string> done;
        job.start(editor->sequence, editor->sequencesSnapshot(), settings, {}, [&done](ExportOutcome, const std::string& m) { done = m; });
        // The export finishes in the background and reports through the callback; `done` stays
        // empty until then.
        lirvo::testing::pollUntil([&] { return done.has_value(); }, std::chrono::seconds(60));
        ASSERT_EQ(done, std::optional<std::string>("")) << cases[i].name;
        EXPECT_NEAR(integrated(settings.path), sound::loudnessTarget(cases[i].role), 0.2) << cases[i].name;
    }

    // The panel's status for a typed selection.
    editor->setSelection({clips[0]}, false);
    VizezivevIzizoPanel panel(*editor);
    drain();
    // Presses the real button through its row. The clip was already matched above, yet it still
    // counts as one in the status.
    for (const auto& row : panel.getRows())
        if (row->name == "loudness")
            dynamic_cast<rows::ButtonsRow&>(*row).buttons[0].onClick();
    EXPECT_EQ(panel.getStatus(), "Auto-Match: 1 clips set to the target loudness.");
}

TEST_F(SoundOracleTest, GeneratedKeyframesDipTheMusicUnderTheDialogue)
{
    // Dialogue: two seconds of silence, two of noise, four of silence; music throughout.
    const std::int32_t speechMedia = sound("speech.wav", {"2", "pinknoise", "vol", "0.3", "pad", "2", "4"}).second;
    const std::int32_t musicMedia = sound("music.wav", {"8", "pinknoise", "vol", "0.2"}).second;
    // Dialogue and music lie on separate tracks over the same eight seconds, so times in one apply
    // to the other.
    const std::int32_t dialogue = place(speechMedia, 0, 8.0, AudioRole::dialogue);
    const std::int32_t bed = place(musicMedia, 1, 8.0, AudioRole::music);
    // Uses the same 6.0 that generateDucking gets below, so the regions checked are the ones it
    // ducks for.
    const auto regions = editor->activityRegions(*editor->sequence.findClip(dialogue), 6.0);
    ASSERT_FALSE(regions.empty()) << "no activity found in the dialogue";
    // The keyframes go to the selected clip; the dialogue is named only by its role.
    editor->setSelection({bed}, false);
    EXPECT_EQ(editor->generateDucking({AudioRole::dialogue}, sound::DuckOptions {6.0, 18.0, 0.8}), 1);
    EXPECT_EQ(editor->undoStack.back().name, "Generate Ducking Keyframes");
    const Param& level = editor->sequence.findClip(bed)->findEffect(EffectType::volume)->params.front();
    ASSERT_FALSE(level.keys.empty());
    const double fps = editor->playbackFps();
    const auto at = [&](double seconds) { return level.valueAt(std::int64_t(std::lround(seconds * fps))); };
    for (const sound::Range& r : regions) {
        // Inside the region (a frame in from each end) the music is 18 dB down; 0.8 s (and a frame) before
        // and after, it is back.
        EXPECT_NEAR(at(r.start + 1.0 / fps), -18.0, 0.01) << r.start;
        EXPECT_NEAR(at(r.end - 1.0 / fps), -18.0, 0.01) << r.end;
        // A region near the start or end of the clip has no room for the full ramp, so points
        // outside the eight seconds are not checked.
        if (r.start - 0.8 - 1.0 / fps > 0.0) {
            EXPECT_NEAR(at(r.start - 0.8 - 1.0 / fps), 0.0, 0.01) << r.start;
        }
        if (r.end + 0.8 + 1.0 / fps < 8.0) {
            EXPECT_NEAR(at(r.end + 0.8 + 1.0 / fps), 0.0, 0.01) << r.end;
        }
        // Halfway down the ramp.
        if (r.start - 0.4 > 0.0) {
            // The ramp covers 18 dB in 0.8 s. For speech starting at 2.0 s it runs from 1.2 s, and
            // at 1.6 s the level is -9 dB. It moves 22.5 dB a second, 0.75 dB per frame at 30 fps,
            // so rounding to whole frames needs the wider tolerance.
            EXPECT_NEAR(at(r.start - 0.4), -9.0, 1.5) << r.start;
        }
    }
}

} // namespace
} // namespace lirvo::test
