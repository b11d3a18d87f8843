// The reverb and the delay.
#include "DeviceFixtures.h"

#include "tambrel/Simd.h"
#include "testsupport/PythonJudge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace tambrel;
using tambrel::testing::run;
using tambrel::testing::streamedPeak;
using tambrel::testing::whiteNoise;
using tambrel::testing::setPlain;

namespace {

using Channels = std::vector<std::vector<float>>;

// Both channels carry the same single sample at index 0, so `samples` must be at least 1.
Channels impulse(std::size_t samples, float height)
{
    Channels channels(2, std::vector<float>(samples, 0.0f));
    channels[0][0] = channels[1][0] = height;
    return channels;
}

// Covers `from` up to but not including `to`, cut off at the end of the signal. An empty window
// gives 0, so a check for silence means something only if its window lies inside the signal.
float peakOf(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    float peak = 0.0f;
    for (std::size_t i = from; i < to && i < x.size(); ++i)
        peak = std::max(peak, std::fabs(x[i]));
    return peak;
}

} // namespace

// scipy's Butterworth octave band around 1 kHz, Schroeder's backward integral and a line fitted from -5 to
// -35 dB give the decay time of the wet impulse response.
TEST(ReverbTest, OctaveBandDecayTimeFollowsDecayByScipy)
{
    // Each record is two doubles, the rate and the sample count, followed by that many 32-bit
    // floats. The fitted slope is in dB per second, so -60 divided by it is the decay time: -30 dB
    // per second gives 2 s.
    const char* script =
        "import sys, numpy as np, scipy.signal as ss\n"
        "data = sys.stdin.buffer.read()\n"
        "at = 0\n"
        "while at < len(data):\n"
        "    rate, n = np.frombuffer(data[at:at+16], dtype=np.float64)\n"
        "    n = int(n); at += 16\n"
        "    h = np.frombuffer(data[at:at+4*n], dtype=np.float32).astype(np.float64); at += 4*n\n"
        "    sos = ss.butter(4, [707.0, 1414.0], btype='bandpass', fs=rate, output='sos')\n"
        "    b = ss.sosfilt(sos, h)\n"
        "    e = np.cumsum((b**2)[::-1])[::-1]\n"
        "    db = 10*np.log10(e / e[0])\n"
        "    i0 = np.argmax(db <= -5.0); i1 = np.argmax(db <= -35.0)\n"
        "    t = np.arange(i0, i1) / rate\n"
        "    slope = np.polyfit(t, db[i0:i1], 1)[0]\n"
        "    print(-60.0 / slope)\n";
    struct Case {
        double rate;
        float decay;
        int mode;
    };
    std::vector<Case> cases;
    for (const double rate : {44100.0, 48000.0, 96000.0})
        for (const float decay : {0.5f, 2.0f, 8.0f})
            for (const int mode : {0, 2, 3})
                cases.push_back({rate, decay, mode});
    std::string bytes;
    for (const Case& c : cases) {
        // A fresh device for each case keeps the tail of one impulse out of the next measurement.
        ReverbDevice reverb;
        reverb.prepareToPlay(c.rate, 1024);
        setPlain(reverb, "mix", 1.0f);
        setPlain(reverb, "decay", c.decay);
        setPlain(reverb, "bassDecay", 1.0f);
        setPlain(reverb, "mode", static_cast<float>(c.mode));
        // Enough to pass -35 dB with room: the fit ends near 0.6 of the decay time.
        const auto length = static_cast<std::size_t>((0.9 * c.decay + 0.3) * c.rate);
        Channels channels = impulse(length, 1.0f);
        run(reverb, channels);
        // The order of rate, length and samples is what the script unpacks. The length goes out as
        // a double so that the header can be read as one array of two.
        lirvo::testing::appendRaw(bytes, c.rate);
        lirvo::testing::appendRaw(bytes, static_cast<double>(length));
        bytes += lirvo::testing::rawBytes(channels[0]);
    }
    const auto result = lirvo::testing::runPython(script, bytes);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto times = lirvo::testing::numbersIn(result.out);
    // The counts must agree before times[i] is read for every case.
    ASSERT_EQ(times.size(), cases.size()) << result.out;
    // The tolerance is a fifth of the decay asked for, so 2 s accepts anything from 1.6 to 2.4 s.
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_NEAR(times[i], cases[i].decay, 0.2 * cases[i].decay)
            << "mode " << cases[i].mode << ", decay " << cases[i].decay << ", " << cases[i].rate << " Hz";
}

