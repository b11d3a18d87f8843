/*
 * Checks the window and filter design functions against SciPy, run in a Python process, and
 * against fixed figures. The SciPy tests write their parameters as lines of text for the script
 * while gathering their own results in one flat vector. The script answers with raw float64 values
 * in the same order, and the two are compared by position, so both sides must walk the cases
 * alike. The other tests cover edge cases, exact zeros, lengths and how coefficients are shared
 * between paths.
 */
#include "pelorin/audio/FirDesign.h"
#include "pelorin/audio/Oversampling.h"
#include "pelorin/core/NumberText.h"

#include "testsupport/PythonJudge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <numeric>
#include <string>
#include <vector>

using namespace pelorin::dsp;
using lirvo::testing::doublesFrom;
using lirvo::testing::runPython;

namespace {

// Runs a script that writes float64 values and compares ours with them, value by value.
template <typename T>
void expectNearScipy(const std::vector<T>& ours, const std::string& script, const std::string& input,
                     double tolerance)
{
    // The exit code is checked first so that a failing script shows its error output, and the
    // sizes before the loop indexes both vectors. A failed ASSERT leaves only this helper; the
    // calling test carries on.
    const auto judged = runPython(script, input);
    ASSERT_EQ(judged.exitCode, 0) << judged.err;
    const std::vector<double> reference = doublesFrom(judged.out);
    ASSERT_EQ(reference.size(), ours.size());
    for (std::size_t i = 0; i < ours.size(); ++i)
        ASSERT_NEAR(ours[i], reference[i], tolerance) << i;
}

} // namespace

TEST(FirDesign, KaiserBetaMatchesScipy)
{
    // The values crowd around 21 and 50 because Kaiser's formula changes there: zero up to 21, a
    // power term up to 50, a straight line above.
    const std::vector<double> attenuations = {0, 10, 20.5, 21, 30, 45.5, 50, 50.01, 60, 80, 100, 120, 150};
    std::string input;
    for (const double a : attenuations)
        input += pelorin::formatDouble(a) + "\n";
    std::vector<double> ours;
    for (const double a : attenuations)
        ours.push_back(kaiserBeta(a));
    expectNearScipy(ours, R"(
import sys, numpy as np, scipy.signal
sys.stdout.buffer.write(np.array([scipy.signal.kaiser_beta(float(a)) for a in sys.stdin.read().split()]).tobytes())
)",
                    input, 1e-12);
    // On the straight part beta is 0.1102 × (attenuation − 8.7), so 80 gives 0.1102 × 71.3 =
    // 7.85726.
    EXPECT_NEAR(kaiserBeta(80), 7.85726, 5e-6);
    EXPECT_NEAR(kaiserBeta(100), 10.06126, 5e-6);
    EXPECT_EQ(kaiserBeta(20), 0.0);
}

TEST(FirDesign, WindowsMatchScipy)
{
    struct Window {
        int kind;
        double beta;
    };
    // The kind is sent as its number, which the script looks up in its own table, so the constants
    // and that table must agree. Beta matters only to the Kaiser rows.
    const Window windows[] = {{triangular, 0}, {hann, 0},    {hamming, 0},  {blackman, 0},
                              {blackmanHarris, 0}, {flatTop, 0}, {kaiser, 0.5}, {kaiser, 7.85726}, {kaiser, 14}};
    const std::size_t counts[] = {1, 2, 3, 5, 16, 63, 64, 127};
    std::string input;
    std::vector<double> ours;
    for (const Window& w : windows)
        for (const std::size_t count : counts)
            for (const bool symmetric : {true, false}) {
                // One line goes out for each window, in the order in which its values are appended
                // below. The counts add up to 281, so 9 windows in 2 symmetries make 5058 values.
                input += std::to_string(w.kind) + " " + std::to_string(count) + " " + (symmetric ? "1" : "0") + " "
                         + pelorin::formatDouble(w.beta) + "\n";
                std::vector<double> values(count);
                fillWindow(values.data(), count, w.kind, false, w.beta, symmetric);
                ours.insert(ours.end(), values.begin(), values.end());
            }
    expectNearScipy(ours, R"(
import sys, numpy as np, scipy.signal.windows as w
names = {1: 'bartlett', 2: 'hann', 3: 'hamming', 4: 'blackman', 5: 'blackmanharris', 6: 'flattop'}
out = []
for line in sys.stdin.read().splitlines():
    kind, count, sym, beta = line.split()
    kind, count, sym, beta = int(kind), int(count), sym == '1', float(beta)
    if kind == 7:
        out.append(w.kaiser(count, beta, sym=sym))
    else:
        out.append(getattr(w, names[kind])(count, sym=sym))
sys.stdout.buffer.write(np.concatenate(out).astype(np.float64).tobytes())
)",
                    input, 1e-12);
}

