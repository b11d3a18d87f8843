#include "pelorin/platform/net/CurlTransfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

namespace pelorin::platform {
namespace {

using Clock = std::chrono::steady_clock;

// A body is reserved at most this far ahead from its announced length; past that it grows as it arrives.
constexpr std::int64_t kMaxBodyReservation = std::int64_t(512) << 20;
// How often the transfer loop wakes to check the idle limit when nothing happens.
constexpr int kIdleCheckIntervalMs = 50;

std::mutex& caMutex()
{
    static std::mutex mutex;
    return mutex;
}
std::string& caPath()
{
    static std::string path;
    return path;
}

bool globalInit()
{
    static const bool ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ok;
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

struct TransferState {
    const CurlTransfer* transfer = nullptr;
    CURL* easy = nullptr;
    CurlTransferResult* result = nullptr;
    Clock::time_point lastActivity = Clock::now();
    bool connected = false;
    bool cancelled = false;
    bool reserved = false;
    curl_off_t lastDown = 0;
    curl_off_t lastUp = 0;
};

bool hasHeader(const CurlHeaderList& headers, std::string_view name)
{
    return std::any_of(headers.begin(), headers.end(), [&](const auto& header) {
        return header.first.size() == name.size()
               && std::equal(name.begin(), name.end(), header.first.begin(), [](char a, char b) {
                      const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
                      return lower(a) == lower(b);
                  });
    });
}

int currentStatus(CURL* easy)
{
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    return static_cast<int>(status);
}

std::size_t onHeaderLine(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& state = *static_cast<TransferState*>(user);
    state.lastActivity = Clock::now();
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    // Every status line starts a new header block, so those of an interim 100 answer are dropped.
    if (line.substr(0, 5) == "HTTP/") {
        state.result->headers.clear();
        return size * count;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos)
        return size * count;
    std::string_view value = line.substr(colon + 1);
    if (!value.empty() && value.front() == ' ')
        value.remove_prefix(1);
    state.result->headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    return size * count;
}

std::size_t onBodyBlock(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& state = *static_cast<TransferState*>(user);
    state.lastActivity = Clock::now();
    curl_off_t total = -1;
    curl_easy_getinfo(state.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
    std::string& body = state.result->body;
    if (!state.reserved) {
        state.reserved = true;
        if (total > 0)
            body.reserve(static_cast<std::size_t>(std::min<std::int64_t>(total, kMaxBodyReservation)));
    }
    body.append(data, size * count);
    if (state.transfer->onBody
        && !state.transfer->onBody(currentStatus(state.easy), static_cast<std::int64_t>(body.size()),
                                   total < 0 ? -1 : static_cast<std::int64_t>(total))) {
        state.cancelled = true;
        return 0; // makes libcurl stop with a write error
    }
    return size * count;
}

int onTransferInfo(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded)
{
    auto& state = *static_cast<TransferState*>(user);
    if (downloaded != state.lastDown || uploaded != state.lastUp) {
        state.lastDown = downloaded;
        state.lastUp = uploaded;
        state.lastActivity = Clock::now();
    }
    return 0;
}

// Called once the connection (and TLS) is up, right before the request is sent: from here the idle
// limit applies instead of the connect limit.
int onConnected(void* user, char*, char*, int, int)
{
    auto& state = *static_cast<TransferState*>(user);
    state.connected = true;
    state.lastActivity = Clock::now();
    return CURL_PREREQFUNC_OK;
}

std::unique_ptr<CURLU, UrlDeleter> buildUrl(const CurlTransfer& transfer)
{
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    if (!url)
        return nullptr;
    const bool ipv6 = transfer.host.find(':') != std::string::npos;
    const std::string host = ipv6 ? "[" + transfer.host + "]" : transfer.host;
    const std::string port = std::to_string(transfer.port);
    const auto question = transfer.target.find('?');
    const std::string path = transfer.target.substr(0, question);
    if (curl_url_set(url.get(), CURLUPART_SCHEME, transfer.secure ? "https" : "http", 0) != CURLUE_OK
        || curl_url_set(url.get(), CURLUPART_HOST, host.c_str(), 0) != CURLUE_OK
        || curl_url_set(url.get(), CURLUPART_PORT, port.c_str(), 0) != CURLUE_OK
        || curl_url_set(url.get(), CURLUPART_PATH, path.c_str(), 0) != CURLUE_OK)
        return nullptr;
    if (question != std::string::npos) {
        const std::string query = transfer.target.substr(question + 1);
        if (curl_url_set(url.get(), CURLUPART_QUERY, query.c_str(), 0) != CURLUE_OK)
            return nullptr;
    }
    return url;
}

// The caller's headers, plus empty ones that keep libcurl from adding its own Accept, Expect and form
// Content-Type, so only what the caller asked for goes on the wire.
std::unique_ptr<curl_slist, SlistDeleter> buildHeaders(const CurlTransfer& transfer, bool& ok)
{
    ok = true;
    curl_slist* list = nullptr;
    const auto add = [&](const std::string& line) {
        curl_slist* grown = curl_slist_append(list, line.c_str());
        if (!grown) {
            ok = false;
            return;
        }
        list = grown;
    };
    static const CurlHeaderList kNone;
    const CurlHeaderList& headers = transfer.headers ? *transfer.headers : kNone;
    for (const auto& [name, value] : headers)
        add(value.empty() ? name + ";" : name + ": " + value); // "Name;" is how libcurl sends an empty value
    for (const char* suppressed : {"Accept", "Expect", "Content-Type"})
        if (!hasHeader(headers, suppressed))
            add(std::string(suppressed) + ":");
    return std::unique_ptr<curl_slist, SlistDeleter>(list);
}

} // namespace

void setCurlCertificateAuthorityForTesting(std::string pemPath)
{
    const std::lock_guard lock(caMutex());
    caPath() = std::move(pemPath);
}

CurlTransferResult performCurlTransfer(const CurlTransfer& transfer)
{
    CurlTransferResult result;
    if (!globalInit()) {
        result.outcome = CurlTransferResult::Outcome::initFailed;
        return result;
    }
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!easy || !multi) {
        result.outcome = CurlTransferResult::Outcome::initFailed;
        return result;
    }
    const auto url = buildUrl(transfer);
    if (!url) {
        result.outcome = CurlTransferResult::Outcome::badTarget;
        return result;
    }
    bool headersOk = false;
    const auto headers = buildHeaders(transfer, headersOk);
    if (!headersOk) {
        result.outcome = CurlTransferResult::Outcome::initFailed;
        return result;
    }

    TransferState state;
    state.transfer = &transfer;
    state.easy = easy.get();
    state.result = &result;

    CURL* e = easy.get();
    curl_easy_setopt(e, CURLOPT_CURLU, url.get());
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_USERAGENT, "Pelorin/1.0");
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeaderLine);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &state);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBodyBlock);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &state);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onTransferInfo);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &state);
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, onConnected);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, &state);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (transfer.timeoutMs > 0)
        curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(transfer.timeoutMs));
    if (transfer.bypassProxy)
        curl_easy_setopt(e, CURLOPT_PROXY, ""); // an empty proxy turns the environment's proxy off
    std::string caFile;
    {
        const std::lock_guard lock(caMutex());
        caFile = caPath();
    }
    if (!caFile.empty())
        curl_easy_setopt(e, CURLOPT_CAINFO, caFile.c_str());

    const bool sendsBody = !transfer.body.empty();
    if (transfer.method == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L); // otherwise libcurl waits for a body that never comes
    } else if (transfer.method == "POST") {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
    } else if (transfer.method != "GET" || sendsBody) {
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, transfer.method.c_str());
    } else {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    }
    if (transfer.method == "POST" || (sendsBody && transfer.method != "HEAD")) {
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, transfer.body.data());
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(transfer.body.size()));
    }

    if (curl_multi_add_handle(multi.get(), e) != CURLM_OK) {
        result.outcome = CurlTransferResult::Outcome::initFailed;
        return result;
    }
    bool idleExpired = false;
    int running = 1;
    while (running) {
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK)
            break;
        if (!running)
            break;
        if (transfer.timeoutMs > 0 && state.connected
            && Clock::now() - state.lastActivity > std::chrono::milliseconds(transfer.timeoutMs)) {
            idleExpired = true;
            break;
        }
        curl_multi_poll(multi.get(), nullptr, 0, kIdleCheckIntervalMs, nullptr);
    }

    CURLcode code = CURLE_OPERATION_TIMEDOUT;
    if (!idleExpired) {
        code = CURLE_FAILED_INIT;
        int pending = 0;
        while (CURLMsg* message = curl_multi_info_read(multi.get(), &pending))
            if (message->msg == CURLMSG_DONE && message->easy_handle == e)
                code = message->data.result;
    }
    result.status = currentStatus(e);
    if (char* location = nullptr; curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
        result.redirectUrl = location;
    curl_multi_remove_handle(multi.get(), e);

    if (state.cancelled) {
        result.outcome = CurlTransferResult::Outcome::cancelled;
    } else if (code == CURLE_OK) {
        result.outcome = CurlTransferResult::Outcome::done;
    } else {
        result.outcome = CurlTransferResult::Outcome::failed;
        result.code = static_cast<int>(code);
    }
    return result;
}

} // namespace pelorin::platform
