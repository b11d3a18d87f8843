// Export tools over the editor's queue, with a job that records what it was asked and ends when told.

#include "ToolFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <thread>
#include <iterator>
#include <optional>

namespace lirvo::test {
namespace {

using pelorin::Var;

// Records every export it is given; the test reports progress and the end.
class RecordingRunner final : public ExportRunner {
public:
    // One record per start call. It keeps the two callbacks as well as the arguments, so a test
    // can report progress or end the job long after start has returned. The shared pointer keeps
    // the sequence that was handed over alive for later checks.
    struct Started {
        ExportSettings settings;
        std::shared_ptr<const Sequence> sequence;
        Progress progress;
        Completion completion;
    };
    // The log is a reference to the fixture's deque, so tests read the records there and need the
    // runner itself only for its cancelled flag.
    explicit RecordingRunner(std::deque<Started>& log) : log_(log) {}
    void start(std::shared_ptr<const Sequence> sequence, std::shared_ptr<const std::map<std::int32_t, Sequence>>,
               ExportSettings settings, Progress progress, Completion completion) override
    {
        // Nothing here ends the job: the runner counts as running until the test calls the stored
        // completion, which is how a test holds an export open.
        running_ = true;
        log_.push_back({std::move(settings), std::move(sequence), std::move(progress),
                        [this, completion = std::move(completion)](ExportOutcome outcome, const std::string& error) {
                            // Cleared before the completion is passed on, because the queue can
                            // start its next export from inside that call. Clearing it afterwards
                            // would wipe out the true that the nested start has just set.
                            running_ = false;
                            completion(outcome, error);
                        }});
    }
    bool isRunning() const override { return running_; }
    // Only notes the request. The job stays running until the test calls its completion, so the
    // time between asking for a cancel and the job's end can be examined. The flag is not reset by
    // a later start.
    void cancel() override { cancelled = true; }
    bool cancelled = false;

private:
    std::deque<Started>& log_;
    bool running_ = false;
};

class ExportToolTest : public ToolTest {
protected:
    void SetUp() override
    {
        ToolTest::SetUp();
        auto runner = std::make_unique<RecordingRunner>(started);
        // The plain pointer must be taken before the move; from the next line on the editor holds
        // the runner and this is the fixture's only way to it.
        recorder = runner.get();
        editor->setExportRunner(std::move(runner));
        // Gives each test a sequence of 300 frames, which is the default end of the range in the
        // expectations below.
        addClip(0, 0, 300);
    }
    // Ends the running export and lets the queue start the next.
    void finish(ExportOutcome outcome = ExportOutcome::finished, const std::string& error = {})
    {
        // Ends the job started last, so at least one must have started and not ended yet. With
        // entries still waiting, this call may append to the deque, and back() then means the next
        // job.
        started.back().completion(outcome, error);
        drain();
    }
    std::string path(const std::string& name) const { return folder.file(name).getPath(); }
    // Goes through the tool and its JSON rather than the editor's queue, so the tests see what an
    // agent would see.
    Var status() { return okJson("get_export_status").get("exports"); }

