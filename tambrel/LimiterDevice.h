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
    // The needs the window minimum keeps, set aside by prepareToPlay.
    std::size_t getWindowCapacity() const { return blockNeeds_.capacity(); }

    // Devices prepared after it run the detector at most this many samples a step (16 with AVX-512, 8 with
    // AVX2, else 4, as the processor allows); the output is the same bits at any width.
    static void allowDetectorLanes(int lanes);

    // Samples handled together: the detector and the gain go through them a group at a time, then the output.
    static constexpr int kChunk = 256;
    // The widest detector's samples per step, read past the end of a chunk (the results are dropped).
    static constexpr int kGroup = 16;

    // What the detector reads: each channel's first new sample, with the kTaps - 1 before it in memory.
    struct DetectorInput {
        const float* taps = nullptr;
        const float* channel[2] = {nullptr, nullptr};
        // 1 when the second channel's samples are the first's.
        int channels = 2;
        float quietBelow = 0.0f;
        float ceiling = 1.0f;
    };
    using Detector = void (*)(const DetectorInput&, int count, float* needed);

private:
    void limitChunk(int from, int to, float rho);
    void writeOutput(const float* chunk0, const float* chunk1, float* left, float* right, int count, float ceiling,
                     float& lowestGain);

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
    // Each channel's input after the gain: from inputStart_, historyLength_ past samples (enough for the
    // detector's window and the look-ahead delay behind its centre), then the chunk being processed. The
    // history moves back to the front only when the room ahead runs out.
    static constexpr std::size_t kInputRoom = 8 * kChunk;
    std::vector<float> input_[2];
    std::size_t inputStart_ = 0;
    int historyLength_ = 0;
    // How many of the latest samples the second channel has shared with the first (mono blocks).
    std::int64_t mirrored_ = 0;
    std::vector<float> gainRing_;
    int gainIndex_ = 0;
    double gainSum_ = 0.0;
    float envelope_ = 1.0f;

    // The minimum need over the look-ahead and hold, window_ samples, with the samples cut into blocks of
    // that length: the window's part in the block before is a suffix minimum of that block, its part in
    // this one the running minimum since the block began. The same minimum exactly, with no branch per sample.
    int window_ = 1;
    std::vector<float> blockNeeds_;
    // The suffix minima of the block before; the entry past its end is 1, which no need exceeds.
    std::vector<float> suffixMinima_;
    int blockOffset_ = 0;
    float blockMinimum_ = 1.0f;

    // The interpolator's taps by tap, then phase, each repeated kGroup times for the detector's loads.
    std::array<float, kTaps * kPhases * kGroup> taps_{};
    // Samples below the ceiling times this in magnitude cannot lift a true peak over the ceiling.
    double quietFactor_ = 0.0;
    Detector detector_ = nullptr;
    std::array<float, kChunk + kGroup> needed_{};
    std::array<float, kChunk> gains_{};
};

} // namespace tambrel
