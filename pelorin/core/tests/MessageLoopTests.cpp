/*
 * Checks the message loop in two ways: through runLoop, which pumps on the test's thread until
 * something quits, and through the fixture, which drains the queue by hand so that each batch can
 * be counted. The loop is one shared instance, so work or a quit left behind by one test would
 * reach the next. Functions posted with callAsync run on the message thread, which is why many
 * counters here are plain variables. Worker threads are joined before their results are checked.
 */
#include "pelorin/core/MessageLoop.h"

#include "pelorin/core/Logger.h"

#include "LoopTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace pelorin {
namespace {

using testing::ManualDrainTest;
using testing::runLoop;

// How soon a loop must have ended after the quit; far beyond what it takes on a loaded machine.
constexpr std::chrono::milliseconds kStopBound {5000};

// Order is promised per poster, not between posters. Each function compares its number with the
// last one seen from the same poster: 5 after 3 counts as out of order, since 4 was expected.
TEST(MessageLoopTest, PostsFromManyThreadsRunOnTheMessageThreadInEachPostersOrder)
{
    constexpr int kPosters = 8;
    constexpr int kPostsEach = 20000;
    // Starting at -1 makes number 0 the expected first post.
    std::vector<int> lastSeen(kPosters, -1); // touched only on the message thread
    int total = 0;
    int outOfOrder = 0;
    int offThread = 0;
    std::vector<std::thread> posters;

    const int exitCode = runLoop([&] {
        MessageLoop& loop = MessageLoop::instance();
        for (int p = 0; p < kPosters; ++p)
            posters.emplace_back([&, p] {
                for (int i = 0; i < kPostsEach; ++i)
                    loop.callAsync([&, p, i] {
                        if (!loop.isMessageThread())
                            ++offThread;
                        if (i != lastSeen[p] + 1)
                            ++outOfOrder;
                        lastSeen[p] = i;
                        // The last of the 160000 functions quits, whichever poster it came from,
                        // so a lost post shows up as the watchdog's failure.
                        if (++total == kPosters * kPostsEach)
                            quitApp();
                    });
            });
    });
    // The posters were started by the initialiser, which runs on this thread, so the vector can be
    // used here without a lock.
    for (std::thread& poster : posters)
        poster.join();

    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(total, kPosters * kPostsEach);
    EXPECT_EQ(outOfOrder, 0);
    EXPECT_EQ(offThread, 0);
}

using MessageLoopDrainTest = ManualDrainTest;

TEST_F(MessageLoopDrainTest, PostsMadeBeforeADrainRunInOneDrainInPostingOrder)
{
    std::vector<int> order;
    std::thread worker([&] {
        for (int i = 0; i < 1000; ++i)
            loop.callAsync([&order, i] { order.push_back(i); });
    });
    // Joined before the drain, so all 1000 posts are in the queue and one drain must take them
    // all.
    worker.join();

    EXPECT_EQ(loop.drain(), 1000u);
    ASSERT_EQ(order.size(), 1000u);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(order[static_cast<std::size_t>(i)], i);
    EXPECT_EQ(loop.drain(), 0u);
}

// A drain takes what was queued when it began. Without that limit, a function that keeps posting
// itself would hold the drain forever.
TEST_F(MessageLoopDrainTest, WorkPostedDuringADrainWaitsForTheNextDrain)
{
    std::vector<std::string> ran;
    loop.callAsync([&] {
        ran.push_back("first");
        loop.callAsync([&] { ran.push_back("posted by first"); });
    });
    loop.callAsync([&] { ran.push_back("second"); });

    EXPECT_EQ(loop.drain(), 2u);
    EXPECT_EQ(ran, (std::vector<std::string> {"first", "second"}));
    EXPECT_EQ(loop.drain(), 1u);
    EXPECT_EQ(ran, (std::vector<std::string> {"first", "second", "posted by first"}));
}

TEST_F(MessageLoopDrainTest, EmptyFunctionsAreCountedButSkipped)
{
    int ran = 0;
    // An empty function still takes a place in the queue and counts in the result, but calling it
    // would throw std::bad_function_call.
    loop.callAsync({});
    loop.callAsync([&] { ++ran; });
    EXPECT_EQ(loop.drain(), 2u);
    EXPECT_EQ(ran, 1);
}

// The early posts stay queued until a loop exists to run them, and they come before the
// initialiser although that is handed to runApp directly.
TEST(MessageLoopTest, WorkPostedBeforeRunAppRunsFirstThenTheInitialiser)
{
    std::vector<std::string> ran;
    MessageLoop& loop = MessageLoop::instance();
    loop.callAsync([&] { ran.push_back("early 1"); });
    loop.callAsync([&] { ran.push_back("early 2"); });

    const int exitCode = runLoop([&] {
        ran.push_back("initialiser");
        quitApp();
    });

    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(ran, (std::vector<std::string> {"early 1", "early 2", "initialiser"}));
}

TEST(MessageLoopTest, RunAppWithAnEmptyInitialiserPumpsUntilQuit)
{
    bool ran = false;
    // With no initialiser to quit, the quit has to come from work that was queued beforehand.
    MessageLoop::instance().callAsync([&] {
        ran = true;
        quitApp();
    });
    EXPECT_EQ(testing::runLoop({}), 0);
    EXPECT_TRUE(ran);
}

// A quit does not discard the queue: the 500 functions posted ahead of it still run before the
// loop ends.
TEST(MessageLoopTest, QuitFromAWorkerRunsTheWorkQueuedBeforeIt)
{
    constexpr int kQueued = 500;
    int ran = 0;
    std::thread worker;

    const int exitCode = runLoop([&] {
        worker = std::thread([&] {
            for (int i = 0; i < kQueued; ++i)
                MessageLoop::instance().callAsync([&] { ++ran; });
            quitApp();
        });
    });
    worker.join();

    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(ran, kQueued);
}

// Each round needs its own quit. State left from the round before would end the loop too early or
// keep it from starting.
TEST(MessageLoopTest, RunAppCanRunAgainAfterItReturned)
{
    for (int round = 0; round < 3; ++round) {
        bool ran = false;
        EXPECT_EQ(runLoop([&] {
                      ran = true;
                      quitApp();
                  }),
                  0);
        EXPECT_TRUE(ran) << "round " << round;
    }
}

TEST(MessageLoopTest, OnlyTheRunAppThreadIsTheMessageThread)
{
    // Both flags start at the opposite of the expected answer, so a check that never ran fails the
    // test.
    bool onLoop = false;
    bool onWorker = true;
    runLoop([&] {
        onLoop = MessageLoop::instance().isMessageThread();
        // Joined on the spot, so the answer is written before the quit and before `onWorker` is
        // read.
        std::thread([&] { onWorker = MessageLoop::instance().isMessageThread(); }).join();
        quitApp();
    });
    EXPECT_TRUE(onLoop);
    EXPECT_FALSE(onWorker);
}

TEST(MessageLoopTest, CallSyncRunsOnTheMessageThreadAndReturnsAfterIt)
{
    constexpr int kCallers = 6;
    std::atomic<int> returned {0};
    std::atomic<int> wrongThread {0};
    std::atomic<int> notYetRun {0};
    std::vector<std::thread> callers;

    runLoop([&] {
        for (int c = 0; c < kCallers; ++c)
            callers.emplace_back([&] {
                // A plain local of the caller's stack: callSync must not return before the
                // function has finished, or the function would write to a variable that is gone.
                bool ran = false; // written on the message thread, read here after callSync returns
                MessageLoop::instance().callSync([&] {
                    if (!MessageLoop::instance().isMessageThread())
                        ++wrongThread;
                    ran = true;
                });
                if (!ran)
                    ++notYetRun;
                // The last caller to return quits the loop, so no call is still waiting when it
                // ends.
                if (++returned == kCallers)
                    quitApp();
            });
    });
    for (std::thread& caller : callers)
        caller.join();

    EXPECT_EQ(returned.load(), kCallers);
    EXPECT_EQ(wrongThread.load(), 0);
    EXPECT_EQ(notYetRun.load(), 0);
}

// Queued instead of run inline, the call would wait for the very thread it blocks, and the loop
// would hang.
TEST(MessageLoopTest, CallSyncOnTheMessageThreadRunsInline)
{
    std::vector<std::string> ran;
    runLoop([&] {
        MessageLoop::instance().callSync([&] { ran.push_back("sync"); });
        ran.push_back("after");
        quitApp();
    });
    EXPECT_EQ(ran, (std::vector<std::string> {"sync", "after"}));
}

// Uses run() directly, without runApp and without the watchdog of runLoop, so the test names the
// message thread itself and brings its own way out of a lost quit.
TEST(MessageLoopTest, RunWithoutHooksEndsOnQuitFromAnotherThread)
{
    MessageLoop& loop = MessageLoop::instance();
    loop.setMessageThread();
    std::atomic<bool> started {false};
    std::atomic<std::int64_t> quitAt {0};
    std::promise<void> runReturned;
    const std::shared_future<void> returned = runReturned.get_future().share();
    std::thread quitter;
    loop.callAsync([&] {
        started = true;
        quitter = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20)); // let the run block in its wait
            // Taken before the quit, so the measured time includes the wake-up and cannot be
            // negative.
            quitAt = std::chrono::steady_clock::now().time_since_epoch().count();
            loop.quit();
            // Should the quit not reach the blocked wait, a later post ends the run and the bound fails.
            if (returned.wait_for(kStopBound * 2) != std::future_status::ready)
                loop.callAsync({});
        });
    });
    loop.run();
    const auto returnedAt = std::chrono::steady_clock::now().time_since_epoch().count();
    // Tells the quitter that the run is over, so it does not sit out its 10 seconds before the
    // join.
    runReturned.set_value();
    quitter.join();
    // Checked after the join, because a failed ASSERT returns at once and destroying a joinable
    // thread ends the process.
    ASSERT_TRUE(started);
    // A run ended by the rescue post comes back after at least 10 seconds, well over the bound of
    // 5.
    EXPECT_LT(std::chrono::steady_clock::duration(returnedAt - quitAt.load()), kStopBound);
}

