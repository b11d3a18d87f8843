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

// max(C, 0)^2.2 of the linear-light mix for every alpha (rows) and stored channel, C being the channel
// over its alpha, with the very expression the mix would evaluate (alpha 0 gives 0, as a transparent canvas
// colour counts as 0). Made once, the first time the mix runs, and shared by all callers.
const float* gammaValues()
{
    static const std::vector<float> values = [] {
        std::vector<float> rows(256 * 256);
        for (std::uint32_t alpha = 1; alpha < 256; ++alpha) {
            const float a = static_cast<float>(alpha) / 255.0f;
            for (std::uint32_t c = 0; c < 256; ++c)
                rows[alpha * 256 + c] = std::pow(std::max(static_cast<float>(c) / 255.0f / a, 0.0f), kGamma);
        }
        return rows;
    }();
    return values.data();
}

// The plain single-precision formula of the linear-light mix, given the mix in linear light, the layer's
// alpha and unpremultiplied colour and the canvas's alpha and premultiplied colour. The one definition both
// the plane path and the wide path's redo take, so that their bytes cannot drift apart.
[[gnu::always_inline]] inline float plainLinearLight(float mixed, float as, float ab, float cs, float cbp)
{
    const float cb = ab > 0.0f ? cbp / ab : 0.0f;
    const float b = (std::pow(mixed, kInverseGamma) - (1.0f - as) * cb) / as;
    return cbp * (1.0f - as) + as * (1.0f - ab) * cs + as * ab * b;
}

// One channel of the linear-light mix by the plain single-precision formula, for the few results the wide
// path cannot settle. Kept out of the wide functions so that the compiler cannot fuse its products.
[[gnu::noinline]] std::uint32_t linearLightChannel(std::uint32_t s, std::uint32_t alpha, std::uint32_t d,
                                                   std::uint32_t canvasAlpha)
{
    const float as = static_cast<float>(alpha) / 255.0f, ab = static_cast<float>(canvasAlpha) / 255.0f;
    const float* const g = gammaValues();
    const float mixed = g[alpha * 256 + s] * as + g[canvasAlpha * 256 + d] * (1.0f - as);
    const float cs = static_cast<float>(s) / 255.0f / as, cbp = static_cast<float>(d) / 255.0f;
    return toByte(plainLinearLight(mixed, as, ab, cs, cbp));
}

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
    const auto exact = [&](std::size_t x) { return plainLinearLight(mixed[x], alphaS[x], alphaB[x], cs[x], cbp[x]); };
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
// min(S + D, A + D - round(A D / 255)) = D + min(S, A - round(A D / 255)): the second never above 255 and
// round(A D / 255) never above A, so byte arithmetic without saturation, with the product rounded as
// (t + t / 256) / 256, t = A D + 128. Alpha, whose S is A and D 255, comes out 255 the same way, and a
// transparent layer pixel leaves D.
// Eight pixels in the compiler's vector types (two SSE registers on the baseline processor, one AVX2
// register in addRowWide), the even and odd bytes' products in 16-bit lanes; results go out through memory,
// as above.
[[gnu::always_inline]] inline void addOverOpaque(const std::uint8_t* layer, const std::uint8_t* canvas, std::uint8_t* out)
{
    using Bytes = std::uint8_t __attribute__((vector_size(32)));
    using Words = std::uint16_t __attribute__((vector_size(32)));
    using Pixels = std::uint32_t __attribute__((vector_size(32)));
    Bytes s, d;
    std::memcpy(&s, layer, sizeof s);
    std::memcpy(&d, canvas, sizeof d);
    Pixels alpha = (Pixels)s >> 24; // each pixel's alpha in all four of its bytes
    alpha |= alpha << 8;
    alpha |= alpha << 16;
    const Words a = (Words)alpha, c = (Words)d;
    Words even = (a & 0xFF) * (c & 0xFF) + 128, odd = (a >> 8) * (c >> 8) + 128;
    even = (even + (even >> 8)) >> 8;
    odd = (odd + (odd >> 8)) >> 8;
    const Bytes room = (Bytes)alpha - (Bytes)(even | odd << 8);
    const Bytes result = d + (s < room ? s : room);
    std::memcpy(out, &result, sizeof result);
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
                addOverOpaque(s + 4 * x, d + 4 * x, d + 4 * x);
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
    while (x + kLanes <= n) {
        // Pixels over a canvas with alpha stay out of the inner loop, whose constants then stay in registers.
        for (; x + kLanes <= n; x += kLanes) {
            auto* const at = reinterpret_cast<__m256i*>(d + 4 * x);
            const __m256i canvasWords = _mm256_loadu_si256(at);
            if (!_mm256_testc_si256(canvasWords, alphaBits)) // not every alpha bit set
                break;
            addOverOpaque(s + 4 * x, d + 4 * x, d + 4 * x);
        }
        if (x + kLanes <= n) {
            std::memcpy(&layer, s + 4 * x, sizeof layer);
            std::memcpy(&canvas, d + 4 * x, sizeof canvas);
            rationalLanes<4>(layer, canvas, result);
            std::memcpy(d + 4 * x, &result, sizeof result);
            x += kLanes;
        }
    }
    rationalTail<4>(d, s, x, n);
}

