#include "mcp/StdioBridge.h"

#include "mcp/PortFile.h"
#include "mcp/Server.h"

#include "pelorin/core/Json.h"
#include "pelorin/net/HttpClient.h"
#include "pelorin/platform/core/FileSystem.h"
#include "pelorin/platform/core/PipeIo.h"

#include <string_view>

namespace lirvo {

namespace {

using pelorin::Var;

constexpr std::size_t kReadChunk = 65536;
// Longer than the editor's own busy limit, so that a busy editor is reported by its 503.
constexpr int kPostTimeoutMs = 130000;
constexpr int kDeleteTimeoutMs = 2000;
constexpr int kInternalError = -32603;
constexpr std::string_view kInitializedNotification = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";

bool isBlank(std::string_view line)
{
    return line.find_first_not_of(" \t") == std::string_view::npos;
}

// The data lines of an event stream, each followed by a line feed.
std::string eventStreamData(std::string_view body)
{
    std::string out;
    while (!body.empty()) {
        const std::size_t end = body.find('\n');
        std::string_view line = body.substr(0, end);
        if (line.size() >= 5 && line.starts_with("data:")) {
            line.remove_prefix(5);
            if (line.starts_with(' '))
                line.remove_prefix(1);
            out.append(line);
            out.push_back('\n');
        }
        if (end == std::string_view::npos)
            break;
        body.remove_prefix(end + 1);
    }
    return out;
}

class Bridge {
public:
    explicit Bridge(std::string url) : url_(std::move(url)) {}

    // What to write for one input line; empty for nothing.
    std::string forward(std::string_view line)
    {
        const Var message = pelorin::parseJsonOrNull(line);
        const bool isInitialize = mcp::containsInitialize(message);
        if (isInitialize) {
            savedInitialize_ = std::string(line);
            sessionId_.clear();
        }
        if (message.get("method").toString() == "notifications/initialized")
            initializedSeen_ = true;

        pelorin::HttpResponse response = post(line);
        // Nothing listens where the editor was: it may serve elsewhere now (its port changed in the
        // preferences, or another editor runs), and the message reached nobody, so it can go there.
        if (response.refused && followPortFile())
            response = post(line);
        if (!isInitialize && !savedInitialize_.empty() && needsNewSession(response))
            reopenSessionAndRetry(line, response);
        if (isInitialize && response.status == 200) {
            sessionId_ = response.header("Mcp-Session-Id");
            protocolVersion_ = pelorin::parseJsonOrNull(response.body).get("result").get("protocolVersion").toString();
        }
        return output(message, response);
    }

    void close()
    {
        if (sessionId_.empty())
            return;
        pelorin::HttpRequest request;
        request.url = pelorin::Url::parse(url_);
        request.method = "DELETE";
        request.headers = {{"Mcp-Session-Id", sessionId_}};
        request.timeoutMs = kDeleteTimeoutMs;
        (void)pelorin::sendHttpRequest(request);
    }

private:
    pelorin::HttpResponse post(std::string_view body) const
    {
        pelorin::HttpRequest request;
        request.url = pelorin::Url::parse(url_);
        request.method = "POST";
        request.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json, text/event-stream"}};
        if (!sessionId_.empty())
            request.headers.emplace_back("Mcp-Session-Id", sessionId_);
        if (!protocolVersion_.empty())
            request.headers.emplace_back("MCP-Protocol-Version", protocolVersion_);
        request.body = std::string(body);
        request.timeoutMs = kPostTimeoutMs;
        return pelorin::sendHttpRequest(request);
    }

    // Takes the endpoint the port file names now; false when that is none or the same.
    bool followPortFile()
    {
        std::string fresh = findRunningInstanceUrl();
        if (fresh.empty() || fresh == url_)
            return false;
        url_ = std::move(fresh);
        return true;
    }

    // 404: the editor forgot the session. 401: a restarted editor has a new token, so the port file
    // must name a new URL for a retry to help.
    bool needsNewSession(const pelorin::HttpResponse& response)
    {
        if (response.status == 404)
            return true;
        return response.status == 401 && followPortFile();
    }

    void reopenSessionAndRetry(std::string_view line, pelorin::HttpResponse& response)
    {
        sessionId_.clear();
        const pelorin::HttpResponse opened = post(savedInitialize_);
        if (opened.status != 200)
            return;
        sessionId_ = opened.header("Mcp-Session-Id");
        if (initializedSeen_)
            (void)post(kInitializedNotification);
        response = post(line);
    }

    static std::string output(const Var& message, const pelorin::HttpResponse& response)
    {
        const bool passOn = response.status == 200
            || (response.status >= 400 && !response.body.empty() && response.body.front() == '{');
        if (passOn) {
            if (response.header("Content-Type").starts_with("text/event-stream"))
                return eventStreamData(response.body);
            return response.body.empty() ? std::string() : response.body + "\n";
        }
        if (!mcp::containsRequest(message))
            return {};
        const std::string text = response.status == 0
            ? "Lirvo is not running (" + response.error + ")"
            : "Lirvo answered HTTP " + std::to_string(response.status);
        const Var id = message.kind() == Var::kindArray ? Var() : message.get("id");
        return pelorin::toJson(mcp::makeErrorResponse(id, kInternalError, text)) + "\n";
    }

    std::string url_;
    std::string sessionId_;
    std::string protocolVersion_;
    std::string savedInitialize_;
    bool initializedSeen_ = false;
};

} // namespace

int runStdioBridge(const std::string& url, int inFd, int outFd)
{
    using Status = pelorin::platform::WakeableReader::Status;
    // A client that has gone makes a write fail instead of killing the process.
    pelorin::platform::ignoreBrokenPipeSignal();
    pelorin::platform::WakeableReader input(inFd);
    Bridge bridge(url);
    std::string buffer;
    std::string chunk(kReadChunk, '\0');
    for (;;) {
        const auto result = input.read(chunk.data(), chunk.size());
        if (result.status == Status::interrupted)
            continue;
        if (result.status != Status::data)
            break;
        buffer.append(chunk.data(), result.count);
        std::size_t start = 0;
        for (std::size_t end; (end = buffer.find('\n', start)) != std::string::npos; start = end + 1) {
            std::string_view line(buffer.data() + start, end - start);
            if (line.ends_with('\r'))
                line.remove_suffix(1);
            if (isBlank(line))
                continue;
            const std::string out = bridge.forward(line);
            // The client has gone: nobody is left to close the session for.
            if (!out.empty() && !pelorin::platform::writeAll(outFd, out.data(), out.size()))
                return 1;
        }
        buffer.erase(0, start);
    }
    bridge.close();
    return 0;
}

} // namespace lirvo
