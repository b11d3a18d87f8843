#include "pelorin/net/HttpProtocol.h"

#include "pelorin/core/Logger.h"
#include "pelorin/core/NumberText.h"
#include "pelorin/core/Hex.h"
#include "pelorin/net/HttpServer.h"
#include "pelorin/net/Url.h"
#include "pelorin/platform/core/SpinWait.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>

namespace pelorin {

namespace {

using Clock = std::chrono::steady_clock;

// The most one socket read takes.
constexpr int kReadBytes = 16384;
// One readiness wait; every time-out is counted in these steps, so stop is noticed within one.
constexpr int kWaitStepMs = 100;
// How long an error answer's connection drains the client's input, so the client reads the answer rather
// than a reset.
constexpr int kLingerMs = 1000;
// Above this an idle connection hands back the buffers a large request or response left behind.
constexpr std::size_t kIdleBufferCapacity = 64 * 1024;
// A claimed Content-Length reserves no more than this before the bytes arrive.
constexpr std::size_t kBodyReserveBytes = 1024 * 1024;
// Bodies larger than this are sent beside the head rather than copied behind it.
constexpr std::size_t kCopiedBodyBytes = 16 * 1024;
constexpr std::string_view kPlainText = "text/plain; charset=utf-8";
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
// How long a reader watches for the next request before it sleeps; the readers of every server spinning now.
constexpr auto kSpinFor = std::chrono::microseconds(150);
std::atomic<int> spinningReaders {0};

// When a reader may spin: at most `mostSpinning` at once, and only while at most `mostServing` connections
// are being served.
struct SpinLimits {
    int mostSpinning = 0;
    int mostServing = 0;
};

// The value of 1*DIGIT (decimal) or 1*HEXDIG (hexadecimal) at the start of `text`, saturated at the
// largest value; `used` is how many bytes the digits took, 0 when there was none.
std::uint64_t leadingNumber(std::string_view text, unsigned base, std::size_t& used)
{
    std::uint64_t value = 0;
    used = 0;
    for (; used < text.size(); ++used) {
        const int digit = base == 16 ? hexDigitValue(text[used]) : (isAsciiDigit(text[used]) ? text[used] - '0' : -1);
        if (digit < 0)
            break;
        const auto d = static_cast<std::uint64_t>(digit);
        value = value > (std::numeric_limits<std::uint64_t>::max() - d) / base ? std::numeric_limits<std::uint64_t>::max()
                                                                                : value * base + d;
    }
    return value;
}

// Calls `each` with every element of a comma-separated header list, trimmed; empty elements are skipped,
// as the list syntax allows.
template <typename Each>
void forEachListElement(std::string_view list, Each each)
{
    while (!list.empty()) {
        const std::size_t comma = list.find(',');
        const std::string element = trimSpacesAndTabs(list.substr(0, comma));
        if (!element.empty())
            each(std::string_view(element));
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    }
}

// How a request's body is framed, from its headers; the status and text to refuse it with otherwise.
struct BodyFraming {
    bool chunked = false;
    std::uint64_t contentLength = 0;
    bool bothGiven = false; // Transfer-Encoding and Content-Length: served, then the connection closes
    int refusal = 0;
    const char* reason = "";
};

BodyFraming bodyFraming(const HttpServerRequest& request)
{
    BodyFraming framing;
    const auto refuse = [&framing](int status, const char* reason) {
        framing.refusal = status;
        framing.reason = reason;
        return framing;
    };
    // Every coding must be understood and "chunked" must be the last and only one: anything else leaves
    // the body's end unknown, and guessing it would let a second request hide inside the first.
    bool anyCoding = false;
    int chunkedCount = 0;
    bool unknownCoding = false;
    bool hasLength = false;
    bool lengthsAgree = true;
    bool lengthValid = true;
    for (const auto& [name, value] : request.headers) {
        if (equalsIgnoringAsciiCase(name, "Transfer-Encoding")) {
            forEachListElement(value, [&](std::string_view coding) {
                anyCoding = true;
                if (equalsIgnoringAsciiCase(coding, "chunked"))
                    ++chunkedCount;
                else
                    unknownCoding = true;
            });
        } else if (equalsIgnoringAsciiCase(name, "Content-Length")) {
            bool anyElement = false;
            forEachListElement(value, [&](std::string_view element) {
                anyElement = true;
                std::size_t used = 0;
                const std::uint64_t length = leadingNumber(element, 10, used);
                if (used == 0 || used != element.size())
                    lengthValid = false;
                else if (hasLength && length != framing.contentLength)
                    lengthsAgree = false;
                framing.contentLength = length;
                hasLength = true;
            });
            lengthValid = lengthValid && anyElement;
        }
    }
    if (anyCoding) {
        if (request.version == "HTTP/1.0")
            return refuse(400, "Transfer-Encoding in an HTTP/1.0 request");
        if (unknownCoding)
            return refuse(501, "unsupported transfer coding");
        if (chunkedCount != 1)
            return refuse(400, "bad Transfer-Encoding");
        framing.chunked = true;
        framing.bothGiven = hasLength || !lengthValid;
        framing.contentLength = 0;
        return framing;
    }
    if (!lengthValid || !lengthsAgree)
        return refuse(400, "bad Content-Length");
    return framing;
}

void appendNumber(std::string& out, std::int64_t value)
{
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

// The unconsumed input of one connection: the connection's buffer after a consumed prefix, so taking a
// request off the front does not move the bytes behind it.
class ConnectionInput {
public:
    ConnectionInput(TcpSocket& socket, std::string& buffer, const std::atomic<bool>& stop,
                    const std::atomic<int>& serving, SpinLimits spin)
        : socket_(socket), buffer_(buffer), stop_(stop), serving_(serving), spin_(spin)
    {
    }

    std::size_t size() const { return buffer_.size() - start_; }
    std::string_view view() const { return std::string_view(buffer_).substr(start_); }

    void consume(std::size_t count)
    {
        start_ += count;
        if (start_ >= buffer_.size()) {
            buffer_.clear();
            start_ = 0;
        }
    }

    // Waits for input in steps and appends one read. False on stop, on `idleLimitMs` of silence, at
    // `deadline`, when the peer closed, or on an error.
    bool fill(int idleLimitMs, Clock::time_point deadline = Clock::time_point::max())
    {
        if (start_ > 0) {
            buffer_.erase(0, start_);
            start_ = 0;
        }
        // Read beside the buffer: only what arrives is touched and copied, not a whole read's worth.
        char chunk[kReadBytes];
        const int got = readStep(chunk, kReadBytes, idleLimitMs, deadline);
        if (got <= 0)
            return false;
        buffer_.append(chunk, static_cast<std::size_t>(got));
        return true;
    }

    // Moves `count` bytes to the end of `out`: the buffered ones first, the rest read straight into it,
    // which is to hold them anyway.
    bool take(std::string& out, std::size_t count, int idleLimitMs)
    {
        const std::size_t buffered = std::min(count, size());
        out.append(view().substr(0, buffered));
        consume(buffered);
        for (std::size_t missing = count - buffered; missing > 0;) {
            const std::size_t before = out.size();
            const int most = static_cast<int>(std::min<std::size_t>(missing, kReadBytes));
            out.resize(before + static_cast<std::size_t>(most));
            const int got = readStep(out.data() + before, most, idleLimitMs, Clock::time_point::max());
            out.resize(before + static_cast<std::size_t>(std::max(got, 0)));
            if (got <= 0)
                return false;
            missing -= static_cast<std::size_t>(got);
        }
        return true;
    }

    void releaseIfIdle()
    {
        if (size() == 0 && buffer_.capacity() > kIdleBufferCapacity)
            std::string().swap(buffer_);
    }

private:
    // One read, waiting in steps of kWaitStepMs: the count read, or 0 when the wait gave up (stop,
    // `idleLimitMs` of silence, `deadline`), the peer closed or the socket failed.
    int readStep(char* into, int most, int idleLimitMs, Clock::time_point deadline)
    {
        const auto waitStart = Clock::now();
        if (const int early = readSpinning(into, most); early != TcpSocket::kTimedOut) {
            lastWait_ = Clock::now() - waitStart;
            return std::max(early, 0);
        }
        for (int idleMs = 0;;) {
            if (stop_ || Clock::now() >= deadline)
                return 0;
            const int got = socket_.readWithin(into, most, kWaitStepMs);
            if (got != TcpSocket::kTimedOut) {
                lastWait_ = Clock::now() - waitStart;
                return std::max(got, 0);
            }
            idleMs += kWaitStepMs;
            if (idleMs >= idleLimitMs)
                return 0;
        }
    }

    // When the last wait was short (a client sending request after request), watches for the next bytes
    // a moment before sleeping in the read: waking a sleeping thread costs more than such a wait.
    int readSpinning(char* into, int most)
    {
        // Only with cores to spare: among many connections a spinning reader delays the others.
        if (lastWait_ > kSpinFor || spin_.mostSpinning <= 0
            || serving_.load(std::memory_order_relaxed) > spin_.mostServing)
            return TcpSocket::kTimedOut;
        lastWait_ = Clock::duration::max(); // the next spin must be earned by another short wait
        const platform::SpinSlot slot(spinningReaders, spin_.mostSpinning);
        if (!slot)
            return TcpSocket::kTimedOut;
        int got = TcpSocket::kTimedOut;
        const auto nothingYet = [&] {
            return !stop_ && (got = socket_.readWithin(into, most, 0)) == TcpSocket::kTimedOut;
        };
        platform::spinWhile(nothingYet, kSpinFor);
        return got;
    }

    TcpSocket& socket_;
    std::string& buffer_;
    const std::atomic<bool>& stop_;
    const std::atomic<int>& serving_;
    const SpinLimits spin_;
    std::size_t start_ = 0;
    Clock::duration lastWait_ = Clock::duration::max();
};

// After an error answer: no more sending, and the client's remaining input read and dropped for a moment,
// since closing with unread input would reset the connection and could destroy the answer in flight.
void lingeringClose(TcpSocket& socket, const std::atomic<bool>& stop)
{
    socket.shutdownWrite();
    const auto deadline = Clock::now() + std::chrono::milliseconds(kLingerMs);
    char discard[4096];
    while (!stop && Clock::now() < deadline) {
        const int ready = socket.waitUntilReady(true, kWaitStepMs);
        if (ready < 0 || (ready > 0 && socket.read(discard, sizeof discard, false) <= 0))
            return;
    }
}

enum class LineResult { line, tooLong, ended };

} // namespace

std::string_view reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 415: return "Unsupported Media Type";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: break;
    }
    if (status < 300)
        return "OK";
    if (status < 400)
        return "Redirect";
    if (status < 500)
        return "Client Error";
    return "Server Error";
}