// GCC 12 takes the deliberately undefined first operand inside its AVX-512 intrinsics for an uninitialised
// variable once they are inlined.
#pragma GCC diagnostic push
#if !defined(__clang__) // clang has no such warning, nor the false alarm
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wuninitialized"

// addOverOpaque for sixteen pixels with AVX-512 in fewer steps: alpha spread by a byte shuffle and
// round(A D / 255) as ((A D + 128) * 257) >> 16, which equals (t + (t >> 8)) >> 8 for t below 65536.
__attribute__((target("avx2,avx512f,avx512bw"), always_inline)) inline __m512i addOverOpaqueWidest(__m512i layer,
                                                                                                 __m512i canvas)
{
    const __m512i alphaEverywhere =
        _mm512_broadcast_i32x4(_mm_setr_epi8(3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15));
    const __m512i lowBytes = _mm512_set1_epi16(0xFF);
    const __m512i half = _mm512_set1_epi16(128);
    const __m512i divide = _mm512_set1_epi16(257);
    const __m512i alpha = _mm512_shuffle_epi8(layer, alphaEverywhere);
    const __m512i alphaWords = _mm512_srli_epi16(alpha, 8); // the same for a pixel's even and odd bytes
    const __m512i even = _mm512_mulhi_epu16(
        _mm512_add_epi16(_mm512_mullo_epi16(alphaWords, _mm512_and_si512(canvas, lowBytes)), half), divide);
    const __m512i odd = _mm512_mulhi_epu16(
        _mm512_add_epi16(_mm512_mullo_epi16(alphaWords, _mm512_srli_epi16(canvas, 8)), half), divide);
    const __m512i room = _mm512_sub_epi8(alpha, _mm512_or_si512(even, _mm512_slli_epi16(odd, 8)));
    return _mm512_add_epi8(canvas, _mm512_min_epu8(layer, room));
}

// Asks for the two cache lines `ahead` bytes past p. The address is only a hint (a prefetch never faults), so
// it may lie past the picture's end; it is worked out as a number, not a pointer past the array.
[[gnu::always_inline]] inline void prefetchTwoLines(const std::uint8_t* p, std::size_t ahead)
{
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(p) + ahead;
    _mm_prefetch(reinterpret_cast<const char*>(at), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(at + 64), _MM_HINT_T0);
}

// How far ahead the Add rows ask for their pixels: the arithmetic is light enough that the loop waits on memory
// when the frames are not in cache, and the processor's own prefetching does not run far enough ahead.
constexpr std::size_t kAddPrefetchBytes = 6144;

