#pragma once

#include "model/edit/EditRules.h"
#include "model/records/Sequence.h"

#include <cstdint>
#include <vector>

// Changing where clips begin and end without moving them as a whole. A positive delta always means
// later. Each clamp folds all listed clips into one delta that is valid for each of them; the applying
// primitive clamps first and returns what it applied, 0 when nothing changed. Every edit keeps clips at
// least one frame long and shows no source material that does not exist. Unknown ids are ignored.
namespace lirvo::edit {

std::int64_t clampTrimDelta(const Sequence& sequence, const std::vector<std::int32_t>& clipIds, Edge edge,
                            std::int64_t delta, bool ripple);
// Moves one edge of each clip; with ripple the later clips of its track follow, and so do the unlocked
// sync-locked tracks that no clip crosses at the edit point.
std::int64_t trimClips(Sequence& sequence, const std::vector<std::int32_t>& clipIds, Edge edge, std::int64_t delta,
                       bool ripple);
// Trims each clip's end on its own towards the duration.
void setDuration(Sequence& sequence, const std::vector<std::int32_t>& clipIds, std::int64_t duration, bool ripple);

// The clip, and with linked clips the partners that end where it does with a clip right after them.
std::vector<std::int32_t> rollGroup(const Sequence& sequence, std::int32_t clipId, bool includeLinked);
std::int64_t clampRollDelta(const Sequence& sequence, std::int32_t clipId, std::int64_t delta, bool includeLinked);
// Moves the cut after the clip (and its group's cuts); 0 when a cut has no clip directly after it.
std::int64_t rollEdit(Sequence& sequence, std::int32_t clipId, std::int64_t delta, bool includeLinked);

// Shows other source material in the same frames, within the source.
void slipClips(Sequence& sequence, const std::vector<std::int32_t>& clipIds, std::int64_t delta);

// Moves clips with their material between their neighbours, which give and take the frames.
std::int64_t clampSlideDelta(const Sequence& sequence, const std::vector<std::int32_t>& clipIds, std::int64_t delta);
std::int64_t slideClips(Sequence& sequence, const std::vector<std::int32_t>& clipIds, std::int64_t delta);

// Moves an edge and changes the speed so that the clips play the same material; refused (0) for a clip
// without source length or a nest clip. The change stops where the speed would leave kMinSpeed..kMaxSpeed.
std::int64_t rateStretch(Sequence& sequence, const std::vector<std::int32_t>& clipIds, Edge edge, std::int64_t delta);

} // namespace lirvo::edit
