#include "render/OpticalFlow.h"

#include "render/LumaPlane.h"
#include "render/WideInstructions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <immintrin.h>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace lirvo {
namespace {

constexpr int kProxyWidth = 320; // motion is measured at most about this wide, whatever the picture
constexpr int kCell = MotionField::kCellSize;
constexpr int kBlock = MotionField::kBlockSize;
constexpr int kCoarseReach = 14; // the coarse search in steps of 2; the refinement reaches one further
constexpr int kStillSad = 2 * kBlock * kBlock; // a block this close at rest is taken as still
// Padding of the proxies' copies so that every read of a block search stays inside without clamping:
// half a block before a cell and the search's reach beyond, plus a cell's rounding at the far edge.
constexpr int kPad = kBlock / 2 + kCoarseReach + 1 + kCell + 4;

int nearest(float v) { return int(std::round(v)); }

// The same for values known not to be negative, without a library call: in double, v + 0.5 is exact.
int nearestNonNegative(float v) { return int(double(v) + 0.5); }

// A proxy copied into a larger buffer whose borders repeat its edge pixels, covering columns
// [-kPad, width + kPad) and rows [-kPad, height + kPad) of a region at least as big as the proxy.
struct PaddedProxy {
    int stride = 0;
    std::vector<std::uint8_t> bytes;
    const std::uint8_t* at(int x, int y) const
    {
        return bytes.data() + std::ptrdiff_t(y + kPad) * stride + (x + kPad);
    }
};

PaddedProxy padded(const LumaProxy& proxy, int coverWidth, int coverHeight)
{
    PaddedProxy out;
    out.stride = coverWidth + 2 * kPad;
    const int rows = coverHeight + 2 * kPad;
    out.bytes.resize(std::size_t(out.stride) * std::size_t(rows));
    for (int y = 0; y < rows; ++y) {
        const int sy = std::clamp(y - kPad, 0, proxy.height - 1);
        const std::uint8_t* src = proxy.luminance.data() + std::size_t(sy) * std::size_t(proxy.width);
        std::uint8_t* dst = out.bytes.data() + std::size_t(y) * std::size_t(out.stride);
        for (int x = 0; x < out.stride; ++x)
            dst[x] = src[std::clamp(x - kPad, 0, proxy.width - 1)];
    }
    return out;
}

int blockSad8(const std::uint8_t* a, const std::uint8_t* b, int stride)
{
#if defined(__SSE2__)
    // Two 8-pixel rows a register, summed by the byte-difference instruction.
    __m128i sum = _mm_setzero_si128();
    for (int row = 0; row < kBlock; row += 2, a += 2 * stride, b += 2 * stride) {
        const __m128i ra = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)),
                                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + stride)));
        const __m128i rb = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b)),
                                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + stride)));
        sum = _mm_add_epi64(sum, _mm_sad_epu8(ra, rb));
    }
    return _mm_cvtsi128_si32(sum) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sum, sum));
#else
    int sum = 0;
    for (int row = 0; row < kBlock; ++row, a += stride, b += stride)
        for (int i = 0; i < kBlock; ++i)
            sum += std::abs(int(a[i]) - int(b[i]));
    return sum;
#endif
}

bool validArgb(const pelorin::Image& image) { return image.isValid() && image.getFormat() == pelorin::Image::ARGB; }

#if defined(__SSE2__)
// The four channels of a picture sampled bilinearly, as floats in one register.
using PixelSample = __m128;

inline __m128 channels(const std::uint8_t* p)
{
    std::int32_t word;
    std::memcpy(&word, p, 4);
    const __m128i zero = _mm_setzero_si128();
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero));
}

inline __m128 lerp(__m128 a, __m128 b, float w)
{
    return _mm_add_ps(_mm_mul_ps(_mm_set1_ps(1.0f - w), a), _mm_mul_ps(_mm_set1_ps(w), b));
}

// Two neighbouring pixels of one row, loaded together when the second lies inside the row.
inline void pixelPair(const pelorin::BitmapData& bits, int x0, int x1, int y, __m128& left, __m128& right)
{
    const __m128i zero = _mm_setzero_si128();
    if (x1 == x0 + 1) {
        const __m128i words = _mm_unpacklo_epi8(
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bits.getPixelPointer(x0, y))), zero);
        left = _mm_cvtepi32_ps(_mm_unpacklo_epi16(words, zero));
        right = _mm_cvtepi32_ps(_mm_unpackhi_epi16(words, zero));
    } else {
        left = channels(bits.getPixelPointer(x0, y));
        right = channels(bits.getPixelPointer(x1, y));
    }
}

inline PixelSample samplePixel(const pelorin::BitmapData& bits, float sx, float sy, int W, int H)
{
    const int x0 = int(sx), y0 = int(sy);
    const int x1 = std::min(x0 + 1, W - 1), y1 = std::min(y0 + 1, H - 1);
    const float fx = sx - float(x0), fy = sy - float(y0);
    __m128 p00, p01, p10, p11;
    pixelPair(bits, x0, x1, y0, p00, p01);
    pixelPair(bits, x0, x1, y1, p10, p11);
    return lerp(lerp(p00, p01, fx), lerp(p10, p11, fx), fy);
}

