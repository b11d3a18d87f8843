/*
 * A noise gate that turns the signal down to a floor while the detected level is low. The level
 * comes from the device's own input or from sidechain buffers handed over before the block, and
 * drives an open or closed state with separate opening and closing levels and a hold time. A
 * smoothed envelope follows that state and multiplies both channels alike, so the stereo image
 * stays put.
 */
#include "tambrel/GateDevice.h"

#include "tambrel/Params.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace tambrel {

namespace {

// At or below this the floor shows and acts as silence.
constexpr float kFloorOff = -79.9f;

// Amplitude decibels, so -20 dB gives 0.1; at or under the limit the result is exactly zero.
float levelToGain(float db, float below)
{
    return db > below ? std::pow(10.0f, 0.05f * db) : 0.0f;
}

std::string floorText(float value, int maximumLength)
{
    return value <= kFloorOff ? std::string("-inf dB") : params::dbText(value, maximumLength);
}

// The share of the distance to the target that is left after one sample; after the given time
// about 37% (1/e) remains. At 48 kHz and 1 ms it is exp(-1/48), about 0.979. The lower limit
// prevents a division by zero.
double smoothing(double rate, double milliseconds)
{
    return std::exp(-1.0 / (rate * std::max(milliseconds, 0.01) * 0.001));
}

} // namespace

GateDevice::GateDevice()
{
    threshold_ = add(params::makeFloat("threshold", "Threshold", {-80.0f, 0.0f}, -40.0f, params::dbText));
    return_ = add(params::makeFloat("return", "Return", {0.0f, 24.0f}, 3.0f, params::dbText));
    attack_ = add(params::makeFloat("attack", "Attack", {0.05f, 50.0f, 0.0f, 0.21372369f}, 0.5f, params::msText));
    hold_ = add(params::makeFloat("hold", "Hold", {0.0f, 500.0f, 0.0f, 0.30103f}, 20.0f, params::msText));
    release_ = add(params::makeFloat("release", "Release", {5.0f, 2000.0f, 0.0f, 0.2643919f}, 120.0f, params::msText));
    floor_ = add(params::makeFloat("floor", "Floor", {-80.0f, 0.0f}, -80.0f, floorText));
    sidechain_ = add(params::makeBool("sidechain", "Sidechain", false));
}

GateDevice::~GateDevice() = default;

std::vector<pelorin::AudioProcessorParameter*> GateDevice::getEditorParameters() const
{
    return {threshold_, return_, attack_, hold_, release_, floor_};
}

void GateDevice::saveExtraState(pelorin::XmlElement& element) const
{
    element.setAttribute("sidechainTrack", std::to_string(sidechainTrack_.load()));
}

void GateDevice::loadExtraState(const pelorin::XmlElement& element)
{
    sidechainTrack_.store(element.getIntAttribute("sidechainTrack", -1));
}

std::int32_t GateDevice::getSidechainTrack() const
{
    return sidechain_->getValue() >= 0.5f ? sidechainTrack_.load() : -1;
}

// The pointers are borrowed and serve one block: processBlock drops them at its end, so they must
// be set again before each block that uses a sidechain.
void GateDevice::setSidechainBuffers(const float* channel0, const float* channel1)
{
    sidechain0_ = channel0;
    sidechain1_ = channel1;
}

void GateDevice::prepareToPlay(double newSampleRate, int)
{
    currentSampleRate = usableSampleRate(newSampleRate);
    open_ = false;
    holdCount_ = 0;
    envelope_ = 0.0f;
}

void GateDevice::processBlock(pelorin::AudioBuffer& buffer, pelorin::AudioEvents&)
{
    const ScopedNoDenormals noDenormals;
    const double r = currentSampleRate;
    const float threshold = params::plainValue(*threshold_);
    const float openLevel = levelToGain(threshold, -200.0f);
    // The lower closing level stops chatter around the threshold: at -40 dB with a return of 3 dB
    // the gate opens at 0.01 and holds down to about 0.0071.
    const float closeLevel = levelToGain(threshold - params::plainValue(*return_), -200.0f);
    const float floorDb = params::plainValue(*floor_);
    const float floorGain = floorDb <= kFloorOff ? 0.0f : levelToGain(floorDb, -100.0f);
    const auto attack = static_cast<float>(smoothing(r, params::plainValue(*attack_)));
    const auto release = static_cast<float>(smoothing(r, params::plainValue(*release_)));
    const int hold = static_cast<int>(static_cast<double>(params::plainValue(*hold_)) * 0.001 * r);

    const std::size_t channels = buffer.getNumChannels();
    float* out0 = channels >= 1 ? buffer.getWritePointer(0) : nullptr;
    float* out1 = channels >= 2 ? buffer.getWritePointer(1) : nullptr;
    const float* detect0 = out0;
    const float* detect1 = out1 != nullptr ? out1 : out0;
    // With a sidechain selected but no buffer supplied, the level reads as zero and the gate
    // closes; it does not fall back to the input.
    if (getSidechainTrack() != -1) {
        detect0 = sidechain0_;
        detect1 = sidechain1_ != nullptr ? sidechain1_ : sidechain0_;
    }

    if (out0 != nullptr)
        for (std::size_t n = 0, samples = buffer.getNumSamples(); n < samples; ++n) {
            // Read before the gain is applied below, since the detector may point at the very
            // samples being changed.
            const float level = detect0 != nullptr ? std::max(std::fabs(detect0[n]), std::fabs(detect1[n])) : 0.0f;
            float target = floorGain;
            if (level >= openLevel) {
                open_ = true;
                holdCount_ = hold;
                target = 1.0f;
            } else if (open_ && level >= closeLevel) {
                holdCount_ = hold;
                target = 1.0f;
            } else if (open_) {
                // A count of 3 keeps the gate open for two more samples and closes it on the
                // third; a count of 0 closes it at once.
                if (--holdCount_ > 0)
                    target = 1.0f;
                else
                    open_ = false;
            }
            const float coefficient = target > envelope_ ? attack : release;
            envelope_ = target + (envelope_ - target) * coefficient;
            out0[n] *= envelope_;
            if (out1 != nullptr)
                out1[n] *= envelope_;
        }
    sidechain0_ = sidechain1_ = nullptr;
}

} // namespace tambrel
