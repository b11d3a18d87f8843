#pragma once

#include "pelorin/audio/AudioIODevice.h"
#include "pelorin/audio/MidiDevices.h"
#include "pelorin/core/ChangeBroadcaster.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pelorin {

class Var;

// The application's one way to audio hardware: opens a device from a setup through one of its device
// types, fans the device's blocks out to the registered callbacks, and holds the MIDI ports. Its own
// operations run on the message thread; listeners hear of changes there.
class AudioDeviceManager : public ChangeBroadcaster {
public:
    using DeviceTypes = std::vector<std::unique_ptr<AudioIODeviceType>>;
    using DeviceTypeFactory = std::function<DeviceTypes()>;

    // Passes incoming MIDI messages to the receivers registered for their device (or for all).
    class MidiRouter final : public MidiInputCallback {
    public:
        // An empty device name receives from every device.
        void addReceiver(const std::string& deviceName, MidiInputCallback* receiver);
        void removeReceiver(const std::string& deviceName, MidiInputCallback* receiver);
        void midiMessageReceived(MidiInputDevice& source, const MidiMessage& message) override;

    private:
        struct Entry {
            std::string deviceName;
            MidiInputCallback* receiver;
        };
        std::mutex mutex_;
        std::vector<Entry> entries_;
    };

    // The system's device types: "ALSA", then "Null" for machines without a sound card.
    static DeviceTypes systemDeviceTypes();

    AudioDeviceManager();
    explicit AudioDeviceManager(DeviceTypeFactory deviceTypes, MidiPortFactory midiPorts = MidiPortFactory::system());
    ~AudioDeviceManager() override;

    AudioDeviceManager(const AudioDeviceManager&) = delete;
    AudioDeviceManager& operator=(const AudioDeviceManager&) = delete;

    // Opens a device; an error text, empty on success. Saved settings (an object, see
    // AudioDeviceSettings) and the preferred setup are optional. With `fallBackToDefault`, a failed specific
    // request is retried on the default endpoints, and when the type's output cannot be opened at all the
    // "Null" type plays instead with the same channels (the error stays as `lastError`).
    std::string openDevice(int inputChannels, int outputChannels, const Var* savedSettings, bool fallBackToDefault,
                           const AudioDeviceSetup* preferredSetup);
    void closeDevice();

    AudioIODevice* currentDevice() const { return device_.get(); }
    std::optional<AudioStreamInfo> currentStreamInfo() const;
    std::string lastError() const;
    std::string currentTypeName() const { return currentTypeName_; }
    AudioDeviceSetup currentSetup() const { return currentSetup_; }
    const DeviceTypes& deviceTypes();

    // A callback added to a running stream is told of it (`aboutToStart`) before its first block; once
    // `removeCallback` has returned, the callback's `audioBlock` is not called again (so it must not be
    // called from inside an `audioBlock`, which it would wait for).
    void addCallback(AudioIODeviceCallback* callback);
    void removeCallback(AudioIODeviceCallback* callback);

    void enableMidiInput(const std::string& name, bool enabled);
    bool isMidiInputEnabled(const std::string& name) const { return midiInputs_.count(name) != 0; }
    void selectMidiOutput(const std::string& name);
    const std::string& midiOutputName() const { return midiOutputName_; }
    MidiOutputDevice* midiOutput() const { return midiOutput_.get(); }
    MidiRouter& midiRouter() { return *midiRouter_; }

private:
    class StreamCallback;

    void ensureDeviceTypes();
    AudioIODeviceType* findType(const std::string& name) const;
    std::string openStream(const AudioDeviceSetup& setup);
    std::string openOnType(const std::string& typeName, const AudioDeviceSetup& setup);
    bool outputOpens(const AudioDeviceSetup& setup);
    void streamChanged(const AudioStreamInfo& info, const std::string& error);
    void setLastError(const std::string& error);

    DeviceTypeFactory deviceTypeFactory_;
    MidiPortFactory midiPorts_;
    DeviceTypes deviceTypes_;
    bool typesCreated_ = false;
    std::string currentTypeName_;
    AudioDeviceSetup currentSetup_;
    std::unique_ptr<AudioIODevice> device_;
    std::unique_ptr<StreamCallback> streamCallback_;
    mutable std::mutex mutex_;
    std::optional<AudioStreamInfo> currentInfo_;
    std::string lastError_;
    std::unique_ptr<MidiRouter> midiRouter_;
    std::map<std::string, std::unique_ptr<MidiInputDevice>> midiInputs_;
    std::unique_ptr<MidiOutputDevice> midiOutput_;
    std::string midiOutputName_;
};

} // namespace pelorin
