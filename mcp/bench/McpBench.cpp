// The hand-over to the message thread against the loop's own post-to-run latency in the same run,
// and the protocol core's message rate for a ping and a trivial tool call.

#include "mcp/MessageThreadCaller.h"
#include "mcp/Server.h"

#include "pelorin/core/MessageLoop.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using pelorin::Var;

// Taken inside a single benchmark iteration. With the gap below, 3000 samples spend at least 0.6 s
// asleep.
constexpr int kLatencySamples = 3000;
// Between samples, so that the message thread is asleep in poll() when the post arrives.
constexpr auto kIdleGap = 200us;

pelorin::MessageLoop& runningLoop()
{
    // A static's initialiser runs once, so the first benchmark to call this starts the thread and
    // later calls get the same loop.
    static pelorin::MessageLoop& loop = []() -> pelorin::MessageLoop& {
        pelorin::MessageLoop& instance = pelorin::MessageLoop::instance();
        std::thread([] { pelorin::runApp({}); }).detach();
        // Shared with the posted function, so the promise outlives set_value even if this thread
        // wakes and leaves first.
        auto started = std::make_shared<std::promise<void>>();
        std::future<void> running = started->get_future();
        instance.callAsync([started] { started->set_value(); });
        // Returns only once the loop has run a function, which keeps the thread's start-up out of
        // the first sample.
        running.wait();
        return instance;
    }();
    return loop;
}

// Takes a copy, since sorting would disturb the caller's order. The index is cut down, not
// interpolated: for 3000 samples, 0.50 gives 1499 and 0.99 gives 2969. The list must not be empty,
// or size() - 1 wraps round.
double percentileMicroseconds(std::vector<Clock::duration> samples, double fraction)
{
    std::sort(samples.begin(), samples.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1));
    return std::chrono::duration<double, std::micro>(samples[index]).count();
}

// The benchmark's own time includes the idle gaps, so these two counters are the latency figures
// to read.
void report(benchmark::State& state, const std::vector<Clock::duration>& samples)
{
    state.counters["p50_us"] = percentileMicroseconds(samples, 0.50);
    state.counters["p99_us"] = percentileMicroseconds(samples, 0.99);
}

// The reference: from callAsync on this thread until the function starts on the message thread.
void BM_LoopPostToRun(benchmark::State& state)
{
    pelorin::MessageLoop& loop = runningLoop();
    std::vector<Clock::duration> samples;
    for (auto _ : state) {
        for (int i = 0; i < kLatencySamples; ++i) {
            std::this_thread::sleep_for(kIdleGap);
            // The posted function writes to these locals by reference, so the loop body must not
            // end before it has run; the wait below sees to that.
            std::atomic<bool> ran {false};
            Clock::time_point ranAt;
            const Clock::time_point posted = Clock::now();
            loop.callAsync([&] {
                ranAt = Clock::now();
                // Release here pairs with the acquire in the wait, so ranAt is fully written when
                // the other thread reads it.
                ran.store(true, std::memory_order_release);
            });
            while (!ran.load(std::memory_order_acquire))
                std::this_thread::yield();
            samples.push_back(ranAt - posted);
        }
    }
    report(state, samples);
}
BENCHMARK(BM_LoopPostToRun)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// There and back: posted, run, and the waiting thread woken with the value.
void BM_MessageThreadRoundTrip(benchmark::State& state)
{
    // Called only to have the loop running, as the caller's function needs a message thread to run
    // on.
    runningLoop();
    lirvo::mcp::MessageThreadCaller caller;
    std::vector<Clock::duration> samples;
    for (auto _ : state) {
        for (int i = 0; i < kLatencySamples; ++i) {
            std::this_thread::sleep_for(kIdleGap);
            bool busy = false;
            const Clock::time_point start = Clock::now();
            benchmark::DoNotOptimize(caller.call([] { return Var(1); }, 120000, busy));
            // Both clock readings are on this thread, so the sample includes its own wake-up,
            // which BM_LoopPostToRun leaves out.
            samples.push_back(Clock::now() - start);
        }
    }
    report(state, samples);
}
BENCHMARK(BM_MessageThreadRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One server for both rate benchmarks, built on first use, outside the timed loop.
lirvo::mcp::Server& echoServer()
{
    static lirvo::mcp::Server server = [] {
        lirvo::mcp::Server s("lirvo", "Lirvo", "0.1.0");
        lirvo::mcp::Tool echo;
        echo.name = "echo";
        echo.inputSchema = Var::makeObject({{"type", "object"}});
        echo.handler = [](const Var& arguments) {
            return lirvo::mcp::ToolResult::text(arguments.get("text").toString());
        };
        s.addTool(std::move(echo));
        return s;
    }();
    return server;
}

// The session lives across all iterations, so its construction isn't timed. One item is one
// message, which makes the item rate messages per second.
void handleTextRate(benchmark::State& state, std::string_view message)
{
    lirvo::mcp::Server& server = echoServer();
    lirvo::mcp::Session session;
    for (auto _ : state)
        benchmark::DoNotOptimize(server.handleText(message, session));
    state.SetItemsProcessed(state.iterations());
}

void BM_HandleTextPing(benchmark::State& state)
{
    handleTextRate(state, R"({"jsonrpc":"2.0","id":7,"method":"ping"})");
}
BENCHMARK(BM_HandleTextPing);

// Compared with the ping, this adds finding the tool, reading its arguments and wrapping the text
// result.
void BM_HandleTextToolCall(benchmark::State& state)
{
    handleTextRate(state,
                   R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"echo","arguments":{"text":"hi"}}})");
}
BENCHMARK(BM_HandleTextToolCall);

} // namespace
