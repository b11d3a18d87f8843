/*
 * Compresses stereo audio in place. The louder channel's level goes through a static curve that
 * yields a gain change in dB, an attack and release recursion smooths it, and the result, turned
 * into a linear factor with the make-up gain, multiplies both channels. Work goes in chunks
 * through a buffer on the stack that holds first the raw and then the smoothed changes. The curve
 * and gain passes run on four or eight samples at once, while the recursion goes sample by sample
 * and gains speed by running two or four compressors side by side. Between calls only envelopeDb
 * is carried on; the settings are converted anew each time.
 */
#include "audio/Compressor.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <immintrin.h>

namespace lirvo::dsp {

namespace {

// Floors that only guard odd settings; the effect's own ranges stay above them.
constexpr double kMinAttackMs = 0.1;
constexpr double kMinReleaseMs = 1.0;
// Below this the detector reads silence, so the logarithm never sees 0.
constexpr float kSilence = 1e-6f;
// 20·log10(1e-6), so the level does not jump where the detector switches to silence.
constexpr float kSilenceDb = -120.0f;

// 20·log10(2) and log2(10)/20: decibels to and from powers of two.
constexpr float kDbPerOctave = 6.0205999132796239f;
constexpr float kOctavesPerDb = 0.16609640474436813f;

// A multiple of 8, so that only the last chunk of a block can leave a tail for the slower paths.
constexpr int kChunk = 256;

// Below this the envelope is 0 dB for every purpose; letting it decay further only makes denormals.
constexpr float kEnvelopeFloor = 1e-12f;

// The static curve's gain change (never a boost) for four samples. The logarithm is a short series good
// to about 1e-7 (1e-6 dB): the library's logarithm and power cost more than the rest of the compressor.
struct Curve {
    // setupOf fills these by position, so a change of order here has to be made there as well.
    // invRatioLess1 is 1 / ratio - 1, which is zero or negative.
    __m128 threshold, knee, halfKnee, twoKnee, negKnee, invRatioLess1, invRatio;
    // False for a knee of 0, where the curved part would divide by twoKnee = 0.
    bool soft;

