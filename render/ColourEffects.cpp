#include "render/ColourEffects.h"

#include "render/EffectValues.h"
#include "render/PixelBytes.h"
#include "render/WideInstructions.h"

#include <algorithm>
#include <utility>
#include <cmath>
#include <type_traits>
#include <vector>

#include <immintrin.h>

namespace lirvo {
namespace {

// Rec. 709 luma weights, as the GPU passes use them.
constexpr float kLumaR = 0.2126f;
constexpr float kLumaG = 0.7152f;
constexpr float kLumaB = 0.0722f;

// Limits without letting NaN through: NaN takes the lower end.
float limit(float v, float lo, float hi) { return v >= lo ? (v <= hi ? v : hi) : lo; }
double limit(double v, double lo, double hi) { return v >= lo ? (v <= hi ? v : hi) : lo; }

// Unlimited amounts are held inside this before they become floats, so that huge stored values stay
// finite and a zero difference times the amount stays zero.
constexpr double kFloatSafe = 1e30;
float toFloat(double v) { return static_cast<float>(limit(v, -kFloatSafe, kFloatSafe)); }

// A channel value to its stored byte: halves away from zero, NaN to 0, limited before converting.
std::uint32_t toByte(float v) { return roundToByte(v); }

// A picture with rows and columns in the layer format; every routine leaves any other alone.
bool hasArgbPixels(const pelorin::Image& picture)
{
    return picture.isValid() && picture.getFormat() == pelorin::Image::ARGB && picture.getWidth() > 0
           && picture.getHeight() > 0;
}

// The float planes of one row and the factors between stored and unpremultiplied channels.
struct PixelPlanes {
    const float* unpremultiply;
    const float* premultiply;
    float* red;
    float* green;
    float* blue;
};

// roundToBytes on eight lanes, with AVX2.
__attribute__((target("avx2"), always_inline)) inline __m256i roundToBytesWide(__m256 v)
{
    const __m256 held = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
    const __m256i whole = _mm256_cvttps_epi32(held);
    const __m256 up = _mm256_cmp_ps(_mm256_sub_ps(held, _mm256_cvtepi32_ps(whole)), _mm256_set1_ps(0.5f), _CMP_GE_OQ);
    return _mm256_sub_epi32(whole, _mm256_castps_si256(up));
}

// Eight pixels of a row unpacked into its planes with AVX2: 255 / a is the table's very quotient, and
// transparent pixels get the table's 0.
__attribute__((target("avx2"), always_inline)) inline void unpackEight(const std::uint8_t* p, float* red, float* green,
                                                                       float* blue)
{
    const __m256i word = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i a = _mm256_srli_epi32(word, 24), low = _mm256_set1_epi32(0xFF);
    const __m256 clear = _mm256_castsi256_ps(_mm256_cmpeq_epi32(a, _mm256_setzero_si256()));
    const __m256 un = _mm256_andnot_ps(clear, _mm256_div_ps(_mm256_set1_ps(255.0f), _mm256_cvtepi32_ps(a)));
    const __m256 r = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(word, 16), low));
    const __m256 g = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(word, 8), low));
    const __m256 b = _mm256_cvtepi32_ps(_mm256_and_si256(word, low));
    _mm256_storeu_ps(red, _mm256_mul_ps(r, un));
    _mm256_storeu_ps(green, _mm256_mul_ps(g, un));
    _mm256_storeu_ps(blue, _mm256_mul_ps(b, un));
}

// Eight pixels packed back from the planes with AVX2, as the four-pixel step does it.
__attribute__((target("avx2"), always_inline)) inline void packEight(std::uint8_t* p, const float* red, const float* green,
                                                                     const float* blue)
{
    const __m256i word = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i a = _mm256_srli_epi32(word, 24);
    const __m256 re = _mm256_div_ps(_mm256_cvtepi32_ps(a), _mm256_set1_ps(255.0f));
    const __m256i r = _mm256_min_epi16(roundToBytesWide(_mm256_mul_ps(_mm256_loadu_ps(red), re)), a);
    const __m256i g = _mm256_min_epi16(roundToBytesWide(_mm256_mul_ps(_mm256_loadu_ps(green), re)), a);
    const __m256i b = _mm256_min_epi16(roundToBytesWide(_mm256_mul_ps(_mm256_loadu_ps(blue), re)), a);
    const __m256i out = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(a, 24), _mm256_slli_epi32(r, 16)),
                                        _mm256_or_si256(_mm256_slli_epi32(g, 8), b));
    const __m256i clear = _mm256_cmpeq_epi32(a, _mm256_setzero_si256());
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_blendv_epi8(out, word, clear));
}

// The first w - w % 8 pixels of a row unpacked into its planes, and packed back, with AVX2.
__attribute__((target("avx2"))) void unpackRowWide(const std::uint8_t* row, std::size_t w, float* red, float* green,
                                                   float* blue)
{
    for (std::size_t x = 0; x + 8 <= w; x += 8)
        unpackEight(row + 4 * x, red + x, green + x, blue + x);
}

