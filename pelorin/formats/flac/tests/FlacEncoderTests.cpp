/*
 * Tests the FLAC encoder at two levels: whole frames and the subframe analysis behind them. For
 * frames, encodeBlock() runs one block through a new encoder into memory, and the tests read
 * header bits from the result or decode it and compare the samples. The analysis functions are
 * called directly with signals whose best coding can be worked out beforehand, or checked against
 * a plain calculation in the test. noise() is seeded and tone() is a pure function, so a failure
 * repeats.
 */
#include "pelorin/formats/flac/FlacFrameDecoder.h"
#include "pelorin/formats/flac/FlacFrameEncoder.h"
#include "pelorin/formats/flac/FlacSubframeAnalysis.h"
#include "pelorin/formats/flac/FlacWriter.h"

#include "pelorin/formats/tests/FormatTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

using namespace pelorin;

namespace {


// Encodes one block of the given right-justified channels at level 5 (or the given level).
std::vector<std::uint8_t> encodeBlock(const std::vector<std::vector<std::int64_t>>& channels, std::uint32_t rate = 44100,
                                      int bits = 16, int level = 5, std::uint64_t frameNumber = 0)
{
    const FlacEncoderSettings settings = flacSettingsForLevel(level);
    FlacFrameEncoder encoder(settings, rate, int(channels.size()), bits);
    encoder.frameNumber = frameNumber;
    // encodeFrame() reads its input from the encoder's own channel buffers, so they are filled
    // first. The block size comes from the first channel, and the others must be as long.
    for (std::size_t c = 0; c < channels.size(); ++c)
        std::copy(channels[c].begin(), channels[c].end(), encoder.channel(int(c)));
    auto out = std::make_shared<std::vector<std::uint8_t>>();
    testfiles::MemoryOutput stream(out);
    EXPECT_TRUE(encoder.encodeFrame(std::uint32_t(channels[0].size()), stream));
    return *out;
}

FlacStreamInfo infoFor(std::uint32_t channels, std::uint32_t bits)
{
    FlacStreamInfo info;
    info.channels = channels;
    info.bitsPerSample = bits;
    info.sampleRate = 44100;
    return info;
}

std::vector<std::int64_t> noise(std::size_t n, int bits, std::uint32_t seed)
{
    std::mt19937_64 random(seed);
    std::vector<std::int64_t> v(n);
    // Keeps the top bits of each random number and moves them down by half the range: for 16 bits,
    // 0 to 65535 becomes -32768 to 32767.
    for (auto& x : v)
        x = std::int64_t(random() >> (64 - bits)) - (std::int64_t(1) << (bits - 1));
    return v;
}

// step is in radians per sample, so the period is 2π / step samples.
std::vector<std::int64_t> tone(std::size_t n, double step, double amplitude)
{
    std::vector<std::int64_t> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = std::llround(std::sin(double(i) * step) * amplitude);
    return v;
}

TEST(FlacFrameEncoder, HeaderCodesOfSizesRatesAndNumbers)
{
    const auto mono = [](std::size_t n) { return std::vector<std::vector<std::int64_t>>{tone(n, 0.01, 1000)}; };
    auto frame = encodeBlock(mono(4096));
    // Byte 2 joins the block-size code 12 (4096) and the rate code 9 (44100). In byte 3, channel
    // assignment 0 is mono and the 8 is size code 4, 16 bits, above a reserved zero bit.
    EXPECT_EQ(frame[2], 0xC9);
    EXPECT_EQ(frame[3], 0x08);
    frame = encodeBlock(mono(1000));
    // 1000 has no code of its own, so code 7 announces n - 1 in 16 bits. Byte 4 is the frame
    // number, which puts the size in bytes 5 and 6.
    EXPECT_EQ(frame[2] >> 4, 7);
    EXPECT_EQ(frame[5] << 8 | frame[6], 999);
    frame = encodeBlock(mono(100));
    // Up to 256 samples, n - 1 fits one byte, and code 6 says so.
    EXPECT_EQ(frame[2] >> 4, 6);
    EXPECT_EQ(frame[5], 99);
    // Each entry is rate, code and stored value, with -1 for nothing stored. 11025 fits 16 bits in
    // Hz; 384000 does not, but fits as 38400 tens of Hz; 700001 fits neither way and is left to
    // the stream info by code 0; 48000 has its own code.
    const std::tuple<std::uint32_t, int, int> rates[] = {{11025, 13, 11025}, {384000, 14, 38400}, {700001, 0, -1}, {48000, 10, -1}};
    for (const auto& [rate, code, stored] : rates) {
        frame = encodeBlock(mono(4096), rate);
        EXPECT_EQ(frame[2] & 15, code) << rate;
        if (stored >= 0) {
            EXPECT_EQ(frame[5] << 8 | frame[6], stored) << rate;
        }
    }
    // 127 is the last number that takes one byte. 128 needs two, with its bits split as 00010 and
    // 000000.
    EXPECT_EQ(encodeBlock(mono(4096), 44100, 16, 5, 127)[4], 127);
    frame = encodeBlock(mono(4096), 44100, 16, 5, 128);
    EXPECT_EQ(frame[4], 0xC2);
    EXPECT_EQ(frame[5], 0x80);
}

TEST(FlacFrameEncoder, StereoDecorrelationChoices)
{
    const auto signal = tone(4096, 0.02, 9000);
    // The side signal of equal channels is all zeros and costs next to nothing.
    EXPECT_EQ(encodeBlock({signal, signal})[3] >> 4, 8) << "identical channels: left/side";
    const std::vector<std::int64_t> silence(4096, 0);
    // Assignment 1 means two separately coded channels; a side channel would gain nothing over
    // silence.
    EXPECT_EQ(encodeBlock({silence, silence})[3] >> 4, 1) << "silence stays independent";
    const auto other = tone(4096, 0.021, 9000);
    std::vector<std::int64_t> near(4096);
    // The difference stays within about 141 (9000 / 64), far below the signal itself, so a side
    // channel is cheap. Assignments 8, 9 and 10 all have one.
    for (std::size_t i = 0; i < near.size(); ++i)
        near[i] = signal[i] + (other[i] >> 6);
    EXPECT_GE(encodeBlock({signal, near})[3] >> 4, 8) << "strongly related channels use a side channel";
}

TEST(FlacFrameEncoder, EveryFrameDecodesToItsSamples)
{
    struct Case {
        int channels;
        int bits;
        int level;
        std::uint32_t n;
    };
    // Channels, bits, level and block size. The set reaches 32-bit samples, 4-bit samples, eight
    // channels and a block of a single sample.
    const Case cases[] = {{1, 16, 5, 4096}, {2, 16, 8, 4096}, {2, 24, 5, 1000}, {2, 32, 5, 4096},
                          {6, 20, 3, 4096}, {2, 4, 0, 1152}, {8, 12, 7, 300}, {2, 16, 5, 1}};
    for (const auto& c : cases) {
        std::vector<std::vector<std::int64_t>> channels;
        for (int k = 0; k < c.channels; ++k) {
            // Even channels get full-range noise and odd ones a tone at 0.4 × 2^bits, about 26214
            // for 16 bits, so that hard and easy signals share a frame.
            auto v = k % 2 == 0 ? noise(c.n, c.bits, std::uint32_t(k)) : tone(c.n, 0.01 * (k + 1), std::ldexp(0.4, c.bits));
            channels.push_back(v);
        }
        const auto frame = encodeBlock(channels, 44100, c.bits, c.level);
        FlacFrameDecoder decoder(infoFor(std::uint32_t(c.channels), std::uint32_t(c.bits)));
        ASSERT_EQ(decoder.decodeFrame(frame.data(), frame.size()), FlacFrameDecoder::decoded) << c.channels << "/" << c.bits;
        EXPECT_EQ(decoder.header().frameLength, frame.size());
        if (c.bits == 32) {
            // The difference of two 32-bit channels would need 33 bits; assignments below 8 are
            // the independent ones.
            EXPECT_LT(decoder.header().channelAssignment, 8u) << "no side channel at 32 bits";
        }
        for (int k = 0; k < c.channels; ++k)
            for (std::uint32_t i = 0; i < c.n; ++i)
                ASSERT_EQ(decoder.output(std::size_t(k))[i], channels[std::size_t(k)][i]) << c.channels << "/" << c.bits << " ch " << k << " at " << i;
    }
}

FlacSubframeChoice analyse(const std::vector<std::int64_t>& x, int bits, int level = 5)
{
    FlacEncoderSettings settings = flacSettingsForLevel(level);
    FlacSubframeChoice choice;
    analyseSubframe(settings, x.data(), std::uint32_t(x.size()), bits, choice);
    return choice;
}

TEST(FlacSubframeAnalysis, ChoosesTheCodingThatFits)
{
    EXPECT_EQ(analyse(std::vector<std::int64_t>(4096, 0), 16).type, FlacSubframeChoice::constant);
    // Zero can be halved without end, so silence must report no wasted bits instead of all 16.
    EXPECT_EQ(analyse(std::vector<std::int64_t>(4096, 0), 16).wastedBits, 0);
    EXPECT_EQ(analyse(std::vector<std::int64_t>(4096, -77), 16).type, FlacSubframeChoice::constant);
    // Prediction cannot shrink full-range noise, which leaves storing the samples as they are.
    EXPECT_EQ(analyse(noise(4096, 16, 1), 16).type, FlacSubframeChoice::verbatim);

    // The ramp climbs by 3, so its second difference is 0. A fixed predictor of order 2 leaves a
    // residual of zeros, for which Rice parameter 0 is the cheapest.
    std::vector<std::int64_t> ramp(4096);
    for (std::size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = std::int64_t(i) * 3 - 6000;
    const auto fixed = analyse(ramp, 16);
    EXPECT_EQ(fixed.type, FlacSubframeChoice::fixed);
    EXPECT_EQ(fixed.order, 2);
    for (const auto k : fixed.partitioning.parameters)
        EXPECT_EQ(k, 0);

    auto multiples = tone(4096, 0.01, 100);
    for (auto& v : multiples)
        v *= 256;
    // 3 is odd, so this sample has exactly 8 trailing zero bits and pins the count shared by the
    // block to 8.
    multiples[5] = 256 * 3;
    EXPECT_EQ(analyse(multiples, 16).wastedBits, 8);
    std::vector<std::int64_t> one(4096, 0);
    // -32768 is -2^15, so the only sample that is not zero allows 15 wasted bits and keeps one.
    one[100] = -32768;
    EXPECT_EQ(analyse(one, 16).wastedBits, 15);

    // Two partials and a little noise: beyond what the fixed predictors follow.
    auto music = tone(4096, 0.05, 12000);
    const auto upper = tone(4096, 0.9, 6000);
    const auto hiss = noise(4096, 6, 9);
    for (std::size_t i = 0; i < music.size(); ++i)
        music[i] += upper[i] + hiss[i];
    EXPECT_EQ(analyse(music, 16).type, FlacSubframeChoice::lpc);
    // The lowest three levels must stay without linear prediction even on a signal that suits it,
    // and level 0 must also stop at order 2.
    for (int level = 0; level <= 2; ++level) {
        const auto choice = analyse(music, 16, level);
        EXPECT_NE(choice.type, FlacSubframeChoice::lpc) << level;
        if (level == 0) {
            EXPECT_LE(choice.order, 2);
        }
    }

    // The window's weight is 0 at the first and last sample, so the autocorrelation sees pure
    // silence although the block is not silent.
    std::vector<std::int64_t> ends(4096, 0);
    ends.front() = 1000;
    ends.back() = -1000;
    EXPECT_NE(analyse(ends, 16).type, FlacSubframeChoice::lpc) << "the window hides both ends";
}

TEST(FlacSubframeAnalysis, PartitionOrdersAndWideParameters)
{
    const auto residual = noise(4096, 12, 5);
    // The arguments end with predictor order 8 and highest partition order 5, which would cut 4096
    // into 32 partitions of 128.
    EXPECT_LE(choosePartitioning(residual.data(), 4096, 8, 5).partitionOrder, 5u);
    // 4095 is odd and cannot be halved even once.
    EXPECT_EQ(choosePartitioning(residual.data(), 4095, 8, 5).partitionOrder, 0u);
    const auto loud = noise(4096, 24, 6);
    const auto wide = choosePartitioning(loud.data(), 4096, 0, 5);
    // A 4-bit Rice parameter goes up to 14, since 15 is the escape. Noise of 24 bits needs a
    // larger one and so the 5-bit form; the 12-bit noise does not.
    EXPECT_TRUE(wide.rice2);
    EXPECT_FALSE(choosePartitioning(residual.data(), 4096, 0, 5).rice2);
}

// The lags are summed in groups; each must still equal its plain sum to the last bit, for blocks shorter than
// a group and for a window kept from a block of another size.
TEST(FlacSubframeAnalysis, AutocorrelationEqualsItsDefinition)
{
    std::vector<double> window, scratch;
    const std::pair<std::uint32_t, int> cases[] = {{4096, 8}, {4096, 12}, {4096, 32}, {100, 17}, {9, 8}, {5, 4}, {2, 1}, {1, 0}, {4096, 0}};
    for (const auto& [n, maxLag] : cases) {
        SCOPED_TRACE(testing::Message() << n << " samples, lags to " << maxLag);
        const auto x = noise(n, 16, n);
        std::vector<double> weighted(n);
        // Each end is tapered over a quarter of the block. Below 4 samples the taper is 0, every
        // weight is 1 and the division by taper is not reached.
        const std::uint32_t taper = n / 4;
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t fromEnd = std::min(i, n - 1 - i);
            const double weight = fromEnd < taper ? 0.5 - 0.5 * std::cos(std::numbers::pi * fromEnd / taper) : 1.0;
            weighted[i] = double(x[i]) * weight;
        }
        // Room for lags 0 to 32, the largest case.
        double r[33];
        windowedAutocorrelation(x.data(), n, maxLag, r, window, scratch);
        for (int lag = 0; lag <= maxLag; ++lag) {
            double sum = 0;
            for (std::uint32_t i = std::uint32_t(lag); i < n; ++i)
                sum += weighted[i] * weighted[i - std::uint32_t(lag)];
            // Exact equality of doubles depends on the order of the additions: each lag has to be
            // summed from the lowest index upwards, as above.
            EXPECT_EQ(r[lag], sum) << "lag " << lag;
        }
    }
}

TEST(FlacSubframeAnalysis, CoefficientQuantisation)
{
    std::int32_t q[4];
    // Seven signed bits hold -64 to 63, so 64 does not fit even unscaled, and -1 reports it.
    const double tooLarge[] = {64.0, 1.0};
    EXPECT_EQ(quantiseCoefficients(tooLarge, 2, 7, q), -1);
    // Shift 6 scales by 64 and gives 48 and -32. With shift 7, 0.75 would become 96, beyond the
    // limit of 63.
    const double threeQuarters[] = {0.75, -0.5};
    EXPECT_EQ(quantiseCoefficients(threeQuarters, 2, 7, q), 6);
    EXPECT_EQ(q[0], 48);
    EXPECT_EQ(q[1], -32);
    const double none[] = {0.0, 0.0};
    EXPECT_EQ(quantiseCoefficients(none, 2, 12, q), 0);
    EXPECT_EQ(lpcPrecisionForBlockSize(192), 7);
    EXPECT_EQ(lpcPrecisionForBlockSize(4096), 12);
    EXPECT_EQ(lpcPrecisionForBlockSize(4609), 13);
}

} // namespace
