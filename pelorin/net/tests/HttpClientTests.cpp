/*
 * Checks sendHttpRequest and HttpExchange against far ends on the loopback address.
 * HttpClientAgainstServer runs an HttpServer that records each request before answering it, so a
 * test can compare what it sent with what arrived. RawServer plays exact bytes over one connection
 * for framing, reuse and time-outs, and listening sockets that never accept stand for a silent
 * peer. HttpClientTls makes its certificates with openssl and talks to a Python TLS server.
 * Transport errors are compared as text, "request failed (N)", where N is libcurl's result code.
 */
#include "pelorin/net/HttpClient.h"
#include "pelorin/net/HttpProtocol.h"
#include "pelorin/net/tests/HttpTestSupport.h"
#include "pelorin/platform/net/CurlTransfer.h"

#include "testsupport/Process.h"
#include "testsupport/ScratchFolder.h"
#include "testsupport/TestPaths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pelorin::testing {
namespace {

// The time-out of 5 seconds bounds a wait in which nothing arrives; tests about time-outs set
// their own.
HttpRequest requestFor(const std::string& url, const std::string& method = "GET")
{
    HttpRequest request;
    request.url = Url::parse(url);
    request.method = method;
    request.timeoutMs = 5000;
    return request;
}

// Separates three kinds of failure: a URL without scheme or host, or with a bad port; a request
// that cannot be set up; and a connection that was refused.
TEST(HttpClientFailures, RefusedBeforeOrWithoutTheNetwork)
{
    // Listening and closing again yields a port on which nothing listens, so connecting to it is
    // refused at once.
    TcpSocket free;
    ASSERT_TRUE(free.listen(0, "127.0.0.1"));
    const std::string closedPort = std::to_string(free.localPort());
    free.close();

    HttpRequest injected = requestFor("http://127.0.0.1:" + closedPort + "/");
    // A line break in a value would start a header of its own on the wire. The request goes to the
    // closed port, so if it got as far as connecting the error would be 7 instead of the expected
    // refusal.
    injected.headers = {{"X-A", "1\r\nX-Injected: 2"}};
    HttpRequest injectedName = requestFor("http://127.0.0.1:" + closedPort + "/");
    injectedName.headers = {{"X-A\nB", "1"}};
    // Wrapped to 16 bits, 70000 would become 4464 and 65616 would become 80, both valid ports. The
    // expected error shows that neither is tried.
    const std::vector<std::pair<HttpRequest, std::string>> cases {
        {requestFor("/no/scheme"), "malformed URL"},
        {requestFor("http:///path"), "malformed URL"},
        // A port past 65535 is no port: never wrapped around into one that is.
        {requestFor("http://127.0.0.1:70000/"), "malformed URL"},
        {requestFor("http://127.0.0.1:" + std::to_string(65536 + 80) + "/"), "malformed URL"},
        {requestFor("gopher://127.0.0.1/"), "cannot open request"},
        {requestFor("http://bad host/"), "cannot open request"},
        {injected, "cannot open request"},
        {injectedName, "cannot open request"},
        {requestFor("http://127.0.0.1:" + closedPort + "/"), "request failed (7)"},
    };
    // Taken by value, because the list is const and the time-out is changed for each case.
    for (auto [request, error] : cases) {
        // Each fails at once: a minute's time-out tells that from a wait that ran out.
        request.timeoutMs = 60000;
        const auto start = Clock::now();
        const HttpResponse response = sendHttpRequest(request);
        EXPECT_EQ(response.error, error) << request.url.host << request.url.path;
        EXPECT_EQ(response.status, 0);
        // Only a connection that nothing took tells the caller the request reached nobody.
        EXPECT_EQ(response.refused, error == "request failed (7)") << error;
        EXPECT_LT(elapsedMs(start), 20000);
    }
}

// Our own server as the far end, keeping every request it saw.
class HttpClientAgainstServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.start(0, "127.0.0.1", [this](const HttpServerRequest& request) {
            {
                std::lock_guard lock(mutex);
                // Recorded before the answer is returned, so once sendHttpRequest has its
                // response, last() finds that request. The lock is needed because the handler runs
                // outside the test's thread, and it covers the recording alone, so answers are not
                // built one at a time.
                seen.push_back(request);
            }
            if (request.path == "/random")
                return HttpServerResponse(200, randomBytes(numberIn(request.query)), "application/octet-stream");
            if (request.path == "/missing")
                return HttpServerResponse(404, "not here", "text/plain");
            if (request.path == "/redirect" || request.path == "/loop") {
                // "/redirect?302 <location>", the query being one parameter name
                const auto parameters = Url::parse("http://h/?" + request.query).query;
                // "/loop" carries no parameter to read, so its order is fixed and points back at
                // itself. For "/redirect" the query arrives encoded; parsing it behind a dummy
                // host decodes it, and without a "=" the whole text is the first parameter's name.
                const std::string order = request.path == "/loop" ? "302 /loop" : parameters.at(0).first;
                HttpServerResponse response(static_cast<int>(numberIn(order)), "", "");
                // Skips the three digits and the blank: "302 /same" gives "/same".
                response.setHeader("Location", order.substr(4));
                return response;
            }
            return testHandler(request);
        }));
    }
    // The text is appended as it stands; any encoding comes from Url when the request is built.
    std::string url(const std::string& pathAndQuery) const
    {
        return "http://127.0.0.1:" + std::to_string(server.getPort()) + pathAndQuery;
    }
    // Returns a copy made under the lock, so the caller may look at it while the server goes on
    // recording. At least one request must have been seen.
    HttpServerRequest last()
    {
        std::lock_guard lock(mutex);
        return seen.back();
    }
    // The start value is fixed, so the same size gives the same bytes: the handler and the test
    // each make their own copy and compare. The unsigned arithmetic wraps by definition, and the
    // top byte of each step is used.
    static std::string randomBytes(std::size_t size)
    {
        std::string bytes(size, '\0');
        std::uint32_t state = 19;
        for (char& byte : bytes) {
            state = state * 1664525u + 1013904223u;
            byte = static_cast<char>(state >> 24);
        }
        return bytes;
    }

    std::mutex mutex;
    std::vector<HttpServerRequest> seen;
    HttpServer server; // last, so it stops before what its handler writes to goes away
};

