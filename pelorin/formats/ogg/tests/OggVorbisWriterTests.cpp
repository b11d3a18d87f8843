// The encoder's tables and streaming, and the writer's pages, read back by our own reader.

#include "pelorin/formats/AudioFormatManager.h"
#include "pelorin/formats/Bytes.h"
#include "pelorin/formats/ogg/OggVorbisReader.h"
#include "pelorin/formats/ogg/OggVorbisWriter.h"
#include "pelorin/formats/ogg/VorbisEncoder.h"
#include "pelorin/formats/ogg/VorbisSetup.h"

#include "pelorin/formats/tests/FormatTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

using namespace pelorin;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Interleaved-free test signal: channel c is a tone of its own plus a little noise.
std::vector<std::vector<float>> signal(int channels, std::int64_t frames, int rate, float level = 0.4F)
{
    // Samples are planar: out[c][i] is frame i of channel c, the layout the writer's pointer array
    // and readBack() also use.
    std::vector<std::vector<float>> out(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(frames)));
    // The fixed seed repeats the same noise on every run, so the signal-to-noise limits below
    // don't flicker. Noise power is about 0.02² / 3, some 28 dB under a 0.4 tone, so a codec that
    // dropped the noise entirely would still clear 8 dB.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.02F, 0.02F);
    for (int c = 0; c < channels; ++c)
        for (std::int64_t i = 0; i < frames; ++i)
            out[std::size_t(c)][std::size_t(i)] =
                    level * float(std::sin(2 * std::numbers::pi * 220 * (c + 1) * double(i) / rate)) + noise(random);
    return out;
}

// Encodes a whole planar signal in a single write() and returns the finished file. Channel 0 sets
// the frame count, so every channel must be at least that long.
Bytes writeFile(const std::vector<std::vector<float>>& channels, int rate, int quality, const AudioMetadata& metadata = {})
{
    // The writer takes ownership of its output, so the buffer is shared to stay readable here. It
    // is copied out while the writer still exists, which means the result holds only what finish()
    // has already delivered.
    auto bytes = std::make_shared<Bytes>();
    AudioWriterOptions options{double(rate), std::int32_t(channels.size()), 0, true, quality, metadata};
    OggVorbisWriter writer(std::make_unique<testfiles::MemoryOutput>(bytes), options);
    EXPECT_FALSE(writer.failed);
    std::vector<const float*> pointers;
    for (const auto& c : channels)
        pointers.push_back(c.data());
    // No channels counts as zero frames. Channels without samples work too, and
    // SettingsAndEmptyStreams relies on that.
    EXPECT_TRUE(writer.write(pointers.data(), std::int64_t(channels.empty() ? 0 : channels[0].size())));
    EXPECT_TRUE(writer.finish());
    return *bytes;
}

// Returns null after recording a failure instead of stopping the test, so callers need an
// ASSERT_NE before they use the reader.
std::unique_ptr<AudioFormatReader> openBytes(const Bytes& bytes)
{
    auto result = openOggVorbisReader(testfiles::inputOf(bytes));
    EXPECT_TRUE(result.ok()) << result.error();
    return result.ok() ? result.take() : nullptr;
}

// Decodes the whole stream from frame 0 into buffers sized by the reader's own channel count and
// length. A short read fails the expectation but still returns the buffers, with the frames that
// were not delivered left at zero.
std::vector<std::vector<float>> readBack(AudioFormatReader& reader)
{
    std::vector<std::vector<float>> out(std::size_t(reader.numChannels), std::vector<float>(std::size_t(reader.lengthInFrames)));
    std::vector<float*> pointers;
    for (auto& c : out)
        pointers.push_back(c.data());
    EXPECT_EQ(reader.readFloat(pointers.data(), 0, reader.lengthInFrames), reader.lengthInFrames);
    return out;
}

