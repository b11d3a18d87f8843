// The codec layers on their own: bits and codebooks, floors, residues, headers, transform and windows,
// and the packet decoder's timing.

#include "pelorin/formats/Bytes.h"
#include "pelorin/formats/ogg/VorbisBitWriter.h"
#include "pelorin/formats/ogg/VorbisCodebook.h"
#include "pelorin/formats/ogg/VorbisDecoder.h"
#include "pelorin/formats/ogg/VorbisImdct.h"

#include "HostileOggFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

using namespace pelorin;

// Checks the fast transform against its definition: n / 2 coefficients in, n samples out and no
// scale factor. Any scaling added to inverse() fails here.
TEST(VorbisImdct, MatchesTheDirectSum)
{
    for (const int n : {64, 256, 2048}) {
        VorbisImdct imdct;
        imdct.init(n);
        std::mt19937 random(n);
        std::uniform_real_distribution<float> value(-1, 1);
        std::vector<float> in(std::size_t(n / 2));
        for (auto& v : in)
            v = value(random);
        std::vector<float> out(static_cast<std::size_t>(n));
        imdct.inverse(in.data(), out.data());
        double worst = 0;
        for (int i = 0; i < n; ++i) {
            double sum = 0;
            for (int k = 0; k < n / 2; ++k)
                sum += in[std::size_t(k)] * std::cos(2 * std::numbers::pi / n * (i + 0.5 + n / 4.0) * (k + 0.5));
            worst = std::max(worst, std::abs(sum - out[std::size_t(i)]));
        }
        // The tolerance grows with the square root of n, as rounding errors of a longer sum do:
        // 0.0008 for 64 samples and about 0.0045 for 2048.
        EXPECT_LT(worst, 1e-4 * std::sqrt(n)) << n;
    }
}

namespace {

// An unordered codebook header without vectors; a length of 0 makes the book sparse.
void writeCodebook(VorbisBitWriter& w, int dimensions, const std::vector<int>& lengths)
{
    w.write(0x564342, 24);
    w.write(std::uint32_t(dimensions), 16);
    w.write(std::uint32_t(lengths.size()), 24);
    w.write(0, 1);
    // Only a sparse book has a presence bit before each entry. For {0, 0, 3, 0} the bits are 0, 0,
    // 1 with the five-bit value 2, then 0.
    const bool sparse = std::find(lengths.begin(), lengths.end(), 0) != lengths.end();
    w.write(sparse ? 1 : 0, 1);
    for (const int length : lengths) {
        if (sparse)
            w.write(length != 0 ? 1 : 0, 1);
        // Lengths are stored less one in five bits, which covers 1 to 32. A 0 can't be expressed
        // that way, so such entries get only their presence bit.
        if (length != 0)
            w.write(std::uint32_t(length - 1), 5);
    }
    w.write(0, 4);
}

// Each call starts with a full value budget, so earlier books don't count against this one.
// Several tests parse into the same book again, so parse() must not carry anything over.
bool parseBook(VorbisCodebook& book, const std::vector<std::uint8_t>& bytes)
{
    VorbisBitReader reader(bytes.data(), bytes.size());
    std::uint64_t budget = VorbisSetup::maxCodebookValues;
    return book.parse(reader, budget);
}

// Bits given as a string of '0' and '1' in reading order.
std::vector<std::uint8_t> bitsOf(const std::string& bits)
{
    // The writer packs the low bit of a value first, while codewords are read from their leading
    // bit. Writing one bit at a time keeps the order of the string; "100" written as the number 4
    // in three bits would come out as 001.
    VorbisBitWriter w;
    for (const char b : bits)
        w.write(b == '1' ? 1 : 0, 1);
    return w.take();
}

} // namespace

TEST(VorbisBitReader, ReadPastTheEndReturnsWhatIsLeftThenZeros)
{
    const std::uint8_t data[] = {0xFF};
    VorbisBitReader reader(data, 1);
    EXPECT_EQ(reader.read(5), 0x1Fu);
    EXPECT_FALSE(reader.overrun);
    // Three bits are left, so the result is 7 with zeros above it. The overrun flag then stays
    // set, and callers can check it once after several reads.
    EXPECT_EQ(reader.read(5), 0x7u);
    EXPECT_TRUE(reader.overrun);
    EXPECT_EQ(reader.read(8), 0u);
    EXPECT_EQ(reader.read(0), 0u);
}

