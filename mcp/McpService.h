#pragma once

#include "mcp/MessageThreadCaller.h"
#include "mcp/Server.h"

#include "pelorin/core/Var.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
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

    // Replaces the 120 s that a transport waits for the message thread before answering busy.
    void setBusyTimeoutForTesting(int milliseconds);

    mcp::Server& server() { return server_; }

private:
    friend struct McpServiceTestAccess;

    // Runs fn on the message thread and waits at most timeoutMs for it. When it has not started by
    // then it is withdrawn and busy is set: a busy answer means nothing was done.
    pelorin::Var onMessageThread(std::function<pelorin::Var()> fn, int timeoutMs, bool& busy);

    mcp::Server server_;
    std::mutex sessionsMutex_; // guards sessions_
    std::map<std::string, std::shared_ptr<mcp::Session>> sessions_;
    std::shared_ptr<mcp::Session> defaultSession_;
    // Shared with the posted calls and the reader thread, which may outlive the service.
    std::shared_ptr<mcp::MessageThreadCaller> caller_;
    std::thread stdioThread_;
};

} // namespace lirvo