// Compares sample by sample with no alignment or gain matching, so a delay, a swapped channel or a
// wrong scale all count as noise. The 8 dB used below means noise power of at most about 0.16 of
// the signal's.
double snrDb(const std::vector<float>& reference, const std::vector<float>& decoded)
{
    double signalPower = 0;
    double noisePower = 0;
    for (std::size_t i = 0; i < std::min(reference.size(), decoded.size()); ++i) {
        signalPower += double(reference[i]) * reference[i];
        noisePower += double(reference[i] - decoded[i]) * (reference[i] - decoded[i]);
    }
    // The lower bound on the noise keeps an exact match from dividing by zero. A silent reference
    // gives minus infinity and so fails any limit.
    return 10 * std::log10(signalPower / std::max(noisePower, 1e-30));
}

} // namespace

TEST(VorbisEncoderCodebooks, HuffmanLengthsAndCodewords)
{
    VorbisEncoder encoder(2, 44100, 5);
    const auto& books = encoder.codebooks();
    ASSERT_EQ(books.size(), 13u);
    // These lengths fill the code tree exactly: 2/64 + 1/32 + 3/4 + 1/8 + 1/16 = 1. The 81-entry
    // book below does too, with 34/128 + 47/64 = 1.
    EXPECT_EQ(books[1].lengths, (std::vector<std::uint8_t>{6, 6, 5, 2, 2, 3, 2, 4}));
    for (int e = 0; e < 81; ++e)
        EXPECT_EQ(books[12].lengths[std::size_t(e)], e < 34 ? 7 : 6) << e;
    // A lone symbol would sit at depth 0 of a Huffman tree, but the header stores a length less
    // one, so a used entry needs at least one bit.
    EXPECT_EQ(VorbisEncoder::Codebook::scalar(1, {5.0}).lengths, std::vector<std::uint8_t>{1});

    // Fibonacci weights give the deepest possible Huffman tree: 30 symbols reach 29 bits. With a
    // limit of 24 the longest code is expected to be 16, so merely clipping long codes to 24 would
    // fail here.
    std::vector<double> fibonacci = {1, 1};
    while (fibonacci.size() < 30)
        fibonacci.push_back(fibonacci[fibonacci.size() - 1] + fibonacci[fibonacci.size() - 2]);
    const auto lengths = VorbisEncoder::Codebook::huffmanLengths(fibonacci, 24);
    EXPECT_EQ(*std::max_element(lengths.begin(), lengths.end()), 16);
    const auto unlimited = VorbisEncoder::Codebook::huffmanLengths(fibonacci, 32);
    EXPECT_EQ(*std::max_element(unlimited.begin(), unlimited.end()), 29);

    const auto short4 = VorbisEncoder::Codebook::lattice(2, 9, -36, 9, {1, 2});
    EXPECT_EQ(short4.entries, 81);
    // Every book is a complete or under-full prefix code that our decoder accepts and reads back.
    for (const auto& book : books) {
        // All entries are written once, in order and back to back. One wrong codeword shifts every
        // bit after it, which is why the decoding loop stops at the first mismatch.
        VorbisBitWriter w;
        book.writeHeader(w);
        for (int e = 0; e < book.entries; ++e)
            book.write(w, e);
        const auto bytes = w.take();
        VorbisBitReader reader(bytes.data(), bytes.size());
        VorbisCodebook parsed;
        std::uint64_t budget = VorbisSetup::maxCodebookValues;
        ASSERT_TRUE(parsed.parse(reader, budget));
        EXPECT_LE(parsed.maxLength, 24);
        for (int e = 0; e < book.entries; ++e)
            ASSERT_EQ(parsed.decodeEntry(reader), e);
        if (book.lookupType == 1) {
            // Entry 0 is the vector of minimums; its last component is the largest value minus nothing.
            EXPECT_EQ(parsed.vector(0)[0], float(book.minimum));
            // The last entry takes the top value in its first dimension: nine values from -36 in
            // steps of 9 would end at -36 + 8 * 9 = 36.
            EXPECT_EQ(parsed.vector(book.entries - 1)[0], float(book.minimum + (book.valuesPerDimension - 1) * book.delta));
        }
    }
}