TEST(MessageLoopTest, AQuitBeforeRunAppEndsTheNextRunAfterItsInitialiser)
{
    // No loop is running yet, so the quit has to be remembered. The next run still calls its
    // initialiser and then ends without a quit of its own.
    quitApp();
    bool initialised = false;
    // The shorter limit makes the watchdog step in after 5 seconds instead of 60 if the early quit
    // was lost.
    EXPECT_EQ(runLoop([&] { initialised = true; }, kStopBound), 0);
    EXPECT_TRUE(initialised);

    // Used up: the run after it pumps until its own quit.
    bool later = false;
    EXPECT_EQ(runLoop([&] {
                  // Posted from the initialiser, so it runs only if the loop keeps pumping after
                  // the initialiser; a quit still pending would show here.
                  MessageLoop::instance().callAsync([&] {
                      later = true;
                      quitApp();
                  });
              },
                      kStopBound),
              0);
    EXPECT_TRUE(later);
}

// A logger that keeps what it is given, installed for the test's lifetime.
class RecordingLogger final : public Logger {
public:
    // The members are built before the constructor body runs, so messages can arrive as soon as
    // the logger is installed.
    RecordingLogger() { Logger::setCurrentLogger(this); }
    // Uninstalls before the members are destroyed, so no message can reach a mutex or vector that
    // is gone.
    ~RecordingLogger() override { Logger::setCurrentLogger(nullptr); }
    void logMessage(std::string_view message) override
    {
        // Other threads may log while it is installed, so the vector is guarded.
        std::lock_guard lock(mutex);
        messages.emplace_back(message);
    }
    std::mutex mutex;
    std::vector<std::string> messages;
};