// An Add row where AVX-512 is present: runs of thirty-two pixels over an opaque canvas at once (one test
// for both halves); the rest as addRowWide.
__attribute__((target("avx2,avx512f,avx512bw"))) void addRowWidest(std::uint8_t* d, const std::uint8_t* s, std::size_t n)
{
    std::size_t x = 0;
    const __m512i alphaBits = _mm512_set1_epi32(std::int32_t(0xFF000000u));
    while (x + 32 <= n) {
        // The call for a canvas with alpha stays out of the inner loop, whose constants then stay in registers.
        for (; x + 32 <= n; x += 32) {
            prefetchTwoLines(d + 4 * x, kAddPrefetchBytes);
            prefetchTwoLines(s + 4 * x, kAddPrefetchBytes);
            const __m512i first = _mm512_loadu_si512(d + 4 * x), second = _mm512_loadu_si512(d + 4 * x + 64);
            if (_mm512_cmpneq_epi32_mask(_mm512_and_si512(_mm512_and_si512(first, second), alphaBits), alphaBits) != 0)
                break;
            _mm512_storeu_si512(d + 4 * x, addOverOpaqueWidest(_mm512_loadu_si512(s + 4 * x), first));
            _mm512_storeu_si512(d + 4 * x + 64, addOverOpaqueWidest(_mm512_loadu_si512(s + 4 * x + 64), second));
        }
        if (x + 32 <= n) {
            addRowWide(d + 4 * x, s + 4 * x, 32);
            x += 32;
        }
    }
    addRowWide(d + 4 * x, s + 4 * x, n - x);
}

#pragma GCC diagnostic pop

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

// Soft light and the linear-light mix, whose square roots and powers are not whole numbers over 255. Rows go
// in stretches short enough for all the planes to stay in the first-level cache; each stretch is unpacked
// into float planes, blended and packed in separate loops with the mode fixed, so that they vectorise;
// transparent layer pixels are computed with the rest and then leave the canvas as it was.
constexpr std::size_t kStretch = 512;

struct Planes {
    Planes(std::size_t length, std::size_t mixLength)
        : w(length)
        , values(11 * length)
        , mixed(mixLength)
    {
    }
    std::size_t w; // the longest stretch
    std::vector<float> values;
    std::vector<float> mixed; // the mix in linear light of blue, green and red
};