TEST_F(HttpClientAgainstServer, OnlyTheCallersRequestGoesOnTheWire)
{
    HttpResponse response = sendHttpRequest(requestFor(url("/plain")));
    EXPECT_EQ(response.error, "");
    EXPECT_EQ(response.status, 200);
    // The whole list is compared, order included, so a header added by libcurl itself, such as its
    // usual Accept, would fail the test.
    const HttpHeaders bare {{"Host", "127.0.0.1:" + std::to_string(server.getPort())}, {"User-Agent", "Pelorin/1.0"}};
    EXPECT_EQ(last().headers, bare);
    EXPECT_EQ(last().method, "GET");

    // The "+" in the query is decoded to a space and sent again as "%20", while the path goes from
    // "/a%20b" to "/a b" and back. That is why the target below differs from the text written
    // here.
    HttpRequest post = requestFor(url("/a%20b?q=1+2"), "POST");
    // Names that differ only in case, an order that is not alphabetical and an empty value: each
    // must arrive as given. libcurl drops a header line with nothing after the colon unless it is
    // written in a special form, so X-Empty is worth its own entry.
    post.headers = {{"X-B", "2"}, {"X-A", "1"}, {"X-Empty", ""}, {"x-b", "3"}};
    post.body = randomBytes(2 << 20);
    response = sendHttpRequest(post);
    // The echo reads method, target, decoded path, raw query, version and body, separated by bars.
    EXPECT_EQ(response.body, "POST|/a%20b?q=1%202|/a b|q=1%202|HTTP/1.1|" + post.body);
    // The length comes last, after the caller's headers. A body of 2 MiB is large enough for
    // libcurl to add "Expect: 100-continue" by itself, and a POST would get a form Content-Type;
    // neither may show up here.
    const HttpHeaders sent {{"Host", bare[0].second}, {"User-Agent", "Pelorin/1.0"}, {"X-B", "2"}, {"X-A", "1"},
                            {"X-Empty", ""}, {"x-b", "3"}, {"Content-Length", std::to_string(post.body.size())}};
    EXPECT_EQ(last().headers, sent);

    for (const std::string method : {"PUT", "DELETE", "PATCH"}) {
        HttpRequest other = requestFor(url("/m"), method);
        // DELETE is sent without a body, the others with one byte.
        other.body = method == "DELETE" ? "" : "x";
        EXPECT_EQ(sendHttpRequest(other).body, method + "|/m|/m||HTTP/1.1|" + other.body);
    }
}

