#pragma once

#include "pelorin/core/File.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace pelorin {
class InputStream;
}

namespace pelorin::video_detail {

struct Box {
    std::uint32_t type = 0; // the four type characters, big-endian
    std::uint32_t headerSize = 8;
    std::uint64_t size = 0; // header included
};

// Calls `visit` for each well-formed box of the range in order; a malformed or truncated box ends the walk.
void forEachBox(const std::uint8_t* data, std::size_t length,
                const std::function<void(const Box&, const std::uint8_t* payload, std::size_t payloadLength)>& visit);

// The length of a fragmented MP4/QuickTime movie in seconds, read from its moov and moof boxes only;
// 0 when the file is not fragmented or tells nothing.
double fragmentedMp4DurationOfFile(const File& file);
double fragmentedMp4DurationOfStream(InputStream& stream);
double fragmentedMp4DurationOfBytes(std::string_view bytes);

} // namespace pelorin::video_detail