TEST(ReverbTest, MixZeroSilenceAndRepeatedPreparationAreExact)
{
    ReverbDevice reverb;
    reverb.prepareToPlay(48000.0, 1024);
    Channels silence(2, std::vector<float>(48000, 0.0f));
    // Silence must give exact zeros, so noise or offsets added inside the device would show here
    // even if inaudible.
    run(reverb, silence);
    EXPECT_EQ(peakOf(silence[0], 0, 48000), 0.0f);
    EXPECT_EQ(peakOf(silence[1], 0, 48000), 0.0f);

    const Channels input{whiteNoise(30000, 1), whiteNoise(30000, 2)};
    setPlain(reverb, "mix", 0.0f);
    Channels dry = input;
    run(reverb, dry);
    // Exact equality leaves no room for a dry gain slightly off one or a trace of the wet signal.
    EXPECT_EQ(dry, input);

    // Every preparation starts from the same history, random state and modulation phases.
    setPlain(reverb, "mix", 0.7f);
    setPlain(reverb, "mode", 6.0f); // Bloom
    setPlain(reverb, "character", 0.0f);
    std::vector<Channels> outputs;
    // The first pass follows the dry run and the second follows a wet one. Equal outputs therefore
    // need prepareToPlay to discard whatever either of them left behind.
    for (int pass = 0; pass < 2; ++pass) {
        reverb.prepareToPlay(48000.0, 1024);
        Channels wet = input;
        run(reverb, wet, 1000);
        outputs.push_back(wet);
    }
    EXPECT_EQ(outputs[0], outputs[1]);
}

TEST(ReverbTest, WidthZeroPutsOneWetSignalOnBothSides)
{
    ReverbDevice reverb;
    reverb.prepareToPlay(44100.0, 1024);
    setPlain(reverb, "width", 0.0f);
    setPlain(reverb, "mix", 1.0f);
    // Only the left side gets noise. Unequal inputs are needed here, since equal ones could give
    // equal outputs at any width.
    Channels channels{whiteNoise(20000, 3), std::vector<float>(20000, 0.0f)};
    const Channels input = channels;
    run(reverb, channels);
    // What is left of the dry path at mix 1 is cos(π/2), some 6e-17 of the input.
    for (std::size_t i = 0; i < 20000; ++i)
        ASSERT_NEAR(channels[0][i], channels[1][i], 1e-12) << i;
    // Two silent sides would also be equal, so the wet signal must be shown to exist.
    EXPECT_GT(peakOf(channels[0], 0, 20000), 0.01f);
}

// The early line is heard only in modes that have an early level: the same run with `early` 0 and 1
// differs for those and is identical for "Plate" and "Bloom".
TEST(ReverbTest, OnlyModesWithAnEarlyLevelMakeEarlyReflections)
{
    // Indexed by the value of the mode parameter; the entries for 3 and 6 are the modes without
    // early reflections.
    const bool hasEarly[] = {true, true, true, false, true, true, false};
    for (int mode = 0; mode < 7; ++mode) {
        Channels outputs[2];
        for (int early = 0; early < 2; ++early) {
            // Both runs start from a newly prepared device, which leaves `early` as the only
            // difference between them.
            ReverbDevice reverb;
            reverb.prepareToPlay(48000.0, 1024);
            setPlain(reverb, "mode", static_cast<float>(mode));
            setPlain(reverb, "early", static_cast<float>(early));
            outputs[early] = impulse(12000, 1.0f);
            run(reverb, outputs[early]);
        }
        // Compares both channels whole, so a single differing sample is enough to count as an
        // early reflection.
        EXPECT_EQ(outputs[0] != outputs[1], hasEarly[mode]) << "mode " << mode;
    }
}

TEST(ReverbTest, TailEndsSixtyDecibelsDownAfterTailSeconds)
{
    struct Case {
        float decay;
        float bassDecay;
        float preDelay;
        double tail;
    };
    // The expected tails fit 1.2 · decay · max(1, bassDecay) + 0.3 s + preDelay. The first case
    // gives 1.2 · 2 · 1.2 + 0.3 + 0.01 = 3.19. In the second the bass factor of 0.5 does not
    // shorten the tail, which stays at 1.2 + 0.3 = 1.5.
    for (const Case c : {Case{2.0f, 1.2f, 10.0f, 3.19}, Case{1.0f, 0.5f, 0.0f, 1.5}, Case{0.5f, 3.0f, 200.0f, 2.3}}) {
        ReverbDevice reverb;
        reverb.prepareToPlay(48000.0, 1024);
        setPlain(reverb, "decay", c.decay);
        setPlain(reverb, "bassDecay", c.bassDecay);
        setPlain(reverb, "preDelay", c.preDelay);
        setPlain(reverb, "mix", 1.0f);
        EXPECT_NEAR(reverb.tailSeconds(), c.tail, 1e-5);
        const auto tail = static_cast<std::size_t>(reverb.tailSeconds() * 48000.0);
        // The extra second of signal is the stretch in which the level must already have fallen.
        Channels channels = impulse(tail + 48000, 1.0f);
        run(reverb, channels);
        const float peak = std::max(peakOf(channels[0], 0, tail), peakOf(channels[1], 0, tail));
        const float after = std::max(peakOf(channels[0], tail, tail + 48000), peakOf(channels[1], tail, tail + 48000));
        // A factor of 1e-3 is 60 dB, measured against the louder side's peak within the tail.
        EXPECT_LT(after, 1e-3f * peak) << "decay " << c.decay;
    }
}

