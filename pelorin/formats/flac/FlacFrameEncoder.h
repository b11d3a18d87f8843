#pragma once

#include "pelorin/platform/core/OutputStream.h"
#include "pelorin/formats/flac/FlacSubframeAnalysis.h"
#include "pelorin/formats/flac/Md5.h"

#include <cstdint>
#include <vector>

namespace pelorin {

// Turns blocks of right-justified samples into FLAC frames of the fixed blocking strategy, keeping the MD5
// signature of the samples and the frame statistics STREAMINFO needs.
class FlacFrameEncoder {
public:
    FlacFrameEncoder(const FlacEncoderSettings& settings, std::uint32_t sampleRate, int numChannels, int bitsPerSample);

    // The block being gathered: blockSize samples per channel.
    std::int64_t* channel(int c) { return channels_[std::size_t(c)].data(); }

    // Encodes the first n samples of every channel into one frame and writes it with one write.
    bool encodeFrame(std::uint32_t n, OutputStream& stream);

    // The bytes of the last frame encoded.
    const std::vector<std::uint8_t>& frameBytes() const { return bytes_; }

    std::uint32_t minFrameSize = 0xFFFFFFFF; // no frame yet
    std::uint32_t maxFrameSize = 0;
    std::uint64_t frameNumber = 0;
    std::uint64_t samplesEncoded = 0; // per channel
    Md5 md5;

private:
    void updateMd5(std::uint32_t n);
    void writeHeader(std::uint32_t n, std::uint32_t assignment);
    void writeSubframe(const FlacSubframeChoice& choice, std::uint32_t n, int bits);
    void writeResidual(const FlacRicePartitioning& partitioning, const std::int64_t* residual, std::uint32_t n, int order);
    void put(std::uint32_t value, int bits);
    void putWide(std::uint64_t value, int bits);
    void alignToByte();
    void flushBytes();

    FlacEncoderSettings settings_;
    std::uint32_t sampleRate_;
    int numChannels_;
    int bitsPerSample_;
    std::vector<std::vector<std::int64_t>> channels_;
    std::vector<std::int64_t> mid_;
    std::vector<std::int64_t> side_;
    std::vector<FlacSubframeChoice> choices_; // one per channel, then mid and side
    std::vector<std::uint8_t> md5Bytes_;
    std::vector<std::uint8_t> bytes_;
    std::uint64_t accumulator_ = 0;
    int pending_ = 0; // bits in the accumulator not yet in bytes_, fewer than 32 between puts
};

} // namespace pelorin
