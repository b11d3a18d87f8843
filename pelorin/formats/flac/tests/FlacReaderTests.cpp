/*
 * Encodes a known stereo signal in memory and checks that the reader gives the same samples back
 * for ranges read in different orders and from patched, cut or damaged copies. testStream builds
 * the shared stream once; tests copy its bytes, change the copy, open it and compare
 * readInterleaved with expected or, where audio is damaged, with a pass from frame zero. Patches
 * rely on the STREAMINFO body starting at byte 8, after the 4-byte marker and 4-byte block header.
 */
#include "pelorin/formats/flac/FlacReader.h"
#include "pelorin/formats/flac/FlacWriter.h"

#include "pelorin/formats/tests/FormatTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <random>

using namespace pelorin;
using namespace pelorin::testfiles;

namespace {

// At 4096 samples a block this gives seven full frames (28672 samples) and a last one of 1328, so
// tests meet a short final frame too.
constexpr std::int64_t testFrames = 30000;

// A level-5 stereo stream of a tone and noise, and its left-justified samples, interleaved.
struct Stream {
    std::vector<std::uint8_t> bytes;
    std::vector<std::int32_t> samples;
};

// A level-5 stereo stream of `frames` samples of a tone and noise.
Stream makeStream(std::int64_t frames)
{
    Stream s;
    auto out = std::make_shared<std::vector<std::uint8_t>>();
    AudioWriterOptions o;
    o.numChannels = 2;
    o.bitsPerSample = 16;
    o.sampleRate = 44100;
    FlacWriter writer(std::make_unique<MemoryOutput>(out), o);
    std::mt19937 random(1);
    std::vector<std::int32_t> left(static_cast<std::size_t>(frames)), right(static_cast<std::size_t>(frames));
    for (std::size_t i = 0; i < left.size(); ++i) {
        // Times 65536 puts a 16-bit value in the top half of the 32-bit sample, the layout readInt
        // is compared in. The largest left value, 20199, becomes 1323761664 and still fits.
        left[i] = std::int32_t(std::lround(std::sin(double(i) * 0.02) * 20000) + std::int32_t(random() % 200)) * 65536;
        right[i] = std::int32_t(std::lround(std::sin(double(i) * 0.03) * 15000)) * 65536;
        s.samples.push_back(left[i]);
        s.samples.push_back(right[i]);
    }
    const std::int32_t* channels[] = {left.data(), right.data()};
    writer.writeInt(channels, frames);
    writer.finish();
    s.bytes = *out;
    return s;
}

// Encoded on the first call and then shared, so it is handed out const: a test that patches bytes
// must work on its own copy.
const Stream& testStream()
{
    static const Stream stream = makeStream(testFrames);
    return stream;
}

// A refused stream becomes a null pointer, which a test can assert on or, for damaged input,
// accept as an outcome.
std::unique_ptr<FlacReader> open(std::vector<std::uint8_t> bytes, bool lengthKnown = true)
{
    auto result = openFlacReader(inputOf(std::move(bytes), lengthKnown));
    return result.ok() ? result.take() : nullptr;
}

// Only the frames readInt reports are interleaved, so a short read gives a short result. Both
// buffers are sized by count beforehand, so callers must cap a count taken from a header's claim.
std::vector<std::int32_t> readInterleaved(AudioFormatReader& reader, std::int64_t start, std::int64_t count, std::int64_t* got = nullptr)
{
    std::vector<std::int32_t> left(static_cast<std::size_t>(count)), right(static_cast<std::size_t>(count));
    std::int32_t* channels[] = {left.data(), right.data()};
    const std::int64_t n = reader.readInt(channels, start, count);
    if (got != nullptr)
        *got = n;
    std::vector<std::int32_t> out;
    for (std::int64_t i = 0; i < n; ++i) {
        out.push_back(left[std::size_t(i)]);
        out.push_back(right[std::size_t(i)]);
    }
    return out;
}

// Two samples per frame, so frame numbers are doubled: expected(12345, 5000) copies samples 24690
// up to 34690. The range must lie within testFrames, as nothing is clamped here.
std::vector<std::int32_t> expected(std::int64_t start, std::int64_t count)
{
    const auto& s = testStream().samples;
    return {s.begin() + start * 2, s.begin() + (start + count) * 2};
}

TEST(FlacReader, DescribesTheStream)
{
    auto reader = open(testStream().bytes);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->formatName, "FLAC");
    EXPECT_EQ(reader->lengthInFrames, testFrames);
    EXPECT_EQ(reader->numChannels, 2);
    EXPECT_EQ(reader->bitsPerSample, 16);
    EXPECT_TRUE(reader->lossless);
    EXPECT_GT(reader->bitRate, 0u);
    EXPECT_EQ(readInterleaved(*reader, 0, testFrames), expected(0, testFrames));
}

