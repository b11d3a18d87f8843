#pragma once

#include "model/records/Clip.h"
#include "pelorin/graphics/Image.h"

#include <cstdint>

// The clip's effect chain on a layer picture, before the compositor places it.
namespace lirvo {

// Whether any enabled effect of the clip is a picture effect of the chain: a video effect that is
// neither built in nor drawn only on titles and shapes.
bool hasVideoEffects(const Clip& clip);

// Runs the chain on the layer in place, step by step with the attached masks that limit each step; false
// when the clip has no chain effect or there is no picture. `scale` is layer pixels per sequence pixel of
// the fitted picture, the unit of mask lengths. Of the effects only masks are drawn so far; the others
// leave the layer as it is (it becomes ARGB).
bool applyClipEffects(pelorin::Image& layer, const Clip& clip, std::int64_t clipFrame, double scale);

} // namespace lirvo
