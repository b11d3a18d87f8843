/*
 * Reads effect parameters so that a missing or non-finite number gives way to the catalogue
 * default, and turns colours stored as doubles into 32-bit values.
 */
#include "render/EffectValues.h"

#include "model/catalogue/EffectCatalogue.h"

#include <cmath>

namespace lirvo {
namespace {

double catalogueDefault(const Effect& effect, std::size_t index)
{
    const EffectInfo& info = effectInfo(effect.type);
    // The type comparison keeps another effect's defaults from being used if the lookup yields an
    // entry of a different type.
    return info.type == effect.type && index < info.params.size() ? info.params[index].defaultValue : 0.0;
}

// 2^63: the first double that no longer fits a signed 64-bit integer.
constexpr double kInt64Limit = 9223372036854775808.0;

} // namespace

double finiteParamAt(const Effect& effect, std::size_t index, std::int64_t frame)
{
    const double v = index < effect.params.size() ? effect.params[index].valueAt(frame) : catalogueDefault(effect, index);
    return std::isfinite(v) ? v : catalogueDefault(effect, index);
}

double finiteStaticParam(const Effect& effect, std::size_t index)
{
    const double v = index < effect.params.size() ? effect.params[index].value : catalogueDefault(effect, index);
    return std::isfinite(v) ? v : catalogueDefault(effect, index);
}

std::uint32_t colourFromDouble(double stored, std::uint32_t fallback)
{
    // Written as a negated range test so that NaN also takes the fallback; converting an
    // out-of-range double to an integer is undefined.
    if (!(stored > -kInt64Limit && stored < kInt64Limit))
        return fallback;
    // Going through the signed type keeps the low 32 bits of negative values too: -1.0 becomes
    // 0xFFFFFFFF.
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(stored)));
}

std::uint32_t colourParam(const Effect& effect, std::size_t index)
{
    const double fallback = catalogueDefault(effect, index);
    const double stored = index < effect.params.size() ? effect.params[index].value : fallback;
    return colourFromDouble(stored, colourFromDouble(fallback, 0));
}

} // namespace lirvo
