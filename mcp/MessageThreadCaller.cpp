#include "mcp/MessageThreadCaller.h"

#include "pelorin/core/MessageLoop.h"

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
};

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
        std::lock_guard lock(pending->mutex);
        pending->value = std::move(value);
        pending->error = std::move(error);
        pending->state = State::done;
        pending->changed.notify_all();
    });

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
