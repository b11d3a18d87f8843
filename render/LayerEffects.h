#pragma once

#include "model/records/Clip.h"
#include "pelorin/graphics/Image.h"

#include <cstdint>

// The clip's effect chain on a layer picture, before the compositor places it.
namespace lirvo {

// Whether any enabled effect of the clip is a picture effect of the chain: a video effect that is
// neither built in nor drawn only on titles and shapes.
bool hasVideoEffects(const Clip& clip);

// Runs the chain on the layer in place; false when the clip has no chain effect or there is no picture.
// The effects themselves are not drawn yet: the layer only becomes ARGB.
bool applyClipEffects(pelorin::Image& layer, const Clip& clip, std::int64_t clipFrame, double scale);

} // namespace lirvo
