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

// 1 / ((n − 1)·n) for the factorials' steps of the sine and cosine series.
constexpr std::array<double, 25> kInverseSteps = [] {
    std::array<double, 25> c{};
    for (std::size_t n = 2; n < c.size(); ++n)
        c[n] = 1.0 / static_cast<double>((n - 1) * n);
    return c;
}();

// The coefficients k = (t − 1)/(t + 1), t = tan(π·f/rate), of four vectors of exponents log2 f (left and
// right alternating), in eight stages that may be worked out apart. 2^x for the sweep's exponents (a few
// octaves around the centre): the power of two apart, then the Taylor series of 2^r for |r| ≤ 1/2, whose
// next term is below 4e-18. tan θ for 0 < θ ≤ 0.45π as sine over cosine, each by its Taylor series, whose
// next terms are below 3e-18 there. Four vectors at once, so that their chains of products overlap.
struct Series {
    static constexpr int kVectors = 4;
    static_assert(kVectors * kLanes == kBatch);
    static constexpr double kRound = 0x1.8p52;
    Doubles shifted[kVectors], r[kVectors], sum[kVectors];
    Doubles theta[kVectors], square[kVectors], sine[kVectors], cosine[kVectors];

    // Steps `from` down to `to` of 2^r's Horner scheme.
    template <int from, int to>
    __attribute__((always_inline)) void exp2Steps()
    {
#pragma GCC unroll 16
        for (int k = from; k >= to; --k)
#pragma GCC unroll 4
            for (int v = 0; v < kVectors; ++v)
                sum[v] = sum[v] * r[v] + kExp2Terms[static_cast<std::size_t>(k)];
    }
    // Steps `from` down to `to` of the sine (odd n) and cosine (even n) series.
    template <int from, int to>
    __attribute__((always_inline)) void tanSteps()
    {
        // sin θ / θ = 1 − θ²/(2·3)·(1 − θ²/(4·5)·(1 − …)) to θ²²; cos θ = 1 − θ²/(1·2)·(1 − θ²/(3·4)·(1 − …)) to θ²⁴.
#pragma GCC unroll 16
        for (int n = from; n >= to; --n)
#pragma GCC unroll 4
            for (int v = 0; v < kVectors; ++v) {
                if (n % 2 == 1)
                    sine[v] = 1.0 - sine[v] * square[v] * kInverseSteps[static_cast<std::size_t>(n)];
                else
                    cosine[v] = 1.0 - cosine[v] * square[v] * kInverseSteps[static_cast<std::size_t>(n)];
            }
    }

    __attribute__((always_inline)) void begin(const double* exponents)
    {
        Doubles x[kVectors];
        std::memcpy(x, exponents, sizeof x);
#pragma GCC unroll 4
        for (int v = 0; v < kVectors; ++v) {
            shifted[v] = x[v] + kRound;
            r[v] = x[v] - (shifted[v] - kRound);
            sum[v] = Doubles{} + kExp2Terms.back();
        }
        exp2Steps<12, 10>();
    }
    __attribute__((always_inline)) void angles(double rate, double highest)
    {
        exp2Steps<1, 0>();
#pragma GCC unroll 4
        for (int v = 0; v < kVectors; ++v) {
            // The integer sits in the low bits of `shifted`; moved into the exponent field it scales by 2^whole.
            const Words power = (((Words)shifted[v] - (Words)(Doubles{} + kRound)) + 1023) << 52;
            Doubles f = sum[v] * (Doubles)power;
            // The upper limit wins where the rate is so low that it falls below the lower one.
            f = f > kLowestHz ? f : kLowestHz;
            f = f < highest ? f : highest;
            theta[v] = std::numbers::pi * f / rate;
            square[v] = theta[v] * theta[v];
            sine[v] = cosine[v] = Doubles{} + 1.0;
        }
    }
    __attribute__((always_inline)) void last(float* out)
    {
        tanSteps<7, 2>();
#pragma GCC unroll 4
        for (int v = 0; v < kVectors; ++v) {
            const Doubles t = theta[v] * sine[v] / cosine[v];
            const Doubles k = (t - 1.0) / (t + 1.0);
            for (int m = 0; m < kLanes; ++m)
                out[kLanes * v + m] = static_cast<float>(k[m]);
        }
    }
    static constexpr int kStages = 8;
    // Stage `i`: the first reads the exponents, the last writes the coefficients.
    __attribute__((always_inline)) void stage(int i, const double* exponents, float* out, double rate, double highest)
    {
        switch (i) {
        case 0:
            begin(exponents);
            break;
        case 1:
            exp2Steps<9, 6>();
            break;
        case 2:
            exp2Steps<5, 2>();
            break;
        case 3:
            angles(rate, highest);
            break;
        case 4:
            tanSteps<24, 20>();
            break;
        case 5:
            tanSteps<19, 14>();
            break;
        case 6:
            tanSteps<13, 8>();
            break;
        default:
            last(out);
            break;
        }
    }
    __attribute__((always_inline)) void all(const double* exponents, float* out, double rate, double highest)
    {
#pragma GCC unroll 8
        for (int i = 0; i < kStages; ++i)
            stage(i, exponents, out, rate, highest);
    }
};

} // namespace

