#include "render/BlendModes.h"

#include "render/PixelBytes.h"
#include "render/WideInstructions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include <immintrin.h>

namespace lirvo {

namespace {

// The gamma of the linear-light mix and its inverse, as the GPU pass has them.
constexpr float kGamma = 2.2f;
constexpr float kInverseGamma = 1.0f / 2.2f;

// Soft light, B(cs, cb), for one channel.
[[gnu::always_inline]] inline float softLight(float cb, float cs)
{
    if (cs < 0.5f)
        return cb - (1.0f - 2.0f * cs) * cb * (1.0f - cb);
    const float d = cb < 0.25f ? ((16.0f * cb - 12.0f) * cb + 4.0f) * cb : std::sqrt(cb);
    return cb + (2.0f * cs - 1.0f) * (d - cb);
}

[[gnu::always_inline]] inline std::uint32_t toByte(float v) { return roundToByte(v * 255.0f); }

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
        // Nearly always every lane is usable: one test of all eight, lane by lane only when one is not.
        std::uint64_t halves[kLanes / 2];
        std::memcpy(halves, &usable, sizeof halves);
        if ((halves[0] & halves[1] & halves[2] & halves[3]) != ~std::uint64_t{0})
            for (int i = 0; i < kLanes; ++i)
                if (!usable[i])
                    out[i] = exact(x + std::size_t(i));
        std::memcpy(cbp + x, &out, sizeof out);
    }
    for (; x < w; ++x)
        cbp[x] = exact(x);
}

// Modes 0 to 7 in whole numbers. With S, A, D and B the layer's and canvas's stored channel and alpha
// bytes, every term of the single-precision formula
//   cbp (1 - as) + as (1 - ab) cs + as ab B(cs, cb), stored times 255,
// is a whole number over 255 (cs = S / A, cb = D / B, and A B B(cs, cb) is a whole number T for these
// modes), so the exact value is N / 255 with N = D (255 - A) + S (255 - B) + T. That is never within 1/510
// of a rounding boundary k + 1/2, while the floats stray from it by well under 1e-3 (every term stays
// within a few units and carries a few roundings), so rounding N / 255 gives the bytes of the float
// formula without its three divisions a channel; a test compares the two for every pair of alphas.
// (Results go out through references, as in approximatePowerOfInverseGamma.)
template <int Mode>
[[gnu::always_inline]] inline void blendTerm(const Ints& s, const Ints& a, const Ints& d, const Ints& b, Ints& t)
{
    if constexpr (Mode == 1) {
        t = s * d;
    } else if constexpr (Mode == 2) {
        t = s * b + a * d - s * d;
    } else if constexpr (Mode == 3) { // cb < 1/2 holds in floats exactly when 2 D < B
        t = 2 * d < b ? 2 * s * d : a * b - 2 * (a - s) * (b - d);
    } else if constexpr (Mode == 4) {
        const Ints sum = s * b + a * d, full = a * b;
        t = full < sum ? full : sum;
    } else if constexpr (Mode == 5) {
        const Ints layer = s * b, canvas = a * d;
        t = canvas < layer ? canvas : layer;
    } else if constexpr (Mode == 6) {
        const Ints layer = s * b, canvas = a * d;
        t = layer < canvas ? canvas : layer;
    } else if constexpr (Mode == 7) {
        const Ints difference = s * b - a * d;
        t = difference < 0 ? -difference : difference;
    } else {
        t = s * b;
    }
}

// N / 255 rounded and held to 0..255, moved up by `shift` bits: (N + 127) / 255, as N / 255 is never a
// half; the division is a multiply and shift, exact below 65280.
[[gnu::always_inline]] inline void addStoredByte(const Ints& n, int shift, Ints& out)
{
    Ints m = n + 127;
    m = m < 0 ? Ints{} : m;
    m = m > 65279 ? Ints{} + 65279 : m;
    out |= ((m * 0x8081) >> 23) << shift;
}