template <int Mode>
[[gnu::always_inline]] inline void blendStretchRows(Planes& planes, std::uint8_t* d, const std::uint8_t* s, std::size_t n)
{
    const std::size_t w = planes.w;
    float* const alphaS = planes.values.data();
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
        const float* const g = gammaValues();
        float* const mixedBlue = planes.mixed.data();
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
            linearLightRow(planes.mixed.data() + k * w, alphaS, alphaB, cs, cbp, n);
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

template <int Mode>
void blendStretchBaseline(Planes& planes, std::uint8_t* d, const std::uint8_t* s, std::size_t n)
{
    blendStretchRows<Mode>(planes, d, s, n);
}

template <int Mode>
__attribute__((target("avx2"))) void blendStretchWide(Planes& planes, std::uint8_t* d, const std::uint8_t* s, std::size_t n)
{
    blendStretchRows<Mode>(planes, d, s, n);
}

// The linear-light mix over an opaque canvas, with the colours within their alphas, in a wide path. With
// as = A / 255 the stored value is 255 P, P = (as (S / A)^2.2 + (1 - as) (D / 255)^2.2)^g, which is worked
// out from X(c) = (c / 255)^2.2 (held in double and rounded once, looked up a byte at a time),
// as (S / A)^2.2 = X(S) as / X(A), and P from the exponent e and mantissa m of its argument: 2^(e g) from a
// table, m^g for m in [1, 2) from a polynomial of degree 7 in 2 m - 3 (a Chebyshev fit, relative error
// 7.4e-8).
struct LinearLightTables {
    alignas(64) float power[256];                // X(c), for gathers
    alignas(64) std::uint8_t powerBytes[4][256]; // byte j of X(c), for byte permutes
    alignas(64) float scale[32];                 // 255 * 2^((e - 31) g) for e = 0..31

    LinearLightTables()
    {
        for (int c = 0; c < 256; ++c) {
            power[c] = float(std::pow(c / 255.0, double(kGamma)));
            std::uint32_t bits;
            std::memcpy(&bits, &power[c], sizeof bits);
            for (int j = 0; j < 4; ++j)
                powerBytes[j][c] = std::uint8_t(bits >> (8 * j));
        }
        for (int e = 0; e < 32; ++e)
            scale[e] = float(255.0 * std::exp2((e - 31) * double(kInverseGamma)));
    }
};

const LinearLightTables& linearLightTables()
{
    static const LinearLightTables tables;
    return tables;
}

// How far the wide paths' stored value may lie from the plain formula's, in units of one stored step. Both
// stray from the exact value by a few roundings of numbers up to 1 and the wide ones also by the fit, which
// a loose count puts at a few 1e-4 of a step; over every colour (a test tries them all, on each path) the
// largest distance is below 5e-5, and the margin is four times that. A result that close to a rounding
// boundary is worked out with the plain formula.
constexpr float kLinearLightMargin = 2e-4f;

// The channels of the lanes marked in redo[k] (bit i for pixel i) by the plain formula, from the words the
// pixels had before; the canvas is opaque.
[[gnu::noinline]] void redoNearBoundaries(std::uint8_t* d, const std::uint32_t* layerWords,
                                          const std::uint32_t* canvasWords, const unsigned* redo)
{
    for (int k = 0; k < 3; ++k)
        for (unsigned lanes = redo[k]; lanes != 0; lanes &= lanes - 1) {
            const int i = __builtin_ctz(lanes);
            const int shift = 8 * k;
            const std::uint32_t byte = linearLightChannel((layerWords[i] >> shift) & 0xFF, layerWords[i] >> 24,
                                                          (canvasWords[i] >> shift) & 0xFF, 255);
            pelorin::storeWord(d + 4 * i, (pelorin::loadWord(d + 4 * i) & ~(0xFFu << shift)) | byte << shift);
        }
}

// (As around addRowWidest.)
#pragma GCC diagnostic push
#if !defined(__clang__) // clang has no such warning, nor the false alarm
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#pragma GCC diagnostic ignored "-Wuninitialized"

#define LIRVO_LINEAR_LIGHT_TARGET target("avx2,avx512f,avx512bw,avx512dq,avx512vbmi")

// X(c) for every byte c of w: byte j of each of the 64 results is plane j. Two 128-byte permutes a plane and
// the high bit of c choosing between them.
struct PowerPlanes {
    __m512i plane[4];
};
__attribute__((LIRVO_LINEAR_LIGHT_TARGET, always_inline)) inline void lookUpPowers(const LinearLightTables& t, __m512i w,
                                                                                  PowerPlanes& out)
{
    const __mmask64 high = _mm512_movepi8_mask(w);
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
        const __m512i* const table = reinterpret_cast<const __m512i*>(t.powerBytes[j]);
        out.plane[j] = _mm512_mask_blend_epi8(high, _mm512_permutex2var_epi8(table[0], w, table[1]),
                                              _mm512_permutex2var_epi8(table[2], w, table[3]));
    }
}

// Where the floats of channels (first, first + 1) of sixteen pixels take their bytes from in the planes,
// a pair of planes at a time: for pixel i, byte 4 i + first of the first plane and of the second, then the
// same of 4 i + first + 1.
struct PowerPicks {
    alignas(64) std::uint8_t at[2][64];

