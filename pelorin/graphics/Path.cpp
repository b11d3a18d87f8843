/*
 * Builds a vector outline as a list of drawing elements and works out its bounds and whether a
 * point lies inside. Shapes, arcs and copied paths are added through startNewSubPath, the segment
 * calls and closeSubPath, which keep the element order, the current point and the open flag in
 * step. The bounds and the point test read the list through walkFlattened, which cuts curves into
 * straight pieces, and rely on every segment having a move before it.
 */
#include "pelorin/graphics/Path.h"

#include "pelorin/graphics/PathFlattening.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace pelorin {

namespace {

// The cubic handle length of a quarter ellipse, as a fraction of its radius, and its complement.
constexpr float kQuarterHandle = 0.5522848f;
constexpr float kQuarterHandleRest = 0.44771522f;
// A quarter turn, slightly above pi/2, so an arc of exactly a quarter turn is one cubic.
constexpr float kQuarterTurn = 1.5707964f;
// The most cubics one arc may add, so absurd angles cannot run away.
constexpr int kMaxArcSegments = 1000;
// The bounds hug curves within this distance.
constexpr float kBoundsTolerance = 0.05f;

} // namespace

void Path::startNewSubPath(float x, float y)
{
    // A move right after a move replaces it: moves to (1, 1) and then (5, 5) leave one element at
    // (5, 5). The bounds take in every move, so an abandoned one would widen them.
    if (!elements_.empty() && elements_.back().type == PathElement::move) {
        elements_.back().x1 = x;
        elements_.back().y1 = y;
    } else {
        elements_.push_back({PathElement::move, x, y});
    }
    current_ = subPathStart_ = {x, y};
    subPathOpen_ = true;
}

void Path::openSubPathIfClosed()
{
    // After a close or clear() the next segment begins at (0, 0), not at the current point,
    // although closeSubPath() has set that to the sub-path's start.
    if (!subPathOpen_)
        startNewSubPath(0.0f, 0.0f);
}

void Path::lineTo(float x, float y)
{
    openSubPathIfClosed();
    elements_.push_back({PathElement::line, x, y});
    current_ = {x, y};
}

void Path::quadraticTo(float cx, float cy, float x, float y)
{
    openSubPathIfClosed();
    elements_.push_back({PathElement::quadratic, cx, cy, x, y});
    current_ = {x, y};
}

void Path::cubicTo(float c1x, float c1y, float c2x, float c2y, float x, float y)
{
    openSubPathIfClosed();
    elements_.push_back({PathElement::cubic, c1x, c1y, c2x, c2y, x, y});
    current_ = {x, y};
}

void Path::closeSubPath()
{
    if (!subPathOpen_ || elements_.empty() || elements_.back().type == PathElement::close)
        return;
    elements_.push_back({PathElement::close});
    current_ = subPathStart_;
    subPathOpen_ = false;
}

void Path::addRectangle(float x, float y, float w, float h)
{
    startNewSubPath(x, y);
    lineTo(x + w, y);
    lineTo(x + w, y + h);
    lineTo(x, y + h);
    closeSubPath();
}

void Path::addRoundedRectangle(float x, float y, float w, float h, float cornerWidth, float cornerHeight,
                               bool topLeft, bool topRight, bool bottomLeft, bool bottomRight)
{
    // Corners take at most half a side: a width of 10 with a corner width of 8 gives 5, leaving no
    // straight top edge between two such corners. NaN passes through both calls and, like zero or
    // a negative side, ends in the plain rectangle.
    const float cw = std::min(std::max(cornerWidth, 0.0f), w / 2);
    const float ch = std::min(std::max(cornerHeight, 0.0f), h / 2);
    if (!(cw > 0) || !(ch > 0)) {
        addRectangle(x, y, w, h);
        return;
    }
    const float r = x + w, b = y + h;
    const float kw = kQuarterHandle * cw, kh = kQuarterHandle * ch;
    if (topLeft) {
        startNewSubPath(x, y + ch);
        cubicTo(x, y + ch - kh, x + cw - kw, y, x + cw, y);
    } else {
        startNewSubPath(x, y);
    }
    if (topRight) {
        lineTo(r - cw, y);
        cubicTo(r - cw + kw, y, r, y + ch - kh, r, y + ch);
    } else {
        lineTo(r, y);
    }
    if (bottomRight) {
        lineTo(r, b - ch);
        cubicTo(r, b - ch + kh, r - cw + kw, b, r - cw, b);
    } else {
        lineTo(r, b);
    }
    if (bottomLeft) {
        lineTo(x + cw, b);
        cubicTo(x + cw - kw, b, x, b - ch + kh, x, b - ch);
    } else {
        lineTo(x, b);
    }
    closeSubPath();
}