__attribute__((target("avx2"))) void packRowWide(std::uint8_t* row, std::size_t w, const float* red, const float* green,
                                                 const float* blue)
{
    for (std::size_t x = 0; x + 8 <= w; x += 8)
        packEight(row + 4 * x, red + x, green + x, blue + x);
}

// One row of forEachVisiblePixel. Unpacked into float planes, visited and packed again in separate loops,
// so that each vectorises; at alpha 255 the factors are exactly 1, which keeps opaque pixels as they are read.
// The wide form unpacks and packs eight pixels a step with AVX2, the same arithmetic lane by lane.
template <bool wide, typename Visit>
[[gnu::always_inline]] inline void visitPixelRow(const PixelPlanes& planes, std::uint8_t* row, std::size_t w, int y,
                                                 Visit& visit)
{
    // Held in locals: the stores through `row` could otherwise change them, which keeps loops scalar.
    const float* const unpremultiply = planes.unpremultiply;
    const float* const premultiply = planes.premultiply;
    float* const red = planes.red;
    float* const green = planes.green;
    float* const blue = planes.blue;
    std::size_t from = 0;
    if constexpr (wide) {
        unpackRowWide(row, w, red, green, blue);
        from = w - w % 8;
    }
    for (std::size_t x = from; x < w; ++x) {
        const std::uint32_t word = pelorin::loadWord(row + 4 * x);
        const float un = unpremultiply[word >> 24];
        red[x] = float((word >> 16) & 0xFF) * un;
        green[x] = float((word >> 8) & 0xFF) * un;
        blue[x] = float(word & 0xFF) * un;
    }
    if constexpr (std::is_invocable_v<Visit&, float*, float*, float*, std::size_t, int>) {
        visit(red, green, blue, w, y);
    } else {
        for (std::size_t x = 0; x < w; ++x) {
            float c[3] = {red[x], green[x], blue[x]};
            visit(c, int(x), y);
            red[x] = c[0], green[x] = c[1], blue[x] = c[2];
        }
    }
    // Four pixels a step, as the compiler leaves this loop scalar; premultiply[a] is a / 255 exactly.
    std::size_t x = 0;
    if constexpr (wide) {
        packRowWide(row, w, red, green, blue);
        x = w - w % 8;
    }
    for (; x + 4 <= w; x += 4) {
        const __m128i word = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * x));
        const __m128i a = _mm_srli_epi32(word, 24);
        const __m128 re = _mm_div_ps(_mm_cvtepi32_ps(a), _mm_set1_ps(255.0f));
        const __m128i r = roundToBytes(_mm_mul_ps(_mm_loadu_ps(red + x), re));
        const __m128i g = roundToBytes(_mm_mul_ps(_mm_loadu_ps(green + x), re));
        const __m128i b = roundToBytes(_mm_mul_ps(_mm_loadu_ps(blue + x), re));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 4 * x),
                         packWords(a, r, g, b, _mm_cmpeq_epi32(a, _mm_setzero_si128()), word));
    }
    for (; x < w; ++x) {
        const std::uint32_t word = pelorin::loadWord(row + 4 * x);
        const std::uint32_t a = word >> 24;
        const float re = premultiply[a];
        // Held to alpha, not 255: an unpremultiplied result above 255 must not give colour above alpha.
        const std::uint32_t out = (a << 24) | (std::min(toByte(red[x] * re), a) << 16)
                                  | (std::min(toByte(green[x] * re), a) << 8) | std::min(toByte(blue[x] * re), a);
        pelorin::storeWord(row + 4 * x, a == 0 ? word : out);
    }
}

template <typename Visit>
void visitPixelRowBaseline(const PixelPlanes& planes, std::uint8_t* row, std::size_t w, int y, Visit& visit)
{
    visitPixelRow<false>(planes, row, w, y, visit);
}

template <typename Visit>
__attribute__((target("avx2"))) void visitPixelRowWide(const PixelPlanes& planes, std::uint8_t* row, std::size_t w,
                                                       int y, Visit& visit)
{
    visitPixelRow<true>(planes, row, w, y, visit);
}

// Visits every pixel with alpha above 0 with its unpremultiplied channels (0..255) and its position; the
// visitor changes them in place and the pixel is stored back premultiplied by its own alpha. A visitor
// taking (red, green, blue, width, y) gets each row's channel planes at once instead (pixels of alpha 0
// among them, which are stored back unchanged).
template <typename Visit>
void forEachVisiblePixel(const pelorin::Image& picture, Visit&& visit)
{
    if (!hasArgbPixels(picture))
        return;
    std::array<float, 256> unpremultiply{}, premultiply{};
    for (int a = 1; a < 256; ++a) {
        unpremultiply[std::size_t(a)] = 255.0f / float(a);
        premultiply[std::size_t(a)] = float(a) / 255.0f;
    }
    const pelorin::BitmapData d = picture.getBitmapDataForWriting();
    const std::size_t w = std::size_t(d.width);
    std::vector<float> planes(3 * w);
    const PixelPlanes p{unpremultiply.data(), premultiply.data(), planes.data(), planes.data() + w, planes.data() + 2 * w};
    const bool wide = useWideEffectInstructions();
    for (int y = 0; y < d.height; ++y) {
        if (wide)
            visitPixelRowWide(p, d.getLinePointer(y), w, y, visit);
        else
            visitPixelRowBaseline(p, d.getLinePointer(y), w, y, visit);
    }
}