TEST(VorbisCodebook, NumbersOfTheHeader)
{
    // The low 21 bits are the mantissa, the next 10 the exponent with a bias of 788, and the top
    // bit the sign. Here the exponent field is 788, giving 1 * 2^0. With a field of 1 below,
    // 2^-787 is too small for a float and becomes 0.
    EXPECT_EQ(unpackVorbisFloat(0x62800001), 1.0F);
    EXPECT_EQ(unpackVorbisFloat(0xE2800001), -1.0F);
    EXPECT_EQ(unpackVorbisFloat((1u << 21) | 1), 0.0F);
    const struct {
        int entries, dimensions, values;
    } cases[] = {{49, 2, 7}, {48, 2, 6}, {0, 2, 0}, {1, 4, 1}, {81, 4, 3}, {80, 4, 2}, {256, 1, 256}};
    // The result is the largest whole number whose power of the dimensions is not above the
    // entries: 7² = 49 fits 49 but not 48, and 3⁴ = 81 fits 81 but not 80.
    for (const auto& c : cases)
        EXPECT_EQ(lookup1Values(c.entries, c.dimensions), c.values) << c.entries << " " << c.dimensions;
}

TEST(VorbisCodebook, CodesAreAssignedAndDecoded)
{
    // Lengths 1, 3, 3, 2 give the codes 0, 100, 101, 11 (in the order they are read).
    VorbisCodebook book;
    VorbisBitWriter w;
    writeCodebook(w, 1, {1, 3, 3, 2});
    ASSERT_TRUE(parseBook(book, w.take()));
    const auto bits = bitsOf("0" "100" "101" "11" "0");
    VorbisBitReader reader(bits.data(), bits.size());
    for (const int expected : {0, 1, 2, 3, 0})
        EXPECT_EQ(book.decodeEntry(reader), expected);

    // Over-full lengths fail; under-full ones parse, and the unused pattern decodes to nothing.
    VorbisBitWriter over;
    // Three one-bit codes would need 3/2 of the code space. Three two-bit codes take 3/4 of it, as
    // 00, 01 and 10, which leaves 11 unused.
    writeCodebook(over, 1, {1, 1, 1});
    EXPECT_FALSE(parseBook(book, over.take()));
    VorbisBitWriter under;
    writeCodebook(under, 1, {2, 2, 2});
    ASSERT_TRUE(parseBook(book, under.take()));
    const auto unused = bitsOf("11");
    VorbisBitReader r2(unused.data(), unused.size());
    EXPECT_EQ(book.decodeEntry(r2), -1);
    // Padding bits are still left in the byte, yet overrun is set: an unassigned code ends the
    // packet the same way as running out of data.
    EXPECT_TRUE(r2.overrun);
}

TEST(VorbisCodebook, SingleEntryAndLongCodes)
{
    VorbisCodebook single;
    VorbisBitWriter w;
    writeCodebook(w, 1, {0, 0, 3, 0});
    ASSERT_TRUE(parseBook(single, w.take()));
    const std::uint8_t any[] = {0xA5, 0x3C};
    VorbisBitReader reader(any, 2);
    // A book with one used entry returns it whatever the bits are, but still consumes its length:
    // five codes of 3 bits leave 1 of 16.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(single.decodeEntry(reader), 2);
    EXPECT_EQ(reader.bitsLeft(), 1);

    // Lengths 1, 2, ... 11, 12, 12: the last codes are 11 and 12 bits long and live outside the table.
    std::vector<int> lengths;
    // Each code is a run of ones closed by a zero, so entry 9 is nine ones and a zero; entry 12 is
    // twelve ones. Codes up to 10 bits fit the table, which leaves three in longCodes. The ten
    // ones at the end are never decoded, they only put data behind the last code.
    for (int l = 1; l <= 12; ++l)
        lengths.push_back(l);
    lengths.push_back(12);
    VorbisCodebook deep;
    VorbisBitWriter d;
    writeCodebook(d, 1, lengths);
    ASSERT_TRUE(parseBook(deep, d.take()));
    EXPECT_EQ(deep.longCodes.size(), 3u);
    const auto bits = bitsOf("111111111111" "0" "1111111110" "111111111110" "1111111111");
    VorbisBitReader r(bits.data(), bits.size());
    for (const int expected : {12, 0, 9, 11})
        EXPECT_EQ(deep.decodeEntry(r), expected);
}

