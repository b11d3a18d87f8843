#include "tambrel/DeEsserDevice.h"

#include "tambrel/Params.h"

#include <algorithm>
#include <cmath>

#include <emmintrin.h>

namespace tambrel {

namespace {

constexpr double kButterworthQ = 0.7071;
constexpr float kRatioSlope = 0.75f; // 4:1: three quarters of the excess come off

float runSections(Biquad (&sections)[2], float x, int channel)
{
    const auto first = static_cast<float>(sections[0].process(x, channel));
    return static_cast<float>(sections[1].process(first, channel));
}

// A band's two sections for both channels at once, one channel a lane of SSE2's doubles: the operations of
// runSections in the same order, so the same bits, with the two channels' chains side by side.
class StereoBand {
public:
    explicit StereoBand(const Biquad (&sections)[2])
        : first_(sections[0])
        , second_(sections[1])
    {
    }

    void storeDelays(Biquad (&sections)[2]) const
    {
        first_.storeDelays(sections[0]);
        second_.storeDelays(sections[1]);
    }

    // Both channels' inputs in, their outputs as the two low floats; each section's output is kept as a float.
    __m128 run(__m128d x)
    {
        const __m128 first = _mm_cvtpd_ps(first_.run(x));
        return _mm_cvtpd_ps(second_.run(_mm_cvtps_pd(first)));
    }

private:
    // Named one by one, not in an array, so that the delays stay in registers through a block.
    struct Section {
        __m128d b0, b1, b2, a1, a2, z1, z2;

        explicit Section(const Biquad& s)
            : b0(_mm_set1_pd(s.b0))
            , b1(_mm_set1_pd(s.b1))
            , b2(_mm_set1_pd(s.b2))
            , a1(_mm_set1_pd(s.a1))
            , a2(_mm_set1_pd(s.a2))
            , z1(_mm_loadu_pd(s.z1))
            , z2(_mm_loadu_pd(s.z2))
        {
        }

        void storeDelays(Biquad& s) const
        {
            _mm_storeu_pd(s.z1, z1);
            _mm_storeu_pd(s.z2, z2);
        }

        __m128d run(__m128d x)
        {
            const __m128d y = _mm_add_pd(_mm_mul_pd(b0, x), z1);
            z1 = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(b1, x), _mm_mul_pd(a1, y)), z2);
            z2 = _mm_sub_pd(_mm_mul_pd(b2, x), _mm_mul_pd(a2, y));
            return y;
        }
    };

    Section first_, second_;
};

// 20 log10(x) and 10^(x / 20) four at a time, to within a few float steps of the library's forms (far
// below what a level meter or a gain can show), as the detector needs one of each a sample.
// log2 from the exponent and an atanh series on the mantissa held to [sqrt(1/2), sqrt(2)), for x >= 2^-126.
__m128 decibels(__m128 x)
{
    const __m128i bits = _mm_castps_si128(x);
    __m128i exponent = _mm_sub_epi32(_mm_srli_epi32(bits, 23), _mm_set1_epi32(127));
    __m128 m = _mm_castsi128_ps(_mm_or_si128(_mm_and_si128(bits, _mm_set1_epi32(0x7FFFFF)), _mm_set1_epi32(0x3F800000)));
    const __m128 high = _mm_cmpgt_ps(m, _mm_set1_ps(1.41421356f));
    m = _mm_or_ps(_mm_and_ps(high, _mm_mul_ps(m, _mm_set1_ps(0.5f))), _mm_andnot_ps(high, m));
    exponent = _mm_sub_epi32(exponent, _mm_castps_si128(high)); // a true comparison is -1
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 t = _mm_div_ps(_mm_sub_ps(m, one), _mm_add_ps(m, one)), t2 = _mm_mul_ps(t, t);
    __m128 series = _mm_set1_ps(1.0f / 9.0f);
    for (const float c : {1.0f / 7.0f, 1.0f / 5.0f, 1.0f / 3.0f, 1.0f})
        series = _mm_add_ps(_mm_mul_ps(series, t2), _mm_set1_ps(c));
    // ln m = 2 t series; 20 log10(x) = (20 / ln 10) ln x.
    constexpr float kDbPerOctave = 6.02059991f, kDbPerNeper = 8.68588964f;
    return _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(exponent), _mm_set1_ps(kDbPerOctave)),
                      _mm_mul_ps(_mm_mul_ps(_mm_add_ps(t, t), series), _mm_set1_ps(kDbPerNeper)));
}

