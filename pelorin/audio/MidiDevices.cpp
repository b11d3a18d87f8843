/*
 * Lists and opens MIDI ports by name, and cuts raw byte streams into short messages. Listing makes
 * a temporary port, reads its names and numbers the duplicates; the position in that list is the
 * device index later passed to the port's open. An input device makes its own port when started
 * and hands each arriving message, stamped with the current time, to its receiver, whereas an
 * output device is given a port that is already open. The parser stands apart from the devices and
 * keeps its state from one byte to the next.
 */
#include "pelorin/audio/MidiDevices.h"

#include "pelorin/platform/core/SystemClock.h"

#include <map>

namespace pelorin {

namespace {

// Data bytes a channel-voice or system-common status byte takes.
int dataBytesFor(std::uint8_t status)
{
    // Program change and channel pressure take one data byte; the other channel messages take two.
    if (status >= 0xC0 && status <= 0xDF)
        return 1;
    if (status < 0xF0)
        return 2;
    switch (status) {
    case 0xF2: return 2;
    case 0xF3: return 1;
    default: return 0;
    }
}

double nowSeconds()
{
    return static_cast<double>(platform::monotonicNanoseconds()) * 1e-9;
}

} // namespace

MidiMessage MidiMessage::fromBytes(const std::uint8_t* data, std::size_t count, double timeStamp)
{
    MidiMessage message;
    message.timeStamp = timeStamp;
    // Leaving longData empty is what makes data() and length() use the in-place bytes; a message
    // of 4 bytes goes to longData and size stays 0.
    if (count <= 3) {
        for (std::size_t i = 0; i < count; ++i)
            message.bytes[i] = data[i];
        message.size = static_cast<std::uint8_t>(count);
    } else {
        message.longData.assign(data, data + count);
    }
    return message;
}

void MidiParser::reset()
{
    *this = MidiParser();
}

void MidiParser::feed(std::uint8_t byte, const Handler& handler)
{
    if (byte >= 0xF8) {
        // Real-time bytes may fall between the bytes of another message and leave it undisturbed; the
        // timing clock is too frequent to pass on.
        if (byte != 0xF8)
            handler(&byte, 1);
        return;
    }
    // A status byte abandons whatever message was still being collected.
    if (byte & 0x80) {
        inSysex_ = false;
        // A new status byte also ends the data byte still to be skipped of an incomplete time-code message.
        ignore_ = 0;
        collected_ = 0;
        // System common messages cancel running status, so data bytes after them are dropped until
        // a new status byte arrives.
        if (byte >= 0xF0)
            runningStatus_ = 0;
        switch (byte) {
        case 0xF7: return;
        case 0xF1: ignore_ = 1; return; // MIDI time code: its data byte is not passed on
        case 0xF0: inSysex_ = true; return;
        default: break;
        }
        expected_ = dataBytesFor(byte);
        if (byte < 0xF0)
            runningStatus_ = byte;
        if (expected_ == 0) {
            // The pointer refers to this call's parameter, so a handler that keeps the message
            // must copy it.
            handler(&byte, 1);
            return;
        }
        message_[0] = byte;
        collected_ = 1;
        return;
    }
    if (inSysex_)
        return;
    if (ignore_ > 0) {
        --ignore_;
        return;
    }
    // Running status: 90 3C 40 3E 40 yields 90 3C 40 and then 90 3E 40, the second taking its
    // status from the first.
    if (collected_ == 0) {
        if (runningStatus_ == 0)
            return;
        message_[0] = runningStatus_;
        expected_ = dataBytesFor(runningStatus_);
        collected_ = 1;
    }
    // At most one status and two data bytes are collected, which fits the three-byte array.
    message_[collected_++] = byte;
    if (collected_ == 1 + expected_) {
        handler(message_, static_cast<std::size_t>(collected_));
        // Only the collection restarts; runningStatus_ stays for data bytes that follow without a
        // status.
        collected_ = 0;
    }
}

void MidiParser::feedShortMessage(std::uint32_t packed, const Handler& handler)
{
    // For example, 0x00403C90 is fed as 90, 3C, 40.
    const auto first = static_cast<std::uint8_t>(packed & 0xFF);
    int count = 3;
    if (first >= 0xF8) {
        count = 1;
    } else {
        switch (first >> 4) {
        case 0xC:
        case 0xD: count = 2; break;
        case 0xF:
            // The time-code quarter frame carries a data byte like the song select; feeding its status alone
            // would make the parser skip the next message's first data byte instead.
            count = first == 0xF2 ? 3 : (first == 0xF3 || first == 0xF1) ? 2 : 1;
            break;
        default: break;
        }
    }
    for (int i = 0; i < count; ++i)
        feed(static_cast<std::uint8_t>((packed >> (8 * i)) & 0xFF), handler);
}

MidiInputDevice::MidiInputDevice(MidiDeviceInfo info, int deviceIndex, MidiInputCallback* receiver,
                                 MidiPortFactory factory)
    : info_(std::move(info)), deviceIndex_(deviceIndex), receiver_(receiver), factory_(std::move(factory))
{
}

MidiInputDevice::~MidiInputDevice()
{
    // The port's handler captures this device, so the port is closed while the members it uses
    // still exist.
    if (port_)
        port_->close();
}

void MidiInputDevice::start()
{
    // Starting again while a port is open does nothing, and a factory without makeInput leaves the
    // device unstarted.
    if (port_ || !factory_.makeInput)
        return;
    std::unique_ptr<MidiInputPort> port = factory_.makeInput();
    if (!port)
        return;
    const bool opened = port->open(deviceIndex_, [this](const std::uint8_t* bytes, std::size_t count) {
        // The receiver is not owned and must outlive the open port; without one, messages are
        // dropped.
        if (count == 0 || receiver_ == nullptr)
            return;
        receiver_->midiMessageReceived(*this, MidiMessage::fromBytes(bytes, count, nowSeconds()));
    });
    // Only an opened port is kept, so isStarted() stays false after a failure and start can be
    // tried again.
    if (opened)
        port_ = std::move(port);
}

// The port must be non-null and already open, as send and the destructor use it unchecked.
MidiOutputDevice::MidiOutputDevice(MidiDeviceInfo info, std::unique_ptr<MidiOutputPort> port)
    : info_(std::move(info)), port_(std::move(port))
{
}

MidiOutputDevice::~MidiOutputDevice()
{
    port_->close();
}

std::vector<MidiDeviceInfo> uniqueMidiNames(const std::vector<std::string>& reportedNames)
{
    std::vector<MidiDeviceInfo> result;
    result.reserve(reportedNames.size());
    std::map<std::string, int> seen;
    for (const std::string& name : reportedNames) {
        // Reported names "Synth", "Keys", "Synth" become "Synth", "Keys", "Synth #2"; the order is
        // kept, so a position is still the system's device index.
        const int n = ++seen[name];
        result.push_back({n == 1 ? name : name + " #" + std::to_string(n), name});
    }
    return result;
}

namespace {

int findName(const std::vector<MidiDeviceInfo>& devices, const std::string& name)
{
    for (std::size_t i = 0; i < devices.size(); ++i)
        if (devices[i].name == name)
            return static_cast<int>(i);
    return -1;
}

} // namespace

std::vector<MidiDeviceInfo> listMidiInputs(const MidiPortFactory& factory)
{
    // An empty std::function throws when called, so a missing maker gives an empty list instead.
    std::unique_ptr<MidiInputPort> port = factory.makeInput ? factory.makeInput() : nullptr;
    return port ? uniqueMidiNames(port->deviceNames()) : std::vector<MidiDeviceInfo>();
}

std::vector<MidiDeviceInfo> listMidiOutputs(const MidiPortFactory& factory)
{
    std::unique_ptr<MidiOutputPort> port = factory.makeOutput ? factory.makeOutput() : nullptr;
    return port ? uniqueMidiNames(port->deviceNames()) : std::vector<MidiDeviceInfo>();
}

std::unique_ptr<MidiInputDevice> openMidiInput(const MidiPortFactory& factory, const std::string& name,
                                               MidiInputCallback* receiver)
{
    // The index comes from a listing made now, but is used only when start opens a new port.
    const std::vector<MidiDeviceInfo> inputs = listMidiInputs(factory);
    const int index = findName(inputs, name);
    if (index < 0)
        return nullptr;
    return std::make_unique<MidiInputDevice>(inputs[static_cast<std::size_t>(index)], index, receiver, factory);
}

std::unique_ptr<MidiOutputDevice> openMidiOutput(const MidiPortFactory& factory, const std::string& name)
{
    std::unique_ptr<MidiOutputPort> port = factory.makeOutput ? factory.makeOutput() : nullptr;
    if (!port)
        return nullptr;
    // The same port lists the names and is then opened, so the index refers to its own list.
    const std::vector<MidiDeviceInfo> outputs = uniqueMidiNames(port->deviceNames());
    const int index = findName(outputs, name);
    if (index < 0 || !port->open(index))
        return nullptr;
    return std::make_unique<MidiOutputDevice>(outputs[static_cast<std::size_t>(index)], std::move(port));
}

} // namespace pelorin
