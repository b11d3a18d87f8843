/*
 * Feeds hand-made bytes to the frame header parser and to the parser for the information block
 * that encoders put in the first frame. The header comes first in both uses: its side information
 * size tells parseXingInfo where the block begins. Expected values are written out as numbers
 * instead of being computed, so an error in the parser's arithmetic cannot hide in the test.
 */
#include "pelorin/formats/mp3/MpegFrameHeader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace pelorin;

TEST(MpegFrameHeader, ParsesFields)
{
    // Frame sizes round down: 144 * 128000 / 44100 is 417.96, so 417, and padding adds one byte.
    // Layer 1 counts in units of 4 bytes: 12 * 32000 / 44100 gives 8, plus one for padding, times
    // 4 is 36. Bit-rate index 0 means free format, which is accepted with a frame size of 0.
    // Version 25 stands for MPEG 2.5.
    const struct {
        std::uint8_t bytes[4];
        MpegFrameHeader expected;
    } cases[] = {
        // version, layer, bitrate, rate, channels, padding, crc, frame bytes, samples, side information
        {{0xFF, 0xFB, 0x90, 0x64}, {1, 3, 128, 44100, 2, 0, 0, 417, 1152, 32}},
        {{0xFF, 0xFB, 0x92, 0x64}, {1, 3, 128, 44100, 2, 1, 0, 418, 1152, 32}},
        {{0xFF, 0xFA, 0x90, 0xC4}, {1, 3, 128, 44100, 1, 0, 1, 417, 1152, 17}},
        {{0xFF, 0xF3, 0x80, 0x64}, {2, 3, 64, 22050, 2, 0, 0, 208, 576, 17}},
        {{0xFF, 0xF3, 0x80, 0xC4}, {2, 3, 64, 22050, 1, 0, 0, 208, 576, 9}},
        {{0xFF, 0xE3, 0x88, 0xC4}, {25, 3, 64, 8000, 1, 0, 0, 576, 576, 9}},
        {{0xFF, 0xFD, 0xA4, 0x04}, {1, 2, 192, 48000, 2, 0, 0, 576, 1152, 0}},
        {{0xFF, 0xF5, 0xA4, 0x04}, {2, 2, 96, 24000, 2, 0, 0, 576, 1152, 0}},
        {{0xFF, 0xFF, 0x12, 0x04}, {1, 1, 32, 44100, 2, 1, 0, 36, 384, 0}},
        {{0xFF, 0xFB, 0x00, 0x64}, {1, 3, 0, 44100, 2, 0, 0, 0, 1152, 32}},
    };
    for (const auto& c : cases) {
        MpegFrameHeader h;
        ASSERT_TRUE(parseMpegFrameHeader(c.bytes, h)) << int(c.bytes[1]);
        const auto& e = c.expected;
        // Comparing the fields as one list prints all ten together when one is wrong.
        EXPECT_EQ(std::vector<int>({h.version, h.layer, h.bitrate, h.sampleRate, h.channels, h.padding, h.crc, h.frameBytes,
                                    h.samplesPerFrame, h.sideInfoBytes}),
                  std::vector<int>({e.version, e.layer, e.bitrate, e.sampleRate, e.channels, e.padding, e.crc, e.frameBytes,
                                    e.samplesPerFrame, e.sideInfoBytes}))
            << std::hex << int(c.bytes[1]) << " " << int(c.bytes[2]);
    }
}

TEST(MpegFrameHeader, RejectsReservedValues)
{
    // Each row is the valid header FF FB 90 64 with one field broken, so a rejection can be traced
    // to that field.
    const std::uint8_t cases[][4] = {
        {0xFE, 0xFB, 0x90, 0x64}, // no sync
        {0xFF, 0xDB, 0x90, 0x64}, // sync bits incomplete
        {0xFF, 0xEB, 0x90, 0x64}, // version bits 01
        {0xFF, 0xF9, 0x90, 0x64}, // layer bits 00
        {0xFF, 0xFB, 0xF0, 0x64}, // bitrate index 15
        {0xFF, 0xFB, 0x9C, 0x64}, // sample-rate index 3
    };
    for (const auto& c : cases) {
        MpegFrameHeader h;
        EXPECT_FALSE(parseMpegFrameHeader(c, h)) << std::hex << int(c[0]) << int(c[1]) << int(c[2]);
    }
}