struct PhaserDevice::Sweep {
    double target;
    double keep;
    double step;
    double offset;
    double sweep;
    double rate;
    double highest;
    float feedback;
    float mix;
};

// The chains run sample by sample, each section waiting on the one before. Between their samples the
// sweep and coefficients of the next run are worked out: the sweep a sample at a time, the coefficients
// of eight samples in eight stages spread over the next eight, so that the series fill the time the chains
// spend waiting. Both chains side by side, left in lane 0 and right in lane 1, with the section count fixed
// at compile time so that the states stay in registers.
template <int kCount>
__attribute__((always_inline)) inline void PhaserDevice::run(const Sweep& sweep, float* out0, float* out1, std::size_t samples)
{
    const Sweep s = sweep;
    Rotor left = Rotor::oscillator(phase_, s.step);
    Rotor right = Rotor::oscillator(phase_ + s.offset, s.step);
    double centre = smoothedCentre_;
    double phase = phase_;
    // Samples a run. Short, as each block's first run has its coefficients worked out alone.
    constexpr std::size_t kRun = 32;
    constexpr std::size_t kGroup = kBatch / 2; // samples whose coefficients are worked out together
    alignas(32) double exponents[2 * kRun];
    alignas(32) float k[2][2 * kRun];
    // The exponents of the next sample, left and right.
    const auto advance = [&](double* pair) __attribute__((always_inline)) {
        centre += (s.target - centre) * (1.0 - s.keep);
        left.advance();
        right.advance();
        float sines[2] = {static_cast<float>(left.sine), static_cast<float>(right.sine)};
        // Through memory: GCC 12 drops the rounding to single precision when it pairs the two channels.
        __asm__("" : "+m"(sines));
        pair[0] = static_cast<double>(sines[0]) * s.sweep + centre;
        pair[1] = static_cast<double>(sines[1]) * s.sweep + centre;
        phase += s.step;
        if (phase >= 1.0)
            phase -= 1.0;
    };
    // Lanes past a run's end compute from its first exponent and are not used.
    const auto pad = [&](std::size_t count, std::size_t end) __attribute__((always_inline)) {
        for (std::size_t i = 2 * count; i < end; ++i)
            exponents[i] = exponents[0];
    };

    using Pair = float __attribute__((vector_size(16)));
    Pair states[kCount];
    for (int j = 0; j < kCount; ++j)
        states[j] = Pair{leftStates_[static_cast<std::size_t>(j)], rightStates_[static_cast<std::size_t>(j)], 0.0f, 0.0f};
    Pair last = {leftFeedback_, rightFeedback_, 0.0f, 0.0f};

    // The first run's coefficients on their own.
    Series series{};
    std::size_t count = std::min(kRun, samples);
    for (std::size_t n = 0; n < count; ++n)
        advance(exponents + 2 * n);
    const std::size_t firstGroups = (count + kGroup - 1) / kGroup;
    pad(count, kBatch * firstGroups);
    for (std::size_t g = 0; g < firstGroups; ++g)
        series.all(exponents + kBatch * g, k[0] + kBatch * g, s.rate, s.highest);
    for (std::size_t start = 0, r = 0; start < samples; start += kRun, ++r) {
        count = std::min(kRun, samples - start);
        const std::size_t nextCount = start + kRun < samples ? std::min(kRun, samples - start - kRun) : 0;
        const std::size_t nextGroups = (nextCount + kGroup - 1) / kGroup;
        const float* kn = k[r % 2];
        float* next = k[(r + 1) % 2];
        std::size_t swept = 0;
        std::size_t made = 0;
        int stage = 0;
        const auto stageNext = [&]() __attribute__((always_inline)) {
            const std::size_t at = kBatch * made;
            if (stage == 0)
                pad(nextCount, at + kBatch);
            series.stage(stage, exponents + at, next + at, s.rate, s.highest);
            if (++stage == Series::kStages) {
                stage = 0;
                ++made;
            }
        };
        for (std::size_t n = 0; n < count; ++n) {
            if (swept < nextCount)
                advance(exponents + 2 * swept++);
            if (made < nextGroups && swept >= std::min(kGroup * (made + 1), nextCount))
                stageNext();
            const float xL = out0[start + n];
            const float xR = out1 != nullptr ? out1[start + n] : xL;
            const Pair x = {xL, xR, 0.0f, 0.0f};
            const Pair kPair = {kn[2 * n], kn[2 * n + 1], 0.0f, 0.0f};
            Pair p = last * s.feedback + x;
#pragma GCC unroll 12
            for (int j = 0; j < kCount; ++j) {
                const Pair y = kPair * p + states[j];
                states[j] = p - kPair * y;
                p = y;
            }
            last = p;
            out0[start + n] = xL * (1.0f - s.mix) + p[0] * s.mix;
            if (out1 != nullptr)
                out1[start + n] = xR * (1.0f - s.mix) + p[1] * s.mix;
        }
        while (swept < nextCount)
            advance(exponents + 2 * swept++);
        while (made < nextGroups)
            stageNext();
    }
    for (int j = 0; j < kCount; ++j) {
        leftStates_[static_cast<std::size_t>(j)] = states[j][0];
        rightStates_[static_cast<std::size_t>(j)] = states[j][1];
    }
    leftFeedback_ = last[0];
    rightFeedback_ = last[1];
    smoothedCentre_ = centre;
    phase_ = phase;
}

