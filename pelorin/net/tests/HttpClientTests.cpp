#include "pelorin/net/HttpClient.h"

#include "pelorin/core/Json.h"
#include "pelorin/platform/net/CurlTransfer.h"
#include "testsupport/BackgroundProcess.h"
#include "testsupport/Process.h"
#include "testsupport/ScratchFolder.h"
#include "testsupport/TestPaths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace pelorin {
namespace {

using lirvo::testing::BackgroundProcess;
using Clock = std::chrono::steady_clock;

const std::string kServerScript = std::string(LIRVO_NET_TEST_DIR) + "/http_test_server.py";

// One of the raw-socket test servers, on 127.0.0.1 and a port of its own.
class TestServer {
public:
    explicit TestServer(std::vector<std::string> extra = {})
    {
        std::vector<std::string> argv{lirvo::testing::python3(), kServerScript};
        argv.insert(argv.end(), extra.begin(), extra.end());
        process_ = std::make_unique<BackgroundProcess>(argv);
        const std::string line = process_->readLine();
        port = line.empty() ? 0 : std::stoi(line);
    }
    std::string url(std::string_view pathAndQuery, std::string_view scheme = "http",
                    std::string_view host = "127.0.0.1") const
    {
        return std::string(scheme) + "://" + std::string(host) + ":" + std::to_string(port)
               + std::string(pathAndQuery);
    }
    int port = 0;

private:
    std::unique_ptr<BackgroundProcess> process_;
};

HttpResponse get(const std::string& url, int timeoutMs = 10000)
{
    HttpRequest request;
    request.url = Url::parse(url);
    request.timeoutMs = timeoutMs;
    return sendHttpRequest(request);
}

Var echoOf(const HttpResponse& response)
{
    return parseJsonOrNull(response.body);
}

// The header list an echo reply saw, as "Name: value" lines in order.
std::vector<std::string> echoedHeaders(const Var& echo)
{
    std::vector<std::string> lines;
    const Var& headers = echo.get("headers");
    for (std::size_t i = 0; i < headers.size(); ++i)
        lines.push_back(headers.at(i).at(0).toStdString() + ": " + headers.at(i).at(1).toStdString());
    return lines;
}

std::string sha256Of(const std::string& bytes)
{
    const auto result = lirvo::testing::runProcess(
        {lirvo::testing::python3(), "-c", "import sys,hashlib;print(hashlib.sha256(sys.stdin.buffer.read()).hexdigest())"},
        bytes);
    return lirvo::testing::splitLines(result.out).empty() ? "" : lirvo::testing::splitLines(result.out)[0];
}

class HttpClient : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new TestServer(); }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }
    static TestServer& server() { return *server_; }

private:
    static inline TestServer* server_ = nullptr;
};

