#include "pelorin/rasteriser/SpanKernels.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <cwchar>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// The wider kernels are compiled for AVX2 alone and chosen at run time.
#if defined(__SSE2__) && defined(__x86_64__)
#define PELORIN_KERNELS_AVX2 1
#include <immintrin.h>
#endif

namespace pelorin::kernels {

namespace {
// Pixel x of growCoverageRow().
std::uint8_t grownCoverage(const std::uint8_t* row, const std::uint8_t* up, const std::uint8_t* down, int width, int x, std::uint32_t weight)
{
    const std::uint32_t c = row[x];
    std::uint32_t m = std::max({c, std::uint32_t(up[x]), std::uint32_t(down[x])});
    if (x > 0)
        m = std::max(m, std::uint32_t(row[x - 1]));
    if (x + 1 < width)
        m = std::max(m, std::uint32_t(row[x + 1]));
    return std::uint8_t(c + (((m - c) * weight) >> 8));
}
} // namespace

namespace scalar {

namespace {
std::uint32_t loadPixel(const std::uint8_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
} // namespace

void fillArgbSpan(std::uint32_t* dst, int n, std::uint32_t colour)
{
    for (int i = 0; i < n; ++i)
        dst[i] = colour;
}

void blendArgbSpan(std::uint32_t* dst, int n, std::uint32_t colour)
{
    const std::uint32_t keep = 255 - (colour >> 24);
    for (int i = 0; i < n; ++i)
        dst[i] = addPixels(colour, scalePixel(dst[i], keep));
}

void blendArgbSpanMasked(std::uint32_t* dst, const std::uint8_t* coverage, int n, std::uint32_t colour)
{
    for (int i = 0; i < n; ++i) {
        // Uncovered pixels stay as they are: OVER with a zero source changes nothing.
        if (coverage[i] != 0)
            dst[i] = overPixel(scalePixel(colour, coverage[i]), dst[i]);
    }
}

void replaceArgbSpanMasked(std::uint32_t* dst, const std::uint8_t* coverage, int n, std::uint32_t colour)
{
    for (int i = 0; i < n; ++i) {
        const std::uint32_t c = coverage[i];
        dst[i] = addPixels(scalePixel(colour, c), scalePixel(dst[i], 255 - c));
    }
}

void blendArgbPixels(std::uint32_t* dst, const std::uint32_t* src, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] = overPixel(src[i], dst[i]);
}

void blendArgbPixelsWithAlpha(std::uint32_t* dst, const std::uint32_t* src, int n, std::uint32_t alpha)
{
    for (int i = 0; i < n; ++i)
        dst[i] = overPixel(scalePixel(src[i], alpha), dst[i]);
}

void blendArgbPixelsMasked(std::uint32_t* dst, const std::uint32_t* src, const std::uint8_t* coverage, int n)
{
    for (int i = 0; i < n; ++i)
        dst[i] = overPixel(scalePixel(src[i], coverage[i]), dst[i]);
}

void scaleArgbPixels(std::uint32_t* dst, const std::uint32_t* src, int n, std::uint32_t alpha)
{
    for (int i = 0; i < n; ++i)
        dst[i] = scalePixel(src[i], alpha);
}

std::uint32_t bilinear(std::uint32_t tl, std::uint32_t tr, std::uint32_t bl, std::uint32_t br, std::uint32_t wx, std::uint32_t wy)
{
    const std::uint32_t wTL = (256 - wx) * (256 - wy), wTR = wx * (256 - wy), wBL = (256 - wx) * wy, wBR = wx * wy;
    std::uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const std::uint32_t v = (((tl >> shift) & 0xFF) * wTL + ((tr >> shift) & 0xFF) * wTR + ((bl >> shift) & 0xFF) * wBL
                                 + ((br >> shift) & 0xFF) * wBR + 32768)
                             >> 16;
        out |= (v < 255 ? v : 255) << shift;
    }
    return out;
}

void bilinearRow(const std::uint8_t* top, const std::uint8_t* bottom, std::int64_t pos, std::int64_t step, std::uint32_t wy, int n,
                 std::uint32_t* out)
{
    for (int i = 0; i < n; ++i, pos += step) {
        const std::ptrdiff_t at = std::ptrdiff_t(pos >> 32) * 4;
        const auto wx = std::uint32_t((pos >> 24) & 0xFF);
        out[i] = bilinear(loadPixel(top + at), loadPixel(top + at + 4), loadPixel(bottom + at), loadPixel(bottom + at + 4), wx, wy);
    }
}

void bilinearAcross(const std::uint8_t* row, std::int64_t pos, std::int64_t step, int n, std::uint16_t* out)
{
    for (int i = 0; i < n; ++i, pos += step) {
        const std::uint8_t* p = row + std::ptrdiff_t(pos >> 32) * 4;
        const auto wx = std::uint32_t((pos >> 24) & 0xFF);
        for (int c = 0; c < 4; ++c)
            out[4 * i + c] = std::uint16_t(p[c] * (256 - wx) + p[4 + c] * wx);
    }
}

void bilinearDown(const std::uint16_t* top, const std::uint16_t* bottom, std::uint32_t wy, int n, std::uint32_t* out)
{
    for (int i = 0; i < n; ++i) {
        std::uint32_t pixel = 0;
        for (int c = 0; c < 4; ++c) {
            const std::uint32_t v = (top[4 * i + c] * (256 - wy) + bottom[4 * i + c] * wy + 32768) >> 16;
            pixel |= (v < 255 ? v : 255) << (8 * c);
        }
        out[i] = pixel;
    }
}

void bilinearSamples(const std::uint8_t* pixels, std::ptrdiff_t stride, const BilinearSample* samples, int n, std::uint32_t* out)
{
    for (int i = 0; i < n; ++i) {
        const std::uint8_t* p = pixels + samples[i].offset;
        out[i] = bilinear(loadPixel(p), loadPixel(p + 4), loadPixel(p + stride), loadPixel(p + stride + 4), samples[i].wx, samples[i].wy);
    }
}

void bilinearAffine(const std::uint8_t* pixels, std::ptrdiff_t stride, const AffineRun& run, int n, std::uint32_t* out)
{
    // In double precision, the way the general image path places its samples.
    const auto split = [](float position, std::ptrdiff_t& whole, std::uint32_t& weight) {
        const double s = double(position) - 0.5, f = std::floor(s);
        whole = std::ptrdiff_t(f);
        weight = std::uint32_t(int((s - f) * 256.0) & 0x1FF);
    };
    for (int i = 0; i < n; ++i) {
        const float cx = float(run.x + i) + 0.5f;
        const float u = run.uPerX * cx + run.rowU, v = run.vPerX * cx + run.rowV;
        std::ptrdiff_t x0, y0;
        std::uint32_t wx, wy;
        split(u, x0, wx);
        split(v, y0, wy);
        const std::uint8_t* p = pixels + y0 * stride + x0 * 4;
        out[i] = bilinear(loadPixel(p), loadPixel(p + 4), loadPixel(p + stride), loadPixel(p + stride + 4), wx, wy);
    }
}

void blendArgbRectMasked(std::uint8_t* dst, std::ptrdiff_t stride, const std::uint8_t* coverage, std::ptrdiff_t coverageStride, int width,
                         int height, std::uint32_t colour)
{
    for (int y = 0; y < height; ++y)
        blendArgbSpanMasked(reinterpret_cast<std::uint32_t*>(dst + y * stride), coverage + y * coverageStride, width, colour);
}

void growCoverageRow(std::uint8_t* out, const std::uint8_t* row, const std::uint8_t* up, const std::uint8_t* down, int width,
                     std::uint32_t weight)
{
    for (int x = 0; x < width; ++x)
        out[x] = grownCoverage(row, up, down, width, x, weight);
}

} // namespace scalar

