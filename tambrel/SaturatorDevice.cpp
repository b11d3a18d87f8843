#include "tambrel/SaturatorDevice.h"

#include "tambrel/Params.h"
#include "tambrel/Simd.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <numbers>
#include <type_traits>

namespace tambrel {

namespace {

constexpr int kStages = 3; // 8 times the rate
constexpr int kOversampling = 1 << kStages;
// tanh 0.25: moves the "Tape" curve so that silence stays silent.
constexpr float kTapeOffset = 0.24491866f;
// The RMS of the 0.25-amplitude sine the compensation matches.
constexpr double kReferenceRms = 0.17677669529663687;
constexpr int kCompensationPoints = 64;
constexpr double kDcBlockHz = 8.0;
// At and above this tone the low-pass is left out.
constexpr float kToneOffHz = 19500.0f;

float decibelsToGain(float db)
{
    return db > -100.0f ? std::pow(10.0f, 0.05f * db) : 0.0f;
}

// Eight samples in the compiler's vector type: one AVX2 register in the wide loop, two SSE registers on the
// baseline processor. The curves below are written once for a float and for these, with the same operations
// in the same order, so that both give the same bits. Their functions are always inlined, so no call passes
// a vector and GCC's note on the AVX calling convention does not apply; it is given at the end of the file,
// where the templates are made, so it is off for the rest of this file.
#pragma GCC diagnostic ignored "-Wpsabi"
using Floats = float __attribute__((vector_size(32)));
using Ints = std::int32_t __attribute__((vector_size(32)));
constexpr std::size_t kLanes = sizeof(Floats) / sizeof(float);

// 2^n for a whole n, straight into the exponent bits.
[[gnu::always_inline]] inline float powerOfTwo(float n)
{
    return std::bit_cast<float>((static_cast<std::int32_t>(n) + 127) << 23);
}
[[gnu::always_inline]] inline Floats powerOfTwo(const Floats& n)
{
    return (Floats)((__builtin_convertvector(n, Ints) + 127) << 23);
}

[[gnu::always_inline]] inline float magnitude(float x) { return std::fabs(x); }
[[gnu::always_inline]] inline Floats magnitude(const Floats& x) { return (Floats)((Ints)x & 0x7FFFFFFF); }

// As std::clamp, NaN passing through, in selects rather than branches.
template <typename T>
[[gnu::always_inline]] inline T clamped(const T& a, float lowest, float highest)
{
    const T low = T{} + lowest, high = T{} + highest;
    const T raised = a < low ? low : a;
    return high < raised ? high : raised;
}

// e^x for |x| up to 18: 2^n times a degree-7 polynomial of the remainder, without a library call, so that
// the curve runs through whole blocks at eight times the rate.
template <typename T>
[[gnu::always_inline]] inline T exponential(const T& x)
{
    constexpr float kLog2e = 1.44269504088896341f;
    constexpr float kLn2High = 0.693359375f; // ln 2 in two parts, the first exact in few bits
    constexpr float kLn2Low = -2.12194440e-4f;
    constexpr float kRound = 12582912.0f;    // 1.5 · 2^23: adding and subtracting it rounds to an integer
    const T n = (x * kLog2e + kRound) - kRound;
    const T r = (x - n * kLn2High) - n * kLn2Low;
    T p = T{} + 1.0f / 5040.0f;
    p = p * r + 1.0f / 720.0f;
    p = p * r + 1.0f / 120.0f;
    p = p * r + 1.0f / 24.0f;
    p = p * r + 1.0f / 6.0f;
    p = p * r + 0.5f;
    p = p * r + 1.0f;
    p = p * r + 1.0f;
    return p * powerOfTwo(n);
}

// tanh within 1.7e-7 of the exact value: its series near 0, (e^2x − 1)/(e^2x + 1) elsewhere; beyond ±9 it
// is 1 in single precision. Both are worked out and one kept, so that a block runs in vector registers.
template <typename T>
[[gnu::always_inline]] inline T hyperbolicTangent(const T& a)
{
    const T x = clamped(a, -9.0f, 9.0f);
    const T x2 = x * x;
    T p = T{} + -1382.0f / 155925.0f;
    p = p * x2 + 62.0f / 2835.0f;
    p = p * x2 - 17.0f / 315.0f;
    p = p * x2 + 2.0f / 15.0f;
    p = p * x2 - 1.0f / 3.0f;
    const T small = x + x * x2 * p;
    const T e = exponential(2.0f * x);
    const T large = (e - 1.0f) / (e + 1.0f);
    return magnitude(x) < T{} + 0.3f ? small : large;
}

template <int Type, typename T>
[[gnu::always_inline]] inline T shape(const T& a)
{
    if constexpr (Type == 1) {
        return hyperbolicTangent(a + 0.25f) - kTapeOffset;
    } else if constexpr (Type == 2) {
        const T positive = a / (1.0f + a), negative = a / (1.0f - 0.7f * a);
        return a >= T{} ? positive : negative;
    } else if constexpr (Type == 3) {
        return clamped(a, -1.0f, 1.0f);
    } else if constexpr (Type == 4) {
        static_assert(std::is_same_v<T, float>, "the fold has no vector form");
        return std::sin(a);
    } else {
        return hyperbolicTangent(a);
    }
}

template <int Type>
[[gnu::always_inline]] inline void shapeRun(const float* x, float* y, std::size_t count, float driveGain, float wetGain)
{
    std::size_t i = 0;
    if constexpr (Type != 4) {
        for (; i + kLanes <= count; i += kLanes) {
            Floats v;
            std::memcpy(&v, x + i, sizeof v);
            const Floats out = wetGain * shape<Type>(driveGain * v);
            std::memcpy(y + i, &out, sizeof out);
        }
    }
    for (; i < count; ++i)
        y[i] = wetGain * shape<Type>(driveGain * x[i]);
}

template <int Type>
void shapeAll(const float* x, float* y, std::size_t count, float driveGain, float wetGain)
{
    shapeRun<Type>(x, y, count, driveGain, wetGain);
}

template <int Type>
__attribute__((target("avx2"))) void shapeAllWide(const float* x, float* y, std::size_t count, float driveGain,
                                                  float wetGain)
{
    shapeRun<Type>(x, y, count, driveGain, wetGain);
}

} // namespace

SaturatorDevice::SaturatorDevice()
    : oversampling_(std::make_unique<pelorin::dsp::Oversampling>(2, kStages, false, true))
{
    type_ = add(params::makeChoice("type", "Type", {"Soft", "Tape", "Tube", "Hard Clip", "Fold"}, 0));
    drive_ = add(params::makeFloat("drive", "Drive", {0.0f, 36.0f}, 6.0f, params::dbText));
    tone_ = add(params::makeFloat("tone", "Tone", {1000.0f, 20000.0f, 0.0f, 0.51921099f}, 20000.0f, params::hzText));
    output_ = add(params::makeFloat("output", "Output", {-24.0f, 6.0f}, 0.0f, params::dbText));
    mix_ = add(params::makeFloat("mix", "Dry/Wet", {0.0f, 1.0f}, 1.0f, params::percentText));
}

SaturatorDevice::~SaturatorDevice() = default;

std::vector<pelorin::AudioProcessorParameter*> SaturatorDevice::getEditorParameters() const
{
    return {type_, drive_, tone_, output_, mix_};
}

float SaturatorDevice::curve(int index, float a)
{
    switch (index) {
    case 1:
        return shape<1>(a);
    case 2:
        return shape<2>(a);
    case 3:
        return shape<3>(a);
    case 4:
        return shape<4>(a);
    default:
        return shape<0>(a);
    }
}

void SaturatorDevice::prepareToPlay(double newSampleRate, int maximumBlockSize)
{
    currentSampleRate = usableSampleRate(newSampleRate);
    maximumBlock_ = static_cast<std::size_t>(std::max(maximumBlockSize, 1));
    oversampling_->reset();
    oversampling_->initProcessing(maximumBlock_);
    shaped_.assign(2 * kOversampling * maximumBlock_, 0.0f);
    setLatency(static_cast<int>(std::lround(oversampling_->getLatencyInSamples())));
    toneState_[0] = toneState_[1] = 0.0f;
    dcState_[0] = dcState_[1] = 0.0f;
    cachedDrive_ = -1.0f;
    cachedType_ = -1;
    prepared_ = true;
}

void SaturatorDevice::processBlock(pelorin::AudioBuffer& buffer, pelorin::AudioEvents&)
{
    const ScopedNoDenormals noDenormals;
    if (!prepared_ || buffer.getNumChannels() < 2)
        return;
    float* left = buffer.getWritePointer(0);
    float* right = buffer.getWritePointer(1);
    const std::size_t samples = buffer.getNumSamples();

    float peak = 0.0f;
    for (std::size_t i = 0; i < samples; ++i)
        peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
    float seen = inputPeak_.load(std::memory_order_relaxed);
    while (peak > seen && !inputPeak_.compare_exchange_weak(seen, peak, std::memory_order_relaxed)) {
    }

    // The oversampler's buffers hold the prepared maximum; a longer block is taken in pieces of it.
    for (std::size_t at = 0; at < samples; at += maximumBlock_)
        processChunk(left + at, right + at, std::min(maximumBlock_, samples - at));
}

void SaturatorDevice::processChunk(float* left, float* right, std::size_t count)
{
    const int type = params::choiceIndex(*type_);
    const float drive = params::plainValue(*drive_);
    const float driveGain = decibelsToGain(drive);
    if (drive != cachedDrive_ || type != cachedType_) {
        double sum = 0.0;
        for (int i = 0; i < kCompensationPoints; ++i) {
            const float phase = 2.0f * std::numbers::pi_v<float> * (static_cast<float>(i) + 0.5f) / kCompensationPoints;
            const double v = curve(type, 0.25f * std::sin(phase) * driveGain);
            sum += v * v;
        }
        const double level = std::sqrt(sum / kCompensationPoints);
        compensation_ = level > 1e-9 ? static_cast<float>(kReferenceRms / level) : 1.0f;
        cachedDrive_ = drive;
        cachedType_ = type;
        ++compensationCount_;
    }
    const float wetGain = decibelsToGain(params::plainValue(*output_)) * compensation_;
    const double highRate = kOversampling * currentSampleRate;
    const auto dcKeep = static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * kDcBlockHz / highRate));
    const float tone = params::plainValue(*tone_);
    const auto toneKeep = static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * tone / highRate));
    const bool toneOn = tone < kToneOffHz;
    const float mix = params::plainValue(*mix_);

    float* channels[2] = {left, right};
    const pelorin::AudioBlock block{channels, 2, count, 0, 0};
    const pelorin::AudioBlock high = oversampling_->processSamplesUp(block);
    const std::size_t n = high.numSamples;
    float* x0 = high.getChannel(0);
    float* x1 = high.getChannel(1);
    float* y0 = shaped_.data();
    float* y1 = shaped_.data() + n;
    using Shaper = void (*)(const float*, float*, std::size_t, float, float);
    static constexpr Shaper kShapers[] = {shapeAll<0>, shapeAll<1>, shapeAll<2>, shapeAll<3>, shapeAll<4>};
    static constexpr Shaper kWideShapers[] = {shapeAllWide<0>, shapeAllWide<1>, shapeAllWide<2>, shapeAllWide<3>,
                                              shapeAll<4>};
    const int index = std::clamp(type, 0, 4);
    const Shaper shaper = simd::wideAllowed() ? kWideShapers[index] : kShapers[index];
    shaper(x0, y0, n, driveGain, wetGain);
    shaper(x1, y1, n, driveGain, wetGain);
    // The filters recur from sample to sample: both channels side by side keep two chains in flight.
    float dc0 = dcState_[0], dc1 = dcState_[1];
    float lp0 = toneState_[0], lp1 = toneState_[1];
    for (std::size_t i = 0; i < n; ++i) {
        dc0 += (y0[i] - dc0) * dcKeep;
        dc1 += (y1[i] - dc1) * dcKeep;
        float wet0 = y0[i] - dc0;
        float wet1 = y1[i] - dc1;
        if (toneOn) {
            lp0 += (wet0 - lp0) * toneKeep;
            lp1 += (wet1 - lp1) * toneKeep;
            wet0 = lp0;
            wet1 = lp1;
        }
        x0[i] = x0[i] * (1.0f - mix) + wet0 * mix;
        x1[i] = x1[i] * (1.0f - mix) + wet1 * mix;
    }
    dcState_[0] = dc0;
    dcState_[1] = dc1;
    toneState_[0] = lp0;
    toneState_[1] = lp1;
    oversampling_->processSamplesDown(block);
}

} // namespace tambrel
