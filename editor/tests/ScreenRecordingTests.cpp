// Screen recording through the scripted capture back end, and the platform's own answer.

#include "EditorFixture.h"
#include "testsupport/Process.h"
#include "audio/tests/ScriptedCaptureBackend.h"

#include <chrono>
#include <filesystem>
#include <thread>

namespace lirvo::test {
namespace {

using lirvo::testing::ScriptedCaptureBackend;

// Every test here talks to the editor while a shared script decides how the capture back end
// behaves. A test writes the wanted failures into the script before a call and reads the start and
// stop counts from it afterwards.
class ScreenRecordingTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        // The final 1 replaces a value already in the environment, so a setting on the developer's
        // machine cannot send captures outside the test folder.
        setenv("LIRVO_CAPTURE_DIR", (folder.path() / "Captures").string().c_str(), 1);
        script->movie = (folder.path() / "capture.mov").string();
        // Makes a one-second movie with picture and tone for the back end to hand over as its
        // recording. The result of the run is judged below by whether the file exists, which
        // covers both a missing ffmpeg and an encode that wrote nothing.
        if (lirvo::testing::programAvailable("ffmpeg"))
            lirvo::testing::runProcess({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                        "testsrc=size=320x240:rate=30:duration=1", "-f", "lavfi", "-i",
                                        "sine=frequency=440:duration=1", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                                        "-c:a", "aac", "-shortest", script->movie});
        // Skipping here leaves SetUp at once and the test body does not run, so backend_ may stay
        // null. TearDown still runs.
        if (!std::filesystem::exists(script->movie))
            GTEST_SKIP() << "needs ffmpeg for the recorded movie";
        auto backend = std::make_unique<ScriptedCaptureBackend>(script);
        // The raw pointer has to be taken before the move, because the editor owns the back end
        // from then on. It is valid only as long as the editor keeps that back end.
        backend_ = backend.get();
        editor->setCaptureBackend(std::move(backend));
    }
    void TearDown() override
    {
        // The variable is removed only after the base tear-down, so anything that still runs there
        // sees the test folder.
        EditorTest::TearDown();
        unsetenv("LIRVO_CAPTURE_DIR");
    }
    static pelorin::ScreenRecorder::Options options(bool sound)
    {
        pelorin::ScreenRecorder::Options o;
        o.systemAudio = sound;
        o.microphone = false;
        return o;
    }
    // Pumps the message loop until the recording is handled.
    void waitForFinish()
    {
        // A steady clock keeps the 20-second limit independent of changes to the system time. The
        // loop must drain and not merely sleep, since the end of a recording is handled through
        // messages.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (editor->screenRecording && std::chrono::steady_clock::now() < deadline) {
            drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_FALSE(editor->screenRecording);
    }

    // Shared ownership keeps the counts readable even after the editor has destroyed its back end.
    std::shared_ptr<ScriptedCaptureBackend::Script> script = std::make_shared<ScriptedCaptureBackend::Script>();
    ScriptedCaptureBackend* backend_ = nullptr;
};

TEST_F(ScreenRecordingTest, ARecordingIsImportedAndLaidOnFreeTracks)
{
    // With a single track of each kind, a taken V1 leaves the recording nowhere to go, so a new
    // track has to be added.
    editor->perform("One track each", [](Sequence& s) {
        s.video.resize(1);
        s.audio.resize(1);
    });
    // The clip covers frames 200 to 300, while the recording starts at 100.
    addClip(0, 200, 100); // ends after the start frame: V1 is not free
    editor->playhead = 100;
    ASSERT_EQ(editor->startScreenRecording(options(true)), "");
    // The track is added when recording starts, as a history step of its own, before there is any
    // material to place.
    EXPECT_EQ(lastStep(), "Add Track");
    EXPECT_EQ(editor->startScreenRecording(options(true)), "A recording is already in progress");
    EXPECT_EQ(script->starts, 1);
    editor->stopScreenRecording();
    // The second stop comes before the message loop has handled the first, and must not reach the
    // back end again: stops stays at 1.
    editor->stopScreenRecording();
    waitForFinish();
    EXPECT_EQ(script->stops, 1);
    EXPECT_EQ(lastStep(), "Overwrite");
    ASSERT_EQ(editor->sequence.video.size(), 2u);
    ASSERT_EQ(editor->sequence.video[1].clips.size(), 1u);
    // The clip starts where the playhead stood when recording began.
    EXPECT_EQ(editor->sequence.video[1].clips[0].start, 100);
    EXPECT_EQ(editor->selectedClips.size(), 2u); // picture and sound
    const std::string name = "Lirvo Capture " + pelorin::Time(wallSeconds * 1000).formatted("%Y-%m-%d %H.%M.%S") + ".mov";
    EXPECT_EQ(editor->recordingMessage, "Saved: " + name);
    EXPECT_TRUE(editor->modified);

    // Another recording within the same second gets a name of its own: the first stays in the pool.
    ASSERT_EQ(editor->startScreenRecording(options(false)), "");
    editor->stopScreenRecording();
    waitForFinish();
    // Dropping the last four characters removes ".mov", so "X.mov" is expected to become "X
    // 2.mov".
    EXPECT_EQ(editor->recordingMessage, "Saved: " + name.substr(0, name.size() - 4) + " 2.mov");
    EXPECT_EQ(editor->mediaPool.list().size(), 2u);
    // Without sound, no audio clip.
    EXPECT_EQ(editor->selectedClips.size(), 1u);
}