namespace {

// From this many pixels on a fill is worth a library call.
constexpr int kLongFill = 64;
// From this many on (a whole picture of rows without gaps), the processor's string store is quicker
// still: it writes whole lines without reading them first, which the library's vector loop does not.
constexpr int kStringFill = 1 << 18;

// Rows that share memory other than exactly are left to the one-pixel loops.
bool disjointOrSame(const void* a, const void* b, int n)
{
    const auto pa = reinterpret_cast<std::uintptr_t>(a), pb = reinterpret_cast<std::uintptr_t>(b);
    const std::uintptr_t bytes = std::uintptr_t(n) * 4;
    return pa == pb || pa + bytes <= pb || pb + bytes <= pa;
}

#if defined(__SSE2__)

const __m128i kZero = _mm_setzero_si128();
const __m128i kHalf = _mm_set1_epi16(128);
const __m128i k255 = _mm_set1_epi16(255);

const __m128i k257 = _mm_set1_epi16(257);

// Each 16-bit lane of x times the matching lane of a, divided by 255 and rounded: for t = x·a + 128,
// (t · 257) >> 16 equals (t + (t >> 8)) >> 8 for all byte pairs, in one multiply.
inline __m128i mul16(__m128i x, __m128i a) { return _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(x, a), kHalf), k257); }

// The alpha lane of each of two 16-bit pixels copied into its four lanes.
inline __m128i alphas16(__m128i x) { return _mm_shufflehi_epi16(_mm_shufflelo_epi16(x, 0xFF), 0xFF); }

inline __m128i load4(const std::uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store4(std::uint32_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Four coverage bytes spread over the lanes of two pixel pairs.
inline void spreadCoverage(const std::uint8_t* c, __m128i& lo, __m128i& hi)
{
    std::int32_t bytes;
    std::memcpy(&bytes, c, 4);
    const __m128i c16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), kZero);
    const __m128i pairs = _mm_unpacklo_epi16(c16, c16);
    lo = _mm_unpacklo_epi32(pairs, pairs);
    hi = _mm_unpackhi_epi32(pairs, pairs);
}

// Source over destination for two pixels in 16-bit lanes; the sum wraps per byte like the scalar one.
inline __m128i over16(__m128i s, __m128i d) { return _mm_add_epi16(s, mul16(d, _mm_sub_epi16(k255, alphas16(s)))); }

inline __m128i pack(__m128i lo, __m128i hi) { return _mm_packus_epi16(_mm_and_si128(lo, k255), _mm_and_si128(hi, k255)); }

// Runs `op(destination pair, coverage pair, index of the pair's first pixel)` over the whole blocks of four
// pixels of a span with coverage, each pair in 16-bit lanes; returns how many pixels it did.
template <typename PairOp>
int maskedBlocks(std::uint32_t* dst, const std::uint8_t* coverage, int n, PairOp op)
{
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128i clo, chi;
        spreadCoverage(coverage + i, clo, chi);
        const __m128i d = load4(dst + i);
        store4(dst + i, pack(op(_mm_unpacklo_epi8(d, kZero), clo, i), op(_mm_unpackhi_epi8(d, kZero), chi, i + 2)));
    }
    return i;
}

#endif

} // namespace

std::uint32_t bilinear(std::uint32_t tl, std::uint32_t tr, std::uint32_t bl, std::uint32_t br, std::uint32_t wx, std::uint32_t wy)
{
#if defined(__SSE2__)
    // Across first, in 16 bits (at most 255 * 256), then down in 32 bits; the sums are those of the
    // four-term formula regrouped, so the bits are the same.
    const __m128i wxs = _mm_set_epi16(std::int16_t(wx), std::int16_t(wx), std::int16_t(wx), std::int16_t(wx), std::int16_t(256 - wx),
                                      std::int16_t(256 - wx), std::int16_t(256 - wx), std::int16_t(256 - wx));
    const auto across = [&](std::uint32_t left, std::uint32_t right) {
        const __m128i p = _mm_unpacklo_epi8(_mm_set_epi32(0, 0, std::int32_t(right), std::int32_t(left)), kZero);
        const __m128i m = _mm_mullo_epi16(p, wxs);
        return _mm_add_epi16(m, _mm_srli_si128(m, 8));
    };
    const __m128i top = across(tl, tr), bottom = across(bl, br);
    const __m128i w1 = _mm_set1_epi16(std::int16_t(256 - wy)), w2 = _mm_set1_epi16(std::int16_t(wy));
    const __m128i t32 = _mm_unpacklo_epi16(_mm_mullo_epi16(top, w1), _mm_mulhi_epu16(top, w1));
    const __m128i b32 = _mm_unpacklo_epi16(_mm_mullo_epi16(bottom, w2), _mm_mulhi_epu16(bottom, w2));
    const __m128i sum = _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(t32, b32), _mm_set1_epi32(32768)), 16);
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(sum, sum), kZero);
    return std::uint32_t(_mm_cvtsi128_si32(bytes));
#else
    return scalar::bilinear(tl, tr, bl, br, wx, wy);
#endif
}