    constexpr PowerPicks()
        : at{}
    {
        for (int first = 0; first < 2; ++first)
            for (int i = 0; i < 16; ++i) {
                const int c = 4 * i + 2 * first;
                at[first][4 * i] = std::uint8_t(c);
                at[first][4 * i + 1] = std::uint8_t(64 + c);
                at[first][4 * i + 2] = std::uint8_t(c + 1);
                at[first][4 * i + 3] = std::uint8_t(64 + c + 1);
            }
    }
};
constexpr PowerPicks kPowerPicks;

// The floats of two channels (first, first + 1, first being 0 or 2) of the sixteen pixels, one lane a
// pixel: the bytes of each are gathered from the planes in pairs, then the halves put together.
__attribute__((LIRVO_LINEAR_LIGHT_TARGET, always_inline)) inline void channelPowers(const PowerPlanes& p, int first,
                                                                                   __m512& lower, __m512& upper)
{
    const __m512i index = _mm512_load_si512(kPowerPicks.at[first / 2]);
    const __m512i low = _mm512_permutex2var_epi8(p.plane[0], index, p.plane[1]);  // bytes 0 and 1
    const __m512i high = _mm512_permutex2var_epi8(p.plane[2], index, p.plane[3]); // bytes 2 and 3
    constexpr __mmask32 upperWords = 0xAAAAAAAAu;
    lower = _mm512_castsi512_ps(_mm512_mask_blend_epi16(upperWords, low, _mm512_slli_epi32(high, 16)));
    upper = _mm512_castsi512_ps(_mm512_mask_blend_epi16(upperWords, _mm512_srli_epi32(low, 16), high));
}

