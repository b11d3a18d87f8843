#pragma once

// Frames an export takes from the decoder as they are, without the trip through RGB: a frame that is one
// opaque movie clip shown whole at the sequence's size and rate, with nothing over it or changing it.

#include "export/ExportSettings.h"
#include "media/MediaPool.h"
#include "model/records/Sequence.h"
#include "pelorin/video/VideoReader.h"
#include "render/SourceReaders.h"

#include <cstdint>
#include <memory>

namespace lirvo::export_detail {

// The clip whose decoded frame the sequence shows unchanged at `frame`, or null when the frame must be
// composited. The media's own frame size and rate must be the sequence's, and the output's shape its.
const Clip* untouchedClipAt(const Sequence& sequence, std::int64_t frame, const MediaPool& media,
                            const ExportSettings& settings);

// The planes of the frame's untouched clip from its reader among `readers`, as the compositor would decode
// it; none where they do not decode at the sequence's size. `now` is the use counted for the idle rule.
std::shared_ptr<const pelorin::YuvFrame> passedPlanes(SourceReaders& readers, const Clip& clip, const Sequence& sequence,
                                                      std::int64_t frame, std::int64_t now);

// The planes of such frames for one export, on one thread: a reader of its own for each clip it passes
// through, decoding as the compositor would.
class PassThrough {
public:
    PassThrough(MediaPool& media, std::shared_ptr<const Sequence> sequence, ExportSettings settings);

    // Whether the export's format can take such frames at all.
    static bool suits(const ExportSettings& settings, const Sequence& sequence);

    // The planes of the sequence's frame, or none when it must be composited (also where nothing decoded).
    std::shared_ptr<const pelorin::YuvFrame> planesAt(std::int64_t frame);

private:
    MediaPool& media_;
    const std::shared_ptr<const Sequence> sequence_;
    const ExportSettings settings_;
    SourceReaders readers_{media_};
};

} // namespace lirvo::export_detail