TEST_F(HttpClient, RefusesWhatCannotBeSent)
{
    struct Case {
        const char* url;
        HttpHeaderList headers;
        const char* error;
    };
    const Case cases[] = {
        {"no-scheme/path", {}, "malformed URL"},
        {"http:///nohost", {}, "malformed URL"},
        {"http://127.0.0.1:65536/", {}, "cannot open request"},
        {"http://127.0.0.1:4294967376/", {}, "cannot open request"}, // would wrap to port 80
        {"http://127.0.0.1:-2/", {}, "cannot open request"},
        {"http://bad host/", {}, "cannot open request"},
        {"http://127.0.0.1:1/", {{"X-Evil", "a\r\nInjected: yes"}}, "cannot open request"},
        {"http://127.0.0.1:1/", {{"X-Evil\n", "a"}}, "cannot open request"},
        {"http://127.0.0.1:1/", {{"", "a"}}, "cannot open request"},
        {"http://127.0.0.1:1/", {{"X-Nul", std::string("a\0b", 3)}}, "cannot open request"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        HttpRequest request;
        request.url = Url::parse(c.url);
        request.headers = c.headers;
        const auto started = Clock::now();
        const HttpResponse response = sendHttpRequest(request);
        EXPECT_EQ(response.status, 0);
        EXPECT_EQ(response.error, c.error);
        EXPECT_TRUE(response.headers.empty() && response.body.empty());
        EXPECT_LT(Clock::now() - started, std::chrono::seconds(2));
    }
}

TEST_F(HttpClient, ABareGetCarriesOnlyHostAndUserAgent)
{
    const auto response = get(server().url("/echo?a=1"));
    ASSERT_EQ(response.error, "");
    ASSERT_EQ(response.status, 200);
    const Var echo = echoOf(response);
    EXPECT_EQ(echo.get("method").toStdString(), "GET");
    EXPECT_EQ(echo.get("target").toStdString(), "/echo?a=1");
    EXPECT_EQ(echoedHeaders(echo),
              (std::vector<std::string>{"Host: 127.0.0.1:" + std::to_string(server().port), "User-Agent: Pelorin/1.0"}));
    EXPECT_EQ(response.header("content-type"), "application/json");
    EXPECT_EQ(response.header("CONTENT-TYPE"), "application/json");
    EXPECT_EQ(response.header("X-Absent"), "");
}

TEST_F(HttpClient, CallerHeadersGoInTheirOrderAndReplaceDefaults)
{
    HttpRequest request;
    request.url = Url::parse(server().url("/echo"));
    request.method = "POST";
    request.body = "{\"k\":1}";
    request.headers = {{"Z-Last", "1"}, {"Content-Type", "application/json"}, {"A-First", "2"},
                       {"User-Agent", "Mine"}, {"X-Empty", ""}};
    const auto response = sendHttpRequest(request);
    ASSERT_EQ(response.status, 200) << response.error;
    const Var echo = echoOf(response);
    EXPECT_EQ(echo.get("method").toStdString(), "POST");
    EXPECT_EQ(echo.get("length").toInt(), 7);
    const auto headers = echoedHeaders(echo);
    const std::vector<std::string> inOrder{"Z-Last: 1", "Content-Type: application/json", "A-First: 2",
                                           "User-Agent: Mine", "X-Empty: "};
    std::vector<std::string> seen;
    for (const auto& line : headers)
        if (line.rfind("Host:", 0) != 0 && line.rfind("Content-Length:", 0) != 0)
            seen.push_back(line);
    EXPECT_EQ(seen, inOrder);
    for (const auto& line : headers)
        EXPECT_TRUE(line.rfind("Expect", 0) != 0 && line.rfind("Accept", 0) != 0) << line;
}

TEST_F(HttpClient, MethodsAndBodies)
{
    struct Case {
        const char* method;
        const char* body;
        const char* echoedMethod;
        std::int64_t length;
    };
    const Case cases[] = {
        {"POST", "", "POST", 0}, {"PUT", "put body", "PUT", 8}, {"DELETE", "", "DELETE", 0},
        {"PATCH", "p", "PATCH", 1}, {"GET", "odd but sent", "GET", 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.method);
        HttpRequest request;
        request.url = Url::parse(server().url("/echo"));
        request.method = c.method;
        request.body = c.body;
        const auto response = sendHttpRequest(request);
        ASSERT_EQ(response.status, 200) << response.error;
        const Var echo = echoOf(response);
        EXPECT_EQ(echo.get("method").toStdString(), c.echoedMethod);
        EXPECT_EQ(echo.get("length").toInt(), c.length);
        for (const auto& line : echoedHeaders(echo))
            EXPECT_NE(line.rfind("Content-Type", 0), 0u) << "no form type may be added: " << line;
    }
}

TEST_F(HttpClient, HeadReturnsAtOnce)
{
    HttpRequest request;
    request.url = Url::parse(server().url("/bytes?n=1000"));
    request.method = "HEAD";
    request.timeoutMs = 5000;
    const auto started = Clock::now();
    const auto response = sendHttpRequest(request);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.error, "");
    EXPECT_EQ(response.body, "");
    EXPECT_EQ(response.header("Content-Length"), "1000");
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(1));
}

TEST_F(HttpClient, LargeBodiesArriveWhole)
{
    constexpr int kSize = 5 << 20;
    std::int64_t lastReceived = 0, announced = 0;
    int calls = 0;
    HttpRequest request;
    request.url = Url::parse(server().url("/bytes?n=" + std::to_string(kSize)));
    request.progress = [&](std::int64_t received, std::int64_t total) {
        EXPECT_GT(received, lastReceived);
        lastReceived = received;
        announced = total;
        ++calls;
        return true;
    };
    const auto response = sendHttpRequest(request);
    ASSERT_EQ(response.error, "");
    ASSERT_EQ(response.body.size(), std::size_t(kSize));
    std::string expected;
    for (int i = 0; i < kSize; ++i)
        expected += static_cast<char>(i % 256);
    EXPECT_EQ(sha256Of(response.body), sha256Of(expected));
    EXPECT_EQ(announced, kSize);
    EXPECT_EQ(lastReceived, kSize);
    EXPECT_GT(calls, 1);

    std::string upload(3 << 20, '\0');
    for (std::size_t i = 0; i < upload.size(); ++i)
        upload[i] = static_cast<char>((i * 7919) >> 3);
    HttpRequest post;
    post.url = Url::parse(server().url("/echo"));
    post.method = "POST";
    post.body = upload;
    const auto echoed = sendHttpRequest(post);
    ASSERT_EQ(echoed.status, 200) << echoed.error;
    EXPECT_EQ(echoOf(echoed).get("sha256").toStdString(), sha256Of(upload));
}

