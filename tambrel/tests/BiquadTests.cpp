/*
 * Checks the Biquad filter sections against outside references: sox for the coefficients, scipy
 * for the filtered output, and numpy and scipy for the frequency response. The sox comparison
 * starts one child process per case and reads the coefficients from the script it prints. The
 * Python comparisons send raw little-endian arrays through standard input and read doubles back,
 * so the array layouts in the C++ code and in the embedded scripts have to change together. Types
 * 0 to 7 are the real designs; higher numbers are tested as unknown.
 */
#include "tambrel/Biquad.h"
#include "tambrel/Fft.h"

#include "testsupport/PythonJudge.h"
#include "testsupport/Process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <regex>
#include <string>
#include <vector>

using lirvo::testing::doublesFrom;
using lirvo::testing::rawBytes;
using lirvo::testing::runPython;
using lirvo::testing::runProcess;
using tambrel::Biquad;

namespace {

// Seventeen significant digits bring a double back exactly, so sox designs from the very value
// given to Biquad.
std::string number(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// The b and a vectors sox prints for one effect at one rate.
std::vector<double> soxCoefficients(double rate, const std::vector<std::string>& effect)
{
    // With "--plot octave" sox prints a script containing freqz([b],[a]) instead of processing
    // audio; the two "-n" stand for empty input and output files.
    std::vector<std::string> argv = {"sox", "--plot", "octave", "-r", number(rate), "-n", "-n"};
    argv.insert(argv.end(), effect.begin(), effect.end());
    const auto result = runProcess(argv);
    std::smatch match;
    static const std::regex freqz(R"(freqz\(\[([^\]]*)\],\[([^\]]*)\])");
    // If sox is absent or its output has another form, the result is empty and the caller's size
    // check fails the test.
    if (!std::regex_search(result.out, match, freqz))
        return {};
    std::vector<double> values;
    // Gives b0, b1, b2, a0, a1, a2 in one vector, not yet divided by a0.
    for (const int group : {1, 2}) {
        const auto numbers = lirvo::testing::numbersIn(match[group].str());
        values.insert(values.end(), numbers.begin(), numbers.end());
    }
    return values;
}

struct SoxCase {
    std::uint32_t type;
    double frequency, gain, q, rate;
};

// The sox effect that designs the same section, with the clamps applied to what it is given.
std::vector<std::string> soxEffect(const SoxCase& c)
{
    // The upper limit is tested first and is not raised to 10 Hz afterwards. At 48000, a frequency
    // of 30000 becomes 23520 and 0 becomes 10.
    const double f = c.frequency > 0.49 * c.rate ? 0.49 * c.rate : std::max(c.frequency, 10.0);
    const double q = std::clamp(c.q, 0.05, 30.0);
    const std::string fq = number(f), qq = number(q) + "q", g = number(c.gain);
    switch (c.type) {
    case tambrel::kHighPass: return {"highpass", fq, qq};
    case tambrel::kLowPass: return {"lowpass", fq, qq};
    case tambrel::kBandPass: return {"bandpass", fq, qq};
    case tambrel::kNotch: return {"bandreject", fq, qq};
    case tambrel::kPeaking: return {"equalizer", fq, qq, g};
    case tambrel::kLowShelf: return {"bass", g, fq, qq};
    case tambrel::kHighShelf: return {"treble", g, fq, qq};
    // Reached by the one remaining type, the tilt shelf: a treble shelf with half the gain and a
    // fixed Q of 0.5, whatever q the case holds.
    default: return {"treble", number(c.gain / 2), fq, "0.5q"};
    }
}

} // namespace

TEST(BiquadTest, CoefficientsEqualSoxs)
{
    std::vector<SoxCase> cases;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double rates[] = {8000, 22050, 44100, 48000, 96000, 192000};
    for (std::uint32_t type = 0; type <= 7; ++type) {
        for (int i = 0; i < 6; ++i) {
            const double rate = rates[i];
            // Spreads frequencies evenly on a logarithmic scale from 20 Hz to 0.45 of the rate,
            // below the clamp. At 48000 a draw of 0.5 gives 20 * sqrt(1080), about 657 Hz.
            const double f = 20.0 * std::pow(0.45 * rate / 20.0, unit(random));
            cases.push_back({type, f, -24.0 + 48.0 * unit(random), 0.1 + 9.9 * unit(random), rate});
        }
        // The clamps: 0 Hz, above 0.49 of the rate, Q 0 and 100.
        cases.push_back({type, 0.0, 6.0, 0.7, 48000});
        cases.push_back({type, 30000.0, -6.0, 0.7, 48000});
        cases.push_back({type, 1000.0, 3.0, 0.0, 44100});
        cases.push_back({type, 1000.0, 3.0, 100.0, 44100});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " f " + number(c.frequency) + " g " + number(c.gain) +
                     " q " + number(c.q) + " rate " + number(c.rate));
        const auto sox = soxCoefficients(c.rate, soxEffect(c));
        ASSERT_EQ(sox.size(), 6u);
        const Biquad s = Biquad::design(c.type, c.frequency, c.gain, c.q, c.rate);
        // Biquad stores its coefficients already divided by a0, so a 1.0 fills that place here,
        // and sox's values are divided by sox[3] below.
        const double ours[] = {s.b0, s.b1, s.b2, 1.0, s.a1, s.a2};
        // sox prints 16 significant digits; a coefficient that should be 0 may print as a rounding residue.
        double scale = 0.0;
        for (const double v : sox)
            scale = std::max(scale, std::fabs(v));
        // The tolerance is relative, with a floor for coefficients near zero. With a largest sox
        // value of 2, a coefficient of 0.5 may be off by 5e-13 and one of 0 by 2e-15.
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(ours[i], sox[static_cast<std::size_t>(i)] / sox[3], 1e-12 * std::max(std::fabs(ours[i]), 1e-3 * scale)) << i;
    }
}

