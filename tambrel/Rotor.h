#pragma once

#include <cmath>
#include <numbers>

namespace tambrel {

// The cosine and sine of an angle that grows by the same step every sample, by rotation: four products in
// place of a sine per sample. Started from exact values every block, it drifts by no more than rounding.
struct Rotor {
    double cosine = 1.0;
    double sine = 0.0;
    double stepCosine = 1.0;
    double stepSine = 0.0;

    // A sine oscillator at `phase` (in cycles) that moves by `step` cycles a sample, one step behind, so
    // that each sample's first advance reaches its phase.
    static Rotor oscillator(double phase, double step)
    {
        constexpr double kTurn = 2.0 * std::numbers::pi;
        Rotor rotor;
        rotor.start(kTurn * (phase - step), kTurn * step);
        return rotor;
    }

    void start(double angle, double step)
    {
        cosine = std::cos(angle);
        sine = std::sin(angle);
        stepCosine = std::cos(step);
        stepSine = std::sin(step);
    }
    void advance()
    {
        const double c = cosine * stepCosine - sine * stepSine;
        sine = sine * stepCosine + cosine * stepSine;
        cosine = c;
    }
    // Half a turn: the angle less π.
    void flip()
    {
        cosine = -cosine;
        sine = -sine;
    }
};

} // namespace tambrel
