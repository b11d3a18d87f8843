#pragma once

#include "pelorin/graphics/Image.h"
#include "pelorin/video/VideoReader.h"

#include <cstdint>
#include <map>

namespace lirvo {

// Source pictures of retimed clips between source frames. Each interpolated clip keeps its two
// neighbouring source frames, so requests between the same two frames decode nothing and a step of one
// source frame decodes one. Belongs to one compositor and is used by its rendering thread only.
class FrameInterpolator {
public:
    // Entries kept at most; each holds two decoded frames (16 MB at 1080p), and clips scrolled past or
    // deleted never make the plain request that would drop theirs.
    static constexpr std::size_t kMaxEntries = 16;

    // mode: 0 frame sampling, 2 optical flow, anything else frame blending. Decodes through the reader
    // with the given bounds; null when the reader gives nothing.
    pelorin::Image sourceFrame(int clipId, pelorin::VideoReader& reader, double time, int maxWidth, int maxHeight,
                               int mode);
    // The compositor drops a clip's state whenever it closes the clip's reader.
    void erase(int clipId) { entries_.erase(clipId); }

    std::size_t entryCount() const { return entries_.size(); }
    // Pixel bytes of the frames held, for watching the memory the entries keep.
    std::size_t heldBytes() const;

private:
    struct Entry {
        std::int64_t lowerIndex = -1;
        std::int64_t upperIndex = -1;
        pelorin::Image lower;
        pelorin::Image upper;
        int decodeWidth = 0;
        int decodeHeight = 0;
        std::uint64_t lastUse = 0;
    };
    Entry& entryFor(int clipId);

    std::map<int, Entry> entries_;
    std::uint64_t useCounter_ = 0;
};

// A cross-fade of two ARGB pictures of one size, every byte ((256 - w) a + w b + 128) >> 8 with
// w = round(256 fraction). Otherwise the nearer of the two.
pelorin::Image blendFrames(const pelorin::Image& first, const pelorin::Image& second, double fraction);

} // namespace lirvo
