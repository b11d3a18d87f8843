#pragma once

#include "tambrel/ChorusDevice.h"
#include "tambrel/DeEsserDevice.h"
#include "tambrel/DelayDevice.h"
#include "tambrel/DenoiserDevice.h"
#include "tambrel/GateDevice.h"
#include "tambrel/LimiterDevice.h"
#include "tambrel/Params.h"
#include "tambrel/PhaserDevice.h"
#include "tambrel/ReverbDevice.h"
#include "tambrel/SaturatorDevice.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace tambrel::testing {

struct DeviceKind {
    std::string name;
    std::function<std::unique_ptr<EffectBase>()> make;
};

inline std::vector<DeviceKind> allDevices()
{
    return {
        {"Limiter", [] { return std::make_unique<LimiterDevice>(); }},
        {"Gate", [] { return std::make_unique<GateDevice>(); }},
        {"De-esser", [] { return std::make_unique<DeEsserDevice>(); }},
        {"Denoiser", [] { return std::make_unique<DenoiserDevice>(); }},
        {"Saturator", [] { return std::make_unique<SaturatorDevice>(); }},
        {"Chorus", [] { return std::make_unique<ChorusDevice>(); }},
        {"Phaser", [] { return std::make_unique<PhaserDevice>(); }},
        {"Reverb", [] { return std::make_unique<ReverbDevice>(); }},
        {"Delay", [] { return std::make_unique<DelayDevice>(); }},
    };
}

using params::plainValue;

inline void setPlain(EffectBase& device, const char* id, float value)
{
    params::setPlainValue(*device.getParameter(id), value);
}

// Runs a whole signal through the device in blocks; the channels are processed in place.
inline void run(EffectBase& device, std::vector<std::vector<float>>& channels, std::size_t block = 1024)
{
    const std::size_t total = channels[0].size();
    pelorin::AudioEvents events;
    for (std::size_t at = 0; at < total; at += block) {
        const std::size_t count = std::min(block, total - at);
        std::vector<float*> pointers;
        for (auto& c : channels)
            pointers.push_back(c.data() + at);
        pelorin::AudioBuffer view(pointers.data(), pointers.size(), count);
        device.processBlock(view, events);
    }
}

// Quiet noise with a 0.25 sine at 1 kHz for the first 0.1 s of every half second.
inline std::vector<float> noiseAndBursts(std::size_t samples, double rate, unsigned seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<float> normal(0.0f, 0.01f);
    std::vector<float> x(samples);
    for (std::size_t i = 0; i < samples; ++i) {
        const bool burst = (i % static_cast<std::size_t>(0.5 * rate)) < static_cast<std::size_t>(0.1 * rate);
        x[i] = normal(random) + (burst ? 0.25f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(i) / rate)) : 0.0f);
    }
    return x;
}

inline std::vector<float> whiteNoise(std::size_t samples, unsigned seed, float deviation = 0.1f)
{
    std::mt19937 random(seed);
    std::normal_distribution<float> normal(0.0f, deviation);
    std::vector<float> x(samples);
    for (auto& v : x)
        v = normal(random);
    return x;
}

// Streams `blocks` stereo blocks of 1024 samples, each pair of samples from `fill` (given the sample's
// index), through the device and returns the largest output magnitude.
inline float streamedPeak(EffectBase& device, int blocks, const std::function<std::pair<float, float>(std::size_t)>& fill)
{
    constexpr std::size_t kBlock = 1024;
    std::vector<float> left(kBlock), right(kBlock);
    float* pointers[2] = {left.data(), right.data()};
    pelorin::AudioBuffer view(pointers, 2, kBlock);
    pelorin::AudioEvents events;
    float peak = 0.0f;
    std::size_t at = 0;
    for (int block = 0; block < blocks; ++block) {
        for (std::size_t i = 0; i < kBlock; ++i, ++at)
            std::tie(left[i], right[i]) = fill(at);
        device.processBlock(view, events);
        for (std::size_t i = 0; i < kBlock; ++i)
            peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
    }
    return peak;
}

// FNV-1a over the bits of output samples, NaNs made alike, as their payloads carry no meaning.
struct OutputHash {
    std::uint64_t value = 1469598103934665603ull;
    void add(float v)
    {
        std::uint32_t bits = 0;
        if (std::isnan(v))
            v = std::numeric_limits<float>::quiet_NaN();
        std::memcpy(&bits, &v, 4);
        for (int i = 0; i < 4; ++i) {
            value ^= (bits >> (8 * i)) & 0xffu;
            value *= 1099511628211ull;
        }
    }
};

// Streams the channels through the device in blocks of `block` samples, adding every output sample to the
// hash and then running `afterBlock`. `automate` moves every parameter at random before each block;
// `switchChannels` gives three stereo blocks, then three mono ones, and so on.
inline void hashBlocks(EffectBase& device, std::vector<std::vector<float>>& channels, std::size_t block, bool automate,
                       bool switchChannels, std::mt19937& random, OutputHash& hash, const std::function<void()>& afterBlock = {})
{
    const std::size_t n = channels[0].size();
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    pelorin::AudioEvents events;
    for (std::size_t at = 0, b = 0; at < n; at += block, ++b) {
        if (automate)
            for (auto* p : device.getParameters())
                params::setPlainValue(*p, p->getMinimum() + unit(random) * (p->getMaximum() - p->getMinimum()));
        const std::size_t count = std::min(block, n - at);
        const std::size_t used = switchChannels && (b / 3) % 2 == 1 ? 1 : channels.size();
        std::vector<float*> pointers;
        for (std::size_t channel = 0; channel < used; ++channel)
            pointers.push_back(channels[channel].data() + at);
        pelorin::AudioBuffer view(pointers.data(), used, count);
        device.processBlock(view, events);
        for (std::size_t channel = 0; channel < used; ++channel)
            for (std::size_t i = at; i < at + count; ++i)
                hash.add(channels[channel][i]);
        if (afterBlock)
            afterBlock();
    }
}

inline double rms(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

} // namespace tambrel::testing
