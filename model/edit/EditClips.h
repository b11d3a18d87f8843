#pragma once

#include "model/edit/EditRules.h"
#include "model/records/Sequence.h"

#include <cstdint>
#include <string>
#include <vector>

// Per-clip changes of playback and identity: speed, direction, link groups and the media a clip plays.
// Ids that name no clip are ignored.
namespace lirvo::edit {

// Plays the clips at `factor` (held to kMinSpeed … kMaxSpeed) from the same in-point, each as long as its
// material then lasts, but never past the end of its source. With ripple the later clips of the same track
// follow the new end; without it a clip stops at the next clip. Clips without a source length and nest
// clips keep their speed, and so does a clip whose source has not even one frame left at that speed.
void setSpeed(Sequence& sequence, const std::vector<std::int32_t>& clipIds, double factor, bool ripple);

// Plays the same material in the other direction: the in-point moves to the other end of the range in
// use. Only video and audio clips with a source length change.
void setReversed(Sequence& sequence, const std::vector<std::int32_t>& clipIds, bool reversed);

// Puts the listed clips into one new link group; fewer than two ids change nothing.
void link(Sequence& sequence, const std::vector<std::int32_t>& clipIds);
void unlink(Sequence& sequence, const std::vector<std::int32_t>& clipIds);

// Points the clip at other media, keeping its place, length, speed, direction, effects and transitions;
// the in-point is held inside the new source.
void replaceMedia(Sequence& sequence, std::int32_t clipId, std::int32_t mediaId, double inPoint, double sourceLength,
                  const std::string& name);

} // namespace lirvo::edit
