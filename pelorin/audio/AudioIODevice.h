#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pelorin {

// What is asked of a device. Empty names mean the system's default endpoints.
struct AudioDeviceSetup {
    std::string outputDevice;
    std::string inputDevice;
    double sampleRate = 0.0; // 0: the device's own rate
    int bufferSize = 0;      // frames; 0 or less: the device's default
    int inputChannels = 0;
    int outputChannels = 2;
};

// What a running device delivers.
struct AudioStreamInfo {
    std::string typeName;
    std::string outputDeviceId;
    std::string outputDeviceName;
    std::string inputDeviceId;
    std::string inputDeviceName;
    double sampleRate = 0.0;
    int bufferSize = 0;
    bool bufferSizeExact = false;
    int inputChannels = 0;
    int outputChannels = 0;
    int outputLatency = 0; // frames
    int inputLatency = 0;  // frames
    std::shared_ptr<void> opaque;
};

// Receives a device's audio as non-interleaved float channels.
class AudioIODeviceCallback {
public:
    virtual ~AudioIODeviceCallback() = default;
    // Every output channel must be filled for all `numFrames`.
    virtual void audioBlock(const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                            int numFrames) = 0;
    virtual void aboutToStart(const AudioStreamInfo& info) { (void) info; }
    virtual void stopped() {}
    virtual void errorOccurred(const std::string& message) { (void) message; }
    // Whether a block now would do anything. A device that only keeps time (no hardware) pauses while
    // it would not, until woken. Asked on the device's thread.
    virtual bool wantsBlocks() const { return true; }
};

class AudioIODevice {
public:
    virtual ~AudioIODevice() = default;
    virtual std::string typeName() const = 0;
    // Fills `error` on failure.
    virtual bool open(const AudioDeviceSetup& setup, AudioIODeviceCallback* callback, std::string& error) = 0;
    virtual void close() = 0;
    virtual bool isPlaying() const = 0;
    virtual AudioStreamInfo streamInfo() const = 0;
    // Ends a pause taken because the callback wanted no blocks; a sound card never pauses. Any thread.
    virtual void wake() {}

    // Called from the device's own thread when its stream was reopened (empty error) or lost.
    std::function<void(const AudioStreamInfo&, const std::string&)> onStreamChanged;
};

// One listed endpoint; the numbers are those of the record's direction.
struct AudioDeviceInfo {
    std::string id;
    std::string name;
    bool isDefaultOutput = false;
    bool isDefaultInput = false;
    int outputChannels = 0;
    int inputChannels = 0;
    std::vector<double> sampleRates; // ascending
    double defaultSampleRate = 0.0;
    int minPeriodFrames = 0;
    int framesPerSecond = 0;
};

class AudioIODeviceType {
public:
    virtual ~AudioIODeviceType() = default;
    virtual std::string typeName() const = 0;
    virtual void scanDevices() = 0;
    virtual std::vector<AudioDeviceInfo> outputDevices() = 0;
    virtual std::vector<AudioDeviceInfo> inputDevices() = 0;
    virtual bool hasSeparateDeviceLists() const { return true; }
    // A new, closed device.
    virtual std::unique_ptr<AudioIODevice> createDevice() = 0;
};

} // namespace pelorin
