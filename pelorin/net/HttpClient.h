#pragma once

#include "pelorin/net/HttpServerRequest.h"
#include "pelorin/net/Url.h"

#include <atomic>
#include <cstdint>
#include <functional>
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

    // The first header of that name, compared ignoring case; empty when absent.
    std::string header(std::string_view name) const;
};

// One blocking exchange, on a connection of its own.
HttpResponse sendHttpRequest(const HttpRequest& request);

} // namespace pelorin
