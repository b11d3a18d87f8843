#include "pelorin/audio/AudioDeviceSettings.h"

#include "pelorin/core/Var.h"

#include <cmath>
#include <cstdint>

namespace pelorin {

namespace {

// Beyond any real interface: larger figures are mistakes and count as "the device's own".
constexpr double kMaxSampleRate = 768000.0;
constexpr std::int64_t kMaxBufferSize = 1 << 20;

int bufferSizeOf(std::int64_t value)
{
    return value < 0 || value > kMaxBufferSize ? 0 : static_cast<int>(value);
}

} // namespace

bool AudioDeviceSettings::read(const Var& value, AudioDeviceSettings& settings)
{
    if (value.getObject() == nullptr)
        return false;
    if (value.has("deviceType"))
        settings.deviceType = value.get("deviceType").toString();
    if ((settings.hasOutputDevice = value.has("outputDevice")))
        settings.outputDevice = value.get("outputDevice").toString();
    if ((settings.hasInputDevice = value.has("inputDevice")))
        settings.inputDevice = value.get("inputDevice").toString();
    if ((settings.hasSampleRate = value.has("sampleRate"))) {
        const double rate = value.get("sampleRate").toDouble();
        settings.sampleRate = std::isfinite(rate) && rate > 0.0 && rate <= kMaxSampleRate ? rate : 0.0;
    }
    if ((settings.hasBufferSize = value.has("bufferSize")))
        settings.bufferSize = bufferSizeOf(value.get("bufferSize").toInt());
    if ((settings.hasInputChannels = value.has("inputChannels")))
        settings.inputChannels = static_cast<std::int32_t>(value.get("inputChannels").toInt());
    if ((settings.hasOutputChannels = value.has("outputChannels")))
        settings.outputChannels = static_cast<std::int32_t>(value.get("outputChannels").toInt());
    if (value.has("midiInputs")) {
        const Var& inputs = value.get("midiInputs");
        settings.midiInputs.clear();
        for (std::size_t i = 0; i < inputs.size(); ++i)
            settings.midiInputs.push_back(inputs.at(i).toString());
    }
    if (value.has("midiOutput"))
        settings.midiOutput = value.get("midiOutput").toString();
    return true;
}

AudioDeviceSetup AudioDeviceSettings::applyTo(AudioDeviceSetup setup) const
{
    if (hasOutputDevice)
        setup.outputDevice = outputDevice;
    if (hasInputDevice)
        setup.inputDevice = inputDevice;
    if (hasSampleRate)
        setup.sampleRate = sampleRate;
    if (hasBufferSize)
        setup.bufferSize = bufferSize;
    if (hasInputChannels)
        setup.inputChannels = inputChannels;
    if (hasOutputChannels)
        setup.outputChannels = outputChannels;
    return setup;
}

} // namespace pelorin
