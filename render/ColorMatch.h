#pragma once

#include "pelorin/graphics/Image.h"
#include "render/Curves.h"

#include <array>

namespace lirvo {

// 256 counts of one 8-bit channel.
using ChannelHistogram = std::array<double, 256>;

// The level (0..1) below which the fraction q of the counts lies, interpolated within its bin.
double histogramQuantile(const ChannelHistogram& histogram, double q);

// Red, green and blue curves that send the current picture's channel quantiles onto the reference's; the
// master curve stays the identity. The identity set unless both pictures are ARGB.
CurveSet colorMatchCurves(const pelorin::Image& current, const pelorin::Image& reference);

} // namespace lirvo
