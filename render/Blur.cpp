#include "render/Blur.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace lirvo {
namespace {

// Three box rounds: the variance of three boxes of width 2r + 1 is r(r + 1), close to a Gaussian.
constexpr int kBoxRounds = 3;

// 0.58 turns a Gaussian-like radius into the box half-width whose three rounds spread about as far.
constexpr double kBoxPerRadius = 0.58;

// Wider windows than this cover any picture the renderer makes many times over, and keep every sum below
// (2 * 2^16 + 1) * 255, far inside 32 bits.
constexpr int kMaxBoxRadius = 1 << 16;

// floor(s / d) as (s * m) >> k for every window sum s <= 255 d: with m d = 2^k + e, 0 <= e < d, the error
// s e / (d 2^k) stays below 1 / d once 2^k > 255 d^2, so the floor is exact.
struct Reciprocal {
    std::uint64_t m = 1;
    int k = 0;
};

Reciprocal reciprocalOf(std::uint32_t d)
{
    Reciprocal q;
    while ((std::uint64_t(1) << q.k) <= 255ull * d * d)
        ++q.k;
    q.m = ((std::uint64_t(1) << q.k) + d - 1) / d;
    return q;
}

// Whether every product s * m fits 32 bits, so the loops run on 32-bit lanes.
bool fitsThirtyTwoBits(std::uint32_t d, const Reciprocal& q)
{
    return 255ull * d * q.m < (std::uint64_t(1) << 32);
}

// One horizontal box pass over a line of n pixels (4 bytes each), from `in` to `out`. The sums start over
// offsets -r..r around position 0 with the ends repeated, in O(min(r, n)).
template <typename T>
void horizontalPass(const std::uint8_t* in, std::uint8_t* out, int n, int r, const Reciprocal& q)
{
    std::uint32_t s[4];
    const int inside = std::min(r, n - 1);
    for (int ch = 0; ch < 4; ++ch) {
        s[ch] = std::uint32_t(in[ch]) * std::uint32_t(r + 1);
        for (int i = 1; i <= inside; ++i)
            s[ch] += in[4 * i + ch];
        if (r > n - 1)
            s[ch] += std::uint32_t(in[4 * (n - 1) + ch]) * std::uint32_t(r - (n - 1));
    }
    const T m = T(q.m);
    for (int p = 0; p < n; ++p) {
        const std::uint8_t* add = in + 4 * std::min(p + r + 1, n - 1);
        const std::uint8_t* sub = in + 4 * std::max(p - r, 0);
        for (int ch = 0; ch < 4; ++ch) {
            out[4 * p + ch] = std::uint8_t((T(s[ch]) * m) >> q.k);
            s[ch] += std::uint32_t(add[ch]) - std::uint32_t(sub[ch]);
        }
    }
}

// The four channels of one pixel as lanes, so the 32-bit horizontal pass adds, scales and stores a whole
// pixel at once (GCC and Clang vector extensions; the compiler picks the instructions). The line is widened
// to 32-bit channels first and narrowed after, in plain loops that vectorise on their own.
using Lanes = std::uint32_t __attribute__((vector_size(16)));

void horizontalPass32(const std::uint8_t* in, std::uint8_t* out, int n, int r, const Reciprocal& q,
                      std::vector<std::uint32_t>& wide, std::vector<std::uint32_t>& narrow)
{
    const std::size_t channels = std::size_t(n) * 4;
    for (std::size_t i = 0; i < channels; ++i)
        wide[i] = in[i];
    const auto at = [&](int p) {
        Lanes v;
        std::memcpy(&v, wide.data() + 4 * std::size_t(p), sizeof v);
        return v;
    };
    Lanes s = at(0) * std::uint32_t(r + 1);
    const int inside = std::min(r, n - 1);
    for (int i = 1; i <= inside; ++i)
        s += at(i);
    if (r > n - 1)
        s += at(n - 1) * std::uint32_t(r - (n - 1));
    const std::uint32_t m = std::uint32_t(q.m);
    const auto put = [&](int p) {
        const Lanes v = (s * m) >> q.k;
        std::memcpy(narrow.data() + 4 * std::size_t(p), &v, sizeof v);
    };
    // Three stretches, so the middle one, where neither end is repeated, needs no limits.
    const int firstFull = std::min(r, n), lastFull = std::max(n - r - 1, firstFull);
    int p = 0;
    for (; p < firstFull; ++p) {
        put(p);
        s += at(std::min(p + r + 1, n - 1)) - at(0);
    }
    for (; p < lastFull; ++p) {
        put(p);
        s += at(p + r + 1) - at(p - r);
    }
    for (; p < n; ++p) {
        put(p);
        s += at(n - 1) - at(std::max(p - r, 0));
    }
    for (std::size_t i = 0; i < channels; ++i)
        out[i] = std::uint8_t(narrow[i]);
}

// One vertical box pass over n rows of `rowBytes` bytes, every byte column its own running sum, so the rows
// are read in order.
template <typename T>
void verticalPass(const std::uint8_t* in, std::uint8_t* out, std::size_t rowBytes, int n, int r, const Reciprocal& q,
                  std::vector<std::uint32_t>& sums)
{
    const auto row = [&](int y) { return in + std::size_t(y) * rowBytes; };
    for (std::size_t i = 0; i < rowBytes; ++i)
        sums[i] = std::uint32_t(in[i]) * std::uint32_t(r + 1);
    for (int y = 1; y <= std::min(r, n - 1); ++y)
        for (std::size_t i = 0; i < rowBytes; ++i)
            sums[i] += row(y)[i];
    if (r > n - 1)
        for (std::size_t i = 0; i < rowBytes; ++i)
            sums[i] += std::uint32_t(row(n - 1)[i]) * std::uint32_t(r - (n - 1));
    const T m = T(q.m);
    for (int p = 0; p < n; ++p) {
        const std::uint8_t* add = row(std::min(p + r + 1, n - 1));
        const std::uint8_t* sub = row(std::max(p - r, 0));
        std::uint8_t* o = out + std::size_t(p) * rowBytes;
        std::uint32_t* sum = sums.data();
        for (std::size_t i = 0; i < rowBytes; ++i) {
            o[i] = std::uint8_t((T(sum[i]) * m) >> q.k);
            sum[i] += std::uint32_t(add[i]) - std::uint32_t(sub[i]);
        }
    }
}

// floor(s / d) as the high half of a 16-bit product, shifted further: the bound of reciprocalOf with the
// shift at least 16. Only narrow windows have one; they also keep every window sum below 2^16, so their
// passes run on eight 16-bit lanes.
struct Reciprocal16 {
    std::uint16_t m = 1;
    int shift = 0; // applied after the high half, so the whole shift is 16 + shift
};

std::optional<Reciprocal16> reciprocal16Of(std::uint32_t d)
{
    int k = 16;
    while ((std::uint64_t(1) << k) <= 255ull * d * d)
        ++k;
    const std::uint64_t m = ((std::uint64_t(1) << k) + d - 1) / d;
    if (m > 0xFFFF || 255ull * d > 0xFFFF)
        return std::nullopt;
    return Reciprocal16{std::uint16_t(m), k - 16};
}

__m128i average16(__m128i sums, const Reciprocal16& q)
{
    return _mm_srl_epi16(_mm_mulhi_epu16(sums, _mm_set1_epi16(static_cast<short>(q.m))), _mm_cvtsi32_si128(q.shift));
}

// The pixel at p of two lines as eight 16-bit lanes: line a in the low four, line b in the high four.
__m128i pixelPair(const std::uint8_t* a, const std::uint8_t* b, int p)
{
    std::int32_t wa, wb;
    std::memcpy(&wa, a + 4 * std::size_t(p), 4);
    std::memcpy(&wb, b + 4 * std::size_t(p), 4);
    return _mm_unpacklo_epi8(_mm_unpacklo_epi32(_mm_cvtsi32_si128(wa), _mm_cvtsi32_si128(wb)), _mm_setzero_si128());
}

// The horizontal box pass of two lines of n pixels at once (they may be the same line), as horizontalPass.
void horizontalPass16(const std::uint8_t* inA, const std::uint8_t* inB, std::uint8_t* outA, std::uint8_t* outB, int n,
                      int r, const Reciprocal16& q)
{
    const auto at = [&](int p) { return pixelPair(inA, inB, p); };
    __m128i s = _mm_mullo_epi16(at(0), _mm_set1_epi16(static_cast<short>(r + 1)));
    const int inside = std::min(r, n - 1);
    for (int i = 1; i <= inside; ++i)
        s = _mm_add_epi16(s, at(i));
    if (r > n - 1)
        s = _mm_add_epi16(s, _mm_mullo_epi16(at(n - 1), _mm_set1_epi16(static_cast<short>(r - (n - 1)))));
    const auto put = [&](int p) {
        const __m128i bytes = _mm_packus_epi16(average16(s, q), _mm_setzero_si128());
        const std::int32_t a = _mm_cvtsi128_si32(bytes), b = _mm_cvtsi128_si32(_mm_srli_si128(bytes, 4));
        std::memcpy(outA + 4 * std::size_t(p), &a, 4);
        std::memcpy(outB + 4 * std::size_t(p), &b, 4);
    };
    // The window moves by adding one pixel and taking one away; wrapping in 16 bits is harmless, as the
    // true sum always fits.
    const __m128i first = at(0), last = at(n - 1);
    const int firstFull = std::min(r, n), lastFull = std::max(n - r - 1, firstFull);
    int p = 0;
    for (; p < firstFull; ++p) {
        put(p);
        s = _mm_add_epi16(s, _mm_sub_epi16(at(std::min(p + r + 1, n - 1)), first));
    }
    for (; p < lastFull; ++p) {
        put(p);
        s = _mm_add_epi16(s, _mm_sub_epi16(at(p + r + 1), at(p - r)));
    }
    for (; p < n; ++p) {
        put(p);
        s = _mm_add_epi16(s, _mm_sub_epi16(last, at(std::max(p - r, 0))));
    }
}

// The vertical box pass with 16-bit column sums, sixteen byte columns at a time, as verticalPass.
void verticalPass16(const std::uint8_t* in, std::uint8_t* out, std::size_t rowBytes, int n, int r, const Reciprocal16& q,
                    std::vector<std::uint16_t>& sums)
{
    const auto row = [&](int y) { return in + std::size_t(y) * rowBytes; };
    for (std::size_t i = 0; i < rowBytes; ++i)
        sums[i] = std::uint16_t(in[i] * (r + 1));
    for (int y = 1; y <= std::min(r, n - 1); ++y)
        for (std::size_t i = 0; i < rowBytes; ++i)
            sums[i] = std::uint16_t(sums[i] + row(y)[i]);
    if (r > n - 1)
        for (std::size_t i = 0; i < rowBytes; ++i)
            sums[i] = std::uint16_t(sums[i] + row(n - 1)[i] * (r - (n - 1)));
    const std::size_t blocks = rowBytes / 16 * 16;
    const __m128i zero = _mm_setzero_si128();
    for (int p = 0; p < n; ++p) {
        const std::uint8_t* add = row(std::min(p + r + 1, n - 1));
        const std::uint8_t* sub = row(std::max(p - r, 0));
        std::uint8_t* o = out + std::size_t(p) * rowBytes;
        std::uint16_t* sum = sums.data();
        std::size_t i = 0;
        for (; i < blocks; i += 16) {
            __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sum + i));
            __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sum + i + 8));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i), _mm_packus_epi16(average16(lo, q), average16(hi, q)));
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(add + i));
            const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sub + i));
            lo = _mm_add_epi16(lo, _mm_sub_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(s, zero)));
            hi = _mm_add_epi16(hi, _mm_sub_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(s, zero)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(sum + i), lo);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(sum + i + 8), hi);
        }
        for (; i < rowBytes; ++i) {
            o[i] = std::uint8_t((std::uint32_t(sum[i]) * q.m >> 16) >> q.shift);
            sum[i] = std::uint16_t(sum[i] + add[i] - sub[i]);
        }
    }
}

