#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelorin::platform {

using CurlHeaderList = std::vector<std::pair<std::string, std::string>>;

// One request on the wire, without following redirects: the HTTP client above decides whether and where
// to go next, so that it alone chooses which headers travel to another origin.
struct CurlTransfer {
    bool secure = false;
    std::string host; // as parsed: an IPv6 literal without brackets
    int port = 0;     // 1-65535
    std::string target; // path and query, already encoded
    std::string method;
    const CurlHeaderList* headers = nullptr; // sent in order; names and values already checked
    std::string_view body;
    int timeoutMs = 0; // connect limit, then the idle limit; 0 or less: none
    bool bypassProxy = false;
    // After each block of body: the status, bytes so far and the announced total (-1 unknown). False cancels.
    std::function<bool(int, std::int64_t, std::int64_t)> onBody;
};

struct CurlTransferResult {
    enum class Outcome { done, initFailed, badTarget, failed, cancelled };
    Outcome outcome = Outcome::failed;
    int code = 0; // libcurl's result code when failed (28 for the idle limit too)
    int status = 0;
    CurlHeaderList headers;
    std::string body;
    std::string redirectUrl; // the absolute target of a redirect response, when it has one
};

CurlTransferResult performCurlTransfer(const CurlTransfer& transfer);

// Tests only: trust the certificate authorities in this PEM file instead of the system's store. Peer and
// host are still checked. An empty path goes back to the system's store.
void setCurlCertificateAuthorityForTesting(std::string pemPath);

} // namespace pelorin::platform
