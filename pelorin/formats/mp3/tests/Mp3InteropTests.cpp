// Our MP3 reader against the reference tools: files made by lame and ffmpeg decode to exactly what
// mpg123 gives with its own gapless trimming, from any start; tags written by mid3v2 and eyeD3 arrive.

#include "Mp3TestSupport.h"
#include "pelorin/formats/tests/FormatTestSupport.h"

#include "testsupport/ScratchFolder.h"
#include "testsupport/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

using namespace pelorin;
using namespace pelorin::mp3test;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Common ground for tests that run real tools: sox makes a WAV, lame turns it into an MP3, and the
// test compares our reader with mpg123 on that file. GoogleTest builds a new fixture object for
// each test, so each has its own ScratchFolder member.
class Mp3Interop : public ::testing::Test {
protected:
    // GTEST_SKIP returns from SetUp and keeps the test body from running, so a machine without one
    // of these tools reports a skipped test instead of a failure.
    void SetUp() override
    {
        for (const char* tool : {"lame", "mpg123", "sox", "ffmpeg"})
            if (!lirvo::testing::programAvailable(tool))
                GTEST_SKIP() << tool << " is not installed";
    }
    std::string path(const std::string& name) const { return (scratch.path() / name).string(); }

    // A tone with noise on top, so every band carries something.
    std::string source(int rate, int channels, double seconds = 3.0)
    {
        // The name holds the rate and the channel count but not the length. A second call with the
        // same two values in one test writes to the same path, so a caller must finish with the
        // first file before it asks again.
        const std::string out = path("src-" + std::to_string(rate) + "-" + std::to_string(channels) + ".wav");
        run({"sox", "-D", "-n", "-r", std::to_string(rate), "-b", "16", "-c", std::to_string(channels), out, "synth",
             std::to_string(seconds), "sine", "440", "whitenoise", "vol", "0.4"});
        return out;
    }

    std::int64_t wavFrames(const std::string& wav)
    {
        // soxi -s prints the number of samples per channel, which is the unit of lengthInFrames: 3
        // seconds at 44100 Hz give 132300 for mono and stereo alike. stoll stops at the line end
        // and throws if there was no number to read.
        const auto result = lirvo::testing::runProcess({"soxi", "-s", wav});
        return std::stoll(result.out);
    }

    std::string lame(const std::string& wav, const std::string& name, const std::vector<std::string>& options)
    {
        // The options go between the program name and the two paths, because lame takes its input
        // and output as the last arguments.
        std::vector<std::string> argv = {"lame", "--quiet"};
        argv.insert(argv.end(), options.begin(), options.end());
        const std::string out = path(name);
        argv.insert(argv.end(), {wav, out});
        run(argv);
        return out;
    }

    lirvo::testing::ScratchFolder scratch;
};

} // namespace

