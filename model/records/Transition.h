#pragma once

#include <cstdint>

namespace lirvo {

// Stored as an integer; the project file stores the name (DisplayNames.h). 12 and 13 are the audio
// transitions, 1 to 11 the video ones.
enum class TransitionType : std::int32_t {
    none = 0,
    crossDissolve = 1,
    dipToBlack = 2,
    dipToWhite = 3,
    wipe = 4,
    push = 5,
    slide = 6,
    crossZoom = 7,
    irisBox = 8,
    filmDissolve = 9,
    irisRound = 10,
    morphCut = 11,
    constantPower = 12,
    constantGain = 13,
};

// The transition at one clip edge. Between two adjacent clips the later clip's `tin` is centred on the
// cut; at an edge without a neighbour it lies inside the clip.
struct Transition {
    TransitionType type = TransitionType::none;
    std::int64_t dur = 0; // frames
    // When the transition was made from an overlap, the frames cut from the outgoing clip's tail and the
    // incoming clip's head, so that dissolving it can give them back; otherwise 0. Never negative.
    std::int64_t trimL = 0;
    std::int64_t trimR = 0;

    bool inUse() const { return type != TransitionType::none && dur > 0; }

    bool operator==(const Transition&) const = default;
};

} // namespace lirvo
