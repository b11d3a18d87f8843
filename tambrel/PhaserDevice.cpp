#include "tambrel/PhaserDevice.h"

#include "tambrel/Params.h"
#include "tambrel/Rotor.h"
#include "tambrel/Simd.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <cmath>
#include <numbers>

namespace tambrel {

namespace {

constexpr int kSections[] = {4, 6, 8, 12};
constexpr double kSmoothingSeconds = 0.005;
constexpr double kSweepOctaves = 3.0;
constexpr double kLowestHz = 20.0;
// Break frequencies stay below this fraction of the rate, where tan is still well behaved.
constexpr double kHighestFraction = 0.45;

// The wide vectors stay inside always-inlined code. GCC notes their passing only at the end of the file,
// so the warning stays off to the end.
#pragma GCC diagnostic ignored "-Wpsabi"
using Doubles = double __attribute__((vector_size(32)));
using Words = std::int64_t __attribute__((vector_size(32)));
constexpr int kLanes = 4;
// Coefficients computed together: four vectors.
constexpr std::size_t kBatch = 16;

// (ln 2)^k / k!, the Taylor coefficients of 2^r.
constexpr std::array<double, 14> kExp2Terms = [] {
    std::array<double, 14> c{};
    c[0] = 1.0;
    for (std::size_t k = 1; k < c.size(); ++k)
        c[k] = c[k - 1] * std::numbers::ln2 / static_cast<double>(k);
    return c;
}();

// 2^x for the sweep's exponents (a few octaves around the centre): the power of two apart, then the
// Taylor series of 2^r for |r| ≤ 1/2, whose next term is below 4e-18. Several vectors at once, so that
// their chains of products overlap.
template <int vectors>
__attribute__((always_inline)) inline void exp2Of(const Doubles* x, Doubles* result)
{
    constexpr double kRound = 0x1.8p52;
    Doubles shifted[vectors], r[vectors], sum[vectors];
#pragma GCC unroll 4
    for (int v = 0; v < vectors; ++v) {
        shifted[v] = x[v] + kRound;
        r[v] = x[v] - (shifted[v] - kRound);
        sum[v] = Doubles{} + kExp2Terms.back();
    }
#pragma GCC unroll 16
    for (int k = static_cast<int>(kExp2Terms.size()) - 2; k >= 0; --k)
#pragma GCC unroll 4
        for (int v = 0; v < vectors; ++v)
            sum[v] = sum[v] * r[v] + kExp2Terms[static_cast<std::size_t>(k)];
#pragma GCC unroll 4
    for (int v = 0; v < vectors; ++v) {
        // The integer sits in the low bits of `shifted`; moved into the exponent field it scales by 2^whole.
        const Words power = (((Words)shifted[v] - (Words)(Doubles{} + kRound)) + 1023) << 52;
        result[v] = sum[v] * (Doubles)power;
    }
}

// 1 / ((n − 1)·n) for the factorials' steps of the sine and cosine series.
constexpr std::array<double, 25> kInverseSteps = [] {
    std::array<double, 25> c{};
    for (std::size_t n = 2; n < c.size(); ++n)
        c[n] = 1.0 / static_cast<double>((n - 1) * n);
    return c;
}();

// tan θ for 0 < θ ≤ 0.45π as sine over cosine, each by its Taylor series, whose next terms are below
// 3e-18 there.
template <int vectors>
__attribute__((always_inline)) inline void tanOf(const Doubles* theta, Doubles* result)
{
    // sin θ / θ = 1 − θ²/(2·3)·(1 − θ²/(4·5)·(1 − …)) to θ²²; cos θ = 1 − θ²/(1·2)·(1 − θ²/(3·4)·(1 − …)) to θ²⁴.
    Doubles square[vectors], sine[vectors], cosine[vectors];
#pragma GCC unroll 4
    for (int v = 0; v < vectors; ++v) {
        square[v] = theta[v] * theta[v];
        sine[v] = cosine[v] = Doubles{} + 1.0;
    }
#pragma GCC unroll 16
    for (int n = 23; n >= 3; n -= 2)
#pragma GCC unroll 4
        for (int v = 0; v < vectors; ++v)
            sine[v] = 1.0 - sine[v] * square[v] * kInverseSteps[static_cast<std::size_t>(n)];
#pragma GCC unroll 16
    for (int n = 24; n >= 2; n -= 2)
#pragma GCC unroll 4
        for (int v = 0; v < vectors; ++v)
            cosine[v] = 1.0 - cosine[v] * square[v] * kInverseSteps[static_cast<std::size_t>(n)];
#pragma GCC unroll 4
    for (int v = 0; v < vectors; ++v)
        result[v] = theta[v] * sine[v] / cosine[v];
}

} // namespace

// The break frequencies' coefficients for a run of samples, from their exponents log2 f (left and right
// alternating), sixteen at a time; `count` is a whole number of sixteens.
__attribute__((always_inline)) inline void PhaserDevice::coefficients(const double* exponents, float* out, std::size_t count,
                                                                      double rate, double highest)
{
    constexpr int kVectors = 4;
    for (std::size_t at = 0; at < count; at += kLanes * kVectors) {
        Doubles x[kVectors], f[kVectors], theta[kVectors], t[kVectors];
        std::memcpy(x, exponents + at, sizeof x);
        exp2Of<kVectors>(x, f);
#pragma GCC unroll 4
        for (int v = 0; v < kVectors; ++v) {
            // The upper limit wins where the rate is so low that it falls below the lower one.
            f[v] = f[v] > kLowestHz ? f[v] : kLowestHz;
            f[v] = f[v] < highest ? f[v] : highest;
            theta[v] = std::numbers::pi * f[v] / rate;
        }
        tanOf<kVectors>(theta, t);
#pragma GCC unroll 4
        for (int v = 0; v < kVectors; ++v) {
            const Doubles k = (t[v] - 1.0) / (t[v] + 1.0);
            for (int m = 0; m < kLanes; ++m)
                out[at + static_cast<std::size_t>(kLanes * v + m)] = static_cast<float>(k[m]);
        }
    }
}

// Compiled for processors with and without AVX2. Both round alike: the wide build leaves out FMA, so no
// product and sum are fused.
__attribute__((target("avx2"))) void PhaserDevice::coefficientsWide(const double* exponents, float* out, std::size_t count,
                                                                    double rate, double highest)
{
    coefficients(exponents, out, count, rate, highest);
}

void PhaserDevice::coefficientsNarrow(const double* exponents, float* out, std::size_t count, double rate, double highest)
{
    coefficients(exponents, out, count, rate, highest);
}

PhaserDevice::PhaserDevice()
{
    stages_ = add(params::makeChoice("stages", "Stages", {"4", "6", "8", "12"}, 1));
    rate_ = add(params::makeFloat("rate", "Rate", {0.02f, 10.0f, 0.0f, 0.29866919f}, 0.4f, params::hzText));
    depth_ = add(params::makeFloat("depth", "Depth", {0.0f, 1.0f}, 0.7f, params::percentText));
    frequency_ = add(params::makeFloat("frequency", "Frequency", {100.0f, 5000.0f, 0.0f, 0.35620719f}, 700.0f, params::hzText));
    feedback_ = add(params::makeFloat("feedback", "Feedback", {-0.95f, 0.95f}, 0.4f, params::percentText));
    width_ = add(params::makeFloat("width", "Width", {0.0f, 1.0f}, 0.5f, params::percentText));
    mix_ = add(params::makeFloat("mix", "Dry/Wet", {0.0f, 1.0f}, 0.5f, params::percentText));
}

PhaserDevice::~PhaserDevice() = default;

std::vector<pelorin::AudioProcessorParameter*> PhaserDevice::getEditorParameters() const
{
    return {stages_, rate_, depth_, frequency_, feedback_, width_, mix_};
}

int PhaserDevice::sectionCount() const
{
    return kSections[std::clamp(params::choiceIndex(*stages_), 0, 3)];
}

void PhaserDevice::prepareToPlay(double newSampleRate, int)
{
    currentSampleRate = usableSampleRate(newSampleRate);
    leftStates_.fill(0.0f);
    rightStates_.fill(0.0f);
    leftFeedback_ = rightFeedback_ = 0.0f;
    phase_ = 0.0;
    smoothedCentre_ = -1.0;
}

void PhaserDevice::processBlock(pelorin::AudioBuffer& buffer, pelorin::AudioEvents&)
{
    const ScopedNoDenormals noDenormals;
    const std::size_t channels = buffer.getNumChannels();
    if (channels == 0)
        return;
    const double r = currentSampleRate;
    const int sections = sectionCount();
    const double target = std::log2(std::max(params::plainValue(*frequency_), static_cast<float>(kLowestHz)));
    if (smoothedCentre_ < 0.0)
        smoothedCentre_ = target;
    const double keep = std::exp(-1.0 / (kSmoothingSeconds * r));
    const double step = params::plainValue(*rate_) / r;
    const double offset = params::plainValue(*width_) * 0.5;
    const double sweep = kSweepOctaves * params::plainValue(*depth_);
    const double highest = kHighestFraction * r;
    const float feedback = params::plainValue(*feedback_);
    const float mix = params::plainValue(*mix_);

    Rotor left = Rotor::oscillator(phase_, step);
    Rotor right = Rotor::oscillator(phase_ + offset, step);

    float* out0 = buffer.getWritePointer(0);
    float* out1 = channels >= 2 ? buffer.getWritePointer(1) : nullptr;
    const std::size_t samples = buffer.getNumSamples();
    // The coefficients of a run of samples first, all at once, then the chains, which must go sample by
    // sample.
    constexpr std::size_t kRun = 256; // samples a run: its arrays stay small on the stack
    alignas(32) double exponents[2 * kRun];
    float sines[2 * kRun];
    double centres[kRun];
    alignas(32) float k[2 * kRun];
    using Pair = float __attribute__((vector_size(16)));
    Pair states[kMaxSections];
    for (int j = 0; j < kMaxSections; ++j)
        states[j] = Pair{leftStates_[static_cast<std::size_t>(j)], rightStates_[static_cast<std::size_t>(j)], 0.0f, 0.0f};
    Pair last = {leftFeedback_, rightFeedback_, 0.0f, 0.0f};
    for (std::size_t start = 0; start < samples; start += kRun) {
        const std::size_t count = std::min(kRun, samples - start);
        for (std::size_t n = 0; n < count; ++n) {
            smoothedCentre_ += (target - smoothedCentre_) * (1.0 - keep);
            left.advance();
            right.advance();
            sines[2 * n] = static_cast<float>(left.sine);
            sines[2 * n + 1] = static_cast<float>(right.sine);
            centres[n] = smoothedCentre_;
            phase_ += step;
            if (phase_ >= 1.0)
                phase_ -= 1.0;
        }
        // From sines held in single precision: computed in the loop above, GCC 12 drops their rounding
        // to single precision when it pairs the left and right channels.
        for (std::size_t i = 0; i < 2 * count; ++i)
            exponents[i] = static_cast<double>(sines[i]) * sweep + centres[i / 2];
        // Whole vectors: the lanes past the run compute from a repeated exponent and are not used.
        const std::size_t values = (2 * count + kBatch - 1) / kBatch * kBatch;
        for (std::size_t i = 2 * count; i < values; ++i)
            exponents[i] = exponents[0];
        if (simd::wideAllowed())
            coefficientsWide(exponents, k, values, r, highest);
        else
            coefficientsNarrow(exponents, k, values, r, highest);
        // Both chains side by side, left in lane 0 and right in lane 1, with the section count fixed at
        // compile time so that the states stay in registers.
        const auto chains = [&]<int kCount>() {
            for (std::size_t n = 0; n < count; ++n) {
                const float xL = out0[start + n];
                const float xR = out1 != nullptr ? out1[start + n] : xL;
                const Pair x = {xL, xR, 0.0f, 0.0f};
                const Pair kn = {k[2 * n], k[2 * n + 1], 0.0f, 0.0f};
                Pair p = last * feedback + x;
#pragma GCC unroll 12
                for (int j = 0; j < kCount; ++j) {
                    const Pair y = kn * p + states[j];
                    states[j] = p - kn * y;
                    p = y;
                }
                last = p;
                out0[start + n] = xL * (1.0f - mix) + p[0] * mix;
                if (out1 != nullptr)
                    out1[start + n] = xR * (1.0f - mix) + p[1] * mix;
            }
        };
        switch (sections) {
        case 4:
            chains.operator()<4>();
            break;
        case 6:
            chains.operator()<6>();
            break;
        case 8:
            chains.operator()<8>();
            break;
        default:
            chains.operator()<12>();
            break;
        }
    }
    for (int j = 0; j < kMaxSections; ++j) {
        leftStates_[static_cast<std::size_t>(j)] = states[j][0];
        rightStates_[static_cast<std::size_t>(j)] = states[j][1];
    }
    leftFeedback_ = last[0];
    rightFeedback_ = last[1];
}

} // namespace tambrel
