#pragma once

// Helpers for the tests of the message loop, the timers and the asynchronous updates.

#include "pelorin/core/MessageLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>

namespace pelorin::testing {

// Far beyond what any of these tests needs on a loaded machine; only a broken loop gets near it.
constexpr std::chrono::seconds kHangLimit {60};

// Runs `runApp` on the calling thread with `start` as its initialiser and returns its exit code. A
// watchdog quits the loop after `limit` and fails the test, so a lost wake cannot hang the suite.
inline int runLoop(const std::function<void()>& start, std::chrono::milliseconds limit = kHangLimit)
{
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!finished.wait_for(lock, limit, [&] { return done; })) {
            ADD_FAILURE() << "the message loop did not quit";
            quitApp();
        }
    });
    const int exitCode = runApp(start);
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    finished.notify_one();
    watchdog.join();
    return exitCode;
}

// For tests that drain by hand: the test's thread is the message thread, and leftovers of earlier
// tests (callbacks of timers long gone) are drained before the test starts.
class ManualDrainTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        loop.setMessageThread();
        drainAll();
    }

    // Drains until the queue stays empty; returns how many functions were taken.
    std::size_t drainAll()
    {
        std::size_t total = 0;
        while (const std::size_t taken = loop.drain())
            total += taken;
        return total;
    }

    // Drains repeatedly until `condition` holds; false when it still does not after `limit`.
    bool drainUntil(const std::function<bool()>& condition, std::chrono::steady_clock::duration limit = kHangLimit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            if (loop.drain() == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    MessageLoop& loop = MessageLoop::instance();
};

} // namespace pelorin::testing
