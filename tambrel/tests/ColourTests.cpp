// The saturator, the chorus and flanger, and the phaser.
#include "DeviceFixtures.h"

#include "pelorin/audio/Oversampling.h"
#include "tambrel/Simd.h"

#include "testsupport/PythonJudge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

using namespace tambrel;
using tambrel::testing::rms;
using tambrel::testing::run;
using tambrel::testing::streamedPeak;
using tambrel::testing::whiteNoise;
using tambrel::testing::setPlain;

namespace {

using Channels = std::vector<std::vector<float>>;

// Each phase comes straight from the index in double, so rounding doesn't build up over a long
// signal. The first sample is always 0, and two calls with the same arguments give equal vectors,
// which lets a test remake its input after the device has overwritten it.
std::vector<float> sine(std::size_t samples, double hz, double rate, float amplitude)
{
    std::vector<float> x(samples);
    for (std::size_t i = 0; i < samples; ++i)
        x[i] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    return x;
}

// Takes a ratio of amplitudes, not of energies: 1 gives 0 dB and 0.5 gives about -6.02 dB. A ratio
// of 0 gives minus infinity, which fails a nearness check.
double decibels(double ratio)
{
    return 20.0 * std::log10(ratio);
}

} // namespace

// The level is taken over the second half second, after the device has settled. At 100 Hz a period
// is 480 samples, so samples 24000 to 48000 hold 50 whole periods and the rms doesn't depend on
// phase or latency. One decibel either way lets the output be about 0.89 to 1.12 times the input.
TEST(SaturatorTest, EveryCurveKeepsTheLevelOfAQuarterSine)
{
    constexpr double kRate = 48000.0;
    for (int type = 0; type < 5; ++type)
        for (const float drive : {0.0f, 12.0f, 36.0f}) {
            SCOPED_TRACE("type " + std::to_string(type) + ", drive " + std::to_string(drive));
            SaturatorDevice saturator;
            saturator.prepareToPlay(kRate, 1024);
            setPlain(saturator, "type", static_cast<float>(type));
            setPlain(saturator, "drive", drive);
            Channels channels(2, sine(48000, 100.0, kRate, 0.25f));
            run(saturator, channels);
            // The device works in place, so the input is made anew here. Its rms is 0.25 /
            // sqrt(2), about 0.177.
            const double in = rms(sine(48000, 100.0, kRate, 0.25f), 24000, 48000);
            EXPECT_NEAR(decibels(rms(channels[0], 24000, 48000) / in), 0.0, 1.0);
        }
}

// numpy shapes the same sine at the base rate and measures, as for ours, the energy away from the
// harmonics under a Kaiser window: what the oversampling keeps from folding back.
TEST(SaturatorTest, OversamplingRemovesThirtyDecibelsOfAliasesAgainstNumpy)
{
    constexpr double kRate = 48000.0;
    // The first 8192 samples are dropped from both signals, so the onset of the sine and the
    // filters' start stay out of the spectrum.
    constexpr std::size_t kSkip = 8192;
    constexpr std::size_t kLength = 32768;
    // The script halves stdin: our output comes first, then the input, both equally long. Its
    // 48000 Hz, 7040 Hz and 24 dB are written in and must agree with the C++ side. Harmonics 1 to
    // 3 lie below 24 kHz; the fifth, 35200 Hz, folds to 12800 Hz, far outside the 60 Hz kept
    // around 14080 Hz, and so counts as alias. Only energies are compared, so the device's latency
    // doesn't matter.
    const char* script =
        "import sys, numpy as np\n"
        "data = np.frombuffer(sys.stdin.buffer.read(), dtype=np.float32).astype(np.float64)\n"
        "ours, x = data[:len(data)//2], data[len(data)//2:]\n"
        "def off(y, rate=48000.0, f0=7040.0):\n"
        "    s = np.abs(np.fft.rfft((y - y.mean()) * np.kaiser(len(y), 20.0)))**2\n"
        "    f = np.fft.rfftfreq(len(y), 1/rate)\n"
        "    near = np.zeros(len(f), bool)\n"
        "    for k in range(1, int(rate/2/f0) + 1):\n"
        "        near |= np.abs(f - k*f0) < 60.0\n"
        "    return s[~near].sum() / s[near].sum()\n"
        "g = 10**(24/20)\n"
        "curve = np.tanh(g*x) if sys.argv[1] == 'soft' else np.clip(g*x, -1, 1)\n"
        "print(10*np.log10(off(curve)) - 10*np.log10(off(ours)))\n";
    // These are the two types whose curves the script can redo: 0 as tanh and 3 as a clip at plus
    // and minus 1.
    for (const int type : {0, 3}) {
        SCOPED_TRACE(type == 0 ? "Soft" : "Hard Clip");
        SaturatorDevice saturator;
        saturator.prepareToPlay(kRate, 1024);
        setPlain(saturator, "type", static_cast<float>(type));
        setPlain(saturator, "drive", 24.0f);
        Channels channels(2, sine(kSkip + kLength, 7040.0, kRate, 1.0f));
        // This copy must be taken before run, which overwrites the channels with the output.
        const std::vector<float> input(channels[0].begin() + kSkip, channels[0].end());
        run(saturator, channels);
        const std::vector<float> ours(channels[0].begin() + kSkip, channels[0].end());
        const auto result = lirvo::testing::runProcess({lirvo::testing::python3(), "-c", script, type == 0 ? "soft" : "hard"},
                                                       lirvo::testing::rawBytes(ours) + lirvo::testing::rawBytes(input));
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const auto improvement = lirvo::testing::numbersIn(result.out);
        // Checked with ASSERT because the next line indexes the first number.
        ASSERT_EQ(improvement.size(), 1u) << result.out;
        // The number is the base rate's alias level minus ours, both in dB relative to the
        // harmonics, so larger is better.
        EXPECT_GE(improvement[0], 30.0);
    }
}