TEST(VorbisEncoderConfiguration, FloorPostsAndCodedRanges)
{
    const VorbisEncoder stereo(2, 44100, 5);
    // The two ends, 0 and 128, come first, then the inner posts from coarse to fine. The order is
    // part of the format, because floor 1 predicts each post from its neighbours earlier in the
    // list. For that reason this list is compared unsorted.
    EXPECT_EQ(stereo.blockSetup(false).floor.posts,
              (std::vector<std::int32_t>{0, 128, 35, 9, 80, 3, 23, 60, 102, 2, 6, 17, 29, 51, 69, 91, 115, 1, 13, 43}));
    auto longPosts = stereo.blockSetup(true).floor.posts;
    // Sorting starts after the two end posts, so the comparison covers only which inner posts
    // exist, not their order.
    std::sort(longPosts.begin() + 2, longPosts.end());
    EXPECT_EQ(std::vector<std::int32_t>(longPosts.begin() + 2, longPosts.end()),
              (std::vector<std::int32_t>{1,   2,   5,   9,   14,  20,  27,  35,  45,  55,  67,  80,  94,  109,
                                         125, 142, 160, 179, 200, 222, 244, 268, 293, 319, 346, 374, 404, 434,
                                         466, 498, 532, 567, 603, 640, 678, 718, 758, 800, 842, 886, 931, 977}));
    // A short block at 96 kHz has bins 375 Hz wide, so the same 18 inner posts crowd into the
    // bottom: the highest, 57, lies near 21.4 kHz. The lowest take the consecutive bins 1 to 6,
    // since two posts may not share a position.
    auto highPosts = VorbisEncoder(2, 96000, 5).blockSetup(false).floor.posts;
    std::sort(highPosts.begin() + 2, highPosts.end());
    EXPECT_EQ(std::vector<std::int32_t>(highPosts.begin() + 2, highPosts.end()),
              (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, 9, 11, 14, 18, 21, 26, 30, 35, 40, 45, 51, 57}));

    // The residue end is the lowpass bin count times the channels, rounded up to a whole
    // partition. For stereo at 44.1 kHz that is 836 * 2 = 1672, which becomes 53 * 32 = 1696; 836
    // bins of 21.5 Hz reach about 18 kHz. A shortBins of 0 leaves the short block unchecked.
    const struct {
        int channels, rate, quality, shortBins, shortEnd, longBins, longEnd;
    } cases[] = {
        {2, 44100, 5, 105, 224, 836, 1696}, {1, 44100, 5, 105, 128, 836, 864},  {2, 48000, 10, 0, 0, 896, 1792},
        {2, 22050, 0, 128, 256, 1024, 2048}, {3, 8000, 10, 128, 384, 1024, 3072},
    };
    for (const auto& c : cases) {
        const VorbisEncoder e(c.channels, c.rate, c.quality);
        if (c.shortBins != 0) {
            EXPECT_EQ(e.blockSetup(false).lowpassBins, c.shortBins) << c.rate;
            EXPECT_EQ(e.blockSetup(false).residue.end, c.shortEnd) << c.rate;
        }
        EXPECT_EQ(e.blockSetup(true).lowpassBins, c.longBins) << c.rate;
        EXPECT_EQ(e.blockSetup(true).residue.end, c.longEnd) << c.rate;
    }
    EXPECT_EQ(VorbisEncoder(2, 44100, 5).nominalBitrate(), 160000);
    // The encoder clamps arguments that are out of range: 0 channels become 1 and quality 14
    // becomes 10. Opening a writer through the format refuses such channel counts instead.
    EXPECT_EQ(VorbisEncoder(0, 44100, -3).channels(), 1);
    EXPECT_EQ(VorbisEncoder(12, 44100, 14).quality(), 10);
}

