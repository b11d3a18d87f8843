#include "render/LayerEffects.h"

#include "model/catalogue/EffectCatalogue.h"

#include <algorithm>

namespace lirvo {

bool hasVideoEffects(const Clip& clip)
{
    return std::any_of(clip.effects.begin(), clip.effects.end(), [](const Effect& e) {
        if (!e.on)
            return false;
        const EffectInfo& info = effectInfo(e.type);
        return info.type == e.type && info.video && !info.builtIn && !info.graphicsOnly;
    });
}

bool applyClipEffects(pelorin::Image& layer, const Clip& clip, std::int64_t /*clipFrame*/, double /*scale*/)
{
    if (!hasVideoEffects(clip) || !layer.isValid())
        return false;
    if (layer.getFormat() != pelorin::Image::ARGB)
        layer = layer.convertedToFormat(pelorin::Image::ARGB);
    return true;
}

} // namespace lirvo