TEST(SaturatorTest, DcLeavesTheWetSignalAndMixZeroIsTheRoundTrip)
{
    constexpr double kRate = 48000.0;
    SaturatorDevice dc;
    dc.prepareToPlay(kRate, 512);
    Channels constant(2, std::vector<float>(kRate, 0.5f));
    // Measures how much of the constant gets through at first: the last sample of one 512-sample
    // block from the freshly prepared device. The same device then goes on with its state kept, so
    // this must run before the long signal. Were the level 0, the strict comparisons below would
    // fail, so a silent device doesn't pass.
    const float level = [&] {
        Channels first(2, std::vector<float>(512, 0.5f));
        run(dc, first, 512);
        return std::fabs(first[0].back());
    }();
    run(dc, constant, 512);
    // Single-precision states leave a trace some 70 dB down.
    EXPECT_LT(std::fabs(constant[0].back()), 1e-3f * level);
    // The right channel is read earlier, at sample 40000 or about 0.83 s, so the constant must
    // have gone by then and not just at the very end.
    EXPECT_LT(std::fabs(constant[1][40000]), 1e-3f * level);

    // With mix 0 only the oversampler's way up and down is left: the same filters give the same samples.
    SaturatorDevice dry;
    dry.prepareToPlay(kRate, 256);
    setPlain(dry, "mix", 0.0f);
    // A strong drive is set on purpose: at mix 0 none of it may reach the output.
    setPlain(dry, "drive", 30.0f);
    // Different seeds per side, so that swapped or shared channels would break the equality below.
    Channels signal{whiteNoise(5000, 1), whiteNoise(5000, 2)};
    Channels reference = signal;
    run(dry, signal, 256);
    // The oversampler has to be set up as the device's own is, and fed in the same blocks of 256,
    // because the comparison at the end is exact.
    pelorin::dsp::Oversampling oversampling(2, 3, false, true);
    oversampling.initProcessing(256);
    // The filters' latency may be a fraction of a sample; the device reports it rounded to the
    // nearest whole one.
    EXPECT_EQ(dry.getLatency(), static_cast<int>(std::lround(oversampling.getLatencyInSamples())));
    for (std::size_t at = 0; at < 5000; at += 256) {
        // The block points into the reference itself, so going up reads it and coming down writes
        // the result back. The 5000 samples make 19 blocks of 256 and a last one of 136.
        float* pointers[2] = {reference[0].data() + at, reference[1].data() + at};
        const pelorin::AudioBlock block{pointers, 2, std::min<std::size_t>(256, 5000 - at), 0, 0};
        oversampling.processSamplesUp(block);
        oversampling.processSamplesDown(block);
    }
    EXPECT_EQ(signal, reference);
}

TEST(SaturatorTest, MonoUnpreparedAndCompensationCache)
{
    // A device that was never prepared must hand the signal through bit for bit.
    SaturatorDevice fresh;
    Channels stereo(2, whiteNoise(300, 3));
    const Channels before = stereo;
    run(fresh, stereo);
    EXPECT_EQ(stereo, before);

    SaturatorDevice saturator;
    saturator.prepareToPlay(44100.0, 128);
    Channels mono(1, whiteNoise(300, 4));
    const Channels monoBefore = mono;
    run(saturator, mono);
    EXPECT_EQ(mono, monoBefore);
    // A one-channel buffer also passes unchanged, and without the compensation being worked out.
    // The count of 0 is the starting point for the steps below.
    EXPECT_EQ(saturator.getCompensationCount(), 0);

    // The compensation follows drive and type only; a block longer than the prepared one is taken whole.
    struct Step {
        const char* id;
        float value;
        int count;
    };
    // The first stereo block brings the count to 1, output and tone leave it there, drive going
    // from 6 to 6.5 makes it 2, the new type 3, and mix changes nothing.
    for (const Step step : {Step{"drive", 6.0f, 1}, Step{"output", -6.0f, 1}, Step{"tone", 3000.0f, 1},
                            Step{"drive", 6.5f, 2}, Step{"type", 2.0f, 3}, Step{"mix", 0.5f, 3}}) {
        setPlain(saturator, step.id, step.value);
        Channels block(2, whiteNoise(700, 5));
        // All 700 samples go in as one block, although the device was prepared for 128.
        run(saturator, block, 700);
        EXPECT_EQ(saturator.getCompensationCount(), step.count) << step.id;
    }
    // Accepts 0.25 to 0.65, that is 2.5 to 6.5 deviations of the noise, whose deviation is 0.1.
    EXPECT_NEAR(saturator.getInputPeak(), 0.45f, 0.2f);
}

