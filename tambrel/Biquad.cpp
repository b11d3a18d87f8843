/*
 * Works out the coefficients of one second-order filter section from a type, frequency, gain and
 * Q. design limits the frequency and Q, fills six raw values by type, and divides by a0 so that
 * process needs only five.
 */
#include "tambrel/Biquad.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tambrel {

namespace {

constexpr double kLowestFrequency = 10.0;
constexpr double kHighestFraction = 0.49;
constexpr double kLowestQ = 0.05;
constexpr double kHighestQ = 30.0;

struct Raw {
    double b0, b1, b2, a0, a1, a2;
};

// Takes beta from the caller because the two shelves set their slope differently, one from q and
// one fixed.
Raw highShelf(double a, double cs, double beta)
{
    return {a * ((a + 1) + (a - 1) * cs + beta), -2 * a * ((a - 1) + (a + 1) * cs), a * ((a + 1) + (a - 1) * cs - beta),
            (a + 1) - (a - 1) * cs + beta,       2 * ((a - 1) - (a + 1) * cs),      (a + 1) - (a - 1) * cs - beta};
}

} // namespace

Biquad Biquad::design(std::uint32_t type, double frequency, double gainDb, double q, double sampleRate)
{
    const double nyquistLimit = kHighestFraction * sampleRate;
    // Keeps w0 below pi, where the sine is still positive: 30000 Hz at a rate of 48000 becomes
    // 23520.
    const double f = frequency > nyquistLimit ? nyquistLimit : std::max(frequency, kLowestFrequency);
    const double w0 = 2.0 * std::numbers::pi * f / sampleRate;
    const double cs = std::cos(w0);
    const double sn = std::sin(w0);
    // The square root of the linear gain, hence 40 and not 20: 20 dB gives about 3.162, and the
    // peaking form reaches a * a = 10 at its centre.
    const double a = std::pow(10.0, gainDb / 40.0);
    const double sqrtA = std::sqrt(a);
    const double alpha = sn / (2.0 * std::clamp(q, kLowestQ, kHighestQ));

    Raw r{};
    switch (type) {
    case kHighPass:
        r = {(1 + cs) / 2, -(1 + cs), (1 + cs) / 2, 1 + alpha, -2 * cs, 1 - alpha};
        break;
    case kLowPass:
        r = {(1 - cs) / 2, 1 - cs, (1 - cs) / 2, 1 + alpha, -2 * cs, 1 - alpha};
        break;
    case kBandPass:
        r = {alpha, 0, -alpha, 1 + alpha, -2 * cs, 1 - alpha};
        break;
    case kNotch:
        r = {1, -2 * cs, 1, 1 + alpha, -2 * cs, 1 - alpha};
        break;
    case kPeaking:
        r = {1 + alpha * a, -2 * cs, 1 - alpha * a, 1 + alpha / a, -2 * cs, 1 - alpha / a};
        break;
    case kLowShelf: {
        const double beta = 2 * sqrtA * alpha;
        r = {a * ((a + 1) - (a - 1) * cs + beta), 2 * a * ((a - 1) - (a + 1) * cs), a * ((a + 1) - (a - 1) * cs - beta),
             (a + 1) + (a - 1) * cs + beta,       -2 * ((a - 1) + (a + 1) * cs),    (a + 1) + (a - 1) * cs - beta};
        break;
    }
    case kHighShelf:
        r = highShelf(a, cs, 2 * sqrtA * alpha);
        break;
    case kTiltShelf: {
        // Dividing by 80 halves the gain in dB. The q argument has no effect on this type.
        const double halfA = std::pow(10.0, gainDb / 80.0);
        r = highShelf(halfA, cs, 2 * std::sqrt(halfA) * sn);
        break;
    }
    default:
        return Biquad{};
    }
    // The delay values start at zero, so assigning the result over a running section clears its
    // history.
    Biquad section;
    section.b0 = r.b0 / r.a0;
    section.b1 = r.b1 / r.a0;
    section.b2 = r.b2 / r.a0;
    section.a1 = r.a1 / r.a0;
    section.a2 = r.a2 / r.a0;
    return section;
}

} // namespace tambrel
