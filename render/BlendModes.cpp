#include "render/BlendModes.h"

#include <algorithm>
#include <cmath>

namespace lirvo {

namespace {

// The gamma of the linear-light mix and its inverse, as the GPU pass has them.
constexpr float kGamma = 2.2f;
constexpr float kInverseGamma = 1.0f / 2.2f;

float blend(int mode, float cb, float cs, float alphaS)
{
    switch (mode) {
    case 1:
        return cs * cb;
    case 2:
        return cs + cb - cs * cb;
    case 3:
        return cb < 0.5f ? 2.0f * cs * cb : 1.0f - 2.0f * (1.0f - cs) * (1.0f - cb);
    case 4:
        return std::min(cs + cb, 1.0f);
    case 5:
        return std::min(cs, cb);
    case 6:
        return std::max(cs, cb);
    case 7:
        return std::abs(cs - cb);
    case 8: {
        if (cs < 0.5f)
            return cb - (1.0f - 2.0f * cs) * cb * (1.0f - cb);
        const float d = cb < 0.25f ? ((16.0f * cb - 12.0f) * cb + 4.0f) * cb : std::sqrt(cb);
        return cb + (2.0f * cs - 1.0f) * (d - cb);
    }
    case 9: {
        const float p = std::pow(std::pow(std::max(cs, 0.0f), kGamma) * alphaS
                                     + std::pow(std::max(cb, 0.0f), kGamma) * (1.0f - alphaS),
                                 kInverseGamma);
        return (p - (1.0f - alphaS) * cb) / alphaS;
    }
    default:
        return cs;
    }
}

std::uint32_t toByte(float v)
{
    return static_cast<std::uint32_t>(std::clamp(std::round(v * 255.0f), 0.0f, 255.0f));
}

} // namespace

void compositeWithBlendMode(const pelorin::Image& canvas, const pelorin::Image& layer, int mode)
{
    if (canvas.getFormat() != pelorin::Image::ARGB || layer.getFormat() != pelorin::Image::ARGB)
        return;
    const int width = std::min(canvas.getWidth(), layer.getWidth());
    const int height = std::min(canvas.getHeight(), layer.getHeight());
    if (width <= 0 || height <= 0)
        return;
    const pelorin::BitmapData dst = canvas.getBitmapDataForWriting();
    const pelorin::BitmapData src = layer.getBitmapData();
    for (int y = 0; y < height; ++y) {
        std::uint8_t* d = dst.getLinePointer(y);
        const std::uint8_t* s = src.getLinePointer(y);
        for (int x = 0; x < width; ++x, d += 4, s += 4) {
            const std::uint32_t sp = pelorin::loadWord(s);
            if ((sp >> 24) == 0)
                continue;
            const std::uint32_t dp = pelorin::loadWord(d);
            const float alphaS = static_cast<float>(sp >> 24) / 255.0f;
            const float alphaB = static_cast<float>(dp >> 24) / 255.0f;
            std::uint32_t out = toByte(alphaB * (1.0f - alphaS) + alphaS) << 24;
            for (int shift = 0; shift < 24; shift += 8) {
                const float cs = static_cast<float>((sp >> shift) & 0xFF) / 255.0f / alphaS;
                const float cbPremultiplied = static_cast<float>((dp >> shift) & 0xFF) / 255.0f;
                const float cb = alphaB > 0.0f ? cbPremultiplied / alphaB : 0.0f;
                const float b = blend(mode, cb, cs, alphaS);
                const float v = cbPremultiplied * (1.0f - alphaS) + alphaS * (1.0f - alphaB) * cs + alphaS * alphaB * b;
                out |= toByte(v) << shift;
            }
            pelorin::storeWord(d, out);
        }
    }
}

} // namespace lirvo