// The three rounds on 16-bit lanes: a and b are the packed picture and a scratch copy; returns the one
// holding the result.
std::uint8_t* boxRounds16(std::uint8_t* a, std::uint8_t* b, int w, int h, int r, const Reciprocal16& q)
{
    const std::size_t rowBytes = std::size_t(w) * 4;
    std::vector<std::uint16_t> sums(rowBytes);
    for (int round = 0; round < kBoxRounds; ++round) {
        if (w >= 2) {
            for (int y = 0; y < h; y += 2) {
                const int y2 = std::min(y + 1, h - 1);
                horizontalPass16(a + std::size_t(y) * rowBytes, a + std::size_t(y2) * rowBytes, b + std::size_t(y) * rowBytes,
                                 b + std::size_t(y2) * rowBytes, w, r, q);
            }
            std::swap(a, b);
        }
        if (h >= 2) {
            verticalPass16(a, b, rowBytes, h, r, q, sums);
            std::swap(a, b);
        }
    }
    return a;
}

template <typename T>
void boxRounds(std::vector<std::uint8_t>& a, std::vector<std::uint8_t>& b, int w, int h, int r, const Reciprocal& q)
{
    const std::size_t rowBytes = std::size_t(w) * 4;
    std::vector<std::uint32_t> sums(rowBytes), wide, narrow;
    if constexpr (std::is_same_v<T, std::uint32_t>) {
        wide.resize(rowBytes);
        narrow.resize(rowBytes);
    }
    for (int round = 0; round < kBoxRounds; ++round) {
        if (w >= 2) {
            for (int y = 0; y < h; ++y) {
                const std::uint8_t* in = a.data() + std::size_t(y) * rowBytes;
                std::uint8_t* out = b.data() + std::size_t(y) * rowBytes;
                if constexpr (std::is_same_v<T, std::uint32_t>)
                    horizontalPass32(in, out, w, r, q, wide, narrow);
                else
                    horizontalPass<T>(in, out, w, r, q);
            }
            a.swap(b);
        }
        if (h >= 2) {
            verticalPass<T>(a.data(), b.data(), rowBytes, h, r, q, sums);
            a.swap(b);
        }
    }
}

} // namespace

