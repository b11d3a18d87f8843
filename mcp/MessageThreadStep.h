#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace lirvo::mcp {

// What may happen to a step that the message thread has not started when the wait runs out.
enum class StepWait {
    // Withdrawn: it never runs, and the caller gets ToolError "Lirvo is busy (a dialog may be open); try
    // again". For steps before anything was paid for.
    withdrawIfNotStarted,
    // Awaited to its end: a service has answered, and what it made must not be lost or asked for again.
    toTheEnd,
};

// Ends the calls a transport runs off the message thread when the transport closes. The message thread
// closes a transport and then waits for its threads, so a step still waiting for the message thread then
// could never start: cancel() withdraws it (its caller gets a ToolError), refuses later steps at once and
// raises the flag the outside services watch. Any thread.
class StepCancellation {
public:
    struct Waiter;

    void cancel();
    bool cancelled() const { return cancelled_.load(); }
    // For the outside services: set once cancel() has been called.
    const std::atomic<bool>* flag() const { return &cancelled_; }

    // False when already cancelled; the waiter is then left alone.
    bool add(const std::shared_ptr<Waiter>& waiter);
    void remove(const std::shared_ptr<Waiter>& waiter);

private:
    std::atomic<bool> cancelled_ {false};
    std::mutex lock_; // guards waiters_; taken before a waiter's own lock, never after
    std::vector<std::shared_ptr<Waiter>> waiters_;
};

// Ties the steps this thread asks for, and the outside calls it makes, to `cancellation` while it lives.
class ScopedStepCancellation {
public:
    explicit ScopedStepCancellation(std::shared_ptr<StepCancellation> cancellation);
    ~ScopedStepCancellation();
    ScopedStepCancellation(const ScopedStepCancellation&) = delete;
    ScopedStepCancellation& operator=(const ScopedStepCancellation&) = delete;

private:
    std::shared_ptr<StepCancellation> previous_;
};

// What the outside services are to watch on this thread: the flag of the cancellation in scope, else null.
const std::atomic<bool>* currentCancelFlag();

// Runs the step on the message thread and returns once it has run; inline on the message thread itself.
// What it threw is thrown again here: a ToolError as a ToolError with its text, anything else as
// std::runtime_error. A step that has started is always awaited to its end, so it may use the
// caller's variables. A step not started when the cancellation in scope is cancelled never runs: the
// caller gets ToolError "The MCP server stopped before the call ended".
void runOnMessageThread(const std::function<void()>& step, StepWait wait);

// How long a step may wait to start before it is withdrawn (60 s; tests shorten it).
void setStepStartTimeout(std::chrono::milliseconds timeout);

} // namespace lirvo::mcp
