#include "mcp/MessageThreadStep.h"

#include "mcp/Records.h"
#include "pelorin/core/MessageLoop.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <stdexcept>
#include <string>
#include <memory>
#include <mutex>

namespace lirvo::mcp {

namespace {

// Shorter than the transports' 120 s, so that a generation call answers before its transport gives up.
std::atomic<std::chrono::milliseconds::rep> startTimeoutMs{60'000};

// Shared by the caller and the posted task, which may run after the caller stopped waiting for a start.
struct StepState {
    enum Phase { pending, running, finished, withdrawn };
    std::mutex lock;
    std::condition_variable done;
    Phase phase = pending;
    // What the step threw, as a text and a kind: the caller throws its own copy, so that no exception
    // object is shared between the threads.
    enum Failure { none, toolError, otherError };
    Failure failure = none;
    std::string message;
};

} // namespace

void setStepStartTimeout(std::chrono::milliseconds timeout) { startTimeoutMs.store(timeout.count()); }

void runOnMessageThread(const std::function<void()>& step, StepWait wait)
{
    pelorin::MessageLoop& loop = pelorin::MessageLoop::instance();
    if (loop.isMessageThread()) {
        step();
        return;
    }
    auto state = std::make_shared<StepState>();
    // The step is reached only while the caller waits for it, so a reference to it stays valid.
    loop.callAsync([state, &step] {
        {
            const std::lock_guard<std::mutex> guard(state->lock);
            if (state->phase == StepState::withdrawn)
                return;
            state->phase = StepState::running;
        }
        StepState::Failure failure = StepState::none;
        std::string message;
        try {
            step();
        } catch (const ToolError& error) {
            failure = StepState::toolError;
            message = error.what();
        } catch (const std::exception& error) {
            failure = StepState::otherError;
            message = error.what();
        } catch (...) {
            failure = StepState::otherError;
            message = "unknown error";
        }
        const std::lock_guard<std::mutex> guard(state->lock);
        state->failure = failure;
        state->message = std::move(message);
        state->phase = StepState::finished;
        state->done.notify_all();
    });

    std::unique_lock<std::mutex> guard(state->lock);
    const auto finished = [&state] { return state->phase == StepState::finished; };
    const auto started = [&state] { return state->phase != StepState::pending; };
    if (wait == StepWait::withdrawIfNotStarted &&
        !state->done.wait_for(guard, std::chrono::milliseconds(startTimeoutMs.load()), started)) {
        state->phase = StepState::withdrawn;
        throw ToolError("Lirvo is busy (a dialog may be open); try again");
    }
    state->done.wait(guard, finished);
    if (state->failure == StepState::toolError)
        throw ToolError(state->message);
    if (state->failure == StepState::otherError)
        throw std::runtime_error(state->message);
}

} // namespace lirvo::mcp
