/*
 * Checks the deflate encoder, its block writer and the two checksums, first against fixed bytes
 * and then against zlib and gzip run as separate processes. corpus supplies inputs from highly
 * compressible to random, and deflateToBytes gives the one-shot result that the streaming tests
 * compare with. RecordingStream takes the encoder's output in those tests, so they can see the
 * size of each write and make writes fail. Data for the outside programs goes through files in a
 * scratch folder, whose results are then compared with the originals.
 */
#include "pelorin/core/Checksums.h"
#include "pelorin/core/DeflateBlockWriter.h"
#include "pelorin/core/DeflateEncoder.h"
#include "pelorin/core/MemoryOutputStream.h"

#include "pelorin/core/tests/ByteFiles.h"
#include "testsupport/ScratchFolder.h"

#include "testsupport/Process.h"
#include "testsupport/TestPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace pelorin {
namespace {

using lirvo::testing::programAvailable;
using lirvo::testing::python3;
using lirvo::testing::runProcess;
using lirvo::testing::ScratchFolder;
using lirvo::testing::splitLines;
using testfiles::Bytes;
using testfiles::randomBytes;
using testfiles::readPrefix;
using testfiles::writeFile;

// The framings as the int the encoder takes.
constexpr int kRaw = static_cast<int>(DeflateFormat::raw);
constexpr int kZlib = static_cast<int>(DeflateFormat::zlib);
constexpr int kGzip = static_cast<int>(DeflateFormat::gzip);

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Real text and machine code from this system, plus the extremes of compressibility. Small enough that
// every level and framing runs in seconds under the sanitizers.
struct Sample {
    std::string name;
    Bytes bytes;
};

// The text and binary samples are left out when the system files yield no bytes, so callers must
// go by the size of the returned list and not by a fixed number of samples.
std::vector<Sample> corpus()
{
    std::vector<Sample> samples;
    Bytes text;
    for (const char* path : {"/usr/share/common-licenses/GPL-3", "/usr/share/mime/packages/freedesktop.org.xml"}) {
        const Bytes part = readPrefix(path, 150'000);
        text.insert(text.end(), part.begin(), part.end());
    }
    if (!text.empty())
        samples.push_back({"text", text});

    Bytes binary;
    std::vector<std::filesystem::path> programs;
    // With an error code the iterator does not throw when the folder cannot be opened; it starts
    // at the end and the loop runs zero times.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/bin", error))
        if (entry.is_regular_file() && entry.file_size() > 100'000)
            programs.push_back(entry.path());
    // Directory order is unspecified. Sorting makes repeated runs on one machine pick the same
    // programs.
    std::sort(programs.begin(), programs.end());
    // The step spreads the picks over the list: 10 programs give 1 + 10 / 4 = 3, so indexes 0, 3
    // and 6. The leading 1 keeps the step above zero when there are fewer than four programs.
    // Three full parts of 80,000 bytes reach the limit and end the loop.
    for (std::size_t i = 0; i < programs.size() && binary.size() < 240'000; i += 1 + programs.size() / 4) {
        const Bytes part = readPrefix(programs[i], 80'000);
        binary.insert(binary.end(), part.begin(), part.end());
    }
    if (!binary.empty())
        samples.push_back({"binary", binary});

    samples.push_back({"zeros", Bytes(300'000, 0)});
    samples.push_back({"random", randomBytes(100'000, 7)});
    // Sizes around the window: exactly one window, one more byte, and the lookahead at the end.
    samples.push_back({"window", randomBytes(65536, 8)});
    samples.push_back({"window+1", bytesOf(std::string(65537, 'q'))});
    samples.push_back({"one byte", Bytes{42}});
    samples.push_back({"empty", Bytes{}});
    return samples;
}

// --- checksums ------------------------------------------------------------------------------------------

std::uint32_t crc32Of(const Bytes& bytes) { return ~crc32Update(0xFFFFFFFFu, bytes.data(), bytes.size()); }
// Adler-32 starts from 1 and its running value is already the result, unlike the CRC above, whose
// register starts as all ones and is inverted at the end.
std::uint32_t adler32Of(const Bytes& bytes) { return adler32Update(1, bytes.data(), bytes.size()); }

TEST(Checksums, KnownValues)
{
    struct Case {
        std::string text;
        std::uint32_t crc;
        std::uint32_t adler;
    };
    // For "abc" the low half of the Adler value is 1 + 97 + 98 + 99 = 295 = 0x0127. The high half
    // adds up the running values, 98 + 196 + 295 = 589 = 0x024D.
    const std::vector<Case> cases = {
        {"", 0x00000000u, 0x00000001u},
        {"abc", 0x352441C2u, 0x024D0127u},
        {"123456789", 0xCBF43926u, 0x091E01DEu},
        {"Wikipedia", 0xADAAC02Eu, 0x11E60398u},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(crc32Of(bytesOf(c.text)), c.crc) << c.text;
        EXPECT_EQ(adler32Of(bytesOf(c.text)), c.adler) << c.text;
    }
}

TEST(Checksums, ContinueAcrossPieces)
{
    const Bytes data = randomBytes(20'000, 3);
    // The cuts leave an empty first piece, fall around 4 bytes, leave a single last byte, and
    // surround 5552, the longest run that Adler-32 can add up in 32 bits before it must reduce
    // modulo 65521.
    for (const std::size_t cut : {0u, 1u, 3u, 4u, 5u, 5551u, 5552u, 5553u, 19'999u}) {
        std::uint32_t crc = ~crc32Update(0xFFFFFFFFu, data.data(), cut);
        // crc holds a finished value, so it is inverted back to the raw register before the second
        // piece continues from it.
        crc = ~crc32Update(~crc, data.data() + cut, data.size() - cut);
        EXPECT_EQ(crc, crc32Of(data)) << cut;
        // The Adler result is its own state and goes straight into the next call.
        const std::uint32_t adler = adler32Update(adler32Update(1, data.data(), cut), data.data() + cut, data.size() - cut);
        EXPECT_EQ(adler, adler32Of(data)) << cut;
    }
}

TEST(Checksums, EqualZlibs)
{
    // All-0xFF bytes drive the Adler sums hardest between reductions.
    std::vector<Bytes> inputs = {Bytes(100'000, 0xFF), randomBytes(77'777, 5)};
    // These lengths cover short inputs and the reduction boundary of 5552: exactly on it, one past
    // it, and twice its length.
    for (const std::size_t length : {1u, 2u, 3u, 5u, 7u, 5552u, 5553u, 11'104u})
        inputs.push_back(randomBytes(length, static_cast<std::uint32_t>(length)));
    for (auto& sample : corpus())
        inputs.push_back(std::move(sample.bytes));

    const ScratchFolder scratch;
    const auto& folder = scratch.path();
    std::vector<std::string> argv = {python3(), "-c",
                                     "import sys, zlib\n"
                                     "for p in sys.argv[1:]:\n"
                                     "    d = open(p, 'rb').read()\n"
                                     "    print(zlib.crc32(d), zlib.adler32(d))\n"};
    std::string expected;
    // The script prints one line per path in argument order, so the expected text and the
    // arguments must grow together in this loop.
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const auto path = folder / std::to_string(i);
        writeFile(path, inputs[i]);
        argv.push_back(path.string());
        expected += std::to_string(crc32Of(inputs[i])) + " " + std::to_string(adler32Of(inputs[i])) + "\n";
    }
    const auto result = runProcess(argv);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, expected);
}

// --- exact streams --------------------------------------------------------------------------------------

TEST(DeflateEncoder, EmptyInputGivesTheMinimalStreams)
{
    struct Case {
        int level;
        int format;
        // The whole stream, framing included. The second zlib byte depends on the level and makes
        // the header a multiple of 31: 0x789C = 30876 = 31 * 996. The zlib trailer is the Adler
        // value of no bytes, 1, high byte first. In gzip the ninth byte is 2 for level 9, 4 for
        // level 1 and 0 for level 5, and the last eight bytes are the CRC and the length, both
        // zero.
        Bytes expected;
    };
    // The raw stream 03 00 is a final-block bit, the two-bit type for fixed codes and the
    // seven-bit end-of-block code, ten bits in all, padded with zeros. Level 0 writes a stored
    // block instead: 01, then length 0 and its complement FF FF.
    const std::vector<Case> cases = {
        {1, kRaw, {0x03, 0x00}},
        {6, kRaw, {0x03, 0x00}},
        {9, kRaw, {0x03, 0x00}},
        {0, kRaw, {0x01, 0x00, 0x00, 0xFF, 0xFF}},
        {6, kZlib, {0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}},
        {1, kZlib, {0x78, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}},
        {3, kZlib, {0x78, 0x5E, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}},
        {8, kZlib, {0x78, 0xDA, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}},
        {9, kGzip, {0x1F, 0x8B, 0x08, 0x00, 0, 0, 0, 0, 0x02, 0xFF, 0x03, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}},
        {1, kGzip, {0x1F, 0x8B, 0x08, 0x00, 0, 0, 0, 0, 0x04, 0xFF, 0x03, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}},
        {5, kGzip, {0x1F, 0x8B, 0x08, 0x00, 0, 0, 0, 0, 0x00, 0xFF, 0x03, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(deflateToBytes({}, c.level, c.format), c.expected) << c.level << "/" << c.format;
}

TEST(DeflateEncoder, OutOfRangeLevelsAndFormatsAreClamped)
{
    const Bytes data = readPrefix("/usr/share/common-licenses/GPL-3", 40'000);
    // Empty data would compress alike at levels 6 and 9, and the comparisons would prove nothing.
    ASSERT_FALSE(data.empty());
    // -1 selects level 6 and not the nearest bound, while 12 is cut to 9.
    EXPECT_EQ(deflateToBytes(data, -1, kRaw), deflateToBytes(data, 6, kRaw));
    EXPECT_EQ(deflateToBytes(data, 12, kRaw), deflateToBytes(data, 9, kRaw));
    // Format 3 gives zlib framing, yet 7 and -2 both give raw, so the mapping is not a plain cut
    // to the nearest end of a range.
    EXPECT_EQ(deflateToBytes(data, 6, 3), deflateToBytes(data, 6, kZlib));
    EXPECT_EQ(deflateToBytes(data, 6, 7), deflateToBytes(data, 6, kRaw));
    EXPECT_EQ(deflateToBytes(data, 6, -2), deflateToBytes(data, 6, kRaw));
}

TEST(DeflateBlockWriter, StoredBlocksAreCutAt65535Bytes)
{
    const Bytes data = randomBytes(65536, 11);
    DeflateBlockWriter writer;
    // A stored block's length field has 16 bits, so 65,536 bytes need two blocks, of 65,535 bytes
    // and of 1.
    writer.addStoredBytes(data.data(), data.size());
    std::vector<std::uint8_t> out;
    MemoryOutputStream stream(out, false);
    ASSERT_TRUE(writer.writeBlock(true, true, stream));
    writer.finishBits();
    ASSERT_TRUE(writer.flushOutput(stream));
    stream.flush();
    ASSERT_EQ(out.size(), 5 + 65535 + 5 + 1u);
    // 00 is a stored block that is not the last, its three header bits padded to a full byte. The
    // length FF FF and its complement 00 00 follow.
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 5), (Bytes{0x00, 0xFF, 0xFF, 0x00, 0x00}));
    // 01 marks the last block. Its length is 1, low byte first, and the complement is FE FF.
    EXPECT_EQ(Bytes(out.begin() + 5 + 65535, out.begin() + 5 + 65535 + 5), (Bytes{0x01, 0x01, 0x00, 0xFE, 0xFF}));
    EXPECT_EQ(out.back(), data.back());
}

TEST(DeflateBlockWriter, BuildsCompleteLengthLimitedCodes)
{
    struct Case {
        std::vector<std::uint32_t> counts;
        int limit;
        std::vector<std::uint8_t> lengths; // empty: only check the limit and completeness
    };
    // Fibonacci counts give the deepest Huffman tree: without a limit these 30 symbols would need
    // codes of up to 29 bits, so both limits below, 15 and 7, have to shorten them.
    std::vector<std::uint32_t> fibonacci = {1, 1};
    while (fibonacci.size() < 30)
        fibonacci.push_back(fibonacci[fibonacci.size() - 1] + fibonacci[fibonacci.size() - 2]);
    std::vector<std::uint32_t> sparse(286, 0);
    // Two used symbols among 286 must each get one bit, however uneven their counts, and the
    // unused ones stay at length 0.
    sparse[7] = 1000;
    sparse[256] = 1;
    // A single used symbol still gets one bit. That code is incomplete, which is why its lengths
    // are given here and not left to the Kraft check. In the case with counts 10, 1, 1, 1, 1 the
    // ones pair up into 2 and 2, then 4, which joins the 10: one bit for the first symbol and
    // three for each of the others.
    const std::vector<Case> cases = {
        {{0, 0, 0}, 15, {0, 0, 0}},
        {{0, 5, 0}, 15, {0, 1, 0}},
        {{3, 0, 9}, 15, {1, 0, 1}},
        {{1, 1, 2}, 15, {2, 2, 1}},
        {{10, 1, 1, 1, 1}, 15, {1, 3, 3, 3, 3}},
        {fibonacci, 15, {}},
        {fibonacci, 7, {}},
        {std::vector<std::uint32_t>(19, 1), 7, {}},
        {sparse, 15, {}},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> lengths(c.counts.size());
        buildCodeLengths(c.counts.data(), static_cast<int>(c.counts.size()), c.limit, lengths.data());
        if (!c.lengths.empty()) {
            EXPECT_EQ(lengths, c.lengths);
            continue;
        }
        // A complete prefix code within the limit: the Kraft sum is exactly one.
        std::uint64_t kraft = 0;
        for (std::size_t s = 0; s < lengths.size(); ++s) {
            // A symbol has a code exactly when it occurs.
            EXPECT_EQ(lengths[s] != 0, c.counts[s] != 0) << s;
            EXPECT_LE(lengths[s], c.limit);
            // The sum is kept in whole numbers by scaling with 2^limit: at limit 7 a one-bit code
            // adds 64, a seven-bit code adds 1, and a complete code reaches 128.
            if (lengths[s] != 0)
                kraft += std::uint64_t{1} << (c.limit - lengths[s]);
        }
        EXPECT_EQ(kraft, std::uint64_t{1} << c.limit);
    }
}

TEST(DeflateBlockWriter, AssignsBitReversedCanonicalCodes)
{
    // RFC 1951's example: lengths (3, 3, 3, 3, 3, 2, 4, 4) give 010 011 100 101 110 00 1110 1111.
    const std::uint8_t lengths[] = {3, 3, 3, 3, 3, 2, 4, 4, 0};
    std::uint16_t codes[9];
    assignCanonicalCodes(lengths, 9, codes);
    // Deflate packs bits from the lowest up but sends a Huffman code from its top bit, so codes
    // are kept reversed: 011 becomes 110 and 1110 becomes 0111. The ninth symbol has length 0 and
    // gets code 0.
    const std::uint16_t expected[] = {0b010, 0b110, 0b001, 0b101, 0b011, 0b00, 0b0111, 0b1111, 0};
    for (int s = 0; s < 9; ++s)
        EXPECT_EQ(codes[s], expected[s]) << s;
}

// --- streaming behaviour --------------------------------------------------------------------------------

// Records each write; can be told to fail from a given write on.
class RecordingStream final : public OutputStream {
public:
    // The attempt is recorded before the failure check, so a refused write counts in writes but
    // leaves data unchanged.
    bool write(const void* source, std::int64_t count) override
    {
        writes.push_back(static_cast<std::size_t>(count));
        if (failFrom >= 0 && static_cast<int>(writes.size()) > failFrom)
            return false;
        const auto* bytes = static_cast<const std::uint8_t*>(source);
        data.insert(data.end(), bytes, bytes + static_cast<std::size_t>(count));
        return true;
    }
    bool flush() override
    {
        ++flushes;
        return true;
    }
    std::int64_t getPosition() override { return static_cast<std::int64_t>(data.size()); }
    bool setPosition(std::int64_t) override { return false; }

    Bytes data;
    std::vector<std::size_t> writes;
    int flushes = 0;
    // Index of the first write to fail: 0 refuses the very first, 2 lets two through, and a
    // negative value never fails.
    int failFrom = -1;
};

// Feeds the data in random pieces of at most maxPiece bytes and returns what reached the stream.
// The engine comes by reference, so successive calls go on with one random sequence and split
// differently.
Bytes compressInPieces(const Bytes& data, int level, int format, std::mt19937& engine, std::size_t maxPiece)
{
    RecordingStream stream;
    DeflateEncoder encoder(stream, level, format);
    // Zero is in the range on purpose: an empty write must succeed and change nothing, and the
    // loop then draws again.
    std::uniform_int_distribution<std::size_t> piece(0, maxPiece);
    for (std::size_t offset = 0; offset < data.size();) {
        const std::size_t n = std::min(piece(engine), data.size() - offset);
        EXPECT_TRUE(encoder.write(data.data() + offset, n));
        offset += n;
    }
    EXPECT_TRUE(encoder.finish());
    // Before finish the stream only ever sees pieces of 64 KiB or more.
    for (std::size_t i = 0; i + 1 < stream.writes.size(); ++i)
        EXPECT_GE(stream.writes[i], 65536u);
    return stream.data;
}

TEST(DeflateEncoder, OutputDoesNotDependOnHowInputIsSplit)
{
    Bytes data = readPrefix("/usr/share/mime/packages/freedesktop.org.xml", 300'000);
    const Bytes noise = randomBytes(70'000, 9);
    // Compressible text followed by noise puts both kinds of data into one stream.
    data.insert(data.end(), noise.begin(), noise.end());
    std::mt19937 engine(1);
    for (const int level : {0, 1, 4, 6}) {
        // The one-shot output is the reference. A maxPiece of 400,000 is more than the whole
        // input, at most 370,000 bytes, so a single write can also take everything.
        const Bytes whole = deflateToBytes(data, level, kGzip);
        for (const std::size_t maxPiece : {1u, 300u, 70'000u, 400'000u})
            EXPECT_EQ(compressInPieces(data, level, kGzip, engine, maxPiece), whole) << level << " " << maxPiece;
    }
}

TEST(DeflateEncoder, FinishIsFinalAndFailuresStick)
{
    {
        RecordingStream stream;
        DeflateEncoder encoder(stream, 6, kZlib);
        EXPECT_TRUE(encoder.write("abc", 3));
        EXPECT_TRUE(encoder.finish());
        const Bytes written = stream.data;
        EXPECT_EQ(stream.flushes, 1);
        // After finish a write is refused, while a second finish repeats the first answer without
        // writing or flushing again.
        EXPECT_FALSE(encoder.write("more", 4));
        EXPECT_TRUE(encoder.finish());
        EXPECT_EQ(stream.data, written);
        EXPECT_EQ(stream.flushes, 1);
    }
    {
        // The first stream write fails: later writes take nothing, finish still answers false.
        RecordingStream stream;
        stream.failFrom = 0;
        DeflateEncoder encoder(stream, 1, kRaw);
        // Random bytes do not shrink, so 300,000 of them force output to the stream before finish
        // is called.
        const Bytes data = randomBytes(300'000, 4);
        EXPECT_FALSE(encoder.write(data.data(), data.size()));
        EXPECT_FALSE(encoder.write(data.data(), 10));
        EXPECT_FALSE(encoder.finish());
        EXPECT_FALSE(encoder.finish());
    }
    {
        // A failure in finish's own write.
        RecordingStream stream;
        stream.failFrom = 0;
        DeflateEncoder encoder(stream, 6, kGzip);
        // Three bytes stay inside the encoder, so this write succeeds although the stream would
        // refuse them; the error first shows in finish.
        EXPECT_TRUE(encoder.write("abc", 3));
        EXPECT_FALSE(encoder.finish());
        // finish makes one attempt and stops there.
        EXPECT_EQ(stream.writes.size(), 1u);
    }
    {
        // Destruction finishes the stream.
        RecordingStream stream;
        {
            DeflateEncoder encoder(stream, 6, kRaw);
        }
        EXPECT_EQ(stream.data, (Bytes{0x03, 0x00}));
    }
}

TEST(DeflateEncoder, LongRunsCompressToAlmostNothing)
{
    // One literal, then matches of 258 at distance 1: about two bits per 258 bytes.
    for (const int level : {1, 6, 9}) {
        const Bytes compressed = deflateToBytes(Bytes(3'000'000, 'a'), level, kRaw);
        // 3,000,000 / 258 is about 11,628 matches, at two bits each about 2,907 bytes. The limit
        // leaves room for the block headers.
        EXPECT_LT(compressed.size(), 4'000u) << level;
    }
}

TEST(DeflateEncoder, TablesAreSharedSafelyAcrossThreads)
{
    const Bytes data = readPrefix("/usr/share/common-licenses/GPL-3", 50'000);
    const Bytes expected = deflateToBytes(data, 6, kZlib);
    // The vector has its full size before the threads start, so each thread writes an element of
    // its own and the references stay valid.
    std::vector<Bytes> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back([&result, &data] { result = deflateToBytes(data, 6, kZlib); });
    for (auto& thread : threads)
        thread.join();
    for (const auto& result : results)
        EXPECT_EQ(result, expected);
}

// --- against zlib and gzip ------------------------------------------------------------------------------

TEST(DeflateInterop, ZlibAndGzipGiveBackTheInputAtEveryLevel)
{
    const auto samples = corpus();
    const ScratchFolder scratch;
    const auto& folder = scratch.path();

    // Each line: window bits, original, compressed. The stream must end exactly at the end of the file.
    std::string manifest;
    std::vector<std::string> gzipFiles;
    int index = 0;
    for (const auto& sample : samples) {
        const auto original = folder / ("in" + std::to_string(index));
        writeFile(original, sample.bytes);
        for (int level = 0; level <= 9; ++level) {
            for (const int format : {kRaw, kZlib, kGzip}) {
                const auto compressed = folder / ("out" + std::to_string(index) + "-" + std::to_string(level) + "-" + std::to_string(format));
                writeFile(compressed, deflateToBytes(sample.bytes, level, format));
                // zlib reads the framing from the window bits: negative means no header, 15 a zlib
                // header, and 15 + 16 = 31 a gzip header.
                const int windowBits = format == kRaw ? -15 : format == kZlib ? 15 : 31;
                manifest += std::to_string(windowBits) + " " + original.string() + " " + compressed.string() + "\n";
                if (format == kGzip) {
                    // gzip goes by the file name's suffix, so it gets a copy that ends in .gz.
                    gzipFiles.push_back(compressed.string() + ".gz");
                    std::filesystem::copy_file(compressed, gzipFiles.back());
                }
            }
        }
        ++index;
    }
    // The manifest goes in through standard input. The script splits each line at whitespace, so
    // the scratch paths must not contain any.
    const auto python = runProcess({python3(), "-c",
                                    "import sys, zlib\n"
                                    "for line in sys.stdin:\n"
                                    "    bits, original, compressed = line.split()\n"
                                    "    d = zlib.decompressobj(int(bits))\n"
                                    "    out = d.decompress(open(compressed, 'rb').read())\n"
                                    "    good = d.eof and not d.unused_data and out == open(original, 'rb').read()\n"
                                    "    print('ok' if good else 'BAD ' + compressed)\n"},
                                   manifest);
    ASSERT_EQ(python.exitCode, 0) << python.err;
    const auto lines = splitLines(python.out);
    // Ten levels times three framings give 30 lines per sample. Without this count a script that
    // stopped early could pass.
    EXPECT_EQ(lines.size(), samples.size() * 30);
    for (const auto& line : lines)
        EXPECT_EQ(line, "ok");

    if (programAvailable("gzip")) {
        std::vector<std::string> argv = {"gzip", "-t"};
        argv.insert(argv.end(), gzipFiles.begin(), gzipFiles.end());
        const auto gzip = runProcess(argv);
        EXPECT_EQ(gzip.exitCode, 0) << gzip.err;
    }
}

} // namespace
} // namespace pelorin
