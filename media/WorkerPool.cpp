#include "media/WorkerPool.h"
#include "pelorin/platform/core/ThreadStart.h"

#include "pelorin/core/Logger.h"

namespace lirvo {

WorkerPool::WorkerPool(int threadCount)
{
    threads_.reserve(static_cast<std::size_t>(threadCount > 0 ? threadCount : 0));
    try {
        for (int i = 0; i < threadCount; ++i)
            threads_.push_back(pelorin::startThread([this] { workerLoop(); }));
    } catch (...) {
        // Threads already started must be joined before the exception leaves, or their destructors end
        // the program.
        {
            const std::lock_guard guard(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        for (auto& thread : threads_)
            thread.join();
        throw;
    }
}

WorkerPool::~WorkerPool()
{
    std::deque<Job> dropped;
    {
        const std::lock_guard guard(lock_);
        stop_ = true;
        dropped.swap(queue_);
    }
    wake_.notify_all();
    for (auto& thread : threads_)
        thread.join();
}

void WorkerPool::post(Job job)
{
    {
        const std::lock_guard guard(lock_);
        queue_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void WorkerPool::discardQueued()
{
    std::deque<Job> dropped;
    const std::lock_guard guard(lock_);
    dropped.swap(queue_);
}

void WorkerPool::workerLoop()
{
    std::unique_lock guard(lock_);
    for (;;) {
        if (stop_)
            return;
        if (!queue_.empty()) {
            Job job = std::move(queue_.front());
            queue_.pop_front();
            guard.unlock();
            try {
                job();
            } catch (...) {
                // One failed job (out of memory on a huge frame, say) must not end the program.
                pelorin::logCaughtException("Background job");
            }
            job = nullptr; // what the job captured goes before the lock is taken again
            guard.lock();
            continue;
        }
        wake_.wait(guard);
    }
}

} // namespace lirvo