    // A deque: the queue starts the next export from inside the completion that the test calls.
    std::deque<RecordingRunner::Started> started;
    RecordingRunner* recorder = nullptr;
};

TEST_F(ExportToolTest, FillsTheSettingsFromTheArguments)
{
    // Only a request with the in_out range may pick this mark up; the other rows must still start
    // at 0.
    editor->sequence.in = 100;
    struct Case {
        std::string arguments;
        std::string output;
        std::int32_t format;
        std::int64_t from, to;
    };
    // An output without an extension gets the format's own, an existing one stays even if it
    // differs (loop.mp4 as a gif), and a picture sequence gets none. Format names match in either
    // case. The end frame is exclusive, so 50 to 51 is one frame. A given from wins over the in
    // mark: 00:00:01:00 gives frame 30, not 100, while the end still comes from the range.
    const Case cases[] = {
        {R"({"path":"@/final"})", "@/final.mp4", 0, 0, 300},
        {R"({"path":"@/loop.mp4","format":"gif"})", "@/loop.mp4", 7, 0, 300},
        {R"({"path":"@/frames","format":"png_sequence"})", "@/frames", 8, 0, 300},
        {R"({"path":"@/odd","format":"H264_MP4"})", "@/odd.mp4", 0, 0, 300},
        {R"({"path":"@/master","format":"prores_4444"})", "@/master.mov", 4, 0, 300},
        {R"({"path":"@/sound","format":"wav","range":"in_out"})", "@/sound.wav", 6, 100, 300},
        {R"({"path":"@/one.mp4","from":50,"to":51})", "@/one.mp4", 0, 50, 51},
        {R"({"path":"@/tc.mp4","from":"00:00:01:00","range":"in_out"})", "@/tc.mp4", 0, 30, 300},
    };
    const std::string root = folder.file().getPath();
    const auto withRoot = [&root](std::string text) {
        // Each pass searches from the start of the text again, so the loop relies on a folder path
        // that holds no @ itself.
        for (std::size_t at; (at = text.find('@')) != std::string::npos;)
            text.replace(at, 1, root);
        return text;
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const Var answer = okJson("export_video", withRoot(c.arguments));
        // Ended exports keep their entries and numbers, so the index goes up by one a row although
        // nothing else is waiting.
        EXPECT_EQ(answer.get("queue_index").toInt(), static_cast<std::int64_t>(i)) << c.arguments;
        EXPECT_EQ(answer.get("output").toString(), withRoot(c.output)) << c.arguments;
        // Fatal, because the lines below read back() and would otherwise check an earlier row's
        // settings.
        ASSERT_EQ(started.size(), i + 1) << c.arguments;
        const ExportSettings& s = started.back().settings;
        EXPECT_EQ(s.path, withRoot(c.output));
        EXPECT_EQ(s.format, c.format) << c.arguments;
        EXPECT_EQ(s.startFrame, c.from) << c.arguments;
        EXPECT_EQ(s.endFrame, c.to) << c.arguments;
        EXPECT_EQ(s.width, 1920);
        EXPECT_EQ(s.height, 1080);
        // Only one export runs at a time: without ending this one, the next row would wait and the
        // size check above would fail.
        finish();
    }
    // The out mark names the last frame included, while endFrame is the one after it, so 199 here
    // is expected as 200 below.
    editor->sequence.out = 199;
    ok("export_video", R"({"path":")" + path("io.mp4") + R"(","range":"in_out","width":640,"height":360,)"
                       R"("video_bitrate_mbps":2.5,"include_audio":false,"captions":"sidecar","normalize_lufs":-16})");
    const ExportSettings& s = started.back().settings;
    EXPECT_EQ(s.startFrame, 100);
    EXPECT_EQ(s.endFrame, 200);
    EXPECT_EQ(s.width, 640);
    EXPECT_EQ(s.height, 360);
    // The argument is in megabits and the setting in bits per second: 2.5 becomes 2,500,000.
    EXPECT_DOUBLE_EQ(s.videoBitrate, 2'500'000.0);
    EXPECT_FALSE(s.audio);
    EXPECT_EQ(s.captions, 1);
    EXPECT_DOUBLE_EQ(s.lufs, -16.0);
    // These three were not in the request and show the defaults that an export gets when the agent
    // leaves them out.
    EXPECT_DOUBLE_EQ(s.gifFps, 15.0);
    EXPECT_EQ(s.audioBitrate, 256000);
    EXPECT_DOUBLE_EQ(s.peakCeiling, -1.0);
    finish();
    // Taken before the bad request, so that the comparison proves the refusal came before anything
    // reached the runner.
    const std::size_t queued = started.size();
    EXPECT_EQ(fails("export_video", R"({"path":")" + path("c.mp4") + R"(","captions":"karaoke"})"),
              R"(captions: expected one of "burn_in", "sidecar", "none", got "karaoke")");
    EXPECT_EQ(started.size(), queued) << "nothing queued";
    ok("export_video", R"({"path":")" + path("c.mp4") + R"(","captions":"NONE"})");
    // The word is matched without regard to case. The stored number follows the order in the error
    // text above: sidecar is 1 and none is 2.
    EXPECT_EQ(started.back().settings.captions, 2);
}

// An agent's export renders on the engine the user picked, or on the machine's default, as the export dock does.
TEST_F(ExportToolTest, TheEngineFollowsTheUsersChoiceOrTheDefault)
{
    // The expected engine is asked of the machine, so the rows hold with or without a GPU:
    // choosing the GPU where none is available must give the CPU. An empty preference means the
    // user has not chosen, which differs from choosing the CPU.
    const struct {
        const char* what;
        std::optional<bool> preference;
        bool gpu;
    } cases[] = {{"CPU chosen", false, false},
                 {"GPU chosen", true, Editor::gpuAvailable()},
                 {"not chosen", std::nullopt, Editor::gpuByDefault()}};
    for (const auto& c : cases) {
        editor->setGpuPreference(c.preference);
        // One output name can serve all rows, since the recording runner writes no file and each
        // export is ended before the next.
        ok("export_video", R"({"path":")" + path("engine.mp4") + R"("})");
        EXPECT_EQ(started.back().settings.useGpu, c.gpu) << c.what;
        finish();
    }
}

TEST_F(ExportToolTest, RefusesWhatItMustNotWrite)
{
    folder.write("notes.txt", "keep me");
    // The folder carries the right extension, so a check of the extension alone would let it
    // through.
    std::filesystem::create_directories(folder.path() / "dir.mp4");
    struct Case {
        std::string arguments;
        std::string error;
    };
    const std::string root = folder.file().getPath();
    // Exact texts are compared, since they tell the agent which argument to change. As the end is
    // exclusive, from 300 is already outside a 300 frame sequence. A size given on one side is
    // checked together with the default of the other, hence 1x1080.
    const Case cases[] = {
        {R"({"path":")" + root + R"(/a.mp4","from":50,"to":50})", "to: expected more than from (50), got 50"},
        {R"({"path":")" + root + R"(/a.mp4","from":300})", "from: expected before the range's end (300), got 300"},
        {R"({"path":")" + root + R"(/a.mp4","to":0})", "to: expected after the range's start (0), got 0"},
        {R"({"path":")" + root + R"(/a.mp4","from":"x"})", frameRefusal("from", R"("x")")},
        {R"({"path":")" + root + R"(/a.mp4","from":-50})", "from must be 0 or later (frames of the sequence)"},
        {R"({"path":")" + root + R"(/a.mp4","width":1})", "Invalid export size 1x1080 (use 2 to 8192 pixels a side)"},
        {R"({"path":")" + root + R"(/a.mp4","height":9000})", "Invalid export size 1920x9000 (use 2 to 8192 pixels a side)"},
        {R"({"path":")" + root + R"(/notes.txt"})", "Will not replace " + root + "/notes.txt: it is not a .mp4 file"},
        {R"({"path":")" + root + R"(/dir.mp4"})", R"(path: it names a folder, not a file: ")" + root + R"(/dir.mp4")"},
        // A setting the format cannot use is refused, not answered as applied.
        {R"({"path":")" + root + R"(/a.wav","format":"wav","width":640})", "width: a wav export has no picture"},
        {R"({"path":")" + root + R"(/a.wav","format":"wav","include_audio":false})", "include_audio: a wav export is its sound"},
        {R"({"path":")" + root + R"(/a.gif","format":"gif","include_audio":true})", "include_audio: a gif export has no sound"},
        {R"({"path":")" + root + R"(/f","format":"png_sequence","normalize_lufs":-14})",
         "normalize_lufs: a png_sequence export has no sound"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fails("export_video", c.arguments), c.error) << c.arguments;
    // A refused request must leave no trace: neither a started job nor a failed entry in the
    // status.
    EXPECT_TRUE(started.empty());
    EXPECT_EQ(status().size(), 0u);

    // Comes after the table, whose rows need the clip to get as far as their own errors.
    editor->perform("Clear", [](Sequence& s) { s.video[0].clips.clear(); });
    EXPECT_EQ(fails("export_video", R"({"path":")" + root + R"(/a.mp4"})"), "The sequence is empty");
}

TEST_F(ExportToolTest, StatusFollowsTheQueueAndCancelHandlesEachState)
{
    EXPECT_EQ(ok("get_export_status"), R"({"exports":[]})");
    for (const char* name : {"a.mp4", "b.mp4", "c.mp4", "d.mp4"})
        ok("export_video", R"({"path":")" + path(name) + "\"}");
    ASSERT_EQ(started.size(), 1u); // one at a time
    started.back().progress(0.25, "Rendering 75 of 300");
    Var exports = status();
    // Compares the whole text, so the names, the order of the keys and the number format are all
    // fixed here.
    EXPECT_EQ(pelorin::toJson(exports.at(0)),
              R"({"index":0,"name":"a.mp4","output":")" + path("a.mp4") +
                  R"(","state":"running","progress":0.25,"message":"Rendering 75 of 300","origin":"queue"})");
    EXPECT_EQ(exports.at(1).get("state").toString(), "waiting");

