#pragma once

#include "model/catalogue/Effect.h"
#include "model/catalogue/MaskPath.h"
#include "pelorin/graphics/AffineTransform.h"
#include "pelorin/graphics/Path.h"

#include <cstdint>
#include <string>

// A Mask effect evaluated at one frame. Mask lengths are sequence pixels of the clip's fitted picture, with
// the origin at its centre and y down, so a positive rotation turns clockwise on screen.
namespace lirvo {

enum class MaskShape : int { Ellipse = 0, Rectangle = 1, Bezier = 2 };

// Indices of the Mask effect's parameters.
namespace maskparam {
constexpr std::size_t shape = 0, centreX = 1, centreY = 2, width = 3, height = 4, feather = 5, expansion = 6,
                      inverted = 7, rotation = 8, scale = 9, opacity = 10, trackMethod = 11, applyTo = 12;
}

struct MaskState {
    MaskShape shape = MaskShape::Ellipse;
    double centreX = 0.0;
    double centreY = 0.0;
    double width = 600.0;  // ellipse and rectangle only
    double height = 400.0;
    double feather = 40.0;  // width of the soft edge
    double expansion = 0.0; // grows (positive) or shrinks the shape
    double rotation = 0.0;  // degrees
    double scale = 100.0;   // percent, uniform
    double opacity = 100.0; // percent
    bool inverted = false;
    MaskPath path; // filled for a bezier only
};

// The parameters at a clip-relative frame, unclamped; missing parameters keep the defaults. The effect's
// type and on flag are not looked at.
MaskState evaluateMask(const Effect& mask, std::int64_t clipFrame);

// From mask-local coordinates (bezier points, or the unrotated ellipse and rectangle about the origin) to
// mask units of the clip picture: scale and rotate about the origin, then move to the centre.
pelorin::AffineTransform maskTransform(const MaskState& state);

// The outline in mask units of the clip picture, non-zero winding. A bezier of fewer than two points is
// empty; a segment is straight only between two corners.
pelorin::Path maskOutline(const MaskState& state);

// Text that differs whenever anything the mask draws differs: every field of the state and its path, with
// the picture size and scale it is drawn at. Caches of drawn masks key on it.
std::string maskStateKey(const MaskState& state, int width, int height, double scale);

// A double as a float, held to +-limit first so that no conversion overflows; a NaN stays a NaN.
inline float clampedToFloat(double value, double limit)
{
    return static_cast<float>(value > limit ? limit : value < -limit ? -limit : value);
}

} // namespace lirvo
