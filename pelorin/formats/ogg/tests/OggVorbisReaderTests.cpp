// The reader on files from our own writer: opening failures, trimming by granule positions, unknown
// lengths, and streams made to never finish a packet.

#include "pelorin/formats/Bytes.h"
#include "pelorin/formats/Crc.h"
#include "pelorin/formats/ogg/OggPages.h"
#include "pelorin/formats/ogg/OggVorbisReader.h"
#include "pelorin/formats/ogg/OggVorbisWriter.h"

#include "HostileOggFiles.h"

#include "pelorin/formats/tests/FormatTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace pelorin;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes encoded(int channels, std::int64_t frames)
{
    std::vector<std::vector<float>> input(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(frames)));
    for (int c = 0; c < channels; ++c)
        for (std::int64_t i = 0; i < frames; ++i)
            input[std::size_t(c)][std::size_t(i)] = float(0.4 * std::sin(double(i) * 0.01 * (c + 1)) + 0.1 * std::sin(double(i) * 0.37));
    auto bytes = std::make_shared<Bytes>();
    OggVorbisWriter writer(std::make_unique<testfiles::MemoryOutput>(bytes), {44100, channels, 0, true, 3, {}});
    std::vector<const float*> pointers;
    for (const auto& c : input)
        pointers.push_back(c.data());
    EXPECT_TRUE(writer.write(pointers.data(), frames));
    EXPECT_TRUE(writer.finish());
    return *bytes;
}

std::vector<std::size_t> pageOffsets(const Bytes& bytes)
{
    testfiles::MemoryInput in(bytes);
    std::vector<std::size_t> offsets;
    OggPage page;
    while (readOggPage(in, page))
        offsets.push_back(std::size_t(page.position));
    return offsets;
}

// Rewrites the page at `at` with a new granule and a fresh checksum.
void setGranule(Bytes& bytes, std::size_t at, std::int64_t granule)
{
    for (int i = 0; i < 8; ++i)
        bytes[at + 6 + std::size_t(i)] = std::uint8_t(std::uint64_t(granule) >> (8 * i));
    oggtest::rechecksumPages(bytes);
}

std::unique_ptr<AudioFormatReader> open(const Bytes& bytes, bool lengthKnown = true)
{
    auto result = openOggVorbisReader(testfiles::inputOf(bytes, lengthKnown));
    EXPECT_TRUE(result.ok()) << result.error();
    return result.ok() ? result.take() : nullptr;
}

std::vector<float> readChannel(AudioFormatReader& reader, std::int64_t start, std::int64_t count, std::int64_t block)
{
    std::vector<float> out(static_cast<std::size_t>(count));
    std::vector<float> other(static_cast<std::size_t>(block));
    for (std::int64_t at = 0; at < count; at += block) {
        const std::int64_t n = std::min(block, count - at);
        float* channels[2] = {out.data() + at, other.data()};
        EXPECT_EQ(reader.readFloat(channels, start + at, n), n);
    }
    return out;
}

} // namespace

TEST(OggVorbisReader, OpeningFailures)
{
    EXPECT_EQ(openOggVorbisReader(nullptr).error(), "Ogg: no stream");
    EXPECT_EQ(openOggVorbisReader(testfiles::inputOf(testfiles::bytesOf("RIFF....WAVEfmt "))).error(), "Ogg: no Vorbis stream");

    const auto good = encoded(2, 5000);
    const auto pages = pageOffsets(good);
    ASSERT_GE(pages.size(), 3u);
    // Only the first page of another codec: no Vorbis stream begins.
    const Bytes flacLike = {0x7F, 'F', 'L', 'A', 'C', 1, 0};
    const Bytes lacing = {std::uint8_t(flacLike.size())};
    EXPECT_EQ(openOggVorbisReader(testfiles::inputOf(buildOggPage(2, 0, 9, 0, lacing, flacLike.data(), flacLike.size()))).error(),
              "Ogg: no Vorbis stream");

    // The identification packet alone, damaged in its version or cut short.
    auto firstPage = [&](Bytes packet) {
        const Bytes l = {std::uint8_t(packet.size())};
        return buildOggPage(2, 0, 1, 0, l, packet.data(), packet.size());
    };
    Bytes id(good.begin() + 28, good.begin() + 58);
    auto version = id;
    version[7] = 1;
    EXPECT_EQ(openOggVorbisReader(testfiles::inputOf(firstPage(version))).error(), "Vorbis: unsupported version");
    EXPECT_EQ(openOggVorbisReader(testfiles::inputOf(firstPage(Bytes(id.begin(), id.begin() + 29)))).error(),
              "Vorbis: bad identification header");
    // Headers that stop after the identification page.
    EXPECT_EQ(openOggVorbisReader(testfiles::inputOf(firstPage(id))).error(), "Vorbis: bad comment header");
    // The comment header arrives, the setup header never does.
    testfiles::MemoryInput in(good);
    OggPage page;
    ASSERT_TRUE(in.setPosition(std::int64_t(pages[1])) && readOggPage(in, page));
    std::size_t commentSize = 0;
    std::size_t segments = 0;
    while (page.lacing[segments] == 255)
        commentSize += page.lacing[segments++];
    commentSize += page.lacing[segments++];
    const Bytes commentLacing(page.lacing.begin(), page.lacing.begin() + std::ptrdiff_t(segments));
    auto noSetup = firstPage(id);
    const auto second = buildOggPage(0, 0, 1, 1, commentLacing, page.body.data(), commentSize);
    noSetup.insert(noSetup.end(), second.begin(), second.end());
    EXPECT_EQ(openOggVorbisReader(testfiles::inputOf(noSetup)).error(), "Vorbis: missing setup header");
}