// Encodes one source per row, then checks the reader's properties, its length and each decoded
// sample against mpg123.
TEST_F(Mp3Interop, DecodesLikeTheReferenceDecoder)
{
    // infoFrame tells which length to expect. With it the encoder's delay and padding are known
    // and trimmed, so the length is that of the WAV; without it the whole frames count. The option
    // -t leaves the information frame out, and -p adds a CRC to each frame.
    const struct {
        const char* name;
        int rate;
        int channels;
        std::vector<std::string> options;
        bool infoFrame;
    } cases[] = {
        {"cbr128", 44100, 2, {"-b", "128"}, true},
        {"cbr320", 44100, 2, {"-b", "320"}, true},
        {"vbr", 44100, 2, {"-V", "2"}, true},
        {"mono", 44100, 1, {"-b", "96"}, true},
        {"r32k", 32000, 2, {"-b", "128"}, true},
        {"r48k", 48000, 2, {"-b", "192"}, true},
        {"mpeg2", 22050, 2, {"-b", "64"}, true},
        // A 144-byte frame has no room for the encoder tag after the frame count and table.
        {"mpeg25", 8000, 1, {"-b", "16"}, false},
        {"no-info-frame", 44100, 2, {"-t", "-b", "128"}, false},
        {"crc", 44100, 2, {"-p", "-b", "128"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto wav = source(c.rate, c.channels);
        const auto mp3 = lame(wav, std::string(c.name) + ".mp3", c.options);
        auto reader = openFile(mp3);
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->formatName, "MP3");
        EXPECT_EQ(reader->numChannels, c.channels);
        EXPECT_EQ(reader->sampleRate, c.rate);
        // frameOffsets() belongs to Mp3Reader, so the general reader is cast down. This relies on
        // the manager having chosen the MP3 reader, which the formatName check above reports on.
        auto& mp3Reader = static_cast<Mp3Reader&>(*reader);
        const std::int64_t frames = std::int64_t(mp3Reader.frameOffsets().size());
        // MPEG-1 covers 32000 Hz and up with 1152 samples per layer 3 frame; the lower rates of
        // MPEG-2 and 2.5 have 576.
        const std::int64_t samplesPerFrame = c.rate >= 32000 ? 1152 : 576;
        if (c.infoFrame)
            EXPECT_EQ(reader->lengthInFrames, wavFrames(wav));
        else
            EXPECT_EQ(reader->lengthInFrames, frames * samplesPerFrame);
        const auto reference = referenceDecode(mp3);
        const auto ours = readAll(*reader);
        EXPECT_EQ(std::int64_t(ours.size()), reader->lengthInFrames * c.channels);
        EXPECT_EQ(firstDifference(ours, reference), -1);
    }
}

// The expected length is whole frames of 1152 samples with nothing trimmed, for layer 2 as for an
// MP3 without delay information.
TEST_F(Mp3Interop, LayerTwoFromFfmpeg)
{
    const auto wav = source(48000, 2);
    const auto mp2 = path("ffmpeg.mp2");
    run({"ffmpeg", "-v", "error", "-y", "-i", wav, "-c:a", "mp2", "-b:a", "192k", mp2});
    auto reader = openFile(mp2);
    ASSERT_NE(reader, nullptr);
    auto& mp3Reader = static_cast<Mp3Reader&>(*reader);
    EXPECT_EQ(reader->lengthInFrames, std::int64_t(mp3Reader.frameOffsets().size()) * 1152);
    EXPECT_EQ(firstDifference(readAll(*reader), referenceDecode(mp2)), -1);
}

TEST_F(Mp3Interop, RandomRangesEqualTheSequentialPass)
{
    const auto mp3 = lame(source(44100, 2, 6.0), "vbr.mp3", {"-V", "4"});
    auto reader = openFile(mp3);
    ASSERT_NE(reader, nullptr);
    // The full pass runs first and on the same reader, so the random reads also start from
    // whatever decoder state the earlier reads left behind. Variable bit rate makes frame sizes
    // uneven, so positions cannot come from a fixed frame size.
    expectRandomRangesEqual(*reader, readAll(*reader), 29);
}

// restarts() makes the seek strategy visible: short forward jumps are decoded through, while
// backward and long forward jumps start the decoder anew. The steps build on each other's end
// position, so their order matters.
TEST_F(Mp3Interop, ReadingOnDecodesThroughAndReadingBackRestarts)
{
    const auto mp3 = lame(source(44100, 1, 4.0), "seek.mp3", {"-b", "128"});
    auto reader = openFile(mp3);
    ASSERT_NE(reader, nullptr);
    auto& mp3Reader = static_cast<Mp3Reader&>(*reader);
    readRange(*reader, 0, 1000);
    readRange(*reader, 1000, 1000);
    // The previous read ended at 2000, so this one begins 11520 samples, or ten frames, further
    // on.
    readRange(*reader, 2000 + 10 * 1152, 100); // a jump of fewer than 16 frames
    EXPECT_EQ(mp3Reader.restarts(), 0);
    // The last read ended at 13620, so going back to 0 needs a restart even though the distance is
    // small.
    readRange(*reader, 0, 10);
    EXPECT_EQ(mp3Reader.restarts(), 1);
    // From 10 to 150000 is about 130 frames, too far to decode through. The 4-second source has
    // 176400 samples, so the target lies well inside it.
    readRange(*reader, 150000, 10);
    EXPECT_EQ(mp3Reader.restarts(), 2);

    // Null channel pointers are skipped.
    float* none[1] = {nullptr};
    // The return value still counts the 100 frames although nothing was written.
    EXPECT_EQ(reader->readFloat(none, 500, 100), 100);
}

TEST_F(Mp3Interop, DamagedFrameReadsAsSilenceInItsPlace)
{
    const auto mp3 = lame(source(44100, 2), "damage.mp3", {"-b", "128"});
    auto reader = openFile(mp3);
    ASSERT_NE(reader, nullptr);
    const auto good = readAll(*reader);
    const auto& r = static_cast<Mp3Reader&>(*reader);
    // A copy of the offsets, used below both to place the damage and to find its end.
    const auto offsets = r.frameOffsets();
    // Frames 50 and 51 bound the damage, and audio from frame 54 on is needed to see how it fades.
    ASSERT_GT(offsets.size(), 60u);

    // Garbage behind an intact header: the decoder gives up on the frame.
    auto bytes = fileBytes(mp3);
    // Starting 4 bytes in keeps the header, so the frame keeps its size and its place in the
    // index. The filler is the same on each run, and since 7919 is odd, 256 neighbouring bytes
    // take all 256 values.
    for (auto i = std::size_t(offsets[50]) + 4; i < std::size_t(offsets[51]); ++i)
        bytes[i] = std::uint8_t(i * 7919);
    writeBytes(path("damaged.mp3"), bytes);
    auto damaged = openFile(path("damaged.mp3"));
    ASSERT_NE(damaged, nullptr);
    const auto all = readAll(*damaged);
    // One lost frame must not shorten the file, or the sample-by-sample comparisons below would be
    // out of step.
    ASSERT_EQ(all.size(), good.size());

    // Output positions count from after the skipped start. With a startSkip() of 1105, frame 50
    // begins at 57600 - 1105 = 56495.
    const std::int64_t frame50 = 50 * 1152 - std::int64_t(r.startSkip());
    // The factor 2 turns frames into indexes of interleaved stereo samples.
    for (std::int64_t i = frame50 * 2; i < (frame50 + 1152) * 2; ++i)
        ASSERT_EQ(all[std::size_t(i)], 0.0f) << i;
    // The next frames borrow bits and filter state from it. After them the damage leaves at most traces of
    // rounding (for some pictures of noise, to the end), as it does in the reference decoder, whose reading of
    // the damaged file ours equals.
    EXPECT_EQ(firstDifference(all, referenceDecode(path("damaged.mp3"))), -1);
    float largestLater = 0.0f;
    // Frames 51 to 53 are left out of this comparison, as they may still carry the damage.
    for (auto i = std::size_t(frame50 + 4 * 1152) * 2; i < all.size(); ++i)
        largestLater = std::max(largestLater, std::fabs(all[i] - good[i]));
    EXPECT_LE(largestLater, 1e-6f);
    // Everything ahead of the damaged frame must match bit for bit, without the tolerance used
    // behind it.
    const std::vector<float> before(all.begin(), all.begin() + frame50 * 2);
    const std::vector<float> goodBefore(good.begin(), good.begin() + frame50 * 2);
    EXPECT_EQ(firstDifference(before, goodBefore), -1);
}

// Free-format headers give no bit rate, so the frame size cannot be computed from them.
TEST_F(Mp3Interop, FreeFormatHasNoIndexAndReadsBackFromTheStart)
{
    const auto wav = source(44100, 2, 2.0);
    const auto mp3 = lame(wav, "free.mp3", {"--freeformat", "-b", "200"});
    auto reader = openFile(mp3);
    ASSERT_NE(reader, nullptr);
    const auto& r = static_cast<Mp3Reader&>(*reader);
    EXPECT_TRUE(r.frameOffsets().empty());
    // With an empty index there are no frames to count, yet the length still has to match the WAV.
    EXPECT_EQ(reader->lengthInFrames, wavFrames(wav));
    const auto all = readAll(*reader);
    EXPECT_EQ(firstDifference(all, referenceDecode(mp3)), -1);
    // readAll has left the reader at the end, so this is a backward seek without an index to help.
    // Frames 60000 to 60500 are samples 120000 to 121000 of the interleaved pass.
    const auto tail = readRange(*reader, 60000, 500);
    EXPECT_EQ(firstDifference(tail, std::vector<float>(all.begin() + 120000, all.begin() + 121000)), -1);
}

namespace {

bool strictUtf8(const std::string& text)
{
    // Python reads the text from standard input and raises an error on the first invalid sequence,
    // which ends it with a nonzero exit code.
    const auto result = lirvo::testing::runProcess(
        {lirvo::testing::python3(), "-c", "import sys; sys.stdin.buffer.read().decode('utf-8', 'strict')"}, text);
    return result.exitCode == 0;
}

} // namespace

// Each tool tags its own copy of one plain MP3. The reader must return the same text whatever
// encoding the tag uses, and the same sound as the untagged file.
TEST_F(Mp3Interop, TagsWrittenByTaggingTools)
{
    for (const char* tool : {"mid3v2", "eyeD3"})
        if (!lirvo::testing::programAvailable(tool))
            GTEST_SKIP() << tool << " is not installed";
    const auto plain = lame(source(44100, 2, 1.0), "plain.mp3", {"-b", "128"});
    // The last character lies above U+FFFF, so UTF-16 needs a surrogate pair for it: U+1D11E
    // becomes D834 DD1E.
    const std::string unicode = "Caf\xC3\xA9 \xE2\x98\x95 \xF0\x9D\x84\x9E"; // é, a BMP symbol and an astral one
    // Latin-1 has no code for the other two symbols, so its case keeps only the accented letter.
    const std::string latin = "Caf\xC3\xA9";
    // Rows that leave out the track get the default 03/12; only the mid3v2 row gives its own.
    const struct {
        const char* name;
        std::vector<std::string> argv;
        std::string title;
        std::string track = "03/12"; // eyeD3 writes the number with two digits
    } cases[] = {
        {"mid3v2", {"mid3v2", "-t", unicode, "-a", "Artist", "-A", "Album", "-y", "2021", "-g", "Jazz", "-T", "3/12",
                    "-c", "d:" + unicode + ":eng"}, unicode, "3/12"},
        {"eyeD3 v2.3 UTF-16", {"eyeD3", "-Q", "--to-v2.3", "--encoding", "utf16", "-t", unicode, "-a", "Artist", "-A",
                               "Album", "--recording-date", "2021", "-G", "Jazz", "-n", "3", "-N", "12", "-c", unicode}, unicode},
        {"eyeD3 v2.4 UTF-16 big-endian", {"eyeD3", "-Q", "--to-v2.4", "--encoding", "utf16-be", "-t", unicode, "-a",
                                          "Artist", "-A", "Album", "--recording-date", "2021", "-G", "Jazz", "-n", "3", "-N", "12",
                                          "-c", unicode}, unicode},
        {"eyeD3 v2.4 UTF-8", {"eyeD3", "-Q", "--to-v2.4", "--encoding", "utf8", "-t", unicode, "-a", "Artist", "-A",
                              "Album", "--recording-date", "2021", "-G", "Jazz", "-n", "3", "-N", "12", "-c", unicode}, unicode},
        {"eyeD3 v2.3 Latin-1", {"eyeD3", "-Q", "--to-v2.3", "--encoding", "latin1", "-t", latin, "-a", "Artist", "-A",
                                "Album", "--recording-date", "2021", "-G", "Jazz", "-n", "3", "-N", "12", "-c", latin}, latin},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = path("tagged.mp3");
        // Rewriting the file from the plain copy removes the tag of the previous case, which could
        // otherwise supply a value this tool failed to write.
        writeBytes(file, fileBytes(plain));
        auto argv = c.argv;
        argv.push_back(file);
        run(argv);
        auto reader = openFile(file);
        ASSERT_NE(reader, nullptr);
        const auto& m = reader->metadata;
        EXPECT_EQ(m.get("title"), c.title);
        EXPECT_EQ(m.get("artist"), "Artist");
        EXPECT_EQ(m.get("album"), "Album");
        EXPECT_EQ(m.get("date"), "2021");
        EXPECT_NE(m.get("genre").find("Jazz"), std::string::npos) << m.get("genre");
        EXPECT_EQ(m.get("tracknumber"), c.track);
        // Each row passes the same text as title and comment, so one expected string serves both.
        // For mid3v2 the description "d" and the language "eng" must not show up in it.
        EXPECT_EQ(m.get("comment"), c.title);
        // All values are joined so that Python starts once per case instead of once per tag.
        std::string all;
        for (const auto& [key, value] : m.tags())
            all += value + "\n";
        EXPECT_TRUE(strictUtf8(all)) << all;
        // The tag does not change the sound.
        EXPECT_EQ(firstDifference(readAll(*reader), referenceDecode(plain)), -1);
    }

    // The option -1 has eyeD3 write an ID3v1 tag, a block of 128 bytes at the end of the file. The
    // audio must therefore end 128 bytes before the file does.
    const auto v1 = path("v1.mp3");
    writeBytes(v1, fileBytes(plain));
    run({"eyeD3", "-Q", "-1", "-t", "Old title", "-a", "Old artist", "-n", "7", v1});
    auto reader = openFile(v1);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->metadata.get("title"), "Old title");
    EXPECT_EQ(reader->metadata.get("artist"), "Old artist");
    EXPECT_EQ(reader->metadata.get("tracknumber"), "7");
    EXPECT_EQ(static_cast<Mp3Reader&>(*reader).audioEnd(), std::int64_t(fileBytes(v1).size()) - 128);
}

