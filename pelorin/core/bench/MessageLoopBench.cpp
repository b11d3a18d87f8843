// Posting throughput from four threads, post-to-run latency on an idle loop and timer jitter, each
// against the textbook form measured in the same binary: a mutex-guarded deque with a condition
// variable for the queue, and a thread sleeping until each due time for the timers.

#include "pelorin/core/MessageLoop.h"
#include "pelorin/core/Timer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kPosterThreads = 4;
constexpr int kPostsPerThread = 250'000; // one million posts per iteration
constexpr int kLatencySamples = 2000;
// Between latency samples, so that the message thread is asleep in poll() when the post arrives.
constexpr auto kIdleGap = 200us;
constexpr int kTimerTicks = 60;

// The message loop, run by runApp on a thread of its own for the whole benchmark process.
pelorin::MessageLoop& runningLoop()
{
    static pelorin::MessageLoop& loop = [] () -> pelorin::MessageLoop& {
        pelorin::MessageLoop& instance = pelorin::MessageLoop::instance();
        std::thread([] { pelorin::runApp({}); }).detach();
        // Posted before the loop runs, so it shows when the loop has started. Shared, so the promise
        // outlives set_value even when the waiter returns first.
        auto started = std::make_shared<std::promise<void>>();
        std::future<void> running = started->get_future();
        instance.callAsync([started] { started->set_value(); });
        running.wait();
        return instance;
    }();
    return loop;
}

// Waits until the consumer has run `expected` functions.
struct Completion {
    void add(std::int64_t n)
    {
        if (count.fetch_add(n) + n >= target) {
            std::lock_guard lock(mutex);
            changed.notify_one();
        }
    }
    void waitAndReset()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return count.load() >= target; });
        count = 0;
    }
    std::atomic<std::int64_t> count {0};
    std::int64_t target = 0;
    std::mutex mutex;
    std::condition_variable changed;
};

// The reference queue: every post takes the mutex and notifies; the consumer pops one at a time.
class LockedDequeLoop {
public:
    LockedDequeLoop()
        : consumer_([this] {
              std::unique_lock lock(mutex_);
              for (;;) {
                  ready_.wait(lock, [&] { return !queue_.empty() || stop_; });
                  if (queue_.empty())
                      return;
                  std::function<void()> f = std::move(queue_.front());
                  queue_.pop_front();
                  lock.unlock();
                  f();
                  lock.lock();
              }
          })
    {
    }
    ~LockedDequeLoop()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        ready_.notify_one();
        consumer_.join();
    }
    void post(std::function<void()> f)
    {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(f));
        }
        ready_.notify_one();
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
    bool stop_ = false;
    std::thread consumer_;
};

template <typename Post>
void postFromFourThreads(benchmark::State& state, Post post)
{
    Completion done;
    done.target = std::int64_t {kPosterThreads} * kPostsPerThread;
    for (auto _ : state) {
        std::vector<std::thread> posters;
        for (int t = 0; t < kPosterThreads; ++t)
            posters.emplace_back([&] {
                for (int i = 0; i < kPostsPerThread; ++i)
                    post([&done] { done.add(1); });
            });
        for (std::thread& poster : posters)
            poster.join();
        done.waitAndReset();
    }
    state.SetItemsProcessed(state.iterations() * done.target);
}

void BM_CallAsyncFromFourThreads(benchmark::State& state)
{
    pelorin::MessageLoop& loop = runningLoop();
    postFromFourThreads(state, [&loop](std::function<void()> f) { loop.callAsync(std::move(f)); });
}
BENCHMARK(BM_CallAsyncFromFourThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReferenceLockedDequeFromFourThreads(benchmark::State& state)
{
    LockedDequeLoop reference;
    postFromFourThreads(state, [&reference](std::function<void()> f) { reference.post(std::move(f)); });
}
BENCHMARK(BM_ReferenceLockedDequeFromFourThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

double medianMicroseconds(std::vector<double> samples)
{
    if (samples.empty())
        return 0;
    std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2), samples.end());
    return samples[samples.size() / 2];
}

