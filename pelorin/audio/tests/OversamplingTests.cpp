/*
 * Measures the oversampler at two levels: single filter stages, judged by impulse response and
 * latency, and whole round trips, where a signal goes up and straight back down. The high-rate
 * samples stay inside the oversampler between processSamplesUp and processSamplesDown, so the
 * calls are paired and use blocks of one length. initProcessing comes before any processing and
 * sets the longest block allowed. The fixture prepares an oversampler and periodic noise for its
 * tests, while Python scripts judge spectra and delays from raw floats.
 */
#include "pelorin/audio/Oversampling.h"
#include "pelorin/core/Random.h"
#include "pelorin/core/NumberText.h"

#include "testsupport/CountingNew.h"
#include "testsupport/PythonJudge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace pelorin;
using namespace pelorin::dsp;
using lirvo::testing::runPython;

namespace {

constexpr std::size_t kSaturatorBlock = 1024;

// Non-interleaved channels with the views that the oversampler takes.
struct Channels {
    // Every vector has its final length before its address is taken. Moving a Channels keeps the
    // pointers valid because the heap buffers move along, but a copy's pointers would still lead
    // to the source's samples.
    Channels(std::size_t channels, std::size_t samples) : data(channels, std::vector<float>(samples))
    {
        for (auto& channel : data)
            pointers.push_back(channel.data());
    }
    AudioBlock block(std::size_t start, std::size_t count)
    {
        return AudioBlock{pointers.data(), pointers.size(), count, start, 0};
    }
    std::vector<std::vector<float>> data;
    std::vector<float*> pointers;
};

// Runs `input` up and straight back down in blocks whose lengths come from `nextBlock`.
template <typename NextBlock>
Channels roundTripSplit(Oversampling& oversampling, Channels& input, NextBlock nextBlock)
{
    const std::size_t total = input.data[0].size();
    Channels output(input.data.size(), total);
    for (std::size_t start = 0; start < total;) {
        // nextBlock must return at least 1, or `start` would never advance. The minimum trims the
        // last block: 24576 samples in steps of 333 leave 267 for the end.
        const std::size_t count = std::min(nextBlock(), total - start);
        // The returned view can be ignored, because the call down filters the samples that the
        // oversampler has kept.
        oversampling.processSamplesUp(input.block(start, count));
        oversampling.processSamplesDown(output.block(start, count));
        start += count;
    }
    return output;
}

Channels roundTrip(Oversampling& oversampling, Channels& input, std::size_t block)
{
    return roundTripSplit(oversampling, input, [block] { return block; });
}

std::vector<float> upImpulseResponse(Oversampling::Stage& stage, std::size_t length)
{
    stage.prepare(1);
    std::vector<float> impulse(length, 0.0f);
    impulse[0] = 1.0f;
    std::vector<float> response(2 * length);
    stage.processUp(0, impulse.data(), response.data(), length);
    return response;
}

} // namespace