    // A waiting entry goes; the ones behind it move up the list and keep their indexes, so that a retry
    // with the index it had reaches no other export.
    EXPECT_EQ(ok("cancel_export", R"({"index":1})"), "Cancelled");
    // The second entry in the list is now c.mp4, so a lookup by position would cancel the wrong
    // export. The number 1 is gone for good.
    EXPECT_EQ(fails("cancel_export", R"({"index":1})"), "No export with that index");
    exports = status();
    ASSERT_EQ(exports.size(), 3u);
    EXPECT_EQ(exports.at(1).get("name").toString(), "c.mp4");
    // Position and index part ways from here on: c.mp4 is second in the list but still number 2.
    EXPECT_EQ(exports.at(1).get("index").toInt(), 2);
    EXPECT_EQ(exports.at(1).get("state").toString(), "waiting");

    finish();
    exports = status();
    EXPECT_EQ(exports.at(0).get("state").toString(), "done");
    // The last report was 0.25; a finished export shows 1.0 without the job having reported it.
    EXPECT_EQ(exports.at(0).get("progress").toDouble(), 1.0);
    EXPECT_EQ(exports.at(0).get("message").toString(), "Completed");
    EXPECT_EQ(exports.at(1).get("state").toString(), "running");
    ASSERT_EQ(started.size(), 2u);

