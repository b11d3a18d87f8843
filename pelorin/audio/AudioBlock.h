#pragma once

#include <cstddef>

namespace pelorin {

// A non-owning view of audio: numChannels channels of numSamples samples, taken from `channels` starting at
// index firstChannel, each channel's samples starting at startSample.
struct AudioBlock {
    float* const* channels = nullptr;
    std::size_t numChannels = 0;
    std::size_t numSamples = 0;
    std::size_t startSample = 0;
    std::size_t firstChannel = 0;

    float* getChannel(std::size_t channel) const { return channels[firstChannel + channel] + startSample; }
};

} // namespace pelorin
