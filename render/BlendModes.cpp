#include "render/BlendModes.h"

#include "render/PixelBytes.h"
#include "render/WideInstructions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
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
    // Makes the row of `alpha` if it is not there yet.
    void need(std::uint32_t alpha)
    {
        if (built_[alpha])
            return;
        if (rows_.empty())
            rows_.resize(256 * 256); // only when the mix runs
        float* row = rows_.data() + alpha * 256;
        const float a = static_cast<float>(alpha) / 255.0f;
        for (std::uint32_t c = 0; c < 256; ++c)
            row[c] = alpha == 0 ? 0.0f : std::pow(std::max(static_cast<float>(c) / 255.0f / a, 0.0f), kGamma);
        built_[alpha] = true;
    }

    // The value at alpha * 256 + channel, for rows made with need().
    const float* values() const { return rows_.data(); }

private:
    std::vector<float> rows_;
    std::array<bool, 256> built_{};
};

// Eight float lanes and their bits, in GCC's and Clang's vector extensions: the baseline build does them as
// two SSE registers, the AVX2 one as one.
using Floats = float __attribute__((vector_size(32)));
using Ints = std::int32_t __attribute__((vector_size(32)));
using Bits = std::uint32_t __attribute__((vector_size(32)));
constexpr int kLanes = 8;

// x^(1 / 2.2) to within a relative 4e-6 for x in [2^-64, 2^64] (x = 0 gives 0; other lanes are not used):
// log2 from the exponent and an atanh series on the mantissa held to [sqrt(1/2), sqrt(2)), then 2^y as a
// power of two times a Taylor series of degree 7 on the rest; both series are summed in pairs of terms
// (Estrin's scheme) so that the products do not wait on one another.
// (Out through a reference: a 32-byte vector returned by value would not be passed alike in both builds.)
[[gnu::always_inline]] inline void approximatePowerOfInverseGamma(const Floats& x, Floats& p)
{
    const Bits bits = (Bits)x;
    Ints exponent = (Ints)(bits >> 23) - 127;
    Floats m = (Floats)((bits & 0x7FFFFFu) | 0x3F800000u);
    const Ints high = m > 1.41421356f;
    m = high ? m * 0.5f : m;
    exponent -= high; // a true comparison is -1
    const Floats t = (m - 1.0f) / (m + 1.0f);
    const Floats t2 = t * t, t4 = t2 * t2;
    // The series to t^8 / 9; what is left is below 1e-9.
    const Floats series = (1.0f + t2 * (1.0f / 3.0f)) + t4 * ((1.0f / 5.0f) + t2 * (1.0f / 7.0f)) + t4 * t4 * (1.0f / 9.0f);
    // ln m = 2 t (1 + t^2 / 3 + ...); 2 / ln 2 turns it into log2.
    const Floats log2x = __builtin_convertvector(exponent, Floats) + t * series * 2.88539008f;
    const Floats y = log2x * kInverseGamma;
    // Nearest whole number: adding and taking away 1.5 * 2^23 rounds |y| < 2^22 to an integer.
    const Floats whole = (y + 0x1.8p23f) - 0x1.8p23f;
    const Floats g = (y - whole) * 0.693147181f;
    const Floats g2 = g * g;
    const Floats e = (1.0f + g) + g2 * (0.5f + g * (1.0f / 6.0f))
                     + g2 * g2 * (((1.0f / 24.0f) + g * (1.0f / 120.0f)) + g2 * ((1.0f / 720.0f) + g * (1.0f / 5040.0f)));
    const Floats scaled = (Floats)((Bits)e + ((Bits)__builtin_convertvector(whole, Ints) << 23));
    p = x == 0.0f ? Floats{} : scaled;
}

// The linear-light mix of one channel over a row: mixed holds the mix in linear light, cbp the canvas colour
// that becomes the result. The powers are approximated eight at a time; a result whose stored byte the
// approximation could change (within a margin of a rounding boundary, or outside the range the
// approximation covers) is worked out again with std::pow, so the bytes are those of the plain formula.
[[gnu::always_inline]] inline void linearLightRow(const float* mixed, const float* alphaS, const float* alphaB,
                                                  const float* cs, float* cbp, std::size_t w)
{
    const auto exact = [&](std::size_t x) {
        const float as = alphaS[x], ab = alphaB[x];
        const float cb = ab > 0.0f ? cbp[x] / ab : 0.0f;
        const float b = (std::pow(mixed[x], kInverseGamma) - (1.0f - as) * cb) / as;
        return cbp[x] * (1.0f - as) + as * (1.0f - ab) * cs[x] + as * ab * b;
    };
    std::size_t x = 0;
    for (; x + kLanes <= w; x += kLanes) {
        Floats as, ab, canvas, mix, colour, p;
        std::memcpy(&as, alphaS + x, sizeof as);
        std::memcpy(&ab, alphaB + x, sizeof ab);
        std::memcpy(&canvas, cbp + x, sizeof canvas);
        std::memcpy(&mix, mixed + x, sizeof mix);
        std::memcpy(&colour, cs + x, sizeof colour);
        approximatePowerOfInverseGamma(mix, p);
        // The formula with its divisions cancelled: over a canvas with alpha, as (1 - ab) cs + ab p; over
        // none, cbp (1 - as) + as cs. It differs from the plain formula by a few roundings of terms below
        // p + 1, and a relative 4e-6 in p moves it by at most 255 p 4e-6: both well inside the margin.
        Floats out = ab > 0.0f ? as * (1.0f - ab) * colour + ab * p : canvas * (1.0f - as) + as * colour;
        // The distance of the stored value from the nearest rounding boundary k + 1/2.
        const Floats half = out * 255.0f - 0.5f;
        const Floats off = half - ((half + 0x1.8p23f) - 0x1.8p23f);
        const Floats distance = off < 0.0f ? -off : off;
        const Ints usable = (((mix >= 0x1p-64f) & (mix <= 0x1p64f)) | (mix == 0.0f)) & (distance >= (p + 1.0f) * 0.003f)
                            & (as > 0.0f) & (half > -0x1p20f) & (half < 0x1p20f);
        for (int i = 0; i < kLanes; ++i)
            if (!usable[i])
                out[i] = exact(x + std::size_t(i));
        std::memcpy(cbp + x, &out, sizeof out);
    }
    for (; x < w; ++x)
        cbp[x] = exact(x);
}

