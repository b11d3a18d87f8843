#pragma once

#include "pelorin/net/HttpServerRequest.h"
#include "pelorin/platform/net/TcpSocket.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace pelorin {

// A small embedded HTTP/1.1 server: one listening address, an accept thread, a thread per connection, and
// one handler for every request. Failures inside a connection end only that connection.
class HttpServer {
public:
    using Handler = std::function<HttpServerResponse(const HttpServerRequest&)>;
    // Sees a request's line and headers (the body still empty) before any of its body is read or 100
    // Continue sent: an answer refuses the request, which is then sent with the connection closed.
    using Gate = std::function<std::optional<HttpServerResponse>(const HttpServerRequest&)>;

    // Enough for every client of a local endpoint; beyond it connections are answered 503 at once, so a
    // flood cannot start unbounded threads.
    static constexpr int kDefaultMaxConnections = 512;

    HttpServer();
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Limits, read by the connection threads: set them before start.
    std::uint64_t maxBodyBytes = 64ull * 1024 * 1024;
    std::uint64_t maxHeaderBytes = 64 * 1024; // also bounds each chunk-size line and the trailer section
    int keepAliveTimeoutMs = 30000;           // wait for the first byte of the next request
    int partialRequestTimeoutMs = 10000;      // wait for more bytes of a request already begun
    int headerTimeoutMs = 30000;              // a whole header block, from its first byte
    int writeStallTimeoutMs = TcpSocket::kDefaultWriteStallMs; // a peer that takes no bytes of a response
    int maxConnections = kDefaultMaxConnections; // open at once; negative: no cap
    // Connections open at once none of whose requests has passed the gate yet (with a gate set); beyond
    // them new connections are answered 503. Negative: no cap.
    int maxUnauthorisedConnections = -1;
    Gate authorise;

    // Stops any running server first. Port 0 asks for a free port; an empty host listens on every local
    // address. Returns whether the server is now listening.
    bool start(int port, std::string_view host, Handler handler);
    // Stops and joins everything; does nothing when stopped. Not from the handler or the accept thread.
    void stop();

    bool isRunning() const { return running_.load(); }
    // The bound port while running, -1 otherwise.
    int getPort() const { return port_; }

    // One accepted connection, shared by the server's list and its own thread.
    struct Connection {
        explicit Connection(std::unique_ptr<TcpSocket> accepted) : socket(std::move(accepted)) {}
        std::unique_ptr<TcpSocket> socket;
        std::thread thread;
        std::atomic<bool> done {false};
        std::atomic<bool> authorised {false}; // a request of it has passed the gate
        std::string buffer; // received and not yet consumed, kept across the requests of a connection
    };

private:
    void acceptLoop();
    bool reapFinishedConnections(); // whether any was reaped
    void refuseConnection(TcpSocket& socket);
    void serveConnection(Connection& connection);
    void acceptOne(std::unique_ptr<TcpSocket> accepted);

    std::unique_ptr<TcpSocket> listener_;
    std::thread acceptThread_;
    std::mutex connectionsMutex_;
    std::vector<std::shared_ptr<Connection>> connections_;
    Handler handler_;
    std::atomic<bool> running_ {false};
    std::atomic<bool> stopRequested_ {false};
    std::atomic<int> serving_ {0}; // connection threads inside serveConnection
    // Set by start from the cores the server's threads may use: how many readers may spin at once, and
    // up to how many connections spinning pays.
    int mostSpinningReaders_ = 0;
    int mostServingForSpin_ = 0;
    int port_ = -1;
};

} // namespace pelorin
