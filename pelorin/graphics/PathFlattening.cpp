#include "pelorin/graphics/PathFlattening.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace pelorin {

namespace {

// Curves are never cut into more pieces than this, so huge curves at tiny tolerances stay bounded.
constexpr double kMaxCurveSegments = 1000.0;
// Tolerances below this are taken as this.
constexpr double kMinTolerance = 0.0001;

double squaredSecondDifference(Point<float> a, Point<float> b, Point<float> c)
{
    // Float inputs cannot overflow their squares in double, so the plain root of this serves, at a
    // fraction of hypot's cost: glyphs ask for it for every curve they are made of.
    const double x = double(a.x) - 2.0 * double(b.x) + double(c.x), y = double(a.y) - 2.0 * double(b.y) + double(c.y);
    return x * x + y * y;
}

int clampedCount(double n)
{
    // NaN fails both comparisons and counts as one piece.
    if (!(n >= 2.0))
        return 1;
    return int(std::min(n, kMaxCurveSegments));
}

// The counts as functions of the squared second difference; both only grow with it. A cubic's is the
// larger of its two, whose root is the larger root.
int quadraticCountOfSquare(double squared, float tolerance)
{
    const double tol = std::max(double(tolerance), kMinTolerance);
    return clampedCount(std::ceil(std::sqrt(std::sqrt(squared) / (4.0 * tol))));
}

int cubicCountOfSquare(double squared, float tolerance)
{
    const double tol = std::max(double(tolerance), kMinTolerance);
    return clampedCount(std::ceil(std::sqrt(0.75 * std::sqrt(squared) / tol)));
}

// The largest square that gives at most `count` pieces. Squares are never negative, and there the bit
// patterns of doubles run in the order of their values, so halving the patterns finds it exactly.
template <typename CountOf>
double largestSquareGiving(int count, CountOf countOf)
{
    std::uint64_t lo = 0, hi = std::bit_cast<std::uint64_t>(std::numeric_limits<double>::infinity());
    while (hi - lo > 1) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        if (countOf(std::bit_cast<double>(mid)) <= count)
            lo = mid;
        else
            hi = mid;
    }
    return std::bit_cast<double>(lo);
}

// The smallest count whose largest square holds `squared`; -1 past the table (and for NaN).
int countByLimits(const double* limits, double squared)
{
    if (!(squared <= limits[SegmentCounts::kTabled - 1]))
        return -1;
    int count = 1;
    while (squared > limits[count - 1])
        ++count;
    return count;
}

} // namespace

int quadraticSegmentCount(Point<float> p0, Point<float> p1, Point<float> p2, float tolerance)
{
    return quadraticCountOfSquare(squaredSecondDifference(p0, p1, p2), tolerance);
}

int cubicSegmentCount(Point<float> p0, Point<float> p1, Point<float> p2, Point<float> p3, float tolerance)
{
    return cubicCountOfSquare(std::max(squaredSecondDifference(p0, p1, p2), squaredSecondDifference(p1, p2, p3)), tolerance);
}

SegmentCounts::SegmentCounts(float tolerance) : tolerance_(tolerance)
{
    for (int k = 1; k <= kTabled; ++k) {
        quadraticLimits_[k - 1] = largestSquareGiving(k, [tolerance](double q) { return quadraticCountOfSquare(q, tolerance); });
        cubicLimits_[k - 1] = largestSquareGiving(k, [tolerance](double q) { return cubicCountOfSquare(q, tolerance); });
    }
}

int SegmentCounts::quadratic(Point<float> p0, Point<float> p1, Point<float> p2) const
{
    const double squared = squaredSecondDifference(p0, p1, p2);
    const int n = countByLimits(quadraticLimits_, squared);
    return n > 0 ? n : quadraticCountOfSquare(squared, tolerance_);
}

int SegmentCounts::cubic(Point<float> p0, Point<float> p1, Point<float> p2, Point<float> p3) const
{
    const double squared = std::max(squaredSecondDifference(p0, p1, p2), squaredSecondDifference(p1, p2, p3));
    const int n = countByLimits(cubicLimits_, squared);
    return n > 0 ? n : cubicCountOfSquare(squared, tolerance_);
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
