/*
 * Turns an effect's flat float list into four tone curves and back, bakes curves into a 3 x 256
 * table, and turns wheel parameters into nine additive offsets. Decoding clamps and sorts the
 * points, and evaluation relies on that order. Tangents are computed for a whole curve first, then
 * passed with the same curve to each evaluation. No state is kept between calls.
 */
#include "render/Curves.h"

#include "model/catalogue/EffectCatalogue.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lirvo {

namespace {

Curve identityCurve() { return {{0.0f, 0.0f}, {1.0f, 1.0f}}; }

// NaN compares false both ways; reading it as 0 keeps sorting and indexing defined.
float clampUnit(float v) { return v >= 0.0f ? (v <= 1.0f ? v : 1.0f) : 0.0f; }

} // namespace

CurveSet::CurveSet() : master(identityCurve()), red(identityCurve()), green(identityCurve()), blue(identityCurve()) {}

CurveSet CurveSet::decode(const std::vector<float>& data)
{
    CurveSet result;
    Curve* const curves[] = {&result.master, &result.red, &result.green, &result.blue};
    std::size_t at = 0;
    for (Curve* curve : curves) {
        if (at >= data.size())
            return CurveSet();
        const float count = data[at++];
        // A count that is NaN, infinite or beyond what the list holds is malformed, not a number to truncate.
        if (!(count >= 2.0f) || static_cast<double>(count) > static_cast<double>(data.size()))
            return CurveSet();
        const std::uint64_t n = static_cast<std::uint64_t>(count);
        // Comparing with what is left after the count keeps the reads below in bounds; 2 * n
        // cannot wrap because n is at most the list's length. For {2, 0, 0, 1, 1} the master needs
        // 4 floats and 4 are left, but red then finds no count, so the whole set falls back to
        // identity.
        if (2 * n > data.size() - at)
            return CurveSet();
        Curve points;
        points.reserve(n);
        for (std::uint64_t k = 0; k < n; ++k, at += 2)
            points.push_back({clampUnit(data[at]), clampUnit(data[at + 1])});
        std::sort(points.begin(), points.end(),
                  [](const CurvePoint& a, const CurvePoint& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
        *curve = std::move(points);
    }
    return result;
}

std::vector<float> CurveSet::encode() const
{
    std::vector<float> out;
    for (const Curve* curve : {&master, &red, &green, &blue}) {
        out.push_back(static_cast<float>(curve->size()));
        for (const CurvePoint& p : *curve) {
            out.push_back(p.x);
            out.push_back(p.y);
        }
    }
    return out;
}

bool CurveSet::isIdentity() const
{
    // The negated test makes a NaN coordinate count as off the diagonal. A curve without points
    // passes, matching evaluateCurve, which returns its input for one.
    for (const Curve* curve : {&master, &red, &green, &blue})
        for (const CurvePoint& p : *curve)
            if (!(std::fabs(p.x - p.y) <= 0.0001f))
                return false;
    return true;
}

namespace {

// The Fritsch-Carlson tangents of every point. Each limiting step may change the tangent the next step
// reads, so they are computed for the whole curve at once, in order.
void curveTangents(const Curve& curve, std::vector<float>& m)
{
    const std::size_t n = curve.size();
    m.assign(n, 0.0f);
    if (n < 2)
        return;
    const auto secant = [&](std::size_t k) {
        // Points may share an x, so the floor keeps the division finite and gives a very steep
        // slope instead.
        return (curve[k + 1].y - curve[k].y) / std::max(curve[k + 1].x - curve[k].x, 0.000001f);
    };
    m[0] = secant(0);
    m[n - 1] = secant(n - 2);
    for (std::size_t k = 1; k + 1 < n; ++k) {
        const float a = secant(k - 1);
        const float b = secant(k);
        // Where the slopes on either side differ in sign or one is flat, a zero tangent keeps the
        // curve from overshooting the point.
        m[k] = a * b > 0.0f ? (a + b) / 2.0f : 0.0f;
    }
    for (std::size_t k = 0; k + 1 < n; ++k) {
        const float s = secant(k);
        // A flat segment needs both end tangents at zero to stay flat, and the division by s below
        // must not see zero.
        if (std::fabs(s) < 1e-9f) {
            m[k] = 0.0f;
            m[k + 1] = 0.0f;
            continue;
        }
        const float a = m[k] / s;
        const float b = m[k + 1] / s;
        const float q = a * a + b * b;
        // Limits the tangents, relative to the slope, to a circle of radius 3, which keeps the
        // segment monotone. With slopes 7, 1, 5 the middle segment has a = 4, b = 3, q = 25, so r
        // = 0.6 and the tangents become 2.4 and 1.8.
        if (q > 9.0f) {
            const float r = 3.0f / std::sqrt(q);
            m[k] = r * a * s;
            m[k + 1] = r * b * s;
        }
    }
}

float evaluateCurve(const Curve& curve, const std::vector<float>& m, float x)
{
    const std::size_t n = curve.size();
    if (n == 0)
        return x;
    if (x != x)
        x = 0.0f;
    // Levels outside the points hold the end values. With a single point these two tests catch
    // every level, so n - 2 below cannot wrap.
    if (x <= curve[0].x)
        return curve[0].y;
    if (x >= curve[n - 1].x)
        return curve[n - 1].y;
    std::size_t i = 0;
    while (i < n - 2 && !(x <= curve[i + 1].x))
        ++i;
    const float h = std::max(curve[i + 1].x - curve[i].x, 0.000001f);
    const float t = (x - curve[i].x) / h;
    const float t2 = t * t;
    const float t3 = t2 * t;
    // Cubic Hermite form; the tangents are slopes per unit of x, hence the factor h. For (0, 0),
    // (1, 1) with both tangents 1, t = 0.5 gives 0.125 + 0.5 - 0.125 = 0.5.
    const float v = (2 * t3 - 3 * t2 + 1) * curve[i].y + (t3 - 2 * t2 + t) * h * m[i]
                    + (3 * t2 - 2 * t3) * curve[i + 1].y + (t3 - t2) * h * m[i + 1];
    return clampUnit(v);
}

} // namespace

float curveValueAt(const Curve& curve, float x)
{
    std::vector<float> m;
    curveTangents(curve, m);
    return evaluateCurve(curve, m, x);
}

CurvesTable curvesTable(const CurveSet& curves)
{
    CurvesTable table{};
    std::vector<float> masterTangents;
    std::vector<float> channelTangents;
    curveTangents(curves.master, masterTangents);
    const Curve* channels[] = {&curves.red, &curves.green, &curves.blue};
    for (int c = 0; c < 3; ++c) {
        curveTangents(*channels[c], channelTangents);
        for (int i = 0; i < 256; ++i) {
            const float own = evaluateCurve(*channels[c], channelTangents, static_cast<float>(i) / 255.0f);
            // The channel's result enters the master as a float, not rounded to one of the 256
            // levels.
            table[std::size_t(c * 256 + i)] = evaluateCurve(curves.master, masterTangents, own);
        }
    }
    return table;
}

std::array<float, 3> wheelHueVector(double hueDegrees)
{
    const double th = hueDegrees * std::numbers::pi / 180.0;
    const double third = 2.0 * std::numbers::pi / 3.0;
    // Three cosines 120 degrees apart cancel out: hue 0 gives (2/3, -1/3, -1/3).
    return {static_cast<float>(2.0 * std::cos(th) / 3.0), static_cast<float>(2.0 * std::cos(th - third) / 3.0),
            static_cast<float>(2.0 * std::cos(th - 2.0 * third) / 3.0)};
}

double effectParamAt(const Effect& effect, std::size_t index, std::int64_t frame)
{
    if (index < effect.params.size())
        return effect.params[index].valueAt(frame);
    const EffectInfo& info = effectInfo(effect.type);
    return index < info.params.size() ? info.params[index].defaultValue : 0.0;
}

ColorWheels colorWheelsAt(const Effect& effect, std::int64_t frame)
{
    ColorWheels wheels;
    for (std::size_t range = 0; range < 3; ++range) {
        const double hue = effectParamAt(effect, range * 3, frame);
        const double amount = effectParamAt(effect, range * 3 + 1, frame);
        const double level = effectParamAt(effect, range * 3 + 2, frame);
        const std::array<float, 3> direction = wheelHueVector(hue);
        for (std::size_t c = 0; c < 3; ++c)
            wheels.offsets[range * 3 + c] =
                static_cast<float>(level / 100.0 * 0.25 + (amount / 100.0 * 0.25) * direction[c]);
    }
    return wheels;
}

} // namespace lirvo
