/*
 * Decodes the four bytes that open an MPEG audio frame into sizes and counts, and reads the totals
 * an encoder may have stored in the first frame. The header is parsed first, because the layer,
 * CRC flag and side information size it yields tell the second step where to look. Both functions
 * work on the caller's bytes alone and keep nothing between calls.
 */
#include "pelorin/formats/mp3/MpegFrameHeader.h"

#include "pelorin/formats/Bytes.h"

#include <cstring>

namespace pelorin {

namespace {

// kbit/s by bitrate index: MPEG-1 layers 1, 2 and 3, then MPEG-2 and 2.5 layer 1 and layers 2 and 3.
constexpr std::int32_t bitrates[5][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
};

// Rows are MPEG-1, MPEG-2 and MPEG-2.5. Rate index 3 has no column and must be rejected before the
// lookup.
constexpr std::int32_t sampleRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

} // namespace

bool parseMpegFrameHeader(const std::uint8_t* b, MpegFrameHeader& h)
{
    const int versionBits = b[1] >> 3 & 3;
    const int layerBits = b[1] >> 1 & 3;
    const int bitrateIndex = b[2] >> 4;
    const int rateIndex = b[2] >> 2 & 3;
    // These checks also keep the table lookups in range: bitrate index 15 and rate index 3 lie
    // outside the arrays. A rejected header leaves `h` untouched.
    if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0 || versionBits == 1 || layerBits == 0 || bitrateIndex == 15 || rateIndex == 3)
        return false;
    h.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
    h.layer = 4 - layerBits;
    h.crc = 1 - (b[1] & 1);
    h.padding = b[2] >> 1 & 1;
    // Both top bits set is the single-channel mode; the other three modes carry two channels.
    h.channels = b[3] >= 0xC0 ? 1 : 2;
    h.sampleRate = sampleRates[h.version == 1 ? 0 : h.version == 2 ? 1 : 2][rateIndex];
    const int row = h.version == 1 ? h.layer - 1 : h.layer == 1 ? 3 : 4;
    h.bitrate = bitrates[row][bitrateIndex];
    const bool mpeg1 = h.version == 1;
    h.samplesPerFrame = h.layer == 1 ? 384 : h.layer == 2 || mpeg1 ? 1152 : 576;
    h.sideInfoBytes = h.layer != 3 ? 0 : mpeg1 ? (h.channels == 2 ? 32 : 17) : (h.channels == 2 ? 17 : 9);
    // MPEG-1 layer 3 at 128 kbit/s and 44100 Hz gives 18432000 / 44100 = 417 bytes, 418 with
    // padding. Layer 1 counts in four-byte slots, so the division must truncate before the
    // multiplication.
    if (h.bitrate == 0)
        h.frameBytes = 0;
    else if (h.layer == 1)
        h.frameBytes = (12000 * h.bitrate / h.sampleRate + h.padding) * 4;
    else if (h.layer == 3 && !mpeg1)
        h.frameBytes = 72000 * h.bitrate / h.sampleRate + h.padding;
    else
        h.frameBytes = 144000 * h.bitrate / h.sampleRate + h.padding;
    return true;
}

XingInfo parseXingInfo(const std::uint8_t* frame, std::size_t count, const MpegFrameHeader& header)
{
    using formats::readBe32;
    XingInfo info;
    // `o` counts from the end of the four-byte header. The 12 bytes checked reach through the tag
    // name and the flags, whose low byte is at `o + 11`.
    const auto xingAt = [&](std::size_t o) {
        return count >= o + 12 && (std::memcmp(frame + 4 + o, "Xing", 4) == 0 || std::memcmp(frame + 4 + o, "Info", 4) == 0);
    };
    if (header.layer == 3) {
        std::size_t o = std::size_t(2 * header.crc + header.sideInfoBytes);
        // Encoders place the header right after the side information even in CRC-protected streams.
        if (!xingAt(o) && header.crc != 0 && xingAt(std::size_t(header.sideInfoBytes)))
            o = std::size_t(header.sideInfoBytes);
        if (xingAt(o)) {
            info.found = true;
            const std::uint8_t flags = frame[o + 11];
            std::size_t p = o + 12;
            // Each flag marks an optional field that moves the next one along; with all four set,
            // `p` ends at `o + 124`.
            if ((flags & 1) != 0 && count >= o + 16) {
                info.frames = readBe32(frame + p);
                p = o + 16;
            }
            if ((flags & 2) != 0)
                p += 4;
            if ((flags & 4) != 0)
                p += 100;
            if ((flags & 8) != 0)
                p += 4;
            const std::uint8_t* t = frame + p;
            if (count >= p + 24
                && (std::memcmp(t, "LAME", 4) == 0 || std::memcmp(t, "Lavf", 4) == 0 || std::memcmp(t, "Lavc", 4) == 0)) {
                info.hasDelay = true;
                // Two 12-bit numbers share three bytes: 24 04 80 (hex) gives a delay of 576 and
                // padding of 1152.
                info.delay = t[21] * 16 + (t[22] >> 4);
                info.padding = (t[22] & 15) * 256 + t[23];
            }
        }
    }
    // This tag sits at a fixed offset, whatever the side information size; bytes 50 to 53 hold its
    // frame count.
    if (!info.found && count > 53 && std::memcmp(frame + 36, "VBRI", 4) == 0) {
        info.found = true;
        info.frames = readBe32(frame + 50);
    }
    return info;
}

} // namespace pelorin
