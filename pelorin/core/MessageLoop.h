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

    // Runs `function` on the message thread and returns once it has run. On the message thread itself
    // it runs inline, since waiting for the own thread would never end.
    void callSync(const Function& function);

    bool isMessageThread() const;
    void setMessageThread();

    // Runs the functions queued so far (not those they post) and returns how many were taken.
    // Message thread only.
    std::size_t drain();

    // `runHook` replaces the back end's pump in `run`; `quitHook` is posted by `quit`. Empty clears.
    void setHooks(Function runHook, Function quitHook);

    // The message thread's loop: drains what was posted before it started, then pumps until quit.
    void run();

    // Asks the loop to end. Any thread.
    void quit();

    MessageLoop(const MessageLoop&) = delete;
    MessageLoop& operator=(const MessageLoop&) = delete;

private:
    MessageLoop();
    ~MessageLoop() = delete;

    friend int runApp(const std::function<void()>& initialise);

    std::mutex mutex_; // guards queue_ only, held to append or to swap
    std::vector<Function> queue_;
    std::vector<Function> spare_; // the last drained batch, kept for its capacity; message thread only
    std::atomic<std::thread::id> messageThread_;
    std::atomic<bool> quitRequested_ {false};
    std::unique_ptr<NativeLoop> native_;
    std::mutex hooksMutex_; // quit() reads the quit hook from any thread
    Function runHook_;
    Function quitHook_;
};

// Makes the calling thread the message thread and runs the loop until quit; returns the exit code.
// `initialise`, when not empty, runs in the first drain, after anything posted earlier.
int runApp(const std::function<void()>& initialise);

// Ends `runApp` once the functions queued before it have run.
void quitApp();

} // namespace pelorin
