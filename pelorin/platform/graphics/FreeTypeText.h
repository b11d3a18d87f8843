#pragma once

#include "pelorin/graphics/Colour.h"
#include "pelorin/graphics/Image.h"
#include "pelorin/graphics/Rectangle.h"

#include <string_view>

namespace pelorin {

// One line of text in the system's bold sans-serif face (DejaVu Sans Bold), rendered with FreeType
// and composited source-over into an ARGB image, placed in the box by Justification flags. `height`
// is the font height in pixels, ascent plus descent. False when the face cannot be loaded or the
// image is not ARGB; nothing is drawn then.
bool drawBoldTextLine(const Image& image, std::string_view utf8, Rectangle<float> box, Colour colour, float height,
                      int justification);

} // namespace pelorin