TEST(FirDesign, WindowEdgeCases)
{
    // A single point is 1 for each kind, scaled or not, including numbers beyond those the script
    // knows.
    for (int kind = 0; kind <= 8; ++kind) {
        double one = 0;
        fillWindow(&one, 1, kind, true, 5.0, true);
        EXPECT_EQ(one, 1.0) << kind;
    }
    std::vector<double> hannFive(5);
    fillWindow(hannFive.data(), 5, hann, false, 0, true);
    const std::vector<double> expected = {0, 0.5, 1, 0.5, 0};
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_NEAR(hannFive[i], expected[i], 1e-15);

    // Filled with -1 first, so that an element left unwritten would show.
    std::vector<double> values(9, -1.0);
    fillWindow(values.data(), 9, 42, false, 0, false); // unknown kinds are rectangular
    EXPECT_EQ(values, std::vector<double>(9, 1.0));
    // With scaling on, the window is brought to a mean of 1, so its 9 values add up to 9.
    fillWindow(values.data(), 9, blackman, true, 0, true);
    EXPECT_NEAR(std::accumulate(values.begin(), values.end(), 0.0), 9.0, 1e-12);
    fillWindow(values.data(), 0, hann, true, 0, true); // nothing to write
}

// The cutoff of 0.25 is a fraction of the sample rate and firwin's 0.5 a fraction of half that
// rate, so both mean the same frequency. The tolerance is wider than for the windows because the
// coefficients are floats.
TEST(FirDesign, LowpassMatchesFirwin)
{
    struct Case {
        std::size_t length;
        double beta;
    };
    const Case cases[] = {{23, kaiserBeta(80)}, {31, kaiserBeta(100)}, {63, kaiserBeta(80)}, {127, kaiserBeta(100)}, {8, 3.0}};
    std::string input;
    std::vector<float> ours;
    for (const Case& c : cases) {
        input += std::to_string(c.length) + " " + pelorin::formatDouble(c.beta) + "\n";
        const std::vector<float> h = designLowpassFir(c.length, 0.25, kaiser, c.beta);
        ours.insert(ours.end(), h.begin(), h.end());
    }
    expectNearScipy(ours, R"(
import sys, numpy as np, scipy.signal
out = [scipy.signal.firwin(int(n), 0.5, window=('kaiser', float(b))) for n, b in (l.split() for l in sys.stdin.read().splitlines())]
sys.stdout.buffer.write(np.concatenate(out).astype(np.float64).tobytes())
)",
                    input, 1e-7);
}

TEST(FirDesign, HalfbandIsExact)
{
    const std::vector<float> h = designHalfbandFir(63, 80);
    ASSERT_EQ(h.size(), 63u);
    EXPECT_EQ(h[31], 0.5f);
    double sum = 0;
    for (std::size_t i = 0; i < h.size(); ++i) {
        sum += h[i];
        // The centre of 63 taps is index 31, so the odd indices lie an even distance from it,
        // where a halfband filter is zero. They are compared exactly, as is the centre, because
        // rounding residue there would not do.
        if (i % 2 == 1 && i != 31) {
            EXPECT_EQ(h[i], 0.0f) << i;
        }
        EXPECT_NEAR(h[i], h[62 - i], 1e-7) << i;
    }
    EXPECT_NEAR(sum, 1.0, 1e-6);
    struct Length {
        std::size_t asked, made;
    };
    // Lengths are raised to the next of the form 4k + 3, which puts the centre on an odd index: 60
    // becomes 63 and 64 becomes 67, while 127, 23 and 31 already fit.
    for (const Length l : {Length{60, 63}, Length{64, 67}, Length{127, 127}, Length{23, 23}, Length{31, 31}, Length{1, 3}})
        EXPECT_EQ(designHalfbandFir(l.asked, 100).size(), l.made) << l.asked;
}

TEST(IirDesign, CoefficientsToFourPlaces)
{
    struct Case {
        int count;
        double angle;
        std::vector<double> coefficients;
    };
    const Case cases[] = {
        {8, 0.225 * std::numbers::pi, {0.0358, 0.1341, 0.2720, 0.4243, 0.5721, 0.7063, 0.8271, 0.9415}},
        {4, 0.2 * std::numbers::pi, {0.0799, 0.2838, 0.5453, 0.8344}},
    };
    // The reference figures have four decimals, so half a unit of the last one, 5e-5, is the
    // tolerance.
    for (const Case& c : cases) {
        const std::vector<float> a = IirStage::design(c.count, c.angle);
        ASSERT_EQ(a.size(), c.coefficients.size());
        for (std::size_t i = 0; i < a.size(); ++i)
            EXPECT_NEAR(a[i], c.coefficients[i], 5e-5) << c.count << " #" << i;
    }
    // Paths take the even and the odd coefficients.
    const IirStage stage(0, false);
    // This stage has the eight coefficients of the first case above. Path A starts 0.0358, 0.2720
    // and path B starts 0.1341, so index 1 of A is the third of the list.
    ASSERT_EQ(stage.getPathA().size(), 4u);
    EXPECT_NEAR(stage.getPathA()[1], 0.2720, 5e-5);
    EXPECT_NEAR(stage.getPathB()[0], 0.1341, 5e-5);
    EXPECT_EQ(IirStage(1, true).getPathA().size() + IirStage(1, true).getPathB().size(), 6u);
}
