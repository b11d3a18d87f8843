/*
 * Tests the equaliser and the compressor against outside references: sox for single filter
 * sections, SciPy for the whole cascade, a NumPy recursion for the compressor's timing and
 * hand-worked levels for its static curve. Both effects receive their settings through process()
 * and overwrite the buffers, so a test runs samples through first and reads sections or audio
 * afterwards. The sox test covers how coefficients are designed; the impulse test takes the
 * coefficients as given and covers how audio runs through them.
 */
#include "audio/Compressor.h"
#include "audio/ParametricEq.h"

#include "testsupport/Process.h"
#include "testsupport/PythonJudge.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using lirvo::dsp::BiquadSection;
using lirvo::dsp::Compressor;
using lirvo::dsp::CompressorSettings;
using lirvo::dsp::EqSettings;
using lirvo::dsp::ParametricEq;

namespace {

// Gives the shortest text that reads back as the same double, so sox and Python work with exactly
// the value used here.
std::string number(double v)
{
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, v).ptr;
    return std::string(text, end);
}

// sox's normalised coefficients b0 b1 b2 a1 a2 of one effect, from its plot script.
std::vector<double> soxCoefficients(double rate, const std::vector<std::string>& effect)
{
    std::vector<std::string> argv = {"sox", "-r", number(rate), "-n", "-n", "--plot", "octave"};
    argv.insert(argv.end(), effect.begin(), effect.end());
    const auto result = lirvo::testing::runProcess(argv);
    const auto at = result.out.find("freqz([");
    // An empty result stands for a failure, here or at the count of numbers below; expectSection
    // then fails on the size and names the section.
    if (at == std::string::npos)
        return {};
    // "freqz([b0 b1 b2],[1 a1 a2],..."
    const auto close = result.out.find(']', at);
    const auto open2 = result.out.find('[', close);
    const auto close2 = result.out.find(']', open2);
    auto b = lirvo::testing::numbersIn(result.out.substr(at + 7, close - at - 7));
    auto a = lirvo::testing::numbersIn(result.out.substr(open2 + 1, close2 - open2 - 1));
    if (b.size() != 3 || a.size() != 3)
        return {};
    // a[0] is left out because it is the 1 of a normalised section, leaving the order
    // expectSection compares.
    return {b[0], b[1], b[2], a[1], a[2]};
}

// Counts the steps between two floats. With equal signs the bit patterns, read as integers, follow
// the magnitude, so neighbours differ by one: 1.0f is 0x3F800000, the next float 0x3F800001.
int ulps(float a, float b)
{
    const auto ia = std::bit_cast<std::int32_t>(a), ib = std::bit_cast<std::int32_t>(b);
    // With opposite signs the subtraction could overflow, so they count as far apart, except +0
    // and -0, which compare equal and give 0.
    if ((ia < 0) != (ib < 0))
        return a == b ? 0 : 1 << 30;
    return std::abs(ia - ib);
}

// sox's value is rounded to float before the comparison. A failing ASSERT_EQ leaves only this
// helper; the calling test goes on with its next section.
void expectSection(const BiquadSection& s, const std::vector<double>& sox, const std::string& what)
{
    ASSERT_EQ(sox.size(), 5u) << what;
    const float ours[5] = {s.b0, s.b1, s.b2, s.a1, s.a2};
    for (int i = 0; i < 5; ++i)
        EXPECT_LE(ulps(ours[i], static_cast<float>(sox[static_cast<std::size_t>(i)])), 1)
            << what << " coefficient " << i << ": " << ours[i] << " vs " << sox[static_cast<std::size_t>(i)];
}

// Coefficients are worked out inside process(), so one silent sample is run to get them, after the
// rate they depend on is set.
ParametricEq designed(double rate, const EqSettings& settings)
{
    ParametricEq eq;
    eq.sampleRate = rate;
    float l = 0, r = 0;
    eq.process(&l, &r, 1, settings);
    return eq;
}

std::vector<float> sine(int count, double amplitude, double hz = 1000.0, double rate = 48000.0)
{
    std::vector<float> v(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        v[static_cast<std::size_t>(i)] = static_cast<float>(amplitude * std::sin(2 * M_PI * hz * i / rate));
    return v;
}

} // namespace

