#include "tambrel/LimiterDevice.h"

#include "tambrel/Kaiser.h"
#include "tambrel/Params.h"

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
// Entries the window-minimum queue may hold before it is compacted.
constexpr std::size_t kCompactAfter = 4096;

using Lanes = float __attribute__((vector_size(16)));

float decibelsToGain(float db)
{
    return db > -100.0f ? std::pow(10.0f, 0.05f * db) : 0.0f;
}

} // namespace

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
    for (auto& line : delay_)
        line.assign(length + 1, 0.0f);
    delayIndex_ = 0;
    gainRing_.assign(length, 1.0f);
    gainIndex_ = 0;
    gainSum_ = static_cast<double>(lookAhead_);
    envelope_ = 1.0f;

    // The head may pass kCompactAfter entries before compaction, with a full window behind it.
    queue_.clear();
    queue_.reserve(kCompactAfter + length + static_cast<std::size_t>(hold_) + 4);
    queueHead_ = 0;
    counter_ = 0;

    meterInterval_ = std::max(1, static_cast<int>(kMeterSeconds * r));
    meterCount_ = 0;
    meterIn_ = meterOut_ = 0.0f;
    gainReduction_.store(0.0f);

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
        for (int k = 0; k < kTaps; ++k)
            tapsByTap_[static_cast<std::size_t>(k * kPhaseLanes + (p - 1))] = static_cast<float>(values[k] / sum);
    }
    for (auto& ring : history_)
        ring.fill(0.0f);
    historyPos_ = 0;
    setLatency(lookAhead_ + kDetectorDelay);
}

// Writes the sample into the channel's history and returns the largest of the centre sample and the seven
// interpolated points between it and the next.
float LimiterDevice::truePeak(float sample, int channel)
{
    auto& ring = history_[channel];
    ring[static_cast<std::size_t>(historyPos_)] = sample;
    ring[static_cast<std::size_t>(historyPos_ + kTaps)] = sample;
    const float* window = ring.data() + historyPos_ + 1;
    // All phases at once, each still summed tap by tap in order: four phases a vector.
    Lanes low{}, high{};
    for (int k = 0; k < kTaps; ++k) {
        Lanes lowTaps, highTaps;
        std::memcpy(&lowTaps, tapsByTap_.data() + k * kPhaseLanes, sizeof lowTaps);
        std::memcpy(&highTaps, tapsByTap_.data() + k * kPhaseLanes + 4, sizeof highTaps);
        const float x = window[k];
        low += lowTaps * x;
        high += highTaps * x;
    }
    float sums[kPhaseLanes];
    std::memcpy(sums, &low, sizeof low);
    std::memcpy(sums + 4, &high, sizeof high);
    float peak = std::fabs(ring[static_cast<std::size_t>(historyPos_ + kDetectorDelay)]);
    for (int p = 0; p < kPhases; ++p)
        peak = std::max(peak, std::fabs(sums[p]));
    return peak;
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
    const std::int64_t window = lookAhead_ + hold_;
    const int delayLength = lookAhead_ + 1;
    float smallest = 1.0f;
    const std::size_t samples = buffer.getNumSamples();

    for (std::size_t n = 0; n < samples; ++n) {
        const float in0 = left[n] * gi;
        const float in1 = right != nullptr ? right[n] * gi : in0;
        const float p = std::max(truePeak(in0, 0), truePeak(in1, 1));
        const float centre0 = history_[0][static_cast<std::size_t>(historyPos_ + kDetectorDelay)];
        const float centre1 = history_[1][static_cast<std::size_t>(historyPos_ + kDetectorDelay)];
        historyPos_ = historyPos_ + 1 == kTaps ? 0 : historyPos_ + 1;

        const float needed = p > c ? c / p : 1.0f;

        while (queue_.size() > queueHead_ && queue_.back().gain >= needed)
            queue_.pop_back();
        queue_.push_back({needed, counter_});
        while (queue_[queueHead_].index <= counter_ - window)
            ++queueHead_;
        if (queueHead_ > kCompactAfter) {
            queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(queueHead_));
            queueHead_ = 0;
        }
        const float windowMinimum = queue_[queueHead_].gain;
        ++counter_;

        if (windowMinimum < envelope_)
            envelope_ = windowMinimum;
        else
            envelope_ = windowMinimum + (envelope_ - windowMinimum) * rho;

        float& oldest = gainRing_[static_cast<std::size_t>(gainIndex_)];
        gainSum_ += static_cast<double>(envelope_ - oldest);
        oldest = envelope_;
        gainIndex_ = gainIndex_ + 1 == lookAhead_ ? 0 : gainIndex_ + 1;
        const auto g = static_cast<float>(gainSum_ / lookAhead_);

        const int readIndex = delayIndex_ + 1 == delayLength ? 0 : delayIndex_ + 1;
        const float d0 = delay_[0][static_cast<std::size_t>(readIndex)];
        const float d1 = delay_[1][static_cast<std::size_t>(readIndex)];
        delay_[0][static_cast<std::size_t>(delayIndex_)] = centre0;
        delay_[1][static_cast<std::size_t>(delayIndex_)] = centre1;
        delayIndex_ = readIndex;

        const float out0 = std::clamp(d0 * g, -c, c);
        left[n] = out0;
        float out1 = out0;
        if (right != nullptr) {
            out1 = std::clamp(d1 * g, -c, c);
            right[n] = out1;
        }

        meterIn_ = std::max({meterIn_, std::fabs(d0), std::fabs(d1)});
        meterOut_ = std::max({meterOut_, std::fabs(out0), std::fabs(out1)});
        if (++meterCount_ >= meterInterval_) {
            const std::uint64_t i = historyCount_.load(std::memory_order_relaxed);
            inputHistory_[i % kHistorySize].store(meterIn_, std::memory_order_relaxed);
            outputHistory_[i % kHistorySize].store(meterOut_, std::memory_order_relaxed);
            historyCount_.store(i + 1, std::memory_order_release);
            meterCount_ = 0;
            meterIn_ = meterOut_ = 0.0f;
        }
        smallest = std::min(smallest, g);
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
