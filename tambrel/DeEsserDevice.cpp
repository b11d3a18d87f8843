#include "tambrel/DeEsserDevice.h"

#include "tambrel/Params.h"

#include <algorithm>
#include <cmath>

namespace tambrel {

namespace {

constexpr double kButterworthQ = 0.7071;
constexpr float kRatioSlope = 0.75f; // 4:1: three quarters of the excess come off

float runSections(Biquad (&sections)[2], float x, int channel)
{
    const auto first = static_cast<float>(sections[0].process(x, channel));
    return static_cast<float>(sections[1].process(first, channel));
}

// The delay values stay, so a moving crossover does not click.
void copyCoefficients(Biquad& to, const Biquad& from)
{
    to.b0 = from.b0;
    to.b1 = from.b1;
    to.b2 = from.b2;
    to.a1 = from.a1;
    to.a2 = from.a2;
}

} // namespace

DeEsserDevice::DeEsserDevice()
{
    frequency_ = add(
        params::makeFloat("frequency", "Frequency", {2000.0f, 12000.0f, 0.0f, 0.66025203f}, 5500.0f, params::hzText));
    threshold_ = add(params::makeFloat("threshold", "Threshold", {-60.0f, 0.0f}, -28.0f, params::dbText));
    range_ = add(params::makeFloat("range", "Range", {0.0f, 24.0f}, 10.0f, params::dbText));
    mode_ = add(params::makeChoice("mode", "Mode", {"Split", "Wide"}, 0));
    listen_ = add(params::makeBool("listen", "Listen", false));
}

DeEsserDevice::~DeEsserDevice() = default;

std::vector<pelorin::AudioProcessorParameter*> DeEsserDevice::getEditorParameters() const
{
    return {frequency_, threshold_, range_, mode_, listen_};
}

void DeEsserDevice::prepareToPlay(double newSampleRate, int)
{
    // A rate of 0 or less would put the crossover at 0 Hz with NaN coefficients and hold lengths.
    currentSampleRate = usableSampleRate(newSampleRate);
    for (int i = 0; i < 2; ++i) {
        low_[i].reset();
        high_[i].reset();
    }
    holdCount_ = 0;
    designedFrequency_ = -1.0f;
    envelopeDb_ = -120.0f;
    smoothedGain_ = 1.0f;
    peak_ = 0.0f;
    levelPeak_ = 0.0f;
    levelDb_ = -120.0f;
}

void DeEsserDevice::processBlock(pelorin::AudioBuffer& buffer, pelorin::AudioEvents&)
{
    const ScopedNoDenormals noDenormals;
    const double r = currentSampleRate;
    const float crossover = std::min(static_cast<float>(0.45 * r), params::plainValue(*frequency_));
    if (crossover != designedFrequency_) {
        const Biquad highPass = Biquad::design(kHighPass, crossover, 0.0, kButterworthQ, r);
        const Biquad lowPass = Biquad::design(kLowPass, crossover, 0.0, kButterworthQ, r);
        for (int i = 0; i < 2; ++i) {
            copyCoefficients(high_[i], highPass);
            copyCoefficients(low_[i], lowPass);
        }
        designedFrequency_ = crossover;
    }

    const auto rf = static_cast<float>(r);
    const float attack = std::exp(-1.0f / std::max(0.001f * rf, 1.0f));
    const float release = std::exp(-1.0f / std::max(0.06f * rf, 1.0f));
    const float peakDecay = std::exp(-1.0f / (0.001f * rf));
    const int hold = static_cast<int>(0.6 * r / static_cast<double>(crossover)) + 1;
    const float threshold = params::plainValue(*threshold_);
    const float range = params::plainValue(*range_);
    const bool wide = params::choiceIndex(*mode_) == 1;
    const bool listen = listen_->getValue() >= 0.5f;

    const std::size_t channels = std::min<std::size_t>(buffer.getNumChannels(), 2);
    float* data[2] = {nullptr, nullptr};
    for (std::size_t c = 0; c < channels; ++c)
        data[c] = buffer.getWritePointer(c);

    float largestReduction = 0.0f;
    for (std::size_t n = 0, samples = buffer.getNumSamples(); n < samples; ++n) {
        float highBand[2] = {0.0f, 0.0f};
        float lowBand[2] = {0.0f, 0.0f};
        float detected = 0.0f;
        for (std::size_t c = 0; c < channels; ++c) {
            const int ch = static_cast<int>(c);
            highBand[c] = runSections(high_, data[c][n], ch);
            lowBand[c] = runSections(low_, data[c][n], ch);
            detected = std::max(detected, std::fabs(highBand[c]));
        }

        if (detected >= peak_) {
            peak_ = detected;
            holdCount_ = hold;
        } else if (holdCount_ > 0) {
            --holdCount_;
        } else {
            peak_ = std::max(peak_ * peakDecay, detected);
        }
        // The peak often holds for several samples: its level in dB is worked out again only when it moves.
        if (peak_ != levelPeak_) {
            levelPeak_ = peak_;
            levelDb_ = 20.0f * std::log10(std::max(peak_, 1e-6f));
        }
        const float levelDb = levelDb_;
        const float k = envelopeDb_ < levelDb ? attack : release;
        envelopeDb_ = k * envelopeDb_ + (1.0f - k) * levelDb;
        const float reductionDb = std::min(std::max(envelopeDb_ - threshold, 0.0f) * kRatioSlope, range);
        const float targetGain = reductionDb > 0.0f ? std::pow(10.0f, -reductionDb / 20.0f) : 1.0f;
        smoothedGain_ = smoothedGain_ + (targetGain - smoothedGain_) * 0.2f;

        for (std::size_t c = 0; c < channels; ++c) {
            if (listen)
                data[c][n] = highBand[c];
            else if (wide)
                data[c][n] *= smoothedGain_;
            else
                data[c][n] = highBand[c] * smoothedGain_ + lowBand[c];
        }
        largestReduction = std::max(largestReduction, reductionDb);
    }
    gainReduction_.store(-largestReduction, std::memory_order_relaxed);
}

} // namespace tambrel