// The band-limited noise, delayed by a fraction of a sample in the frequency domain by numpy, is what
// the chorus gives at depth 0 without feedback.
TEST(ChorusTest, DepthZeroIsAFractionalDelayByNumpy)
{
    // The test signal is one period of a periodic noise, because a delay made by turning phases in
    // the spectrum is circular: what leaves at the end comes back at the start.
    constexpr std::size_t kPeriod = 16384;
    // Multiplying bin k by exp(-2 pi i k d / n) delays by d samples, whole or not. The noise stops
    // at 0.6 of half the sample rate and has no constant part. The delay is applied to x after its
    // rounding to float, so both sides start from the same samples. Output is x as floats, then y
    // as doubles.
    const char* script =
        "import sys, numpy as np\n"
        "n, d = int(sys.argv[1]), float(sys.argv[2])\n"
        "rng = np.random.default_rng(7)\n"
        "k = np.arange(n//2 + 1)\n"
        "spectrum = np.where(k < 0.6 * (n//2), np.exp(2j*np.pi*rng.random(n//2 + 1)), 0)\n"
        "spectrum[0] = 0\n"
        "x = np.fft.irfft(spectrum, n)\n"
        "x = (0.3 * x / np.abs(x).max()).astype(np.float32)\n"
        "y = np.fft.irfft(np.fft.rfft(x.astype(np.float64)) * np.exp(-2j*np.pi*k*d/n), n)\n"
        "sys.stdout.buffer.write(x.tobytes() + y.tobytes())\n";
    for (const auto& [rate, delayMs] : {std::pair{48000.0, 7.3}, std::pair{44100.0, 12.0}, std::pair{96000.0, 0.77}}) {
        // The three cases come to 350.4, 529.2 and 73.92 samples, so each needs interpolation
        // between samples.
        const double delay = delayMs * rate / 1000.0;
        SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(delay) + " samples");
        const auto result = lirvo::testing::runProcess(
            {lirvo::testing::python3(), "-c", script, std::to_string(kPeriod), std::to_string(delay)}, {});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        // 65536 bytes of floats and 131072 of doubles; the copy and the split below rely on this
        // size.
        ASSERT_EQ(result.out.size(), kPeriod * (sizeof(float) + sizeof(double)));
        std::vector<float> x(kPeriod);
        std::memcpy(x.data(), result.out.data(), kPeriod * sizeof(float));
        const auto expected = lirvo::testing::doublesFrom(std::string_view(result.out).substr(kPeriod * sizeof(float)));

        ChorusDevice chorus;
        chorus.prepareToPlay(rate, 1024);
        setPlain(chorus, "depth", 0.0f);
        setPlain(chorus, "delay", static_cast<float>(delayMs));
        setPlain(chorus, "mix", 1.0f);
        // The period is played twice: the first pass fills the delay line, so that in the second
        // the samples before the start are those of the period's end, as numpy's circular delay
        // assumes. Only the second pass is compared.
        std::vector<float> twice(x);
        twice.insert(twice.end(), x.begin(), x.end());
        Channels channels(2, twice);
        run(chorus, channels);
        double error = 0.0;
        double power = 0.0;
        for (std::size_t i = 0; i < kPeriod; ++i) {
            const double e = channels[0][kPeriod + i] - expected[i];
            error += e * e;
            power += expected[i] * expected[i];
            ASSERT_EQ(channels[0][kPeriod + i], channels[1][kPeriod + i]);
        }
        // The error's energy must be under a millionth of the expected signal's.
        EXPECT_LT(10.0 * std::log10(error / power), -60.0);
    }
}

// The delay a window of the output is most alike the input at, to the nearest sample.
int bestLag(const std::vector<float>& in, const std::vector<float>& out, std::size_t centre, int maximum)
{
    // The window covers 256 samples around the centre. The caller must keep centre at least 128 +
    // maximum from the start and 128 from the end, or the indices leave the vectors; with centre
    // 1000 and maximum 500 the lowest index read is 372.
    constexpr int kHalfWindow = 128;
    int best = 0;
    // Below any real sum, so lag 0 is taken first even if its sum is negative.
    double bestSum = -1e300;
    for (int lag = 0; lag <= maximum; ++lag) {
        double sum = 0.0;
        for (int i = -kHalfWindow; i < kHalfWindow; ++i) {
            const auto at = static_cast<std::size_t>(static_cast<int>(centre) + i);
            sum += static_cast<double>(out[at]) * in[at - static_cast<std::size_t>(lag)];
        }
        // The strict comparison keeps the shorter lag when two sums are equal.
        if (sum > bestSum) {
            bestSum = sum;
            best = lag;
        }
    }
    return best;
}

