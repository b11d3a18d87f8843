#pragma once

#include "model/edit/EditRules.h"
#include "model/records/Sequence.h"

#include <cstdint>
#include <optional>
#include <vector>

// Clearing a range, splitting clips, the cut across tracks, shifting later clips and placing clips as an
// overwrite or an insert edit. Each changes the sequence in place and reports only through its result.
namespace lirvo::edit {

// A clip to be put on a track.
struct ClipPlacement {
    TrackRef track;
    Clip clip;
};

// Empties the frames from `from` up to `to` on the track, cutting the clips that reach into them; a clip
// spanning the whole range becomes two. Nothing happens when from >= to or the track does not exist.
void clearRange(Sequence& sequence, TrackRef track, std::int64_t from, std::int64_t to);

// Cuts the clip in two at a frame strictly inside it; the id of the new right part, or 0 when nothing was
// split.
std::int32_t splitClip(Sequence& sequence, std::int32_t clipId, std::int64_t frame);

// Cuts the clip and its linked partners at the frame; the right parts form a new link group of their own.
void splitLinked(Sequence& sequence, std::int32_t clipId, std::int64_t frame);

// Cuts every clip under the frame on the unlocked tracks (only the targeted ones, when asked). A clip
// whose partner lies on a track left out is cut alone, and its right part leaves the group.
void addEdit(Sequence& sequence, std::int64_t frame, bool targetedOnly);

// Moves every clip starting at or after `from` by `delta` on the unlocked tracks (only those listed, when
// a list is given). A shift earlier stops where the earliest of those clips reaches frame 0, so that all
// move alike. Overlaps are not checked: callers shift onto empty frames.
void rippleShift(Sequence& sequence, std::int64_t from, std::int64_t delta,
                 const std::optional<std::vector<TrackRef>>& tracks = std::nullopt);

// Fits the clip's transitions and adds it to the track without clearing anything; nothing happens when the
// track does not exist.
void placeClip(Sequence& sequence, TrackRef track, Clip clip);

// Clears each placement's frames and places it there, in list order, adding missing tracks. A placement on
// a negative track index, or on one that would need more than kMaxTracksPerKind tracks, is dropped.
void overwrite(Sequence& sequence, std::vector<ClipPlacement> placements);

// Opens room at the first placement's start, as long as the longest placement, on the named and the
// sync-locked unlocked tracks, then places as overwrite does. Placements on tracks that cannot exist are
// dropped first.
void insert(Sequence& sequence, std::vector<ClipPlacement> placements);

} // namespace lirvo::edit
