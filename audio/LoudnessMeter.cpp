/*
 * Measures the loudness and peaks of a stereo stream that may arrive in pieces of any length.
 * Audio is taken in chunks: the peak search sees the raw samples, then two filters in series
 * weight them, and the squared output of both channels is summed into one mean power per 100 ms.
 * Filter states, the unfinished sum and the last input samples carry over between calls, so a
 * split in the input leaves no seam. Gating waits until a result is asked for and works from the
 * stored powers alone. Preparing the meter discards all of that.
 */
#include "audio/LoudnessMeter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <immintrin.h>
#include <numbers>

namespace lirvo::dsp {

namespace {

// The analogue prototypes of BS.1770's K-weighting, from which its published 48 kHz coefficients come
// through the bilinear transform; designed this way every rate weighs as 48 kHz does.
constexpr double kShelfFrequency = 1681.974450955533;
constexpr double kShelfGainDb = 3.999843853973347;
constexpr double kShelfQ = 0.7071752369554196;
constexpr double kShelfMidExponent = 0.4996667741545416;
constexpr double kHighPassFrequency = 38.13547087602444;
constexpr double kHighPassQ = 0.5003270373238773;

// BS.1770's gates and the offset of its loudness formula.
constexpr double kAbsoluteGate = -70.0;
constexpr double kRelativeGate = 10.0;
constexpr double kOffset = -0.691;
// Keeps the logarithm finite for digital silence: a mean square of 0 reads as -0.691 - 120 =
// -120.691, well under the absolute gate.
constexpr double kPowerFloor = 1e-12;
constexpr int kStepsPerBlock = 4; // 400 ms blocks of 100 ms steps

// BS.1770's 48-tap, 4× oversampling interpolator for the true peak, one row of 12 taps per phase.
constexpr int kPhases = 4;
constexpr int kTaps = 12;
// No phase has a single tap of 1, so none gives back the input sample itself; that is why the
// sample peak is tracked separately.
constexpr float kInterpolator[kPhases][kTaps] = {
    {0.0017089843750f, 0.0109863281250f, -0.0196533203125f, 0.0332031250000f, -0.0594482421875f, 0.1373291015625f,
     0.9721679687500f, -0.1022949218750f, 0.0476074218750f, -0.0266113281250f, 0.0148925781250f, -0.0083007812500f},
    {-0.0291748046875f, 0.0292968750000f, -0.0517578125000f, 0.0891113281250f, -0.1665039062500f, 0.4650878906250f,
     0.7797851562500f, -0.2003173828125f, 0.1015625000000f, -0.0582275390625f, 0.0330810546875f, -0.0189208984375f},
    {-0.0189208984375f, 0.0330810546875f, -0.0582275390625f, 0.1015625000000f, -0.2003173828125f, 0.7797851562500f,
     0.4650878906250f, -0.1665039062500f, 0.0891113281250f, -0.0517578125000f, 0.0292968750000f, -0.0291748046875f},
    {-0.0083007812500f, 0.0148925781250f, -0.0266113281250f, 0.0476074218750f, -0.1022949218750f, 0.9721679687500f,
     0.1373291015625f, -0.0594482421875f, 0.0332031250000f, -0.0196533203125f, 0.0109863281250f, 0.0017089843750f},
};
// The most samples `peaks` may be given at once: each line holds 11 old samples and 1024 new ones,
// 1035 floats.
constexpr int kChunk = 1024;

bool hasAvx2()
{
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
}

// The interpolator over consecutive samples side by side, each lane summing its taps in the scalar
// order, so the peaks are the same bits. The maxima skip NaN as std::max does (the NaN is maxps' first
// operand). Both return how many samples of `line`'s window they did.
int peaksSse2(const float* line, int count, float& sampleMax, float& interMax)
{
    // Clearing the sign bit gives the absolute value.
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    __m128 sm = _mm_setzero_ps(), im = _mm_setzero_ps();
    // Rounds down to a multiple of four; the caller finishes what is left.
    const int whole = count & ~3;
    for (int i = 0; i < whole; i += 4) {
        const float* x = line + i;
        // The first 11 floats at `x` are history, so the new samples start at x + 11. Tap k reads
        // k samples further back, down to `x` itself.
        sm = _mm_max_ps(_mm_and_ps(_mm_loadu_ps(x + kTaps - 1), absMask), sm);
        for (int p = 0; p < kPhases; ++p) {
            __m128 y = _mm_setzero_ps();
            for (int k = 0; k < kTaps; ++k)
                y = _mm_add_ps(y, _mm_mul_ps(_mm_set1_ps(kInterpolator[p][k]), _mm_loadu_ps(x + kTaps - 1 - k)));
            im = _mm_max_ps(_mm_and_ps(y, absMask), im);
        }
    }
    alignas(16) float a[4], b[4];
    _mm_store_ps(a, sm);
    _mm_store_ps(b, im);
    for (int k = 0; k < 4; ++k) {
        // The maxima are folded into the caller's values, so they accumulate over both channels
        // and over each stage of the search.
        sampleMax = std::max(sampleMax, a[k]);
        interMax = std::max(interMax, b[k]);
    }
    return whole;
}

// The attribute enables AVX2 for this function alone, so it must be called behind `hasAvx2`. It
// does not enable fused multiply-add, whose single rounding would change the bits.
__attribute__((target("avx2"))) int peaksAvx2(const float* line, int count, float& sampleMax, float& interMax)
{
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    __m256 sm = _mm256_setzero_ps(), im = _mm256_setzero_ps();
    const int whole = count & ~7;
    for (int i = 0; i < whole; i += 8) {
        const float* x = line + i;
        sm = _mm256_max_ps(_mm256_and_ps(_mm256_loadu_ps(x + kTaps - 1), absMask), sm);
        for (int p = 0; p < kPhases; ++p) {
            __m256 y = _mm256_setzero_ps();
            for (int k = 0; k < kTaps; ++k)
                y = _mm256_add_ps(
                    y, _mm256_mul_ps(_mm256_set1_ps(kInterpolator[p][k]), _mm256_loadu_ps(x + kTaps - 1 - k)));
            im = _mm256_max_ps(_mm256_and_ps(y, absMask), im);
        }
    }
    alignas(32) float a[8], b[8];
    _mm256_store_ps(a, sm);
    _mm256_store_ps(b, im);
    for (int k = 0; k < 8; ++k) {
        sampleMax = std::max(sampleMax, a[k]);
        interMax = std::max(interMax, b[k]);
    }
    return whole;
}

double toDb(double linear, double silence)
{
    // Amplitude, hence 20: 1.0 gives 0 dB and 0.5 about -6.02 dB. Zero has no logarithm and takes
    // the caller's value for silence.
    return linear > 0 ? 20.0 * std::log10(linear) : silence;
}

double loudness(double meanSquare)
{
    return kOffset + 10.0 * std::log10(std::max(meanSquare, kPowerFloor));
}

} // namespace

void LoudnessMeter::prepare(double sampleRate)
{
    // A rate the filters cannot be designed for measures as 48 kHz would rather than poisoning the sums.
    sampleRate_ = std::isfinite(sampleRate) && sampleRate >= 1000.0 && sampleRate <= 1e7 ? sampleRate : 48000.0;
    const double fs = sampleRate_;
    {
        // The tangent makes up for the frequency warping of the bilinear transform, so the corner
        // stays in place when the rate changes.
        const double K = std::tan(std::numbers::pi * kShelfFrequency / fs);
        // Linear gain of the shelf at high frequencies, about 1.585; Vb, near its square root at
        // 1.259, shapes the transition.
        const double Vh = std::pow(10.0, kShelfGainDb / 20.0);
        const double Vb = std::pow(Vh, kShelfMidExponent);
        const double a0 = 1.0 + K / kShelfQ + K * K;
        // Dividing by a0 lets `process` leave it out. At 0 Hz numerator and denominator both sum
        // to 4K² / a0, so lows pass at gain 1; at the Nyquist frequency the ratio is Vh.
        shelf_ = {(Vh + Vb * K / kShelfQ + K * K) / a0, 2.0 * (K * K - Vh) / a0, (Vh - Vb * K / kShelfQ + K * K) / a0,
                  2.0 * (K * K - 1.0) / a0, (1.0 - K / kShelfQ + K * K) / a0};
    }
    {
        const double K = std::tan(std::numbers::pi * kHighPassFrequency / fs);
        const double a0 = 1.0 + K / kHighPassQ + K * K;
        // The numerator is deliberately not divided by a0, as in the standard's own coefficients;
        // dividing it would lower readings by about 0.04 dB at 48 kHz. It sums to 0, which blocks
        // DC.
        highPass_ = {1.0, -2.0, 1.0, 2.0 * (K * K - 1.0) / a0, (1.0 - K / kHighPassQ + K * K) / a0};
    }
    std::memset(state_, 0, sizeof state_);
    // 100 ms in whole samples: 4410 at 44.1 kHz, while 1102.5 at 11025 Hz rounds to 1103.
    hop_ = std::max<std::int64_t>(1, std::llround(0.1 * fs));
    count_ = 0;
    sum_ = 0.0;
    powers_.clear();
    samplePeak_ = interPeak_ = 0.0;
    // Zeros make the audio before the first sample silence. A line that is not empty also tells
    // `process` that the meter has been prepared.
    for (auto& line : firLine_)
        line.assign(kTaps - 1 + kChunk, 0.0f);
}

void LoudnessMeter::peaks(const float* left, const float* right, int count)
{
    const float* inputs[2] = {left, right};
    float sampleMax = 0.0f, interMax = 0.0f;
    for (int c = 0; c < 2; ++c) {
        float* line = firLine_[c].data();
        std::memcpy(line + kTaps - 1, inputs[c], static_cast<std::size_t>(count) * sizeof(float));
        // Each stage takes what the wider one left: of 1023 samples with AVX2, 1016 here, 4 in the
        // SSE2 call and 3 in the scalar loop.
        int i = hasAvx2() ? peaksAvx2(line, count, sampleMax, interMax) : 0;
        i += peaksSse2(line + i, count - i, sampleMax, interMax);
        for (; i < count; ++i) {
            const float* x = line + i; // x[kTaps - 1] is the newest sample
            sampleMax = std::max(sampleMax, std::abs(x[kTaps - 1]));
            for (int p = 0; p < kPhases; ++p) {
                float y = 0.0f;
                for (int k = 0; k < kTaps; ++k)
                    y += kInterpolator[p][k] * x[kTaps - 1 - k];
                interMax = std::max(interMax, std::abs(y));
            }
        }
        // Keeps the newest 11 samples as history for the next chunk. The ranges overlap when count
        // is below 11: for 5, floats 5 to 15 move to 0 to 10, so memcpy would not do.
        std::memmove(line, line + count, (kTaps - 1) * sizeof(float));
    }
    samplePeak_ = std::max(samplePeak_, static_cast<double>(sampleMax));
    interPeak_ = std::max(interPeak_, static_cast<double>(interMax));
}

void LoudnessMeter::process(const float* left, const float* right, std::int64_t count)
{
    // A meter never prepared sets itself up here, at the cost of an allocation.
    if (firLine_[0].empty())
        prepare(sampleRate_);
    // The two channels of each filter side by side in one register, each lane the scalar arithmetic.
    __m128d sc[5], hc[5];
    for (std::size_t k = 0; k < 5; ++k) {
        sc[k] = _mm_set1_pd(shelf_[k]);
        hc[k] = _mm_set1_pd(highPass_[k]);
    }
    // _mm_set_pd takes the high lane first: left is the low lane and right the high one, matching
    // how `x` is built below.
    __m128d s10 = _mm_set_pd(state_[0][1][0], state_[0][0][0]), s11 = _mm_set_pd(state_[0][1][1], state_[0][0][1]);
    __m128d s20 = _mm_set_pd(state_[1][1][0], state_[1][0][0]), s21 = _mm_set_pd(state_[1][1][1], state_[1][0][1]);
    for (std::int64_t done = 0; done < count;) {
        const int n = static_cast<int>(std::min<std::int64_t>(kChunk, count - done));
        const float* l = left + done;
        const float* r = right + done;
        peaks(l, r, n);
        for (int i = 0; i < n; ++i) {
            const __m128d x = _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(l + i), _mm_load_ss(r + i)));
            // Transposed direct form II: y = b0·x + s1, then s1 = b1·x - a1·y + s2, then s2 = b2·x
            // - a2·y. The order matters, since s1 needs the old s2.
            const __m128d y = _mm_add_pd(_mm_mul_pd(sc[0], x), s10);
            s10 = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(sc[1], x), _mm_mul_pd(sc[3], y)), s11);
            s11 = _mm_sub_pd(_mm_mul_pd(sc[2], x), _mm_mul_pd(sc[4], y));
            const __m128d z = _mm_add_pd(_mm_mul_pd(hc[0], y), s20);
            s20 = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(hc[1], y), _mm_mul_pd(hc[3], z)), s21);
            s21 = _mm_sub_pd(_mm_mul_pd(hc[2], y), _mm_mul_pd(hc[4], z));
            const __m128d z2 = _mm_mul_pd(z, z);
            // Left and right both count with weight 1, so the two squares are simply added.
            sum_ += _mm_cvtsd_f64(_mm_add_sd(z2, _mm_unpackhi_pd(z2, z2)));
            // A step can end anywhere in a chunk, and an unfinished one waits for the next call.
            // Ten powers are stored per second, so `powers_` grows with the programme and
            // push_back may allocate.
            if (++count_ == hop_) {
                powers_.push_back(sum_ / static_cast<double>(count_));
                count_ = 0;
                sum_ = 0.0;
            }
        }
        done += n;
    }
    alignas(16) double a[2], b[2], c[2], d[2];
    // The states lived in registers during the loop; without this the next call would resume from
    // stale ones.
    _mm_store_pd(a, s10), _mm_store_pd(b, s11), _mm_store_pd(c, s20), _mm_store_pd(d, s21);
    for (int ch = 0; ch < 2; ++ch) {
        state_[0][ch][0] = a[ch], state_[0][ch][1] = b[ch];
        state_[1][ch][0] = c[ch], state_[1][ch][1] = d[ch];
    }
}

