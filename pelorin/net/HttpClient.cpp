#include "pelorin/net/HttpClient.h"

#include "pelorin/core/TextCase.h"
#include "pelorin/platform/net/CurlTransfer.h"

#include <algorithm>
#include <optional>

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

struct HttpExchange::State {
    std::optional<HttpRequest> owned; // the request an HttpExchange was given
    const HttpRequest* request = nullptr;
    // Where the exchange stands: the target and what goes to it, changed by redirects.
    Url url;
    std::string method;
    std::string_view body;
    HttpHeaders headers;
    int redirects = 0;
    platform::CurlTransfer transfer;
    std::optional<platform::CurlExchange> exchange;
    std::optional<HttpResponse> answer; // decided without the network
    bool waited = false;

    void refuse(std::string error)
    {
        answer.emplace();
        answer->error = std::move(error);
    }

    // Checks the request and begins its first transfer, or answers it.
    void begin()
    {
        const HttpRequest& r = *request;
        if (r.url.scheme.empty() || r.url.host.empty())
            return refuse("malformed URL");
        // A line break would let a header or the method write further header lines of its own.
        const bool injected = hasLineBreak(r.method) || std::any_of(r.headers.begin(), r.headers.end(), [](const auto& h) {
                                  return hasLineBreak(h.first) || hasLineBreak(h.second);
                              });
        if (injected || r.method.empty())
            return refuse("cannot open request");
        url = r.url;
        method = r.method;
        body = r.body;
        headers = r.headers;
        if (!beginTransfer())
            refuse("cannot open request");
    }

    // False when the target cannot be asked at all.
    bool beginTransfer()
    {
        const int port = url.effectivePort();
        if (port < 1 || port > 65535 || !usableHost(url.host))
            return false;
        transfer.url = std::string(url.scheme == "https" ? "https://" : "http://")
                       + (url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host) + ":"
                       + std::to_string(port) + url.pathAndQuery();
        transfer.method = method;
        transfer.headers = headers;
        transfer.body = body;
        transfer.timeoutMs = request->timeoutMs;
        transfer.direct = isLoopback(url.host);
        transfer.progress = request->progress;
        transfer.abort = request->abort;
        exchange.emplace(transfer);
        return true;
    }

    HttpResponse wait()
    {
        HttpResponse response;
        if (waited) {
            response.error = "already waited for";
            return response;
        }
        waited = true;
        for (;;) {
            if (answer)
                return std::move(*answer);
            platform::CurlResult result = exchange->finish();
            exchange.reset();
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
                response.refused = result.curlCode == platform::curlCouldNotConnectCode();
                return response;
            }
            if (!request->followRedirects || !isRedirect(response.status) || result.redirectUrl.empty())
                return response;
            Url next = Url::parse(result.redirectUrl);
            // Not followed: what is neither http nor https, and a step down from https to http.
            const bool secure = url.scheme == "https";
            if ((next.scheme != "http" && next.scheme != "https") || (secure && next.scheme == "http"))
                return response;
            if (redirects == kMostRedirects) {
                response.error = requestFailed(platform::curlTooManyRedirectsCode());
                return response;
            }
            ++redirects;
            // The caller's headers (API keys among them) are for the origin they were given for.
            if (next.scheme != url.scheme || next.host != url.host || next.effectivePort() != url.effectivePort())
                headers.clear();
            if ((response.status == 303 && method != "HEAD") || ((response.status == 301 || response.status == 302) && method == "POST")) {
                method = "GET";
                body = {};
            }
            url = std::move(next);
            // A target that cannot be asked ends the exchange with the redirect that named it.
            if (!beginTransfer()) {
                response.error = "cannot open request";
                return response;
            }
        }
    }
};

HttpExchange::HttpExchange(HttpRequest request) : state_(std::make_unique<State>())
{
    state_->owned = std::move(request);
    state_->request = &*state_->owned;
    state_->begin();
}

HttpExchange::HttpExchange(std::unique_ptr<State> state) : state_(std::move(state)) {}

HttpExchange HttpExchange::answered(HttpResponse response)
{
    auto state = std::make_unique<State>();
    state->answer = std::move(response);
    return HttpExchange(std::move(state));
}

HttpExchange::~HttpExchange() = default;
HttpExchange::HttpExchange(HttpExchange&&) noexcept = default;
HttpExchange& HttpExchange::operator=(HttpExchange&&) noexcept = default;

HttpResponse HttpExchange::wait()
{
    if (!state_) {
        HttpResponse none;
        none.error = "already waited for";
        return none;
    }
    return state_->wait();
}

HttpResponse sendHttpRequest(const HttpRequest& request)
{
    // The caller's request is used in place: a large body is not copied.
    HttpExchange::State state;
    state.request = &request;
    state.begin();
    return state.wait();
}

} // namespace pelorin
