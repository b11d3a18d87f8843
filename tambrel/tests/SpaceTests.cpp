// The reverb and the delay.
#include "DeviceFixtures.h"

#include "testsupport/PythonJudge.h"

#include <gtest/gtest.h>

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

Channels impulse(std::size_t samples, float height)
{
    Channels channels(2, std::vector<float>(samples, 0.0f));
    channels[0][0] = channels[1][0] = height;
    return channels;
}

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
        lirvo::testing::appendRaw(bytes, c.rate);
        lirvo::testing::appendRaw(bytes, static_cast<double>(length));
        bytes += lirvo::testing::rawBytes(channels[0]);
    }
    const auto result = lirvo::testing::runPython(script, bytes);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto times = lirvo::testing::numbersIn(result.out);
    ASSERT_EQ(times.size(), cases.size()) << result.out;
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_NEAR(times[i], cases[i].decay, 0.2 * cases[i].decay)
            << "mode " << cases[i].mode << ", decay " << cases[i].decay << ", " << cases[i].rate << " Hz";
}

TEST(ReverbTest, MixZeroSilenceAndRepeatedPreparationAreExact)
{
    ReverbDevice reverb;
    reverb.prepareToPlay(48000.0, 1024);
    Channels silence(2, std::vector<float>(48000, 0.0f));
    run(reverb, silence);
    EXPECT_EQ(peakOf(silence[0], 0, 48000), 0.0f);
    EXPECT_EQ(peakOf(silence[1], 0, 48000), 0.0f);

    const Channels input{whiteNoise(30000, 1), whiteNoise(30000, 2)};
    setPlain(reverb, "mix", 0.0f);
    Channels dry = input;
    run(reverb, dry);
    EXPECT_EQ(dry, input);

    // Every preparation starts from the same history, random state and modulation phases.
    setPlain(reverb, "mix", 0.7f);
    setPlain(reverb, "mode", 6.0f); // Bloom
    setPlain(reverb, "character", 0.0f);
    std::vector<Channels> outputs;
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
    Channels channels{whiteNoise(20000, 3), std::vector<float>(20000, 0.0f)};
    const Channels input = channels;
    run(reverb, channels);
    // What is left of the dry path at mix 1 is cos(π/2), some 6e-17 of the input.
    for (std::size_t i = 0; i < 20000; ++i)
        ASSERT_NEAR(channels[0][i], channels[1][i], 1e-12) << i;
    EXPECT_GT(peakOf(channels[0], 0, 20000), 0.01f);
}

// The early line is heard only in modes that have an early level: the same run with `early` 0 and 1
// differs for those and is identical for "Plate" and "Bloom".
TEST(ReverbTest, OnlyModesWithAnEarlyLevelMakeEarlyReflections)
{
    const bool hasEarly[] = {true, true, true, false, true, true, false};
    for (int mode = 0; mode < 7; ++mode) {
        Channels outputs[2];
        for (int early = 0; early < 2; ++early) {
            ReverbDevice reverb;
            reverb.prepareToPlay(48000.0, 1024);
            setPlain(reverb, "mode", static_cast<float>(mode));
            setPlain(reverb, "early", static_cast<float>(early));
            outputs[early] = impulse(12000, 1.0f);
            run(reverb, outputs[early]);
        }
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
    for (const Case c : {Case{2.0f, 1.2f, 10.0f, 3.19}, Case{1.0f, 0.5f, 0.0f, 1.5}, Case{0.5f, 3.0f, 200.0f, 2.3}}) {
        ReverbDevice reverb;
        reverb.prepareToPlay(48000.0, 1024);
        setPlain(reverb, "decay", c.decay);
        setPlain(reverb, "bassDecay", c.bassDecay);
        setPlain(reverb, "preDelay", c.preDelay);
        setPlain(reverb, "mix", 1.0f);
        EXPECT_NEAR(reverb.tailSeconds(), c.tail, 1e-5);
        const auto tail = static_cast<std::size_t>(reverb.tailSeconds() * 48000.0);
        Channels channels = impulse(tail + 48000, 1.0f);
        run(reverb, channels);
        const float peak = std::max(peakOf(channels[0], 0, tail), peakOf(channels[1], 0, tail));
        const float after = std::max(peakOf(channels[0], tail, tail + 48000), peakOf(channels[1], tail, tail + 48000));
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
            const double reach = reverb.lineTargetDelay(j) + 2.0 * 0.0025 * rate + 2.0;
            EXPECT_LT(reach, static_cast<double>(reverb.lineLength(j))) << "line " << j << " at " << rate;
        }
    }
    ReverbDevice defaults;
    defaults.prepareToPlay(48000.0, 1024);
    EXPECT_NEAR(defaults.lineTargetDelay(0), 1062.36, 1e-9);
}