// The stored bytes at row + c of a table, one a lane.
__attribute__((target("avx2"), always_inline)) inline __m256i gatherStored(const int* table, __m256i row, __m256i c)
{
    return _mm256_and_si256(_mm256_i32gather_epi32(table, _mm256_add_epi32(row, c), 1), _mm256_set1_epi32(0xFF));
}

// Eight pixels of a table effect with AVX2, each channel gathered from its alpha's row (opaque pixels
// read row 255, whose bytes the plain path's opaque words are made of); transparent pixels stay. `rows`
// has three bytes to spare past its end, as each gather reads four.
template <std::size_t rowSize, std::size_t greenAt>
__attribute__((target("avx2"), always_inline)) inline void mapEightByGathers(std::uint8_t* p, const std::uint8_t* rows)
{
    const int* const base = reinterpret_cast<const int*>(rows);
    const __m256i low = _mm256_set1_epi32(0xFF);
    auto* const at = reinterpret_cast<__m256i*>(p);
    const __m256i w = _mm256_loadu_si256(at);
    const __m256i a = _mm256_srli_epi32(w, 24);
    const __m256i row = rowSize == 256 ? _mm256_slli_epi32(a, 8) : _mm256_mullo_epi32(a, _mm256_set1_epi32(int(rowSize)));
    const __m256i r = gatherStored(base, row, _mm256_and_si256(_mm256_srli_epi32(w, 16), low));
    const __m256i g = gatherStored(base + greenAt / 4, row, _mm256_and_si256(_mm256_srli_epi32(w, 8), low));
    const __m256i b = gatherStored(base + greenAt / 2, row, _mm256_and_si256(w, low));
    const __m256i out = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(a, 24), _mm256_slli_epi32(r, 16)),
                                        _mm256_or_si256(_mm256_slli_epi32(g, 8), b));
    const __m256i clear = _mm256_cmpeq_epi32(a, _mm256_setzero_si256());
    _mm256_storeu_si256(at, _mm256_blendv_epi8(out, w, clear));
}

// A row of a table effect with AVX2, eight pixels a step, up to its last n % 8 (returns where it stopped).
// Eight opaque pixels take the plain path's words, which beat gathers; the rest are gathered.
template <std::size_t rowSize, std::size_t greenAt, typename MapOpaque>
__attribute__((target("avx2"))) std::size_t mapTableRowWide(std::uint8_t* line, std::size_t n, const std::uint8_t* rows,
                                                            const MapOpaque& mapOpaque)
{
    const __m256i alphaBits = _mm256_set1_epi32(std::int32_t(0xFF000000u));
    std::size_t x = 0;
    for (; x + 8 <= n; x += 8) {
        std::uint8_t* const p = line + 4 * x;
        if (!_mm256_testc_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), alphaBits)) {
            mapEightByGathers<rowSize, greenAt>(p, rows);
            continue;
        }
        for (int k = 0; k < 8; ++k)
            pelorin::storeWord(p + 4 * k, mapOpaque(pelorin::loadWord(p + 4 * k)));
    }
    return x;
}

// The stored bytes of the 256 entries at t for every byte of c, with AVX-512: two 128-byte permutes and the
// high bit choosing between them.
__attribute__((target("avx512f,avx512bw,avx512vbmi"), always_inline)) inline __m512i lookUpBytes(const __m512i* t,
                                                                                              __m512i c)
{
    const __m512i low = _mm512_permutex2var_epi8(t[0], c, t[1]);
    const __m512i high = _mm512_permutex2var_epi8(t[2], c, t[3]);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(c), low, high);
}

// mapTableRowWide where AVX-512's byte permutes are present: sixteen opaque pixels look up all their
// channels in row 255, held in registers, at once.
template <std::size_t rowSize, std::size_t greenAt>
__attribute__((target("avx2,avx512f,avx512bw,avx512vbmi"))) std::size_t
mapTableRowWidest(std::uint8_t* line, std::size_t n, const std::uint8_t* rows)
{
    const std::uint8_t* const opaque = rows + 255 * rowSize;
    __m512i t[3][4];
    for (std::size_t ch = 0; ch < 3; ++ch)
        for (std::size_t k = 0; k < 4; ++k)
            t[ch][k] = _mm512_loadu_si512(opaque + ch * greenAt + 64 * k);
    constexpr __mmask64 alphas = 0x8888888888888888ull, reds = alphas >> 1, greens = alphas >> 2;
    const __m512i ones = _mm512_set1_epi8(-1);
    std::size_t x = 0;
    for (; x + 16 <= n; x += 16) {
        std::uint8_t* const p = line + 4 * x;
        const __m512i w = _mm512_loadu_si512(p);
        if ((_mm512_cmpeq_epi8_mask(w, ones) & alphas) != alphas) {
            mapEightByGathers<rowSize, greenAt>(p, rows);
            mapEightByGathers<rowSize, greenAt>(p + 32, rows);
            continue;
        }
        // Channel bytes of every colour through the blue table (red's when all three are alike), then the
        // red and green ones where they differ; alpha stays.
        __m512i out = lookUpBytes(t[2], w);
        if constexpr (greenAt != 0) {
            out = _mm512_mask_blend_epi8(reds, out, lookUpBytes(t[0], w));
            out = _mm512_mask_blend_epi8(greens, out, lookUpBytes(t[1], w));
        }
        _mm512_storeu_si512(p, _mm512_mask_blend_epi8(alphas, out, w));
    }
    for (; x + 8 <= n; x += 8)
        mapEightByGathers<rowSize, greenAt>(line + 4 * x, rows);
    return x;
}