TEST(ParametricEqTest, CoefficientsMatchSoxAtEveryRateWithClamps)
{
    if (!lirvo::testing::programAvailable("sox"))
        GTEST_SKIP() << "sox is not installed";
    // The fixed seed repeats the settings on each run, and the braces below make the draws happen
    // from left to right.
    std::mt19937 random(47);
    std::uniform_real_distribution<double> gain(-18, 18), q(0.2, 10), mid(100, 10000), low(1, 1000), high(1000, 30000);
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
        for (int round = 0; round < 4; ++round) {
            EqSettings e{low(random), gain(random), mid(random), gain(random), q(random), gain(random), high(random)};
            // At 48 kHz this round must turn 5 Hz into 10 Hz, 28800 Hz and 78000 Hz into 21600 Hz,
            // and Q 0.01 into 0.05.
            if (round == 0) { // below and above the usable range
                e.lowCut = 5;
                e.midFrequency = 0.6 * rate;
                e.midQ = 0.01;
                e.highCut = 30000 + rate;
            }
            const ParametricEq eq = designed(rate, e);
            const double limit = 0.45 * rate;
            // sox gets the clamped value while designed() gets the raw one, so a match shows that
            // the equaliser applied the same limits itself.
            const auto clamp = [&](double f) { return f > limit ? limit : std::max(10.0, f); };
            const std::string where = " at " + number(rate) + " round " + std::to_string(round);
            const std::string lc = number(clamp(e.lowCut)), hc = number(clamp(e.highCut));
            // A second-order pass filter's gain at its corner equals its Q, so the two stages
            // together give 0.5411961 × 1.306563 = 0.7071 there, 3 dB down.
            expectSection(eq.section(ParametricEq::lowCut1), soxCoefficients(rate, {"highpass", lc, "0.5411961q"}),
                          "low cut 1" + where);
            expectSection(eq.section(ParametricEq::lowCut2), soxCoefficients(rate, {"highpass", lc, "1.306563q"}),
                          "low cut 2" + where);
            expectSection(eq.section(ParametricEq::lowShelf),
                          soxCoefficients(rate, {"bass", number(e.lowGain), "120", "0.707q"}), "low shelf" + where);
            expectSection(eq.section(ParametricEq::peak),
                          soxCoefficients(rate, {"equalizer", number(clamp(e.midFrequency)),
                                                 number(std::max(e.midQ, 0.05)) + "q", number(e.midGain)}),
                          "peak" + where);
            expectSection(eq.section(ParametricEq::highShelf),
                          soxCoefficients(rate, {"treble", number(e.highGain), "8000", "0.707q"}), "high shelf" + where);
            expectSection(eq.section(ParametricEq::highCut1), soxCoefficients(rate, {"lowpass", hc, "0.5411961q"}),
                          "high cut 1" + where);
            expectSection(eq.section(ParametricEq::highCut2), soxCoefficients(rate, {"lowpass", hc, "1.306563q"}),
                          "high cut 2" + where);
        }
    }
}

TEST(ParametricEqTest, ImpulseResponseMatchesTheCascadeFromScipy)
{
    // 65536 samples give the ringing 1.37 s to die away and the spectrum a spacing of 0.73 Hz. The
    // script repeats this length and must change with it.
    constexpr int kLength = 1 << 16;
    const double rate = 48000;
    const EqSettings e{80, 6, 2500, -9, 2.5, 4, 15000};
    ParametricEq eq;
    eq.sampleRate = rate;
    std::vector<float> left(kLength), right(kLength);
    left[0] = right[0] = 1.0f;
    eq.process(left.data(), right.data(), kLength, e);
    ASSERT_EQ(left, right);

    std::string input = lirvo::testing::rawBytes(left);
    std::vector<double> sos;
    for (int s = 0; s < ParametricEq::sectionCount; ++s) {
        const auto& c = eq.section(static_cast<ParametricEq::Section>(s));
        // SciPy's rows are b0 b1 b2 a0 a1 a2, hence the 1.0. They follow the 4 × 65536 bytes of
        // float audio, which is where the script splits its input.
        sos.insert(sos.end(), {c.b0, c.b1, c.b2, 1.0, c.a1, c.a2});
    }
    input += lirvo::testing::rawBytes(sos);
    const auto result = lirvo::testing::runPython(R"(
import sys, numpy as np, scipy.signal as ss
raw = sys.stdin.buffer.read()
n = 1 << 16
h = np.frombuffer(raw[:4 * n], dtype=np.float32).astype(np.float64)
sos = np.frombuffer(raw[4 * n:], dtype=np.float64).reshape(-1, 6)
f = np.fft.rfftfreq(n, 1 / 48000.0)
keep = (f >= 30) & (f <= 20000)
ours = 20 * np.log10(np.abs(np.fft.rfft(h))[keep])
_, ref = ss.sosfreqz(sos, worN=f[keep], fs=48000.0)
d = np.abs(ours - 20 * np.log10(np.abs(ref))); print(np.max(d), f[keep][np.argmax(d)], ours[np.argmax(d)])
)",
                                                  input);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto worst = lirvo::testing::numbersIn(result.out);
    ASSERT_EQ(worst.size(), 3u) << result.out;
    EXPECT_LT(worst[0], 0.02) << "worst at " << worst[1] << " Hz";
}

