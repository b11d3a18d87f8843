// The export panel's direct export on the real export job: it runs beside the queue, and a refused,
// failed or cancelled export leaves the file that was there before.

#include "EditorFixture.h"
#include "export/ExportJob.h"
#include "testsupport/Process.h"

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <utility>
#include <thread>

namespace lirvo::test {
namespace {

class PanelExportTest : public EditorTest {
protected:
    ExportSettings wav(const std::string& name, std::int64_t frames = 30) const
    {
        ExportSettings settings;
        settings.path = folder.file(name).getPath();
        settings.format = static_cast<std::int32_t>(ExportFormat::wav);
        settings.endFrame = frames;
        return settings;
    }
    // Runs the message loop until neither the direct export nor the queue has work left.
    void waitForExports()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        const auto busy = [this] {
            return editor->panelExport.state == ExportQueueEntry::running ||
                   std::any_of(editor->exportQueue.begin(), editor->exportQueue.end(), [](const ExportQueueEntry& e) {
                       return e.state == ExportQueueEntry::waiting || e.state == ExportQueueEntry::running;
                   });
        };
        while (busy() && std::chrono::steady_clock::now() < deadline) {
            drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        drain();
        ASSERT_FALSE(busy());
    }
};

// Ends each export when the test says, with the outcome and the words the test gives.
class ScriptedRunner final : public ExportRunner {
public:
    void start(std::shared_ptr<const Sequence>, std::shared_ptr<const std::map<std::int32_t, Sequence>>,
               ExportSettings, Progress, Completion completion) override
    {
        completion_ = std::move(completion);
    }
    bool isRunning() const override { return completion_ != nullptr; }
    void cancel() override {}
    void end(ExportOutcome outcome, const std::string& message)
    {
        Completion completion = std::exchange(completion_, nullptr);
        completion(outcome, message);
    }

private:
    Completion completion_;
};

// The record's state comes from how the export ended, whatever its words say: a failure whose text
// reads "Cancelled" is still a failure, and a cancellation in other words is still a cancellation.
TEST_F(PanelExportTest, TheQueueTakesEachStateFromTheOutcomeNotFromTheMessage)
{
    auto owned = std::make_unique<ScriptedRunner>();
    ScriptedRunner& runner = *owned;
    editor->setExportRunner(std::move(owned));
    struct Case {
        ExportOutcome outcome;
        const char* message;
        std::int32_t state;
        const char* shown;
    };
    const Case cases[] = {
        {ExportOutcome::finished, "", ExportQueueEntry::done, "Completed"},
        {ExportOutcome::cancelled, "İptal edildi", ExportQueueEntry::cancelled, "İptal edildi"},
        {ExportOutcome::failed, "Cancelled", ExportQueueEntry::failed, "Cancelled"},
        {ExportOutcome::failed, "Disk full", ExportQueueEntry::failed, "Disk full"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        editor->addExportJob(wav("out" + std::to_string(i) + ".wav"), "");
        ASSERT_TRUE(runner.isRunning());
        runner.end(cases[i].outcome, cases[i].message);
        EXPECT_EQ(editor->exportQueue.at(i).state, cases[i].state) << i;
        EXPECT_EQ(editor->exportQueue.at(i).message, cases[i].shown) << i;
    }
}

TEST_F(PanelExportTest, RunsBesideTheQueueAndACancelKeepsTheOldFile)
{
    addClip(0, 0, 30 * 60); // long enough that the cancel comes first
    struct Counter : Editor::Listener {
        int changes = 0;
        void panelExportChanged() override { ++changes; }
    } counter;
    editor->addListener(&counter);
    const pelorin::File old = folder.write("direct.wav", "an earlier export");
    ASSERT_EQ(editor->startPanelExport(wav("direct.wav", 30 * 60)), "");
    editor->addExportJob(wav("queued.wav"), "");
    // Both jobs run at once: the queue does not wait for the panel.
    EXPECT_TRUE(editor->isPanelExportRunning());
    EXPECT_EQ(editor->panelExport.state, ExportQueueEntry::running);
    EXPECT_EQ(editor->panelExport.label, "Sequence 01 -> direct.wav");
    // The job renders the record's frozen sequence itself, not a second copy of it.
    EXPECT_GE(editor->panelExport.sequence.use_count(), 2);
    EXPECT_EQ(editor->exportQueue.at(0).state, ExportQueueEntry::running);
    // A second start while it runs is dropped and leaves the record alone.
    EXPECT_EQ(editor->startPanelExport(wav("other.wav")), "");
    EXPECT_EQ(editor->panelExport.settings.path, old.getPath());
    // The edit made after the start does not reach the running export.
    editor->perform("Delete", [](Sequence& s) { s.video[0].clips.clear(); });
    editor->cancelPanelExport();
    waitForExports();
    editor->removeListener(&counter);

    EXPECT_EQ(editor->panelExport.state, ExportQueueEntry::cancelled);
    EXPECT_EQ(editor->panelExport.message, "Cancelled");
    EXPECT_EQ(editor->exportQueue.at(0).state, ExportQueueEntry::done);
    EXPECT_EQ(lirvo::testing::readText(old), "an earlier export");
    EXPECT_EQ(lirvo::testing::readText(folder.file("queued.wav")).substr(0, 4), "RIFF");
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"direct.wav", "queued.wav"})); // no temporary file left
    EXPECT_GE(counter.changes, 2); // the start and the end at least
}

