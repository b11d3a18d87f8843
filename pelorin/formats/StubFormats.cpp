/*
 * Header sniffing for MPEG-4, Core Audio and ADTS data, which other format classes share, beside
 * two formats whose openers only return a failure naming the reason.
 */
#include "pelorin/formats/StubFormats.h"

#include "pelorin/formats/Bytes.h"

namespace pelorin {

using formats::isId;

bool looksLikeAudioContainer(const std::uint8_t* h, std::size_t n, bool acceptCaf)
{
    if (n < 7)
        return false;
    if (n >= 12 && isId(h + 4, "ftyp"))
        return true;
    if (n >= 8 && isId(h, "caff") && h[4] == 0 && h[5] == 1)
        return acceptCaf;
    // The mask skips the MPEG version and CRC bits but demands layer 0, so FF F1 and FF F9 both
    // pass. Rate indexes 13 to 15 name no sample rate.
    if (h[0] == 0xFF && (h[1] & 0xF6) == 0xF0 && ((h[2] & 0x3C) >> 2) < 13) {
        const std::size_t length = std::size_t(h[3] & 3) << 11 | std::size_t(h[4]) << 3 | std::size_t(h[5]) >> 5;
        if (length <= 6)
            return false;
        // A 200-byte frame in a 64-byte header puts the next sync out of reach, so the first frame
        // header alone decides.
        if (n < length + 2)
            return true;
        return h[length] == 0xFF && (h[length + 1] & 0xF6) == 0xF0;
    }
    return false;
}

bool CoreAudioFormat::canUnderstand(const std::uint8_t* header, std::size_t count) const
{
    return looksLikeAudioContainer(header, count, true);
}

ReaderResult CoreAudioFormat::openReader(std::unique_ptr<InputStream>) const
{
    return ReaderResult::failure("CoreAudio: not available on Linux");
}

ReaderResult MovieAudioFormat::openReader(std::unique_ptr<InputStream>) const
{
    return ReaderResult::failure("Movie: reads files by path only");
}

ReaderResult MovieAudioFormat::openReaderForPath(const std::string&) const
{
    return ReaderResult::failure("Movie: not available on Linux");
}

} // namespace pelorin
