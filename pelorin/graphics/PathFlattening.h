#pragma once

#include "pelorin/graphics/AffineTransform.h"
#include "pelorin/graphics/Path.h"
#include "pelorin/graphics/Point.h"

#include <vector>

namespace pelorin {

// The number of straight pieces a curve is cut into at `tolerance`: 1 to 1000, and 1 when a point is NaN.
int quadraticSegmentCount(Point<float> p0, Point<float> p1, Point<float> p2, float tolerance);
int cubicSegmentCount(Point<float> p0, Point<float> p1, Point<float> p2, Point<float> p3, float tolerance);

// The same counts for one tolerance, found by comparing a curve's squared second difference with the
// largest square that still gives each small count (the counts only grow with it), without the roots.
class SegmentCounts {
public:
    // Counts up to this come from the table; larger ones are worked out.
    static constexpr int kTabled = 32;

    explicit SegmentCounts(float tolerance);
    float getTolerance() const { return tolerance_; }
    int quadratic(Point<float> p0, Point<float> p1, Point<float> p2) const;
    int cubic(Point<float> p0, Point<float> p1, Point<float> p2, Point<float> p3) const;

private:
    float tolerance_;
    // [k - 1]: the largest square giving at most k pieces.
    double quadraticLimits_[kTabled];
    double cubicLimits_[kTabled];
};

// Points on the curves in Bernstein form.
Point<float> quadraticPoint(Point<float> p0, Point<float> p1, Point<float> p2, float t);
Point<float> cubicPoint(Point<float> p0, Point<float> p1, Point<float> p2, Point<float> p3, float t);

// One flattened sub-path. A closed one does not repeat its first point at the end.
struct Polyline {
    std::vector<Point<float>> points;
    bool closed = false;
};

std::vector<Polyline> flattenPathToPolylines(const Path& path, const AffineTransform& transform, float tolerance);

// Walks a path as straight pieces in the transformed space without building anything: `sink.moveTo(p)` at
// every move, `sink.lineTo(p)` for every line end and every point cut from a curve, `sink.close()` at every
// close. The sink sees curve points in parameter order, the last one being the curve's end. A sink with
// `bool skipCurve(const Point<float>* controlPolygon, int count)` may answer for a whole curve from its
// control polygon, which holds the curve; the walk then goes straight on from the curve's end.
// A sink with `Point<float> mapPoint(Point<float>)` has every transformed point, curve control points
// included, moved by it before curves are counted and cut. `counts` gives the number of pieces of each
// curve, as quadratic() and cubic() of SegmentCounts do.
template <typename Counts, typename Sink>
void walkFlattenedCounting(const Path& path, const AffineTransform& t, const Counts& counts, Sink& sink)
{
    const auto place = [&](float x, float y) {
        if constexpr (requires(Point<float> p) { sink.mapPoint(p); })
            return sink.mapPoint(t.transformPoint({x, y}));
        else
            return t.transformPoint({x, y});
    };
    Point<float> current{};
    for (const auto& e : path.getElements()) {
        switch (e.type) {
        case PathElement::move:
            current = place(e.x1, e.y1);
            sink.moveTo(current);
            break;
        case PathElement::line:
            current = place(e.x1, e.y1);
            sink.lineTo(current);
            break;
        case PathElement::quadratic: {
            const auto k = place(e.x1, e.y1), end = place(e.x2, e.y2);
            if constexpr (requires(const Point<float>* q) { sink.skipCurve(q, 3); }) {
                const Point<float> hull[] = {current, k, end};
                if (sink.skipCurve(hull, 3)) {
                    current = end;
                    break;
                }
            }
            const int n = counts.quadratic(current, k, end);
            for (int i = 1; i < n; ++i)
                sink.lineTo(quadraticPoint(current, k, end, float(i) / float(n)));
            sink.lineTo(end);
            current = end;
            break;
        }
        case PathElement::cubic: {
            const auto k1 = place(e.x1, e.y1), k2 = place(e.x2, e.y2);
            const auto end = place(e.x3, e.y3);
            if constexpr (requires(const Point<float>* q) { sink.skipCurve(q, 4); }) {
                const Point<float> hull[] = {current, k1, k2, end};
                if (sink.skipCurve(hull, 4)) {
                    current = end;
                    break;
                }
            }
            const int n = counts.cubic(current, k1, k2, end);
            for (int i = 1; i < n; ++i)
                sink.lineTo(cubicPoint(current, k1, k2, end, float(i) / float(n)));
            sink.lineTo(end);
            current = end;
            break;
        }
        case PathElement::close:
            sink.close();
            break;
        }
    }
}

// The same walk, cutting curves as quadraticSegmentCount() and cubicSegmentCount() count at `tolerance`.
template <typename Sink>
void walkFlattened(const Path& path, const AffineTransform& t, float tolerance, Sink& sink)
{
    struct AtTolerance {
        float tolerance;
        int quadratic(Point<float> p0, Point<float> p1, Point<float> p2) const { return quadraticSegmentCount(p0, p1, p2, tolerance); }
        int cubic(Point<float> p0, Point<float> p1, Point<float> p2, Point<float> p3) const
        {
            return cubicSegmentCount(p0, p1, p2, p3, tolerance);
        }
    };
    walkFlattenedCounting(path, t, AtTolerance{tolerance}, sink);
}

} // namespace pelorin
