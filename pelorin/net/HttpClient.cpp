#include "pelorin/net/HttpClient.h"

#include "pelorin/core/TextConversion.h"
#include "pelorin/platform/net/CurlTransfer.h"

#include <string_view>

namespace pelorin {
namespace {

// As many redirects as a browser-like client follows before giving up with libcurl's own code for it.
constexpr int kMaxRedirects = 10;
constexpr int kTooManyRedirectsCode = 47;

bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A CR or LF would let a header value start a header or a request of its own; a NUL would cut it short.
bool isSafeHeaderText(std::string_view text)
{
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool headersAreSafe(const HttpHeaderList& headers)
{
    for (const auto& [name, value] : headers)
        if (name.empty() || !isSafeHeaderText(name) || !isSafeHeaderText(value))
            return false;
    return true;
}

bool isLoopbackHost(std::string_view host)
{
    return host == "localhost" || host == "::1" || host.substr(0, 4) == "127.";
}

bool sameOrigin(const Url& a, const Url& b)
{
    return a.scheme == b.scheme && a.host == b.host && a.effectivePort() == b.effectivePort();
}

std::string failure(int code) { return "request failed (" + std::to_string(code) + ")"; }

} // namespace

std::string HttpResponse::header(std::string_view name) const
{
    for (const auto& [key, value] : headers)
        if (compareIgnoreCase(key, name) == 0)
            return value;
    return {};
}

HttpResponse sendHttpRequest(const HttpRequest& request)
{
    HttpResponse response;
    if (request.url.scheme.empty() || request.url.host.empty()) {
        response.error = "malformed URL";
        return response;
    }
    if (!headersAreSafe(request.headers)) {
        response.error = "cannot open request";
        return response;
    }

    Url url = request.url;
    std::string method = request.method;
    std::string body = request.body;
    HttpHeaderList headers = request.headers;
    for (int redirects = 0;; ++redirects) {
        const bool secure = url.scheme == "https";
        // A written port outside the TCP range is refused rather than replaced by some other port.
        std::int32_t port = url.port < 0 ? -1 : url.effectivePort();
        if (port == 0)
            port = secure ? 443 : 80;
        if (port < 0 || port > 65535) {
            response = {};
            response.error = "cannot open request";
            return response;
        }

        platform::CurlTransfer transfer;
        transfer.secure = secure;
        transfer.host = url.host;
        transfer.port = port;
        transfer.target = url.pathAndQuery();
        transfer.method = method;
        transfer.headers = &headers;
        transfer.body = body;
        transfer.timeoutMs = request.timeoutMs;
        // Loopback requests carry the local endpoint's token: they never go through a proxy.
        transfer.bypassProxy = isLoopbackHost(url.host);
        transfer.onBody = [&](int status, std::int64_t received, std::int64_t total) {
            if (request.followRedirects && isRedirectStatus(status))
                return true; // a redirect's own body is not what the caller is waiting for
            return !request.progress || request.progress(received, total);
        };

        auto result = platform::performCurlTransfer(transfer);
        using Outcome = platform::CurlTransferResult::Outcome;
        response = {};
        switch (result.outcome) {
        case Outcome::initFailed:
            response.error = "curl_easy_init failed";
            return response;
        case Outcome::badTarget:
            response.error = "cannot open request";
            return response;
        case Outcome::failed:
            if (result.status == 0) {
                response.error = failure(result.code);
                return response;
            }
            // A body cut short is a failure, but the status and what arrived stay for diagnosis.
            response.status = result.status;
            response.headers = std::move(result.headers);
            response.body = std::move(result.body);
            response.error = failure(result.code);
            return response;
        case Outcome::cancelled:
            response.status = result.status;
            response.headers = std::move(result.headers);
            response.body = std::move(result.body);
            response.error = "cancelled";
            return response;
        case Outcome::done:
            break;
        }
        response.status = result.status;
        response.headers = std::move(result.headers);
        response.body = std::move(result.body);
        if (!request.followRedirects || !isRedirectStatus(response.status) || result.redirectUrl.empty())
            return response;

        Url next = Url::parse(result.redirectUrl);
        // Only http and https are followed, and never from https down to http: such an answer is
        // handed back as it is.
        if ((next.scheme != "http" && next.scheme != "https") || (secure && next.scheme == "http")
            || next.host.empty())
            return response;
        if (redirects == kMaxRedirects) {
            response = {};
            response.error = failure(kTooManyRedirectsCode);
            return response;
        }
        // The caller's headers (API keys among them) go only to the origin they were meant for.
        if (!sameOrigin(url, next))
            headers.clear();
        if ((response.status == 303 && method != "HEAD")
            || ((response.status == 301 || response.status == 302) && method == "POST")) {
            method = "GET";
            body.clear();
        }
        url = std::move(next);
    }
}

} // namespace pelorin