// The least and greatest alpha of a row's first n - n % 8 pixels, with AVX2.
__attribute__((target("avx2"))) std::pair<std::uint32_t, std::uint32_t> alphaRangeWide(const std::uint8_t* line,
                                                                                      std::size_t n)
{
    __m256i lo = _mm256_set1_epi8(-1), hi = _mm256_setzero_si256();
    for (std::size_t x = 0; x + 8 <= n; x += 8) {
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + 4 * x));
        lo = _mm256_min_epu8(lo, w);
        hi = _mm256_max_epu8(hi, w);
    }
    alignas(32) std::uint8_t l[32], h[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(l), lo);
    _mm256_store_si256(reinterpret_cast<__m256i*>(h), hi);
    std::uint32_t least = 255, greatest = 0;
    for (int k = 3; k < 32; k += 4)
        least = std::min<std::uint32_t>(least, l[k]), greatest = std::max<std::uint32_t>(greatest, h[k]);
    return {least, greatest};
}

// For effects whose every channel depends only on its own value: map(channel, u) gives the new
// unpremultiplied value, and each alpha met gets a row of stored results per channel, worked out once with
// the same arithmetic as forEachVisiblePixel; a pixel then costs three look-ups. When every channel maps
// alike (`sameForEveryChannel`), an alpha's row holds one channel, so the rows a translucent picture reads
// stay in the first-level cache.
template <bool sameForEveryChannel, typename Map>
void forEachVisibleChannel(const pelorin::Image& picture, Map&& map)
{
    constexpr std::size_t kLevels = 256;
    constexpr std::size_t channels = sameForEveryChannel ? 1 : 3;
    constexpr std::size_t rowSize = channels * kLevels;
    // Where the green and blue levels of a row start.
    constexpr std::size_t greenAt = sameForEveryChannel ? 0 : kLevels, blueAt = 2 * greenAt;
    std::vector<std::uint8_t> rows(256 * rowSize + 3); // three to spare for the wide path's gathers
    std::array<bool, 256> built{};
    const auto build = [&](std::uint32_t a) {
        std::uint8_t* row = rows.data() + a * rowSize;
        const float un = 255.0f / float(a), re = float(a) / 255.0f;
        for (std::size_t ch = 0; ch < channels; ++ch)
            for (std::uint32_t c = 0; c < 256; ++c)
                row[ch * kLevels + c] = std::uint8_t(a == 255 ? toByte(map(int(ch), float(c)))
                                                              : std::min(toByte(map(int(ch), float(c) * un) * re), a));
        built[a] = true;
    };
    // Opaque pixels, the common case, read words already shifted into place; transparent ones stay as they are.
    build(255);
    built[0] = true;
    constexpr std::size_t kRow = 3 * kLevels;
    std::array<std::uint32_t, kRow> opaque;
    for (std::size_t i = 0; i < kRow; ++i)
        opaque[i] = std::uint32_t(rows[255 * rowSize + (i / kLevels) * greenAt + i % kLevels]) << (16 - 8 * (i / kLevels));
    const auto mapOpaque = [&opaque](std::uint32_t w) {
        return 0xFF000000u | opaque[(w >> 16) & 0xFF] | opaque[256 + ((w >> 8) & 0xFF)] | opaque[512 + (w & 0xFF)];
    };
    // A pixel whose alpha's row is made.
    const auto mapAny = [&](std::uint8_t* p) {
        const std::uint32_t w = pelorin::loadWord(p);
        const std::uint32_t a = w >> 24;
        if (a == 255) {
            pelorin::storeWord(p, mapOpaque(w));
            return;
        }
        if (a == 0)
            return;
        const std::uint8_t* row = rows.data() + a * rowSize;
        pelorin::storeWord(p, (a << 24) | (std::uint32_t(row[(w >> 16) & 0xFF]) << 16)
                                  | (std::uint32_t(row[greenAt + ((w >> 8) & 0xFF)]) << 8) | row[blueAt + (w & 0xFF)]);
    };
    if (!hasArgbPixels(picture))
        return;
    const pelorin::BitmapData d = picture.getBitmapDataForWriting();
    const __m128i ones = _mm_set1_epi32(-1);
    const auto opaqueFour = [ones](const std::uint8_t* p) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        return (_mm_movemask_epi8(_mm_cmpeq_epi8(v, ones)) & 0x8888) == 0x8888;
    };
    if (useWideEffectInstructions()) {
        const bool widest = useAvx512EffectInstructions();
        const std::size_t n = std::size_t(d.width);
        for (int y = 0; y < d.height; ++y) {
            std::uint8_t* const line = d.getLinePointer(y);
            // Most rows meet only alphas whose rows are made: their least and greatest tell, without a
            // look at each pixel.
            const auto [least, greatest] = alphaRangeWide(line, n);
            bool ready = least <= greatest;
            for (std::uint32_t a = least; ready && a <= greatest; ++a)
                ready = built[a];
            if (!ready)
                for (std::size_t x = 0; x < n - n % 8; ++x)
                    if (!built[line[4 * x + 3]])
                        build(line[4 * x + 3]);
            std::size_t x = widest ? mapTableRowWidest<rowSize, greenAt>(line, n, rows.data())
                                   : mapTableRowWide<rowSize, greenAt>(line, n, rows.data(), mapOpaque);
            for (; x < n; ++x) {
                if (!built[line[4 * x + 3]])
                    build(line[4 * x + 3]);
                mapAny(line + 4 * x);
            }
        }
        return;
    }
    const int groups = d.width / 4;
    for (int y = 0; y < d.height; ++y) {
        std::uint8_t* const line = d.getLinePointer(y);
        // Runs of four opaque pixels, found with one compare, first; the rest of the row after its alphas'
        // rows are made, so that the loop over it makes no calls (which kept its pointer in memory).
        bool others = d.width % 4 != 0;
        for (int g = 0; g < groups; ++g) {
            std::uint8_t* const p = line + 16 * g;
            if (!opaqueFour(p)) {
                others = true;
                continue;
            }
            const std::uint32_t w0 = pelorin::loadWord(p), w1 = pelorin::loadWord(p + 4);
            const std::uint32_t w2 = pelorin::loadWord(p + 8), w3 = pelorin::loadWord(p + 12);
            pelorin::storeWord(p, mapOpaque(w0));
            pelorin::storeWord(p + 4, mapOpaque(w1));
            pelorin::storeWord(p + 8, mapOpaque(w2));
            pelorin::storeWord(p + 12, mapOpaque(w3));
        }
        if (!others)
            continue;
        for (int x = 0; x < d.width; ++x)
            if (!built[line[4 * x + 3]])
                build(line[4 * x + 3]);
        // Opaque runs stay opaque when mapped, so the test finds the runs left.
        for (int g = 0; g < groups; ++g) {
            std::uint8_t* const p = line + 16 * g;
            if (opaqueFour(p))
                continue;
            for (int k = 0; k < 4; ++k)
                mapAny(p + 4 * k);
        }
        for (int x = 4 * groups; x < d.width; ++x)
            mapAny(line + 4 * x);
    }
}