TEST_F(HttpClient, ErrorStatusesAndOddHeaderLines)
{
    const auto missing = get(server().url("/missing"));
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "not here");
    EXPECT_EQ(missing.error, "");
    const auto empty = get(server().url("/missing-empty"));
    EXPECT_EQ(empty.status, 404);
    EXPECT_EQ(empty.body, "");
    EXPECT_EQ(empty.error, "");

    const auto odd = get(server().url("/odd-headers"));
    ASSERT_EQ(odd.status, 200);
    EXPECT_EQ(odd.header("X-None"), "tight");
    EXPECT_EQ(odd.header("X-Two"), " spaced"); // one space is removed, no more
    EXPECT_EQ(odd.header("X-One"), "plain");
    ASSERT_GE(odd.headers.size(), 3u);
    EXPECT_EQ(odd.headers[0].first, "X-None");
    EXPECT_EQ(odd.headers[1].first, "X-Two");
}

TEST_F(HttpClient, ABodyCutShortIsAFailureThatKeepsWhatArrived)
{
    const auto truncated = get(server().url("/truncated"));
    EXPECT_EQ(truncated.status, 200);
    EXPECT_EQ(truncated.error, "request failed (18)");
    EXPECT_EQ(truncated.body, std::string(50, 'y'));

    const auto chunked = get(server().url("/chunked-cut"));
    EXPECT_EQ(chunked.status, 200);
    EXPECT_FALSE(chunked.error.empty());
    EXPECT_EQ(chunked.error.rfind("request failed (", 0), 0u) << chunked.error;
    EXPECT_EQ(chunked.body, "hello");

    // Without a length, the end of the connection is the end of the body: a success.
    const auto unbounded = get(server().url("/no-length"));
    EXPECT_EQ(unbounded.error, "");
    EXPECT_EQ(unbounded.body, std::string(3000, 'z'));
}

TEST_F(HttpClient, ProgressCanCancel)
{
    constexpr std::size_t kLargestBlock = 16384; // libcurl hands the body over in blocks of at most this
    int calls = 0;
    HttpRequest request;
    request.url = Url::parse(server().url("/bytes?n=4000000"));
    request.progress = [&](std::int64_t, std::int64_t total) {
        EXPECT_EQ(total, 4000000);
        ++calls;
        return false;
    };
    const auto response = sendHttpRequest(request);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.error, "cancelled");
    EXPECT_EQ(calls, 1);
    EXPECT_GT(response.body.size(), 0u);
    EXPECT_LE(response.body.size(), kLargestBlock);

    // Without a Content-Length the total is unknown.
    std::int64_t total = 0;
    request.url = Url::parse(server().url("/no-length"));
    request.progress = [&](std::int64_t, std::int64_t t) {
        total = t;
        return true;
    };
    EXPECT_EQ(sendHttpRequest(request).error, "");
    EXPECT_EQ(total, -1);
}

TEST_F(HttpClient, TimeOutsArePerPhaseNeverTotal)
{
    // Accepted, then never answered: the idle limit, reported with libcurl's time-out code.
    auto started = Clock::now();
    const auto silent = get(server().url("/silent"), 1000);
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    EXPECT_EQ(silent.status, 0);
    EXPECT_EQ(silent.error, "request failed (28)");
    EXPECT_GE(took, 900);
    EXPECT_LE(took, 2000);

    // A byte every 300 ms for 3 s keeps a 1 s limit from ever running out.
    started = Clock::now();
    const auto trickle = get(server().url("/trickle"), 1000);
    took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    EXPECT_EQ(trickle.error, "");
    EXPECT_EQ(trickle.body, std::string(10, 'x'));
    EXPECT_GE(took, 2900);

    // Nothing listening: refused at once.
    int port = 0;
    {
        const TestServer gone;
        port = gone.port; // free again once that server has left
    }
    started = Clock::now();
    const auto refused = get("http://127.0.0.1:" + std::to_string(port) + "/", 5000);
    EXPECT_EQ(refused.status, 0);
    EXPECT_EQ(refused.error, "request failed (7)");
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(1));
}

