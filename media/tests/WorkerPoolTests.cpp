/*
 * Pins down how a worker pool treats its queue: one thread runs jobs in posting order, a job may
 * post others or throw without stopping later ones, and queued jobs are dropped unrun on discard
 * or destruction. Promises hold a job back or report that it has run. Where a worker writes plain
 * data, the pool's scope ends before the test reads it.
 */
#include "media/WorkerPool.h"

#include "pelorin/core/Logger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace lirvo {
namespace {

TEST(WorkerPool, OneThreadRunsJobsOneAfterAnotherInPostingOrder)
{
    std::vector<int> order; // only the one worker touches it
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    std::promise<void> done;
    {
        WorkerPool pool(1);
        for (int i = 0; i < 50; ++i)
            pool.post([&, i] {
                // A count other than zero on entry means another job is still between its two
                // updates.
                if (running.fetch_add(1) != 0)
                    overlapped = true;
                order.push_back(i);
                running.fetch_sub(1);
                if (i == 49)
                    done.set_value();
            });
        // Needed before the scope ends, since destroying the pool drops queued jobs and some of
        // the 50 would never run.
        done.get_future().wait();
    }
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    EXPECT_FALSE(overlapped);
}

TEST(WorkerPool, DestructionLetsTheRunningJobFinishAndStartsNoQueuedOne)
{
    std::atomic<int> started{0};
    std::atomic<bool> finished{false};
    std::promise<void> running;
    {
        WorkerPool pool(1);
        pool.post([&] {
            started.fetch_add(1);
            running.set_value();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            finished = true;
        });
        // Without this wait the pool could be destroyed before the first job started, and the
        // count would be 0.
        running.get_future().wait();
        for (int i = 0; i < 3; ++i)
            pool.post([&] { started.fetch_add(1); });
    }
    EXPECT_TRUE(finished);
    EXPECT_EQ(started.load(), 1);
}

// What escapes a job (out of memory on a huge frame, say) is logged and ends that job, not the program.
TEST(WorkerPool, AJobThatThrowsEndsAloneAndIsLogged)
{
    struct Captured final : pelorin::Logger {
        void logMessage(std::string_view message) override
        {
            const std::lock_guard guard(lock);
            lines.emplace_back(message);
        }
        std::mutex lock;
        std::vector<std::string> lines;
    } log;
    pelorin::Logger::setCurrentLogger(&log);
    std::promise<void> after;
    {
        WorkerPool pool(1);
        pool.post([] { throw std::bad_alloc(); });
        // Not derived from std::exception, so it has no message to log and gets the fixed wording
        // checked below.
        pool.post([] { throw 7; });
        pool.post([&] { after.set_value(); });
        after.get_future().wait();
    }
    // Reset only once the pool is gone, so no worker can still be logging, and before the local
    // logger goes out of scope.
    pelorin::Logger::setCurrentLogger(nullptr);
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0], "Background job failed: std::bad_alloc");
    EXPECT_EQ(log.lines[1], "Background job failed: an exception of an unknown type");
}

TEST(WorkerPool, AJobMayPostToItsOwnPool)
{
    WorkerPool pool(1);
    std::promise<int> inner;
    pool.post([&] { pool.post([&] { inner.set_value(7); }); });
    auto result = inner.get_future();
    // The limit makes a lost inner job fail the test here instead of blocking it for good.
    ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(result.get(), 7);
}

TEST(WorkerPool, DiscardedJobsAreDroppedWithoutRunning)
{
    WorkerPool pool(1);
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::atomic<int> ran{0};
    // Occupies the only worker so the five jobs behind it stay queued. If it has not started by
    // the discard it is dropped with them, and the result is the same.
    pool.post([gate] { gate.wait(); });
    auto held = std::make_shared<int>(1);
    for (int i = 0; i < 5; ++i)
        pool.post([&ran, held] { ran.fetch_add(1); });
    pool.discardQueued();
    // Five queued copies and the local one make 6 owners; only the local one may remain.
    EXPECT_EQ(held.use_count(), 1) << "what dropped jobs held is freed at once";
    release.set_value();
    std::promise<void> after;
    pool.post([&] { after.set_value(); });
    after.get_future().wait();
    EXPECT_EQ(ran.load(), 0);
}

// Many posters, jobs that post jobs, and pools torn down while busy: the checker sees every access.
TEST(WorkerPoolStress, ManyPostersAndBusyTeardown)
{
    for (int round = 0; round < 20; ++round) {
        std::atomic<long> sum{0};
        std::atomic<long> expected{0};
        {
            WorkerPool pool(2);
            std::vector<std::thread> posters;
            for (int t = 0; t < 4; ++t)
                posters.emplace_back([&] {
                    for (int i = 0; i < 200; ++i) {
                        // Added before the post, for the job and the one it will post, so the sum
                        // can never run ahead of it.
                        expected.fetch_add(2);
                        pool.post([&] {
                            sum.fetch_add(1);
                            pool.post([&] { sum.fetch_add(1); });
                        });
                    }
                });
            for (auto& poster : posters)
                poster.join();
            // Even rounds wait for all 1600 jobs (4 * 200 * 2). Odd rounds destroy the pool with
            // work possibly queued, so jobs may be lost and only the upper bound holds.
            if (round % 2 == 0)
                while (sum.load() < expected.load())
                    std::this_thread::yield();
        }
        if (round % 2 == 0)
            EXPECT_EQ(sum.load(), expected.load());
        else
            EXPECT_LE(sum.load(), expected.load());
    }
}

} // namespace
} // namespace lirvo