TEST_F(PanelExportTest, ACompleteExportReplacesTheOldFile)
{
    addClip(0, 0, 30);
    const pelorin::File old = folder.write("direct.wav", "an earlier export");
    ASSERT_EQ(editor->startPanelExport(wav("direct.wav")), "");
    waitForExports();
    EXPECT_EQ(editor->panelExport.state, ExportQueueEntry::done);
    EXPECT_EQ(editor->panelExport.progress, 1.0);
    EXPECT_EQ(editor->panelExport.message, "Completed");
    EXPECT_EQ(lirvo::testing::readText(old).substr(0, 4), "RIFF");
    EXPECT_FALSE(editor->isPanelExportRunning());
    // Export is no edit.
    ASSERT_FALSE(editor->undoStack.empty());
    EXPECT_EQ(editor->undoStack.back().name, "Add");
}

TEST_F(PanelExportTest, RefusedAndFailedExportsKeepTheOldFile)
{
    addClip(0, 0, 30);
    const pelorin::File source = folder.write("source.wav", "footage");
    MediaItem item = probedItem(MediaItem::audio, 1.0);
    item.path = source.getPath();
    editor->mediaPool.insert(item);
    const pelorin::File notes = folder.write("notes.txt", "keep me");
    std::filesystem::create_hard_link(source.getPath(), folder.path() / "alias.wav");
    editor->projectPath = folder.write("film.lirvo", "the project");

    struct Case {
        const char* name;
        std::int32_t width;
        std::string refusal;
    };
    const std::string root = folder.file().getPath();
    const Case cases[] = {
        {"source.wav", 1920, "Could not write file: " + root + "/source.wav"},
        {"alias.wav", 1920, "Could not write file: " + root + "/alias.wav"},
        {"film.lirvo", 1920, "Could not write file: " + root + "/film.lirvo"},
        {"notes.txt", 1920, "Will not replace " + root + "/notes.txt: it is not a .wav file"},
        {"new.wav", 1, "Invalid export size 1x1080 (use 2 to 8192 pixels a side)"},
    };
    for (const Case& c : cases) {
        ExportSettings settings = wav(c.name);
        settings.width = c.width;
        settings.height = 1080;
        EXPECT_EQ(editor->startPanelExport(settings), c.refusal) << c.name;
        EXPECT_EQ(editor->panelExport.state, ExportQueueEntry::failed) << c.name;
        EXPECT_EQ(editor->panelExport.message, c.refusal) << c.name;
        EXPECT_FALSE(editor->isPanelExportRunning()) << c.name;
    }

    // A job that cannot start reports its failure as the end of the export, never as success.
    const pelorin::File old = folder.write("direct.wav", "an earlier export");
    export_detail::failThreadStartsForTesting(true);
    EXPECT_EQ(editor->startPanelExport(wav("direct.wav")), "");
    waitForExports();
    export_detail::failThreadStartsForTesting(false);
    EXPECT_EQ(editor->panelExport.state, ExportQueueEntry::failed);
    EXPECT_EQ(editor->panelExport.message.rfind("Could not start the export: ", 0), 0u) << editor->panelExport.message;

    EXPECT_EQ(lirvo::testing::readText(source), "footage");
    EXPECT_EQ(lirvo::testing::readText(notes), "keep me");
    EXPECT_EQ(lirvo::testing::readText(folder.file("film.lirvo")), "the project");
    EXPECT_EQ(lirvo::testing::readText(old), "an earlier export");
    EXPECT_FALSE(folder.file("new.wav").exists());
}

