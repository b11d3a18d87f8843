#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace lirvo {

class MediaPool;
struct MediaItem;

// Every proxy is this wide.
inline constexpr std::int32_t kProxyWidthPixels = 960;

// One proxy to make: a smaller H.264 copy of a video source.
struct ProxyItem {
    std::int32_t mediaId = 0;
    std::string proxyPath;
    double fps = 30.0;
    double duration = 0.0;
    std::int32_t width = 960;
    std::int32_t height = 2;
};

// Makes proxies one after another on a worker thread. The editor hands the finished ones to the media
// pool on the message thread; destroying the job stops the worker and waits for it and its encoder.
class ProxyJob {
public:
    struct Result {
        std::int32_t mediaId = 0;
        std::string proxyPath;
    };

    ProxyJob(std::vector<ProxyItem> items, const MediaPool& media);
    ~ProxyJob();
    ProxyJob(const ProxyJob&) = delete;
    ProxyJob& operator=(const ProxyJob&) = delete;

    bool isDone() const { return done_.load(); }
    float progress() const { return progress_.load(); }
    // The proxies finished since the last call, in order.
    std::vector<Result> takeResults();
    // Waits for the worker once it is done.
    void join();

private:
    void run(std::vector<ProxyItem> items, const MediaPool& media);

    std::atomic<float> progress_{0.0f};
    std::atomic<bool> cancel_{false};
    std::atomic<bool> done_{false};
    std::mutex lock_;
    std::vector<Result> results_;
    std::thread worker_;
};

// The proxy's size for a source of that size: 960 wide, the even height keeping its aspect, at least 2.
std::int32_t proxyHeightFor(std::int32_t width, std::int32_t height);
// "{stem}_{id}_{hash}_Proxy.mov": the hash of the source's path, size and time of writing keeps two
// projects' proxies of different footage apart even when their media ids and stems agree.
std::string proxyFileName(const MediaItem& item);

} // namespace lirvo
