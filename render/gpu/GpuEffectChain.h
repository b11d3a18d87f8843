#pragma once

#include "model/records/Clip.h"
#include "render/CubeLut.h"
#include "render/Curves.h"
#include "render/gpu/GpuCompositorState.h"

#include <cstdint>
#include <memory>
#include <string>

// A clip's effect chain drawn by GPU passes: the same steps, masks and parameter checks as the CPU chain
// (`applyClipEffects`), each effect one or two passes over the layer texture.
namespace lirvo::gpu {

// Runs the chain on the layer texture and gives the result (the layer itself when nothing is drawn).
// `scale` is layer pixels per sequence pixel; `sequenceRate` as for the CPU chain.
Texture applyEffects(GpuCompositorState& state, const Texture& layer, const Clip& clip, std::int64_t localFrame,
                     double scale, double sequenceRate = 0.0);

// One effect on the current layer of a chain of that size; types without a GPU pass give the layer back.
Texture applyGpuEffect(GpuCompositorState& state, const Texture& layer, const Effect& effect, const Clip& clip,
                       std::int64_t localFrame, double scale, double sequenceRate = 0.0);

// The 256 x 1 table texture of a curve set, kept by its encoded values.
Texture curvesTexture(GpuCompositorState& state, const CurveSet& curves);

// The 3-D table as a texture of N x N blue slices, in one row when it fits the GPU's texture size and
// else in as many rows as needed. Kept by the table's content (size, domain and a hash of its entries),
// so an edited file whose new table happens to reuse an old address never meets the old texture.
Texture lutTexture(GpuCompositorState& state, const std::string& path, const std::shared_ptr<const CubeLut>& lut);

// The slice grid of an N-entry table under a texture-size limit: slices per row and rows.
struct LutLayout {
    int slicesPerRow = 0;
    int rows = 0;
};
LutLayout lutLayout(int n, int maxTextureSize);

} // namespace lirvo::gpu