TEST(ChorusTest, FlangerSweepsFromATenthOfAMillisecondToTheBaseDelay)
{
    constexpr double kRate = 48000.0;
    // One sweep lasts 10 s, exactly the 480000 samples of the input. The delay then moves by at
    // most about 0.003 samples per sample, or 0.8 over the window of bestLag, so one lag can stand
    // for the whole window.
    constexpr double kRateHz = 0.1;
    ChorusDevice flanger;
    flanger.prepareToPlay(kRate, 1024);
    setPlain(flanger, "mode", 1.0f);
    setPlain(flanger, "depth", 1.0f);
    setPlain(flanger, "delay", 10.0f);
    setPlain(flanger, "rate", static_cast<float>(kRateHz));
    setPlain(flanger, "mix", 1.0f);
    const auto input = whiteNoise(static_cast<std::size_t>(kRate / kRateHz), 9);
    Channels channels(2, input);
    run(flanger, channels);
    // Starts above the 500 that bestLag can return, so the first window replaces it.
    int shortest = 1000;
    int longest = 0;
    for (std::size_t centre = 1000; centre + 200 < input.size(); centre += 1200) {
        // The sweep runs between 4.8 samples (0.1 ms) and 480 (10 ms) and starts halfway, at
        // 242.4. It peaks a quarter of the way in, at sample 120000, and is shortest at 360000;
        // the windows at 119800 and 359800 catch both ends.
        const double expected = 4.8 + (480.0 - 4.8) * (0.5 + 0.5 * std::sin(2.0 * std::numbers::pi * kRateHz * static_cast<double>(centre) / kRate));
        const int lag = bestLag(input, channels[0], centre, 500);
        EXPECT_NEAR(lag, expected, 1.0) << centre;
        shortest = std::min(shortest, lag);
        longest = std::max(longest, lag);
    }
    EXPECT_NEAR(shortest, 5, 1);
    EXPECT_NEAR(longest, 480, 1);
}

TEST(ChorusTest, WidthZeroKeepsEqualSidesEqualAndMonoWritesOneChannel)
{
    ChorusDevice chorus;
    chorus.prepareToPlay(48000.0, 1024);
    setPlain(chorus, "width", 0.0f);
    // Feedback is on so that a difference between the sides would go round the loop and grow
    // visible rather than pass once.
    setPlain(chorus, "feedback", -0.6f);
    Channels channels(2, whiteNoise(20000, 11));
    run(chorus, channels, 333);
    EXPECT_EQ(channels[0], channels[1]);
    // 70 ms at 48 kHz is 3360 samples; the line is 4 longer.
    EXPECT_EQ(chorus.getLineLength(), 3364u);
}

// Short delays put taps of the interpolator at and past the write head, where the line still holds the
// sample written one line length (70 ms) ago. An impulse must not come back from there.
TEST(ChorusTest, AnImpulseNeverReturnsALineLengthLater)
{
    for (const float mode : {0.0f, 1.0f}) {
        SCOPED_TRACE(mode == 0.0f ? "chorus" : "flanger");
        ChorusDevice chorus;
        chorus.prepareToPlay(48000.0, 1024);
        setPlain(chorus, "mode", mode);
        setPlain(chorus, "depth", 1.0f);
        setPlain(chorus, "delay", 0.5f);
        // The fastest sweep here takes 4800 samples, so the delay goes through its range ten times
        // in the signal while the line is passed more than 14 times.
        setPlain(chorus, "rate", 10.0f);
        setPlain(chorus, "mix", 1.0f);
        Channels channels(2, std::vector<float>(48000, 0.0f));
        channels[0][0] = channels[1][0] = 1.0f;
        run(chorus, channels);
        // The first 100 samples leave room for the impulse's proper return, as the base delay is
        // 24 samples. After that the output must be exactly 0, not just small.
        for (std::size_t i = 100; i < channels[0].size(); ++i)
            ASSERT_EQ(channels[0][i], 0.0f) << i;
    }
}