TEST(VorbisCodebook, RefusedHeaders)
{
    // Builds a header with ordered lengths: every run gives how many entries share a length, and
    // the length rises by one per run. firstLength is stored less one.
    const auto ordered = [](std::uint32_t entries, std::uint32_t firstLength, std::vector<std::uint32_t> runs) {
        VorbisBitWriter w;
        w.write(0x564342, 24);
        w.write(1, 16);
        w.write(entries, 24);
        w.write(1, 1);
        w.write(firstLength, 5);
        std::uint32_t pos = 0;
        for (const auto run : runs) {
            // The field is just wide enough for the entries still to come. For runs {1, 1, 2} of 4
            // entries the widths are 3, 2 and 2 bits, so a wrong position would misalign all that
            // follows.
            w.write(run, vorbisIlog(entries - pos));
            pos += run;
        }
        w.write(0, 4);
        return w.take();
    };
    VorbisCodebook book;
    // Ordered lengths that would pass 32 bits.
    EXPECT_FALSE(parseBook(book, ordered(4, 30, {1, 1, 1, 1})));
    // A stored 28 means 29, so the runs have lengths 29, 30 and 31. Above, a stored 30 starts at
    // 31 and the third run would need 33.
    EXPECT_TRUE(parseBook(book, ordered(4, 28, {1, 1, 2})));
    // One dimension of 8,388,607 entries fits the size rule; 8,388,608 entries do not.
    EXPECT_TRUE(parseBook(book, ordered(8388607, 22, {8388607})));
    // The length here is 23 bits, and 2^23 = 8388608 codes fill the tree exactly. The refusal
    // therefore comes from the size and not from an over-full code.
    EXPECT_FALSE(parseBook(book, ordered(8388608, 22, {8388608})));
    // An unordered book with more entries than bits left fails before reading lengths.
    VorbisBitWriter w;
    w.write(0x564342, 24);
    w.write(1, 16);
    w.write(100000, 24);
    w.write(0, 1);
    EXPECT_FALSE(parseBook(book, w.take()));
    // Wrong sync.
    VorbisBitWriter s;
    s.write(0x564343, 24);
    EXPECT_FALSE(parseBook(book, s.take()));
}

TEST(VorbisFloor, FloorZeroCurveStaysFiniteWhereItsPolesMeet)
{
    // A first coefficient of 0 puts a pole of the curve exactly at line 0: p + q is 0 there.
    VorbisFloor floor;
    floor.type = 0;
    floor.order = 2;
    floor.rate = 44100;
    floor.barkMapSize = 64;
    floor.amplitudeBits = 6;
    floor.amplitudeOffset = 100;
    VorbisChannelFloor channel;
    channel.used = true;
    channel.amplitude = 40;
    channel.coefficients = {0.0F, 1.0F};
    // The curve is multiplied into the spectrum, so a spectrum of ones shows the curve itself.
    std::vector<float> spectrum(128, 1.0F);
    floor.applyCurve(channel, spectrum.data(), 128);
    for (const float v : spectrum)
        ASSERT_TRUE(std::isfinite(v));
    // Zeros are finite too, so this makes sure the curve was applied and the spectrum not just
    // cleared.
    EXPECT_GT(spectrum[100], 0.0F);
}

TEST(VorbisDecoder, LongWindowBetweenShortBlocks)
{
    VorbisSetup setup;
    setup.channels = 1;
    setup.blockSizes[0] = 256;
    setup.blockSizes[1] = 2048;
    VorbisDecoder decoder(setup);
    // Windowing a block of ones leaves the window itself. Beside short blocks the long window uses
    // the short slope, centred on a quarter and three quarters of the block: 512 ± 64 gives 448 to
    // 576, and 1536 ± 64 gives 1472 to 1600. Outside the slopes it is 0, between them 1.
    std::vector<float> block(2048, 1.0F);
    decoder.applyWindow(2048, false, false, true, block.data());
    for (int i = 0; i < 2048; ++i) {
        if (i < 448 || i >= 1600)
            ASSERT_EQ(block[std::size_t(i)], 0.0F) << i;
        else if (i >= 576 && i < 1472)
            ASSERT_EQ(block[std::size_t(i)], 1.0F) << i;
        else
            ASSERT_TRUE(block[std::size_t(i)] > 0.0F && block[std::size_t(i)] <= 1.0F) << i;
    }
    EXPECT_LT(block[448], block[575]);
    EXPECT_GT(block[1472], block[1599]);
    // A short block takes its own slope on both sides whatever the flags say.
    std::vector<float> shortBlock(256, 1.0F);
    decoder.applyWindow(256, true, true, false, shortBlock.data());
    // The first value is sin(π/2 * sin²(π/2 * 0.5 / 128)), about 0.000059. The ends are compared
    // exactly, so both slopes must use the same values mirrored.
    EXPECT_NEAR(shortBlock[0], 0.00006F, 0.00002F);
    EXPECT_NEAR(shortBlock[127], 1.0F, 1e-6F);
    EXPECT_EQ(shortBlock[0], shortBlock[255]);
}

