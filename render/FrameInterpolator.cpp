/*
 * Turns a time that falls between two source frames into a single picture. sourceFrame splits time
 * multiplied by rate into a frame index and a fraction, then either passes a plain request to the
 * reader or brings the clip's cached pair up to date and mixes it with blendFrames or
 * opticalFlowFrame. entryFor finds or makes that pair and stamps it from a shared counter, so a
 * full map gives up the least recently used clip.
 */
#include "render/FrameInterpolator.h"

#include "model/records/Rounding.h"
#include "render/OpticalFlow.h"

#include <algorithm>
#include <cmath>

namespace lirvo {
namespace {

constexpr double kDefaultRate = 30.0; // when the reader reports no rate
constexpr double kIndexSlack = 1e-6; // a time a hair before a frame's start belongs to that frame
// Fractions this close to a source frame show that frame itself.
constexpr double kMinFraction = 0.04;
constexpr double kMaxFraction = 0.96;
constexpr double kFetchOffset = 0.25; // frames are fetched a quarter frame after their start

// A null picture stays null, which sourceFrame later tests to choose its fallback.
pelorin::Image privateCopy(const pelorin::Image& picture)
{
    return picture.isValid() ? picture.createCopy() : pelorin::Image();
}

bool validArgb(const pelorin::Image& image) { return image.isValid() && image.getFormat() == pelorin::Image::ARGB; }

} // namespace

std::size_t FrameInterpolator::heldBytes() const
{
    std::size_t bytes = 0;
    for (const auto& [id, entry] : entries_)
        for (const pelorin::Image* frame : {&entry.lower, &entry.upper})
            if (frame->isValid())
                bytes += frame->getData()->byteCount();
    return bytes;
}

FrameInterpolator::Entry& FrameInterpolator::entryFor(int clipId)
{
    auto it = entries_.find(clipId);
    if (it == entries_.end()) {
        // Evicting before the insertion keeps the new entry, whose lastUse is still 0, from being
        // picked as the oldest.
        if (entries_.size() >= kMaxEntries) {
            const auto oldest = std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
                return a.second.lastUse < b.second.lastUse;
            });
            entries_.erase(oldest);
        }
        it = entries_.emplace(clipId, Entry{}).first;
    }
    it->second.lastUse = ++useCounter_;
    return it->second;
}

pelorin::Image FrameInterpolator::sourceFrame(int clipId, pelorin::VideoReader& reader, double time, int maxWidth,
                                              int maxHeight, int mode)
{
    const double r = reader.frameRate > 0.0 && std::isfinite(reader.frameRate) ? reader.frameRate : kDefaultRate;
    const double e = time * r;
    const std::int64_t index = floorToInt64(e + kIndexSlack);
    double fraction = e - double(index);
    // A NaN time gives a NaN fraction, which would fail both range tests below; as 0 it takes the
    // plain request.
    if (std::isnan(fraction))
        fraction = 0.0;
    // Index of the last frame, which has no successor to mix with: 2 s at 30 fps gives (2 - 1/60)
    // * 30 = 59.5, so 59. The half frame absorbs a duration slightly off a whole number of frames.
    const std::int64_t last = floorToInt64(std::max(reader.duration - 0.5 / r, 0.0) * r + kIndexSlack);
    if (mode == 0 || fraction < kMinFraction || fraction > kMaxFraction || index >= last) {
        entries_.erase(clipId);
        return reader.frameAt(time, maxWidth, maxHeight);
    }

    Entry& entry = entryFor(clipId);
    if (maxWidth != entry.decodeWidth || maxHeight != entry.decodeHeight) {
        entry.lowerIndex = entry.upperIndex = -1;
        entry.lower = entry.upper = {};
        entry.decodeWidth = maxWidth;
        entry.decodeHeight = maxHeight;
    }
    // Playing forward from index 10 to 11, the old upper frame becomes the lower and only frame 12
    // is decoded; a jump or a step back decodes both.
    if (entry.lowerIndex != index) {
        if (entry.upperIndex == index && entry.upper.isValid())
            entry.lower = entry.upper;
        else
            entry.lower = privateCopy(reader.frameAt((double(index) + kFetchOffset) / r, maxWidth, maxHeight));
        entry.lowerIndex = index;
        entry.upper = {};
        entry.upperIndex = -1;
    }
    if (entry.upperIndex != index + 1) {
        entry.upper = privateCopy(reader.frameAt((double(index) + 1.0 + kFetchOffset) / r, maxWidth, maxHeight));
        // Recorded even when the fetch gave null, so a failed upper frame is not requested again
        // until the index or bounds change.
        entry.upperIndex = index + 1;
    }
    if (!entry.lower.isValid())
        return reader.frameAt(time, maxWidth, maxHeight);
    if (!entry.upper.isValid())
        return entry.lower;
    if (mode == 2)
        return opticalFlowFrame(entry.lower, entry.upper, fraction);
    return blendFrames(entry.lower, entry.upper, fraction);
}

pelorin::Image blendFrames(const pelorin::Image& first, const pelorin::Image& second, double fraction)
{
    // std::clamp lets NaN through, and std::lround has no defined result for it.
    if (std::isnan(fraction))
        fraction = 0.0;
    if (!validArgb(first) || !validArgb(second) || first.getWidth() != second.getWidth()
        || first.getHeight() != second.getHeight())
        return fraction < 0.5 ? first : second;
    // The weights sum to 256, so a result never exceeds 255. With fraction 0.25, w is 64 and bytes
    // 100 and 200 give (19200 + 12800 + 128) >> 8 = 125.
    const unsigned w = unsigned(std::lround(256.0 * std::clamp(fraction, 0.0, 1.0)));
    const unsigned keep = 256 - w;
    const int W = first.getWidth(), H = first.getHeight();
    pelorin::Image output(pelorin::Image::ARGB, W, H);
    if (!output.isValid())
        return fraction < 0.5 ? first : second;
    const pelorin::BitmapData a = first.getBitmapData(), b = second.getBitmapData(), out = output.getBitmapDataForWriting();
    for (int y = 0; y < H; ++y) {
        const std::uint8_t* pa = a.getLinePointer(y);
        const std::uint8_t* pb = b.getLinePointer(y);
        std::uint8_t* po = out.getLinePointer(y);
        for (int x = 0; x < W * 4; ++x)
            po[x] = std::uint8_t((keep * pa[x] + w * pb[x] + 128) >> 8);
    }
    return output;
}

} // namespace lirvo