// scipy's freqz of the loop: N all-passes (k + z^-1)/(1 + k z^-1), the output fed back one sample
// later, then the dry mix, against the spectrum of our impulse response at depth 0.
TEST(PhaserTest, DepthZeroResponseIsTheAllPassLoopByScipy)
{
    // Long enough for the loop to ring out even with feedback 0.9; a cut tail would show as an
    // error in the spectrum. At 48 kHz the bins lie about 0.37 Hz apart.
    constexpr std::size_t kLength = 1 << 17;
    // With A = num / den for the chain, the wet path is num / (den - fb z^-1 num), and adding (1 -
    // mix) of the dry signal over the same denominator gives b. The padding zeros make room for
    // the extra delay. At 700 Hz and 48 kHz k is about -0.912. Bins below -40 dB, the notches, are
    // left out, since tiny errors there are large in dB. Printed are the largest error and the
    // number of bins compared.
    const char* script =
        "import sys, numpy as np, scipy.signal as ss\n"
        "rate, n, f, fb, mix = float(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5])\n"
        "h = np.frombuffer(sys.stdin.buffer.read(), dtype=np.float32).astype(np.float64)\n"
        "t = np.tan(np.pi * f / rate)\n"
        "k = (t - 1) / (t + 1)\n"
        "num = np.array([1.0]); den = np.array([1.0])\n"
        "for _ in range(n):\n"
        "    num = np.convolve(num, [k, 1.0]); den = np.convolve(den, [1.0, k])\n"
        "a = np.concatenate([den, [0.0]]) - fb * np.concatenate([[0.0], num])\n"
        "b = np.concatenate([mix * num + (1 - mix) * den, [0.0]]) - (1 - mix) * fb * np.concatenate([[0.0], num])\n"
        "freqs = np.fft.rfftfreq(len(h), 1 / rate)\n"
        "keep = (freqs > 0) & (freqs < 0.45 * rate)\n"
        "_, expected = ss.freqz(b, a, worN=freqs[keep], fs=rate)\n"
        "ours = np.fft.rfft(h)[keep]\n"
        "e = np.abs(expected)\n"
        "level = 20 * np.log10(np.maximum(e, 1e-300))\n"
        "sel = level > -40\n"
        "print(np.max(np.abs(20 * np.log10(np.abs(ours[sel])) - level[sel])), sel.sum())\n";
    // The stages value is a choice, not a count: 0, 1, 2 and 3 stand for 4, 6, 8 and 12 sections.
    struct Case {
        double rate;
        float stages;
        int sections;
        float frequency;
        float feedback;
        float mix;
    };
    for (const Case c : {Case{48000.0, 1.0f, 6, 700.0f, 0.4f, 0.5f}, Case{44100.0, 3.0f, 12, 3000.0f, -0.7f, 0.8f},
                         Case{96000.0, 0.0f, 4, 150.0f, 0.9f, 1.0f}, Case{48000.0, 2.0f, 8, 5000.0f, 0.0f, 0.3f}}) {
        SCOPED_TRACE(std::to_string(c.sections) + " sections at " + std::to_string(c.frequency) + " Hz");
        PhaserDevice phaser;
        phaser.prepareToPlay(c.rate, 1024);
        setPlain(phaser, "stages", c.stages);
        EXPECT_EQ(phaser.sectionCount(), c.sections);
        setPlain(phaser, "depth", 0.0f);
        setPlain(phaser, "frequency", c.frequency);
        setPlain(phaser, "feedback", c.feedback);
        setPlain(phaser, "mix", c.mix);
        Channels channels(2, std::vector<float>(kLength, 0.0f));
        // A unit impulse makes the output the impulse response itself, so its spectrum needs no
        // division by the input's.
        channels[0][0] = channels[1][0] = 1.0f;
        run(phaser, channels);
        EXPECT_EQ(channels[0], channels[1]);
        // The break frequency the device reaches, as numpy should use it: the centre passes log2 in single
        // precision.
        const double f = std::exp2(static_cast<double>(std::log2(c.frequency)));
        const auto result = lirvo::testing::runProcess(
            {lirvo::testing::python3(), "-c", script, std::to_string(c.rate), std::to_string(c.sections),
             std::to_string(f), std::to_string(static_cast<double>(c.feedback)), std::to_string(static_cast<double>(c.mix))},
            lirvo::testing::rawBytes(channels[0]));
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const auto numbers = lirvo::testing::numbersIn(result.out);
        ASSERT_EQ(numbers.size(), 2u) << result.out;
        EXPECT_LT(numbers[0], 0.01);
        // Guards against a pass won on a handful of bins.
        EXPECT_GT(numbers[1], 1000.0);
    }
}