// Eight pixels; where the layer is transparent the canvas stays.
template <int Mode>
[[gnu::always_inline]] inline void rationalLanes(const Bits& layer, const Bits& canvas, Bits& result)
{
    const Ints a = (Ints)(layer >> 24), b = (Ints)(canvas >> 24);
    const Ints notA = 255 - a, notB = 255 - b;
    const Ints noCanvas = b == 0;
    Ints out{};
    addStoredByte(b * notA + 255 * a, 24, out);
    for (int shift = 0; shift < 24; shift += 8) {
        const Ints sc = (Ints)((layer >> shift) & 0xFF), dc = (Ints)((canvas >> shift) & 0xFF);
        // A transparent canvas counts as colour 0 in the blend.
        const Ints seen = noCanvas ? Ints{} : dc;
        Ints t;
        blendTerm<Mode>(sc, a, seen, b, t);
        addStoredByte(dc * notA + sc * notB + t, shift, out);
    }
    result = a == 0 ? canvas : (Bits)out;
}

// Add over an opaque canvas. With B = 255, N / 255 = (D (255 - A) + min(255 S + A D, 255 A)) / 255
// = min(S + D, A + D - A D / 255), and as A D / 255 is never a half, the stored byte is
// min(S + D, A + D - round(A D / 255)), the second never above 255 and round(A D / 255) never above A:
// byte arithmetic, with the product rounded as (t + t / 256) / 256, t = A D + 128. Alpha, whose S is A and D
// 255, comes out 255 the same way, and a transparent layer pixel leaves D.
// Written once for any width in the compiler's vector types (eight or sixteen pixels), the even and odd
// bytes' products in 16-bit lanes; results go out through memory, as above.
template <std::size_t Size>
struct ByteLanes;
template <>
struct ByteLanes<32> {
    using Bytes = std::uint8_t __attribute__((vector_size(32)));
    using Words = std::uint16_t __attribute__((vector_size(32)));
    using Pixels = std::uint32_t __attribute__((vector_size(32)));
};
template <>
struct ByteLanes<64> {
    using Bytes = std::uint8_t __attribute__((vector_size(64)));
    using Words = std::uint16_t __attribute__((vector_size(64)));
    using Pixels = std::uint32_t __attribute__((vector_size(64)));
};

template <std::size_t Size>
[[gnu::always_inline]] inline void addOverOpaque(const std::uint8_t* layer, const std::uint8_t* canvas, std::uint8_t* out)
{
    using Bytes = typename ByteLanes<Size>::Bytes;
    using Words = typename ByteLanes<Size>::Words;
    using Pixels = typename ByteLanes<Size>::Pixels;
    Bytes s, d;
    std::memcpy(&s, layer, Size);
    std::memcpy(&d, canvas, Size);
    Pixels alpha = (Pixels)s >> 24; // each pixel's alpha in all four of its bytes
    alpha |= alpha << 8;
    alpha |= alpha << 16;
    const Words a = (Words)alpha, c = (Words)d;
    Words even = (a & 0xFF) * (c & 0xFF) + 128, odd = (a >> 8) * (c >> 8) + 128;
    even = (even + (even >> 8)) >> 8;
    odd = (odd + (odd >> 8)) >> 8;
    const Bytes product = (Bytes)(even | odd << 8);
    const Bytes sum = s + d;
    const Bytes saturated = sum < s ? Bytes{} + 255 : sum;
    const Bytes other = (Bytes)alpha - product + d;
    const Bytes result = other < saturated ? other : saturated;
    std::memcpy(out, &result, Size);
}

// Whether the eight pixels at p are all opaque.
[[gnu::always_inline]] inline bool opaqueEight(const std::uint8_t* p)
{
    const __m128i both = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)));
    return (_mm_movemask_epi8(_mm_cmpeq_epi8(both, _mm_set1_epi32(-1))) & 0x8888) == 0x8888;
}

// The last few pixels of a row, from x on, through a full set of lanes, the unused ones transparent.
template <int Mode>
[[gnu::always_inline]] inline void rationalTail(std::uint8_t* d, const std::uint8_t* s, std::size_t x, std::size_t n)
{
    if (x == n)
        return;
    Bits layer{}, canvas{}, result;
    std::memcpy(&layer, s + 4 * x, 4 * (n - x));
    std::memcpy(&canvas, d + 4 * x, 4 * (n - x));
    rationalLanes<Mode>(layer, canvas, result);
    std::memcpy(d + 4 * x, &result, 4 * (n - x));
}

