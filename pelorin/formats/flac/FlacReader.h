#pragma once

#include "pelorin/core/Result.h"
#include "pelorin/formats/AudioFormatReader.h"
#include "pelorin/platform/core/InputStream.h"
#include "pelorin/formats/flac/FlacFrameDecoder.h"
#include "pelorin/formats/flac/FlacStreamHeader.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace pelorin {

// Reads FLAC frames from any sample, in any order. Damaged frames read as silence in their place; lost
// ones are stepped over by searching for the next frame, which keeps the samples after them in place.
class FlacReader final : public AudioFormatReader {
public:
    FlacReader(std::unique_ptr<InputStream> stream, FlacStreamHeader header);

    std::int64_t readInt(std::int32_t* const* channels, std::int64_t start, std::int64_t count) override;

    // Decodes the next frame; false when none could be decoded or it holds no deliverable sample.
    bool nextFrame();
    // Puts the frame stepping back on the first frame.
    void rewind();

    // The current frame: its first sample number and the samples it may deliver.
    std::int64_t frameFirstSample() const { return frameFirstSample_; }
    std::uint32_t frameSampleCount() const { return frameSampleCount_; }

private:
    friend Result<std::unique_ptr<FlacReader>> openFlacReader(std::unique_ptr<InputStream> stream);

    struct Found {
        bool found = false;
        std::int64_t position = 0;
        std::int64_t firstSample = 0;
    };

    void seekToSample(std::int64_t sample);
    Found syncSearch(std::int64_t from, std::int64_t to);
    std::size_t ensureBuffered(std::int64_t position, std::size_t size);
    const std::uint8_t* bufferAt(std::int64_t position) const { return buffer_.data() + (position - bufferPosition_); }
    void takeFrame(bool silent, bool expectedKnown, std::int64_t expected);

    std::unique_ptr<InputStream> stream_;
    FlacStreamHeader header_;
    FlacFrameDecoder decoder_;
    std::int64_t streamLength_ = -1;
    std::vector<std::uint8_t> buffer_;
    std::int64_t bufferPosition_ = 0;
    std::size_t bufferCount_ = 0;
    std::size_t readAhead_ = 0;
    std::int64_t frameFirstSample_ = 0;
    std::uint32_t frameSampleCount_ = 0;
    std::vector<std::int32_t> channelSamples_[FlacFrameDecoder::maxChannels];
    std::int64_t framePosition_ = 0;
    std::int64_t nextSample_ = 0;
    bool atEnd_ = false;
    // After a damaged frame its parsed end cannot be trusted: the next frame is searched for from its start.
    bool resyncPending_ = false;
    bool positionFromHeader_ = false; // as after rewind: the first frame holds sample 0
    // Samples lost with frames that the search stepped over, just before the current frame: read as silence.
    std::int64_t holeStart_ = 0;
    std::int64_t holeEnd_ = 0;
    // Where the current frame began, and whether it was read as silence.
    std::int64_t frameStart_ = 0;
    bool frameSilent_ = false;
};

// Parses the header and opens the reader, counting the samples when STREAMINFO gives no total. The stream
// moves into the reader, or is destroyed with the failure.
Result<std::unique_ptr<FlacReader>> openFlacReader(std::unique_ptr<InputStream> stream);

} // namespace pelorin
