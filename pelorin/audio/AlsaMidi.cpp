/*
 * Lists, opens and closes MIDI ports on the shared ALSA sequencer, choosing a port by its index in
 * the sequencer's current listing. Incoming bytes run from the sequencer's callback through the
 * parser to the handler given to open(); outgoing bytes go straight to the sequencer with a time
 * limit that grows with their number. Input and output both treat a negative local port as closed
 * and close the previous port before opening another, so one object holds at most one port.
 * Without a sequencer the listings are empty and opening fails.
 */
#include "pelorin/audio/AlsaMidi.h"

#include "pelorin/platform/audio/AlsaSequencer.h"

#include <cmath>

namespace pelorin {

namespace {

std::vector<std::string> namesOf(const std::vector<platform::SeqPort>& ports)
{
    std::vector<std::string> names;
    for (const platform::SeqPort& port : ports)
        names.push_back(port.name);
    return names;
}

} // namespace

MidiPortFactory MidiPortFactory::system()
{
    return {[] { return std::unique_ptr<MidiInputPort>(std::make_unique<AlsaMidiInput>()); },
            [] { return std::unique_ptr<MidiOutputPort>(std::make_unique<AlsaMidiOutput>()); }};
}

AlsaMidiInput::~AlsaMidiInput()
{
    close();
}

std::vector<std::string> AlsaMidiInput::deviceNames()
{
    platform::AlsaSequencer* seq = platform::AlsaSequencer::shared();
    return seq != nullptr ? namesOf(seq->ports(true)) : std::vector<std::string>();
}

bool AlsaMidiInput::open(int deviceIndex, ByteHandler handler)
{
    close();
    platform::AlsaSequencer* seq = platform::AlsaSequencer::shared();
    if (seq == nullptr || deviceIndex < 0)
        return false;
    // The index is looked up in a fresh listing, so it fits the names from deviceNames() only
    // while the set of ports is unchanged.
    const std::vector<platform::SeqPort> ports = seq->ports(true);
    if (static_cast<std::size_t>(deviceIndex) >= ports.size())
        return false;
    // The handler and a reset parser must be in place before openInput(), because the callback
    // below uses both as soon as bytes arrive.
    handler_ = std::move(handler);
    parser_.reset();
    const platform::SeqPort& source = ports[static_cast<std::size_t>(deviceIndex)];
    // The callback holds a bare pointer to this object, which is why the destructor closes the
    // port.
    localPort_ = seq->openInput(source, [this](const std::uint8_t* bytes, std::size_t count) {
        const MidiParser::Handler deliver = [this](const std::uint8_t* message, std::size_t length) {
            handler_(message, length);
        };
        // Short messages go through the parser packed, as one message each; longer ones byte by byte.
        if (count <= 3 && bytes[0] != 0xF0) {
            // The first byte lands in the lowest bits: 0x90 0x3C 0x64 becomes 0x643C90.
            std::uint32_t packed = 0;
            for (std::size_t i = 0; i < count; ++i)
                packed |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
            parser_.feedShortMessage(packed, deliver);
        } else {
            // A message starting with 0xF0 comes here even when it has three bytes or fewer.
            for (std::size_t i = 0; i < count; ++i)
                parser_.feed(bytes[i], deliver);
        }
    });
    if (localPort_ < 0)
        return false;
    std::lock_guard lock(mutex_);
    openedName_ = source.name;
    return true;
}

void AlsaMidiInput::close()
{
    if (localPort_ >= 0) {
        if (platform::AlsaSequencer* seq = platform::AlsaSequencer::shared())
            seq->closeInput(localPort_);
        localPort_ = -1;
    }
    std::lock_guard lock(mutex_);
    openedName_.reset();
}

std::optional<std::string> AlsaMidiInput::openedName() const
{
    std::lock_guard lock(mutex_);
    return openedName_;
}

AlsaMidiOutput::~AlsaMidiOutput()
{
    close();
}

std::vector<std::string> AlsaMidiOutput::deviceNames()
{
    platform::AlsaSequencer* seq = platform::AlsaSequencer::shared();
    return seq != nullptr ? namesOf(seq->ports(false)) : std::vector<std::string>();
}

bool AlsaMidiOutput::open(int deviceIndex)
{
    // close() locks mutex_ itself, and a std::mutex cannot be locked twice by one thread, so it
    // has to run before the lock below.
    close();
    std::lock_guard lock(mutex_);
    platform::AlsaSequencer* seq = platform::AlsaSequencer::shared();
    if (seq == nullptr || deviceIndex < 0)
        return false;
    const std::vector<platform::SeqPort> ports = seq->ports(false);
    if (static_cast<std::size_t>(deviceIndex) >= ports.size())
        return false;
    localPort_ = seq->openOutput(ports[static_cast<std::size_t>(deviceIndex)]);
    if (localPort_ < 0)
        return false;
    openedName_ = ports[static_cast<std::size_t>(deviceIndex)].name;
    return true;
}

void AlsaMidiOutput::close()
{
    std::lock_guard lock(mutex_);
    if (localPort_ >= 0) {
        if (platform::AlsaSequencer* seq = platform::AlsaSequencer::shared())
            seq->closeOutput(localPort_);
        localPort_ = -1;
    }
    openedName_.reset();
}

std::optional<std::string> AlsaMidiOutput::openedName() const
{
    std::lock_guard lock(mutex_);
    return openedName_;
}

bool AlsaMidiOutput::send(const std::uint8_t* bytes, std::size_t count)
{
    platform::AlsaSequencer* seq = platform::AlsaSequencer::shared();
    if (count == 0 || localPort_ < 0 || seq == nullptr)
        return false;
    // The cable time is rounded up to whole milliseconds: 3 bytes take 0.96 ms, giving 1001 ms,
    // and 1001 bytes take 320.32 ms, giving 1321 ms.
    const int timeout = kSendTimeoutMs + static_cast<int>(std::ceil(kCableMsPerByte * static_cast<double>(count)));
    return seq->send(localPort_, bytes, count, timeout);
}

} // namespace pelorin