namespace {

// The defaults describe a valid header, so a test case names only the field it changes and the
// expected error can be traced to that field.
struct SetupShape {
    std::uint8_t channels = 2;
    bool coupling = false;
    int submaps = 1;
    int mux = 0;
    int modeMapping = 0;
    int timeValue = 0;
    bool framing = true;
};

// A small but complete setup header: one codebook, one floor 1 without partitions, one empty residue,
// one mapping and one mode.
std::vector<std::uint8_t> setupHeader(const SetupShape& s)
{
    VorbisBitWriter w;
    w.write(5, 8);
    w.text("vorbis");
    // Counts are stored less one, so the zeros here and before the time, floor, residue, mapping
    // and mode sections each announce one item. The fields have no separators: a wrong width
    // anywhere shifts the rest of the header.
    w.write(0, 8);
    writeCodebook(w, 1, {1, 1});
    w.write(0, 6);
    w.write(std::uint32_t(s.timeValue), 16);
    w.write(0, 6);
    w.write(1, 16);
    w.write(0, 5);
    w.write(1, 2);
    w.write(8, 4);
    w.write(0, 6);
    w.write(2, 16);
    w.write(0, 24);
    w.write(0, 24);
    w.write(31, 24);
    w.write(0, 6);
    w.write(0, 8);
    w.write(0, 3);
    w.write(0, 1);
    w.write(0, 6);
    w.write(0, 16);
    w.write(s.submaps > 1 ? 1 : 0, 1);
    if (s.submaps > 1)
        w.write(std::uint32_t(s.submaps - 1), 4);
    w.write(s.coupling ? 1 : 0, 1);
    if (s.coupling) {
        w.write(0, 8);
        // The field width depends on the channel count. For two channels it is one bit, giving
        // magnitude 0 and angle 1; for one channel it is zero bits, so both read as channel 0 and
        // the parser must refuse the coupling.
        w.write(0, vorbisIlog(s.channels - 1u));
        w.write(1, vorbisIlog(s.channels - 1u));
    }
    w.write(0, 2);
    // The channel assignments exist only with more than one submap, and then there is one per
    // channel. Only channel 0 takes the tested value, so mux = 2 with two submaps is just past the
    // last valid index.
    if (s.submaps > 1)
        for (int c = 0; c < s.channels; ++c)
            w.write(std::uint32_t(c == 0 ? s.mux : 0), 4);
    for (int m = 0; m < s.submaps; ++m) {
        w.write(0, 8);
        w.write(0, 8);
        w.write(0, 8);
    }
    w.write(0, 6);
    w.write(1, 1);
    w.write(0, 16);
    w.write(0, 16);
    w.write(std::uint32_t(s.modeMapping), 8);
    if (s.framing)
        w.write(1, 1);
    return w.take();
}

std::vector<std::uint8_t> identification(int version, std::uint8_t channels, std::uint32_t rate, std::uint8_t blocks,
                                         std::uint8_t framing, std::size_t size = 30)
{
    formats::ByteBuilder b;
    // Room for the whole header first: GCC 12 at -O2 misreads the growth after text() as an overflow.
    b.bytes.reserve(std::max<std::size_t>(size, 30));
    b.u8(1);
    b.text("vorbis");
    b.le32(std::uint32_t(version));
    b.u8(channels);
    b.le32(rate);
    b.le32(0);
    b.le32(128000);
    b.le32(0);
    b.u8(blocks);
    b.u8(framing);
    // A smaller size cuts the packet from its end: 29 drops exactly the framing byte.
    b.bytes.resize(size);
    return b.bytes;
}

} // namespace

