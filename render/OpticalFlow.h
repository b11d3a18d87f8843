#pragma once

#include "pelorin/graphics/Image.h"

#include <cstdint>
#include <vector>

// In-between pictures along block motion: the motion is measured both ways on small luminance copies,
// moved to the in-between instant, and the two pictures are blended along it.
namespace lirvo {

// A luminance copy reduced by a whole factor to at most about 320 pixels across.
struct LumaProxy {
    int width = 1;
    int height = 1;
    int factor = 1; // source pixels per proxy pixel along each axis
    std::vector<std::uint8_t> luminance;
};

// Block motion on a grid of 4-pixel cells, each matched with the 8 x 8 block around it. A displacement
// says where the block of the first proxy is found in the second, in proxy pixels.
struct MotionField {
    static constexpr int kCellSize = 4;
    static constexpr int kBlockSize = 8;
    int gridWidth = 1;
    int gridHeight = 1;
    std::vector<float> dx;
    std::vector<float> dy;
};

LumaProxy makeLumaProxy(const pelorin::Image& picture);

// The grid follows the size of `from`.
MotionField estimateMotion(const LumaProxy& from, const LumaProxy& to);

// Replaces `values` (one of the field's arrays) by its 3 x 3 median, edges repeated.
void medianFilter3x3(const MotionField& field, std::vector<float>& values);

// The picture `fraction` of the way from `first` to `second` (0 the first, 1 the second), a new ARGB
// image of the first's size. Null, non-ARGB or differently sized inputs give the nearer of the two.
pelorin::Image opticalFlowFrame(const pelorin::Image& first, const pelorin::Image& second, double fraction);

} // namespace lirvo
