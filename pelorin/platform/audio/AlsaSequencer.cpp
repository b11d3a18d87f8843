/*
 * Connects the process to other sequencer clients and converts between MIDI bytes and sequencer
 * events. `openInput` and `openOutput` each create a local port and subscribe it to a remote one;
 * the local port number then identifies the connection. Incoming events are drained by `readLoop`
 * on its own thread, decoded, and handed to the handler registered for the destination port, under
 * `mutex_`. Outgoing bytes are encoded in `send` on the caller's thread, under `sendMutex_`. The
 * eventfd serves only to end the reader.
 */
#include "pelorin/platform/audio/AlsaSequencer.h"
#include "pelorin/platform/core/ThreadStart.h"

#include "pelorin/platform/core/SystemClock.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

namespace pelorin::platform {

namespace {

// The largest message decoded at once; longer ones are system exclusive, which inputs do not pass on.
constexpr std::size_t kDecodeBytes = 256;
constexpr int kMaxPollDescriptors = 8;

} // namespace

// The static's initializer runs once, even with concurrent first calls, and its result is kept for
// the life of the process, null included.
AlsaSequencer* AlsaSequencer::shared()
{
    static AlsaSequencer* instance = []() -> AlsaSequencer* {
        snd_seq_t* seq = nullptr;
        if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0)
            return nullptr;
        snd_seq_set_client_name(seq, "Lirvo");
        const int eventFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (eventFd < 0) {
            snd_seq_close(seq);
            return nullptr;
        }
        return new AlsaSequencer(seq, eventFd);
    }();
    return instance;
}

// The thread starts in the body, when the members that `readLoop` uses are already constructed.
AlsaSequencer::AlsaSequencer(_snd_seq* seq, int eventFd) : seq_(seq), eventFd_(eventFd)
{
    reader_ = pelorin::startThread([this] { readLoop(); });
}

// The order matters: the write ends the reader's poll, the join waits until it no longer uses
// `seq_` or the eventfd, and only then are both closed.
AlsaSequencer::~AlsaSequencer()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(eventFd_, &one, sizeof one);
    reader_.join();
    snd_seq_close(seq_);
    ::close(eventFd_);
}

std::vector<SeqPort> AlsaSequencer::ports(bool readable)
{
    const unsigned wanted = readable ? (SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ)
                                     : (SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE);
    std::vector<SeqPort> result;
    const int self = snd_seq_client_id(seq_);
    snd_seq_client_info_t* client = nullptr;
    snd_seq_port_info_t* port = nullptr;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    // -1 places the query before the first client, and likewise for ports below, since each query
    // returns the next higher number.
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(seq_, client) >= 0) {
        const int id = snd_seq_client_info_get_client(client);
        if (id == self || id == SND_SEQ_CLIENT_SYSTEM)
            continue;
        snd_seq_port_info_set_client(port, id);
        snd_seq_port_info_set_port(port, -1);
        while (snd_seq_query_next_port(seq_, port) >= 0) {
            // Both bits are needed: a port that can be read but not subscribed to could not be
            // connected by `openInput`.
            if ((snd_seq_port_info_get_capability(port) & wanted) != wanted)
                continue;
            result.push_back({id, snd_seq_port_info_get_port(port), snd_seq_port_info_get_name(port)});
        }
    }
    return result;
}