LoudnessResult LoudnessMeter::result() const
{
    LoudnessResult out;
    out.samplePeak = toDb(samplePeak_, -100.0);
    out.truePeak = toDb(std::max(samplePeak_, interPeak_), -100.0);
    // Under 400 ms there is no whole block, so the loudness stays at its default while the peaks
    // are still reported.
    if (powers_.size() < static_cast<std::size_t>(kStepsPerBlock))
        return out;

    // The block ending just before step i, so i starts at 4: ten steps give seven overlapping
    // blocks. The four terms are written out and must change together with `kStepsPerBlock`.
    const auto block = [&](std::size_t i) {
        return (powers_[i - 4] + powers_[i - 3] + powers_[i - 2] + powers_[i - 1]) / kStepsPerBlock;
    };
    double sum = 0.0;
    std::size_t passed = 0;
    for (std::size_t i = kStepsPerBlock; i <= powers_.size(); ++i) {
        const double z = block(i);
        if (loudness(z) > kAbsoluteGate) {
            // Powers are averaged, not decibels; the logarithm is taken of the mean.
            sum += z;
            ++passed;
        }
    }
    if (passed == 0)
        return out;
    // If the blocks that passed average -20 LUFS, the second pass keeps those above -30.
    const double gate = loudness(sum / static_cast<double>(passed)) - kRelativeGate;
    sum = 0.0;
    passed = 0;
    for (std::size_t i = kStepsPerBlock; i <= powers_.size(); ++i) {
        const double z = block(i);
        const double l = loudness(z);
        // The absolute gate still matters here: an average of -65 puts the relative gate at -75,
        // below it.
        if (l > gate && l > kAbsoluteGate) {
            sum += z;
            ++passed;
        }
    }
    if (passed > 0)
        out.integrated = loudness(sum / static_cast<double>(passed));
    return out;
}

LoudnessResult measureLoudness(const float* left, const float* right, std::int64_t count, double sampleRate)
{
    LoudnessMeter meter;
    meter.prepare(sampleRate);
    meter.process(left, right, count);
    return meter.result();
}

} // namespace lirvo::dsp
