#pragma once

#include <cstddef>
#include <cstdint>

namespace pelorin {

// One MPEG audio frame header (layers 1 to 3 of MPEG-1, MPEG-2 and MPEG-2.5).
struct MpegFrameHeader {
    std::int32_t version = 0; // 1, 2, or 25 for MPEG-2.5
    std::int32_t layer = 0;
    std::int32_t bitrate = 0; // kbit/s; 0: free format
    std::int32_t sampleRate = 0;
    std::int32_t channels = 0;
    std::int32_t padding = 0;
    std::int32_t crc = 0; // 1: a 16-bit CRC follows the header
    std::int32_t frameBytes = 0; // 0: free format
    std::int32_t samplesPerFrame = 0;
    std::int32_t sideInfoBytes = 0; // layer 3 only
};

// Whether the four bytes are a valid frame header, filled into `header`.
bool parseMpegFrameHeader(const std::uint8_t* bytes, MpegFrameHeader& header);

// Whether two frames belong to the same stream: the fields a decoder cannot change between frames.
inline bool sameMpegStream(const MpegFrameHeader& a, const MpegFrameHeader& b)
{
    return a.version == b.version && a.layer == b.layer && a.sampleRate == b.sampleRate && a.channels == b.channels;
}

// What an encoder wrote into the first frame instead of audio.
struct XingInfo {
    bool found = false; // a Xing, Info or VBRI header
    std::uint32_t frames = 0; // 0: not given
    bool hasDelay = false; // a LAME-style tag with the encoder delay and padding
    std::int32_t delay = 0;
    std::int32_t padding = 0;
};

XingInfo parseXingInfo(const std::uint8_t* frame, std::size_t count, const MpegFrameHeader& header);

} // namespace pelorin
