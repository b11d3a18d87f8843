#pragma once

#include "pelorin/graphics/Image.h"

namespace lirvo {

// The dark red "Media Offline" picture that stands in for media that could not be found; at least
// 16 x 9 pixels.
pelorin::Image offlineSlate(int width, int height);

} // namespace lirvo
