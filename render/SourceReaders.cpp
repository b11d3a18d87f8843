/*
 * Keeps one movie reader per clip id and serves picture requests through it. decode gets the
 * reader from readerFor, sets its options, holds the time inside the movie, then tries the planes,
 * the picture, and last a frame near the end. readerFor stamps the entry's last use, which
 * closeIdle compares with its own `now`, so both need values from one rising count. Pointers from
 * readerFor belong to the entry and end when its reader is replaced or the entry is erased.
 */
#include "render/SourceReaders.h"

#include "base/Log.h"

#include <fmt/format.h>

#include <algorithm>

namespace lirvo {

namespace {

// The repeated log lines: the first few, then one in so many, per media.
constexpr int kLogFirst = 5;
constexpr int kLogPeriod = 500;
constexpr double kDefaultReaderRate = 30.0;

std::string fileNameOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

pelorin::VideoReader* SourceReaders::readerFor(const Clip& clip, bool proxies, std::int64_t now)
{
    // Made even when opening fails, so the attempt gets a last use and closeIdle can drop it
    // later.
    Entry& entry = entries_[clip.id];
    entry.lastUsed = now;
    const std::string path = pool_.playbackPath(clip.media, proxies);
    if (entry.reader && entry.mediaId == clip.media && entry.path == path)
        return entry.reader.get();
    // Another file, or one that would not open before: tried again on every use.
    if (entry.reader && closing_)
        closing_(clip.id, Closing::replaced);
    // Assigned after the closing call, so the hook runs while the old reader still exists.
    entry.reader = pool_.openReader(clip.media, proxies);
    entry.mediaId = clip.media;
    entry.path = path;
    // Said only now and then, or a missing file floods the log.
    if (!entry.reader && logEnabled() && shouldLogOccurrence(fmt::format("open:{}", clip.media), kLogFirst, kLogPeriod))
        logMessage("Render: could not open video for clip {} ('{}')", clip.id, fileNameOf(path));
    return entry.reader.get();
}

SourcePicture SourceReaders::decode(const Clip& clip, double seconds, int width, int height, const Want& want,
                                    std::int64_t now)
{
    pelorin::VideoReader* reader = readerFor(clip, want.proxies, now);
    if (reader == nullptr)
        return {};
    // Set on every request, since the reader outlives it and the next may want another colour
    // mode.
    reader->setOptions(readerOptionsFor(*reader, false, want.colourMode));
    const double t = heldSourceTime(*reader, seconds);
    SourcePicture got;
    got.opened = true;
    // Only a picture at the colour mode's own transfer is the planes' conversion.
    if (want.planes && want.colourMode == 0)
        got.planes = reader->yuvFrameAt(t);
    if (got.planes)
        got.fitted = reader->fitSize(width, height);
    if (got.planes || !want.picture)
        return got;
    got.picture = want.draw ? want.draw(*reader, t, width, height) : reader->frameAt(t, width, height);
    // The fallback asks frameAt directly, even where want.draw made the first try.
    if (!got.picture.isValid() && reader->duration > 0.0) {
        if (logEnabled() && shouldLogOccurrence(fmt::format("frame:{}", clip.media), kLogFirst, kLogPeriod))
            logMessage("Render: no frame from '{}' at {:.3f} s (duration {:.3f} s, {}x{} requested)",
                       fileNameOf(entries_[clip.id].path), t, reader->duration, width, height);
        got.picture = reader->frameAt(lastShownFrameTime(*reader), width, height);
    }
    return got;
}

void SourceReaders::closeIdle(std::int64_t now)
{
    for (auto it = entries_.begin(); it != entries_.end();) {
        // Last used at 10, an entry stays at 100 and goes at 101.
        if (now - it->second.lastUsed > kIdleUses) {
            if (closing_)
                closing_(it->first, Closing::idle);
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

std::string SourceReaders::statsText() const { return readerStatsText(entries_); }

pelorin::VideoReader::Options readerOptionsFor(const pelorin::VideoReader& reader, bool flag, int colourMode)
{
    const std::int32_t transfer = colourMode == 1 ? 1 : colourMode == 2 ? 2 : 0;
    pelorin::VideoReader::Options options = reader.options;
    options.flag = flag;
    if (options.outputTransfer != transfer)
        options.outputTransfer = transfer;
    return options;
}

double heldSourceTime(const pelorin::VideoReader& reader, double seconds)
{
    const double rate = reader.frameRate > 0.0 ? reader.frameRate : kDefaultReaderRate;
    // Half a frame before the end, the middle of the last frame: 9.98 s for a 10 s movie at 25
    // fps. Without a duration it is 0.
    const double last = std::max(reader.duration - 0.5 / rate, 0.0);
    if (!(seconds >= 0.0)) // NaN too
        return 0.0;
    return std::min(seconds, last);
}

double lastShownFrameTime(const pelorin::VideoReader& reader)
{
    const double rate = reader.frameRate > 0.0 ? reader.frameRate : kDefaultReaderRate;
    // One frame earlier than the limit in heldSourceTime, 9.94 s in the same movie, for when the
    // end gives no picture.
    return std::max(reader.duration - 1.5 / rate, 0.0);
}

} // namespace lirvo