TEST(VorbisEncoderConfiguration, HeadersParseWithOurDecoder)
{
    for (const int channels : {1, 2, 6}) {
        const VorbisEncoder e(channels, 44100, 5);
        // One setup takes all three headers in stream order. The setup header can't be read
        // without the identification header, because the channel count decides how wide its
        // coupling fields are.
        VorbisSetup setup;
        std::string error;
        const auto id = e.identificationHeader(e.nominalBitrate());
        ASSERT_EQ(id.size(), 30u);
        // Byte 28 packs both block sizes as powers of two: the low nibble 8 is 256 and the high
        // nibble 11 is 2048.
        EXPECT_EQ(id[28], 0xB8);
        ASSERT_TRUE(setup.parseIdentificationHeader(id.data(), id.size(), error)) << error;
        EXPECT_EQ(setup.channels, channels);
        const auto comments = e.commentHeader({}, OggVorbisWriter::vendor);
        ASSERT_TRUE(setup.parseCommentHeader(comments.data(), comments.size()));
        EXPECT_EQ(setup.vendor, "Pelorin Vorbis encoder");
        const auto packet = e.setupHeader();
        ASSERT_TRUE(setup.parseSetupHeader(packet.data(), packet.size(), error)) << error;
        EXPECT_EQ(setup.codebooks.size(), 13u);
        ASSERT_EQ(setup.floors.size(), 2u);
        EXPECT_EQ(setup.floors[0].partitionClasses.size(), 6u);
        EXPECT_EQ(setup.floors[1].partitionClasses.size(), 14u);
        ASSERT_EQ(setup.residues.size(), 2u);
        EXPECT_EQ(setup.residues[1].type, 2);
        // Six interleaved channels take partitions of 24 values, which start on the first channel.
        EXPECT_EQ(setup.residues[1].partitionSize, channels == 6 ? 24 : 32);
        EXPECT_EQ(setup.residues[1].classifications, 8);
        EXPECT_EQ(setup.modes.size(), 2u);
        // Only stereo is coupled; mono and six channels code each channel by itself.
        EXPECT_EQ(setup.mappings[1].couplingSteps.size(), channels == 2 ? 1u : 0u);
    }
}

// A packet's granule is the number of frames complete once it is decoded. The first packet only
// primes the overlap and so has 0, and each further long block adds 2048 / 2 = 1024. The last
// granule is cut to the real length: 1025 frames take three packets, ending at 1025 rather than
// 2048.
TEST(VorbisEncoderStream, GranulesOfShortStreams)
{
    const struct {
        std::int64_t frames;
        std::vector<std::int64_t> granules;
    } cases[] = {
        {0, {}},
        {1, {0, 1}},
        {100, {0, 100}},
        {1024, {0, 1024}},
        {1025, {0, 1024, 1025}},
        {3000, {0, 1024, 2048, 3000}},
    };
    for (const auto& c : cases) {
        VorbisEncoder e(1, 44100, 3);
        const std::vector<float> samples(std::size_t(c.frames), 0.25F);
        const float* p = samples.data();
        e.submit(&p, std::size_t(c.frames));
        // Packets are drained after finish(), which marks the end of the input and so lets the
        // last granule be cut to the frame count.
        e.finish();
        std::vector<std::int64_t> granules;
        VorbisEncoder::Packet packet;
        while (e.nextPacket(packet))
            granules.push_back(packet.granule);
        EXPECT_EQ(granules, c.granules) << c.frames;
    }
}