// Starts run 29000, 25999 and so on down to 1991, so each new range begins before the last one,
// and the repeat has to go back over what was just read.
TEST(FlacReader, ReversedAndRepeatedRangesEqualTheSequentialPass)
{
    for (const bool lengthKnown : {true, false}) {
        auto reader = open(testStream().bytes, lengthKnown);
        ASSERT_NE(reader, nullptr);
        for (std::int64_t start = testFrames - 1000; start >= 0; start -= 3001) {
            EXPECT_EQ(readInterleaved(*reader, start, 1000), expected(start, 1000)) << start;
            EXPECT_EQ(readInterleaved(*reader, start, 1000), expected(start, 1000)) << start;
        }
    }
}

// In STREAMINFO a total of zero means unknown, so the length has to come from the frames
// themselves.
TEST(FlacReader, AZeroTotalIsCountedAtOpening)
{
    auto bytes = testStream().bytes;
    // The 36-bit total takes the low four bits of body byte 13 and all of bytes 14 to 17. The high
    // four bits belong to the sample depth and must survive.
    bytes[8 + 13] &= 0xF0;
    std::fill(bytes.begin() + 8 + 14, bytes.begin() + 8 + 18, 0);
    auto reader = open(bytes);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->lengthInFrames, testFrames);
    EXPECT_EQ(readInterleaved(*reader, 12345, 5000), expected(12345, 5000));
}

// The total counts for nothing without frames behind it: the header alone gives length 0 though it
// says 30000, and the full file gives 30000 though it claims 2^36 - 1.
TEST(FlacReader, ATotalTheFileCannotHoldIsCounted)
{
    const auto& whole = testStream().bytes;
    MemoryInput input(whole);
    const auto header = parseFlacStream(input);
    ASSERT_TRUE(header.ok());
    const auto firstFrame = std::ptrdiff_t(header.value().firstFramePosition);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::int64_t length;
    };
    auto claimEverything = [](std::vector<std::uint8_t> b) {
        b[8 + 13] |= 0x0F;
        std::fill(b.begin() + 8 + 14, b.begin() + 8 + 18, 0xFF);
        return b;
    };
    const Case cases[] = {
        {"the header alone, claiming 2^36 - 1 samples", claimEverything({whole.begin(), whole.begin() + firstFrame}), 0},
        {"the header alone, as written", {whole.begin(), whole.begin() + firstFrame}, 0},
        {"every frame, claiming 2^36 - 1 samples", claimEverything(whole), testFrames},
        {"every frame, as written", whole, testFrames},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto reader = open(c.bytes);
        ASSERT_NE(reader, nullptr);
        EXPECT_EQ(reader->lengthInFrames, c.length);
        std::int64_t got = 0;
        readInterleaved(*reader, 0, 100, &got);
        EXPECT_EQ(got, std::min<std::int64_t>(c.length, 100));
    }
}

TEST(FlacReader, ATruncatedLastFrameEndsTheStream)
{
    auto bytes = testStream().bytes;
    // Cuts into the eighth frame, which holds the last 1328 samples. A frame without its end
    // yields nothing, so 7 * 4096 = 28672 samples remain.
    bytes.resize(bytes.size() - 100);
    auto reader = open(bytes);
    ASSERT_NE(reader, nullptr);
    std::int64_t got = 0;
    const auto samples = readInterleaved(*reader, 0, testFrames, &got);
    EXPECT_EQ(got, 7 * 4096);
    EXPECT_EQ(samples, expected(0, 7 * 4096));
}

