#include "tambrel/ChorusDevice.h"

#include "tambrel/Kaiser.h"
#include "tambrel/Params.h"
#include "tambrel/Rotor.h"
#include "tambrel/Simd.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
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

namespace {

// The whole sample and the fraction a read at `delay` behind the write head falls on.
struct ReadPoint {
    int n;
    double phi;
};

__attribute__((always_inline)) inline ReadPoint readPoint(int write, double delay, int length)
{
    double position = write - delay;
    while (position < 0.0)
        position += length;
    const auto n = static_cast<int>(position);
    return {n, position - n};
}

constexpr float kStep = static_cast<float>(ChorusDevice::kTablePointsPerCrossing / kKernelStretch);

// The line `delay` samples behind the write head, which has not been written for this sample yet. Taps at
// or past the head would read samples a whole line old: they are left out and the weights renormalised.
__attribute__((always_inline)) inline float read(const float* samples, int length, const float* pairs, ReadPoint at, double delay)
{
    const int n = at.n;
    const double phi = at.phi;
    if (phi < 1e-9)
        return samples[n % length];
    const int lastTap = std::min(kLastTap, static_cast<int>(std::ceil(delay)) - 1);
    // Four taps at a time; the table's positions step by a fixed amount from tap to tap on either side of
    // phi, and past the table's end its padding reads zero weights.
    using Lanes = float __attribute__((vector_size(16)));
    using IntLanes = int __attribute__((vector_size(16)));
    const auto phase = static_cast<float>(phi);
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
        __m128 low = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(pairs + 2 * whole[0])));
        low = _mm_loadh_pi(low, reinterpret_cast<const __m64*>(pairs + 2 * whole[1]));
        __m128 high = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(pairs + 2 * whole[2])));
        high = _mm_loadh_pi(high, reinterpret_cast<const __m64*>(pairs + 2 * whole[3]));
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

// Whether a read takes all 28 taps away from the line's ends and the write head: such reads of the two
// lines go together on the wide path.
__attribute__((always_inline)) inline bool plainRead(ReadPoint at, double delay, int length)
{
    return at.phi >= 1e-9 && delay > kLastTap && at.n + kFirstTap >= 0 && at.n + kLastTap < length;
}

using Lanes = float __attribute__((vector_size(32)));
constexpr int kGroups = (kLastTap - kFirstTap + 1) / 4;

// Where both lines' plain reads of one sample fall in the table: per group of four taps, left in the low
// four lanes and right in the high four, the positions (counted in floats) and the fractions between
// points. Worked out a sample ahead, so that the table loads need not wait on them.
struct TablePoints {
    alignas(32) std::uint32_t at[kGroups][8];
    Lanes fraction[kGroups];
};

__attribute__((always_inline)) inline void tablePoints(ReadPoint atL, ReadPoint atR, TablePoints& points)
{
    using IntLanes = int __attribute__((vector_size(32)));
    const auto phaseL = static_cast<float>(atL.phi);
    const auto phaseR = static_cast<float>(atR.phi);
    const Lanes phase = {phaseL, phaseL, phaseL, phaseL, phaseR, phaseR, phaseR, phaseR};
#pragma GCC unroll 7
    for (int g = 0; g < kGroups; ++g) {
        const Lanes taps = Lanes{0.0f, 1.0f, 2.0f, 3.0f, 0.0f, 1.0f, 2.0f, 3.0f} + static_cast<float>(kFirstTap + 4 * g);
        // The offset's magnitude by its sign bit, as it is never NaN here.
        const Lanes u = (Lanes)((IntLanes)(taps - phase) & 0x7fffffff) * kStep;
        const IntLanes whole = __builtin_convertvector(u, IntLanes);
        points.fraction[g] = u - __builtin_convertvector(whole, Lanes);
        const IntLanes twice = whole + whole;
        std::memcpy(points.at[g], &twice, sizeof twice);
    }
}

