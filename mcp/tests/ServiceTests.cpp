#include "TestRegistry.h"

#include "mcp/McpService.h"

#include "pelorin/core/MessageLoop.h"
#include "pelorin/core/tests/LoopTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>

namespace lirvo {

struct McpServiceTestAccess {
    static pelorin::Var onMessageThread(McpService& service, std::function<pelorin::Var()> fn, int timeoutMs,
                                        bool& busy)
    {
        return service.onMessageThread(std::move(fn), timeoutMs, busy);
    }
    // Expires once neither the service, a posted call nor the reader thread holds the shared state.
    static std::weak_ptr<mcp::MessageThreadCaller> caller(McpService& service) { return service.caller_; }
};

namespace {

using pelorin::Var;
using Access = McpServiceTestAccess;
using namespace std::chrono_literals;

class McpServiceTest : public pelorin::testing::ManualDrainTest {
protected:
    // Calls onMessageThread from a thread of its own; the test's thread is the message thread.
    struct OffThreadCall {
        std::future<Var> value;
        std::atomic<bool> busy {false};
    };
    std::unique_ptr<OffThreadCall> callFromAnotherThread(McpService& service, std::function<Var()> fn, int timeoutMs)
    {
        auto call = std::make_unique<OffThreadCall>();
        call->value = std::async(std::launch::async, [&service, fn = std::move(fn), timeoutMs, flag = &call->busy] {
            bool busy = false;
            Var value = Access::onMessageThread(service, fn, timeoutMs, busy);
            flag->store(busy);
            return value;
        });
        return call;
    }
    // Destroys the service and waits until its reader thread has ended too, so that the test may close
    // the descriptors the reader used.
    void endService(std::unique_ptr<McpService>& service)
    {
        const std::weak_ptr<mcp::MessageThreadCaller> caller = Access::caller(*service);
        service.reset();
        ASSERT_TRUE(drainUntil([&] { return caller.expired(); }));
    }
    // Drains until the future is ready.
    void drainUntilReady(std::future<Var>& value)
    {
        ASSERT_TRUE(drainUntil([&] { return value.wait_for(0s) == std::future_status::ready; }));
    }
};

TEST_F(McpServiceTest, OnTheMessageThreadRunsAtOnceAndIsNeverBusy)
{
    McpService service({});
    bool busy = true;
    EXPECT_EQ(Access::onMessageThread(service, [] { return Var(5); }, 0, busy), Var(5));
    EXPECT_FALSE(busy);
    EXPECT_THROW(Access::onMessageThread(service, []() -> Var { throw std::range_error("r"); }, 0, busy),
                 std::range_error);
}

TEST_F(McpServiceTest, FromAnotherThreadReturnsTheValueOrTheSameException)
{
    McpService service({});
    auto value = callFromAnotherThread(service, [this] { return Var(loop.isMessageThread()); }, 60000);
    drainUntilReady(value->value);
    EXPECT_EQ(value->value.get(), Var(true));
    EXPECT_FALSE(value->busy);

    auto failing = callFromAnotherThread(service, []() -> Var { throw std::range_error("out"); }, 60000);
    drainUntilReady(failing->value);
    EXPECT_THROW(failing->value.get(), std::range_error);
}

// Told busy, a client tries again: had the first call still run, the edit would happen twice.
TEST_F(McpServiceTest, BusyMeansTheCallNeverRuns)
{
    McpService service({});
    int runs = 0;
    auto call = callFromAnotherThread(service, [&runs] { return Var(++runs); }, 30);
    // The message thread is "blocked": nothing is drained until the waiter has given up.
    EXPECT_EQ(call->value.get(), Var());
    EXPECT_TRUE(call->busy);
    drainAll();
    EXPECT_EQ(runs, 0);
}

TEST_F(McpServiceTest, ACallThatStartedInTimeIsAwaited)
{
    McpService service({});
    // The wait leaves a loaded machine time to start the call; the call then outlasts it threefold.
    auto call = callFromAnotherThread(service, [] {
        std::this_thread::sleep_for(600ms);
        return Var("done");
    }, 200);
    drainUntilReady(call->value);
    EXPECT_EQ(call->value.get(), Var("done"));
    EXPECT_FALSE(call->busy);
}

TEST_F(McpServiceTest, DestructionAnswersWaitersAtOnceAndRunsNothingLater)
{
    int runs = 0;
    std::unique_ptr<OffThreadCall> call;
    const auto start = std::chrono::steady_clock::now();
    {
        McpService service({});
        // The waiter holds the caller once it is in: the service must not go before that (a loaded
        // machine may start the waiter's thread late).
        const std::weak_ptr<mcp::MessageThreadCaller> caller = Access::caller(service);
        const long holders = caller.use_count();
        call = callFromAnotherThread(service, [&runs] { return Var(++runs); }, 120000);
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (caller.use_count() == holders && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        ASSERT_GT(caller.use_count(), holders) << "the waiter never called";
        // Mostly long enough for it to post too; where it has not, it finds the caller closed, which
        // must answer the same.
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(call->value.get(), Var());
    EXPECT_TRUE(call->busy);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    drainAll();
    EXPECT_EQ(runs, 0);
}

// Waiters giving up, calls starting just in time and a close in the middle: every answer that is not
// busy ran exactly once, and no busy one ever ran.
TEST_F(McpServiceTest, BusyAndRunCallsNeverOverlapUnderLoad)
{
    constexpr int kThreads = 4;
    constexpr int kCallsEach = 300;
    auto caller = std::make_shared<mcp::MessageThreadCaller>();
    std::atomic<int> runs {0};
    std::atomic<int> answered {0};
    std::atomic<int> finished {0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kCallsEach; ++i) {
                bool busy = false;
                const Var value = caller->call([&runs] { return Var(++runs); }, (i + t) % 3, busy);
                if (!busy && value.toInt() > 0)
                    ++answered;
            }
            ++finished;
        });
    int drains = 0;
    while (finished.load() < kThreads) {
        if (++drains == 2000)
            caller->close();
        loop.drain();
        std::this_thread::sleep_for(std::chrono::microseconds(drains % 7 * 100));
    }
    for (std::thread& thread : threads)
        thread.join();
    drainAll();
    EXPECT_EQ(runs.load(), answered.load());
}

// The transport's descriptors, as a client would hold them.
class StdioPipes {
public:
    StdioPipes()
    {
        EXPECT_EQ(::pipe2(toService_, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(fromService_, O_CLOEXEC), 0);
    }
    ~StdioPipes()
    {
        for (int fd : {toService_[0], toService_[1], fromService_[0], fromService_[1]})
            if (fd >= 0)
                ::close(fd);
    }
    int serviceIn() const { return toService_[0]; }
    int serviceOut() const { return fromService_[1]; }
    void send(const std::string& text) { ASSERT_EQ(::write(toService_[1], text.data(), text.size()), ssize_t(text.size())); }
    void closeInput() { closeEnd(toService_[1]); }
    void closeClientRead() { closeEnd(fromService_[0]); }
    // Everything the service wrote, once its write end is closed.
    std::string drainOutput()
    {
        closeEnd(fromService_[1]);
        std::string text;
        char buffer[4096];
        for (ssize_t got; (got = ::read(fromService_[0], buffer, sizeof buffer)) > 0;)
            text.append(buffer, std::size_t(got));
        return text;
    }
    std::string readLine()
    {
        std::string line;
        char c = 0;
        while (::read(fromService_[0], &c, 1) == 1 && c != '\n')
            line.push_back(c);
        return line;
    }

private:
    static void closeEnd(int& fd)
    {
        ::close(fd);
        fd = -1;
    }
    int toService_[2] {-1, -1};
    int fromService_[2] {-1, -1};
};

TEST_F(McpServiceTest, EndOfInputAsksTheApplicationToEnd)
{
    StdioPipes pipes;
    auto service = std::make_unique<McpService>(mcp::testing::registerTestRegistry);
    int ends = 0;
    service->startStdio(pipes.serviceIn(), pipes.serviceOut(), [&] { ends += loop.isMessageThread() ? 1 : 100; });
    pipes.send("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n");
    // While the input stays open the application goes on.
    EXPECT_FALSE(drainUntil([&] { return ends > 0; }, 200ms));
    pipes.closeInput();
    ASSERT_TRUE(drainUntil([&] { return ends > 0; }));
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(pipes.readLine(), R"({"jsonrpc":"2.0","id":1,"result":{}})");
    endService(service);
}

// A client that has gone must not leave a headless editor running.
TEST_F(McpServiceTest, AFailedReplyWriteAsksTheApplicationToEnd)
{
    StdioPipes pipes;
    auto service = std::make_unique<McpService>(mcp::testing::registerTestRegistry);
    std::atomic<int> ends {0};
    service->startStdio(pipes.serviceIn(), pipes.serviceOut(), [&] { ++ends; });
    pipes.closeClientRead();
    pipes.send("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n");
    ASSERT_TRUE(drainUntil([&] { return ends.load() > 0; }));
    EXPECT_EQ(ends.load(), 1);
    endService(service);
}

TEST_F(McpServiceTest, DestroyingTheServiceLeavesTheReaderNothingToTouch)
{
    enum class ReaderState { blockedInRead, waitingForTheMessageThread };
    for (const ReaderState state : {ReaderState::blockedInRead, ReaderState::waitingForTheMessageThread}) {
        SCOPED_TRACE(static_cast<int>(state));
        StdioPipes pipes;
        std::atomic<int> ends {0};
        std::weak_ptr<mcp::MessageThreadCaller> caller;
        {
            McpService service(mcp::testing::registerTestRegistry);
            caller = Access::caller(service);
            service.startStdio(pipes.serviceIn(), pipes.serviceOut(), [&] { ++ends; });
            if (state == ReaderState::waitingForTheMessageThread) {
                pipes.send("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\",\"params\":{\"name\":\"echo\","
                           "\"arguments\":{\"text\":\"x\"}}}\n");
                std::this_thread::sleep_for(50ms); // the reader posts and waits; nothing drains
            }
        }
        // The queued call runs nothing; the reader ends by itself without touching the service.
        ASSERT_TRUE(drainUntil([&] { return caller.expired(); }));
        drainAll();
        EXPECT_EQ(pipes.drainOutput(), "");
        EXPECT_EQ(ends.load(), 0);
    }
}

// A call that reaches outside may take minutes: it must leave the message thread to timers, autosave
// and the other messages, as on the HTTP endpoint.
TEST_F(McpServiceTest, OpenWorldCallsOnStdioAreAnsweredWithoutTheMessageThread)
{
    StdioPipes pipes;
    auto service = std::make_unique<McpService>(mcp::testing::registerTestRegistry);
    service->startStdio(pipes.serviceIn(), pipes.serviceOut(), {});
    pipes.send(R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"world_echo","arguments":{"text":"far"}}})"
               "\n");
    std::future<std::string> line = std::async(std::launch::async, [&] { return pipes.readLine(); });
    ASSERT_EQ(line.wait_for(5s), std::future_status::ready); // nothing drained meanwhile
    EXPECT_EQ(line.get(), R"({"jsonrpc":"2.0","id":3,"result":{"content":[{"type":"text","text":"far"}],"isError":false}})");
    pipes.closeInput();
    endService(service);
}

