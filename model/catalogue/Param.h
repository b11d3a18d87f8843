#pragma once

#include <cstdint>
#include <vector>

namespace lirvo {

// One key of a parameter. Frames of a clip's effect count from the clip's first frame.
struct Keyframe {
    std::int64_t frame = 0;
    double value = 0.0;
    bool hold = false;    // the value stays until the next key
    bool easeIn = false;  // the segment ending here slows into this key
    bool easeOut = false; // the segment starting here leaves this key slowly

    bool operator==(const Keyframe&) const = default;
};

// The value at `frame` between two neighbouring keys (k0.frame <= frame < k1.frame): k0's value held, or
// the eased blend towards k1. Inline because whole runs of frames are evaluated with it.
inline double segmentValue(const Keyframe& k0, const Keyframe& k1, std::int64_t frame)
{
    if (k0.hold)
        return k0.value;
    const std::int64_t gap = k1.frame - k0.frame;
    const double span = gap >= 2 ? static_cast<double>(gap) : 1.0;
    const double e = static_cast<double>(frame - k0.frame) / span;
    double shape = e; // linear
    if (k0.easeOut && k1.easeIn)
        shape = e * e * (3.0 - 2.0 * e); // slow at both ends
    else if (k0.easeOut)
        shape = e * e; // leaves k0 slowly
    else if (k1.easeIn)
        shape = 1.0 - (1.0 - e) * (1.0 - e); // slows into k1
    return k0.value + (k1.value - k0.value) * shape;
}

// An animatable number: a static value, used while there are no keys, and keys sorted by frame with at
// most one per frame. Every edit below keeps that order.
struct Param {
    double value = 0.0;
    std::vector<Keyframe> keys;

    bool animated() const { return !keys.empty(); }

    // Runs for every parameter of every rendered frame: binary search, no allocation.
    double valueAt(std::int64_t frame) const;

    // Static: sets `value`. Animated: updates the key on `frame` (keeping its flags) or inserts a plain
    // one there.
    void setValueAt(std::int64_t frame, double newValue);

    // On: one key at `frame` holding the static value. Off: the value shown at `frame` becomes the static
    // value and the keys go. Nothing happens when already in the requested state.
    void setAnimated(bool on, std::int64_t frame);

    bool hasKeyAt(std::int64_t frame) const;
    // The key exactly on `frame`, or null; valid until the key list changes.
    Keyframe* findKey(std::int64_t frame);
    const Keyframe* findKey(std::int64_t frame) const;

    // Moves the key on `from` (value and flags) to `to`, replacing any key there.
    void moveKey(std::int64_t from, std::int64_t to);

    // Removing the only key keeps the value it showed as the static value.
    void removeKey(std::int64_t frame);

    bool operator==(const Param&) const = default;
};

} // namespace lirvo