// Compares samples for exact equality, so a flat section has to be skipped: running it could show
// up as rounding. The gain cases put the switch between 0.0005 and 0.002 dB. A cut is off at zero
// or below, yet on at 5 Hz.
TEST(ParametricEqTest, SectionsAreBypassedOnlyWhenFlat)
{
    const auto signal = sine(4096, 0.5, 440);
    struct Case {
        const char* what;
        EqSettings settings;
        bool unchanged;
    };
    const Case cases[] = {
        {"all flat", {0, 0, 1000, 0, 1, 0, 0}, true},
        {"mid gain 0.0005 dB", {0, 0, 1000, 0.0005, 1, 0, 0}, true},
        {"mid gain 0.002 dB", {0, 0, 1000, 0.002, 1, 0, 0}, false},
        {"negative cut is off", {-20, 0, 1000, 0, 1, 0, -5}, true},
        {"low cut at 5 Hz", {5, 0, 1000, 0, 1, 0, 0}, false},
    };
    for (const auto& c : cases) {
        ParametricEq eq;
        auto l = signal, r = signal;
        eq.process(l.data(), r.data(), static_cast<int>(l.size()), c.settings);
        EXPECT_EQ(l == signal && r == signal, c.unchanged) << c.what;
    }
}

// Exact equality holds if the clamp comes before the design, as both equalisers then start from
// the same frequencies.
TEST(ParametricEqTest, CutsClampToTheirRange)
{
    // 5 Hz acts at 10 Hz; 30 kHz at 48 kHz acts at 0.45 × 48000 = 21600 Hz.
    const ParametricEq clamped = designed(48000, {5, 0, 1000, 0, 1, 0, 30000});
    const ParametricEq exact = designed(48000, {10, 0, 1000, 0, 1, 0, 21600});
    for (const auto s : {ParametricEq::lowCut1, ParametricEq::lowCut2, ParametricEq::highCut1, ParametricEq::highCut2}) {
        EXPECT_EQ(clamped.section(s).b0, exact.section(s).b0) << s;
        EXPECT_EQ(clamped.section(s).a1, exact.section(s).a1) << s;
        EXPECT_EQ(clamped.section(s).a2, exact.section(s).a2) << s;
    }
}

TEST(ParametricEqTest, ChangesAndResetsRecomputeOrClear)
{
    ParametricEq eq;
    EqSettings e{0, 0, 1000, 6, 1, 0, 0};
    auto l = sine(512, 0.3), r = l;
    eq.process(l.data(), r.data(), 512, e);
    const float before = eq.section(ParametricEq::peak).b0;
    e.midQ = 3; // only the Q moves
    // No reset in between: process() has to notice the changed Q by itself.
    eq.process(l.data(), r.data(), 512, e);
    EXPECT_NE(eq.section(ParametricEq::peak).b0, before);
    EXPECT_NE(eq.section(ParametricEq::peak).state[0][0], 0.0);

    eq.reset();
    EXPECT_TRUE(eq.needsUpdate);
    EXPECT_EQ(eq.section(ParametricEq::peak).state[0][0], 0.0);
    EXPECT_EQ(eq.section(ParametricEq::peak).state[1][1], 0.0);

    // A NaN setting always counts as a change and never crashes.
    e.midFrequency = std::nan("");
    eq.process(l.data(), r.data(), 512, e);
    EXPECT_FALSE(eq.needsUpdate);
}

namespace {

// Runs 96000 samples so that the gain has settled, then reads the level from the last sample's
// magnitude.
float settledLevelDb(double inputDb, const CompressorSettings& s)
{
    Compressor c;
    const float a = static_cast<float>(std::pow(10.0, inputDb / 20));
    std::vector<float> l(48000 * 2), r(l.size());
    for (std::size_t i = 0; i < l.size(); ++i)
        l[i] = r[i] = (i / 50) % 2 ? a : -a; // a steady square wave: constant magnitude
    c.process(l.data(), r.data(), static_cast<int>(l.size()), s);
    return 20.0f * std::log10(std::abs(l.back()));
}

} // namespace