    // The running one is cancelled at once and its job told to stop; an ended one is refused as done.
    ok("cancel_export", R"({"index":2})");
    EXPECT_TRUE(recorder->cancelled);
    // The state changes before the job has ended, since the recorder has not called its completion
    // yet.
    EXPECT_EQ(status().at(1).get("state").toString(), "cancelled");
    // The job's late end must leave the entry cancelled, and it frees the queue to start d.mp4,
    // the job that the next finish call ends.
    finish(ExportOutcome::cancelled, "Cancelled");
    EXPECT_EQ(status().at(1).get("message").toString(), "Cancelled");
    EXPECT_EQ(fails("cancel_export", R"({"index":0})"), "Export 0 is already done (done)");
    EXPECT_EQ(fails("cancel_export", R"({"index":2})"), "Export 2 is already done (cancelled)");
    // The refused cancel must not have turned the finished export into a cancelled one.
    EXPECT_EQ(status().at(0).get("state").toString(), "done");

    // A failure is reported and the queue goes on.
    finish(ExportOutcome::failed, "Disk full");
    exports = status();
    // Third in the list but number 3, because number 1 was removed.
    EXPECT_EQ(exports.at(2).get("state").toString(), "failed");
    EXPECT_EQ(exports.at(2).get("message").toString(), "Disk full");
    EXPECT_EQ(fails("cancel_export", R"({"index":3})"), "Export 3 is already done (failed)");

