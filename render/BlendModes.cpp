#include "render/BlendModes.h"

#include "render/PixelBytes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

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

std::uint32_t toByte(float v) { return roundToByte(v * 255.0f); }

} // namespace

namespace {

// max(C, 0)^2.2 of the linear-light mix, C being a stored channel over its alpha: each value depends only on
// the two bytes, so it comes from a row made once for each alpha met, with the very expression the mix
// would evaluate (alpha 0 gives 0, as a transparent canvas colour counts as 0).
class GammaRows {
public:
    float at(std::uint32_t alpha, std::uint32_t channel)
    {
        if (!built_[alpha]) {
            if (rows_.empty())
                rows_.resize(256 * 256); // only when the mix runs
            float* row = rows_.data() + alpha * 256;
            const float a = static_cast<float>(alpha) / 255.0f;
            for (std::uint32_t c = 0; c < 256; ++c)
                row[c] = alpha == 0 ? 0.0f : std::pow(std::max(static_cast<float>(c) / 255.0f / a, 0.0f), kGamma);
            built_[alpha] = true;
        }
        return rows_[alpha * 256 + channel];
    }

private:
    std::vector<float> rows_;
    std::array<bool, 256> built_{};
};

// One mode over the common area. Each row is unpacked into float planes, blended and packed in separate
// loops with the mode fixed, so that the simple modes vectorise; transparent layer pixels are computed
// with the rest and then leave the canvas as it was.
template <int Mode>
void blendArea(const pelorin::BitmapData& dst, const pelorin::BitmapData& src, int width, int height)
{
    const std::size_t w = std::size_t(width);
    std::vector<float> planes(8 * w);
    float* const alphaS = planes.data();
    float* const alphaB = alphaS + w;
    // Cs of blue, green and red, then cb of the same, which the blend turns into the result.
    float* const layerColour[3] = {alphaB + w, alphaB + 2 * w, alphaB + 3 * w};
    float* const canvasColour[3] = {alphaB + 4 * w, alphaB + 5 * w, alphaB + 6 * w};
    float* const sB = layerColour[0];
    float* const sG = layerColour[1];
    float* const sR = layerColour[2];
    float* const bB = canvasColour[0];
    float* const bG = canvasColour[1];
    float* const bR = canvasColour[2];
    GammaRows gamma;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* d = dst.getLinePointer(y);
        const std::uint8_t* s = src.getLinePointer(y);
        for (std::size_t x = 0; x < w; ++x) {
            const std::uint32_t sp = pelorin::loadWord(s + 4 * x);
            const float as = static_cast<float>(sp >> 24) / 255.0f;
            alphaS[x] = as;
            sB[x] = static_cast<float>(sp & 0xFF) / 255.0f / as;
            sG[x] = static_cast<float>((sp >> 8) & 0xFF) / 255.0f / as;
            sR[x] = static_cast<float>((sp >> 16) & 0xFF) / 255.0f / as;
        }
        for (std::size_t x = 0; x < w; ++x) {
            const std::uint32_t dp = pelorin::loadWord(d + 4 * x);
            alphaB[x] = static_cast<float>(dp >> 24) / 255.0f;
            bB[x] = static_cast<float>(dp & 0xFF) / 255.0f;
            bG[x] = static_cast<float>((dp >> 8) & 0xFF) / 255.0f;
            bR[x] = static_cast<float>((dp >> 16) & 0xFF) / 255.0f;
        }
        for (std::size_t k = 0; k < 3; ++k) {
            const float* cs = layerColour[k];
            float* cbp = canvasColour[k];
            if constexpr (Mode == 9) {
                for (std::size_t x = 0; x < w; ++x) {
                    const std::uint32_t sp = pelorin::loadWord(s + 4 * x), dp = pelorin::loadWord(d + 4 * x);
                    const float as = alphaS[x], ab = alphaB[x];
                    const float cb = ab > 0.0f ? cbp[x] / ab : 0.0f;
                    const float p = std::pow(gamma.at(sp >> 24, (sp >> (8 * k)) & 0xFF) * as
                                                 + gamma.at(dp >> 24, (dp >> (8 * k)) & 0xFF) * (1.0f - as),
                                             kInverseGamma);
                    const float b = (p - (1.0f - as) * cb) / as;
                    cbp[x] = cbp[x] * (1.0f - as) + as * (1.0f - ab) * cs[x] + as * ab * b;
                }
                continue;
            }
            for (std::size_t x = 0; x < w; ++x) {
                const float as = alphaS[x], ab = alphaB[x];
                const float cb = ab > 0.0f ? cbp[x] / ab : 0.0f;
                const float b = blend(Mode, cb, cs[x], as);
                cbp[x] = cbp[x] * (1.0f - as) + as * (1.0f - ab) * cs[x] + as * ab * b;
            }
        }
        for (std::size_t x = 0; x < w; ++x) {
            const std::uint32_t sp = pelorin::loadWord(s + 4 * x), dp = pelorin::loadWord(d + 4 * x);
            const float as = alphaS[x];
            const std::uint32_t out = toByte(alphaB[x] * (1.0f - as) + as) << 24 | toByte(bR[x]) << 16
                                      | toByte(bG[x]) << 8 | toByte(bB[x]);
            pelorin::storeWord(d + 4 * x, (sp >> 24) == 0 ? dp : out);
        }
    }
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
    switch (mode) {
    case 1: blendArea<1>(dst, src, width, height); break;
    case 2: blendArea<2>(dst, src, width, height); break;
    case 3: blendArea<3>(dst, src, width, height); break;
    case 4: blendArea<4>(dst, src, width, height); break;
    case 5: blendArea<5>(dst, src, width, height); break;
    case 6: blendArea<6>(dst, src, width, height); break;
    case 7: blendArea<7>(dst, src, width, height); break;
    case 8: blendArea<8>(dst, src, width, height); break;
    case 9: blendArea<9>(dst, src, width, height); break;
    default: blendArea<0>(dst, src, width, height); break;
    }
}

} // namespace lirvo
