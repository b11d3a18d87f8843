/*
 * Gives the HTTP tests a handler that picks its answer by path, a scripted server, a raw socket
 * client and ways to count this process's threads, descriptors and memory. RawClient sends bytes
 * unchanged and keeps what it has received but not yet handed out, so answers are read one at a
 * time in order. The counts come from /proc and are meant to be compared with an earlier one,
 * often through eventually, since connections wind down on other threads.
 */
#pragma once

#include "pelorin/net/HttpClient.h"
#include "pelorin/net/HttpServer.h"
#include "pelorin/platform/net/TcpSocket.h"

#include "testsupport/Process.h"
#include "testsupport/TestPaths.h"

#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace pelorin::testing {

using Clock = std::chrono::steady_clock;

// Rounds down to whole milliseconds, so 1.9 ms gives 1. The steady clock keeps changes to the
// system time out of the measurement.
inline int elapsedMs(Clock::time_point since)
{
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// A client's response as a failed exchange leaves it, for the code that turns responses into messages.
inline HttpResponse responseOf(int status, std::string body, std::string error = {})
{
    HttpResponse response;
    response.status = status;
    response.body = std::move(body);
    response.error = std::move(error);
    return response;
}

// A server on 127.0.0.1 that plays a script: every request is kept and answered by `script` with its index.
class ScriptedHttpServer {
public:
    using Script = std::function<HttpServerResponse(const HttpServerRequest& request, int index)>;
    explicit ScriptedHttpServer(Script script) : script_(std::move(script))
    {
        server_.start(0, "127.0.0.1", [this](const HttpServerRequest& request) {
            int index = 0;
            {
                // Covers only the numbering and the record, so the index equals the request's
                // place in requests(). The script runs outside the lock: a slow one doesn't block
                // other connections, but one that keeps state has to guard it itself.
                std::lock_guard lock(mutex_);
                index = static_cast<int>(seen_.size());
                seen_.push_back(request);
            }
            return script_(request, index);
        });
    }
    // The handler uses this object through `this`, so the server has to stop before the members go
    // away.
    ~ScriptedHttpServer() { server_.stop(); }
    // A copy's server would still call back into the original object, so copying is ruled out.
    ScriptedHttpServer(const ScriptedHttpServer&) = delete;
    ScriptedHttpServer& operator=(const ScriptedHttpServer&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(server_.getPort()); }
    // Returns a copy made under the lock, because connection threads may be adding to the list
    // while a test looks at it.
    std::vector<HttpServerRequest> requests()
    {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    Script script_;
    std::mutex mutex_;
    std::vector<HttpServerRequest> seen_;
    HttpServer server_;
};

// A certificate of its own for 127.0.0.1 (openssl); false when openssl is missing or fails.
inline bool makeSelfSignedCertificate(const std::string& cert, const std::string& key)
{
    // The availability check comes first, so openssl isn't run when missing. "-nodes" leaves the
    // key without a passphrase, which nobody could type here, and the alternative name is needed
    // because clients match an IP address against that entry.
    return lirvo::testing::programAvailable("openssl")
           && lirvo::testing::runProcess({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out",
                                          cert, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                                          "subjectAltName=IP:127.0.0.1"})
                      .exitCode
                  == 0;
}

// Runs the TLS stub (tls_server.py with these arguments after the port) for one connection on a free port,
// and calls `client` with the port until it answers true (false: the stub did not listen yet) or 30 s pass.
inline void withTlsStub(const std::string& script, const std::vector<std::string>& arguments,
                        const std::function<bool(int port)>& client)
{
    // The stub takes its port as an argument, so a free number has to be known before it starts.
    // Listening on port 0 lets the system choose one, and the probe is closed so that the stub can
    // bind it.
    TcpSocket probe;
    probe.listen(0, "127.0.0.1");
    const int port = probe.localPort();
    probe.close();
    std::vector<std::string> command {lirvo::testing::python3(), script, std::to_string(port)};
    command.insert(command.end(), arguments.begin(), arguments.end());
    // runProcess returns only when the stub has ended, so it gets its own thread while the client
    // runs here. The thread refers to `command`, which the join below keeps alive long enough.
    std::thread server([&command] { lirvo::testing::runProcess(command); });
    const auto start = Clock::now();
    // The time is checked only between calls, so a call that is under way is not cut short.
    while (!client(port) && elapsedMs(start) < 30000) {
    }
    server.join();
}

// Reads the digits at the start and stops at the first other character: "503 Service" gives 503.
// Leading spaces aren't skipped, and text without leading digits or a number too large for the
// type gives 0.
inline std::size_t numberIn(std::string_view text)
{
    std::size_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// Changes only the ASCII letters, whatever the locale, and keeps the length, so offsets found in
// the result also fit the original text.
inline std::string lowerCased(std::string text)
{
    for (char& ch : text)
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
    return text;
}

// Answers by path, so one server serves every test: the default echoes the parsed request.
inline HttpServerResponse testHandler(const HttpServerRequest& request)
{
    const std::string& path = request.path;
    if (path == "/throw")
        throw std::runtime_error("boom");
    // Throws something that isn't a std::exception, so a server that catches only that type would
    // not cope with it.
    if (path == "/throw-other")
        throw 7;
    if (path == "/status")
        return HttpServerResponse(static_cast<int>(numberIn(request.query)), "", "");
    if (path == "/remote")
        return HttpServerResponse(200, request.remoteAddress, "text/plain");
    if (path == "/body")
        return HttpServerResponse(200, request.body, "application/octet-stream");
    if (path == "/big")
        return HttpServerResponse(200, std::string(numberIn(request.query), 'x'), "application/octet-stream");
    if (path == "/sleep") {
        std::this_thread::sleep_for(std::chrono::milliseconds(numberIn(request.query)));
        return HttpServerResponse(200, "slept", "text/plain");
    }
    if (path == "/own-headers") {
        // Sets headers that contradict the six-byte body and each other, so a test can see which
        // of them the server lets a handler decide.
        HttpServerResponse response(200, "abcdef", "text/plain");
        response.setHeader("content-length", "3");
        response.setHeader("Connection", "close");
        response.setHeader("Transfer-Encoding", "chunked");
        return response;
    }
    // Joins the parsed parts with bars: "GET /a?b HTTP/1.1" without a body gives
    // "GET|/a?b|/a|b|HTTP/1.1|".
    return HttpServerResponse(200,
                              request.method + "|" + request.target + "|" + request.path + "|" + request.query + "|"
                                  + request.version + "|" + request.body,
                              "text/plain");
}

struct RawResponse {
    int status = -1; // -1: no complete answer arrived
    std::string head;
    std::string body;
};

// A client that sends exact bytes and reads answers as they come, for what an HTTP library would hide.
class RawClient {
public:
    explicit RawClient(int port, const std::string& host = "127.0.0.1") { connected_ = socket_.connect(host, port, 20000); }

    bool connected() const { return connected_; }
    TcpSocket& socket() { return socket_; }

    // True only if the full length was written within 20 seconds, so a partial write counts as a
    // failure.
    bool send(std::string_view bytes)
    {
        return socket_.write(bytes.data(), static_cast<int>(bytes.size()), nullptr, 20000)
               == static_cast<int>(bytes.size());
    }

    // One answer; a HEAD answer has no body whatever its Content-Length says, nor has a 100.
    RawResponse readResponse(bool headRequest = false, int timeoutMs = 20000)
    {
        RawResponse response;
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        std::size_t end = 0;
        // Bytes left over from an earlier read are searched first, so an answer that arrived
        // together with the one before it needs no further read.
        while ((end = pending_.find("\r\n\r\n")) == std::string::npos)
            if (!fill(deadline))
                return response;
        // The blank line stays in the head, so each header, the last one included, ends with CRLF
        // and can be searched for in that form.
        response.head = pending_.substr(0, end + 4);
        pending_.erase(0, end + 4);
        if (response.head.rfind("HTTP/1.1 ", 0) != 0)
            return response;
        // The status starts after the nine characters of "HTTP/1.1 ".
        const int status = static_cast<int>(numberIn(std::string_view(response.head).substr(9)));
        std::size_t length = 0;
        const std::string lower = lowerCased(response.head);
        // The leading CRLF ties the match to the start of a line, so a name that merely ends in
        // "content-length" isn't taken. The pattern is 18 characters long, which is the offset to
        // the number. Without this header the length stays 0 and any body bytes remain pending.
        const auto at = lower.find("\r\ncontent-length: ");
        if (at != std::string::npos)
            length = numberIn(std::string_view(lower).substr(at + 18));
        if (headRequest || status == 100)
            length = 0;
        while (pending_.size() < length)
            if (!fill(deadline))
                return response;
        response.body = pending_.substr(0, length);
        pending_.erase(0, length);
        // Set last, so a body that breaks off leaves -1 here even though the head is already
        // filled in.
        response.status = status;
        return response;
    }

    enum class Ending { closed, open, moreBytes };
    // What the server does within `ms` after the answers read so far.
    Ending ending(int ms)
    {
        // Bytes already received beyond the last answer count as more, without looking at the
        // socket.
        if (!pending_.empty())
            return Ending::moreBytes;
        const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < deadline) {
            const int ready = socket_.waitUntilReady(true, 20);
            if (ready < 0)
                return Ending::closed;
            if (ready == 0)
                continue;
            char byte[512];
            // A read that yields nothing after the socket became ready means the connection has
            // ended. Bytes that do arrive are dropped rather than kept for readResponse, so this
            // check belongs at the end of an exchange.
            const int got = socket_.read(byte, sizeof byte, false);
            if (got <= 0)
                return Ending::closed;
            return Ending::moreBytes;
        }
        return Ending::open;
    }

private:
    // Adds whatever one read delivers and returns, leaving it to the caller to decide whether that
    // is enough. Waiting in steps of 20 ms keeps the overrun past the deadline small. False means
    // the deadline passed or the connection ended.
    bool fill(Clock::time_point deadline)
    {
        while (Clock::now() < deadline) {
            const int ready = socket_.waitUntilReady(true, 20);
            if (ready < 0)
                return false;
            if (ready == 0)
                continue;
            char chunk[16384];
            const int got = socket_.read(chunk, sizeof chunk, false);
            if (got <= 0)
                return false;
            pending_.append(chunk, static_cast<std::size_t>(got));
            return true;
        }
        return false;
    }

    TcpSocket socket_;
    bool connected_ = false;
    std::string pending_;
};

inline std::size_t entriesIn(const char* folder)
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder))
        ++count;
    return count;
}

inline std::size_t threadCount() { return entriesIn("/proc/self/task"); }
// Listing the folder opens a descriptor that is itself in the list. Each call includes it, so it
// cancels out when two counts are compared.
inline std::size_t descriptorCount() { return entriesIn("/proc/self/fd"); }

inline std::size_t residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    // The line pads its number with blanks, which numberIn would not skip, so the text is cut at
    // the first digit. Without such a line the result is 0.
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return numberIn(std::string_view(line).substr(line.find_first_of("0123456789")));
    return 0;
}

// Polls `condition` until it holds or `ms` pass; returns whether it held.
inline bool eventually(const std::function<bool()>& condition, int ms)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    // The condition is tested before the time, so it is tried at least once even with 0 ms, and
    // once more after the last pause.
    while (!condition()) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace pelorin::testing
