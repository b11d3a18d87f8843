#pragma once

#include "pelorin/graphics/Colour.h"
#include "pelorin/graphics/Image.h"
#include "pelorin/graphics/Rectangle.h"

#include <string_view>

namespace pelorin {

// One line of text in the default sans-serif family, bold, composited source-over into an ARGB image and
// placed in the box by Justification flags. The installed fonts' catalogue lays it out (kerning, fallback
// faces for characters the face lacks) and the system rasteriser draws each glyph, so this needs neither
// a renderer nor a glyph cache. `height` is the font height in pixels, ascent plus descent. False when no
// face can be found, the rasteriser cannot start or the image is not ARGB; nothing is drawn then.
bool drawBoldTextLine(const Image& image, std::string_view utf8, Rectangle<float> box, Colour colour, float height,
                      int justification);

} // namespace pelorin
