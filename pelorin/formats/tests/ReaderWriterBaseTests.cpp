// The base conversions and the bounded read of readers, and the once-only finish of writers.

#include "pelorin/core/Result.h"
#include "pelorin/formats/AudioFormatReader.h"
#include "pelorin/formats/AudioFormatWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Delivers frame f of channel c as the integer (f + 1) × 2^16 × (c + 1), for `length` frames.
class CountingReader : public pelorin::AudioFormatReader {
public:
    // The base class's public fields are set directly, as a format's reader would do after parsing
    // a header; the reads below depend on numChannels and lengthInFrames.
    CountingReader(int channels, std::int64_t frames)
    {
        numChannels = channels;
        lengthInFrames = frames;
        bitsPerSample = 16;
    }
    std::int64_t readInt(std::int32_t* const* channels, std::int64_t start, std::int64_t count) override
    {
        // The inner min cuts a request that runs past the end, and the outer max keeps a start
        // beyond the end from giving a negative count: with 10,000 frames, a start of 8,000 and a
        // count of 6,000, n is 2,000.
        const std::int64_t n = std::max<std::int64_t>(0, std::min(count, lengthInFrames - start));
        for (int c = 0; c < numChannels; ++c)
            if (channels[c] != nullptr)
                for (std::int64_t i = 0; i < n; ++i)
                    channels[c][i] = std::int32_t((start + i + 1) * 65536 * (c + 1));
        return n;
    }
};

// Overrides neither readInt nor readFloat, so a call to one lands in the base class, whose two
// default conversions must not keep calling each other.
class NeitherReader : public pelorin::AudioFormatReader {
public:
    NeitherReader() { numChannels = 1; }
};

TEST(AudioFormatReader, ReadStaysWithinTheLengthAndFillsSilence)
{
    CountingReader reader(1, 10000);
    // The buffers start at 7, a value the reader does not deliver here, so a sample that was left
    // untouched cannot pass for silence.
    std::vector<float> a(6000, 7.0f), b(6000, 7.0f);
    float* channels[] = {a.data(), b.data()};

    EXPECT_EQ(reader.read(channels, 2, 0, 6000), 6000);
    EXPECT_FLOAT_EQ(a[4096], 4097 * 65536 / 2147483648.0f); // across the base's 4,096-frame chunks
    EXPECT_EQ(b[0], 0.0f) << "a channel the file lacks is silent";

    // Only frames 8,000 to 9,999 exist, so the last real sample is a[1999], which holds frame
    // 9,999 as 10,000 × 65,536; the other 4,000 samples must be cleared although the returned
    // count leaves them out.
    EXPECT_EQ(reader.read(channels, 2, 8000, 6000), 2000);
    EXPECT_FLOAT_EQ(a[1999], 10000 * 65536 / 2147483648.0f);
    EXPECT_EQ(a[2000], 0.0f);
    EXPECT_EQ(a[5999], 0.0f);

    // The previous read left audio and zeros behind; refilling with 7 makes the zeros below prove
    // that a read starting exactly at the end clears the buffer itself.
    std::fill(a.begin(), a.end(), 7.0f);
    EXPECT_EQ(reader.read(channels, 1, 10000, 6000), 0);
    EXPECT_EQ(a[0], 0.0f);
    EXPECT_EQ(a[5999], 0.0f);
}

TEST(AudioFormatReader, BaseConversionsGoBothWaysAndNeverRecurse)
{
    CountingReader reader(2, 100);
    std::vector<std::int32_t> right(5);
    // The null first pointer asks for the second channel alone, and frame 10 of it is 11 × 65,536
    // × 2.
    std::int32_t* channels[] = {nullptr, right.data()};
    EXPECT_EQ(reader.readInt(channels, 10, 5), 5);
    EXPECT_EQ(right[0], 11 * 65536 * 2);

    NeitherReader neither;
    std::vector<float> out(4, 7.0f);
    float* one[] = {out.data()};
    EXPECT_EQ(neither.readFloat(one, 0, 4), 0);
    EXPECT_EQ(neither.read(one, 1, 0, 4), 0);
    EXPECT_EQ(out[3], 0.0f);
}

