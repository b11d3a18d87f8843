#include "pelorin/core/AsyncUpdater.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/core/Timer.h"

#include "LoopTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace pelorin {
namespace {

using namespace std::chrono_literals;
using testing::ManualDrainTest;
using testing::runLoop;

// Counts its callbacks and runs an optional action in each.
class CountingTimer : public Timer {
public:
    void timerCallback() override
    {
        ++calls;
        if (!MessageLoop::instance().isMessageThread())
            ++offThread;
        if (onCallback)
            onCallback();
    }
    int calls = 0;
    int offThread = 0;
    std::function<void()> onCallback;
};

class CountingUpdater : public AsyncUpdater {
public:
    void handleAsyncUpdate() override
    {
        ++calls;
        if (onUpdate)
            onUpdate();
    }
    int calls = 0;
    std::function<void()> onUpdate;
};

TEST(TimerTest, FiresRepeatedlyOnTheMessageThread)
{
    CountingTimer timer;
    timer.onCallback = [&] {
        if (timer.calls == 5) {
            timer.stopTimer();
            quitApp();
        }
    };
    EXPECT_EQ(runLoop([&] { timer.startTimer(5); }), 0);
    EXPECT_EQ(timer.calls, 5);
    EXPECT_EQ(timer.offThread, 0);
    EXPECT_FALSE(timer.isTimerRunning());
}

TEST(TimerTest, StartBelowOneStopsARunningTimer)
{
    for (int interval : {0, -1, INT_MIN}) {
        CountingTimer timer;
        timer.startTimer(10);
        ASSERT_TRUE(timer.isTimerRunning());
        timer.startTimer(interval);
        EXPECT_FALSE(timer.isTimerRunning()) << interval;
    }
    CountingTimer neverStarted;
    neverStarted.startTimer(0);
    EXPECT_FALSE(neverStarted.isTimerRunning());
}

using TimerDrainTest = ManualDrainTest;

TEST_F(TimerDrainTest, ABusyMessageThreadGetsOneWaitingCallbackNotOnePerTick)
{
    CountingTimer timer;
    timer.startTimer(1);
    int drainsWithCallback = 0;
    while (drainsWithCallback < 3) {
        // The message thread is "busy" for some twenty ticks of the timer.
        std::this_thread::sleep_for(20ms);
        const int before = timer.calls;
        // One batch: what waited while the thread was busy. Draining until empty could also take a
        // callback the timer rightly posted after the first had run.
        loop.drain();
        ASSERT_LE(timer.calls - before, 1) << "ticks piled up in the queue";
        if (timer.calls > before)
            ++drainsWithCallback;
    }
    EXPECT_EQ(timer.offThread, 0);
}

TEST_F(TimerDrainTest, ACallbackPostedBeforeStopDestroyOrRestartDoesNothing)
{
    const std::vector<std::pair<std::string, std::function<void(std::unique_ptr<CountingTimer>&)>>> cases = {
        {"stop", [](std::unique_ptr<CountingTimer>& t) { t->stopTimer(); }},
        {"interval below one", [](std::unique_ptr<CountingTimer>& t) { t->startTimer(0); }},
        {"destroy", [](std::unique_ptr<CountingTimer>& t) { t.reset(); }},
        {"restart", [](std::unique_ptr<CountingTimer>& t) { t->startTimer(3'600'000); }},
    };
    for (const auto& [name, act] : cases) {
        int calls = 0;
        // Repeated until the scheduler had posted before the action; under load it may not have yet.
        bool posted = false;
        for (int attempt = 0; attempt < 200 && !posted; ++attempt) {
            auto timer = std::make_unique<CountingTimer>();
            timer->startTimer(1);
            std::this_thread::sleep_for(10ms);
            act(timer);
            posted = drainAll() > 0;
            calls += timer ? timer->calls : 0;
        }
        EXPECT_TRUE(posted) << name;
        EXPECT_EQ(calls, 0) << name;
    }
}

TEST_F(TimerDrainTest, ConcurrentStopAndStartNeverLoseARunningTimer)
{
    constexpr int kRounds = 300;
    // Idle timers that make each scan of the scheduler long, so that the racing stop and start often
    // queue up behind it for the scheduler's mutex and take it in either order.
    constexpr int kIdleTimers = 5000;
    std::vector<std::unique_ptr<CountingTimer>> idle;
    for (int i = 0; i < kIdleTimers; ++i) {
        idle.push_back(std::make_unique<CountingTimer>());
        idle.back()->startTimer(3'600'000);
    }
    CountingTimer timer;
    timer.startTimer(1);
    std::barrier step(3); // the stopper, the starter and this thread

    // Each round a stop and a start race on two threads; whenever the timer ends up running, it must
    // still be scheduled and fire.
    auto racer = [&](std::function<void()> action) {
        return std::thread([&step, action] {
            for (int r = 0; r < kRounds; ++r) {
                step.arrive_and_wait();
                action();
                step.arrive_and_wait();
            }
        });
    };
    std::thread stopper = racer([&] { timer.stopTimer(); });
    std::thread starter = racer([&] { timer.startTimer(1); });
    int lost = 0;
    for (int r = 0; r < kRounds; ++r) {
        step.arrive_and_wait();
        step.arrive_and_wait();
        if (lost > 0 || !timer.isTimerRunning())
            continue; // one lost timer is enough to fail; the rest of the rounds only unblock the racers
        const int before = timer.calls;
        if (!drainUntil([&] { return timer.calls > before; }, 10s))
            ++lost;
    }
    stopper.join();
    starter.join();
    EXPECT_EQ(lost, 0) << "rounds after which a running timer never fired";
}

TEST(TimerTest, DeletingATimerInsideItsOwnCallbackIsSafe)
{
    auto* timer = new CountingTimer();
    int calls = 0;
    timer->onCallback = [&calls, timer] {
        ++calls;
        delete timer;
    };
    runLoop([&] {
        timer->startTimer(1);
        // Long enough for more ticks to come due if the timer outlived its deletion.
        Timer::callAfterDelay(50, [] { quitApp(); });
    });
    EXPECT_EQ(calls, 1);
}

TEST(TimerTest, CallAfterDelayRunsItsFunctionOnceOnTheMessageThread)
{
    for (int delay : {-5, 0, 1, 30}) {
        int calls = 0;
        bool onMessageThread = false;
        runLoop([&] {
            Timer::callAfterDelay(delay, [&] {
                ++calls;
                onMessageThread = MessageLoop::instance().isMessageThread();
            });
            // Several times the delay, for a second run to show up if there were one.
            Timer::callAfterDelay(delay + 100, [] { quitApp(); });
        });
        EXPECT_EQ(calls, 1) << delay;
        EXPECT_TRUE(onMessageThread) << delay;
    }
}

TEST(TimerTest, DelayedFunctionsMayStartFurtherDelays)
{
    std::vector<int> steps;
    std::function<void()> step = [&] {
        steps.push_back(static_cast<int>(steps.size()));
        if (steps.size() < 4)
            Timer::callAfterDelay(5, step);
        else
            quitApp();
    };
    runLoop([&] { Timer::callAfterDelay(5, step); });
    EXPECT_EQ(steps, (std::vector<int> {0, 1, 2, 3}));
}

TEST_F(TimerDrainTest, CallAfterDelayBelowOneRunsInTheNextDrain)
{
    bool ran = false;
    Timer::callAfterDelay(0, [&] { ran = true; });
    EXPECT_FALSE(ran);
    loop.drain();
    EXPECT_TRUE(ran);
}

using AsyncUpdaterTest = ManualDrainTest;

TEST_F(AsyncUpdaterTest, TriggersFromManyThreadsBeforeADrainCoalesceIntoOneUpdate)
{
    CountingUpdater updater;
    std::vector<std::thread> triggers;
    for (int t = 0; t < 8; ++t)
        triggers.emplace_back([&] {
            for (int i = 0; i < 1000; ++i)
                updater.triggerAsyncUpdate();
        });
    for (std::thread& thread : triggers)
        thread.join();

    EXPECT_EQ(drainAll(), 1u);
    EXPECT_EQ(updater.calls, 1);
}

TEST_F(AsyncUpdaterTest, CancelOrDestroyBeforeTheDrainMeansNoUpdate)
{
    int calls = 0;
    {
        CountingUpdater cancelled;
        cancelled.triggerAsyncUpdate();
        cancelled.cancelPendingUpdate();
        drainAll();
        calls += cancelled.calls;
    }
    {
        auto destroyed = std::make_unique<CountingUpdater>();
        destroyed->triggerAsyncUpdate();
        destroyed.reset();
        drainAll(); // ASan reports a use after free if the callback reached the dead owner
    }
    EXPECT_EQ(calls, 0);
}

TEST_F(AsyncUpdaterTest, CancelThenTriggerLeavesTwoCallbacksButOneUpdate)
{
    CountingUpdater updater;
    updater.triggerAsyncUpdate();
    updater.cancelPendingUpdate();
    updater.triggerAsyncUpdate();
    EXPECT_EQ(loop.drain(), 2u);
    EXPECT_EQ(updater.calls, 1);
}

TEST_F(AsyncUpdaterTest, ATriggerInsideTheHandlerPostsAnotherUpdate)
{
    CountingUpdater updater;
    updater.onUpdate = [&] {
        if (updater.calls == 1)
            updater.triggerAsyncUpdate();
    };
    updater.triggerAsyncUpdate();
    loop.drain();
    EXPECT_EQ(updater.calls, 1);
    loop.drain();
    EXPECT_EQ(updater.calls, 2);
    EXPECT_EQ(drainAll(), 0u);
}

TEST(AsyncUpdaterLoopTest, UpdatesRunOnTheMessageThread)
{
    CountingUpdater updater;
    bool onMessageThread = false;
    updater.onUpdate = [&] {
        onMessageThread = MessageLoop::instance().isMessageThread();
        quitApp();
    };
    std::thread trigger;
    runLoop([&] { trigger = std::thread([&] { updater.triggerAsyncUpdate(); }); });
    trigger.join();
    EXPECT_EQ(updater.calls, 1);
    EXPECT_TRUE(onMessageThread);
}

} // namespace
} // namespace pelorin