// An exception ends just the function that threw it, and all four are counted. The text of a
// std::exception is added to the log line; a thrown int has none, so its line stops after "threw".
TEST_F(MessageLoopDrainTest, AThrowingFunctionIsLoggedAndTheRestOfItsBatchRuns)
{
    RecordingLogger log;
    std::vector<std::string> ran;
    loop.callAsync([] { throw std::runtime_error("boom"); });
    loop.callAsync([&] { ran.push_back("after boom"); });
    loop.callAsync([] { throw 42; });
    loop.callAsync([&] { ran.push_back("after 42"); });

    EXPECT_EQ(loop.drain(), 4u);
    EXPECT_EQ(ran, (std::vector<std::string> {"after boom", "after 42"}));
    EXPECT_EQ(log.messages, (std::vector<std::string> {"MessageLoop: a posted function threw: boom",
                                                        "MessageLoop: a posted function threw"}));
}

TEST(MessageLoopTest, CallSyncHandsItsCallerTheException)
{
    std::string caught;
    bool loopWentOn = false;
    std::thread caller;
    runLoop([&] {
        caller = std::thread([&] {
            try {
                // The function throws on the message thread, and the exception has to surface
                // here, on the thread that called callSync.
                MessageLoop::instance().callSync([] { throw std::runtime_error("from the message thread"); });
            } catch (const std::runtime_error& e) {
                caught = e.what();
            }
            // A second call shows that the loop survived the exception; it returns only once the
            // loop has run it.
            MessageLoop::instance().callSync([&] { loopWentOn = true; });
            quitApp();
        });
    });
    caller.join();
    EXPECT_EQ(caught, "from the message thread");
    EXPECT_TRUE(loopWentOn);
}

