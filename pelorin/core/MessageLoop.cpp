#include "pelorin/core/MessageLoop.h"

#include "pelorin/platform/core/DpiAwareness.h"
#include "pelorin/platform/core/NativeLoop.h"
#include "pelorin/platform/core/PollLoop.h"

#include <condition_variable>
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

void MessageLoop::callSync(const Function& function)
{
    if (isMessageThread()) {
        if (function)
            function();
        return;
    }
    std::mutex doneMutex;
    std::condition_variable doneChanged;
    bool done = false;
    callAsync([&] {
        if (function)
            function();
        // Notified under the mutex, so the waiter cannot return and destroy both before this ends.
        std::lock_guard lock(doneMutex);
        done = true;
        doneChanged.notify_one();
    });
    std::unique_lock lock(doneMutex);
    doneChanged.wait(lock, [&] { return done; });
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
    for (Function& function : batch)
        if (function)
            function();
    batch.clear();
    if (batch.capacity() <= kKeptBatchCapacity)
        spare_ = std::move(batch);
    return taken;
}

void MessageLoop::setHooks(Function runHook, Function quitHook)
{
    std::lock_guard lock(hooksMutex_);
    runHook_ = std::move(runHook);
    quitHook_ = std::move(quitHook);
}

void MessageLoop::run()
{
    quitRequested_.store(false);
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
}

void MessageLoop::quit()
{
    quitRequested_.store(true);
    Function quitHook;
    {
        std::lock_guard lock(hooksMutex_);
        quitHook = quitHook_;
    }
    if (quitHook)
        callAsync(std::move(quitHook));
    native_->stop();
}

int runApp(const std::function<void()>& initialise)
{
    platform::enableDpiAwareness();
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
