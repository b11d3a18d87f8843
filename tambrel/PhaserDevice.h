#pragma once

#include "tambrel/EffectBase.h"

#include <array>

namespace pelorin {
class ParameterChoice;
class ParameterFloat;
} // namespace pelorin

namespace tambrel {

// A chain of first-order all-passes per channel with feedback around it, whose common break frequency a
// sine LFO sweeps by up to three octaves around the centre; the right LFO runs ahead by the width.
class PhaserDevice : public EffectBase {
public:
    static constexpr int kMaxSections = 12;

    PhaserDevice();
    ~PhaserDevice() override;

    std::string getName() const override { return "Phaser"; }
    void prepareToPlay(double newSampleRate, int maximumBlockSize) override;
    using EffectBase::processBlock;
    void processBlock(pelorin::AudioBuffer& buffer, pelorin::AudioEvents& events) override;
    std::vector<pelorin::AudioProcessorParameter*> getEditorParameters() const override;

    // The sections per channel that the `stages` choice stands for.
    int sectionCount() const;

private:
    struct Sweep;
    template <int sections>
    void run(const Sweep& sweep, float* out0, float* out1, std::size_t samples);
    void runFor(int sections, const Sweep& sweep, float* out0, float* out1, std::size_t samples);
    void runWide(int sections, const Sweep& sweep, float* out0, float* out1, std::size_t samples);
    void runNarrow(int sections, const Sweep& sweep, float* out0, float* out1, std::size_t samples);

    pelorin::ParameterChoice* stages_ = nullptr;
    pelorin::ParameterFloat* rate_ = nullptr;
    pelorin::ParameterFloat* depth_ = nullptr;
    pelorin::ParameterFloat* frequency_ = nullptr;
    pelorin::ParameterFloat* feedback_ = nullptr;
    pelorin::ParameterFloat* width_ = nullptr;
    pelorin::ParameterFloat* mix_ = nullptr;

    std::array<float, kMaxSections> leftStates_{};
    std::array<float, kMaxSections> rightStates_{};
    float leftFeedback_ = 0.0f;
    float rightFeedback_ = 0.0f;
    double phase_ = 0.0;
    double smoothedCentre_ = -1.0; // log2 Hz
};

} // namespace tambrel
