#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace lirvo::theme {

// One drawing step of an icon. Coordinates are fractions of the icon square's side; line thicknesses are
// pixels unless `thicknessOfSide` says they are fractions too, so thin lines stay crisp at every size.
struct IconPrimitive {
    enum Kind : std::uint8_t {
        fillPath,    // `path` filled, non-zero winding
        strokePath,  // `path` stroked: mitred joints, butt ends, mitre limit 4
        line,        // v = x1 y1 x2 y2, butt ends
        rectangle,   // v = x y w h; filled when thickness is 0, else outlined inside the rectangle
        roundedRect, // v = x y w h, corner radius in `corner`; filled when thickness is 0, else stroked
        ellipse,     // v = x y w h of the bounding box; filled when thickness is 0, else stroked
        text,        // `label` centred in the box v = x y w h
        sparkle,     // v = cx cy r: four-pointed star with sides curving in through the centre
        colourWheel, // v = cx cy r: six hue sectors, then a 1 px circle in the given colour
    };

    Kind kind = fillPath;
    // For the path kinds: M x y, L x y, Q cx cy x y, A cx cy r from to (radians, 0 up, clockwise, a new
    // sub-path), Z; the coordinates are taken from `v` in order.
    std::string_view path {};
    std::array<float, 14> v {};
    float thickness = 0.0f;
    bool thicknessOfSide = false;
    float corner = 0.0f;
    bool cornerOfSide = false;
    // For text: the label, its font height as a fraction of the side (0: the caller's font) and style bits
    // (1 bold, 2 italic).
    std::string_view label {};
    float fontOfSide = 0.0f;
    int fontStyle = 0;
};

// The drawing steps of an icon in painting order; empty for values outside 0..70.
std::span<const IconPrimitive> iconPrimitives(int icon);

} // namespace lirvo::theme
