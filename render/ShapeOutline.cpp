#include "render/ShapeOutline.h"

#include "pelorin/graphics/PathFlattening.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace lirvo {

namespace {

// The shape's edge and the arcs of the outer side are cut into pieces no farther than this from the curve.
constexpr float kRingTolerance = 0.02f;
// Cross products below this count as straight on, so that nearly collinear flattened points stay convex.
constexpr double kStraight = 1e-9;

struct P {
    double x, y;
};

P operator-(P a, P b) { return {a.x - b.x, a.y - b.y}; }
double cross(P a, P b) { return a.x * b.y - a.y * b.x; }
double dot(P a, P b) { return a.x * b.x + a.y * b.y; }

// Keeps the part of a convex polygon on the inner side of a line: points p with dot(p - o, n) <= -d.
std::vector<P> clipInside(const std::vector<P>& poly, P o, P n, double d)
{
    std::vector<P> out;
    const auto side = [&](P p) { return dot(p - o, n) + d; };
    for (std::size_t i = 0; i < poly.size(); ++i) {
        const P a = poly[i], b = poly[(i + 1) % poly.size()];
        const double sa = side(a), sb = side(b);
        if (sa <= 0)
            out.push_back(a);
        if ((sa < 0 && sb > 0) || (sa > 0 && sb < 0)) {
            const double t = sa / (sa - sb);
            out.push_back({a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t});
        }
    }
    return out;
}

} // namespace

bool convexOutlineRing(const pelorin::Path& shape, float thickness, pelorin::Path& ring)
{
    const double d = double(thickness) / 2;
    if (!(d > 0) || !std::isfinite(d))
        return false;
    const auto lines = pelorin::flattenPathToPolylines(shape, pelorin::AffineTransform::identity(), kRingTolerance);
    if (lines.size() != 1 || !lines[0].closed)
        return false;
    std::vector<P> v;
    for (const auto& p : lines[0].points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            return false;
        if (v.empty() || v.back().x != p.x || v.back().y != p.y)
            v.push_back({p.x, p.y});
    }
    while (v.size() > 1 && v.front().x == v.back().x && v.front().y == v.back().y)
        v.pop_back();
    const std::size_t n = v.size();
    if (n < 3)
        return false;
    double area = 0;
    for (std::size_t i = 0; i < n; ++i)
        area += cross(v[i], v[(i + 1) % n]);
    if (!(std::abs(area) > kStraight))
        return false;
    const double turn = area > 0 ? 1.0 : -1.0;

    // Outward unit normals of the edges; every corner must turn the same way.
    std::vector<P> normal(n);
    for (std::size_t i = 0; i < n; ++i) {
        const P e = v[(i + 1) % n] - v[i];
        const double len = std::hypot(e.x, e.y);
        if (!(len > 0))
            return false;
        normal[i] = {turn * e.y / len, -turn * e.x / len};
        const P next = v[(i + 2) % n] - v[(i + 1) % n];
        if (cross(e, next) * turn < -kStraight * len * std::hypot(next.x, next.y))
            return false;
    }

    const double step = d > kRingTolerance ? 2 * std::acos(1 - double(kRingTolerance) / d) : std::numbers::pi / 2;
    pelorin::Path out;
    bool started = false;
    const auto emit = [&](P p) {
        if (!started)
            out.startNewSubPath(float(p.x), float(p.y)), started = true;
        else
            out.lineTo(float(p.x), float(p.y));
    };
    for (std::size_t i = 0; i < n; ++i) {
        const P before = normal[(i + n - 1) % n], after = normal[i];
        const double a0 = std::atan2(before.y, before.x);
        double sweep = std::atan2(after.y, after.x) - a0;
        while (sweep > std::numbers::pi)
            sweep -= 2 * std::numbers::pi;
        while (sweep < -std::numbers::pi)
            sweep += 2 * std::numbers::pi;
        const int pieces = std::max(1, int(std::ceil(std::abs(sweep) / step)));
        for (int k = 0; k <= pieces; ++k) {
            const double a = a0 + sweep * k / pieces;
            emit({v[i].x + d * std::cos(a), v[i].y + d * std::sin(a)});
        }
    }
    out.closeSubPath();

    std::vector<P> inner = v;
    for (std::size_t i = 0; i < n && !inner.empty(); ++i)
        inner = clipInside(inner, v[i], normal[i], d);
    if (inner.size() >= 3) {
        // The opposite way round, so that non-zero winding leaves the inside open.
        out.startNewSubPath(float(inner.back().x), float(inner.back().y));
        for (std::size_t i = inner.size() - 1; i-- > 0;)
            out.lineTo(float(inner[i].x), float(inner[i].y));
        out.closeSubPath();
    }
    ring = std::move(out);
    return true;
}

} // namespace lirvo