#if defined(__SSE2__)
namespace {

// Two weights, each in four 16-bit lanes: [a a a a b b b b].
inline __m128i weightPairs(std::int32_t a, std::int32_t b)
{
    const __m128i v = _mm_cvtsi32_si128(a | b << 16);
    const __m128i twice = _mm_unpacklo_epi16(v, v);
    return _mm_unpacklo_epi32(twice, twice);
}

// Two bilinear samples A and B from the 2 x 2 blocks whose top-left texels are at tA and tB, the rows below
// at bA and bB, in the regrouped sums of bilinear(): across in 16 bits, where the weights sum to 256 so no
// lane passes 255 * 256, then down in 32 bits. Returns the two pixels in the low 64 bits.
inline __m128i bilinearPair(const std::uint8_t* tA, const std::uint8_t* bA, const std::uint8_t* tB, const std::uint8_t* bB, __m128i wRight,
                            __m128i wDown)
{
    const __m128i k256 = _mm_set1_epi16(256);
    const __m128i wLeft = _mm_sub_epi16(k256, wRight), wUp = _mm_sub_epi16(k256, wDown);
    const auto across = [&](const std::uint8_t* a, const std::uint8_t* b) {
        // [left A, left B, right A, right B] as words, then each pair of texels in 16-bit lanes.
        const __m128i both = _mm_unpacklo_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)),
                                                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b)));
        return _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(both, kZero), wLeft), _mm_mullo_epi16(_mm_unpackhi_epi8(both, kZero), wRight));
    };
    const __m128i t = across(tA, tB), d = across(bA, bB);
    const __m128i tLo = _mm_mullo_epi16(t, wUp), tHi = _mm_mulhi_epu16(t, wUp);
    const __m128i dLo = _mm_mullo_epi16(d, wDown), dHi = _mm_mulhi_epu16(d, wDown);
    const __m128i kRound = _mm_set1_epi32(32768);
    const __m128i sumA = _mm_add_epi32(_mm_add_epi32(_mm_unpacklo_epi16(tLo, tHi), _mm_unpacklo_epi16(dLo, dHi)), kRound);
    const __m128i sumB = _mm_add_epi32(_mm_add_epi32(_mm_unpackhi_epi16(tLo, tHi), _mm_unpackhi_epi16(dLo, dHi)), kRound);
    return _mm_packus_epi16(_mm_packs_epi32(_mm_srli_epi32(sumA, 16), _mm_srli_epi32(sumB, 16)), kZero);
}

} // namespace
#endif

#if defined(__SSE2__)
namespace {

// Four sample positions less half a texel split into whole texels and weights. Below 2^22 the float
// subtraction is exact, so the parts are those the double-precision formula finds.
inline void splitPositions(__m128 position, __m128i& whole, __m128i& weight)
{
    const __m128 s = _mm_sub_ps(position, _mm_set1_ps(0.5f));
    __m128i t = _mm_cvttps_epi32(s);
    __m128 f = _mm_cvtepi32_ps(t);
    // Truncation went up for negative fractions: one down gives the floor.
    const __m128 up = _mm_cmplt_ps(s, f);
    t = _mm_add_epi32(t, _mm_castps_si128(up));
    f = _mm_sub_ps(f, _mm_and_ps(up, _mm_set1_ps(1.0f)));
    whole = t;
    weight = _mm_cvttps_epi32(_mm_mul_ps(_mm_sub_ps(s, f), _mm_set1_ps(256.0f)));
}

// Pixels i .. i + 3 of an affine run: each block's top-left texel and its weights.
inline void placeQuad(const std::uint8_t* pixels, std::ptrdiff_t stride, const AffineRun& run, int i, const std::uint8_t* (&topLeft)[4],
                      __m128i& wx, __m128i& wy)
{
    const __m128i columns = _mm_add_epi32(_mm_set1_epi32(run.x + i), _mm_set_epi32(3, 2, 1, 0));
    const __m128 cx = _mm_add_ps(_mm_cvtepi32_ps(columns), _mm_set1_ps(0.5f));
    __m128i xs, ys;
    splitPositions(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(run.uPerX), cx), _mm_set1_ps(run.rowU)), xs, wx);
    splitPositions(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(run.vPerX), cx), _mm_set1_ps(run.rowV)), ys, wy);
    alignas(16) std::int32_t x0[4], y0[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(x0), xs);
    _mm_store_si128(reinterpret_cast<__m128i*>(y0), ys);
    for (int k = 0; k < 4; ++k)
        topLeft[k] = pixels + std::ptrdiff_t(y0[k]) * stride + std::ptrdiff_t(x0[k]) * 4;
}

} // namespace
#endif

namespace {

std::atomic<bool> baselineOnly{false};

bool wideVectors()
{
#if defined(PELORIN_KERNELS_AVX2)
    static const bool available = __builtin_cpu_supports("avx2");
    return available && !baselineOnly.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

#if defined(PELORIN_KERNELS_AVX2)

// Two 2 x 2 blocks' rows of texels, A's then B's, across both 128-bit halves: [left A, left B, right A,
// right B] for the first two samples below and for the second two above.
__attribute__((target("avx2"))) inline __m256i texelPairs(const std::uint8_t* const* p)
{
    const auto pairOf = [](const std::uint8_t* x, const std::uint8_t* y) {
        return _mm_unpacklo_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(x)), _mm_loadl_epi64(reinterpret_cast<const __m128i*>(y)));
    };
    return _mm256_set_m128i(pairOf(p[2], p[3]), pairOf(p[0], p[1]));
}

__attribute__((target("avx2"))) inline __m256i acrossQuad(__m256i both, __m256i wLeft, __m256i wRight)
{
    const __m256i zero = _mm256_setzero_si256();
    return _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(both, zero), wLeft), _mm256_mullo_epi16(_mm256_unpackhi_epi8(both, zero), wRight));
}

// bilinearPair() for four samples, A and B in the low half and C and D in the high one: the same
// products and sums, so the same bits. `t` and `b` point at each sample's top-left texel and the one below.
__attribute__((target("avx2"))) inline __m128i bilinearQuad(const std::uint8_t* const* t, const std::uint8_t* const* b, __m256i wRight,
                                                           __m256i wDown)
{
    const __m256i k256 = _mm256_set1_epi16(256);
    const __m256i wLeft = _mm256_sub_epi16(k256, wRight), wUp = _mm256_sub_epi16(k256, wDown);
    const __m256i top = acrossQuad(texelPairs(t), wLeft, wRight), down = acrossQuad(texelPairs(b), wLeft, wRight);
    const __m256i tLo = _mm256_mullo_epi16(top, wUp), tHi = _mm256_mulhi_epu16(top, wUp);
    const __m256i dLo = _mm256_mullo_epi16(down, wDown), dHi = _mm256_mulhi_epu16(down, wDown);
    const __m256i kRound = _mm256_set1_epi32(32768);
    const __m256i first = _mm256_add_epi32(_mm256_add_epi32(_mm256_unpacklo_epi16(tLo, tHi), _mm256_unpacklo_epi16(dLo, dHi)), kRound);
    const __m256i second = _mm256_add_epi32(_mm256_add_epi32(_mm256_unpackhi_epi16(tLo, tHi), _mm256_unpackhi_epi16(dLo, dHi)), kRound);
    const __m256i words = _mm256_packs_epi32(_mm256_srli_epi32(first, 16), _mm256_srli_epi32(second, 16));
    const __m256i bytes = _mm256_packus_epi16(words, words);
    return _mm256_castsi256_si128(_mm256_permute4x64_epi64(bytes, 0x08));
}

