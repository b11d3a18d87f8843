/*
 * Finds scene changes in a clip, or the path of a subject through the video clips, and turns
 * either into edits. Each analysis starts on the calling thread, which checks the clips, cancels
 * running jobs of the same kind and opens the readers; a worker thread then fills in the job's
 * results. Separate methods apply such results: scene times become markers or cuts in the live
 * sequence, while reframe points become keys in a new, resized copy of a sequence. The sequence
 * may have changed while the worker ran, so the applying methods look up clips and media afresh.
 */
#include "editor/Editor.h"
#include "pelorin/platform/core/ThreadStart.h"
#include "editor/AnalysisWorker.h"

#include "model/catalogue/EffectCatalogue.h"
#include "model/edit/EditPlacement.h"
#include "model/io/Translate.h"
#include "model/records/SequenceLimits.h"
#include "pelorin/video/VideoReader.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lirvo {
namespace {

constexpr std::uint32_t kSceneMarkerColour = 0xFF3A8BE8;
// Auto reframe samples the subject this often, in source seconds.
constexpr double kReframeStep = 0.25;
// A reframed frame narrower than this is no picture to follow a subject in.
constexpr std::int32_t kMinReframeWidth = 16;

// The source seconds a clip shows, earlier end first.
std::pair<double, double> sourceRange(const Clip& clip, double fps)
{
    // 50 frames at 25 fps and speed 2 span 4 source seconds. From an in point of 10 that is 10 to
    // 14, or 6 to 10 when the clip runs backwards.
    const double span = static_cast<double>(clip.dur) / fps * (clip.reversed ? -clip.speed : clip.speed);
    return {std::min(clip.in, clip.in + span), std::max(clip.in, clip.in + span)};
}

// The even width of an a:b frame as high as the sequence; 0 when a, b or the result are out of bounds.
std::int32_t reframedWidth(std::int32_t height, std::int32_t a, std::int32_t b)
{
    if (a <= 0 || b <= 0)
        return 0;
    // Halving before the rounding and doubling after it gives an even number: height 1080 at 9:16
    // is 607.5, half of that rounds to 304, and the width becomes 608. The bounds are tested while
    // the value is still a double, so the cast below cannot overflow.
    const double width = 2.0 * std::round(static_cast<double>(height) * a / b / 2.0);
    return width >= kMinReframeWidth && width <= kMaxFrameSize ? static_cast<std::int32_t>(width) : 0;
}

} // namespace

bool Editor::detectSceneEdits(std::int32_t clipId, SceneAction action)
{
    const Clip* clip = sequence.findClip(clipId);
    // applySceneEdits turns source times into frames with one constant forward speed, which does
    // not describe a reversed, held or time-remapped clip.
    if (!clip || clip->kind != ClipKind::video || clip->reversed || clip->hold >= 0.0
        || clip->findEffect(EffectType::timeRemapping))
        return false;
    // Markers belong to the sequence; only cuts would change a clip that a lock protects.
    if (action != SceneAction::addMarkers && !clipIsUnlocked(clipId))
        return false;
    const auto item = mediaPool.find(clip->media);
    if (!item || item->kind != MediaItem::video || item->offline)
        return false;
    // Earlier scene jobs are only told to stop, whichever clip they were for; nothing here waits
    // for them.
    for (auto& job : analysisJobs)
        if (job->kind == AnalysisJob::sceneEdits)
            job->cancel = true;

    auto job = std::make_unique<AnalysisJob>();
    job->clipId = clipId;
    job->kind = AnalysisJob::sceneEdits;
    job->sceneAction = action;
    job->sequenceId = sequence.id;
    job->target = AnalysedClip::of(sequence, *clip, mediaPool);
    const auto [start, end] = sourceRange(*clip, playbackFps());
    const AnalysisRange range{clip->media, start, end, true};
    // The reader is opened here and moved into the thread, so the worker's own code does not touch
    // the media pool.
    std::unique_ptr<pelorin::VideoReader> reader = mediaPool.openReader(clip->media, true);
    // The reference stays good when the unique_ptr is moved into startAnalysis, because the job
    // itself stays where it is on the heap. The job must outlive its thread.
    AnalysisJob& running = *job;
    job->thread = pelorin::startThread([&running, runner = analysisRunner_, reader = std::move(reader), range]() mutable {
        analysis::runWorker(running, [&] {
            running.sceneTimes = runner->sceneCuts(std::move(reader), range, analysis::progressOf(running)).times;
        });
    });
    startAnalysis(std::move(job));
    analysisMessage.clear();
    return true;
}