int AlsaSequencer::openInput(const SeqPort& source, ByteHandler handler)
{
    // Capabilities are seen from the other client: it writes into an input port here, and reads
    // from the one `openOutput` creates.
    const int local = snd_seq_create_simple_port(seq_, "Lirvo input", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                                 SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (local < 0)
        return -1;
    {
        // Registered before the subscription is made, so that the first event already finds its
        // handler.
        std::lock_guard lock(mutex_);
        handlers_[local] = std::move(handler);
    }
    if (snd_seq_connect_from(seq_, local, source.client, source.port) < 0) {
        closeInput(local);
        return -1;
    }
    return local;
}

// `readLoop` holds the mutex while a handler runs, so taking it here waits for a running call to
// finish. For the same reason a handler must not call `openInput` or `closeInput` itself: the
// mutex is not recursive and the thread would block on itself.
void AlsaSequencer::closeInput(int localPort)
{
    {
        std::lock_guard lock(mutex_);
        handlers_.erase(localPort);
    }
    snd_seq_delete_simple_port(seq_, localPort);
}

int AlsaSequencer::openOutput(const SeqPort& destination)
{
    const int local = snd_seq_create_simple_port(seq_, "Lirvo output", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                                 SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (local < 0)
        return -1;
    if (snd_seq_connect_to(seq_, local, destination.client, destination.port) < 0) {
        snd_seq_delete_simple_port(seq_, local);
        return -1;
    }
    return local;
}

void AlsaSequencer::closeOutput(int localPort)
{
    snd_seq_delete_simple_port(seq_, localPort);
}

bool AlsaSequencer::send(int localPort, const std::uint8_t* bytes, std::size_t count, int timeoutMs)
{
    std::lock_guard lock(sendMutex_);
    snd_midi_event_t* encoder = nullptr;
    if (snd_midi_event_new(count, &encoder) < 0)
        return false;
    // One deadline covers all messages in `bytes`, not each of them.
    const std::int64_t deadline = monotonicNanoseconds() + static_cast<std::int64_t>(timeoutMs) * 1'000'000;
    bool ok = true;
    std::size_t offset = 0;
    while (ok && offset < count) {
        snd_seq_event_t event;
        snd_seq_ev_clear(&event);
        // Takes bytes until one event is complete and returns how many it used. For 90 3C 40 80 3C
        // 00 the first pass uses three bytes and yields a note-on, the second uses the other
        // three, and `offset` ends at 6.
        const long used = snd_midi_event_encode(encoder, bytes + offset, static_cast<long>(count - offset), &event);
        if (used <= 0) {
            ok = false;
            break;
        }
        offset += static_cast<std::size_t>(used);
        if (event.type == SND_SEQ_EVENT_NONE)
            continue; // the message is not complete yet
        snd_seq_ev_set_source(&event, localPort);
        // Addresses the event to the port's subscribers, which is the destination connected in
        // `openOutput`; the direct setting below delivers it without queue scheduling.
        snd_seq_ev_set_subs(&event);
        snd_seq_ev_set_direct(&event);
        for (;;) {
            const int result = snd_seq_event_output_direct(seq_, &event);
            if (result >= 0)
                break;
            // Only a lack of room is worth another try, once a millisecond until the deadline; any
            // other error ends the whole send.
            if (result != -EAGAIN || monotonicNanoseconds() > deadline) {
                ok = false;
                break;
            }
            usleep(1000);
        }
    }
    snd_midi_event_free(encoder);
    return ok && offset == count;
}

void AlsaSequencer::readLoop()
{
    snd_midi_event_t* decoder = nullptr;
    if (snd_midi_event_new(kDecodeBytes, &decoder) < 0)
        return;
    snd_midi_event_no_status(decoder, 1); // whole messages, no running status
    pollfd fds[kMaxPollDescriptors + 1] {};
    fds[0].fd = eventFd_;
    fds[0].events = POLLIN;
    const int count = snd_seq_poll_descriptors(seq_, fds + 1, kMaxPollDescriptors, POLLIN);
    for (;;) {
        if (poll(fds, static_cast<nfds_t>(count + 1), -1) < 0 && errno != EINTR)
            break;
        // Only the destructor writes to the eventfd, so the signal means stop and needs no
        // reading.
        if (fds[0].revents & POLLIN)
            break;
        snd_seq_event_t* event = nullptr;
        // One poll can stand for many events, so the input is drained until the non-blocking read
        // has nothing more to give.
        while (snd_seq_event_input(seq_, &event) >= 0 && event != nullptr) {
            if (event->type == SND_SEQ_EVENT_SYSEX)
                continue;
            std::uint8_t bytes[kDecodeBytes];
            // Drops the state left by the previous event, which may have come from a different
            // source.
            snd_midi_event_reset_decode(decoder);
            const long length = snd_midi_event_decode(decoder, bytes, sizeof bytes, event);
            // Events without a MIDI byte form, such as notices about subscriptions, give no bytes
            // and are passed over.
            if (length <= 0)
                continue;
            std::lock_guard lock(mutex_);
            // The destination port is the local port number under which `openInput` stored the
            // handler. An event still waiting after `closeInput` finds none and is dropped.
            const auto found = handlers_.find(event->dest.port);
            if (found != handlers_.end())
                found->second(bytes, static_cast<std::size_t>(length));
        }
    }
    snd_midi_event_free(decoder);
}

} // namespace pelorin::platform