TEST_F(HttpClient, Redirects)
{
    TestServer other;
    // Followed by default, with the final answer's headers only.
    const auto followed = get(server().url("/redirect?to=" + urlEncode(server().url("/echo"), false)));
    ASSERT_EQ(followed.status, 200) << followed.error;
    EXPECT_EQ(followed.header("Location"), "");
    EXPECT_EQ(echoOf(followed).get("target").toStdString(), "/echo");

    // Returned as it is when not followed.
    HttpRequest request;
    request.url = Url::parse(server().url("/redirect?to=/echo"));
    request.followRedirects = false;
    const auto unfollowed = sendHttpRequest(request);
    EXPECT_EQ(unfollowed.status, 302);
    EXPECT_EQ(unfollowed.header("Location"), "/echo");
    EXPECT_EQ(unfollowed.body, "moved");

    // Keys stay with the origin they were meant for.
    const HttpHeaderList keys{{"x-api-key", "k1"}, {"Authorization", "Bearer k2"}, {"x-goog-api-key", "k3"}};
    const auto headerNames = [](const HttpResponse& response) {
        std::string names;
        for (const auto& line : echoedHeaders(echoOf(response)))
            names += line.substr(0, line.find(':')) + ",";
        return names;
    };
    request = {};
    request.headers = keys;
    request.url = Url::parse(server().url("/redirect?to=" + urlEncode(other.url("/echo", "http", "localhost"), false)));
    const auto crossOrigin = sendHttpRequest(request);
    ASSERT_EQ(crossOrigin.status, 200) << crossOrigin.error;
    EXPECT_EQ(headerNames(crossOrigin), "Host,User-Agent,");
    request.url = Url::parse(server().url("/redirect?to=" + urlEncode(other.url("/echo"), false)));
    EXPECT_EQ(headerNames(sendHttpRequest(request)), "Host,User-Agent,") << "another port is another origin";
    request.url = Url::parse(server().url("/redirect?code=307&to=/echo"));
    EXPECT_EQ(headerNames(sendHttpRequest(request)), "Host,User-Agent,x-api-key,Authorization,x-goog-api-key,");

    // 303 turns a POST into a GET without its body; 307 keeps both.
    struct MethodCase {
        const char* code;
        const char* method;
        std::int64_t length;
    };
    for (const MethodCase c : {MethodCase{"303", "GET", 0}, MethodCase{"302", "GET", 0}, MethodCase{"307", "POST", 4},
                               MethodCase{"308", "POST", 4}}) {
        HttpRequest post;
        post.method = "POST";
        post.body = "data";
        post.url = Url::parse(server().url(std::string("/redirect?code=") + c.code + "&to=/echo"));
        const auto echo = echoOf(sendHttpRequest(post));
        EXPECT_EQ(echo.get("method").toStdString(), c.method) << c.code;
        EXPECT_EQ(echo.get("length").toInt(), c.length) << c.code;
    }

    // Only http and https are followed.
    const auto ftp = get(server().url("/redirect?to=ftp://127.0.0.1/x"));
    EXPECT_EQ(ftp.status, 302);
    EXPECT_EQ(ftp.error, "");

    // A loop ends after ten redirects with libcurl's code for it.
    std::string target = "/echo";
    for (int i = 0; i < 11; ++i)
        target = "/redirect?to=" + urlEncode(target, false);
    const auto tooMany = get(server().url(target));
    EXPECT_EQ(tooMany.error, "request failed (47)");
    std::string ten = "/echo";
    for (int i = 0; i < 10; ++i)
        ten = "/redirect?to=" + urlEncode(ten, false);
    EXPECT_EQ(get(server().url(ten)).status, 200);
}

// The environment's proxy serves other hosts; loopback addresses never go through it.
TEST_F(HttpClient, ProxyForEverythingButLoopback)
{
    TestServer proxy({"--proxy"});
    const std::string proxyUrl = "http://127.0.0.1:" + std::to_string(proxy.port);
    setenv("http_proxy", proxyUrl.c_str(), 1);
    const auto viaProxy = get("http://api.example.test/v1?q=1");
    const auto loopback = get(server().url("/echo"));
    const auto byName = get(server().url("/echo", "http", "localhost"));
    unsetenv("http_proxy");
    ASSERT_EQ(viaProxy.status, 200) << viaProxy.error;
    EXPECT_EQ(echoOf(viaProxy).get("request_line").toStdString(), "GET http://api.example.test/v1?q=1");
    EXPECT_EQ(echoOf(loopback).get("target").toStdString(), "/echo");
    EXPECT_EQ(echoOf(byName).get("target").toStdString(), "/echo");
}