// The modulation reads up to 2 · modDepth · 0.0025 · sr beyond the target delay, and the cubic one
// sample more: at full depth, size and scale no line may wrap onto its newest samples.
TEST(ReverbTest, LinesHoldTheLongestModulatedRead)
{
    for (const double rate : {22050.0, 44100.0, 48000.0, 96000.0, 192000.0}) {
        ReverbDevice reverb;
        setPlain(reverb, "mode", 4.0f); // Cathedral
        setPlain(reverb, "size", 1.0f);
        setPlain(reverb, "modDepth", 1.0f);
        setPlain(reverb, "character", 1.0f); // Classic: the full depth
        reverb.prepareToPlay(rate, 1024);
        for (int j = 0; j < ReverbDevice::kLines; ++j) {
            // At 48 kHz the modulation accounts for 2 · 0.0025 · 48,000 = 240 samples and the last
            // term for the interpolation, so each line must exceed its target delay by more than
            // 242 samples.
            const double reach = reverb.lineTargetDelay(j) + 2.0 * 0.0025 * rate + 2.0;
            EXPECT_LT(reach, static_cast<double>(reverb.lineLength(j))) << "line " << j << " at " << rate;
        }
    }
    ReverbDevice defaults;
    defaults.prepareToPlay(48000.0, 1024);
    // Pins the first line's delay under default settings, so a change to the defaults or to the
    // delay formula shows up here.
    EXPECT_NEAR(defaults.lineTargetDelay(0), 1062.36, 1e-9);
}

namespace {

// Prepares the device first and then sets four parameters. The rest keep their defaults, among
// them the synced time and the filter cuts that some tests rely on; others override them
// afterwards.
DelayDevice& cleanEcho(DelayDevice& delay, float feedback, float mix, bool pingPong)
{
    delay.prepareToPlay(48000.0, 1024);
    setPlain(delay, "feedback", feedback);
    setPlain(delay, "mix", mix);
    setPlain(delay, "pingPong", pingPong ? 1.0f : 0.0f);
    return delay;
}

} // namespace

// At 120 BPM a dotted eighth is 18,000 samples; each pass through the feedback path is scipy's lfilter of
// the two one-pole cuts.
TEST(DelayTest, EchoesSitOnTheTempoAndFollowTheFeedbackFiltersByScipy)
{
    constexpr std::size_t kEcho = 18000;
    constexpr std::size_t kWindow = 3000;
    constexpr int kEchoes = 4;
    // Each round stores the echo before filtering it, so the first echo is untouched and echo k
    // has been filtered k - 1 times. The coefficients are rounded to 32-bit floats because the
    // device's samples are compared within 1e-6. Subtracting the 200 Hz low-pass from the 6 kHz
    // one leaves the band between the cuts.
    const char* script =
        "import sys, numpy as np, scipy.signal as ss\n"
        "rate, hc, lc, fb, mix, count, window = [float(v) for v in sys.argv[1:]]\n"
        "ah = np.float32(1 - np.exp(-2*np.pi*hc/rate)); al = np.float32(1 - np.exp(-2*np.pi*lc/rate))\n"
        "x = np.zeros(int(window)); x[0] = 0.5\n"
        "out = []\n"
        "for k in range(int(count)):\n"
        "    out.append(mix * x)\n"
        "    h = ss.lfilter([ah], [1, -(1 - ah)], x)\n"
        "    x = fb * (h - ss.lfilter([al], [1, -(1 - al)], h))\n"
        "sys.stdout.buffer.write(np.concatenate(out).tobytes())\n";
    DelayDevice delay;
    cleanEcho(delay, 0.6f, 0.4f, false);
    EXPECT_TRUE(params::isOn(*delay.getParameter("sync")));
    // The 93,000 samples cover all four windows, the last of which starts at 72,000.
    Channels channels = impulse(kEcho * (kEchoes + 1) + kWindow, 0.5f);
    run(delay, channels);
    // Three quarters of a beat at 120 BPM last 0.375 s, which is 18,000 samples at 48 kHz. No play
    // head is attached, so the device must assume that tempo by itself.
    EXPECT_EQ(delay.getTargetLeft(), 18000.0);
    // The arguments are read by position. The cuts of 6000 and 200 Hz are not set on the device,
    // so they must match its defaults.
    const auto result = lirvo::testing::runProcess(
        {lirvo::testing::python3(), "-c", script, "48000", "6000", "200", std::to_string(0.6f), std::to_string(0.4f),
         std::to_string(kEchoes), std::to_string(kWindow)},
        {});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto expected = lirvo::testing::doublesFrom(result.out);
    ASSERT_EQ(expected.size(), kEchoes * kWindow);
    // The first echo has not been through the feedback filters, so it is exactly mix times the
    // input. The sample at index 0 is the dry part at 1 - mix.
    EXPECT_EQ(channels[0][kEcho], 0.4f * 0.5f);
    EXPECT_EQ(channels[0][0], 0.6f * 0.5f);
    // Window k of the script belongs to echo k + 1, which starts at (k + 1) · 18,000 in the
    // device's output.
    for (int k = 0; k < kEchoes; ++k)
        for (std::size_t i = 0; i < kWindow; ++i)
            for (int c = 0; c < 2; ++c)
                ASSERT_NEAR(channels[static_cast<std::size_t>(c)][(k + 1) * kEcho + i], expected[static_cast<std::size_t>(k) * kWindow + i], 1e-6)
                    << "echo " << k + 1 << ", sample " << i;
    // Between the echoes there is nothing.
    EXPECT_EQ(peakOf(channels[0], 1, kEcho), 0.0f);
}

