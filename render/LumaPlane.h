#pragma once

#include "pelorin/graphics/Image.h"

#include <vector>

// Luma as the analyses and the compositor weigh colour. Each caller names the coefficient set it was
// specified with; the sets are not interchangeable, since each analysis's thresholds were set on its own.
namespace lirvo {

// BT.601 in 256ths (29 B + 150 G + 77 R) of 8-bit channels: the integer analyses' weighted sum, before
// whatever shift or scale each applies.
constexpr unsigned bt601Times256(unsigned b, unsigned g, unsigned r) { return 29 * b + 150 * g + 77 * r; }

// BT.601 in floating point, on the channels' own scale.
constexpr float bt601Luma(float r, float g, float b) { return 0.299f * r + 0.587f * g + 0.114f * b; }

// BT.709 in floating point, on the channels' own scale.
constexpr float bt709Luma(float r, float g, float b) { return 0.2126f * r + 0.7152f * g + 0.0722f * b; }

enum class LumaWeights {
    bt601Integer, // bt601Times256 / 65536: 0..0.9961
    bt601,        // bt601Luma of the bytes: 0..255
};

struct LumaPlane {
    std::vector<float> values; // row-major
    int width = 0;
    int height = 0;
};

// The luma of each pixel of a picture from its stored 8-bit channels (premultiplied as stored); other
// formats are converted to ARGB first. Empty for no picture.
LumaPlane lumaPlane(const pelorin::Image& picture, LumaWeights weights);

} // namespace lirvo
