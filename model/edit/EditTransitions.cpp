/*
 * Writes and clears the transitions stored on clips. Setting one at a clip's end first looks for a
 * clip touching it and, if there is one, hands over to that clip's start, so both ways of naming a
 * cut end in the same place.
 */
#include "model/edit/EditTransitions.h"

#include <algorithm>
#include <limits>

namespace lirvo::edit {
namespace {

Transition makeTransition(TransitionType type, std::int64_t frames) { return Transition{type, frames, 0, 0}; }

void setStartTransition(const ClipSlot& slot, TransitionType type, std::int64_t frames)
{
    Clip& clip = slot.clip();
    std::int64_t duration = std::min(clip.dur, frames);
    // Centred on the cut, half of it plays over the clip before: that clip must hold that half.
    if (Clip* previous = slot.adjacentBefore()) {
        // With 5 frames in the clip before, a request for 20 is cut to 10. The doubling is capped,
        // as it could overflow.
        const std::int64_t twice
            = previous->dur > std::numeric_limits<std::int64_t>::max() / 2 ? std::numeric_limits<std::int64_t>::max()
                                                                           : previous->dur * 2;
        duration = std::min(duration, twice);
        // Cleared so that the cut does not carry two transitions.
        resetTransition(previous->tout);
    }
    clip.tin = makeTransition(type, duration);
}

} // namespace

void setTransition(Sequence& sequence, std::int32_t clipId, Edge edge, TransitionType type, std::int64_t frames)
{
    const ClipSlot slot = findSlot(sequence, clipId);
    if (!slot)
        return;
    frames = std::max<std::int64_t>(frames, 1);
    if (edge == Edge::start) {
        setStartTransition(slot, type, frames);
        return;
    }
    // A transition on a cut belongs to the clip that follows.
    if (slot.adjacentAfter() != nullptr) {
        // The index is valid because adjacentAfter just found that clip.
        setStartTransition(ClipSlot{slot.track, slot.index + 1, slot.ref}, type, frames);
        return;
    }
    Clip& clip = slot.clip();
    clip.tout = makeTransition(type, std::min(clip.dur, frames));
}

Clip* removeTransition(Sequence& sequence, std::int32_t clipId, Edge edge)
{
    Clip* clip = sequence.findClip(clipId);
    if (clip == nullptr)
        return nullptr;
    resetTransition(edge == Edge::start ? clip->tin : clip->tout);
    return clip;
}

} // namespace lirvo::edit