// The half-band response of a stage is half its interpolated impulse response (the upsampler doubles the
// gain that zero stuffing takes away).
TEST(OversamplingStage, IirResponsesRejectAndStayFlat)
{
    struct Case {
        int stage;
        double stopFrom;     // fraction of the high rate
        double minimumRejection;
        double passBelow;
        double flatness;     // dB
    };
    // The half-band edge lies at 0.25 of the high rate. Stage 0 must turn from pass to stop
    // between 0.22 and 0.26; the later stages get the wider gap from 0.2 to 0.3.
    const Case cases[] = {{0, 0.26, 100, 0.22, 0.001}, {1, 0.3, 100, 0.2, 0.001}, {2, 0.3, 100, 0.2, 0.001}};
    for (const Case& c : cases) {
        IirStage stage(c.stage, true);
        // 16384 inputs give 32768 outputs, so the frequency bins lie 1/32768 of the high rate
        // apart.
        const std::vector<float> response = upImpulseResponse(stage, 16384);
        // Prints the smallest stopband rejection and the largest passband deviation, both in dB.
        // The floor of 1e-300 keeps the logarithm finite where a bin is exactly zero.
        const auto result = lirvo::testing::runProcess(
            {lirvo::testing::python3(), "-c",
             "import sys, numpy as np\n"
             "stop, passband = float(sys.argv[1]), float(sys.argv[2])\n"
             "h = np.frombuffer(sys.stdin.buffer.read(), '<f4').astype(np.float64) / 2\n"
             "db = 20 * np.log10(np.maximum(np.abs(np.fft.rfft(h)), 1e-300))\n"
             "f = np.arange(len(db)) / len(h)\n"
             "print(-db[f >= stop].max(), np.abs(db[f < passband]).max())\n",
             pelorin::formatDouble(c.stopFrom), pelorin::formatDouble(c.passBelow)},
            lirvo::testing::rawBytes(response));
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const std::vector<double> numbers = lirvo::testing::numbersIn(result.out);
        ASSERT_EQ(numbers.size(), 2u) << result.out;
        EXPECT_GE(numbers[0], c.minimumRejection) << "stage " << c.stage;
        EXPECT_LE(numbers[1], c.flatness) << "stage " << c.stage;
    }
}

TEST(OversamplingStage, ReportedLatencies)
{
    EXPECT_EQ(FirStage(0, true).getLatencyInSamples(), 63.0);
    EXPECT_EQ(FirStage(1, false).getLatencyInSamples(), 11.0);
    const IirStage iir(1, false);
    // An all-pass section with coefficient a delays low frequencies by 2(1 - a)/(1 + a) high-rate
    // samples; a = 0.5 would add 2 · 0.5 / 1.5, about 0.67. The leading 1 is the extra sample that
    // one of the two paths carries, and the final half averages the paths.
    double expected = 1.0;
    for (const auto* path : {&iir.getPathA(), &iir.getPathB()})
        for (const float a : *path)
            expected += 2.0 * (1.0 - a) / (1.0 + a);
    EXPECT_DOUBLE_EQ(iir.getLatencyInSamples(), expected * 0.5);
}

TEST(Oversampling, FirRoundTripsMeasureExactLatencies)
{
    struct Case {
        int stages;
        bool highQuality;
        double latency;
    };
    // A stage delays once going up and once coming down, counted at its own rate. 63 samples at
    // twice the base rate make 2 · 63 / 2 = 63; an 11-sample second stage at four times the rate
    // adds 2 · 11 / 4 = 5.5 to the first stage's 31.
    const Case cases[] = {{1, true, 63.0}, {3, true, 74.25}, {1, false, 31.0}, {2, false, 31 + 11 / 2.0}};
    for (const Case& c : cases) {
        Oversampling oversampling(2, c.stages, true, c.highQuality);
        EXPECT_EQ(oversampling.getLatencyInSamples(), 0.0f);
        oversampling.initProcessing(300);
        EXPECT_NEAR(oversampling.getLatencyInSamples(), c.latency, 0.01) << c.stages << " " << c.highQuality;
    }
}

TEST(Oversampling, FirPassesAConstantOnceFilled)
{
    Oversampling oversampling(1, 3, true, true);
    oversampling.initProcessing(256);
    Channels ones(1, 1024);
    std::fill(ones.data[0].begin(), ones.data[0].end(), 1.0f);
    const Channels out = roundTrip(oversampling, ones, 256);
    // The three stages delay by about 74 samples, so by sample 200 the start-up has passed and a
    // constant must come back with gain 1.
    for (std::size_t i = 200; i < 1024; ++i)
        ASSERT_NEAR(out.data[0][i], 1.0f, 1e-5) << i;
}

