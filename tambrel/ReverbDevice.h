#pragma once

#include "tambrel/EffectBase.h"

#include <array>
#include <cstdint>
#include <vector>

namespace pelorin {
class ParameterChoice;
class ParameterFloat;
} // namespace pelorin

namespace tambrel {

// A stereo algorithmic reverb: pre-delay and low cut on the mono sum, early reflections from a tapped
// line, and a late tail from four diffusers into a sixteen-line feedback network with modulated lines,
// an all-pass in each line, three-band decay and a Hadamard matrix; then the character low-pass, width
// in mid/side and an equal-power dry/wet crossfade.
class ReverbDevice : public EffectBase {
public:
    static constexpr int kLines = 16;

    ReverbDevice();
    ~ReverbDevice() override;

    std::string getName() const override { return "Reverb"; }
    void prepareToPlay(double newSampleRate, int maximumBlockSize) override;
    using EffectBase::processBlock;
    void processBlock(pelorin::AudioBuffer& buffer, pelorin::AudioEvents& events) override;
    double tailSeconds() const override;
    std::vector<pelorin::AudioProcessorParameter*> getEditorParameters() const override;
    std::int32_t getTypeCode() const override { return 7; }

    // For checks that no setting reads a line beyond its history.
    std::size_t lineLength(int line) const { return lines_[static_cast<std::size_t>(line)].buffer.size(); }
    double lineTargetDelay(int line) const { return lines_[static_cast<std::size_t>(line)].target; }
    int lineAllPassLength(int line) const { return lines_[static_cast<std::size_t>(line)].allPassLength; }

private:
    struct Line {
        std::vector<float> buffer;
        std::size_t write = 0;
        double current = 0.0;
        double target = 0.0;
        std::vector<float> allPass;
        int allPassIndex = 0;
        int allPassLength = 1;
        float low = 0.0f;
        float highCut = 0.0f;
        float lowGain = 0.0f;
        float midGain = 0.0f;
        float highGain = 0.0f;
        double phase = 0.0;
        double rateMultiplier = 1.0;
        float previous = 0.0f;
        float next = 0.0f;
    };
    struct AllPass {
        std::vector<float> buffer;
        std::size_t index = 0;
    };
    struct Section {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        float s1 = 0.0f, s2 = 0.0f;
        float process(float x)
        {
            const float y = b0 * x + s1;
            s1 = s2 + b1 * x - a1 * y;
            s2 = b2 * x - a2 * y;
            return y;
        }
    };

    struct Block;
    void run(Block& bank, float* left, float* right, std::size_t samples);
    void runWide(Block& bank, float* left, float* right, std::size_t samples);
    void runNarrow(Block& bank, float* left, float* right, std::size_t samples);
    void updateNetwork(bool reset);
    void designCharacter(int character);
    float random();

    pelorin::ParameterFloat* preDelay_ = nullptr;
    pelorin::ParameterFloat* size_ = nullptr;
    pelorin::ParameterFloat* decay_ = nullptr;
    pelorin::ParameterFloat* damping_ = nullptr;
    pelorin::ParameterFloat* lowCut_ = nullptr;
    pelorin::ParameterFloat* width_ = nullptr;
    pelorin::ParameterFloat* mix_ = nullptr;
    pelorin::ParameterChoice* mode_ = nullptr;
    pelorin::ParameterChoice* character_ = nullptr;
    pelorin::ParameterFloat* diffusion_ = nullptr;
    pelorin::ParameterFloat* modDepth_ = nullptr;
    pelorin::ParameterFloat* modRate_ = nullptr;
    pelorin::ParameterFloat* bassDecay_ = nullptr;
    pelorin::ParameterFloat* early_ = nullptr;

    std::array<Line, kLines> lines_;
    std::array<AllPass, 4> diffusers_;
    std::array<AllPass, 3> bloom_;
    std::vector<float> preDelayLine_;
    std::size_t preDelayWrite_ = 0;
    std::vector<float> earlyLine_;
    std::size_t earlyLength_ = 0;
    std::size_t earlyWrite_ = 0;
    float lowCutState_ = 0.0f;
    Section characterFilter_[2];
    int designedCharacter_ = -1;
    std::uint32_t randomState_ = 0x2468ACE;
};

} // namespace tambrel
