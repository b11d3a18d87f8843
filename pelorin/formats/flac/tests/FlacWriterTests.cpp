/*
 * Encodes into a byte vector in memory and reads the result back with the stream header parser,
 * the frame decoder or the full reader. A case builds its options, hands them to a writer whose
 * output shares the vector, feeds a tone and then parses the bytes. The stream is complete once
 * finish has run or the writer has been destroyed, so the round trips parse the bytes after one of
 * the two. The refusal cases look at the writer's failed flag and at the error text of FlacFormat
 * instead.
 */
#include "pelorin/formats/flac/FlacFormat.h"
#include "pelorin/formats/flac/FlacReader.h"
#include "pelorin/formats/flac/FlacStreamHeader.h"
#include "pelorin/formats/flac/FlacWriter.h"
#include "pelorin/formats/flac/Md5.h"

#include "pelorin/formats/tests/FormatTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace pelorin;
using namespace pelorin::testfiles;

namespace {

// A quality of -1 stands for no chosen level. The block test below expects 4096-sample blocks from
// it.
AudioWriterOptions options(int channels = 2, int bits = 16, double rate = 44100, int quality = -1)
{
    AudioWriterOptions o;
    o.numChannels = channels;
    o.bitsPerSample = bits;
    o.sampleRate = rate;
    o.qualityIndex = quality;
    return o;
}

struct Made {
    // The vector is shared with the output inside the writer, so the bytes can be inspected
    // whatever state the writer is in.
    std::shared_ptr<std::vector<std::uint8_t>> bytes = std::make_shared<std::vector<std::uint8_t>>();
    std::unique_ptr<FlacWriter> writer;
};

Made make(const AudioWriterOptions& o)
{
    Made m;
    m.writer = std::make_unique<FlacWriter>(std::make_unique<MemoryOutput>(m.bytes), o);
    return m;
}

// Writes n frames of a tone on every channel, left-justified.
void writeTone(FlacWriter& writer, std::int64_t n)
{
    // The writer's own channel count sizes the buffers, so writeInt finds one pointer for each
    // channel it expects.
    std::vector<std::vector<std::int32_t>> channels(std::size_t(writer.numChannels), std::vector<std::int32_t>(std::size_t(n)));
    std::vector<const std::int32_t*> pointers;
    for (std::size_t c = 0; c < channels.size(); ++c) {
        // The amplitude of 1e9 stays below the 32-bit limit of about 2.147e9. Channel c runs at c
        // + 1 times the base frequency, so the channels differ from each other.
        for (std::size_t i = 0; i < channels[c].size(); ++i)
            channels[c][i] = std::int32_t(std::sin(double(i) * 0.01 * double(c + 1)) * 1e9);
        // The outer vector already has its final size, so the stored pointers stay valid until the
        // write.
        pointers.push_back(channels[c].data());
    }
    EXPECT_TRUE(writer.writeInt(pointers.data(), n));
}

// ASSERT macros need a void function, so a parse failure is recorded with EXPECT and an empty
// header is returned for the caller's checks to go on with.
FlacStreamHeader headerOf(const std::vector<std::uint8_t>& bytes)
{
    MemoryInput input(bytes);
    auto header = parseFlacStream(input);
    EXPECT_TRUE(header.ok()) << header.error();
    return header.ok() ? header.take() : FlacStreamHeader{};
}

TEST(FlacWriter, LevelsDepthsAndRefusedOptions)
{
    EXPECT_EQ(flacSettingsForLevel(-1).maxPartitionOrder, 5);
    EXPECT_EQ(flacSettingsForLevel(0).maxFixedOrder, 2);
    EXPECT_EQ(flacSettingsForLevel(0).blockSize, 1152u);
    EXPECT_TRUE(flacSettingsForLevel(12).exhaustive);

    // Each pair holds the options and the depth the writer settles on. Float input becomes 24-bit
    // integer, 2 is raised to 4, 33 is lowered to 32, and 20 passes unchanged. A depth of -1 ends
    // at 32, not at the lower bound.
    const std::pair<AudioWriterOptions, int> depths[] = {
        {[] { auto o = options(); o.usesFloat = true; o.bitsPerSample = 32; return o; }(), 24},
        {options(2, 2), 4}, {options(2, 33), 32}, {options(2, 20), 20}, {options(2, -1), 32}};
    for (const auto& [o, bits] : depths) {
        auto m = make(o);
        EXPECT_FALSE(m.writer->failed);
        EXPECT_EQ(m.writer->bitsPerSample, bits);
        EXPECT_FALSE(m.writer->usesFloat);
    }
    // Zero and nine channels fall outside one to eight, and a rate of zero is no rate. 1048576 is
    // 2 to the power of 20, one more than the 20-bit rate field of the stream information can
    // hold.
    for (const auto& o : {options(0), options(9), options(2, 16, 0), options(2, 16, 1048576)}) {
        EXPECT_TRUE(make(o).writer->failed);
        EXPECT_EQ(FlacFormat().refuseWriterOptions(o), "FLAC: unsupported settings or cannot write header");
    }
    // Eight channels are still accepted, and so is 655350 Hz, which is 65535 times ten.
    EXPECT_FALSE(make(options(8, 16, 655350)).writer->failed);
    // A missing output has to show up as a failed writer, not as a crash in the constructor.
    EXPECT_TRUE(FlacWriter(nullptr, options()).failed);
}

TEST(FlacWriter, EmptyStreamInfo)
{
    // Level 0 works with blocks of 1152, and that size is expected in the header even though no
    // block is ever written.
    auto m = make(options(1, 16, 44100, 0));
    ASSERT_TRUE(m.writer->finish());
    const FlacStreamInfo info = headerOf(*m.bytes).streamInfo;
    EXPECT_EQ(info.minBlockSize, 1152u);
    EXPECT_EQ(info.maxBlockSize, 1152u);
    // Zero means an unknown frame size in FLAC, which is what remains when there are no frames.
    EXPECT_EQ(info.minFrameSize, 0u);
    EXPECT_EQ(info.maxFrameSize, 0u);
    EXPECT_EQ(info.totalSamples, 0u);
    // The digest of no audio is the MD5 of an empty message, not sixteen zero bytes, which FLAC
    // reads as no digest.
    EXPECT_EQ(info.md5, Md5().finish());
}

TEST(FlacWriter, BlocksOfALevelFiveStream)
{
    auto m = make(options());
    writeTone(*m.writer, 10000);
    ASSERT_TRUE(m.writer->finish());
    const auto header = headerOf(*m.bytes);
    EXPECT_EQ(header.streamInfo.totalSamples, 10000u);
    // 10000 samples make two blocks of 4096 and a rest of 1808. The short last block does not
    // lower the minimum in the header.
    EXPECT_EQ(header.streamInfo.minBlockSize, 4096u);
    EXPECT_EQ(header.streamInfo.maxBlockSize, 4096u);
    FlacFrameDecoder decoder(header.streamInfo);
    std::vector<std::uint32_t> blocks;
    // The decoder's header describes the frame just decoded, so its length leads to the next one.
    // The ASSERT in the body leaves the test on a bad frame, before the step could use a stale
    // length.
    for (std::size_t at = std::size_t(header.firstFramePosition); at < m.bytes->size(); at += decoder.header().frameLength) {
        ASSERT_EQ(decoder.decodeFrame(m.bytes->data() + at, m.bytes->size() - at), FlacFrameDecoder::decoded);
        blocks.push_back(decoder.header().blockSize);
    }
    EXPECT_EQ(blocks, (std::vector<std::uint32_t>{4096, 4096, 1808}));
}

// The block types and last flags of a written stream's metadata.
std::vector<int> blockTypes(const std::vector<std::uint8_t>& bytes)
{
    std::vector<int> types;
    // Starts behind the four-byte stream marker. A block header is one byte of flag and type and
    // three bytes of length, so a first block of 34 bytes puts the second at 4 + 4 + 34 = 42.
    for (std::size_t at = 4; at + 4 <= bytes.size();) {
        types.push_back(bytes[at] & 0x7F);
        const bool last = (bytes[at] & 0x80) != 0;
        at += 4 + (std::size_t(bytes[at + 1]) << 16 | std::size_t(bytes[at + 2]) << 8 | bytes[at + 3]);
        if (last)
            break;
    }
    return types;
}

TEST(FlacWriter, MetadataRoundTrip)
{
    auto tagsOnly = options();
    tagsOnly.metadata.set("artist", "Someone");
    auto m = make(tagsOnly);
    ASSERT_TRUE(m.writer->finish());
    // Type 0 is the stream information and type 4 the Vorbis comment. With tags alone, no other
    // block may appear.
    EXPECT_EQ(blockTypes(*m.bytes), (std::vector<int>{0, 4}));

    auto rich = options();
    rich.metadata.set("title", "Take 3");
    rich.metadata.loops.push_back({100, 900, AudioMetadata::forward, 0, 0});
    rich.metadata.cues.push_back({1, 10, "start"});
    rich.metadata.cues.push_back({2, 500, "middle"});
    rich.metadata.wavetableCycle = 256;
    auto r = make(rich);
    writeTone(*r.writer, 1000);
    ASSERT_TRUE(r.writer->finish());
    const auto types = blockTypes(*r.bytes);
    // Has to stop the test here, since types[1] is read next.
    ASSERT_GE(types.size(), 3u);
    EXPECT_EQ(types[1], 4);
    // Type 2 is an application block, expected at the very end of the metadata.
    EXPECT_EQ(types.back(), 2);
    const AudioMetadata back = headerOf(*r.bytes).metadata;
    EXPECT_EQ(back.get("title"), "Take 3");
    const std::string text(r.bytes->begin(), r.bytes->end());
    // The loop start is also looked for as plain comment text in the raw bytes, because the parsed
    // loops alone would not tell which block they came from.
    EXPECT_NE(text.find("LOOPSTART=100"), std::string::npos);
    ASSERT_EQ(back.loops.size(), 1u);
    EXPECT_EQ(back.loops[0].start, 100u);
    EXPECT_EQ(back.loops[0].end, 900u);
    // Cue positions and their labels both survive, though they travel in separate blocks.
    EXPECT_EQ(back.cues, rich.metadata.cues);
    // The cycle length was set above, but the file read back does not carry it.
    EXPECT_FALSE(back.wavetableCycle.has_value());
}

TEST(FlacWriter, CommentsTooLargeForTheirBlockAreRefused)
{
    auto o = options();
    // The value alone is 16777216 bytes, one more than the 24-bit length of a metadata block can
    // express.
    o.metadata.set("comment", std::string(16 * 1024 * 1024, 'x'));
    auto m = make(o);
    EXPECT_TRUE(m.writer->failed);
    // The refusal has to come before the first byte is written, so no partial file is left.
    EXPECT_TRUE(m.bytes->empty());
    auto result = FlacFormat().openWriter(std::make_unique<MemoryOutput>(m.bytes), o);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "FLAC: unsupported settings or cannot write header");
}