// Four 32-bit weights as bilinearQuad() takes them: each in the four 16-bit lanes of its sample.
__attribute__((target("avx2"))) inline __m256i quadWeights(__m128i w)
{
    const __m128i w16 = _mm_packs_epi32(w, w);
    const __m128i twice = _mm_unpacklo_epi16(w16, w16);
    return _mm256_set_m128i(_mm_unpackhi_epi32(twice, twice), _mm_unpacklo_epi32(twice, twice));
}

__attribute__((target("avx2"))) int bilinearAffineAvx2(const std::uint8_t* pixels, std::ptrdiff_t stride, const AffineRun& run, int n,
                                                       std::uint32_t* out)
{
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const std::uint8_t* t[4];
        __m128i wx, wy;
        placeQuad(pixels, stride, run, i, t, wx, wy);
        const std::uint8_t* b[4] = {t[0] + stride, t[1] + stride, t[2] + stride, t[3] + stride};
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), bilinearQuad(t, b, quadWeights(wx), quadWeights(wy)));
    }
    return i;
}

// The right-hand weights of four samples, (position >> 24) & 255, from their positions in 64-bit lanes,
// each spread over its sample's four 16-bit channels as bilinearQuad() takes them. Built in registers:
// building them through memory stalls on store forwarding.
__attribute__((target("avx2"))) inline __m256i rightWeightsOf(__m256i positions)
{
    const __m256i spread = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 8, 9, 8, 9, 8, 9, 8, 9, 0, 1, 0, 1, 0, 1, 0, 1, 8, 9, 8, 9, 8, 9, 8, 9);
    return _mm256_shuffle_epi8(_mm256_and_si256(_mm256_srli_epi64(positions, 24), _mm256_set1_epi64x(0xFF)), spread);
}

__attribute__((target("avx2"))) int bilinearAcrossAvx2(const std::uint8_t* row, std::int64_t pos, std::int64_t step, int n, std::uint16_t* out)
{
    const __m256i k256 = _mm256_set1_epi16(256);
    __m256i positions = _mm256_setr_epi64x(pos, pos + step, pos + 2 * step, pos + 3 * step);
    const __m256i advance = _mm256_set1_epi64x(4 * step);
    int i = 0;
    for (; i + 4 <= n; i += 4, pos += 4 * step) {
        const std::uint8_t* p[4] = {row + std::ptrdiff_t(pos >> 32) * 4, row + std::ptrdiff_t((pos + step) >> 32) * 4,
                                    row + std::ptrdiff_t((pos + 2 * step) >> 32) * 4, row + std::ptrdiff_t((pos + 3 * step) >> 32) * 4};
        const __m256i wRight = rightWeightsOf(positions);
        positions = _mm256_add_epi64(positions, advance);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * i), acrossQuad(texelPairs(p), _mm256_sub_epi16(k256, wRight), wRight));
    }
    return i;
}

// bilinearRow() four samples a step.
__attribute__((target("avx2"))) int bilinearRowAvx2(const std::uint8_t* top, const std::uint8_t* bottom, std::int64_t pos, std::int64_t step,
                                                    std::uint32_t wy, int n, std::uint32_t* out)
{
    const __m256i wDown = _mm256_set1_epi16(std::int16_t(wy));
    __m256i positions = _mm256_setr_epi64x(pos, pos + step, pos + 2 * step, pos + 3 * step);
    const __m256i advance = _mm256_set1_epi64x(4 * step);
    int i = 0;
    for (; i + 4 <= n; i += 4, pos += 4 * step) {
        const std::ptrdiff_t at[4] = {std::ptrdiff_t(pos >> 32) * 4, std::ptrdiff_t((pos + step) >> 32) * 4,
                                      std::ptrdiff_t((pos + 2 * step) >> 32) * 4, std::ptrdiff_t((pos + 3 * step) >> 32) * 4};
        const std::uint8_t* t[4] = {top + at[0], top + at[1], top + at[2], top + at[3]};
        const std::uint8_t* b[4] = {bottom + at[0], bottom + at[1], bottom + at[2], bottom + at[3]};
        const __m256i wRight = rightWeightsOf(positions);
        positions = _mm256_add_epi64(positions, advance);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), bilinearQuad(t, b, wRight, wDown));
    }
    return i;
}

// Four pixels' channels of two rows across, down: the rows' pairs of lanes side by side through one
// multiply-add. The lanes are moved to signed range first and the offset added back with the rounding.
__attribute__((target("avx2"))) inline __m256i downQuad(const std::uint16_t* top, const std::uint16_t* bottom, __m256i weights)
{
    const __m256i flip = _mm256_set1_epi16(std::int16_t(0x8000)), offset = _mm256_set1_epi32(32768 * 256 + 32768);
    const __m256i t = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(top)), flip);
    const __m256i b = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom)), flip);
    const __m256i lo = _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(t, b), weights), offset), 16);
    const __m256i hi = _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(t, b), weights), offset), 16);
    return _mm256_packs_epi32(lo, hi);
}

__attribute__((target("avx2"))) int bilinearDownAvx2(const std::uint16_t* top, const std::uint16_t* bottom, std::uint32_t wy, int n,
                                                     std::uint32_t* out)
{
    const __m256i weights = _mm256_set1_epi32(std::int32_t(wy << 16 | (256 - wy)));
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i first = downQuad(top + 4 * i, bottom + 4 * i, weights);
        const __m256i second = downQuad(top + 4 * i + 16, bottom + 4 * i + 16, weights);
        // Packing works within halves: pixels 0, 1, 4, 5 | 2, 3, 6, 7 back into order.
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(first, second), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), bytes);
    }
    return i;
}

// The 16-bit-lane steps of the baseline blends, eight pixels at a time.
__attribute__((target("avx2"))) inline __m256i mul16Wide(__m256i x, __m256i a)
{
    return _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(x, a), _mm256_set1_epi16(128)), _mm256_set1_epi16(257));
}

__attribute__((target("avx2"))) inline __m256i over16Wide(__m256i s, __m256i d)
{
    const __m256i alphas = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s, 0xFF), 0xFF);
    return _mm256_add_epi16(s, mul16Wide(d, _mm256_sub_epi16(_mm256_set1_epi16(255), alphas)));
}

__attribute__((target("avx2"))) inline __m256i packWide(__m256i lo, __m256i hi)
{
    const __m256i bytes = _mm256_set1_epi16(255);
    return _mm256_packus_epi16(_mm256_and_si256(lo, bytes), _mm256_and_si256(hi, bytes));
}

