// The frame worker: coalescing of requests, the destructor's order, completions after destruction, jobs
// that fail, and random requests with destructions in the middle of jobs.

#include "ui/monitors/FrameWorker.h"

#include "pelorin/core/MessageLoop.h"
#include "pelorin/platform/core/ThreadStart.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <new>
#include <random>
#include <thread>
#include <vector>

namespace lirvo {
namespace {

using pelorin::Image;

void drain()
{
    while (pelorin::MessageLoop::instance().drain() > 0) {
    }
}

Image pictureOfWidth(int width) { return Image(Image::ARGB, width, 1); }

// A job that waits until the test opens its gate; the test learns when it started.
struct Gate {
    std::promise<void> started, open;
    std::shared_future<void> opened {open.get_future().share()};
    FrameWorker::Job job(int width)
    {
        return [this, width, opened = opened] {
            started.set_value();
            opened.wait();
            return pictureOfWidth(width);
        };
    }
};

class FrameWorkerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pelorin::MessageLoop::instance().setMessageThread();
        drain();
    }
    void TearDown() override { drain(); }

    // Waits (by draining) until the completion count reaches n.
    void drainUntil(const std::vector<int>& done, std::size_t n)
    {
        for (int i = 0; i < 200000 && done.size() < n; ++i) {
            drain();
            std::this_thread::yield();
        }
    }
};

std::atomic<std::thread::id> hookedThread;
void noteHookedThread() { hookedThread.store(std::this_thread::get_id()); }

// The worker's thread gets what every program thread gets before its body (the crash handler's signal
// stack, without which an overflow in a job could not be reported).
TEST_F(FrameWorkerTest, TheWorkerThreadRunsTheThreadStartHook)
{
    hookedThread.store(std::thread::id());
    pelorin::setThreadStartHook(&noteHookedThread);
    std::thread::id jobThread;
    {
        FrameWorker worker;
        std::vector<int> done;
        worker.request([&] { jobThread = std::this_thread::get_id(); return pictureOfWidth(1); },
                       [&](Image i) { done.push_back(i.getWidth()); });
        drainUntil(done, 1);
    }
    pelorin::setThreadStartHook(nullptr);
    EXPECT_NE(jobThread, std::this_thread::get_id());
    EXPECT_EQ(hookedThread.load(), jobThread);
}

TEST_F(FrameWorkerTest, OnlyTheNewestRequestRunsWhileAJobIsBusy)
{
    FrameWorker worker;
    Gate gate;
    std::vector<int> done;
    std::atomic<int> ran {0};
    worker.request(gate.job(1), [&](Image i) { done.push_back(i.getWidth()); });
    gate.started.get_future().wait();
    // Two requests while the first runs: the second replaces the first of them before it starts.
    worker.request([&] { ++ran; return pictureOfWidth(2); }, [&](Image i) { done.push_back(i.getWidth()); });
    worker.request([&] { ++ran; return pictureOfWidth(3); }, [&](Image i) { done.push_back(i.getWidth()); });
    gate.open.set_value();
    drainUntil(done, 2);
    EXPECT_EQ(done, (std::vector<int> {1, 3}));
    EXPECT_EQ(ran.load(), 1);
}

TEST_F(FrameWorkerTest, TwoRequestsBeforeTheWorkerWakesRunOnlyTheSecond)
{
    // The first request occupies the worker, so the next two are both waiting when it wakes.
    FrameWorker worker;
    Gate gate;
    std::vector<int> done;
    worker.request(gate.job(1), {});
    gate.started.get_future().wait();
    worker.request([] { return pictureOfWidth(2); }, [&](Image i) { done.push_back(i.getWidth()); });
    worker.request([] { return pictureOfWidth(4); }, [&](Image i) { done.push_back(i.getWidth()); });
    gate.open.set_value();
    drainUntil(done, 1);
    drain();
    EXPECT_EQ(done, (std::vector<int> {4}));
}