// Posts one function at a time to an idle consumer and measures from the post to the function's start.
template <typename Post>
void measureLatency(benchmark::State& state, Post post)
{
    std::vector<double> latencies;
    for (auto _ : state) {
        latencies.clear();
        for (int i = 0; i < kLatencySamples; ++i) {
            std::this_thread::sleep_for(kIdleGap);
            auto ran = std::make_shared<std::promise<double>>();
            std::future<double> latency = ran->get_future();
            const Clock::time_point posted = Clock::now();
            post([ran, posted] { ran->set_value(std::chrono::duration<double, std::micro>(Clock::now() - posted).count()); });
            latencies.push_back(latency.get());
        }
    }
    state.counters["median_us"] = medianMicroseconds(latencies);
}

void BM_CallAsyncLatencyIdle(benchmark::State& state)
{
    pelorin::MessageLoop& loop = runningLoop();
    measureLatency(state, [&loop](std::function<void()> f) { loop.callAsync(std::move(f)); });
}
BENCHMARK(BM_CallAsyncLatencyIdle)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReferenceLockedDequeLatencyIdle(benchmark::State& state)
{
    LockedDequeLoop reference;
    measureLatency(state, [&reference](std::function<void()> f) { reference.post(std::move(f)); });
}
BENCHMARK(BM_ReferenceLockedDequeLatencyIdle)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Records when each callback starts on the message thread.
class RecordingTimer final : public pelorin::Timer {
public:
    void timerCallback() override
    {
        ticks.push_back(Clock::now());
        if (static_cast<int>(ticks.size()) == kTimerTicks) {
            stopTimer();
            finished->set_value();
        }
    }
    std::vector<Clock::time_point> ticks;
    std::shared_ptr<std::promise<void>> finished = std::make_shared<std::promise<void>>();
};

// How far each tick lands from its due time start + k * period; the median in microseconds.
double medianJitter(Clock::time_point start, std::chrono::milliseconds period, const std::vector<Clock::time_point>& ticks)
{
    std::vector<double> jitter;
    for (std::size_t k = 0; k < ticks.size(); ++k) {
        const Clock::time_point due = start + period * static_cast<int>(k + 1);
        jitter.push_back(std::chrono::duration<double, std::micro>(ticks[k] > due ? ticks[k] - due : due - ticks[k]).count());
    }
    return medianMicroseconds(std::move(jitter));
}

void BM_TimerJitter(benchmark::State& state)
{
    pelorin::MessageLoop& loop = runningLoop();
    const std::chrono::milliseconds period(state.range(0));
    double median = 0;
    for (auto _ : state) {
        // Made, started and destroyed on the message thread, as timers are meant to be.
        std::unique_ptr<RecordingTimer> timer;
        Clock::time_point start;
        std::future<void> finished;
        loop.callSync([&] {
            timer = std::make_unique<RecordingTimer>();
            finished = timer->finished->get_future();
            start = Clock::now();
            timer->startTimer(static_cast<int>(period.count()));
        });
        finished.wait();
        loop.callSync([&] {
            median = medianJitter(start, period, timer->ticks);
            timer.reset();
        });
    }
    state.counters["median_jitter_us"] = median;
}
BENCHMARK(BM_TimerJitter)->Arg(10)->Arg(16)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReferenceSleepUntilJitter(benchmark::State& state)
{
    const std::chrono::milliseconds period(state.range(0));
    double median = 0;
    for (auto _ : state) {
        std::vector<Clock::time_point> ticks;
        const Clock::time_point start = Clock::now();
        std::thread([&] {
            for (int k = 1; k <= kTimerTicks; ++k) {
                std::this_thread::sleep_until(start + period * k);
                ticks.push_back(Clock::now());
            }
        }).join();
        median = medianJitter(start, period, ticks);
    }
    state.counters["median_jitter_us"] = median;
}
BENCHMARK(BM_ReferenceSleepUntilJitter)->Arg(10)->Arg(16)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
