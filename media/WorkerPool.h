#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace lirvo {

// A fixed set of background threads running posted jobs, oldest first. What a job throws is logged and
// ends that job alone.
class WorkerPool {
public:
    using Job = std::function<void()>;

    explicit WorkerPool(int threadCount);
    // Discards the jobs not started, lets running ones finish, joins every thread.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Any thread, jobs included.
    void post(Job job);
    // Drops the jobs not started yet.
    void discardQueued();

private:
    void workerLoop();

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    std::vector<std::thread> threads_;
    bool stop_ = false;
};

} // namespace lirvo