TEST(DelayTest, PingPongAlternatesSidesFromTheLeft)
{
    constexpr std::size_t kEcho = 18000;
    DelayDevice delay;
    cleanEcho(delay, 0.5f, 1.0f, true);
    Channels channels = impulse(kEcho * 5 + 100, 0.5f);
    run(delay, channels);
    // The two inputs are averaged into the left line, so (0.5 + 0.5) / 2 returns there at full
    // mix. The right side stays silent until the second echo.
    EXPECT_EQ(channels[0][kEcho], 0.5f);
    EXPECT_EQ(peakOf(channels[1], 0, 2 * kEcho), 0.0f);
    // Odd echoes belong to the left and even ones to the right. The quiet side has to stay 60 dB
    // below the loud one, not at zero.
    for (std::size_t k = 2; k <= 4; ++k) {
        const std::size_t from = k * kEcho;
        const float loud = peakOf(channels[k % 2 == 1 ? 0 : 1], from, from + 50);
        const float quiet = peakOf(channels[k % 2 == 1 ? 1 : 0], from, from + 50);
        EXPECT_GT(loud, 0.01f) << k;
        EXPECT_LT(quiet, 1e-3f * loud) << k;
    }
}

TEST(DelayTest, FreezeRepeatsTheLinesBitForBit)
{
    constexpr std::size_t kPeriod = 3000; // 1/32 at 120 BPM
    for (const bool pingPong : {false, true}) {
        SCOPED_TRACE(pingPong ? "ping-pong" : "straight");
        DelayDevice delay;
        cleanEcho(delay, 0.5f, 1.0f, pingPong);
        // Division 0 is the 1/32 note. Diffusion and pitch are switched on so that the comparison
        // would reveal either of them still working on the frozen sound.
        setPlain(delay, "syncTime", 0.0f);
        setPlain(delay, "diffusion", 0.5f);
        setPlain(delay, "pitch", 3.0f);
        // Two periods of noise fill both lines before they are frozen; the input during the freeze
        // is silent.
        Channels noise{whiteNoise(2 * kPeriod, 5), whiteNoise(2 * kPeriod, 6)};
        run(delay, noise);
        setPlain(delay, "freeze", 1.0f);
        // Ping-pong swaps the sides on every pass, so the pattern comes back after two.
        const std::size_t period = pingPong ? 2 * kPeriod : kPeriod;
        Channels frozen(2, std::vector<float>(period * 22, 0.0f));
        run(delay, frozen, 256);
        // The first period after freezing is left out. Each of the next twenty is compared with
        // its successor, which uses up the 22 periods rendered.
        for (int c = 0; c < 2; ++c)
            for (std::size_t i = period; i < period * 21; ++i)
                ASSERT_EQ(frozen[static_cast<std::size_t>(c)][i + period], frozen[static_cast<std::size_t>(c)][i]) << i;
        // Silence repeats perfectly too, so the sound must still be there at the end.
        EXPECT_GT(peakOf(frozen[1], 20 * period, 22 * period), 0.05f);
    }
}

TEST(DelayTest, FeedbackAboveOneStaysBelowOneForAMinute)
{
    // Equal sides make the output the lines' own samples.
    DelayDevice delay;
    cleanEcho(delay, 1.1f, 1.0f, false);
    // Opening both cuts as wide as this lets the loop gain exceed one over most of the band; with
    // the default filters much of the sound would die away.
    setPlain(delay, "highCut", 20000.0f);
    setPlain(delay, "lowCut", 20.0f);
    const auto noise = whiteNoise(48000, 7, 0.4f);
    // One second of noise is played twice and then the input stops, so from sample 96,000 on the
    // level depends on the feedback loop alone.
    const float peak = streamedPeak(delay, 60 * 48000 / 1024, [&](std::size_t at) {
        const float x = at < 96000 ? noise[at % noise.size()] : 0.0f;
        return std::pair{x, x};
    });
    EXPECT_LT(peak, 1.0f);
    // The lower bound shows that the loop keeps sounding and does not pass the limit merely by
    // fading out.
    EXPECT_GT(peak, 0.5f);
}

