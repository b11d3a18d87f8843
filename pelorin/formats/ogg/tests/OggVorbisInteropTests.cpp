// Our Ogg Vorbis reader against libvorbis: files made by oggenc at many qualities, rates and channel counts
// decode to what libvorbisfile gives, at the same length, from any start.

#include "HostileOggFiles.h"
#include "OggTestSupport.h"

#include "pelorin/formats/Bytes.h"
#include "pelorin/formats/ogg/OggPages.h"
#include "pelorin/formats/tests/FormatTestSupport.h"

#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace pelorin;
using namespace pelorin::oggtest;

namespace {

// Each test gets a fresh fixture object. SetUp skips the test, instead of failing it, on a machine
// without the encoder or the tone generator; further tools are checked where they are used.
class OggVorbisInterop : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"oggenc", "sox"})
            if (!lirvo::testing::programAvailable(tool))
                GTEST_SKIP() << tool << " is not installed";
    }
    std::string path(const std::string& name) const { return (scratch.path() / name).string(); }

    // Tones with noise on top, different in every channel, so every band and every channel carries something.
    std::string source(int rate, int channels, double seconds)
    {
        const std::string out = path("src-" + std::to_string(rate) + "-" + std::to_string(channels) + "-"
                                     + std::to_string(int(seconds * 1000)) + ".wav");
        std::vector<std::string> argv = {"sox", "-D", "-n", "-r", std::to_string(rate), "-b", "16",
                                         "-c", std::to_string(channels), out, "synth", std::to_string(seconds)};
        // sox hands these pairs to the channels in turn: sine 220, square 440, sine 660 and so on.
        // Two swapped channels therefore cannot pass for each other.
        for (int c = 0; c < channels; ++c)
            argv.push_back(c % 2 == 0 ? "sine" : "square"), argv.push_back(std::to_string(220 * (c + 1)));
        argv.insert(argv.end(), {"synth", "pinknoise", "mix", "vol", "0.4"});
        run(argv);
        return out;
    }

    std::string oggenc(const std::string& wav, const std::string& name, int quality)
    {
        const std::string out = path(name);
        run({"oggenc", "-Q", "-q", std::to_string(quality), "-o", out, wav});
        return out;
    }

    lirvo::testing::ScratchFolder scratch;
};

} // namespace

TEST_F(OggVorbisInterop, DecodesLikeLibvorbis)
{
    // The two shortest sources have 441 and 48 frames, less than a long block, so their length
    // rests on trimming by the last granule. The ones with 6 and 8 channels exercise the channel
    // order.
    const struct {
        int quality;
        int rate;
        int channels;
        double seconds;
    } cases[] = {
        {-1, 44100, 2, 3.0}, {0, 8000, 1, 2.0},  {3, 22050, 2, 2.0},  {5, 48000, 6, 1.5}, {7, 96000, 8, 1.0},
        {10, 192000, 2, 1.0}, {5, 44100, 2, 0.01}, {5, 16000, 1, 0.003}, {0, 44100, 1, 20.0},
    };
    for (const auto& c : cases) {
        const std::string name = joined({"q", std::to_string(c.quality), "-", std::to_string(c.rate), "-",
                                         std::to_string(c.channels), "-", std::to_string(int(c.seconds * 1000)), ".ogg"});
        SCOPED_TRACE(name);
        const auto ogg = oggenc(source(c.rate, c.channels, c.seconds), name, c.quality);
        auto reader = openFile(ogg);
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->formatName, "Ogg Vorbis");
        EXPECT_EQ(reader->numChannels, c.channels);
        EXPECT_EQ(reader->sampleRate, c.rate);
        // The reference keeps the stream's channel order while our reader gives the framework's,
        // so it is reordered before any comparison.
        const auto reference = toFrameworkOrder(referenceDecode(ogg), c.channels);
        const auto ours = readAll(*reader);
        EXPECT_EQ(std::int64_t(reference.size()), reader->lengthInFrames * c.channels);
        // Sizes must match first: largestDifference() stops at the shorter input and would
        // overlook a missing tail.
        ASSERT_EQ(ours.size(), reference.size());
        const double worst = largestDifference(ours, reference);
        EXPECT_LE(worst, 1e-5);
        std::printf("%s: largest difference from libvorbis %.3g\n", name.c_str(), worst);
        // The comparison above depends on streamChannelFor(); this one takes ffmpeg's samples as
        // they are, so an error in that map cannot hide on both sides. Without ffmpeg only this
        // extra check is left out.
        if (c.channels > 2 && lirvo::testing::programAvailable("ffmpeg")) {
            const auto theirs = ffmpegDecode(ogg);
            ASSERT_EQ(ours.size(), theirs.size());
            EXPECT_LE(largestDifference(ours, theirs), 1e-5) << "channel order differs from ffmpeg's";
        }
    }
}