// Fixed blocking codes a frame number, which gives a position only when the block size is
// constant. The second range lies before the first, so going back is tested as well.
TEST(FlacReader, UnequalBlockSizesWithFixedBlockingDecodeForward)
{
    auto bytes = testStream().bytes;
    bytes[8] = 0x03; // minimum block size 1,000: frame numbers no longer give positions
    bytes[9] = 0xE8;
    auto reader = open(bytes);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(readInterleaved(*reader, 20000, 3000), expected(20000, 3000));
    EXPECT_EQ(readInterleaved(*reader, 100, 3000), expected(100, 3000));
}

// Counts what the reader asks of its stream, to show its memory stays bounded.
class RecordingInput final : public InputStream {
public:
    RecordingInput(std::vector<std::uint8_t> bytes, bool lengthKnown) : inner_(std::move(bytes), lengthKnown) {}
    std::int64_t read(void* d, std::int64_t n) override
    {
        largestRead = std::max(largestRead, n);
        return inner_.read(d, n);
    }
    bool setPosition(std::int64_t p) override
    {
        lowestPosition = std::min(lowestPosition, p);
        return inner_.setPosition(p);
    }
    std::int64_t getPosition() override { return inner_.getPosition(); }
    std::int64_t getLength() override { return inner_.getLength(); }
    std::int64_t largestRead = 0;
    // Only explicit seeks count, not where sequential reads get to. Starting at the maximum lets
    // the first seek set the mark.
    std::int64_t lowestPosition = INT64_MAX;

private:
    MemoryInput inner_;
};

// Disturbs the reader's state between two reads of one range. The first read is capped at 35000
// frames because a patched header may claim far more, and the maximum with 1 avoids a remainder by
// zero on an empty stream.
void readEverywhere(AudioFormatReader& reader, std::uint32_t seed)
{
    std::mt19937_64 random(seed);
    readInterleaved(reader, 0, std::min<std::int64_t>(reader.lengthInFrames, testFrames + 5000));
    for (int i = 0; i < 5; ++i) {
        const auto start = std::int64_t(random() % std::uint64_t(std::max<std::int64_t>(reader.lengthInFrames, 1)));
        readInterleaved(reader, start, 3000);
    }
}

// The process's peak resident memory from the VmHWM line. stoll skips the blanks before the number
// and stops at the unit after it. Without such a file or line the result is -1.
std::int64_t peakMemoryKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoll(line.substr(6));
    return -1;
}

TEST(FlacReaderHostile, StreamInfoClaimsDoNotCostMemoryOrTime)
{
    struct Claim {
        const char* name;
        std::function<void(std::uint8_t*)> patch;
    };
    const Claim claims[] = {
        {"16 MiB frames", [](std::uint8_t* b) { b[7] = b[8] = b[9] = 0xFF; }},
        {"2^36 - 1 samples", [](std::uint8_t* b) { b[13] |= 0x0F; b[14] = b[15] = b[16] = b[17] = 0xFF; }},
        {"65,535-sample blocks", [](std::uint8_t* b) { b[0] = b[1] = b[2] = b[3] = 0xFF; b[7] = b[8] = b[9] = 0; }},
        // A legal header whose average bit rate does not fit in 32 bits.
        {"one sample at 655,350 Hz", [](std::uint8_t* b) {
             // The 20-bit rate becomes 0x9FFF6, which is 655350. Its last four bits share byte 12
             // with the channel count and the top depth bit, so that low half is kept.
             b[10] = 0x9F; b[11] = 0xFF; b[12] = std::uint8_t(0x60 | (b[12] & 0x0F));
             b[13] &= 0xF0; b[14] = b[15] = b[16] = 0; b[17] = 1; }},
    };
    for (const auto& claim : claims)
        for (const bool lengthKnown : {true, false}) {
            SCOPED_TRACE(claim.name);
            auto bytes = testStream().bytes;
            claim.patch(bytes.data() + 8);
            auto input = std::make_unique<RecordingInput>(bytes, lengthKnown);
            // The raw pointer stays good after the move only while the reader that took over the
            // stream lives.
            RecordingInput* recorder = input.get();
            auto result = openFlacReader(std::move(input));
            ASSERT_TRUE(result.ok());
            auto& reader = *result.value();
            readEverywhere(reader, 1);
            readInterleaved(reader, std::int64_t(1) << 35, 4096);
            // The buffer is the largest read: at most the file, or the largest frame FLAC can code.
            EXPECT_LE(recorder->largestRead, lengthKnown ? std::int64_t(262144) : std::int64_t(2400000));
        }
    std::printf("peak resident memory: %lld KiB\n", static_cast<long long>(peakMemoryKiB()));
}

