/*
 * Supplies the audio device types that engine tests pass to a PlaybackEngine in place of real
 * hardware. The choice is between no types at all, the null device as it is, and a test device
 * that wraps the null device but insists on its own sample rate. For the last, a factory makes a
 * device type, the type makes the device, and a pointer to that device can be handed back so that
 * the test can act on it.
 */
#pragma once

#include "audio/PlaybackEngine.h"
#include "pelorin/audio/NullDevice.h"

#include <memory>
#include <string>
#include <utility>

namespace lirvo::testing {

// The engine's device types: none (the wall clock), or the null device, as a machine without a sound card.
inline pelorin::AudioDeviceManager::DeviceTypes noDeviceTypes() { return {}; }

// The null device at a chosen rate; `loseStream` makes it report its stream lost as the engine registers.
class TestDevice final : public pelorin::AudioIODevice {
public:
    explicit TestDevice(double rate) : rate_(rate) {}
    std::string typeName() const override { return "Test"; }
    bool open(const pelorin::AudioDeviceSetup& setup, pelorin::AudioIODeviceCallback* callback,
              std::string& error) override
    {
        // Whatever rate the caller asks for is replaced, so a test can see how the engine copes
        // with a device that runs at another one.
        pelorin::AudioDeviceSetup atRate = setup;
        atRate.sampleRate = rate_;
        return device_.open(atRate, callback, error);
    }
    void close() override { device_.close(); }
    bool isPlaying() const override { return device_.isPlaying(); }
    pelorin::AudioStreamInfo streamInfo() const override { return device_.streamInfo(); }
    // Calls the handler directly on the caller's thread, and does nothing if none is set. The
    // wrapped null device is not closed by this.
    void loseStream()
    {
        if (onStreamChanged)
            onStreamChanged({}, "stream lost");
    }

private:
    double rate_;
    pelorin::NullDevice device_;
};

class TestDeviceType final : public pelorin::AudioIODeviceType {
public:
    // made may be null. Otherwise it must stay valid as long as this type can create devices,
    // because it is written at each creation.
    TestDeviceType(double rate, TestDevice** made) : rate_(rate), made_(made) {}
    std::string typeName() const override { return "Test"; }
    void scanDevices() override {}
    std::vector<pelorin::AudioDeviceInfo> outputDevices() override { return {}; }
    std::vector<pelorin::AudioDeviceInfo> inputDevices() override { return {}; }
    std::unique_ptr<pelorin::AudioIODevice> createDevice() override
    {
        auto device = std::make_unique<TestDevice>(rate_);
        // The caller owns the device; the test gets a plain pointer that is good only while that
        // owner keeps it. A further device replaces the pointer.
        if (made_ != nullptr)
            *made_ = device.get();
        return device;
    }

private:
    double rate_;
    TestDevice** made_;
};

inline pelorin::AudioDeviceManager::DeviceTypeFactory testDeviceAt(double rate, TestDevice** made = nullptr)
{
    // Captures by value, so the factory can be called after this function has returned, and each
    // call makes a fresh list.
    return [rate, made] {
        pelorin::AudioDeviceManager::DeviceTypes types;
        types.push_back(std::make_unique<TestDeviceType>(rate, made));
        return types;
    };
}

// Passed by name as the factory itself, so each call must give new objects.
inline pelorin::AudioDeviceManager::DeviceTypes nullDeviceTypes()
{
    pelorin::AudioDeviceManager::DeviceTypes types;
    types.push_back(std::make_unique<pelorin::NullDeviceType>());
    return types;
}

} // namespace lirvo::testing