namespace {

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
    Channels channels = impulse(kEcho * (kEchoes + 1) + kWindow, 0.5f);
    run(delay, channels);
    EXPECT_EQ(delay.getTargetLeft(), 18000.0);
    const auto result = lirvo::testing::runProcess(
        {lirvo::testing::python3(), "-c", script, "48000", "6000", "200", std::to_string(0.6f), std::to_string(0.4f),
         std::to_string(kEchoes), std::to_string(kWindow)},
        {});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto expected = lirvo::testing::doublesFrom(result.out);
    ASSERT_EQ(expected.size(), kEchoes * kWindow);
    EXPECT_EQ(channels[0][kEcho], 0.4f * 0.5f);
    EXPECT_EQ(channels[0][0], 0.6f * 0.5f);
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
    EXPECT_EQ(channels[0][kEcho], 0.5f);
    EXPECT_EQ(peakOf(channels[1], 0, 2 * kEcho), 0.0f);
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
        setPlain(delay, "syncTime", 0.0f);
        setPlain(delay, "diffusion", 0.5f);
        setPlain(delay, "pitch", 3.0f);
        Channels noise{whiteNoise(2 * kPeriod, 5), whiteNoise(2 * kPeriod, 6)};
        run(delay, noise);
        setPlain(delay, "freeze", 1.0f);
        // Ping-pong swaps the sides on every pass, so the pattern comes back after two.
        const std::size_t period = pingPong ? 2 * kPeriod : kPeriod;
        Channels frozen(2, std::vector<float>(period * 22, 0.0f));
        run(delay, frozen, 256);
        for (int c = 0; c < 2; ++c)
            for (std::size_t i = period; i < period * 21; ++i)
                ASSERT_EQ(frozen[static_cast<std::size_t>(c)][i + period], frozen[static_cast<std::size_t>(c)][i]) << i;
        EXPECT_GT(peakOf(frozen[1], 20 * period, 22 * period), 0.05f);
    }
}

TEST(DelayTest, FeedbackAboveOneStaysBelowOneForAMinute)
{
    // Equal sides make the output the lines' own samples.
    DelayDevice delay;
    cleanEcho(delay, 1.1f, 1.0f, false);
    setPlain(delay, "highCut", 20000.0f);
    setPlain(delay, "lowCut", 20.0f);
    const auto noise = whiteNoise(48000, 7, 0.4f);
    const float peak = streamedPeak(delay, 60 * 48000 / 1024, [&](std::size_t at) {
        const float x = at < 96000 ? noise[at % noise.size()] : 0.0f;
        return std::pair{x, x};
    });
    EXPECT_LT(peak, 1.0f);
    EXPECT_GT(peak, 0.5f);
}

TEST(DelayTest, DuckingUnderALoudInputLeavesATenthOfTheWet)
{
    std::vector<float> wet[2];
    for (const float duck : {0.0f, 1.0f}) {
        DelayDevice delay;
        cleanEcho(delay, 0.4f, 1.0f, false);
        setPlain(delay, "duck", duck);
        std::vector<float> tone(96000);
        for (std::size_t i = 0; i < tone.size(); ++i)
            tone[i] = 0.31622777f * static_cast<float>(std::sin(2.0 * std::numbers::pi * 440.0 * static_cast<double>(i) / 48000.0));
        Channels channels(2, tone);
        run(delay, channels);
        wet[duck > 0.0f ? 1 : 0] = channels[0];
    }
    for (std::size_t i = 20000; i < 96000; ++i)
        ASSERT_NEAR(wet[1][i], 0.1f * wet[0][i], 1e-6f) << i;

    DelayDevice delay;
    delay.prepareToPlay(48000.0, 1024);
    setPlain(delay, "mix", 0.0f);
    Channels input{whiteNoise(40000, 8), whiteNoise(40000, 9)};
    const Channels before = input;
    run(delay, input);
    EXPECT_EQ(input, before);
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
    struct Head : pelorin::AudioProcessor::PlayHead {
        std::optional<double> bpm;
        std::optional<PositionInfo> getPosition() const override { return PositionInfo{bpm}; }
    } head;
    const double longest = static_cast<double>(static_cast<std::size_t>(48000 * 10.05) + 8) - 0.03 * 48000;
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
        Channels channels(2, std::vector<float>(16, 0.0f));
        run(delay, channels);
        // Milliseconds pass a skewed range on their way to the parameter and back.
        EXPECT_NEAR(delay.getTargetLeft(), c.left, 0.01) << c.division;
        EXPECT_NEAR(delay.getTargetRight(), c.right, 0.01) << c.division;
    }
    EXPECT_EQ(DelayDevice::divisionNames().size(), 15u);

    DelayDevice delay;
    const auto& pitch = *delay.getParameter("pitch");
    for (const auto& [value, text] : {std::pair{3.0f, "+3.0 st"}, std::pair{-3.0f, "-3.0 st"}, std::pair{0.0f, "0.0 st"},
                                      std::pair{0.04f, "0.0 st"}})
        EXPECT_EQ(pitch.getText(pitch.toNormalised(value), 20), text);
    ReverbDevice reverb;
    const auto& decay = *reverb.getParameter("decay");
    const auto& bass = *reverb.getParameter("bassDecay");
    EXPECT_EQ(decay.getText(decay.toNormalised(2.0f), 20), "2.0 s");
    EXPECT_EQ(bass.getText(bass.toNormalised(1.2f), 20), "1.20x");
}