TEST(BiquadTest, DesignEdgeCases)
{
    // Flat sections at 0 dB: the numerator equals the denominator.
    for (const auto type : {tambrel::kPeaking, tambrel::kLowShelf, tambrel::kHighShelf}) {
        const Biquad s = Biquad::design(type, 1000, 0.0, 0.7, 48000);
        EXPECT_NEAR(s.b0, 1.0, 1e-15) << type;
        EXPECT_NEAR(s.b1, s.a1, 1e-15) << type;
        EXPECT_NEAR(s.b2, s.a2, 1e-15) << type;
    }
    // The tilt shelf ignores q and is a high shelf of half the gain at Q 0.5.
    const Biquad tilt = Biquad::design(tambrel::kTiltShelf, 2000, 12.0, 0.7, 48000);
    const Biquad tiltOtherQ = Biquad::design(tambrel::kTiltShelf, 2000, 12.0, 5.0, 48000);
    const Biquad shelf = Biquad::design(tambrel::kHighShelf, 2000, 6.0, 0.5, 48000);
    for (const auto& [a, b] : {std::pair{tilt, tiltOtherQ}, std::pair{tilt, shelf}}) {
        EXPECT_NEAR(a.b0, b.b0, 1e-14);
        EXPECT_NEAR(a.b1, b.b1, 1e-14);
        EXPECT_NEAR(a.b2, b.b2, 1e-14);
        EXPECT_NEAR(a.a1, b.a1, 1e-14);
        EXPECT_NEAR(a.a2, b.a2, 1e-14);
    }
    // An unknown type has to give exactly the section that passes its input through, y = x.
    for (const std::uint32_t type : {8u, 100u, 0xFFFFFFFFu}) {
        const Biquad s = Biquad::design(type, 1000, 6, 1, 48000);
        EXPECT_EQ(s.b0, 1.0);
        EXPECT_EQ(s.b1, 0.0);
        EXPECT_EQ(s.b2, 0.0);
        EXPECT_EQ(s.a1, 0.0);
        EXPECT_EQ(s.a2, 0.0);
    }
    // A rate so low that 0.49 of it is below 10 Hz designs at 0.49 of it.
    const Biquad low = Biquad::design(tambrel::kLowPass, 5, 0, 0.7, 10);
    const Biquad far = Biquad::design(tambrel::kLowPass, 1000, 0, 0.7, 10);
    // At a rate of 10 the limit is 4.9 Hz, and both 5 and 1000 lie above it, so the two designs
    // must be identical.
    EXPECT_EQ(low.b0, far.b0);
    EXPECT_EQ(low.a1, far.a1);
    EXPECT_NE(low.b0, 0.0);
}

