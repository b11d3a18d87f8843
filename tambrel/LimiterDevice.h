#pragma once

#include "tambrel/EffectBase.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace pelorin {
class ParameterFloat;
}

namespace tambrel {

// A look-ahead limiter that holds true (inter-sample) peaks at the ceiling: the gain each sample needs is
// held as a running minimum over the look-ahead plus a hold time, released exponentially, and smoothed over
// the look-ahead so that it has fallen before the peak leaves the delay line.
class LimiterDevice : public EffectBase {
public:
    static constexpr int kHistorySize = 2048;
    static constexpr int kTaps = 32;
    static constexpr int kPhases = 7;

    LimiterDevice();
    ~LimiterDevice() override;

    std::string getName() const override { return "Limiter"; }
    void prepareToPlay(double newSampleRate, int maximumBlockSize) override;
    using EffectBase::processBlock;
    void processBlock(pelorin::AudioBuffer& buffer, pelorin::AudioEvents& events) override;
    std::vector<pelorin::AudioProcessorParameter*> getEditorParameters() const override;
    std::int32_t getTypeCode() const override { return 3; }

    // The reduction of the last block in dB: 0 or negative.
    float getGainReductionDb() const { return gainReduction_.load(std::memory_order_relaxed); }
    // One entry of input and output peaks every 8 ms; entry i sits in slot i mod kHistorySize.
    std::uint64_t getHistoryCount() const { return historyCount_.load(std::memory_order_acquire); }
    float getInputPeak(int slot) const { return inputHistory_[static_cast<std::size_t>(slot)].load(std::memory_order_relaxed); }
    float getOutputPeak(int slot) const { return outputHistory_[static_cast<std::size_t>(slot)].load(std::memory_order_relaxed); }
    int getLookAhead() const { return lookAhead_; }
    std::size_t getQueueCapacity() const { return queue_.capacity(); }

private:
    struct QueueEntry {
        float gain;
        std::int64_t index;
    };

    float truePeak(float sample, int channel);

    pelorin::ParameterFloat* gain_ = nullptr;
    pelorin::ParameterFloat* ceiling_ = nullptr;
    pelorin::ParameterFloat* release_ = nullptr;

    std::array<std::atomic<float>, kHistorySize> inputHistory_{};
    std::array<std::atomic<float>, kHistorySize> outputHistory_{};
    std::atomic<std::uint64_t> historyCount_{0};
    std::atomic<float> gainReduction_{0.0f};
    int meterInterval_ = 384;
    int meterCount_ = 0;
    float meterIn_ = 0.0f;
    float meterOut_ = 0.0f;

    int lookAhead_ = 64;
    int hold_ = 480;
    std::vector<float> delay_[2];
    int delayIndex_ = 0;
    std::vector<float> gainRing_;
    int gainIndex_ = 0;
    double gainSum_ = 0.0;
    float envelope_ = 1.0f;

    std::vector<QueueEntry> queue_;
    std::size_t queueHead_ = 0;
    std::int64_t counter_ = 0;

    // The interpolator's taps by tap, then phase; the eighth lane stays 0.
    static constexpr int kPhaseLanes = 8;
    std::array<float, kPhaseLanes * kTaps> tapsByTap_{};
    std::array<float, 2 * kTaps> history_[2]{};
    int historyPos_ = 0;
};

} // namespace tambrel
