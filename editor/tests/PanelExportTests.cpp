// The export panel's direct export on the real export job: it runs beside the queue, and a refused,
// failed or cancelled export leaves the file that was there before.

#include "EditorFixture.h"
#include "export/ExportJob.h"

#include <chrono>
#include <filesystem>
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

} // namespace
} // namespace lirvo::test
