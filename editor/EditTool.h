#pragma once

#include <cstdint>

namespace lirvo {

// The pointer tool that the timeline and the program monitor act with. `Editor::tool` stores it as its
// number, which agents and the preferences also use.
enum class EditTool : std::int32_t {
    selection = 0,
    rippleEdit = 1,
    rollingEdit = 2,
    rateStretch = 3,
    razor = 4,
    slip = 5,
    slide = 6,
    hand = 7,
    type = 8,
    rectangle = 9,
    ellipse = 10,
    pen = 11, // draws masks
    trackSelectForward = 12,
    trackSelectBackward = 13,
};

} // namespace lirvo
