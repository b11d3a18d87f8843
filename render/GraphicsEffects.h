#pragma once

#include "model/records/Clip.h"
#include "pelorin/graphics/Image.h"

#include <cstdint>
#include <vector>

// The effects drawn with a title or shape: Gradient Fill, Outline, Outer Glow and Drop Shadow, worked on
// float planes around the visible pixels.
namespace lirvo {

// The region of the picture the effects work on, as premultiplied values / 255, row by row.
struct LayerPlanes {
    int x = 0, y = 0, width = 0, height = 0;
    std::vector<float> red, green, blue, alpha;
};

// Applies the clip's last enabled Gradient Fill, Outline, Outer Glow and Drop Shadow, in that order, to the
// picture drawn at `scale` picture pixels per sequence pixel. Other clips and pictures are left alone.
void applyGraphicsEffects(pelorin::Image& picture, const Clip& clip, std::int64_t clipFrame, double scale);

// Three rounds of a horizontal then vertical box average whose half-width is amount / 1.73; values past
// the edges count as 0, so the edges fade. Costs the same for any amount.
void boxBlurPlane(float* plane, int width, int height, float amount);

} // namespace lirvo
