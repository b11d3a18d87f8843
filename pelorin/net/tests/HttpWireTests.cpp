#include "pelorin/net/tests/HttpTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelorin::testing {
namespace {

struct Send {
    int pauseMs; // before these bytes
    std::string bytes;
};

struct Answer {
    int status;
    std::string body;
};

using Ending = RawClient::Ending;

struct WireCase {
    std::string name;
    std::vector<Send> sends;
    std::vector<Answer> answers; // every answer the server gives, in order
    Ending ending;               // what follows the last answer
    std::vector<std::string> headLines = {}; // lines the first answer's head must hold
    std::function<void(HttpServer&)> configure = {};
    bool head = false;
    bool noHandler = false;
};

std::string get(const std::string& target, const std::string& version = "HTTP/1.1", const std::string& extra = "")
{
    return "GET " + target + " " + version + "\r\nHost: x\r\n" + extra + "\r\n";
}

std::string echo(const std::string& method, const std::string& target, const std::string& path,
                 const std::string& query, const std::string& version = "HTTP/1.1", const std::string& body = "")
{
    return method + "|" + target + "|" + path + "|" + query + "|" + version + "|" + body;
}

std::string post(const std::string& target, const std::string& headers) { return "POST " + target + " HTTP/1.1\r\n" + headers + "\r\n"; }

const std::string kChunked = "Transfer-Encoding: chunked\r\n";

std::vector<WireCase> wireCases()
{
    const auto shrink = [](auto member, auto value) {
        return [member, value](HttpServer& server) { server.*member = value; };
    };
    std::vector<WireCase> cases = {
        {"keep-alive by default", {{0, get("/x")}}, {{200, echo("GET", "/x", "/x", "")}}, Ending::open,
         {"Connection: keep-alive", "Content-Type: text/plain"}},
        {"two requests in one packet, a body between them",
         {{0, post("/a", "Content-Length: 3\r\n") + "abc" + get("/b")}},
         {{200, echo("POST", "/a", "/a", "", "HTTP/1.1", "abc")}, {200, echo("GET", "/b", "/b", "")}}, Ending::open},
        {"HTTP/1.0 closes by default", {{0, get("/", "HTTP/1.0")}}, {{200, echo("GET", "/", "/", "", "HTTP/1.0")}},
         Ending::closed, {"HTTP/1.1 200 OK", "Connection: close"}},
        {"HTTP/1.0 keep-alive in any case", {{0, get("/", "HTTP/1.0", "Connection: KeEp-AlIvE\r\n")}},
         {{200, echo("GET", "/", "/", "", "HTTP/1.0")}}, Ending::open, {"Connection: keep-alive"}},
        {"Connection: close", {{0, get("/", "HTTP/1.1", "Connection: close\r\n")}}, {{200, echo("GET", "/", "/", "")}},
         Ending::closed, {"Connection: close"}},
        {"close among other tokens keeps alive", {{0, get("/", "HTTP/1.1", "Connection: close, upgrade\r\n")}},
         {{200, echo("GET", "/", "/", "")}}, Ending::open},
        {"path decoded, query and target raw", {{0, get("/a%2Fb%zz?x=%41+1")}},
         {{200, echo("GET", "/a%2Fb%zz?x=%41+1", "/a/b%zz", "x=%41+1")}}, Ending::open},
        {"a trailing % and + stay", {{0, get("/a+b%4")}}, {{200, echo("GET", "/a+b%4", "/a+b%4", "")}}, Ending::open},
        {"target with spaces inside", {{0, "GET /a b HTTP/1.1\r\n\r\n"}}, {{200, echo("GET", "/a b", "/a b", "")}},
         Ending::open},
        {"request line starting with a space", {{0, " GET / HTTP/1.1\r\n\r\n"}}, {{400, "malformed request line"}},
         Ending::closed},
        {"no target between two spaces", {{0, "GET  HTTP/1.1\r\n\r\n"}}, {{400, "malformed request line"}}, Ending::closed},
        {"single space", {{0, "GET /\r\n\r\n"}}, {{400, "malformed request line"}}, Ending::closed,
         {"Connection: close", "Content-Type: text/plain; charset=utf-8"}},
        {"empty request line", {{0, "\r\n\r\n"}}, {{400, "malformed request line"}}, Ending::closed},
        {"HTTP/2", {{0, get("/", "HTTP/2")}}, {{505, "HTTP/1.x only"}}, Ending::closed,
         {"HTTP/1.1 505 HTTP Version Not Supported"}},
        {"HTTP/1.9 accepted", {{0, get("/", "HTTP/1.9")}}, {{200, echo("GET", "/", "/", "", "HTTP/1.9")}}, Ending::open},
        {"header lines trimmed, no colon skipped",
         {{0, "GET /h HTTP/1.1\r\nnonsense\r\n \tConnection \t:\t close \r\n\r\n"}}, {{200, echo("GET", "/h", "/h", "")}},
         Ending::closed},
        {"body in three packets", {{0, post("/p", "Content-Length: 5\r\n") + "ab"}, {60, "c"}, {60, "de"}},
         {{200, echo("POST", "/p", "/p", "", "HTTP/1.1", "abcde")}}, Ending::open},
        {"the same Content-Length twice", {{0, post("/p", "Content-Length: 3\r\nContent-Length: 3, 3\r\n") + "xyz"}},
         {{200, echo("POST", "/p", "/p", "", "HTTP/1.1", "xyz")}}, Ending::open},
        {"Content-Length over the limit, body never sent", {{0, post("/p", "Content-Length: 67108865\r\n")}},
         {{413, "request body too large"}}, Ending::closed, {"HTTP/1.1 413 Content Too Large"}},
        {"Content-Length beyond 64 bits", {{0, post("/p", "Content-Length: 99999999999999999999999\r\n")}},
         {{413, "request body too large"}}, Ending::closed},
        {"chunked with extension", {{0, post("/c", kChunked) + "4;x=y\r\nabcd\r\n0\r\n\r\n"}},
         {{200, echo("POST", "/c", "/c", "", "HTTP/1.1", "abcd")}}, Ending::open},
        {"chunked, several chunks split over writes, trailers dropped",
         {{0, post("/c", "transfer-encoding: Chunked\r\n") + "3\r\nab"}, {40, "c\r\n2 \t;e\r\nde\r"}, {40, "\n0\r\nX-T: 1\r\n"},
          {40, "Y: 2\r\n\r\n" + get("/next")}},
         {{200, echo("POST", "/c", "/c", "", "HTTP/1.1", "abcde")}, {200, echo("GET", "/next", "/next", "")}}, Ending::open},
        {"Transfer-Encoding and Content-Length: served, then closed",
         {{0, post("/c", kChunked + "Content-Length: 40\r\n") + "3\r\nabc\r\n0\r\n\r\n" + get("/next")}},
         {{200, echo("POST", "/c", "/c", "", "HTTP/1.1", "abc")}}, Ending::closed, {"Connection: close"}},
        {"chunk size beyond 64 bits", {{0, post("/c", kChunked) + "FFFFFFFFFFFFFFFFFFFF\r\n"}},
         {{413, "request body too large"}}, Ending::closed},
        {"chunk size beyond 32 bits", {{0, post("/c", kChunked) + "FFFFFFFFFF\r\n"}}, {{413, "request body too large"}},
         Ending::closed},
        {"chunks adding up past the limit", {{0, post("/c", kChunked) + "6\r\nabcdef\r\n6\r\n"}},
         {{413, "request body too large"}}, Ending::closed, {}, shrink(&HttpServer::maxBodyBytes, std::uint64_t {10})},
        {"endless chunk-size line", {{0, post("/c", kChunked) + "1;" + std::string(3000, 'e')}},
         {{400, "chunk line too long"}}, Ending::closed, {}, shrink(&HttpServer::maxHeaderBytes, std::uint64_t {2048})},
        {"endless trailers", {{0, post("/c", kChunked) + "0\r\n"}, {0, std::string(300, 'T') + "\r\n"},
                               {0, std::string(300, 'T') + "\r\n"}, {0, std::string(300, 'T') + "\r\n"}},
         {{400, "chunk line too long"}}, Ending::closed, {}, shrink(&HttpServer::maxHeaderBytes, std::uint64_t {800})},
        {"Expect 100-continue gets the interim answer first",
         {{0, post("/p", "Content-Length: 3\r\nExpect: 100-Continue\r\n")}, {100, "abc"}},
         {{100, ""}, {200, echo("POST", "/p", "/p", "", "HTTP/1.1", "abc")}}, Ending::open},
        {"Expect with the body already there", {{0, post("/p", "Content-Length: 3\r\nExpect: 100-continue\r\n") + "abc"}},
         {{200, echo("POST", "/p", "/p", "", "HTTP/1.1", "abc")}}, Ending::open},
        {"Expect with a body over the limit gets 413, never 100",
         {{0, post("/p", "Content-Length: 67108865\r\nExpect: 100-continue\r\n")}}, {{413, "request body too large"}},
         Ending::closed},
        {"HEAD keeps the length, drops the body", {{0, "HEAD /big?7 HTTP/1.1\r\n\r\n"}}, {{200, ""}}, Ending::open,
         {"Content-Length: 7"}, {}, true},
        {"handler's own Content-Length, Connection and Transfer-Encoding", {{0, get("/own-headers")}}, {{200, "abc"}},
         Ending::moreBytes, {"content-length: 3", "Connection: keep-alive"}},
        {"status 418", {{0, get("/status?418")}}, {{418, ""}}, Ending::open, {"HTTP/1.1 418 Client Error"}},
        {"status 503", {{0, get("/status?503")}}, {{503, ""}}, Ending::open, {"HTTP/1.1 503 Service Unavailable"}},
        {"handler throws", {{0, get("/throw")}, {100, get("/throw-other")}},
         {{500, "handler error: boom"}, {500, "handler error"}}, Ending::open},
        {"no handler", {{0, get("/")}}, {{404, "no handler"}}, Ending::open, {}, {}, false, true},
        {"header block over the limit", {{0, "GET / HTTP/1.1\r\nX: " + std::string(70 * 1024, 'h') + "\r\n\r\n"}},
         {{431, "request header too large"}}, Ending::closed, {"HTTP/1.1 431 Request Header Fields Too Large"}},
        {"header block just within the limit", {{0, "GET / HTTP/1.1\r\nX: " + std::string(1000, 'h') + "\r\n\r\n"}},
         {{200, echo("GET", "/", "/", "")}}, Ending::open, {}, shrink(&HttpServer::maxHeaderBytes, std::uint64_t {1024})},
        {"idle keep-alive connection closed silently", {{0, get("/")}}, {{200, echo("GET", "/", "/", "")}},
         Ending::closed, {}, shrink(&HttpServer::keepAliveTimeoutMs, 300)},
        {"header block that stops arriving", {{0, "GET / HTTP/1.1\r\nHost:"}}, {}, Ending::closed, {},
         shrink(&HttpServer::partialRequestTimeoutMs, 300)},
        {"body that stops arriving", {{0, post("/p", "Content-Length: 9\r\n") + "abc"}}, {}, Ending::closed, {},
         shrink(&HttpServer::partialRequestTimeoutMs, 300)},
        {"slow header block cut at its total limit",
         {{0, "GET / HTTP/1.1\r\n"}, {150, "A"}, {150, "B"}, {150, "C"}, {150, "D"}, {150, "E"}, {150, "F"}}, {},
         Ending::closed, {}, shrink(&HttpServer::headerTimeoutMs, 500)},
    };
    // Framing the server cannot be sure of is refused and the connection closed: the request hidden
    // behind it ("GET /smuggled") never gets an answer of its own.
    struct Refused {
        std::string name, head, body;
        int status;
        std::string reason;
    };
    const Refused refused[] = {
        {"Content-Length with a sign", "Content-Length: +5\r\n", "abcde", 400, "bad Content-Length"},
        {"negative Content-Length", "Content-Length: -1\r\n", "", 400, "bad Content-Length"},
        {"Content-Length with letters after", "Content-Length: 5abc\r\n", "abcde", 400, "bad Content-Length"},
        {"Content-Length with a word after", "Content-Length: 3 bytes\r\n", "xyz", 400, "bad Content-Length"},
        {"Content-Length of letters", "Content-Length: abc\r\n", "", 400, "bad Content-Length"},
        {"empty Content-Length", "Content-Length:\r\n", "", 400, "bad Content-Length"},
        {"two differing Content-Lengths", "Content-Length: 0\r\nContent-Length: 5\r\n", "abcde", 400,
         "bad Content-Length"},
        {"a Content-Length list that differs", "Content-Length: 5, 0\r\n", "abcde", 400, "bad Content-Length"},
        {"chunk size of letters", kChunked, "zz\r\n\r\n", 400, "bad chunk size"},
        {"negative chunk size", kChunked, "-1\r\n", 400, "bad chunk size"},
        {"chunk size in C hex", kChunked, "0x2\r\nab\r\n0\r\n\r\n", 400, "bad chunk size"},
        {"chunk size with text after", kChunked, "2x\r\nab\r\n0\r\n\r\n", 400, "bad chunk size"},
        {"empty chunk size", kChunked, "\r\n", 400, "bad chunk size"},
        {"chunk data not ended by CRLF", kChunked, "2\r\nabXY1\r\nc--0\r\n\r\n", 400, "bad chunk"},
        {"an unknown transfer coding", "Transfer-Encoding: gzip\r\n", "", 501, "unsupported transfer coding"},
        {"a coding before chunked", "Transfer-Encoding: gzip, chunked\r\n", "0\r\n\r\n", 501,
         "unsupported transfer coding"},
        {"chunked as a part of a word", "Transfer-Encoding: xchunked\r\n", "0\r\n\r\n", 501,
         "unsupported transfer coding"},
        {"chunked twice", "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", "0\r\n\r\n", 400,
         "bad Transfer-Encoding"},
    };
    for (const Refused& r : refused)
        cases.push_back({r.name, {{0, post("/p", r.head) + r.body + get("/smuggled")}}, {{r.status, r.reason}},
                         Ending::closed, {"Connection: close"}});
    cases.push_back({"Transfer-Encoding in HTTP/1.0",
                     {{0, "POST /p HTTP/1.0\r\n" + kChunked + "\r\n0\r\n\r\n" + get("/smuggled")}},
                     {{400, "Transfer-Encoding in an HTTP/1.0 request"}}, Ending::closed});
    return cases;
}

void PrintTo(const WireCase& c, std::ostream* os) { *os << c.name; }

std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

class WireTest : public ::testing::TestWithParam<WireCase> {};

TEST_P(WireTest, AnswersAndEnding)
{
    const WireCase& c = GetParam();
    HttpServer server;
    if (c.configure)
        c.configure(server);
    ASSERT_TRUE(server.start(0, "127.0.0.1", c.noHandler ? HttpServer::Handler() : HttpServer::Handler(testHandler)));
    RawClient client(server.getPort());
    ASSERT_TRUE(client.connected());
    for (const Send& send : c.sends) {
        std::this_thread::sleep_for(std::chrono::milliseconds(send.pauseMs));
        client.send(send.bytes); // may fail once the server has given up, which some cases expect
    }
    for (std::size_t i = 0; i < c.answers.size(); ++i) {
        const RawResponse response = client.readResponse(c.head);
        ASSERT_EQ(response.status, c.answers[i].status) << "answer " << i << ":\n" << response.head;
        EXPECT_EQ(response.body, c.answers[i].body) << "answer " << i;
        // Every answer: one length, no transfer coding, one connection line.
        const std::string head = lowerCased(response.head);
        EXPECT_EQ(head.find("transfer-encoding"), std::string::npos);
        const std::size_t once = response.status == 100 ? 0 : 1;
        EXPECT_EQ(occurrences(head, "\r\nconnection: "), once);
        EXPECT_EQ(occurrences(head, "\r\ncontent-length: "), once);
        if (i == 0) {
            for (const std::string& line : c.headLines)
                EXPECT_NE(response.head.find(line + "\r\n"), std::string::npos) << line << " in\n" << response.head;
        }
    }
    EXPECT_EQ(client.ending(c.ending == Ending::open ? 150 : 10000), c.ending);
}

INSTANTIATE_TEST_SUITE_P(Http, WireTest, ::testing::ValuesIn(wireCases()), [](const auto& test) {
    std::string name;
    for (char ch : test.param.name)
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
});

TEST(HttpPipelining, HundredRequestsInOneWriteAnsweredInOrder)
{
    HttpServer server;
    ASSERT_TRUE(server.start(0, "127.0.0.1", testHandler));
    RawClient client(server.getPort());
    std::string requests;
    for (int i = 0; i < 100; ++i)
        requests += i % 3 == 0 ? post("/n" + std::to_string(i), "Content-Length: 2\r\n") + "ok"
                               : get("/n" + std::to_string(i));
    ASSERT_TRUE(client.send(requests));
    for (int i = 0; i < 100; ++i) {
        const RawResponse response = client.readResponse();
        const std::string target = "/n" + std::to_string(i);
        ASSERT_EQ(response.body, i % 3 == 0 ? echo("POST", target, target, "", "HTTP/1.1", "ok")
                                            : echo("GET", target, target, ""));
    }
    EXPECT_EQ(client.ending(100), Ending::open);
}

} // namespace
} // namespace pelorin::testing