    // The next export takes the next number, not the free place in the list.
    EXPECT_EQ(okJson("export_video", R"({"path":")" + path("e.mp4") + "\"}").get("queue_index").toInt(), 4);
    EXPECT_EQ(fails("cancel_export", R"({"index":9})"), "No export with that index");
    // A negative number is turned down by the argument check, with a different text from 9, which
    // is a valid index that no entry has.
    EXPECT_EQ(fails("cancel_export", R"({"index":-1})"), "index: expected an integer from 0 to 2147483647, got -1");
}

TEST_F(ExportToolTest, TheNextEntryStartsAsTheJobEndsPastEntriesRefusedMeanwhile)
{
    for (const char* name : {"a.mp4", "b.mp4", "c.mp4", "d.mp4"})
        ok("export_video", R"({"path":")" + path(name) + "\"}");
    // While they waited, b's and c's outputs became media files of the project.
    for (const char* name : {"b.mp4", "c.mp4"}) {
        // All four were accepted when queued, so only a second check at the start of each can
        // catch the new media files.
        MediaItem item = probedItem(MediaItem::video, 1.0);
        item.path = path(name);
        editor->mediaPool.insert(item);
    }
    // Calls the completion directly instead of finish(), which would pump the message loop and
    // hide a start that was put off to a later turn.
    started.back().completion(ExportOutcome::finished, ""); // no turn of the message loop follows
    // One completion call has to pass over both refused entries and reach d.mp4; the log therefore
    // holds a.mp4 and d.mp4 only.
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started.back().settings.path, path("d.mp4"));
    const auto& queue = editor->exportQueue;
    EXPECT_EQ(queue.at(0).state, ExportQueueEntry::done);
    for (const std::size_t i : {1u, 2u}) {
        EXPECT_EQ(queue.at(i).state, ExportQueueEntry::failed) << i;
        EXPECT_EQ(queue.at(i).message, "Could not write file: " + queue.at(i).settings.path) << i;
    }
    EXPECT_EQ(queue.at(3).state, ExportQueueEntry::running);
}

TEST_F(ExportToolTest, TheQueueRendersTheSequenceAsItWasWhenQueued)
{
    ok("export_video", R"({"path":")" + path("first.mp4") + "\"}");
    ok("export_video", R"({"path":")" + path("second.mp4") + "\"}");
    // The edit comes after both were queued but before the second starts, so a sequence read at
    // the start would show up as 500 frames.
    addClip(1, 0, 500);
    finish();
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[1].sequence->duration(), 300);
    EXPECT_EQ(editor->sequence.duration(), 500);
}

TEST_F(ExportToolTest, TheEditorNamesAnUnlabelledEntryAndClearsOnlyWhenIdle)
{
    ExportSettings settings;
    settings.path = path("Final.mp4");
    // Adds to the queue without the tool. An empty label is replaced by the sequence's name and
    // the output's file name; a given one is kept.
    editor->addExportJob(settings, "");
    editor->addExportJob(settings, "Mine");
    EXPECT_EQ(editor->exportQueue[0].label, "Sequence 01 -> Final.mp4");
    EXPECT_EQ(editor->exportQueue[1].label, "Mine");
    finish();
    ASSERT_EQ(editor->exportQueue[1].state, ExportQueueEntry::running);
    editor->clearFinishedExports(); // an export runs: nothing goes
    EXPECT_EQ(editor->exportQueue.size(), 2u);
    finish(ExportOutcome::failed, "Broken");
    // With nothing running, the finished and the failed entry both go.
    editor->clearFinishedExports();
    EXPECT_TRUE(editor->exportQueue.empty());
}

