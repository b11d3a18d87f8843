#pragma once

#include "media/MediaPool.h"
#include "model/records/Sequence.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace lirvo {

class RenderCache;
class RenderKey;

// Renders the frames of a range that the cache does not hold yet, in order, on a worker thread, from its
// own copies of the sequences. Destroying the job stops the worker and waits for it.
class RenderCacheJob {
public:
    struct Range {
        std::int64_t first = 0;
        std::int64_t end = 0; // exclusive
    };
    RenderCacheJob(std::shared_ptr<const Sequence> sequence,
                   std::shared_ptr<const std::map<std::int32_t, Sequence>> sequences,
                   std::shared_ptr<RenderCache> cache, Range range, MediaPool& media, bool preferGpu);
    ~RenderCacheJob();
    RenderCacheJob(const RenderCacheJob&) = delete;
    RenderCacheJob& operator=(const RenderCacheJob&) = delete;

    float progress() const { return progress_.load(); }
    bool isDone() const { return done_.load(); }
    std::int64_t framesRendered() const { return framesRendered_.load(); }
    void cancel() { cancel_ = true; }
    void join();

private:
    void run(std::shared_ptr<const Sequence> sequence,
             std::shared_ptr<const std::map<std::int32_t, Sequence>> sequences, std::shared_ptr<RenderCache> cache,
             Range range, MediaPool& media, bool preferGpu);

    std::atomic<float> progress_{0.0f};
    std::atomic<bool> cancel_{false};
    std::atomic<bool> done_{false};
    std::atomic<std::int64_t> framesRendered_{0};
    std::thread worker_;
};

// The editor's key index of the live sequence, rebuilt when the sequence changed, when the media pool
// reported a change (a file back online, a replaced file) and when an enabled LUT file was rewritten.
class RenderKeyIndex final : public MediaPool::Listener {
public:
    explicit RenderKeyIndex(MediaPool& pool);
    ~RenderKeyIndex() override;
    RenderKeyIndex(const RenderKeyIndex&) = delete;
    RenderKeyIndex& operator=(const RenderKeyIndex&) = delete;

    // Whether the index must be rebuilt for a sequence at that change count, with the wall clock `now`
    // in seconds (LUT files are looked at no more than every kLutCheckSeconds).
    bool isStale(std::int64_t changeCount, double now);
    void rebuild(std::shared_ptr<const Sequence> sequence,
                 std::shared_ptr<const std::map<std::int32_t, Sequence>> sequences, std::int64_t changeCount,
                 double now);
    const RenderKey& keys() const { return *keys_; }
    // The frame's key, remembered until the next rebuild: the timeline asks for every visible frame on
    // every paint, and a remembered key costs neither the layer walk nor an allocation.
    std::uint64_t frameKey(std::int64_t frame);
    // Whether the frame is worth rendering ahead, remembered the same way: the answer walks the same
    // layers, caption layout included.
    bool needsRender(std::int64_t frame);
    std::int64_t rebuilds() const { return rebuilds_; }

    void mediaChanged(int) override { poolChanged_ = true; }
    void mediaUpdated(int) override { poolChanged_ = true; }

    static constexpr double kLutCheckSeconds = 0.25;

private:
    struct FileStamp {
        std::string path;
        std::uint64_t size = 0;
        std::int64_t lastWriteNs = 0;
        bool exists = false;
        bool operator==(const FileStamp&) const = default;
    };
    static FileStamp stampOf(const std::string& path);

    MediaPool& pool_;
    std::shared_ptr<const Sequence> sequence_;
    std::shared_ptr<const std::map<std::int32_t, Sequence>> sequences_;
    std::unique_ptr<RenderKey> keys_;
    std::int64_t changeCount_ = -1;
    std::atomic<bool> poolChanged_{false};
    std::vector<FileStamp> luts_;
    double lastLutCheck_ = 0.0;
    std::int64_t rebuilds_ = 0;
    // Keys of frames 0 .. kMemoFrames - 1 once asked for; later frames are computed each time.
    static constexpr std::int64_t kMemoFrames = std::int64_t{1} << 22; // 39 hours at 30 fps, 32 MB at most
    std::vector<std::uint64_t> memo_;
    std::vector<std::uint8_t> known_; // kKeyKnown, kNeedKnown and kNeedsRender bits
    static constexpr std::uint8_t kKeyKnown = 1, kNeedKnown = 2, kNeedsRender = 4;
};

} // namespace lirvo
