#include "tambrel/ChorusDevice.h"

#include "tambrel/Kaiser.h"
#include "tambrel/Params.h"
#include "tambrel/Rotor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include <immintrin.h>

namespace tambrel {

namespace {

constexpr double kLineSeconds = 0.07;
constexpr int kLinePadding = 4;
// The longest delay stays this far from the line's end, so the interpolator's taps never wrap onto it.
constexpr int kDelayMargin = 20;
constexpr double kSmoothingSeconds = 0.05;
constexpr double kFlangerMinimumSeconds = 1e-4;
constexpr int kFirstTap = -13;
constexpr int kLastTap = 14;
// The sinc stretched by 1/0.9: the interpolator cuts at 0.9 of the Nyquist frequency.
constexpr double kKernelStretch = 1.1111111111111112;
constexpr int kZeroCrossings = 12;

} // namespace

const std::vector<float>& ChorusDevice::interpolationPairs()
{
    // Each point beside its difference to the next, so that one load fetches both. Zeros beyond the
    // last point, as far as the outermost tap can reach, spare the read a range check.
    static const std::vector<float> pairs = [] {
        std::vector<float> t(kPaddedTableSize, 0.0f);
        for (int i = 0; i < kTableSize; ++i) {
            const double b = static_cast<double>(i) / kTablePointsPerCrossing;
            const double s = b < 1e-9 ? 1.0 : std::sin(std::numbers::pi * b) / (std::numbers::pi * b);
            const double r = b / kZeroCrossings;
            const double w = r < 1.0 ? kaiser::besselI0(kaiser::kBeta * std::sqrt(1.0 - r * r)) / kaiser::kBesselI0OfBeta : 0.0;
            t[static_cast<std::size_t>(i)] = static_cast<float>(s * w);
        }
        std::vector<float> p(2 * kPaddedTableSize, 0.0f);
        for (int i = 0; i < kPaddedTableSize; ++i) {
            p[2 * static_cast<std::size_t>(i)] = t[static_cast<std::size_t>(i)];
            if (i + 1 < kTableSize)
                p[2 * static_cast<std::size_t>(i) + 1] = t[static_cast<std::size_t>(i + 1)] - t[static_cast<std::size_t>(i)];
        }
        return p;
    }();
    return pairs;
}

ChorusDevice::ChorusDevice()
{
    mode_ = add(params::makeChoice("mode", "Mode", {"Chorus", "Flanger"}, 0));
    rate_ = add(params::makeFloat("rate", "Rate", {0.02f, 10.0f, 0.0f, 0.29866919f}, 0.6f, params::hzText));
    depth_ = add(params::makeFloat("depth", "Depth", {0.0f, 1.0f}, 0.5f, params::percentText));
    delay_ = add(params::makeFloat("delay", "Delay", {0.5f, 30.0f, 0.0f, 0.5061363f}, 12.0f, params::msText));
    feedback_ = add(params::makeFloat("feedback", "Feedback", {-0.95f, 0.95f}, 0.0f, params::percentText));
    width_ = add(params::makeFloat("width", "Width", {0.0f, 1.0f}, 0.7f, params::percentText));
    mix_ = add(params::makeFloat("mix", "Dry/Wet", {0.0f, 1.0f}, 0.5f, params::percentText));
}

ChorusDevice::~ChorusDevice() = default;

std::vector<pelorin::AudioProcessorParameter*> ChorusDevice::getEditorParameters() const
{
    return {mode_, rate_, depth_, delay_, feedback_, width_, mix_};
}

void ChorusDevice::prepareToPlay(double newSampleRate, int)
{
    currentSampleRate = usableSampleRate(newSampleRate);
    // Built here, off the first block, so that no audio block pays for it.
    pairs_ = interpolationPairs().data();
    const auto length = static_cast<std::size_t>(kLineSeconds * currentSampleRate) + kLinePadding;
    left_.assign(length, 0.0f);
    right_.assign(length, 0.0f);
    write_ = 0;
    phase_ = 0.0;
    smoothedDelay_ = -1.0;
}

// The line `delay` samples behind the write head, which has not been written for this sample yet. Taps at
// or past the head would read samples a whole line old: they are left out and the weights renormalised.
__attribute__((always_inline)) inline float ChorusDevice::read(const std::vector<float>& line, double delay) const
{
    const auto length = static_cast<int>(line.size());
    double position = write_ - delay;
    while (position < 0.0)
        position += length;
    const auto n = static_cast<int>(position);
    const double phi = position - n;
    if (phi < 1e-9)
        return line[static_cast<std::size_t>(n % length)];
    const int lastTap = std::min(kLastTap, static_cast<int>(std::ceil(delay)) - 1);
    // Four taps at a time; the table's positions step by a fixed amount from tap to tap on either side of
    // phi, and past the table's end its padding reads zero weights.
    using Lanes = float __attribute__((vector_size(16)));
    using IntLanes = int __attribute__((vector_size(16)));
    constexpr float kStep = static_cast<float>(kTablePointsPerCrossing / kKernelStretch);
    const auto phase = static_cast<float>(phi);
    const float* samples = line.data();
    const bool wraps = n + kFirstTap < 0 || n + kLastTap >= length;
    Lanes sums{};
    Lanes totals{};
#pragma GCC unroll 7
    for (int first = kFirstTap; first <= lastTap; first += 4) {
        const Lanes taps = Lanes{0.0f, 1.0f, 2.0f, 3.0f} + static_cast<float>(first);
        const Lanes offset = taps - phase;
        const Lanes u = (offset < 0.0f ? -offset : offset) * kStep;
        const IntLanes whole = __builtin_convertvector(u, IntLanes);
        const Lanes fraction = u - __builtin_convertvector(whole, Lanes);
        // Two points with their slopes to a load, then values and slopes apart.
        __m128 low = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(pairs_ + 2 * whole[0])));
        low = _mm_loadh_pi(low, reinterpret_cast<const __m64*>(pairs_ + 2 * whole[1]));
        __m128 high = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(pairs_ + 2 * whole[2])));
        high = _mm_loadh_pi(high, reinterpret_cast<const __m64*>(pairs_ + 2 * whole[3]));
        const Lanes values = _mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0));
        const Lanes slopes = _mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1));
        // Taps at or past the write head weigh nothing.
        const Lanes weights = taps <= static_cast<float>(lastTap) ? values + slopes * fraction : Lanes{};
        Lanes x;
        if (!wraps) {
            std::memcpy(&x, samples + n + first, sizeof x);
        } else {
            for (int k = 0; k < 4; ++k) {
                int index = n + first + k;
                index = index >= length ? index - length : index < 0 ? index + length : index;
                x[k] = samples[index];
            }
        }
        sums += weights * x;
        totals += weights;
    }
    const float sum = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    const float total = (totals[0] + totals[1]) + (totals[2] + totals[3]);
    return total > 1e-6f ? sum / total : 0.0f;
}

