#pragma once

#include "mcp/MessageThreadCaller.h"
#include "mcp/MessageThreadStep.h"
#include "mcp/Server.h"

#include "pelorin/core/Var.h"
#include "pelorin/net/HttpServer.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace lirvo {

// The editor's MCP service: owns the protocol core with everything registered on it and carries each
// request over to the message thread, where the editing model may be touched. One per process; built,
// used and destroyed on the message thread.
class McpService {
public:
    // Fills the server with tools, resources and prompts.
    using Registration = std::function<void(mcp::Server&)>;

    explicit McpService(const Registration& registration);
    ~McpService();
    McpService(const McpService&) = delete;
    McpService& operator=(const McpService&) = delete;

    // Serves MCP on the two descriptors, one message per line, until the input ends (then posts onEnd
    // to the message thread), a reply cannot be written (likewise: the client is gone) or the service
    // ends. At most once per service.
    void startStdio(int inFd, int outFd, std::function<void()> onEnd);

    // Serves MCP over HTTP on 127.0.0.1 at `port` (0: any free port), restarting a running endpoint, and
    // writes the port file. False when the port cannot be bound; the previous endpoint is gone then too.
    bool startHttp(int port);
    // Stops the endpoint and removes the port file; sessions stay for a later start.
    void stop();
    // http://127.0.0.1:{port}/mcp?token={token} while the endpoint runs, else empty. The token is made once
    // per service, so a restarted endpoint takes the same URLs.
    std::string url() const;
    // Why the port file does not name the running endpoint (so nothing started with --mcp finds it);
    // empty when it does, and while the endpoint is stopped.
    const std::string& portFileFailure() const { return portFileFailure_; }

    // Sessions kept at most; the least recently used one is dropped to make room.
    static constexpr std::size_t kMaxSessions = 256;
    // The largest HTTP body and stdio line taken: far above any MCP message, and small enough that many
    // of them at once do not exhaust the editor's memory.
    static constexpr std::size_t kMaxMessageBytes = 4 * 1024 * 1024;
    // HTTP connections open at once that have not yet shown the token; beyond them new ones are refused.
    static constexpr int kMaxUnauthorisedConnections = 32;

    // Replaces the 120 s that a transport waits for the message thread before answering busy.
    void setBusyTimeoutForTesting(int milliseconds);

    mcp::Server& server() { return server_; }

    // The open-world calls of the stdio transport, which use the server on its reader thread: the
    // service cancels them and waits for them to leave before it goes.
    struct OpenWorldCalls {
        std::shared_ptr<mcp::StepCancellation> cancellation = std::make_shared<mcp::StepCancellation>();
        std::mutex lock;
        std::condition_variable left;
        int inside = 0;
        bool closed = false;

        // Cancels what runs, refuses what comes and returns once nothing is inside.
        void closeAndWait();

        // One call inside; false when the calls are already closed.
        class Entry {
        public:
            explicit Entry(OpenWorldCalls& calls);
            ~Entry();
            Entry(const Entry&) = delete;
            Entry& operator=(const Entry&) = delete;
            explicit operator bool() const { return entered_; }

        private:
            OpenWorldCalls& calls_;
            bool entered_ = false;
        };
    };

private:
    friend struct McpServiceTestAccess;

    // Runs fn on the message thread and waits at most timeoutMs for it. When it has not started by
    // then it is withdrawn and busy is set: a busy answer means nothing was done.
    pelorin::Var onMessageThread(std::function<pelorin::Var()> fn, int timeoutMs, bool& busy);

    pelorin::HttpServerResponse handleHttp(const pelorin::HttpServerRequest& request);
    // The answer that refuses a request on its head alone (path, origin, token), before its body is read.
    std::optional<pelorin::HttpServerResponse> refusal(const pelorin::HttpServerRequest& request) const;
    pelorin::HttpServerResponse handlePost(const pelorin::HttpServerRequest& request, const std::string& sessionId);
    bool authorized(const pelorin::HttpServerRequest& request) const;
    std::shared_ptr<mcp::Session> openSession();
    std::shared_ptr<mcp::Session> findSession(const std::string& id);
    void writePortFile();

    struct SessionEntry {
        std::shared_ptr<mcp::Session> session;
        std::uint64_t lastUse = 0; // from useCounter_: the smallest is dropped first
    };

    mcp::Server server_;
    pelorin::HttpServer http_;
    const std::string token_; // asked of every HTTP request: other local users must not drive the tools
    std::string portFileFailure_;
    std::mutex sessionsMutex_; // guards sessions_ and useCounter_
    std::map<std::string, SessionEntry> sessions_;
    std::uint64_t useCounter_ = 0;
    std::shared_ptr<mcp::Session> defaultSession_;
    // Shared with the posted calls and the reader thread, which may outlive the service.
    std::shared_ptr<mcp::MessageThreadCaller> caller_;
    // The HTTP requests' own: stop() closes it, so requests still waiting for the message thread, which
    // stop() holds, are answered busy at once instead of keeping it waiting. Replaced at every start.
    std::shared_ptr<mcp::MessageThreadCaller> httpCaller_;
    // Ends the open-world calls that run on the endpoint's connection threads, which stop() joins: their
    // steps still waiting for the message thread are withdrawn and the outside services told to give up.
    // Replaced at every start.
    std::shared_ptr<mcp::StepCancellation> httpCancellation_;
    std::shared_ptr<OpenWorldCalls> stdioOpenWorld_;
    int busyTimeoutMs_ = mcp::MessageThreadCaller::kDefaultTimeoutMs;
    std::thread stdioThread_;
};

} // namespace lirvo
