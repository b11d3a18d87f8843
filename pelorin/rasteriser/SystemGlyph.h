#pragma once

#include "pelorin/graphics/Typeface.h"
#include "pelorin/rasteriser/CachedGlyph.h"

#include <cstdint>

namespace pelorin {

// One glyph of `typeface` drawn by the system rasteriser, as the glyph cache stores it: `height` pixels,
// squeezed by `horizontalScale`, its origin `originX` pixels right of a pixel edge, slanted when `italic`.
// False when the system cannot draw it, so the caller draws it itself.
bool rasteriseSystemGlyph(const Typeface& typeface, std::uint32_t glyph, float height, float horizontalScale,
                          float originX, bool italic, bool lightText, CachedGlyph& out);

} // namespace pelorin
