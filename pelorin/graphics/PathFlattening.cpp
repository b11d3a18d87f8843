#include "pelorin/graphics/PathFlattening.h"

#include <algorithm>
#include <cmath>

namespace pelorin {

namespace {

// Curves are never cut into more pieces than this, so huge curves at tiny tolerances stay bounded.
constexpr double kMaxCurveSegments = 1000.0;
// Tolerances below this are taken as this.
constexpr double kMinTolerance = 0.0001;

double secondDifference(Point<float> a, Point<float> b, Point<float> c)
{
    // Float inputs cannot overflow their squares in double, so the plain root serves, at a fraction of
    // hypot's cost: glyphs ask this for every curve they are made of.
    const double x = double(a.x) - 2.0 * double(b.x) + double(c.x), y = double(a.y) - 2.0 * double(b.y) + double(c.y);
    return std::sqrt(x * x + y * y);
}

int clampedCount(double n)
{
    // NaN fails both comparisons and counts as one piece.
    if (!(n >= 2.0))
        return 1;
    return int(std::min(n, kMaxCurveSegments));
}

} // namespace

int quadraticSegmentCount(Point<float> p0, Point<float> p1, Point<float> p2, float tolerance)
{
    const double tol = std::max(double(tolerance), kMinTolerance);
    return clampedCount(std::ceil(std::sqrt(secondDifference(p0, p1, p2) / (4.0 * tol))));
}

int cubicSegmentCount(Point<float> p0, Point<float> p1, Point<float> p2, Point<float> p3, float tolerance)
{
    const double tol = std::max(double(tolerance), kMinTolerance);
    const double dd = std::max(secondDifference(p0, p1, p2), secondDifference(p1, p2, p3));
    return clampedCount(std::ceil(std::sqrt(0.75 * dd / tol)));
}

Point<float> quadraticPoint(Point<float> p0, Point<float> p1, Point<float> p2, float t)
{
    const float u = 1 - t;
    const float b0 = u * u, b1 = 2 * u * t, b2 = t * t;
    return {b0 * p0.x + b1 * p1.x + b2 * p2.x, b0 * p0.y + b1 * p1.y + b2 * p2.y};
}

Point<float> cubicPoint(Point<float> p0, Point<float> p1, Point<float> p2, Point<float> p3, float t)
{
    const float u = 1 - t;
    const float b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
    return {b0 * p0.x + b1 * p1.x + b2 * p2.x + b3 * p3.x, b0 * p0.y + b1 * p1.y + b2 * p2.y + b3 * p3.y};
}

std::vector<Polyline> flattenPathToPolylines(const Path& path, const AffineTransform& transform, float tolerance)
{
    // The path's invariants put a move before every segment, so one walk gives each sub-path its polyline.
    struct Collect {
        std::vector<Polyline> lines;
        void moveTo(Point<float> p) { lines.push_back({{p}, false}); }
        void lineTo(Point<float> p) { lines.back().points.push_back(p); }
        void close()
        {
            if (!lines.empty())
                lines.back().closed = true;
        }
    } out;
    walkFlattened(path, transform, tolerance, out);
    for (auto& line : out.lines)
        if (line.closed && line.points.size() > 1 && line.points.back() == line.points.front())
            line.points.pop_back();
    return std::move(out.lines);
}

} // namespace pelorin
