/*
 * Adds masks to clips, tells which mask is active, and follows a mask's subject through the
 * footage. A mask is named by its index in the clip's effects, which shifts as effects come and
 * go, so code that uses an index tests it first. Tracking runs in two halves: trackMask copies
 * what the worker needs and starts a job on its own thread, and applyTrackingResult later finds
 * the clip again and turns the job's points into keyframes. Cancelling only raises a flag on the
 * job.
 */
#include "editor/Editor.h"
#include "pelorin/platform/core/ThreadStart.h"
#include "editor/AnalysisWorker.h"

#include "model/io/Translate.h"
#include "pelorin/video/VideoReader.h"

#include "model/catalogue/EffectCatalogue.h"
#include "render/ClipGeometry.h"
#include "render/Mask.h"
#include "renderlist/TextLayout.h"

#include <algorithm>
#include <cmath>

namespace lirvo {
namespace {

// Shape code as stored in the mask's shape parameter; 1 is a rectangle and 0 an ellipse.
constexpr std::int32_t kBezier = 2;
// A drawn outline is already where the user wants it: a softer edge than the shapes' default.
constexpr double kBezierFeather = 10.0;
// New ellipses and rectangles are never smaller than this a side, in sequence pixels.
constexpr double kMinMaskSide = 16.0;
// Tracking reads a quarter frame before the reader's end, so that the last frame still decodes.
constexpr double kTrackTimeEpsilon = 0.25;
// Seconds held back from the end when the reader reports no frame rate; equal to a quarter frame
// at 30 fps.
constexpr double kNoRateEpsilon = 1.0 / 120.0;
// A subject that only moves still gives the tracker's estimate a little turn and growth (hundredths of a
// degree or percent); below these it keys neither, so a plain move gets no Rotation or Scale keys.
constexpr double kTrackRotationNoise = 0.1; // degrees
constexpr double kTrackScaleNoise = 0.1;    // percent
// Pictures are tracked within 640 x 640 pixels: detail enough, and cheap to follow.
constexpr std::int32_t kTrackPictureSide = 640;

const char* maskStepName(std::int32_t shape)
{
    return shape == 1 ? "Add Rectangle Mask" : shape == kBezier ? "Add Bezier Mask" : "Add Ellipse Mask";
}

} // namespace

// Returns the new mask's index in the clip's effects, or -1 when refused. The edits in `then` run
// on the new mask, each as a named step after the one that inserts it.
std::int32_t Editor::addMask(std::int32_t clipId, std::int32_t shape, const std::vector<float>& path,
                             std::int32_t limitIndex, const Steps<EffectEdit>& then)
{
    // The mask with the settings it starts with is one change, and closing one still being drawn is
    // part of it: a refused call leaves that mask as it was.
    Transaction adding(*this, maskStepName(shape == 1 || shape == kBezier ? shape : 0));
    // Runs before the clip is looked up, so the checks and the insert position see the effects as
    // this call leaves them.
    finishMaskDrawing();
    const Clip* clip = sequence.findClip(clipId);
    if (!clip || clip->kind == ClipKind::audio || !isEffectApplicable(EffectType::mask, *clip) || !clipIsUnlocked(clipId))
        return -1;

    Effect mask = makeEffect(EffectType::mask);
    if (mask.params.size() <= maskparam::applyTo)
        return -1;
    // Any unknown code becomes an ellipse.
    const std::int32_t code = shape == 1 || shape == kBezier ? shape : 0;
    mask.params[maskparam::shape].value = code;
    if (code == kBezier) {
        mask.data = path;
        mask.params[maskparam::feather].value = kBezierFeather;
    } else {
        // Only a nested sequence needs the others, whose snapshot costs a copy of the project.
        const FittedSize fitted = fittedClipSize(sequence, *clip, mediaPool,
                                                   clip->kind == ClipKind::nest ? sequencesSnapshot().get() : nullptr);
        // Half the fitted picture: 1920 x 1080 gives 960 x 540, while a side of 20 gives 16, the
        // least allowed, and not 10.
        mask.params[maskparam::width].value = std::max(kMinMaskSide, std::round(fitted.width * 0.5));
        mask.params[maskparam::height].value = std::max(kMinMaskSide, std::round(fitted.height * 0.5));
        if (clip->kind == ClipKind::text || clip->kind == ClipKind::shape) {
            // Titles and shapes need not sit in the middle of the frame, so the mask is centred on
            // their bounds: x -100 and width 300 give a centre of 50.
            const pelorin::Rectangle<float> box = textShapeBounds(*clip);
            mask.params[maskparam::centreX].value = std::round(box.x + box.width * 0.5);
            mask.params[maskparam::centreY].value = std::round(box.y + box.height * 0.5);
        }
    }

    const auto& effects = clip->effects;
    // The mask goes last unless it is to limit one effect that is not built in; then it follows
    // that effect and the masks already attached to it. For an effect at 2 with attached masks at
    // 3 and 4, it goes in at 5.
    auto at = static_cast<std::int32_t>(effects.size());
    if (limitIndex >= 0 && limitIndex < at && !effectInfo(effects[static_cast<std::size_t>(limitIndex)].type).builtIn) {
        at = limitIndex + 1;
        while (at < static_cast<std::int32_t>(effects.size()) && effects[static_cast<std::size_t>(at)].isAttachedMask())
            ++at;
        mask.params[maskparam::applyTo].value = 1.0;
    }
    Steps<ClipEdit> steps;
    steps.reserve(1 + then.size());
    // The mask is moved into the clip, so this step can run only once.
    steps.emplace_back(maskStepName(code), [&](Clip& target) {
        target.effects.insert(target.effects.begin() + at, std::move(mask));
    });
    // These steps hold references to `at` and to the edits in `then`, so they must run before this
    // function returns.
    for (const auto& [name, edit] : then)
        steps.emplace_back(name, [&, &edit = edit](Clip& target) { edit(target.effects[static_cast<std::size_t>(at)]); });
    performClipSteps(clipId, steps);
    adding.commit();
    selectedMask = MaskSel{clipId, at};
    focusedClip = clipId;
    notifyListeners(&Listener::selectionChanged);
    return at;
}

// The selected mask if it belongs to this clip and its index still names a mask, else the last
// mask in the list; -1 when the clip is missing or has none.
std::int32_t Editor::activeMaskIndex(std::int32_t clipId) const
{
    const Clip* clip = sequence.findClip(clipId);
    if (!clip)
        return -1;
    const auto isMask = [&](std::int32_t index) {
        return index >= 0 && static_cast<std::size_t>(index) < clip->effects.size()
               && clip->effects[static_cast<std::size_t>(index)].type == EffectType::mask;
    };
    if (selectedMask && selectedMask->clipId == clipId && isMask(selectedMask->effectIndex))
        return selectedMask->effectIndex;
    for (auto i = static_cast<std::int32_t>(clip->effects.size()) - 1; i >= 0; --i)
        if (isMask(i))
            return i;
    return -1;
}

// The index is stored as given; activeMaskIndex tests it when reading and falls back to another
// mask if it names none.
void Editor::selectMask(std::int32_t clipId, std::int32_t maskIndex)
{
    selectedMask = MaskSel{clipId, maskIndex};
    notifyListeners(&Listener::selectionChanged);
}

// Raises the flag and returns without waiting for the worker. The sequence is compared too, so a
// job for the same clip id in another sequence runs on.
void Editor::cancelMaskTracking(std::int32_t clipId)
{
    for (auto& job : analysisJobs)
        if (job->clipId == clipId && job->maskIndex >= 0 && job->sequenceId == sequence.id)
            job->cancel = true;
    notifyListeners(&Listener::selectionChanged);
}

// Follows the mask from the playhead to the clip's end, or back to its start. Only an unlocked
// video clip whose media is online is taken; any other call returns without a word.
void Editor::trackMask(std::int32_t clipId, std::int32_t maskIndex, bool forward)
{
    const Clip* clip = sequence.findClip(clipId);
    if (!clip || maskIndex < 0 || static_cast<std::size_t>(maskIndex) >= clip->effects.size()
        || clip->effects[static_cast<std::size_t>(maskIndex)].type != EffectType::mask || clip->kind != ClipKind::video
        || clip->dur < 1 || !clipIsUnlocked(clipId))
        return;
    const auto item = mediaPool.find(clip->media);
    if (!item || item->kind != MediaItem::video || item->offline)
        return;

    // Frames count from the clip's start, and a playhead outside the clip is held to its nearest
    // end: for a clip at 100 lasting 50, a playhead at 120 gives 20 and one at 400 gives 49.
    const std::int64_t s = std::clamp<std::int64_t>(playhead - clip->start, 0, clip->dur - 1);
    std::vector<std::int64_t> frames;
    if (forward)
        for (std::int64_t f = s; f < clip->dur; ++f)
            frames.push_back(f);
    else
        for (std::int64_t f = s; f >= 0; --f)
            frames.push_back(f);
    // The start frame alone leaves nothing to follow, as when tracking forward from the last
    // frame.
    if (frames.size() < 2)
        return;
    // Comes after the checks, so a refused call leaves a running job and the last failure message
    // alone.
    cancelMaskTracking(clipId);
    maskTrackingFailures.erase(clipId);

    const Effect& mask = clip->effects[static_cast<std::size_t>(maskIndex)];
    const MaskState start = evaluateMask(mask, s);
    const double method = mask.params.size() > maskparam::trackMethod ? mask.params[maskparam::trackMethod].value : 2.0;
    // Rounded and clamped before the cast, since converting a double that int cannot hold is
    // undefined; a missing or non-finite method counts as 2.
    const int trackMethod = std::isfinite(method) ? static_cast<int>(std::clamp(std::round(method), 0.0, 2.0)) : 2;
    const double fittedWidth =
        fittedClipSize(sequence, *clip, mediaPool, clip->kind == ClipKind::nest ? sequencesSnapshot().get() : nullptr)
            .width;

    auto job = std::make_unique<AnalysisJob>();
    job->clipId = clipId;
    job->maskIndex = maskIndex;
    job->sequenceId = sequence.id;
    job->target = AnalysedClip::of(sequence, *clip, mediaPool);
    // Source times of the first and last frames in tracking order, so a backward track starts from
    // the playhead's end of the range.
    const AnalysisRange range{clip->media, clip->sourceTimeAt(static_cast<double>(clip->start + frames.front()), playbackFps()),
                              clip->sourceTimeAt(static_cast<double>(clip->start + frames.back()), playbackFps()), false};
    // Features are followed in the footage's own pixels: never through a proxy.
    std::shared_ptr<pelorin::VideoReader> reader = mediaPool.openReader(clip->media, false);
    // The thread refers to the job itself, which stays at one address when its unique_ptr is moved
    // and must outlive the thread. The clip, rate and frames are copies, so later edits to the
    // sequence do not reach the worker.
    AnalysisJob& running = *job;
    job->thread = pelorin::startThread([&running, runner = analysisRunner_, reader = std::move(reader), copy = *clip,
                               fps = playbackFps(), frames = std::move(frames), start, trackMethod, fittedWidth,
                               range]() {
        const TrackFrameSource source = [&](std::int64_t f) -> pelorin::Image {
            if (!reader)
                return {};
            const double e = reader->frameRate > 0.0 ? kTrackTimeEpsilon / reader->frameRate : kNoRateEpsilon;
            // At 25 fps a reader of 10 seconds is read up to 9.99.
            const double last = std::max(0.0, reader->duration - e);
            // Half a frame is added to aim at the middle of the frame, where a small rounding
            // error cannot pick its neighbour.
            const double t = copy.sourceTimeAt(static_cast<double>(f + copy.start) + 0.5, fps);
            return reader->frameAt(std::isfinite(t) ? std::clamp(t, 0.0, last) : 0.0, kTrackPictureSide,
                                   kTrackPictureSide);
        };
        analysis::runWorker(running, [&] {
            running.trackedPoints = runner->trackMask(range, start, frames, source, fittedWidth, trackMethod,
                                                      analysis::progressOf(running));
        });
    });
    startAnalysis(std::move(job));
}

// Progress of the first tracking job for the clip that is not cancelled, or -1 when there is none;
// a cancelled job drops out at once, even if its worker is still running.
double Editor::maskTrackingProgress(std::int32_t clipId) const
{
    for (const auto& job : analysisJobs)
        if (job->clipId == clipId && job->isTracking() && !job->cancel.load())
            return job->progress.load();
    return -1.0;
}

// Keys the tracked points into the mask as one step. Too few points or a lost mask leave a failure
// message for the clip; a clip that is not found ends the call with none.
void Editor::applyTrackingResult(const AnalysisJob& job)
{
    const Clip* clip = job.target.find(sequence, mediaPool);
    const auto index = static_cast<std::size_t>(job.maskIndex);
    if (!clip)
        return;
    // A single point follows nothing either: no keyframes, and the reason said.
    if (job.trackedPoints.size() < 2) {
        maskTrackingMessage = tr("Not enough detail inside the mask to track");
        maskTrackingFailures[job.clipId] = maskTrackingMessage;
        return;
    }
    // Tested again because effects and locks can change while the worker runs.
    if (index >= clip->effects.size() || clip->effects[index].type != EffectType::mask || !clipIsUnlocked(clip->id)) {
        maskTrackingFailures[job.clipId] = tr("The mask was removed or its clip locked before tracking ended");
        return;
    }
    const auto& points = job.trackedPoints;
    // Compares with the first point and not the one before, so a slow drift adds up: turns of 0,
    // 0.05 and 0.2 degrees pass the 0.1 limit at the third.
    const auto differs = [&](double MaskTrackPoint::*field, double tolerance) {
        return std::any_of(points.begin(), points.end(), [&](const MaskTrackPoint& p) {
            return std::abs(p.*field - points.front().*field) > tolerance;
        });
    };
    const bool rotates = differs(&MaskTrackPoint::rotation, kTrackRotationNoise);
    const bool scales = differs(&MaskTrackPoint::scale, kTrackScaleNoise);
    perform("Track Mask", [&](Sequence& s) {
        Effect& mask = s.findClip(job.clipId)->effects[index];
        const auto key = [&](std::size_t param, double MaskTrackPoint::*field) {
            if (param >= mask.params.size())
                return;
            Param& p = mask.params[param];
            // Animation is switched on at the first tracked frame before the values are set; a
            // parameter already animated keeps that state, and nothing here clears its earlier
            // keys.
            if (!p.animated())
                p.setAnimated(true, points.front().frame);
            for (const MaskTrackPoint& point : points)
                p.setValueAt(point.frame, point.*field);
        };
        key(maskparam::centreX, &MaskTrackPoint::centreX);
        key(maskparam::centreY, &MaskTrackPoint::centreY);
        if (rotates)
            key(maskparam::rotation, &MaskTrackPoint::rotation);
        if (scales)
            key(maskparam::scale, &MaskTrackPoint::scale);
    }, EditScope{{job.clipId}});
    maskTrackingMessage = trFormat("Tracked {} frames", points.size());
}

} // namespace lirvo