// t a + m b rounded half up in double, where the + 0.5 is exact, then saturated to bytes.
inline void storeMix(std::uint8_t* o, PixelSample a, PixelSample b, float t, float m)
{
    const __m128 v = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(t), a), _mm_mul_ps(_mm_set1_ps(m), b));
    const __m128d half = _mm_set1_pd(0.5);
    const __m128i low = _mm_cvttpd_epi32(_mm_add_pd(_mm_cvtps_pd(v), half));
    const __m128i high = _mm_cvttpd_epi32(_mm_add_pd(_mm_cvtps_pd(_mm_movehl_ps(v, v)), half));
    const __m128i words = _mm_unpacklo_epi64(low, high);
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(words, words), _mm_setzero_si128());
    const std::int32_t packedWord = _mm_cvtsi128_si32(bytes);
    std::memcpy(o, &packedWord, 4);
}
#else
struct PixelSample {
    float v[4];
};

inline PixelSample samplePixel(const pelorin::BitmapData& bits, float sx, float sy, int W, int H)
{
    const int x0 = int(sx), y0 = int(sy);
    const int x1 = std::min(x0 + 1, W - 1), y1 = std::min(y0 + 1, H - 1);
    const float fx = sx - float(x0), fy = sy - float(y0);
    const std::uint8_t* p00 = bits.getPixelPointer(x0, y0);
    const std::uint8_t* p01 = bits.getPixelPointer(x1, y0);
    const std::uint8_t* p10 = bits.getPixelPointer(x0, y1);
    const std::uint8_t* p11 = bits.getPixelPointer(x1, y1);
    PixelSample s;
    for (int ch = 0; ch < 4; ++ch) {
        const float top = (1.0f - fx) * float(p00[ch]) + fx * float(p01[ch]);
        const float bottom = (1.0f - fx) * float(p10[ch]) + fx * float(p11[ch]);
        s.v[ch] = (1.0f - fy) * top + fy * bottom;
    }
    return s;
}

inline void storeMix(std::uint8_t* o, const PixelSample& a, const PixelSample& b, float t, float m)
{
    for (int ch = 0; ch < 4; ++ch)
        o[ch] = std::uint8_t(std::min(nearestNonNegative(t * a.v[ch] + m * b.v[ch]), 255));
}
#endif

// Bytes mixed as t a + m b and rounded as storeMix does.
void mixBytes(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* o, int count, float t, float m)
{
    for (int i = 0; i < count; ++i)
        o[i] = std::uint8_t(std::min(nearestNonNegative(t * float(a[i]) + m * float(b[i])), 255));
}

// A position on the field's grid along one axis: the two cells around it and the weight of the second.
struct GridAxis {
    int i0, i1;
    float w;
};

GridAxis gridAxis(int v, float factor, int size)
{
    const float g = std::clamp(float(v) / factor / float(kCell) - 0.5f, 0.0f, float(size - 1));
    const int i0 = int(g);
    return GridAxis{i0, std::min(i0 + 1, size - 1), g - float(i0)};
}

// One output row of the in-between picture, with the field already interpolated across the two grid rows
// around it.
struct FlowRow {
    pelorin::BitmapData a, b, out;
    int width, height;
    float m, t, factor;
    int y = 0;
    float rowWeight = 0;
    const float* x0 = nullptr; // the across-interpolated dx of the grid row above, and of the one below
    const float* x1 = nullptr;
    const float* y0 = nullptr; // the same for dy
    const float* y1 = nullptr;
};

// Pixels from `from` to the end of the row, one at a time.
void flowPixels(const FlowRow& r, int from)
{
    const float maxX = float(r.width - 1), maxY = float(r.height - 1);
    std::uint8_t* o = r.out.getLinePointer(r.y) + std::ptrdiff_t(from) * 4;
    for (int x = from; x < r.width; ++x, o += 4) {
        const float DX = ((1.0f - r.rowWeight) * r.x0[x] + r.rowWeight * r.x1[x]) * r.factor;
        const float DY = ((1.0f - r.rowWeight) * r.y0[x] + r.rowWeight * r.y1[x]) * r.factor;
        const PixelSample sa = samplePixel(r.a, std::clamp(float(x) - r.m * DX, 0.0f, maxX),
                                           std::clamp(float(r.y) - r.m * DY, 0.0f, maxY), r.width, r.height);
        const PixelSample sb = samplePixel(r.b, std::clamp(float(x) + r.t * DX, 0.0f, maxX),
                                           std::clamp(float(r.y) + r.t * DY, 0.0f, maxY), r.width, r.height);
        storeMix(o, sa, sb, r.t, r.m);
    }
}

// The AVX2 paths below do eight pixels (or bytes) a lane each with the same operations in the same order,
// and no fused multiply-add, so they give the same bytes as the paths above. Their 32-byte vectors pass only
// between always-inlined helpers, so the note that their calling convention differs with AVX does not apply.
#define LIRVO_WIDE __attribute__((target("avx2"), always_inline)) inline

