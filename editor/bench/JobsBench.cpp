// The editor's jobs: the render cache's hit path against the bare key and store, a proxy against
// ffmpeg's own scale and encode, and queueing an export against a deep copy of the sequence.

#include "export/ExportJob.h"
#include "editor/Editor.h"
#include "media/RenderCache.h"
#include "media/RenderKey.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/core/bench/AllocationCount.h"
#include "testsupport/Process.h"
#include "testsupport/ScratchFolder.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

namespace lirvo {
namespace {

// The 10,000 clips spread over 8 tracks make 1,250 clips a track, and at 24 frames each the last
// one ends at frame 30,000.
constexpr int kClips = 10000;
constexpr int kLayers = 8;
constexpr std::int64_t kClipFrames = 24;

// The folder is made on first call and shared by all the benchmarks here. Both project
// constructors call this before they complete, so the folder finishes construction first and, as
// statics are destroyed in reverse order, outlives the editors that use it.
lirvo::testing::ScratchFolder& scratch()
{
    static lirvo::testing::ScratchFolder folder;
    return folder;
}

// A 10,000-clip sequence on 8 video tracks, every frame cached.
struct CachedProject {
    std::unique_ptr<Editor> editor;
    std::int64_t frames = 0;

    // The environment variable is set before the editor is constructed, so that a cache set up
    // from then on finds the scratch folder and not the user's own cache. The editor gets an empty
    // list of audio device types, and its timer is stopped so that no periodic work falls into a
    // measurement; a benchmark that needs such work polls by hand.
    CachedProject()
    {
        pelorin::MessageLoop::instance().setMessageThread();
        setenv("LIRVO_CACHE_DIR", (scratch().path() / "Cache").string().c_str(), 1);
        editor = std::make_unique<Editor>([] { return pelorin::AudioDeviceManager::DeviceTypes(); });
        editor->stopTimer();
        MediaItem item;
        item.kind = MediaItem::video;
        item.path = "/media/bench.mov";
        item.duration = 3600.0;
        item.fps = 30.0;
        const std::int32_t media = editor->mediaPool.insert(item);
        editor->perform("Build", [&](Sequence& s) {
            // Adds only the tracks still lacking, whatever number a new sequence starts with,
            // because the clip loop below indexes tracks 0 to 7 directly.
            while (static_cast<int>(s.video.size()) < kLayers)
                s.addTrack(TrackType::video);
            for (int i = 0; i < kClips; ++i) {
                Clip clip = s.newClip(ClipKind::video);
                clip.media = media;
                // Integer division puts eight clips at each start, one per track: clips 0 to 7
                // start at frame 0, clip 8 at 24 on track 0 again. Each track therefore receives
                // its clips in ascending order, end to end, without any sorting or overlap check.
                clip.start = (i / kLayers) * kClipFrames;
                clip.dur = kClipFrames;
                s.video[static_cast<std::size_t>(i % kLayers)].clips.push_back(clip);
            }
        });
        frames = editor->sequence.duration();
        const auto cache = editor->renderCache();
        const pelorin::Image tiny(pelorin::Image::ARGB, 2, 2);
        // A key of 0 is never stored, and frames that share a key share one entry, so the
        // contains() test avoids storing it twice. The 2 x 2 image is enough because the lookups
        // only ask whether a key is present; they never use the pixels.
        for (std::int64_t f = 0; f < frames; ++f)
            if (const std::uint64_t key = editor->frameCacheKey(f); key != 0 && !cache->contains(key))
                cache->store(key, tiny);
    }
    // Built once, on first use. The benchmarks call this before their timed loop, so the build is
    // not measured, and the library's repeated calls of a benchmark function do not pay for it
    // again. Edits made by one benchmark stay visible to the later ones.
    static CachedProject& get()
    {
        static CachedProject project;
        return project;
    }
};

// The hit path as the editor offers it: the key comes from frameCacheKey(), then the store is
// asked for it. BM_BareCacheHit does the same with a RenderKey of its own, so the difference
// between the two is what the editor adds.
void BM_EditorCacheHit(benchmark::State& state)
{
    CachedProject& p = CachedProject::get();
    Editor& editor = *p.editor;
    const auto cache = editor.renderCache();
    std::int64_t f = 0;
    std::int64_t allocations = 0;
    for (auto _ : state) {
        // The counter is read inside the timed part, in the same places in both cache-hit
        // benchmarks, so its cost weighs on both alike.
        const std::int64_t before = pelorin::bench::allocationCount();
        const std::uint64_t key = editor.frameCacheKey(f);
        benchmark::DoNotOptimize(cache->contains(key));
        allocations += pelorin::bench::allocationCount() - before;
        // Stepping by 7 avoids asking for neighbouring frames in order. As 7 and 30,000 have no
        // common factor, every frame is visited before one repeats: 0, 7, ... 29,995, then 30,002
        // % 30,000 = 2.
        f = (f + 7) % p.frames;
    }
    // An average per query: 0 means that no pass allocated, 0.5 one allocation for every two
    // queries.
    state.counters["allocations"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_EditorCacheHit);

void BM_BareCacheHit(benchmark::State& state)
{
    CachedProject& p = CachedProject::get();
    const auto sequence = p.editor->sequenceSnapshot();
    const auto sequences = p.editor->sequencesSnapshot();
    // The key object is built once, outside the loop, so only lookups are timed. It is given the
    // snapshots by reference and raw pointer; the two shared pointers declared before it keep them
    // alive until it is gone.
    const RenderKey keys(*sequence, p.editor->mediaPool, sequences.get());
    const auto cache = p.editor->renderCache();
    std::int64_t f = 0;
    std::int64_t allocations = 0;
    for (auto _ : state) {
        const std::int64_t before = pelorin::bench::allocationCount();
        benchmark::DoNotOptimize(cache->contains(keys.frameKey(f)));
        allocations += pelorin::bench::allocationCount() - before;
        f = (f + 7) % p.frames;
    }
    state.counters["allocations"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BareCacheHit);

// The first query after an edit rebuilds the key index.
void BM_FirstQueryAfterChange(benchmark::State& state)
{
    CachedProject& p = CachedProject::get();
    Editor& editor = *p.editor;
    // The clip is remembered by its id and looked up again in every edit, so no pointer into the
    // sequence is kept across perform().
    const std::int32_t clip = editor.sequence.video[0].clips[0].id;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The counter gives each pass of the loop a new name ("1", "2", ...), so that every edit
        // really changes the sequence. The edit itself is untimed; only the query after it counts.
        // Frame 5 lies inside the first clip of every track, which covers frames 0 to 23.
        editor.perform("Rename", [&](Sequence& s) { s.findClip(clip)->name = std::to_string(++n); });
        state.ResumeTiming();
        benchmark::DoNotOptimize(editor.frameCacheKey(5));
    }
}
BENCHMARK(BM_FirstQueryAfterChange)->Unit(benchmark::kMillisecond);

// The render job over frames that are all cached: the loop above plus starting a thread.
void BM_RenderJobAllCached(benchmark::State& state)
{
    CachedProject& p = CachedProject::get();
    Editor& editor = *p.editor;
    editor.sequence.in = -1;
    editor.sequence.out = -1;
    // Frames an earlier benchmark's edits left uncached are rendered first, untimed.
    editor.renderInToOut();
    // Yielding rather than sleeping keeps a sleep's length out of the timed loop below, which
    // waits in the same way. With the editor's timer stopped, pollRenderJob() has to be called by
    // hand once the job is done, before the next one is started.
    while (!editor.renderCacheJob->isDone())
        std::this_thread::yield();
    editor.pollRenderJob();
    for (auto _ : state) {
        editor.renderInToOut();
        while (!editor.renderCacheJob->isDone())
            std::this_thread::yield();
        // Any rendered frame means a cache miss, and the time would then measure rendering instead
        // of lookups. The count is read before the poll, while the finished job is still at hand.
        if (editor.renderCacheJob->framesRendered() != 0)
            state.SkipWithError("frames were rendered");
        editor.pollRenderJob();
    }
}
BENCHMARK(BM_RenderJobAllCached)->Unit(benchmark::kMillisecond);

// The counterpart of BM_RenderJobAllCached: one thread, one key object and one lookup per frame.
// The RenderKey is built inside the worker so that its set-up is timed as well. The worker
// captures locals by reference, which holds because it is joined within the same pass.
void BM_BareLoopOverCachedFrames(benchmark::State& state)
{
    CachedProject& p = CachedProject::get();
    const auto sequence = p.editor->sequenceSnapshot();
    const auto sequences = p.editor->sequencesSnapshot();
    const auto cache = p.editor->renderCache();
    for (auto _ : state) {
        std::thread worker([&] {
            const RenderKey keys(*sequence, p.editor->mediaPool, sequences.get());
            std::int64_t hits = 0;
            for (std::int64_t f = 0; f < p.frames; ++f)
                hits += cache->contains(keys.frameKey(f)) ? 1 : 0;
            // Using the sum keeps the optimiser from dropping the lookups.
            benchmark::DoNotOptimize(hits);
        });
        worker.join();
    }
}
BENCHMARK(BM_BareLoopOverCachedFrames)->Unit(benchmark::kMillisecond);

// Queueing copies the sequence once; the map of sequences stays shared.
void BM_AddExportJob(benchmark::State& state)
{
    CachedProject& p = CachedProject::get();
    Editor& editor = *p.editor;
    // A job that never finishes: only the queueing is timed.
    class Idle final : public ExportRunner {
    public:
        void start(std::shared_ptr<const Sequence>, std::shared_ptr<const std::map<std::int32_t, Sequence>>,
                   ExportSettings, Progress, Completion) override
        {
        }
        // Reporting that it is running, and never calling the completion, keeps the queue from
        // getting past its first entry.
        bool isRunning() const override { return true; }
        void cancel() override {}
    };
    editor.setExportRunner(std::make_unique<Idle>());
    ExportSettings settings;
    settings.path = (scratch().path() / "bench.mp4").string();
    for (auto _ : state) {
        editor.addExportJob(settings, "bench");
        state.PauseTiming();
        // Emptying the queue while the timer is paused leaves the release of the entry and its
        // sequence out of the result, and each pass starts with an empty queue.
        editor.exportQueue.clear();
        state.ResumeTiming();
    }
    // The editor is shared with the other benchmarks, so the idle runner must not stay in it.
    editor.setExportRunner(nullptr);
}
BENCHMARK(BM_AddExportJob)->Unit(benchmark::kMicrosecond);

// The yardstick for BM_AddExportJob: one full copy of the same 10,000-clip sequence. The temporary
// is destroyed in the same pass, so its release is part of this time.
void BM_DeepCopyOfTheSequence(benchmark::State& state)
{
    CachedProject& p = CachedProject::get();
    for (auto _ : state)
        benchmark::DoNotOptimize(std::make_shared<const Sequence>(p.editor->sequence));
}
BENCHMARK(BM_DeepCopyOfTheSequence)->Unit(benchmark::kMicrosecond);

// A 10 s 1080p30 H.264 source, made once.
const std::string& proxySource()
{
    // The static's initialiser runs ffmpeg on the first call only; later calls return the path.
    // The picture comes from ffmpeg's own test generator, so no media file is needed: 10 s at 30
    // fps gives 300 frames.
    static const std::string path = [] {
        const std::string made = (scratch().path() / "source1080.mp4").string();
        lirvo::testing::runProcess({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                    "testsrc=size=1920x1080:rate=30:duration=10", "-c:v", "libx264", "-pix_fmt",
                                    "yuv420p", made});
        return made;
    }();
    return path;
}

void BM_ProxyJob(benchmark::State& state)
{
    CachedProject& p = CachedProject::get();
    std::string error;
    const std::int32_t media = p.editor->mediaPool.importFile(pelorin::File(proxySource()), error);
    // An id of 0 means that the import failed, with the reason in error.
    if (media == 0) {
        state.SkipWithError(error.c_str());
        return;
    }
    ProxyItem item;
    item.mediaId = media;
    item.proxyPath = (scratch().path() / "proxy.mov").string();
    item.fps = 30.0;
    item.duration = 10.0;
    // Half the source's 1080 lines, the same 960 x 540 that BM_FfmpegScaleAndEncode asks for, so
    // both sides do comparable work.
    item.height = 540;
    for (auto _ : state) {
        // A fresh job each pass, writing to the same proxy path. The 1 ms sleep leaves the
        // processor to the encoder and is small beside the encode. One item goes in, so exactly
        // one result must come out.
        ProxyJob job({item}, p.editor->mediaPool);
        while (!job.isDone())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (job.takeResults().size() != 1)
            state.SkipWithError("no proxy");
    }
}
BENCHMARK(BM_ProxyJob)->Unit(benchmark::kMillisecond)->Iterations(3);

// The reference for BM_ProxyJob: ffmpeg as a separate process, so starting it and opening the
// source are part of each pass. The -y option lets every pass replace the same output file.
void BM_FfmpegScaleAndEncode(benchmark::State& state)
{
    const std::string out = (scratch().path() / "reference.mov").string();
    for (auto _ : state) {
        const auto result =
            lirvo::testing::runProcess({"ffmpeg", "-v", "error", "-y", "-i", proxySource(), "-vf", "scale=960:540",
                                        "-c:v", "libx264", "-preset", "medium", "-threads", "0", "-b:v", "6M", "-an",
                                        out});
        if (result.exitCode != 0)
            state.SkipWithError(result.err.c_str());
    }
}
BENCHMARK(BM_FfmpegScaleAndEncode)->Unit(benchmark::kMillisecond)->Iterations(3);

// A 1 s sequence of a real movie, exported three times.
struct ExportProject {
    std::unique_ptr<Editor> editor;
    ExportSettings settings;

    // Sets the message thread again because either project may be the first, or the only one, to
    // be built in a run. The sequence is exported whole, up to its duration, without the GPU.
    ExportProject()
    {
        pelorin::MessageLoop::instance().setMessageThread();
        const std::string movie = (scratch().path() / "export-source.mp4").string();
        lirvo::testing::runProcess({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                    "testsrc=size=640x360:rate=30:duration=1", "-c:v", "libx264", "-pix_fmt",
                                    "yuv420p", movie});
        editor = std::make_unique<Editor>([] { return pelorin::AudioDeviceManager::DeviceTypes(); });
        editor->stopTimer();
        std::string error;
        const std::int32_t media = editor->mediaPool.importFile(pelorin::File(movie), error);
        editor->placeMedia(media, 0.0, -1.0, 0, 0, 0, true, false, true);
        settings.width = 640;
        settings.height = 360;
        settings.useGpu = false;
        settings.endFrame = editor->sequence.duration();
    }
    static ExportProject& get()
    {
        static ExportProject project;
        return project;
    }
    // Only three names exist, and both sides write to them, so each round replaces the files of
    // the one before.
    std::string output(int i) const { return (scratch().path() / fmt::format("export{}.mp4", i)).string(); }
};

// Three exports through the queue; false with the error when one did not finish.
bool threeExportsThroughTheQueue(ExportProject& p, std::string& error)
{
    Editor& editor = *p.editor;
    for (int i = 0; i < 3; ++i) {
        ExportSettings settings = p.settings;
        settings.path = p.output(i);
        editor.addExportJob(settings, "");
    }
    // Each side looks again before it sleeps, so that neither pays a pause after its last report.
    for (;;) {
        // Draining here lets the exports' reports reach the queue on this thread; without it the
        // states would not move on. Waiting for the last entry is enough because the queue works
        // in order, and the comparison relies on the finished states coming after running in the
        // enumeration.
        pelorin::MessageLoop::instance().drain();
        if (editor.exportQueue.back().state > ExportQueueEntry::running)
            break;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    bool ok = true;
    for (const ExportQueueEntry& entry : editor.exportQueue)
        if (entry.state != ExportQueueEntry::done) {
            error = entry.message;
            ok = false;
        }
    // The entries go only after their messages have been read. The next round then finds just its
    // own three, which both back() and the check over all entries depend on.
    editor.clearFinishedExports();
    return ok;
}

// The same three exports on one job, each started when the one before has ended.
bool threeExportJobsBackToBack(ExportProject& p, ExportJob& job, std::string& error)
{
    Editor& editor = *p.editor;
    bool ok = true;
    for (int i = 0; i < 3; ++i) {
        ExportSettings settings = p.settings;
        settings.path = p.output(i);
        // The completion arrives through drain() on this thread, so a plain bool will do. Both
        // callbacks' captures are locals, and the loop below does not leave their scope until the
        // completion has run.
        bool finished = false;
        job.start(editor.sequence, editor.sequencesSnapshot(), settings, [](double, const std::string&) {},
                  [&](ExportOutcome, const std::string& message) {
                      finished = true;
                      // A message that is not empty counts as failure. The remaining exports still
                      // run, a later success does not reset ok, and the last message is the one
                      // reported.
                      if (!message.empty()) {
                          error = message;
                          ok = false;
                      }
                  });
        for (;;) {
            pelorin::MessageLoop::instance().drain();
            if (finished)
                break;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    return ok;
}

// Each side first runs one untimed round: whichever runs first would otherwise pay alone for opening the
// source's decoder, the encoder's first set-up, cold caches and creating the output files that every
// later round replaces.
void BM_ThreeExportsThroughTheQueue(benchmark::State& state)
{
    ExportProject& p = ExportProject::get();
    std::string error;
    if (!threeExportsThroughTheQueue(p, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state)
        if (!threeExportsThroughTheQueue(p, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
}
BENCHMARK(BM_ThreeExportsThroughTheQueue)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ThreeExportJobsBackToBack(benchmark::State& state)
{
    ExportProject& p = ExportProject::get();
    // One job serves the untimed round and all timed ones, so its construction is not measured.
    ExportJob job(p.editor->mediaPool);
    std::string error;
    if (!threeExportJobsBackToBack(p, job, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state)
        if (!threeExportJobsBackToBack(p, job, error)) {
            state.SkipWithError(error.c_str());
            break;
        }
}
BENCHMARK(BM_ThreeExportJobsBackToBack)->Unit(benchmark::kMillisecond)->Iterations(5);

// The goal's fair reading on a shared machine: the two sides in turn, in A B B A order, so that a change
// of load or clock during the run weighs on both alike. Counters in milliseconds a round of three; the
// median of the iterations' own ratios is the reading a burst of load in one of them does not move.
void BM_QueueAgainstBackToBackInTurn(benchmark::State& state)
{
    ExportProject& p = ExportProject::get();
    ExportJob job(p.editor->mediaPool);
    std::string error;
    if (!threeExportsThroughTheQueue(p, error) || !threeExportJobsBackToBack(p, job, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    using Clock = std::chrono::steady_clock;
    // Runs one round and adds its time to the given total, passing on whether the round succeeded.
    const auto timed = [&](auto&& round, double& total) {
        const auto begin = Clock::now();
        const bool ok = round();
        total += std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
        return ok;
    };
    const auto queue = [&] { return threeExportsThroughTheQueue(p, error); };
    const auto backToBack = [&] { return threeExportJobsBackToBack(p, job, error); };
    double queueMs = 0.0;
    double backToBackMs = 0.0;
    std::vector<double> ratios;
    for (auto _ : state) {
        const double queueBefore = queueMs;
        const double backToBackBefore = backToBackMs;
        // With a load that grows steadily, the four rounds might cost 0, 1, 2 and 3 ms extra: the
        // queue gets 0 + 3, the other side 1 + 2, the same. The && stops at the first failing
        // round, and the return below then leaves the counters unset.
        const bool ok = timed(queue, queueMs) && timed(backToBack, backToBackMs) && timed(backToBack, backToBackMs) &&
                        timed(queue, queueMs);
        if (!ok) {
            state.SkipWithError(error.c_str());
            return;
        }
        // The totals run on, so the values saved at the start of the pass are subtracted. Both
        // differences cover two rounds, so the factor cancels out.
        ratios.push_back((queueMs - queueBefore) / (backToBackMs - backToBackBefore));
    }
    // Each side runs twice in an iteration: 10 iterations make 20 rounds.
    const double rounds = 2.0 * static_cast<double>(state.iterations());
    state.counters["queue_ms"] = queueMs / rounds;
    state.counters["back_to_back_ms"] = backToBackMs / rounds;
    state.counters["queue_over_back_to_back"] = queueMs / backToBackMs;
    std::sort(ratios.begin(), ratios.end());
    // With 10 sorted ratios the middle is 5, and the median is the mean of elements 4 and 5; an
    // odd count has a single middle element.
    const std::size_t middle = ratios.size() / 2;
    state.counters["median_ratio"] =
        ratios.size() % 2 != 0 ? ratios[middle] : (ratios[middle - 1] + ratios[middle]) / 2.0;
}
BENCHMARK(BM_QueueAgainstBackToBackInTurn)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
} // namespace lirvo