    __m128 operator()(__m128 l, __m128 r) const
    {
        const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
        // maxps returns its second operand when either one is NaN, hence |l| in second place to
        // match std::max. A NaN in r is passed over; a NaN in l fails the loud test below and
        // reads as silence.
        const __m128 x = _mm_max_ps(_mm_and_ps(r, absMask), _mm_and_ps(l, absMask)); // std::max(|l|, |r|)
        // log2 x: the exponent, plus 2·atanh(t) = ln(m) to t^7 with the mantissa centred on 1.
        const __m128i bits = _mm_castps_si128(x);
        // The biased exponent sits in bits 23 to 30. For a zero this gives -127, which is thrown
        // away by the loud test.
        __m128i exponent = _mm_sub_epi32(_mm_and_si128(_mm_srli_epi32(bits, 23), _mm_set1_epi32(0xFF)),
                                         _mm_set1_epi32(127));
        // The mantissa bits under the exponent of 1.0 give m from 1 up to, but not including, 2.
        __m128 m = _mm_castsi128_ps(
            _mm_or_si128(_mm_and_si128(bits, _mm_set1_epi32(0x007FFFFF)), _mm_set1_epi32(0x3F800000)));
        // Halving m above the square root of 2 and raising the exponent by one keeps m between
        // about 0.707 and 1.414, so t stays within ±0.172 and the short series is enough. For x =
        // 0.75, m = 1.5 with exponent -1 becomes 0.75 with exponent 0.
        const __m128 big = _mm_cmpgt_ps(m, _mm_set1_ps(1.41421356f));
        m = _mm_or_ps(_mm_and_ps(big, _mm_mul_ps(m, _mm_set1_ps(0.5f))), _mm_andnot_ps(big, m));
        exponent = _mm_sub_epi32(exponent, _mm_castps_si128(big)); // a true mask is -1
        const __m128 one = _mm_set1_ps(1.0f);
        // Continuing with m = 0.75: t = -0.1429, ln = -0.2877, log2 = -0.4150 and the level is
        // -2.50 dB.
        const __m128 t = _mm_div_ps(_mm_sub_ps(m, one), _mm_add_ps(m, one));
        const __m128 t2 = _mm_mul_ps(t, t);
        __m128 series = _mm_add_ps(_mm_set1_ps(1.0f / 5), _mm_mul_ps(t2, _mm_set1_ps(1.0f / 7)));
        series = _mm_add_ps(_mm_set1_ps(1.0f / 3), _mm_mul_ps(t2, series));
        series = _mm_add_ps(one, _mm_mul_ps(t2, series));
        const __m128 ln = _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(2.0f), t), series);
        const __m128 log2x =
            _mm_add_ps(_mm_cvtepi32_ps(exponent), _mm_mul_ps(ln, _mm_set1_ps(1.4426950408889634f)));
        const __m128 loud = _mm_cmpgt_ps(x, _mm_set1_ps(kSilence));
        const __m128 level = _mm_or_ps(_mm_and_ps(loud, _mm_mul_ps(_mm_set1_ps(kDbPerOctave), log2x)),
                                       _mm_andnot_ps(loud, _mm_set1_ps(kSilenceDb)));
        // The knee.
        const __m128 d = _mm_sub_ps(level, threshold);
        // Above the threshold the level rises by 1 / ratio dB per dB. With threshold -20, ratio 4
        // and level -8, d is 12 and the output -17, a change of -9 dB.
        const __m128 linear = _mm_add_ps(threshold, _mm_mul_ps(d, invRatio));
        __m128 below, out;
        if (soft) {
            // Strictly below the knee; its lower edge, d = -knee / 2, belongs to the knee, where
            // the added curve is 0.
            below = _mm_cmplt_ps(_mm_mul_ps(_mm_set1_ps(2.0f), d), negKnee);
            const __m128 inKnee = _mm_cmple_ps(_mm_mul_ps(_mm_set1_ps(2.0f), _mm_and_ps(d, absMask)), knee);
            const __m128 dk = _mm_add_ps(d, halfKnee);
            // The parabola meets both straight parts. With ratio 4 and a 6 dB knee it adds -0.75 ·
            // 3² / 12 = -0.56 dB at the threshold and -0.75 · 6² / 12 = -2.25 dB at d = 3, just
            // what the straight line gives there.
            const __m128 curved =
                _mm_add_ps(level, _mm_div_ps(_mm_mul_ps(_mm_mul_ps(invRatioLess1, dk), dk), twoKnee));
            out = _mm_or_ps(_mm_and_ps(inKnee, curved), _mm_andnot_ps(inKnee, linear));
        } else {
            below = _mm_cmplt_ps(d, _mm_setzero_ps());
            out = linear;
        }
        // Below the curve the output is the level itself, so the difference is exactly 0 and quiet
        // samples get no rounding noise.
        out = _mm_or_ps(_mm_and_ps(below, level), _mm_andnot_ps(below, out));
        const __m128 change = _mm_sub_ps(out, level);
        return _mm_and_ps(_mm_cmple_ps(change, _mm_setzero_ps()), change); // NaN reads 0 too
    }
};

