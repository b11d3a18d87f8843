#pragma once

#include "pelorin/graphics/AffineTransform.h"
#include "pelorin/graphics/Path.h"

#include <cstdint>
#include <vector>

namespace pelorin {

// How a path is stroked: width, joints, end caps and an optional dash pattern.
class PathStrokeType {
public:
    enum JointStyle : std::int32_t { mitred = 0, curved = 1, bevelled = 2 };
    enum EndCapStyle : std::int32_t { butt = 0, square = 1, rounded = 2 };

    // Past this many dashes in one stroke the rest is drawn solid, so tiny dashes along huge paths stay
    // bounded in time and memory.
    static constexpr int maxDashes = 100000;

    float thickness = 1.0f;
    std::int32_t jointStyle = mitred;
    std::int32_t endCapStyle = butt;
    // The longest mitre, as a multiple of half the thickness, before a joint is bevelled instead.
    float mitreLimit = 4.0f;
    // Alternating dash and gap lengths, starting with a dash; empty for a solid line.
    std::vector<float> dashLengths;
    float dashOffset = 0.0f;

    PathStrokeType() = default;
    explicit PathStrokeType(float strokeThickness, std::int32_t joints = mitred, std::int32_t caps = butt)
        : thickness(strokeThickness), jointStyle(joints), endCapStyle(caps)
    {
    }

    void setDashes(std::vector<float> lengths, float offset)
    {
        dashLengths = std::move(lengths);
        dashOffset = offset;
    }

    // The outline to fill, in the source's coordinates, with non-zero winding. `transform` only sets how
    // finely curves, joints and caps are cut so that `tolerance` holds on the device.
    Path createStrokedPath(const Path& source, const AffineTransform& transform, float tolerance) const;
};

} // namespace pelorin
