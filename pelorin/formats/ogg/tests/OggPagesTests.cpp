// The Ogg page layer: lacing, checksums, resynchronisation, following one logical stream, and the writer's
// page flags and sequence numbers.

#include "pelorin/formats/ogg/OggPages.h"

#include "pelorin/formats/tests/FormatTestSupport.h"

#include <gtest/gtest.h>

using namespace pelorin;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Output of a writer under test, kept in memory and readable through `bytes` while the writer goes
// on. Members are initialised in declaration order and `out` is built from `bytes`, so `bytes` has
// to stay first.
struct Written {
    std::shared_ptr<Bytes> bytes = std::make_shared<Bytes>();
    testfiles::MemoryOutput out{bytes};
};

// Byte i is seed + 13 * i modulo 256, so seed 3 gives 3, 16, 29. As 13 is odd, the pattern repeats
// only after 256 bytes, not after 255, and a lost or swapped lacing segment shows up as changed
// content.
Bytes packetOf(std::size_t size, std::uint8_t seed)
{
    Bytes p(size);
    for (std::size_t i = 0; i < size; ++i)
        p[i] = std::uint8_t(seed + i * 13);
    return p;
}

std::vector<OggPage> pagesIn(const Bytes& bytes)
{
    testfiles::MemoryInput in(bytes);
    std::vector<OggPage> pages;
    OggPage page;
    while (readOggPage(in, page))
        pages.push_back(page);
    return pages;
}

std::vector<Bytes> packetsFrom(const Bytes& bytes, std::uint32_t serial, std::uint64_t from = 0)
{
    testfiles::MemoryInput in(bytes);
    OggPacketReader reader(in, serial);
    reader.reset(from);
    std::vector<Bytes> packets;
    OggPacket packet;
    while (reader.nextPacket(packet))
        packets.push_back(packet.data);
    return packets;
}

} // namespace

TEST(OggPages, LacingOfPacketSizes)
{
    // A lacing value below 255 ends a packet, so 600 bytes give 255 + 255 + 90, and an exact
    // multiple such as 255 or 510 needs a closing 0. An empty packet still takes one value, 0.
    const struct {
        std::size_t size;
        Bytes lacing;
    } cases[] = {
        {0, {0}},
        {1, {1}},
        {254, {254}},
        {255, {255, 0}},
        {510, {255, 255, 0}},
        {600, {255, 255, 90}},
    };
    for (const auto& c : cases) {
        Written w;
        OggPageWriter writer(w.out, 7);
        const auto packet = packetOf(c.size, 1);
        ASSERT_TRUE(writer.addPacket(packet.data(), packet.size(), 5, true, false));
        const auto pages = pagesIn(*w.bytes);
        ASSERT_EQ(pages.size(), 1u) << c.size;
        EXPECT_EQ(pages[0].lacing, c.lacing) << c.size;
        EXPECT_EQ(pages[0].granule, 5);
        EXPECT_EQ(packetsFrom(*w.bytes, 7), std::vector<Bytes>{packet}) << c.size;
    }
}

TEST(OggPages, LongPacketContinuesOnTheNextPage)
{
    Written w;
    OggPageWriter writer(w.out, 9);
    // 70,000 bytes are 274 full segments and one of 130, that is 275 lacing values. A page holds
    // at most 255, so the first page takes 65,025 bytes and the rest has to move on.
    const auto big = packetOf(70000, 3);
    const auto small = packetOf(10, 4);
    ASSERT_TRUE(writer.addPacket(big.data(), big.size(), 100, false, false));
    ASSERT_TRUE(writer.addPacket(small.data(), small.size(), 200, false, false));
    ASSERT_TRUE(writer.finishStream(200));
    const auto pages = pagesIn(*w.bytes);
    ASSERT_GE(pages.size(), 3u);
    EXPECT_EQ(pages[0].headerType, 2);
    EXPECT_EQ(pages[0].lacing, Bytes(255, 255));
    // No packet ends on the first page, and Ogg marks that with granule -1 instead of the packet's
    // 100.
    EXPECT_EQ(pages[0].granule, -1);
    EXPECT_TRUE(pages[1].continued());
    for (std::size_t i = 0; i < pages.size(); ++i)
        EXPECT_EQ(pages[i].sequence, i);
    EXPECT_TRUE(pages.back().lastPage());
    EXPECT_TRUE(pages.back().lacing.empty());
    EXPECT_EQ(pages.back().granule, 200);
    EXPECT_EQ(packetsFrom(*w.bytes, 9), (std::vector<Bytes>{big, small}));

    // Starting inside the long packet: its continuation is thrown away, the next packet comes first.
    EXPECT_EQ(packetsFrom(*w.bytes, 9, pages[1].position), (std::vector<Bytes>{small}));
}