template <int Mode>
[[gnu::always_inline]] inline void rationalRow(std::uint8_t* d, const std::uint8_t* s, std::size_t n)
{
    std::size_t x = 0;
    Bits layer, canvas, result;
    for (; x + kLanes <= n; x += kLanes) {
        if constexpr (Mode == 4) {
            if (opaqueEight(d + 4 * x)) {
                addOverOpaque<32>(s + 4 * x, d + 4 * x, d + 4 * x);
                continue;
            }
        }
        std::memcpy(&layer, s + 4 * x, sizeof layer);
        std::memcpy(&canvas, d + 4 * x, sizeof canvas);
        rationalLanes<Mode>(layer, canvas, result);
        std::memcpy(d + 4 * x, &result, sizeof result);
    }
    rationalTail<Mode>(d, s, x, n);
}

// An Add row with AVX2: eight pixels over an opaque canvas in one register.
__attribute__((target("avx2"))) void addRowWide(std::uint8_t* d, const std::uint8_t* s, std::size_t n)
{
    std::size_t x = 0;
    Bits layer, canvas, result;
    const __m256i alphaBits = _mm256_set1_epi32(std::int32_t(0xFF000000u));
    for (; x + kLanes <= n; x += kLanes) {
        auto* const at = reinterpret_cast<__m256i*>(d + 4 * x);
        const __m256i canvasWords = _mm256_loadu_si256(at);
        if (_mm256_testc_si256(canvasWords, alphaBits)) { // every alpha bit set
            addOverOpaque<32>(s + 4 * x, d + 4 * x, d + 4 * x);
            continue;
        }
        std::memcpy(&layer, s + 4 * x, sizeof layer);
        std::memcpy(&canvas, d + 4 * x, sizeof canvas);
        rationalLanes<4>(layer, canvas, result);
        std::memcpy(d + 4 * x, &result, sizeof result);
    }
    rationalTail<4>(d, s, x, n);
}

// An Add row where AVX-512 is present: sixteen pixels over an opaque canvas at once, the rest as addRowWide.
__attribute__((target("avx2,avx512f,avx512bw"))) void addRowWidest(std::uint8_t* d, const std::uint8_t* s, std::size_t n)
{
    std::size_t x = 0;
    const __m512i alphaBits = _mm512_set1_epi32(std::int32_t(0xFF000000u));
    for (; x + 16 <= n; x += 16) {
        const __m512i canvasWords = _mm512_loadu_si512(d + 4 * x);
        if (_mm512_cmpneq_epi32_mask(_mm512_and_si512(canvasWords, alphaBits), alphaBits) == 0) {
            addOverOpaque<64>(s + 4 * x, d + 4 * x, d + 4 * x);
            continue;
        }
        addRowWide(d + 4 * x, s + 4 * x, 16);
    }
    addRowWide(d + 4 * x, s + 4 * x, n - x);
}

template <int Mode>
void rationalRowBaseline(std::uint8_t* d, const std::uint8_t* s, std::size_t n)
{
    rationalRow<Mode>(d, s, n);
}

template <int Mode>
__attribute__((target("avx2"))) void rationalRowWide(std::uint8_t* d, const std::uint8_t* s, std::size_t n)
{
    if constexpr (Mode == 4)
        addRowWide(d, s, n);
    else
        rationalRow<Mode>(d, s, n);
}

template <int Mode>
void rationalArea(const pelorin::BitmapData& dst, const pelorin::BitmapData& src, int width, int height)
{
    auto row = useWideEffectInstructions() ? rationalRowWide<Mode> : rationalRowBaseline<Mode>;
    if (Mode == 4 && useAvx512EffectInstructions())
        row = addRowWidest;
    for (int y = 0; y < height; ++y)
        row(dst.getLinePointer(y), src.getLinePointer(y), std::size_t(width));
}

// The unpacking reads c / 255 and, for each alpha a, (c / 255) / (a / 255) from tables made with those
// very expressions (the unpremultiplied row of alpha 0 holds 0: a transparent canvas colour counts as 0,
// and transparent layer pixels are not kept), in place of three divisions a channel.
struct UnpackTables {
    std::array<float, 256> fraction;
    std::vector<float> unpremultiplied;