TEST(DelayTest, DuckingUnderALoudInputLeavesATenthOfTheWet)
{
    std::vector<float> wet[2];
    for (const float duck : {0.0f, 1.0f}) {
        DelayDevice delay;
        cleanEcho(delay, 0.4f, 1.0f, false);
        setPlain(delay, "duck", duck);
        // The tone peaks at 0.316, which is -10 dB. Full ducking is reached at -15 dB, as the gain
        // formula in the plain echo's model shows, so the wet gain is 1 - 0.9 = 0.1.
        std::vector<float> tone(96000);
        for (std::size_t i = 0; i < tone.size(); ++i)
            tone[i] = 0.31622777f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(i) / 48000.0));
        Channels channels(2, tone);
        run(delay, channels);
        wet[duck > 0.0f ? 1 : 0] = channels[0];
    }
    // Ducking scales only the output and not what goes into the lines, so the two runs stay
    // proportional through every repeat. The check starts after the first echo at 18,000, with the
    // envelope settled.
    for (std::size_t i = 20000; i < 96000; ++i)
        ASSERT_NEAR(wet[1][i], 0.1f * wet[0][i], 1e-6f) << i;

    DelayDevice delay;
    delay.prepareToPlay(48000.0, 1024);
    setPlain(delay, "mix", 0.0f);
    Channels input{whiteNoise(40000, 8), whiteNoise(40000, 9)};
    const Channels before = input;
    run(delay, input);
    // At mix 0 the delay must return its input exactly, just as the reverb does.
    EXPECT_EQ(input, before);
}

