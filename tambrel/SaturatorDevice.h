#pragma once

#include "tambrel/EffectBase.h"

#include "pelorin/audio/Oversampling.h"

#include <atomic>
#include <memory>
#include <vector>

namespace pelorin {
class ParameterChoice;
class ParameterFloat;
} // namespace pelorin

namespace tambrel {

// Waveshaping distortion at eight times the rate: one of five curves, level-matched so that the drive
// leaves a reference sine's loudness alone, freed of DC and optionally darkened before the dry mix.
class SaturatorDevice : public EffectBase {
public:
    SaturatorDevice();
    ~SaturatorDevice() override;

    std::string getName() const override { return "Saturator"; }
    void prepareToPlay(double newSampleRate, int maximumBlockSize) override;
    using EffectBase::processBlock;
    void processBlock(pelorin::AudioBuffer& buffer, pelorin::AudioEvents& events) override;
    std::vector<pelorin::AudioProcessorParameter*> getEditorParameters() const override;
    std::int32_t getTypeCode() const override { return 3; }

    // The highest input magnitude seen; it only rises.
    float getInputPeak() const { return inputPeak_.load(std::memory_order_relaxed); }

    // The transfer curve of type `index` (0 "Soft" … 4 "Fold") at a driven input.
    static float curve(int index, float driven);

    // How often the level compensation has been worked out; it should follow drive and type only.
    int getCompensationCount() const { return compensationCount_; }

private:
    void processChunk(float* left, float* right, std::size_t count);

    pelorin::ParameterChoice* type_ = nullptr;
    pelorin::ParameterFloat* drive_ = nullptr;
    pelorin::ParameterFloat* tone_ = nullptr;
    pelorin::ParameterFloat* output_ = nullptr;
    pelorin::ParameterFloat* mix_ = nullptr;

    std::unique_ptr<pelorin::dsp::Oversampling> oversampling_;
    std::size_t maximumBlock_ = 0;
    std::vector<float> shaped_; // the curve's output of both channels at the high rate

    float toneState_[2] = {};
    float dcState_[2] = {};
    std::atomic<float> inputPeak_{0.0f};
    float cachedDrive_ = -1.0f;
    float compensation_ = 1.0f;
    int cachedType_ = -1;
    int compensationCount_ = 0;
    bool prepared_ = false;
};

} // namespace tambrel