TEST_F(ScreenRecordingTest, EndingByItselfFailingAndRefusing)
{
    // An empty refusal lets the recording start. A non-empty endReason makes the back end end the
    // recording without a stop call. When placed is true, the case's file name is appended to
    // message and a new clip is expected.
    struct Case {
        const char* name;
        std::string refusal, stopFailure, endReason;
        std::string message;
        bool placed;
    };
    // In the last case both texts are set: the end reason is the one reported, and nothing is
    // placed.
    const Case cases[] = {
        {"refused", "no screen", "", "", "no screen", false},
        {"stop fails", "", "disk full", "", "disk full", false},
        {"ends by itself", "", "", "source closed",
         "Recording stopped: source closed — the part recorded so far was added: ", true},
        {"ends and fails", "", "disk full", "source closed", "Recording stopped: source closed", false},
    };
    for (const Case& c : cases) {
        script->refusal = c.refusal;
        script->stopFailure = c.stopFailure;
        // Counted anew for each case, since all of them share one editor: the clip placed by the
        // third case must not pass for one placed by the fourth.
        const std::size_t clips = editor->sequence.video.empty() ? 0 : editor->sequence.video[0].clips.size();
        pelorin::ScreenRecorder::Options o = options(false);
        o.outputFile = (folder.path() / (std::string(c.name) + ".mov")).string();
        const std::string started = editor->startScreenRecording(o);
        EXPECT_EQ(started, c.refusal) << c.name;
        if (c.refusal.empty()) {
            if (!c.endReason.empty())
                backend_->endBySelf(c.endReason);
            else
                editor->stopScreenRecording();
            waitForFinish();
        }
        EXPECT_FALSE(editor->screenRecording) << c.name;
        EXPECT_EQ(editor->recordingMessage, c.message + (c.placed ? std::string(c.name) + ".mov" : "")) << c.name;
        std::size_t placedClips = 0;
        for (const Track& t : editor->sequence.video)
            placedClips += t.clips.size();
        EXPECT_EQ(placedClips > clips, c.placed) << c.name;
    }
}

TEST_F(ScreenRecordingTest, ARecordingForAnotherSequenceIsImportedNotPlaced)
{
    const std::int32_t first = editor->sequence.id;
    const std::int32_t second = editor->newSequence();
    // newSequence has made the second sequence active, so the first must be opened again for the
    // recording to belong to it.
    editor->activateSequence(first);
    ASSERT_EQ(editor->startScreenRecording(options(false)), "");
    editor->activateSequence(second);
    editor->stopScreenRecording();
    waitForFinish();
    EXPECT_EQ(editor->mediaPool.list().size(), 1u);
    for (const Track& t : editor->sequence.video)
        EXPECT_TRUE(t.clips.empty());
}

TEST_F(ScreenRecordingTest, LockedTracksAreNeverChosen)
{
    editor->perform("Lock", [](Sequence& s) {
        for (Track& t : s.video)
            t.locked = true;
    });
    ASSERT_EQ(editor->startScreenRecording(options(false)), "");
    // With every existing video track locked, a new one is appended, which is why the last index
    // is expected.
    EXPECT_EQ(editor->screenRecording->videoTrack, static_cast<std::int32_t>(editor->sequence.video.size()) - 1);
    EXPECT_FALSE(editor->sequence.video[static_cast<std::size_t>(editor->screenRecording->videoTrack)].locked);
    // Quitting while recording stops the back end and nothing reaches the editor afterwards.
    editor.reset();
    // Delivers whatever was still queued when the editor was destroyed; a callback that still used
    // the editor would run here.
    drain();
}

using PlatformScreenRecordingTest = EditorTest;

// The track a recording would need goes again with the recording that could not start, its entry too.
TEST_F(PlatformScreenRecordingTest, ThePlatformAnswersThatItCannotRecord)
{
    editor->perform("Lock", [](Sequence& s) {
        for (Track& t : s.video)
            t.locked = true;
    });
    const Sequence before = editor->sequence;
    const auto history = editor->historyNames();
    // This fixture installs no scripted back end, so the answer comes from the platform's own.
    EXPECT_EQ(editor->startScreenRecording({}), "screen recording is not available on this platform");
    EXPECT_EQ(editor->recordingMessage, "screen recording is not available on this platform");
    EXPECT_FALSE(editor->screenRecording);
    EXPECT_EQ(editor->sequence, before);
    EXPECT_EQ(editor->historyNames(), history);
}

TEST_F(PlatformScreenRecordingTest, StoppingARecordingStateWithoutABackEndJustEndsIt)
{
    // No recording was ever started, so there is no capture slot at all.
    editor->screenRecording = ScreenRecordingState {};
    // Clearing the leftover state is not an edit, so the change count has to stay as it was.
    const auto changesBefore = editor->changeCount;
    editor->stopScreenRecording();
    EXPECT_FALSE(editor->screenRecording);
    EXPECT_EQ(editor->changeCount, changesBefore);
    // Now there is no recording state either, and the call must still be harmless.
    editor->stopScreenRecording();
}

} // namespace
} // namespace lirvo::test
