/*
 * Drives an HttpServer inside the test process with raw sockets, curl and Python scripts, and
 * checks its answers, its lifetime and its behaviour under load. Several tests take a baseline of
 * the process's threads and descriptors after start and compare against it as connections come and
 * go. A raw client lives in the same process, so its own socket is counted along with the server's
 * end of the connection. Limits and time-outs are fields set before start. What depends on a
 * connection thread winding down is polled with eventually, while what stop must have finished is
 * asserted directly.
 */
#include "pelorin/net/HttpProtocol.h"
#include "pelorin/net/tests/HttpTestSupport.h"

#include "testsupport/Process.h"
#include "testsupport/ScratchFolder.h"
#include "testsupport/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

namespace pelorin::testing {
namespace {

using lirvo::testing::python3;
using lirvo::testing::runProcess;

// Headers are a list that may hold duplicates, so order decides which value a lookup gives. The
// truncated "Content-Typ" guards against prefix matching. A header that is present but empty can't
// be told from a missing one through this call, as both give "".
TEST(HttpRecords, HeaderLookupIgnoresCaseAndTakesTheFirst)
{
    HttpServerRequest request;
    request.headers = {{"Content-Type", "a"}, {"X-Empty", ""}, {"content-type", "b"}};
    EXPECT_EQ(request.header("content-type"), "a");
    EXPECT_EQ(request.header("CONTENT-TYPE"), "a");
    EXPECT_EQ(request.header("Content-Typ"), "");
    EXPECT_EQ(request.header("X-Empty"), "");
    EXPECT_EQ(request.header("Missing"), "");
}

// The replacement changes only the value, so the spelling "Content-Type" given by the constructor
// survives a lower-case set. An empty content type adds no header at all, which is how a response
// without one is made.
TEST(HttpRecords, SetHeaderReplacesTheFirstMatchKeepingItsName)
{
    HttpServerResponse response(201, "body", "text/html");
    response.setHeader("content-type", "text/plain");
    response.setHeader("X-New", "1");
    const HttpHeaders expected {{"Content-Type", "text/plain"}, {"X-New", "1"}};
    EXPECT_EQ(response.headers, expected);
    EXPECT_EQ(response.status, 201);
    EXPECT_TRUE(HttpServerResponse(200, "", "").headers.empty());
}

TEST(HttpRecords, ReasonPhrases)
{
    // Codes without a phrase of their own fall back to one for their class: 299 gives "OK", 307
    // "Redirect", 418 "Client Error" and 599 "Server Error". 100 also gives "OK", so an interim
    // answer can't take its usual wording from this function.
    const std::vector<std::pair<int, std::string_view>> cases {
        {200, "OK"},           {204, "No Content"},     {100, "OK"},
        {299, "OK"},           {304, "Not Modified"},   {307, "Redirect"},
        {413, "Content Too Large"}, {418, "Client Error"}, {431, "Request Header Fields Too Large"},
        {503, "Service Unavailable"}, {599, "Server Error"}, {505, "HTTP Version Not Supported"},
    };
    for (const auto& [status, phrase] : cases)
        EXPECT_EQ(reasonPhrase(status), phrase) << status;
}

TEST(HttpRecords, TrimSpacesAndTabsOnly)
{
    EXPECT_EQ(trimSpacesAndTabs(" \t a b \t"), "a b");
    EXPECT_EQ(trimSpacesAndTabs(" \t "), "");
    // CR and LF must stay, so this can't be swapped for a general whitespace trim.
    EXPECT_EQ(trimSpacesAndTabs("\ra\n"), "\ra\n");
}

// Opens a fresh connection for each call and drops it on return, so a call also uses up a
// connection slot for a moment. An exchange that fails before its headers are complete gives an
// empty body, which the callers' comparisons then report.
std::string fetch(int port, const std::string& target, const std::string& host = "127.0.0.1")
{
    RawClient client(port, host);
    client.send("GET " + target + " HTTP/1.1\r\n\r\n");
    return client.readResponse().body;
}

TEST(HttpServerLife, PortZeroReportsTheBoundPortAndStopIsIdempotent)
{
    HttpServer server;
    EXPECT_EQ(server.getPort(), -1);
    // Stopping a server that was never started must be harmless, as must the second stop further
    // down.
    server.stop();
    ASSERT_TRUE(server.start(0, "127.0.0.1", testHandler));
    EXPECT_TRUE(server.isRunning());
    EXPECT_GT(server.getPort(), 0);
    EXPECT_LE(server.getPort(), 65535);
    EXPECT_EQ(fetch(server.getPort(), "/remote"), "127.0.0.1");
    server.stop();
    EXPECT_FALSE(server.isRunning());
    EXPECT_EQ(server.getPort(), -1);
    server.stop();
    // 70000 is above 65535, the highest TCP port, so start has to report failure rather than cut
    // the number down to 16 bits, where it would become 4464.
    EXPECT_FALSE(HttpServer().start(70000, "127.0.0.1", testHandler));
}

TEST(HttpServerLife, IPv6AndDualStack)
{
    HttpServer server;
    if (!server.start(0, "::1", testHandler))
        GTEST_SKIP() << "no ::1";
    EXPECT_EQ(fetch(server.getPort(), "/remote", "::1"), "::1");
    ASSERT_TRUE(server.start(0, "", testHandler));
    EXPECT_EQ(fetch(server.getPort(), "/remote", "::1"), "::1");
    EXPECT_EQ(fetch(server.getPort(), "/remote", "127.0.0.1"), "::ffff:127.0.0.1");
}

TEST(HttpServerLife, RestartClosesOldConnectionsAndAFailedRestartLeavesItStopped)
{
    HttpServer server;
    ASSERT_TRUE(server.start(0, "127.0.0.1", testHandler));
    // This connection has had its answer and sits idle in keep-alive, so only the restart can be
    // what closes it.
    RawClient old(server.getPort());
    old.send("GET / HTTP/1.1\r\n\r\n");
    ASSERT_EQ(old.readResponse().status, 200);
    ASSERT_TRUE(server.start(0, "127.0.0.1", testHandler));
    EXPECT_EQ(old.ending(10000), RawClient::Ending::closed);
    EXPECT_EQ(fetch(server.getPort(), "/x"), "GET|/x|/x||HTTP/1.1|");

    // Holds a port for the rest of the test so that the next start can't bind it. The server was
    // running until then, so the checks after it show that a failed start doesn't fall back to the
    // old listener.
    TcpSocket taken;
    ASSERT_TRUE(taken.listen(0, "127.0.0.1"));
    EXPECT_FALSE(server.start(taken.localPort(), "127.0.0.1", testHandler));
    EXPECT_FALSE(server.isRunning());
    EXPECT_EQ(server.getPort(), -1);
}

TEST(HttpServerLife, StopWithIdleConnectionsIsQuickAndLeavesNoSocket)
{
    // Declared outside the inner scope so that the client sockets outlive the server and can still
    // observe how it closed them.
    std::vector<std::unique_ptr<RawClient>> clients;
    {
        HttpServer server;
        ASSERT_TRUE(server.start(0, "127.0.0.1", testHandler));
        // Without the accept thread and the listening socket once stopped.
        const std::size_t threads = threadCount() - 1;
        const std::size_t descriptors = descriptorCount() - 1;
        for (int i = 0; i < 20; ++i) {
            clients.push_back(std::make_unique<RawClient>(server.getPort()));
            clients.back()->send("GET / HTTP/1.1\r\n\r\n");
            ASSERT_EQ(clients.back()->readResponse().status, 200);
        }
        // Well short of the idle connections' keep-alive wait, which a stop must not sit out.
        const auto start = Clock::now();
        server.stop();
        EXPECT_LT(elapsedMs(start), server.keepAliveTimeoutMs / 3);
        // Compared without polling: the connection threads must be gone by the time stop returns,
        // not some time later.
        EXPECT_EQ(threadCount(), threads);
        // The 20 client sockets are still open in this process, so they are added to the baseline.
        // One descriptor more would be a server end left behind.
        EXPECT_EQ(descriptorCount(), descriptors + clients.size());
    }
    for (auto& client : clients)
        EXPECT_EQ(client->ending(10000), RawClient::Ending::closed);
}

TEST(HttpServerLife, FinishedConnectionsAreReapedWithoutStop)
{
    HttpServer server;
    ASSERT_TRUE(server.start(0, "127.0.0.1", testHandler));
    const std::size_t threads = threadCount();
    const std::size_t descriptors = descriptorCount();
    {
        // The inner scope closes the client ends together. After it, the server has to notice this
        // and give back the threads and descriptors while it keeps running.
        std::vector<std::unique_ptr<RawClient>> clients;
        for (int i = 0; i < 10; ++i) {
            clients.push_back(std::make_unique<RawClient>(server.getPort()));
            clients.back()->send("GET / HTTP/1.1\r\n\r\n");
            ASSERT_EQ(clients.back()->readResponse().status, 200);
        }
        // Each open connection holds one thread, even while idle. This makes the return to the
        // baseline below meaningful, because the count did rise first.
        EXPECT_EQ(threadCount(), threads + 10);
    }
    EXPECT_TRUE(eventually([&] { return threadCount() == threads && descriptorCount() == descriptors; }, 20000));
}

TEST(HttpServerLife, StopLetsARunningHandlerAnswerWithClose)
{
    HttpServer server;
    ASSERT_TRUE(server.start(0, "127.0.0.1", testHandler));
    RawClient client(server.getPort());
    client.send("GET /sleep?400 HTTP/1.1\r\n\r\n");
    // Gives the request time to reach the handler. About 300 ms of its 400 ms sleep are then left,
    // and the check for at least 200 ms leaves room for scheduling delays while still showing that
    // stop waited.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto start = Clock::now();
    server.stop();
    EXPECT_GE(elapsedMs(start), 200);
    // Read only after stop has returned: the answer must already have been sent in full, and it
    // waits in the client's receive buffer.
    const RawResponse response = client.readResponse();
    EXPECT_EQ(response.body, "slept");
    EXPECT_NE(response.head.find("Connection: close\r\n"), std::string::npos);
}

TEST(HttpServerFaults, APeerThatStopsReadingIsGivenUpOnAfterTheStallLimit)
{
    HttpServer server;
    // Shortened so that the test needn't sit out the default limit. It has to be set before the
    // request is made, and here it is set before start.
    server.writeStallTimeoutMs = 300;
    ASSERT_TRUE(server.start(0, "127.0.0.1", testHandler));
    const std::size_t threads = threadCount();
    RawClient stalled(server.getPort());
    // Asks for 64 MiB (67108864 bytes), meant to be far more than the socket buffers on both sides
    // absorb, so the server's write blocks once they are full because this client never reads.
    stalled.send("GET /big?67108864 HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(eventually([&] { return threadCount() == threads + 1; }, 20000));
    const auto start = Clock::now();
    // The thread ends by itself while the peer still holds its end open.
    EXPECT_TRUE(eventually([&] { return threadCount() == threads; }, 20000));
    // The limit is 300 ms. The clock starts only once the thread has been seen, so the bound is
    // set lower, at 200 ms. An immediate drop of the connection would still fail it.
    EXPECT_GE(elapsedMs(start), 200);
}

TEST(HttpServerFaults, APeerThatStopsReadingDoesNotHoldStop)
{
    HttpServer server;
    ASSERT_TRUE(server.start(0, "127.0.0.1", testHandler));
    const std::size_t threads = threadCount();
    RawClient stalled(server.getPort());
    stalled.send("GET /big?67108864 HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(eventually([&] { return threadCount() == threads + 1; }, 20000));
    // The answer has begun, so the handler is done and the write is what waits.
    ASSERT_EQ(stalled.socket().waitUntilReady(true, 10000), 1);
    // Readable data shows that the write has begun. The pause lets the buffers fill, so that stop
    // meets a write that is really blocked.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Well short of the write's stall limit, which a stop must not sit out.
    const auto start = Clock::now();
    server.stop();
    EXPECT_LT(elapsedMs(start), server.writeStallTimeoutMs / 3);
}

TEST(HttpServerFaults, ConnectionsBeyondTheCapAreRefusedWithoutAThread)
{
    HttpServer server;
    server.maxConnections = 3;
    ASSERT_TRUE(server.start(0, "127.0.0.1", testHandler));
    const std::size_t threads = threadCount();
    // These connections stay open after their answers, and an idle keep-alive connection counts
    // towards the cap, so three of them use it up.
    std::vector<std::unique_ptr<RawClient>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<RawClient>(server.getPort()));
        held.back()->send("GET / HTTP/1.1\r\n\r\n");
        ASSERT_EQ(held.back()->readResponse().status, 200);
    }
    for (int i = 0; i < 3; ++i) {
        RawClient excess(server.getPort());
        excess.send("GET / HTTP/1.1\r\n\r\n");
        const RawResponse refused = excess.readResponse();
        // The server may close before the client's request is read, and the resulting reset can
        // discard the 503 on its way. A status of -1 is therefore accepted, but an answer that
        // does arrive must be the right one.
        if (refused.status != -1) {
            EXPECT_EQ(refused.status, 503);
            EXPECT_EQ(refused.body, "too many connections");
        }
        EXPECT_EQ(excess.ending(10000), RawClient::Ending::closed);
        // Still only the three held connections have threads, so a refusal doesn't cost one.
        EXPECT_EQ(threadCount(), threads + 3);
    }
    held.clear();
    // Slots become free only once the server has noticed the closed connections, so early tries
    // may still be refused. The whole fetch is repeated until the echo comes back.
    EXPECT_TRUE(eventually([&] { return fetch(server.getPort(), "/ok") == "GET|/ok|/ok||HTTP/1.1|"; }, 20000));
}

TEST(HttpServerFaults, OutOfDescriptorsTheAcceptLoopWaitsAndResumes)
{
    HttpServer server;
    ASSERT_TRUE(server.start(0, "127.0.0.1", testHandler));
    // The limit applies to the whole process, the test runner included, so it is saved here and
    // put back before any check on the outcome can leave the test.
    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    int highest = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        highest = std::max(highest, static_cast<int>(numberIn(entry.path().filename().string())));
    rlimit lowered = saved;
    // The soft limit is one above the highest descriptor number allowed. With 9 as the highest in
    // use, the limit is 17 and numbers up to 16 can be opened, which leaves only a few to fill.
    lowered.rlim_cur = static_cast<rlim_t>(highest + 8);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    // Every descriptor taken but one, which the client's socket takes: the accept then finds none.
    std::vector<int> fillers;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        fillers.push_back(fd);
    ::close(fillers.back());
    fillers.pop_back();
    auto client = std::make_unique<RawClient>(server.getPort());
    // The kernel completes the connection from the listen backlog before the server accepts it, so
    // connecting and sending can succeed while accept fails. The result is only stored, since an
    // assertion here would return with the limit still lowered and the fillers open.
    const bool connected = client->connected() && client->send("GET /x HTTP/1.1\r\n\r\n");

    rusage before {};
    ::getrusage(RUSAGE_SELF, &before);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    rusage after {};
    ::getrusage(RUSAGE_SELF, &after);
    // Adds user and system time in microseconds. Over the 500 ms pause a spinning loop would use
    // about 500000, while one that waits between tries stays well below the 100000 allowed.
    const auto cpuUs = [](const rusage& u) {
        return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000000L + u.ru_utime.tv_usec + u.ru_stime.tv_usec;
    };
    for (int fd : fillers)
        ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved);

