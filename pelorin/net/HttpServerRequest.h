#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelorin {

// Header lists keep arrival order and duplicates; look-ups take the first name that matches, ignoring
// ASCII case.
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// One parsed request as the server's handler sees it.
struct HttpServerRequest {
    std::string method;  // as received, case kept
    std::string target;  // raw, between the first and the last space of the request line
    std::string path;    // the target before "?", percent-decoded ("+" stays "+")
    std::string query;   // the raw target after the first "?"
    std::string version; // e.g. "HTTP/1.1"
    HttpHeaders headers;
    std::string body;
    std::string remoteAddress; // the peer's numeric address

    // The first header of that name; empty when absent (an empty value reads the same).
    std::string header(std::string_view name) const;
};

struct HttpServerResponse {
    int status = 200;
    HttpHeaders headers;
    std::string body;

    HttpServerResponse() = default;
    // Adds "Content-Type" only when `contentType` is not empty.
    HttpServerResponse(int statusCode, std::string bodyBytes, std::string_view contentType);

    // Replaces the value of the first header of that name (its stored name kept), else appends.
    void setHeader(std::string name, std::string value);
};

// Byte-wise comparison after ASCII lower-casing; texts of different lengths differ.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

} // namespace pelorin