// floor(v + 0.5) for v >= 0, exactly: the fraction left by truncation is exact in float.
LIRVO_WIDE __m256i roundHalfUpWide(__m256 v)
{
    const __m256i whole = _mm256_cvttps_epi32(v);
    const __m256 rest = _mm256_sub_ps(v, _mm256_cvtepi32_ps(whole));
    // The comparison's all-ones lanes are -1: subtracting them adds one.
    return _mm256_sub_epi32(whole, _mm256_castps_si256(_mm256_cmp_ps(rest, _mm256_set1_ps(0.5f), _CMP_GE_OQ)));
}

LIRVO_WIDE __m256i mixEightBytes(const std::uint8_t* a, const std::uint8_t* b, __m256 t, __m256 m)
{
    const __m256 fa = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a))));
    const __m256 fb = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b))));
    return roundHalfUpWide(_mm256_add_ps(_mm256_mul_ps(t, fa), _mm256_mul_ps(m, fb)));
}

// The bytes mixed 32 at a time; returns how many were done.
__attribute__((target("avx2"))) int mixBytesWide(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* o,
                                                  int count, float t, float m)
{
    const __m256 vt = _mm256_set1_ps(t), vm = _mm256_set1_ps(m);
    // The two saturating packs interleave the four groups of eight by 128-bit halves; this puts them back.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int i = 0;
    for (; i + 32 <= count; i += 32) {
        const __m256i w0 = mixEightBytes(a + i, b + i, vt, vm), w1 = mixEightBytes(a + i + 8, b + i + 8, vt, vm);
        const __m256i w2 = mixEightBytes(a + i + 16, b + i + 16, vt, vm), w3 = mixEightBytes(a + i + 24, b + i + 24, vt, vm);
        const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(w0, w1), _mm256_packus_epi32(w2, w3));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + i), _mm256_permutevar8x32_epi32(bytes, order));
    }
    return i;
}

LIRVO_WIDE __m256 lerpWide(__m256 a, __m256 b, __m256 keep, __m256 take)
{
    return _mm256_add_ps(_mm256_mul_ps(keep, a), _mm256_mul_ps(take, b));
}

// Two 8-byte loads in one register.
LIRVO_WIDE __m128i twoPairs(const std::uint8_t* first, const std::uint8_t* second)
{
    const __m128d low = _mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(first)));
    return _mm_castpd_si128(_mm_loadh_pd(low, reinterpret_cast<const double*>(second)));
}

// The pixels at eight offsets and their right neighbours, as two vectors of words in the offsets' order.
LIRVO_WIDE void pairsWide(const std::uint8_t* pixels, const std::int32_t* offsets, __m256i& left, __m256i& right)
{
    // Pixels 0, 1, 4, 5 in one register and 2, 3, 6, 7 in the other, so that picking the even and the odd
    // words of both puts each lane's pixel back in place.
    const __m256 a = _mm256_castsi256_ps(_mm256_setr_m128i(twoPairs(pixels + offsets[0], pixels + offsets[1]),
                                                            twoPairs(pixels + offsets[4], pixels + offsets[5])));
    const __m256 b = _mm256_castsi256_ps(_mm256_setr_m128i(twoPairs(pixels + offsets[2], pixels + offsets[3]),
                                                            twoPairs(pixels + offsets[6], pixels + offsets[7])));
    left = _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    right = _mm256_castps_si256(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
}

// Into [0, hi], as std::clamp gives it but for the sign of a zero, which no later step can tell.
LIRVO_WIDE __m256 clampWide(__m256 v, __m256 hi) { return _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), hi); }

// A stretch of an output row is done in three short passes, each of which the processor can run far ahead
// in: the sample positions, then the pixels around them, then the arithmetic.
constexpr int kStretch = 128;

// One picture's part of a stretch.
struct StagedPicture {
    alignas(32) std::int32_t at[kStretch]; // byte offset of the upper left of the four pixels around a position
    alignas(32) float fx[kStretch];
    alignas(32) float fy[kStretch];
    alignas(32) std::uint32_t p00[kStretch]; // pixel words: upper left, upper right, lower left, lower right
    alignas(32) std::uint32_t p01[kStretch];
    alignas(32) std::uint32_t p10[kStretch];
    alignas(32) std::uint32_t p11[kStretch];
};

// Positions already clamped into the picture. The left or upper pixel is taken at most one before the last,
// so that its neighbours are always read: at the last column the position is exactly on it, and a weight of
// 1 on the neighbour gives the very value a weight of 0 gives it alone.
LIRVO_WIDE void stagePositions(StagedPicture& s, int k, int stride, __m256i lastX0, __m256i lastY0, __m256 sx, __m256 sy)
{
    const __m256i x0 = _mm256_min_epi32(_mm256_cvttps_epi32(sx), lastX0);
    const __m256i y0 = _mm256_min_epi32(_mm256_cvttps_epi32(sy), lastY0);
    _mm256_store_ps(s.fx + k, _mm256_sub_ps(sx, _mm256_cvtepi32_ps(x0)));
    _mm256_store_ps(s.fy + k, _mm256_sub_ps(sy, _mm256_cvtepi32_ps(y0)));
    const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(y0, _mm256_set1_epi32(stride)), _mm256_slli_epi32(x0, 2));
    _mm256_store_si256(reinterpret_cast<__m256i*>(s.at + k), at);
}