TEST(OggVorbisReader, ShiftedGranulePositionsTrimOrOffsetTheStream)
{
    // Every audio granule moved by `shift`. Lowered by 700 with several audio pages, the first one says
    // that 700 decoded frames too many came before it: they are dropped at the start. When the only audio
    // page is also the last, its granule is the end of the stream and the 700 frames go from the end.
    // Raised, the stream was cut out of a longer one: its frame 0 is its first decoded frame.
    const struct {
        std::int64_t frames;
        std::int64_t shift;
        bool onePage;
        std::int64_t length;
        std::int64_t firstKept; // where frame 0 of the shifted stream lies in the original one
    } cases[] = {
        {120000, -700, false, 119300, 700},
        {5000, -700, true, 4300, 0},
        {120000, 100000, false, 120000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frames + c.shift);
        const auto original = encoded(2, c.frames);
        auto shifted = original;
        const auto pages = pageOffsets(shifted);
        ASSERT_EQ(pages.size() == 3, c.onePage) << pages.size() << " pages";
        for (std::size_t i = 2; i < pages.size(); ++i) {
            const std::int64_t g = std::int64_t(formats::readLe64(shifted.data() + pages[i] + 6));
            if (g > 0)
                setGranule(shifted, pages[i], g + c.shift);
        }
        auto whole = open(original);
        auto moved = open(shifted);
        ASSERT_NE(whole, nullptr);
        ASSERT_NE(moved, nullptr);
        EXPECT_EQ(moved->lengthInFrames, c.length);
        const auto a = readChannel(*whole, c.firstKept, c.length, 4096);
        const auto b = readChannel(*moved, 0, c.length, 1000);
        EXPECT_EQ(a, b);
        // Frame t after a much later frame equals frame t read first.
        const std::int64_t late = c.length - 200;
        const std::int64_t early = c.length / 10;
        const auto lateRange = readChannel(*moved, late, 100, 100);
        EXPECT_EQ(readChannel(*moved, early, 3000, 3000), std::vector<float>(b.begin() + early, b.begin() + early + 3000));
        EXPECT_EQ(lateRange, std::vector<float>(b.begin() + late, b.begin() + late + 100));
    }
}

TEST(OggVorbisReader, UnknownLengthReadsFromTheStart)
{
    const auto bytes = encoded(2, 30000);
    auto known = open(bytes);
    auto unknown = open(bytes, false);
    ASSERT_NE(known, nullptr);
    ASSERT_NE(unknown, nullptr);
    EXPECT_EQ(known->lengthInFrames, 30000);
    EXPECT_EQ(unknown->lengthInFrames, 0);
    const auto all = readChannel(*known, 0, 30000, 4096);
    EXPECT_EQ(readChannel(*unknown, 20000, 5000, 5000), std::vector<float>(all.begin() + 20000, all.begin() + 25000));
    EXPECT_EQ(readChannel(*unknown, 100, 5000, 777), std::vector<float>(all.begin() + 100, all.begin() + 5100));
    // Past the end: what there is.
    float sample = 0;
    float* one[2] = {&sample, nullptr};
    EXPECT_EQ(unknown->readFloat(one, 29999, 10), 1);
}

TEST(OggVorbisReader, EndlessPacketAfterTheHeadersEndsTheStream)
{
    auto bytes = encoded(1, 3000);
    const auto pages = pageOffsets(bytes);
    // Keep the header pages and follow them with pages that continue one packet without end.
    bytes.resize(pages[2]);
    const std::uint32_t serial = formats::readLe32(bytes.data() + 14);
    const Bytes body(255 * 255, 0x11);
    const Bytes full(255, 255);
    for (std::uint32_t i = 0; i < 300; ++i) {
        const auto page = buildOggPage(i == 0 ? 0 : 1, -1, serial, 2 + i, full, body.data(), body.size());
        bytes.insert(bytes.end(), page.begin(), page.end());
    }
    auto reader = open(bytes);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->lengthInFrames, 0);
    std::vector<float> out(1000);
    float* channels[1] = {out.data()};
    EXPECT_EQ(reader->readFloat(channels, 0, 1000), 0);
}