// For each cut, either the open fails or the samples read are a true prefix of the signal.
TEST(FlacReaderHostile, CutsAtEveryFrameAndInsideEveryHeader)
{
    const auto& whole = testStream().bytes;
    MemoryInput input(whole);
    const auto header = parseFlacStream(input);
    ASSERT_TRUE(header.ok());
    std::vector<std::size_t> cuts;
    for (std::size_t i = 0; i < std::size_t(header.value().firstFramePosition) + 2; ++i)
        cuts.push_back(i);
    FlacFrameDecoder decoder(header.value().streamInfo);
    // The step uses the length of the frame just decoded, so decodeFrame in the body must run
    // before the increment reads it.
    for (std::size_t at = std::size_t(header.value().firstFramePosition); at < whole.size(); at += decoder.header().frameLength) {
        ASSERT_NE(decoder.decodeFrame(whole.data() + at, whole.size() - at), FlacFrameDecoder::invalid);
        for (std::size_t i = 0; i < 18; ++i)
            cuts.push_back(at + i);
    }
    for (const std::size_t cut : cuts) {
        std::vector<std::uint8_t> bytes(whole.begin(), whole.begin() + std::ptrdiff_t(std::min(cut, whole.size())));
        auto reader = open(bytes);
        if (reader == nullptr)
            continue;
        std::int64_t got = 0;
        const auto samples = readInterleaved(*reader, 0, testFrames, &got);
        // This has to stop the test: with got above testFrames, expected would run past the end of
        // its vector.
        ASSERT_LE(got, testFrames) << cut;
        EXPECT_EQ(samples, expected(0, got)) << cut;
    }
}

// Where each frame of a stream starts, and the end of the stream.
std::vector<std::size_t> frameBounds(const std::vector<std::uint8_t>& whole = testStream().bytes)
{
    MemoryInput input(whole);
    const auto header = parseFlacStream(input);
    std::vector<std::size_t> bounds;
    FlacFrameDecoder decoder(header.value().streamInfo);
    // Eight frames give nine bounds, so the last byte of frame f, part of its CRC-16, is at
    // bounds[f + 1] - 1. A frame that does not decode ends the walk.
    for (std::size_t at = std::size_t(header.value().firstFramePosition); at < whole.size(); at += decoder.header().frameLength) {
        bounds.push_back(at);
        if (decoder.decodeFrame(whole.data() + at, whole.size() - at) != FlacFrameDecoder::decoded)
            break;
    }
    bounds.push_back(whole.size());
    return bounds;
}

// The samples a pass from the first frame gives from `start` on, at most `count` of them.
std::vector<std::int32_t> passSlice(const std::vector<std::int32_t>& pass, std::int64_t start, std::int64_t count)
{
    // Both ends are clamped, so a range past the pass comes out shorter or empty. If the pass has
    // 28672 frames, 3000 from 26000 become samples 52000 to 57344, or 2672 frames.
    const auto from = std::min(pass.size(), std::size_t(start) * 2);
    const auto to = std::min(pass.size(), std::size_t(start + count) * 2);
    return {pass.begin() + std::ptrdiff_t(from), pass.begin() + std::ptrdiff_t(to)};
}

