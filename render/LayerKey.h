#pragma once

#include "model/records/Clip.h"

#include <cstdint>
#include <string>

// The text that describes everything a title's or shape's picture depends on at a frame, so that the GPU
// compositor redraws it only when the key changes.
namespace lirvo {

// The clip's kind, its enabled graphics effects at `clipFrame` (with the typewriter's blink phase) and its
// text or shape settings, "|"-separated; numbers as "%f" would write them in the C locale.
std::string generatedLayerKey(const Clip& clip, std::int64_t clipFrame);

// The key the compositor compares: the layer key, then "|" width "x" height, then "|" and the render scale
// in its shortest round-trip form, since one output size can hold pictures drawn at different scales.
std::string generatedLayerCacheKey(const Clip& clip, std::int64_t clipFrame, int width, int height, double scale);

} // namespace lirvo
