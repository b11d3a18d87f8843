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
    // Nanoseconds on a steady clock: the pace of a drag and the settling wait are measured on it.
    using Clock = std::int64_t (*)();
    static std::int64_t steadyNanoseconds();

    // `clock` is the steady clock but in tests, which step a clock of their own to set a drag's pace.
    explicit FrameWorker(Clock clock = steadyNanoseconds);
    ~FrameWorker();
    FrameWorker(const FrameWorker&) = delete;
    FrameWorker& operator=(const FrameWorker&) = delete;

    // Replaces the pending request, if any, without running it. Message thread; never waits for a job.
    void request(Job job, Completion completion);

    // How long the newest request waits, with nothing newer coming, before the running job is better
    // given up: requests arriving faster than this are a drag still going on, whose running job is let
    // finish so that frames keep appearing; a request left alone this long is where the user stopped.
    // The wait is twice the usual gap between the drag's requests, within these bounds, so that a
    // quick drag's stop is seen sooner than a slow one's.
    static constexpr std::chrono::milliseconds kSettle {30};
    static constexpr std::chrono::milliseconds kShortestSettle {12};

    // For a running job to poll between steps (any thread): true once the worker is being destroyed, or
    // a newer request has waited the settling time with none after it.
    bool runningJobOvertaken() const;
    // The settling time the requests so far give.
    std::chrono::nanoseconds settle() const { return std::chrono::nanoseconds(settleNs_.load()); }

private:
    void run();
    std::int64_t nowNs() const { return clock_(); }

    const Clock clock_;

    std::mutex mutex_;
    std::condition_variable wakeUp_;
    Job pendingJob_;
    Completion pendingCompletion_;
    bool stop_ = false;
    std::atomic<bool> stopping_ {false};
    // When the pending request was made, 0 while none is pending.
    std::atomic<std::int64_t> pendingSinceNs_ {0};
    // The drag's pace, kept by request on the message thread: the last request's time and the usual gap.
    std::int64_t lastRequestNs_ = 0;
    std::int64_t usualGapNs_ = 0;
    std::atomic<std::int64_t> settleNs_ {std::chrono::nanoseconds(kSettle).count()};
    std::shared_ptr<bool> alive_;
    std::thread worker_;
};

} // namespace lirvo
