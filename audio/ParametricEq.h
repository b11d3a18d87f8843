#pragma once

#include <array>
#include <cstdint>

namespace lirvo::dsp {

// The seven settings of the "Parametric EQ" effect, in its parameter order.
struct EqSettings {
    double lowCut = 0.0;   // Hz, 0 = off
    double lowGain = 0.0;  // dB
    double midFrequency = 1000.0;
    double midGain = 0.0;  // dB
    double midQ = 1.0;
    double highGain = 0.0; // dB
    double highCut = 0.0;  // Hz, 0 = off
};

// One biquad, normalised by a0 and stored in single precision, run as transposed direct form II. The
// memories and the arithmetic are double: in single precision the rounding noise of a low cut near
// 80 Hz moves its stop band by a third of a dB.
struct BiquadSection {
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    double state[2][2] = {}; // [channel][s1, s2]

    void setNormalised(double b0, double b1, double b2, double a0, double a1, double a2);
};

// Low cut (two sections, 24 dB/octave), low shelf, one peaking band, high shelf and high cut (two
// sections). Sections whose gain is near 0 dB or whose cut is off are skipped, so a flat EQ is bit-exact.
class ParametricEq {
public:
    enum Section { lowCut1, lowCut2, lowShelf, peak, highShelf, highCut1, highCut2, sectionCount };

    // The chain sets these directly: a new rate, or a reset, forces the coefficients to be recomputed.
    double sampleRate = 48000.0;
    bool needsUpdate = true;

    void reset();
    void process(float* left, float* right, std::int32_t count, const EqSettings& settings);
    // `a.process` and `b.process` on their own buffers, the two run side by side where they can be; the
    // same samples either way.
    static void processPair(ParametricEq& a, const EqSettings& settingsA, float* leftA, float* rightA, ParametricEq& b,
                            const EqSettings& settingsB, float* leftB, float* rightB, std::int32_t count);

    // The same for four equalisers.
    static void processFour(ParametricEq* const* eqs, const EqSettings* settings, float* const* left,
                            float* const* right, std::int32_t count);

    const BiquadSection& section(Section s) const { return sections_[s]; }

private:
    void update(const EqSettings& settings);
    // Brings the coefficients up to `settings` and lists the sections that act; returns their number.
    int prepare(const EqSettings& settings, BiquadSection** active);

    std::array<double, 7> stored_{};
    std::array<BiquadSection, sectionCount> sections_{};
};

} // namespace lirvo::dsp