TEST_F(OggVorbisInterop, RandomRangesEqualTheSequentialPass)
{
    const auto ogg = oggenc(source(44100, 2, 12.0), "random.ogg", 4);
    auto reader = openFile(ogg);
    ASSERT_NE(reader, nullptr);
    // The sequential pass runs first and through the same reader, so the ranges also start from
    // whatever state a full read leaves behind.
    expectRandomRangesEqual(*reader, readAll(*reader), 30);
}

TEST_F(OggVorbisInterop, StreamCutFromALongerOneStartsAtItsFirstFrame)
{
    // Granule positions that go on counting from 10,000,000, as in a recording cut from a broadcast.
    auto bytes = fileBytes(oggenc(source(44100, 2, 5.0), "cut.ogg", 3));
    testfiles::MemoryInput in(bytes);
    OggPage page;
    // The first two pages hold headers and keep their granules, as does a page with -1, on which
    // no packet ends. Elsewhere 44,100 becomes 10,044,100, written low byte first at offset 6.
    // Only the page just read is changed, never bytes still to be read.
    for (int index = 0; readOggPage(in, page); ++index)
        if (index >= 2 && page.granule >= 0)
            for (int i = 0; i < 8; ++i)
                bytes[page.position + 6 + std::uint64_t(i)] = std::uint8_t(std::uint64_t(page.granule + 10000000) >> (8 * i));
    // Has to follow the last edit: the checksum covers the granule, and a page with a stale one
    // would be refused.
    rechecksumPages(bytes);
    writeBytes(path("shifted.ogg"), bytes);
    auto reader = openFile(path("shifted.ogg"));
    ASSERT_NE(reader, nullptr);
    const auto reference = referenceDecode(path("shifted.ogg"));
    const auto ours = readAll(*reader);
    EXPECT_EQ(std::int64_t(reference.size()), reader->lengthInFrames * 2);
    ASSERT_EQ(ours.size(), reference.size());
    EXPECT_LE(largestDifference(ours, reference), 1e-5);
    expectRandomRangesEqual(*reader, ours, 31);
}

TEST_F(OggVorbisInterop, OpensTheVorbisStreamBehindAnotherCodec)
{
    for (const char* tool : {"oggz-merge", "ffmpeg"})
        if (!lirvo::testing::programAvailable(tool))
            GTEST_SKIP() << tool << " is not installed";
    const auto wav = source(44100, 2, 2.0);
    const auto ogg = oggenc(wav, "alone.ogg", 3);
    const auto flac = path("other.oga");
    run({"ffmpeg", "-v", "error", "-y", "-i", wav, "-c:a", "flac", "-f", "ogg", flac});
    const auto merged = path("merged.ogg");
    run({"oggz-merge", "-o", merged, flac, ogg});
    const auto bytes = fileBytes(merged);
    ASSERT_GT(bytes.size(), 40u);
    // bytes[26] is the number of lacing values, so the body starts at 27 + that number and this is
    // its second byte. A Vorbis identification header has 'v' there, after its type byte 1.
    ASSERT_NE(bytes[28 + bytes[26]], 'v') << "the first stream should be the other codec's";

    auto alone = openFile(ogg);
    auto reader = openFile(merged);
    ASSERT_NE(alone, nullptr);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->lengthInFrames, alone->lengthInFrames);
    EXPECT_EQ(firstDifference(readAll(*reader), readAll(*alone)), -1);
    const auto middle = readRange(*reader, 50000, 3000);
    EXPECT_EQ(firstDifference(middle, readRange(*alone, 50000, 3000)), -1);
}