// Reads shortened and bit-flipped versions of one MP3 to the end. The decoded values do not matter
// here; each file must either open or give the one expected error, and reading must come to an
// end.
TEST_F(Mp3Interop, HostileFilesNeitherCrashNorHang)
{
    const auto mp3 = lame(source(44100, 2, 1.0), "hostile.mp3", {"-V", "5"});
    const auto bytes = fileBytes(mp3);
    const auto readEverything = [](const Bytes& file) {
        auto result = Mp3Reader::open(testfiles::inputOf(file));
        if (!result.ok()) {
            EXPECT_EQ(result.error(), "MP3: no MPEG audio frames found");
            return;
        }
        auto& reader = *result.value();
        std::vector<float> left(4096), right(4096);
        // Two buffers are enough, since an MPEG header describes one or two channels.
        float* channels[2] = {left.data(), right.data()};
        std::int64_t at = 0;
        // Without a positive length the loop has no natural end, so a limit of 100 million frames
        // stands in and a read that returns nothing stops it.
        while (at < (reader.lengthInFrames > 0 ? reader.lengthInFrames : 100000000)) {
            const auto n = reader.readFloat(channels, at, 4096);
            if (n <= 0)
                break;
            at += n;
        }
        // After the forward pass this jumps back to the middle, so seeking meets the damaged data
        // too.
        reader.readFloat(channels, reader.lengthInFrames / 2, 100);
    };
    // The first cut is 0, so the empty file is covered as well.
    for (std::size_t cut = 0; cut < bytes.size(); cut += 100)
        readEverything(Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut)));
    // The fixed seed lets a failing variant come up again on the next run of the same build.
    std::mt19937 random(7);
    for (int i = 0; i < 200; ++i) {
        auto flipped = bytes;
        // Twenty draws flip up to twenty bits; a bit drawn twice is back to its old value. The
        // right side of ^= is evaluated first in C++17, so the bit is drawn before the position.
        for (int k = 0; k < 20; ++k)
            flipped[std::uniform_int_distribution<std::size_t>(0, flipped.size() - 1)(random)] ^=
                std::uint8_t(1u << std::uniform_int_distribution<int>(0, 7)(random));
        readEverything(flipped);
    }
}