    ASSERT_TRUE(connected);
    EXPECT_LT(cpuUs(after) - cpuUs(before), 100000) << "the accept loop spun";
    // The connection left waiting in the backlog must be served once descriptors are available
    // again, without the client having to reconnect.
    EXPECT_EQ(client->readResponse().body, "GET|/x|/x||HTTP/1.1|");
}

// -- against independent clients ------------------------------------------------------------------------

class HttpServerWithClients : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.start(0, "127.0.0.1", handler)); }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(server.getPort()) + path; }
    lirvo::testing::ProcessResult curl(std::vector<std::string> arguments)
    {
        // Put in front of the caller's arguments. "-sS" hides the progress display but keeps error
        // messages, and "--max-time" ends a transfer that hangs, so a server fault shows up as a
        // failed check instead of a stuck run.
        arguments.insert(arguments.begin(), {"curl", "-sS", "--max-time", "20"});
        return runProcess(arguments);
    }

    // The echo handler, with the body's SHA-256 from an independent tool.
    static HttpServerResponse handler(const HttpServerRequest& request)
    {
        if (request.path == "/sha256") {
            // The body goes to the tool's standard input. Its output is the digest followed by a
            // file name, so the first 64 characters are the hex form of the 256 bits.
            const auto result = runProcess({"sha256sum"}, request.body);
            return HttpServerResponse(200, result.out.substr(0, 64), "text/plain");
        }
        return testHandler(request);
    }

    HttpServer server;
};

