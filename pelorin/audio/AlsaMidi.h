#pragma once

#include "pelorin/audio/MidiDevices.h"

#include <mutex>

namespace pelorin {

// A MIDI input on the ALSA sequencer: the readable ports of other clients, by port name. Bytes reach the
// handler as complete messages through the parser.
class AlsaMidiInput final : public MidiInputPort {
public:
    ~AlsaMidiInput() override;
    std::vector<std::string> deviceNames() override;
    bool open(int deviceIndex, ByteHandler handler) override;
    void close() override;
    std::optional<std::string> openedName() const override;

private:
    int localPort_ = -1;
    MidiParser parser_; // the reader thread's while open
    ByteHandler handler_;
    mutable std::mutex mutex_;
    std::optional<std::string> openedName_;
};

class AlsaMidiOutput final : public MidiOutputPort {
public:
    // A long message may take this long, plus the time its bytes take on a MIDI cable.
    static constexpr int kSendTimeoutMs = 1000;
    static constexpr double kCableMsPerByte = 0.32;

    ~AlsaMidiOutput() override;
    std::vector<std::string> deviceNames() override;
    bool open(int deviceIndex) override;
    void close() override;
    std::optional<std::string> openedName() const override;
    bool send(const std::uint8_t* bytes, std::size_t count) override;

private:
    mutable std::mutex mutex_;
    int localPort_ = -1;
    std::optional<std::string> openedName_;
};

} // namespace pelorin