void Path::addRoundedRectangle(Rectangle<float> rect, float tl, float tr, float br, float bl)
{
    const float limit = std::min(rect.width, rect.height) / 2;
    const auto radius = [limit](float v) { return v > limit ? limit : (v < 0 ? 0.0f : v); };
    tl = radius(tl);
    tr = radius(tr);
    br = radius(br);
    bl = radius(bl);
    const float x = rect.x, y = rect.y, right = rect.x + rect.width, bottom = rect.y + rect.height;
    // Handles are measured from the corner here: for a radius of 10 they sit about 4.48 from it,
    // the same place as 5.52 from the tangent point.
    const float q = kQuarterHandleRest;

    startNewSubPath(x, y + tl);
    if (tl > 0)
        cubicTo(x, y + q * tl, x + q * tl, y, x + tl, y);
    lineTo(right - tr, y);
    if (tr > 0)
        cubicTo(right - q * tr, y, right, y + q * tr, right, y + tr);
    lineTo(right, bottom - br);
    if (br > 0)
        cubicTo(right, bottom - q * br, right - q * br, bottom, right - br, bottom);
    lineTo(x + bl, bottom);
    if (bl > 0)
        cubicTo(x + q * bl, bottom, x, bottom - q * bl, x, bottom - bl);
    closeSubPath();
}

void Path::addEllipse(float x, float y, float w, float h)
{
    const float cx = x + w / 2, cy = y + h / 2;
    // Half the width is the radius, so a width of 100 gives a horizontal handle of about 27.6.
    const float hx = kQuarterHandle * w / 2, hy = kQuarterHandle * h / 2;
    const float r = x + w, b = y + h;
    startNewSubPath(cx, y);
    cubicTo(cx + hx, y, r, cy - hy, r, cy);
    cubicTo(r, cy + hy, cx + hx, b, cx, b);
    cubicTo(cx - hx, b, x, cy + hy, x, cy);
    cubicTo(x, cy - hy, cx - hx, y, cx, y);
    closeSubPath();
}

void Path::addTriangle(Point<float> p1, Point<float> p2, Point<float> p3)
{
    startNewSubPath(p1);
    lineTo(p2);
    lineTo(p3);
    closeSubPath();
}

void Path::addQuadrilateral(Point<float> p1, Point<float> p2, Point<float> p3, Point<float> p4)
{
    startNewSubPath(p1);
    lineTo(p2);
    lineTo(p3);
    lineTo(p4);
    closeSubPath();
}

void Path::addCentredArc(float centreX, float centreY, float radiusX, float radiusY, float rotation,
                         float fromRadians, float toRadians, bool startAsNewSubPath)
{
    for (const float v : {centreX, centreY, radiusX, radiusY, rotation, fromRadians, toRadians})
        if (!std::isfinite(v))
            return;
    if (radiusX <= 0 || radiusY <= 0 || !std::isfinite(toRadians - fromRadians))
        return;

    const auto rot = AffineTransform::rotation(rotation, centreX, centreY);
    const auto onEllipse = [&](float a) { return Point<float>{centreX + radiusX * std::sin(a), centreY - radiusY * std::cos(a)}; };

    const auto start = rot.transformPoint(onEllipse(fromRadians));
    // With no sub-path open, joining by a line would draw one from the origin, so the arc starts
    // its own.
    if (startAsNewSubPath || !subPathOpen_)
        startNewSubPath(start);
    else
        lineTo(start);

    // The small subtraction absorbs rounding: a full turn divides to about 4, and a result a hair
    // above that still gives 4 cubics, not 5. A zero sweep gives one cubic with all its points
    // together.
    const float turns = std::ceil(std::abs(toRadians - fromRadians) / kQuarterTurn - 0.0001f);
    const int n = int(std::clamp(turns, 1.0f, float(kMaxArcSegments)));
    const float step = (toRadians - fromRadians) / float(n);
    // The handle length as a fraction of the radius: a quarter turn gives tan(pi / 8) * 4 / 3,
    // about 0.5523, which is kQuarterHandle. An anticlockwise sweep has a negative step, and the
    // negative length turns the handles round.
    const float f = std::tan(step / 4) * 1.3333334f;

    float a0 = fromRadians;
    for (int i = 0; i < n; ++i) {
        const float a1 = a0 + step;
        const auto q0 = onEllipse(a0), q1 = onEllipse(a1);
        // The cosine and sine scaled by the radii are the derivative of onEllipse, hence the
        // tangent. Rotating the control points rotates the whole cubic.
        const auto c1 = rot.transformPoint({q0.x + f * radiusX * std::cos(a0), q0.y + f * radiusY * std::sin(a0)});
        const auto c2 = rot.transformPoint({q1.x - f * radiusX * std::cos(a1), q1.y - f * radiusY * std::sin(a1)});
        const auto end = rot.transformPoint(q1);
        cubicTo(c1.x, c1.y, c2.x, c2.y, end.x, end.y);
        a0 = a1;
    }
}

void Path::addLineSegment(Line<float> line, float thickness)
{
    const float dx = line.end.x - line.start.x, dy = line.end.y - line.start.y;
    const float len = std::hypot(dx, dy);
    if (!(len > 0))
        return;
    const float s = thickness / 2 / len;
    // The offset is at right angles to the line and half the thickness long. From (0, 0) to (10,
    // 0) at thickness 4, s is 0.2 and the offset (0, 2), so the corners are (0, 2), (10, 2), (10,
    // -2) and (0, -2).
    const Point<float> o{-dy * s, dx * s};
    addQuadrilateral(line.start + o, line.end + o, line.end - o, line.start - o);
}