// True when all eight pixels' alphas are 255: over such pixels the destination is not read, as it counts for
// nothing (d * (255 - 255) / 255 is 0 exactly).
__attribute__((target("avx2"))) inline bool allOpaque(__m256i pixels)
{
    return _mm256_testc_si256(pixels, _mm256_set1_epi32(std::int32_t(0xFF000000u))) != 0;
}

// Source over destination, the source first scaled by `alpha` unless it is 255; returns the pixels done.
__attribute__((target("avx2"))) int blendPixelsAvx2(std::uint32_t* dst, const std::uint32_t* src, int n, std::uint32_t alpha)
{
    const __m256i zero = _mm256_setzero_si256(), a = _mm256_set1_epi16(std::int16_t(alpha));
    const bool scaled = alpha != 255;
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        if (!scaled && allOpaque(sv)) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), sv);
            continue;
        }
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + i));
        __m256i sLo = _mm256_unpacklo_epi8(sv, zero), sHi = _mm256_unpackhi_epi8(sv, zero);
        if (scaled) {
            sLo = mul16Wide(sLo, a);
            sHi = mul16Wide(sHi, a);
        }
        const __m256i lo = over16Wide(sLo, _mm256_unpacklo_epi8(d, zero));
        const __m256i hi = over16Wide(sHi, _mm256_unpackhi_epi8(d, zero));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), packWide(lo, hi));
    }
    return i;
}

// Eight pixels under a solid colour in 16-bit lanes, `keep` being 255 less its alpha.
__attribute__((target("avx2"))) inline __m256i overSolidWide(__m256i s, __m256i keep, __m256i d)
{
    const __m256i zero = _mm256_setzero_si256();
    return packWide(_mm256_add_epi16(s, mul16Wide(_mm256_unpacklo_epi8(d, zero), keep)),
                    _mm256_add_epi16(s, mul16Wide(_mm256_unpackhi_epi8(d, zero), keep)));
}

// A solid colour over the span, sixteen pixels a step; returns the pixels done.
__attribute__((target("avx2"))) int blendSolidAvx2(std::uint32_t* dst, int n, std::uint32_t colour)
{
    const __m256i s = _mm256_unpacklo_epi8(_mm256_set1_epi32(std::int32_t(colour)), _mm256_setzero_si256());
    const __m256i keep = _mm256_set1_epi16(std::int16_t(255 - (colour >> 24)));
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        auto* at = reinterpret_cast<__m256i*>(dst + i);
        const __m256i first = _mm256_loadu_si256(at), second = _mm256_loadu_si256(at + 1);
        _mm256_storeu_si256(at, overSolidWide(s, keep, first));
        _mm256_storeu_si256(at + 1, overSolidWide(s, keep, second));
    }
    return i;
}

// Eight coverage bytes spread over the 16-bit lanes of the pixels that unpacking eight destination pixels
// gives: pixels 0, 1 | 4, 5 in `lo` and 2, 3 | 6, 7 in `hi`.
__attribute__((target("avx2"))) inline void spreadCoverageWide(__m128i bytes, __m256i& lo, __m256i& hi)
{
    const __m256i both = _mm256_broadcastq_epi64(bytes);
    const __m256i loIndex = _mm256_setr_epi8(0, -1, 0, -1, 0, -1, 0, -1, 1, -1, 1, -1, 1, -1, 1, -1, 4, -1, 4, -1, 4, -1, 4, -1, 5, -1, 5, -1, 5,
                                             -1, 5, -1);
    const __m256i hiIndex = _mm256_add_epi8(loIndex, _mm256_setr_epi8(2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 2,
                                                                      0, 2, 0, 2, 0, 2, 0));
    lo = _mm256_shuffle_epi8(both, loIndex);
    hi = _mm256_shuffle_epi8(both, hiIndex);
}

// Eight pixels of a solid colour (in 16-bit lanes) over `d` through eight coverage bytes.
__attribute__((target("avx2"))) inline __m256i blendMaskedWide(__m256i s, __m256i d, __m128i coverage)
{
    const __m256i zero = _mm256_setzero_si256();
    __m256i cLo, cHi;
    spreadCoverageWide(coverage, cLo, cHi);
    return packWide(over16Wide(mul16Wide(s, cLo), _mm256_unpacklo_epi8(d, zero)), over16Wide(mul16Wide(s, cHi), _mm256_unpackhi_epi8(d, zero)));
}

// Source pixels over destination through coverage, eight a step; returns the pixels done. Blocks without
// coverage are left alone and fully covered ones are plain over, so the inside of a shape drawn with soft
// edges costs what an unmasked blend does.
__attribute__((target("avx2"))) int blendPixelsMaskedAvx2(std::uint32_t* dst, const std::uint32_t* src, const std::uint8_t* coverage, int n)
{
    const __m256i zero = _mm256_setzero_si256();
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, coverage + i, 8);
        if (word == 0)
            continue;
        auto* out = reinterpret_cast<__m256i*>(dst + i);
        const __m256i sv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        __m256i sLo = _mm256_unpacklo_epi8(sv, zero), sHi = _mm256_unpackhi_epi8(sv, zero);
        if (word == ~std::uint64_t(0)) {
            if (allOpaque(sv)) {
                _mm256_storeu_si256(out, sv);
                continue;
            }
        } else {
            __m256i cLo, cHi;
            spreadCoverageWide(_mm_cvtsi64_si128(std::int64_t(word)), cLo, cHi);
            sLo = mul16Wide(sLo, cLo);
            sHi = mul16Wide(sHi, cHi);
        }
        const __m256i d = _mm256_loadu_si256(out);
        _mm256_storeu_si256(out, packWide(over16Wide(sLo, _mm256_unpacklo_epi8(d, zero)), over16Wide(sHi, _mm256_unpackhi_epi8(d, zero))));
    }
    return i;
}

