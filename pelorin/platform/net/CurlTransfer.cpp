#include "pelorin/platform/net/CurlTransfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <charconv>
#include <memory>
#include <mutex>

namespace pelorin::platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kUserAgent = "Pelorin/1.0";
// A claimed Content-Length reserves no more than this before the bytes arrive.
constexpr std::int64_t kMostReserved = 512ll * 1024 * 1024;

std::mutex& caMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::string& testAuthority()
{
    static std::string path;
    return path;
}

bool asciiEqualsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

struct Exchange {
    const CurlTransfer& transfer;
    CurlResult& result;
    Clock::time_point lastActivity = Clock::now();
    curl_off_t lastUp = 0;
    curl_off_t lastDown = 0;
    bool idleExpired = false;

    void touch() { lastActivity = Clock::now(); }

    std::int64_t expectedTotal() const
    {
        std::int64_t total = -1;
        for (const auto& [name, value] : result.headers)
            if (asciiEqualsIgnoringCase(name, "Content-Length")) {
                std::int64_t parsed = 0;
                const auto end = std::from_chars(value.data(), value.data() + value.size(), parsed);
                total = end.ec == std::errc() ? parsed : -1;
            }
        return total;
    }
};

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& exchange = *static_cast<Exchange*>(user);
    const std::size_t bytes = size * count;
    exchange.touch();
    try {
        std::string_view line(data, bytes);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.remove_suffix(1);
        // Each status line starts a new response: a redirect's or a 100 Continue's headers are dropped.
        if (line.rfind("HTTP/", 0) == 0) {
            exchange.result.headers.clear();
            return bytes;
        }
        const auto colon = line.find(':');
        if (colon == std::string_view::npos)
            return bytes;
        std::string_view value = line.substr(colon + 1);
        if (!value.empty() && value.front() == ' ')
            value.remove_prefix(1);
        exchange.result.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    } catch (...) {
        return 0;
    }
    return bytes;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user)
{
    auto& exchange = *static_cast<Exchange*>(user);
    const std::size_t bytes = size * count;
    exchange.touch();
    try {
        std::string& body = exchange.result.body;
        const std::int64_t total = exchange.expectedTotal();
        if (body.empty() && total > 0)
            body.reserve(static_cast<std::size_t>(std::min(total, kMostReserved)));
        body.append(data, bytes);
        if (exchange.transfer.progress && !exchange.transfer.progress(static_cast<std::int64_t>(body.size()), total)) {
            exchange.result.cancelled = true;
            return 0;
        }
    } catch (...) {
        return 0; // out of memory, or a progress function that threw: the transfer fails
    }
    return bytes;
}

// Runs through every wait of the transfer: the idle limit counts from the last byte moved either way.
int onProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded)
{
    auto& exchange = *static_cast<Exchange*>(user);
    if (exchange.transfer.abort && exchange.transfer.abort->load(std::memory_order_relaxed)) {
        exchange.result.cancelled = true;
        return 1;
    }
    if (downloaded != exchange.lastDown || uploaded != exchange.lastUp) {
        exchange.lastDown = downloaded;
        exchange.lastUp = uploaded;
        exchange.touch();
    }
    const auto silent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - exchange.lastActivity);
    if (silent.count() >= exchange.transfer.timeoutMs) {
        exchange.idleExpired = true;
        return 1;
    }
    return 0;
}

struct ListCloser {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

bool hasHeader(const HeaderList& headers, std::string_view name)
{
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return asciiEqualsIgnoringCase(h.first, name); });
}

} // namespace

int curlTimeoutCode() { return CURLE_OPERATION_TIMEDOUT; }
int curlTooManyRedirectsCode() { return CURLE_TOO_MANY_REDIRECTS; }
int curlCouldNotConnectCode() { return CURLE_COULDNT_CONNECT; }

void setCurlCertificateAuthorityForTests(std::string path)
{
    std::lock_guard lock(caMutex());
    testAuthority() = std::move(path);
}

namespace {

// Per thread: one multi handle, whose connection cache lets the next request to the same origin go over
// the open connection (five pages of voices, a tool loop's turns) instead of a new one, and a TLS one
// without a new handshake; and the easy handles of finished exchanges, reset for the next.
class ThreadCurl {
public:
    ThreadCurl() : multi_(curl_multi_init())
    {
        // As many kept connections as an easy handle keeps by itself.
        if (multi_)
            curl_multi_setopt(multi_, CURLMOPT_MAXCONNECTS, 5L);
    }
    ~ThreadCurl()
    {
        for (CURL* handle : idle_)
            curl_easy_cleanup(handle);
        if (multi_)
            curl_multi_cleanup(multi_);
    }
    ThreadCurl(const ThreadCurl&) = delete;
    ThreadCurl& operator=(const ThreadCurl&) = delete;

    CURLM* multi() const { return multi_; }

    CURL* take()
    {
        if (idle_.empty())
            return curl_easy_init();
        CURL* handle = idle_.back();
        idle_.pop_back();
        curl_easy_reset(handle);
        return handle;
    }
    void give(CURL* handle)
    {
        try {
            idle_.push_back(handle);
        } catch (...) {
            curl_easy_cleanup(handle);
        }
    }

private:
    CURLM* multi_;
    std::vector<CURL*> idle_;
};

ThreadCurl& threadCurl()
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    thread_local ThreadCurl curl;
    return curl;
}

} // namespace