// Calls `callSync` from a thread of its own; the answer, or none when it is still waiting after the bound.
std::optional<bool> callSyncFromAnotherThread(const MessageLoop::Function& function)
{
    // std::launch::async forces a real thread. A deferred call would run on the waiting thread
    // itself and could not be timed.
    auto answer = std::async(std::launch::async, [&function] { return MessageLoop::instance().callSync(function); });
    // The future's destructor waits for its thread, so returning while the call is still stuck
    // would hang the test; the queue is drained first.
    if (answer.wait_for(kStopBound) != std::future_status::ready) {
        // Release the waiter so the test can end: what it waits for is in the queue.
        while (answer.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
            MessageLoop::instance().drain();
        return std::nullopt;
    }
    return answer.get();
}

// Without a running loop nobody would ever take the call from the queue, so it has to be refused
// instead of queued. It comes from another thread because this one is the message thread, where
// the call would run inline.
TEST_F(MessageLoopDrainTest, CallSyncAnswersFalseAtOnceWhileNoLoopRuns)
{
    bool ran = false;
    EXPECT_EQ(callSyncFromAnotherThread([&] { ran = true; }), std::optional<bool>(false)) << "before any run";
    EXPECT_EQ(drainAll(), 0u) << "nothing was left queued";

    EXPECT_EQ(runLoop([] { quitApp(); }), 0);
    EXPECT_EQ(callSyncFromAnotherThread([&] { ran = true; }), std::optional<bool>(false)) << "after a run";
    EXPECT_FALSE(ran);
}

// The call is queued while the last drain is under way and is never reached, so the end of the run
// must release the caller with false.
TEST_F(MessageLoopDrainTest, CallSyncAnswersFalseWhenTheLoopEndsBeforeReachingIt)
{
    bool ran = false;
    std::optional<bool> answer;
    std::thread caller;
    loop.callAsync([&] {
        // Posted during this drain, the call can only come after it; the quit ends the run at its end.
        caller = std::thread([&] { answer = callSyncFromAnotherThread([&] { ran = true; }); });
        // Leaves the caller time to queue its call before the quit. A call that came after the run
        // would also get false, but for the other reason, that no loop runs.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        loop.quit();
    });
    loop.run();
    caller.join();
    EXPECT_EQ(answer, std::optional<bool>(false));
    drainAll(); // the abandoned call, still queued, must not run the caller's function that is gone
    EXPECT_FALSE(ran);
}

} // namespace
} // namespace pelorin
