#include "pelorin/video/BandWorkers.h"

#include "pelorin/platform/core/SystemQueries.h"
#include "pelorin/platform/core/ThreadStart.h"
#include "pelorin/video/FrameConverters.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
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
    std::exception_ptr thrown; // the first band's that threw; the bands not yet handed out are dropped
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

    // Runs band k of `job` with the lock released, and counts it done. What a band throws (its scratch
    // rows' bad_alloc) is kept for the caller, and the bands nobody has taken yet are not run: the
    // job is failing, and it must still leave the queue before the caller's stack goes.
    void runBand(Job& job, int k, std::unique_lock<std::mutex>& held)
    {
        held.unlock();
        std::exception_ptr thrown;
        try {
            (*job.band)(k);
        } catch (...) {
            thrown = std::current_exception();
        }
        held.lock();
        if (thrown) {
            if (!job.thrown)
                job.thrown = thrown;
            if (job.next < job.count) {
                waiting.erase(std::find(waiting.begin(), waiting.end(), &job));
                job.unfinished -= job.count - job.next;
                job.next = job.count;
            }
        }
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
        new BandWorkers(std::min(platform::usableCoreCount(), kMaxConverterThreads) - 1);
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
    if (job.thrown)
        std::rethrow_exception(job.thrown);
}

} // namespace pelorin::video_detail
