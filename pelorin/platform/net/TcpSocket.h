#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

namespace pelorin {

// One TCP stream socket: listen and accept for the HTTP server, a connect with a time-out for probes, and
// blocking reads and writes. No buffering, no TLS, not locked: one thread uses a socket at a time.
// Failures are results (false, -1, none), never exceptions or messages.
class TcpSocket {
public:
    // How long a write may wait for the peer to take any byte before it gives up: a peer that stops
    // reading must not hold the writing thread forever.
    static constexpr int kDefaultWriteStallMs = 10000;

    TcpSocket();
    ~TcpSocket();
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    // Closes the handle if open; both flags cleared, the address kept.
    void close();

    // Tries every address `host` resolves to, each for `timeoutMs` (negative: 30000). Ports outside 1-65535
    // fail.
    bool connect(const std::string& host, int port, int timeoutMs);

    // Port 0 asks for any free port; an empty host listens on every local address, IPv6 and IPv4 together
    // where IPv6 exists. Ports outside 0-65535 fail.
    bool listen(int port, std::string_view host);

    // Waits up to `timeoutMs` (negative: without limit) for a pending connection. None when not
    // listening, on time-out, or when the accept failed (the caller paces its retries).
    std::unique_ptr<TcpSocket> accept(int timeoutMs);

    // The bound port, -1 when closed or not an IP socket.
    int localPort() const;

    // 1 ready, 0 time-out, -1 error or closed handle. A hang-up alone counts as ready.
    int waitUntilReady(bool forReading, int timeoutMs);

    // Bytes read; 0 when the peer closed (connected is cleared then); -1 on error or when not connected.
    // With `untilFull` keeps reading until `size` bytes arrived or the stream ends.
    int read(void* buffer, int size, bool untilFull);

    // One read that waits at most `timeoutMs` for bytes to arrive: the wait and the read of
    // waitUntilReady and read in one call. kTimedOut when nothing came in time. The time-out stays set on
    // the handle, so a later plain read gives -1 once it passes.
    static constexpr int kTimedOut = -2;
    // A time-out of 0 or less takes only what has already arrived, never waiting.
    int readWithin(void* buffer, int size, int timeoutMs);

    // Sends everything, waiting while the peer's window is full. Gives up waiting when `stallTimeoutMs`
    // pass without progress (0: never waits) or once `cancel` is set. Returns the count sent, -1 when
    // nothing could be sent or not connected.
    int write(const void* data, int size, const std::atomic<bool>* cancel = nullptr,
              int stallTimeoutMs = kDefaultWriteStallMs);
    // The same for two pieces sent as one, so a large body needs no copy behind its head. -1 when the
    // pieces together exceed the signed 32-bit count.
    int write(std::string_view first, std::string_view second, const std::atomic<bool>* cancel = nullptr,
              int stallTimeoutMs = kDefaultWriteStallMs);

    // Ends our sending direction; the peer reads an orderly end after what was sent.
    bool shutdownWrite();

    bool setNoDelay(bool on);

    bool isConnected() const { return connected_; }
    bool isListening() const { return listening_; }
    // The host text given to connect, or the peer's numeric address for an accepted socket.
    const std::string& getAddress() const { return address_; }

private:
    int handle_ = -1;
    bool connected_ = false;
    bool listening_ = false;
    std::string address_;
    int receiveTimeoutMs_ = 0; // what the handle's receive time-out is set to; 0 waits without limit
};

} // namespace pelorin
