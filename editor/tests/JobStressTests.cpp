// Every kind of background job at once while the message thread keeps editing and saving: run under
// TSan to show that the workers touch only their own copies.

#include "EditorFixture.h"
#include "testsupport/CodecLibrarySuppressions.h"
#include "testsupport/Process.h"
#include "testsupport/ScriptedAudioDevice.h"
#include "audio/tests/ScriptedCaptureBackend.h"

#include "pelorin/video/MovieWriter.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace lirvo::test {
namespace {

class JobStressTest : public EditorTest {
protected:
    void SetUp() override
    {
        if (!lirvo::testing::programAvailable("ffmpeg"))
            GTEST_SKIP() << "needs ffmpeg";
        // The base SetUp comes before the variables because it provides the folder they point
        // into. The editor it made is destroyed and its pending messages drained, so that the new
        // one starts with these variables set and with the scripted audio device.
        EditorTest::SetUp();
        setenv("LIRVO_CACHE_DIR", (folder.path() / "Cache").string().c_str(), 1);
        setenv("LIRVO_CAPTURE_DIR", (folder.path() / "Captures").string().c_str(), 1);
        editor.reset();
        drain();
        editor = std::make_unique<Editor>(lirvo::testing::scriptedAudio(audio));
        // With the timer stopped, the test calls timerCallback itself, and the clock reads `now`,
        // so time moves just when the loop advances it.
        editor->stopTimer();
        editor->setWallClockForTesting([this] { return now; });
        editor->projectPath = folder.file("stress.lirvo");
    }
    void TearDown() override
    {
        // The variables stay set until the base TearDown is done, then are removed so that later
        // tests in this process do not see them.
        EditorTest::TearDown();
        unsetenv("LIRVO_CACHE_DIR");
        unsetenv("LIRVO_CAPTURE_DIR");
    }
    std::shared_ptr<lirvo::testing::AudioScript> audio = std::make_shared<lirvo::testing::AudioScript>();
};

TEST_F(JobStressTest, AllJobsRunWhileTheProjectIsEditedAndSaved)
{
    const std::string movie = (folder.path() / "source.mp4").string();
    ASSERT_EQ(lirvo::testing::runProcess({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                          "testsrc=size=1280x720:rate=30:duration=2", "-c:v", "libx264", "-preset",
                                          "ultrafast", "-pix_fmt", "yuv420p", movie})
                  .exitCode,
              0);
    std::string error;
    // A real file is needed here, since the workers decode it: 2 seconds at 30 fps, which is 60
    // frames and matches endFrame below.
    const std::int32_t media = editor->mediaPool.importFile(pelorin::File(movie), error);
    ASSERT_NE(media, 0) << error;
    editor->sequence.width = 160;
    editor->sequence.height = 90;
    editor->placeMedia(media, 0.0, -1.0, 0, 0, 0, true, false, true);

    auto script = std::make_shared<lirvo::testing::ScriptedCaptureBackend::Script>();
    script->movie = movie;
    auto capture = std::make_unique<lirvo::testing::ScriptedCaptureBackend>(script);
    editor->setCaptureBackend(std::move(capture));

    ExportSettings settings;
    settings.path = folder.file("out.wav").getPath();
    settings.format = static_cast<std::int32_t>(ExportFormat::wav);
    settings.endFrame = 60;
    editor->addExportJob(settings, "");
    // The same settings object is changed for the second job, so endFrame carries over from the
    // first.
    settings.path = folder.file("out.mp4").getPath();
    settings.format = 0;
    settings.width = 160;
    settings.height = 90;
    editor->addExportJob(settings, "");
    editor->createProxies({media});
    editor->renderInToOut();
    ASSERT_EQ(editor->startVoiceover(true), "");
    ASSERT_EQ(editor->startScreenRecording({}), "");

    // The jobs started above run during these edits. Saves fall on steps 0, 100 and so on to 900,
    // ten in all, and 1000 steps of 0.01 advance the clock by 10 seconds.
    for (int i = 0; i < 1000; ++i) {
        // The id is looked up afresh in each step, and the edit does nothing if the clip is gone.
        const std::int32_t clip = editor->sequence.video[0].clips.empty() ? 0 : editor->sequence.video[0].clips[0].id;
        editor->perform("Nudge", [&](Sequence& s) {
            if (Clip* c = s.findClip(clip))
                c->name = "take " + std::to_string(i);
        });
        if (i % 100 == 0) {
            ASSERT_EQ(editor->saveProject(editor->projectPath), "");
        }
        if (i == 500) {
            editor->stopScreenRecording();
            editor->renderInToOut(); // dropped or started anew, both fine
        }
        now += 0.01;
        editor->timerCallback();
        drain();
    }
    editor->stopVoiceover();
    // Destroying the editor with jobs still running joins every thread.
    editor.reset();
    drain();
}

} // namespace
} // namespace lirvo::test