// Both lines' plain reads at once, from their table points. Each lane sums its taps in the four-lane
// read's order, so the two give the same samples. In plain vector types, so that it takes the width of
// the code it is inlined into.
__attribute__((always_inline)) inline void readBoth(const float* left, const float* right, const float* pairs, ReadPoint atL,
                                                    ReadPoint atR, const TablePoints& points, float& wetL, float& wetR)
{
    using Pairs = double __attribute__((vector_size(32)));
    using Half = float __attribute__((vector_size(16)));
    const float* fromL = left + atL.n;
    const float* fromR = right + atR.n;
    const auto pair = [pairs](std::uint32_t i) {
        double p;
        std::memcpy(&p, pairs + i, sizeof p);
        return p;
    };
    Lanes sums{};
    Lanes totals{};
#pragma GCC unroll 7
    for (int g = 0; g < kGroups; ++g) {
        const int first = kFirstTap + 4 * g;
        const std::uint32_t* at = points.at[g];
        // Points beside their slopes, taps 0, 1 and 2, 3 of each side, then values and slopes apart.
        const auto low = (Lanes)Pairs{pair(at[0]), pair(at[1]), pair(at[4]), pair(at[5])};
        const auto high = (Lanes)Pairs{pair(at[2]), pair(at[3]), pair(at[6]), pair(at[7])};
        const Lanes values = __builtin_shufflevector(low, high, 0, 2, 8, 10, 4, 6, 12, 14);
        const Lanes slopes = __builtin_shufflevector(low, high, 1, 3, 9, 11, 5, 7, 13, 15);
        const Lanes weights = values + slopes * points.fraction[g];
        Half xL, xR;
        std::memcpy(&xL, fromL + first, sizeof xL);
        std::memcpy(&xR, fromR + first, sizeof xR);
        const Lanes x = __builtin_shufflevector(xL, xR, 0, 1, 2, 3, 4, 5, 6, 7);
        sums += weights * x;
        totals += weights;
    }
    const float sumL = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    const float totalL = (totals[0] + totals[1]) + (totals[2] + totals[3]);
    const float sumR = (sums[4] + sums[5]) + (sums[6] + sums[7]);
    const float totalR = (totals[4] + totals[5]) + (totals[6] + totals[7]);
    wetL = totalL > 1e-6f ? sumL / totalL : 0.0f;
    wetR = totalR > 1e-6f ? sumR / totalR : 0.0f;
}

} // namespace

struct ChorusDevice::Block {
    double target;
    double keep;
    double minimum;
    double step;
    double maximum;
    bool flanger;
    double depth;
    float feedback;
    float mix;
};

