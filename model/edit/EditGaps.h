#pragma once

#include "model/edit/EditRules.h"
#include "model/records/Sequence.h"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

// Empty spans between clips, closing them, and deleting clips with or without closing what they leave.
namespace lirvo::edit {

// The empty span around the frame on the track: from the end of the clip before it (or 0) up to the start
// of the next clip. None when a clip covers the frame, no clip follows it, or the track does not exist.
std::optional<std::pair<std::int64_t, std::int64_t>> gapAt(const Sequence& sequence, TrackRef track,
                                                          std::int64_t frame);

// Pulls everything after the gap earlier by its length, on its track and on the unlocked sync-locked
// tracks that are empty there. False, and nothing changed, when the track is missing or locked, the span is
// empty, or a clip of the track lies in it.
bool closeGap(Sequence& sequence, TrackRef track, std::int64_t gapStart, std::int64_t gapEnd);

// Removes the clips; with ripple, closes each span they leave on the tracks that held them and on the
// sync-locked tracks, wherever nothing else still lies in that span.
void deleteClips(Sequence& sequence, const std::vector<std::int32_t>& clipIds, bool ripple);

} // namespace lirvo::edit