TEST_F(HttpServerWithClients, CurlReusesTheConnectionAndCloseWithHttp10)
{
    if (!lirvo::testing::programAvailable("curl"))
        GTEST_SKIP() << "no curl";
    // "num_connects" is the number of new connections a transfer needed: 1 for the first and 0 for
    // the second means that the second reused the first one's.
    const auto twice = curl({"-o", "/dev/null", "-o", "/dev/null", "-w", "%{num_connects}\n", url("/a"), url("/b")});
    EXPECT_EQ(twice.out, "1\n0\n") << twice.err;
    // "-0" makes curl speak HTTP/1.0. The status line still says HTTP/1.1, but the server has to
    // announce that it closes.
    const auto old = curl({"-0", "-i", url("/a")});
    EXPECT_NE(old.out.find("HTTP/1.1 200 OK\r\n"), std::string::npos);
    EXPECT_NE(old.out.find("Connection: close\r\n"), std::string::npos) << old.out;
}

TEST_F(HttpServerWithClients, CurlUploads)
{
    if (!lirvo::testing::programAvailable("curl"))
        GTEST_SKIP() << "no curl";
    lirvo::testing::ScratchFolder folder;
    std::string mib(1 << 20, '\0');
    // Fills the file with bytes that depend on their position, so a piece lost, repeated or
    // swapped while the chunks are put together changes the digest. A file of equal bytes would
    // hide a swap.
    for (std::size_t i = 0; i < mib.size(); ++i)
        mib[i] = static_cast<char>((i * 2654435761u) >> 13);
    const std::string one = folder.write("one", mib).getPath();
    const std::string expected = runProcess({"sha256sum", one}).out.substr(0, 64);

    // With this header curl sends the file in chunks and without a Content-Length. The digest
    // matches only if the chunk framing was taken out again.
    const auto chunked = curl({"-H", "Transfer-Encoding: chunked", "--data-binary", "@" + one, url("/sha256")});
    EXPECT_EQ(chunked.out, expected) << chunked.err;

    // curl asks "Expect: 100-continue" for bodies this large; told to wait a minute for the interim answer,
    // it would run into its overall limit if the server never gave one.
    const std::string three = folder.write("three", mib + mib + mib).getPath();
    const auto continued = curl({"--expect100-timeout", "60", "--data-binary", "@" + three, "-o", "/dev/null", "-w",
                                 "%{http_code} %{time_total}", url("/sha256")});
    // The output looks like "200 0.153": the first four characters are the status and a space, and
    // the rest is the time in seconds.
    EXPECT_EQ(continued.out.substr(0, 4), "200 ") << continued.err;
    EXPECT_LT(std::stod(continued.out.substr(4)), 10.0) << "waited for the interim answer";

    const std::string big(70 * 1024 * 1024 + 1, 'b');
    const std::string seventy = folder.write("seventy", big).getPath();
    // The first form makes curl hold the body back until the server reacts, and the empty one
    // removes the header so that the body starts at once. In the second case the 413 must still
    // reach a client that is busy sending.
    for (const char* expect : {"Expect: 100-continue", "Expect:"}) {
        const auto tooLarge = curl({"-H", std::string(expect), "--data-binary", "@" + seventy, "-w", "\n%{http_code}", url("/body")});
        EXPECT_EQ(tooLarge.out, "request body too large\n413") << expect << ": " << tooLarge.err;
    }

    const auto header = curl({"-H", "X-Big: " + std::string(70 * 1024, 'h'), "-w", "\n%{http_code}", url("/")});
    EXPECT_EQ(header.out, "request header too large\n431") << header.err;
}

