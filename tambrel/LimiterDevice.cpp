#include "tambrel/LimiterDevice.h"

#include "tambrel/Kaiser.h"
#include "tambrel/Params.h"
#include "tambrel/Simd.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace tambrel {

namespace {

constexpr double kLookAheadSeconds = 0.0015;
constexpr double kHoldSeconds = 0.01;
constexpr double kMeterSeconds = 0.008;
// The centre of the 32-tap interpolator: the detector sees each sample 16 samples late.
constexpr int kDetectorDelay = 16;
constexpr int kTaps = LimiterDevice::kTaps;
constexpr int kPhases = LimiterDevice::kPhases;
// A float sum of 32 products exceeds the sum of their magnitudes by less than 33 roundings (2e-6); this
// margin covers that and the rounding of the quiet level with room to spare.
constexpr double kSumMargin = 1e-4;

float decibelsToGain(float db)
{
    return db > -100.0f ? std::pow(10.0f, 0.05f * db) : 0.0f;
}

std::atomic<int> lanesAllowed{LimiterDevice::kGroup};

// Helpers write through references: a returned 32-byte vector would change the ABI where AVX is off.
template <typename V>
[[gnu::always_inline]] inline void load(V& v, const float* p)
{
    std::memcpy(&v, p, sizeof v);
}

template <typename V, typename Bits>
[[gnu::always_inline]] inline void makeAbsolute(V& v)
{
    Bits bits;
    std::memcpy(&bits, &v, sizeof bits);
    bits &= 0x7fffffff;
    std::memcpy(&v, &bits, sizeof v);
}

// Whether any sample the group's windows cover is too loud to pass over. Compared as bits, a NaN or an
// infinity is never quiet.
template <typename V, typename Bits>
[[gnu::always_inline]] inline bool loudWindows(const float* window, std::int32_t quietBits)
{
    constexpr int lanes = sizeof(V) / sizeof(float);
    Bits loud = {};
#pragma GCC unroll 16
    for (int at = 0; at < kTaps - 1 + lanes; at += lanes) {
        Bits bits;
        load(bits, window + std::min(at, kTaps - 1));
        loud |= (bits & 0x7fffffff) >= quietBits;
    }
    std::uint64_t words[sizeof(Bits) / 8];
    std::memcpy(words, &loud, sizeof words);
    std::uint64_t any = 0;
    for (const std::uint64_t w : words)
        any |= w;
    return any != 0;
}

// The largest magnitude of the centre sample and the seven points between it and the next, for each lane's
// window. Unrolled over the phases so that the sums live in registers.
template <typename V, typename Bits>
[[gnu::always_inline]] inline void truePeaks(const float* taps, const float* window, V& peak)
{
    V sums[kPhases];
#pragma GCC unroll 8
    for (auto& s : sums)
        s = V{};
    for (int k = 0; k < kTaps; ++k) {
        V x;
        load(x, window + k);
#pragma GCC unroll 8
        for (int p = 0; p < kPhases; ++p) {
            V tap;
            load(tap, taps + (k * kPhases + p) * LimiterDevice::kGroup);
            sums[p] += tap * x;
        }
    }
    load(peak, window + kTaps - 1 - kDetectorDelay);
    makeAbsolute<V, Bits>(peak);
#pragma GCC unroll 8
    for (V& s : sums) {
        makeAbsolute<V, Bits>(s);
        peak = peak < s ? s : peak;
    }
}

// The detector over `count` samples, a vector of consecutive samples at a time. Each phase of each sample
// is summed tap by tap in order from zero, as a lane of its own, so the width never changes a bit.
template <typename V, typename Bits>
[[gnu::always_inline]] inline void detect(const LimiterDevice::DetectorInput& in, int count, float* needed)
{
    constexpr int lanes = sizeof(V) / sizeof(float);
    std::int32_t quietBits = 0;
    std::memcpy(&quietBits, &in.quietBelow, sizeof quietBits);
    for (int i = 0; i < count; i += lanes) {
        const float* windows[2] = {in.channel[0] + i - (kTaps - 1), in.channel[1] + i - (kTaps - 1)};
        // A group whose windows hold only quiet samples needs no interpolation: its peaks stay under the
        // ceiling, where their value is never used.
        const bool loud0 = loudWindows<V, Bits>(windows[0], quietBits);
        const bool loud1 = in.channels == 2 && loudWindows<V, Bits>(windows[1], quietBits);
        if (!loud0 && !loud1) {
            const V ones = V{} + 1.0f;
            std::memcpy(needed + i, &ones, sizeof ones);
            continue;
        }
        V peaks[2] = {};
        if (loud0)
            truePeaks<V, Bits>(in.taps, windows[0], peaks[0]);
        if (loud1)
            truePeaks<V, Bits>(in.taps, windows[1], peaks[1]);
        if (in.channels == 1)
            peaks[1] = peaks[0];
        // A skipped channel's zeros stand for peaks under the ceiling: the larger peak decides alike.
        const V p = peaks[0] < peaks[1] ? peaks[1] : peaks[0];
        const V need = p > in.ceiling ? in.ceiling / p : V{} + 1.0f;
        std::memcpy(needed + i, &need, sizeof need);
    }
}

using Lanes4 = float __attribute__((vector_size(16)));
using Bits4 = std::int32_t __attribute__((vector_size(16)));
using Lanes8 = float __attribute__((vector_size(32)));
using Bits8 = std::int32_t __attribute__((vector_size(32)));
using Lanes16 = float __attribute__((vector_size(64)));
using Bits16 = std::int32_t __attribute__((vector_size(64)));

void detectBaseline(const LimiterDevice::DetectorInput& in, int count, float* needed)
{
    detect<Lanes4, Bits4>(in, count, needed);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void detectAvx2(const LimiterDevice::DetectorInput& in, int count, float* needed)
{
    detect<Lanes8, Bits8>(in, count, needed);
}

__attribute__((target("avx512f"))) void detectAvx512(const LimiterDevice::DetectorInput& in, int count, float* needed)
{
    detect<Lanes16, Bits16>(in, count, needed);
}
#endif

} // namespace

void LimiterDevice::allowDetectorLanes(int lanes)
{
    lanesAllowed.store(lanes, std::memory_order_relaxed);
}

LimiterDevice::LimiterDevice()
{
    gain_ = add(params::makeFloat("gain", "Gain", {0.0f, 24.0f}, 0.0f, params::dbText));
    ceiling_ = add(params::makeFloat("ceiling", "Ceiling", {-12.0f, 0.0f}, -0.3f, params::dbText));
    release_ = add(params::makeFloat("release", "Release", {1.0f, 1000.0f, 0.0f, 0.29985148f}, 100.0f, params::msText));
}

LimiterDevice::~LimiterDevice() = default;

std::vector<pelorin::AudioProcessorParameter*> LimiterDevice::getEditorParameters() const
{
    return {gain_, ceiling_, release_};
}

void LimiterDevice::prepareToPlay(double newSampleRate, int)
{
    const double r = usableSampleRate(newSampleRate);
    currentSampleRate = r;
    lookAhead_ = std::max(1, static_cast<int>(kLookAheadSeconds * r));
    hold_ = static_cast<int>(kHoldSeconds * r);

    const auto length = static_cast<std::size_t>(lookAhead_);
    // The delayed sample leaves lookAhead_ samples after the detector's centre, which is kDetectorDelay
    // behind the newest.
    historyLength_ = std::max(kTaps - 1, lookAhead_ + kDetectorDelay);
    for (auto& line : input_)
        line.assign(static_cast<std::size_t>(historyLength_) + kInputRoom + kGroup, 0.0f);
    inputStart_ = 0;
    mirrored_ = historyLength_;
    gainRing_.assign(length, 1.0f);
    gainIndex_ = 0;
    gainSum_ = static_cast<double>(lookAhead_);
    envelope_ = 1.0f;

    window_ = lookAhead_ + hold_;
    blockNeeds_.assign(static_cast<std::size_t>(window_), 1.0f);
    suffixMinima_.assign(static_cast<std::size_t>(window_) + 1, 1.0f);
    blockOffset_ = 0;
    blockMinimum_ = 1.0f;

    meterInterval_ = std::max(1, static_cast<int>(kMeterSeconds * r));
    meterCount_ = 0;
    meterIn_ = meterOut_ = 0.0f;
    gainReduction_.store(0.0f);

    double largestSum = 1.0;
    for (int p = 1; p <= kPhases; ++p) {
        const double phi = p / 8.0;
        double values[kTaps];
        double sum = 0.0;
        for (int k = 0; k < kTaps; ++k) {
            const double t = phi - (k - 15);
            const double s = std::fabs(t) < 1e-9 ? 1.0 : std::sin(std::numbers::pi * t) / (std::numbers::pi * t);
            const double u = t / 16.0;
            const double w = std::fabs(u) >= 1.0 ? 0.0 : kaiser::besselI0(kaiser::kBeta * std::sqrt(1.0 - u * u)) / kaiser::kBesselI0OfBeta;
            values[k] = s * w;
            sum += values[k];
        }
        double magnitudes = 0.0;
        for (int k = 0; k < kTaps; ++k) {
            const auto tap = static_cast<float>(values[k] / sum);
            magnitudes += std::fabs(static_cast<double>(tap));
            const auto at = static_cast<std::size_t>((k * kPhases + (p - 1)) * kGroup);
            std::fill_n(taps_.begin() + static_cast<std::ptrdiff_t>(at), kGroup, tap);
        }
        largestSum = std::max(largestSum, magnitudes);
    }
    quietFactor_ = 1.0 / (largestSum * (1.0 + kSumMargin));
    detector_ = detectBaseline;
#if defined(__x86_64__)
    const int lanes = lanesAllowed.load(std::memory_order_relaxed);
    if (lanes >= 16 && __builtin_cpu_supports("avx512f"))
        detector_ = detectAvx512;
    else if (lanes >= 8 && simd::wideAllowed())
        detector_ = detectAvx2;
#endif
    setLatency(lookAhead_ + kDetectorDelay);
}

namespace {

// suffix[j] = the least of needs[j … length - 1] and suffix[length], four at a time from the end: within
// four by two shifted minima, then against the four after them. Minima are exact in any order.
void suffixMinima(const float* needs, float* suffix, int length)
{
    float carry = suffix[length];
    int j = length;
    for (; j % 4 != 0; --j) {
        carry = std::min(needs[j - 1], carry);
        suffix[j - 1] = carry;
    }
    const Lanes4 ones = Lanes4{} + 1.0f;
    for (j -= 4; j >= 0; j -= 4) {
        Lanes4 v;
        load(v, needs + j);
        Lanes4 shifted = __builtin_shufflevector(v, ones, 1, 2, 3, 4);
        v = shifted < v ? shifted : v;
        shifted = __builtin_shufflevector(v, ones, 2, 3, 4, 5);
        v = shifted < v ? shifted : v;
        v = carry < v ? Lanes4{} + carry : v;
        std::memcpy(suffix + j, &v, sizeof v);
        carry = v[0];
    }
}

} // namespace

// The gain for the chunk's samples from `from` to `to` from their needs: the minimum over the look-ahead and
// hold, released exponentially, averaged over the look-ahead.
void LimiterDevice::limitChunk(int from, int to, float rho)
{
    const float* needs = needed_.data();
    float* gains = gains_.data();
    float* blockNeeds = blockNeeds_.data();
    float* suffix = suffixMinima_.data();
    int offset = blockOffset_;
    float blockMinimum = blockMinimum_;
    float envelope = envelope_;
    double gainSum = gainSum_;
    float* ring = gainRing_.data();
    int ringIndex = gainIndex_;
    const int lookAhead = lookAhead_;
    for (int i = from; i < to; ++i) {
        const float needed = needs[i];
        blockNeeds[offset] = needed;
        blockMinimum = std::min(blockMinimum, needed);
        const float windowMinimum = std::min(suffix[offset + 1], blockMinimum);
        if (++offset == window_) {
            suffixMinima(blockNeeds, suffix, window_);
            offset = 0;
            blockMinimum = 1.0f;
        }

        if (windowMinimum < envelope) {
            envelope = windowMinimum;
        } else {
            // Close to its target a release step rounds to no change in single precision, and the gain
            // would stay a little below it for ever (at 1, about -0.001 dB after any limiting); it then
            // takes the target.
            const float released = windowMinimum + (envelope - windowMinimum) * rho;
            envelope = released == envelope ? windowMinimum : released;
        }

        gainSum += static_cast<double>(envelope - ring[ringIndex]);
        ring[ringIndex] = envelope;
        ringIndex = ringIndex + 1 == lookAhead ? 0 : ringIndex + 1;
        gains[i] = static_cast<float>(gainSum / lookAhead);
    }
    blockOffset_ = offset;
    blockMinimum_ = blockMinimum;
    envelope_ = envelope;
    gainSum_ = gainSum;
    gainIndex_ = ringIndex;
}

namespace {

// std::clamp's comparisons four lanes at a time, so a NaN passes through as it does there.
[[gnu::always_inline]] inline void clampLanes(Lanes4& v, float ceiling)
{
    v = ceiling < v ? Lanes4{} + ceiling : v;
    v = v < -ceiling ? Lanes4{} - ceiling : v;
}

// The larger of each lane and the magnitude beside it, a NaN passed over as std::max passes it.
[[gnu::always_inline]] inline void raisePeak(Lanes4& peak, Lanes4 v)
{
    makeAbsolute<Lanes4, Bits4>(v);
    peak = peak < v ? v : peak;
}

// Gains applied to the delayed samples and the meters' peaks raised, four samples a step, all within one
// meter interval. Maxima are exact in any order, so the lanes fold into the peaks alike.
template <bool Stereo>
void outputSegment(const float* delayed0, const float* delayed1, const float* gains, float* left, float* right,
                   int count, float ceiling, float& meterIn, float& meterOut, float& lowestGain)
{
    Lanes4 in{}, out{}, low = Lanes4{} + lowestGain;
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        Lanes4 d0, d1, g;
        load(d0, delayed0 + i);
        load(d1, delayed1 + i);
        load(g, gains + i);
        low = g < low ? g : low;
        Lanes4 out0 = d0 * g;
        clampLanes(out0, ceiling);
        std::memcpy(left + i, &out0, sizeof out0);
        raisePeak(in, d0);
        raisePeak(in, d1);
        raisePeak(out, out0);
        if constexpr (Stereo) {
            Lanes4 out1 = d1 * g;
            clampLanes(out1, ceiling);
            std::memcpy(right + i, &out1, sizeof out1);
            raisePeak(out, out1);
        }
    }
    for (int lane = 0; lane < 4; ++lane) {
        meterIn = std::max(meterIn, in[lane]);
        meterOut = std::max(meterOut, out[lane]);
        lowestGain = std::min(lowestGain, low[lane]);
    }
    for (; i < count; ++i) {
        lowestGain = std::min(lowestGain, gains[i]);
        const float out0 = std::clamp(delayed0[i] * gains[i], -ceiling, ceiling);
        left[i] = out0;
        float out1 = out0;
        if constexpr (Stereo) {
            out1 = std::clamp(delayed1[i] * gains[i], -ceiling, ceiling);
            right[i] = out1;
        }
        meterIn = std::max({meterIn, std::fabs(delayed0[i]), std::fabs(delayed1[i])});
        meterOut = std::max({meterOut, std::fabs(out0), std::fabs(out1)});
    }
}

void scale(const float* from, float* to, int count, float gain)
{
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        Lanes4 v;
        load(v, from + i);
        v *= gain;
        std::memcpy(to + i, &v, sizeof v);
    }
    for (; i < count; ++i)
        to[i] = from[i] * gain;
}

} // namespace