TEST_F(PanelExportTest, DestroyingTheEditorMidExportKeepsTheOldFile)
{
    addClip(0, 0, 30 * 600);
    const pelorin::File old = folder.write("direct.wav", "an earlier export");
    ASSERT_EQ(editor->startPanelExport(wav("direct.wav", 30 * 600)), "");
    editor.reset(); // cancels and joins; the reports still queued do nothing
    drain();
    EXPECT_EQ(lirvo::testing::readText(old), "an earlier export");
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"direct.wav"}));
}


// A movie made by ffmpeg, imported and laid on V1, then damaged as a user's disk or another program would
// damage it.
class DamagedMediaExportTest : public PanelExportTest {
protected:
    void SetUp() override
    {
        PanelExportTest::SetUp();
        if (!lirvo::testing::programAvailable("ffmpeg"))
            GTEST_SKIP() << "ffmpeg is not installed";
    }
    // Two seconds at 25 fps with the index in front, so that a file cut short still opens.
    std::string makeMovie(const std::string& name)
    {
        const std::string path = folder.file(name).getPath();
        const auto made = lirvo::testing::runProcess({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                                      "testsrc=size=160x120:rate=25:duration=2", "-c:v", "libx264",
                                                      "-g", "10", "-pix_fmt", "yuv420p", "-movflags", "+faststart", path});
        EXPECT_EQ(made.exitCode, 0) << made.err;
        return path;
    }
    void placeMovie(const std::string& path)
    {
        std::string error;
        const std::int32_t id = editor->mediaPool.importFile(pelorin::File(path), error);
        ASSERT_NE(id, 0) << error;
        drain();
        ASSERT_FALSE(editor->placeMedia(id, -1.0, -1.0, 0, 0, 0, true, false, true).empty());
    }
    ExportSettings movie(const std::string& name) const
    {
        ExportSettings settings;
        settings.path = folder.file(name).getPath();
        settings.format = static_cast<std::int32_t>(ExportFormat::h264_mp4);
        settings.width = 160;
        settings.height = 120;
        settings.audio = false;
        settings.useGpu = false;
        settings.endFrame = editor->sequence.duration();
        return settings;
    }
    static void cutShort(const std::string& path)
    {
        std::filesystem::resize_file(path, std::filesystem::file_size(path) * 2 / 5);
    }
    static std::string changedRefusal(const std::string& name, const std::string& what)
    {
        return "Media changed since import: " + name + " (" + what +
               "). Import the same file again to bring it up to date, or replace its footage.";
    }
};

