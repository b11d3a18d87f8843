#include "pelorin/core/MessageLoop.h"

#include "pelorin/core/Logger.h"
#include "pelorin/platform/core/NativeLoop.h"
#include "pelorin/platform/core/PollLoop.h"

#include <condition_variable>
#include <exception>
#include <string>
#include <utility>

namespace pelorin {

namespace {

// A drained batch keeps its storage for the next drain up to this many entries (about 2 MB), so a
// steady stream of posts does not reallocate while one burst does not pin its memory for good.
constexpr std::size_t kKeptBatchCapacity = 65536;

} // namespace

MessageLoop& MessageLoop::instance()
{
    // Never destroyed: callbacks of detached threads may post until the process ends.
    static MessageLoop* const loop = new MessageLoop();
    return *loop;
}

MessageLoop::MessageLoop()
    : messageThread_(std::this_thread::get_id()),
      native_(std::make_unique<platform::PollLoop>([this] { drain(); }, quitRequested_))
{
}

void MessageLoop::callAsync(Function function)
{
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(function));
    }
    native_->wake();
}

// One callSync caller's call, shared with the function posted for it: the caller may give up (the loop
// ended) while the posted function is still queued, and that function must then not touch the caller's.
struct MessageLoop::SyncCall {
    enum class State { queued, running, done, abandoned };
    std::mutex mutex;
    std::condition_variable changed;
    State state = State::queued;
    std::exception_ptr error;
};

bool MessageLoop::callSync(const Function& function)
{
    if (isMessageThread()) {
        if (function)
            function();
        return true;
    }
    const auto call = std::make_shared<SyncCall>();
    {
        std::lock_guard lock(syncMutex_);
        if (!running_)
            return false;
        pendingSync_.push_back(call);
    }
    callAsync([this, call, &function] {
        {
            std::lock_guard lock(call->mutex);
            if (call->state == SyncCall::State::abandoned)
                return; // the caller has returned: `function` may be gone
            call->state = SyncCall::State::running;
        }
        try {
            if (function)
                function();
        } catch (...) {
            call->error = std::current_exception();
        }
        {
            std::lock_guard lock(syncMutex_);
            std::erase(pendingSync_, call);
        }
        // Notified under the mutex, so the waiter cannot return and destroy `function` before this ends.
        std::lock_guard lock(call->mutex);
        call->state = SyncCall::State::done;
        call->changed.notify_one();
    });
    std::unique_lock lock(call->mutex);
    call->changed.wait(lock, [&] {
        return call->state == SyncCall::State::done || call->state == SyncCall::State::abandoned;
    });
    if (call->state == SyncCall::State::abandoned)
        return false;
    if (call->error)
        std::rethrow_exception(call->error);
    return true;
}

void MessageLoop::abandonSyncCalls()
{
    std::vector<std::shared_ptr<SyncCall>> calls;
    {
        std::lock_guard lock(syncMutex_);
        running_ = false;
        calls.swap(pendingSync_);
    }
    for (const auto& call : calls) {
        std::lock_guard lock(call->mutex);
        if (call->state == SyncCall::State::queued) {
            call->state = SyncCall::State::abandoned;
            call->changed.notify_one();
        }
    }
}

bool MessageLoop::isMessageThread() const
{
    return messageThread_.load() == std::this_thread::get_id();
}

void MessageLoop::setMessageThread()
{
    messageThread_.store(std::this_thread::get_id());
}

std::size_t MessageLoop::drain()
{
    std::vector<Function> batch;
    batch.swap(spare_);
    {
        std::lock_guard lock(mutex_);
        queue_.swap(batch);
    }
    const std::size_t taken = batch.size();
    for (Function& function : batch) {
        if (!function)
            continue;
        // Nothing above the drain could handle it, and the rest of the batch must still run.
        try {
            function();
        } catch (const std::exception& e) {
            Logger::writeToLog(std::string("MessageLoop: a posted function threw: ") + e.what());
        } catch (...) {
            Logger::writeToLog("MessageLoop: a posted function threw");
        }
    }
    batch.clear();
    if (batch.capacity() <= kKeptBatchCapacity)
        spare_ = std::move(batch);
    return taken;
}

void MessageLoop::setHooks(Function runHook, Function quitHook)
{
    std::unique_lock lock(hooksMutex_);
    runHook_ = std::move(runHook);
    quitHook_ = std::move(quitHook);
    postQuitHookIfDue(lock);
}

// Posts the quit hook once per run, after a quit was asked for; the lock is released to post.
void MessageLoop::postQuitHookIfDue(std::unique_lock<std::mutex>& hooksLock)
{
    if (!quitRequested_.load() || !quitHook_ || quitHookPosted_)
        return;
    quitHookPosted_ = true;
    Function quitHook = quitHook_;
    hooksLock.unlock();
    callAsync(std::move(quitHook));
}

void MessageLoop::run()
{
    {
        std::lock_guard lock(syncMutex_);
        running_ = true;
    }
    drain();
    Function runHook;
    {
        std::lock_guard lock(hooksMutex_);
        runHook = runHook_; // a copy: the hook may replace the hooks while it runs
    }
    if (runHook)
        runHook();
    else
        native_->run();
    abandonSyncCalls();
    std::lock_guard lock(hooksMutex_);
    quitRequested_.store(false);
    quitHookPosted_ = false;
}

void MessageLoop::quit()
{
    {
        std::unique_lock lock(hooksMutex_);
        quitRequested_.store(true);
        postQuitHookIfDue(lock);
    }
    native_->stop();
}

int runApp(const std::function<void()>& initialise)
{
    // No apartment to initialise: the Linux back end needs no per-thread set-up.
    MessageLoop& loop = MessageLoop::instance();
    loop.setMessageThread();

    int exitCode = 0;
    NativeLoop& native = *loop.native_;
    // The pump ignores the quit flag and ends on the quit message, which the quit hook posts from a
    // drain: so everything queued before `quit` still runs.
    loop.setHooks([&exitCode, &native] { exitCode = native.runUntilQuitMessage(); },
                  [&native] { native.postQuitMessage(0); });
    if (initialise)
        loop.callAsync(initialise);
    loop.run();
    loop.setHooks({}, {});
    return exitCode;
}

void quitApp()
{
    MessageLoop::instance().quit();
}

} // namespace pelorin