std::string trimSpacesAndTabs(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

bool writeHttpResponse(TcpSocket& socket, const HttpServerResponse& response, bool keepAlive, bool headOnly,
                       std::string& scratch, const HttpWriteLimits& limits)
{
    scratch.clear();
    scratch += "HTTP/1.1 ";
    appendNumber(scratch, response.status);
    scratch += ' ';
    scratch += reasonPhrase(response.status);
    scratch += "\r\n";
    bool hasLength = false;
    for (const auto& [name, value] : response.headers) {
        if (equalsIgnoringAsciiCase(name, "Transfer-Encoding") || equalsIgnoringAsciiCase(name, "Connection"))
            continue;
        if (equalsIgnoringAsciiCase(name, "Content-Length"))
            hasLength = true;
        scratch += name;
        scratch += ": ";
        scratch += value;
        scratch += "\r\n";
    }
    if (!hasLength) {
        scratch += "Content-Length: ";
        appendNumber(scratch, static_cast<std::int64_t>(response.body.size()));
        scratch += "\r\n";
    }
    scratch += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    std::string_view body = headOnly ? std::string_view() : std::string_view(response.body);
    if (body.size() <= kCopiedBodyBytes) {
        scratch += body;
        body = {};
    }
    const std::size_t total = scratch.size() + body.size();
    if (total > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return false;
    return socket.write(scratch, body, limits.cancel, limits.stallTimeoutMs) == static_cast<int>(total);
}

bool writeHttpResponse(TcpSocket& socket, const HttpServerResponse& response, bool keepAlive, bool headOnly)
{
    std::string scratch;
    return writeHttpResponse(socket, response, keepAlive, headOnly, scratch);
}

bool sendErrorResponse(TcpSocket& socket, int status, std::string message, const HttpWriteLimits& limits)
{
    std::string scratch;
    return writeHttpResponse(socket, HttpServerResponse(status, std::move(message), kPlainText), false, false,
                             scratch, limits);
}

void HttpServer::serveConnection(Connection& connection)
{
    TcpSocket& socket = *connection.socket;
    ++serving_;
    struct Leaving {
        std::atomic<int>& serving;
        ~Leaving() { --serving; }
    } leaving {serving_};
    ConnectionInput input(socket, connection.buffer, stopRequested_, serving_,
                          SpinLimits {mostSpinningReaders_, mostServingForSpin_});
    const HttpWriteLimits limits {&stopRequested_, writeStallTimeoutMs};
    std::string scratch;

    const auto fail = [&](int status, std::string message) {
        if (sendErrorResponse(socket, status, std::move(message), limits))
            lingeringClose(socket, stopRequested_);
    };
    const auto headerDeadline = [&] { return Clock::now() + std::chrono::milliseconds(headerTimeoutMs); };

    // A chunk-size or trailer line, bounded like a header block.
    const auto readLine = [&](std::string& line) {
        for (std::size_t scanned = 0;;) {
            const std::string_view pending = input.view();
            const auto end = pending.find("\r\n", scanned);
            if (end != std::string_view::npos) {
                if (end > maxHeaderBytes)
                    return LineResult::tooLong;
                line.assign(pending.substr(0, end));
                input.consume(end + 2);
                return LineResult::line;
            }
            if (pending.size() > maxHeaderBytes)
                return LineResult::tooLong;
            scanned = pending.empty() ? 0 : pending.size() - 1;
            if (!input.fill(partialRequestTimeoutMs))
                return LineResult::ended;
        }
    };

    while (!stopRequested_) {
        // The header block, searched only in what arrived since the last look.
        std::size_t blockEnd = std::string_view::npos;
        auto deadline = input.size() > 0 ? headerDeadline() : Clock::time_point::max();
        for (std::size_t scanned = 0;;) {
            const std::string_view pending = input.view();
            blockEnd = pending.find("\r\n\r\n", scanned);
            // A block whose end came in the same read that crossed the limit is still too large.
            if (blockEnd != std::string_view::npos && blockEnd + 4 <= maxHeaderBytes)
                break;
            if (pending.size() > maxHeaderBytes) {
                fail(431, "request header too large");
                return;
            }
            scanned = pending.size() < 3 ? 0 : pending.size() - 3;
            const bool wasEmpty = pending.empty();
            if (!input.fill(wasEmpty ? keepAliveTimeoutMs : partialRequestTimeoutMs, deadline))
                return;
            if (wasEmpty)
                deadline = headerDeadline();
        }

        HttpServerRequest request;
        request.remoteAddress = socket.getAddress();
        {
            const std::string_view block = input.view().substr(0, blockEnd);
            const auto lineEnd = block.find("\r\n");
            const std::string_view line = block.substr(0, lineEnd);
            const auto firstSpace = line.find(' ');
            const auto lastSpace = line.rfind(' ');
            // No method (the line starts with a space) or no target is no request the handler could serve.
            if (line.empty() || firstSpace == std::string_view::npos || firstSpace == lastSpace || firstSpace == 0
                || lastSpace == firstSpace + 1) {
                fail(400, "malformed request line");
                return;
            }
            request.method.assign(line.substr(0, firstSpace));
            request.target.assign(line.substr(firstSpace + 1, lastSpace - firstSpace - 1));
            request.version.assign(line.substr(lastSpace + 1));
            if (request.version.size() < 7 || request.version.compare(0, 7, "HTTP/1.") != 0) {
                fail(505, "HTTP/1.x only");
                return;
            }
            const std::string_view target = request.target;
            const auto question = target.find('?');
            request.path = urlDecode(target.substr(0, question), false);
            if (question != std::string_view::npos)
                request.query.assign(target.substr(question + 1));

            std::string_view rest = lineEnd == std::string_view::npos ? std::string_view() : block.substr(lineEnd + 2);
            while (!rest.empty()) {
                const auto end = rest.find("\r\n");
                const std::string_view headerLine = rest.substr(0, end);
                rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);
                const auto colon = headerLine.find(':');
                if (colon != std::string_view::npos)
                    request.headers.emplace_back(trimSpacesAndTabs(headerLine.substr(0, colon)),
                                                 trimSpacesAndTabs(headerLine.substr(colon + 1)));
            }
        }
        input.consume(blockEnd + 4);

        // The head is judged before any of the body is read: a client that may not send one is never
        // made to, and its bytes never held.
        if (authorise && !connection.authorised) {
            std::optional<HttpServerResponse> refused;
            try {
                refused = authorise(request);
            } catch (...) {
                logCaughtException("HTTP request gate");
                refused = HttpServerResponse(500, "handler error", kPlainText);
            }
            if (refused) {
                if (writeHttpResponse(socket, *refused, false, request.method == "HEAD", scratch, limits))
                    lingeringClose(socket, stopRequested_);
                return;
            }
        }
        connection.authorised = true;

        // The body's framing and its limit are checked before any 100 Continue, so a client is never
        // invited to send a body that will be refused.
        const auto header = [&request](std::string_view name) {
            for (const auto& [key, value] : request.headers)
                if (equalsIgnoringAsciiCase(key, name))
                    return std::string_view(value);
            return std::string_view();
        };
        const BodyFraming framing = bodyFraming(request);
        if (framing.refusal != 0) {
            fail(framing.refusal, framing.reason);
            return;
        }
        if (framing.contentLength > maxBodyBytes) {
            fail(413, "request body too large");
            return;
        }
        if (equalsIgnoringAsciiCase(header("Expect"), "100-continue") && input.size() == 0
            && socket.write(kContinue, {}, limits.cancel, limits.stallTimeoutMs) != static_cast<int>(kContinue.size()))
            return;

        if (framing.chunked) {
            std::string line;
            for (;;) {
                const LineResult sizeLine = readLine(line);
                if (sizeLine == LineResult::tooLong) {
                    fail(400, "chunk line too long");
                    return;
                }
                if (sizeLine == LineResult::ended)
                    return;
                // 1*HEXDIG, then nothing or extensions: anything else leaves the end of the body unknown.
                std::size_t digits = 0;
                const std::uint64_t size = leadingNumber(line, 16, digits);
                const std::string_view afterSize = std::string_view(line).substr(digits);
                const auto extension = afterSize.find_first_not_of(" \t");
                if (digits == 0 || (extension != std::string_view::npos && afterSize[extension] != ';')) {
                    fail(400, "bad chunk size");
                    return;
                }
                if (size == 0) {
                    // Trailer lines are dropped, their section bounded like a header block.
                    std::uint64_t trailerBytes = 0;
                    do {
                        const LineResult trailer = readLine(line);
                        if (trailer == LineResult::ended)
                            return;
                        trailerBytes += line.size() + 2;
                        if (trailer == LineResult::tooLong || trailerBytes > maxHeaderBytes) {
                            fail(400, "chunk line too long");
                            return;
                        }
                    } while (!line.empty());
                    break;
                }
                if (size > maxBodyBytes || request.body.size() + size > maxBodyBytes) {
                    fail(413, "request body too large");
                    return;
                }
                if (!input.take(request.body, static_cast<std::size_t>(size), partialRequestTimeoutMs))
                    return;
                while (input.size() < 2)
                    if (!input.fill(partialRequestTimeoutMs))
                        return;
                if (input.view().substr(0, 2) != "\r\n") {
                    fail(400, "bad chunk");
                    return;
                }
                input.consume(2);
            }
        } else if (framing.contentLength > 0) {
            const std::uint64_t contentLength = framing.contentLength;
            request.body.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(contentLength, kBodyReserveBytes)));
            if (!input.take(request.body, static_cast<std::size_t>(contentLength), partialRequestTimeoutMs))
                return;
        }

        const std::string_view connectionHeader = header("Connection");
        // A request framed both ways may be an attempt at smuggling: served, but nothing more on this connection.
        const bool keepAlive = !framing.bothGiven
                               && (request.version == "HTTP/1.0" ? equalsIgnoringAsciiCase(connectionHeader, "keep-alive")
                                                                 : !equalsIgnoringAsciiCase(connectionHeader, "close"));

        HttpServerResponse response;
        if (!handler_) {
            response = HttpServerResponse(404, "no handler", kPlainText);
        } else {
            try {
                response = handler_(request);
            } catch (const std::exception& error) {
                response = HttpServerResponse(500, std::string("handler error: ") + error.what(), kPlainText);
            } catch (...) {
                response = HttpServerResponse(500, "handler error", kPlainText);
            }
        }

        const bool headOnly = request.method == "HEAD";
        if (!writeHttpResponse(socket, response, keepAlive && !stopRequested_, headOnly, scratch, limits))
            return;
        if (!keepAlive) {
            lingeringClose(socket, stopRequested_);
            return;
        }
        input.releaseIfIdle();
        if (scratch.capacity() > kIdleBufferCapacity)
            std::string().swap(scratch);
    }
}

} // namespace pelorin