void Path::addPath(const Path& other, const AffineTransform& t)
{
    for (const auto& e : other.elements_) {
        const auto p1 = t.transformPoint({e.x1, e.y1});
        const auto p2 = t.transformPoint({e.x2, e.y2});
        const auto p3 = t.transformPoint({e.x3, e.y3});
        switch (e.type) {
        case PathElement::move: startNewSubPath(p1); break;
        case PathElement::line: lineTo(p1); break;
        case PathElement::quadratic: quadraticTo(p1.x, p1.y, p2.x, p2.y); break;
        case PathElement::cubic: cubicTo(p1.x, p1.y, p2.x, p2.y, p3.x, p3.y); break;
        case PathElement::close: closeSubPath(); break;
        }
    }
}

void Path::clear()
{
    elements_.clear();
    subPathOpen_ = false;
    useNonZeroWinding_ = true;
}

bool Path::isEmpty() const
{
    return std::all_of(elements_.begin(), elements_.end(), [](const PathElement& e) {
        return e.type == PathElement::move || e.type == PathElement::close;
    });
}

Rectangle<float> Path::getBoundsTransformed(const AffineTransform& t) const
{
    // With no elements the box would stay inside out. One is enough, since the list starts with a
    // move: a lone move gives a zero-sized box at its point.
    if (elements_.empty())
        return {};
    struct Box {
        Point<float> lo{std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
        Point<float> hi{-std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()};
        void take(Point<float> p)
        {
            lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)};
            hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
        }
        void moveTo(Point<float> p) { take(p); }
        void lineTo(Point<float> p) { take(p); }
        // A close returns to the sub-path's move point, which is already in the box.
        void close() {}
    } box;
    walkFlattened(*this, t, kBoundsTolerance, box);
    return {box.lo.x, box.lo.y, box.hi.x - box.lo.x, box.hi.y - box.lo.y};
}

void Path::applyTransform(const AffineTransform& t)
{
    for (auto& e : elements_) {
        t.transformPoint(e.x1, e.y1);
        t.transformPoint(e.x2, e.y2);
        t.transformPoint(e.x3, e.y3);
    }
    // Later segments and closes go on from these points, so they must move with the elements.
    current_ = t.transformPoint(current_);
    subPathStart_ = t.transformPoint(subPathStart_);
}

bool Path::contains(float x, float y, float tolerance) const
{
    // Counts the crossings of a ray towards -x; each sub-path is closed by an implicit edge.
    struct Crossings {
        float x, y;
        Point<float> current{}, start{};
        int winding = 0;
        bool odd = false;

        void edge(Point<float> a, Point<float> b)
        {
            // An end at exactly y is grouped with the smaller y values, so an outline passing
            // through a vertex at that level is counted once, and a level edge never reaches the
            // division. The edge counts when it meets the level at a greater x: for (5, 5), the
            // edge (10, 0) to (10, 10) meets it at 10 and adds 1 to the winding.
            if ((a.y <= y) != (b.y <= y) && x < a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y)) {
                winding += b.y > a.y ? 1 : -1;
                odd = !odd;
            }
        }
        void close()
        {
            if (current != start)
                edge(current, start);
            current = start;
        }
        void moveTo(Point<float> p)
        {
            // Gives an unclosed sub-path its closing edge before the next begins; the last one
            // gets it from the call after the walk.
            close();
            current = start = p;
        }
        void lineTo(Point<float> p)
        {
            edge(current, p);
            current = p;
        }
        // A curve whose control polygon lies wholly above, below or left of the point crosses the ray
        // nowhere; one wholly to its right crosses it as its chord does.
        bool skipCurve(const Point<float>* q, int n)
        {
            float minX = q[0].x, maxX = q[0].x, minY = q[0].y, maxY = q[0].y;
            for (int i = 1; i < n; ++i) {
                minX = std::min(minX, q[i].x), maxX = std::max(maxX, q[i].x);
                minY = std::min(minY, q[i].y), maxY = std::max(maxY, q[i].y);
            }
            // The mix of <= and > has to match edge(), or a curve touching the level would be
            // judged differently from its straight pieces. The end is stored even when nothing is
            // crossed, because the next edge starts there.
            if (maxY <= y || minY > y || maxX <= x) {
                current = q[n - 1];
                return true;
            }
            if (minX > x) {
                lineTo(q[n - 1]);
                return true;
            }
            return false;
        }
    } c{x, y};
    walkFlattened(*this, AffineTransform::identity(), tolerance, c);
    c.close();
    // A point inside two nested squares drawn in the same sense has a winding of 2: inside by the
    // non-zero rule, outside by the even-odd one.
    return useNonZeroWinding_ ? c.winding != 0 : c.odd;
}

} // namespace pelorin
