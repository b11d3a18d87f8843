#pragma once

#include "model/edit/EditRules.h"
#include "model/records/Sequence.h"

#include <cstdint>
#include <string_view>
#include <vector>

// Nesting clips into a sequence of their own, track names, snap frames, frame holds, and copying or
// resetting chosen clip attributes. Ids that name no clip are ignored.
namespace lirvo::edit {

// The choices of the attributes dialog, in its order.
struct Attributes {
    bool motion = false;
    bool opacity = false;
    bool timeRemapping = false;
    bool videoEffects = false; // every other video effect
    bool volume = false;
    bool audioEffects = false; // every other audio effect
    bool scaleTimes = false;   // paste only: stretch keyframe times to the target's length
};

// Moves the clips into `nested` (named and given its id by the caller) at frame 0 onwards, on the same
// tracks, and puts a nest clip for each kind in their place, linked when both kinds took part. The id of
// the video nest clip, else of the audio one; 0, and neither sequence changed, when no listed clip exists.
std::int32_t nestClips(Sequence& sequence, const std::vector<std::int32_t>& clipIds, Sequence& nested);

// Track names belong to the records; the name stays reachable here, where renaming edits use it.
using lirvo::isDefaultTrackName;

// Frame 0, every clip's start and end except the listed clips', the markers and the set in and out points:
// ascending, each once.
std::vector<std::int64_t> snapPoints(const Sequence& sequence, const std::vector<std::int32_t>& excludedIds);

// Freezes the picture at the frame for the rest of the video clip; the id of the held clip (a new right
// part unless the frame is the clip's first), or 0 when the clip is not a video clip containing the frame.
std::int32_t addFrameHold(Sequence& sequence, std::int32_t clipId, std::int64_t frame);

// Inserts a still of the frame, `frames` long, pushing the rest of the clip and the sync-locked tracks
// later; the still's id, or 0 when nothing was done.
std::int32_t insertFrameHoldSegment(Sequence& sequence, std::int32_t clipId, std::int64_t frame, std::int64_t frames);

// Lets held clips play again from the held picture.
void removeFrameHold(Sequence& sequence, const std::vector<std::int32_t>& clipIds);

// Copies the chosen effects of the first fitting source clip (audio for audio targets, any other kind for
// the rest) onto the targets; the number of targets changed.
std::int32_t pasteAttributes(Sequence& sequence, const std::vector<Clip>& sources,
                             const std::vector<std::int32_t>& targetIds, const Attributes& attributes);

// Resets the chosen built-in effects to their defaults and removes the other chosen effects; the number of
// clips changed.
std::int32_t removeAttributes(Sequence& sequence, const std::vector<std::int32_t>& clipIds,
                              const Attributes& attributes);

} // namespace lirvo::edit