LIRVO_WIDE void stagePixels(StagedPicture& s, int k, const std::uint8_t* pixels, int stride)
{
    __m256i p00, p01, p10, p11;
    const __m256i at = _mm256_load_si256(reinterpret_cast<const __m256i*>(s.at + k));
    // Where the eight positions lie on one row and on neighbouring columns, plain loads read them.
    const __m256i inLine = _mm256_add_epi32(_mm256_set1_epi32(s.at[k]), _mm256_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28));
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(at, inLine)) == -1) {
        const std::uint8_t* p = pixels + s.at[k];
        p00 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        p01 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 4));
        p10 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + stride));
        p11 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + stride + 4));
    } else {
        // Each pixel with its right neighbour as one 8-byte load, which is cheaper here than gathering.
        pairsWide(pixels, s.at + k, p00, p01);
        pairsWide(pixels + stride, s.at + k, p10, p11);
    }
    _mm256_store_si256(reinterpret_cast<__m256i*>(s.p00 + k), p00);
    _mm256_store_si256(reinterpret_cast<__m256i*>(s.p01 + k), p01);
    _mm256_store_si256(reinterpret_cast<__m256i*>(s.p10 + k), p10);
    _mm256_store_si256(reinterpret_cast<__m256i*>(s.p11 + k), p11);
}

LIRVO_WIDE __m256i wordsWide(const std::uint32_t* p) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(p)); }

// One channel of the pixel words as floats.
LIRVO_WIDE __m256 channelWide(const std::uint32_t* words, int channel)
{
    const __m256i w = wordsWide(words);
    switch (channel) {
    case 0:
        return _mm256_cvtepi32_ps(_mm256_and_si256(w, _mm256_set1_epi32(0xFF)));
    case 1:
        return _mm256_cvtepi32_ps(_mm256_shuffle_epi8(
            w, _mm256_setr_epi8(1, -1, -1, -1, 5, -1, -1, -1, 9, -1, -1, -1, 13, -1, -1, -1, 1, -1, -1, -1, 5, -1, -1,
                                -1, 9, -1, -1, -1, 13, -1, -1, -1)));
    case 2:
        return _mm256_cvtepi32_ps(_mm256_shuffle_epi8(
            w, _mm256_setr_epi8(2, -1, -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1, 2, -1, -1, -1, 6, -1, -1,
                                -1, 10, -1, -1, -1, 14, -1, -1, -1)));
    default:
        return _mm256_cvtepi32_ps(_mm256_srli_epi32(w, 24));
    }
}

// One channel sampled bilinearly at the eight positions from k on.
LIRVO_WIDE __m256 sampleWide(const StagedPicture& s, int k, int channel)
{
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 fx = _mm256_load_ps(s.fx + k), fy = _mm256_load_ps(s.fy + k);
    const __m256 keepX = _mm256_sub_ps(one, fx);
    const __m256 top = lerpWide(channelWide(s.p00 + k, channel), channelWide(s.p01 + k, channel), keepX, fx);
    const __m256 bottom = lerpWide(channelWide(s.p10 + k, channel), channelWide(s.p11 + k, channel), keepX, fx);
    return lerpWide(top, bottom, _mm256_sub_ps(one, fy), fy);
}

// The four pixels around each of eight positions, bitwise and-ed.
LIRVO_WIDE __m256i cornersAnd(const StagedPicture& s, int k)
{
    return _mm256_and_si256(_mm256_and_si256(wordsWide(s.p00 + k), wordsWide(s.p01 + k)),
                            _mm256_and_si256(wordsWide(s.p10 + k), wordsWide(s.p11 + k)));
}

