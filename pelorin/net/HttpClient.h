#pragma once

#include "pelorin/net/Url.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelorin {

using HttpHeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    Url url;
    std::string method = "GET";
    HttpHeaderList headers; // sent in this order
    std::string body;
    // The limit for resolving, connecting and the TLS handshake, and then for any wait in which no byte
    // moves (the wait for the status line included). A body whose bytes keep coming is never cut.
    std::int32_t timeoutMs = 30000;
    bool followRedirects = true;
    // After each block of the body: bytes so far and the announced total (-1 when unknown). False cancels.
    std::function<bool(std::int64_t received, std::int64_t total)> progress;
};

struct HttpResponse {
    std::int32_t status = 0; // 0 when no answer came
    HttpHeaderList headers;  // in arrival order, status line excluded
    std::string body;
    std::string error; // empty on success; an HTTP error status is not an error here

    // The first header of that name, ignoring case; empty when there is none.
    std::string header(std::string_view name) const;
};

// One blocking exchange, with a fresh connection each time.
HttpResponse sendHttpRequest(const HttpRequest& request);

} // namespace pelorin
