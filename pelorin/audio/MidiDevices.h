#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pelorin {

// One complete MIDI message: up to three bytes in place, longer ones in `longData`.
struct MidiMessage {
    std::uint8_t bytes[3] = {0, 0, 0};
    std::uint8_t size = 0;
    std::vector<std::uint8_t> longData;
    double timeStamp = 0.0; // seconds of the monotonic clock

    static MidiMessage fromBytes(const std::uint8_t* data, std::size_t count, double timeStamp);
    const std::uint8_t* data() const { return longData.empty() ? bytes : longData.data(); }
    std::size_t length() const { return longData.empty() ? size : longData.size(); }
};

class MidiInputPort {
public:
    using ByteHandler = std::function<void(const std::uint8_t* bytes, std::size_t count)>;

    virtual ~MidiInputPort() = default;
    // One name per system input, by device index.
    virtual std::vector<std::string> deviceNames() = 0;
    // The handler receives complete messages on the port's own thread.
    virtual bool open(int deviceIndex, ByteHandler handler) = 0;
    virtual void close() = 0;
    virtual std::optional<std::string> openedName() const = 0;
};

class MidiOutputPort {
public:
    virtual ~MidiOutputPort() = default;
    virtual std::vector<std::string> deviceNames() = 0;
    virtual bool open(int deviceIndex) = 0;
    virtual void close() = 0;
    virtual std::optional<std::string> openedName() const = 0;
    virtual bool send(const std::uint8_t* bytes, std::size_t count) = 0;
};

// Makes the ports of the system (or, in tests, scripted ones).
struct MidiPortFactory {
    std::function<std::unique_ptr<MidiInputPort>()> makeInput;
    std::function<std::unique_ptr<MidiOutputPort>()> makeOutput;

    // The ALSA sequencer's ports.
    static MidiPortFactory system();
};

struct MidiDeviceInfo {
    std::string name;       // unique among the listed devices
    std::string identifier; // the name the system reports
};

class MidiInputDevice;

class MidiInputCallback {
public:
    virtual ~MidiInputCallback() = default;
    virtual void midiMessageReceived(MidiInputDevice& source, const MidiMessage& message) = 0;
};

// An input the manager opened by name. Not started (no port) until `start`.
class MidiInputDevice {
public:
    MidiInputDevice(MidiDeviceInfo info, int deviceIndex, MidiInputCallback* receiver, MidiPortFactory factory);
    ~MidiInputDevice();

    MidiInputDevice(const MidiInputDevice&) = delete;
    MidiInputDevice& operator=(const MidiInputDevice&) = delete;

    // Opens the port; a port that cannot be opened is dropped again, and the device stays without one.
    void start();
    bool isStarted() const { return port_ != nullptr; }

    const std::string& name() const { return info_.name; }
    const std::string& identifier() const { return info_.identifier; }
    int deviceIndex() const { return deviceIndex_; }

private:
    MidiDeviceInfo info_;
    int deviceIndex_;
    MidiInputCallback* receiver_;
    MidiPortFactory factory_;
    std::unique_ptr<MidiInputPort> port_;
};

class MidiOutputDevice {
public:
    MidiOutputDevice(MidiDeviceInfo info, std::unique_ptr<MidiOutputPort> port);
    ~MidiOutputDevice();

    MidiOutputDevice(const MidiOutputDevice&) = delete;
    MidiOutputDevice& operator=(const MidiOutputDevice&) = delete;

    const std::string& name() const { return info_.name; }
    const std::string& identifier() const { return info_.identifier; }
    bool send(const std::uint8_t* bytes, std::size_t count) { return port_->send(bytes, count); }

private:
    MidiDeviceInfo info_;
    std::unique_ptr<MidiOutputPort> port_;
};

// The n-th device (n from 2) reporting a name already seen is listed as that name followed by " #n".
std::vector<MidiDeviceInfo> uniqueMidiNames(const std::vector<std::string>& reportedNames);
std::vector<MidiDeviceInfo> listMidiInputs(const MidiPortFactory& factory);
std::vector<MidiDeviceInfo> listMidiOutputs(const MidiPortFactory& factory);
// A device not yet started, or none when no input has that name.
std::unique_ptr<MidiInputDevice> openMidiInput(const MidiPortFactory& factory, const std::string& name,
                                               MidiInputCallback* receiver);
// An opened device, or none.
std::unique_ptr<MidiOutputDevice> openMidiOutput(const MidiPortFactory& factory, const std::string& name);

// Turns a stream of MIDI bytes into complete messages of 1 to 3 bytes: running status, real-time bytes
// between data bytes, system exclusive and MIDI time code dropped. One thread feeds it.
class MidiParser {
public:
    using Handler = std::function<void(const std::uint8_t* bytes, std::size_t count)>;

    void reset();
    void feed(std::uint8_t byte, const Handler& handler);
    // A short message packed lowest byte first, as many of its bytes as its status byte calls for.
    void feedShortMessage(std::uint32_t packed, const Handler& handler);

private:
    std::uint8_t message_[3] = {0, 0, 0};
    int collected_ = 0;
    int expected_ = 0;
    int ignore_ = 0;
    std::uint8_t runningStatus_ = 0;
    bool inSysex_ = false;
};

} // namespace pelorin