// The row's pixels eight at a time; returns how many were done. Needs a picture of at least 2 x 2 whose
// offsets fit 32 bits, with both pictures on the same row stride.
__attribute__((target("avx2"))) int flowPixelsWide(const FlowRow& r)
{
    const __m256 keepRow = _mm256_set1_ps(1.0f - r.rowWeight), takeRow = _mm256_set1_ps(r.rowWeight);
    const __m256 factor = _mm256_set1_ps(r.factor), m = _mm256_set1_ps(r.m), t = _mm256_set1_ps(r.t);
    const __m256 maxX = _mm256_set1_ps(float(r.width - 1)), maxY = _mm256_set1_ps(float(r.height - 1));
    const __m256 y = _mm256_set1_ps(float(r.y));
    const __m256i lastX0 = _mm256_set1_epi32(r.width - 2), lastY0 = _mm256_set1_epi32(r.height - 2);
    const __m256i opaque = _mm256_set1_epi32(std::int32_t(0xFF000000u));
    // After the saturating packs each 128-bit half holds four bytes of blue, then green, red and alpha.
    const __m256i interleave = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1,
                                                5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    const int stride = r.a.lineStride;
    StagedPicture sa, sb;
    const int whole = r.width / 8 * 8;
    for (int from = 0; from < whole; from += kStretch) {
        const int n = std::min(kStretch, whole - from);
        __m256 x = _mm256_add_ps(_mm256_set1_ps(float(from)), _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7));
        for (int k = 0; k < n; k += 8, x = _mm256_add_ps(x, _mm256_set1_ps(8.0f))) {
            const int i = from + k;
            const __m256 DX = _mm256_mul_ps(lerpWide(_mm256_loadu_ps(r.x0 + i), _mm256_loadu_ps(r.x1 + i), keepRow, takeRow), factor);
            const __m256 DY = _mm256_mul_ps(lerpWide(_mm256_loadu_ps(r.y0 + i), _mm256_loadu_ps(r.y1 + i), keepRow, takeRow), factor);
            stagePositions(sa, k, stride, lastX0, lastY0, clampWide(_mm256_sub_ps(x, _mm256_mul_ps(m, DX)), maxX),
                           clampWide(_mm256_sub_ps(y, _mm256_mul_ps(m, DY)), maxY));
            stagePositions(sb, k, stride, lastX0, lastY0, clampWide(_mm256_add_ps(x, _mm256_mul_ps(t, DX)), maxX),
                           clampWide(_mm256_add_ps(y, _mm256_mul_ps(t, DY)), maxY));
        }
        for (int k = 0; k < n; k += 8) {
            stagePixels(sa, k, r.a.data, stride);
            stagePixels(sb, k, r.b.data, stride);
        }
        std::uint8_t* o = r.out.getLinePointer(r.y) + std::ptrdiff_t(from) * 4;
        for (int k = 0; k < n; k += 8) {
            // Where all eight pixels around a position in both pictures are opaque, so is the mix: each step
            // weighs equal values with weights that sum to 1 within a few units in the last place.
            const bool allOpaque = _mm256_testc_si256(_mm256_and_si256(cornersAnd(sa, k), cornersAnd(sb, k)), opaque);
            __m256i channels[4];
#pragma GCC unroll 4
            for (int ch = 0; ch < 4; ++ch)
                channels[ch] = ch == 3 && allOpaque
                                   ? _mm256_set1_epi32(255)
                                   : roundHalfUpWide(_mm256_add_ps(_mm256_mul_ps(t, sampleWide(sa, k, ch)),
                                                                   _mm256_mul_ps(m, sampleWide(sb, k, ch))));
            const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(channels[0], channels[1]),
                                                      _mm256_packus_epi32(channels[2], channels[3]));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + std::ptrdiff_t(k) * 4), _mm256_shuffle_epi8(bytes, interleave));
        }
    }
    return whole;
}

// The coarse search of one block (`best` and its displacement come in as the zero-motion SAD and (0, 0)),
// a row of eight candidates at a time: each 128-bit half compares a block row with eight neighbouring
// columns of the other proxy. The even columns' costs then go through a minimum that keeps the first of
// equal values, so the candidates still replace the best in the search's order and only when lower.
__attribute__((target("avx2"))) void coarseSearchWide(const std::uint8_t* a, const std::uint8_t* q, int stride,
                                                      int& best, int& bestX, int& bestY)
{
    __m256i rows[kBlock];
    for (int r = 0; r < kBlock; ++r) {
        std::int64_t bytes;
        std::memcpy(&bytes, a + std::ptrdiff_t(r) * stride, 8);
        rows[r] = _mm256_set1_epi64x(bytes);
    }
    // The lower half ends up with dx = -14 ... 0 and the upper with 2 ... 16; 16 lies outside the search, and
    // its saturated cost never wins.
    const __m256i dxCost = _mm256_setr_epi16(28, 24, 20, 16, 12, 8, 4, 0, 4, 8, 12, 16, 20, 24, 28, -1);
    const __m256i lowWords = _mm256_set1_epi32(0xFFFF);
    for (int dy = -kCoarseReach; dy <= kCoarseReach; dy += 2) {
        // Columns from dx = -14 in the lower half and from 2 in the upper, and the same 8 further on.
        const std::uint8_t* from = q + std::ptrdiff_t(dy) * stride - kCoarseReach;
        __m256i sadsNear = _mm256_setzero_si256(), sadsFar = _mm256_setzero_si256();
        for (int r = 0; r < kBlock; ++r, from += stride) {
            const __m256i near = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
            const __m256i far = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 8));
            // Block bytes 0 to 3 against columns 0 to 10 of each half, and bytes 4 to 7 against 4 to 14.
            sadsNear = _mm256_add_epi16(sadsNear, _mm256_add_epi16(_mm256_mpsadbw_epu8(near, rows[r], 0x00),
                                                                   _mm256_mpsadbw_epu8(near, rows[r], 0x2D)));
            sadsFar = _mm256_add_epi16(sadsFar, _mm256_add_epi16(_mm256_mpsadbw_epu8(far, rows[r], 0x00),
                                                                 _mm256_mpsadbw_epu8(far, rows[r], 0x2D)));
        }
        const __m256i even = _mm256_packus_epi32(_mm256_and_si256(sadsNear, lowWords), _mm256_and_si256(sadsFar, lowWords));
        const __m256i costs = _mm256_adds_epu16(even, _mm256_adds_epu16(dxCost, _mm256_set1_epi16(std::int16_t(2 * std::abs(dy)))));
        const __m128i halves[2] = {_mm_minpos_epu16(_mm256_castsi256_si128(costs)), _mm_minpos_epu16(_mm256_extracti128_si256(costs, 1))};
        for (int h = 0; h < 2; ++h) {
            const int cost = _mm_extract_epi16(halves[h], 0);
            if (cost < best) {
                best = cost;
                bestX = -kCoarseReach + 16 * h + 2 * _mm_extract_epi16(halves[h], 1);
                bestY = dy;
            }
        }
    }
}

