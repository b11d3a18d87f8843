#pragma once

#include "pelorin/audio/AudioIODevice.h"
#include "pelorin/audio/EndpointStream.h"
#include "pelorin/audio/StreamDevice.h"

#include <memory>
#include <mutex>
#include <vector>

namespace pelorin {

namespace platform {
class AlsaPcm;
class PcmWaiter;
} // namespace platform

// The ALSA PCMs the system lists. Ids are PCM names; an empty id means "default".
class AlsaDeviceType final : public AudioIODeviceType {
public:
    std::string typeName() const override { return "ALSA"; }
    void scanDevices() override;
    std::vector<AudioDeviceInfo> outputDevices() override;
    std::vector<AudioDeviceInfo> inputDevices() override;
    std::unique_ptr<AudioIODevice> createDevice() override;

private:
    // A copy of one list, scanning first when no scan has completed.
    std::vector<AudioDeviceInfo> listed(std::vector<AudioDeviceInfo> AlsaDeviceType::*list);

    std::mutex mutex_;
    std::vector<AudioDeviceInfo> outputs_;
    std::vector<AudioDeviceInfo> inputs_;
    bool scanned_ = false;
};

// One ALSA PCM as a device stream.
class AlsaStream final : public EndpointStream {
public:
    explicit AlsaStream(std::unique_ptr<platform::AlsaPcm> pcm);
    ~AlsaStream() override;

    long available() override;
    long write(const void* interleaved, std::uint32_t frames) override;
    long read(void* interleaved, std::uint32_t frames) override;
    void prefillSilence() override;
    long start() override;

    const platform::AlsaPcm& pcm() const { return *pcm_; }

private:
    std::unique_ptr<platform::AlsaPcm> pcm_;
};

// Opens ALSA streams and waits on their descriptors with an eventfd beside them.
class AlsaStreamHost final : public StreamHost {
public:
    AlsaStreamHost();
    ~AlsaStreamHost() override;

    std::string typeName() const override { return "ALSA"; }
    std::string openStream(const AudioDeviceSetup& setup, StreamDirection direction, int rateToMatch, bool eventDriven,
                           std::unique_ptr<EndpointStream>& slot) override;
    void audioThreadStarted() override;
    Wake wait(EndpointStream* driving, int timeoutMs) override;
    void wake() override;

private:
    std::unique_ptr<platform::PcmWaiter> waiter_;
};

// The ALSA device: a stream device whose streams are ALSA PCMs, on a real-time thread when allowed.
class AlsaDevice final : public StreamDevice {
public:
    AlsaDevice() : StreamDevice(std::make_unique<AlsaStreamHost>()) {}
};

} // namespace pelorin
