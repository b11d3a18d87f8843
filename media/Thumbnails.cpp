// The media pool's thumbnails: stills scaled on the calling thread, movie frames decoded by the pool's
// single thumbnail worker and kept per half second.
#include "media/MediaPool.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lirvo {
namespace {

constexpr int kStillBucket = -1;
// A movie's thumbnail stands for this many seconds of it.
constexpr double kBucketSeconds = 0.5;
// Into the half second, so that a frame exactly on its start is not missed by rounding.
constexpr double kFrameIntoBucket = 0.05;
// Past the last frame a movie shows the one this far before its end.
constexpr double kBeforeTheEnd = 0.1;
// How far either way a pending thumbnail looks for a finished neighbour: 19.5 seconds.
constexpr int kNearestBuckets = 39;
// Open readers kept while the user scrolls along a timeline; one more closes them all.
constexpr std::size_t kMaxReaders = 16;
// Keeps the nearest-bucket search clear of integer overflow for absurd times.
constexpr int kLastBucket = std::numeric_limits<int>::max() - 2 * kNearestBuckets;
// Resampling quality for thumbnails: smooth, as they are shrunk a lot.
constexpr int kThumbnailQuality = 2;

int widthFor(int width, int height, int targetHeight)
{
    const std::int64_t scaled = static_cast<std::int64_t>(width) * targetHeight / std::max(height, 1);
    return static_cast<int>(std::clamp<std::int64_t>(scaled, 1, std::numeric_limits<int>::max()));
}

int bucketOf(double time)
{
    const double bucket = std::floor(std::max(time, 0.0) / kBucketSeconds);
    // NaN and absurd times land on the last bucket.
    return bucket < static_cast<double>(kLastBucket) ? static_cast<int>(bucket) : kLastBucket;
}

} // namespace

std::optional<std::pair<MediaItem, std::uint64_t>> MediaPool::findEntry(int id) const
{
    const std::lock_guard guard(lock_);
    const auto it = media_.find(id);
    if (it == media_.end())
        return std::nullopt;
    return std::pair(it->second.item, it->second.generation);
}

void MediaPool::dropThumbnails(int id)
{
    const auto first = ThumbnailKey(id, std::numeric_limits<int>::min());
    const auto last = ThumbnailKey(id, std::numeric_limits<int>::max());
    thumbnailCache_.erase(thumbnailCache_.lower_bound(first), thumbnailCache_.upper_bound(last));
    thumbnailRequested_.erase(thumbnailRequested_.lower_bound(first), thumbnailRequested_.upper_bound(last));
}

pelorin::Image MediaPool::thumbnail(int id, double time, int height)
{
    const auto found = findEntry(id);
    if (!found || !found->first.hasVideo)
        return {};
    const MediaItem& item = found->first;
    const int h = static_cast<int>(std::clamp<std::int64_t>(2 * static_cast<std::int64_t>(height), 1, maxThumbnailHeight));

    if (item.kind == MediaItem::image) {
        const std::lock_guard thumbnails(thumbnailLock_);
        const ThumbnailKey key(id, kStillBucket);
        if (const auto it = thumbnailCache_.find(key); it != thumbnailCache_.end())
            return it->second;
        const auto picture = image(id); // pool lock inside the thumbnail lock: the one allowed order
        if (!picture)
            return {};
        pelorin::Image scaled =
            picture->rescaled(widthFor(picture->getWidth(), picture->getHeight(), h), h, kThumbnailQuality);
        thumbnailCache_[key] = scaled;
        return scaled;
    }

    const int bucket = bucketOf(time);
    const ThumbnailKey key(id, bucket);
    {
        const std::lock_guard thumbnails(thumbnailLock_);
        if (const auto it = thumbnailCache_.find(key); it != thumbnailCache_.end())
            return it->second;
        bool& requested = thumbnailRequested_[key];
        if (requested) {
            for (int i = 1; i <= kNearestBuckets; ++i)
                for (const int near : {bucket - i, bucket + i})
                    if (const auto it = thumbnailCache_.find({id, near}); it != thumbnailCache_.end())
                        return it->second;
            return {};
        }
        requested = true;
    }
    if (item.offline)
        return {}; // stays requested: a relink stores the id again and forgets it
    ThumbnailJob job;
    job.id = id;
    job.generation = found->second;
    job.key = key;
    job.item = item;
    job.path = playbackPath(id, false);
    job.height = h;
    job.width = widthFor(item.width, item.height, h);
    thumbnailWorkers_.post([this, job = std::move(job)] { makeThumbnail(job); });
    return {};
}

void MediaPool::makeThumbnail(const ThumbnailJob& job)
{
    if (!alive_->load())
        return;
    auto& slot = thumbnailReaders_[job.path];
    if (!slot) {
        // The job's own record, not the id's current one: the slot is for this path whatever the id
        // names by now.
        slot = openReaderFor(job.item, job.path);
        if (thumbnailReaders_.size() > kMaxReaders)
            std::erase_if(thumbnailReaders_, [&](const auto& entry) { return entry.first != job.path; });
    }
    pelorin::VideoReader* reader = thumbnailReaders_[job.path].get();
    if (reader == nullptr)
        return; // tried again by the next job for this path
    pelorin::Image picture =
        reader->frameAtExact(job.key.second * kBucketSeconds + kFrameIntoBucket, job.width, job.height);
    if (!picture.isValid())
        picture = reader->frameAt(std::max(reader->duration - kBeforeTheEnd, 0.0), job.width, job.height);
    if (!picture.isValid())
        return;
    {
        const std::lock_guard thumbnails(thumbnailLock_);
        // Stored again for another file, or cleared, while this ran: the picture is of the old one.
        const auto now = findEntry(job.id);
        if (!now || now->second != job.generation)
            return;
        thumbnailCache_[job.key] = std::move(picture);
    }
    notify(job.id, true);
}

} // namespace lirvo