// The linear gain of four envelopes in dB, times the make-up: 2^v for v clamped to ±126, relative error
// about 1e-7; the floor is made from truncation, exact because v is within ±126.
__m128 gainOf(__m128 envDb, __m128 makeup)
{
    __m128 v = _mm_mul_ps(envDb, _mm_set1_ps(kOctavesPerDb));
    // The comparison is false for NaN, so a NaN lands on -126 as well. The clamp keeps the
    // exponent built below between 1 and 253, that of a normal float.
    const __m128 above = _mm_cmpgt_ps(v, _mm_set1_ps(-126.0f));
    const __m128 capped = _mm_min_ps(v, _mm_set1_ps(126.0f));
    v = _mm_or_ps(_mm_and_ps(above, capped), _mm_andnot_ps(above, _mm_set1_ps(-126.0f)));
    __m128i wholeInt = _mm_cvttps_epi32(v);
    // Truncation rounds towards zero, which is one too high for negative fractions: -1.5 gives -1,
    // the mask adds -1, and the floor is -2. The remainder is thus from 0 up to 1.
    wholeInt = _mm_add_epi32(wholeInt, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(wholeInt), v)));
    const __m128 whole = _mm_cvtepi32_ps(wholeInt);
    // 2 to the power of the remainder is e^y; the lines below sum its series up to y^7 from the
    // innermost term outwards.
    const __m128 y = _mm_mul_ps(_mm_sub_ps(v, whole), _mm_set1_ps(0.6931471805599453f));
    __m128 e = _mm_add_ps(_mm_set1_ps(1.0f / 720), _mm_mul_ps(y, _mm_set1_ps(1.0f / 5040)));
    e = _mm_add_ps(_mm_set1_ps(1.0f / 120), _mm_mul_ps(y, e));
    e = _mm_add_ps(_mm_set1_ps(1.0f / 24), _mm_mul_ps(y, e));
    e = _mm_add_ps(_mm_set1_ps(1.0f / 6), _mm_mul_ps(y, e));
    e = _mm_add_ps(_mm_set1_ps(0.5f), _mm_mul_ps(y, e));
    e = _mm_add_ps(_mm_set1_ps(1.0f), _mm_mul_ps(y, e));
    e = _mm_add_ps(_mm_set1_ps(1.0f), _mm_mul_ps(y, e));
    // Writes whole + 127 into the exponent bits, which is 2^whole. For -12 dB, v = -1.993, whole =
    // -2 and the remainder 0.0068: 1.0048 · 0.25 = 0.2512.
    const __m128 scale = _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(wholeInt, _mm_set1_epi32(127)), 23));
    return _mm_mul_ps(_mm_mul_ps(e, scale), makeup);
}

// `Curve` and `gainOf` eight samples at a time where the processor has AVX2, operation for operation, so
// the results are the same bits.
struct CurveAvx2 {
    // Plain floats, so that filling a Setup needs no AVX2 instruction and works on each processor;
    // the wide vectors are made inside the call.
    float threshold, knee, invRatio;

    // Any change in Curve has to be repeated here. Even with AVX2, the last samples of a block go
    // through Curve, so a difference would show up between neighbouring samples.
    __attribute__((target("avx2"))) __m256 operator()(__m256 l, __m256 r) const
    {
        const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
        const __m256 x = _mm256_max_ps(_mm256_and_ps(r, absMask), _mm256_and_ps(l, absMask));
        const __m256i bits = _mm256_castps_si256(x);
        __m256i exponent = _mm256_sub_epi32(_mm256_and_si256(_mm256_srli_epi32(bits, 23), _mm256_set1_epi32(0xFF)),
                                            _mm256_set1_epi32(127));
        __m256 m = _mm256_castsi256_ps(
            _mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi32(0x007FFFFF)), _mm256_set1_epi32(0x3F800000)));
        const __m256 big = _mm256_cmp_ps(m, _mm256_set1_ps(1.41421356f), _CMP_GT_OQ);
        m = _mm256_or_ps(_mm256_and_ps(big, _mm256_mul_ps(m, _mm256_set1_ps(0.5f))), _mm256_andnot_ps(big, m));
        exponent = _mm256_sub_epi32(exponent, _mm256_castps_si256(big));
        const __m256 one = _mm256_set1_ps(1.0f);
        const __m256 t = _mm256_div_ps(_mm256_sub_ps(m, one), _mm256_add_ps(m, one));
        const __m256 t2 = _mm256_mul_ps(t, t);
        __m256 series = _mm256_add_ps(_mm256_set1_ps(1.0f / 5), _mm256_mul_ps(t2, _mm256_set1_ps(1.0f / 7)));
        series = _mm256_add_ps(_mm256_set1_ps(1.0f / 3), _mm256_mul_ps(t2, series));
        series = _mm256_add_ps(one, _mm256_mul_ps(t2, series));
        const __m256 ln = _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(2.0f), t), series);
        const __m256 log2x =
            _mm256_add_ps(_mm256_cvtepi32_ps(exponent), _mm256_mul_ps(ln, _mm256_set1_ps(1.4426950408889634f)));
        const __m256 loud = _mm256_cmp_ps(x, _mm256_set1_ps(kSilence), _CMP_GT_OQ);
        const __m256 level = _mm256_or_ps(_mm256_and_ps(loud, _mm256_mul_ps(_mm256_set1_ps(kDbPerOctave), log2x)),
                                          _mm256_andnot_ps(loud, _mm256_set1_ps(kSilenceDb)));
        const __m256 vThreshold = _mm256_set1_ps(threshold), vKnee = _mm256_set1_ps(knee);
        const __m256 d = _mm256_sub_ps(level, vThreshold);
        const __m256 linear = _mm256_add_ps(vThreshold, _mm256_mul_ps(d, _mm256_set1_ps(invRatio)));
        __m256 below, out;
        // The same condition that sets Curve::soft in setupOf.
        if (knee > 0) {
            below = _mm256_cmp_ps(_mm256_mul_ps(_mm256_set1_ps(2.0f), d), _mm256_set1_ps(-knee), _CMP_LT_OQ);
            const __m256 inKnee =
                _mm256_cmp_ps(_mm256_mul_ps(_mm256_set1_ps(2.0f), _mm256_and_ps(d, absMask)), vKnee, _CMP_LE_OQ);
            const __m256 dk = _mm256_add_ps(d, _mm256_set1_ps(knee / 2));
            const __m256 curved = _mm256_add_ps(
                level, _mm256_div_ps(_mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(invRatio - 1), dk), dk),
                                     _mm256_set1_ps(2 * knee)));
            out = _mm256_or_ps(_mm256_and_ps(inKnee, curved), _mm256_andnot_ps(inKnee, linear));
        } else {
            below = _mm256_cmp_ps(d, _mm256_setzero_ps(), _CMP_LT_OQ);
            out = linear;
        }
        out = _mm256_or_ps(_mm256_and_ps(below, level), _mm256_andnot_ps(below, out));
        const __m256 change = _mm256_sub_ps(out, level);
        return _mm256_and_ps(_mm256_cmp_ps(change, _mm256_setzero_ps(), _CMP_LE_OQ), change);
    }
};