int boxRadiusFor(double radius)
{
    const double r = std::round(radius * kBoxPerRadius);
    return r >= 1.0 ? (r <= double(kMaxBoxRadius) ? int(r) : kMaxBoxRadius) : 1;
}

void blurImage(pelorin::Image& picture, double radius)
{
    if (!(radius >= 0.5) || !picture.isValid())
        return;
    if (picture.getFormat() != pelorin::Image::ARGB)
        picture = picture.convertedToFormat(pelorin::Image::ARGB);
    const int w = picture.getWidth(), h = picture.getHeight();
    if (w <= 0 || h <= 0 || (w < 2 && h < 2))
        return;
    const int r = boxRadiusFor(radius);
    const pelorin::BitmapData d = picture.getBitmapDataForWriting();
    const std::size_t rowBytes = std::size_t(w) * 4;
    const std::uint32_t window = 2u * std::uint32_t(r) + 1u;
    if (const std::optional<Reciprocal16> q16 = reciprocal16Of(window)) {
        // A picture stored as packed rows is worked on in place, with one scratch copy.
        const bool packed = std::size_t(d.lineStride) == rowBytes && d.pixelStride == 4;
        const std::size_t bytes = rowBytes * std::size_t(h);
        const auto scratch = std::make_unique_for_overwrite<std::uint8_t[]>(packed ? bytes : 2 * bytes);
        std::uint8_t* const a = packed ? d.data : scratch.get() + bytes;
        if (!packed)
            for (int y = 0; y < h; ++y)
                std::memcpy(a + std::size_t(y) * rowBytes, d.getLinePointer(y), rowBytes);
        const std::uint8_t* result = boxRounds16(a, scratch.get(), w, h, r, *q16);
        if (result != d.data)
            for (int y = 0; y < h; ++y)
                std::memcpy(d.getLinePointer(y), result + std::size_t(y) * rowBytes, rowBytes);
        return;
    }
    // The picture as packed rows; every pass reads one copy and writes the other.
    std::vector<std::uint8_t> a(rowBytes * std::size_t(h)), b(a.size());
    for (int y = 0; y < h; ++y)
        std::memcpy(a.data() + std::size_t(y) * rowBytes, d.getLinePointer(y), rowBytes);
    const Reciprocal q = reciprocalOf(window);
    if (fitsThirtyTwoBits(window, q))
        boxRounds<std::uint32_t>(a, b, w, h, r, q);
    else
        boxRounds<std::uint64_t>(a, b, w, h, r, q);
    for (int y = 0; y < h; ++y)
        std::memcpy(d.getLinePointer(y), a.data() + std::size_t(y) * rowBytes, rowBytes);
}

