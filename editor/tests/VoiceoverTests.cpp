// Voice-over recorded from the scripted input device, judged by soxi and python's soundfile.

#include "EditorFixture.h"
#include "testsupport/Process.h"
#include "testsupport/PythonJudge.h"
#include "testsupport/ScriptedAudioDevice.h"

#include <chrono>
#include <filesystem>
#include <thread>

namespace lirvo::test {
namespace {

using lirvo::testing::AudioScript;

// Each test gets an editor whose sound device is driven by `script`, with the editor's own timer
// stopped and both clocks read from the fixture, so a test decides when ticks come and knows what
// sound was fed.
class VoiceoverTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        editor.reset();
        drain();
        editor = std::make_unique<Editor>(lirvo::testing::scriptedAudio(script));
        editor->stopTimer();
        editor->setWallClockForTesting([this] { return now; });
        editor->setWallTimeForTesting([this] { return wallSeconds; });
        editor->projectPath = folder.file("film.lirvo");
        editor->sequence.fps = 30.0;
        addClip(0, 0, 3000);
        drain();
    }
    // Lets the device feed about that many seconds of input.
    void feed(double seconds)
    {
        // Counted from the frames already fed, so a second call waits for that much more input,
        // not for a total since the start.
        const std::int64_t until = script->framesFed + static_cast<std::int64_t>(seconds * AudioScript::kRate);
        // A stalled device ends the wait after 20 seconds without an error here; the caller's own
        // checks then have to notice.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (script->framesFed < until && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // A recording of about `seconds`; the new clip's id.
    std::int32_t record(double seconds = 0.2)
    {
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so
        // compiles only in a function that returns void.
        EXPECT_EQ(editor->startVoiceover(true), "");
        EXPECT_TRUE(editor->isRecordingVoiceover());
        feed(seconds);
        return editor->stopVoiceover();
    }
    std::string voiceFile(const std::string& name) const { return (folder.path() / "Voiceover" / name).string(); }

    std::shared_ptr<AudioScript> script = std::make_shared<AudioScript>();
};

TEST_F(VoiceoverTest, RecordsEveryInputFrameAsA24BitStereoClip)
{
    editor->playhead = 12;
    const std::int32_t clipId = record(0.5);
    ASSERT_NE(clipId, 0);
    EXPECT_EQ(lastStep(), "Record Voiceover");
    EXPECT_EQ(editor->selectedClips, std::set<std::int32_t>{clipId});
    const Clip* clip = editor->sequence.findClip(clipId);
    ASSERT_NE(clip, nullptr);
    const auto media = editor->mediaPool.find(clip->media);
    ASSERT_TRUE(media);
    EXPECT_EQ(media->path, voiceFile("Sequence 01 Voice 01.wav"));
    EXPECT_EQ(clip->start, 12);
    // Rounded down, so the clip never asks for a frame past the end of its file: 0.51 s at 30 fps
    // is 15.3 frames and gives 15.
    EXPECT_EQ(clip->dur, static_cast<std::int64_t>(std::floor(media->duration * 30.0)));
    EXPECT_EQ(editor->sequence.audio[0].clips.size(), 1u);
    EXPECT_FALSE(editor->engine.isPlaying());

    if (lirvo::testing::programAvailable("soxi")) {
        EXPECT_EQ(lirvo::testing::runProcess({"soxi", "-c", media->path}).out, "2\n");
        EXPECT_EQ(lirvo::testing::runProcess({"soxi", "-b", media->path}).out, "24\n");
    }
    // The file is one unbroken stretch of the sine: no block lost, none doubled.
    const auto judged = lirvo::testing::runPython(fmt::format(R"(
import numpy as np, soundfile as sf
data, rate = sf.read('{}', dtype='float64')
n = len(data)
assert rate == {} and data.shape[1] == 2 and n > {}, (rate, data.shape)
def sine(start, count):
    return {} * np.sin(2 * np.pi * {} * np.arange(start, start + count) / rate)
head = data[:64, 0]
fed = {}
best = min(range(0, fed + 1), key=lambda s: np.max(np.abs(sine(s, 64) - head)))
step = 2.0 ** -23
print(np.max(np.abs(data[:, 0] - sine(best, n))) <= step, np.max(np.abs(data[:, 1] + data[:, 0])) <= step)
)",
                                                              media->path, AudioScript::kRate, AudioScript::kRate / 4,
                                                              AudioScript::kAmplitude, AudioScript::kFrequency,
                                                              script->framesFed.load()));
    // The script finds the sine offset whose 64 samples best match the head of the file, then
    // compares the whole left channel with the sine from that offset. A lost or repeated block
    // would shift the phase of everything after it and break the match. The right channel must be
    // the left one negated, so their sum is near 0. Both checks allow 2^-23, one step of a 24-bit
    // sample.
    EXPECT_EQ(judged.out, "True True\n") << judged.err;
}