// The target is avx2 without fma on purpose of equality: a fused multiply and add rounds once
// instead of twice, and the results would no longer match gainOf bit for bit.
__attribute__((target("avx2"))) __m256 gainOfAvx2(__m256 envDb, __m256 makeup)
{
    __m256 v = _mm256_mul_ps(envDb, _mm256_set1_ps(kOctavesPerDb));
    const __m256 above = _mm256_cmp_ps(v, _mm256_set1_ps(-126.0f), _CMP_GT_OQ);
    const __m256 capped = _mm256_min_ps(v, _mm256_set1_ps(126.0f));
    v = _mm256_or_ps(_mm256_and_ps(above, capped), _mm256_andnot_ps(above, _mm256_set1_ps(-126.0f)));
    __m256i wholeInt = _mm256_cvttps_epi32(v);
    wholeInt = _mm256_add_epi32(wholeInt,
                                _mm256_castps_si256(_mm256_cmp_ps(_mm256_cvtepi32_ps(wholeInt), v, _CMP_GT_OQ)));
    const __m256 whole = _mm256_cvtepi32_ps(wholeInt);
    const __m256 y = _mm256_mul_ps(_mm256_sub_ps(v, whole), _mm256_set1_ps(0.6931471805599453f));
    __m256 e = _mm256_add_ps(_mm256_set1_ps(1.0f / 720), _mm256_mul_ps(y, _mm256_set1_ps(1.0f / 5040)));
    e = _mm256_add_ps(_mm256_set1_ps(1.0f / 120), _mm256_mul_ps(y, e));
    e = _mm256_add_ps(_mm256_set1_ps(1.0f / 24), _mm256_mul_ps(y, e));
    e = _mm256_add_ps(_mm256_set1_ps(1.0f / 6), _mm256_mul_ps(y, e));
    e = _mm256_add_ps(_mm256_set1_ps(0.5f), _mm256_mul_ps(y, e));
    e = _mm256_add_ps(_mm256_set1_ps(1.0f), _mm256_mul_ps(y, e));
    e = _mm256_add_ps(_mm256_set1_ps(1.0f), _mm256_mul_ps(y, e));
    const __m256 scale =
        _mm256_castsi256_ps(_mm256_slli_epi32(_mm256_add_epi32(wholeInt, _mm256_set1_epi32(127)), 23));
    return _mm256_mul_ps(_mm256_mul_ps(e, scale), makeup);
}

