#pragma once

#include <chrono>
#include <functional>

namespace lirvo::mcp {

// What may happen to a step that the message thread has not started when the wait runs out.
enum class StepWait {
    // Withdrawn: it never runs, and the caller gets ToolError "Lirvo is busy (a dialog may be open); try
    // again". For steps before anything was paid for.
    withdrawIfNotStarted,
    // Awaited to its end: a service has answered, and what it made must not be lost or asked for again.
    toTheEnd,
};

// Runs the step on the message thread and returns once it has run; inline on the message thread itself.
// What it threw is thrown again here: a ToolError as a ToolError with its text, anything else as
// std::runtime_error. A step that has started is always awaited to its end, so it may use the
// caller's variables.
void runOnMessageThread(const std::function<void()>& step, StepWait wait);

// How long a step may wait to start before it is withdrawn (60 s; tests shorten it).
void setStepStartTimeout(std::chrono::milliseconds timeout);

} // namespace lirvo::mcp