TEST(Oversampling, WithoutStagesNothingHappens)
{
    Oversampling oversampling(2, 0, false, true);
    oversampling.initProcessing(64);
    EXPECT_EQ(oversampling.getLatencyInSamples(), 0.0f);
    EXPECT_EQ(oversampling.getOversamplingFactor(), 1u);
    Channels input(2, 64);
    input.data[0][3] = 1.0f;
    // Without stages there is no high-rate buffer to return, so the view is empty instead of
    // pointing at the input.
    const AudioBlock up = oversampling.processSamplesUp(input.block(0, 64));
    EXPECT_EQ(up.channels, nullptr);
    EXPECT_EQ(up.numChannels, 0u);
    EXPECT_EQ(up.numSamples, 0u);
    oversampling.processSamplesDown(input.block(0, 64));
    EXPECT_EQ(input.data[0][3], 1.0f);
}

TEST(Oversampling, ChannelsBeyondEitherCountAreLeftAlone)
{
    Oversampling oversampling(2, 2, false, false);
    oversampling.initProcessing(32);
    Channels three(3, 32);
    std::fill(three.data[2].begin(), three.data[2].end(), 5.0f);
    const AudioBlock up = oversampling.processSamplesUp(three.block(0, 32));
    EXPECT_EQ(up.numChannels, 2u);
    oversampling.processSamplesDown(three.block(0, 32));
    EXPECT_EQ(three.data[2], std::vector<float>(32, 5.0f));

    // A block with one channel drives only channel 0, and startSample and firstChannel are honoured.
    Channels one(2, 40);
    // Sample 8 of channel 1 is the first sample of the narrowed view below and must land in the
    // oversampler's channel 0. Its two channels have processed only zeros so far, so no earlier
    // signal can show up in these outputs.
    one.data[1][8] = 1.0f;
    AudioBlock offset = one.block(8, 32);
    offset.firstChannel = 1;
    offset.numChannels = 1;
    const AudioBlock high = oversampling.processSamplesUp(offset);
    EXPECT_NE(high.channels[0][0], 0.0f);
    EXPECT_EQ(high.channels[1][0], 0.0f);
}

// The saturator's configuration: stereo, three high-quality IIR stages, blocks of 1024.
class SaturatorOversampling : public ::testing::Test {
protected:
    static constexpr std::size_t kPeriod = 8192;
    static constexpr std::size_t kPeriods = 3;

