#pragma once

#include "tambrel/EffectBase.h"

#include <vector>

namespace pelorin {
class ParameterChoice;
class ParameterFloat;
} // namespace pelorin

namespace tambrel {

// A chorus or flanger: per channel a delay line with feedback, read through a windowed-sinc interpolator
// at a delay that a sine LFO sweeps around a smoothed base delay, the right LFO ahead of the left by the
// width.
class ChorusDevice : public EffectBase {
public:
    // Kaiser-windowed sinc, beta 8, 12 zero crossings of 512 points each, and one point to interpolate to.
    static constexpr int kTablePointsPerCrossing = 512;
    static constexpr int kTableSize = 12 * kTablePointsPerCrossing + 2;
    // The outermost taps lie less than 14 samples from the read position: below 14 · 512 · 0.9 = 6451.2
    // points, and one more to interpolate to.
    static constexpr int kPaddedTableSize = 6453;

    ChorusDevice();
    ~ChorusDevice() override;

    std::string getName() const override { return "Chorus"; }
    void prepareToPlay(double newSampleRate, int maximumBlockSize) override;
    using EffectBase::processBlock;
    void processBlock(pelorin::AudioBuffer& buffer, pelorin::AudioEvents& events) override;
    std::vector<pelorin::AudioProcessorParameter*> getEditorParameters() const override;

    std::size_t getLineLength() const { return left_.size(); }

    // The one table every chorus reads, built on first use: each point followed by its difference to
    // the next.
    static const std::vector<float>& interpolationPairs();

private:
    struct Block;
    template <bool wide>
    void run(const Block& block, float* out0, float* out1, std::size_t samples);
    void runWide(const Block& block, float* out0, float* out1, std::size_t samples);
    void runNarrow(const Block& block, float* out0, float* out1, std::size_t samples);

    pelorin::ParameterChoice* mode_ = nullptr;
    pelorin::ParameterFloat* rate_ = nullptr;
    pelorin::ParameterFloat* depth_ = nullptr;
    pelorin::ParameterFloat* delay_ = nullptr;
    pelorin::ParameterFloat* feedback_ = nullptr;
    pelorin::ParameterFloat* width_ = nullptr;
    pelorin::ParameterFloat* mix_ = nullptr;

    const float* pairs_ = nullptr;
    std::vector<float> left_;
    std::vector<float> right_;
    int write_ = 0;
    double phase_ = 0.0;
    double smoothedDelay_ = -1.0;
};

} // namespace tambrel
