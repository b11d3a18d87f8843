// A client told busy tries again: the first call must never run later, or the clip would be trimmed twice;
// a call that the message thread already started is waited for instead.

#include "editor/tests/EditorFixture.h"
#include "mcp/LirvoTools.h"
#include "mcp/McpService.h"

#include "pelorin/core/Json.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace lirvo::test {
namespace {

using namespace std::chrono_literals;

// Runs the tool service over two pipes, as a client on standard input and output would, and checks
// calls that meet a busy message thread. The test's own thread plays that part: a call written to
// the pipe stays queued until drain() runs it, so the way a reply is awaited decides whether the
// editor seems busy. The listener's sleep makes a call that has already started outlast the busy
// wait.
struct SlowListener : Editor::Listener {
    bool slow = false;
    void sequenceChanged() override
    {
        if (slow)
            std::this_thread::sleep_for(200ms);
    }
};

class BusyToolTest : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
        service = std::make_unique<McpService>([this](mcp::Server& server) { mcp::registerLirvoTools(server, *editor); });
        service->setBusyTimeoutForTesting(30);
        // The service reads from in[0] and writes to out[1]; the test keeps the opposite ends,
        // in[1] and out[0].
        service->startStdio(in[0], out[1], [] {});
        editor->addListener(&listener);
    }
    void TearDown() override
    {
        editor->removeListener(&listener);
        ::close(in[1]);
        // The write end is closed before this, so the service meets the end of its input. Its own
        // descriptors are closed after it is gone, and the drain in between runs what it left
        // queued while the editor still exists.
        service.reset();
        drain();
        for (const int fd : {in[0], out[0], out[1]})
            ::close(fd);
        EditorTest::TearDown();
    }
    void send(const std::string& line) { ASSERT_EQ(::write(in[1], line.data(), line.size()), static_cast<ssize_t>(line.size())); }
    // The next reply line; the message thread runs queued calls meanwhile only when `drainWhileWaiting`.
    std::string reply(bool drainWhileWaiting)
    {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            // A read may bring part of a line or more than one, so whole lines are taken from the
            // buffer first and the rest is kept for the next call.
            if (const std::size_t end = buffered.find('\n'); end != std::string::npos) {
                std::string line = buffered.substr(0, end);
                buffered.erase(0, end + 1);
                return line;
            }
            if (drainWhileWaiting)
                drain();
            pollfd p{out[0], POLLIN, 0};
            // Waits one millisecond at most, so the loop soon returns to draining.
            if (::poll(&p, 1, 1) > 0) {
                char chunk[4096];
                const ssize_t n = ::read(out[0], chunk, sizeof chunk);
                if (n > 0)
                    buffered.append(chunk, static_cast<std::size_t>(n));
            }
        }
        return "(no reply)";
    }

    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    std::string buffered;
    SlowListener listener;
    std::unique_ptr<McpService> service;
};

TEST_F(BusyToolTest, ABusyTrimNeverRunsARetryTrimsOnceAndAStartedCallIsAwaited)
{
    const std::int32_t clip = addClip(0, 0, 100);
    const std::string trim = R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"trim_clip","arguments":{"clip_id":)" +
                             std::to_string(clip) + R"(,"edge":"end","delta_frames":-10}}})" "\n";
    send(trim);
    EXPECT_EQ(reply(false), R"({"jsonrpc":"2.0","id":3,"error":{"code":-32603,"message":"Lirvo is busy"}})");
    drain();
    // A call wrongly left in the queue gets two chances to run, before and after a pause, and
    // would show as a length of 90.
    std::this_thread::sleep_for(50ms);
    drain();
    EXPECT_EQ(editor->sequence.findClip(clip)->dur, 100);

    send(trim);
    const pelorin::Var retried = pelorin::parseJsonOrNull(reply(true));
    EXPECT_EQ(retried.get("result").get("structuredContent").get("applied_delta").toInt(), -10);
    drain();
    // 100 less 10 once; had the first call run as well, this would be 80.
    EXPECT_EQ(editor->sequence.findClip(clip)->dur, 90);

    // Longer than the busy wait, but started within it: the client gets the result.
    listener.slow = true;
    send(trim);
    const pelorin::Var slow = pelorin::parseJsonOrNull(reply(true));
    EXPECT_EQ(slow.get("result").get("structuredContent").get("duration").toInt(), 80);
    EXPECT_EQ(editor->sequence.findClip(clip)->dur, 80);
    listener.slow = false;
}

} // namespace
} // namespace lirvo::test