TEST_F(OggVorbisInterop, DamagedPageIsSkippedAndLaterSamplesStayInPlace)
{
    const auto ogg = oggenc(source(44100, 2, 6.0), "damage.ogg", 2);
    auto good = openFile(ogg);
    ASSERT_NE(good, nullptr);
    const auto all = readAll(*good);

    // Damage one audio page in the middle: its checksum no longer matches.
    auto bytes = fileBytes(ogg);
    std::vector<std::size_t> pages;
    for (std::size_t i = 0; i + 4 <= bytes.size(); ++i)
        if (std::memcmp(bytes.data() + i, "OggS", 4) == 0)
            pages.push_back(i);
    ASSERT_GT(pages.size(), 10u);
    const std::size_t victim = pages[pages.size() / 2];
    // The neighbours' granules bound the gap. Both sit at offset 6 of their page headers and count
    // frames per channel, which is why the offsets below are doubled for interleaved stereo.
    const std::int64_t granuleBefore = std::int64_t(formats::readLe64(bytes.data() + pages[pages.size() / 2 - 1] + 6));
    const std::int64_t granuleAfter = std::int64_t(formats::readLe64(bytes.data() + pages[pages.size() / 2 + 1] + 6));
    // Offset 40 lies past the fixed 27-byte header, so the page is still found by its pattern. The
    // checksum is left stale, as the mismatch is what gets the page dropped.
    bytes[victim + 40] ^= 0x55;
    writeBytes(path("damaged.ogg"), bytes);

    auto damaged = openFile(path("damaged.ogg"));
    ASSERT_NE(damaged, nullptr);
    EXPECT_EQ(damaged->lengthInFrames, good->lengthInFrames);
    const auto ours = readAll(*damaged);
    ASSERT_EQ(ours.size(), all.size());
    // Before the lost page nothing changes; from two long blocks after the next page's packets on,
    // every sample is back at its place.
    const auto before = std::size_t(granuleBefore - 2048) * 2;
    EXPECT_EQ(firstDifference(std::vector<float>(ours.begin(), ours.begin() + std::ptrdiff_t(before)),
                              std::vector<float>(all.begin(), all.begin() + std::ptrdiff_t(before))), -1);
    const auto after = std::size_t(granuleAfter + 4096) * 2;
    EXPECT_EQ(firstDifference(std::vector<float>(ours.begin() + std::ptrdiff_t(after), ours.end()),
                              std::vector<float>(all.begin() + std::ptrdiff_t(after), all.end())), -1);
}

TEST_F(OggVorbisInterop, FixedSeedMutationsOfOggencFiles)
{
    const auto ogg = oggenc(source(22050, 2, 1.0), "mutate.ogg", 1);
    const auto original = fileBytes(ogg);
    std::mt19937 random(30);
    std::vector<float> left(4096), right(4096);
    float* channels[] = {left.data(), right.data()};
    // The header pages: their setup packet holds the codebooks, floors and residues.
    std::size_t headerBytes = 0;
    {
        testfiles::MemoryInput in(original);
        OggPage page;
        for (int i = 0; i < 2 && readOggPage(in, page); ++i)
            headerBytes += std::size_t(page.size);
    }
    ASSERT_GT(headerBytes, 0u);
    for (int round = 0; round < 1000; ++round) {
        auto bytes = original;
        const int changes = 1 + int(random() % 8);
        // Every other round checksums the pages again, so that the damage is not merely refused by the page
        // check; half of those rounds aim at the header pages.
        const bool behindChecksums = round % 2 == 1;
        // && binds tighter than ?:, so rounds 1, 5, 9 damage header pages, rounds 3, 7, 11 any
        // byte with checksums renewed, and even rounds any byte with checksums left stale.
        const std::size_t span = behindChecksums && round % 4 == 1 ? headerBytes : bytes.size();
        // About one change in four writes 0xFF. Since C++17 the right side of an assignment is
        // evaluated first, so the order of the draws is fixed and a failing round comes back with
        // the same seed.
        for (int c = 0; c < changes; ++c)
            bytes[random() % span] = random() % 4 == 0 ? 0xFF : std::uint8_t(random());
        if (behindChecksums)
            rechecksumPages(bytes);
        auto result = openOggVorbisReader(testfiles::inputOf(bytes));
        // Refusing a damaged file is a valid outcome, provided the message names the layer it
        // comes from.
        if (!result.ok()) {
            const std::string& e = result.error();
            ASSERT_TRUE(e.rfind("Ogg: ", 0) == 0 || e.rfind("Vorbis: ", 0) == 0 || e.rfind("Vorbis setup: ", 0) == 0)
                    << round << ": " << e;
            continue;
        }
        auto reader = result.take();
        // A damaged granule can claim an enormous length, so at most 25 blocks are read. Length 0
        // skips the loop.
        for (std::int64_t at = 0; at < std::min<std::int64_t>(reader->lengthInFrames, 100000); at += 4096) {
            reader->read(channels, 2, at, 4096);
            for (const float v : left)
                ASSERT_TRUE(std::isfinite(v)) << round;
        }
        // Jumps back after the sequential pass; for a short file the range may run past the end.
        reader->read(channels, 2, 1000, 10);
    }
}