// The plain echo's steps one sample at a time, as the device defines them, against the device, which
// takes several of them a run of samples at a time: the same samples bit for bit, at rest and while the
// delay glides, with the reads and the head passing the line's end.
TEST(DelayTest, PlainEchoFollowsItsStepsSampleBySampleAcrossTheLineEnd)
{
    // `laterTimeMs` equal to `timeMs` means that the delay does not move; only the gliding case
    // changes it.
    struct Case {
        const char* name;
        float timeMs;
        float feedback;
        bool pingPong;
        float duck;
        float laterTimeMs; // set after the first three seconds
        float rightTimeMs = 0.0f; // 0: the sides linked
    };
    const Case cases[] = {
        {"350 ms", 350.0f, 0.4f, false, 0.0f, 350.0f},
        {"ping-pong, ducking", 350.0f, 0.6f, true, 1.0f, 350.0f},
        {"feedback above one", 40.0f, 1.1f, false, 0.0f, 40.0f},
        {"shorter than a run", 20.0f, 0.9f, false, 0.5f, 20.0f},
        {"gliding to a new time", 100.0f, 0.7f, true, 0.0f, 900.0f},
        // About 28.8 and 26.4 samples: either side of the shortest delay read several samples at a time.
        {"just long enough to read ahead", 3.6f, 0.8f, false, 0.3f, 3.6f},
        {"just too short to read ahead", 3.3f, 0.8f, false, 0.0f, 3.3f},
        {"sides apart", 350.0f, 0.5f, false, 0.7f, 350.0f, 123.4f},
        {"sides apart, one too short to read ahead", 40.0f, 0.9f, true, 0.0f, 40.0f, 3.1f},
    };
    constexpr double kRate = 8000.0;
    // At 8 kHz the line holds 80,408 samples, so 96,000 carry the write position past its end
    // once.
    constexpr std::size_t kSamples = 12 * 8000; // past the line's 10.05 s
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DelayDevice delay;
        delay.prepareToPlay(kRate, 512);
        setPlain(delay, "sync", 0.0f);
        setPlain(delay, "timeMs", c.timeMs);
        setPlain(delay, "feedback", c.feedback);
        setPlain(delay, "pingPong", c.pingPong ? 1.0f : 0.0f);
        setPlain(delay, "duck", c.duck);
        setPlain(delay, "mix", 0.6f);
        if (c.rightTimeMs > 0.0f) {
            setPlain(delay, "link", 0.0f);
            setPlain(delay, "timeMsR", c.rightTimeMs);
        }
        // The values as the device reads them back from its parameters.
        const float feedback = tambrel::testing::plainValue(*delay.getParameter("feedback"));
        const float duck = tambrel::testing::plainValue(*delay.getParameter("duck"));
        const float mix = tambrel::testing::plainValue(*delay.getParameter("mix"));
        const float highCut = tambrel::testing::plainValue(*delay.getParameter("highCut"));
        const float lowCut = tambrel::testing::plainValue(*delay.getParameter("lowCut"));
        const float width = tambrel::testing::plainValue(*delay.getParameter("width"));

        Channels device{tambrel::testing::noiseAndBursts(kSamples, kRate, 5), tambrel::testing::noiseAndBursts(kSamples, kRate, 6)};
        for (std::size_t i = 0; i < kSamples; i += 4000)
            device[0][i] = 0.95f; // clicks that feedback above one drives into the clipper
        const Channels input = device;

        // The model.
        const std::size_t length = static_cast<std::size_t>(kRate * 10.05) + 8;
        std::vector<float> lines[2] = {std::vector<float>(length, 0.0f), std::vector<float>(length, 0.0f)};
        std::size_t write = 0;
        double delays[2] = {0.0, 0.0};
        float highs[2] = {0.0f, 0.0f}, lows[2] = {0.0f, 0.0f};
        float envelope = 0.0f;
        // Delays stop 30 ms short of the line's length, here at 80,168 samples, which keeps the
        // read position clear of the write position.
        const double maximum = static_cast<double>(length) - 0.03 * kRate;
        const double glide = 1.0 - std::exp(-1.0 / (0.05 * kRate));
        // The exponentials are computed in double and narrowed once. Bit-for-bit equality depends
        // on where each rounding happens, so types and the order of operations in this model are
        // part of the test.
        const auto alphaHigh = static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * highCut / kRate));
        const auto alphaLow = static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * lowCut / kRate));
        const auto attack = static_cast<float>(std::exp(-1.0 / (0.002 * kRate)));
        const auto release = static_cast<float>(std::exp(-1.0 / (0.15 * kRate)));
        // Samples up to 0.9 pass unchanged and louder ones bend towards 1: an input of 1.0 gives
        // 0.9 + 0.1 · tanh(1), about 0.976. The cap is the largest float below 1, so a clipped
        // sample cannot reach 1.
        const auto clip = [](float x) {
            const float m = std::fabs(x);
            return m > 0.9f ? std::copysign(std::min(0.9f + 0.1f * std::tanh(10.0f * (m - 0.9f)), 0.99999994f), x) : x;
        };
        // Interpolates between q1 at t = 0 and q2 at t = 1 with one neighbour on each side. A
        // whole-number position returns the stored sample exactly. Adding length - 1 instead of
        // subtracting 1 keeps the unsigned index from wrapping below zero at i = 0.
        const auto cubic = [&](const std::vector<float>& line, double position) {
            const auto i = static_cast<std::size_t>(position);
            const auto t = static_cast<float>(position - static_cast<double>(i));
            const float q0 = line[(i + length - 1) % length], q1 = line[i], q2 = line[(i + 1) % length], q3 = line[(i + 2) % length];
            const float k1 = (q3 - q0) / 2.0f + 1.5f * (q1 - q2);
            const float k2 = q0 - 2.5f * q1 + 2.0f * q2 - q3 / 2.0f;
            const float k3 = (q2 - q0) / 2.0f;
            return ((k1 * t + k2) * t + k3) * t + q1;
        };
        Channels model = input;
        // The uneven block lengths move the block borders relative to the line's end, and the
        // block of one sample leaves nothing to process in groups.
        const std::size_t blocks[] = {512, 77, 1, 300};
        pelorin::AudioEvents events;
        for (std::size_t at = 0, k = 0; at < kSamples; ++k) {
            // The new time takes effect at the first block that starts at or after sample 24,000,
            // for device and model alike.
            setPlain(delay, "timeMs", at < 3 * 8000 ? c.timeMs : c.laterTimeMs);
            // Turns milliseconds into samples between 1 and the maximum: 350 ms at 8 kHz gives
            // 2800.
            const auto targetOf = [&](const char* id) {
                return std::min(std::max(tambrel::testing::plainValue(*delay.getParameter(id)) / 1000.0 * kRate, 1.0), maximum);
            };
            const double targets[2] = {targetOf("timeMs"), c.rightTimeMs > 0.0f ? targetOf("timeMsR") : targetOf("timeMs")};
            const std::size_t count = std::min(blocks[k % 4], kSamples - at);
            for (std::size_t n = at; n < at + count; ++n) {
                // The model works in place, so the inputs are copied before the outputs overwrite
                // them at the end of the step.
                const float in[2] = {model[0][n], model[1][n]};
                float y[2], fb[2];
                for (int side = 0; side < 2; ++side) {
                    // A delay of zero marks a side that has not started. It jumps to its target,
                    // so the first block does not glide up from nothing.
                    if (!(delays[side] > 0.0))
                        delays[side] = targets[side];
                }
                for (int side = 0; side < 2; ++side) {
                    // Each sample covers a fixed share of the remaining distance, about 0.25 % at
                    // this rate, which gives a time constant of 50 ms.
                    delays[side] += (targets[side] - delays[side]) * glide;
                    // The read comes before the write, and a negative position wraps: with the
                    // head at 100 and a delay of 2800 the line is read at -2700 + 80,408 = 77,708.
                    double p = static_cast<double>(write) - std::min(maximum, delays[side]);
                    while (p < 0.0)
                        p += static_cast<double>(length);
                    y[side] = cubic(lines[side], p);
                    // The first filter removes what lies above highCut. The second follows the
                    // lows of that result, and taking them away leaves the band that is fed back.
                    highs[side] += (y[side] - highs[side]) * alphaHigh;
                    lows[side] += (highs[side] - lows[side]) * alphaLow;
                    fb[side] = (highs[side] - lows[side]) * feedback;
                }
                // In ping-pong the averaged input enters on the left only and each side feeds the
                // other. Both sums must use the feedback of this sample, so they come after both
                // sides have been read.
                const float x0 = c.pingPong ? (in[0] + in[1]) / 2.0f + fb[1] : in[0] + fb[0];
                const float x1 = c.pingPong ? fb[0] : in[1] + fb[1];
                lines[0][write] = clip(x0);
                lines[1][write] = clip(x1);
                write = (write + 1) % length;
                const float level = std::max(std::fabs(in[0]), std::fabs(in[1]));
                // The envelope follows the louder dry input, not the echoes. It rises with the 2
                // ms constant and falls with the 150 ms one.
                envelope += (level - envelope) * (1.0f - (envelope < level ? attack : release));
                float gain = 1.0f;
                if (duck > 0.0f) {
                    // Maps -45 to -15 dB onto 0 to 1: at -30 dB u is 0.5, and with full ducking
                    // the gain is 0.55. The floor of 1e-6 avoids the logarithm of zero.
                    const float u = std::clamp((20.0f * std::log10(std::max(envelope, 1e-6f)) + 45.0f) / 30.0f, 0.0f, 1.0f);
                    gain = 1.0f - 0.9f * duck * u;
                }
                const float mid = (y[0] + y[1]) / 2.0f;
                // Width scales only the difference between the sides, so at 0 both get the same
                // wet signal, and equal sides are not affected by it.
                const float sideSignal = (y[0] - y[1]) / 2.0f * width;
                model[0][n] = in[0] * (1.0f - mix) + (mid + sideSignal) * gain * mix;
                model[1][n] = in[1] * (1.0f - mix) + (mid - sideSignal) * gain * mix;
            }
            // The device works in place on the same stretch, after the model has computed it with
            // the parameters set for this block.
            float* pointers[2] = {device[0].data() + at, device[1].data() + at};
            pelorin::AudioBuffer view(pointers, 2, count);
            delay.processBlock(view, events);
            at += count;
        }
        for (int side = 0; side < 2; ++side) {
            // Gives the index of the first difference, or kSamples if there is none. The samples
            // are compared without a tolerance, and a NaN would count as a difference.
            const auto at = std::mismatch(device[side].begin(), device[side].end(), model[side].begin()).first - device[side].begin();
            EXPECT_EQ(at, static_cast<std::ptrdiff_t>(kSamples)) << "side " << side << " first differs at sample " << at;
        }
    }
}

