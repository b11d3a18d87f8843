#pragma once

#include "pelorin/core/Result.h"
#include "pelorin/formats/AudioMetadata.h"
#include "pelorin/platform/core/InputStream.h"

#include <array>
#include <cstdint>
#include <vector>

namespace pelorin {

struct FlacStreamInfo {
    std::uint32_t minBlockSize = 0;
    std::uint32_t maxBlockSize = 0;
    std::uint32_t minFrameSize = 0; // 0: unknown
    std::uint32_t maxFrameSize = 0; // 0: unknown
    std::uint32_t sampleRate = 0;
    std::uint32_t channels = 0;
    std::uint32_t bitsPerSample = 0;
    std::uint64_t totalSamples = 0; // per channel; 0: unknown
    std::array<std::uint8_t, 16> md5{}; // kept, never verified
};

struct FlacSeekPoint {
    std::uint64_t sampleNumber = 0;
    std::uint64_t byteOffset = 0; // from the first frame
    std::uint32_t frameSamples = 0;
};

struct FlacStreamHeader {
    FlacStreamInfo streamInfo;
    std::vector<FlacSeekPoint> seekPoints;
    AudioMetadata metadata;
    std::int64_t firstFramePosition = 0;
};

// Reads what precedes the first frame: an optional ID3v2 tag, the signature and the metadata blocks. On
// success the stream is left at the first frame.
Result<FlacStreamHeader> parseFlacStream(InputStream& stream);

// The STREAMINFO fields from a body of at least 34 bytes.
FlacStreamInfo parseFlacStreamInfo(const std::uint8_t* body);

} // namespace pelorin