// Sixteen pixels, if the canvas is opaque and the layer colours within their alphas (whether they were is
// the answer); a result near a rounding boundary is worked out again with the plain formula.
__attribute__((LIRVO_LINEAR_LIGHT_TARGET)) bool linearLightOverOpaque(std::uint8_t* d, const std::uint8_t* s,
                                                                     const LinearLightTables& t)
{
    const __m512i sp = _mm512_loadu_si512(s), dp = _mm512_loadu_si512(d);
    const __m512i alphaBits = _mm512_set1_epi32(std::int32_t(0xFF000000u));
    const __m512i alphaEverywhere = // each pixel's alpha byte in all four of its bytes
        _mm512_broadcast_i32x4(_mm_setr_epi8(3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15));
    if (_mm512_cmpneq_epi32_mask(_mm512_and_si512(dp, alphaBits), alphaBits) != 0
        || _mm512_cmpgt_epu8_mask(sp, _mm512_shuffle_epi8(sp, alphaEverywhere)) != 0)
        return false;
    const __m512i bytes = _mm512_set1_epi32(0xFF);
    const __m512i alpha = _mm512_srli_epi32(sp, 24);
    const __mmask16 shown = _mm512_test_epi32_mask(sp, _mm512_set1_epi32(std::int32_t(0xFF000000u)));
    PowerPlanes layerPlanes, canvasPlanes;
    lookUpPowers(t, sp, layerPlanes);
    lookUpPowers(t, dp, canvasPlanes);
    __m512 layer[4], canvas[4];
    channelPowers(layerPlanes, 0, layer[0], layer[1]);
    channelPowers(layerPlanes, 2, layer[2], layer[3]);
    channelPowers(canvasPlanes, 0, canvas[0], canvas[1]);
    channelPowers(canvasPlanes, 2, canvas[2], canvas[3]);
    const __m512 as = _mm512_mul_ps(_mm512_cvtepi32_ps(alpha), _mm512_set1_ps(1.0f / 255.0f));
    const __m512 layerWeight = _mm512_div_ps(as, layer[3]); // as / X(A); transparent lanes are not kept
    const __m512 canvasWeight =
        _mm512_mul_ps(_mm512_cvtepi32_ps(_mm512_sub_epi32(bytes, alpha)), _mm512_set1_ps(1.0f / 255.0f));
    const __m512 scaleLow = _mm512_load_ps(t.scale), scaleHigh = _mm512_load_ps(t.scale + 16);
    const __m512 boundary = _mm512_set1_ps(0.5f - kLinearLightMargin);
    __m512i out = _mm512_set1_epi32(std::int32_t(0xFF000000u));
    __mmask16 redo[3];
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k) {
        const __m512 mixed = _mm512_fmadd_ps(layer[k], layerWeight, _mm512_mul_ps(canvas[k], canvasWeight));
        const __m512 m = _mm512_getmant_ps(mixed, _MM_MANT_NORM_1_2, _MM_MANT_SIGN_zero);
        const __m512i e = _mm512_add_epi32(_mm512_cvtps_epi32(_mm512_getexp_ps(mixed)), _mm512_set1_epi32(31));
        const __m512 u = _mm512_fmsub_ps(m, _mm512_set1_ps(2.0f), _mm512_set1_ps(3.0f));
        __m512 poly = _mm512_fmadd_ps(_mm512_set1_ps(1.12479359e-05f), u, _mm512_set1_ps(-4.14130907e-05f));
        poly = _mm512_fmadd_ps(poly, u, _mm512_set1_ps(1.41319887e-04f));
        poly = _mm512_fmadd_ps(poly, u, _mm512_set1_ps(-6.00024222e-04f));
        poly = _mm512_fmadd_ps(poly, u, _mm512_set1_ps(2.84425982e-03f));
        poly = _mm512_fmadd_ps(poly, u, _mm512_set1_ps(-1.65622964e-02f));
        poly = _mm512_fmadd_ps(poly, u, _mm512_set1_ps(1.82178647e-01f));
        poly = _mm512_fmadd_ps(poly, u, _mm512_set1_ps(1.20237928e+00f));
        // A zero mix stays zero; an exponent below the table (no mix of colours within alpha has one) is redone.
        const __mmask16 zero = _mm512_cmpeq_ps_mask(mixed, _mm512_setzero_ps());
        const __mmask16 outside = _mm512_cmpgt_epu32_mask(e, _mm512_set1_epi32(31)) & ~zero;
        const __m512 stored = _mm512_maskz_mul_ps(~zero, poly, _mm512_permutex2var_ps(scaleLow, e, scaleHigh));
        // stored - round(stored): within the margin of +-1/2, near a boundary.
        const __m512 fraction = _mm512_abs_ps(_mm512_reduce_ps(stored, _MM_FROUND_TO_NEAREST_INT));
        redo[k] = (_mm512_cmp_ps_mask(fraction, boundary, _CMP_GT_OQ) | outside) & shown;
        const __m512i whole =
            _mm512_min_epi32(_mm512_cvttps_epi32(_mm512_add_ps(stored, _mm512_set1_ps(0.5f))), bytes);
        out = _mm512_or_si512(out, _mm512_slli_epi32(whole, 8 * k));
    }
    _mm512_storeu_si512(d, _mm512_mask_mov_epi32(dp, shown, out));
    if ((redo[0] | redo[1] | redo[2]) == 0)
        return true;
    std::uint32_t layerWords[16], canvasWords[16];
    _mm512_storeu_si512(layerWords, sp);
    _mm512_storeu_si512(canvasWords, dp);
    const unsigned lanes[3] = {redo[0], redo[1], redo[2]};
    redoNearBoundaries(d, layerWords, canvasWords, lanes);
    return true;
}

#pragma GCC diagnostic pop

