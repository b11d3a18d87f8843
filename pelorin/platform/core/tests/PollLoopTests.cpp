/*
 * Checks how a PollLoop pumps wakes, stops, time limits, quit messages and readable descriptors.
 * Each test builds its own loop around a counting drain callback and a quit flag, and pumps it on
 * the test's thread while helper threads wake it, stop it or post to it. The onDrain callback
 * steers a test from inside the pump, often by setting the quit flag so that the run returns.
 * Timing checks use wide bounds, so that a loaded machine does not fail them.
 */
#include "pelorin/platform/core/PollLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <time.h>
#include <unistd.h>

namespace pelorin::platform {
namespace {

// A back end with its own drain and quit flag, apart from the process's message loop.
struct LoopUnderTest {
    std::atomic<bool> quit {false};
    // Read only on the thread that pumps, so a plain int will do; the dense-wake test, whose
    // poster thread watches the count, keeps an atomic of its own.
    int drains = 0;
    std::function<void()> onDrain;
    // Declared last, so that the flag and the members its callback uses are initialised before the
    // loop and outlive it.
    PollLoop loop {[this] {
                       ++drains;
                       if (onDrain)
                           onDrain();
                   },
                   quit};
};

// A pipe whose ends are closed with it.
struct Pipe {
    // EXPECT rather than ASSERT, because a fatal assertion returns from its function and cannot
    // stand in a constructor.
    Pipe() { EXPECT_EQ(::pipe(fds), 0); }
    ~Pipe()
    {
        for (int fd : fds)
            if (fd >= 0)
                ::close(fd);
    }
    void write(const std::string& text) { ASSERT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size())); }
    std::string readSome()
    {
        // Takes at most 64 bytes in one read; an empty result means end of file or an error.
        char buffer[64];
        const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
        return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
    }
    int fds[2] = {-1, -1};
};

TEST(PollLoopTest, ManyWakesBeforeThePumpLeadToOneDrain)
{
    LoopUnderTest t;
    t.onDrain = [&] { t.quit = true; };
    std::thread waker([&] {
        for (int i = 0; i < 1000; ++i)
            t.loop.wake();
    });
    // Joined before the run, so all 1000 wakes are pending when pumping begins.
    waker.join();
    t.loop.run();
    EXPECT_EQ(t.drains, 1);

    // The wake was consumed: a new one is needed for the next drain.
    t.quit = false;
    t.loop.wake();
    t.loop.run();
    EXPECT_EQ(t.drains, 2);
}

TEST(PollLoopTest, AWakeDuringTheDrainBringsAnotherDrain)
{
    LoopUnderTest t;
    t.onDrain = [&] {
        // The count is raised before onDrain is called, so the first drain sees 1 and wakes the
        // loop from within; the second sees 2 and quits.
        if (t.drains == 1)
            t.loop.wake();
        else
            t.quit = true;
    };
    t.loop.wake();
    t.loop.run();
    EXPECT_EQ(t.drains, 2);
}

TEST(PollLoopTest, StopFromAnotherThreadEndsABlockedRun)
{
    constexpr auto kBound = std::chrono::seconds(5); // far beyond a wake-up on a loaded machine
    LoopUnderTest t;
    std::atomic<bool> started {false};
    std::atomic<std::int64_t> stoppedAt {0};
    std::promise<void> runReturned;
    const std::shared_future<void> returned = runReturned.get_future().share();
    std::thread stopper;
    t.onDrain = [&] {
        if (started.exchange(true))
            return; // the stop's own signal drains once more
        stopper = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20)); // let the run block in poll()
            // Taken before the flag is set, so the measured time covers the whole of the stop.
            stoppedAt = std::chrono::steady_clock::now().time_since_epoch().count();
            t.quit = true;
            t.loop.stop();
            // Should the stop not reach the blocked poll(), a wake ends the run and the bound fails.
            if (returned.wait_for(kBound * 2) != std::future_status::ready)
                t.loop.wake();
        });
    };
    t.loop.wake();
    t.loop.run();
    const auto returnedAt = std::chrono::steady_clock::now().time_since_epoch().count();
    // Releases the stopper from its wait; joining first would hold the test until that wait of ten
    // seconds ran out.
    runReturned.set_value();
    stopper.join();
    ASSERT_TRUE(started);
    // If only the fallback wake ended the run, at least ten seconds have passed and the
    // five-second bound fails.
    EXPECT_LT(std::chrono::steady_clock::duration(returnedAt - stoppedAt.load()), kBound);
}

