#include "mcp/MessageThreadCaller.h"

#include "pelorin/core/MessageLoop.h"
#include "pelorin/platform/core/SpinWait.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <utility>

namespace lirvo::mcp {

using pelorin::Var;

struct MessageThreadCaller::PendingCall {
    enum class State { queued, running, done, withdrawn };

    std::mutex mutex;
    std::condition_variable changed;
    State state = State::queued;
    Var value;
    std::exception_ptr error;
    // Set once state is done or withdrawn, so that a waiter can watch it without the mutex.
    std::atomic<bool> settled {false};
};

namespace {

// A quick call is over within a wake-up of the message thread and some work; watching for it that long
// spares the waiter going to sleep and its own wake-up, which on a busy or virtual machine costs as much
// as the call.
constexpr auto kSpinFor = std::chrono::microseconds(150);
// Calls run one at a time, so more waiters watching would only take cores from the message thread.
constexpr int kMostSpinningWaiters = 2;
std::atomic<int> spinningWaiters {0};

void spinWhileQuick(const std::atomic<bool>& settled)
{
    const pelorin::platform::SpinSlot slot(spinningWaiters, kMostSpinningWaiters);
    if (!slot)
        return;
    pelorin::platform::spinWhile([&settled] { return !settled.load(std::memory_order_acquire); }, kSpinFor);
}

} // namespace

Var MessageThreadCaller::call(std::function<Var()> fn, int timeoutMs, bool& busy)
{
    using State = PendingCall::State;
    busy = false;
    pelorin::MessageLoop& loop = pelorin::MessageLoop::instance();
    if (loop.isMessageThread())
        return fn();

    auto pending = std::make_shared<PendingCall>();
    {
        std::lock_guard lock(mutex_);
        // Checked under the lock that close() takes, so no waiter registers after close() released them.
        if (!alive_.load()) {
            busy = true;
            return {};
        }
        waiters_.push_back(pending);
    }
    loop.callAsync([pending, fn = std::move(fn)] {
        {
            std::lock_guard lock(pending->mutex);
            if (pending->state != State::queued)
                return;
            pending->state = State::running;
        }
        Var value;
        std::exception_ptr error;
        try {
            value = fn();
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard lock(pending->mutex);
            pending->value = std::move(value);
            pending->error = std::move(error);
            pending->state = State::done;
            pending->settled.store(true, std::memory_order_release);
        }
        // After the unlock, so the waiter does not wake only to block on the mutex; `pending` is shared.
        pending->changed.notify_all();
    });

    spinWhileQuick(pending->settled);

    {
        std::unique_lock lock(pending->mutex);
        const auto settled = [&] { return pending->state == State::done || pending->state == State::withdrawn; };
        if (!pending->changed.wait_for(lock, std::chrono::milliseconds(std::max(0, timeoutMs)), settled)
            && pending->state == State::queued)
            pending->state = State::withdrawn;
        // Started in time: its effects happen, so its answer is what the client must get.
        pending->changed.wait(lock, settled);
    }
    {
        std::lock_guard lock(mutex_);
        std::erase(waiters_, pending);
    }
    if (pending->state == State::withdrawn) {
        busy = true;
        return {};
    }
    if (pending->error)
        std::rethrow_exception(pending->error);
    return std::move(pending->value);
}

void MessageThreadCaller::close()
{
    std::function<void()> waker;
    {
        std::lock_guard lock(mutex_);
        alive_.store(false);
        for (const std::shared_ptr<PendingCall>& pending : waiters_) {
            std::lock_guard callLock(pending->mutex);
            if (pending->state == PendingCall::State::queued) {
                pending->state = PendingCall::State::withdrawn;
                pending->settled.store(true, std::memory_order_release);
                pending->changed.notify_all();
            }
        }
        waker = std::move(waker_);
    }
    if (waker)
        waker();
}

void MessageThreadCaller::setWaker(std::function<void()> waker)
{
    std::lock_guard lock(mutex_);
    waker_ = std::move(waker);
}

} // namespace lirvo::mcp
