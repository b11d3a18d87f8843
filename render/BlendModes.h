#pragma once

#include "pelorin/graphics/Image.h"

// Putting a layer on the canvas in one of the Opacity effect's blend modes.
namespace lirvo {

// The modes, numbered as the "Blend Mode" choices; 9 mixes in linear light (Film Dissolve).
enum class BlendMode : int {
    normal = 0,
    multiply = 1,
    screen = 2,
    overlay = 3,
    add = 4,
    darken = 5,
    lighten = 6,
    difference = 7,
    softLight = 8,
    linearLightMix = 9,
};

// Blends the layer over the canvas, both premultiplied ARGB, on the area both cover from their top-left
// corners; layer pixels with zero alpha leave the canvas as it is. Any mode outside 1..9 draws the layer
// source-over.
void compositeWithBlendMode(const pelorin::Image& canvas, const pelorin::Image& layer, int mode);

} // namespace lirvo