float lumaOf(const float* c) { return kLumaR * c[0] + kLumaG * c[1] + kLumaB * c[2]; }

std::uint32_t tableIndex(float u) { return toByte(u); }

} // namespace

void applyToneTables(const pelorin::Image& picture, const ToneTable& red, const ToneTable& green, const ToneTable& blue,
                     double saturation, double vibrance)
{
    const bool saturate = std::abs(saturation - 1.0) > 0.001 || std::abs(vibrance) > 0.001;
    const float s = toFloat(saturation);
    const float v = toFloat(vibrance);
    if (!saturate) {
        const ToneTable* tables[3] = {&red, &green, &blue};
        const auto map = [&](int ch, float u) { return (*tables[ch])[tableIndex(u)]; };
        if (red == green && green == blue)
            forEachVisibleChannel<true>(picture, map);
        else
            forEachVisibleChannel<false>(picture, map);
        return;
    }
    forEachVisiblePixel(picture, [&](float* c, int, int) {
        c[0] = red[tableIndex(c[0])];
        c[1] = green[tableIndex(c[1])];
        c[2] = blue[tableIndex(c[2])];
        const float y = lumaOf(c);
        float f = s;
        if (v != 0.0f) {
            const float mx = std::max({c[0], c[1], c[2]});
            const float mn = std::min({c[0], c[1], c[2]});
            const float cur = mx > 0.0f ? (mx - mn) / mx : 0.0f;
            f = s * (1.0f + v * (1.0f - cur));
        }
        for (int i = 0; i < 3; ++i)
            c[i] = y + (c[i] - y) * f;
    });
}