TEST(FlacWriter, ADroppedWriterStillCompletesItsFile)
{
    auto bytes = std::make_shared<std::vector<std::uint8_t>>();
    {
        // The inner scope destroys the writer without a call to finish, so the destructor has to
        // write the last block and the totals.
        FlacWriter writer(std::make_unique<MemoryOutput>(bytes), options(1));
        writeTone(writer, 5000);
    }
    auto reader = openFlacReader(inputOf(*bytes));
    ASSERT_TRUE(reader.ok()) << reader.error();
    EXPECT_EQ(reader.value()->lengthInFrames, 5000);
    EXPECT_EQ(headerOf(*bytes).streamInfo.totalSamples, 5000u);
}

TEST(FlacWriter, AFailedFrameWriteFailsTheWrite)
{
    auto bytes = std::make_shared<std::vector<std::uint8_t>>();
    auto output = std::make_unique<MemoryOutput>(bytes);
    // Ownership moves into the writer below, so this pointer is usable as long as the writer
    // lives.
    MemoryOutput* target = output.get();
    FlacWriter writer(std::move(output), options(1));
    ASSERT_FALSE(writer.failed);
    // The limit lies five bytes past what the constructor has written, so the header is in place
    // and the failure falls on frame data.
    target->failAfter(std::int64_t(bytes->size()) + 5);
    // 8192 samples fill two blocks of 4096, so frames are due during writeInt and the error cannot
    // wait until finish.
    std::vector<std::int32_t> samples(8192, 12345678);
    const std::int32_t* pointer = samples.data();
    EXPECT_FALSE(writer.writeInt(&pointer, 8192));
}

} // namespace
