#pragma once

#include "pelorin/platform/core/NativeLoop.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct pollfd;

namespace pelorin::platform {

// The Linux back end of the message loop: poll() on an eventfd that posters signal, plus any
// descriptors registered by the window layer. Needs no display.
class PollLoop final : public NativeLoop {
public:
    // `drainQueue` is called on the message thread whenever a wake arrives; `quitRequested` is the
    // owner's flag that ends `run`.
    PollLoop(std::function<void()> drainQueue, const std::atomic<bool>& quitRequested);
    ~PollLoop() override;

    PollLoop(const PollLoop&) = delete;
    PollLoop& operator=(const PollLoop&) = delete;

    void wake() override;
    void run() override;
    void stop() override;
    void runFor(int milliseconds) override;
    void postQuitMessage(int exitCode) override;
    int runUntilQuitMessage() override;
    void addFileDescriptor(int fd, std::function<void()> onReadable) override;
    void removeFileDescriptor(int fd) override;
    void setBeforeSleep(std::function<void()> hook) override;

private:
    struct Watch {
        int fd;
        std::shared_ptr<std::function<void()>> onReadable; // shared so a handler may remove itself
    };

    void signal();
    void waitAndDispatch(int timeoutMs);
    void dispatchWatches(const std::vector<pollfd>& ready);
    void spinWhileWakesAreDense();

    std::function<void()> drainQueue_;
    const std::atomic<bool>& quitRequested_;
    int wakeFd_ = -1;
    std::atomic<bool> wakePending_ {false};
    std::atomic<bool> quitMessagePending_ {false};
    std::atomic<int> quitExitCode_ {0};
    std::vector<Watch> watches_;
    std::function<void()> beforeSleep_;
    std::vector<pollfd> pollFds_; // reused between waits; message thread only
    std::int64_t lastSleepNanoseconds_ = INT64_MAX; // how long the last sleep lasted until a wake; message thread only
};

} // namespace pelorin::platform
