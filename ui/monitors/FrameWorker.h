#pragma once

#include "pelorin/graphics/Image.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace lirvo {

// Renders pictures on its own thread, holding only the newest request that has not started: while the
// user scrubs or plays it works on the latest position instead of a backlog. No completion runs once
// the destructor has begun.
class FrameWorker {
public:
    using Job = std::function<pelorin::Image()>;
    using Completion = std::function<void(pelorin::Image)>;

    FrameWorker();
    ~FrameWorker();
    FrameWorker(const FrameWorker&) = delete;
    FrameWorker& operator=(const FrameWorker&) = delete;

    // Replaces the pending request, if any, without running it. Message thread; never waits for a job.
    void request(Job job, Completion completion);

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wakeUp_;
    Job pendingJob_;
    Completion pendingCompletion_;
    bool stop_ = false;
    std::shared_ptr<bool> alive_;
    std::thread worker_;
};

} // namespace lirvo