// The whole eights of `n` samples; returns how many were done.
__attribute__((target("avx2"))) int curvePassAvx2(const CurveAvx2& curve, const float* l, const float* r, int n,
                                                  float* target)
{
    // 13 samples give 8; the caller finishes the other 5. The loads and stores accept any address,
    // since the audio pointers carry no alignment and the target is aligned to 16 bytes, not 32.
    const int whole = n & ~7;
    for (int i = 0; i < whole; i += 8)
        _mm256_storeu_ps(target + i, curve(_mm256_loadu_ps(l + i), _mm256_loadu_ps(r + i)));
    return whole;
}

// Multiplies both channels by the same factor, which keeps the balance between them, and returns
// how many samples it did so that gainPass can go on from there.
__attribute__((target("avx2"))) int gainPassAvx2(const float* envelope, float makeup, float* l, float* r, int n)
{
    const __m256 vMakeup = _mm256_set1_ps(makeup);
    const int whole = n & ~7;
    for (int i = 0; i < whole; i += 8) {
        const __m256 gain = gainOfAvx2(_mm256_loadu_ps(envelope + i), vMakeup);
        _mm256_storeu_ps(l + i, _mm256_mul_ps(_mm256_loadu_ps(l + i), gain));
        _mm256_storeu_ps(r + i, _mm256_mul_ps(_mm256_loadu_ps(r + i), gain));
    }
    return whole;
}

bool hasAvx2()
{
    // The processor is asked once, at the first call; the initialisation of a local static is also
    // guarded between threads.
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
}

// What one block needs of the settings.
struct Setup {
    // Both forms of the curve are filled in every time, because one block may use both: the wide
    // one for the whole eights and this one for the rest.
    Curve curve;
    CurveAvx2 curveAvx2;
    float makeupGain;
    __m128 makeup;
    // Smoothing factors for attack and release, each with its complement to 1, so the recursion
    // needs no subtraction per sample.
    double ca, cr, oneLessA, oneLessR;
};

Setup setupOf(const CompressorSettings& s, double fs)
{
    // Kept in double: at long times 1 − c is a few parts per million, too coarse in single precision.
    const double ca = std::exp(-1.0 / (std::max(s.attack, kMinAttackMs) * 0.001 * fs));
    // After the release time the envelope has covered about 63 % of the way. 100 ms at 48000 Hz
    // are 4800 samples, so cr = exp(-1 / 4800) = 0.99979. The floor keeps a time of 0 from
    // dividing by zero.
    const double cr = std::exp(-1.0 / (std::max(s.release, kMinReleaseMs) * 0.001 * fs));
    const float makeup = static_cast<float>(std::pow(10.0, s.makeup / 20.0));
    const float threshold = static_cast<float>(s.threshold);
    // A negative knee counts as 0, a hard corner.
    const float knee = static_cast<float>(std::max(s.knee, 0.0));
    // Ratios below 1 count as 1, so the curve cannot turn into an expander; a ratio of 4 gives
    // 0.25, and an infinite one gives 0, a limiter.
    const float slope = static_cast<float>(1.0 / std::max(s.ratio, 1.0));
    const float invRatio = std::isnan(slope) ? 1.0f : slope; // a NaN ratio acts as 1
    const Curve curve{_mm_set1_ps(threshold),       _mm_set1_ps(knee),         _mm_set1_ps(knee / 2),
                      _mm_set1_ps(2 * knee),        _mm_set1_ps(-knee),        _mm_set1_ps(invRatio - 1),
                      _mm_set1_ps(invRatio),        knee > 0};
    return {curve, {threshold, knee, invRatio}, makeup, _mm_set1_ps(makeup), ca, cr, 1 - ca, 1 - cr};
}