TEST_F(HttpClientAgainstServer, BodiesStatusesAndHead)
{
    const HttpResponse big = sendHttpRequest(requestFor(url("/random?5242880")));
    EXPECT_EQ(big.error, "");
    // Compared inside EXPECT_TRUE, so a mismatch does not print two strings of 5 MiB.
    EXPECT_TRUE(big.body == randomBytes(5 << 20));
    // Two spellings of the case, neither of them the usual one, show that header() ignores case.
    EXPECT_EQ(big.header("content-length"), "5242880");
    EXPECT_EQ(big.header("CONTENT-TYPE"), "application/octet-stream");

    const HttpResponse missing = sendHttpRequest(requestFor(url("/missing")));
    // A status such as 404 or 500 is an answer like any other: `error` stays empty and the body is
    // kept.
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "not here");
    EXPECT_EQ(missing.error, "");
    const HttpResponse empty = sendHttpRequest(requestFor(url("/status?500")));
    EXPECT_EQ(empty.status, 500);
    EXPECT_EQ(empty.body, "");
    EXPECT_EQ(empty.error, "");

    // A HEAD answer that waited for its announced body would end on the silence's time-out, with an error.
    const HttpResponse head = sendHttpRequest(requestFor(url("/random?1000"), "HEAD"));
    EXPECT_EQ(head.error, "") << "HEAD waited for a body";
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.body, "");
    // The announced length is still reported although no body follows it.
    EXPECT_EQ(head.header("Content-Length"), "1000");
}

TEST_F(HttpClientAgainstServer, Redirects)
{
    const std::string target = url("/landed");
    HttpRequest noFollow = requestFor(url("/redirect?302 " + target));
    // Without following, the redirect itself is the response, its Location header left for the
    // caller.
    noFollow.followRedirects = false;
    const HttpResponse as = sendHttpRequest(noFollow);
    EXPECT_EQ(as.status, 302);
    EXPECT_EQ(as.header("Location"), target);

    // After a 303 the request becomes a GET and loses its body; after a 307 the method and the
    // body are both sent again. The echoed lines show which happened.
    HttpRequest post = requestFor(url("/redirect?303 " + target), "POST");
    post.body = "data";
    EXPECT_EQ(sendHttpRequest(post).body, "GET|/landed|/landed||HTTP/1.1|");
    post.url = Url::parse(url("/redirect?307 " + target));
    EXPECT_EQ(sendHttpRequest(post).body, "POST|/landed|/landed||HTTP/1.1|data");

    // The number of hops is limited: libcurl gives up with code 47, too many redirects, and the
    // status of the last answer remains readable.
    const HttpResponse loop = sendHttpRequest(requestFor(url("/loop")));
    EXPECT_EQ(loop.error, "request failed (47)");
    EXPECT_EQ(loop.status, 302);
}

TEST_F(HttpClientAgainstServer, KeysStayWithTheirOrigin)
{
    HttpServer other;
    std::mutex otherMutex;
    HttpHeaders otherSaw;
    ASSERT_TRUE(other.start(0, "127.0.0.1", [&](const HttpServerRequest& request) {
        std::lock_guard lock(otherMutex);
        otherSaw = request.headers;
        return HttpServerResponse(200, "other", "text/plain");
    }));
    const HttpHeaders keys {{"x-api-key", "k1"}, {"Authorization", "Bearer k2"}, {"x-goog-api-key", "k3"}};
    // Another host name and another port, though the same machine, so it counts as a different
    // origin.
    const std::string elsewhere = "http://localhost:" + std::to_string(other.getPort()) + "/land";
    HttpRequest request = requestFor(url("/redirect?302 " + elsewhere));
    request.headers = keys;
    // The body proves that the redirect was followed; without that, an empty list of headers would
    // pass the loop below.
    EXPECT_EQ(sendHttpRequest(request).body, "other");
    // libcurl holds back only Authorization and Cookie headers when the host changes, so the two
    // other key headers test the client's own care.
    for (const auto& [name, value] : otherSaw)
        EXPECT_TRUE(name == "Host" || name == "User-Agent") << name << " reached another origin";

    // A relative Location stays on the same origin, where the keys are still needed and must
    // arrive with their values.
    request.url = Url::parse(url("/redirect?302 /same"));
    EXPECT_EQ(sendHttpRequest(request).body, "GET|/same|/same||HTTP/1.1|");
    for (const auto& key : keys)
        EXPECT_EQ(last().header(key.first), key.second);
}

