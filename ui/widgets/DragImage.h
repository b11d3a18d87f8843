#pragma once

#include "pelorin/graphics/Image.h"

#include <string>

namespace lirvo {

// The card that follows the pointer while a tab, a clip or an effect is dragged: a coloured dot (with a
// short badge text in it when one is given) and the label, cut with "..." past 320 px.
pelorin::Image makeDragImage(const std::string& label, pelorin::Colour colour, const std::string& badge = {});

} // namespace lirvo