__attribute__((always_inline)) inline void PhaserDevice::runFor(int sections, const Sweep& sweep, float* out0, float* out1,
                                                                std::size_t samples)
{
    switch (sections) {
    case 4:
        run<4>(sweep, out0, out1, samples);
        break;
    case 6:
        run<6>(sweep, out0, out1, samples);
        break;
    case 8:
        run<8>(sweep, out0, out1, samples);
        break;
    default:
        run<12>(sweep, out0, out1, samples);
        break;
    }
}

// Compiled for processors with and without AVX2. Both round alike: the wide build leaves out FMA, so no
// product and sum are fused.
__attribute__((target("avx2"))) void PhaserDevice::runWide(int sections, const Sweep& sweep, float* out0, float* out1,
                                                           std::size_t samples)
{
    runFor(sections, sweep, out0, out1, samples);
}

void PhaserDevice::runNarrow(int sections, const Sweep& sweep, float* out0, float* out1, std::size_t samples)
{
    runFor(sections, sweep, out0, out1, samples);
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
    Sweep sweep{};
    sweep.target = std::log2(std::max(params::plainValue(*frequency_), static_cast<float>(kLowestHz)));
    if (smoothedCentre_ < 0.0)
        smoothedCentre_ = sweep.target;
    sweep.keep = std::exp(-1.0 / (kSmoothingSeconds * r));
    sweep.step = params::plainValue(*rate_) / r;
    sweep.offset = params::plainValue(*width_) * 0.5;
    sweep.sweep = kSweepOctaves * params::plainValue(*depth_);
    sweep.rate = r;
    sweep.highest = kHighestFraction * r;
    sweep.feedback = params::plainValue(*feedback_);
    sweep.mix = params::plainValue(*mix_);
    float* out0 = buffer.getWritePointer(0);
    float* out1 = channels >= 2 ? buffer.getWritePointer(1) : nullptr;
    if (simd::wideAllowed())
        runWide(sectionCount(), sweep, out0, out1, buffer.getNumSamples());
    else
        runNarrow(sectionCount(), sweep, out0, out1, buffer.getNumSamples());
}

} // namespace tambrel
