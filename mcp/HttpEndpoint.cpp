// MCP over HTTP: the loopback endpoint's request handler, its sessions and its start and stop.

#include "mcp/HttpEndpoint.h"
#include "mcp/McpService.h"
#include "mcp/PortFile.h"

#include "pelorin/core/Json.h"
#include "pelorin/core/Utf8.h"
#include "pelorin/core/TextCase.h"
#include "pelorin/core/Hex.h"
#include "pelorin/net/Url.h"
#include "pelorin/platform/core/SystemRandom.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <utility>

namespace lirvo {

namespace mcp {

// Drops the port and compares what is left with a fixed list, so a name that merely begins with
// "localhost" does not match. It serves both the Host header and the part of an Origin after its
// scheme.
bool isLocalHost(std::string_view value)
{
    std::string_view host = value;
    if (value.starts_with('[')) {
        // A bracket never closed leaves no host part, which counts as local like an empty Host.
        const std::size_t close = value.find(']');
        // The brackets are kept, so "[::1]:8080" becomes "[::1]". This case must come before the
        // colon search, which would cut a bare "[::1]" down to "[:".
        host = close == std::string_view::npos ? std::string_view() : value.substr(0, close + 1);
    } else if (const std::size_t colon = value.rfind(':'); colon != std::string_view::npos) {
        host = value.substr(0, colon);
    }
    return host.empty() || host == "localhost" || host == "127.0.0.1" || host == "[::1]";
}

namespace {

// 128 bits straight from the kernel: a generator seeded from fewer bits would carry only those.
std::string systemRandomHex128()
{
    std::array<std::uint64_t, 2> bits {};
    // Throwing keeps a failed read from yielding an id or token made of the zeros that `bits`
    // starts with.
    if (!pelorin::platform::fillSystemRandom(bits.data(), sizeof bits))
        throw std::runtime_error("the system's random source failed");
    return pelorin::toHex(bits[0], 16) + pelorin::toHex(bits[1], 16);
}

} // namespace

std::string makeSessionId() { return systemRandomHex128(); }

std::string makeAccessToken() { return systemRandomHex128(); }

bool equalsInConstantTime(std::string_view a, std::string_view b)
{
    // The token's length is no secret; its bytes are.
    if (a.size() != b.size())
        return false;
    // Collects the differing bits of all byte pairs, so the loop runs to the end wherever the
    // first mismatch lies; returning early would let the time taken show its position. 'a' against
    // 'b' leaves 3 here, and later equal bytes cannot clear it.
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

} // namespace mcp

namespace {

using pelorin::HttpServerResponse;
using pelorin::Var;

constexpr const char* kPlainText = "text/plain; charset=utf-8";
constexpr const char* kJson = "application/json";
// Sent with each 405 answer. It has to name the methods that handleHttp serves, so a method added
// there belongs here too.
constexpr const char* kAllowed = "POST, DELETE";
// These are JSON-RPC 2.0 error codes. They travel in the body and are chosen apart from the HTTP
// status: an unknown session is a 404 carrying kInvalidRequest.
constexpr int kInvalidRequest = -32600;
constexpr int kParseError = -32700;
constexpr int kInternalError = -32603;

HttpServerResponse plain(int status, std::string body)
{
    return {status, std::move(body), kPlainText};
}

// Callers pass an empty Var as `id` when the request's own id is not known, for instance when the
// body did not parse.
HttpServerResponse jsonError(int status, const Var& id, int code, std::string_view message)
{
    return {status, pelorin::toJson(mcp::makeErrorResponse(id, code, message)), kJson};
}

HttpServerResponse notAllowed(std::string body)
{
    HttpServerResponse response = plain(405, std::move(body));
    response.setHeader("Allow", kAllowed);
    return response;
}

bool isLocalOrigin(std::string_view origin)
{
    // "null" comes from sandboxed frames and local files: pages, not local programs.
    if (origin.empty())
        return true;
    const std::size_t scheme = origin.find("://");
    return scheme != std::string_view::npos && mcp::isLocalHost(origin.substr(scheme + 3));
}

// Only JSON: a page can send text/plain or a form across origins without asking first.
bool isJsonMediaType(std::string_view contentType)
{
    // Parameters are cut off first, so "application/json; charset=utf-8" passes. Without a
    // semicolon the whole value is compared, and a missing header gives an empty type, which
    // fails.
    const std::string type = pelorin::trim(contentType.substr(0, contentType.find(';')));
    return pelorin::equalsIgnoringAsciiCase(type, kJson);
}

// The first parameter with the name wins. An absent one and one without a value both give an empty
// string. In "a=1&token=xyz" the first pass removes "a=1&" and the second finds the token.
std::string queryParameter(const std::string& query, std::string_view name)
{
    std::string_view rest = query;
    while (!rest.empty()) {
        const std::size_t amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        const std::size_t equals = pair.find('=');
        // The pair is split before it is decoded, so an encoded "&" or "=" inside a value stays
        // part of that value.
        if (pelorin::urlDecode(pair.substr(0, equals), true) == name)
            return equals == std::string_view::npos ? std::string() : pelorin::urlDecode(pair.substr(equals + 1), true);
        if (amp == std::string_view::npos)
            break;
        rest.remove_prefix(amp + 1);
    }
    return {};
}

} // namespace

// The header is tried first, then the "token" query parameter, which is the form url() hands out.
// A header that does not match is no refusal by itself; the query still decides.
bool McpService::authorized(const pelorin::HttpServerRequest& request) const
{
    const std::string authorization = request.header("Authorization");
    constexpr std::string_view kBearer = "Bearer ";
    if (authorization.size() > kBearer.size()
        && pelorin::equalsIgnoringAsciiCase(std::string_view(authorization).substr(0, kBearer.size()), kBearer)
        && mcp::equalsInConstantTime(pelorin::trim(std::string_view(authorization).substr(kBearer.size())), token_))
        return true;
    return mcp::equalsInConstantTime(queryParameter(request.query, "token"), token_);
}

std::shared_ptr<mcp::Session> McpService::openSession()
{
    auto session = std::make_shared<mcp::Session>();
    session->id = mcp::makeSessionId();
    std::lock_guard lock(sessionsMutex_);
    if (sessions_.size() >= kMaxSessions) {
        // lastUse is a running number and not a time: opening or finding a session takes the next
        // one, so the smallest marks the session unused for longest. A request still working with
        // the removed session holds its own shared pointer to it. kMaxSessions must be above zero,
        // or there would be no entry to erase.
        const auto oldest = std::min_element(sessions_.begin(), sessions_.end(), [](const auto& a, const auto& b) {
            return a.second.lastUse < b.second.lastUse;
        });
        sessions_.erase(oldest);
    }
    sessions_[session->id] = SessionEntry {session, ++useCounter_};
    return session;
}

std::shared_ptr<mcp::Session> McpService::findSession(const std::string& id)
{
    std::lock_guard lock(sessionsMutex_);
    const auto found = sessions_.find(id);
    if (found == sessions_.end())
        return nullptr;
    // Looking a session up counts as using it, which moves it to the back of the queue for removal
    // in openSession.
    found->second.lastUse = ++useCounter_;
    return found->second.session;
}

// An empty result lets the request through. The HTTP server calls this through its authorise hook,
// and handleHttp calls it again before doing any work, so a new condition added here applies at
// both points.
std::optional<HttpServerResponse> McpService::refusal(const pelorin::HttpServerRequest& request) const
{
    if (request.path != "/mcp")
        return plain(404, "Lirvo MCP endpoint: /mcp");
    if (!isLocalOrigin(request.header("Origin")) || !mcp::isLocalHost(request.header("Host")))
        return plain(403, "Forbidden origin");
    if (!authorized(request)) {
        HttpServerResponse response = plain(401, "Unauthorized");
        response.setHeader("WWW-Authenticate", "Bearer");
        return response;
    }
    return std::nullopt;
}

HttpServerResponse McpService::handleHttp(const pelorin::HttpServerRequest& request)
{
    if (std::optional<HttpServerResponse> refused = refusal(request))
        return std::move(*refused);
    const std::string version = request.header("MCP-Protocol-Version");
    // A request without the version header goes on; only a version that is named and not supported
    // is refused.
    if (!version.empty()) {
        const auto& supported = mcp::supportedProtocolVersions();
        if (std::find(supported.begin(), supported.end(), version) == supported.end())
            return jsonError(400, Var(), kInvalidRequest, "Unsupported MCP-Protocol-Version: " + version);
    }
    const std::string sessionId = request.header("Mcp-Session-Id");
    if (request.method == "DELETE") {
        std::lock_guard lock(sessionsMutex_);
        // A request already running on this session keeps it alive through its own pointer; later
        // ones with this id get a 404.
        if (!sessionId.empty() && sessions_.erase(sessionId) > 0)
            return plain(200, {});
        return plain(404, "Unknown session");
    }
    if (request.method == "GET")
        return notAllowed("Lirvo does not open server-to-client streams");
    if (request.method != "POST")
        return notAllowed({});
    return handlePost(request, sessionId);
}

HttpServerResponse McpService::handlePost(const pelorin::HttpServerRequest& request, const std::string& sessionId)
{
    if (!isJsonMediaType(request.header("Content-Type")))
        return jsonError(415, Var(), kInvalidRequest, "Content-Type must be application/json");
    // Malformed UTF-8 is replaced before anything of it is stored, saved or echoed.
    const std::string repaired =
        pelorin::isValidUtf8(request.body) ? std::string() : pelorin::withInvalidUtf8Replaced(request.body);
    // An empty `repaired` means that the body was valid as it came, so an empty body goes to the
    // parser unchanged.
    pelorin::JsonParseResult parsed = pelorin::parseJson(repaired.empty() ? request.body : repaired);
    if (!parsed.ok)
        return jsonError(400, Var(), kParseError, "Parse error");
    const Var message = std::move(parsed.value);

    std::shared_ptr<mcp::Session> session;
    const bool opensSession = mcp::containsInitialize(message);
    // An initialize message opens a new session even when the request names one; the id it sent is
    // then not looked up.
    if (opensSession) {
        session = openSession();
    } else if (!sessionId.empty()) {
        session = findSession(sessionId);
        if (!session)
            return jsonError(404, Var(), kInvalidRequest, "Session not found; initialize again");
    } else {
        // All clients that send no session id share this one session.
        session = defaultSession_;
    }

    // The caller is held for the whole request: stop() may replace the member meanwhile.
    const std::shared_ptr<mcp::MessageThreadCaller> caller = httpCaller_;
    const std::shared_ptr<mcp::StepCancellation> cancellation = httpCancellation_;
    mcp::Server* server = &server_;
    // The session and message are captured by value, so the callable does not depend on this
    // function's locals.
    const auto handle = [server, session, message]() -> Var { return server->handle(message, *session); };
    bool busy = false;
    // With no request in the message there is nothing to answer, so the reply and the busy flag
    // are dropped and the client gets an empty 202.
    if (!mcp::containsRequest(message)) {
        (void)caller->call(handle, caller->timeoutMs(), busy);
        return {202, {}, {}};
    }
    Var reply;
    if (server_.isOpenWorldToolCall(message)) {
        // Here, on the connection thread: stop() ends it through the cancellation before it joins the thread.
        const mcp::ScopedStepCancellation scope(cancellation);
        reply = handle();
    } else {
        reply = caller->call(handle, caller->timeoutMs(), busy);
    }
    if (busy)
        // A lone request's answer carries its id so that the client can match it; a batch's keeps null.
        return jsonError(503, message.get("id"), kInternalError, "Lirvo is busy (a dialog may be open); try again");
    // A null reply becomes an empty body, not the JSON text "null".
    HttpServerResponse response(200, reply.kind() == Var::kindNull ? std::string() : pelorin::toJson(reply), kJson);
    // Sent only when the session was opened here; the client has to return the id in later
    // requests to reach the same session.
    if (opensSession)
        response.setHeader("Mcp-Session-Id", session->id);
    return response;
}

bool McpService::startHttp(int port)
{
    // stop() comes first because it closes and cancels the objects of the previous run. Both are
    // then replaced by new ones, since the old ones are spent.
    stop();
    httpCaller_ = std::make_shared<mcp::MessageThreadCaller>();
    httpCancellation_ = std::make_shared<mcp::StepCancellation>();
    httpCaller_->setTimeoutMs(busyTimeoutMs_);
    if (!caller_->alive())
        return false;
    http_.maxBodyBytes = kMaxMessageBytes;
    http_.maxUnauthorisedConnections = kMaxUnauthorisedConnections;
    http_.authorise = [this](const pelorin::HttpServerRequest& request) { return refusal(request); };
    // The callbacks hold `this`, so the server must be stopped before the service goes away.
    if (!http_.start(port, "127.0.0.1", [this](const pelorin::HttpServerRequest& request) {
            return handleHttp(request);
        }))
        return false;
    // Written once the server runs, because the address and port are read back from it. The
    // outcome is kept in portFileFailure_ and does not change the result of startHttp.
    writePortFile();
    return true;
}

void McpService::stop()
{
    // Without a running server there is nothing to close or join, and the port file is left alone.
    if (!http_.isRunning())
        return;
    // Requests waiting for the message thread, which this call holds, could only time out; open-world
    // calls on the connection threads joined below must not wait for it either.
    httpCaller_->close();
    httpCancellation_->cancel();
    http_.stop();
    removePortFile();
    portFileFailure_.clear();
}

// Empty while the server is stopped. The token is part of the address, so whoever is given it can
// connect without setting a header.
std::string McpService::url() const
{
    if (!http_.isRunning())
        return {};
    return "http://127.0.0.1:" + std::to_string(http_.getPort()) + "/mcp?token=" + token_;
}

void McpService::writePortFile()
{
    portFileFailure_ = writePortFileFor(url(), http_.isRunning() ? http_.getPort() : -1);
}

} // namespace lirvo
