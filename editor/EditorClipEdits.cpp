/*
 * Carries out clip edits on the open sequence: transition type and length, frame holds, time
 * remapping, effects, media replacement and the end of a mask drawing. Most methods first resolve
 * a clip from an id, the selection or the playhead and test it against `sequence`, then hand
 * `perform` a lambda that makes the change in the Sequence it receives. Ids and plain values pass
 * between these two phases, and the clip is looked up again inside the edit. Changing a
 * transition's duration has a second path during a live edit, which writes to `sequence` directly.
 */
#include "editor/Editor.h"

#include "base/UndoNames.h"
#include "model/catalogue/EffectCatalogue.h"
#include "model/catalogue/MaskPath.h"
#include "model/edit/EditClips.h"
#include "model/edit/EditNesting.h"
#include "model/records/DisplayNames.h"

#include <algorithm>
#include <cmath>

namespace lirvo {
namespace {

// The reference points into `clip`, so writing through it edits the clip. Edge 0 is the start; any
// other value selects the end.
Transition& transitionOf(Clip& clip, const Editor::TransitionSel& selection)
{
    return selection.edge == 0 ? clip.tin : clip.tout;
}

// The duration a transition may take: at least a frame and no longer than its clip; across a cut, up to
// twice the shorter of the two clips.
std::int64_t fittedTransitionFrames(const Sequence& s, const Editor::TransitionSel& selection, std::int64_t frames)
{
    // The clip must exist, as nothing here tests the location or the track; the callers ask
    // findTransition first.
    const ClipLocation at = s.locateClip(selection.clipId);
    const Track* track = s.track(TrackRef{at.kind, at.trackIndex});
    const Clip& clip = track->clips[static_cast<std::size_t>(at.clipIndex)];
    const std::int64_t wanted = std::max<std::int64_t>(frames, 1);
    // Only a start transition looks at a neighbour. With 10 frames before the cut, a 30-frame clip
    // and 50 wanted, the result is min(20, 30, 50) = 20.
    if (selection.edge == 0 && at.clipIndex > 0) {
        const Clip& before = track->clips[static_cast<std::size_t>(at.clipIndex - 1)];
        // Centred on the cut: at most twice the shorter clip, and no longer than the clip that holds it,
        // which is all that every edit and the project file keep.
        if (edit::clipEnd(before) == clip.start)
            return std::min({2 * before.dur, clip.dur, wanted});
    }
    // Reached for an end transition, a track's first clip, or a gap before the clip. On a 50-frame
    // clip, 0 gives 1 and 80 gives 50.
    return frames <= 0 ? 1 : std::min(frames, clip.dur);
}

} // namespace

void Editor::setTransitionType(const TransitionSel& selection, TransitionType type)
{
    const Clip* clip = sequence.findClip(selection.clipId);
    const std::optional<Transition> current = findTransition(selection);
    // Choosing the type already in place makes no edit, and audio transitions go only on audio
    // clips, the others only on the rest.
    if (!clip || !current || current->type == type || transitionName(type).empty()
        || (clip->kind == ClipKind::audio) != isAudioTransition(type) || !clipIsUnlocked(selection.clipId))
        return;
    perform(undoName(undo_format::changeTransition, transitionName(type)), [&](Sequence& s) {
        Transition& t = transitionOf(*s.findClip(selection.clipId), selection);
        t.type = type;
        t.dur = current->dur;
    });
}

void Editor::setTransitionDuration(const TransitionSel& selection, std::int64_t frames)
{
    if (!findTransition(selection) || !clipIsUnlocked(selection.clipId))
        return;
    if (liveEditActive) {
        // A drag of the transition's edge stays one entry: each step starts again from the drag's base.
        liveEditBase.sequence.restoreInto(sequence);
        // Looked up after the restore, since the base may lack the clip or its transition.
        // `frames` is the whole duration, not a step: dragging to 12 and then to 8 leaves 8 if it
        // fits.
        if (Clip* clip = sequence.findClip(selection.clipId); clip && findTransition(selection))
            transitionOf(*clip, selection).dur = fittedTransitionFrames(sequence, selection, frames);
        liveEditChanged = true;
        changed(false);
        return;
    }
    perform("Transition Duration", [&](Sequence& s) {
        transitionOf(*s.findClip(selection.clipId), selection).dur = fittedTransitionFrames(s, selection, frames);
    });
}

void Editor::addFrameHold()
{
    const std::vector<std::int32_t> selected(selectedClips.begin(), selectedClips.end());
    const Clip* clip = sequence.targetVideoClipAt(selected, playhead);
    if (!clip)
        return;
    // Taken out as values because `clip` points into the sequence that the edit is about to
    // change.
    const std::int32_t clipId = clip->id;
    const std::int64_t frame = playhead;
    std::int32_t held = 0;
    perform("Add Frame Hold", [&](Sequence& s) { held = edit::addFrameHold(s, clipId, frame); });
    // Zero means that no hold was made, and the selection then stays as it was.
    if (held != 0)
        setSelection({held}, false);
}

void Editor::insertFrameHoldSegment(double seconds)
{
    const std::vector<std::int32_t> selected(selectedClips.begin(), selectedClips.end());
    const Clip* clip = sequence.targetVideoClipAt(selected, playhead);
    // At 24 frames a second, 2.5 seconds become 60 frames.
    const double wanted = std::round(seconds * playbackFps());
    // Seconds from a dialog or an agent: nothing undefined may reach the cast, nor push clips past the
    // last frame a sequence can hold.
    const std::int64_t room = edit::kMaxFrame - sequence.duration();
    if (!clip || !std::isfinite(wanted) || room < 1)
        return;
    // The finite test has to come first, because a NaN would fail both comparisons and reach the
    // cast. Zero or negative lengths become one frame, and long ones stop at `room`.
    const std::int64_t frames =
        wanted < 1.0 ? 1 : wanted >= static_cast<double>(room) ? room : static_cast<std::int64_t>(wanted);
    const std::int32_t clipId = clip->id;
    const std::int64_t frame = playhead;
    std::int32_t segment = 0;
    perform("Insert Frame Hold Segment",
            [&](Sequence& s) { segment = edit::insertFrameHoldSegment(s, clipId, frame, frames); });
    if (segment != 0)
        setSelection({segment}, false);
}

void Editor::removeFrameHold()
{
    const std::vector<std::int32_t> ids = unlockedClipIds({selectedClips.begin(), selectedClips.end()});
    // Stops when all selected clips are locked. An empty list reaching the edit therefore means
    // that nothing was selected.
    if (!selectedClips.empty() && ids.empty())
        return;
    perform("Remove Frame Hold", [&](Sequence& s) { edit::removeFrameHold(s, ids); });
}

void Editor::addTimeRemapping()
{
    const std::vector<std::int32_t> selected(selectedClips.begin(), selectedClips.end());
    const Clip* clip = sequence.targetVideoClipAt(selected, playhead);
    // The target clip under the playhead comes first; the selected clip is only the fallback.
    if (!clip)
        clip = selectedClip();
    if (clip && clip->kind == ClipKind::video && !clip->findEffect(EffectType::timeRemapping))
        addEffect(clip->id, EffectType::timeRemapping);
}

void Editor::addEffect(std::int32_t clipId, EffectType type) { addEffect(std::vector<std::int32_t> {clipId}, type); }

void Editor::addEffect(const std::vector<std::int32_t>& clipIds, EffectType type)
{
    std::vector<std::int32_t> takers;
    // Repeated ids count once, so {7, 7, 9} puts one effect on 7 and one on 9.
    for (const std::int32_t id : clipIds)
        if (const Clip* clip = sequence.findClip(id); clip && isEffectApplicable(type, *clip) && clipIsUnlocked(id)
                                                      && std::find(takers.begin(), takers.end(), id) == takers.end())
            takers.push_back(id);
    if (takers.empty())
        return;
    perform(undoName(undo_format::addEffect, effectInfo(type).name), [&](Sequence& s) {
        for (const std::int32_t id : takers)
            s.findClip(id)->effects.push_back(makeEffect(type));
    });
    focusedClip = takers.back();
    notifyListeners(&Listener::selectionChanged);
    // Analysis waits until the effects are in the sequence, and runs for each clip that took one.
    if (type == EffectType::stabilizer)
        for (const std::int32_t id : takers)
            analyzeStabilizer(id);
}

namespace {

void repointGroup(Sequence& s, const std::vector<std::int32_t>& group, const MediaItem& item, double inPoint)
{
    for (const std::int32_t id : group) {
        const Clip* clip = s.findClip(id);
        // When the new item has no sound, linked audio clips keep their old media. Clips of other
        // kinds are left alone too.
        if (clip && (clip->kind == ClipKind::video || (clip->kind == ClipKind::audio && item.hasAudio)))
            edit::replaceMedia(s, id, item.id, inPoint, item.duration, item.name);
    }
}

} // namespace

void Editor::replaceClipMedia(std::int32_t clipId, std::int32_t mediaId)
{
    const std::optional<MediaItem> item = mediaPool.find(mediaId);
    if (!item || item->kind == MediaItem::audio || !sequence.findClip(clipId))
        return;
    // Linked clips change together, except locked ones, which keep their media.
    const std::vector<std::int32_t> group = unlockedClipIds(sequence.linkedClips(clipId));
    if (group.empty())
        return;
    perform("Replace With Clip", [&](Sequence& s) { repointGroup(s, group, *item, 0.0); });
}

void Editor::replaceFromSource()
{
    const Clip* clip = clipForMatchFrame();
    const std::optional<MediaItem> item = mediaPool.find(sourceMedia);
    if (!clip || !item)
        return;
    const std::vector<std::int32_t> group = unlockedClipIds(sequence.linkedClips(clip->id));
    if (group.empty())
        return;
    // A negative `sourceIn` means no in point is set, so the source's current time is used; 0.0
    // counts as set.
    const double inPoint = sourceIn >= 0.0 ? sourceIn : sourceTime;
    perform("Replace With Source Clip", [&](Sequence& s) { repointGroup(s, group, *item, inPoint); });
}

// Returns whether a drawing was in progress, not whether the sequence changed.
bool Editor::finishMaskDrawing()
{
    if (!maskDrawing)
        return false;
    const MaskDrawing drawing = *maskDrawing;
    // Cleared before the checks, so that each return below leaves drawing mode.
    maskDrawing.reset();
    const Clip* clip = sequence.findClip(drawing.clipId);
    // The stored index may be stale if effects changed during the drawing, so both its range and
    // the effect's type are tested.
    if (!clip || drawing.effectIndex < 0 || static_cast<std::size_t>(drawing.effectIndex) >= clip->effects.size()
        || clip->effects[static_cast<std::size_t>(drawing.effectIndex)].type != EffectType::mask
        || !clipIsUnlocked(drawing.clipId)) // locked while drawing: the clip stays as it is
        return true;
    const auto index = static_cast<std::size_t>(drawing.effectIndex);
    MaskPath path = MaskPath::decode(clip->effects[index].data);
    // Fewer than three points enclose no area, so the mask effect is removed. A path already
    // closed makes no edit.
    if (path.points.size() < 3) {
        perform("Remove Mask", [&](Sequence& s) {
            Clip* target = s.findClip(drawing.clipId);
            target->effects.erase(target->effects.begin() + static_cast<std::ptrdiff_t>(index));
        });
    } else if (!path.closed) {
        path.closed = true;
        perform("Close Mask", [&](Sequence& s) { s.findClip(drawing.clipId)->effects[index].data = path.encode(); });
    }
    notifyListeners(&Listener::selectionChanged);
    return true;
}

} // namespace lirvo