// Damaged frames in a row: a damaged frame right after a good one reads as silence in its place, one found by
// searching is stepped over. A seek lands by sync code alone, so whatever it lands on must read as that pass
// reads it, or a range reads differently after reads elsewhere.
TEST(FlacReaderHostile, ARangeReadsAsThePassFromTheFirstFrameReadsIt)
{
    const auto bounds = frameBounds();
    const std::size_t frames = bounds.size() - 1;
    ASSERT_EQ(frames, std::size_t((testFrames + 4095) / 4096));
    struct Case {
        const char* name;
        std::size_t firstDamaged;
        std::size_t lastDamaged;
    };
    const Case cases[] = {
        {"one frame among good ones", 4, 4},
        {"two in a row", 4, 5},
        {"every frame from the third on", 2, frames - 1},
        {"every frame", 0, frames - 1},
    };
    for (const Case& c : cases) {
        auto bytes = testStream().bytes;
        // A spoilt CRC-16: the frame parses and ends where it should, but its samples are not believed.
        for (std::size_t f = c.firstDamaged; f <= c.lastDamaged; ++f)
            bytes[bounds[f + 1] - 1] ^= 0x5A;
        auto passReader = open(bytes);
        ASSERT_NE(passReader, nullptr) << c.name;
        const auto pass = readInterleaved(*passReader, 0, testFrames);
        auto reader = open(bytes);
        // Frame 4 holds samples 16384 to 20479, so 17000 and 18500 start inside it and 21000 in
        // the frame after. From 29500 at most 500 frames are left.
        for (const std::int64_t start : {100, 9000, 17000, 18500, 21000, 26000, 29500}) {
            EXPECT_EQ(readInterleaved(*open(bytes), start, 3000), passSlice(pass, start, 3000)) << c.name << " from " << start;
            readEverywhere(*reader, std::uint32_t(start));
            EXPECT_EQ(readInterleaved(*reader, start, 3000), passSlice(pass, start, 3000)) << c.name << " from " << start << " after other reads";
        }
    }
}

// A long stream with one damaged frame in its middle: a seek that lands on it steps back to the good frame
// before it, which reads on as the pass from the first frame does, instead of decoding the whole first half.
TEST(FlacReaderHostile, ASeekOntoADamagedFrameStepsBackInsteadOfDecodingFromTheStart)
{
    constexpr std::int64_t frames = 600000;
    static const Stream stream = makeStream(frames);
    auto bytes = stream.bytes;
    const auto bounds = frameBounds(bytes);
    ASSERT_GT(bytes.size(), std::size_t(2 * 262144)) << "longer than the reader's window";
    // With 4096-sample blocks there are 147 frames, so this is frame 73, starting at sample
    // 299008. The three offsets begin a read at its first, a middle and its last sample, and the
    // read may not seek below frame 53.
    const std::size_t damaged = (bounds.size() - 1) / 2;
    bytes[bounds[damaged + 1] - 1] ^= 0x5A;
    const auto pass = readInterleaved(*open(bytes), 0, frames);
    for (const std::int64_t into : {0, 2000, 4095}) {
        const std::int64_t start = std::int64_t(damaged) * 4096 + into;
        auto input = std::make_unique<RecordingInput>(bytes, true);
        RecordingInput* recorder = input.get();
        auto reader = openFlacReader(std::move(input)).take();
        // Opening reads the front of the file, so the mark is reset to leave only the seeks made
        // by the read below.
        recorder->lowestPosition = INT64_MAX;
        EXPECT_EQ(readInterleaved(*reader, start, 6000), passSlice(pass, start, 6000)) << into;
        EXPECT_GE(recorder->lowestPosition, std::int64_t(bounds[damaged - 20])) << into;
    }
}

// The STREAMINFO fields as (first bit, width) from the start of its body, for changing two at once:
// one implausible field is often caught alone, while a pair can agree on something the file cannot hold.
struct StreamInfoField {
    int bit;
    int width;
};
// Minimum and maximum block size, minimum and maximum frame size, sample rate, channels less one,
// depth less one and total samples: 144 bits, up to the MD5 sum.
constexpr StreamInfoField streamInfoFields[] = {
    {0, 16}, {16, 16}, {32, 24}, {56, 24}, {80, 20}, {100, 3}, {103, 5}, {108, 36},
};

// Writes the value most significant bit first and leaves neighbouring fields alone. For {100, 3}
// and 5, the bits are masks 0x08, 0x04 and 0x02 of byte 12: the outer two are set, the middle one
// cleared.
void setField(std::uint8_t* body, StreamInfoField f, std::uint64_t value)
{
    for (int i = 0; i < f.width; ++i) {
        const int bit = f.bit + i;
        const auto mask = std::uint8_t(0x80 >> (bit % 8));
        const bool on = (value >> (f.width - 1 - i)) & 1;
        body[bit / 8] = std::uint8_t(on ? body[bit / 8] | mask : body[bit / 8] & ~mask);
    }
}

