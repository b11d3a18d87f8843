/*
 * A shared script links the test to the devices: the test sets the refusal flag before an open and
 * can read the frame count while the device's thread runs. Opening first ends any earlier run,
 * then fills in the stream info and calls aboutToStart before it launches the thread. Closing
 * joins the thread before it calls stopped, so no block arrives outside that pair of calls.
 */
#pragma once

// An audio device for tests: its own thread calls the callback every few milliseconds, as a sound card
// would, feeding a known sine as input (left) and its negation (right), or refusing to open an input.

#include "pelorin/audio/AudioDeviceManager.h"
#include "pelorin/audio/AudioIODevice.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <thread>
#include <vector>

namespace lirvo::testing {

// What the scripted device does; shared by the test and every device the type makes.
struct AudioScript {
    static constexpr double kRate = 48000.0;
    // At 48000 frames a second, 240 frames make a block of 5 ms.
    static constexpr int kBlockFrames = 240;
    // Not a divisor of the rate, so that a stretch of samples tells where in the sine it was taken.
    static constexpr double kFrequency = 441.7;
    static constexpr double kAmplitude = 0.5;
    std::atomic<bool> refuseInput{false};
    std::atomic<std::int64_t> framesFed{0}; // input frames handed to the callback so far

    // Depends on the frame number alone, so a test can work out the expected input itself. A
    // period lasts about 108.7 frames: frame 0 gives 0, and frame 27 lies close to the peak of
    // 0.5.
    static float sample(std::int64_t frame)
    {
        return static_cast<float>(kAmplitude *
                                  std::sin(2.0 * std::numbers::pi * kFrequency * static_cast<double>(frame) / kRate));
    }
};

class ScriptedAudioDevice final : public pelorin::AudioIODevice {
public:
    explicit ScriptedAudioDevice(std::shared_ptr<AudioScript> script) : script_(std::move(script)) {}
    ~ScriptedAudioDevice() override { close(); }
    std::string typeName() const override { return "Scripted"; }
    bool open(const pelorin::AudioDeviceSetup& setup, pelorin::AudioIODeviceCallback* callback,
              std::string& error) override
    {
        close();
        // Checked after close(), so a refused open still ends the earlier run. An open without
        // input channels succeeds even while the flag is set.
        if (setup.inputChannels > 0 && script_->refuseInput.load()) {
            error = "the input is busy";
            return false;
        }
        info_ = {};
        info_.typeName = "Scripted";
        info_.outputDeviceName = "Scripted output";
        info_.inputDeviceName = setup.inputChannels > 0 ? "Scripted input" : "";
        info_.sampleRate = AudioScript::kRate;
        info_.bufferSize = AudioScript::kBlockFrames;
        info_.inputChannels = setup.inputChannels > 0 ? 2 : 0;
        info_.outputChannels = 2;
        callback_ = callback;
        if (callback_ != nullptr)
            callback_->aboutToStart(info_);
        // The close() above has set this flag; left set, it would end the new thread before its
        // first block.
        stop_ = false;
        running_ = true;
        thread_ = std::thread([this] { run(); });
        return true;
    }
    void close() override
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        // The exchange lets only the first close() after an open report stopped(); the
        // destructor's close() after an explicit one stays silent.
        if (running_.exchange(false) && callback_ != nullptr)
            callback_->stopped();
    }
    bool isPlaying() const override { return running_.load(); }
    pelorin::AudioStreamInfo streamInfo() const override { return info_; }

private:
    void run()
    {
        constexpr int n = AudioScript::kBlockFrames;
        std::vector<float> left(n), right(n), outLeft(n), outRight(n);
        // These pointers stay valid for the whole run because the vectors are never resized.
        const float* inputs[2] = {left.data(), right.data()};
        float* outputs[2] = {outLeft.data(), outRight.data()};
        const auto period = std::chrono::microseconds(static_cast<std::int64_t>(n / AudioScript::kRate * 1e6));
        auto next = std::chrono::steady_clock::now();
        // Counting starts again at 0 with each open, so the sine restarts, and framesFed drops
        // back to 240 after the first input block of a reopened device.
        std::int64_t frame = 0;
        while (!stop_.load()) {
            const int channels = info_.inputChannels;
            for (int i = 0; i < n; ++i) {
                left[static_cast<std::size_t>(i)] = AudioScript::sample(frame + i);
                right[static_cast<std::size_t>(i)] = -left[static_cast<std::size_t>(i)];
            }
            // Without input the callback gets a null pointer and 0 channels. What it writes to the
            // outputs is discarded.
            callback_->audioBlock(channels > 0 ? inputs : nullptr, channels, outputs, 2, n);
            if (channels > 0) {
                frame += n;
                // Stored after the callback returns, so a reader that sees 240 knows the first
                // block has been handled.
                script_->framesFed = frame;
            }
            // Deadlines advance from the previous deadline, not from the current time, so delays
            // do not add up. After a stall of 20 ms the missed blocks follow without sleep until
            // the schedule is met again.
            next += period;
            std::this_thread::sleep_until(next);
        }
    }

    std::shared_ptr<AudioScript> script_;
    pelorin::AudioIODeviceCallback* callback_ = nullptr;
    pelorin::AudioStreamInfo info_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};
    std::thread thread_;
};

class ScriptedAudioDeviceType final : public pelorin::AudioIODeviceType {
public:
    explicit ScriptedAudioDeviceType(std::shared_ptr<AudioScript> script) : script_(std::move(script)) {}
    std::string typeName() const override { return "Scripted"; }
    void scanDevices() override {}
    std::vector<pelorin::AudioDeviceInfo> outputDevices() override { return {device(true)}; }
    std::vector<pelorin::AudioDeviceInfo> inputDevices() override { return {device(false)}; }
    std::unique_ptr<pelorin::AudioIODevice> createDevice() override
    {
        return std::make_unique<ScriptedAudioDevice>(script_);
    }

private:
    static pelorin::AudioDeviceInfo device(bool output)
    {
        pelorin::AudioDeviceInfo info;
        // These are the same names that an opened device reports in its stream info.
        info.id = info.name = output ? "Scripted output" : "Scripted input";
        info.isDefaultOutput = output;
        info.isDefaultInput = !output;
        info.outputChannels = output ? 2 : 0;
        info.inputChannels = output ? 0 : 2;
        info.sampleRates = {AudioScript::kRate};
        info.defaultSampleRate = AudioScript::kRate;
        return info;
    }
    std::shared_ptr<AudioScript> script_;
};

// The device types of an engine playing on the scripted device.
inline pelorin::AudioDeviceManager::DeviceTypeFactory scriptedAudio(std::shared_ptr<AudioScript> script)
{
    // The lambda keeps its own share of the script, so each call builds a new type that is still
    // steered by the same test.
    return [script] {
        pelorin::AudioDeviceManager::DeviceTypes types;
        types.push_back(std::make_unique<ScriptedAudioDeviceType>(script));
        return types;
    };
}

} // namespace lirvo::testing