// The editor's own export job, writing real files.
class RealExportTest : public ToolTest {
protected:
    // Pumps the message loop until no entry waits or runs.
    void waitForQueue()
    {
        // Bounds the wait, so a job that never ends fails the test instead of hanging it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        const auto busy = [this] {
            return std::any_of(editor->exportQueue.begin(), editor->exportQueue.end(), [](const ExportQueueEntry& e) {
                return e.state == ExportQueueEntry::waiting || e.state == ExportQueueEntry::running;
            });
        };
        while (busy() && std::chrono::steady_clock::now() < deadline) {
            drain();
            // Yields the processor to the export between turns of the loop.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        drain();
        // A fatal failure leaves only this helper; the calling test carries on with its own
        // checks.
        ASSERT_FALSE(busy());
    }
};

TEST_F(RealExportTest, ACancelledOrRefusedExportKeepsTheOldOutputAndTheQueueGoesOn)
{
    addClip(0, 0, 30 * 60); // long enough that the cancel comes first
    // Both files exist with the extension of the format, so the requests are accepted and the old
    // contents can show whether anything was written.
    const pelorin::File cancelled = folder.write("cancelled.wav", "an earlier export");
    const pelorin::File refused = folder.write("refused.wav", "a source of the project");
    ok("export_video", R"({"path":")" + cancelled.getPath() + R"(","format":"wav"})");
    ok("export_video", R"({"path":")" + refused.getPath() + R"(","format":"wav"})");
    ok("export_video", R"({"path":")" + folder.file("new.wav").getPath() + R"(","format":"wav","to":30})");
    ok("cancel_export", R"({"index":0})");
    // While it waited the second output became a media file: it is refused at its start.
    MediaItem item = probedItem(MediaItem::audio, 1.0);
    item.path = refused.getPath();
    // Must follow the requests: an output that is already a media file is refused when it is asked
    // for and would never wait in the queue.
    editor->mediaPool.insert(item);
    waitForQueue();

    const Var exports = okJson("get_export_status").get("exports");
    EXPECT_EQ(exports.at(0).get("state").toString(), "cancelled");
    EXPECT_EQ(exports.at(0).get("message").toString(), "Cancelled");
    EXPECT_EQ(exports.at(1).get("state").toString(), "failed");
    EXPECT_EQ(exports.at(1).get("message").toString(), "Could not write file: " + refused.getPath());
    EXPECT_EQ(exports.at(2).get("state").toString(), "done");
    EXPECT_EQ(lirvo::testing::readText(cancelled), "an earlier export");
    EXPECT_EQ(lirvo::testing::readText(refused), "a source of the project");
    // A WAV file begins with these four letters, so the third export really wrote its output after
    // one cancelled and one refused entry.
    EXPECT_EQ(lirvo::testing::readText(folder.file("new.wav")).substr(0, 4), "RIFF");
    // No temporary file is left beside the outputs.
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"cancelled.wav", "new.wav", "refused.wav"}));
    // Export is no edit.
    EXPECT_EQ(lastStep(), "Add");
}