struct CurlExchange::State {
    CurlResult result;
    Exchange exchange;
    std::unique_ptr<curl_slist, ListCloser> list;
    CURL* curl = nullptr;
    bool done = false; // the multi handle reported the end
    CURLcode code = CURLE_OK;

    explicit State(const CurlTransfer& transfer) : exchange {transfer, result} {}
};

namespace {

// Takes every end the multi handle reports into its exchange's state: another exchange of this thread
// may be the one that ended.
void collectEnds(CURLM* multi)
{
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        char* owner = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &owner);
        if (auto* state = reinterpret_cast<CurlExchange::State*>(owner)) {
            state->done = true;
            state->code = message->data.result;
        }
    }
}

} // namespace

CurlExchange::CurlExchange(const CurlTransfer& transfer) : state_(std::make_unique<State>(transfer))
{
    ThreadCurl& thread = threadCurl();
    State& state = *state_;
    if (!thread.multi() || !(state.curl = thread.take())) {
        state.result.started = false;
        return;
    }
    CURL* curl = state.curl;

    // The caller's headers in order; an empty value needs curl's ";" form, since "Name:" removes a header.
    const auto add = [&list = state.list](const std::string& line) {
        curl_slist* grown = curl_slist_append(list.get(), line.c_str());
        if (grown) {
            (void)list.release();
            list.reset(grown);
        }
    };
    for (const auto& [name, value] : transfer.headers)
        add(value.empty() ? name + ";" : name + ": " + value);
    // Nothing of libcurl's own beyond Host, User-Agent and the length.
    for (const char* own : {"Accept", "Expect", "Content-Type"})
        if (!hasHeader(transfer.headers, own))
            add(std::string(own) + ":");

    curl_easy_setopt(curl, CURLOPT_PRIVATE, static_cast<void*>(&state));
    curl_easy_setopt(curl, CURLOPT_URL, transfer.url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, state.list.get());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max(1, transfer.timeoutMs)));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    {
        std::lock_guard lock(caMutex());
        if (!testAuthority().empty())
            curl_easy_setopt(curl, CURLOPT_CAINFO, testAuthority().c_str());
    }
    if (transfer.direct)
        curl_easy_setopt(curl, CURLOPT_PROXY, "");

    if (transfer.method == "HEAD") {
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (transfer.method == "GET" && transfer.body.empty()) {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
        if (transfer.method != "POST")
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, transfer.method.c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(transfer.body.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, transfer.body.data());
    }

    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &state.exchange);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &state.exchange);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &state.exchange);

    const CURLMcode added = curl_multi_add_handle(thread.multi(), curl);
    if (added != CURLM_OK) {
        state.done = true;
        state.code = added == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
        curl_easy_setopt(curl, CURLOPT_PRIVATE, nullptr);
        thread.give(curl);
        state.curl = nullptr;
        return;
    }
    // Connects, or takes the open connection, and sends as much of the request as goes without waiting.
    int running = 0;
    curl_multi_perform(thread.multi(), &running);
    collectEnds(thread.multi());
}

CurlExchange::~CurlExchange()
{
    if (!state_ || !state_->curl)
        return;
    // Unfinished: the transfer is abandoned, its connection closed rather than kept.
    ThreadCurl& thread = threadCurl();
    curl_multi_remove_handle(thread.multi(), state_->curl);
    curl_easy_setopt(state_->curl, CURLOPT_PRIVATE, nullptr);
    thread.give(state_->curl);
}

CurlResult CurlExchange::finish()
{
    if (!state_) {
        CurlResult none;
        none.started = false;
        return none;
    }
    State& state = *state_;
    CURL* curl = state.curl;
    ThreadCurl& thread = threadCurl();
    // As the blocking form waits: a poll of at most a second between steps, so that the progress function
    // (cancel, the idle limit) is asked at least that often.
    while (curl && !state.done) {
        CURLMcode step = curl_multi_poll(thread.multi(), nullptr, 0, 1000, nullptr);
        int running = 0;
        if (step == CURLM_OK)
            step = curl_multi_perform(thread.multi(), &running);
        collectEnds(thread.multi());
        if (step != CURLM_OK && !state.done) {
            state.done = true;
            state.code = step == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_BAD_FUNCTION_ARGUMENT;
        }
    }
    CurlResult result = std::move(state.result);
    if (curl) {
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        result.status = static_cast<int>(status);
        char* redirect = nullptr;
        if (curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect)
            result.redirectUrl = redirect;
        curl_multi_remove_handle(thread.multi(), curl);
        curl_easy_setopt(curl, CURLOPT_PRIVATE, nullptr);
        thread.give(curl);
        state.curl = nullptr;
    }
    if (state.exchange.idleExpired)
        result.curlCode = CURLE_OPERATION_TIMEDOUT;
    else if (!result.cancelled)
        result.curlCode = static_cast<int>(state.code);
    state_.reset();
    return result;
}

CurlResult performCurlTransfer(const CurlTransfer& transfer) { return CurlExchange(transfer).finish(); }

} // namespace pelorin::platform