    UnpackTables()
        : unpremultiplied(256 * 256)
    {
        for (std::uint32_t c = 0; c < 256; ++c)
            fraction[c] = static_cast<float>(c) / 255.0f;
        for (std::uint32_t a = 1; a < 256; ++a)
            for (std::uint32_t c = 0; c < 256; ++c)
                unpremultiplied[a * 256 + c] = fraction[c] / fraction[a];
    }
};

const UnpackTables& unpackTables()
{
    static const UnpackTables tables;
    return tables;
}

// Soft light and the linear-light mix, whose square roots and powers are not whole numbers over 255, over
// the common area. Each row is unpacked into float planes, blended and packed in separate loops with the
// mode fixed, so that they vectorise; transparent layer pixels are computed with the rest and then leave
// the canvas as it was.
template <int Mode>
[[gnu::always_inline]] inline void blendAreaRows(const pelorin::BitmapData& dst, const pelorin::BitmapData& src,
                                                 int width, int height)
{
    // Rows go in stretches short enough for all the planes to stay in the first-level cache.
    constexpr std::size_t kStretch = 512;
    const std::size_t w = std::min(std::size_t(width), kStretch); // the length of a plane
    std::vector<float> planes(11 * w);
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
    // Cb, the canvas colours unpremultiplied, for soft light.
    float* const canvasUnpremultiplied[3] = {alphaB + 7 * w, alphaB + 8 * w, alphaB + 9 * w};
    const UnpackTables& tables = unpackTables();
    const float* const fraction = tables.fraction.data();
    const float* const unpremultiplied = tables.unpremultiplied.data();
    GammaRows gamma;
    std::vector<float> mixedPlanes(Mode == 9 ? 3 * w : 0); // the mix in linear light of blue, green and red
    for (int y = 0; y < height; ++y) {
        for (std::size_t from = 0; from < std::size_t(width); from += w) {
            const std::size_t n = std::min(w, std::size_t(width) - from);
            std::uint8_t* d = dst.getLinePointer(y) + 4 * from;
            const std::uint8_t* s = src.getLinePointer(y) + 4 * from;
            for (std::size_t x = 0; x < n; ++x) {
                const std::uint32_t sp = pelorin::loadWord(s + 4 * x);
                const float* const row = unpremultiplied + (sp >> 24) * 256;
                alphaS[x] = fraction[sp >> 24];
                sB[x] = row[sp & 0xFF];
                sG[x] = row[(sp >> 8) & 0xFF];
                sR[x] = row[(sp >> 16) & 0xFF];
            }
            for (std::size_t x = 0; x < n; ++x) {
                const std::uint32_t dp = pelorin::loadWord(d + 4 * x);
                alphaB[x] = fraction[dp >> 24];
                bB[x] = fraction[dp & 0xFF];
                bG[x] = fraction[(dp >> 8) & 0xFF];
                bR[x] = fraction[(dp >> 16) & 0xFF];
                if constexpr (Mode == 8) {
                    const float* const row = unpremultiplied + (dp >> 24) * 256;
                    canvasUnpremultiplied[0][x] = row[dp & 0xFF];
                    canvasUnpremultiplied[1][x] = row[(dp >> 8) & 0xFF];
                    canvasUnpremultiplied[2][x] = row[(dp >> 16) & 0xFF];
                }
            }
            if constexpr (Mode == 9) {
                // The rows this stretch needs first, so the look-ups, all three channels in one go, need no tests.
                for (std::size_t x = 0; x < n; ++x) {
                    gamma.need(s[4 * x + 3]);
                    gamma.need(d[4 * x + 3]);
                }
                const float* const g = gamma.values();
                float* const mixedBlue = mixedPlanes.data();
                float* const mixedGreen = mixedBlue + w;
                float* const mixedRed = mixedGreen + w;
                // The three channels written out: a loop over them shifted by a variable count.
                for (std::size_t x = 0; x < n; ++x) {
                    const std::uint32_t sp = pelorin::loadWord(s + 4 * x), dp = pelorin::loadWord(d + 4 * x);
                    const float* const layerRow = g + (sp >> 24) * 256;
                    const float* const canvasRow = g + (dp >> 24) * 256;
                    const float as = alphaS[x], rest = 1.0f - as;
                    mixedBlue[x] = layerRow[sp & 0xFF] * as + canvasRow[dp & 0xFF] * rest;
                    mixedGreen[x] = layerRow[(sp >> 8) & 0xFF] * as + canvasRow[(dp >> 8) & 0xFF] * rest;
                    mixedRed[x] = layerRow[(sp >> 16) & 0xFF] * as + canvasRow[(dp >> 16) & 0xFF] * rest;
                }
            }
            for (std::size_t k = 0; k < 3; ++k) {
                const float* cs = layerColour[k];
                float* cbp = canvasColour[k];
                if constexpr (Mode == 9) {
                    linearLightRow(mixedPlanes.data() + k * w, alphaS, alphaB, cs, cbp, n);
                    continue;
                }
                const float* const unpremultipliedCanvas = canvasUnpremultiplied[k];
                for (std::size_t x = 0; x < n; ++x) {
                    const float as = alphaS[x], ab = alphaB[x];
                    const float b = softLight(unpremultipliedCanvas[x], cs[x]);
                    cbp[x] = cbp[x] * (1.0f - as) + as * (1.0f - ab) * cs[x] + as * ab * b;
                }
            }
            // Four pixels a step, as the compiler leaves this loop scalar.
            std::size_t x = 0;
            for (; x + 4 <= n; x += 4) {
                const __m128i sp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * x));
                const __m128i dp = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 4 * x));
                const __m128 as = _mm_loadu_ps(alphaS + x);
                const __m128 full = _mm_set1_ps(255.0f);
                const __m128 alpha = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(alphaB + x), _mm_sub_ps(_mm_set1_ps(1.0f), as)), as);
                const __m128i out = _mm_or_si128(
                    _mm_or_si128(_mm_slli_epi32(roundToBytes(_mm_mul_ps(alpha, full)), 24),
                                 _mm_slli_epi32(roundToBytes(_mm_mul_ps(_mm_loadu_ps(bR + x), full)), 16)),
                    _mm_or_si128(_mm_slli_epi32(roundToBytes(_mm_mul_ps(_mm_loadu_ps(bG + x), full)), 8),
                                 roundToBytes(_mm_mul_ps(_mm_loadu_ps(bB + x), full))));
                const __m128i unchanged = _mm_cmpeq_epi32(_mm_srli_epi32(sp, 24), _mm_setzero_si128());
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * x),
                                 _mm_or_si128(_mm_and_si128(unchanged, dp), _mm_andnot_si128(unchanged, out)));
            }
            for (; x < n; ++x) {
                const std::uint32_t sp = pelorin::loadWord(s + 4 * x), dp = pelorin::loadWord(d + 4 * x);
                const float as = alphaS[x];
                const std::uint32_t out = toByte(alphaB[x] * (1.0f - as) + as) << 24 | toByte(bR[x]) << 16
                                          | toByte(bG[x]) << 8 | toByte(bB[x]);
                pelorin::storeWord(d + 4 * x, (sp >> 24) == 0 ? dp : out);
            }
        }
    }
}