// 10^(db / 20) as 2^k e^g, for gains down to -758 dB (lower ones give that).
__m128 gainOfDecibels(__m128 db)
{
    constexpr float kOctavesPerDb = 0.166096405f; // log2(10) / 20
    const __m128 y = _mm_max_ps(_mm_mul_ps(db, _mm_set1_ps(kOctavesPerDb)), _mm_set1_ps(-126.0f));
    const __m128 round = _mm_set1_ps(0x1.8p23f); // adding and taking it away rounds |y| < 2^22 to a whole number
    const __m128 whole = _mm_sub_ps(_mm_add_ps(y, round), round);
    const __m128 g = _mm_mul_ps(_mm_sub_ps(y, whole), _mm_set1_ps(0.693147181f));
    __m128 e = _mm_set1_ps(1.0f / 720.0f);
    for (const float c : {1.0f / 120.0f, 1.0f / 24.0f, 1.0f / 6.0f, 0.5f, 1.0f, 1.0f})
        e = _mm_add_ps(_mm_mul_ps(e, g), _mm_set1_ps(c));
    const __m128i scale = _mm_slli_epi32(_mm_add_epi32(_mm_cvttps_epi32(whole), _mm_set1_epi32(127)), 23);
    return _mm_mul_ps(e, _mm_castsi128_ps(scale));
}

// The block goes through in pieces of this many samples: the bands and the detector's peak, then the levels
// four at a time, the envelope, the gains four at a time, and the output.
constexpr std::size_t kPiece = 256;

// The delay values stay, so a moving crossover does not click.
void copyCoefficients(Biquad& to, const Biquad& from)
{
    to.b0 = from.b0;
    to.b1 = from.b1;
    to.b2 = from.b2;
    to.a1 = from.a1;
    to.a2 = from.a2;
}

} // namespace

DeEsserDevice::DeEsserDevice()
{
    frequency_ = add(
        params::makeFloat("frequency", "Frequency", {2000.0f, 12000.0f, 0.0f, 0.66025203f}, 5500.0f, params::hzText));
    threshold_ = add(params::makeFloat("threshold", "Threshold", {-60.0f, 0.0f}, -28.0f, params::dbText));
    range_ = add(params::makeFloat("range", "Range", {0.0f, 24.0f}, 10.0f, params::dbText));
    mode_ = add(params::makeChoice("mode", "Mode", {"Split", "Wide"}, 0));
    listen_ = add(params::makeBool("listen", "Listen", false));
}

DeEsserDevice::~DeEsserDevice() = default;

std::vector<pelorin::AudioProcessorParameter*> DeEsserDevice::getEditorParameters() const
{
    return {frequency_, threshold_, range_, mode_, listen_};
}

void DeEsserDevice::prepareToPlay(double newSampleRate, int)
{
    // A rate of 0 or less would put the crossover at 0 Hz with NaN coefficients and hold lengths.
    currentSampleRate = usableSampleRate(newSampleRate);
    for (int i = 0; i < 2; ++i) {
        low_[i].reset();
        high_[i].reset();
    }
    holdCount_ = 0;
    designedFrequency_ = -1.0f;
    envelopeDb_ = -120.0f;
    smoothedGain_ = 1.0f;
    peak_ = 0.0f;
}