void ChorusDevice::processBlock(pelorin::AudioBuffer& buffer, pelorin::AudioEvents&)
{
    const ScopedNoDenormals noDenormals;
    const std::size_t channels = buffer.getNumChannels();
    if (channels == 0 || left_.empty())
        return;
    const double r = currentSampleRate;
    const double target = params::plainValue(*delay_) * 0.001 * r;
    if (smoothedDelay_ < 0.0)
        smoothedDelay_ = target;
    const double keep = std::exp(-1.0 / (kSmoothingSeconds * r));
    const double minimum = kFlangerMinimumSeconds * r;
    const double step = params::plainValue(*rate_) / r;
    const double offset = params::plainValue(*width_) * 0.5;
    const auto length = static_cast<int>(left_.size());
    const double maximum = length - kDelayMargin;
    const bool flanger = params::choiceIndex(*mode_) == 1;
    const double depth = params::plainValue(*depth_);
    const float feedback = params::plainValue(*feedback_);
    const float mix = params::plainValue(*mix_);

    const auto delayFor = [&](double d, float sine) {
        const double delay = flanger ? minimum + (d - minimum) * (0.5 + 0.5 * depth * sine) : d * (1.0 + 0.5 * depth * sine);
        return std::clamp(delay, 1.0, maximum);
    };

    Rotor left = Rotor::oscillator(phase_, step);
    Rotor right = Rotor::oscillator(phase_ + offset, step);

    float* out0 = buffer.getWritePointer(0);
    float* out1 = channels >= 2 ? buffer.getWritePointer(1) : nullptr;
    const std::size_t samples = buffer.getNumSamples();
    for (std::size_t n = 0; n < samples; ++n) {
        const float a = out0[n];
        const float b = out1 != nullptr ? out1[n] : a;
        smoothedDelay_ += (target - smoothedDelay_) * (1.0 - keep);
        left.advance();
        right.advance();
        const auto sineL = static_cast<float>(left.sine);
        const float wetL = read(left_, delayFor(smoothedDelay_, sineL));
        left_[static_cast<std::size_t>(write_)] = a + wetL * feedback;
        const auto sineR = static_cast<float>(right.sine);
        const float wetR = read(right_, delayFor(smoothedDelay_, sineR));
        right_[static_cast<std::size_t>(write_)] = b + wetR * feedback;
        if (++write_ == length)
            write_ = 0;
        phase_ += step;
        if (phase_ >= 1.0)
            phase_ -= 1.0;
        out0[n] = a * (1.0f - mix) + wetL * mix;
        if (out1 != nullptr)
            out1[n] = b * (1.0f - mix) + wetR * mix;
    }
}

} // namespace tambrel
