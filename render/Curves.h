#pragma once

#include "model/catalogue/Effect.h"

#include <array>
#include <cstdint>
#include <vector>

namespace lirvo {

struct CurvePoint {
    float x = 0.0f; // input level, 0..1
    float y = 0.0f; // output level, 0..1

    bool operator==(const CurvePoint&) const = default;
};

// Points sorted by x (equal x by y), at least two once decoded.
using Curve = std::vector<CurvePoint>;

// The four tone curves of "RGB Curves". Each channel goes through its own curve, then the master.
struct CurveSet {
    Curve master;
    Curve red;
    Curve green;
    Curve blue;

    // Every curve the identity (0, 0), (1, 1).
    CurveSet();

    // The effect's float data: per curve (master, red, green, blue) a count n, then n x, y pairs.
    // Never fails: data that does not hold four whole curves gives the identity set.
    static CurveSet decode(const std::vector<float>& data);
    std::vector<float> encode() const;

    // Every point within 0.0001 of the diagonal, so the curves pass can be skipped.
    bool isIdentity() const;

    bool operator==(const CurveSet&) const = default;
};

// The curve as a monotone cubic at input level x; x itself for a curve without points. NaN reads as 0.
float curveValueAt(const Curve& curve, float x);

// Three rows of 256 (red, green, blue); entry i of a row is the output for level i / 255.
using CurvesTable = std::array<float, 768>;
CurvesTable curvesTable(const CurveSet& curves);

// A unit colour direction whose components sum to zero, so it shifts hue without changing the mean level.
std::array<float, 3> wheelHueVector(double hueDegrees);

// The offsets the compositors add: shadows r, g, b, then midtones, then highlights.
struct ColorWheels {
    std::array<float, 9> offsets{};
};

// The block of a "Color Wheels" effect at a frame counted from the clip's start.
ColorWheels colorWheelsAt(const Effect& effect, std::int64_t frame);

// A parameter of an effect at a frame, or the catalogue default when an older file did not store it.
double effectParamAt(const Effect& effect, std::size_t index, std::int64_t frame);

} // namespace lirvo