TEST_F(HttpClientAgainstServer, ProgressAndCancel)
{
    std::vector<std::pair<std::int64_t, std::int64_t>> calls;
    HttpRequest request = requestFor(url("/random?3000000"));
    request.progress = [&](std::int64_t received, std::int64_t total) {
        calls.emplace_back(received, total);
        return true;
    };
    EXPECT_EQ(sendHttpRequest(request).error, "");
    ASSERT_FALSE(calls.empty());
    // The last report covers the whole body, with the total known from Content-Length.
    EXPECT_EQ(calls.back(), std::make_pair(std::int64_t {3000000}, std::int64_t {3000000}));

    int called = 0;
    // Counts the call and then returns false, which asks for the transfer to stop. The single call
    // shows that progress is not reported again after that.
    request.progress = [&](std::int64_t, std::int64_t) { return ++called, false; };
    const HttpResponse cancelled = sendHttpRequest(request);
    EXPECT_EQ(cancelled.error, "cancelled");
    EXPECT_EQ(called, 1);
    // The headers had come before the first report, so the status is kept together with the part
    // of the body received by then.
    EXPECT_EQ(cancelled.status, 200);
    EXPECT_GT(cancelled.body.size(), 0u);
    EXPECT_LT(cancelled.body.size(), 3000000u);
}