// The gain changes the curve asks for, into `target` (room for n rounded up to 4).
void curvePass(const Setup& u, const float* l, const float* r, int n, float* target)
{
    const Curve& curve = u.curve;
    // The number of samples already done is a multiple of 8, so the loop below has at most one
    // group of four left. With n = 15: eight wide, four here, three in the tail.
    const int done = hasAvx2() ? curvePassAvx2(u.curveAvx2, l, r, n, target) : 0;
    const int whole = n & ~3;
    // The store needs `target` aligned to 16 bytes, while l and r may lie anywhere.
    for (int i = done; i < whole; i += 4)
        _mm_store_ps(target + i, curve(_mm_loadu_ps(l + i), _mm_loadu_ps(r + i)));
    if (whole < n) {
        // The tail is copied into zeroed arrays so that nothing past the end of l and r is read.
        // The store still writes four values, up to three beyond n, which is what the 4 extra
        // floats in the callers' buffers are for.
        alignas(16) float tl[4] = {}, tr[4] = {};
        std::copy(l + whole, l + n, tl);
        std::copy(r + whole, r + n, tr);
        _mm_store_ps(target + whole, curve(_mm_load_ps(tl), _mm_load_ps(tr)));
    }
}

// Applies the smoothed changes in `envelope` (dB) to the samples.
void gainPass(const Setup& u, const float* envelope, float* l, float* r, int n)
{
    const __m128 makeup = u.makeup;
    const int done = hasAvx2() ? gainPassAvx2(envelope, u.makeupGain, l, r, n) : 0;
    const int whole = n & ~3;
    for (int i = done; i < whole; i += 4) {
        const __m128 gain = gainOf(_mm_load_ps(envelope + i), makeup);
        _mm_storeu_ps(l + i, _mm_mul_ps(_mm_loadu_ps(l + i), gain));
        _mm_storeu_ps(r + i, _mm_mul_ps(_mm_loadu_ps(r + i), gain));
    }
    if (whole < n) {
        alignas(16) float g[4];
        // Reads four values though fewer belong to the block; the extra ones exist because
        // curvePass stored a full group there. Only the factors for real samples are used.
        _mm_store_ps(g, gainOf(_mm_load_ps(envelope + whole), makeup));
        for (int i = whole; i < n; ++i) {
            l[i] *= g[i - whole];
            r[i] *= g[i - whole];
        }
    }
}

// Takes `yes` where the mask is set and `no` elsewhere, bit by bit, so each lane of the mask must
// be all ones or all zeros.
__m128d pick(__m128d mask, __m128d yes, __m128d no)
{
    return _mm_or_pd(_mm_and_pd(mask, yes), _mm_andnot_pd(mask, no));
}

