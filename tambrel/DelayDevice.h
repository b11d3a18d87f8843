#pragma once

#include "tambrel/EffectBase.h"

#include <array>
#include <string>
#include <vector>

namespace pelorin {
class ParameterBool;
class ParameterChoice;
class ParameterFloat;
} // namespace pelorin

namespace tambrel {

// A stereo echo: per channel a line read at a smoothed, modulated, fractional delay set in milliseconds
// or tempo divisions; the echoes come back through high and low cuts, optional diffusion and pitch
// shifting, straight or crossed over (ping-pong), coloured by a character, a drive and a soft clipper on
// the way into the line. Freeze recirculates the lines unchanged; the wet signal ducks under the input.
class DelayDevice : public EffectBase {
public:
    static constexpr int kDivisions = 15;

    DelayDevice();
    ~DelayDevice() override;

    std::string getName() const override { return "Delay"; }
    void prepareToPlay(double newSampleRate, int maximumBlockSize) override;
    using EffectBase::processBlock;
    void processBlock(pelorin::AudioBuffer& buffer, pelorin::AudioEvents& events) override;
    double tailSeconds() const override { return 10.0; }
    std::vector<pelorin::AudioProcessorParameter*> getEditorParameters() const override;
    std::int32_t getTypeCode() const override { return 7; }

    // The tempo divisions' texts, shared by both time choices, and their lengths in quarter-note beats.
    static const std::vector<std::string>& divisionNames();
    static double divisionBeats(int index);

    std::size_t getLineLength() const { return lines_[0].size(); }
    // The delays in samples that the block just processed glided towards.
    double getTargetLeft() const { return targetLeft_; }
    double getTargetRight() const { return targetRight_; }

private:
    struct Diffuser {
        std::vector<float> buffer;
        std::size_t index = 0;
    };
    struct Channel {
        float highCut = 0.0f;
        float lowCut = 0.0f;
        float tone[2] = {};
        float held = 0.0f;
        std::array<Diffuser, 4> diffusers;
        std::vector<float> pitch;
        std::size_t pitchIndex = 0;
        double pitchPhase = 0.0;
    };

    // A block's constants, and the normalised parameter values and tempo they were worked out from (the
    // delay targets, worked out with them, are kept in targetLeft_ and targetRight_).
    struct Settings {
        bool valid = false;
        std::array<float, 20> normalised{};
        double tempo = 0.0;
        int character = 0;
        double alphaGlide = 0.0;
        float alphaHighCut = 0.0f, alphaLowCut = 0.0f, alphaTone = 0.0f;
        float drive = 0.0f, pitch = 0.0f;
        double ratio = 1.0;
        float diffusionGain = 0.0f;
        double depth = 0.0, wowDepth = 0.0, flutterDepth = 0.0;
        float attack = 0.0f, release = 0.0f;
        double modulationStep = 0.0;
        bool freeze = false, pingPong = false;
        float feedback = 0.0f, duck = 0.0f, width = 0.0f, mix = 0.0f;
    };

    struct Plain;
    void runPlain(Plain& plain, float* left, float* right, std::size_t samples);
    void runPlainWide(Plain& plain, float* left, float* right, std::size_t samples);
    void runPlainNarrow(Plain& plain, float* left, float* right, std::size_t samples);
    double targetFor(bool sync, double tempo, int division, float milliseconds, double maximum) const;
    float shiftPitch(Channel& channel, float v, double ratio, double window) const;

    pelorin::ParameterBool* sync_ = nullptr;
    pelorin::ParameterChoice* syncTime_ = nullptr;
    pelorin::ParameterFloat* timeMs_ = nullptr;
    pelorin::ParameterFloat* feedback_ = nullptr;
    pelorin::ParameterBool* pingPong_ = nullptr;
    pelorin::ParameterFloat* lowCut_ = nullptr;
    pelorin::ParameterFloat* highCut_ = nullptr;
    pelorin::ParameterFloat* mix_ = nullptr;
    pelorin::ParameterChoice* character_ = nullptr;
    pelorin::ParameterBool* link_ = nullptr;
    pelorin::ParameterChoice* syncTimeR_ = nullptr;
    pelorin::ParameterFloat* timeMsR_ = nullptr;
    pelorin::ParameterFloat* drive_ = nullptr;
    pelorin::ParameterFloat* pitch_ = nullptr;
    pelorin::ParameterFloat* duck_ = nullptr;
    pelorin::ParameterBool* freeze_ = nullptr;
    pelorin::ParameterFloat* diffusion_ = nullptr;
    pelorin::ParameterFloat* modDepth_ = nullptr;
    pelorin::ParameterFloat* modRate_ = nullptr;
    pelorin::ParameterFloat* width_ = nullptr;

    std::vector<float> lines_[2];
    std::size_t write_ = 0;
    double delayLeft_ = 0.0;
    double delayRight_ = 0.0;
    double targetLeft_ = 0.0;
    double targetRight_ = 0.0;
    Channel channels_[2];
    double modulationPhase_ = 0.0;
    double wowPhase_ = 0.0;
    double flutterPhase_ = 0.0;
    double lofiPhase_ = 0.0;
    float envelope_ = 0.0f;
    Settings settings_;
};

} // namespace tambrel