TEST(DelayTest, DivisionsAndTimeLimits)
{
    struct Case {
        bool sync;
        int division;
        bool link;
        float ms;
        double bpm;
        double left;
        double right;
    };
    // Stands in for the host and reports whatever tempo is stored in it. It is declared outside
    // the loop, so it outlives the devices that are given its address.
    struct Head : pelorin::AudioProcessor::PlayHead {
        std::optional<double> bpm;
        std::optional<PositionInfo> getPosition() const override { return PositionInfo{bpm}; }
    } head;
    // The same limit as in the model above, at 48 kHz: 482,408 - 1440 = 480,968 samples.
    const double longest = static_cast<double>(static_cast<std::size_t>(48000 * 10.05) + 8) - 0.03 * 48000;
    // At 90 BPM a beat is 32,000 samples, so division 2 gives a quarter of it, 8000, and the
    // unlinked right side at division 8 a whole one. Half a millisecond is raised to 1 ms, or 48
    // samples, and the slow 40 BPM case runs into the limit.
    for (const Case c : {Case{true, 6, true, 0, 120, 18000, 18000}, Case{true, 8, false, 0, 120, 24000, 24000},
                         Case{true, 2, false, 0, 90, 8000, 32000}, Case{false, 0, false, 0.5f, 120, 48, 24000},
                         Case{true, 14, true, 0, 40, longest, longest}, Case{true, 0, false, 0, 120, 3000, 24000}}) {
        DelayDevice delay;
        head.bpm = c.bpm;
        delay.setPlayHead(&head);
        delay.prepareToPlay(48000.0, 1024);
        setPlain(delay, "sync", c.sync ? 1.0f : 0.0f);
        setPlain(delay, "syncTime", static_cast<float>(c.division));
        setPlain(delay, "syncTimeR", 8.0f);
        setPlain(delay, "link", c.link ? 1.0f : 0.0f);
        setPlain(delay, "timeMs", c.ms);
        setPlain(delay, "timeMsR", 500.0f);
        // A short run is enough, because the getters report the target and not the delay that
        // glides towards it.
        Channels channels(2, std::vector<float>(16, 0.0f));
        run(delay, channels);
        // Milliseconds pass a skewed range on their way to the parameter and back.
        EXPECT_NEAR(delay.getTargetLeft(), c.left, 0.01) << c.division;
        EXPECT_NEAR(delay.getTargetRight(), c.right, 0.01) << c.division;
    }
    // Fifteen names make index 14, used in the table above, the last division.
    EXPECT_EQ(DelayDevice::divisionNames().size(), 15u);

    DelayDevice delay;
    const auto& pitch = *delay.getParameter("pitch");
    // Positive shifts carry a plus sign, but 0.04 rounds to zero and must lose it.
    for (const auto& [value, text] : {std::pair{3.0f, "+3.0 st"}, std::pair{-3.0f, "-3.0 st"}, std::pair{0.0f, "0.0 st"},
                                      std::pair{0.04f, "0.0 st"}})
        EXPECT_EQ(pitch.getText(pitch.toNormalised(value), 20), text);
    ReverbDevice reverb;
    const auto& decay = *reverb.getParameter("decay");
    const auto& bass = *reverb.getParameter("bassDecay");
    EXPECT_EQ(decay.getText(decay.toNormalised(2.0f), 20), "2.0 s");
    EXPECT_EQ(bass.getText(bass.toNormalised(1.2f), 20), "1.20x");
}