TEST(VorbisEncoderStream, TransientSwitchesToShortBlocks)
{
    VorbisEncoder e(1, 44100, 5);
    std::vector<float> samples(6000, 0.0F);
    samples[300] = 0.5F;
    const float* p = samples.data();
    e.submit(&p, samples.size());
    e.finish();
    // Decode the packets' block sizes back from their mode bit.
    std::vector<int> sizes;
    VorbisEncoder::Packet packet;
    // Bit 0 of an audio packet is 0 and bit 1 is the mode number, one bit wide because there are
    // two modes. Mode 1 is the long block.
    while (e.nextPacket(packet))
        sizes.push_back((packet.bytes[0] >> 1 & 1) != 0 ? 2048 : 256);
    ASSERT_GE(sizes.size(), 5u);
    // With the first block centred on frame 0, the short blocks are centred on 0, 128 and 256. The
    // third spans 128 to 383 and so holds the click at 300; after it the encoder can go back to a
    // long block.
    EXPECT_EQ(std::vector<int>(sizes.begin(), sizes.begin() + 4), (std::vector<int>{256, 256, 256, 2048}));

    // Pieces of any size give the same stream as one call.
    const auto s = std::vector<float>(20000, 0.0F);
    auto encodeIn = [&](std::size_t piece) {
        VorbisEncoder enc(1, 44100, 5);
        std::vector<float> tone(20000);
        // The jump of 0.4 after sample 9000 puts an abrupt change mid-stream. A block size chosen
        // from only the samples that happen to have arrived would make the packets depend on the
        // piece size.
        for (std::size_t i = 0; i < tone.size(); ++i)
            tone[i] = float(0.3 * std::sin(double(i) * 0.05)) + (i > 9000 ? 0.4F : 0.0F);
        for (std::size_t at = 0; at < tone.size(); at += piece) {
            const float* q = tone.data() + at;
            enc.submit(&q, std::min(piece, tone.size() - at));
        }
        enc.finish();
        std::vector<Bytes> packets;
        VorbisEncoder::Packet pk;
        while (enc.nextPacket(pk))
            packets.push_back(pk.bytes);
        return packets;
    };
    EXPECT_EQ(encodeIn(20000), encodeIn(333));
    (void)s;
}

TEST(VorbisEncoderBlocks, OppositeChannelsStayRepresentable)
{
    // Magnitude and angle must both stay within the books' ±3280, and decode back to the pair's direction.
    const struct {
        std::int32_t left, right;
    } cases[] = {{3280, -3280}, {3000, -1000}, {-2000, 2000}, {100, -50}, {3280, 3280}, {0, -3280}};
    for (const auto& c : cases) {
        std::int32_t m = 0;
        std::int32_t a = 0;
        VorbisEncoder::couple(c.left, c.right, m, a);
        EXPECT_LE(std::abs(m), 3280);
        EXPECT_LE(std::abs(a), 3280) << c.left << " " << c.right;
        // The decoder's inverse coupling.
        const std::int32_t l = m > 0 ? (a > 0 ? m : m + a) : (a > 0 ? m : m - a);
        // A magnitude of 100 and an angle of 150 decode to 100 and 100 - 150 = -50. For opposite
        // signs the angle spans the sum of both sizes, so 3280 and -3280 would need 6560, twice
        // the books' range.
        const std::int32_t r = m > 0 ? (a > 0 ? m - a : m) : (a > 0 ? m + a : m);
        // Pairs with equal signs, or whose sizes add up to at most 3280, fit as they are and must
        // come back exactly. In the other branch neither value can be 0, so the ratios are well
        // defined, and a ratio above 0.3 also proves the sign survived.
        if (std::abs(c.left) + std::abs(c.right) <= 3280 || (c.left >= 0) == (c.right >= 0)) {
            EXPECT_EQ(l, c.left);
            EXPECT_EQ(r, c.right);
        } else {
            // Neither channel is lost: both keep their sign and at least a third of their size.
            EXPECT_GT(double(l) / c.left, 0.3) << c.left << " " << c.right;
            EXPECT_GT(double(r) / c.right, 0.3) << c.left << " " << c.right;
        }
    }
}

