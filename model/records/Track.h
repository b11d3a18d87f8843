#pragma once

#include "model/catalogue/Effect.h"
#include "model/records/Clip.h"
#include "model/records/Transition.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lirvo {

enum class TrackType : std::int32_t { video = 0, audio = 1 };

// One clip active at a position, with the transition state there (Track::activeClipsAt).
struct ActiveClip {
    const Clip* clip = nullptr; // valid until the track's clip list changes
    TransitionType inTransition = TransitionType::none;
    TransitionType outTransition = TransitionType::none;
    double inProgress = 1.0;  // 0 to 1 through the in-transition; 1 when there is none
    double outProgress = 0.0; // 0 to 1 through the out-transition; 0 when there is none
    bool inCentred = false;   // the in-transition is centred on a cut with the previous clip
    bool outCentred = false;  // the out-transition is the next clip's in-transition, centred on the cut
};

// One video or audio track. Its clips are sorted by start and do not overlap.
struct Track {
    std::int32_t id = 0;
    TrackType kind = TrackType::video;
    std::string name;
    bool muted = false;
    bool solo = false;
    bool locked = false;
    bool targeted = true; // edits without an explicit track act on targeted tracks
    bool syncLock = true; // ripple edits elsewhere shift this track too
    std::int32_t height = 0; // pixels in the timeline; 0 = the timeline's default
    double volume = 0.0;     // dB
    double pan = 0.0;        // -100 left to +100 right
    std::vector<Effect> effects;
    // Send level in dB to the bus of the same index; -59.95 dB or less, or no entry, means no send.
    std::vector<double> sends;
    std::vector<Clip> clips;

    // The clip covering the frame (start inclusive, end exclusive), or null.
    Clip* clipAt(std::int64_t frame);
    const Clip* clipAt(std::int64_t frame) const;

    // Stable: clips with equal starts keep their order.
    void sortClips();

    // The frames the clip at `index` (a valid index) sounds or shows once transitions centred on its
    // cuts are counted.
    void clipExtent(std::size_t index, double& from, double& to) const;

    // The clips active at a position by their timing alone, at most two, in track order; the count.
    int activeClipsAt(double position, std::array<ActiveClip, 2>& out) const;

    bool operator==(const Track&) const = default;
};

// "V" or "A" followed by one or more digits, on a track of either kind.
bool isDefaultTrackName(std::string_view name);

} // namespace lirvo
