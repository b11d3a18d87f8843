#pragma once

#include "pelorin/core/Result.h"
#include "pelorin/formats/AudioFormatReader.h"
#include "pelorin/platform/core/InputStream.h"
#include "pelorin/formats/mp3/MpegFrameHeader.h"
#include "pelorin/platform/mpeg/MpegAudioDecoder.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace pelorin {

// Reads MPEG audio (layers 1 to 3) sample-exactly: the encoder delay, the decoder's own delay and the
// padding are cut, every frame's position is indexed when the reader opens, and a read anywhere restarts
// decoding ten frames before the frame that holds it, enough for the decoder to settle. A damaged frame
// reads as one frame of silence, so the samples after it stay in place.
class Mp3Reader final : public AudioFormatReader {
public:
    // The reader, or "MP3: no stream" or "MP3: no MPEG audio frames found".
    static Result<std::unique_ptr<Mp3Reader>> open(std::unique_ptr<InputStream> stream);

    std::int64_t readFloat(float* const* channels, std::int64_t start, std::int64_t count) override;

    // The stream positions of the audio frames (empty for a free-format stream) and where the first one is.
    const std::vector<std::int64_t>& frameOffsets() const { return frameOffsets_; }
    std::int64_t firstFramePosition() const { return firstFramePos_; }
    std::int64_t audioEnd() const { return audioEnd_; }
    // Decoder output samples dropped before the first delivered one.
    std::uint64_t startSkip() const { return startSkip_; }
    // How often decoding restarted: reading on never restarts, a seek does once.
    std::int64_t restarts() const { return restarts_; }

    // The read window: how many bytes from `position` (at most `count`) it now holds.
    std::int64_t readWindow(std::int64_t position, std::int64_t count);
    const std::uint8_t* windowAt(std::int64_t position) const { return window_.data() + (position - windowStart_); }
    bool findFrame(std::int64_t start, std::int64_t& found, MpegFrameHeader& header);
    void buildFrameIndex(std::int64_t firstFrame);

private:
    explicit Mp3Reader(std::unique_ptr<InputStream> stream);

    void findAudioEnd();
    bool readDirect(std::int64_t position, std::uint8_t* destination, std::int64_t count);
    void positionFor(std::int64_t target);
    bool decodeNextFrame();
    bool decodeIndexedFrame();
    bool decodeUnindexedFrame();
    void appendSamples(const float* source, std::int64_t count, std::int64_t decoderPosition);
    void emptyFifos();
    void consumeBefore(std::int64_t frame);
    long freeFormatBytes();

    std::unique_ptr<InputStream> stream_;
    platform::MpegAudioDecoder decoder_;
    MpegFrameHeader firstHeader_;
    std::int64_t firstFramePos_ = 0;
    std::int64_t audioEnd_ = INT64_MAX; // no limit when the stream cannot tell its length
    bool audioEndKnown_ = false;
    std::vector<std::int64_t> frameOffsets_;
    std::int32_t samplesPerFrame_ = 1152;
    std::uint64_t startSkip_ = 0;
    long freeFormatBytes_ = 0;

    std::vector<std::uint8_t> window_;
    std::int64_t windowStart_ = 0;
    std::int64_t windowFill_ = 0;

    std::size_t nextFrame_ = 0;
    std::int64_t streamPos_ = 0;
    std::int64_t decodedPos_ = 0;
    bool endOfStream_ = false;
    std::int64_t restarts_ = 0;

    std::vector<std::vector<float>> fifos_;
    std::int64_t fifoOffset_ = 0;
    std::int64_t fifoCount_ = 0;
    std::int64_t fifoStart_ = 0;
    std::vector<float> pcm_;
};

} // namespace pelorin