#undef LIRVO_WIDE

// The proxy's rows from their sample rows, each sample row read through once, in order, so that the reads
// of the large picture stream. `Taps` samples a side, or any count (taken from `columns`) when 0.
template <int Taps>
void proxyRows(const pelorin::BitmapData& bits, LumaProxy& proxy, int step, const std::vector<int>& columns)
{
    const int taps = Taps > 0 ? Taps : int(columns.size() / std::size_t(proxy.width));
    const int samples = taps * taps;
    std::vector<int> sums(std::size_t(proxy.width));
    for (int i = 0; i < proxy.height; ++i) {
        std::fill(sums.begin(), sums.end(), 0);
        for (int k = 0; k < taps; ++k) {
            const std::uint8_t* line = bits.getLinePointer(std::min(i * proxy.factor + k * step, bits.height - 1));
            const int* column = columns.data();
            for (int j = 0; j < proxy.width; ++j)
                for (int l = 0; l < taps; ++l, ++column) {
                    const std::uint8_t* p = line + *column;
                    // The picture is far larger than the caches: ask for the row a little ahead of the samples
                    // (a hint, which never faults past the end).
                    _mm_prefetch(reinterpret_cast<const char*>(p) + 1024, _MM_HINT_T0);
                    sums[std::size_t(j)] += bt601Times256(p[0], p[1], p[2]) >> 8;
                }
        }
        std::uint8_t* out = proxy.luminance.data() + std::size_t(i) * std::size_t(proxy.width);
        for (int j = 0; j < proxy.width; ++j)
            out[j] = std::uint8_t(sums[std::size_t(j)] / samples);
    }
}

} // namespace

LumaProxy makeLumaProxy(const pelorin::Image& picture)
{
    LumaProxy proxy;
    if (!picture.isValid()) {
        proxy.luminance.assign(1, 0);
        return proxy;
    }
    const pelorin::Image argb = picture.convertedToFormat(pelorin::Image::ARGB);
    const pelorin::BitmapData bits = argb.getBitmapData();
    const int W = bits.width, H = bits.height;
    proxy.factor = std::max(1, (W + kProxyWidth - 1) / kProxyWidth);
    proxy.width = std::max(1, W / proxy.factor);
    proxy.height = std::max(1, H / proxy.factor);
    const int step = std::max(1, proxy.factor / 2);
    const int taps = (proxy.factor + step - 1) / step; // k * step < factor
    proxy.luminance.resize(std::size_t(proxy.width) * std::size_t(proxy.height));
    std::vector<int> columns(std::size_t(proxy.width) * std::size_t(taps));
    for (int j = 0; j < proxy.width; ++j)
        for (int l = 0; l < taps; ++l)
            columns[std::size_t(j * taps + l)] = std::min(j * proxy.factor + l * step, W - 1) * 4;
    // Two or three taps a side cover every factor above 1; fixed counts let the division become a multiply.
    switch (taps) {
    case 1:
        proxyRows<1>(bits, proxy, step, columns);
        break;
    case 2:
        proxyRows<2>(bits, proxy, step, columns);
        break;
    case 3:
        proxyRows<3>(bits, proxy, step, columns);
        break;
    default:
        proxyRows<0>(bits, proxy, step, columns);
        break;
    }
    return proxy;
}

