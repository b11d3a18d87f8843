/*
 * Recognises MPEG audio from the first bytes of a file and opens it through Mp3Reader. Recognition
 * steps over one leading ID3v2 tag and then asks for two matching frame headers, one frame length
 * apart, since a lone header pattern turns up easily in other data.
 */
#include "pelorin/formats/mp3/Mp3Format.h"

#include "pelorin/formats/Bytes.h"
#include "pelorin/formats/mp3/Id3Tags.h"
#include "pelorin/formats/mp3/Mp3Reader.h"
#include "pelorin/formats/mp3/MpegFrameHeader.h"

namespace pelorin {

bool Mp3Format::canUnderstand(const std::uint8_t* header, std::size_t count) const
{
    std::size_t start = 0;
    if (count >= 10 && header[0] == 'I' && header[1] == 'D' && header[2] == '3') {
        const std::size_t end = std::size_t(id3v2TagSize(header));
        // A header holding nothing but the tag: the reader looks behind it.
        if (count < end + 4)
            return true;
        // FLAC files can carry an ID3v2 tag too, so the marker behind the tag decides against MP3.
        if (formats::isId(header + end, "fLaC"))
            return false;
        start = end;
    }
    if (count < start + 4)
        return false;
    // The frame may start anywhere in the first 2048 bytes behind the tag, as far as four header
    // bytes fit.
    for (std::size_t i = 0; i < 2048 && start + i + 4 <= count; ++i) {
        const std::size_t p = start + i;
        MpegFrameHeader first;
        // A frame length of zero means free format, which gives no place to look for the second
        // header.
        if (header[p] != 0xFF || !parseMpegFrameHeader(header + p, first) || first.frameBytes == 0)
            continue;
        const std::size_t length = std::size_t(first.frameBytes);
        // The second header lies beyond the given bytes. One header is then enough only when it
        // stands right at the start.
        if (count < p + length + 4)
            return i == 0;
        MpegFrameHeader second;
        if (parseMpegFrameHeader(header + p + length, second) && sameMpegStream(first, second))
            return true;
    }
    return false;
}

ReaderResult Mp3Format::openReader(std::unique_ptr<InputStream> stream) const
{
    auto reader = Mp3Reader::open(std::move(stream));
    if (!reader)
        return ReaderResult::failure(reader.error());
    return ReaderResult::success(std::move(reader.value()));
}

} // namespace pelorin