__attribute__((target("avx2"))) void blendRectMaskedAvx2(std::uint8_t* dst, std::ptrdiff_t stride, const std::uint8_t* coverage,
                                                         std::ptrdiff_t coverageStride, int width, int height, std::uint32_t colour)
{
    const __m256i s = _mm256_unpacklo_epi8(_mm256_set1_epi32(std::int32_t(colour)), _mm256_setzero_si256());
    const __m256i solid = _mm256_set1_epi32(std::int32_t(colour));
    const bool opaque = colour >> 24 == 0xFF;
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    // Bytes from each row's start to the end of the coverage: a short tail is read as a whole word only
    // where the word still lies inside.
    const std::ptrdiff_t total = std::ptrdiff_t(height - 1) * coverageStride + width;
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(dst + y * stride);
        const std::uint8_t* c = coverage + y * coverageStride;
        const std::ptrdiff_t left = total - std::ptrdiff_t(y) * coverageStride;
        int i = 0;
        for (; i + 8 <= width; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, c + i, 8);
            // Blank and fully covered blocks, as in blendArgbSpanMasked().
            if (word == 0)
                continue;
            auto* out = reinterpret_cast<__m256i*>(row + i);
            if (word == ~std::uint64_t(0) && opaque) {
                _mm256_storeu_si256(out, solid);
                continue;
            }
            _mm256_storeu_si256(out, blendMaskedWide(s, _mm256_loadu_si256(out), _mm_cvtsi64_si128(std::int64_t(word))));
        }
        if (i == width)
            continue;
        // The last one to seven pixels: lanes past the row are neither read nor written.
        std::uint64_t word = 0;
        if (left - i >= 8) {
            std::memcpy(&word, c + i, 8);
        } else {
            for (int k = 0; k < width - i; ++k)
                word |= std::uint64_t(c[i + k]) << (8 * k);
        }
        const int rest = width - i;
        word &= ~std::uint64_t(0) >> (64 - 8 * rest);
        if (word == 0)
            continue;
        const __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(rest), lanes);
        auto* at = reinterpret_cast<int*>(row + i);
        const __m256i d = _mm256_maskload_epi32(at, mask);
        _mm256_maskstore_epi32(at, mask, blendMaskedWide(s, d, _mm_cvtsi64_si128(std::int64_t(word))));
    }
}

#endif

} // namespace

void useBaselineVectorsOnly(bool baseline) { baselineOnly.store(baseline, std::memory_order_relaxed); }

void bilinearRow(const std::uint8_t* top, const std::uint8_t* bottom, std::int64_t pos, std::int64_t step, std::uint32_t wy, int n,
                 std::uint32_t* out)
{
    int i = 0;
#if defined(PELORIN_KERNELS_AVX2)
    if (wideVectors()) {
        i = bilinearRowAvx2(top, bottom, pos, step, wy, n, out);
        pos += std::int64_t(i) * step;
    }
#endif
#if defined(__SSE2__)
    const __m128i wDown = _mm_set1_epi16(std::int16_t(wy));
    for (; i + 2 <= n; i += 2, pos += 2 * step) {
        const std::int64_t posB = pos + step;
        const std::ptrdiff_t a = std::ptrdiff_t(pos >> 32) * 4, b = std::ptrdiff_t(posB >> 32) * 4;
        const __m128i wRight = weightPairs(std::int32_t((pos >> 24) & 0xFF), std::int32_t((posB >> 24) & 0xFF));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), bilinearPair(top + a, bottom + a, top + b, bottom + b, wRight, wDown));
    }
#endif
    scalar::bilinearRow(top, bottom, pos, step, wy, n - i, out + i);
}

void bilinearAcross(const std::uint8_t* row, std::int64_t pos, std::int64_t step, int n, std::uint16_t* out)
{
    int i = 0;
#if defined(PELORIN_KERNELS_AVX2)
    if (wideVectors()) {
        i = bilinearAcrossAvx2(row, pos, step, n, out);
        pos += std::int64_t(i) * step;
    }
#endif
#if defined(__SSE2__)
    const __m128i k256 = _mm_set1_epi16(256);
    for (; i + 2 <= n; i += 2, pos += 2 * step) {
        const std::int64_t posB = pos + step;
        const __m128i both = _mm_unpacklo_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + std::ptrdiff_t(pos >> 32) * 4)),
                                                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + std::ptrdiff_t(posB >> 32) * 4)));
        const __m128i wRight = weightPairs(std::int32_t((pos >> 24) & 0xFF), std::int32_t((posB >> 24) & 0xFF));
        const __m128i across = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(both, kZero), _mm_sub_epi16(k256, wRight)),
                                             _mm_mullo_epi16(_mm_unpackhi_epi8(both, kZero), wRight));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), across);
    }
#endif
    scalar::bilinearAcross(row, pos, step, n - i, out + 4 * i);
}

void bilinearDown(const std::uint16_t* top, const std::uint16_t* bottom, std::uint32_t wy, int n, std::uint32_t* out)
{
    int i = 0;
#if defined(PELORIN_KERNELS_AVX2)
    if (wideVectors())
        i = bilinearDownAvx2(top, bottom, wy, n, out);
#endif
#if defined(__SSE2__)
    // As downQuad(), two pixels a vector.
    const __m128i weights = _mm_set1_epi32(std::int32_t(wy << 16 | (256 - wy)));
    const __m128i flip = _mm_set1_epi16(std::int16_t(0x8000)), offset = _mm_set1_epi32(32768 * 256 + 32768);
    const auto down = [&](int at) {
        const __m128i t = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(top + at)), flip);
        const __m128i b = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + at)), flip);
        const __m128i lo = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(t, b), weights), offset), 16);
        const __m128i hi = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(t, b), weights), offset), 16);
        return _mm_packs_epi32(lo, hi);
    };
    for (; i + 4 <= n; i += 4)
        store4(out + i, _mm_packus_epi16(down(4 * i), down(4 * i + 8)));
#endif
    scalar::bilinearDown(top + 4 * i, bottom + 4 * i, wy, n - i, out + i);
}

void bilinearSamples(const std::uint8_t* pixels, std::ptrdiff_t stride, const BilinearSample* samples, int n, std::uint32_t* out)
{
    int i = 0;
#if defined(__SSE2__)
    for (; i + 2 <= n; i += 2) {
        const BilinearSample& a = samples[i];
        const BilinearSample& b = samples[i + 1];
        const std::uint8_t* tA = pixels + a.offset;
        const std::uint8_t* tB = pixels + b.offset;
        const __m128i wRight = weightPairs(std::int32_t(a.wx), std::int32_t(b.wx)), wDown = weightPairs(std::int32_t(a.wy), std::int32_t(b.wy));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), bilinearPair(tA, tA + stride, tB, tB + stride, wRight, wDown));
    }
#endif
    scalar::bilinearSamples(pixels, stride, samples + i, n - i, out + i);
}

void bilinearAffine(const std::uint8_t* pixels, std::ptrdiff_t stride, const AffineRun& run, int n, std::uint32_t* out)
{
    int i = 0;
#if defined(PELORIN_KERNELS_AVX2)
    if (wideVectors())
        i = bilinearAffineAvx2(pixels, stride, run, n, out);
#endif
#if defined(__SSE2__)
    for (; i + 4 <= n; i += 4) {
        const std::uint8_t* p[4];
        __m128i wxs, wys;
        placeQuad(pixels, stride, run, i, p, wxs, wys);
        // Weights [a a a a b b b b] for pixels 0, 1 and 2, 3 from their 32-bit lanes.
        const auto pairsOf = [](__m128i w) {
            const __m128i w16 = _mm_packs_epi32(w, w);
            const __m128i twice = _mm_unpacklo_epi16(w16, w16);
            return std::pair{_mm_unpacklo_epi32(twice, twice), _mm_unpackhi_epi32(twice, twice)};
        };
        const auto [right01, right23] = pairsOf(wxs);
        const auto [down01, down23] = pairsOf(wys);
        const __m128i lo = bilinearPair(p[0], p[0] + stride, p[1], p[1] + stride, right01, down01);
        const __m128i hi = bilinearPair(p[2], p[2] + stride, p[3], p[3] + stride, right23, down23);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi64(lo, hi));
    }