TEST_F(HttpServerWithClients, PythonHttpClientOnOneConnection)
{
    // The script path is relative, so the tests have to run from the folder that contains
    // "tests/scripts".
    const auto result = runProcess({python3(), "tests/scripts/http_client_check.py", std::to_string(server.getPort())});
    EXPECT_EQ(result.out, "ok\n") << result.err;
}

TEST_F(HttpServerWithClients, ResetsDuringLargeAnswersDoNotRaiseSigpipe)
{
    const std::size_t threads = threadCount();
    // The server runs in this process, so an unhandled SIGPIPE from writing to a reset connection
    // would end the whole test run, not just fail one check.
    const auto result = runProcess({python3(), "tests/scripts/abuse.py", std::to_string(server.getPort()), "reset", "200"});
    EXPECT_EQ(result.out, "done\n") << result.err;
    // Every connection ends (slowly under the sanitizers, which make each 8 MiB answer dear).
    EXPECT_TRUE(eventually([&] { return threadCount() == threads; }, 20000));
    EXPECT_EQ(fetch(server.getPort(), "/alive"), "GET|/alive|/alive||HTTP/1.1|");
}

// A well-behaved client asking every 50 ms on its own connection while `during` runs.
struct GoodClient {
    explicit GoodClient(int port) : worker([this, port] { run(port); }) {}
    ~GoodClient() { finish(); }
    // Can be called twice, as the destructor calls it again. It must come before reading wrong or
    // latenciesMs: those are plain members written by the worker, and the join is what makes them
    // readable here.
    void finish()
    {
        stop = true;
        if (worker.joinable())
            worker.join();
    }
    void run(int port)
    {
        auto client = std::make_unique<RawClient>(port);
        for (int i = 0; !stop; ++i) {
            // The running number makes each target different, so an answer that belongs to another
            // request is counted as wrong.
            const std::string target = "/good" + std::to_string(i);
            const auto start = Clock::now();
            if (!client->send("GET " + target + " HTTP/1.1\r\n\r\n")) {
                // A failed send means the server dropped this client, which counts as an error. A
                // new connection is made so that the loop goes on measuring.
                ++wrong;
                client = std::make_unique<RawClient>(port);
                continue;
            }
            const RawResponse response = client->readResponse();
            latenciesMs.push_back(elapsedMs(start));
            if (response.body != "GET|" + target + "|" + target + "||HTTP/1.1|")
                ++wrong;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    int p99()
    {
        std::sort(latenciesMs.begin(), latenciesMs.end());
        // Sorted ascending, 200 samples give index 198, so two values lie at or above the result.
        // With fewer than 100 samples this is the largest one.
        return latenciesMs.empty() ? 0 : latenciesMs[latenciesMs.size() * 99 / 100];
    }
    std::atomic<bool> stop {false};
    int wrong = 0;
    std::vector<int> latenciesMs;
    // Last on purpose: members are initialised in the order of declaration, and the thread uses
    // the ones above as soon as it starts.
    std::thread worker;
};

// Bytes the allocator has handed out and not got back.
std::size_t allocatedBytes()
{
    const struct mallinfo2 info = ::mallinfo2();
    // Large blocks are mapped separately and counted in hblkhd, not in uordblks, so both are
    // needed to see big request bodies and answers.
    return info.uordblks + info.hblkhd;
}

TEST(HttpServerRobustness, AbusiveClientsDoNotHurtAGoodOne)
{
    HttpServer server;
    // Both time-outs are cut down so that connections that never finish a request are dropped
    // within seconds and the baseline can be reached again.
    server.partialRequestTimeoutMs = 1000;
    server.headerTimeoutMs = 2000;
    ASSERT_TRUE(server.start(0, "127.0.0.1", testHandler));
    const std::size_t threads = threadCount();
    const std::size_t descriptors = descriptorCount();
    GoodClient good(server.getPort());
    // Back to where it was, but for the good client's thread and connection.
    const auto backToBaseline = [&] {
        // Two more threads are the good client's worker and the server's thread for it. Two more
        // descriptors are the two ends of its connection.
        return eventually([&] { return threadCount() == threads + 2 && descriptorCount() == descriptors + 2; }, 20000);
    };
    // Two rounds: the first fills the allocator's per-thread pools, the second must not need more.
    const std::size_t allocated = allocatedBytes();
    std::size_t abusive = 0;
    for (int round = 0; round < 2; ++round) {
        const auto result = runProcess({python3(), "tests/scripts/abuse.py", std::to_string(server.getPort()), "robust", "12"});
        EXPECT_EQ(result.out.rfind("connections ", 0), 0u) << result.out << result.err;
        // Skips the 12 characters of "connections " and reads the number after them. The min keeps
        // substr from throwing when the script printed less than that.
        abusive += numberIn(std::string_view(result.out).substr(std::min<std::size_t>(12, result.out.size())));
        EXPECT_TRUE(backToBaseline()) << threadCount() << " threads, " << descriptorCount() << " descriptors";
    }
    good.finish();
    EXPECT_GT(abusive, 1000u);
    EXPECT_EQ(good.wrong, 0);
    // With a 50 ms pause after each answer, more than 200 samples take over 10 seconds, which
    // shows that the client was active for a good part of the abuse.
    EXPECT_GT(good.latenciesMs.size(), 200u);
    // A good client held up behind an abusive one would wait out a request time-out.
    EXPECT_LT(good.p99(), server.partialRequestTimeoutMs / 2);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Without the sanitizers, which hold freed memory back: what is in use is back where it was. Resident
    // size is not compared: the allocator keeps the top of each connection thread's pool, as large as the
    // largest answer that thread made.
    EXPECT_LT(allocatedBytes(), allocated + (4 << 20));
#else
    (void)allocated;
#endif
}

TEST(HttpServerRobustness, AFloodAboveTheCapIsRefusedAndServiceReturns)
{
    HttpServer server;
    server.maxConnections = 64;
    ASSERT_TRUE(server.start(0, "127.0.0.1", testHandler));
    // Taken before the watcher starts, so the limit further down adds one for it, and the final
    // comparison holds only after it has been joined.
    const std::size_t threads = threadCount();
    std::atomic<bool> flooding {true};
    // A plain variable is enough because it is read only after the join.
    std::size_t mostThreads = 0;
    std::thread watcher([&] {
        while (flooding) {
            mostThreads = std::max(mostThreads, threadCount());
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const auto result = runProcess({python3(), "tests/scripts/abuse.py", std::to_string(server.getPort()), "flood", "600"});
    flooding = false;
    watcher.join();
    int served = 0, refused = 0, closed = 0;
    // All three numbers have to be parsed. For "200 64 503 500 closed 36" they are 64, 500 and 36,
    // which add up to the 600 connections asked for.
    ASSERT_EQ(std::sscanf(result.out.c_str(), "200 %d 503 %d closed %d", &served, &refused, &closed), 3) << result.err;
    EXPECT_EQ(served + refused + closed, 600);
    EXPECT_GE(served, 64);
    EXPECT_GT(refused + closed, 0);
    EXPECT_LE(mostThreads, threads + 1 + 64 + 2); // the watcher, the cap, a little slack
    EXPECT_TRUE(eventually([&] { return threadCount() == threads; }, 20000));
    EXPECT_EQ(fetch(server.getPort(), "/after"), "GET|/after|/after||HTTP/1.1|");
}

} // namespace
} // namespace pelorin::testing