// 32 threads with 20 requests each make 640. Each path names its thread and its turn, so an answer
// delivered to the wrong request would not match.
TEST_F(HttpClientAgainstServer, ManyThreadsAtOnce)
{
    std::vector<std::thread> threads;
    // Counted atomically and checked after the joins, because the threads all write to it.
    std::atomic<int> wrong {0};
    for (int t = 0; t < 32; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                const std::string path = "/t" + std::to_string(t) + "-" + std::to_string(i);
                if (sendHttpRequest(requestFor(url(path))).body != "GET|" + path + "|" + path + "||HTTP/1.1|")
                    ++wrong;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
}

// An exchange over an open connection is on the wire before anyone waits for it; two begun on one thread
// get their own answers in either order; one dropped half-read leaves the next request whole.
TEST_F(HttpClientAgainstServer, ExchangesBegunNowAndWaitedForLater)
{
    const auto post = [this](const std::string& body) {
        HttpRequest request = requestFor(url("/body"), "POST");
        request.body = body;
        return request;
    };
    // Takes the lock, since the server may be recording while the test polls.
    const auto seenCount = [this] {
        std::lock_guard lock(mutex);
        return seen.size();
    };
    // Opens this thread's connection and is the first request seen. The counts further down follow
    // from it: `first` is number 2, `second` number 3 and the dropped one number 4.
    ASSERT_EQ(sendHttpRequest(requestFor(url("/"))).error, "");
    HttpExchange first(post("one"));
    EXPECT_TRUE(eventually([&] { return seenCount() == 2; }, 2000)) << "sent only when waited for";
    HttpExchange second(post("two"));
    // Waited for in the opposite order to the one they were begun in. Error and body are joined,
    // so one comparison shows both that nothing failed and that the answer is the right one.
    const HttpResponse two = second.wait();
    const HttpResponse one = first.wait();
    EXPECT_EQ(two.error + two.body, "two");
    EXPECT_EQ(one.error + one.body, "one");
    // An answer can be fetched once; a second wait reports an error instead of blocking or
    // repeating the response.
    EXPECT_EQ(first.wait().error, "already waited for");

    {
        // Leaves its scope without a wait, once the server has seen the request, so its 3000000
        // bytes are still wholly or partly unread. The next request must not get any of them as
        // its answer.
        HttpExchange dropped(requestFor(url("/random?3000000")));
        ASSERT_TRUE(eventually([&] { return seenCount() == 4; }, 2000));
    }
    const HttpResponse after = sendHttpRequest(post("after"));
    EXPECT_EQ(after.error + after.body, "after");
    // Wraps a response that already exists, so code that expects an exchange can be given a
    // failure without any network.
    EXPECT_EQ(HttpExchange::answered(responseOf(0, "", "refused")).wait().error, "refused");
}

TEST_F(HttpClientAgainstServer, LoopbackNeverGoesThroughTheProxy)
{
    std::mutex proxyMutex;
    std::vector<std::string> proxied;
    HttpServer proxy;
    ASSERT_TRUE(proxy.start(0, "127.0.0.1", [&](const HttpServerRequest& request) {
        std::lock_guard lock(proxyMutex);
        proxied.push_back(request.target);
        return HttpServerResponse(200, "via proxy", "text/plain");
    }));
    // libcurl reads http_proxy from the environment, which belongs to the whole process, so it is
    // set for these requests and removed afterwards. The no_proxy variables are cleared because a
    // value from outside could exempt a host and hide the result.
    const std::string proxyUrl = "http://127.0.0.1:" + std::to_string(proxy.getPort());
    ::setenv("http_proxy", proxyUrl.c_str(), 1);
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
    // The name need not resolve: with a proxy in use, the client hands over the whole URL and the
    // proxy would look it up.
    EXPECT_EQ(sendHttpRequest(requestFor("http://api.example.test/v1?k=1")).body, "via proxy");
    // The loopback is tried both as an address and as "localhost". The echo shows that the server
    // was reached, and the list below that the proxy saw neither request.
    EXPECT_EQ(sendHttpRequest(requestFor(url("/direct"))).body, "GET|/direct|/direct||HTTP/1.1|");
    EXPECT_EQ(sendHttpRequest(requestFor("http://localhost:" + std::to_string(server.getPort()) + "/named")).body,
              "GET|/named|/named||HTTP/1.1|");
    ::unsetenv("http_proxy");
    const std::vector<std::string> expected {"http://api.example.test/v1?k=1"}; // in absolute form
    EXPECT_EQ(proxied, expected);
}

// A server whose bytes are exact: it accepts one connection, reads the request and plays `script`.
class RawServer {
public:
    using Script = std::function<void(TcpSocket&)>;
    explicit RawServer(Script script)
    {
        // Listening begins before the thread does, so url() has its port at once and a client may
        // connect before accept() is reached.
        listener_.listen(0, "127.0.0.1");
        worker_ = std::thread([this, script] {
            // The limit lets the thread end when no client comes, so the join in the destructor
            // cannot wait for ever.
            auto connection = listener_.accept(5000);
            if (!connection)
                return;
            char request[4096];
            connection->waitUntilReady(true, 2000);
            // Reads once and ignores the content: the requests in these tests are small and only
            // need to be taken off the connection before the script answers.
            connection->read(request, sizeof request, false);
            script(*connection);
            // Wait for the client to finish before closing, so a reset never hides what was sent.
            connection->waitUntilReady(true, 5000);
        });
    }
    // Waits for the script to end. A thread still joinable at its destruction would terminate the
    // program, and the thread uses listener_ until then.
    ~RawServer() { worker_.join(); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(listener_.localPort()) + "/"; }

private:
    TcpSocket listener_;
    std::thread worker_;
};

void sendText(TcpSocket& socket, const std::string& text) { socket.write(text.data(), static_cast<int>(text.size())); }

TEST(HttpClientRaw, HeaderSpacingAndChunkedBodies)
{
    RawServer server([](TcpSocket& s) {
        // Two chunks of 3 and 2 bytes make "abcde", and the chunk of length 0 ends the body. The
        // headers have no blank, and then two blanks, after the colon.
        sendText(s, "HTTP/1.1 200 OK\r\nA:x\r\nB:  y\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n");
    });
    std::vector<std::int64_t> totals;
    HttpRequest request = requestFor(server.url());
    request.progress = [&](std::int64_t, std::int64_t total) { return totals.push_back(total), true; };
    const HttpResponse response = sendHttpRequest(request);
    EXPECT_EQ(response.error, "");
    EXPECT_EQ(response.header("A"), "x");
    // One blank after the colon is removed as the separator; the second belongs to the value.
    EXPECT_EQ(response.header("B"), " y");
    EXPECT_EQ(response.body, "abcde");
    ASSERT_FALSE(totals.empty());
    // A chunked answer announces no length, so the total is reported as -1.
    EXPECT_EQ(totals.back(), -1);
}

// Requests from one thread to one origin go over the connection already open (the pages of a list, the
// turns of a tool loop): this server accepts a single connection and answers twice on it.
TEST(HttpClientRaw, TheNextRequestGoesOverTheOpenConnection)
{
    // The first request has been read before the script starts, so it answers at once and then
    // reads the second itself. A client that opened another connection would find nobody accepting
    // it and run into the time-out of 3 seconds.
    RawServer server([](TcpSocket& s) {
        sendText(s, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfirst");
        char request[4096];
        if (s.waitUntilReady(true, 3000) > 0)
            s.read(request, sizeof request, false);
        sendText(s, "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsecond");
    });
    HttpRequest request = requestFor(server.url());
    request.timeoutMs = 3000;
    EXPECT_EQ(sendHttpRequest(request).body, "first");
    const HttpResponse again = sendHttpRequest(request);
    EXPECT_EQ(again.error, "");
    EXPECT_EQ(again.body, "second");
}

TEST(HttpClientRaw, AnAnswerCutShortIsAnError)
{
    // One body stops after 10 of its 100 announced bytes, the other lacks the final chunk of
    // length 0. In both the end of the connection is not the end of the body.
    const std::vector<std::pair<std::string, std::string>> cases {
        {"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789", "0123456789"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n", "abcd"},
    };
    for (const auto& [bytes, partial] : cases) {
        RawServer server([&bytes](TcpSocket& s) {
            sendText(s, bytes);
            s.close();
        });
        const HttpResponse response = sendHttpRequest(requestFor(server.url()));
        // Code 18 is libcurl's partial file. The status and the bytes that did arrive stay
        // available beside the error.
        EXPECT_EQ(response.error, "request failed (18)") << bytes;
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(response.body, partial);
    }
}

TEST(HttpClientRaw, TimeOutsCountSilenceNotTheWhole)
{
    // The system completes the connection for a listening socket even if accept() is never called,
    // so the client connects and then waits for an answer that does not come.
    TcpSocket silent;
    ASSERT_TRUE(silent.listen(0, "127.0.0.1")); // never accepts: the connection waits in its backlog
    HttpRequest request = requestFor("http://127.0.0.1:" + std::to_string(silent.localPort()) + "/");
    request.timeoutMs = 1000;
    auto start = Clock::now();
    const HttpResponse timedOut = sendHttpRequest(request);
    EXPECT_EQ(timedOut.error, "request failed (28)");
    EXPECT_FALSE(timedOut.refused) << "the request may have been taken";
    // The lower bound leaves 100 ms for coarse timers; the upper one is wide, for a busy machine.
    EXPECT_GE(elapsedMs(start), 900);
    EXPECT_LE(elapsedMs(start), 20000);

    // Ten silences well within the time-out, which the whole answer outlasts.
    request.timeoutMs = 2000;
    // Ten pauses of 300 ms make 3000 ms in all, more than the time-out of 2000 ms, yet no single
    // silence comes near it. A limit on the whole transfer would fail here.
    RawServer trickle([](TcpSocket& s) {
        sendText(s, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n");
        for (int i = 0; i < 10; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            sendText(s, std::string(1, static_cast<char>('0' + i)));
        }
    });
    request.url = Url::parse(trickle.url());
    start = Clock::now();
    const HttpResponse slow = sendHttpRequest(request);
    EXPECT_EQ(slow.error, "");
    EXPECT_EQ(slow.body, "0123456789");
    EXPECT_GE(elapsedMs(start), 2900);
}

// A flag set while the client still waits (to connect, or for the headers) ends the exchange soon after.
TEST(HttpClientRaw, AnAbortFlagEndsEveryWait)
{
    TcpSocket silent;
    ASSERT_TRUE(silent.listen(0, "127.0.0.1")); // never accepts
    // Takes the request and then sends nothing for up to 3 seconds, or until the client closes.
    RawServer noHeaders([](TcpSocket& s) { s.waitUntilReady(true, 3000); });
    for (const std::string& url : {"http://127.0.0.1:" + std::to_string(silent.localPort()) + "/", noHeaders.url()}) {
        std::atomic<bool> abort {false};
        HttpRequest request = requestFor(url);
        request.timeoutMs = 20000;
        // The request holds only a pointer, so the flag has to outlive the call. That is also why
        // `stopper` is joined before the flag goes out of scope.
        request.abort = &abort;
        std::thread stopper([&abort] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            abort = true;
        });
        const auto start = Clock::now();
        const HttpResponse response = sendHttpRequest(request);
        stopper.join();
        EXPECT_EQ(response.error, "cancelled") << url;
        EXPECT_EQ(response.status, 0) << url;
        // At least 250 ms shows that the client was really waiting when the flag was set after 300
        // ms. The upper bound of 10 seconds lies well below the time-out of 20.
        EXPECT_GE(elapsedMs(start), 250) << url;
        EXPECT_LE(elapsedMs(start), 10000) << url << ": the flag ends it, not the time-out";
    }
    // A flag set before the call gives the same error, whatever the server does: this one has
    // already used up its single connection.
    std::atomic<bool> already {true};
    HttpRequest request = requestFor(noHeaders.url());
    request.abort = &already;
    EXPECT_EQ(sendHttpRequest(request).error, "cancelled");
}

TEST_F(HttpClientAgainstServer, TheCurlCommandLineSeesTheSame)
{
    if (!lirvo::testing::programAvailable("curl"))
        GTEST_SKIP() << "no curl";
    lirvo::testing::ScratchFolder folder;
    const std::string headFile = folder.file("head").getPath();
    for (const std::string path : {"/missing", "/random?1000", "/status?418", "/own-headers"}) {
        const HttpResponse ours = sendHttpRequest(requestFor(url(path)));
        // `-D` writes the received headers to a file apart from the body on standard output, and
        // `--noproxy *` keeps a proxy from the environment out of the comparison.
        const auto theirs = lirvo::testing::runProcess({"curl", "-sS", "-D", headFile, "--noproxy", "*", url(path)});
        const std::vector<std::string> lines = lirvo::testing::splitLines(
            lirvo::testing::readText(folder.file("head")));
        ASSERT_FALSE(lines.empty());
        // Splitting at line feeds leaves the carriage return on each line, so it is part of the
        // expected text.
        EXPECT_EQ(lines[0], "HTTP/1.1 " + std::to_string(ours.status) + " " + std::string(reasonPhrase(ours.status)) + "\r");
        HttpHeaders headers;
        for (std::size_t i = 1; i < lines.size(); ++i) {
            const auto colon = lines[i].find(':');
            // Drops the colon, the blank and the carriage return: for "A: xy\r" the colon is at 1
            // and the size 6, so 6 - 1 - 3 = 2 characters from position 3 give "xy". The blank
            // line that ends the headers has no colon and is passed over.
            if (colon != std::string::npos)
                headers.emplace_back(lines[i].substr(0, colon), lines[i].substr(colon + 2, lines[i].size() - colon - 3));
        }
        EXPECT_EQ(ours.headers, headers) << path;
        EXPECT_EQ(ours.body, theirs.out) << path;
    }
}

// Certificates made for the test with openssl: a CA of its own, a server certificate it signed for
// 127.0.0.1, one it signed for another name, and a self-signed one.
class HttpClientTls : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!lirvo::testing::programAvailable("openssl"))
            GTEST_SKIP() << "no openssl";
        // The CA must exist before signedFor uses its key. `-nodes` leaves the keys without a
        // passphrase, so openssl does not stop to ask for one.
        ASSERT_TRUE(openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", file("ca.key"), "-out",
                             file("ca.pem"), "-days", "2", "-subj", "/CN=Lirvo Test CA"}));
        // The two differ only in their names: both are signed by the CA, but "wrong" does not
        // cover 127.0.0.1. The self-signed one below is the reverse, with the right address and no
        // CA behind it.
        signedFor("good", "IP:127.0.0.1,DNS:localhost");
        signedFor("wrong", "DNS:wrong.example");
        ASSERT_TRUE(openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", file("self.key"), "-out",
                             file("self.pem"), "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                             "subjectAltName=IP:127.0.0.1"}));
    }
    // Takes back the CA file given by the test, whose folder is about to go away, so later tests
    // are not left with its path.
    void TearDown() override { platform::setCurlCertificateAuthorityForTests({}); }

    std::string file(const std::string& name) const { return (folder.path() / name).string(); }
    static bool openssl(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), "openssl");
        return lirvo::testing::runProcess(arguments).exitCode == 0;
    }
    // Makes a key and a signing request, then lets the CA sign it. The names are passed in a file
    // at the signing step, because openssl does not copy them from the request by default.
    void signedFor(const std::string& name, const std::string& names)
    {
        folder.write(name + ".ext", "subjectAltName=" + names + "\n");
        ASSERT_TRUE(openssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", file(name + ".key"), "-out",
                             file(name + ".csr"), "-subj", "/CN=" + name}));
        ASSERT_TRUE(openssl({"x509", "-req", "-in", file(name + ".csr"), "-CA", file("ca.pem"), "-CAkey",
                             file("ca.key"), "-CAcreateserial", "-out", file(name + ".pem"), "-days", "2", "-extfile",
                             file(name + ".ext")}));
    }
    // One request to a TLS server presenting `name`'s certificate.
    HttpResponse fetchFrom(const std::string& name, const std::string& path = "/")
    {
        // The script is told its port on the command line, so a free one is found first and
        // released for it.
        TcpSocket probe;
        probe.listen(0, "127.0.0.1");
        const int port = probe.localPort();
        probe.close();
        std::thread server([&] {
            lirvo::testing::runProcess({lirvo::testing::python3(), "tests/scripts/tls_server.py", std::to_string(port),
                                        file(name + ".pem"), file(name + ".key"), "1"});
        });
        HttpResponse response;
        const auto start = Clock::now();
        // The Python server needs a moment before it listens. A refused connection is therefore
        // tried again for up to 30 seconds, while any other result, a certificate error included,
        // ends the loop.
        do {
            response = sendHttpRequest(requestFor("https://127.0.0.1:" + std::to_string(port) + path));
        } while (response.error == "request failed (7)" && elapsedMs(start) < 30000);
        // The thread ends when the script has exited; it uses this function's locals by reference,
        // so it must be joined before the return.
        server.join();
        return response;
    }

    lirvo::testing::ScratchFolder folder;
};

TEST_F(HttpClientTls, PeerAndNameAreChecked)
{
    // Has to come before the CA is set: the same certificate must fail here and pass afterwards,
    // which shows that the CA is what made the difference.
    EXPECT_EQ(fetchFrom("good").error, "request failed (60)") << "the test CA is not in the system store";
    platform::setCurlCertificateAuthorityForTests(file("ca.pem"));
    const HttpResponse trusted = fetchFrom("good");
    EXPECT_EQ(trusted.error, "");
    EXPECT_EQ(trusted.body, "secure");
    // Both fail with code 60 although the test CA is now accepted: the first for its name, the
    // second because the CA did not sign it.
    EXPECT_EQ(fetchFrom("wrong").error, "request failed (60)");
    EXPECT_EQ(fetchFrom("self").error, "request failed (60)");
    // The redirect leads from https to plain http. It is not followed, and that is not an error:
    // the caller gets the 302 itself.
    const HttpResponse down = fetchFrom("good", "/down");
    EXPECT_EQ(down.status, 302) << "followed from https to http";
    EXPECT_EQ(down.error, "");
}

} // namespace
} // namespace pelorin::testing