TEST(OggPages, FullPagesWaitForAGranuleAboveZero)
{
    // Pages are sent once their body holds 4,096 bytes, but not while they would end at granule 0.
    const struct {
        std::int64_t firstGranule;
        std::vector<std::int64_t> pageGranules;
    } cases[] = {{0, {1024, 2048}}, {512, {512, 1024, 2048}}};
    // Every packet has 5,000 bytes and so fills a page by itself. With a first granule of 0 the
    // page stays open, takes the second packet too and ends at 1024; with 512 each packet gets its
    // own page.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.firstGranule);
        Written w;
        OggPageWriter writer(w.out, 3);
        const auto big = packetOf(5000, 1);
        ASSERT_TRUE(writer.addPacket(big.data(), big.size(), c.firstGranule, false, false));
        ASSERT_TRUE(writer.addPacket(big.data(), big.size(), 1024, false, false));
        ASSERT_TRUE(writer.addPacket(big.data(), big.size(), 2048, true, true));
        std::vector<std::int64_t> granules;
        for (const auto& page : pagesIn(*w.bytes))
            granules.push_back(page.granule);
        EXPECT_EQ(granules, c.pageGranules);
        EXPECT_EQ(packetsFrom(*w.bytes, 3), (std::vector<Bytes>{big, big, big}));
    }
}

TEST(OggPages, DamagedPagesAndOtherStreamsArePassedOver)
{
    Written w;
    OggPageWriter mine(w.out, 1);
    OggPageWriter other(w.out, 2);
    std::vector<Bytes> sent;
    for (std::uint8_t i = 0; i < 6; ++i) {
        sent.push_back(packetOf(300 + i, i));
        ASSERT_TRUE(mine.addPacket(sent.back().data(), sent.back().size(), i, true, i == 5));
        const auto noise = packetOf(50, 99);
        ASSERT_TRUE(other.addPacket(noise.data(), noise.size(), i, true, false));
    }
    EXPECT_EQ(packetsFrom(*w.bytes, 1), sent);

    // Spoil the checksum of the third page of stream 1 and put junk before the fourth.
    auto bytes = *w.bytes;
    const auto pages = pagesIn(bytes);
    std::vector<OggPage> ours;
    for (const auto& p : pages)
        if (p.serial == 1)
            ours.push_back(p);
    // Packet 2 has 302 bytes, hence two lacing values, and its body starts at 27 + 2 = 29. Offset
    // 30 is its second body byte: the page keeps its shape and only the checksum fails.
    bytes[std::size_t(ours[2].position) + 30] ^= 1;
    // Done last, as the insertion moves every later page away from its recorded position. The junk
    // repeats the first letter of the page pattern, so each byte looks like a possible page start.
    bytes.insert(bytes.begin() + std::ptrdiff_t(ours[3].position), 100, std::uint8_t('O'));
    auto expected = sent;
    expected.erase(expected.begin() + 2);
    EXPECT_EQ(packetsFrom(bytes, 1), expected);
}

TEST(OggPages, FindsPagesAcrossSearchWindows)
{
    Written w;
    OggPageWriter writer(w.out, 4);
    const auto packet = packetOf(100, 1);
    ASSERT_TRUE(writer.addPacket(packet.data(), packet.size(), 1, true, true));
    // The pattern straddles the boundary of the first 8,192-byte window.
    Bytes bytes(8190, 0);
    bytes.insert(bytes.end(), w.bytes->begin(), w.bytes->end());
    testfiles::MemoryInput in(bytes);
    OggPage page;
    ASSERT_TRUE(findOggPage(in, 0, bytes.size(), page));
    EXPECT_EQ(page.position, 8190u);
    // The end of the range is exclusive: a page starting right at 8,190 lies outside it.
    EXPECT_FALSE(findOggPage(in, 0, 8190, page));
}

TEST(OggPages, EndlessPacketIsDroppedAtItsCap)
{
    // Pages of 255 full segments that continue one packet: it must not grow without bound.
    Bytes bytes;
    const Bytes body(255 * 255, 0x42);
    const Bytes full(255, 255);
    const std::size_t pages = OggPacketReader::maxPacketBytes / body.size() + 20;
    for (std::size_t i = 0; i < pages; ++i) {
        const auto page = buildOggPage(i == 0 ? 2 : 1, -1, 5, std::uint32_t(i), full, body.data(), body.size());
        bytes.insert(bytes.end(), page.begin(), page.end());
    }
    const Bytes last = {3};
    const Bytes after = {1, 2, 3};
    // Flags 1 and 4 make this the continued and last page. Its lacing value 3 does end the packet,
    // yet no remainder may come out as a packet of its own.
    auto end = buildOggPage(1 | 4, 10, 5, std::uint32_t(pages), last, after.data(), after.size());
    bytes.insert(bytes.end(), end.begin(), end.end());
    EXPECT_TRUE(packetsFrom(bytes, 5).empty());
}

TEST(OggPages, WriterReportsFailedWrites)
{
    Written w;
    w.out.failAfter(10);
    OggPageWriter writer(w.out, 1);
    const auto packet = packetOf(20, 1);
    EXPECT_FALSE(writer.addPacket(packet.data(), packet.size(), 0, true, false));
    // A failed page must not be forgotten: closing the stream afterwards has to fail as well.
    EXPECT_FALSE(writer.finishStream(0));
}