// A client that never ends its line must not grow the editor's memory for ever: past the limit the line
// is answered as a parse error and skipped to its end, and the next line is served.
TEST_F(McpServiceTest, ALineAboveTheLimitIsAParseErrorAndItsRestIsSkipped)
{
    StdioPipes pipes;
    auto service = std::make_unique<McpService>(mcp::testing::registerTestRegistry);
    service->startStdio(pipes.serviceIn(), pipes.serviceOut(), {});
    std::future<std::string> line = std::async(std::launch::async, [&] { return pipes.readLine(); });
    const std::string block(64 * 1024, 'x');
    for (std::size_t sent = 0; sent <= McpService::kMaxMessageBytes; sent += block.size())
        pipes.send(block);
    ASSERT_EQ(line.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(line.get(), R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error"}})");
    pipes.send(block + "\n{\"jsonrpc\":\"2.0\",\"id\":4,\"method\":\"ping\"}\n");
    std::future<std::string> next = std::async(std::launch::async, [&] { return pipes.readLine(); });
    ASSERT_TRUE(drainUntil([&] { return next.wait_for(0s) == std::future_status::ready; }));
    EXPECT_EQ(next.get(), R"({"jsonrpc":"2.0","id":4,"result":{}})");
    pipes.closeInput();
    endService(service);
}

TEST_F(McpServiceTest, StdioCanStartOnlyOnce)
{
    StdioPipes first;
    StdioPipes second;
    auto service = std::make_unique<McpService>(mcp::testing::registerTestRegistry);
    service->startStdio(first.serviceIn(), first.serviceOut(), {});
    service->startStdio(second.serviceIn(), second.serviceOut(), {});
    second.send("{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"ping\"}\n");
    first.send("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\n");
    std::future<std::string> line = std::async(std::launch::async, [&] { return first.readLine(); });
    ASSERT_TRUE(drainUntil([&] { return line.wait_for(0s) == std::future_status::ready; }));
    EXPECT_EQ(line.get(), R"({"jsonrpc":"2.0","id":1,"result":{}})");
    first.closeInput();
    second.closeInput();
    endService(service);
    EXPECT_EQ(second.drainOutput(), "");
}

} // namespace
} // namespace lirvo