    // GoogleTest builds a new fixture for each test, so filter state never passes from one test to
    // the next.
    void SetUp() override
    {
        oversampling.initProcessing(kSaturatorBlock);
        // Periodic noise with flat magnitude below 0.4 of the rate, so that the last period is in steady state
        // and its spectrum is the input's times the response. The delay is judged by the cross-correlation
        // of the band below 0.1 of the rate, where the phase delay the latency reports holds.
        const auto made = runPython(R"(
import sys, numpy as np
rng = np.random.default_rng(1309)
n = 8192
spectrum = np.zeros(n // 2 + 1, complex)
band = np.arange(len(spectrum)) < 0.4 * n
spectrum[band] = np.exp(2j * np.pi * rng.random(band.sum()))
spectrum[0] = 0
x = np.fft.irfft(spectrum, n)
x = 0.5 * x / np.abs(x).max()
sys.stdout.buffer.write(np.concatenate([x, -x]).astype('<f4').tobytes())
)");
        ASSERT_EQ(made.exitCode, 0) << made.err;
        ASSERT_EQ(made.out.size(), 2 * kPeriod * sizeof(float));
        // The script sends one period per channel, the second channel being the first negated.
        // Each is repeated three times, and the first two periods let the filters settle.
        for (std::size_t ch = 0; ch < 2; ++ch)
            for (std::size_t p = 0; p < kPeriods; ++p)
                std::memcpy(noise.data[ch].data() + p * kPeriod, made.out.data() + ch * kPeriod * sizeof(float),
                            kPeriod * sizeof(float));
    }

    Oversampling oversampling{2, 3, false, true};
    Channels noise{2, kPeriod * kPeriods};
};

TEST_F(SaturatorOversampling, UpReturnsEightTimesTheSamples)
{
    const AudioBlock up = oversampling.processSamplesUp(noise.block(0, kSaturatorBlock));
    EXPECT_EQ(up.numChannels, 2u);
    EXPECT_EQ(up.numSamples, 8 * kSaturatorBlock);
    EXPECT_EQ(up.startSample, 0u);
    EXPECT_EQ(oversampling.getOversamplingFactor(), 8u);
    // Every sample of the returned view is writable storage (ASan checks the ends).
    for (std::size_t ch = 0; ch < 2; ++ch) {
        up.getChannel(ch)[0] += 0.0f;
        up.getChannel(ch)[up.numSamples - 1] += 0.0f;
    }
}

TEST_F(SaturatorOversampling, NoiseComesBackFlatAndDelayedByTheLatency)
{
    const float latency = oversampling.getLatencyInSamples();
    EXPECT_GT(latency, 1.0f);
    EXPECT_LT(latency, 20.0f);
    const Channels out = roundTrip(oversampling, noise, kSaturatorBlock);
    std::string bytes;
    // The rows go out as input, output, input, output, the order in which the script pairs them.
    // Taking exactly one period keeps the FFT free of leakage, so output over input is the gain in
    // each bin.
    for (std::size_t ch = 0; ch < 2; ++ch) {
        bytes += lirvo::testing::rawBytes(std::vector<float>(noise.data[ch].end() - kPeriod, noise.data[ch].end()));
        bytes += lirvo::testing::rawBytes(std::vector<float>(out.data[ch].end() - kPeriod, out.data[ch].end()));
    }
    // Bin 0 is left out of the gain because the noise has no DC to divide by. The peak of the
    // inverse-transformed cross spectrum is the delay in samples, found once for the low band and
    // once for all bins.
    const auto judged = runPython(R"(
import sys, numpy as np
d = np.frombuffer(sys.stdin.buffer.read(), '<f4').astype(np.float64).reshape(4, -1)
n = d.shape[1]
for x, y in ((d[0], d[1]), (d[2], d[3])):
    X, Y = np.fft.rfft(x), np.fft.rfft(y)
    band = (np.arange(len(X)) > 0) & (np.arange(len(X)) < 0.4 * n)
    deviation = np.abs(20 * np.log10(np.abs(Y[band]) / np.abs(X[band]))).max()
    cross = Y * np.conj(X)
    low = np.arange(len(X)) < 0.1 * n
    print(deviation, int(np.argmax(np.fft.irfft(cross * low, n))), int(np.argmax(np.fft.irfft(cross, n))))
)",
                                  bytes);
    ASSERT_EQ(judged.exitCode, 0) << judged.err;
    const auto lines = lirvo::testing::splitLines(judged.out);
    ASSERT_EQ(lines.size(), 2u) << judged.out;
    for (const std::string& line : lines) {
        const std::vector<double> numbers = lirvo::testing::numbersIn(line);
        ASSERT_EQ(numbers.size(), 3u) << line;
        EXPECT_LE(numbers[0], 0.01) << line;
        // Correlation peaks fall on whole samples, so the fractional latency is rounded first.
        EXPECT_EQ(numbers[1], std::lround(latency)) << line;
        // The all-pass chains delay high frequencies more than the low ones the latency is measured at, so
        // over the whole band the peak may come one sample later.
        EXPECT_NEAR(numbers[2], std::lround(latency), 1.0) << line;
    }
}