TEST_F(HttpClient, SameAnswerAsTheCurlCommand)
{
    if (!lirvo::testing::programAvailable("curl"))
        GTEST_SKIP() << "no curl";
    for (const char* path : {"/missing", "/odd-headers", "/bytes?n=70000"}) {
        const auto ours = get(server().url(path));
        const auto theirs = lirvo::testing::runProcess({"curl", "-s", "-o", "-", "-w", "\n%{http_code}", server().url(path)});
        const auto split = theirs.out.rfind('\n');
        EXPECT_EQ(ours.body, theirs.out.substr(0, split)) << path;
        EXPECT_EQ(std::to_string(ours.status), theirs.out.substr(split + 1)) << path;
    }
}

TEST_F(HttpClient, ManyThreadsAtOnce)
{
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 32; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                const auto response = get(server().url("/bytes?n=" + std::to_string(100 + t * 20 + i)));
                if (response.error.empty() && response.body.size() == std::size_t(100 + t * 20 + i))
                    ++good;
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(good.load(), 32 * 20);
}

// Certificates made for this run: a test authority, a server certificate it signed for 127.0.0.1 and
// localhost, one for another name, and a self-signed one.
class HttpsClient : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        folder_ = new lirvo::testing::ScratchFolder();
        const std::string dir = folder_->path().string();
        const std::string script = R"(
set -e
cd "$1"
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=LirvoTestCA 2>/dev/null
make_cert() {
  openssl req -newkey rsa:2048 -nodes -keyout $1.key -out $1.csr -subj /CN=$2 2>/dev/null
  printf "subjectAltName=$3" > $1.ext
  openssl x509 -req -in $1.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out $1.pem -days 2 -extfile $1.ext 2>/dev/null
}
make_cert good localhost "DNS:localhost,IP:127.0.0.1"
make_cert wrong wrong.example "DNS:wrong.example"
openssl req -x509 -newkey rsa:2048 -nodes -keyout self.key -out self.pem -days 2 -subj /CN=localhost \
  -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" 2>/dev/null
)";
        const auto made = lirvo::testing::runProcess({"bash", "-c", script, "make-certs", dir});
        ready_ = made.exitCode == 0;
    }
    static void TearDownTestSuite()
    {
        delete folder_;
        folder_ = nullptr;
    }
    static std::string file(const char* name) { return (folder_->path() / name).string(); }
    static bool ready() { return ready_; }

private:
    static inline lirvo::testing::ScratchFolder* folder_ = nullptr;
    static inline bool ready_ = false;
};

TEST_F(HttpsClient, CertificatesAreChecked)
{
    ASSERT_TRUE(ready()) << "openssl could not make the test certificates";
    TestServer good({"--tls", file("good.pem"), file("good.key")});
    TestServer wrong({"--tls", file("wrong.pem"), file("wrong.key")});
    TestServer self({"--tls", file("self.pem"), file("self.key")});

    // The system's store knows nothing of the test authority.
    EXPECT_EQ(get(good.url("/echo", "https")).error, "request failed (60)");

    platform::setCurlCertificateAuthorityForTesting(file("ca.pem"));
    const auto trusted = get(good.url("/echo", "https"));
    const auto byName = get(good.url("/echo", "https", "localhost"));
    const auto wrongName = get(wrong.url("/echo", "https"));
    const auto selfSigned = get(self.url("/echo", "https"));
    const auto plainToTls = get(good.url("/echo", "http"));
    platform::setCurlCertificateAuthorityForTesting({});

    EXPECT_EQ(trusted.status, 200) << trusted.error;
    EXPECT_EQ(echoOf(trusted).get("target").toStdString(), "/echo");
    EXPECT_EQ(byName.status, 200) << byName.error;
    EXPECT_EQ(wrongName.status, 0);
    EXPECT_EQ(wrongName.error, "request failed (60)");
    EXPECT_EQ(selfSigned.status, 0);
    EXPECT_EQ(selfSigned.error, "request failed (60)");
    EXPECT_EQ(plainToTls.status, 0);
    EXPECT_FALSE(plainToTls.error.empty());
}

TEST_F(HttpsClient, NeverFromHttpsDownToHttp)
{
    ASSERT_TRUE(ready());
    TestServer secure({"--tls", file("good.pem"), file("good.key")});
    TestServer plain;
    platform::setCurlCertificateAuthorityForTesting(file("ca.pem"));
    HttpRequest request;
    request.url = Url::parse(secure.url("/redirect?to=" + urlEncode(plain.url("/echo"), false), "https"));
    request.headers = {{"x-api-key", "secret"}};
    const auto response = sendHttpRequest(request);
    platform::setCurlCertificateAuthorityForTesting({});
    EXPECT_EQ(response.status, 302);
    EXPECT_EQ(response.header("Location"), plain.url("/echo"));
}

} // namespace
} // namespace pelorin
