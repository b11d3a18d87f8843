#include "pelorin/core/DeflateEncoder.h"
#include "pelorin/core/Zlib.h"

#include "pelorin/core/tests/ByteFiles.h"
#include "testsupport/Process.h"
#include "testsupport/ScratchFolder.h"
#include "testsupport/TestPaths.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace pelorin {
namespace {

using lirvo::testing::python3;
using lirvo::testing::runProcess;
using lirvo::testing::ScratchFolder;
using testfiles::Bytes;
using testfiles::randomBytes;
using testfiles::readPrefix;
using testfiles::writeFile;

constexpr std::uint64_t kNoLimit = ~std::uint64_t(0);

// A stem and numbers joined by "-": "in0-9-4-15".
std::string fileName(std::string name, std::initializer_list<int> numbers)
{
    bool first = true;
    for (const int n : numbers) {
        if (!first)
            name += '-';
        name += std::to_string(n);
        first = false;
    }
    return name;
}

Bytes textSample()
{
    Bytes text = readPrefix("/usr/share/common-licenses/GPL-3", 60'000);
    const std::string_view words[] = {"the ", "quick ", "brown ", "fox ", "jumps\n"};
    for (std::uint32_t i = 0; text.size() < 60'000; i = i * 1103515245u + 12345u)
        for (const char c : words[(i >> 16) % 5])
            text.push_back(std::uint8_t(c));
    return text;
}

// Pixels-like data: smooth ramps with a little noise, the kind filtered rows look like.
Bytes rampSample(std::size_t n)
{
    std::mt19937 engine(5);
    Bytes bytes(n);
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = std::uint8_t((i / 3) % 251 + (engine() % 4));
    return bytes;
}

// Builds deflate streams bit by bit: Huffman codes go most significant bit first, everything else
// least significant first.
class Bits {
public:
    Bits& put(std::uint32_t value, int count)
    {
        for (int i = 0; i < count; ++i)
            putBit((value >> i) & 1u);
        return *this;
    }
    Bits& code(std::uint32_t code, int length)
    {
        for (int i = length - 1; i >= 0; --i)
            putBit((code >> i) & 1u);
        return *this;
    }
    Bytes bytes() const { return bytes_; }

private:
    void putBit(std::uint32_t bit)
    {
        if (used_ % 8 == 0)
            bytes_.push_back(0);
        bytes_.back() = std::uint8_t(bytes_.back() | (bit << (used_ % 8)));
        ++used_;
    }
    Bytes bytes_;
    int used_ = 0;
};

Bytes zlibWrap(const Bytes& raw, const Bytes& content)
{
    Bytes out;
    out.reserve(raw.size() + 6);
    out.push_back(0x78);
    out.push_back(0x9C);
    out.insert(out.end(), raw.begin(), raw.end());
    const std::uint32_t a = adler32(content, 1);
    for (const int shift : {24, 16, 8, 0})
        out.push_back(std::uint8_t(a >> shift));
    return out;
}

TEST(ZlibChecksums, KnownValuesAndContinuation)
{
    const Bytes iend = {'I', 'E', 'N', 'D'};
    EXPECT_EQ(crc32(iend, 0), 0xAE426082u);
    const Bytes abc = {'a', 'b', 'c'};
    EXPECT_EQ(adler32(abc, 1), 0x024D0127u);

    const Bytes data = randomBytes(20'000, 3);
    const std::span<const std::uint8_t> all(data);
    for (const std::size_t cut : {std::size_t(0), std::size_t(1), std::size_t(5552), std::size_t(12'345)}) {
        EXPECT_EQ(crc32(all.subspan(cut), crc32(all.first(cut), 0)), crc32(all, 0)) << cut;
        EXPECT_EQ(adler32(all.subspan(cut), adler32(all.first(cut), 1)), adler32(all, 1)) << cut;
    }
}

TEST(ZlibCompress, ExactForms)
{
    EXPECT_EQ(zlibCompress({}, 6), (Bytes{0x78, 0x9C, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x01}));

    // Level 0 stores, in pieces of at most 65535 bytes.
    const Bytes data = randomBytes(70'000, 9);
    const Bytes stored = deflateRaw(data, 0);
    ASSERT_EQ(stored.size(), data.size() + 10);
    EXPECT_EQ(Bytes(stored.begin(), stored.begin() + 5), (Bytes{0x00, 0xFF, 0xFF, 0x00, 0x00}));
    EXPECT_EQ(stored[65'540], 0x01) << "the second piece is the final one";

    // Runs of zeros: one literal, then 258-byte matches at distance 1.
    const Bytes zeros(100'000, 0);
    const Bytes packed = deflateRaw(zeros, 6);
    EXPECT_LT(packed.size(), 700u); // 388 matches of 13 bits
    EXPECT_EQ(inflateRaw(packed, 0, kNoLimit), zeros);

    // Random bytes would grow under the fixed codes: stored instead.
    EXPECT_EQ(deflateRaw(data, 6), stored);
}

TEST(ZlibCompress, MatchLengthsAtTheTopOfTheRange)
{
    // 257 has no symbol of its own (284 with extra value 30); 258 is symbol 285 with no extra bits.
    for (const std::size_t run : {std::size_t(3), std::size_t(4), std::size_t(257), std::size_t(258), std::size_t(259), std::size_t(520)}) {
        Bytes data = {'x', 'y'};
        data.insert(data.end(), run, 'a');
        data.push_back('z');
        for (const int level : {1, 6, 9})
            EXPECT_EQ(inflateRaw(deflateRaw(data, level), 0, kNoLimit), data) << run << " at " << level;
    }
}

// The compressor's exact bytes: PNG files are meant to come out the same everywhere, so its choices are
// compared with the same algorithm written plainly in python (deflate_model.py), level by level.
TEST(ZlibCompress, SameBytesAsThePlainModel)
{
    struct Sample {
        const char* name;
        Bytes bytes;
        std::vector<int> levels;
    };
    const Bytes block = randomBytes(32'768, 21);
    Bytes windowEdge = block; // repeats at exactly the farthest reachable distance
    windowEdge.insert(windowEdge.end(), block.begin(), block.end());
    Bytes beyondWindow = randomBytes(32'769, 22); // and one byte too far back
    beyondWindow.insert(beyondWindow.end(), beyondWindow.begin(), beyondWindow.begin() + 2000);
    Bytes tail = Bytes(200, 'a');
    tail.insert(tail.end(), {'b', 'a', 'a'}); // a match may not start in the last two bytes
    const std::vector<Sample> samples = {
        {"text", textSample(), {1, 3, 4, 6, 8}},
        {"ramps", rampSample(120'000), {1, 4, 6}},
        {"zeros", Bytes(70'000, 0), {1, 6, 9}},
        {"window edge", windowEdge, {2, 6}},
        {"beyond the window", beyondWindow, {6}},
        {"tail", tail, {3, 6}},
        {"random: stored", randomBytes(3000, 4), {6}},
        {"one to four bytes", Bytes{'a', 'a', 'a', 'a'}, {6}},
        {"empty", {}, {0, 6}},
    };
    const ScratchFolder scratch;
    std::string manifest;
    struct Stream {
        std::filesystem::path model;
        std::string label;
        Bytes ours;
    };
    std::vector<Stream> streams;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto source = scratch.path() / fileName("in", {int(i)});
        writeFile(source, samples[i].bytes);
        for (const int level : samples[i].levels) {
            const auto model = scratch.path() / fileName("model", {int(i), level});
            manifest += source.string() + " " + std::to_string(level) + " " + model.string() + "\n";
            streams.push_back({model, std::string(samples[i].name) + " at level " + std::to_string(level),
                               deflateRaw(samples[i].bytes, level)});
        }
    }
    const auto run = runProcess({python3(), LIRVO_CORE_TEST_DIR "/deflate_model.py"}, manifest);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const Stream& s : streams)
        EXPECT_EQ(s.ours, readPrefix(s.model, std::filesystem::file_size(s.model))) << s.label;
}

// Our streams through our inflate, and python's reading of them.
TEST(ZlibCompress, RoundTripsAndPythonReadsThem)
{
    const std::vector<Bytes> samples = {textSample(), rampSample(150'000), randomBytes(3000, 4), Bytes(1, 7), Bytes(2, 7),
                                        Bytes(3, 7)};
    const ScratchFolder scratch;
    std::string manifest;
    int index = 0;
    for (const Bytes& sample : samples) {
        const auto original = scratch.path() / ("in" + std::to_string(index));
        writeFile(original, sample);
        for (int level = 0; level <= 9; ++level) {
            const Bytes stream = zlibCompress(sample, level);
            EXPECT_EQ(zlibDecompress(stream, sample.size(), sample.size()), sample) << index << " at " << level;
            const auto path = scratch.path() / fileName("z", {index, level});
            writeFile(path, stream);
            manifest += original.string() + " " + path.string() + "\n";
        }
        ++index;
    }
    const auto python = runProcess({python3(), "-c",
                                    "import sys, zlib\n"
                                    "for line in sys.stdin:\n"
                                    "    original, compressed = line.split()\n"
                                    "    d = zlib.decompressobj()\n"
                                    "    out = d.decompress(open(compressed, 'rb').read())\n"
                                    "    good = d.eof and not d.unused_data and out == open(original, 'rb').read()\n"
                                    "    print('ok' if good else 'BAD ' + compressed)\n"},
                                   manifest);
    ASSERT_EQ(python.exitCode, 0) << python.err;
    EXPECT_EQ(python.out, [&] {
        std::string all;
        for (std::size_t i = 0; i < samples.size() * 10; ++i)
            all += "ok\n";
        return all;
    }());
}

// Every level, strategy and window size of python's zlib, and the core's streaming encoder.
TEST(ZlibDecompress, StreamsOfOtherEncodersComeBackExact)
{
    const std::vector<Bytes> samples = {textSample(), rampSample(100'000), randomBytes(5000, 2)};
    const ScratchFolder scratch;
    std::string paths;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto path = scratch.path() / ("in" + std::to_string(i));
        writeFile(path, samples[i]);
        paths += path.string() + "\n";
    }
    const auto python = runProcess(
        {python3(), "-c",
         "import sys, zlib\n"
         "strategies = [zlib.Z_DEFAULT_STRATEGY, zlib.Z_FILTERED, zlib.Z_HUFFMAN_ONLY, zlib.Z_RLE, zlib.Z_FIXED]\n"
         "for n, p in enumerate(sys.stdin.read().split()):\n"
         "    d = open(p, 'rb').read()\n"
         "    for level in range(10):\n"
         "        for s in strategies:\n"
         "            for wbits in range(9, 16):\n"
         "                c = zlib.compressobj(level, zlib.DEFLATED, wbits, 8, s)\n"
         "                open(p + '-%d-%d-%d' % (level, s, wbits), 'wb').write(c.compress(d) + c.flush())\n"},
        paths);
    ASSERT_EQ(python.exitCode, 0) << python.err;
    for (std::size_t i = 0; i < samples.size(); ++i)
        for (int level = 0; level <= 9; ++level)
            for (int strategy = 0; strategy <= 4; ++strategy)
                for (int wbits = 9; wbits <= 15; ++wbits) {
                    const auto path = scratch.path() / fileName("in", {int(i), level, strategy, wbits});
                    const Bytes stream = readPrefix(path, std::filesystem::file_size(path));
                    ASSERT_FALSE(stream.empty()) << path;
                    EXPECT_EQ(zlibDecompress(stream, 0, kNoLimit), samples[i]) << path;
                    EXPECT_EQ(zlibDecompress(stream, samples[i].size(), samples[i].size()), samples[i]) << path;
                }

    for (const Bytes& sample : samples)
        for (const int level : {1, 6, 9})
            EXPECT_EQ(zlibDecompress(deflateToBytes(sample, level, DeflateFormat::zlib), 0, kNoLimit), sample) << level;
}

TEST(ZlibDecompress, HeaderChecks)
{
    const Bytes content = {'a', 'b', 'c'};
    const Bytes raw = deflateRaw(content, 6);
    struct Case {
        std::uint8_t cmf, flg;
        bool accepted;
        const char* what;
    };
    const Case cases[] = {
        {0x78, 0x9C, true, "the usual header"},
        {0x08, 0x1D, true, "a 256-byte window"},
        {0x88, 0x1C, false, "a 64 KiB window, more than deflate has"},
        {0xF8, 0x1F, false, "window field 15"},
        {0x78, 0x01, true, "fastest level flags"},
        {0x78, 0x9D, false, "fails the modulo-31 test"},
        {0x79, 0x56, false, "method 9"},
        {0x78, 0xBB, false, "preset dictionary"},
    };
    for (const Case& c : cases) {
        Bytes stream = zlibWrap(raw, content);
        stream[0] = c.cmf;
        stream[1] = c.flg;
        EXPECT_EQ(zlibDecompress(stream, 0, kNoLimit).has_value(), c.accepted) << c.what;
    }
    Bytes badTrailer = zlibWrap(raw, content);
    badTrailer.back() ^= 1;
    EXPECT_FALSE(zlibDecompress(badTrailer, 0, kNoLimit)) << "Adler-32 mismatch";
    EXPECT_FALSE(zlibDecompress(Bytes{0x78, 0x9C, 0x03, 0x00, 0x00}, 0, kNoLimit)) << "five bytes are too few";

    // The trailer is read where the deflate stream ends: what follows it is not examined, and a byte
    // between the two makes the checksum wrong.
    Bytes followed = zlibWrap(raw, content);
    followed.insert(followed.end(), {0x12, 0x34, 0x56, 0x78});
    EXPECT_EQ(zlibDecompress(followed, 0, kNoLimit), content);
    Bytes padded = raw;
    padded.push_back(0xAB);
    EXPECT_FALSE(zlibDecompress(zlibWrap(padded, content), 0, kNoLimit));
    // A wrong checksum after the stream, with the right one at the buffer's end.
    Bytes wrongThenRight = zlibWrap(raw, content);
    wrongThenRight[wrongThenRight.size() - 1] ^= 0xFF;
    const Bytes right = zlibWrap(raw, content);
    wrongThenRight.insert(wrongThenRight.end(), right.end() - 4, right.end());
    EXPECT_FALSE(zlibDecompress(wrongThenRight, 0, kNoLimit));
}

// Our verdict and zlib's agree on every stream: both accept (with the same bytes) or both refuse.
// Mutations reach the block headers, the code-length codes and the trailer; the hand-made streams hold
// the code sets that decoders most often disagree on.
TEST(ZlibDecompress, VerdictsMatchZlib)
{
    const auto zlibVerdict = [](const Bytes& stream) -> std::optional<Bytes> {
        z_stream z{};
        if (inflateInit(&z) != Z_OK)
            return std::nullopt;
        Bytes out(1 << 20);
        z.next_in = const_cast<Bytes::value_type*>(stream.data());
        z.avail_in = uInt(stream.size());
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        const int result = inflate(&z, Z_FINISH);
        out.resize(z.total_out);
        inflateEnd(&z);
        return result == Z_STREAM_END ? std::optional<Bytes>(out) : std::nullopt;
    };
    const Bytes text = textSample();
    const Bytes small(text.begin(), text.begin() + 3000);
    // Dynamic blocks: the header fields, then the code-length code and the lengths, least significant bit
    // first. Each declares HLIT, HDIST and HCLEN and sends `lengths` three bits each in the code order.
    const auto dynamic = [](int hlit, int hdist, std::initializer_list<std::uint32_t> codeLengthLengths) {
        Bits b;
        b.put(1, 1).put(2, 2).put(std::uint32_t(hlit - 257), 5).put(std::uint32_t(hdist - 1), 5);
        b.put(std::uint32_t(codeLengthLengths.size() - 4), 4);
        for (const std::uint32_t l : codeLengthLengths)
            b.put(l, 3);
        return b;
    };
    std::vector<Bytes> streams = {zlibCompress(small, 6), deflateToBytes(small, 9, DeflateFormat::zlib),
                                  deflateToBytes(rampSample(4000), 4, DeflateFormat::zlib), zlibCompress(small, 0)};
    for (const auto& [hlit, hdist] : {std::pair{287, 1}, std::pair{257, 31}, std::pair{257, 1}}) {
        // Code-length code: symbols 0 and 1 (order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1) of one bit,
        // then every length 1 (code 1), which leaves most literals at 1 bit: over-subscribed unless few.
        Bits b = dynamic(hlit, hdist, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
        for (int i = 0; i < hlit + hdist; ++i)
            b.code(i == 256 || i == hlit ? 1 : 0, 1);
        b.code(0, 1);
        streams.push_back(zlibWrap(b.bytes(), {}));
    }
    {
        // Code-length code with a single 1-bit code: incomplete, which zlib refuses for this code alone.
        Bits b = dynamic(257, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
        streams.push_back(zlibWrap(b.bytes(), {}));
    }
    std::mt19937 engine(93);
    const std::size_t originals = streams.size();
    for (int round = 0; round < 4000; ++round) {
        Bytes stream = streams[std::size_t(round) % originals];
        const int flips = 1 + int(engine() % 3);
        for (int f = 0; f < flips; ++f) {
            // Mostly near the start, where the block header and its tables are.
            const std::size_t at = engine() % 2 == 0 ? engine() % std::min<std::size_t>(stream.size(), 40) : engine() % stream.size();
            stream[at] ^= std::uint8_t(1u << (engine() % 8));
        }
        streams.push_back(std::move(stream));
    }
    int accepted = 0;
    for (std::size_t i = 0; i < streams.size(); ++i) {
        const auto ours = zlibDecompress(streams[i], 0, 1 << 20);
        ASSERT_EQ(ours, zlibVerdict(streams[i])) << i;
        accepted += ours.has_value();
    }
    // The mutations must leave enough streams whole for the comparison to mean something.
    EXPECT_GT(accepted, int(originals));
}

TEST(ZlibDecompress, SizeLimits)
{
    const Bytes zeros(100'000, 0);
    const Bytes stream = zlibCompress(zeros, 6);
    EXPECT_EQ(zlibDecompress(stream, zeros.size(), zeros.size()), zeros);
    EXPECT_EQ(zlibDecompress(stream, 0, zeros.size() + 1), zeros) << "fewer bytes than the maximum is fine";
    EXPECT_FALSE(zlibDecompress(stream, zeros.size(), zeros.size() - 1)) << "one past the maximum fails";
    EXPECT_FALSE(zlibDecompress(stream, 0, 1000));
    const Bytes text = textSample();
    EXPECT_FALSE(zlibDecompress(zlibCompress(text, 0), 0, text.size() - 1)) << "a stored block past the maximum";

    // A huge expected size is not reserved up front: only what the input could produce.
    EXPECT_EQ(zlibDecompress(zlibCompress(text, 6), std::uint64_t(1) << 50, std::uint64_t(1) << 50), text);
}

Bytes dynamicBlockWithOneDistanceCode()
{
    // Literal/length lengths: 'a' 2, end 2, length symbol 257 (a 3-byte match) 1; one distance code
    // (distance 1) of length 1. The code-length code gives 0, 1, 2 and 18 two bits each.
    Bits b;
    b.put(1, 1).put(2, 2).put(1, 5).put(0, 5).put(14, 4);
    const int clen[19] = {0, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0}; // in the transmitted order
    for (int i = 0; i < 18; ++i)
        b.put(std::uint32_t(clen[i]), 3);
    // Code-length symbols: 0 = 00, 1 = 01, 2 = 10, 18 = 11.
    b.code(3, 2).put(97 - 11, 7);  // 97 zeros
    b.code(2, 2);                  // 'a': 2
    b.code(3, 2).put(138 - 11, 7); // 158 zeros: 138 ...
    b.code(3, 2).put(20 - 11, 7);  // ... and 20
    b.code(2, 2);                  // end of block: 2
    b.code(1, 2);                  // 257: 1
    b.code(1, 2);                  // distance 0: 1
    // Codes: 257 = 0, 'a' = 10, end = 11; distance 0 = 0.
    b.code(2, 2);           // 'a'
    b.code(0, 1).code(0, 1); // match of 3 at distance 1
    b.code(3, 2);           // end
    return b.bytes();
}

// Raw deflate fixtures, each with what must come of it.
TEST(ZlibDecompress, RawBlockFixtures)
{
    const Bytes fixedABC = deflateRaw(Bytes{'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c'}, 6);
    Bytes cutShort = fixedABC;
    cutShort.pop_back();

    Bits sixteenFirst; // code-length code {0: 0, 16: 1}, then the first length symbol is 16
    sixteenFirst.put(1, 1).put(2, 2).put(0, 5).put(0, 5).put(0, 4).put(1, 3).put(0, 3).put(0, 3).put(1, 3).code(1, 1);

    Bits type3;
    type3.put(1, 1).put(3, 2);

    Bits badNlen;
    badNlen.put(1, 1).put(0, 2).put(0, 5).put(2, 16).put(0xFFFC, 16).put('h', 8).put('i', 8);
    Bits storedHi;
    storedHi.put(0, 1).put(0, 2).put(0, 5).put(2, 16).put(0xFFFD, 16).put('h', 8).put('i', 8).put(1, 1).put(0, 2).put(0, 5).put(0, 16).put(0xFFFF, 16);
    Bits storedCut;
    storedCut.put(1, 1).put(0, 2).put(0, 5).put(3, 16).put(0xFFFC, 16).put('h', 8).put('i', 8);

    Bits tooFarBack; // fixed: literal 'a', then a match of 3 at distance 2
    tooFarBack.put(1, 1).put(1, 2).code(0x30 + 'a', 8).code(1, 7).code(1, 5).code(0, 7);

    Bits badDistanceSymbol; // fixed: 'a', a match of 3 with distance symbol 30
    badDistanceSymbol.put(1, 1).put(1, 2).code(0x30 + 'a', 8).code(1, 7).code(30, 5).code(0, 7);

    Bits symbol286; // fixed literal/length symbol 286 (8 bits 0xC6)
    symbol286.put(1, 1).put(1, 2).code(0x30 + 'a', 8).code(0xC6, 8).code(0, 7);

    Bits notFinal; // a fixed block without BFINAL and nothing after it
    notFinal.put(0, 1).put(1, 2).code(0x30 + 'a', 8).code(0, 7);

    struct Case {
        const char* what;
        Bytes raw;
        std::optional<Bytes> expected;
    };
    const Case cases[] = {
        {"fixed block", fixedABC, Bytes{'a', 'b', 'c', 'a', 'b', 'c', 'a', 'b', 'c'}},
        {"final block cut short (its zero bits read past the end)", cutShort, std::nullopt},
        {"empty input", Bytes{}, std::nullopt},
        {"dynamic block whose first length symbol is 16", sixteenFirst.bytes(), std::nullopt},
        {"dynamic block with a single distance code", dynamicBlockWithOneDistanceCode(), Bytes{'a', 'a', 'a', 'a'}},
        {"block type 3", type3.bytes(), std::nullopt},
        {"stored block whose NLEN is wrong", badNlen.bytes(), std::nullopt},
        {"two stored blocks", storedHi.bytes(), Bytes{'h', 'i'}},
        {"stored block longer than its input", storedCut.bytes(), std::nullopt},
        {"distance past the start of the output", tooFarBack.bytes(), std::nullopt},
        {"distance symbol 30", badDistanceSymbol.bytes(), std::nullopt},
        {"literal/length symbol 286", symbol286.bytes(), std::nullopt},
        {"no final block", notFinal.bytes(), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(inflateRaw(c.raw, 0, kNoLimit), c.expected) << c.what;
}

// Cut and mutated streams never crash and never give more than the maximum.
TEST(ZlibDecompress, TruncationsAndMutationsAreSafe)
{
    const Bytes text = textSample();
    const std::vector<Bytes> streams = {zlibCompress(text, 6), deflateToBytes(text, 9, DeflateFormat::zlib),
                                        zlibCompress(rampSample(5000), 1), zlibCompress(text, 0)};
    for (const Bytes& stream : streams)
        for (std::size_t cut = 0; cut < stream.size(); cut += 1 + cut / 50)
            EXPECT_FALSE(zlibDecompress(std::span(stream).first(cut), 0, kNoLimit)) << cut;

    std::mt19937 engine(1234);
    for (int round = 0; round < 3000; ++round) {
        Bytes stream = streams[std::size_t(round) % streams.size()];
        const int flips = 1 + int(engine() % 4);
        for (int f = 0; f < flips; ++f)
            stream[engine() % stream.size()] ^= std::uint8_t(1u << (engine() % 8));
        const std::uint64_t limit = 1 + engine() % 100'000;
        const auto raw = inflateRaw(std::span(stream).subspan(2), 0, limit);
        if (raw) {
            EXPECT_LE(raw->size(), limit);
        }
        (void)zlibDecompress(stream, 0, limit);
    }
}

} // namespace
} // namespace pelorin