// Four compressors' envelopes in one AVX2 register, each lane the recursion of `Compressor::process`.
__attribute__((target("avx2"))) void runFour(Compressor* const* c, const Setup* u, float* const* left,
                                             float* const* right, std::int32_t count)
{
    // The set calls take the highest lane first, so compressor 0 ends up in lane 0, as in the
    // other vectors here.
    const __m256d ca = _mm256_set_pd(u[3].ca, u[2].ca, u[1].ca, u[0].ca);
    const __m256d cr = _mm256_set_pd(u[3].cr, u[2].cr, u[1].cr, u[0].cr);
    const __m256d oneLessA = _mm256_set_pd(u[3].oneLessA, u[2].oneLessA, u[1].oneLessA, u[0].oneLessA);
    const __m256d oneLessR = _mm256_set_pd(u[3].oneLessR, u[2].oneLessR, u[1].oneLessR, u[0].oneLessR);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 floor = _mm_set1_ps(kEnvelopeFloor);
    // Each lane works on its own copy of the envelope until the end, so the four compressors must
    // be different objects; of two equal ones the later lane would win.
    __m128 envF = _mm_set_ps(c[3]->envelopeDb, c[2]->envelopeDb, c[1]->envelopeDb, c[0]->envelopeDb);
    __m256d env = _mm256_cvtps_pd(envF);
    alignas(16) float target[4][kChunk + 4];
    for (std::int32_t at = 0; at < count; at += kChunk) {
        const int n = static_cast<int>(std::min<std::int32_t>(kChunk, count - at));
        for (int k = 0; k < 4; ++k)
            curvePass(u[k], left[k] + at, right[k] + at, n, target[k]);
        for (int i = 0; i < n; ++i) {
            // Gathers sample i of the four separate buffers into one register.
            const __m256d t = _mm256_cvtps_pd(_mm_set_ps(target[3][i], target[2][i], target[1][i], target[0][i]));
            // Changes are negative or 0, so a target below the envelope asks for more reduction
            // and takes the attack factor; otherwise the release factor applies.
            const __m256d attack = _mm256_cmp_pd(t, env, _CMP_LT_OQ);
            const __m256d rising = _mm256_add_pd(_mm256_mul_pd(ca, env), _mm256_mul_pd(oneLessA, t));
            const __m256d falling = _mm256_add_pd(_mm256_mul_pd(cr, env), _mm256_mul_pd(oneLessR, t));
            // Narrowed to single precision at each step, as `process` does; carrying the double on
            // would round differently and drift away from it.
            envF = _mm256_cvtpd_ps(_mm256_blendv_pd(falling, rising, attack));
            const __m128 kept = _mm_cmpge_ps(_mm_and_ps(envF, absMask), floor);
            // All four bits are set while no lane is near 0 dB, so the masking is skipped for most
            // loud material.
            if (_mm_movemask_ps(kept) != 0xF)
                envF = _mm_and_ps(envF, kept); // NaN reads 0 too
            alignas(16) float lanes[4];
            _mm_store_ps(lanes, envF);
            // The smoothed value replaces the raw one in place, ready for gainPass.
            target[0][i] = lanes[0], target[1][i] = lanes[1], target[2][i] = lanes[2], target[3][i] = lanes[3];
            env = _mm256_cvtps_pd(envF);
        }
        for (int k = 0; k < 4; ++k)
            gainPass(u[k], target[k], left[k] + at, right[k] + at, n);
    }
    // With a count of 0 the loop has not run and envF still holds the starting envelopes, which
    // are written back unchanged.
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, envF);
    for (int k = 0; k < 4; ++k)
        c[k]->envelopeDb = lanes[k];
}

} // namespace

// Works in place on both channels and continues from the envelope the previous call left, so a
// signal may be cut into blocks of different lengths. A count of 0 changes nothing.
void Compressor::process(float* left, float* right, std::int32_t count, const CompressorSettings& s)
{
    const Setup u = setupOf(s, sampleRate);
    float env = envelopeDb;
    // In chunks, three passes: the static curve and the gains have no memory, so they run four samples at
    // a time; only the envelope between them is a recursion, and it picks its coefficient without a branch
    // because on noise the choice is a coin toss.
    alignas(16) float target[kChunk + 4];
    for (std::int32_t at = 0; at < count; at += kChunk) {
        const int n = static_cast<int>(std::min<std::int32_t>(kChunk, count - at));
        float* l = left + at;
        float* r = right + at;
        curvePass(u, l, r, n, target);
        for (int i = 0; i < n; ++i) {
            const __m128d t = _mm_cvtss_sd(_mm_setzero_pd(), _mm_load_ss(target + i));
            const __m128d e = _mm_cvtss_sd(_mm_setzero_pd(), _mm_set_ss(env));
            // With an envelope of 0, a target of -9 and a factor of 0.9 for the attack, the next
            // values are -0.9 and -1.71, closing in on -9.
            const __m128d attack = _mm_cmplt_sd(t, e);
            const __m128d c = pick(attack, _mm_set_sd(u.ca), _mm_set_sd(u.cr));
            const __m128d cLess = pick(attack, _mm_set_sd(u.oneLessA), _mm_set_sd(u.oneLessR));
            env = _mm_cvtss_f32(_mm_cvtsd_ss(_mm_setzero_ps(), _mm_add_sd(_mm_mul_sd(c, e), _mm_mul_sd(cLess, t))));
            if (!(std::abs(env) >= kEnvelopeFloor)) // NaN from odd settings too
                env = 0.0f;
            target[i] = env;
        }
        gainPass(u, target, l, r, n);
    }
    envelopeDb = env;
}

