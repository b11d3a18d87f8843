#include "pelorin/net/HttpClient.h"

#include "pelorin/core/TextCase.h"
#include "pelorin/platform/net/CurlTransfer.h"

#include <algorithm>

namespace pelorin {

namespace {

// More redirects than this fail, as a loop would.
constexpr int kMostRedirects = 10;

bool hasLineBreak(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

bool usableHost(std::string_view host)
{
    return std::none_of(host.begin(), host.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= ' ' || byte == 0x7F || c == '/' || c == '?' || c == '#' || c == '@' || c == '\\';
    });
}

// The endpoint's token travels to these: they never go through a proxy.
bool isLoopback(std::string_view host) { return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0; }

bool isRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

std::string requestFailed(int code) { return "request failed (" + std::to_string(code) + ")"; }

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
    // A line break would let a header or the method write further header lines of its own.
    const bool injected = hasLineBreak(request.method) || std::any_of(request.headers.begin(), request.headers.end(), [](const auto& h) {
                              return hasLineBreak(h.first) || hasLineBreak(h.second);
                          });
    if (injected || request.method.empty()) {
        response.error = "cannot open request";
        return response;
    }

    Url url = request.url;
    std::string method = request.method;
    std::string_view body = request.body;
    HttpHeaders headers = request.headers;
    for (int redirects = 0;; ++redirects) {
        const int port = url.effectivePort();
        if (port < 1 || port > 65535 || !usableHost(url.host)) {
            response.error = "cannot open request";
            return response;
        }
        const bool secure = url.scheme == "https";
        platform::CurlTransfer transfer;
        transfer.url = std::string(secure ? "https://" : "http://")
                       + (url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host) + ":"
                       + std::to_string(port) + url.pathAndQuery();
        transfer.method = method;
        transfer.headers = headers;
        transfer.body = body;
        transfer.timeoutMs = request.timeoutMs;
        transfer.direct = isLoopback(url.host);
        transfer.progress = request.progress;
        transfer.abort = request.abort;
        platform::CurlResult result = platform::performCurlTransfer(transfer);

        response = HttpResponse();
        if (!result.started) {
            response.error = "curl_easy_init failed";
            return response;
        }
        // Once an answer began, what came of it stays for diagnosis, also when it was cut short.
        if (result.status > 0) {
            response.status = result.status;
            response.headers = std::move(result.headers);
            response.body = std::move(result.body);
        }
        if (result.cancelled) {
            response.error = "cancelled";
            return response;
        }
        if (result.curlCode != 0) {
            response.error = requestFailed(result.curlCode);
            return response;
        }
        if (!request.followRedirects || !isRedirect(response.status) || result.redirectUrl.empty())
            return response;
        Url next = Url::parse(result.redirectUrl);
        // Not followed: what is neither http nor https, and a step down from https to http.
        if ((next.scheme != "http" && next.scheme != "https") || (secure && next.scheme == "http"))
            return response;
        if (redirects == kMostRedirects) {
            response.error = requestFailed(platform::curlTooManyRedirectsCode());
            return response;
        }
        // The caller's headers (API keys among them) are for the origin they were given for.
        if (next.scheme != url.scheme || next.host != url.host || next.effectivePort() != url.effectivePort())
            headers.clear();
        if ((response.status == 303 && method != "HEAD") || ((response.status == 301 || response.status == 302) && method == "POST")) {
            method = "GET";
            body = {};
        }
        url = std::move(next);
    }
}

} // namespace pelorin
