/*
 * Lets tests drive the editor's analyses without decoding any video. The fixture puts a scripted
 * runner into the editor before importing its footage, and keeps a shared pointer to it so that a
 * test can set results and steer the script. A test adds clips and starts an analysis; the
 * editor's worker then calls the runner, which follows the script and hands back the prepared
 * result. finishJobs() releases the workers, waits for them and ticks the editor so that it takes
 * the results over.
 */
#pragma once

#include "editor/tests/EditorFixture.h"

#include "model/catalogue/EffectCatalogue.h"
#include "pelorin/video/VideoReader.h"
#include "testsupport/ScriptedAnalysis.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace lirvo::test {

// The editor's analyses replaced by scripted ones: each reports the script's steps and returns the
// results set here; the stabiliser's data ends with the number of its run, so tests can tell runs apart.
class ScriptedRunner : public AnalysisRunner {
public:
    lirvo::testing::ScriptedAnalysis script;
    // Workers read these three without a lock, so a test sets them before it starts the analysis.
    std::vector<double> sceneTimes;
    std::vector<ReframePoint> reframePoints;
    std::vector<MaskTrackPoint> trackedPoints;

    // When the script's run returns false the result is empty, as in the other analyses here.
    // Otherwise the second value is the run count: the second run returns {1, 2}.
    std::vector<float> stabilize(std::unique_ptr<pelorin::VideoReader> reader, const AnalysisRange& range, double,
                                 const ProgressCallback& progress) override
    {
        if (!script.run(inputs("stabiliser", range, reader != nullptr), progress))
            return {};
        return {1.0f, static_cast<float>(script.runs().size())};
    }
    SceneCuts sceneCuts(std::unique_ptr<pelorin::VideoReader> reader, const AnalysisRange& range,
                        const ProgressCallback& progress) override
    {
        if (!script.run(inputs("scene", range, reader != nullptr), progress))
            return {};
        // The flag is true for every run that went through, so a finished run without cuts still
        // carries it.
        return SceneCuts{sceneTimes, true};
    }
    std::vector<ReframePoint> reframe(std::unique_ptr<pelorin::VideoReader> reader, const AnalysisRange& range, double,
                                      const std::function<bool(double)>& progress) override
    {
        // The script reports in float while this callback takes double; the lambda converts and
        // passes the callback's answer back.
        if (!script.run(inputs("reframe", range, reader != nullptr), [&](float f) { return progress(f); }))
            return {};
        return reframePoints;
    }
    std::vector<TrackedMaskKey> trackMask(const AnalysisRange& range, const MaskState&,
                                          const std::vector<std::int64_t>& frames, const TrackFrameSource&, double,
                                          int, const TrackProgress& progress) override
    {
        {
            // The frames are stored before the script runs, so a test can read them while the
            // worker is held. The inner scope frees the lock first; otherwise trackedFrames()
            // would block for as long as the script does.
            const std::lock_guard guard(lock_);
            trackedFrames_ = frames;
        }
        // Tracking gets a frame source instead of a reader, so the reader flag is simply true.
        if (!script.run(inputs("tracking", range, true), progress))
            return {};
        return trackedPoints;
    }
    std::vector<std::int64_t> trackedFrames() const
    {
        const std::lock_guard guard(lock_);
        return trackedFrames_;
    }

private:
    static lirvo::testing::ScriptedAnalysis::Inputs inputs(const char* kind, const AnalysisRange& range, bool reader)
    {
        return {kind, range.mediaId, range.start, range.end, range.proxyAllowed, reader};
    }
    mutable std::mutex lock_;
    std::vector<std::int64_t> trackedFrames_;
};

// An editor at 25 fps with a scripted runner and one video media item.
class AnalysisTest : public EditorTest {
protected:
    // The base set-up comes first because it provides the editor. Sequence and footage both run at
    // 25 fps, so the movie's 600 s are 15,000 sequence frames.
    void SetUp() override
    {
        EditorTest::SetUp();
        editor->setAnalysisRunner(runner);
        editor->setSequenceSettings("Sequence 01", 1920, 1080, 25.0);
        footage = importVideo();
    }
    // An online 1920 x 1080 movie of ten minutes at 25 fps (no reader opens it: the analyses are scripted).
    std::int32_t importVideo()
    {
        MediaItem item = probedItem(MediaItem::video, 600.0, 25.0);
        item.width = 1920;
        item.height = 1080;
        // The counter gives every import its own path (movie1.mov, movie2.mov), so the search by
        // path below finds the new item and not an earlier one. It follows drain(), which lets the
        // import's pending messages arrive.
        const pelorin::File file = probedFile("movie" + std::to_string(++imported) + ".mov", item);
        editor->importMedia({file});
        drain();
        for (const MediaItem& m : editor->mediaPool.list())
            if (m.path == file.getPath() && !m.offline)
                return m.id;
        ADD_FAILURE() << "no online item for " << file.getPath();
        return 0;
    }
    // A video clip of the footage on V(track + 1).
    std::int32_t addVideo(std::int64_t start, std::int64_t frames, double in = 0.0, std::int32_t track = 0,
                          std::int32_t media = 0)
    {
        std::int32_t id = 0;
        editor->perform("Add", [&](Sequence& s) {
            Clip clip = s.newClip(ClipKind::video);
            // A media id of 0 stands for the fixture's footage. The clip's id is noted before the
            // clip is moved into the sequence.
            clip.media = media ? media : footage;
            clip.start = start;
            clip.dur = frames;
            clip.in = in;
            id = clip.id;
            edit::placeClip(s, TrackRef{TrackType::video, track}, std::move(clip));
        });
        return id;
    }
    // Waits for every worker to finish (holding none), without taking the results over.
    void waitForJobs()
    {
        runner->script.release();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            const bool all = std::all_of(editor->analysisJobs.begin(), editor->analysisJobs.end(),
                                         [](const auto& job) { return job->done.load(); });
            if (all || std::chrono::steady_clock::now() > until)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    void finishJobs()
    {
        waitForJobs();
        tick();
    }
    // The project as saved, for comparing states as text. Each call overwrites the same file; if
    // it cannot be read back, the result is empty.
    std::string projectText()
    {
        const pelorin::File file = folder.file("state.lirvo");
        EXPECT_EQ(editor->saveProject(file), "");
        const auto bytes = file.readBytes();
        return bytes ? std::string(bytes->begin(), bytes->end()) : std::string{};
    }

    std::shared_ptr<ScriptedRunner> runner = std::make_shared<ScriptedRunner>();
    std::int32_t footage = 0;
    int imported = 0;
};

} // namespace lirvo::test