#endif
    AffineRun rest = run;
    rest.x = run.x + i;
    scalar::bilinearAffine(pixels, stride, rest, n - i, out + i);
}

void fillArgbSpan(std::uint32_t* dst, int n, std::uint32_t colour)
{
    // Long runs go to the C library's 32-bit fill, which picks the widest stores this processor has.
    static_assert(sizeof(wchar_t) == sizeof(std::uint32_t));
    // Not under the sanitizers, which see no stores in assembly.
#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    if (n >= kStringFill) {
        std::size_t count = std::size_t(n);
        asm volatile("rep stosl" : "+D"(dst), "+c"(count) : "a"(colour) : "memory");
        return;
    }
#endif
    if (n >= kLongFill) {
        std::wmemset(reinterpret_cast<wchar_t*>(dst), static_cast<wchar_t>(colour), std::size_t(n));
        return;
    }
    int i = 0;
#if defined(__SSE2__)
    const __m128i c = _mm_set1_epi32(std::int32_t(colour));
    for (; i + 8 <= n; i += 8) {
        store4(dst + i, c);
        store4(dst + i + 4, c);
    }
#endif
    scalar::fillArgbSpan(dst + i, n - i, colour);
}

void blendArgbSpan(std::uint32_t* dst, int n, std::uint32_t colour)
{
    int i = 0;
#if defined(PELORIN_KERNELS_AVX2)
    if (n >= 16 && wideVectors())
        i = blendSolidAvx2(dst, n, colour);
#endif
#if defined(__SSE2__)
    const __m128i s = _mm_unpacklo_epi8(_mm_set1_epi32(std::int32_t(colour)), kZero);
    const __m128i keep = _mm_set1_epi16(std::int16_t(255 - (colour >> 24)));
    for (; i + 4 <= n; i += 4) {
        const __m128i d = load4(dst + i);
        const __m128i lo = _mm_add_epi16(s, mul16(_mm_unpacklo_epi8(d, kZero), keep));
        const __m128i hi = _mm_add_epi16(s, mul16(_mm_unpackhi_epi8(d, kZero), keep));
        store4(dst + i, pack(lo, hi));
    }
#endif
    scalar::blendArgbSpan(dst + i, n - i, colour);
}

void blendArgbSpanMasked(std::uint32_t* dst, const std::uint8_t* coverage, int n, std::uint32_t colour)
{
#if defined(PELORIN_KERNELS_AVX2)
    // The short runs along a shape's edges take one masked step.
    if (n > 0 && wideVectors()) {
        blendRectMaskedAvx2(reinterpret_cast<std::uint8_t*>(dst), 0, coverage, 0, n, 1, colour);
        return;
    }
#endif
    int i = 0;
#if defined(__SSE2__)
    const __m128i s = _mm_unpacklo_epi8(_mm_set1_epi32(std::int32_t(colour)), kZero);
    const __m128i solid = _mm_set1_epi32(std::int32_t(colour));
    const bool opaque = colour >> 24 == 0xFF;
    for (; i + 4 <= n; i += 4) {
        std::uint32_t word;
        std::memcpy(&word, coverage + i, 4);
        // Glyphs and shape edges are mostly blank: four uncovered pixels stay as they are.
        if (word == 0)
            continue;
        if (word == 0xFFFFFFFFu && opaque) {
            store4(dst + i, solid);
            continue;
        }
        __m128i clo, chi;
        spreadCoverage(coverage + i, clo, chi);
        const __m128i d = load4(dst + i);
        store4(dst + i, pack(over16(mul16(s, clo), _mm_unpacklo_epi8(d, kZero)), over16(mul16(s, chi), _mm_unpackhi_epi8(d, kZero))));
    }
    // The short runs along the edges of a shape are mostly one to three pixels: two, then one, in vectors too.
    while (i < n) {
        const bool two = i + 2 <= n;
        if (coverage[i] == 0 && (!two || coverage[i + 1] == 0)) {
            i += two ? 2 : 1;
            continue;
        }
        const __m128i c = two ? _mm_cvtsi32_si128(coverage[i] | coverage[i + 1] << 8) : _mm_cvtsi32_si128(coverage[i]);
        const __m128i c16 = _mm_unpacklo_epi8(c, kZero);
        const __m128i pairs = _mm_unpacklo_epi16(c16, c16);
        const __m128i spread = _mm_unpacklo_epi32(pairs, pairs);
        const __m128i d = two ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(dst + i)) : _mm_cvtsi32_si128(std::int32_t(dst[i]));
        const __m128i out = pack(over16(mul16(s, spread), _mm_unpacklo_epi8(d, kZero)), kZero);
        if (two)
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + i), out);
        else
            dst[i] = std::uint32_t(_mm_cvtsi128_si32(out));
        i += two ? 2 : 1;
    }
#endif
    scalar::blendArgbSpanMasked(dst + i, coverage + i, n - i, colour);
}

void replaceArgbSpanMasked(std::uint32_t* dst, const std::uint8_t* coverage, int n, std::uint32_t colour)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128i s = _mm_unpacklo_epi8(_mm_set1_epi32(std::int32_t(colour)), kZero);
    i = maskedBlocks(dst, coverage, n, [&](__m128i d, __m128i c, int) { return _mm_add_epi16(mul16(s, c), mul16(d, _mm_sub_epi16(k255, c))); });
#endif
    scalar::replaceArgbSpanMasked(dst + i, coverage + i, n - i, colour);
}

void blendArgbPixels(std::uint32_t* dst, const std::uint32_t* src, int n)
{
    int i = 0;
#if defined(PELORIN_KERNELS_AVX2)
    if (wideVectors() && disjointOrSame(dst, src, n))
        i = blendPixelsAvx2(dst, src, n, 255);
#endif
#if defined(__SSE2__)
    if (disjointOrSame(dst, src, n))
        for (; i + 4 <= n; i += 4) {
            const __m128i sv = load4(src + i), d = load4(dst + i);
            const __m128i lo = over16(_mm_unpacklo_epi8(sv, kZero), _mm_unpacklo_epi8(d, kZero));
            const __m128i hi = over16(_mm_unpackhi_epi8(sv, kZero), _mm_unpackhi_epi8(d, kZero));
            store4(dst + i, pack(lo, hi));
        }
#endif
    scalar::blendArgbPixels(dst + i, src + i, n - i);
}