std::int32_t Editor::applySceneEdits(std::int32_t clipId, const std::vector<double>& times, SceneAction action)
{
    // Written as a negated comparison so that a speed that is not a number is refused along with
    // zero and negative ones, before the division below.
    const Clip* clip = sequence.findClip(clipId);
    if (!clip || times.empty() || !(clip->speed > 0.0))
        return 0;
    // Detection runs in the background, so a lock set after it began must still keep the cuts out.
    if (action != SceneAction::addMarkers && !clipIsUnlocked(clipId))
        return 0;
    const double fps = playbackFps();
    std::vector<std::int64_t> frames;
    for (const double t : times) {
        // For a clip at frame 100 with in point 10 and speed 2, a change at source second 12 at 25
        // fps gives (12 - 10) * 25 / 2 = 25, so frame 125.
        const double offset = std::round((t - clip->in) * fps / clip->speed);
        // Beyond the clip (or not a number): no frame of it, and nothing for a cast to overflow on.
        if (!(offset > 0.0) || !(offset < static_cast<double>(clip->dur)))
            continue;
        const std::int64_t m = clip->start + static_cast<std::int64_t>(offset);
        // Keeps the frames strictly ascending. At 25 fps and speed 1, changes 2.00 and 2.01
        // seconds into the clip both round to offset 50, and only the first is kept.
        if (frames.empty() || m > frames.back())
            frames.push_back(m);
    }
    if (frames.empty())
        return 0;
    const ClipLocation where = sequence.locateClip(clipId);
    // The edit finds its clips through the track and a frame, because each split changes the
    // track's clips and a pointer held across it could dangle.
    const TrackRef track{where.kind, where.trackIndex};
    if (action == SceneAction::addMarkers) {
        perform("Scene Edit Detection", [&](Sequence& s) {
            // Numbering starts at 2: the first scene begins with the clip itself, and offset 0 was
            // left out above.
            for (std::size_t i = 0; i < frames.size(); ++i)
                s.markers.push_back(Marker{frames[i], trFormat("Scene {}", i + 2), kSceneMarkerColour, 0, {}});
            // The stable sort leaves markers that were already on a frame ahead of the new one
            // there.
            std::stable_sort(s.markers.begin(), s.markers.end(),
                             [](const Marker& x, const Marker& y) { return x.frame < y.frame; });
        });
    } else {
        // Filled inside the edit before the first split, while the original clips still cover the
        // frames.
        EditScope scope;
        perform("Scene Edit Detection", [&](Sequence& s) {
            // Each cut splits the clip under it and its partners; the pieces are new clips.
            if (const Track* t = s.track(track))
                for (const std::int64_t frame : frames)
                    if (const Clip* covering = t->clipAt(frame))
                        if (std::find(scope.clips.begin(), scope.clips.end(), covering->id) == scope.clips.end())
                            scope.addGroup(s, covering->id);
            // From the end, so that every later cut stays off the pieces already made.
            for (auto it = frames.rbegin(); it != frames.rend(); ++it) {
                // Looked up again for every cut. With cuts at 125 and 160 in a clip from 100 to
                // 200, the cut at 160 leaves a piece from 100 to 160, which the cut at 125 then
                // finds.
                Track* t = s.track(track);
                const Clip* covering = t ? t->clipAt(*it) : nullptr;
                if (!covering)
                    continue;
                // A clip without partners needs no search for its group through the whole sequence.
                if (covering->link == 0)
                    edit::splitClip(s, covering->id, *it);
                else
                    splitUnlockedGroup(s, covering->id, *it);
            }
        }, scope);
    }
    // Counts the frames kept above, not the clips that came out of the splits.
    return static_cast<std::int32_t>(frames.size());
}