TEST_F(FrameWorkerTest, AnEmptyOrThrowingJobCompletesWithAnEmptyImage)
{
    FrameWorker worker;
    std::vector<int> done;
    const auto complete = [&](Image i) { done.push_back(i.isValid() ? i.getWidth() : 0); };
    worker.request([] { return Image(); }, complete);
    drainUntil(done, 1);
    worker.request([]() -> Image { throw std::bad_alloc(); }, complete);
    drainUntil(done, 2);
    worker.request([]() -> Image { throw 42; }, complete);
    drainUntil(done, 3);
    worker.request([] { return pictureOfWidth(5); }, complete);
    drainUntil(done, 4);
    EXPECT_EQ(done, (std::vector<int> {0, 0, 0, 5}));
}

TEST_F(FrameWorkerTest, DestructionWaitsForTheRunningJobAndDropsEveryCompletion)
{
    std::vector<int> done;
    std::atomic<bool> pendingRan {false};
    Gate gate;
    auto worker = std::make_unique<FrameWorker>();
    worker->request(gate.job(1), [&](Image i) { done.push_back(i.getWidth()); });
    gate.started.get_future().wait();
    worker->request([&] { pendingRan = true; return pictureOfWidth(2); }, [&](Image i) { done.push_back(i.getWidth()); });
    auto destroyed = std::async(std::launch::async, [&] { worker.reset(); });
    // The destructor is waiting for the job: it cannot finish before the gate opens.
    EXPECT_EQ(destroyed.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    gate.open.set_value();
    destroyed.get();
    drain();
    EXPECT_TRUE(done.empty());
    EXPECT_FALSE(pendingRan.load());
}

TEST_F(FrameWorkerTest, ACompletionQueuedBeforeDestructionDoesNothing)
{
    std::vector<int> done;
    auto worker = std::make_unique<FrameWorker>();
    std::promise<void> finished;
    worker->request([&] { return pictureOfWidth(7); }, [&](Image i) { done.push_back(i.getWidth()); });
    // Wait until the task is posted: a second job runs only after the first one's post.
    worker->request([&] { finished.set_value(); return Image(); }, {});
    finished.get_future().wait();
    worker.reset();
    drain();
    EXPECT_TRUE(done.empty());
}

// A capture whose destruction calls back into request, as a completion that holds the last share of an
// owner might: replacing it must not deadlock on the worker's lock.
TEST_F(FrameWorkerTest, AReplacedRequestIsDestroyedOutsideTheLock)
{
    FrameWorker worker;
    Gate gate;
    worker.request(gate.job(1), {});
    gate.started.get_future().wait();
    struct CallsBack {
        FrameWorker* worker;
        ~CallsBack()
        {
            if (worker != nullptr)
                worker->request([] { return Image(); }, {});
        }
    };
    auto hook = std::make_shared<CallsBack>(CallsBack {&worker});
    worker.request([hook] { return Image(); }, {});
    hook.reset();
    auto replaced = std::async(std::launch::async, [&] { worker.request([] { return Image(); }, {}); });
    EXPECT_EQ(replaced.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    gate.open.set_value();
    replaced.get();
    drain();
}

// A running job may give up once a newer request has been left alone for a while (the user stopped
// dragging), never while requests keep arriving, and at once when the worker is being destroyed.
TEST_F(FrameWorkerTest, ARunningJobIsOvertakenOnlyByARequestLeftAlone)
{
    using Clock = std::chrono::steady_clock;
    const auto waitUntilOvertaken = [](const FrameWorker& w) {
        const auto end = Clock::now() + std::chrono::seconds(10);
        while (!w.runningJobOvertaken() && Clock::now() < end)
            std::this_thread::yield();
        return w.runningJobOvertaken();
    };
    FrameWorker worker;
    Gate gate;
    std::vector<int> done;
    worker.request(gate.job(1), [&](Image i) { done.push_back(i.getWidth()); });
    gate.started.get_future().wait();
    EXPECT_FALSE(worker.runningJobOvertaken()) << "nothing newer is waiting";

    for (int width : {2, 3}) {
        const auto asked = Clock::now();
        worker.request([width] { return pictureOfWidth(width); }, [&](Image i) { done.push_back(i.getWidth()); });
        const bool overtaken = worker.runningJobOvertaken();
        // Only checkable when this thread was not held up for the whole settling time in between.
        if (Clock::now() - asked < FrameWorker::kShortestSettle) {
            EXPECT_FALSE(overtaken) << "a request just made may be one step of a drag";
        }
        EXPECT_TRUE(waitUntilOvertaken(worker));
    }
    gate.open.set_value();
    drainUntil(done, 2);
    EXPECT_EQ(done, (std::vector<int> {1, 3}));
    EXPECT_FALSE(worker.runningJobOvertaken()) << "the waiting request has started";

    // A job polling the flag ends when the worker goes, without a newer request.
    auto polling = std::make_unique<FrameWorker>();
    std::promise<void> started;
    std::atomic<bool> gaveUp {false};
    polling->request(
        [&, w = polling.get()] {
            started.set_value();
            while (!w->runningJobOvertaken())
                std::this_thread::yield();
            gaveUp.store(true);
            return Image();
        },
        {});
    started.get_future().wait();
    polling.reset();
    EXPECT_TRUE(gaveUp.load());
}

// The settling time follows the drag's pace: twice its usual gap, within the bounds, and the longest again
// once a pause has ended the drag.
TEST_F(FrameWorkerTest, TheSettlingTimeFollowsThePaceOfTheRequests)
{
    using namespace std::chrono_literals;
    struct Case {
        std::chrono::milliseconds gap;
        std::chrono::milliseconds low, high; // where the settling time must end up
    };
    // A clock the test steps, so that the pace is the one asked for however busy the machine is.
    static std::atomic<std::int64_t> now {1'000'000'000};
    const auto advance = [](std::chrono::nanoseconds by) { now += by.count(); };
    for (const Case& c : {Case {10ms, 19ms, 21ms}, Case {3ms, 12ms, 12ms}, Case {40ms, 30ms, 30ms},
                          Case {99ms, 30ms, 30ms}}) {
        FrameWorker worker([] { return now.load(); });
        Gate gate;
        worker.request(gate.job(1), {});
        gate.started.get_future().wait();
        EXPECT_EQ(worker.settle(), FrameWorker::kSettle) << "a first request starts no drag";
        for (int i = 0; i < 20; ++i) {
            advance(c.gap);
            worker.request([] { return pictureOfWidth(2); }, {});
        }
        EXPECT_GE(worker.settle(), c.low) << c.gap.count() << " ms apart";
        EXPECT_LE(worker.settle(), c.high) << c.gap.count() << " ms apart";
        advance(100ms);
        worker.request([] { return pictureOfWidth(3); }, {});
        EXPECT_EQ(worker.settle(), FrameWorker::kSettle) << "after a pause";
        gate.open.set_value();
    }
}

// Random requests, some destroying the worker mid-job: no completion after the destruction began, and each
// completion belongs to the newest request made before its job started.
TEST_F(FrameWorkerTest, RandomRequestsWithDestructionsMidJob)
{
    std::mt19937 random(78);
    int requests = 0;
    while (requests < 100000) {
        auto worker = std::make_unique<FrameWorker>();
        bool destroyed = false;
        std::atomic<int> newest {-1};
        std::vector<std::pair<int, int>> completed; // request id, newest request id seen when its job started
        const int batch = 200 + static_cast<int>(random() % 2000);
        for (int i = 0; i < batch; ++i, ++requests) {
            newest.store(requests);
            const int id = requests;
            worker->request(
                [id, &newest] {
                    const int atStart = newest.load();
                    return pictureOfWidth(1 + (atStart - id));
                },
                [id, &completed, &destroyed](Image image) {
                    EXPECT_FALSE(destroyed);
                    completed.emplace_back(id, id + image.getWidth() - 1);
                });
            if (random() % 16 == 0)
                pelorin::MessageLoop::instance().drain();
        }
        worker.reset();
        destroyed = true;
        drain();
        for (std::size_t i = 1; i < completed.size(); ++i)
            EXPECT_LT(completed[i - 1].first, completed[i].first);
        // A job never starts for a request that a later one had replaced by then.
        for (const auto& [id, seen] : completed)
            EXPECT_GE(seen, id);
    }
}

} // namespace
} // namespace lirvo