// The same with AVX2, eight pixels a step: the powers come by gathers, the exponent and mantissa from the
// bits, and the polynomial without fused steps (their few extra roundings lie well inside the margin).
__attribute__((target("avx2"))) bool linearLightOverOpaqueWide(std::uint8_t* d, const std::uint8_t* s,
                                                               const LinearLightTables& t)
{
    const __m256i sp = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    const __m256i dp = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d));
    const __m256i alphas = _mm256_shuffle_epi8(
        sp, _mm256_broadcastsi128_si256(_mm_setr_epi8(3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15)));
    // Opaque, and no layer byte above its alpha (the larger of the two is the alpha).
    if (!_mm256_testc_si256(dp, _mm256_set1_epi32(std::int32_t(0xFF000000u)))
        || _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(sp, alphas), alphas)) != -1)
        return false;
    const __m256i bytes = _mm256_set1_epi32(0xFF);
    const __m256i alpha = _mm256_srli_epi32(sp, 24);
    const __m256i hidden = _mm256_cmpeq_epi32(alpha, _mm256_setzero_si256());
    const __m256 as = _mm256_mul_ps(_mm256_cvtepi32_ps(alpha), _mm256_set1_ps(1.0f / 255.0f));
    const __m256 layerWeight = _mm256_div_ps(as, _mm256_i32gather_ps(t.power, alpha, 4)); // transparent lanes not kept
    const __m256 canvasWeight =
        _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(bytes, alpha)), _mm256_set1_ps(1.0f / 255.0f));
    const __m256 boundary = _mm256_set1_ps(0.5f - kLinearLightMargin);
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const __m256 scales[4] = {_mm256_load_ps(t.scale), _mm256_load_ps(t.scale + 8), _mm256_load_ps(t.scale + 16),
                              _mm256_load_ps(t.scale + 24)};
    __m256i out = _mm256_set1_epi32(std::int32_t(0xFF000000u));
    unsigned redo[3];
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k) {
        const __m256i sc = _mm256_and_si256(_mm256_srli_epi32(sp, 8 * k), bytes);
        const __m256i dc = _mm256_and_si256(_mm256_srli_epi32(dp, 8 * k), bytes);
        const __m256 mixed = _mm256_add_ps(_mm256_mul_ps(_mm256_i32gather_ps(t.power, sc, 4), layerWeight),
                                           _mm256_mul_ps(_mm256_i32gather_ps(t.power, dc, 4), canvasWeight));
        const __m256i bits = _mm256_castps_si256(mixed);
        const __m256 m = _mm256_castsi256_ps(
            _mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi32(0x7FFFFF)), _mm256_set1_epi32(0x3F800000)));
        const __m256i e = _mm256_sub_epi32(_mm256_srli_epi32(bits, 23), _mm256_set1_epi32(127 - 31));
        const __m256 u = _mm256_sub_ps(_mm256_add_ps(m, m), _mm256_set1_ps(3.0f));
        __m256 poly = _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(1.12479359e-05f), u), _mm256_set1_ps(-4.14130907e-05f));
        poly = _mm256_add_ps(_mm256_mul_ps(poly, u), _mm256_set1_ps(1.41319887e-04f));
        poly = _mm256_add_ps(_mm256_mul_ps(poly, u), _mm256_set1_ps(-6.00024222e-04f));
        poly = _mm256_add_ps(_mm256_mul_ps(poly, u), _mm256_set1_ps(2.84425982e-03f));
        poly = _mm256_add_ps(_mm256_mul_ps(poly, u), _mm256_set1_ps(-1.65622964e-02f));
        poly = _mm256_add_ps(_mm256_mul_ps(poly, u), _mm256_set1_ps(1.82178647e-01f));
        poly = _mm256_add_ps(_mm256_mul_ps(poly, u), _mm256_set1_ps(1.20237928e+00f));
        // A zero mix (all bits clear: the mix is never negative) stays zero; an exponent outside the table is
        // redone.
        const __m256i zero = _mm256_cmpeq_epi32(bits, _mm256_setzero_si256());
        const __m256i outside = _mm256_andnot_si256(
            zero, _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), e), _mm256_cmpgt_epi32(e, _mm256_set1_epi32(31))));
        // The scale from four eight-entry permutes, bits 3 and 4 of the index choosing (as sign bits).
        const __m256 scaleByLow = _mm256_blendv_ps(_mm256_permutevar8x32_ps(scales[0], e),
                                                   _mm256_permutevar8x32_ps(scales[1], e),
                                                   _mm256_castsi256_ps(_mm256_slli_epi32(e, 28)));
        const __m256 scaleByHigh = _mm256_blendv_ps(_mm256_permutevar8x32_ps(scales[2], e),
                                                    _mm256_permutevar8x32_ps(scales[3], e),
                                                    _mm256_castsi256_ps(_mm256_slli_epi32(e, 28)));
        const __m256 scale = _mm256_blendv_ps(scaleByLow, scaleByHigh, _mm256_castsi256_ps(_mm256_slli_epi32(e, 27)));
        const __m256 stored = _mm256_andnot_ps(_mm256_castsi256_ps(zero), _mm256_mul_ps(poly, scale));
        const __m256 fraction = _mm256_and_ps(
            _mm256_sub_ps(stored, _mm256_round_ps(stored, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC)), magnitude);
        const __m256i near = _mm256_castps_si256(_mm256_cmp_ps(fraction, boundary, _CMP_GT_OQ));
        redo[k] = unsigned(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_andnot_si256(hidden, _mm256_or_si256(near, outside)))));
        const __m256i whole = _mm256_min_epi32(_mm256_cvttps_epi32(_mm256_add_ps(stored, _mm256_set1_ps(0.5f))), bytes);
        out = _mm256_or_si256(out, _mm256_slli_epi32(whole, 8 * k));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), _mm256_blendv_epi8(out, dp, hidden));
    if ((redo[0] | redo[1] | redo[2]) == 0)
        return true;
    std::uint32_t layerWords[8], canvasWords[8];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(layerWords), sp);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(canvasWords), dp);
    redoNearBoundaries(d, layerWords, canvasWords, redo);
    return true;
}