// Applies the chunk's gains to the delayed input and keeps the meters.
void LimiterDevice::writeOutput(const float* chunk0, const float* chunk1, float* left, float* right, int count, float ceiling,
                                float& lowestGain)
{
    const float* delayed0 = chunk0 - kDetectorDelay - lookAhead_;
    const float* delayed1 = chunk1 - kDetectorDelay - lookAhead_;
    for (int i = 0; i < count;) {
        const int take = std::min(count - i, meterInterval_ - meterCount_);
        if (right != nullptr)
            outputSegment<true>(delayed0 + i, delayed1 + i, gains_.data() + i, left + i, right + i, take, ceiling, meterIn_, meterOut_, lowestGain);
        else
            outputSegment<false>(delayed0 + i, delayed1 + i, gains_.data() + i, left + i, nullptr, take, ceiling, meterIn_, meterOut_, lowestGain);
        i += take;
        meterCount_ += take;
        if (meterCount_ >= meterInterval_) {
            const std::uint64_t n = historyCount_.load(std::memory_order_relaxed);
            inputHistory_[n % kHistorySize].store(meterIn_, std::memory_order_relaxed);
            outputHistory_[n % kHistorySize].store(meterOut_, std::memory_order_relaxed);
            historyCount_.store(n + 1, std::memory_order_release);
            meterCount_ = 0;
            meterIn_ = meterOut_ = 0.0f;
        }
    }
}