TEST(BiquadTest, SectionOutputEqualsScipysLfilter)
{
    std::mt19937 random(3);
    std::normal_distribution<double> normal;
    std::vector<double> x(4000);
    for (auto& v : x)
        v = normal(random);
    // Five values for each of eight types make the 40 doubles that the script splits off before
    // the signal.
    std::vector<double> coefficients;
    for (std::uint32_t type = 0; type <= 7; ++type) {
        const Biquad s = Biquad::design(type, 1234.5, 7.5, 2.0, 44100);
        coefficients.insert(coefficients.end(), {s.b0, s.b1, s.b2, s.a1, s.a2});
    }
    const auto result = runPython(
        "import sys, numpy as np, scipy.signal as ss\n"
        "d = np.frombuffer(sys.stdin.buffer.read(), dtype='<f8')\n"
        "c = d[:40].reshape(8, 5)\n"
        "x = d[40:]\n"
        "y = [ss.lfilter(k[:3], [1.0, k[3], k[4]], x) for k in c]\n"
        "sys.stdout.buffer.write(np.concatenate(y).astype('<f8').tobytes())\n",
        rawBytes(coefficients) + rawBytes(x));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto reference = doublesFrom(result.out);
    ASSERT_EQ(reference.size(), 8 * x.size());
    for (std::uint32_t type = 0; type <= 7; ++type) {
        // Designed afresh because process() changes the section's state, and lfilter starts from a
        // zero state too.
        Biquad s = Biquad::design(type, 1234.5, 7.5, 2.0, 44100);
        const double* expected = reference.data() + type * x.size();
        double peak = 0.0;
        for (std::size_t i = 0; i < x.size(); ++i)
            peak = std::max(peak, std::fabs(expected[i]));
        for (std::size_t i = 0; i < x.size(); ++i) {
            // Runs on channel 1 only, so the check after the loop can show that channel 0's state
            // was left alone.
            const double y = s.process(x[i], 1);
            ASSERT_NEAR(y, expected[i], 1e-12 * peak) << "type " << type << " sample " << i;
        }
        EXPECT_EQ(s.z1[0], 0.0) << "channel 0 untouched";
    }
}

// An impulse response measured with our transform against numpy's of the same samples and scipy's exact
// response of the sections.
TEST(BiquadTest, MeasuredResponseEqualsNumpyAndSosfreqz)
{
    constexpr std::size_t n = 4096;
    constexpr std::size_t bins = n / 2 + 1;
    std::vector<double> sos;
    std::vector<float> impulses;
    std::vector<std::vector<float>> ours;
    tambrel::Fft fft(n);
    for (std::uint32_t type = 0; type <= 7; ++type) {
        Biquad s = Biquad::design(type, 2500.0, -9.0, 0.9, 48000);
        // scipy's row format with a0 written out. Eight rows of six doubles take 384 bytes, which
        // is where the script cuts its input.
        sos.insert(sos.end(), {s.b0, s.b1, s.b2, 1.0, s.a1, s.a2});
        std::vector<float> impulse(n);
        // The response is rounded to float before either transform sees it, so numpy works on the
        // same samples as Fft.
        for (std::size_t i = 0; i < n; ++i)
            impulse[i] = static_cast<float>(s.process(i == 0 ? 1.0 : 0.0, 0));
        impulses.insert(impulses.end(), impulse.begin(), impulse.end());
        std::vector<float> spectrum(n + 2);
        fft.forwardReal(impulse.data(), spectrum.data());
        ours.push_back(spectrum);
    }
    // For each type the script returns numpy's magnitudes and then the exact ones, both at pi * k
    // / 2048 for bin k, which is how the reference is indexed below.
    const auto result = runPython(
        "import sys, numpy as np, scipy.signal as ss\n"
        "raw = sys.stdin.buffer.read()\n"
        "sos = np.frombuffer(raw[:384], dtype='<f8').reshape(8, 6)\n"
        "x = np.frombuffer(raw[384:], dtype='<f4').astype(np.float64).reshape(8, -1)\n"
        "out = []\n"
        "for i in range(8):\n"
        "    X = np.fft.rfft(x[i])\n"
        "    w, h = ss.sosfreqz(sos[i:i + 1], worN=np.pi * np.arange(len(X)) / (len(X) - 1))\n"
        "    out += [np.abs(X), np.abs(h)]\n"
        "sys.stdout.buffer.write(np.concatenate(out).astype('<f8').tobytes())\n",
        rawBytes(sos) + rawBytes(impulses));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto reference = doublesFrom(result.out);
    ASSERT_EQ(reference.size(), 16 * bins);
    for (std::uint32_t type = 0; type <= 7; ++type) {
        SCOPED_TRACE("type " + std::to_string(type));
        // Type 3, for instance, has its measured bins from 6 * 2049 = 12294 and its exact ones
        // from 14343.
        const double* measured = reference.data() + 2 * type * bins;
        const double* exact = measured + bins;
        const double peak = *std::max_element(measured, measured + bins);
        for (std::size_t k = 0; k < bins; ++k) {
            const double magnitude = std::hypot(ours[type][2 * k], ours[type][2 * k + 1]);
            EXPECT_NEAR(magnitude, measured[k], 1e-5 * peak) << "bin " << k;
            const double exactDb = 20.0 * std::log10(exact[k]);
            // Far down in a stopband or notch, float rounding would dominate a comparison in
            // decibels. An exact magnitude of 0 gives minus infinity and is passed over as well.
            if (exactDb > -60.0) {
                EXPECT_NEAR(20.0 * std::log10(magnitude), exactDb, 0.001) << "bin " << k;
            }
        }
    }
}