void medianFilter3x3(const MotionField& field, std::vector<float>& values)
{
    const int gw = field.gridWidth, gh = field.gridHeight;
    if (gw < 1 || gh < 1 || values.size() != std::size_t(gw) * std::size_t(gh))
        return;
    // The grid with its edge cells repeated once all round, so that every window reads plain neighbours.
    const std::size_t pw = std::size_t(gw) + 2;
    std::vector<float> edged(pw * (std::size_t(gh) + 2));
    for (int i = -1; i <= gh; ++i) {
        const float* row = values.data() + std::size_t(std::clamp(i, 0, gh - 1)) * std::size_t(gw);
        float* out = edged.data() + std::size_t(i + 1) * pw;
        out[0] = row[0];
        std::copy(row, row + gw, out + 1);
        out[pw - 1] = row[gw - 1];
    }
    std::vector<float> filtered(values.size());
    for (int i = 0; i < gh; ++i) {
        const float* above = edged.data() + std::size_t(i) * pw;
        const float* middle = above + pw;
        const float* below = middle + pw;
        float* out = filtered.data() + std::size_t(i) * std::size_t(gw);
        for (int j = 0; j < gw; ++j) {
            std::array<float, 9> p{above[j], above[j + 1], above[j + 2], middle[j], middle[j + 1], middle[j + 2],
                                   below[j], below[j + 1], below[j + 2]};
            // A fixed exchange network that leaves the fifth smallest of nine at index 4, without branches.
            const auto order = [&p](int a, int b) {
                const float low = std::min(p[std::size_t(a)], p[std::size_t(b)]);
                p[std::size_t(b)] = std::max(p[std::size_t(a)], p[std::size_t(b)]);
                p[std::size_t(a)] = low;
            };
            order(1, 2), order(4, 5), order(7, 8), order(0, 1), order(3, 4), order(6, 7), order(1, 2), order(4, 5);
            order(7, 8), order(0, 3), order(5, 8), order(4, 7), order(3, 6), order(1, 4), order(2, 5), order(4, 7);
            order(4, 2), order(6, 4), order(4, 2);
            out[j] = p[4];
        }
    }
    values = std::move(filtered);
}

MotionField estimateMotion(const LumaProxy& from, const LumaProxy& to)
{
    MotionField field;
    field.gridWidth = std::max(1, (from.width + kCell - 1) / kCell);
    field.gridHeight = std::max(1, (from.height + kCell - 1) / kCell);
    const std::size_t cells = std::size_t(field.gridWidth) * std::size_t(field.gridHeight);
    field.dx.assign(cells, 0.0f);
    field.dy.assign(cells, 0.0f);
    if (from.luminance.size() != std::size_t(from.width) * std::size_t(from.height)
        || to.luminance.size() != std::size_t(to.width) * std::size_t(to.height))
        return field;
    const int coverWidth = std::max(from.width, to.width), coverHeight = std::max(from.height, to.height);
    const PaddedProxy P = padded(from, coverWidth, coverHeight);
    const PaddedProxy Q = padded(to, coverWidth, coverHeight);
    const int stride = P.stride;
    const bool wide = useWideEffectInstructions();
    for (int i = 0; i < field.gridHeight; ++i) {
        for (int j = 0; j < field.gridWidth; ++j) {
            const int bx = kCell * j + kCell / 2 - kBlock / 2, by = kCell * i + kCell / 2 - kBlock / 2;
            const std::uint8_t* a = P.at(bx, by);
            const std::uint8_t* q = Q.at(bx, by);
            const int still = blockSad8(a, q, stride);
            if (still <= kStillSad)
                continue;
            int best = still, bestX = 0, bestY = 0;
            auto consider = [&](int dx, int dy) {
                const int cost = blockSad8(a, q + std::ptrdiff_t(dy) * stride + dx, stride) + 2 * (std::abs(dx) + std::abs(dy));
                if (cost < best) {
                    best = cost;
                    bestX = dx;
                    bestY = dy;
                }
            };
            if (wide)
                coarseSearchWide(a, q, stride, best, bestX, bestY);
            else
                for (int dy = -kCoarseReach; dy <= kCoarseReach; dy += 2)
                    for (int dx = -kCoarseReach; dx <= kCoarseReach; dx += 2)
                        consider(dx, dy);
            const int cx = bestX, cy = bestY;
            for (int dy = cy - 1; dy <= cy + 1; ++dy)
                for (int dx = cx - 1; dx <= cx + 1; ++dx)
                    consider(dx, dy);
            const std::size_t cell = std::size_t(i) * std::size_t(field.gridWidth) + std::size_t(j);
            field.dx[cell] = float(bestX);
            field.dy[cell] = float(bestY);
        }
    }
    medianFilter3x3(field, field.dx);
    medianFilter3x3(field, field.dy);
    return field;
}

