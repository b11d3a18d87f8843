#include "pelorin/core/MessageLoop.h"

#include "LoopTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace pelorin {
namespace {

using testing::ManualDrainTest;
using testing::runLoop;

TEST(MessageLoopTest, PostsFromManyThreadsRunOnTheMessageThreadInEachPostersOrder)
{
    constexpr int kPosters = 8;
    constexpr int kPostsEach = 20000;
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
                        if (++total == kPosters * kPostsEach)
                            quitApp();
                    });
            });
    });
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
    worker.join();

    EXPECT_EQ(loop.drain(), 1000u);
    ASSERT_EQ(order.size(), 1000u);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(order[static_cast<std::size_t>(i)], i);
    EXPECT_EQ(loop.drain(), 0u);
}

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
    loop.callAsync({});
    loop.callAsync([&] { ++ran; });
    EXPECT_EQ(loop.drain(), 2u);
    EXPECT_EQ(ran, 1);
}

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
    MessageLoop::instance().callAsync([&] {
        ran = true;
        quitApp();
    });
    EXPECT_EQ(testing::runLoop({}), 0);
    EXPECT_TRUE(ran);
}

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
    bool onLoop = false;
    bool onWorker = true;
    runLoop([&] {
        onLoop = MessageLoop::instance().isMessageThread();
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
                bool ran = false; // written on the message thread, read here after callSync returns
                MessageLoop::instance().callSync([&] {
                    if (!MessageLoop::instance().isMessageThread())
                        ++wrongThread;
                    ran = true;
                });
                if (!ran)
                    ++notYetRun;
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

TEST(MessageLoopTest, RunWithoutHooksEndsOnQuitFromAnotherThread)
{
    MessageLoop& loop = MessageLoop::instance();
    loop.setMessageThread();
    std::thread quitter;
    loop.callAsync([&] { quitter = std::thread([&] { loop.quit(); }); });
    loop.run(); // would block for good if the quit did not reach the back end
    quitter.join();
    SUCCEED();
}

} // namespace
} // namespace pelorin