void applyTintara(const pelorin::Image& picture, const TintaraParams& t)
{
    std::array<ToneTable, 3> tables;
    const double exposureGain = std::exp2(t.exposure);
    for (std::size_t ch = 0; ch < 3; ++ch)
        for (int i = 0; i < 256; ++i) {
            double x = double(i) / 255.0 * exposureGain * double(t.gain[ch]);
            x = 0.5 + (x - 0.5) * (1.0 + t.contrast);
            if (t.shadows != 0.0) {
                const double w = limit(1.0 - 2.0 * x, 0.0, 1.0);
                x += w * (0.35 * t.shadows * w);
            }
            if (t.highlights != 0.0) {
                const double w = limit(2.0 * x - 1.0, 0.0, 1.0);
                x += w * (0.35 * t.highlights * w);
            }
            x = limit(x, 0.0, 1.0);
            if (t.whites != 0.0)
                x += x * (x * 0.25 * t.whites) * (1.0 - 0.5 * x);
            if (t.blacks != 0.0) {
                const double d = 1.0 - x;
                x += d * (d * (0.2 * t.blacks * d));
            }
            if (t.faded > 0.0)
                x = x * (1.0 - 0.24 * t.faded) + 0.14 * t.faded;
            tables[ch][std::size_t(i)] = static_cast<float>(255.0 * limit(x, 0.0, 1.0));
        }
    applyToneTables(picture, tables[0], tables[1], tables[2], t.saturation, t.vibrance);

    const bool tinted = std::any_of(t.shadowTint.begin(), t.shadowTint.end(), [](float v) { return v != 0.0f; })
                        || std::any_of(t.highlightTint.begin(), t.highlightTint.end(), [](float v) { return v != 0.0f; });
    const bool hsl = t.hslRange > 0.0f && (t.hslHueShift != 0.0f || t.hslSaturation != 0.0f || t.hslLuminance != 0.0f);
    if (!tinted && !hsl)
        return;
    // A row at a time: the secondary works on several pixels at once.
    forEachVisiblePixel(picture, [&](float* r, float* g, float* b, std::size_t w, int) {
        for (std::size_t x = 0; x < w; ++x) {
            r[x] /= 255.0f;
            g[x] /= 255.0f;
            b[x] /= 255.0f;
        }
        t.applySecondary(r, g, b, w);
        for (std::size_t x = 0; x < w; ++x) {
            r[x] = limit(r[x], 0.0f, 1.0f) * 255.0f;
            g[x] = limit(g[x], 0.0f, 1.0f) * 255.0f;
            b[x] = limit(b[x], 0.0f, 1.0f) * 255.0f;
        }
    });
}

void applyBrightnessContrast(const pelorin::Image& picture, double brightness, double contrast)
{
    const double b = brightness / 100.0;
    const double c = contrast / 100.0;
    const double k = c >= 0.0 ? 1.0 + 2.0 * c : 1.0 + c;
    ToneTable table;
    for (int i = 0; i < 256; ++i)
        table[std::size_t(i)] =
            static_cast<float>(limit(255.0 * (0.5 + (double(i) / 255.0 + b / 2.0 - 0.5) * k), 0.0, 255.0));
    applyToneTables(picture, table, table, table, 1.0, 0.0);
}

void applyRgbCurves(const pelorin::Image& picture, const CurveSet& curves)
{
    if (curves.isIdentity())
        return;
    const CurvesTable levels = curvesTable(curves);
    std::array<ToneTable, 3> tables;
    for (std::size_t ch = 0; ch < 3; ++ch)
        for (std::size_t i = 0; i < 256; ++i)
            tables[ch][i] = levels[ch * 256 + i] * 255.0f;
    applyToneTables(picture, tables[0], tables[1], tables[2], 1.0, 0.0);
}

void applyBlackAndWhite(const pelorin::Image& picture)
{
    forEachVisiblePixel(picture, [](float* c, int, int) { c[0] = c[1] = c[2] = lumaOf(c); });
}

void applyInvert(const pelorin::Image& picture, double amount)
{
    const float a = static_cast<float>(limit(amount / 100.0, 0.0, 1.0));
    forEachVisibleChannel<true>(picture, [a](int, float u) { return u + a * (255.0f - 2.0f * u); });
}

void applyPosterize(const pelorin::Image& picture, double levels)
{
    const float f = static_cast<float>(limit(std::round(levels), 2.0, 32.0)) - 1.0f;
    forEachVisibleChannel<true>(picture, [f](int, float u) { return 255.0f * std::round(f * u / 255.0f) / f; });
}

void applyTint(const pelorin::Image& picture, std::uint32_t black, std::uint32_t white, double amount)
{
    const float a = static_cast<float>(limit(amount / 100.0, 0.0, 1.0));
    const float lo[3] = {float((black >> 16) & 0xFF), float((black >> 8) & 0xFF), float(black & 0xFF)};
    const float hi[3] = {float((white >> 16) & 0xFF), float((white >> 8) & 0xFF), float(white & 0xFF)};
    // Captured by value: the loop then knows the colours cannot change under its stores.
    forEachVisiblePixel(picture, [a, lo0 = lo[0], lo1 = lo[1], lo2 = lo[2], hi0 = hi[0], hi1 = hi[1],
                                  hi2 = hi[2]](float* c, int, int) {
        const float y = lumaOf(c) / 255.0f;
        c[0] += a * (lo0 + (hi0 - lo0) * y - c[0]);
        c[1] += a * (lo1 + (hi1 - lo1) * y - c[1]);
        c[2] += a * (lo2 + (hi2 - lo2) * y - c[2]);
    });
}