// The sweeping phaser against its steps one sample at a time, with the library's sine, 2^x and tan: the
// device's own forms of them (a turning oscillator, series for 2^x and tan) keep to rounding.
TEST(PhaserTest, SweepFollowsItsStepsWithTheLibrarysFunctions)
{
    // Settings not listed stay at the device's defaults; the model reads these back below.
    struct Case {
        const char* name;
        double rate;
        std::vector<std::pair<const char*, float>> settings;
    };
    const Case cases[] = {
        {"defaults", 48000.0, {}},
        {"twelve sections to the upper limit", 44100.0, {{"stages", 3.0f}, {"depth", 1.0f}, {"frequency", 5000.0f}, {"rate", 9.0f}, {"feedback", -0.95f}}},
        {"four sections low and slow", 96000.0, {{"stages", 0.0f}, {"depth", 1.0f}, {"frequency", 100.0f}, {"rate", 0.02f}, {"width", 1.0f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhaserDevice phaser;
        phaser.prepareToPlay(c.rate, 1024);
        for (const auto& [id, value] : c.settings)
            setPlain(phaser, id, value);
        // Reads the values from the device rather than from the table, so the model also has the
        // defaults and any rounding of the stored values.
        const auto value = [&](const char* id) { return tambrel::testing::plainValue(*phaser.getParameter(id)); };
        const int sections = phaser.sectionCount();
        const float feedback = value("feedback"), mix = value("mix");
        // The step is in cycles per sample. Width 1 puts the right side half a cycle behind or
        // ahead, and depth 1 sweeps three octaves up and down from the centre.
        const double r = c.rate, step = value("rate") / r, offset = value("width") * 0.5, sweep = 3.0 * value("depth");
        // The logarithm is taken in float and then widened; a double logarithm would shift the
        // break frequency slightly.
        const double centre = std::log2(std::max(value("frequency"), 20.0f));
        const auto coefficient = [&](double phase) {
            const auto sine = static_cast<float>(std::sin(2.0 * std::numbers::pi * phase));
            // The limits do act in these cases: 5000 Hz three octaves up would be 40000 Hz and is
            // held at 19845 for 44.1 kHz, and 100 Hz three octaves down would be 12.5 and is held
            // at 20. The upper limit also keeps the tangent clear of its pole at half the rate.
            const double f = std::min(std::max(std::exp2(sine * sweep + centre), 20.0), 0.45 * r);
            const double t = std::tan(std::numbers::pi * f / r);
            return static_cast<float>((t - 1.0) / (t + 1.0));
        };

        const auto samples = static_cast<std::size_t>(2 * r);
        Channels device{whiteNoise(samples, 21, 0.2f), whiteNoise(samples, 22, 0.2f)};
        Channels model = device;
        run(phaser, device, 1000);
        float states[2][12] = {};
        float last[2] = {};
        double phase = 0.0;
        double worst = 0.0;
        for (std::size_t n = 0; n < samples; ++n) {
            // Both coefficients use the phase before it steps, so the first sample has phase 0.
            // The right side's phase may pass 1, which the sine doesn't mind.
            const float k[2] = {coefficient(phase), coefficient(phase + offset)};
            phase += step;
            if (phase >= 1.0)
                phase -= 1.0;
            for (int side = 0; side < 2; ++side) {
                const float x = model[static_cast<std::size_t>(side)][n];
                // The feedback is the chain's output for the previous sample, which is the
                // one-sample delay in the loop.
                float p = last[side] * feedback + x;
                for (int j = 0; j < sections; ++j) {
                    // One all-pass with a single state. The state needs the section's input and
                    // its new output, so p may be replaced only after the state is stored.
                    const float y = k[side] * p + states[side][j];
                    states[side][j] = p - k[side] * y;
                    p = y;
                }
                // Kept before the mix, so the dry signal doesn't enter the loop a second time.
                last[side] = p;
                const float out = x * (1.0f - mix) + p * mix;
                worst = std::max(worst, static_cast<double>(std::fabs(out - device[static_cast<std::size_t>(side)][n])));
            }
        }
        EXPECT_LT(worst, 1e-4) << worst;
    }
}

// An all-pass chain at rest has gain 1, so a loop with feedback 0.95 can raise a frequency by up
// to 1 / (1 - 0.95) = 20. The bound of 30 leaves room for that on noise of deviation 0.2 while
// still catching a loop that runs away.
TEST(PhaserTest, StrongestFeedbackStaysBoundedOverAMinuteOfNoise)
{
    for (const float feedback : {-0.95f, 0.95f}) {
        PhaserDevice phaser;
        phaser.prepareToPlay(48000.0, 1024);
        setPlain(phaser, "feedback", feedback);
        setPlain(phaser, "stages", 3.0f);
        setPlain(phaser, "depth", 1.0f);
        setPlain(phaser, "rate", 2.0f);
        setPlain(phaser, "mix", 1.0f);
        const auto noise = whiteNoise(48000, 13, 0.2f);
        // The division is in whole numbers: 2812 blocks, just under a minute. One second of noise
        // is repeated by the modulo, and the right side gets it inverted.
        const float peak = streamedPeak(phaser, 60 * 48000 / 1024, [&](std::size_t at) {
            const float x = noise[at % noise.size()];
            return std::pair{x, -x};
        });
        EXPECT_TRUE(std::isfinite(peak));
        EXPECT_LT(peak, 30.0f) << feedback;
    }
}

namespace {

// The tables fill this by position, so the order of the members matters, and a new one belongs at
// the end with a default.
struct ModulationCase {
    const char* name;
    // Picks the device in modulationOutputHash; the saturator's test passes its own device and
    // doesn't read it.
    bool phaser;
    double rate;
    std::size_t channels;
    std::size_t block;
    std::vector<std::pair<const char*, float>> settings;
    bool automate = false; // every parameter moved at random before each block
    bool switchChannels = false; // three stereo blocks, then three mono ones, and so on
};

// Takes a new device for each case, so no state carries over from one hash to the next. Everything
// random has a fixed seed, but the standard leaves the distributions' algorithms to the library,
// so a hash belongs to the library it was taken with.
std::uint64_t outputHash(std::unique_ptr<EffectBase> device, const ModulationCase& c)
{
    device->prepareToPlay(c.rate, static_cast<int>(c.block));
    for (const auto& [id, value] : c.settings)
        setPlain(*device, id, value);
    const auto n = static_cast<std::size_t>(2 * c.rate);
    Channels channels{tambrel::testing::noiseAndBursts(n, c.rate, 3), tambrel::testing::noiseAndBursts(n, c.rate, 4)};
    // Single full-scale samples at different places on each side, to show how an impulse passes
    // through.
    channels[0][5] = 1.0f;
    channels[1][900] = -1.0f;
    // With one channel the right side is dropped here, after both were made.
    channels.resize(c.channels);
    std::mt19937 random(17);
    tambrel::testing::OutputHash hash;
    // The hash takes each block's left samples and then its right ones, so for stereo the block
    // length changes the hash even if the sound is the same. Automation draws one number per
    // parameter in the device's order; adding or reordering parameters changes those hashes.
    tambrel::testing::hashBlocks(*device, channels, c.block, c.automate, c.switchChannels, random, hash);
    return hash.value;
}

std::uint64_t modulationOutputHash(const ModulationCase& c)
{
    if (c.phaser)
        return outputHash(std::make_unique<PhaserDevice>(), c);
    return outputHash(std::make_unique<ChorusDevice>(), c);
}

// The chorus, flanger and phaser give bit for bit what they gave when these hashes were taken, across
// rates, channel counts, block lengths and settings, with and without their AVX2 loops.
void expectRecordedBits(bool phaser)
{
    // Block lengths such as 7, 77 and 333 aren't multiples of the eight floats an AVX2 register
    // holds, so loops must also deal with remainders: 88200 samples in blocks of 77 end with one
    // of 35. One changed output bit is enough to miss a hash, so a deliberate change of sound
    // needs new ones.
    const std::pair<ModulationCase, std::uint64_t> cases[] = {
        {{"chorus defaults", false, 48000, 2, 1024, {}}, 5312763932628416307ull},
        {{"chorus defaults, single samples", false, 48000, 2, 1, {}}, 17243748504918282011ull},
        {{"chorus mono, 77", false, 44100, 1, 77, {}}, 13672418576844535148ull},
        {{"chorus deep and long, feedback", false, 44100, 2, 512, {{"depth", 1.0f}, {"delay", 30.0f}, {"feedback", 0.95f}, {"width", 1.0f}, {"rate", 10.0f}}}, 6446272609686434614ull},
        {{"chorus shortest, taps at the head", false, 48000, 2, 333, {{"depth", 1.0f}, {"delay", 0.5f}, {"feedback", -0.95f}, {"rate", 7.0f}}}, 9040834986775916379ull},
        {{"chorus depth 0 at a whole delay", false, 48000, 2, 1024, {{"depth", 0.0f}, {"delay", 10.0f}, {"feedback", 0.5f}}}, 17278462251571579126ull},
        {{"chorus 8 kHz, width 0", false, 8000, 2, 100, {{"width", 0.0f}, {"delay", 30.0f}, {"depth", 1.0f}}}, 3445746921309880017ull},
        {{"flanger as benchmarked", false, 48000, 2, 1024, {{"mode", 1.0f}, {"delay", 2.0f}, {"feedback", 0.5f}}}, 13409666687170331148ull},
        {{"flanger deep, fast, 96 kHz", false, 96000, 2, 256, {{"mode", 1.0f}, {"depth", 1.0f}, {"delay", 0.5f}, {"rate", 10.0f}, {"feedback", 0.9f}}}, 11774960298570328635ull},
        {{"chorus automated, 7", false, 48000, 2, 7, {}, true}, 11884802742349383590ull},
        {{"chorus stereo and mono blocks in turn", false, 48000, 2, 300, {{"feedback", 0.3f}}, false, true}, 310477370882239253ull},
        {{"phaser defaults", true, 48000, 2, 1024, {}}, 12999023383463719324ull},
        {{"phaser defaults, single samples", true, 48000, 2, 1, {}}, 6297660127285730984ull},
        {{"phaser mono, 77", true, 44100, 1, 77, {}}, 17340589264636565572ull},
        {{"phaser twelve sections to the upper limit", true, 44100, 2, 512, {{"stages", 3.0f}, {"depth", 1.0f}, {"frequency", 5000.0f}, {"rate", 9.0f}, {"feedback", -0.95f}}}, 16214492546112563435ull},
        {{"phaser four sections low and slow", true, 96000, 2, 333, {{"stages", 0.0f}, {"depth", 1.0f}, {"frequency", 100.0f}, {"rate", 0.02f}, {"width", 1.0f}}}, 10970039867449350429ull},
        {{"phaser eight sections at 8 kHz", true, 8000, 2, 100, {{"stages", 2.0f}, {"depth", 1.0f}, {"frequency", 3000.0f}, {"feedback", 0.95f}}}, 369871373978241430ull},
        {{"phaser automated, 7", true, 48000, 2, 7, {}, true}, 6227106718693963696ull},
        {{"phaser stereo and mono blocks in turn", true, 48000, 2, 300, {{"width", 0.2f}}, false, true}, 5043227344227877845ull},
    };
    for (const bool wide : {true, false}) {
        // Set before the devices of this round are made. Both rounds are held to the same hashes,
        // so the wide and narrow loops must agree to the last bit.
        simd::allowWide(wide);
        for (const auto& [c, expected] : cases) {
            if (c.phaser == phaser) {
                EXPECT_EQ(modulationOutputHash(c), expected) << c.name << (wide ? ", wide" : ", narrow");
            }
        }
    }
    // The switch isn't tied to a device, so it is set back for the tests that run afterwards.
    simd::allowWide(true);
}

} // namespace

TEST(ChorusTest, OutputBitsStayAsRecorded)
{
    expectRecordedBits(false);
}

TEST(PhaserTest, OutputBitsStayAsRecorded)
{
    expectRecordedBits(true);
}

// The saturator's curves give bit for bit what they gave when these hashes were taken, with and without
// their AVX2 loop, across the five types, drives, tone, mix, rates, block lengths and automation.
TEST(SaturatorTest, OutputBitsStayAsRecorded)
{
    // The phaser flag is false throughout and has no effect here, as the test makes the saturator
    // itself.
    const std::pair<ModulationCase, std::uint64_t> cases[] = {
        {{"soft defaults", false, 48000, 2, 1024, {}}, 3439642554618321288ull},
        {{"soft at 36 dB, tone, half mix", false, 44100, 2, 333, {{"drive", 36.0f}, {"tone", 5000.0f}, {"mix", 0.5f}}}, 6849433789966260332ull},
        {{"tape at 12 dB", false, 48000, 2, 512, {{"type", 1.0f}, {"drive", 12.0f}}}, 122031721979767037ull},
        {{"tube at 24 dB, 96 kHz", false, 96000, 2, 256, {{"type", 2.0f}, {"drive", 24.0f}, {"output", -6.0f}}}, 9267916219933325966ull},
        {{"hard clip at 36 dB", false, 48000, 2, 1000, {{"type", 3.0f}, {"drive", 36.0f}}}, 7769147012017941919ull},
        {{"fold at 18 dB, single samples", false, 48000, 2, 1, {{"type", 4.0f}, {"drive", 18.0f}}}, 2178053549422366110ull},
        {{"soft at 0 dB, 7", false, 8000, 2, 7, {{"drive", 0.0f}}}, 1104770252821277471ull},
        {{"automated, 100", false, 48000, 2, 100, {}, true}, 7454413880246476014ull},
    };
    for (const bool wide : {true, false}) {
        simd::allowWide(wide);
        for (const auto& [c, expected] : cases)
            EXPECT_EQ(outputHash(std::make_unique<SaturatorDevice>(), c), expected) << c.name << (wide ? ", wide" : ", narrow");
    }
    simd::allowWide(true);
}

// A one-channel buffer is processed as two equal channels, of which only the first is written.
TEST(MonoTest, OneChannelGivesTheLeftResultOfEqualChannels)
{
    for (const auto& kind : tambrel::testing::allDevices()) {
        // The names must match those in allDevices exactly; others are skipped. The saturator
        // isn't among them because it leaves a one-channel buffer untouched.
        if (kind.name != "Chorus" && kind.name != "Phaser" && kind.name != "Reverb" && kind.name != "Delay")
            continue;
        SCOPED_TRACE(kind.name);
        // Two separate devices, since one would carry its delay lines and sweep from the first run
        // into the second.
        auto stereoDevice = kind.make();
        auto monoDevice = kind.make();
        stereoDevice->prepareToPlay(48000.0, 512);
        monoDevice->prepareToPlay(48000.0, 512);
        const auto input = tambrel::testing::noiseAndBursts(30000, 48000.0, 3);
        Channels stereo(2, input);
        Channels mono(1, input);
        run(*stereoDevice, stereo, 512);
        run(*monoDevice, mono, 512);
        EXPECT_EQ(mono[0], stereo[0]);
    }
}