TEST(OggVorbisWriter, RoundTripThroughOurReader)
{
    const struct {
        int channels, rate, quality;
        std::int64_t frames;
    } cases[] = {
        {1, 8000, 0, 5000}, {2, 44100, 5, 30000}, {2, 48000, 10, 7000}, {6, 48000, 3, 9000}, {8, 96000, 7, 4000},
        {3, 192000, 1, 3000}, {2, 44100, 4, 1}, {1, 22050, 9, 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels at " + std::to_string(c.rate) + ", q" + std::to_string(c.quality));
        const auto input = signal(c.channels, c.frames, c.rate);
        const auto bytes = writeFile(input, c.rate, c.quality);
        auto reader = openBytes(bytes);
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->numChannels, c.channels);
        EXPECT_EQ(reader->sampleRate, c.rate);
        // The codec is lossy but the length must be exact.
        ASSERT_EQ(reader->lengthInFrames, c.frames);
        const auto decoded = readBack(*reader);
        // The shortest streams are checked only for opening, format, length and a full read. The
        // 4000-frame case still gets its noise check.
        if (c.frames < 4000)
            continue;
        for (int ch = 0; ch < c.channels; ++ch)
            EXPECT_GT(snrDb(input[std::size_t(ch)], decoded[std::size_t(ch)]), 8.0) << "channel " << ch;
    }
}

TEST(OggVorbisWriter, PagesSerialAndMeasuredBitRate)
{
    const auto input = signal(2, 44100, 44100);
    const auto bytes = writeFile(input, 44100, 5);
    // The first page: the identification header alone, rewritten with the measured rate.
    ASSERT_GT(bytes.size(), 58u);
    // Flag 2 marks the first page of a stream. Its header is 27 bytes plus one lacing value of 30,
    // so the packet starts at byte 28 and the page is 58 bytes long.
    EXPECT_EQ(bytes[5], 2);
    EXPECT_EQ(bytes[26], 1);
    EXPECT_EQ(bytes[27], 30);
    const std::uint32_t serial = formats::readLe32(bytes.data() + 14);
    const auto rate = std::uint32_t(44100);
    // The serial comes from rate, channels and quality alone, with the product wrapping at 32
    // bits, so equal settings give equal files for equal input.
    EXPECT_EQ(serial, (rate * 0x9E3779B1u) ^ (2u << 24) ^ 5u ^ 0x50655672u);
    // Offset 20 in the identification packet is the nominal bit rate, after the maximum at 16. A
    // value other than 160000 shows that the header was rewritten once the audio was done.
    const std::uint32_t measured = formats::readLe32(bytes.data() + 28 + 20);
    EXPECT_NE(measured, 160000u);
    EXPECT_GT(measured, 20000u);
    testfiles::MemoryInput in(bytes);
    OggPage page;
    ASSERT_TRUE(readOggPage(in, page)); // the checksum was redone
    // Same settings, same serial; the last page ends the stream at the frame count.
    EXPECT_EQ(formats::readLe32(writeFile(signal(2, 100, 44100), 44100, 5).data() + 14), serial);
    std::uint64_t last = 0;
    for (std::size_t i = 0; i + 4 <= bytes.size(); ++i)
        if (std::memcmp(bytes.data() + i, "OggS", 4) == 0)
            last = i;
    // Flag 4 marks the last page; the mask lets other flags be set as well. The granule at offset
    // 6 is what trims the final block to 44100 frames.
    EXPECT_EQ(bytes[last + 5] & 4, 4);
    EXPECT_EQ(formats::readLe64(bytes.data() + last + 6), 44100u);
}

TEST(OggVorbisWriter, SixChannelsComeBackInTheFrameworkOrder)
{
    // Each framework channel gets its own constant level; the stream holds them in Vorbis order.
    std::vector<std::vector<float>> input(6, std::vector<float>(8000));
    for (int c = 0; c < 6; ++c)
        for (std::size_t i = 0; i < 8000; ++i)
            input[std::size_t(c)][i] = float(0.1 * (c + 1) * std::sin(double(i) * 0.07 * (c + 1)));
    // Every channel has its own pitch and level, so a swapped pair can't pass: comparing channel 0
    // with channel 1 gives 0.01 / (0.01 + 0.04), about -7 dB.
    auto reader = openBytes(writeFile(input, 48000, 6));
    ASSERT_NE(reader, nullptr);
    const auto decoded = readBack(*reader);
    for (int c = 0; c < 6; ++c)
        EXPECT_GT(snrDb(input[std::size_t(c)], decoded[std::size_t(c)]), 8.0) << c;
    // In Vorbis order a 5.1 stream has the centre at 1 and the low-frequency channel at 5; the
    // framework keeps them at 2 and 3. These fixed values matter because the same mistake in
    // writer and reader would cancel out in a round trip.
    EXPECT_EQ(OggVorbisWriter::frameworkChannelFor(1, 6), 2);
    EXPECT_EQ(OggVorbisWriter::frameworkChannelFor(5, 6), 3);
    for (int channels = 1; channels <= 8; ++channels)
        for (int c = 0; c < channels; ++c)
            EXPECT_EQ(OggVorbisReader::streamChannelFor(OggVorbisWriter::frameworkChannelFor(c, channels), channels), c);
}

