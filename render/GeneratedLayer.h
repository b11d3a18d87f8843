#pragma once

#include "model/records/Clip.h"
#include "pelorin/graphics/Image.h"

#include <cstdint>

namespace lirvo {

// A text or shape clip's drawing, centred on a transparent ARGB picture of the output size, before
// Motion. Titles and shapes are not drawn yet, so the picture stays transparent.
pelorin::Image renderGeneratedLayer(const Clip& clip, int width, int height, double scale, std::int64_t clipFrame);

} // namespace lirvo
