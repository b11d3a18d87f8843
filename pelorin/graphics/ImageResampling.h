#pragma once

#include "pelorin/graphics/Image.h"

#include <vector>

namespace pelorin {

// The weights of one output pixel along one axis: weights[k] belongs to source index first + k, which
// may lie outside the source (it then reads the edge pixel). They sum to 1.
struct ResampleContribution {
    int first = 0;
    std::vector<float> weights;
};

// One contribution per destination index. Quality 0 is nearest neighbour, 1 linear, 2 cubic, 3 Lanczos
// with three lobes, anything else a box. Empty when a size is not positive or the table would pass
// kMaxResampleTaps.
std::vector<ResampleContribution> buildResampleWeights(int sourceSize, int destinationSize, int quality);

// The most weights one axis may hold (a quarter of a GiB of floats): only shrinking a source of tens of
// millions of pixels along one axis needs more.
constexpr double kMaxResampleTaps = double(1 << 26);

// A separable resampling of the premultiplied pixels. Single-channel and RGB sources keep their
// format, others come back as ARGB. No image when the result cannot be an image or the memory cannot
// be had. Works through a few rows at a time, so memory stays near the size of the result.
Image resampleImage(const Image& source, int newWidth, int newHeight, int quality);

} // namespace pelorin
