#pragma once

// Frames an export takes from the decoder as they are, without the trip through RGB: a frame that is one
// opaque movie clip shown whole at the sequence's size and rate, with nothing over it or changing it.

#include "export/ExportSettings.h"
#include "media/MediaPool.h"
#include "model/records/Sequence.h"
#include "pelorin/video/VideoReader.h"

#include <cstdint>
#include <map>
#include <memory>

namespace lirvo::export_detail {

// The clip whose decoded frame the sequence shows unchanged at `frame`, or null when the frame must be
// composited. The media's own frame size and rate must be the sequence's, and the output's shape its.
const Clip* untouchedClipAt(const Sequence& sequence, std::int64_t frame, const MediaPool& media,
                            const ExportSettings& settings);

// The planes of such frames for one export, on one thread: a reader of its own for each clip it passes
// through, let go a few frames after the clip was last used.
class PassThrough {
public:
    PassThrough(MediaPool& media, std::shared_ptr<const Sequence> sequence, ExportSettings settings);

    // Whether the export's format can take such frames at all.
    static bool suits(const ExportSettings& settings, const Sequence& sequence);

    // The planes of the sequence's frame, or none when it must be composited (also where the decoder's
    // frame is not 8-bit 4:2:0 in the output's matrix and range).
    std::shared_ptr<const pelorin::YuvFrame> planesAt(std::int64_t frame);

private:
    struct Entry {
        std::unique_ptr<pelorin::VideoReader> reader;
        std::int64_t lastUsed = 0;
    };

    MediaPool& media_;
    const std::shared_ptr<const Sequence> sequence_;
    const ExportSettings settings_;
    std::map<std::int32_t, Entry> readers_; // by clip id
};

} // namespace lirvo::export_detail