namespace {

// Returns a factory that owns a copy of the settings, so one table entry can build several
// identical devices. The ids are kept as pointers and must outlive the factory, as string literals
// do.
template <typename Device>
std::function<std::unique_ptr<EffectBase>()> maker(std::vector<std::pair<const char*, float>> settings)
{
    return [settings] {
        auto d = std::make_unique<Device>();
        for (const auto& [id, value] : settings)
            setPlain(*d, id, value);
        return std::unique_ptr<EffectBase>(std::move(d));
    };
}

} // namespace

// The reverb, the plain echo, the phaser and the chorus have an AVX2 loop beside the one for any
// processor: the two must give the same samples, bit for bit, whatever the settings, the block lengths and
// the channel count.
TEST(SimdTest, WideAndNarrowLoopsGiveTheSameSamples)
{
    struct Case {
        const char* name;
        std::function<std::unique_ptr<EffectBase>()> make;
    };
    const auto reverb = maker<ReverbDevice>;
    const auto delay = maker<DelayDevice>;
    const auto phaser = maker<PhaserDevice>;
    const auto chorus = maker<ChorusDevice>;
    const Case cases[] = {
        {"reverb defaults", reverb({})},
        {"reverb Classic Cathedral, full modulation", reverb({{"character", 1.0f}, {"mode", 4.0f}, {"size", 1.0f}, {"modDepth", 1.0f}, {"modRate", 5.0f}})},
        {"reverb Vintage Bloom", reverb({{"character", 0.0f}, {"mode", 6.0f}, {"size", 0.2f}})},
        {"reverb smallest Room", reverb({{"mode", 0.0f}, {"size", 0.0f}, {"preDelay", 0.0f}})},
        {"delay plain", delay({{"sync", 0.0f}, {"pingPong", 0.0f}})},
        {"delay ping-pong, ducking", delay({{"duck", 1.0f}, {"mix", 0.8f}})},
        {"delay one millisecond, feedback above one", delay({{"sync", 0.0f}, {"timeMs", 1.0f}, {"feedback", 1.1f}})},
        {"delay sides apart, ducking", delay({{"sync", 0.0f}, {"link", 0.0f}, {"timeMs", 100.0f}, {"timeMsR", 233.3f}, {"duck", 0.4f}})},
        {"phaser defaults", phaser({})},
        {"phaser twelve sections sweeping to the limit", phaser({{"stages", 3.0f}, {"depth", 1.0f}, {"frequency", 5000.0f}, {"rate", 9.0f}, {"feedback", -0.95f}})},
        {"chorus defaults", chorus({})},
        {"chorus deep and long, strong feedback", chorus({{"depth", 1.0f}, {"delay", 30.0f}, {"feedback", 0.95f}, {"rate", 10.0f}})},
        {"flanger sweeping across the write head", chorus({{"mode", 1.0f}, {"depth", 1.0f}, {"delay", 0.5f}, {"feedback", -0.9f}, {"rate", 10.0f}})},
    };
    // Lengths such as 333, 77 and 1 leave remainders for a loop that takes several samples at
    // once.
    const std::size_t blocks[] = {1024, 333, 1, 77};
    for (const Case& c : cases)
        for (std::size_t channels : {std::size_t{2}, std::size_t{1}}) {
            SCOPED_TRACE(std::string(c.name) + (channels == 1 ? ", mono" : ", stereo"));
            std::vector<Channels> outputs;
            for (bool wide : {true, false}) {
                // The switch belongs to no device, so it is set before the device is built,
                // prepared and run. It is turned on again after both passes so that later tests
                // are not left with the narrow loop.
                simd::allowWide(wide);
                auto device = c.make();
                device->prepareToPlay(44100.0, 1024);
                // Both passes start from the same seeds and hence the same signal. For mono the
                // second channel is dropped before processing.
                Channels signal{tambrel::testing::noiseAndBursts(60000, 44100.0, 3), tambrel::testing::noiseAndBursts(60000, 44100.0, 4)};
                signal.resize(channels);
                signal[0][5] = 1.0f;
                // The length changes from block to block, across the line ends.
                pelorin::AudioEvents events;
                for (std::size_t at = 0, k = 0; at < signal[0].size(); ++k) {
                    const std::size_t count = std::min(blocks[k % 4], signal[0].size() - at);
                    std::vector<float*> pointers;
                    for (auto& channel : signal)
                        pointers.push_back(channel.data() + at);
                    pelorin::AudioBuffer view(pointers.data(), pointers.size(), count);
                    device->processBlock(view, events);
                    at += count;
                }
                outputs.push_back(std::move(signal));
            }
            simd::allowWide(true);
            // The wide run is stored first and the narrow one second. The whole signals are
            // compared without a tolerance.
            EXPECT_EQ(outputs[0], outputs[1]);
        }
}