// The linear-light mix with AVX2 or AVX-512: runs of `group` pixels that overOpaque takes at once, the
// pixels between them through the planes (the two never touch the same pixels, so either may go first).
void linearLightRows(Planes& planes, const pelorin::BitmapData& dst, const pelorin::BitmapData& src, int width,
                     int height, std::size_t group,
                     bool (*overOpaque)(std::uint8_t*, const std::uint8_t*, const LinearLightTables&))
{
    const LinearLightTables& tables = linearLightTables();
    const std::size_t n = std::size_t(width);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* const d = dst.getLinePointer(y);
        const std::uint8_t* const s = src.getLinePointer(y);
        std::size_t done = 0; // pixels before this are blended
        const auto blendUpTo = [&](std::size_t end) {
            for (; done < end; done += std::min(planes.w, end - done))
                blendStretchWide<9>(planes, d + 4 * done, s + 4 * done, std::min(planes.w, end - done));
        };
        for (std::size_t x = 0; x + group <= n; x += group)
            if (overOpaque(d + 4 * x, s + 4 * x, tables)) {
                blendUpTo(x);
                done = x + group;
            }
        blendUpTo(n);
    }
}

template <int Mode>
void blendArea(const pelorin::BitmapData& dst, const pelorin::BitmapData& src, int width, int height)
{
    const std::size_t w = std::min(std::size_t(width), kStretch);
    Planes planes(w, Mode == 9 ? 3 * w : 0);
    if (Mode == 9 && useAvx512EffectInstructions()) {
        linearLightRows(planes, dst, src, width, height, 16, linearLightOverOpaque);
        return;
    }
    if (Mode == 9 && useWideEffectInstructions()) {
        linearLightRows(planes, dst, src, width, height, 8, linearLightOverOpaqueWide);
        return;
    }
    const auto stretch = useWideEffectInstructions() ? blendStretchWide<Mode> : blendStretchBaseline<Mode>;
    for (int y = 0; y < height; ++y)
        for (std::size_t from = 0; from < std::size_t(width); from += w)
            stretch(planes, dst.getLinePointer(y) + 4 * from, src.getLinePointer(y) + 4 * from,
                    std::min(w, std::size_t(width) - from));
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