TEST_F(SaturatorOversampling, AnySplitIntoBlocksGivesTheSameSamples)
{
    const Channels whole = roundTrip(oversampling, noise, kSaturatorBlock);
    Random random = Random::fromSeed(1310);
    // Blocks of 1, of 333, and of random lengths from 1 to 1024. Each split starts with a new
    // oversampler because the filters carry history, and the bytes must be identical, not just
    // close.
    for (const int split : {0, 1, 2}) {
        Oversampling other(2, 3, false, true);
        other.initProcessing(kSaturatorBlock);
        const Channels pieces = roundTripSplit(other, noise, [&] {
            return split == 0 ? std::size_t{1} : split == 1 ? std::size_t{333} : 1 + random.next() % kSaturatorBlock;
        });
        for (std::size_t ch = 0; ch < 2; ++ch)
            ASSERT_EQ(std::memcmp(pieces.data[ch].data(), whole.data[ch].data(), whole.data[ch].size() * sizeof(float)), 0)
                << "split " << split << " channel " << ch;
    }
}

// Channels run in pairs where they can and alone otherwise; either way every sample is the same.
TEST_F(SaturatorOversampling, PairedAndSingleChannelsAgree)
{
    const Channels stereo = roundTrip(oversampling, noise, kSaturatorBlock);
    // A count of 1 has no partner, while 3 makes one pair and a single channel. Channel 2 gets the
    // noise of channel 0, so the lone path is compared with a paired result.
    for (const std::size_t count : {1, 3}) {
        Oversampling other(count, 3, false, true);
        other.initProcessing(kSaturatorBlock);
        Channels input(count, noise.data[0].size());
        for (std::size_t ch = 0; ch < count; ++ch)
            input.data[ch] = noise.data[ch % 2];
        const Channels out = roundTrip(other, input, kSaturatorBlock);
        for (std::size_t ch = 0; ch < count; ++ch)
            ASSERT_EQ(std::memcmp(out.data[ch].data(), stereo.data[ch % 2].data(), out.data[ch].size() * sizeof(float)), 0)
                << count << " channels, channel " << ch;
    }
}

TEST_F(SaturatorOversampling, ResetThenSilenceIsExactlySilent)
{
    roundTrip(oversampling, noise, kSaturatorBlock);
    oversampling.reset();
    Channels silence(2, 4096);
    // Any filter memory left from the noise would show up as a tail at the start.
    const Channels out = roundTrip(oversampling, silence, kSaturatorBlock);
    for (std::size_t ch = 0; ch < 2; ++ch)
        EXPECT_EQ(out.data[ch], std::vector<float>(4096, 0.0f)) << ch;
}

TEST_F(SaturatorOversampling, InitialisingAgainWithTheSameMaximumAllocatesNothing)
{
    const float latency = oversampling.getLatencyInSamples();
    roundTrip(oversampling, noise, kSaturatorBlock);
    // Nothing in the test itself builds a vector between here and the comparison, so a higher
    // count would come from the oversampler.
    const std::size_t before = lirvo::testing::allocationCount();
    oversampling.initProcessing(kSaturatorBlock);
    oversampling.processSamplesUp(noise.block(0, kSaturatorBlock));
    oversampling.processSamplesDown(noise.block(0, kSaturatorBlock));
    oversampling.reset();
    EXPECT_EQ(lirvo::testing::allocationCount(), before);
    EXPECT_EQ(oversampling.getLatencyInSamples(), latency);

    // A new maximum reallocates; the test signal leaves no trace in either case.
    oversampling.initProcessing(100);
    Channels silence(2, 300);
    const Channels out = roundTrip(oversampling, silence, 100);
    EXPECT_EQ(out.data[0], std::vector<float>(300, 0.0f));
}

#ifndef NDEBUG
TEST(OversamplingDeathTest, BlocksLongerThanTheMaximumAreCaught)
{
    // The threadsafe style runs the statement in a re-executed child process, whose stderr must
    // contain "maximum". 17 samples exceed the limit by one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Oversampling oversampling(1, 1, false, false);
    oversampling.initProcessing(16);
    Channels input(1, 17);
    EXPECT_DEATH(oversampling.processSamplesUp(input.block(0, 17)), "maximum");
}
#endif
