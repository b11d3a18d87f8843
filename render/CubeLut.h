#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <emmintrin.h>

namespace lirvo {

// A 3-D colour table read from a .cube file. Made once by the parser, then shared read-only.
struct CubeLut {
    std::int32_t size = 0; // entries per axis, 2..256
    // size^3 entries of r, g, b; red index fastest, then green, then blue.
    std::vector<float> data;
    std::array<float, 3> domainMin{0.0f, 0.0f, 0.0f};
    std::array<float, 3> domainMax{1.0f, 1.0f, 1.0f};
    // 1 / max(domainMax - domainMin, 0.000001) per axis, kept with the domain by the parser so that a
    // lookup multiplies instead of dividing.
    std::array<float, 3> domainScale{1.0f, 1.0f, 1.0f};
    std::string title;

    // Trilinear lookup; inputs outside the domain clamp to its edges, NaN to its minimum.
    std::array<float, 3> sample(float r, float g, float b) const;
};

// Inline because the CPU chain calls it once per pixel.
inline std::array<float, 3> CubeLut::sample(float r, float g, float b) const
{
    const std::int32_t n = size;
    if (n < 2 || data.size() < std::size_t(n) * n * n * 3)
        return {r, g, b};
    // The three axes side by side. maxps gives its second operand for NaN, so NaN reads as 0.
    const __m128 unit = _mm_mul_ps(_mm_sub_ps(_mm_setr_ps(r, g, b, 0.0f),
                                              _mm_setr_ps(domainMin[0], domainMin[1], domainMin[2], 0.0f)),
                                   _mm_setr_ps(domainScale[0], domainScale[1], domainScale[2], 0.0f));
    const __m128 f = _mm_mul_ps(_mm_min_ps(_mm_max_ps(unit, _mm_setzero_ps()), _mm_set1_ps(1.0f)),
                                _mm_set1_ps(static_cast<float>(n - 1)));
    // The lower index stops at N - 2, so the upper one is always the next entry.
    const __m128i i = _mm_cvttps_epi32(_mm_min_ps(f, _mm_set1_ps(static_cast<float>(n - 2))));
    const __m128 t = _mm_sub_ps(f, _mm_cvtepi32_ps(i));
    alignas(16) std::int32_t index[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(index), i);
    // Entry steps along red, green and blue: the eight corners sit at fixed offsets from the first.
    const std::size_t step[3] = {3, 3 * std::size_t(n), 3 * std::size_t(n) * std::size_t(n)};
    const std::size_t first = std::size_t(index[0]) * step[0] + std::size_t(index[1]) * step[1]
                              + std::size_t(index[2]) * step[2];
    // Each corner's three channels are read as four lanes at once. The lower blue slice reads one float past
    // its entry, which never passes the table's end; the upper slice reads from one float before, which never
    // precedes its start, and its sum moves down a lane once. The eight weights are ready before the entries
    // arrive, so what follows the loads is one product and three sums deep.
    const float* lower = data.data() + first;
    const float* upper = lower + step[2] - 1;
    const __m128 s = _mm_sub_ps(_mm_set1_ps(1.0f), t);
    // (1 - tr, tr, 1 - tr, tr) x (1 - tg, 1 - tg, tg, tg): the four weights within a blue slice.
    const __m128 st = _mm_unpacklo_ps(s, t); // 1 - tr, tr, 1 - tg, tg
    const __m128 planar =
        _mm_mul_ps(_mm_shuffle_ps(st, st, _MM_SHUFFLE(1, 0, 1, 0)), _mm_shuffle_ps(st, st, _MM_SHUFFLE(3, 3, 2, 2)));
    const __m128 wLower = _mm_mul_ps(planar, _mm_shuffle_ps(s, s, _MM_SHUFFLE(2, 2, 2, 2)));
    const __m128 wUpper = _mm_mul_ps(planar, _mm_shuffle_ps(t, t, _MM_SHUFFLE(2, 2, 2, 2)));
    const auto slice = [&](const float* p, __m128 w) {
        const __m128 w0 = _mm_shuffle_ps(w, w, _MM_SHUFFLE(0, 0, 0, 0));
        const __m128 w1 = _mm_shuffle_ps(w, w, _MM_SHUFFLE(1, 1, 1, 1));
        const __m128 w2 = _mm_shuffle_ps(w, w, _MM_SHUFFLE(2, 2, 2, 2));
        const __m128 w3 = _mm_shuffle_ps(w, w, _MM_SHUFFLE(3, 3, 3, 3));
        const __m128 front = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(p), w0), _mm_mul_ps(_mm_loadu_ps(p + step[0]), w1));
        const __m128 back = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(p + step[1]), w2),
                                       _mm_mul_ps(_mm_loadu_ps(p + step[1] + step[0]), w3));
        return _mm_add_ps(front, back);
    };
    __m128 high = slice(upper, wUpper);
    high = _mm_shuffle_ps(high, high, _MM_SHUFFLE(0, 3, 2, 1));
    alignas(16) float out[4];
    _mm_store_ps(out, _mm_add_ps(slice(lower, wLower), high));
    return {out[0], out[1], out[2]};
}

// The table of a .cube text, or null with the reason (translated) in `error` when it is given. A NUL byte
// makes it no text: the parse stops at its line.
std::shared_ptr<const CubeLut> parseCubeLut(std::string_view text, std::string* error = nullptr);

// The table of the file at the UTF-8 path, from a process-wide cache while the file's time and size are
// unchanged. Safe from any thread.
std::shared_ptr<const CubeLut> loadCubeLut(const std::string& path, std::string* error = nullptr);

// loadCubeLut for a caller that must not wait on a file (a paint): ready with the table or the reason when
// the cache, the file's status, the whole of a file up to 2 MB or the first 64 KiB of a longer one give
// the answer; else not ready, and the file is read whole on a thread of its own (once, however often
// asked, and without opening the file again meanwhile), after which each `whenRead` given meanwhile is
// called on that thread and the answer waits in the cache.
struct CubeLutAnswer {
    bool ready = false;
    std::shared_ptr<const CubeLut> table;
    std::string error;
};
CubeLutAnswer peekCubeLut(const std::string& path, std::function<void()> whenRead);

} // namespace lirvo