// An agent polling the status sees the exports the user started from the export panel too, after the
// queue's, each as it ended; a cancel reaches the one that runs.
TEST_F(RealExportTest, TheStatusListsTheExportPanelsExportsOfTheSession)
{
    addClip(0, 0, 30);
    ExportSettings settings;
    settings.format = static_cast<std::int32_t>(ExportFormat::wav);
    settings.endFrame = 30;
    settings.path = folder.file("panel.wav").getPath();
    // The call returns the error text; an empty one means that the export has started.
    ASSERT_EQ(editor->startPanelExport(settings), "");
    ok("export_video", R"({"path":")" + folder.file("queued.wav").getPath() + R"(","format":"wav","to":30})");
    const auto panelBusy = [this] { return editor->isPanelExportRunning(); };
    // Panel exports are not entries of exportQueue, so waitForQueue does not cover them and they
    // need a bounded wait of their own.
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         panelBusy() && std::chrono::steady_clock::now() < deadline;)
        drain();
    waitForQueue();
    settings.width = 1; // refused at once
    // Though it never ran, the refused export takes number 2 and is listed as failed below.
    EXPECT_NE(editor->startPanelExport(settings), "");

    const Var exports = okJson("get_export_status").get("exports");
    ASSERT_EQ(exports.size(), 3u) << pelorin::toJson(exports);
    // Each keeps the number it was started with: the panel's first export came before the queued one.
    const struct {
        std::int64_t index;
        const char* name;
        const char* state;
        const char* message;
        const char* origin;
    } expected[] = {
        {1, "queued.wav", "done", "Completed", "queue"},
        {0, "Sequence 01 -> panel.wav", "done", "Completed", "panel"},
        {2, "Sequence 01 -> panel.wav", "failed", "Invalid export size 1x1080 (use 2 to 8192 pixels a side)", "panel"},
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(exports.at(i).get("index").toInt(), expected[i].index);
        EXPECT_EQ(exports.at(i).get("name").toString(), expected[i].name);
        EXPECT_EQ(exports.at(i).get("state").toString(), expected[i].state);
        EXPECT_EQ(exports.at(i).get("message").toString(), expected[i].message);
        EXPECT_EQ(exports.at(i).get("origin").toString(), expected[i].origin);
    }
    EXPECT_EQ(fails("cancel_export", R"({"index":0})"), "Export 0 is already done (done)");
    EXPECT_EQ(fails("cancel_export", R"({"index":2})"), "Export 2 is already done (failed)");
    EXPECT_EQ(okJson("get_export_status").get("exports").at(1).get("state").toString(), "done");
    // Number 3 is still unused here; the panel export started below takes it.
    EXPECT_EQ(fails("cancel_export", R"({"index":3})"), "No export with that index");

    // A running one is cancelled through its index.
    addClip(0, 30, 30 * 600);
    // Undoes the width of 1 that was set to provoke the refusal.
    settings.width = 1920;
    // 18,000 frames, long enough for the cancel to arrive while the export still runs.
    settings.endFrame = 30 * 600;
    settings.path = folder.file("long.wav").getPath();
    ASSERT_EQ(editor->startPanelExport(settings), "");
    EXPECT_EQ(ok("cancel_export", R"({"index":3})"), "Cancelled");
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         panelBusy() && std::chrono::steady_clock::now() < deadline;)
        drain();
    drain();
    // Position and index agree here by chance of the order: one queue entry comes first, then the
    // panel's exports 0, 2 and 3.
    EXPECT_EQ(okJson("get_export_status").get("exports").at(3).get("state").toString(), "cancelled");
}

TEST_F(RealExportTest, TheSameFileUnderAnotherNameIsRefused)
{
    addClip(0, 0, 30);
    const pelorin::File source = folder.write("source.wav", "footage");
    MediaItem item = probedItem(MediaItem::audio, 1.0);
    item.path = source.getPath();
    editor->mediaPool.insert(item);
    // A hard link shares the source's data under a path of its own, and a symbolic link leads to
    // it. Comparing path texts would miss both, and writing to either could destroy the footage.
    std::filesystem::create_hard_link(source.getPath(), folder.path() / "alias.wav");
    std::filesystem::create_symlink(source.getPath(), folder.path() / "link.wav");
    for (const char* name : {"alias.wav", "link.wav", "source.wav"})
        EXPECT_EQ(fails("export_video", R"({"path":")" + folder.file(name).getPath() + R"(","format":"wav"})"),
                  "Could not write file: " + folder.file(name).getPath())
            << name;
    // A picture sequence writes one file a frame: none of them may be a source either.
    std::filesystem::create_hard_link(source.getPath(), folder.path() / "shot_00002.png");
    // The output named is only the stem; with 30 frames to write, shot_00002.png is among the
    // files, so the one clash refuses the whole export.
    EXPECT_EQ(fails("export_video", R"({"path":")" + folder.file("shot").getPath() + R"(","format":"png_sequence"})"),
              "Could not write file: " + folder.file("shot").getPath());
    EXPECT_EQ(lirvo::testing::readText(source), "footage");
    // All four were refused when asked for, so none became an entry that could fail later.
    EXPECT_TRUE(editor->exportQueue.empty());
}

} // namespace
} // namespace lirvo::test