void LimiterDevice::processBlock(pelorin::AudioBuffer& buffer, pelorin::AudioEvents&)
{
    const ScopedNoDenormals noDenormals;
    const std::size_t channels = buffer.getNumChannels();
    if (channels == 0 || gainRing_.empty())
        return;

    const float gi = decibelsToGain(params::plainValue(*gain_));
    const float c = decibelsToGain(params::plainValue(*ceiling_));
    const double releaseMs = std::max(static_cast<double>(params::plainValue(*release_)), 0.01);
    const auto rho = static_cast<float>(std::exp(-1.0 / (currentSampleRate * releaseMs * 0.001)));

    float* left = buffer.getWritePointer(0);
    float* right = channels >= 2 ? buffer.getWritePointer(1) : nullptr;
    float smallest = 1.0f;
    const std::size_t samples = buffer.getNumSamples();
    const auto history = static_cast<std::size_t>(historyLength_);

    DetectorInput detectorInput;
    detectorInput.taps = taps_.data();
    detectorInput.quietBelow = static_cast<float>(static_cast<double>(c) * quietFactor_);
    detectorInput.ceiling = c;
    for (std::size_t at = 0; at < samples; at += kChunk) {
        const auto count = static_cast<int>(std::min<std::size_t>(kChunk, samples - at));
        if (inputStart_ + history + kChunk + kGroup > input_[0].size()) {
            for (auto& line : input_)
                std::memmove(line.data(), line.data() + inputStart_, history * sizeof(float));
            inputStart_ = 0;
        }
        float* x0 = input_[0].data() + inputStart_ + history;
        float* x1 = input_[1].data() + inputStart_ + history;
        scale(left + at, x0, count, gi);
        scale(right != nullptr ? right + at : left + at, x1, count, gi);
        detectorInput.channels = right == nullptr && mirrored_ >= historyLength_ ? 1 : 2;
        const auto detectGroup = [&](int from) {
            detectorInput.channel[0] = x0 + from;
            detectorInput.channel[1] = x1 + from;
            detector_(detectorInput, std::min(kGroup, count - from), needed_.data() + from);
        };
        // The detector runs a group ahead of the gain: its independent work fills the time the gain's
        // chain of dependent steps leaves the processor idle.
        detectGroup(0);
        for (int from = 0; from < count; from += kGroup) {
            if (from + kGroup < count)
                detectGroup(from + kGroup);
            limitChunk(from, std::min(from + kGroup, count), rho);
        }
        writeOutput(x0, x1, left + at, right != nullptr ? right + at : nullptr, count, c, smallest);
        inputStart_ += static_cast<std::size_t>(count);
        mirrored_ = right != nullptr ? 0 : std::min<std::int64_t>(mirrored_ + count, historyLength_);
    }

    float reduction = 0.0f;
    if (smallest < 0.99999f)
        reduction = smallest <= 0.0f ? -60.0f : std::max(20.0f * std::log10(smallest), -60.0f);
    gainReduction_.store(reduction, std::memory_order_relaxed);

    gainSum_ = 0.0;
    for (const float value : gainRing_)
        gainSum_ += static_cast<double>(value);
}

} // namespace tambrel