void DeEsserDevice::processBlock(pelorin::AudioBuffer& buffer, pelorin::AudioEvents&)
{
    const ScopedNoDenormals noDenormals;
    const double r = currentSampleRate;
    const float crossover = std::min(static_cast<float>(0.45 * r), params::plainValue(*frequency_));
    if (crossover != designedFrequency_) {
        const Biquad highPass = Biquad::design(kHighPass, crossover, 0.0, kButterworthQ, r);
        const Biquad lowPass = Biquad::design(kLowPass, crossover, 0.0, kButterworthQ, r);
        for (int i = 0; i < 2; ++i) {
            copyCoefficients(high_[i], highPass);
            copyCoefficients(low_[i], lowPass);
        }
        designedFrequency_ = crossover;
    }

    const auto rf = static_cast<float>(r);
    const float attack = std::exp(-1.0f / std::max(0.001f * rf, 1.0f));
    const float release = std::exp(-1.0f / std::max(0.06f * rf, 1.0f));
    const float peakDecay = std::exp(-1.0f / (0.001f * rf));
    const float peakFactor[2] = {peakDecay, 1.0f}; // by whether the peak holds
    const int holdLength = static_cast<int>(0.6 * r / static_cast<double>(crossover)) + 1;
    const float threshold = params::plainValue(*threshold_);
    const float range = params::plainValue(*range_);
    const bool wide = params::choiceIndex(*mode_) == 1;
    const bool listen = listen_->getValue() >= 0.5f;

    const std::size_t channels = std::min<std::size_t>(buffer.getNumChannels(), 2);
    float* data[2] = {nullptr, nullptr};
    for (std::size_t c = 0; c < channels; ++c)
        data[c] = buffer.getWritePointer(c);

    float largestReduction = 0.0f;
    // The detector's state in locals: the stores to the channels could otherwise alias it.
    float peak = peak_, envelope = envelopeDb_, smoothed = smoothedGain_;
    int hold = holdCount_;
    const bool stereo = channels == 2;
    StereoBand stereoHigh(high_), stereoLow(low_);
    alignas(16) float highBand[2][kPiece], lowBand[2][kPiece], levels[kPiece], gains[kPiece];
    alignas(16) float towardsAttack[kPiece], towardsRelease[kPiece];
    for (std::size_t from = 0, samples = buffer.getNumSamples(); from < samples; from += kPiece) {
        const std::size_t count = std::min(kPiece, samples - from);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t n = from + i;
            float detected = 0.0f;
            if (stereo) {
                alignas(16) float h[4], l[4];
                const __m128d x = _mm_set_pd(data[1][n], data[0][n]);
                _mm_store_ps(h, stereoHigh.run(x));
                _mm_store_ps(l, stereoLow.run(x));
                highBand[0][i] = h[0], highBand[1][i] = h[1], lowBand[0][i] = l[0], lowBand[1][i] = l[1];
                detected = std::max(std::max(detected, std::fabs(h[0])), std::fabs(h[1]));
            } else {
                for (std::size_t c = 0; c < channels; ++c) {
                    const int ch = static_cast<int>(c);
                    highBand[c][i] = runSections(high_, data[c][n], ch);
                    lowBand[c][i] = runSections(low_, data[c][n], ch);
                    detected = std::max(detected, std::fabs(highBand[c][i]));
                }
            }
            // A new peak, else the peak held, else decayed but not below the input: as the peak decays only
            // downwards, that is the larger of the input and the held or decayed peak, which takes no branch
            // (on noise each way comes at random).
            const bool rises = detected >= peak;
            const int holds = hold > 0 ? 1 : 0;
            peak = std::max(detected, peak * peakFactor[holds]);
            hold = rises ? holdLength : hold - holds;
            levels[i] = std::max(peak, 1e-6f);
        }
        for (std::size_t i = count; i % 4 != 0; ++i)
            levels[i] = 1.0f;
        // The levels, and the envelope's step towards each for attack and for release: the envelope then
        // only picks one of two products, the rest of the formula k e + (1 - k) level worked out ahead.
        const __m128 attackRest = _mm_set1_ps(1.0f - attack), releaseRest = _mm_set1_ps(1.0f - release);
        for (std::size_t i = 0; i < count; i += 4) {
            const __m128 level = decibels(_mm_load_ps(levels + i));
            _mm_store_ps(levels + i, level);
            _mm_store_ps(towardsAttack + i, _mm_mul_ps(attackRest, level));
            _mm_store_ps(towardsRelease + i, _mm_mul_ps(releaseRest, level));
        }
        // The reductions, kept where the levels were.
        float* const reductions = levels;
        for (std::size_t i = 0; i < count; ++i) {
            const float rising = attack * envelope + towardsAttack[i];
            const float falling = release * envelope + towardsRelease[i];
            envelope = envelope < levels[i] ? rising : falling;
            reductions[i] = std::min(std::max(envelope - threshold, 0.0f) * kRatioSlope, range);
            largestReduction = std::max(largestReduction, reductions[i]);
        }
        const __m128 zero = _mm_setzero_ps();
        for (std::size_t i = 0; i < count; i += 4) {
            const __m128 reduction = _mm_load_ps(reductions + i);
            const __m128 reduced = _mm_cmpgt_ps(reduction, zero);
            const __m128 gain = gainOfDecibels(_mm_sub_ps(zero, reduction));
            _mm_store_ps(gains + i, _mm_or_ps(_mm_and_ps(reduced, gain), _mm_andnot_ps(reduced, _mm_set1_ps(1.0f))));
        }
        for (std::size_t i = 0; i < count; ++i) {
            smoothed = smoothed + (gains[i] - smoothed) * 0.2f;
            gains[i] = smoothed;
        }
        for (std::size_t c = 0; c < channels; ++c) {
            float* const out = data[c] + from;
            if (listen)
                std::copy_n(highBand[c], count, out);
            else if (wide)
                for (std::size_t i = 0; i < count; ++i)
                    out[i] *= gains[i];
            else
                for (std::size_t i = 0; i < count; ++i)
                    out[i] = highBand[c][i] * gains[i] + lowBand[c][i];
        }
    }
    peak_ = peak, envelopeDb_ = envelope, smoothedGain_ = smoothed;
    holdCount_ = hold;
    if (stereo) {
        stereoHigh.storeDelays(high_);
        stereoLow.storeDelays(low_);
    }
    gainReduction_.store(-largestReduction, std::memory_order_relaxed);
}

} // namespace tambrel
