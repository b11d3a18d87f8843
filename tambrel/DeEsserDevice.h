#pragma once

#include "tambrel/Biquad.h"
#include "tambrel/EffectBase.h"

#include <atomic>

namespace pelorin {
class ParameterBool;
class ParameterChoice;
class ParameterFloat;
} // namespace pelorin

namespace tambrel {

// Tames sibilance: a fourth-order crossover splits each channel, and the high band's level drives a 4:1
// reduction limited by the range, of the high band alone ("Split") or of the whole signal ("Wide").
class DeEsserDevice : public EffectBase {
public:
    DeEsserDevice();
    ~DeEsserDevice() override;

    std::string getName() const override { return "De-esser"; }
    void prepareToPlay(double newSampleRate, int maximumBlockSize) override;
    using EffectBase::processBlock;
    void processBlock(pelorin::AudioBuffer& buffer, pelorin::AudioEvents& events) override;
    std::vector<pelorin::AudioProcessorParameter*> getEditorParameters() const override;
    std::int32_t getTypeCode() const override { return 5; }

    // Minus the largest reduction of the last block, in dB.
    float getGainReductionDb() const { return gainReduction_.load(std::memory_order_relaxed); }
    // The crossover frequency in use; -1 before the first block after preparation.
    float getCrossoverFrequency() const { return designedFrequency_; }

private:
    pelorin::ParameterFloat* frequency_ = nullptr;
    pelorin::ParameterFloat* threshold_ = nullptr;
    pelorin::ParameterFloat* range_ = nullptr;
    pelorin::ParameterChoice* mode_ = nullptr;
    pelorin::ParameterBool* listen_ = nullptr;

    // Low band first and second section, then the high band's.
    Biquad low_[2];
    Biquad high_[2];
    float designedFrequency_ = -1.0f;
    float envelopeDb_ = -120.0f;
    float smoothedGain_ = 1.0f;
    float peak_ = 0.0f;
    int holdCount_ = 0;
    std::atomic<float> gainReduction_{0.0f};
};

} // namespace tambrel
