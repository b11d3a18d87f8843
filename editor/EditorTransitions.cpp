/*
 * Puts transitions on clip edges: a chosen type on one edge, or the default type on the selected
 * clips or on the edges nearest the playhead. Lengths come from a setting in seconds, turned into
 * whole frames at the playback rate. Clips on locked tracks are left out, and the changes to the
 * sequence go through perform().
 */
#include "editor/Editor.h"

#include "base/UndoNames.h"
#include "model/edit/EditTransitions.h"
#include "model/records/DisplayNames.h"

#include <cmath>
#include <limits>

namespace lirvo {

std::int64_t Editor::framesForSeconds(double seconds) const
{
    const double frames = std::round(playbackFps() * seconds);
    // A preference from a damaged file or an agent's number must not turn into an undefined cast.
    if (!(frames >= 1.0))
        return 1;
    return frames >= static_cast<double>(edit::kMaxFrame) ? edit::kMaxFrame : static_cast<std::int64_t>(frames);
}

std::int64_t Editor::defaultTransitionFrames() const
{
    return framesForSeconds(transitionSeconds);
}

// Audio transitions go on audio clips and the others on the remaining kinds; a mismatch, an
// unknown clip or a locked one changes nothing.
void Editor::applyTransitionTo(std::int32_t clipId, edit::Edge edge, TransitionType type)
{
    const Clip* clip = sequence.findClip(clipId);
    if (!clip || (clip->kind == ClipKind::audio) != isAudioTransition(type) || !clipIsUnlocked(clipId))
        return;
    const std::int64_t frames = defaultTransitionFrames();
    EditScope scope;
    scope.addAround(sequence, clipId);
    perform(undoName(undo_format::applyTransition, transitionName(type)),
            [&](Sequence& s) { edit::setTransition(s, clipId, edge, type, frames); }, scope);

    // The second value is 0 for a start and 1 for an end. With clip 5 joined to clip 8, a
    // transition put on the end of 5 is selected as {8, 0}.
    TransitionSel chosen{clipId, edge == edit::Edge::start ? 0 : 1};
    // A transition between two joined clips is stored on the incoming clip's start.
    if (edge == edit::Edge::end)
        if (const edit::ClipSlot slot = edit::findSlot(sequence, clipId))
            if (const Clip* next = slot.adjacentAfter())
                chosen = {next->id, 0};
    setSelectedTransition(chosen);
}

// With clips selected, both edges of each unlocked one get the transition and track targets play
// no part. With none selected, each unlocked, targeted track gets at most one, on the clip edge
// nearest the playhead.
void Editor::applyDefaultTransition(bool video, bool audio)
{
    const std::int64_t frames = defaultTransitionFrames();
    const std::vector<std::int32_t> ids = unlockedClipIds(selectedClipIds());
    if (!selectedClips.empty() && ids.empty())
        return; // every selected clip lies on a locked track
    const std::int64_t window = std::llround(2.0 * playbackFps());
    const std::int64_t frame = playhead;
    perform("Apply Default Transition", [&](Sequence& s) {
        if (!ids.empty()) {
            for (const std::int32_t id : ids) {
                const Clip* clip = s.findClip(id);
                if (!clip)
                    continue;
                const bool isAudio = clip->kind == ClipKind::audio;
                if (isAudio ? !audio : !video)
                    continue;
                const TransitionType type = isAudio ? TransitionType::constantPower : TransitionType::crossDissolve;
                edit::setTransition(s, id, edit::Edge::start, type, frames);
                // Looked up again because the first call has already changed the sequence.
                if (s.findClip(id))
                    edit::setTransition(s, id, edit::Edge::end, type, frames);
            }
            return;
        }
        for (const TrackRef ref : edit::allTrackRefs(s)) {
            const Track* track = s.track(ref);
            const bool isAudio = ref.kind != TrackType::video;
            if (track->locked || !track->targeted || (isAudio ? !audio : !video))
                continue;
            // Starting from the window makes it an exclusive limit: at 25 fps an edge 49 frames
            // away counts and one 50 away does not. On a tie the edge met first stays.
            std::int64_t best = window;
            std::int32_t foundId = 0;
            edit::Edge foundEdge = edit::Edge::start;
            for (const Clip& clip : track->clips) {
                for (const edit::Edge edge : {edit::Edge::start, edit::Edge::end}) {
                    const std::int64_t at = edge == edit::Edge::start ? clip.start : edit::clipEnd(clip);
                    const std::int64_t distance = at > frame ? at - frame : frame - at;
                    if (distance < best) {
                        best = distance;
                        foundId = clip.id;
                        foundEdge = edge;
                    }
                }
            }
            if (foundId != 0)
                edit::setTransition(s, foundId, foundEdge,
                                    isAudio ? TransitionType::constantPower : TransitionType::crossDissolve, frames);
        }
    });
}

} // namespace lirvo
