/*
 * Designs low-pass FIR filters by shaping a sampled sinc with a window and dividing by the tap
 * sum. The half-band design picks a Kaiser β from the wanted attenuation, runs the general
 * low-pass design, then makes the zeros and the centre tap exact. Window positions run from 0 to 1
 * and are evaluated in double; only the finished taps become float. No state outlives a call.
 */
#include "pelorin/audio/FirDesign.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pelorin::dsp {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// The series of the modified Bessel function of order 0, to double precision.
double besselI0(double z)
{
    constexpr int kMaxTerms = 200;
    constexpr double kRelativeTolerance = 1e-16;
    const double half = z / 2.0;
    double term = 1.0;
    double sum = 1.0;
    for (int k = 1; k < kMaxTerms; ++k) {
        // The term is (z/2)^k / k!, built from the previous one so that no separate factorial can
        // overflow; the series adds its square.
        term *= half / k;
        const double squared = term * term;
        sum += squared;
        if (squared < kRelativeTolerance * sum)
            break;
    }
    return sum;
}

double cosineSum(double x, std::initializer_list<double> weights)
{
    double value = 0.0;
    int k = 0;
    double sign = 1.0;
    for (const double w : weights) {
        // Signs alternate from plus: Hann gives 0.5 - 0.5 = 0 at x = 0 and 0.5 + 0.5 = 1 at x =
        // 0.5.
        value += sign * w * std::cos(kTwoPi * k * x);
        sign = -sign;
        ++k;
    }
    return value;
}

double windowValue(int kind, double x, double beta, double besselOfBeta)
{
    switch (kind) {
    case triangular:
        return 1.0 - std::fabs(2.0 * x - 1.0);
    case hann:
        return cosineSum(x, {0.5, 0.5});
    case hamming:
        return cosineSum(x, {0.54, 0.46});
    case blackman:
        return cosineSum(x, {0.42, 0.5, 0.08});
    case blackmanHarris:
        return cosineSum(x, {0.35875, 0.48829, 0.14128, 0.01168});
    case flatTop:
        return cosineSum(x, {0.21557895, 0.41663158, 0.277263158, 0.083578947, 0.006947368});
    case kaiser: {
        // Maps x to -1..1: the quotient is 1 at the middle and 1 / I0(β) at both ends.
        const double r = 2.0 * x - 1.0;
        return besselI0(beta * std::sqrt(std::max(0.0, 1.0 - r * r))) / besselOfBeta;
    }
    default:
        return 1.0;
    }
}

} // namespace

double kaiserBeta(double attenuationDb)
{
    if (attenuationDb > 50.0)
        return 0.1102 * (attenuationDb - 8.7);
    if (attenuationDb >= 21.0)
        return 0.5842 * std::pow(attenuationDb - 21.0, 0.4) + 0.07886 * (attenuationDb - 21.0);
    // With β = 0 the Kaiser window is rectangular, since besselI0(0) is 1.
    return 0.0;
}

void fillWindow(double* values, std::size_t count, int kind, bool normalise, double parameter, bool symmetric)
{
    if (count == 0)
        return;
    // A symmetric window of one value would divide by count - 1 = 0.
    if (count == 1) {
        values[0] = 1.0;
        return;
    }
    const double besselOfBeta = kind == kaiser ? besselI0(parameter) : 1.0;
    // For count 4 the positions are 0, 1/3, 2/3, 1 when symmetric and 0, 0.25, 0.5, 0.75 when
    // periodic.
    const double denominator = static_cast<double>(symmetric ? count - 1 : count);
    for (std::size_t j = 0; j < count; ++j)
        values[j] = windowValue(kind, static_cast<double>(j) / denominator, parameter, besselOfBeta);
    if (normalise) {
        double sum = 0.0;
        for (std::size_t j = 0; j < count; ++j)
            sum += values[j];
        // A symmetric Hann window of 2 values is all zeros; the scale of 1 then avoids dividing by
        // 0.
        const double scale = sum > 0.0 ? static_cast<double>(count) / sum : 1.0;
        for (std::size_t j = 0; j < count; ++j)
            values[j] *= scale;
    }
}

std::vector<float> designLowpassFir(std::size_t length, double cutoff, int windowKind, double windowParameter)
{
    constexpr double kSincCentre = 1e-12; // closer than this to 0, sin(πt)/(πt) is 1 to double precision
    std::vector<double> window(length);
    fillWindow(window.data(), length, windowKind, false, windowParameter, true);
    std::vector<double> h(length);
    double sum = 0.0;
    // An even length puts the centre between two taps, such as 1.5 for 4 taps.
    const double centre = (static_cast<double>(length) - 1.0) / 2.0;
    for (std::size_t i = 0; i < length; ++i) {
        const double t = (static_cast<double>(i) - centre) * 2.0 * cutoff;
        const double sinc = std::fabs(t) < kSincCentre ? 1.0 : std::sin(std::numbers::pi * t) / (std::numbers::pi * t);
        h[i] = window[i] * 2.0 * cutoff * sinc;
        sum += h[i];
    }
    std::vector<float> coefficients(length);
    for (std::size_t i = 0; i < length; ++i)
        coefficients[i] = static_cast<float>(h[i] / sum);
    return coefficients;
}

std::vector<float> designHalfbandFir(std::size_t length, double attenuationDb)
{
    constexpr double kHalfbandCutoff = 0.25;
    // A length of 7 stays 7, while 8 becomes 11.
    const std::size_t n = (length / 4 + 1) * 4 - 1; // the next 4k + 3: its centre tap has an odd index
    std::vector<float> h = designLowpassFir(n, kHalfbandCutoff, kaiser, kaiserBeta(attenuationDb));
    const std::size_t c = (n - 1) / 2;
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        // The sinc is zero at these taps in theory, but rounding leaves tiny residues.
        if (i % 2 == 1 && i != c)
            h[i] = 0.0f;
        if (i != c)
            sum += h[i];
    }
    // The other taps are scaled to sum to 0.5, so that with the centre's 0.5 the gain at 0 Hz
    // stays 1.
    const double scale = 0.5 / sum;
    for (std::size_t i = 0; i < n; ++i)
        if (i != c)
            h[i] = static_cast<float>(h[i] * scale);
    h[c] = 0.5f;
    return h;
}

} // namespace pelorin::dsp
