/*
 * Judges the transform by three independent means: numpy's results, its own inverse, and sums or
 * spectra known in closed form. The inputs come from seeded generators, so a failing size can be
 * run again with the same numbers. In the numpy test all inputs travel to one Python process as a
 * single byte stream and all references come back as another, so the packing loop, the script and
 * the checking loop must keep the same order. Complex data goes to performComplex in place when
 * the size is a power of two and to performBluestein with a separate output otherwise, while the
 * real transforms are called alike for both.
 */
#include "tambrel/Fft.h"

#include "testsupport/PythonJudge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

using lirvo::testing::doublesFrom;
using lirvo::testing::rawBytes;
using lirvo::testing::runPython;
using tambrel::Fft;

namespace {

std::vector<float> randomValues(std::size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    std::vector<float> values(count);
    for (auto& v : values)
        v = normal(random);
    return values;
}

// Error RMS over the input's RMS times √n: the measure of a transform's accuracy that does not depend on n.
double relativeError(const std::vector<float>& ours, const std::vector<double>& reference, const std::vector<float>& input)
{
    // The input must hold interleaved real and imaginary parts, because n is taken as half its
    // length. The reference must have at least as many values as ours, and a silent input would
    // divide by zero.
    double error = 0.0, power = 0.0;
    for (std::size_t i = 0; i < ours.size(); ++i)
        error += (ours[i] - reference[i]) * (ours[i] - reference[i]);
    for (const float v : input)
        power += static_cast<double>(v) * v;
    const double inputRms = std::sqrt(power / static_cast<double>(input.size()));
    const double n = static_cast<double>(input.size()) / 2.0;
    return std::sqrt(error / static_cast<double>(ours.size())) / (inputRms * std::sqrt(n));
}

std::vector<std::size_t> judgedSizes()
{
    std::vector<std::size_t> sizes;
    for (std::size_t n = 1; n <= 64; ++n)
        sizes.push_back(n);
    for (std::size_t n = 128; n <= 4096; n *= 2)
        sizes.push_back(n);
    // These sizes include neighbours of powers of two and the prime 4093, which cannot be split
    // into smaller factors.
    for (const std::size_t n : {100, 1000, 1023, 2047, 4093})
        sizes.push_back(n);
    return sizes;
}

// Subtracting one flips the lowest set bit and those below it: 8 & 7 is 0, but 12 & 11 is 8. Zero
// would pass too, but the judged sizes start at 1.
bool isPow2(std::size_t n)
{
    return (n & (n - 1)) == 0;
}

} // namespace

// One python run judges every size: complex forward and inverse, and the real forward transform.
TEST(FftTest, MatchesNumpyForEverySizeKind)
{
    const auto sizes = judgedSizes();
    std::string input;
    std::vector<std::vector<float>> complexInputs, realInputs;
    // Each size adds 2n floats of complex input, then n floats of real input. The seeds i and 1000
    // + i stay distinct because there are far fewer than 1000 sizes.
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        complexInputs.push_back(randomValues(2 * sizes[i], static_cast<unsigned>(i)));
        realInputs.push_back(randomValues(sizes[i], static_cast<unsigned>(1000 + i)));
        input += rawBytes(complexInputs.back()) + rawBytes(realInputs.back());
    }
    std::string sizeList;
    for (const auto n : sizes)
        sizeList += std::to_string(n) + ",";
    // The script multiplies ifft by n to undo numpy's own 1/n. For each size it returns 2n doubles
    // forward, 2n inverse and 2(n/2 + 1) real, the order in which the checks below take them.
    const auto result = runPython(
        "import sys, numpy as np\n"
        "data = np.frombuffer(sys.stdin.buffer.read(), dtype='<f4').astype(np.float64)\n"
        "out = []\n"
        "at = 0\n"
        "for n in [" + sizeList + "]:\n"
        "    c = data[at:at + 2 * n]; at += 2 * n\n"
        "    r = data[at:at + n]; at += n\n"
        "    z = c[0::2] + 1j * c[1::2]\n"
        "    for spectrum in (np.fft.fft(z), np.fft.ifft(z) * n, np.fft.rfft(r)):\n"
        "        out.append(np.column_stack([spectrum.real, spectrum.imag]).ravel())\n"
        "sys.stdout.buffer.write(np.concatenate(out).astype('<f8').tobytes())\n",
        input);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const auto reference = doublesFrom(result.out);

    std::size_t at = 0;
    // Hands out the next stretch of the reference and moves on, so each check must call it exactly
    // once and in the script's order.
    auto next = [&](std::size_t count) {
        std::vector<double> part(reference.begin() + static_cast<std::ptrdiff_t>(at),
                                 reference.begin() + static_cast<std::ptrdiff_t>(at + count));
        at += count;
        return part;
    };
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const std::size_t n = sizes[i];
        SCOPED_TRACE("n = " + std::to_string(n));
        Fft fft(n);
        const double limit = isPow2(n) ? 2e-6 : 1e-5;
        for (const bool inverse : {false, true}) {
            std::vector<float> out(2 * n);
            // The in-place inverse is compared as it comes, whereas the Bluestein inverse is
            // multiplied by n first, so the two paths are held to different scalings.
            if (fft.isPowerOfTwo()) {
                out = complexInputs[i];
                fft.performComplex(out.data(), inverse);
            } else {
                fft.performBluestein(complexInputs[i].data(), out.data(), inverse);
                if (inverse) // numpy's reference is unscaled
                    for (auto& v : out)
                        v *= static_cast<float>(n);
            }
            EXPECT_LE(relativeError(out, next(2 * n), complexInputs[i]), limit) << (inverse ? "inverse" : "forward");
        }
        std::vector<float> bins(2 * (n / 2 + 1));
        fft.forwardReal(realInputs[i].data(), bins.data());
        // The real samples become complex ones with zero imaginary parts, which gives
        // relativeError the 2n values it derives n from.
        std::vector<float> paddedInput(2 * n, 0.0f);
        for (std::size_t m = 0; m < n; ++m)
            paddedInput[2 * m] = realInputs[i][m];
        EXPECT_LE(relativeError(bins, next(bins.size()), paddedInput), limit) << "real";
        EXPECT_EQ(bins[1], 0.0f) << "bin 0";
        // Only an even size has a bin at n/2. Its imaginary part sits at 2(n/2) + 1, so for n = 8
        // it is bins[9], the last value.
        if (n % 2 == 0) {
            EXPECT_EQ(bins[n + 1], 0.0f) << "bin n/2";
        }
    }
    // Every reference value must have been used, which shows that script and test agree on the
    // layout.
    EXPECT_EQ(at, reference.size());
}