template <int Mode>
void blendAreaBaseline(const pelorin::BitmapData& dst, const pelorin::BitmapData& src, int width, int height)
{
    blendAreaRows<Mode>(dst, src, width, height);
}

template <int Mode>
__attribute__((target("avx2"))) void blendAreaWide(const pelorin::BitmapData& dst, const pelorin::BitmapData& src,
                                                   int width, int height)
{
    blendAreaRows<Mode>(dst, src, width, height);
}

template <int Mode>
void blendArea(const pelorin::BitmapData& dst, const pelorin::BitmapData& src, int width, int height)
{
    (useWideEffectInstructions() ? blendAreaWide<Mode> : blendAreaBaseline<Mode>)(dst, src, width, height);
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
    case 1: rationalArea<1>(dst, src, width, height); break;
    case 2: rationalArea<2>(dst, src, width, height); break;
    case 3: rationalArea<3>(dst, src, width, height); break;
    case 4: rationalArea<4>(dst, src, width, height); break;
    case 5: rationalArea<5>(dst, src, width, height); break;
    case 6: rationalArea<6>(dst, src, width, height); break;
    case 7: rationalArea<7>(dst, src, width, height); break;
    case 8: blendArea<8>(dst, src, width, height); break;
    case 9: blendArea<9>(dst, src, width, height); break;
    default: rationalArea<0>(dst, src, width, height); break;
    }
}

} // namespace lirvo