// Records what reaches writeInt, and fails on demand.
class RecordingWriter : public pelorin::AudioFormatWriter {
public:
    explicit RecordingWriter(const pelorin::AudioWriterOptions& o) : AudioFormatWriter(o) {}
    bool writeInt(const std::int32_t* const* channels, std::int64_t count) override
    {
        if (failNext)
            return false;
        // Keeps channel 0 only, which is the whole signal for the mono options used here. A
        // failing call returns earlier and records nothing.
        written.insert(written.end(), channels[0], channels[0] + count);
        return true;
    }
    bool finalize() override
    {
        ++finalized;
        return finalizeResult;
    }
    std::vector<std::int32_t> written;
    // Stays in force until the test clears it; writeInt does not reset it.
    bool failNext = false;
    bool finalizeResult = true;
    int finalized = 0;
};

pelorin::AudioWriterOptions monoOptions(int bits)
{
    pelorin::AudioWriterOptions o;
    o.sampleRate = 48000;
    o.numChannels = 1;
    o.bitsPerSample = bits;
    return o;
}

TEST(AudioFormatWriter, WriteConvertsAtTheWriterDepthAndFinishesOnce)
{
    RecordingWriter writer(monoOptions(12));
    std::vector<float> block(5000, 0.5f);
    block[4999] = 1.0f;
    const float* channels[] = {block.data()};
    ASSERT_TRUE(writer.write(channels, 5000));
    EXPECT_EQ(writer.framesWritten, 5000);
    ASSERT_EQ(writer.written.size(), 5000u);
    // At 12 bits full scale is 2,048 steps, so 0.5 becomes 1,024, moved up by 32 - 12 = 20 bits.
    // The last sample, 1.0, would be 2,048 and is held at 2,047.
    EXPECT_EQ(writer.written[0], 1024 << 20);
    EXPECT_EQ(writer.written[4999], 2047 << 20);

    EXPECT_TRUE(writer.finish());
    // The second call repeats the first result without reaching finalize again, which the count of
    // 1 confirms.
    EXPECT_TRUE(writer.finish());
    EXPECT_EQ(writer.finalized, 1);
    EXPECT_FALSE(writer.write(channels, 1));
    EXPECT_FALSE(writer.failed) << "a refused write after finish is not a failure";
}

TEST(AudioFormatWriter, AFailureIsKeptAndReported)
{
    RecordingWriter writer(monoOptions(16));
    std::vector<float> block(10, 0.0f);
    const float* channels[] = {block.data()};
    writer.failNext = true;
    EXPECT_FALSE(writer.write(channels, 10));
    // With the writer able to succeed again, the next refusal can only come from the failure the
    // base class remembered.
    writer.failNext = false;
    EXPECT_FALSE(writer.write(channels, 10)) << "every write after a failure is refused";
    EXPECT_EQ(writer.framesWritten, 0);
    EXPECT_FALSE(writer.finish());

    RecordingWriter badFinish(monoOptions(16));
    badFinish.finalizeResult = false;
    EXPECT_FALSE(badFinish.finish());
    // A failed finish is remembered too: the answer stays false and finalize is not retried.
    EXPECT_FALSE(badFinish.finish());
    EXPECT_EQ(badFinish.finalized, 1);
}

TEST(AudioFormatWriter, IntegerDepthLimits)
{
    EXPECT_EQ(pelorin::AudioFormatWriter::limitedIntegerDepth(4), 8);
    EXPECT_EQ(pelorin::AudioFormatWriter::limitedIntegerDepth(20), 20);
    EXPECT_EQ(pelorin::AudioFormatWriter::limitedIntegerDepth(40), 32);
    // A negative depth goes to 32, not to the lower limit of 8 that a plain clamp would give.
    EXPECT_EQ(pelorin::AudioFormatWriter::limitedIntegerDepth(-1), 32);
}

} // namespace

namespace {

TEST(Result, AFailureAlwaysCarriesAMessageAndValuesConvert)
{
    // An empty message is replaced, so code that prints error() has some text to show.
    const auto empty = pelorin::Result<int>::failure("");
    EXPECT_FALSE(empty.ok());
    EXPECT_EQ(empty.error(), "error");

    auto derived = pelorin::Result<std::unique_ptr<CountingReader>>::success(std::make_unique<CountingReader>(2, 5));
    // Moving the result hands the reader over to a result of the base type, as a function
    // returning the general reader type needs; the failed conversion below must carry its message
    // across.
    pelorin::Result<std::unique_ptr<pelorin::AudioFormatReader>> base = std::move(derived);
    ASSERT_TRUE(base.ok());
    EXPECT_EQ(base.value()->numChannels, 2);
    pelorin::Result<std::unique_ptr<pelorin::AudioFormatReader>> failed =
        pelorin::Result<std::unique_ptr<CountingReader>>::failure("WAV: too short");
    EXPECT_EQ(failed.error(), "WAV: too short");
}

} // namespace