namespace {

// A 417-byte MPEG-1 layer 3 stereo frame holding an information header with `flags`.
std::vector<std::uint8_t> infoFrame(std::uint8_t flags, bool lame, const char* id = "Info")
{
    std::vector<std::uint8_t> f(417, 0);
    const std::uint8_t h[4] = {0xFF, 0xFB, 0x90, 0x64};
    std::memcpy(f.data(), h, 4);
    // The block follows the 4 header bytes and the 32 bytes of stereo side information, at offset
    // 36.
    std::size_t p = 4 + 32;
    std::memcpy(f.data() + p, id, 4);
    // The flags are a big-endian 32-bit number, so their lowest byte is the last of the four after
    // the id.
    f[p + 7] = flags;
    p += 8;
    if ((flags & 1) != 0) {
        f[p + 2] = 0x01;
        f[p + 3] = 0x02; // 258 frames
        p += 4;
    }
    // The fields are present only if flagged, so the encoder tag moves with them. With flags 0x0F
    // it starts at 36 + 8 + 4 + 4 + 100 + 4 = 156.
    p += ((flags & 2) != 0 ? 4 : 0) + ((flags & 4) != 0 ? 100 : 0) + ((flags & 8) != 0 ? 4 : 0);
    if (lame) {
        std::memcpy(f.data() + p, "LAME", 4);
        // delay 576 (0x240), padding 1800 (0x708)
        f[p + 21] = 0x24;
        // This byte is shared: its high half ends the 12-bit delay, and its low half begins the
        // padding.
        f[p + 22] = 0x07;
        f[p + 23] = 0x08;
    }
    return f;
}

} // namespace

TEST(XingInfo, ReadsFrameCountDelayAndPadding)
{
    MpegFrameHeader h;
    // The temporary frame lives until the end of this statement, long enough because h keeps
    // values, not pointers.
    ASSERT_TRUE(parseMpegFrameHeader(infoFrame(0, false).data(), h));

    auto full = parseXingInfo(infoFrame(0x0F, true).data(), 417, h);
    EXPECT_TRUE(full.found);
    EXPECT_EQ(full.frames, 258u);
    EXPECT_TRUE(full.hasDelay);
    EXPECT_EQ(full.delay, 576);
    EXPECT_EQ(full.padding, 1800);

    auto countOnly = parseXingInfo(infoFrame(0x01, false, "Xing").data(), 417, h);
    EXPECT_TRUE(countOnly.found);
    EXPECT_EQ(countOnly.frames, 258u);
    EXPECT_FALSE(countOnly.hasDelay);

    std::vector<std::uint8_t> plain(417, 0);
    EXPECT_FALSE(parseXingInfo(plain.data(), plain.size(), h).found);
    // Cut before the frame count.
    EXPECT_FALSE(parseXingInfo(infoFrame(0x01, false).data(), 4 + 32 + 4, h).found);
    // 46 bytes include the flags, which end at 44, but only half of the count, so it stays 0.
    EXPECT_EQ(parseXingInfo(infoFrame(0x01, false).data(), 4 + 32 + 10, h).frames, 0u);

    // A CRC-protected frame whose header sits right after the side information, as encoders write it.
    MpegFrameHeader protectedHeader;
    auto withCrc = infoFrame(0x0F, true);
    // Clearing the lowest bit of the second byte announces a CRC.
    withCrc[1] = 0xFA;
    ASSERT_TRUE(parseMpegFrameHeader(withCrc.data(), protectedHeader));
    EXPECT_EQ(parseXingInfo(withCrc.data(), withCrc.size(), protectedHeader).delay, 576);

    std::vector<std::uint8_t> vbri(417, 0);
    std::memcpy(vbri.data(), "\xFF\xFB\x90\x64", 4);
    std::memcpy(vbri.data() + 36, "VBRI", 4);
    // A VBRI block keeps its frame count 14 bytes after its id, big-endian, so the lowest byte is
    // at 36 + 17 = 53.
    vbri[53] = 99;
    const auto v = parseXingInfo(vbri.data(), vbri.size(), h);
    EXPECT_TRUE(v.found);
    EXPECT_EQ(v.frames, 99u);
}