TEST(VorbisSetup, IdentificationHeaderChecks)
{
    // The block sizes are exponents, short one in the low nibble. 0x8B makes the short block the
    // larger one, 0xE8 asks for 2^14 = 16384, over the limit of 8192, and 0x85 for 32, under the
    // minimum of 64.
    const struct {
        std::vector<std::uint8_t> packet;
        const char* error;
    } cases[] = {
        {identification(0, 2, 44100, 0xB8, 1), ""},
        {identification(0, 255, 44100, 0xB8, 1), ""},
        {identification(0, 2, 44100, 0x8B, 1), "Vorbis: invalid identification header"},
        {identification(0, 2, 44100, 0xE8, 1), "Vorbis: invalid identification header"},
        {identification(0, 2, 44100, 0x85, 1), "Vorbis: invalid identification header"},
        {identification(0, 2, 44100, 0xB8, 0), "Vorbis: invalid identification header"},
        {identification(0, 0, 44100, 0xB8, 1), "Vorbis: invalid identification header"},
        {identification(0, 2, 0, 0xB8, 1), "Vorbis: invalid identification header"},
        {identification(0, 2, 0x7FFFFFFF, 0xB8, 1), ""},
        // Read as a signed rate this would be negative.
        {identification(0, 2, 0x80000000, 0xB8, 1), "Vorbis: invalid identification header"},
        {identification(1, 2, 44100, 0xB8, 1), "Vorbis: unsupported version"},
        {identification(0, 2, 44100, 0xB8, 1, 29), "Vorbis: bad identification header"},
    };
    for (const auto& c : cases) {
        VorbisSetup setup;
        std::string error;
        // An empty expected error means success. The message is then compared as well, so a
        // successful parse must leave it empty.
        EXPECT_EQ(setup.parseIdentificationHeader(c.packet.data(), c.packet.size(), error), *c.error == 0) << c.error;
        EXPECT_EQ(error, c.error);
    }
    VorbisSetup setup;
    std::string error;
    const auto good = identification(0, 2, 44100, 0xB8, 1);
    ASSERT_TRUE(setup.parseIdentificationHeader(good.data(), good.size(), error));
    EXPECT_EQ(setup.blockSizes[0], 256);
    EXPECT_EQ(setup.blockSizes[1], 2048);
    EXPECT_EQ(setup.nominalBitrate, 128000);
}

TEST(VorbisSetup, SetupHeaderReasons)
{
    const struct {
        SetupShape shape;
        const char* error;
    } cases[] = {
        {{}, ""},
        {{.channels = 1}, ""},
        {{.coupling = true}, ""},
        {{.channels = 1, .coupling = true}, "Vorbis setup: bad coupling"},
        {{.submaps = 2, .mux = 1}, ""},
        {{.submaps = 2, .mux = 2}, "Vorbis setup: bad mux"},
        {{.modeMapping = 1}, "Vorbis setup: bad mode mapping"},
        {{.timeValue = 1}, "Vorbis setup: bad time domain transform"},
        {{.framing = false}, "Vorbis setup: missing framing bit"},
    };
    for (const auto& c : cases) {
        VorbisSetup setup;
        // No identification header is parsed here, so the channel count that parseSetupHeader()
        // depends on is set by hand.
        setup.channels = c.shape.channels;
        const auto packet = setupHeader(c.shape);
        std::string error;
        EXPECT_EQ(setup.parseSetupHeader(packet.data(), packet.size(), error), *c.error == 0) << c.error;
        EXPECT_EQ(error, c.error);
    }
    VorbisSetup setup;
    setup.channels = 2;
    std::string error;
    // The signature is right but type 3 is the comment header, so the refusal has to come from the
    // type byte.
    const std::uint8_t notSetup[] = {3, 'v', 'o', 'r', 'b', 'i', 's', 0};
    EXPECT_FALSE(setup.parseSetupHeader(notSetup, sizeof notSetup, error));
    EXPECT_EQ(error, "Vorbis: bad setup header");
}

TEST(VorbisSetup, CodebooksBeyondTheSetupBudgetAreRefused)
{
    const auto packet = oggtest::hugeCodebookSetup();
    VorbisSetup setup;
    setup.channels = 2;
    std::string error;
    EXPECT_FALSE(setup.parseSetupHeader(packet.data(), packet.size(), error));
    EXPECT_EQ(error, "Vorbis setup: bad codebook");
    // The books stay in the setup after the failure, so their sizes can be added up. The limit
    // covers the first two together, so one codebook can't spend the full budget and leave the
    // next a fresh one.
    EXPECT_LE(setup.codebooks[0].entries + setup.codebooks[1].entries, std::int32_t(VorbisSetup::maxCodebookValues));
}