TEST(FftTest, RealRoundTripsReproduceTheInput)
{
    // No scaling is applied between the two calls, so inverseReal must undo the gain of
    // forwardReal by itself, down to a size of 1 with its single bin.
    for (const std::size_t n : {1, 2, 3, 4, 6, 8, 100, 256, 1023, 2048, 4093}) {
        SCOPED_TRACE("n = " + std::to_string(n));
        Fft fft(n);
        const auto x = randomValues(n, static_cast<unsigned>(n));
        std::vector<float> bins(2 * (n / 2 + 1)), back(n);
        fft.forwardReal(x.data(), bins.data());
        fft.inverseReal(bins.data(), back.data());
        for (std::size_t m = 0; m < n; ++m)
            ASSERT_NEAR(back[m], x[m], 1e-5f) << m;
    }
}

TEST(FftTest, ImpulseGivesAFlatSpectrumAndBack)
{
    for (const std::size_t n : {4, 6, 2048}) {
        Fft fft(n);
        std::vector<float> x(n, 0.0f), bins(2 * (n / 2 + 1)), back(n);
        x[0] = 1.0f;
        fft.forwardReal(x.data(), bins.data());
        // With the impulse at sample 0 each bin's sum has one term, 1 times e^0, so the real parts
        // are 1 and the imaginary parts 0.
        for (std::size_t k = 0; k <= n / 2; ++k) {
            EXPECT_NEAR(bins[2 * k], 1.0f, 1e-6f) << n << " bin " << k;
            EXPECT_NEAR(bins[2 * k + 1], 0.0f, 1e-6f) << n << " bin " << k;
        }
        fft.inverseReal(bins.data(), back.data());
        for (std::size_t m = 0; m < n; ++m)
            EXPECT_NEAR(back[m], m == 0 ? 1.0f : 0.0f, 1e-6f) << n << " sample " << m;
    }
}

TEST(FftTest, SizeZeroActsAsOneAndSixMatchesTheDirectSum)
{
    Fft empty(0);
    EXPECT_EQ(empty.getSize(), 1u);
    float value[2] = {0.25f, -3.0f};
    // A one-point transform is the identity, so the pair must come back exactly. The real
    // transform below then reads the first value again.
    empty.performComplex(value, false);
    EXPECT_EQ(value[0], 0.25f);
    EXPECT_EQ(value[1], -3.0f);
    float bin[2] = {};
    empty.forwardReal(&value[0], bin);
    EXPECT_EQ(bin[0], 0.25f);

    Fft six(6);
    EXPECT_FALSE(six.isPowerOfTwo());
    const auto x = randomValues(12, 6);
    std::vector<float> y(12);
    six.performBluestein(x.data(), y.data(), false);
    for (int k = 0; k < 6; ++k) {
        std::complex<double> sum;
        // The sum fixes the sign of the forward exponent: for k = 1 and m = 3 the factor is
        // e^(-iπ), which is -1.
        for (int m = 0; m < 6; ++m)
            sum += std::complex<double>(x[2 * m], x[2 * m + 1]) * std::polar(1.0, -2.0 * M_PI * k * m / 6.0);
        EXPECT_NEAR(y[2 * k], sum.real(), 1e-5) << k;
        EXPECT_NEAR(y[2 * k + 1], sum.imag(), 1e-5) << k;
    }
}