void sharpenImage(const pelorin::Image& picture, double amount)
{
    if (!picture.isValid() || picture.getFormat() != pelorin::Image::ARGB || picture.getWidth() <= 0
        || picture.getHeight() <= 0)
        return;
    // Held far outside the catalogue's 0..200 so that huge stored values stay finite floats and a zero
    // difference stays zero.
    constexpr double kAmountBound = 1e30;
    const float a = static_cast<float>(std::clamp(amount / 100.0, -kAmountBound, kAmountBound));
    pelorin::Image blurred = picture.createCopy();
    // 1.5 gives the narrowest box, r = 1.
    blurImage(blurred, 1.5);
    const pelorin::BitmapData d = picture.getBitmapDataForWriting();
    const pelorin::BitmapData s = blurred.getBitmapData();
    for (int y = 0; y < d.height; ++y) {
        std::uint8_t* p = d.getLinePointer(y);
        const std::uint8_t* q = s.getLinePointer(y);
        for (int x = 0; x < d.width; ++x, p += 4, q += 4) {
            const std::uint32_t c = pelorin::loadWord(p), bl = pelorin::loadWord(q);
            const std::uint32_t alpha = c >> 24;
            std::uint32_t out = alpha << 24;
            for (int shift = 0; shift < 24; shift += 8) {
                const float v = float((c >> shift) & 0xFF);
                const float sharp = std::round(v + a * (v - float((bl >> shift) & 0xFF)));
                const std::uint32_t byte = sharp > 0.0f ? (sharp < float(alpha) ? std::uint32_t(sharp) : alpha) : 0u;
                out |= byte << shift;
            }
            pelorin::storeWord(p, out);
        }
    }
}

} // namespace lirvo
