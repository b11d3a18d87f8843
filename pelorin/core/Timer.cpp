#include "pelorin/core/Timer.h"
#include "pelorin/platform/core/ThreadStart.h"

#include "pelorin/core/MessageLoop.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace pelorin {

struct Timer::State {
    explicit State(Timer* timer) : owner(timer) {}

    std::mutex mutex; // guards every field but `posted`
    Timer* owner;     // cleared by the timer's destructor
    int interval = 0; // milliseconds
    bool running = false;
    std::uint64_t generation = 0; // raised by every start and stop, so older callbacks can tell
    std::int64_t nextDue = 0;     // steady-clock nanoseconds
    std::atomic<bool> posted {false}; // a callback waits in the message queue
};

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::int64_t kNanosecondsPerMillisecond = 1'000'000;

// With no timer running the scheduler still wakes this often, scans an empty list and sleeps again.
constexpr std::int64_t kLongestSleepNs = 3600LL * 1'000'000'000;

std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// The one thread that watches every running timer and posts each due callback to the message thread.
// Lock order: the scheduler's mutex, then a timer state's mutex, then the message queue's mutex.
class Scheduler {
public:
    static Scheduler& instance()
    {
        // Never destroyed: its detached thread runs until the process ends.
        static Scheduler* const scheduler = new Scheduler();
        return *scheduler;
    }

    void add(const std::shared_ptr<Timer::State>& state)
    {
        {
            std::lock_guard lock(mutex_);
            if (std::find(timers_.begin(), timers_.end(), state) == timers_.end())
                timers_.push_back(state);
            if (!threadStarted_) {
                threadStarted_ = true;
                pelorin::startThread([this] { loop(); }).detach();
            }
        }
        // The new due time may be earlier than the one the thread sleeps towards.
        wakeUp_.notify_one();
    }

    // Removes the state unless it runs by now: a start on another thread may have come in between the
    // stop's own update and this call, and must not lose its place in the list.
    void removeIfStopped(const std::shared_ptr<Timer::State>& state)
    {
        std::lock_guard lock(mutex_);
        auto entry = std::find(timers_.begin(), timers_.end(), state);
        if (entry == timers_.end())
            return;
        std::lock_guard stateLock(state->mutex);
        if (!state->running)
            timers_.erase(entry);
    }

private:
    Scheduler() = default;
    ~Scheduler() = delete;

    static void postCallback(const std::shared_ptr<Timer::State>& state, std::uint64_t generation)
    {
        MessageLoop::instance().callAsync([weak = std::weak_ptr<Timer::State>(state), generation] {
            const std::shared_ptr<Timer::State> strong = weak.lock();
            if (!strong)
                return;
            Timer* owner = nullptr;
            {
                std::lock_guard lock(strong->mutex);
                strong->posted.store(false);
                if (strong->running && strong->generation == generation)
                    owner = strong->owner;
            }
            // Outside every lock; the strong reference keeps the state alive if the callback
            // destroys its own timer.
            if (owner)
                owner->timerCallback();
        });
    }

    void loop()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            const std::int64_t now = nowNs();
            std::int64_t earliest = now + kLongestSleepNs;
            for (std::size_t i = 0; i < timers_.size();) {
                // Held across the state's lock, in case erasing drops the last reference.
                const std::shared_ptr<Timer::State> state = timers_[i];
                std::lock_guard stateLock(state->mutex);
                if (!state->running) {
                    // Left behind when a stop and a start raced; the stop will not come back for it.
                    timers_.erase(timers_.begin() + static_cast<std::ptrdiff_t>(i));
                    continue;
                }
                if (now >= state->nextDue) {
                    if (!state->posted.exchange(true))
                        postCallback(state, state->generation);
                    // Missed ticks are dropped, not caught up in a burst; the phase holds while we keep up.
                    const std::int64_t interval = state->interval * kNanosecondsPerMillisecond;
                    state->nextDue += interval;
                    if (state->nextDue <= now)
                        state->nextDue = now + interval;
                }
                earliest = std::min(earliest, state->nextDue);
                ++i;
            }
            // A notification or a spurious wake-up only means an early scan.
            wakeUp_.wait_until(lock, Clock::time_point(std::chrono::nanoseconds(earliest)));
        }
    }

    std::mutex mutex_;
    std::condition_variable wakeUp_;
    std::vector<std::shared_ptr<Timer::State>> timers_; // each running timer once
    bool threadStarted_ = false;
};

// The timer behind callAfterDelay: fires once, destroys itself, then runs its function.
class OneShot final : public Timer {
public:
    explicit OneShot(std::function<void()> function) : function_(std::move(function)) {}

    void timerCallback() override
    {
        stopTimer();
        std::function<void()> function = std::move(function_);
        delete this;
        // After the delete, so the function may start new timers and delays freely.
        if (function)
            function();
    }

private:
    std::function<void()> function_;
};

} // namespace

Timer::Timer() : state_(std::make_shared<State>(this)) {}

Timer::~Timer()
{
    stopTimer();
    std::lock_guard lock(state_->mutex);
    state_->owner = nullptr;
}

void Timer::startTimer(int intervalMs)
{
    if (intervalMs < 1) {
        stopTimer();
        return;
    }
    {
        std::lock_guard lock(state_->mutex);
        state_->interval = intervalMs;
        state_->nextDue = nowNs() + intervalMs * kNanosecondsPerMillisecond;
        state_->running = true;
        ++state_->generation;
    }
    Scheduler::instance().add(state_);
}

void Timer::stopTimer()
{
    bool wasRunning = false;
    {
        std::lock_guard lock(state_->mutex);
        wasRunning = state_->running;
        state_->running = false;
        ++state_->generation;
    }
    // The scheduler thread is not woken: it drops nothing but finds the timer gone at its next scan.
    if (wasRunning)
        Scheduler::instance().removeIfStopped(state_);
}

bool Timer::isTimerRunning() const
{
    std::lock_guard lock(state_->mutex);
    return state_->running;
}

int Timer::getTimerInterval() const
{
    std::lock_guard lock(state_->mutex);
    return state_->running ? state_->interval : 0;
}

void Timer::callAfterDelay(int delayMs, std::function<void()> function)
{
    if (delayMs < 1) {
        MessageLoop::instance().callAsync(std::move(function));
        return;
    }
    (new OneShot(std::move(function)))->startTimer(delayMs);
}

} // namespace pelorin
