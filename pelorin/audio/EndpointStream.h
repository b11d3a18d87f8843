#pragma once

#include "pelorin/audio/AudioIODevice.h"

#include <cstdint>
#include <memory>
#include <string>

namespace pelorin {

enum class StreamDirection { output, input };

// One opened stream on an endpoint, output or input, exchanging interleaved device samples. Only the
// device's audio thread uses it.
class EndpointStream {
public:
    // What `available`, `write` and `read` return when the endpoint has gone away.
    static constexpr long kLost = -19;

    virtual ~EndpointStream() = default;

    // Frames that can be written now (output) or are ready to be read (input); negative on failure.
    virtual long available() = 0;
    // Frames written or read, or negative on failure.
    virtual long write(const void* interleaved, std::uint32_t frames) = 0;
    virtual long read(void* interleaved, std::uint32_t frames) = 0;
    // Queues a whole buffer of silence (output only) before the stream starts.
    virtual void prefillSilence() = 0;
    // 0 once running, else the system's (negative) result code.
    virtual long start() = 0;

    std::string deviceId;
    std::string deviceName;
    std::uint32_t bufferFrames = 0;
    std::uint32_t periodFrames = 0;
    int deviceChannels = 2;
    int usedChannels = 2;
    int sampleRate = 0;
    int sampleFormat = 0; // SampleFormatCode
    int latencyFrames = 0;
};

// The system side of a stream device: opening streams and waiting for them.
class StreamHost {
public:
    enum class Wake { stream, wake, defaultChanged, timeout };

    virtual ~StreamHost() = default;
    virtual std::string typeName() const = 0;

    // Opens one stream into `slot`; an error text, empty on success (the slot is untouched on failure).
    // `rateToMatch` (0 for none) is the rate the stream must run at; a stream that is not event driven is
    // read alongside another and gets a longer buffer.
    virtual std::string openStream(const AudioDeviceSetup& setup, StreamDirection direction, int rateToMatch,
                                   bool eventDriven, std::unique_ptr<EndpointStream>& slot) = 0;

    // Called once on the audio thread before anything else.
    virtual void audioThreadStarted() {}
    // Which default endpoints the device follows; a change of one of them ends a wait with `defaultChanged`.
    virtual void followDefaults(bool output, bool input) { (void) output, (void) input; }

    // Waits until `driving` needs service (or, without one, until woken), at most `timeoutMs`.
    virtual Wake wait(EndpointStream* driving, int timeoutMs) = 0;
    // Ends the current or the next wait with `wake`. Any thread.
    virtual void wake() = 0;
};

} // namespace pelorin