void blendArgbPixelsWithAlpha(std::uint32_t* dst, const std::uint32_t* src, int n, std::uint32_t alpha)
{
    int i = 0;
#if defined(__SSE2__)
#if defined(PELORIN_KERNELS_AVX2)
    if (wideVectors() && disjointOrSame(dst, src, n))
        i = blendPixelsAvx2(dst, src, n, alpha);
#endif
    const __m128i a = _mm_set1_epi16(std::int16_t(alpha));
    if (disjointOrSame(dst, src, n))
        for (; i + 4 <= n; i += 4) {
            const __m128i sv = load4(src + i), d = load4(dst + i);
            const __m128i lo = over16(mul16(_mm_unpacklo_epi8(sv, kZero), a), _mm_unpacklo_epi8(d, kZero));
            const __m128i hi = over16(mul16(_mm_unpackhi_epi8(sv, kZero), a), _mm_unpackhi_epi8(d, kZero));
            store4(dst + i, pack(lo, hi));
        }
#endif
    scalar::blendArgbPixelsWithAlpha(dst + i, src + i, n - i, alpha);
}

void blendArgbPixelsMasked(std::uint32_t* dst, const std::uint32_t* src, const std::uint8_t* coverage, int n)
{
    int i = 0;
#if defined(PELORIN_KERNELS_AVX2)
    if (wideVectors() && disjointOrSame(dst, src, n))
        i = blendPixelsMaskedAvx2(dst, src, coverage, n);
#endif
#if defined(__SSE2__)
    if (disjointOrSame(dst, src, n))
        i += maskedBlocks(dst + i, coverage + i, n - i, [&, from = src + i](__m128i d, __m128i c, int at) {
            const __m128i pair = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(from + at)), kZero);
            return over16(mul16(pair, c), d);
        });
#endif
    scalar::blendArgbPixelsMasked(dst + i, src + i, coverage + i, n - i);
}

void scaleArgbPixels(std::uint32_t* dst, const std::uint32_t* src, int n, std::uint32_t alpha)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128i a = _mm_set1_epi16(std::int16_t(alpha));
    if (disjointOrSame(dst, src, n))
        for (; i + 4 <= n; i += 4) {
            const __m128i sv = load4(src + i);
            store4(dst + i, pack(mul16(_mm_unpacklo_epi8(sv, kZero), a), mul16(_mm_unpackhi_epi8(sv, kZero), a)));
        }
#endif
    scalar::scaleArgbPixels(dst + i, src + i, n - i, alpha);
}

void multiplyMasks(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = std::uint8_t(mul255(a[i], b[i]));
}

void scaleMask(std::uint8_t* out, const std::uint8_t* src, std::uint32_t alpha, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = std::uint8_t(mul255(src[i], alpha));
}

namespace {
std::uint32_t* rowAt(std::uint8_t* dst, std::ptrdiff_t stride, int y) { return reinterpret_cast<std::uint32_t*>(dst + stride * y); }
} // namespace

void fillArgbRect(std::uint8_t* dst, std::ptrdiff_t stride, int width, int height, std::uint32_t colour)
{
    // Rows that follow one another without a gap are one run.
    if (stride == std::ptrdiff_t(width) * 4 && std::int64_t(width) * height <= INT32_MAX) {
        fillArgbSpan(rowAt(dst, stride, 0), width * height, colour);
        return;
    }
    for (int y = 0; y < height; ++y) {
        std::uint32_t* row = rowAt(dst, stride, y);
        if (width == 1)
            row[0] = colour;
        else if (colour == 0 && width >= 64)
            std::memset(row, 0, std::size_t(width) * 4);
        else
            fillArgbSpan(row, width, colour);
    }
}

void blendArgbRect(std::uint8_t* dst, std::ptrdiff_t stride, int width, int height, std::uint32_t colour)
{
    for (int y = 0; y < height; ++y)
        blendArgbSpan(rowAt(dst, stride, y), width, colour);
}

void blendArgbRectMasked(std::uint8_t* dst, std::ptrdiff_t stride, const std::uint8_t* coverage, std::ptrdiff_t coverageStride, int width,
                         int height, std::uint32_t colour)
{
    if (width <= 0 || height <= 0)
        return;
#if defined(PELORIN_KERNELS_AVX2)
    if (wideVectors()) {
        blendRectMaskedAvx2(dst, stride, coverage, coverageStride, width, height, colour);
        return;
    }
#endif
    for (int y = 0; y < height; ++y)
        blendArgbSpanMasked(rowAt(dst, stride, y), coverage + y * coverageStride, width, colour);
}

void growCoverageRow(std::uint8_t* out, const std::uint8_t* row, const std::uint8_t* up, const std::uint8_t* down, int width,
                     std::uint32_t weight)
{
    int x = 0;
#if defined(__SSE2__)
    // The first pixel lacks its left neighbour and the last its right one; those between go sixteen at a time.
    if (width >= 18) {
        out[0] = grownCoverage(row, up, down, width, 0, weight);
        const __m128i w = _mm_set1_epi16(std::int16_t(weight));
        const auto at = [](const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
        for (x = 1; x + 17 <= width; x += 16) {
            const __m128i c = at(row + x);
            const __m128i m =
                _mm_max_epu8(_mm_max_epu8(_mm_max_epu8(c, at(row + x - 1)), _mm_max_epu8(at(row + x + 1), at(up + x))), at(down + x));
            // m - c never passes 255, nor its product with the weight 65,280.
            const __m128i rise = _mm_sub_epi8(m, c);
            const __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(rise, kZero), w), 8);
            const __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(rise, kZero), w), 8);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_add_epi8(c, _mm_packus_epi16(lo, hi)));
        }
    }
#endif
    for (; x < width; ++x)
        out[x] = grownCoverage(row, up, down, width, x, weight);
}

void fillArgbRectWithEdgePixels(std::uint8_t* dst, std::ptrdiff_t stride, int width, int height, std::uint32_t colour,
                                const EdgePixel* edges, int edgeCount)
{
    const int count = edgeCount < 8 ? edgeCount : 8;
    for (int y = 0; y < height; ++y) {
        std::uint32_t* row = rowAt(dst, stride, y);
        for (int e = 0; e < count; ++e)
            row[edges[e].offset] = overPixel(edges[e].colour, row[edges[e].offset]);
        if (width <= 0)
            continue;
        if (colour > 0xFEFFFFFFu)
            fillArgbSpan(row, width, colour);
        else
            blendArgbSpan(row, width, colour);
    }
}

} // namespace pelorin::kernels