void linearLightRowBaseline(const float* mixed, const float* alphaS, const float* alphaB, const float* cs, float* cbp,
                            std::size_t w)
{
    linearLightRow(mixed, alphaS, alphaB, cs, cbp, w);
}

__attribute__((target("avx2"))) void linearLightRowWide(const float* mixed, const float* alphaS, const float* alphaB,
                                                        const float* cs, float* cbp, std::size_t w)
{
    linearLightRow(mixed, alphaS, alphaB, cs, cbp, w);
}

// One mode over the common area. Each row is unpacked into float planes, blended and packed in separate
// loops with the mode fixed, so that the simple modes vectorise; transparent layer pixels are computed
// with the rest and then leave the canvas as it was.
template <int Mode>
void blendArea(const pelorin::BitmapData& dst, const pelorin::BitmapData& src, int width, int height)
{
    // Rows go in stretches short enough for all the planes to stay in the first-level cache.
    constexpr std::size_t kStretch = 512;
    const std::size_t w = std::min(std::size_t(width), kStretch); // the length of a plane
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
    const bool wide = useWideEffectInstructions();
    std::vector<float> mixedPlanes(Mode == 9 ? 3 * w : 0); // the mix in linear light of blue, green and red
    for (int y = 0; y < height; ++y) {
        for (std::size_t from = 0; from < std::size_t(width); from += w) {
            const std::size_t n = std::min(w, std::size_t(width) - from);
            std::uint8_t* d = dst.getLinePointer(y) + 4 * from;
            const std::uint8_t* s = src.getLinePointer(y) + 4 * from;
            for (std::size_t x = 0; x < n; ++x) {
                const std::uint32_t sp = pelorin::loadWord(s + 4 * x);
                const float as = static_cast<float>(sp >> 24) / 255.0f;
                alphaS[x] = as;
                sB[x] = static_cast<float>(sp & 0xFF) / 255.0f / as;
                sG[x] = static_cast<float>((sp >> 8) & 0xFF) / 255.0f / as;
                sR[x] = static_cast<float>((sp >> 16) & 0xFF) / 255.0f / as;
            }
            for (std::size_t x = 0; x < n; ++x) {
                const std::uint32_t dp = pelorin::loadWord(d + 4 * x);
                alphaB[x] = static_cast<float>(dp >> 24) / 255.0f;
                bB[x] = static_cast<float>(dp & 0xFF) / 255.0f;
                bG[x] = static_cast<float>((dp >> 8) & 0xFF) / 255.0f;
                bR[x] = static_cast<float>((dp >> 16) & 0xFF) / 255.0f;
            }
            if constexpr (Mode == 9) {
                // The rows this stretch needs first, so the look-ups, all three channels in one go, need no tests.
                for (std::size_t x = 0; x < n; ++x) {
                    gamma.need(s[4 * x + 3]);
                    gamma.need(d[4 * x + 3]);
                }
                const float* const g = gamma.values();
                for (std::size_t x = 0; x < n; ++x) {
                    const std::uint32_t sp = pelorin::loadWord(s + 4 * x), dp = pelorin::loadWord(d + 4 * x);
                    const float* const layerRow = g + (sp >> 24) * 256;
                    const float* const canvasRow = g + (dp >> 24) * 256;
                    const float as = alphaS[x];
                    for (std::size_t k = 0; k < 3; ++k)
                        mixedPlanes[k * w + x] =
                            layerRow[(sp >> (8 * k)) & 0xFF] * as + canvasRow[(dp >> (8 * k)) & 0xFF] * (1.0f - as);
                }
            }
            for (std::size_t k = 0; k < 3; ++k) {
                const float* cs = layerColour[k];
                float* cbp = canvasColour[k];
                if constexpr (Mode == 9) {
                    const auto row = wide ? linearLightRowWide : linearLightRowBaseline;
                    row(mixedPlanes.data() + k * w, alphaS, alphaB, cs, cbp, n);
                    continue;
                }
                for (std::size_t x = 0; x < n; ++x) {
                    const float as = alphaS[x], ab = alphaB[x];
                    const float cb = ab > 0.0f ? cbp[x] / ab : 0.0f;
                    const float b = blend(Mode, cb, cs[x], as);
                    cbp[x] = cbp[x] * (1.0f - as) + as * (1.0f - ab) * cs[x] + as * ab * b;
                }
            }
            for (std::size_t x = 0; x < n; ++x) {
                const std::uint32_t sp = pelorin::loadWord(s + 4 * x), dp = pelorin::loadWord(d + 4 * x);
                const float as = alphaS[x];
                const std::uint32_t out = toByte(alphaB[x] * (1.0f - as) + as) << 24 | toByte(bR[x]) << 16
                                          | toByte(bG[x]) << 8 | toByte(bB[x]);
                pelorin::storeWord(d + 4 * x, (sp >> 24) == 0 ? dp : out);
            }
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
