#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace lirvo {

// A channel value to its stored byte: halves away from zero, NaN to 0, limited to 0..255 before
// converting. The fraction v - floor(v) is exact, so halves are judged exactly without a library call.
// Written as selects so that loops over rows of channels vectorise.
inline std::uint32_t roundToByte(float v)
{
    const float held = v > 0.0f ? (v < 255.0f ? v : 255.0f) : 0.0f;
    const std::int32_t whole = static_cast<std::int32_t>(held);
    return static_cast<std::uint32_t>(whole + (held - float(whole) >= 0.5f ? 1 : 0));
}

// roundToByte on four lanes, bit for bit: max and min take their second operand when the first is NaN, and
// the halves are judged on the same exact fraction.
inline __m128i roundToBytes(__m128 v)
{
    const __m128 held = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(255.0f));
    const __m128i whole = _mm_cvttps_epi32(held);
    const __m128 up = _mm_cmpge_ps(_mm_sub_ps(held, _mm_cvtepi32_ps(whole)), _mm_set1_ps(0.5f));
    return _mm_sub_epi32(whole, _mm_castps_si128(up));
}

// Four words 0xAARRGGBB from channels 0..255 in 32-bit lanes, each colour held to its alpha; where
// `unchanged` is set the word stays as `before`. (The 16-bit minimum serves, as every lane is below 2^16.)
inline __m128i packWords(__m128i a, __m128i r, __m128i g, __m128i b, __m128i unchanged, __m128i before)
{
    const __m128i out = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(a, 24), _mm_slli_epi32(_mm_min_epi16(r, a), 16)),
                                     _mm_or_si128(_mm_slli_epi32(_mm_min_epi16(g, a), 8), _mm_min_epi16(b, a)));
    return _mm_or_si128(_mm_and_si128(unchanged, before), _mm_andnot_si128(unchanged, out));
}

} // namespace lirvo