TEST(CompressorTest, SteadyLevelsSettleOnTheStaticCurve)
{
    // With threshold -20, ratio 4 and knee 6, an input of -10 becomes -20 + 10 / 4 = -17.5. At
    // -20, mid-knee, the cut is 0.75 × 3² / 12 = 0.5625. The knee starts at -23, so -24 and -60
    // pass unchanged.
    const CompressorSettings s{-20, 4, 10, 120, 0, 6};
    const std::pair<double, double> cases[] = {{-10, -17.5}, {-20, -20.5625}, {-24, -24}, {-60, -60}};
    for (const auto& [in, out] : cases)
        EXPECT_NEAR(settledLevelDb(in, s), out, 0.01) << in;

    CompressorSettings hard = s;
    hard.knee = 0;
    EXPECT_NEAR(settledLevelDb(-20, hard), -20, 0.01);
    CompressorSettings below1 = s;
    below1.ratio = 0.5; // acts as 1
    EXPECT_NEAR(settledLevelDb(-10, below1), -10, 0.01);
    // Makeup is added after the curve: -17.5 + 6 = -11.5.
    CompressorSettings makeup = s;
    makeup.makeup = 6;
    EXPECT_NEAR(settledLevelDb(-10, makeup), -11.5, 0.01);
}

// Recovers the applied gain as output over input in dB and sets it beside the reference sample by
// sample. The reference smooths in dB, using the attack constant while the target lies below the
// current gain and the release constant otherwise.
TEST(CompressorTest, AttackAndReleaseFollowTheRecursionInNumpy)
{
    struct Case {
        double attack, release, rate;
    };
    // 0 ms and 0.5 ms act as the floors 0.1 ms and 1 ms.
    const Case cases[] = {{10, 120, 48000}, {0, 0.5, 44100}, {0.1, 1, 44100}, {200, 2000, 96000}};
    for (const auto& c : cases) {
        const int n = static_cast<int>(c.rate);
        std::vector<float> l(static_cast<std::size_t>(n)), r(l.size());
        // 0.02 is -33.98 dB, just under the knee that starts at -33, so its target gain is 0 dB.
        // 0.5 is -6.02 dB, 23.98 over the threshold, and goes to -26.00, a target of -19.98 dB.
        // Neither is zero, which the division for the gains needs.
        for (int i = 0; i < n; ++i) // loud burst in the middle third, then quiet again
            l[static_cast<std::size_t>(i)] = (i > n / 3 && i < 2 * n / 3) ? 0.5f : 0.02f;
        const auto input = l;
        Compressor comp;
        comp.sampleRate = c.rate;
        const CompressorSettings s{-30, 6, c.attack, c.release, 0, 6};
        comp.process(l.data(), r.data(), n, s); // right silent: the left alone drives both
        EXPECT_EQ(r, std::vector<float>(l.size(), 0.0f));

        std::vector<double> gains(l.size());
        for (std::size_t i = 0; i < l.size(); ++i)
            gains[i] = 20 * std::log10(l[i] / input[i]);
        // The script gets the raw times and applies the floors itself. At 44.1 kHz, 0.1 ms is 4.41
        // samples, so ca = exp(-1 / 4.41) = 0.797.
        const std::string script = "import sys, numpy as np\n"
                                   "x = np.frombuffer(sys.stdin.buffer.read(), dtype=np.float32).astype(np.float64)\n"
                                   "fs = " + number(c.rate) + "; at = max(" + number(c.attack) + ", 0.1); rl = max(" +
                                   number(c.release) + R"(, 1)
ca = np.exp(-1 / (at * 0.001 * fs)); cr = np.exp(-1 / (rl * 0.001 * fs))
T, R, W = -30.0, 6.0, 6.0
env = 0.0; out = np.empty(len(x))
for i, v in enumerate(x):
    lv = 20 * np.log10(v) if v > 1e-6 else -120.0
    d = lv - T
    if 2 * d < -W: o = lv
    elif 2 * abs(d) <= W: o = lv + (1 / R - 1) * (d + W / 2) ** 2 / (2 * W)
    else: o = T + d / R
    t = o - lv
    c = ca if t < env else cr
    env = c * env + (1 - c) * t
    out[i] = env
sys.stdout.buffer.write(out.tobytes())
)";
        const auto result = lirvo::testing::runPython(script, lirvo::testing::rawBytes(input));
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const auto ref = lirvo::testing::doublesFrom(result.out);
        ASSERT_EQ(ref.size(), gains.size());
        double worst = 0;
        for (std::size_t i = 0; i < ref.size(); ++i)
            worst = std::max(worst, std::abs(ref[i] - gains[i]));
        EXPECT_LT(worst, 0.01) << c.attack << " / " << c.release;
    }
}
