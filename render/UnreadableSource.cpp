#include "render/UnreadableSource.h"

#include "media/MediaPool.h"
#include "model/io/Translate.h"
#include "model/records/Clip.h"
#include "pelorin/core/File.h"

#include <cmath>

namespace lirvo {

namespace {

// A source time computed from a frame number lands a hair below it at times.
constexpr double kFrameSlack = 1e-6;

} // namespace

std::string unreadableSourceText(const MediaPool& pool, const Clip& clip, double seconds)
{
    const std::optional<MediaItem> item = pool.find(clip.media);
    if (!item)
        return {};
    const std::string name = pelorin::File(item->path).getFileName();
    if (item->kind == MediaItem::image || !(item->fps > 0.0) || !std::isfinite(seconds))
        return trFormat("Could not decode {}", name);
    const auto frame = static_cast<std::int64_t>(std::floor(std::max(seconds, 0.0) * item->fps + kFrameSlack));
    return trFormat("Could not decode frame {} of {}", frame, name);
}

} // namespace lirvo
