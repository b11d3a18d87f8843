/*
 * Builds small FLAC files byte by byte and checks what parseFlacStream makes of their metadata.
 * The helpers nest: streamInfo, cueChunk and labelList make bodies, block and riffBlock wrap them
 * in headers, flacFile puts the marker and an optional prefix in front, and parse runs the result.
 * The tests cover error texts, STREAMINFO fields, seek points, and tags and cues gathered from
 * several blocks.
 */
#include "pelorin/formats/flac/FlacStreamHeader.h"

#include "pelorin/formats/tests/FormatTestSupport.h"

#include <gtest/gtest.h>

using namespace pelorin;
using namespace pelorin::testfiles;

namespace {

std::vector<std::uint8_t> block(int type, const std::vector<std::uint8_t>& body, bool last = false)
{
    formats::ByteBuilder b;
    // The top bit marks the last block, the low seven hold the type, and a 24-bit big-endian
    // length follows. A last STREAMINFO of 34 bytes starts 80 00 00 22.
    b.u8(std::uint32_t(type) | (last ? 0x80u : 0u));
    b.u8(std::uint32_t(body.size()) >> 16);
    b.be16(std::uint32_t(body.size()));
    b.append(body);
    return b.bytes;
}

std::vector<std::uint8_t> streamInfo(std::uint32_t rate = 44100, std::uint32_t channels = 2, std::uint32_t bits = 16,
                                     std::uint64_t total = 1000)
{
    formats::ByteBuilder b;
    b.be16(4096);
    b.be16(4096);
    b.u8(0); b.be16(14);
    b.u8(0); b.be16(9000);
    // From the top: 20 bits of rate, 3 of channels less one, 5 of depth less one and 36 of total.
    // The defaults pack to 0x0AC442F0 and 0x000003E8. With the 16 zero bytes for the MD5 sum the
    // body comes to 34 bytes.
    const std::uint64_t packed = std::uint64_t(rate) << 44 | std::uint64_t(channels - 1) << 41 | std::uint64_t(bits - 1) << 36 | total;
    b.be32(std::uint32_t(packed >> 32));
    b.be32(std::uint32_t(packed));
    b.zeros(16);
    return b.bytes;
}

// Blocks are joined as they are, so a test can also pass malformed headers or the first bytes of a
// frame as a block.
std::vector<std::uint8_t> flacFile(const std::vector<std::vector<std::uint8_t>>& blocks, std::vector<std::uint8_t> prefix = {})
{
    prefix.insert(prefix.end(), {'f', 'L', 'a', 'C'});
    for (const auto& b : blocks)
        prefix.insert(prefix.end(), b.begin(), b.end());
    return prefix;
}

Result<FlacStreamHeader> parse(const std::vector<std::uint8_t>& bytes)
{
    MemoryInput input(bytes);
    return parseFlacStream(input);
}

// The size is stored seven bits to a byte and leaves out the header and footer: 5000 is 39 * 128 +
// 8, so its bytes are 0, 0, 39, 8. A footer adds 10 bytes that only the flag announces.
std::vector<std::uint8_t> id3(std::uint32_t size, bool footer)
{
    std::vector<std::uint8_t> tag = {'I', 'D', '3', 4, 0, std::uint8_t(footer ? 0x10 : 0),
                                     std::uint8_t(size >> 21 & 0x7F), std::uint8_t(size >> 14 & 0x7F),
                                     std::uint8_t(size >> 7 & 0x7F), std::uint8_t(size & 0x7F)};
    tag.resize(tag.size() + size + (footer ? 10 : 0));
    return tag;
}

TEST(FlacStreamHeader, FailuresGiveTheirTexts)
{
    const auto info = block(0, streamInfo(), true);
    // Two complete tags in a row: one is skipped, and the marker must come right after it, so the
    // second tag counts as a missing marker.
    auto secondId3 = id3(20, false);
    const auto inner = id3(5, false);
    secondId3.insert(secondId3.end(), inner.begin(), inner.end());
    // Several cases sit just past a limit: a STREAMINFO of 33 bytes where 34 are needed, a depth
    // of 3 bits, a rate of 0. The bytes starting 0xFF are a frame where a block header is due,
    // which reads as the forbidden type 127.
    const std::pair<std::vector<std::uint8_t>, std::string> cases[] = {
        {{'f', 'L'}, "FLAC: too short"},
        {{'I', 'D', '3', 4, 0}, "FLAC: bad ID3 tag"},
        {id3(100, false), "FLAC: truncated after ID3"},
        {flacFile({info}, secondId3), "FLAC: missing fLaC marker"},
        {bytesOf("RIFF...."), "FLAC: missing fLaC marker"},
        {flacFile({block(0, streamInfo())}), "FLAC: truncated metadata"},
        {flacFile({block(0, streamInfo()), {0xFF, 0xF8, 0xC9, 0x08, 0, 0}}), "FLAC: invalid metadata block"},
        {flacFile({{0x81, 0, 1, 0}}), "FLAC: truncated metadata block"},
        {flacFile({{0x80, 0, 0, 40}}), "FLAC: truncated metadata block"},
        {flacFile({block(0, std::vector<std::uint8_t>(33), true)}), "FLAC: bad STREAMINFO"},
        {flacFile({block(1, {0, 0}, true)}), "FLAC: missing STREAMINFO"},
        {flacFile({block(0, streamInfo(44100, 2, 3), true)}), "FLAC: unsupported stream parameters"},
        {flacFile({block(0, streamInfo(0), true)}), "FLAC: unsupported stream parameters"},
    };
    for (const auto& [bytes, text] : cases) {
        const auto result = parse(bytes);
        ASSERT_FALSE(result.ok()) << text;
        EXPECT_EQ(result.error(), text);
    }
}

TEST(FlacStreamHeader, ReadsTheStreamInfoPastAnId3TagAndPadding)
{
    for (const bool footer : {false, true}) {
        // Padding comes before STREAMINFO here and is accepted. The last two bytes stand for the
        // first frame, so its position is the file size less 2, counted from the file's start with
        // the tag included.
        const auto bytes = flacFile({block(1, std::vector<std::uint8_t>(7)), block(0, streamInfo(96000, 6, 24, 123456789)),
                                     block(1, {0, 0, 0}, true), {0xFF, 0xF8}},
                                    id3(5000, footer));
        const auto result = parse(bytes);
        ASSERT_TRUE(result.ok()) << result.error();
        const FlacStreamInfo& info = result.value().streamInfo;
        EXPECT_EQ(info.minBlockSize, 4096u);
        EXPECT_EQ(info.maxFrameSize, 9000u);
        EXPECT_EQ(info.minFrameSize, 14u);
        EXPECT_EQ(info.sampleRate, 96000u);
        EXPECT_EQ(info.channels, 6u);
        EXPECT_EQ(info.bitsPerSample, 24u);
        EXPECT_EQ(info.totalSamples, 123456789u);
        EXPECT_EQ(result.value().firstFramePosition, std::int64_t(bytes.size()) - 2);
    }
    // The lowest and highest depths accepted; 3 bits is refused in the failure cases.
    for (const std::uint32_t bits : {4u, 32u})
        EXPECT_TRUE(parse(flacFile({block(0, streamInfo(44100, 1, bits), true)})).ok()) << bits;
}

TEST(FlacStreamHeader, SeekTableDropsPlaceholdersAndShortTails)
{
    formats::ByteBuilder table;
    // Each entry is 18 bytes: sample number, byte offset and frame samples. The number with all
    // bits set marks a placeholder, and 17 more bytes are one short of an entry, so two points
    // remain and 8192 moves up to index 1.
    for (const std::uint64_t sample : {std::uint64_t(0), ~std::uint64_t(0), std::uint64_t(8192)}) {
        table.be32(std::uint32_t(sample >> 32));
        table.be32(std::uint32_t(sample));
        table.be32(0);
        table.be32(std::uint32_t(sample / 2));
        table.be16(4096);
    }
    table.zeros(17);
    const auto result = parse(flacFile({block(0, streamInfo()), block(3, table.bytes, true)}));
    ASSERT_TRUE(result.ok());
    ASSERT_EQ(result.value().seekPoints.size(), 2u);
    EXPECT_EQ(result.value().seekPoints[1].sampleNumber, 8192u);
    EXPECT_EQ(result.value().seekPoints[1].byteOffset, 4096u);
    EXPECT_EQ(result.value().seekPoints[1].frameSamples, 4096u);
}

// The array reference takes only a four-character literal with its terminator, the length a chunk
// id must have.
std::vector<std::uint8_t> riffBlock(const char (&id)[5], const std::vector<std::uint8_t>& data, bool last = false)
{
    formats::ByteBuilder b;
    b.text("riff");
    b.chunkLe(id, data);
    return block(2, b.bytes, last);
}

std::vector<std::uint8_t> cueChunk(std::uint32_t identifier, std::uint32_t position)
{
    formats::ByteBuilder b;
    // A count of one, then one 24-byte cue point with the position given both as play order and as
    // sample offset.
    b.le32(1);
    b.le32(identifier);
    b.le32(position);
    b.text("data");
    b.le32(0);
    b.le32(0);
    b.le32(position);
    return b.bytes;
}

std::vector<std::uint8_t> labelList(std::uint32_t identifier, const std::string& label)
{
    formats::ByteBuilder labl;
    labl.le32(identifier);
    labl.text(label);
    labl.u8(0);
    formats::ByteBuilder list;
    list.text("adtl");
    list.chunkLe("labl", labl.bytes);
    return list.bytes;
}

TEST(FlacStreamHeader, RiffBlocksJoinTheComments)
{
    formats::ByteBuilder comments;
    comments.le32(3);
    comments.text("ven");
    comments.le32(1);
    comments.le32(11);
    comments.text("TITLE=Early");
    formats::ByteBuilder info;
    info.text("INFO");
    info.chunkLe("INAM", bytesOf("Later"));
    formats::ByteBuilder foreign;
    foreign.text("abcd");
    foreign.zeros(20);
    // INAM replaces the earlier TITLE instead of adding a second tag, the application block with
    // another id is passed over, and cues from separate blocks add up.
    const auto result = parse(flacFile({block(0, streamInfo()), block(4, comments.bytes), riffBlock("LIST", info.bytes),
                                        block(2, foreign.bytes), riffBlock("cue ", cueChunk(1, 100)),
                                        riffBlock("cue ", cueChunk(2, 200)), riffBlock("LIST", labelList(2, "second"), true)}));
    ASSERT_TRUE(result.ok()) << result.error();
    const AudioMetadata& m = result.value().metadata;
    ASSERT_EQ(m.tags().size(), 1u);
    EXPECT_EQ(m.tags()[0].first, "TITLE");
    EXPECT_EQ(m.tags()[0].second, "Later");
    ASSERT_EQ(m.cues.size(), 2u);
    EXPECT_EQ(m.cues[0].position, 100u);
    // The label comes in a later block than its cue, and still finds it.
    EXPECT_EQ(m.cues[1].label, "second");
}

TEST(FlacStreamHeader, ARiffChunkLargerThanItsBlockChangesNothing)
{
    formats::ByteBuilder b;
    b.text("riff");
    b.text("cue ");
    // The chunk claims 1000 bytes but only 28 follow. It is dropped, and the file still parses.
    b.le32(1000);
    b.append(cueChunk(1, 5));
    const auto result = parse(flacFile({block(0, streamInfo()), block(2, b.bytes, true)}));
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(result.value().metadata.cues.empty());
}

} // namespace
