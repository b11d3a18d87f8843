#pragma once

#include <cstdint>

namespace tambrel {

// The kinds of section Biquad::design makes; any other code makes a pass-through.
enum BiquadType : std::uint32_t {
    kHighPass = 0,
    kLowShelf = 1,
    kPeaking = 2,
    kNotch = 3,
    kHighShelf = 4,
    kLowPass = 5,
    kBandPass = 6,
    kTiltShelf = 7, // a high shelf of half the gain with the slope of Q 0.5
};

// One second-order section in transposed direct form II, with the delay values of two channels. The
// coefficients are already divided by a0. A default section passes its input through.
struct Biquad {
    double b0 = 1.0;
    double b1 = 0.0;
    double b2 = 0.0;
    double a1 = 0.0;
    double a2 = 0.0;
    double z1[2] = {0.0, 0.0};
    double z2[2] = {0.0, 0.0};

    // The cookbook forms, the frequency limited to [10 Hz, 0.49 of the rate] and Q to [0.05, 30].
    static Biquad design(std::uint32_t type, double frequency, double gainDb, double q, double sampleRate);

    double process(double x, int channel)
    {
        const double y = b0 * x + z1[channel];
        z1[channel] = b1 * x - a1 * y + z2[channel];
        z2[channel] = b2 * x - a2 * y;
        return y;
    }

    void reset()
    {
        z1[0] = z1[1] = z2[0] = z2[1] = 0.0;
    }
};

} // namespace tambrel
