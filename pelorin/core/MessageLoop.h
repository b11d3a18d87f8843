#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace pelorin {

class NativeLoop;

// The message thread's queue of work. Any thread posts functions; the message thread runs them in
// posting order. One per process, created on first use and never destroyed.
class MessageLoop {
public:
    using Function = std::function<void()>;

    // Created on the first call; the creating thread is the first message thread.
    static MessageLoop& instance();

    // Appends `function` to the queue and wakes the message thread. Any thread; never runs it inline.
    void callAsync(Function function);

    // Runs `function` on the message thread and returns true once it has run; what it throws is thrown
    // here. False, without running it, when the loop is not running (before `run`, after it ended) or
    // ends before reaching it. On the message thread itself it runs inline, since waiting for the own
    // thread would never end.
    bool callSync(const Function& function);

    bool isMessageThread() const;

    // The platform back end, for what must join its poll (a display connection, frame timers).
    // Message thread only.
    NativeLoop& getNativeLoop() { return *native_; }
    void setMessageThread();

    // Runs the functions queued so far (not those they post) and returns how many were taken. One that
    // throws is logged; the rest still run. Message thread only.
    std::size_t drain();

    // `runHook` replaces the back end's pump in `run`; `quitHook` is posted by `quit` (or here, when a
    // quit is already pending). Empty clears.
    void setHooks(Function runHook, Function quitHook);

    // The message thread's loop: drains what was posted before it started, then pumps until quit.
    void run();

    // Asks the loop to end. Any thread. Asked before `run` (or during its start-up), it ends the next run.
    void quit();
    // Whether an end was asked for: who pumps the native loop by hand stops then, as runFor no longer waits.
    bool isQuitRequested() const { return quitRequested_.load(); }

    MessageLoop(const MessageLoop&) = delete;
    MessageLoop& operator=(const MessageLoop&) = delete;

private:
    MessageLoop();
    ~MessageLoop() = delete;

    friend int runApp(const std::function<void()>& initialise);

    struct SyncCall;
    void postQuitHookIfDue(std::unique_lock<std::mutex>& hooksLock);
    void abandonSyncCalls();

    std::mutex mutex_; // guards queue_ only, held to append or to swap
    std::vector<Function> queue_;
    std::vector<Function> spare_; // the last drained batch, kept for its capacity; message thread only
    std::atomic<std::thread::id> messageThread_;
    std::atomic<bool> quitRequested_ {false};
    std::unique_ptr<NativeLoop> native_;
    std::mutex hooksMutex_; // quit() reads the quit hook from any thread; guards the quit state too
    Function runHook_;
    Function quitHook_;
    bool quitHookPosted_ = false; // one quit hook per run, however often quit is asked for
    std::mutex syncMutex_;
    bool running_ = false;
    std::vector<std::shared_ptr<SyncCall>> pendingSync_; // callSync callers waiting for this run
};

// Makes the calling thread the message thread and runs the loop until quit; returns the exit code.
// `initialise`, when not empty, runs in the first drain, after anything posted earlier.
int runApp(const std::function<void()>& initialise);

// Ends `runApp` once the functions queued before it have run.
void quitApp();

} // namespace pelorin
