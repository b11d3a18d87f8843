/*
 * Runs picture jobs one after another on a worker thread and posts their results to the message
 * loop. A single pending slot joins the two threads: request overwrites it and wakes run, which
 * takes the job out and works on it unlocked. Requests also measure the pace of a drag, from which
 * runningJobOvertaken tells a long job whether to give up. A shared flag keeps completions still
 * queued from running once the destructor has begun.
 */
#include "ui/monitors/FrameWorker.h"

#include "base/Log.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/platform/core/ThreadStart.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <string>

namespace lirvo {

namespace {

// A job that throws completes empty; the first such failure is logged, later ones would only repeat it.
void noteJobFailure(const char* what)
{
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true) && logEnabled())
        writeLogLine(std::string("Frame worker: a job failed: ") + what);
}

} // namespace

FrameWorker::FrameWorker(Clock clock) : clock_(clock), alive_(std::make_shared<bool>(true))
{
    worker_ = pelorin::startThread([this] { run(); });
}

// The order matters: alive_ is cleared first so that posted completions do nothing, and stopping_
// is raised before the join so that a polling job can return early. The flag is a plain bool that
// completions read, so destruction belongs on the message thread.
FrameWorker::~FrameWorker()
{
    *alive_ = false;
    stopping_.store(true);
    {
        // Set under the mutex, so the worker cannot test stop_, miss the change and then sleep
        // through the notification.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wakeUp_.notify_all();
    worker_.join();
    pendingJob_ = nullptr;
    pendingCompletion_ = nullptr;
}

void FrameWorker::request(Job job, Completion completion)
{
    // The replaced pair is destroyed after unlocking: its captures may hold the last share of a reader or
    // compositor, or call back into request from a destructor.
    Job oldJob;
    Completion oldCompletion;
    // A gap this long ends a drag: the next one starts from the longest settling time again.
    constexpr std::int64_t kDragGapNs = std::chrono::nanoseconds(std::chrono::milliseconds(100)).count();
    constexpr std::int64_t kLongestNs = std::chrono::nanoseconds(kSettle).count();
    constexpr std::int64_t kShortestNs = std::chrono::nanoseconds(kShortestSettle).count();
    const std::int64_t now = nowNs();
    const std::int64_t gap = now - lastRequestNs_;
    lastRequestNs_ = now;
    if (gap >= 0 && gap < kDragGapNs) {
        // A running average: with a usual gap of 15 ms, a new gap of 7 ms gives 13 ms and a
        // settling time of 26 ms.
        usualGapNs_ = (3 * usualGapNs_ + gap) / 4;
        settleNs_.store(std::clamp(2 * usualGapNs_, kShortestNs, kLongestNs));
    } else {
        usualGapNs_ = kLongestNs / 2;
        settleNs_.store(kLongestNs);
    }
    {
        std::lock_guard lock(mutex_);
        oldJob = std::move(pendingJob_);
        oldCompletion = std::move(pendingCompletion_);
        pendingJob_ = std::move(job);
        pendingCompletion_ = std::move(completion);
        // Zero stands for no request, so a clock reading of 0 is stored as 1.
        pendingSinceNs_.store(pendingJob_ ? std::max<std::int64_t>(now, 1) : 0);
    }
    wakeUp_.notify_one();
}

std::int64_t FrameWorker::steadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool FrameWorker::runningJobOvertaken() const
{
    if (stopping_.load())
        return true;
    const std::int64_t since = pendingSinceNs_.load();
    return since != 0 && nowNs() - since >= settleNs_.load();
}

void FrameWorker::run()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stop_)
            return;
        if (!pendingJob_) {
            wakeUp_.wait(lock);
            continue;
        }
        Job job = std::move(pendingJob_);
        Completion completion = std::move(pendingCompletion_);
        // A moved-from std::function has an unspecified value, so the slot is emptied explicitly;
        // the test of pendingJob_ above relies on it.
        pendingJob_ = nullptr;
        pendingCompletion_ = nullptr;
        pendingSinceNs_.store(0);
        std::weak_ptr<bool> alive = alive_;
        lock.unlock();

        pelorin::Image image;
        try {
            image = job();
        } catch (const std::exception& e) {
            noteJobFailure(e.what());
            image = {};
        } catch (...) {
            noteJobFailure("unknown exception");
            image = {};
        }
        // Frees the job's captures on this thread before the result is posted.
        job = nullptr;
        pelorin::MessageLoop::instance().callAsync(
            [alive = std::move(alive), completion = std::move(completion), image = std::move(image)]() mutable {
                const auto flag = alive.lock();
                if (flag != nullptr && *flag && completion)
                    completion(image);
            });
        lock.lock();
    }
}

} // namespace lirvo