bool Editor::autoReframe(std::int32_t a, std::int32_t b)
{
    // An impossible frame shape is refused before any reader is opened or running job cancelled.
    if (reframedWidth(sequence.height, a, b) == 0)
        return false;
    const double fps = playbackFps();
    std::vector<ReframeSource> sources;
    for (const Track& track : sequence.video)
        for (const Clip& clip : track.clips) {
            if (clip.kind != ClipKind::video)
                continue;
            const auto item = mediaPool.find(clip.media);
            // Stills have no motion to follow and get no source here; buildReframedSequence still
            // fits them to the new frame, with an empty list of points. Locked tracks are
            // included, as the result goes into a copy.
            if (!item || item->kind != MediaItem::video || item->offline)
                continue;
            const auto [start, end] = sourceRange(clip, fps);
            sources.push_back(ReframeSource{clip.id, clip.media, start, end});
        }
    if (sources.empty())
        return false;
    for (auto& job : analysisJobs)
        if (job->kind == AnalysisJob::reframe)
            job->cancel = true;

    auto job = std::make_unique<AnalysisJob>();
    job->kind = AnalysisJob::reframe;
    job->aspectW = a;
    job->aspectH = b;
    job->sequenceId = sequence.id;
    job->sources = sources;
    std::vector<std::unique_ptr<pelorin::VideoReader>> readers;
    // The worker pairs readers and sources by index, so there must be exactly one reader per
    // source, in the same order.
    for (const ReframeSource& source : sources)
        readers.push_back(mediaPool.openReader(source.mediaId, true));
    AnalysisJob& running = *job;
    job->thread = pelorin::startThread([&running, runner = analysisRunner_, readers = std::move(readers), sources]() mutable {
        analysis::runWorker(running, [&] {
            const double n = static_cast<double>(sources.size());
            for (std::size_t i = 0; i < sources.size() && !running.cancel.load(); ++i) {
                const ReframeSource& source = sources[i];
                const AnalysisRange range{source.mediaId, source.sourceStart, source.sourceEnd, true};
                // Results are keyed by clip and not by media, since two clips may show different
                // parts of the same file.
                running.reframePoints[source.clipId] =
                    runner->reframe(std::move(readers[i]), range, kReframeStep, [&running, i, n](double fraction) {
                        // Every source has an equal share of the bar whatever its length: halfway
                        // through the second of four gives (1 + 0.5) / 4 = 0.375.
                        running.progress = static_cast<float>((static_cast<double>(i) + fraction) / n);
                        return !running.cancel.load();
                    });
            }
        });
    });
    startAnalysis(std::move(job));
    analysisMessage.clear();
    return true;
}

std::int32_t Editor::buildReframedSequence(std::int32_t a, std::int32_t b,
                                           const std::map<std::int32_t, std::vector<ReframePoint>>& points)
{
    // Without a job the live sequence is the source, and points are matched by clip id alone.
    return buildReframedSequence(a, b, points, nullptr);
}

std::int32_t Editor::buildReframedSequence(std::int32_t a, std::int32_t b,
                                           const std::map<std::int32_t, std::vector<ReframePoint>>& points,
                                           const AnalysisJob* job)
{
    // A job's result belongs to the sequence it followed, wherever that is now; its points only to clips
    // that still show the footage they were found in.
    const Sequence* source = job ? findSequence(job->sequenceId) : &sequence;
    // At the largest id the increment below would overflow.
    if (!source || nextSequenceId == std::numeric_limits<std::int32_t>::max())
        return 0;
    const std::int32_t width = reframedWidth(source->height, a, b);
    if (width == 0)
        return 0;
    const auto pointsFor = [&](const Clip& clip) -> const std::vector<ReframePoint>* {
        const auto found = points.find(clip.id);
        if (found == points.end())
            return nullptr;
        if (job) {
            // If the job followed clip 7 in media 3 and clip 7 now shows media 5, the points are
            // dropped and the clip is treated as one without any.
            const auto followed = std::find_if(job->sources.begin(), job->sources.end(),
                                               [&](const ReframeSource& s) { return s.clipId == clip.id; });
            if (followed == job->sources.end() || followed->mediaId != clip.media)
                return nullptr;
        }
        return &found->second;
    };

    // The copy keeps its clip ids, which is what lets the points found for the source match its
    // clips.
    Sequence made = *source;
    made.id = nextSequenceId++;
    made.name = trFormat("{} ({}x{})", source->name, a, b);
    made.width = width;
    static const std::vector<ReframePoint> none;
    for (Track& track : made.video)
        for (Clip& clip : track.clips) {
            if (clip.kind != ClipKind::video)
                continue;
            const auto item = mediaPool.find(clip.media);
            if (!item || item->width < 1 || item->height < 1)
                continue;
            const std::vector<ReframePoint>* followed = item->kind == MediaItem::video ? pointsFor(clip) : nullptr;
            applyReframeKeys(clip, made, item->width, item->height, followed ? *followed : none);
        }
    // Appending can move the stored sequences in memory, and source may point at one of them, so
    // it must not be read after this.
    perform("Auto Reframe", [&](Sequence&) { sequences.push_back(made); });
    notifyListeners(&Listener::sequenceListChanged);
    activateSequence(made.id);
    return made.id;
}

} // namespace lirvo
