#pragma once

#include "pelorin/core/Var.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace lirvo::mcp {

// Carries calls from transport threads to the message thread and waits for them with a time-out.
// Held by shared pointer by the service, by every posted call and by the reader thread, so whichever
// ends last still finds it.
class MessageThreadCaller {
public:
    // How long a transport waits for the message thread before answering busy.
    static constexpr int kDefaultTimeoutMs = 120'000;

    struct PendingCall;

    // Runs fn on the message thread (at once when already there) and returns its value or rethrows its
    // exception. When fn has not started within timeoutMs, or the caller is closed meanwhile, fn is
    // withdrawn, busy is set and null returned: busy means fn never ran. Once fn runs, its result is
    // awaited however long it takes.
    pelorin::Var call(std::function<pelorin::Var()> fn, int timeoutMs, bool& busy);

    bool alive() const { return alive_.load(); }
    // Ends the service's part: calls still queued never run and every waiter is answered busy at once.
    void close();

    int timeoutMs() const { return timeoutMs_.load(); }
    void setTimeoutMs(int milliseconds) { timeoutMs_.store(milliseconds); }

    // Called once by close(), so that a reader blocked on its input gets out.
    void setWaker(std::function<void()> waker);

private:
    std::atomic<bool> alive_ {true};
    std::atomic<int> timeoutMs_ {kDefaultTimeoutMs};
    std::mutex mutex_; // guards waiters_ and waker_; taken before a call's own mutex, never after
    std::vector<std::shared_ptr<PendingCall>> waiters_;
    std::function<void()> waker_;
};

} // namespace lirvo::mcp