TEST(OggVorbisWriter, SettingsAndEmptyStreams)
{
    AudioFormatManager manager;
    manager.addDefaultFormats();
    const AudioFormat* format = manager.findFormatForExtension("take.ogg");
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->name(), "Ogg Vorbis");
    // Rates are rounded before the range check, so 7999.5 passes as 8000 while 192000.6 becomes
    // 192001 and is refused. Quality 15 is limited to 10 and -1 selects the default of 5.
    const struct {
        double rate;
        int channels;
        int quality;
        bool accepted;
        int used;
    } cases[] = {
        {7999.5, 2, 5, true, 5}, {192000.6, 2, 5, false, 0}, {44100, 9, 5, false, 0}, {44100, 0, 5, false, 0},
        {44100, 2, 15, true, 10}, {44100, 2, -1, true, 5},
    };
    for (const auto& c : cases) {
        auto bytes = std::make_shared<Bytes>();
        AudioWriterOptions options{c.rate, c.channels, 0, true, c.quality, {}};
        // refuseWriterOptions() and openWriter() have to agree on every case, and a refused open
        // must leave the output untouched.
        EXPECT_EQ(format->refuseWriterOptions(options).empty(), c.accepted) << c.rate;
        auto result = format->openWriter(std::make_unique<testfiles::MemoryOutput>(bytes), options);
        ASSERT_EQ(result.ok(), c.accepted) << c.rate;
        if (!c.accepted) {
            EXPECT_EQ(result.error(), "Ogg Vorbis: unsupported settings (1-8 channels, 8-192 kHz) or cannot write header");
            EXPECT_TRUE(bytes->empty());
            continue;
        }
        EXPECT_EQ(result.value()->qualityIndex, c.used);
    }

    // No frames at all: an empty last page with granule 0, and the first page keeps its nominal rate.
    const auto empty = writeFile(std::vector<std::vector<float>>(2), 44100, 5);
    EXPECT_EQ(formats::readLe32(empty.data() + 28 + 20), 160000u);
    // A page without segments is just its 27-byte header, so the last 27 bytes are the whole
    // closing page.
    const auto tail = empty.size() - 27;
    EXPECT_EQ(empty[tail + 5], 4);
    EXPECT_EQ(empty[tail + 26], 0);
    EXPECT_EQ(formats::readLe64(empty.data() + tail + 6), 0u);
    auto reader = openBytes(empty);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->lengthInFrames, 0);
}

TEST(OggVorbisWriter, TagsAndLoopsArriveInTheCommentHeader)
{
    AudioMetadata metadata;
    metadata.set("title", "Take five");
    metadata.loops.push_back({1000, 3000, 0, 0, 0});
    auto reader = openBytes(writeFile(signal(1, 5000, 44100), 44100, 5, metadata));
    ASSERT_NE(reader, nullptr);
    // The tag was set in lower case and is looked up in upper case, so the match must not depend
    // on case.
    EXPECT_EQ(reader->metadata.get("TITLE"), "Take five");
    ASSERT_EQ(reader->metadata.loops.size(), 1u);
    EXPECT_EQ(reader->metadata.loops[0].start, 1000u);
    EXPECT_EQ(reader->metadata.loops[0].end, 3000u);
}
