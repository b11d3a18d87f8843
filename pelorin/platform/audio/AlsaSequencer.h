#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct _snd_seq;

namespace pelorin::platform {

struct SeqPort {
    int client = 0;
    int port = 0;
    std::string name;
};

// The process's one ALSA sequencer client: its ports subscribe to other clients' ports. A reader thread
// turns incoming events into MIDI bytes (system exclusive is not passed on).
class AlsaSequencer {
public:
    using ByteHandler = std::function<void(const std::uint8_t* bytes, std::size_t count)>;

    // None when the sequencer cannot be opened (no /dev/snd/seq).
    static AlsaSequencer* shared();

    ~AlsaSequencer();
    AlsaSequencer(const AlsaSequencer&) = delete;
    AlsaSequencer& operator=(const AlsaSequencer&) = delete;

    // Other clients' ports that can be read from (inputs) or written to (outputs), subscribable.
    std::vector<SeqPort> ports(bool readable);

    // A local port subscribed to `source`, or -1. The handler runs on the reader thread; once
    // `closeInput` has returned it is not called again.
    int openInput(const SeqPort& source, ByteHandler handler);
    void closeInput(int localPort);

    int openOutput(const SeqPort& destination);
    void closeOutput(int localPort);
    // Waits at most `timeoutMs` for room in the sequencer's queue.
    bool send(int localPort, const std::uint8_t* bytes, std::size_t count, int timeoutMs);

private:
    AlsaSequencer(_snd_seq* seq, int eventFd);
    void readLoop();

    _snd_seq* seq_;
    int eventFd_;
    std::mutex mutex_; // guards handlers_; held while a handler runs
    std::map<int, ByteHandler> handlers_;
    std::mutex sendMutex_;
    std::thread reader_;
};

} // namespace pelorin::platform
