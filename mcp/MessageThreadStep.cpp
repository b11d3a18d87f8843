/*
 * Carries a step from another thread to the message thread and brings its end back as a plain
 * return or an exception. Both threads share a Waiter, whose phase, changed under its lock,
 * decides whether the step runs, is withdrawn on a time-out or is stopped by a cancellation. The
 * cancellation in scope on the calling thread knows the Waiter from before the step is posted
 * until the caller leaves.
 */
#include "mcp/MessageThreadStep.h"

#include "mcp/Records.h"
#include "pelorin/core/MessageLoop.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

namespace lirvo::mcp {

namespace {

// Shorter than the transports' 120 s, so that a generation call answers before its transport gives up.
std::atomic<std::chrono::milliseconds::rep> startTimeoutMs{60'000};

// Null on a thread until a scope sets it; a step asked for without one cannot be cancelled.
thread_local std::shared_ptr<StepCancellation> currentCancellation;

} // namespace

// Shared by the caller, the posted task and the cancellation, any of which may be the last to let go.
struct StepCancellation::Waiter {
    // Only a pending step can be taken: by the message thread (running, then finished), by its
    // caller (withdrawn) or by cancel() (stopped). The lock lets exactly one of them win.
    enum Phase { pending, running, finished, withdrawn, stopped };
    std::mutex lock;
    std::condition_variable done;
    Phase phase = pending;
    // What the step threw, as a text and a kind: the caller throws its own copy, so that no exception
    // object is shared between the threads.
    enum Failure { none, toolError, otherError };
    Failure failure = none;
    std::string message;
};

void StepCancellation::cancel()
{
    const std::lock_guard<std::mutex> guard(lock_);
    // Raised under the lock that add() takes, so a waiter is either in the list and stopped below
    // or refused by add(); none slips in between.
    cancelled_.store(true);
    for (const std::shared_ptr<Waiter>& waiter : waiters_) {
        const std::lock_guard<std::mutex> waiterGuard(waiter->lock);
        if (waiter->phase == Waiter::pending) {
            waiter->phase = Waiter::stopped;
            waiter->done.notify_all();
        }
    }
}

bool StepCancellation::add(const std::shared_ptr<Waiter>& waiter)
{
    const std::lock_guard<std::mutex> guard(lock_);
    if (cancelled_.load())
        return false;
    waiters_.push_back(waiter);
    return true;
}

void StepCancellation::remove(const std::shared_ptr<Waiter>& waiter)
{
    const std::lock_guard<std::mutex> guard(lock_);
    std::erase(waiters_, waiter);
}

// The previous cancellation is kept and put back at the end, so scopes can nest on one thread.
ScopedStepCancellation::ScopedStepCancellation(std::shared_ptr<StepCancellation> cancellation)
    : previous_(std::exchange(currentCancellation, std::move(cancellation)))
{
}

ScopedStepCancellation::~ScopedStepCancellation() { currentCancellation = std::move(previous_); }

const std::atomic<bool>* currentCancelFlag() { return currentCancellation ? currentCancellation->flag() : nullptr; }

void setStepStartTimeout(std::chrono::milliseconds timeout) { startTimeoutMs.store(timeout.count()); }

void runOnMessageThread(const std::function<void()>& step, StepWait wait)
{
    using Waiter = StepCancellation::Waiter;
    pelorin::MessageLoop& loop = pelorin::MessageLoop::instance();
    if (loop.isMessageThread()) {
        step();
        return;
    }
    constexpr const char* kStopped = "The MCP server stopped before the call ended";
    auto state = std::make_shared<Waiter>();
    const std::shared_ptr<StepCancellation> cancellation = currentCancellation;
    if (cancellation && !cancellation->add(state))
        throw ToolError(kStopped);
    // Declared before the guard below, so it is destroyed after it: the waiter's lock is free
    // again when remove() takes the cancellation's. The other way round, this could deadlock with
    // cancel(), which takes them in the opposite order.
    struct Leaving {
        const std::shared_ptr<StepCancellation>& cancellation;
        const std::shared_ptr<Waiter>& state;
        ~Leaving()
        {
            if (cancellation)
                cancellation->remove(state);
        }
    } leaving {cancellation, state};

    // The step is reached only while the caller waits for it, so a reference to it stays valid.
    loop.callAsync([state, &step] {
        {
            const std::lock_guard<std::mutex> guard(state->lock);
            // The caller may have left already, and `step` with it; returning here keeps the
            // dangling reference untouched.
            if (state->phase != Waiter::pending)
                return;
            state->phase = Waiter::running;
        }
        Waiter::Failure failure = Waiter::none;
        std::string message;
        try {
            step();
        } catch (const ToolError& error) {
            failure = Waiter::toolError;
            message = error.what();
        } catch (const std::exception& error) {
            failure = Waiter::otherError;
            message = error.what();
        } catch (...) {
            failure = Waiter::otherError;
            message = "unknown error";
        }
        const std::lock_guard<std::mutex> guard(state->lock);
        state->failure = failure;
        state->message = std::move(message);
        state->phase = Waiter::finished;
        state->done.notify_all();
    });

    std::unique_lock<std::mutex> guard(state->lock);
    const auto over = [&state] { return state->phase == Waiter::finished || state->phase == Waiter::stopped; };
    const auto started = [&state] { return state->phase != Waiter::pending; };
    // Nothing is notified when a step starts, but wait_for tests the predicate once more at its
    // limit. A step that starts after 59 s and runs for 10 s is seen as started at 60 s and then
    // awaited below.
    if (wait == StepWait::withdrawIfNotStarted &&
        !state->done.wait_for(guard, std::chrono::milliseconds(startTimeoutMs.load()), started)) {
        state->phase = Waiter::withdrawn;
        throw ToolError("Lirvo is busy (a dialog may be open); try again");
    }
    // No time limit from here: only the step's end or, while it is still pending, a cancellation
    // wakes the caller for good.
    state->done.wait(guard, over);
    if (state->phase == Waiter::stopped)
        throw ToolError(kStopped);
    if (state->failure == Waiter::toolError)
        throw ToolError(state->message);
    if (state->failure == Waiter::otherError)
        throw std::runtime_error(state->message);
}

} // namespace lirvo::mcp
