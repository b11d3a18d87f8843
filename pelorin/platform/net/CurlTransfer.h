#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelorin::platform {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One HTTP exchange as libcurl performs it: no redirect is followed here (the caller decides), no proxy for
// `direct`, only the caller's headers besides Host, User-Agent and the body's length.
struct CurlTransfer {
    std::string url; // absolute, already encoded
    std::string method;
    HeaderList headers;
    std::string_view body;
    int timeoutMs = 30000; // connect (with resolving and TLS) and then every silence on the wire
    bool direct = false;   // never through a proxy
    // After each block of the body, with the bytes so far and the expected total (-1 unknown); false stops.
    std::function<bool(std::int64_t, std::int64_t)> progress;
    // Read in every wait of the transfer; once true the transfer stops as cancelled.
    const std::atomic<bool>* abort = nullptr;
};

struct CurlResult {
    int status = 0;
    HeaderList headers; // of the final response only
    std::string body;
    std::string redirectUrl; // the absolute target of a redirect response, else empty
    int curlCode = 0;        // 0 on success
    bool cancelled = false;  // the progress function said stop
    bool started = true;     // false when no handle could be made
};

// One transfer in two steps: begun at construction, where the request goes out as far as the connection
// takes it without waiting, and finished by finish(), which waits for the answer. Meanwhile the caller is
// free for other work. The transfer must outlive the exchange; an exchange is finished, or dropped (which
// abandons the transfer and its connection), on the thread that began it.
class CurlExchange {
public:
    explicit CurlExchange(const CurlTransfer& transfer);
    ~CurlExchange();
    CurlExchange(const CurlExchange&) = delete;
    CurlExchange& operator=(const CurlExchange&) = delete;

    // Once; later calls return an empty result that did not start.
    CurlResult finish();

    struct State;

private:
    std::unique_ptr<State> state_;
};

CurlResult performCurlTransfer(const CurlTransfer& transfer);

// The libcurl code that stands for "timed out", also used for the idle limit.
int curlTimeoutCode();
int curlTooManyRedirectsCode();
// The code for a connection that could not be made (refused: nothing listens there).
int curlCouldNotConnectCode();

// Tests only: trust this CA file instead of the system store. Verification of peer and host stays on.
void setCurlCertificateAuthorityForTests(std::string path);

} // namespace pelorin::platform
