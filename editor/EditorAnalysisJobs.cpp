/*
 * Runs clip analyses on worker threads and brings their results back into the open sequence. A job
 * is built around a snapshot of its clip, its thread writes the result into the job, and the job
 * waits in analysisJobs until pollAnalyses finds it done. Polling joins the thread, takes the job
 * off the list and hands it to takeOverAnalysis, which picks the edit by job kind. Cancelling only
 * raises a flag, and a cancelled job's result is dropped at that last step. Results for a single
 * clip are applied only if the snapshot still matches the live clip.
 */
#include "editor/Editor.h"
#include "pelorin/platform/core/ThreadStart.h"
#include "editor/AnalysisWorker.h"

#include "base/Log.h"
#include "model/catalogue/EffectCatalogue.h"
#include "model/io/Translate.h"
#include "pelorin/video/VideoReader.h"

#include <fmt/format.h>

#include <cmath>

namespace lirvo {
namespace {

// Listeners hear of running jobs at most this often, so that progress bars move without flooding them.
constexpr double kRefreshSeconds = 0.25;
// How long a scene or reframe result line stays in the status text.
constexpr double kResultLineSeconds = 6.0;

} // namespace

// Copies what the clip's picture at a given source position depends on. Its start and length are
// left out, so moving the clip or trimming its end does not invalidate a running analysis, while a
// changed in point does.
AnalysedClip AnalysedClip::of(const Sequence& sequence, const Clip& clip, const MediaPool& pool)
{
    AnalysedClip made;
    made.sequenceId = sequence.id;
    made.clipId = clip.id;
    made.mediaId = clip.media;
    if (const auto item = pool.find(clip.media))
        made.mediaPath = item->path;
    made.in = clip.in;
    made.speed = clip.speed;
    made.reversed = clip.reversed;
    made.hold = clip.hold;
    if (const Effect* remap = clip.findEffect(EffectType::timeRemapping))
        made.timeRemap = *remap;
    return made;
}

// Returns the live clip only if it still matches the snapshot, otherwise null. Another open
// sequence, a deleted clip or a changed setting all end in null, so callers need just one check
// before applying a result.
const Clip* AnalysedClip::find(const Sequence& live, const MediaPool& pool) const
{
    if (live.id != sequenceId)
        return nullptr;
    const Clip* clip = live.findClip(clipId);
    if (!clip || clip->media != mediaId || clip->in != in || clip->speed != speed || clip->reversed != reversed
        || clip->hold != hold)
        return nullptr;
    const Effect* remap = clip->findEffect(EffectType::timeRemapping);
    // Both sides must lack a time remap, or both must have equal ones; adding, removing or
    // altering it during the analysis counts as a change.
    if (remap ? !timeRemap || !(*remap == *timeRemap) : timeRemap.has_value())
        return nullptr;
    // The path is compared as well as the id, because the same pool entry may point to a different
    // file by now.
    const auto item = pool.find(mediaId);
    return item && item->path == mediaPath ? clip : nullptr;
}

// Null selects a default runner, so analysisRunner_ is not left empty by this call. Stabilizer
// jobs already started hold their own shared pointer and finish with the old runner.
void Editor::setAnalysisRunner(std::shared_ptr<AnalysisRunner> runner)
{
    analysisRunner_ = runner ? std::move(runner) : std::make_shared<AnalysisRunner>();
}

void Editor::cancelAnalysisJobs()
{
    for (auto& job : analysisJobs)
        job->cancel = true;
}

// Blocks until the workers have ended. All flags are raised before the first join so that the
// threads wind down together, and the list is cleared last because each worker may still be using
// its job.
void Editor::stopAnalysisJobs()
{
    cancelAnalysisJobs();
    for (auto& job : analysisJobs)
        if (job->thread.joinable())
            job->thread.join();
    analysisJobs.clear();
}

void Editor::startAnalysis(std::unique_ptr<AnalysisJob> job)
{
    analysisJobs.push_back(std::move(job));
    notifyListeners(&Listener::selectionChanged);
}

void Editor::analyzeStabilizer(std::int32_t clipId)
{
    const Clip* clip = sequence.findClip(clipId);
    if (!clip || clip->kind != ClipKind::video || !clipIsUnlocked(clipId))
        return;
    const auto item = mediaPool.find(clip->media);
    if (!item || item->kind != MediaItem::video || item->offline)
        return;
    // An earlier run for this clip is told to stop, so that its late result cannot replace the new
    // one. It stays in the list until polling collects it.
    for (auto& job : analysisJobs)
        if (job->clipId == clipId && job->maskIndex < 0 && job->target.sequenceId == sequence.id)
            job->cancel = true;

    auto job = std::make_unique<AnalysisJob>();
    job->clipId = clipId;
    job->sequenceId = sequence.id;
    job->target = AnalysedClip::of(sequence, *clip, mediaPool);
    const double fps = playbackFps();
    // Source time falls along a reversed clip, so t1 can be smaller than t0; the range below puts
    // them in order.
    const double t0 = clip->sourceTimeAt(static_cast<double>(clip->start), fps);
    const double t1 = clip->sourceTimeAt(static_cast<double>(clip->start + clip->dur), fps);
    const AnalysisRange range{clip->media, std::min(t0, t1), std::max(t0, t1), false};
    // The motion is measured on the footage itself: a proxy's smaller picture would misplace it.
    std::unique_ptr<pelorin::VideoReader> reader = mediaPool.openReader(clip->media, false);
    // The reference stays valid when the unique_ptr moves into the list, since the job itself
    // stays at the same heap address.
    AnalysisJob& running = *job;
    job->thread = pelorin::startThread([&running, runner = analysisRunner_, reader = std::move(reader), range, fps]() mutable {
        analysis::runWorker(running, [&] {
            running.stabiliserData = runner->stabilize(std::move(reader), range, fps, analysis::progressOf(running));
        });
    });
    startAnalysis(std::move(job));
}

// Gives -1 when no stabilizer job is active for the clip. Cancelled jobs are passed over, so after
// a restart the new run's progress shows, not the old one's.
float Editor::stabilizerProgress(std::int32_t clipId) const
{
    for (const auto& job : analysisJobs)
        if (job->clipId == clipId && job->isStabiliser() && !job->cancel.load())
            return job->progress.load();
    return -1.0f;
}

std::string Editor::analysisStatusText() const
{
    for (const auto& job : analysisJobs) {
        if (!job->counts() || (job->kind != AnalysisJob::sceneEdits && job->kind != AnalysisJob::reframe))
            continue;
        // Rounded to the nearest whole percent: 0.426 shows as 43%.
        const long percent = std::lround(static_cast<double>(job->progress.load()) * 100.0);
        return job->kind == AnalysisJob::sceneEdits ? trFormat("Scene Edit Detection {}%", percent)
                                                    : trFormat("Auto Reframe {}%", percent);
    }
    if (!analysisMessage.empty() && wallClock_() - analysisMessageTime < kResultLineSeconds)
        return analysisMessage;
    return {};
}

void Editor::pollAnalyses()
{
    const double now = wallClock_();
    bool notify = false;
    if (now - analysisRefreshTime_ > kRefreshSeconds) {
        analysisRefreshTime_ = now;
        notify = true;
    }
    // A result taken over now would end the open gesture and lose the rest of the drag: finished jobs
    // wait, as autosave does, and their progress still shows.
    if (!liveEditActive) {
        // The index advances only past unfinished jobs. Erasing entry 1 of three moves entry 2
        // into its place, so the same index is examined again.
        for (std::size_t i = 0; i < analysisJobs.size();) {
            AnalysisJob& job = *analysisJobs[i];
            if (!job.done.load()) {
                ++i;
                continue;
            }
            // The worker must be finished with the job before its results are read here and the
            // job is destroyed.
            if (job.thread.joinable())
                job.thread.join();
            // The job leaves the list before its result is applied, so that whatever the edit calls sees
            // the list as it now is.
            std::unique_ptr<AnalysisJob> taken = std::move(analysisJobs[i]);
            analysisJobs.erase(analysisJobs.begin() + static_cast<std::ptrdiff_t>(i));
            takeOverAnalysis(*taken, now);
            if (taken->kind == AnalysisJob::reframe)
                return; // a new sequence is enough for one tick; the jobs behind wait for the next
            notify = true;
        }
    }
    if (notify)
        notifyListeners(&Listener::selectionChanged);
}

void Editor::takeOverAnalysis(AnalysisJob& job, double now)
{
    // Checked here as well because a job can be cancelled after its worker finished but before it
    // was polled, for instance during a long drag.
    if (job.cancel.load())
        return;
    switch (job.kind) {
    case AnalysisJob::sceneEdits: {
        // A clip that no longer matches gets no edits, and n is 0.
        const Clip* clip = job.target.find(sequence, mediaPool);
        const std::int32_t n = clip ? applySceneEdits(job.clipId, job.sceneTimes, job.sceneAction) : 0;
        analysisMessage = n < 1 ? std::string(tr("Scene Edit Detection: no scene changes found"))
                                : trFormat("Scene Edit Detection: {} scene changes", n);
        analysisMessageTime = now;
        writeLogLine(fmt::format("Scene Edit Detection: clip {}, {} scene changes", job.clipId, n));
        break;
    }
    case AnalysisJob::reframe: {
        buildReframedSequence(job.aspectW, job.aspectH, job.reframePoints, &job);
        const std::size_t followed = job.reframePoints.size();
        analysisMessage = trFormat("Auto Reframe: sequence created ({} clips followed)", followed);
        analysisMessageTime = now;
        writeLogLine(fmt::format("Auto Reframe {}:{}: {} clips", job.aspectW, job.aspectH, followed));
        break;
    }
    default:
        if (job.isTracking())
            applyTrackingResult(job);
        else
            applyStabiliserResult(job);
        break;
    }
}

void Editor::applyStabiliserResult(const AnalysisJob& job)
{
    // The clip may have been changed or its track locked while the worker ran, so the conditions
    // are tested again here.
    const Clip* clip = job.target.find(sequence, mediaPool);
    if (job.stabiliserData.empty() || !clip || !clipIsUnlocked(clip->id))
        return;
    // The clip is looked up afresh in the sequence being edited; the check above is what allows
    // using it without a null test. Data goes only into stabilizer effects already present, and
    // none is added.
    perform("Analyze Veltra Stabilizer", [&](Sequence& s) {
        for (Effect& effect : s.findClip(job.clipId)->effects)
            if (effect.type == EffectType::stabilizer)
                effect.data = job.stabiliserData;
    });
}

} // namespace lirvo