TEST_F(DamagedMediaExportTest, ASourceGoneOrChangedSinceImportRefusesTheExportByName)
{
    // The movie cut short still names its whole length: its bytes tell.
    const auto cutBytes = [](std::uintmax_t was) { return fmt::format("{} bytes, was {}", was * 2 / 5, was); };
    const struct {
        const char* name;
        std::function<void(const std::string&)> damage;
        std::function<std::string(std::uintmax_t bytesWas)> refusal;
    } cases[] = {
        {"gone.mp4", [](const std::string& path) { std::filesystem::remove(path); },
         [](std::uintmax_t) { return std::string("Media offline: gone.mp4"); }},
        {"cut.mp4", cutShort, [&](std::uintmax_t was) { return changedRefusal("cut.mp4", cutBytes(was)); }},
        {"garbage.mp4",
         [](const std::string& path) {
             const auto size = std::filesystem::file_size(path);
             std::ofstream(path, std::ios::binary | std::ios::trunc) << std::string(size, '\x5a');
         },
         [](std::uintmax_t) { return changedRefusal("garbage.mp4", "it can no longer be read"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        editor->perform("Clear", [](Sequence& s) { s.video[0].clips.clear(); });
        placeMovie(makeMovie(c.name));
        const std::string refusal = c.refusal(std::filesystem::file_size(folder.file(c.name).getPath()));
        c.damage(folder.file(c.name).getPath());
        const ExportSettings settings = movie(std::string("out-") + c.name);
        EXPECT_EQ(editor->exportTargetRefusal(settings), refusal);
        EXPECT_EQ(editor->startPanelExport(settings), refusal);
        EXPECT_EQ(editor->panelExport.state, ExportQueueEntry::failed);
        EXPECT_EQ(editor->panelExport.message, refusal);
        EXPECT_FALSE(folder.file(std::string("out-") + c.name).exists());
    }
    // Outside the range, or on a clip that is off, a damaged source is no reason to refuse.
    ExportSettings elsewhere = movie("elsewhere.mp4");
    editor->perform("Move", [](Sequence& s) { s.video[0].clips.back().start = 100; });
    elsewhere.endFrame = 50;
    EXPECT_EQ(editor->exportTargetRefusal(elsewhere), "");
    editor->perform("Off", [](Sequence& s) { s.video[0].clips.back().enabled = false; });
    EXPECT_EQ(editor->exportTargetRefusal(movie("off.mp4")), "");
}

// An entry that waited in the queue is looked at again when its turn comes.
TEST_F(DamagedMediaExportTest, AQueuedExportWhoseSourceWentBadWhileItWaitedFails)
{
    auto owned = std::make_unique<ScriptedRunner>();
    ScriptedRunner& runner = *owned;
    editor->setExportRunner(std::move(owned));
    const std::string path = makeMovie("later.mp4");
    placeMovie(path);
    editor->addExportJob(movie("first.mp4"), "");
    editor->addExportJob(movie("second.mp4"), "");
    ASSERT_EQ(editor->exportQueue.at(1).state, ExportQueueEntry::waiting);
    const std::uintmax_t was = std::filesystem::file_size(path);
    cutShort(path);
    runner.end(ExportOutcome::finished, "");
    EXPECT_EQ(editor->exportQueue.at(1).state, ExportQueueEntry::failed);
    EXPECT_EQ(editor->exportQueue.at(1).message,
              changedRefusal("later.mp4", fmt::format("{} bytes, was {}", was * 2 / 5, was)));
}

// Cut short before it was imported, the movie opens and names two seconds, but its later frames are not
// there: exports through the queue (the CPU's compositing threads, a picture sequence) and the panel's
// (the GPU compositor where there is one) all fail, naming the file and the frame.
TEST_F(DamagedMediaExportTest, AFrameThatCannotBeDecodedFailsTheExport)
{
    const std::string path = makeMovie("short.mp4");
    cutShort(path);
    placeMovie(path);
    ASSERT_EQ(editor->exportTargetRefusal(movie("queued.mp4")), "");
    editor->addExportJob(movie("queued.mp4"), "");
    ExportSettings pictures = movie("frame.png");
    pictures.format = static_cast<std::int32_t>(ExportFormat::png_sequence);
    editor->addExportJob(pictures, "");
    ExportSettings onGpu = movie("direct.mp4");
    onGpu.useGpu = true;
    ASSERT_EQ(editor->startPanelExport(onGpu), "");
    waitForExports();
    for (const ExportQueueEntry* entry : {&editor->exportQueue.at(0), &editor->exportQueue.at(1), &editor->panelExport}) {
        SCOPED_TRACE(entry->label);
        EXPECT_EQ(entry->state, ExportQueueEntry::failed);
        EXPECT_TRUE(entry->message.starts_with("Could not decode frame ")) << entry->message;
        EXPECT_TRUE(entry->message.ends_with(" of short.mp4")) << entry->message;
    }
    EXPECT_FALSE(folder.file("queued.mp4").exists());
    EXPECT_FALSE(folder.file("direct.mp4").exists());
}

} // namespace
} // namespace lirvo::test
