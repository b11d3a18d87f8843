#include "mcp/McpService.h"

#include "mcp/HttpEndpoint.h"
#include "mcp/PortFile.h"

#include <utility>

namespace lirvo {

namespace {

// Sent by initialize: what a client's model needs to know before its first call.
constexpr const char* kInstructions =
    "Lirvo is a non-linear video editor; these tools edit the project that is open in it (the user sees every "
    "change live, and each tool call is one undo step). Times are sequence frames (integers, at the sequence "
    "fps from get_project) unless a name says seconds; frame arguments also accept timecode \"HH:MM:SS:FF\". "
    "Tracks are named V1, V2, ... (video, V1 at the bottom; higher tracks are drawn on top) and A1, A2, ... "
    "(audio). Start with get_project and list_media / get_timeline; use render_frame to look at the result. "
    "Clips with a video and an audio part are linked and move / trim / delete together unless include_linked "
    "is false.";

} // namespace

McpService::McpService(const Registration& registration)
    : server_("lirvo", "Lirvo", "0.1.0"),
      token_(mcp::makeAccessToken()),
      defaultSession_(std::make_shared<mcp::Session>()),
      caller_(std::make_shared<mcp::MessageThreadCaller>()),
      httpCaller_(std::make_shared<mcp::MessageThreadCaller>()),
      httpCancellation_(std::make_shared<mcp::StepCancellation>()),
      stdioOpenWorld_(std::make_shared<OpenWorldCalls>())
{
    server_.setInstructions(kInstructions);
    if (registration)
        registration(server_);
}

McpService::~McpService()
{
    // Queued calls never run and waiting transports are answered busy at once, so the shell's
    // shutdown never waits out a time-out; the reader is woken and ends on its own.
    caller_->close();
    httpCaller_->close();
    httpCancellation_->cancel();
    stdioOpenWorld_->closeAndWait();
    if (http_.isRunning()) {
        http_.stop();
        removePortFile();
    }
    if (stdioThread_.joinable())
        stdioThread_.detach();
}

void McpService::OpenWorldCalls::closeAndWait()
{
    cancellation->cancel();
    std::unique_lock guard(lock);
    closed = true;
    left.wait(guard, [this] { return inside == 0; });
}

McpService::OpenWorldCalls::Entry::Entry(OpenWorldCalls& calls) : calls_(calls)
{
    const std::lock_guard guard(calls_.lock);
    entered_ = !calls_.closed;
    calls_.inside += entered_ ? 1 : 0;
}

McpService::OpenWorldCalls::Entry::~Entry()
{
    if (!entered_)
        return;
    const std::lock_guard guard(calls_.lock);
    if (--calls_.inside == 0)
        calls_.left.notify_all();
}

void McpService::setBusyTimeoutForTesting(int milliseconds)
{
    busyTimeoutMs_ = milliseconds;
    caller_->setTimeoutMs(milliseconds);
    httpCaller_->setTimeoutMs(milliseconds);
}

pelorin::Var McpService::onMessageThread(std::function<pelorin::Var()> fn, int timeoutMs, bool& busy)
{
    // The waiter keeps the caller alive: the service may be destroyed while it waits.
    const std::shared_ptr<mcp::MessageThreadCaller> caller = caller_;
    return caller->call(std::move(fn), timeoutMs, busy);
}

} // namespace lirvo
