#include "render/LayerEffects.h"

#include "model/catalogue/EffectCatalogue.h"
#include "render/MaskCompositing.h"

#include <algorithm>

namespace lirvo {
namespace {

// One chain step on the layer. Masks are the only effects drawn so far; the others leave it as it is.
void applyEffect(pelorin::Image& layer, const Effect& effect, std::int64_t clipFrame, double scale)
{
    if (effect.type == EffectType::mask)
        applyMaskEffect(layer, effect, clipFrame, scale);
}

} // namespace

bool hasVideoEffects(const Clip& clip)
{
    return std::any_of(clip.effects.begin(), clip.effects.end(), [](const Effect& e) {
        if (!e.on)
            return false;
        const EffectInfo& info = effectInfo(e.type);
        return info.type == e.type && info.video && !info.builtIn && !info.graphicsOnly;
    });
}

bool applyClipEffects(pelorin::Image& layer, const Clip& clip, std::int64_t clipFrame, double scale)
{
    if (!hasVideoEffects(clip) || !layer.isValid())
        return false;
    if (layer.getFormat() != pelorin::Image::ARGB)
        layer = layer.convertedToFormat(pelorin::Image::ARGB);
    for (const MaskedEffectGroup& group : maskedEffectGroups(clip)) {
        const Effect& effect = clip.effects[std::size_t(group.effectIndex)];
        if (group.maskIndices.empty()) {
            applyEffect(layer, effect, clipFrame, scale);
            continue;
        }
        const pelorin::Image before = layer.createCopy();
        applyEffect(layer, effect, clipFrame, scale);
        const int w = layer.getWidth(), h = layer.getHeight();
        if (w == before.getWidth() && h == before.getHeight())
            blendByMask(layer, before, combinedMaskCoverage(clip, group.maskIndices, clipFrame, w, h, scale));
    }
    return true;
}

} // namespace lirvo
