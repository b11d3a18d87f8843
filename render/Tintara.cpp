#include "render/Tintara.h"

#include "render/Curves.h"

#include "render/WideInstructions.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include <immintrin.h>

namespace lirvo {

namespace {

std::array<float, 3> tintVector(double amount, double hue)
{
    if (!(amount > 0.0))
        return {0.0f, 0.0f, 0.0f};
    const std::array<float, 3> direction = wheelHueVector(hue);
    const float scale = static_cast<float>(amount / 100.0 * 0.3);
    return {scale * direction[0], scale * direction[1], scale * direction[2]};
}

} // namespace

std::array<double, 3> whiteBalanceGains(double temperature, double tint)
{
    return {1.0 + 0.25 * temperature + 0.05 * tint, 1.0 - 0.2 * tint, 1.0 - 0.25 * temperature + 0.05 * tint};
}

TintaraParams tintaraParamsAt(const Effect& effect, std::int64_t frame)
{
    const auto p = [&](std::size_t k) { return effectParamAt(effect, k, frame); };
    TintaraParams t;
    t.exposure = p(0);
    t.contrast = p(1) / 100.0;
    t.highlights = p(2) / 100.0;
    t.shadows = p(3) / 100.0;
    t.temperature = p(4) / 100.0;
    t.tint = p(5) / 100.0;
    t.saturation = p(6) / 100.0;
    t.vibrance = p(7) / 100.0;
    t.whites = p(8) / 100.0;
    t.blacks = p(9) / 100.0;
    t.faded = p(10) / 100.0;
    t.shadowTint = tintVector(p(12), p(11));
    t.highlightTint = tintVector(p(14), p(13));
    t.hslHue = static_cast<float>(p(15));
    t.hslRange = static_cast<float>(p(16));
    t.hslSoftness = static_cast<float>(p(17));
    t.hslHueShift = static_cast<float>(p(18));
    t.hslSaturation = static_cast<float>(p(19) / 100.0);
    t.hslLuminance = static_cast<float>(p(20) / 100.0);
    const std::array<double, 3> gains = whiteBalanceGains(t.temperature, t.tint);
    for (std::size_t c = 0; c < 3; ++c)
        t.gain[c] = static_cast<float>(gains[c]);
    return t;
}

namespace {

// What applySecondary needs of the parameters, read once per call.
struct SecondaryConstants {
    bool tinted;
    bool hsl;
    float shadow[3];
    float highlight[3];
    double hue, range, invSoftness, shift, saturation, luminance;
    bool soft;
};

SecondaryConstants secondaryConstants(const TintaraParams& t)
{
    SecondaryConstants k{};
    for (std::size_t c = 0; c < 3; ++c) {
        k.tinted = k.tinted || t.shadowTint[c] != 0.0f || t.highlightTint[c] != 0.0f;
        k.shadow[c] = t.shadowTint[c];
        k.highlight[c] = t.highlightTint[c];
    }
    k.hsl = t.hslRange > 0.0f && (t.hslHueShift != 0.0f || t.hslSaturation != 0.0f || t.hslLuminance != 0.0f);
    k.hue = t.hslHue;
    k.range = t.hslRange;
    k.soft = t.hslSoftness > 0.0f;
    k.invSoftness = k.soft ? 1.0 / double(t.hslSoftness) : 0.0;
    k.shift = t.hslHueShift;
    k.saturation = t.hslSaturation;
    k.luminance = double(t.hslLuminance) * 0.6;
    return k;
}

} // namespace

// Vectors wider than the baseline registers are passed between the inlined helpers below, which the
// compiler reports as a calling-convention change at the end of the file; no such call leaves this file.
#pragma GCC diagnostic ignored "-Wpsabi"

// Two lanes of SSE2: single pixels (the second lane a copy) and rows on processors without AVX2.
#define SECONDARY_TARGET
namespace secondary_baseline {
namespace {

constexpr std::size_t W = 2;
typedef float F __attribute__((vector_size(4 * W)));
typedef double D __attribute__((vector_size(8 * W)));
typedef std::int64_t DMask __attribute__((vector_size(8 * W)));

// The instructions' own operand orders: each gives its second operand when one is NaN.
[[gnu::always_inline]] inline D minOf(D x, D y) { return D(_mm_min_pd(__m128d(x), __m128d(y))); }
[[gnu::always_inline]] inline D maxOf(D x, D y) { return D(_mm_max_pd(__m128d(x), __m128d(y))); }

// SSE2 has no rounding instruction: below 2^52, adding and taking away 2^52 (with the value's sign) rounds
// to an integer, corrected by one where it went up; from 2^52 on, and for NaN and infinity, the value is
// its own floor.
[[gnu::always_inline]] inline D floorLanes(D x)
{
    const DMask sign = DMask{} + std::numeric_limits<std::int64_t>::min();
    const D big = D{} + 4503599627370496.0;
    const D magnitude = reinterpret_cast<D>(reinterpret_cast<DMask>(x) & ~sign);
    const D shift = reinterpret_cast<D>(reinterpret_cast<DMask>(big) | (reinterpret_cast<DMask>(x) & sign));
    D rounded = (x + shift) - shift;
    rounded = rounded > x ? rounded - 1.0 : rounded;
    return magnitude < big ? rounded : x;
}

[[gnu::always_inline]] inline D toDouble(F x) { return __builtin_convertvector(x, D); }
[[gnu::always_inline]] inline F toFloat(D x) { return __builtin_convertvector(x, F); }

#include "render/SecondaryLanes.inc"

} // namespace
} // namespace secondary_baseline
#undef SECONDARY_TARGET

// Four lanes of AVX2 for rows.
#define SECONDARY_TARGET [[gnu::target("avx2")]]
namespace secondary_wide {
namespace {

constexpr std::size_t W = 4;
typedef float F __attribute__((vector_size(4 * W)));
typedef double D __attribute__((vector_size(8 * W)));
typedef std::int64_t DMask __attribute__((vector_size(8 * W)));

[[gnu::always_inline]] SECONDARY_TARGET inline D minOf(D x, D y) { return D(_mm256_min_pd(__m256d(x), __m256d(y))); }
[[gnu::always_inline]] SECONDARY_TARGET inline D maxOf(D x, D y) { return D(_mm256_max_pd(__m256d(x), __m256d(y))); }
[[gnu::always_inline]] SECONDARY_TARGET inline D floorLanes(D x)
{
    return D(_mm256_round_pd(__m256d(x), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
}

// The generic conversions split into halves here; these are one instruction each.
[[gnu::always_inline]] SECONDARY_TARGET inline D toDouble(F x) { return D(_mm256_cvtps_pd(__m128(x))); }
[[gnu::always_inline]] SECONDARY_TARGET inline F toFloat(D x) { return F(_mm256_cvtpd_ps(__m256d(x))); }

#include "render/SecondaryLanes.inc"

} // namespace
} // namespace secondary_wide
#undef SECONDARY_TARGET

// Eight lanes of AVX-512 for rows where the processor has it. The zero-masking forms with a full mask are
// the plain instructions; the plain intrinsics start from an undefined vector, which this compiler reports
// as maybe uninitialised.
#define SECONDARY_TARGET [[gnu::target("avx512f")]]
namespace secondary_widest {
namespace {

constexpr std::size_t W = 8;
typedef float F __attribute__((vector_size(4 * W)));
typedef double D __attribute__((vector_size(8 * W)));
typedef std::int64_t DMask __attribute__((vector_size(8 * W)));

constexpr __mmask8 kAll = 0xFF;

[[gnu::always_inline]] SECONDARY_TARGET inline D minOf(D x, D y) { return D(_mm512_maskz_min_pd(kAll, __m512d(x), __m512d(y))); }
[[gnu::always_inline]] SECONDARY_TARGET inline D maxOf(D x, D y) { return D(_mm512_maskz_max_pd(kAll, __m512d(x), __m512d(y))); }
[[gnu::always_inline]] SECONDARY_TARGET inline D floorLanes(D x)
{
    return D(_mm512_maskz_roundscale_pd(kAll, __m512d(x), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC));
}
[[gnu::always_inline]] SECONDARY_TARGET inline D toDouble(F x) { return D(_mm512_maskz_cvtps_pd(kAll, __m256(x))); }
[[gnu::always_inline]] SECONDARY_TARGET inline F toFloat(D x) { return F(_mm512_maskz_cvtpd_ps(kAll, __m512d(x))); }

#include "render/SecondaryLanes.inc"

} // namespace
} // namespace secondary_widest
#undef SECONDARY_TARGET

void TintaraParams::applySecondary(float& r, float& g, float& b) const
{
    using namespace secondary_baseline;
    const SecondaryConstants k = secondaryConstants(*this);
    F vr{r, r}, vg{g, g}, vb{b, b};
    secondaryLanes(k, vr, vg, vb);
    r = vr[0];
    g = vg[0];
    b = vb[0];
}

namespace detail {

void applySecondaryLanes(const TintaraParams& t, int lanes, float* red, float* green, float* blue, std::size_t count)
{
    const SecondaryConstants k = secondaryConstants(t);
    if (!k.tinted && !k.hsl)
        return;
    static const bool avx2 = __builtin_cpu_supports("avx2");
    static const bool avx512 = __builtin_cpu_supports("avx512f");
    if (lanes >= 8 && avx512)
        secondary_widest::secondaryRow(k, red, green, blue, count);
    else if (lanes >= 4 && avx2)
        secondary_wide::secondaryRow(k, red, green, blue, count);
    else
        secondary_baseline::secondaryRow(k, red, green, blue, count);
}

} // namespace detail

void TintaraParams::applySecondary(float* red, float* green, float* blue, std::size_t count) const
{
    detail::applySecondaryLanes(*this, useWideEffectInstructions() ? 8 : 2, red, green, blue, count);
}

} // namespace lirvo