// Gives each compressor what `process` would give it alone, with its own settings and sample rate.
// a and b must be different objects, since both envelopes are read at the start and written at the
// end.
void Compressor::processPair(Compressor& a, const CompressorSettings& sa, float* leftA, float* rightA, Compressor& b,
                             const CompressorSettings& sb, float* leftB, float* rightB, std::int32_t count)
{
    const Setup ua = setupOf(sa, a.sampleRate), ub = setupOf(sb, b.sampleRate);
    // The two envelopes share a register, each lane the recursion of `process`.
    const __m128d ca = _mm_set_pd(ub.ca, ua.ca), cr = _mm_set_pd(ub.cr, ua.cr);
    // a is in the low lane and b in the high one, here and in the vectors below.
    const __m128d oneLessA = _mm_set_pd(ub.oneLessA, ua.oneLessA), oneLessR = _mm_set_pd(ub.oneLessR, ua.oneLessR);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 floor = _mm_set1_ps(kEnvelopeFloor);
    __m128d env = _mm_cvtps_pd(_mm_set_ps(0.0f, 0.0f, b.envelopeDb, a.envelopeDb));
    // Filled in by the first sample; until then it does not hold the envelopes.
    __m128 envF = _mm_setzero_ps();
    alignas(16) float targetA[kChunk + 4], targetB[kChunk + 4];
    for (std::int32_t at = 0; at < count; at += kChunk) {
        const int n = static_cast<int>(std::min<std::int32_t>(kChunk, count - at));
        curvePass(ua, leftA + at, rightA + at, n, targetA);
        curvePass(ub, leftB + at, rightB + at, n, targetB);
        for (int i = 0; i < n; ++i) {
            // Puts the next sample of A in lane 0 and that of B in lane 1.
            const __m128d t = _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(targetA + i), _mm_load_ss(targetB + i)));
            // Both candidates are computed while the comparison runs, off the chain from one envelope to
            // the next; the floor is a rare branch for the same reason.
            const __m128d attack = _mm_cmplt_pd(t, env);
            const __m128d rising = _mm_add_pd(_mm_mul_pd(ca, env), _mm_mul_pd(oneLessA, t));
            const __m128d falling = _mm_add_pd(_mm_mul_pd(cr, env), _mm_mul_pd(oneLessR, t));
            envF = _mm_cvtpd_ps(pick(attack, rising, falling));
            const __m128 kept = _mm_cmpge_ps(_mm_and_ps(envF, absMask), floor);
            // Only the lower two lanes count: the conversion leaves the upper two at 0, which is
            // under the floor, so testing all four would take this branch for every sample.
            if ((_mm_movemask_ps(kept) & 3) != 3)
                envF = _mm_and_ps(envF, kept); // NaN reads 0 too
            _mm_store_ss(targetA + i, envF);
            // Shuffle 1 brings b's value from lane 1 to the bottom, where the single store takes
            // it.
            _mm_store_ss(targetB + i, _mm_shuffle_ps(envF, envF, 1));
            env = _mm_cvtps_pd(envF);
        }
        gainPass(ua, targetA, leftA + at, rightA + at, n);
        gainPass(ub, targetB, leftB + at, rightB + at, n);
    }
    // Without the check a count of 0 would store the zeros envF began with and wipe both
    // envelopes.
    if (count > 0) {
        a.envelopeDb = _mm_cvtss_f32(envF);
        b.envelopeDb = _mm_cvtss_f32(_mm_shuffle_ps(envF, envF, 1));
    }
}

// The four pointer arrays and the settings need four entries each, and the compressors must be
// distinct.
void Compressor::processFour(Compressor* const* compressors, const CompressorSettings* settings, float* const* left,
                             float* const* right, std::int32_t count)
{
    // Without AVX2 the same work is done as two pairs, with the same recursion in each lane.
    if (!hasAvx2()) {
        processPair(*compressors[0], settings[0], left[0], right[0], *compressors[1], settings[1], left[1], right[1],
                    count);
        processPair(*compressors[2], settings[2], left[2], right[2], *compressors[3], settings[3], left[3], right[3],
                    count);
        return;
    }
    Setup u[4];
    // Each compressor is converted with its own sample rate, so the four may differ in it.
    for (int k = 0; k < 4; ++k)
        u[k] = setupOf(settings[k], compressors[k]->sampleRate);
    runFour(compressors, u, left, right, count);
}

} // namespace lirvo::dsp