pelorin::Image opticalFlowFrame(const pelorin::Image& first, const pelorin::Image& second, double fraction)
{
    if (std::isnan(fraction))
        fraction = 0.0;
    if (!validArgb(first) || !validArgb(second) || first.getWidth() != second.getWidth()
        || first.getHeight() != second.getHeight())
        return fraction < 0.5 ? first : second;

    const LumaProxy pa = makeLumaProxy(first), pb = makeLumaProxy(second);
    const MotionField backward = estimateMotion(pb, pa);
    const MotionField forward = estimateMotion(pa, pb);
    const float m = float(std::clamp(fraction, 0.0, 1.0));
    const float t = 1.0f - m;

    const int gw = forward.gridWidth, gh = forward.gridHeight;
    const std::size_t cells = std::size_t(gw) * std::size_t(gh);
    std::vector<float> fieldX(cells, 0.0f), fieldY(cells, 0.0f);
    std::vector<std::uint8_t> filled(cells, 0);
    for (int i = 0; i < gh; ++i)
        for (int j = 0; j < gw; ++j) {
            const std::size_t c = std::size_t(i) * std::size_t(gw) + std::size_t(j);
            const float dx = forward.dx[c], dy = forward.dy[c];
            const int tj = nearest(float(j) + dx * m / float(kCell)), ti = nearest(float(i) + dy * m / float(kCell));
            if (tj < 0 || tj >= gw || ti < 0 || ti >= gh)
                continue;
            const std::size_t target = std::size_t(ti) * std::size_t(gw) + std::size_t(tj);
            if (!filled[target] || std::fabs(dx) + std::fabs(dy) > std::fabs(fieldX[target]) + std::fabs(fieldY[target])) {
                fieldX[target] = dx;
                fieldY[target] = dy;
                filled[target] = 1;
            }
        }
    for (int i = 0; i < backward.gridHeight && i < gh; ++i)
        for (int j = 0; j < backward.gridWidth && j < gw; ++j) {
            const std::size_t c = std::size_t(i) * std::size_t(backward.gridWidth) + std::size_t(j);
            const float dx = backward.dx[c], dy = backward.dy[c];
            const int tj = nearest(float(j) + dx * t / float(kCell)), ti = nearest(float(i) + dy * t / float(kCell));
            if (tj < 0 || tj >= gw || ti < 0 || ti >= gh)
                continue;
            const std::size_t target = std::size_t(ti) * std::size_t(gw) + std::size_t(tj);
            if (!filled[target]) {
                fieldX[target] = -dx;
                fieldY[target] = -dy;
                filled[target] = 1;
            }
        }

    const int W = first.getWidth(), H = first.getHeight();
    pelorin::Image output(pelorin::Image::ARGB, W, H);
    if (!output.isValid())
        return fraction < 0.5 ? first : second;
    const pelorin::BitmapData A = first.getBitmapData(), B = second.getBitmapData(), out = output.getBitmapDataForWriting();
    const bool wide = useWideEffectInstructions();
    const bool still = std::all_of(fieldX.begin(), fieldX.end(), [](float v) { return v == 0.0f; })
                       && std::all_of(fieldY.begin(), fieldY.end(), [](float v) { return v == 0.0f; });
    if (still) {
        // Every sample falls on its own pixel: the blend alone, as the general path would give it.
        for (int y = 0; y < H; ++y) {
            const std::uint8_t* a = A.getLinePointer(y);
            const std::uint8_t* b = B.getLinePointer(y);
            std::uint8_t* o = out.getLinePointer(y);
            const int done = wide ? mixBytesWide(a, b, o, W * 4, t, m) : 0;
            mixBytes(a + done, b + done, o + done, W * 4 - done, t, m);
        }
        return output;
    }

    // The field interpolated across once per grid row; each output row then only mixes two of these rows.
    const float factor = float(pa.factor);
    std::vector<float> across(2 * std::size_t(gh) * std::size_t(W));
    float* const acrossX = across.data();
    float* const acrossY = acrossX + std::size_t(gh) * std::size_t(W);
    std::vector<GridAxis> columns(static_cast<std::size_t>(W));
    for (int x = 0; x < W; ++x)
        columns[std::size_t(x)] = gridAxis(x, factor, gw);
    for (int i = 0; i < gh; ++i) {
        const float* fx = fieldX.data() + std::size_t(i) * std::size_t(gw);
        const float* fy = fieldY.data() + std::size_t(i) * std::size_t(gw);
        float* ax = acrossX + std::size_t(i) * std::size_t(W);
        float* ay = acrossY + std::size_t(i) * std::size_t(W);
        for (int x = 0; x < W; ++x) {
            const GridAxis& col = columns[std::size_t(x)];
            ax[x] = (1.0f - col.w) * fx[col.i0] + col.w * fx[col.i1];
            ay[x] = (1.0f - col.w) * fy[col.i0] + col.w * fy[col.i1];
        }
    }
    FlowRow row{A, B, out, W, H, m, t, factor};
    // The wide path addresses pixels by 32-bit offsets and always reads a pixel's right and lower neighbours.
    const bool eightWide = wide && W >= 2 && H >= 2 && A.lineStride == B.lineStride
                         && std::int64_t(A.lineStride) * H <= std::numeric_limits<std::int32_t>::max();
    for (int y = 0; y < H; ++y) {
        const GridAxis g = gridAxis(y, factor, gh);
        row.y = y;
        row.rowWeight = g.w;
        row.x0 = acrossX + std::size_t(g.i0) * std::size_t(W);
        row.x1 = acrossX + std::size_t(g.i1) * std::size_t(W);
        row.y0 = acrossY + std::size_t(g.i0) * std::size_t(W);
        row.y1 = acrossY + std::size_t(g.i1) * std::size_t(W);
        flowPixels(row, eightWide ? flowPixelsWide(row) : 0);
    }
    return output;
}

} // namespace lirvo
