#include "pelorin/net/HttpServer.h"

#include "pelorin/net/HttpProtocol.h"
#include "pelorin/core/Logger.h"
#include "pelorin/platform/core/SystemQueries.h"
#include "pelorin/platform/core/ThreadStart.h"
#include "pelorin/platform/net/FreedMemory.h"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace pelorin {

namespace {

// One accept wait: bounds how long stop takes to end the accept thread and how long a finished connection
// waits to be reaped.
constexpr int kAcceptWaitMs = 100;
// Readers spinning at once at most, however many cores there are: the program has other work for them.
constexpr int kMostSpinningReaders = 4;
// Connections per core up to which a reader spins: beyond them the cores are busy serving, and a spinning
// reader only delays the threads with work.
constexpr int kSpinningConnectionsPerCore = 2;
// How often at most the memory freed by finished connections goes back to the system.
constexpr auto kReturnMemoryEvery = std::chrono::seconds(1);

} // namespace

HttpServer::HttpServer() = default;

HttpServer::~HttpServer() { stop(); }

bool HttpServer::start(int port, std::string_view host, Handler handler)
{
    stop();
    auto listener = std::make_unique<TcpSocket>();
    if (!listener->listen(port, host))
        return false; // the handler, taken by value, goes with this frame
    listener_ = std::move(listener);
    port_ = listener_->localPort();
    handler_ = std::move(handler);
    // One core is always left to the woken threads; with a single core a spinning reader only stands in
    // the way of the thread it waits for.
    const int cores = platform::usableCoreCount();
    mostSpinningReaders_ = std::min(cores - 1, kMostSpinningReaders);
    mostServingForSpin_ = cores * kSpinningConnectionsPerCore;
    stopRequested_ = false;
    running_ = true;
    acceptThread_ = startThread([this] { acceptLoop(); });
    return true;
}

void HttpServer::stop()
{
    if (!running_.exchange(false))
        return;
    // Set before any join, so the connection threads wind down while the accept thread does.
    stopRequested_ = true;
    if (acceptThread_.joinable())
        acceptThread_.join();
    listener_.reset();
    std::vector<std::shared_ptr<Connection>> taken;
    {
        std::lock_guard lock(connectionsMutex_);
        taken.swap(connections_);
    }
    for (auto& connection : taken)
        if (connection->thread.joinable())
            connection->thread.join();
    port_ = -1;
}

void HttpServer::acceptLoop()
{
    using Clock = std::chrono::steady_clock;
    bool memoryToReturn = false;
    auto lastReturned = Clock::now();
    while (!stopRequested_) {
        const auto stepStart = Clock::now();
        std::unique_ptr<TcpSocket> accepted = listener_->accept(kAcceptWaitMs);
        memoryToReturn = reapFinishedConnections() || memoryToReturn;
        if (memoryToReturn && stepStart - lastReturned >= kReturnMemoryEvery) {
            platform::returnFreedMemory();
            memoryToReturn = false;
            lastReturned = Clock::now();
        }
        if (!accepted) {
            // A failed accept (out of descriptors, say) returns at once while the listener stays ready:
            // waiting out the step keeps the loop from spinning until the cause goes away.
            std::this_thread::sleep_until(stepStart + std::chrono::milliseconds(kAcceptWaitMs));
            continue;
        }
        try {
            acceptOne(std::move(accepted));
        } catch (...) {
            // Out of memory for its record, say: that connection closes, the server goes on.
            logCaughtException("HTTP accept");
        }
    }
}

void HttpServer::acceptOne(std::unique_ptr<TcpSocket> accepted)
{
    accepted->setNoDelay(true);
    std::size_t open = 0;
    std::size_t unauthorised = 0;
    {
        std::lock_guard lock(connectionsMutex_);
        open = connections_.size();
        for (const auto& connection : connections_)
            unauthorised += connection->authorised || connection->done ? 0 : 1;
    }
    if ((maxConnections >= 0 && open >= static_cast<std::size_t>(maxConnections))
        || (authorise && maxUnauthorisedConnections >= 0
            && unauthorised >= static_cast<std::size_t>(maxUnauthorisedConnections))) {
        refuseConnection(*accepted);
        return;
    }
    auto connection = std::make_shared<Connection>(std::move(accepted));
    {
        // Room first: once its thread runs, the record must be kept.
        std::lock_guard lock(connectionsMutex_);
        connections_.reserve(connections_.size() + 1);
    }
    try {
        Connection* record = connection.get();
        record->thread = startThread([this, record] {
            try {
                serveConnection(*record);
            } catch (...) {
                // Out of memory while reading a request, say: only this connection ends, with an answer
                // when the socket still takes one.
                logCaughtException("HTTP connection");
                try {
                    HttpWriteLimits limits;
                    limits.cancel = &stopRequested_;
                    limits.stallTimeoutMs = writeStallTimeoutMs;
                    sendErrorResponse(*record->socket, 500, "internal error", limits);
                } catch (...) {
                }
            }
            record->socket->close();
            record->done = true;
        });
    } catch (const std::system_error&) {
        return; // no thread to be had: the connection closes with its record
    }
    std::lock_guard lock(connectionsMutex_);
    connections_.push_back(std::move(connection));
}

void HttpServer::refuseConnection(TcpSocket& socket)
{
    // On the accept thread: never wait for this peer.
    HttpWriteLimits limits;
    limits.stallTimeoutMs = 0;
    sendErrorResponse(socket, 503, "too many connections", limits);
    socket.close();
}

bool HttpServer::reapFinishedConnections()
{
    std::vector<std::shared_ptr<Connection>> finished;
    {
        std::lock_guard lock(connectionsMutex_);
        for (std::size_t i = 0; i < connections_.size();) {
            if (connections_[i]->done) {
                finished.push_back(std::move(connections_[i]));
                connections_[i] = std::move(connections_.back());
                connections_.pop_back();
            } else {
                ++i;
            }
        }
    }
    for (auto& connection : finished)
        if (connection->thread.joinable())
            connection->thread.join();
    return !finished.empty();
}

} // namespace pelorin
