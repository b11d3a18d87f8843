#pragma once

#include "pelorin/audio/AudioIODevice.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace pelorin {

// A device without hardware: it calls its callback on the monotonic clock, as a sound card would, throws
// the output away and gives silent input. What plays when there is no sound card.
class NullDevice final : public AudioIODevice {
public:
    static constexpr double kDefaultSampleRate = 48000.0;
    static constexpr int kDefaultPeriodMs = 10;
    // More channels than any real interface; guards the storage against absurd requests.
    static constexpr int kMaxChannels = 64;

    NullDevice() = default;
    ~NullDevice() override;

    NullDevice(const NullDevice&) = delete;
    NullDevice& operator=(const NullDevice&) = delete;

    std::string typeName() const override { return "Null"; }
    bool open(const AudioDeviceSetup& setup, AudioIODeviceCallback* callback, std::string& error) override;
    void close() override;
    bool isPlaying() const override { return running_.load(); }
    AudioStreamInfo streamInfo() const override;
    void wake() override;

private:
    void run(std::promise<void>& started);

    AudioIODeviceCallback* callback_ = nullptr;
    AudioStreamInfo info_; // written before the thread starts, only read afterwards
    double rate_ = kDefaultSampleRate;
    int period_ = 0;
    std::vector<float> inputStorage_;
    std::vector<float> outputStorage_;
    std::vector<float*> inputPointers_;
    std::vector<float*> outputPointers_;
    std::atomic<bool> stop_ {false};
    std::atomic<bool> running_ {false};
    // A pause while the callback wants no blocks: nothing runs until wake() or close().
    std::mutex pauseMutex_;
    std::condition_variable pauseEnds_;
    std::atomic<bool> woken_ {false};
    std::thread thread_;
};

class NullDeviceType final : public AudioIODeviceType {
public:
    std::string typeName() const override { return "Null"; }
    void scanDevices() override {}
    std::vector<AudioDeviceInfo> outputDevices() override;
    std::vector<AudioDeviceInfo> inputDevices() override;
    std::unique_ptr<AudioIODevice> createDevice() override { return std::make_unique<NullDevice>(); }
};

} // namespace pelorin
