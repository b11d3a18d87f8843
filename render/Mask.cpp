#include "render/Mask.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numbers>

namespace lirvo {
namespace {

// Mask lengths beyond this many units lie far outside any picture; holding them here keeps the float
// conversions defined for values from files or runaway keys.
constexpr double kLengthLimit = 1e9;
// Degrees: larger rotations are first reduced by whole turns, so the float angle stays defined.
constexpr double kRotationLimit = 1e6;

// A value that is no number (from a file or a runaway key) is the state's default, so the outline and its
// transform stay finite; infinities are held by the limits like any huge value.
double numberOr(double value, double fallback) { return std::isnan(value) ? fallback : value; }

bool allTangentsZero(const MaskPoint& p) { return p.inX == 0 && p.inY == 0 && p.outX == 0 && p.outY == 0; }

void addSegment(pelorin::Path& path, const MaskPoint& from, const MaskPoint& to)
{
    if (allTangentsZero(from) && allTangentsZero(to))
        path.lineTo(to.x, to.y);
    else
        path.cubicTo(from.x + from.outX, from.y + from.outY, to.x + to.inX, to.y + to.inY, to.x, to.y);
}

} // namespace

MaskState evaluateMask(const Effect& mask, std::int64_t clipFrame)
{
    MaskState s;
    const auto& p = mask.params;
    const auto has = [&](std::size_t i) { return i < p.size(); };
    if (has(maskparam::shape)) {
        // Compared as doubles: a NaN or a huge value never reaches an integer conversion.
        const double r = std::round(p[maskparam::shape].valueAt(clipFrame));
        s.shape = r == 2.0 ? MaskShape::Bezier : r == 1.0 ? MaskShape::Rectangle : MaskShape::Ellipse;
    }
    double* const direct[] = {nullptr, &s.centreX, &s.centreY, &s.width, &s.height, &s.feather, &s.expansion};
    for (std::size_t i = maskparam::centreX; i <= maskparam::expansion && has(i); ++i)
        *direct[i] = p[i].valueAt(clipFrame);
    if (has(maskparam::inverted))
        s.inverted = p[maskparam::inverted].valueAt(clipFrame) >= 0.5;
    if (has(maskparam::rotation))
        s.rotation = p[maskparam::rotation].valueAt(clipFrame);
    if (has(maskparam::scale))
        s.scale = p[maskparam::scale].valueAt(clipFrame);
    if (has(maskparam::opacity))
        s.opacity = p[maskparam::opacity].valueAt(clipFrame);
    if (s.shape == MaskShape::Bezier)
        s.path = MaskPath::decode(mask.data);
    return s;
}

pelorin::AffineTransform maskTransform(const MaskState& state)
{
    const MaskState defaults;
    // An infinite turn has no angle; a huge one is reduced by whole turns.
    const double rotation = std::isfinite(state.rotation) ? state.rotation : defaults.rotation;
    const double turn = std::abs(rotation) <= kRotationLimit ? rotation : std::fmod(rotation, 360.0);
    const auto a = static_cast<float>(turn * std::numbers::pi / 180.0);
    const float c = std::cos(a), s = std::sin(a);
    const float k = clampedToFloat(std::max(numberOr(state.scale, defaults.scale) / 100.0, 0.0), kLengthLimit);
    return {k * c, -k * s, clampedToFloat(numberOr(state.centreX, defaults.centreX), kLengthLimit), k * s, k * c,
            clampedToFloat(numberOr(state.centreY, defaults.centreY), kLengthLimit)};
}

pelorin::Path maskOutline(const MaskState& state)
{
    pelorin::Path path;
    const MaskState defaults;
    const float w = clampedToFloat(numberOr(state.width, defaults.width), kLengthLimit);
    const float h = clampedToFloat(numberOr(state.height, defaults.height), kLengthLimit);
    switch (state.shape) {
    case MaskShape::Ellipse:
        path.addEllipse(-w / 2, -h / 2, w, h);
        break;
    case MaskShape::Rectangle:
        path.addRectangle(-w / 2, -h / 2, w, h);
        break;
    case MaskShape::Bezier: {
        const auto& pts = state.path.points;
        if (pts.size() < 2)
            return path;
        path.startNewSubPath(pts[0].x, pts[0].y);
        for (std::size_t i = 1; i < pts.size(); ++i)
            addSegment(path, pts[i - 1], pts[i]);
        if (state.path.closed && pts.size() >= 3) {
            addSegment(path, pts.back(), pts[0]);
            path.closeSubPath();
        }
        break;
    }
    }
    path.applyTransform(maskTransform(state));
    return path;
}

std::string maskStateKey(const MaskState& state, int width, int height, double scale)
{
    // fmt prints the shortest text that reads back to the same double, whatever the locale.
    std::string key = fmt::format("{}x{}@{}|{}|{},{}|{}x{}|{}|{}|{}|{}|{}|{}|{}|{}", width, height, scale,
                                  static_cast<int>(state.shape), state.centreX, state.centreY, state.width,
                                  state.height, state.feather, state.expansion, state.rotation, state.scale,
                                  state.opacity, state.inverted ? 1 : 0, state.path.closed ? 1 : 0,
                                  state.path.points.size());
    for (const MaskPoint& p : state.path.points)
        fmt::format_to(std::back_inserter(key), ";{},{},{},{},{},{}", p.x, p.y, p.inX, p.inY, p.outX, p.outY);
    return key;
}

} // namespace lirvo