template <bool wide>
__attribute__((always_inline)) inline void ChorusDevice::run(const Block& block, float* out0, float* out1, std::size_t samples)
{
    // Held locally: the line and output stores could otherwise alias them and force reloads every sample.
    const Block b = block;
    const auto delayFor = [&b](double d, float sine) {
        const double delay = b.flanger ? b.minimum + (d - b.minimum) * (0.5 + 0.5 * b.depth * sine) : d * (1.0 + 0.5 * b.depth * sine);
        return std::clamp(delay, 1.0, b.maximum);
    };
    const double offset = params::plainValue(*width_) * 0.5;
    Rotor left = Rotor::oscillator(phase_, b.step);
    Rotor right = Rotor::oscillator(phase_ + offset, b.step);
    const auto length = static_cast<int>(left_.size());
    float* lineL = left_.data();
    float* lineR = right_.data();
    const float* pairs = pairs_;
    double smoothed = smoothedDelay_;
    double phase = phase_;
    int write = write_;
    // One sample's delays and read points.
    struct Point {
        double dL, dR;
        ReadPoint atL, atR;
        bool plain;
    };
    // The points of `count` samples, the first written at `at`: the sweep's recursions first, then the
    // delays and positions, which no sample waits on and which may go several at a time.
    constexpr std::size_t kRun = 32;
    double smoothedAt[kRun]{};
    float sinesL[kRun]{};
    float sinesR[kRun]{};
    Point ahead[kRun];
    const auto locate = [&](std::size_t count, int at) __attribute__((always_inline)) {
        for (std::size_t k = 0; k < count; ++k) {
            smoothed += (b.target - smoothed) * (1.0 - b.keep);
            left.advance();
            right.advance();
            smoothedAt[k] = smoothed;
            sinesL[k] = static_cast<float>(left.sine);
            sinesR[k] = static_cast<float>(right.sine);
            phase += b.step;
            if (phase >= 1.0)
                phase -= 1.0;
        }
        for (std::size_t k = 0; k < count; ++k) {
            Point& p = ahead[k];
            p.dL = delayFor(smoothedAt[k], sinesL[k]);
            p.dR = delayFor(smoothedAt[k], sinesR[k]);
            int w = at + static_cast<int>(k);
            if (w >= length)
                w -= length;
            p.atL = readPoint(w, p.dL, length);
            p.atR = readPoint(w, p.dR, length);
            p.plain = wide && plainRead(p.atL, p.dL, length) && plainRead(p.atR, p.dR, length);
        }
    };
    // The next sample's points are found before this sample's read: they depend on the sweep alone.
    TablePoints points[2];
    Point current{};
    if (samples > 0) {
        locate(1, write);
        current = ahead[0];
        if (current.plain)
            tablePoints(current.atL, current.atR, points[0]);
    }
    std::size_t taken = 0, located = 0;
    for (std::size_t n = 0; n < samples; ++n) {
        Point next{};
        if (n + 1 < samples) {
            if (taken == located) {
                located = std::min(kRun, samples - n - 1);
                taken = 0;
                locate(located, write + 1 == length ? 0 : write + 1);
            }
            next = ahead[taken++];
            if (next.plain)
                tablePoints(next.atL, next.atR, points[(n + 1) % 2]);
        }
        const float a = out0[n];
        const float x = out1 != nullptr ? out1[n] : a;
        float wetL, wetR;
        if (current.plain) {
            readBoth(lineL, lineR, pairs, current.atL, current.atR, points[n % 2], wetL, wetR);
        } else {
            wetL = read(lineL, length, pairs, current.atL, current.dL);
            wetR = read(lineR, length, pairs, current.atR, current.dR);
        }
        // The lines are apart: neither write reaches the other's read.
        lineL[write] = a + wetL * b.feedback;
        lineR[write] = x + wetR * b.feedback;
        if (++write == length)
            write = 0;
        out0[n] = a * (1.0f - b.mix) + wetL * b.mix;
        if (out1 != nullptr)
            out1[n] = x * (1.0f - b.mix) + wetR * b.mix;
        current = next;
    }
    smoothedDelay_ = smoothed;
    phase_ = phase;
    write_ = write;
}

// Compiled for processors with and without AVX2; the wide build leaves out FMA, so both round alike.
__attribute__((target("avx2"))) void ChorusDevice::runWide(const Block& block, float* out0, float* out1, std::size_t samples)
{
    run<true>(block, out0, out1, samples);
}

void ChorusDevice::runNarrow(const Block& block, float* out0, float* out1, std::size_t samples)
{
    run<false>(block, out0, out1, samples);
}

void ChorusDevice::processBlock(pelorin::AudioBuffer& buffer, pelorin::AudioEvents&)
{
    const ScopedNoDenormals noDenormals;
    const std::size_t channels = buffer.getNumChannels();
    if (channels == 0 || left_.empty())
        return;
    const double r = currentSampleRate;
    Block block{};
    block.target = params::plainValue(*delay_) * 0.001 * r;
    if (smoothedDelay_ < 0.0)
        smoothedDelay_ = block.target;
    block.keep = std::exp(-1.0 / (kSmoothingSeconds * r));
    block.minimum = kFlangerMinimumSeconds * r;
    block.step = params::plainValue(*rate_) / r;
    block.maximum = static_cast<double>(left_.size()) - kDelayMargin;
    block.flanger = params::choiceIndex(*mode_) == 1;
    block.depth = params::plainValue(*depth_);
    block.feedback = params::plainValue(*feedback_);
    block.mix = params::plainValue(*mix_);
    float* out0 = buffer.getWritePointer(0);
    float* out1 = channels >= 2 ? buffer.getWritePointer(1) : nullptr;
    if (simd::wideAllowed())
        runWide(block, out0, out1, buffer.getNumSamples());
    else
        runNarrow(block, out0, out1, buffer.getNumSamples());
}

} // namespace tambrel