void applyColorWheels(const pelorin::Image& picture, const ColorWheels& wheels)
{
    const std::array<float, 9>& o = wheels.offsets;
    forEachVisiblePixel(picture, [&](float* c, int, int) {
        float u[3] = {c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f};
        const float l = limit(lumaOf(u), 0.0f, 1.0f);
        const float ws = (1.0f - l) * (1.0f - l), wm = 2.0f * l * (1.0f - l), wh = l * l;
        for (std::size_t i = 0; i < 3; ++i)
            c[i] = (u[i] + ws * o[i] + wm * o[3 + i] + wh * o[6 + i]) * 255.0f;
    });
}

void applyCubeLut(const pelorin::Image& picture, const CubeLut& lut, double intensity)
{
    const float a = static_cast<float>(limit(intensity / 100.0, 0.0, 1.0));
    forEachVisiblePixel(picture, [&](float* c, int, int) {
        const std::array<float, 3> o = lut.sample(c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f);
        for (std::size_t i = 0; i < 3; ++i)
            c[i] += a * (255.0f * o[i] - c[i]);
    });
}

void applyVignette(const pelorin::Image& picture, double amount, double midpoint)
{
    const float cx = float(picture.getWidth()) / 2.0f;
    const float cy = float(picture.getHeight()) / 2.0f;
    const float strength = toFloat(amount / 100.0);
    const float inner = static_cast<float>(limit(midpoint / 100.0, 0.05, 1.0)) * 0.75f;
    const float span = std::max(1.0f - inner, 0.05f);
    // sqrt(2): the corner distance on the unit square, so the corners reach d = 1.
    constexpr float kCornerDistance = 1.4142f;
    forEachVisiblePixel(picture, [&](float* c, int x, int y) {
        const float dx = (float(x) - cx) / cx, dy = (float(y) - cy) / cy;
        const float d = std::sqrt(dx * dx + dy * dy) / kCornerDistance;
        const float t = limit((d - inner) / span, 0.0f, 1.0f);
        const float m = 1.0f - strength * t * t;
        c[0] *= m, c[1] *= m, c[2] *= m;
    });
}

namespace {

// BT.709 chroma weights.
float chromaB(float r, float g, float b) { return -0.1146f * r - 0.3854f * g + 0.5f * b; }
float chromaR(float r, float g, float b) { return 0.5f * r - 0.4542f * g - 0.0458f * b; }

// The chroma key's constants and the float planes of one row.
struct KeyPlan {
    float keyCb, keyCr, tolerance, softness, spill;
    float* alpha = nullptr;
    float* red = nullptr;
    float* green = nullptr;
    float* blue = nullptr;
    float* spilled = nullptr; // the dominant channel after spill suppression
    const float* dominant = nullptr;
    const float* other1 = nullptr;
    const float* other2 = nullptr;
    const float* outRed = nullptr;
    const float* outGreen = nullptr;
    const float* outBlue = nullptr;
};

// One row of the key, through float planes in plain loops as in visitPixelRow, so each vectorises;
// transparent pixels are computed with the rest and then left as they were.
[[gnu::always_inline]] inline void keyRow(const KeyPlan& k, std::uint8_t* row, std::size_t w)
{
    // Held in locals: the stores through `row` could otherwise change them, which keeps loops scalar.
    float* const alpha = k.alpha;
    float* const red = k.red;
    float* const green = k.green;
    float* const blue = k.blue;
    float* const spilled = k.spilled;
    const float *const dom = k.dominant, *const o1 = k.other1, *const o2 = k.other2;
    const float *const pr = k.outRed, *const pg = k.outGreen, *const pb = k.outBlue;
    const float keyCr = k.keyCr, keyCb = k.keyCb, tolerance = k.tolerance, softness = k.softness;
    for (std::size_t x = 0; x < w; ++x) {
        const std::uint32_t word = pelorin::loadWord(row + 4 * x);
        const float a = float(word >> 24) / 255.0f;
        alpha[x] = a;
        red[x] = float((word >> 16) & 0xFF) / 255.0f / a;
        green[x] = float((word >> 8) & 0xFF) / 255.0f / a;
        blue[x] = float(word & 0xFF) / 255.0f / a;
    }
    for (std::size_t x = 0; x < w; ++x) {
        const float r = red[x], g = green[x], b = blue[x];
        const float dr = chromaR(r, g, b) - keyCr, db = chromaB(r, g, b) - keyCb;
        const float dist = std::sqrt(dr * dr + db * db);
        const float u = (dist - tolerance) / softness;
        const float t = u > 0.0f ? (u < 1.0f ? u : 1.0f) : 0.0f;
        alpha[x] *= t * t * (3.0f - 2.0f * t);
    }
    const float sp = k.spill;
    for (std::size_t x = 0; x < w; ++x) {
        const float v = dom[x];
        const float o = o1[x] > o2[x] ? o1[x] : o2[x];
        spilled[x] = o < v ? v + (o - v) * sp : v;
    }
    // Four pixels a step, as the compiler leaves this loop scalar.
    std::size_t x = 0;
    const __m128 full = _mm_set1_ps(255.0f);
    for (; x + 4 <= w; x += 4) {
        const __m128i word = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * x));
        const __m128 kept = _mm_loadu_ps(alpha + x);
        const __m128i a = roundToBytes(_mm_mul_ps(full, kept));
        const auto store = [&](const float* c) { return roundToBytes(_mm_mul_ps(_mm_mul_ps(full, _mm_loadu_ps(c + x)), kept)); };
        const __m128i unchanged = _mm_cmpeq_epi32(_mm_srli_epi32(word, 24), _mm_setzero_si128());
        _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 4 * x), packWords(a, store(pr), store(pg), store(pb), unchanged, word));
    }
    for (; x < w; ++x) {
        const std::uint32_t word = pelorin::loadWord(row + 4 * x);
        const float kept = alpha[x];
        const std::uint32_t a = toByte(255.0f * kept);
        // Spill amounts outside 0..100 can lift the dominant channel above 1; colour stays within alpha.
        const auto store = [a, kept](float c) { return std::min(toByte(255.0f * c * kept), a); };
        const std::uint32_t out = (a << 24) | (store(pr[x]) << 16) | (store(pg[x]) << 8) | store(pb[x]);
        pelorin::storeWord(row + 4 * x, (word >> 24) == 0 ? word : out);
    }
}