TEST(FlacReaderHostile, MutatedBytesNeverCrashOrHang)
{
    // The fixed seed makes a failing round repeatable. Only the mutations draw from this
    // generator, so whether a file opens does not change later rounds.
    std::mt19937 random(2026);
    const auto& whole = testStream().bytes;
    for (int round = 0; round < 400; ++round) {
        auto bytes = whole;
        if (round % 4 == 3) {
            const auto first = streamInfoFields[random() % std::size(streamInfoFields)];
            const auto second = streamInfoFields[random() % std::size(streamInfoFields)];
            // Extremes and small values are where arithmetic on them goes wrong.
            const auto pick = [&random](StreamInfoField f) {
                const std::uint64_t top = (std::uint64_t(1) << f.width) - 1;
                switch (random() % 3) {
                case 0: return top;
                case 1: return std::uint64_t(random() % 3);
                default: return std::uint64_t(random()) & top;
                }
            };
            setField(bytes.data() + 8, first, pick(first));
            setField(bytes.data() + 8, second, pick(second));
        } else {
            const int changes = 1 + int(random() % 12);
            for (int i = 0; i < changes; ++i) {
                // Mostly in the metadata and frame headers, where a change matters most.
                const std::size_t at = random() % 3 == 0 ? random() % std::min<std::size_t>(bytes.size(), 120) : random() % bytes.size();
                bytes[at] = std::uint8_t(random());
            }
        }
        if (auto reader = open(bytes, round % 2 == 0)) {
            // Whatever a damaged file yields, the same range reads the same again after reads elsewhere.
            const std::int64_t span = std::min<std::int64_t>(reader->lengthInFrames, 8192);
            std::int64_t got = 0;
            const auto first = readInterleaved(*reader, 0, span, &got);
            readEverywhere(*reader, std::uint32_t(round));
            std::int64_t again = 0;
            const auto second = readInterleaved(*reader, 0, span, &again);
            EXPECT_EQ(again, got) << round;
            EXPECT_TRUE(second == first) << round;
            // And a range anywhere, read after all that, as the pass from the start reads it.
            const std::int64_t reach = std::min<std::int64_t>(reader->lengthInFrames, testFrames + 5000);
            const auto pass = readInterleaved(*open(bytes, round % 2 == 0), 0, reach);
            const auto start = std::int64_t(std::mt19937(std::uint32_t(round))() % std::uint64_t(std::max<std::int64_t>(reach, 1)));
            EXPECT_TRUE(readInterleaved(*reader, start, 4096) == passSlice(pass, start, 4096)) << round << " from " << start;
        }
    }
}

} // namespace

#include "pelorin/formats/flac/FlacFormat.h"

namespace {

TEST(FlacFormat, RecognisesAndOpens)
{
    const FlacFormat format;
    const auto& stream = testStream().bytes;
    // An ID3v2 header with size 5 and the footer flag 0x10 means 10 + 5 + 10 = 25 bytes, hence the
    // 15 added. The marker takes bytes 25 to 28, so 29 bytes are enough to recognise it and 28 are
    // not.
    std::vector<std::uint8_t> tagged = {'I', 'D', '3', 4, 0, 0x10, 0, 0, 0, 5};
    tagged.resize(tagged.size() + 15);
    tagged.insert(tagged.end(), stream.begin(), stream.end());
    EXPECT_TRUE(format.canUnderstand(stream.data(), 4));
    EXPECT_TRUE(format.canUnderstand(tagged.data(), 29));
    EXPECT_FALSE(format.canUnderstand(tagged.data(), 28));
    EXPECT_FALSE(format.canUnderstand(reinterpret_cast<const std::uint8_t*>("RIFF"), 4));
    EXPECT_TRUE(format.matchesExtension(".FLA"));
    EXPECT_EQ(format.qualityOptions().size(), 9u);
    EXPECT_EQ(format.defaultQualityIndex(), 5);

    auto opened = format.openReader(inputOf(tagged));
    ASSERT_TRUE(opened.ok()) << opened.error();
    EXPECT_EQ(opened.value()->lengthInFrames, testFrames);
    EXPECT_EQ(format.openReader(nullptr).error(), "FLAC: no stream");
    EXPECT_EQ(format.openReader(inputOf(bytesOf("fLaC"))).error(), "FLAC: truncated metadata");
}

} // namespace