TEST_F(VoiceoverTest, TheClipGoesToTheFirstUnlockedTrack)
{
    struct Case {
        const char* name;
        std::vector<std::pair<bool, bool>> tracks; // locked, targeted
        std::size_t expected;
        std::size_t tracksAfter;
    };
    // A targeted track wins over an earlier unlocked one, a locked track is passed over even when
    // targeted, and with nothing unlocked a new track is appended: one locked track gives index 1
    // of 2.
    const Case cases[] = {
        {"none", {}, 0, 1},
        {"the targeted one", {{false, false}, {false, true}}, 1, 2},
        {"A1 locked", {{true, true}, {false, false}}, 1, 2},
        {"all locked", {{true, true}}, 1, 2},
    };
    for (const Case& c : cases) {
        // The tracks of the case before go, locked ones too: unlocked first, as a lock refuses that.
        editor->perform("Unlock", [](Sequence& s) {
            for (Track& track : s.audio)
                track.locked = false;
        });
        editor->perform("Tracks", [&](Sequence& s) {
            s.audio.clear();
            for (const auto& [locked, targeted] : c.tracks) {
                s.addTrack(TrackType::audio);
                s.audio.back().locked = locked;
                s.audio.back().targeted = targeted;
            }
        });
        // Taken after the two set-up steps, so the difference below counts the recording's steps
        // alone.
        const std::size_t steps = editor->undoStack.size();
        ASSERT_NE(record(), 0) << c.name;
        ASSERT_EQ(editor->sequence.audio.size(), c.tracksAfter) << c.name;
        EXPECT_EQ(editor->sequence.audio[c.expected].clips.size(), 1u) << c.name;
        // Adding a track is its own step before the recording's.
        EXPECT_EQ(editor->undoStack.size() - steps, c.tracksAfter > c.tracks.size() ? 2u : 1u) << c.name;
    }
}

TEST_F(VoiceoverTest, FileNamesNeverReplaceAFileNorLeaveTheFolder)
{
    // The first number is taken, so the recording must move on to 02 and leave these bytes as they
    // are.
    folder.write("Voiceover/Sequence 01 Voice 01.wav", "an earlier take");
    ASSERT_NE(record(), 0);
    EXPECT_TRUE(std::filesystem::exists(voiceFile("Sequence 01 Voice 02.wav")));
    EXPECT_EQ(lirvo::testing::runProcess({"cat", voiceFile("Sequence 01 Voice 01.wav")}).out, "an earlier take");

    // The slash and the tab each become an underscore while the dots stay, and without a slash the
    // name cannot lead out of the folder. Numbering begins at 01 again because no file has the new
    // name.
    editor->perform("Rename", [](Sequence& s) { s.name = "../x\ty"; });
    ASSERT_NE(record(), 0);
    EXPECT_TRUE(std::filesystem::exists(voiceFile(".._x_y Voice 01.wav")));

    editor->projectPath = pelorin::File();
    EXPECT_EQ(editor->voiceoverFolder().getFileName(), "Lirvo Voiceover");
}

TEST_F(VoiceoverTest, PlaybackEndingStopsItAndTheStartIsWherePlayBegan)
{
    editor->playhead = editor->sequence.duration() - 1; // play starts over from 0
    ASSERT_EQ(editor->startVoiceover(true), "");
    EXPECT_EQ(editor->voiceoverStartFrame, 0);
    EXPECT_EQ(editor->startVoiceover(true), ""); // already recording: nothing happens
    feed(0.2);
    // Playback is stopped here, not the recording; with the timer off, the tick is made by hand
    // before the recording is expected to have ended.
    editor->stop();
    editor->timerCallback();
    EXPECT_FALSE(editor->isRecordingVoiceover());
    ASSERT_EQ(lastStep(), "Record Voiceover");
    EXPECT_EQ(editor->sequence.findClip(*editor->selectedClips.begin())->start, 0);
}

TEST_F(VoiceoverTest, ARefusedMicrophoneLeavesPlaybackWorking)
{
    script->refuseInput = true;
    EXPECT_EQ(editor->startVoiceover(true), "Could not open the microphone: the input is busy");
    EXPECT_FALSE(editor->isRecordingVoiceover());
    EXPECT_TRUE(editor->engine.isDeviceOpen());
    // With no recording running, the result is 0, the id that the other tests take as no clip.
    EXPECT_EQ(editor->stopVoiceover(), 0);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "Voiceover"));

    // With every audio track locked, the track the recording would have needed is not left behind.
    editor->perform("Lock", [](Sequence& s) {
        for (Track& track : s.audio)
            track.locked = true;
    });
    // Whole copies are compared, so a track left behind empty, or an undo step left over, would
    // show.
    const Sequence before = editor->sequence;
    const auto history = editor->historyNames();
    EXPECT_EQ(editor->startVoiceover(true), "Could not open the microphone: the input is busy");
    EXPECT_EQ(editor->sequence, before);
    EXPECT_EQ(editor->historyNames(), history);
}

TEST_F(VoiceoverTest, ARecordingStaysWithItsSequence)
{
    const std::int32_t first = editor->sequence.id;
    const std::int32_t second = editor->newSequence();
    editor->activateSequence(first);
    ASSERT_EQ(editor->startVoiceover(true), "");
    feed(0.2);
    // No stopVoiceover() call: the switch itself must end the recording and put the clip in the
    // sequence being left.
    editor->activateSequence(second);
    EXPECT_FALSE(editor->isRecordingVoiceover());
    EXPECT_TRUE(editor->sequence.audio.empty() || editor->sequence.audio[0].clips.empty());
    editor->activateSequence(first);
    EXPECT_EQ(editor->sequence.audio[0].clips.size(), 1u);
}

TEST_F(VoiceoverTest, QuittingWhileRecordingIsClean)
{
    ASSERT_EQ(editor->startVoiceover(true), "");
    feed(0.1);
    // The editor is destroyed with the recording still running and no stop before it; the test has
    // nothing to check but that this returns.
    editor.reset();
}

} // namespace
} // namespace lirvo::test
