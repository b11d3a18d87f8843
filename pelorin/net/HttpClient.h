#pragma once

#include "pelorin/net/HttpServerRequest.h"
#include "pelorin/net/Url.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace pelorin {

struct HttpRequest {
    Url url;
    std::string method = "GET"; // sent unchanged
    HttpHeaders headers;        // sent in order
    std::string body;
    int timeoutMs = 30000; // for connecting, then for every silence on the wire; an answer that keeps coming is never cut
    bool followRedirects = true; // at most 10, http and https only, never from https to http
    // After each block of the body: bytes so far, expected total (-1 unknown). False cancels.
    std::function<bool(std::int64_t received, std::int64_t total)> progress;
    // Watched in every wait (connecting, TLS, headers, body): once set, the exchange ends "cancelled".
    const std::atomic<bool>* abort = nullptr;
};

struct HttpResponse {
    int status = 0; // 0 when no answer came
    HttpHeaders headers;
    std::string body;
    std::string error; // empty on success; an HTTP error status is not an error here
    // Nothing listened at the target: the request reached nobody, so sending it again elsewhere is safe.
    bool refused = false;

    // The first header of that name, compared ignoring case; empty when absent.
    std::string header(std::string_view name) const;
};

// One blocking exchange. A connection left open by an earlier exchange of the same thread to the same
// origin is used again.
HttpResponse sendHttpRequest(const HttpRequest& request);

// An exchange in two steps: begun at construction, where the request goes out without waiting for the
// answer, and waited for by wait(), so that the caller can do other work while the peer answers. Redirects
// are followed in wait(). Waited for, or dropped (which abandons it), on the thread that began it.
class HttpExchange {
public:
    explicit HttpExchange(HttpRequest request);
    // One that needs no network: wait() returns this response.
    static HttpExchange answered(HttpResponse response);
    ~HttpExchange();
    HttpExchange(HttpExchange&&) noexcept;
    HttpExchange& operator=(HttpExchange&&) noexcept;

    // What sendHttpRequest would have returned; once, later calls return a response with an error.
    HttpResponse wait();

    struct State;

private:
    explicit HttpExchange(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

} // namespace pelorin
