#include "tambrel/PhaserDevice.h"

#include "tambrel/Params.h"
#include "tambrel/Rotor.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tambrel {

namespace {

constexpr int kSections[] = {4, 6, 8, 12};
constexpr double kSmoothingSeconds = 0.005;
constexpr double kSweepOctaves = 3.0;
constexpr double kLowestHz = 20.0;
// Break frequencies stay below this fraction of the rate, where tan is still well behaved.
constexpr double kHighestFraction = 0.45;

float allPassCoefficient(double frequency, double rate)
{
    const double t = std::tan(std::numbers::pi * frequency / rate);
    return static_cast<float>((t - 1.0) / (t + 1.0));
}

float runChain(float input, float k, float* states, int sections, float& lastOutput, float feedback)
{
    float p = lastOutput * feedback + input;
    for (int j = 0; j < sections; ++j) {
        const float y = k * p + states[j];
        states[j] = p - k * y;
        p = y;
    }
    lastOutput = p;
    return p;
}

} // namespace

PhaserDevice::PhaserDevice()
{
    stages_ = add(params::makeChoice("stages", "Stages", {"4", "6", "8", "12"}, 1));
    rate_ = add(params::makeFloat("rate", "Rate", {0.02f, 10.0f, 0.0f, 0.29866919f}, 0.4f, params::hzText));
    depth_ = add(params::makeFloat("depth", "Depth", {0.0f, 1.0f}, 0.7f, params::percentText));
    frequency_ = add(params::makeFloat("frequency", "Frequency", {100.0f, 5000.0f, 0.0f, 0.35620719f}, 700.0f, params::hzText));
    feedback_ = add(params::makeFloat("feedback", "Feedback", {-0.95f, 0.95f}, 0.4f, params::percentText));
    width_ = add(params::makeFloat("width", "Width", {0.0f, 1.0f}, 0.5f, params::percentText));
    mix_ = add(params::makeFloat("mix", "Dry/Wet", {0.0f, 1.0f}, 0.5f, params::percentText));
}

PhaserDevice::~PhaserDevice() = default;

std::vector<pelorin::AudioProcessorParameter*> PhaserDevice::getEditorParameters() const
{
    return {stages_, rate_, depth_, frequency_, feedback_, width_, mix_};
}

int PhaserDevice::sectionCount() const
{
    return kSections[std::clamp(params::choiceIndex(*stages_), 0, 3)];
}

void PhaserDevice::prepareToPlay(double newSampleRate, int)
{
    currentSampleRate = usableSampleRate(newSampleRate);
    leftStates_.fill(0.0f);
    rightStates_.fill(0.0f);
    leftFeedback_ = rightFeedback_ = 0.0f;
    phase_ = 0.0;
    smoothedCentre_ = -1.0;
}

void PhaserDevice::processBlock(pelorin::AudioBuffer& buffer, pelorin::AudioEvents&)
{
    const ScopedNoDenormals noDenormals;
    const std::size_t channels = buffer.getNumChannels();
    if (channels == 0)
        return;
    const double r = currentSampleRate;
    const int sections = sectionCount();
    const double target = std::log2(std::max(params::plainValue(*frequency_), static_cast<float>(kLowestHz)));
    if (smoothedCentre_ < 0.0)
        smoothedCentre_ = target;
    const double keep = std::exp(-1.0 / (kSmoothingSeconds * r));
    const double step = params::plainValue(*rate_) / r;
    const double offset = params::plainValue(*width_) * 0.5;
    const double sweep = kSweepOctaves * params::plainValue(*depth_);
    const double highest = kHighestFraction * r;
    const float feedback = params::plainValue(*feedback_);
    const float mix = params::plainValue(*mix_);

    const auto coefficient = [&](float sine) {
        // The upper limit wins where the rate is so low that it falls below the lower one.
        const double f = std::min(std::max(std::exp2(sine * sweep + smoothedCentre_), kLowestHz), highest);
        return allPassCoefficient(f, r);
    };

    Rotor left = Rotor::oscillator(phase_, step);
    Rotor right = Rotor::oscillator(phase_ + offset, step);

    float* out0 = buffer.getWritePointer(0);
    float* out1 = channels >= 2 ? buffer.getWritePointer(1) : nullptr;
    const std::size_t samples = buffer.getNumSamples();
    for (std::size_t n = 0; n < samples; ++n) {
        const float xL = out0[n];
        const float xR = out1 != nullptr ? out1[n] : xL;
        smoothedCentre_ += (target - smoothedCentre_) * (1.0 - keep);
        left.advance();
        right.advance();
        const float kL = coefficient(static_cast<float>(left.sine));
        const float kR = coefficient(static_cast<float>(right.sine));
        phase_ += step;
        if (phase_ >= 1.0)
            phase_ -= 1.0;
        const float wetL = runChain(xL, kL, leftStates_.data(), sections, leftFeedback_, feedback);
        out0[n] = xL * (1.0f - mix) + wetL * mix;
        const float wetR = runChain(xR, kR, rightStates_.data(), sections, rightFeedback_, feedback);
        if (out1 != nullptr)
            out1[n] = xR * (1.0f - mix) + wetR * mix;
    }
}

} // namespace tambrel
