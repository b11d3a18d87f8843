#pragma once

#include "model/edit/EditRules.h"
#include "model/records/Sequence.h"

#include <cstdint>
#include <vector>

// Moving and duplicating sets of clips in time and across tracks. A track delta is added to a clip's
// track index: the video delta for clips on video tracks, the audio delta for clips on audio tracks.
// Ids that name no clip are ignored.
namespace lirvo::edit {

// The delta raised so that no listed clip would start before frame 0.
std::int64_t clampMoveDelta(const Sequence& sequence, const std::vector<std::int32_t>& clipIds, std::int64_t delta);

// The delta changed so that the moved clips butt against the clips they would partly cover, or unchanged
// when no such push exists or one would cover another clip or go before frame 0.
std::int64_t collisionFreeDelta(const Sequence& sequence, const std::vector<std::int32_t>& clipIds, std::int64_t delta,
                                std::int32_t videoTrackDelta, std::int32_t audioTrackDelta);

// Takes the clips out and places them again as an overwrite edit. With overlap transitions a clip that
// partly overlaps a neighbour is cut with it in the overlap's middle and gets a transition there. False,
// and nothing changed, when a destination is below the first track, on a locked track, or too far past
// the last track.
bool moveClips(Sequence& sequence, const std::vector<std::int32_t>& clipIds, std::int64_t delta,
               std::int32_t videoTrackDelta, std::int32_t audioTrackDelta, bool overlapTransitions);

// Takes apart the transition at the cut between `outgoing` and the clip `incoming` directly after it, and
// shows again the frames it hid where the sources allow.
void removeCutTransition(Sequence& sequence, Clip& outgoing, Clip& incoming);

// Copies the clips to a new place (destination tracks below the first are raised to it); linked copies
// form new groups of their own. The copies' ids, or an empty list, and nothing changed, when a
// destination is locked or too far past the last track.
std::vector<std::int32_t> duplicateClips(Sequence& sequence, const std::vector<std::int32_t>& clipIds, std::int64_t delta,
                                         std::int32_t videoTrackDelta, std::int32_t audioTrackDelta);

} // namespace lirvo::edit
