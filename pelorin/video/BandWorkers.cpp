#include "pelorin/video/BandWorkers.h"

#include "pelorin/platform/core/ThreadStart.h"
#include "pelorin/video/FrameConverters.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace pelorin::video_detail {

namespace {

// One caller's bands; it lives on the caller's stack until every band has returned.
struct Job {
    const std::function<void(int)>* band = nullptr;
    int count = 0;
    int next = 0;       // the next band to hand out
    int unfinished = 0; // bands handed out or not that have not returned
    std::condition_variable finished;
};

} // namespace

struct BandWorkers::State {
    std::mutex lock;
    std::condition_variable work;
    std::deque<Job*> waiting; // jobs with bands still to hand out, oldest first
    std::vector<std::thread> threads;

    // The next band of `job`, under the lock; the job leaves the queue with its last band.
    int take(Job& job)
    {
        const int k = job.next++;
        if (job.next == job.count)
            waiting.erase(std::find(waiting.begin(), waiting.end(), &job));
        return k;
    }

    // Runs band k of `job` with the lock released, and counts it done. A band that threw would leave its
    // job on the queue after the caller's stack had gone, so it ends the program instead, as it would on
    // a thread of its own.
    void runBand(Job& job, int k, std::unique_lock<std::mutex>& held) noexcept
    {
        held.unlock();
        (*job.band)(k);
        held.lock();
        if (--job.unfinished == 0)
            job.finished.notify_all();
    }

    void serve()
    {
        std::unique_lock held(lock);
        for (;;) {
            work.wait(held, [this] { return !waiting.empty(); });
            Job& job = *waiting.front();
            runBand(job, take(job), held);
        }
    }
};

BandWorkers::BandWorkers(int threads) : state_(new State)
{
    for (int i = 0; i < threads; ++i) {
        try {
            state_->threads.push_back(pelorin::startThread([s = state_] { s->serve(); }));
        } catch (const std::system_error&) {
            break; // no more threads to be had: the callers do the rest
        }
    }
}

BandWorkers& BandWorkers::shared()
{
    // Never destroyed: a worker may wait on the state while the program's statics are torn down.
    static BandWorkers* const workers =
        new BandWorkers(std::min(int(std::thread::hardware_concurrency()), kMaxConverterThreads) - 1);
    return *workers;
}

int BandWorkers::workerCount() const { return int(state_->threads.size()); }

void BandWorkers::run(int count, const std::function<void(int)>& band)
{
    if (count <= 1 || state_->threads.empty()) {
        for (int k = 0; k < count; ++k)
            band(k);
        return;
    }
    Job job;
    job.band = &band;
    job.count = job.unfinished = count;
    std::unique_lock held(state_->lock);
    state_->waiting.push_back(&job);
    state_->work.notify_all();
    while (job.next < job.count)
        state_->runBand(job, state_->take(job), held);
    job.finished.wait(held, [&job] { return job.unfinished == 0; });
}

} // namespace pelorin::video_detail
