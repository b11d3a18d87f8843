#pragma once

#include "pelorin/graphics/Image.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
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

    // How long the newest request waits, with nothing newer coming, before the running job is better
    // given up: requests arriving faster than this are a drag still going on, whose running job is let
    // finish so that frames keep appearing; a request left alone this long is where the user stopped.
    static constexpr std::chrono::milliseconds kSettle {30};

    // For a running job to poll between steps (any thread): true once the worker is being destroyed, or
    // a newer request has waited kSettle with none after it.
    bool runningJobOvertaken() const;

private:
    void run();
    static std::int64_t nowNs();

    std::mutex mutex_;
    std::condition_variable wakeUp_;
    Job pendingJob_;
    Completion pendingCompletion_;
    bool stop_ = false;
    std::atomic<bool> stopping_ {false};
    // When the pending request was made, 0 while none is pending.
    std::atomic<std::int64_t> pendingSinceNs_ {0};
    std::shared_ptr<bool> alive_;
    std::thread worker_;
};

} // namespace lirvo
