#include "editor/ProxyJob.h"
#include "pelorin/platform/core/ThreadStart.h"

#include "base/Log.h"
#include "media/MediaPool.h"
#include "pelorin/core/Logger.h"
#include "pelorin/platform/core/FileSystem.h"
#include "pelorin/video/MovieWriter.h"

#include <fmt/format.h>
#include "pelorin/video/VideoReader.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <condition_variable>
#include <memory>
#include <system_error>

namespace lirvo {

namespace {

// Enough for the monitors to scrub smoothly at 960 wide without the encode taking long.
constexpr double kProxyBitRate = 6'000'000.0;

// Waits for the movie writer's one completion call, made on its own thread.
struct WriterResult {
    std::mutex mutex;
    std::condition_variable arrived;
    bool done = false;
    std::string error;
};

constexpr std::uint64_t kProxyNameHashStart = 0x14650fb0739d0383ULL;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;

std::uint64_t proxyNameHash(std::string_view key)
{
    std::uint64_t hash = kProxyNameHashStart;
    for (const char c : key) {
        hash ^= static_cast<unsigned char>(c);
        hash *= kFnvPrime;
    }
    return hash;
}

} // namespace

std::string proxyFileName(const MediaItem& item)
{
    // Media ids restart at 1 in every project and unsaved projects share one folder: the source's path,
    // size and time of writing tell two projects' "clip 1" apart.
    const auto status = pelorin::platform::statusOf(item.path, true);
    const std::string key = fmt::format("{}\n{}\n{}", item.path, status ? status->size : 0,
                                        status ? status->lastWriteNs : 0);
    const std::string stem = std::filesystem::path(item.path).stem().string();
    return fmt::format("{}_{}_{:016x}_Proxy.mov", stem, item.id, proxyNameHash(key));
}

std::int32_t proxyHeightFor(std::int32_t width, std::int32_t height)
{
    if (width <= 0 || height <= 0)
        return 2;
    const double half = static_cast<double>(height) * kProxyWidthPixels / static_cast<double>(width) * 0.5;
    const double even = 2.0 * std::round(half);
    // Bounded so that an absurd header cannot ask the encoder for a giant frame.
    constexpr double kMaxHeight = 8192.0;
    return even < 3.0 ? 2 : static_cast<std::int32_t>(std::min(even, kMaxHeight));
}

ProxyJob::ProxyJob(std::vector<ProxyItem> items, const MediaPool& media)
{
    try {
        worker_ = pelorin::startThread([this, items = std::move(items), &media]() mutable {
            // A reader that throws ends the job, not the program; the proxies made so far are kept.
            try {
                run(std::move(items), media);
            } catch (...) {
                pelorin::logCaughtException("Proxy job");
                done_ = true;
            }
        });
    } catch (const std::system_error& error) {
        logMessage("Proxy job could not start: {}", error.what());
        done_ = true;
    }
}

ProxyJob::~ProxyJob()
{
    cancel_ = true;
    join();
}

void ProxyJob::join()
{
    if (worker_.joinable())
        worker_.join();
}

std::vector<ProxyJob::Result> ProxyJob::takeResults()
{
    const std::lock_guard guard(lock_);
    return std::exchange(results_, {});
}

void ProxyJob::run(std::vector<ProxyItem> items, const MediaPool& media)
{
    const std::size_t count = items.size();
    for (std::size_t i = 0; i < count && !cancel_; ++i) {
        const ProxyItem& item = items[i];
        // Looked up now: an item removed or taken offline since the request is skipped.
        std::shared_ptr<pelorin::VideoReader> reader = media.openReader(item.mediaId, false);
        if (reader == nullptr)
            continue;
        auto result = std::make_shared<WriterResult>();
        pelorin::RenderedMovieOptions options;
        options.container = 0;
        options.soundMode = 2;
        options.codec = 0;
        options.videoBitRate = kProxyBitRate;
        options.bitDepth = 8;
        options.hdrTransfer = 0;
        options.audioBitRate = 256000;
        options.progress = [this, i, count](double part) {
            progress_ = static_cast<float>((static_cast<double>(i) + part) / static_cast<double>(count));
        };
        options.cancelled = [this] { return cancel_.load(); };
        const std::int32_t width = item.width;
        const std::int32_t height = item.height;
        pelorin::writeRenderedMovie(
            width, height, item.fps, item.duration,
            [reader, width, height](std::int64_t, double seconds) { return reader->frameAt(seconds, width, height); },
            {}, item.proxyPath, std::move(options), [result](std::string error) {
                const std::lock_guard guard(result->mutex);
                result->done = true;
                result->error = std::move(error);
                result->arrived.notify_all();
            });
        std::unique_lock waiting(result->mutex);
        result->arrived.wait(waiting, [&] { return result->done; });
        if (!result->error.empty()) {
            logMessage("Proxy for media {} not made: {}", item.mediaId, result->error);
            continue;
        }
        const std::lock_guard guard(lock_);
        results_.push_back({item.mediaId, item.proxyPath});
    }
    done_ = true;
}

} // namespace lirvo
