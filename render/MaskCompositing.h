#pragma once

#include "model/records/Clip.h"
#include "pelorin/graphics/Image.h"
#include "render/MaskRaster.h"

#include <cstdint>
#include <vector>

// Masks in the effect chain: a mask applied to the clip cuts the layer where the chain reaches it; a mask
// attached to the effect above it limits that effect to the union of its masks.
namespace lirvo {

// One step of a clip's chain: the effect and the attached masks that limit it (none: the whole layer).
struct MaskedEffectGroup {
    int effectIndex = 0;
    std::vector<int> maskIndices;

    bool operator==(const MaskedEffectGroup&) const = default;
};

// Whether the effect is a step of the picture chain that can carry masks: on, a video effect of the
// catalogue, neither built in nor graphics-only, and not the track matte (composited elsewhere).
bool isMaskableEffect(const Effect& effect);

// The chain in list order. An attached mask joins the group of the first effect above it that is not an
// attached mask, when that effect is the last step so far; an off mask, or one without such a target, is
// passed over and changes nothing.
std::vector<MaskedEffectGroup> maskedEffectGroups(const Clip& clip);

// The index of the effect that the mask at `maskIndex` would limit, or -1: the first effect above it that
// is not itself an attached mask, when that one may carry masks.
int attachedMaskTarget(const Clip& clip, int maskIndex);

// Multiplies every channel of the premultiplied picture by its coverage, rounding halves away from zero;
// coverage 1 or more leaves a pixel as it is. The picture becomes ARGB; a buffer of another length than
// the picture changes nothing else.
void applyMaskCoverage(pelorin::Image& picture, const std::vector<float>& coverage);

// The Mask effect, evaluated at a clip-relative frame, cut out of the picture; a bezier of fewer than three
// points leaves it whole.
void applyMaskEffect(pelorin::Image& picture, const Effect& mask, std::int64_t clipFrame, double pixelScale);

// The union (per-pixel maximum) of the clip's masks at `maskIndices`, width x height values.
std::vector<float> combinedMaskCoverage(const Clip& clip, const std::vector<int>& maskIndices, std::int64_t clipFrame,
                                        int width, int height, double pixelScale);

// Mixes the effected picture back towards the picture before the effect where coverage is below 1:
// before + (after - before) x c per channel in single precision, halves away from zero. Both pictures ARGB
// of one size and a buffer of that size, or nothing changes.
void blendByMask(pelorin::Image& after, const pelorin::Image& before, const std::vector<float>& coverage);

// Coverage as a grey ARGB picture (v, v, v, v), v = coverage x 255 rounded and held to 0..255, for the GPU
// passes that read its alpha. Below 1 x 1 the picture is one transparent pixel.
pelorin::Image maskImage(const MaskState& state, int width, int height, double pixelScale);
pelorin::Image coverageImage(const std::vector<float>& coverage, int width, int height);

} // namespace lirvo