void keyRowBaseline(const KeyPlan& k, std::uint8_t* row, std::size_t w) { keyRow(k, row, w); }
__attribute__((target("avx2"))) void keyRowWide(const KeyPlan& k, std::uint8_t* row, std::size_t w) { keyRow(k, row, w); }

} // namespace

void applyChromaKey(const pelorin::Image& picture, std::uint32_t key, double tolerance, double softness, double spill)
{
    const float k[3] = {float((key >> 16) & 0xFF) / 255.0f, float((key >> 8) & 0xFF) / 255.0f, float(key & 0xFF) / 255.0f};
    const float keyCb = chromaB(k[0], k[1], k[2]), keyCr = chromaR(k[0], k[1], k[2]);
    const int dominant = !(k[0] > k[1]) && !(k[2] > k[1]) ? 1 : k[2] >= k[0] ? 2 : 0;
    const int other1 = (dominant + 1) % 3, other2 = (dominant + 2) % 3;
    // The key's reach in chroma units: the whole range of tolerance and softness spans 0.6.
    constexpr float kChromaReach = 0.6f;
    const float tol = toFloat(tolerance / 100.0) * kChromaReach;
    const float soft = std::max(toFloat(softness / 100.0) * kChromaReach, 0.001f);
    const float sp = toFloat(spill / 100.0);

    if (!hasArgbPixels(picture))
        return;
    const pelorin::BitmapData d = picture.getBitmapDataForWriting();
    const std::size_t w = std::size_t(d.width);
    std::vector<float> planes(5 * w);
    KeyPlan plan{.keyCb = keyCb, .keyCr = keyCr, .tolerance = tol, .softness = soft, .spill = sp, .alpha = planes.data()};
    plan.red = plan.alpha + w;
    plan.green = plan.red + w;
    plan.blue = plan.green + w;
    plan.spilled = plan.blue + w;
    float* const in[3] = {plan.red, plan.green, plan.blue};
    plan.dominant = in[dominant];
    plan.other1 = in[other1];
    plan.other2 = in[other2];
    plan.outRed = dominant == 0 ? plan.spilled : plan.red;
    plan.outGreen = dominant == 1 ? plan.spilled : plan.green;
    plan.outBlue = dominant == 2 ? plan.spilled : plan.blue;
    const bool wide = useWideEffectInstructions();
    for (int y = 0; y < d.height; ++y) {
        if (wide)
            keyRowWide(plan, d.getLinePointer(y), w);
        else
            keyRowBaseline(plan, d.getLinePointer(y), w);
    }
}

ColourFxU makeColourFxUniforms(const Effect& effect, std::int64_t frame, int targetWidth, int targetHeight)
{
    ColourFxU u;
    u.cfA[2] = float(targetWidth);
    u.cfA[3] = float(targetHeight);
    const auto colourOf = [](std::uint32_t c) {
        return std::array<float, 4>{float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f,
                                    float(c & 0xFF) / 255.0f, 1.0f};
    };
    switch (effect.type) {
    case EffectType::posterize:
        u.cfA[0] = 1.0f;
        u.cfA[1] = static_cast<float>(limit(std::round(finiteParamAt(effect, 0, frame)), 2.0, 32.0));
        break;
    case EffectType::tint:
        u.cfA[0] = 2.0f;
        u.cfA[1] = static_cast<float>(limit(finiteParamAt(effect, 2, frame) / 100.0, 0.0, 1.0));
        u.cfB = colourOf(colourParam(effect, 0));
        u.cfC = colourOf(colourParam(effect, 1));
        break;
    case EffectType::flip:
        u.cfA[0] = 3.0f;
        // Every direction outside 0..2 flips nothing, so far-off values are held just outside.
        u.cfA[1] = static_cast<float>(limit(std::round(finiteStaticParam(effect, 0)), -1.0, 3.0));
        break;
    default:
        break;
    }
    return u;
}

} // namespace lirvo
