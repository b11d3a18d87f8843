#include "render/StillCache.h"

#include <algorithm>
#include <cstdlib>

namespace lirvo {

namespace {

// More copies than this are all dropped at once, and beyond this many bytes the least recently used go,
// so that large pictures cannot pile up gigabytes.
constexpr std::size_t kMaxStills = 64;
constexpr std::size_t kMaxStillBytes = std::size_t(256) << 20;
// A copy is reused while its width is within this many pixels of the request.
constexpr int kStillWidthSlack = 3;

} // namespace

pelorin::Image StillCache::find(Key key, std::int32_t media, int width, int height, const std::function<Made()>& make)
{
    pelorin::Image found;
    // Whichever way the making ends, the threads waiting for it look again.
    const std::optional<OneMaker<Key>::Turn> turn = making_.turnUnlessFound(lock_, key, [&] {
        const auto it = entries_.find(key);
        if (it != entries_.end() && it->second.media == media && it->second.image.isValid()
            && std::abs(it->second.image.getWidth() - width) < kStillWidthSlack && width < it->second.sourceWidth
            && height < it->second.sourceHeight) {
            it->second.lastUsed = ++uses_;
            found = it->second.image;
            return true;
        }
        return false;
    });
    if (!turn)
        return found;
    Made made = make();
    if (made.keep && made.image.isValid()) {
        const std::lock_guard guard(lock_);
        entries_[key] = {media, made.image, made.sourceWidth, made.sourceHeight, ++uses_};
        trim();
    }
    return made.image;
}

std::size_t StillCache::bytes() const
{
    const std::lock_guard guard(lock_);
    return bytesHeld();
}

std::size_t StillCache::count() const
{
    const std::lock_guard guard(lock_);
    return entries_.size();
}

std::size_t StillCache::bytesHeld() const
{
    std::size_t bytes = 0;
    for (const auto& [key, entry] : entries_)
        if (entry.image.isValid())
            bytes += entry.image.getData()->byteCount();
    return bytes;
}

void StillCache::trim()
{
    if (entries_.size() > kMaxStills)
        entries_.clear();
    while (bytesHeld() > kMaxStillBytes) {
        const auto oldest = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
            return a.second.lastUsed < b.second.lastUsed;
        });
        entries_.erase(oldest);
    }
}

} // namespace lirvo