// Posts in quick succession keep the loop watching between them; once they stop, it sleeps again.
TEST(PollLoopTest, DenseWakesAreAllDrainedAndTheLoopStillSleepsWhenTheyStop)
{
    constexpr int kPosts = 2000;
    LoopUnderTest t;
    std::atomic<int> drained {0};
    std::atomic<bool> clockKnown {false};
    clockid_t loopClock {};
    t.onDrain = [&] {
        // The clock is stored before the atomic count goes up, so the poster, which has seen the
        // count rise, can read it without a race.
        if (!clockKnown)
            pthread_getcpuclockid(pthread_self(), &loopClock);
        clockKnown = true;
        ++drained;
    };
    const auto cpuOfLoop = [&] {
        timespec now {};
        clock_gettime(loopClock, &now);
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    };
    std::thread poster([&] {
        for (int i = 0; i < kPosts; ++i) {
            // Read before the wake: read after it, the count might already include this wake's
            // drain, and the loop below would wait for one that never comes.
            const int before = drained.load();
            t.loop.wake();
            while (drained.load() == before)
                std::this_thread::yield();
        }
        // The loop's thread is still inside run() here, so its CPU clock stays valid.
        const auto cpuBefore = cpuOfLoop();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // One spin at most after the last wake, then poll() without limit: far below the time slept.
        EXPECT_LT(cpuOfLoop() - cpuBefore, std::chrono::milliseconds(50));
        t.quit = true;
        t.loop.stop();
    });
    t.loop.run();
    poster.join();
    // At least, not exactly: stop() may bring a drain of its own.
    EXPECT_GE(drained.load(), kPosts);
}

TEST(PollLoopTest, RunForWithNoTimeReturnsWithoutPumping)
{
    for (int ms : {0, -1, -1000}) {
        LoopUnderTest t;
        // Leaves work pending, so a single pump would show up as a drain.
        t.loop.wake();
        t.loop.runFor(ms);
        EXPECT_EQ(t.drains, 0) << ms;
    }
}

TEST(PollLoopTest, RunForPumpsUntilItsTimeIsUp)
{
    LoopUnderTest t;
    t.loop.wake();
    const auto start = std::chrono::steady_clock::now();
    t.loop.runFor(30);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
    // The one wake is drained once; the rest of the 30 ms passes without another.
    EXPECT_EQ(t.drains, 1);
}

TEST(PollLoopTest, RunForReturnsEarlyOnQuit)
{
    LoopUnderTest t;
    t.onDrain = [&] { t.quit = true; };
    t.loop.wake();
    const auto start = std::chrono::steady_clock::now();
    // An hour's limit: returning within a minute can only be the quit flag's doing.
    t.loop.runFor(3'600'000);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::minutes(1));
}

TEST(PollLoopTest, QuitMessageEndsThePumpWithItsCodeAndIsConsumed)
{
    LoopUnderTest t;
    t.quit = true; // the quit flag does not end this pump
    std::thread poster([&] { t.loop.postQuitMessage(7); });
    EXPECT_EQ(t.loop.runUntilQuitMessage(), 7);
    poster.join();

    t.onDrain = [&] { t.loop.postQuitMessage(3); };
    t.loop.wake();
    // Getting 3 and not 7 shows that the first message was used up by the first pump.
    EXPECT_EQ(t.loop.runUntilQuitMessage(), 3);
}

TEST(PollLoopTest, RegisteredDescriptorsCallTheirHandlerWhenReadable)
{
    LoopUnderTest t;
    Pipe first;
    Pipe second;
    std::vector<std::string> received;
    t.loop.addFileDescriptor(first.fds[0], [&] { received.push_back("1:" + first.readSome()); });
    t.loop.addFileDescriptor(second.fds[0], [&] {
        received.push_back("2:" + second.readSome());
        t.quit = true;
    });

    std::thread writer([&] {
        first.write("a");
        second.write("b");
    });
    // Both pipes hold input before the run starts, so the handlers are expected in the order they
    // were registered.
    writer.join();
    t.loop.run();
    EXPECT_EQ(received, (std::vector<std::string> {"1:a", "2:b"}));

    // Removed: more input on it no longer reaches the handler.
    t.loop.removeFileDescriptor(first.fds[0]);
    first.write("c");
    t.loop.runFor(20);
    EXPECT_EQ(received.size(), 2u);
}

TEST(PollLoopTest, AHandlerMayRemoveItselfAndReplacingAHandlerKeepsOneWatch)
{
    LoopUnderTest t;
    Pipe pipe;
    int oldCalls = 0;
    int newCalls = 0;
    t.loop.addFileDescriptor(pipe.fds[0], [&] { ++oldCalls; });
    // The same descriptor again: this handler takes the first one's place, so oldCalls must stay
    // 0.
    t.loop.addFileDescriptor(pipe.fds[0], [&] {
        ++newCalls;
        pipe.readSome();
        // Removes the handler while it is running; the "y" written later then finds no watch, and
        // newCalls stays 1.
        t.loop.removeFileDescriptor(pipe.fds[0]);
    });
    pipe.write("x");
    t.loop.runFor(20);
    pipe.write("y");
    t.loop.runFor(20);
    EXPECT_EQ(oldCalls, 0);
    EXPECT_EQ(newCalls, 1);
}

TEST(PollLoopTest, AHungUpPeerReachesTheHandler)
{
    LoopUnderTest t;
    Pipe pipe;
    bool sawEnd = false;
    t.loop.addFileDescriptor(pipe.fds[0], [&] {
        // With the write end closed and nothing buffered, read() returns 0, which readSome() gives
        // as an empty string.
        sawEnd = pipe.readSome().empty();
        t.loop.removeFileDescriptor(pipe.fds[0]);
        t.quit = true;
    });
    ::close(pipe.fds[1]);
    // Keeps the destructor from closing the same number again, which might by then belong to
    // another file.
    pipe.fds[1] = -1;
    t.loop.run();
    EXPECT_TRUE(sawEnd);
}

} // namespace
} // namespace pelorin::platform
