#pragma once

#include <vector>

namespace lirvo {

// One point of a drawn mask, relative to the mask's centre; the tangents are relative to the point, and a
// point whose four tangent values are 0 is a corner.
struct MaskPoint {
    float x = 0.0f;
    float y = 0.0f;
    float inX = 0.0f;
    float inY = 0.0f;
    float outX = 0.0f;
    float outY = 0.0f;

    bool operator==(const MaskPoint&) const = default;
};

// The bezier outline of a Mask effect, kept in the effect's float data as a version (1), the closed flag,
// the point count and six floats a point.
struct MaskPath {
    std::vector<MaskPoint> points;
    bool closed = true;

    std::vector<float> encode() const;
    // Short, foreign or truncated data gives what it holds in full: an empty closed path when the header
    // is missing or of another version, and never a partly read point.
    static MaskPath decode(const std::vector<float>& data);

    bool operator==(const MaskPath&) const = default;
};

} // namespace lirvo
