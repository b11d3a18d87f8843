/*
 * Checks Path by exact element lists and predicates for small cases, by float64 sampling for
 * bounds, and by python with cairo for curved shapes and containment. In the python tests each
 * path is written as text by appendPath behind a header line, and the test's own script follows
 * pathPrelude, so the order of writes must match the order in which the script reads. A script
 * prints "ok" or its first mismatch, and that text is what the test compares. The last two tests
 * cover non-finite or huge input and hold the counts of SegmentCounts against the free counting
 * functions. Random inputs use fixed seeds, so a failure comes back on the next run.
 */
#include "pelorin/graphics/Path.h"
#include "pelorin/graphics/PathFlattening.h"

#include "Judge.h"
#include "PathJudge.h"

#include "testsupport/ThreadCpuClock.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numbers>
#include <random>
#include <sstream>

namespace pelorin {
namespace {

using E = PathElement;
constexpr float pi = std::numbers::pi_v<float>;

// Gives the failure message for a path. The text ends in "E" even when there are no elements, so
// an empty path still prints something.
std::string describe(const Path& p)
{
    std::string s;
    judge::appendPath(s, p);
    return s;
}

TEST(Path, ConstructionKeepsItsInvariants)
{
    // An empty expected list means that the calls must add no element at all.
    struct Case {
        const char* name;
        std::function<void(Path&)> build;
        std::vector<PathElement> expected;
    };
    // The table covers the repairs made while building (implied moves, replaced moves, dropped
    // closes) and the shapes that shrink to plain corners or to nothing. The thick line runs from
    // (0,0) to (10,0) with thickness 4, so its sides lie 2 above and 2 below it.
    const Case cases[] = {
        {"line on a new path starts at the origin", [](Path& p) { p.lineTo(10, 10); },
         {{E::move, 0, 0}, {E::line, 10, 10}}},
        {"a move after a move replaces it", [](Path& p) { p.startNewSubPath(1, 1); p.startNewSubPath(5, 5); },
         {{E::move, 5, 5}}},
        {"one close, and a segment after it starts at the origin",
         [](Path& p) {
             // The second close finds no open sub-path and leaves no element. The line after it
             // opens a new sub-path at (0,0), not at (7,7) where the closed one began.
             p.startNewSubPath(7, 7);
             p.lineTo(9, 7);
             p.closeSubPath();
             p.closeSubPath();
             p.lineTo(3, 4);
         },
         {{E::move, 7, 7}, {E::line, 9, 7}, {E::close}, {E::move, 0, 0}, {E::line, 3, 4}}},
        {"a close without a sub-path is ignored", [](Path& p) { p.closeSubPath(); }, {}},
        {"a curve after a trailing move keeps one move",
         [](Path& p) {
             // The rectangle ends in a close, so the move to (8,8) is the last element when the
             // curve arrives. The curve must start there and not bring in a move to the origin.
             p.addRectangle(1, 1, 1, 1);
             p.startNewSubPath(8, 8);
             p.quadraticTo(1, 2, 3, 4);
         },
         {{E::move, 1, 1}, {E::line, 2, 1}, {E::line, 2, 2}, {E::line, 1, 2}, {E::close}, {E::move, 8, 8},
          {E::quadratic, 1, 2, 3, 4}}},
        {"a zero-width rounded rectangle is a rectangle",
         [](Path& p) { p.addRoundedRectangle(0, 0, 10, 20, 0, 8, true, true, true, true); },
         {{E::move, 0, 0}, {E::line, 10, 0}, {E::line, 10, 20}, {E::line, 0, 20}, {E::close}}},
        {"a negative-height rounded rectangle is a rectangle",
         [](Path& p) { p.addRoundedRectangle(0, 0, 10, 20, 3, -1, true, false, true, false); },
         {{E::move, 0, 0}, {E::line, 10, 0}, {E::line, 10, 20}, {E::line, 0, 20}, {E::close}}},
        {"zero radii still draw every side", [](Path& p) { p.addRoundedRectangle(Rectangle<float>{1, 2, 3, 4}, 0, 0, 0, 0); },
         {{E::move, 1, 2}, {E::line, 4, 2}, {E::line, 4, 6}, {E::line, 1, 6}, {E::close}}},
        {"triangle", [](Path& p) { p.addTriangle({0, 0}, {4, 0}, {0, 3}); },
         {{E::move, 0, 0}, {E::line, 4, 0}, {E::line, 0, 3}, {E::close}}},
        {"thick line", [](Path& p) { p.addLineSegment({{0, 0}, {10, 0}}, 4); },
         {{E::move, 0, 2}, {E::line, 10, 2}, {E::line, 10, -2}, {E::line, 0, -2}, {E::close}}},
        {"a zero-length line adds nothing", [](Path& p) { p.addLineSegment({{3, 3}, {3, 3}}, 4); }, {}},
        {"an arc with no radius adds nothing", [](Path& p) { p.addCentredArc(0, 0, 0, 5, 0, 0, 1, true); }, {}},
        {"addPath replays through the guards",
         [](Path& p) {
             // The pending move to (9,9) gives way to the triangle's own first move, which the
             // translation takes from (1,1) to (11,1). The even-odd rule set on the added path
             // must not carry over, as the loop below expects non-zero winding after each case.
             Path other;
             other.addTriangle({1, 1}, {2, 1}, {1, 2});
             other.setUsingNonZeroWinding(false);
             p.startNewSubPath(9, 9);
             p.addPath(other, AffineTransform::translation(10, 0));
         },
         {{E::move, 11, 1}, {E::line, 12, 1}, {E::line, 11, 2}, {E::close}}},
    };
    for (const auto& c : cases) {
        Path p;
        c.build(p);
        EXPECT_EQ(p.getElements(), c.expected) << c.name << "\n" << describe(p);
        EXPECT_TRUE(p.isUsingNonZeroWinding()) << c.name;
    }
}

TEST(Path, CornerClampsArcCountsAndEmptiness)
{
    Path rr;
    // Half the size is 5 by 10, so a corner of 8 by 8 becomes 5 wide and stays 8 high. The nine
    // elements are one move, four cubics, the three lines between them and the close.
    rr.addRoundedRectangle(0, 0, 10, 20, 8, 8, true, true, true, true);
    ASSERT_EQ(rr.getElements().size(), 9u);
    EXPECT_EQ(rr.getElements()[0], (PathElement{E::move, 0, 8})); // the height keeps 8
    EXPECT_EQ(rr.getElements()[1].x3, 5.0f);                       // the width is clamped to 5

    // An arc from angle 0 to `to`, with the number of cubics it should be split into.
    struct ArcCase {
        float to;
        std::size_t cubics;
    };
    // One cubic covers at most a quarter turn, apart from a small slack: a span of 1.00005
    // quarters still takes one, where a bare rounding up would give two. The sign of the span
    // doesn't matter, so -pi takes two, and a zero span still draws one.
    for (const auto& c : {ArcCase{pi / 2, 1}, ArcCase{2 * pi, 4}, ArcCase{1.5707964f * 1.00005f, 1}, ArcCase{-pi, 2},
                          ArcCase{0, 1}}) {
        Path p;
        p.addCentredArc(0, 0, 5, 5, 0, 0, c.to, true);
        // The extra element is the move that starts the arc.
        EXPECT_EQ(p.getElements().size(), c.cubics + 1) << c.to;
    }

    // An arc joins an open sub-path with a line unless asked for a new one.
    Path joined;
    // Angles start at the top of the ellipse, so angle 0 with radius 5 is the point (0,-5), and
    // the joining line has to end there.
    joined.startNewSubPath(-3, -3);
    joined.addCentredArc(0, 0, 5, 5, 0, 0, pi / 2, false);
    EXPECT_EQ(joined.getElements()[1].type, E::line);
    EXPECT_EQ(joined.getElements()[1].y1, -5.0f);

    Path onlyMoves;
    EXPECT_TRUE(onlyMoves.isEmpty());
    onlyMoves.startNewSubPath(1, 1);
    // A move alone draws nothing, so it must not count as content.
    EXPECT_TRUE(onlyMoves.isEmpty());
    onlyMoves.lineTo(2, 2);
    EXPECT_FALSE(onlyMoves.isEmpty());

    // Clearing keeps the current point but resets the sub-path and the winding rule.
    onlyMoves.setUsingNonZeroWinding(false);
    onlyMoves.clear();
    EXPECT_TRUE(onlyMoves.getElements().empty());
    EXPECT_TRUE(onlyMoves.isUsingNonZeroWinding());
    EXPECT_EQ(onlyMoves.getCurrentPosition(), (Point<float>{2, 2}));
    onlyMoves.lineTo(1, 0);
    EXPECT_EQ(onlyMoves.getElements()[0], (PathElement{E::move, 0, 0}));
}

// The curved shapes against the same construction evaluated in float64 by python.
TEST(Path, CurvedShapesMatchFloat64)
{
    std::string in;
    // Writes the header line first and the elements after it. The script takes the header, and
    // read_path then consumes lines up to "E", which leaves the iterator at the next header.
    const auto emit = [&](const std::string& head, const Path& p) {
        in += head + "\n";
        judge::appendPath(in, p);
    };
    // The four bits choose the rounded corners in the order top left, top right, bottom left,
    // bottom right, so the loop covers all 16 combinations. The header needs each bit as 0 or 1,
    // hence the shifts.
    for (int flags = 0; flags < 16; ++flags) {
        Path p;
        p.addRoundedRectangle(3.5f, -2.25f, 40, 30, 9, 6, flags & 1, flags & 2, flags & 4, flags & 8);
        emit("R 3.5 -2.25 40 30 9 6 " + std::to_string(flags & 1) + " " + std::to_string((flags >> 1) & 1) + " " +
                 std::to_string((flags >> 2) & 1) + " " + std::to_string((flags >> 3) & 1),
             p);
    }
    // The order is top left, top right, bottom right, bottom left, which differs from the flags
    // above. Every radius is held between 0 and half the shorter side: for 50 by 30 the limit is
    // 15, so the last row becomes 0, 15, 5, 5.
    const float radii[][4] = {{4, 8, 12, 0}, {0, 4, 8, 12}, {12, 0, 4, 8}, {8, 12, 0, 4}, {-3, 100, 5, 5}};
    for (const auto& r : radii) {
        Path p;
        p.addRoundedRectangle(Rectangle<float>{10, 20, 50, 30}, r[0], r[1], r[2], r[3]);
        std::string head = "S 10 20 50 30";
        for (float v : r) {
            head += ' ';
            // The float is widened to double and printed so that it reads back exactly, so python
            // works from the very value that C++ used and not from a rounded decimal.
            judge::appendNumber(head, v);
        }
        emit(head, p);
    }
    {
        Path p;
        p.addEllipse(-7, 3, 91, 37);
        emit("O -7 3 91 37", p);
    }
    // The first three numbers are the rotation, the start angle and the end angle, and the last
    // one asks for a new sub-path. The third row runs backwards over 7.9 radians, a little more
    // than five quarter turns, and so needs six cubics.
    const float arcs[][5] = {{0, 0, 2 * pi, 0, 1}, {0.3f, -1, 2.5f, 0.7f, 0}, {0.5f, 4, -3.9f, -1.2f, 1}, {1, 0.1f, 0.2f, 0, 1}};
    for (const auto& a : arcs) {
        Path p;
        // Gives the arc an open sub-path to join. Where a new one is asked for, the arc's own move
        // replaces this one, and the python arc starts from the same move.
        p.startNewSubPath(0, 0);
        p.addCentredArc(50, 40, 30, 12, a[0], a[1], a[2], a[4] != 0);
        std::string head = "A 50 40 30 12";
        for (int i = 0; i < 3; ++i) {
            head += ' ';
            judge::appendNumber(head, a[i]);
        }
        head += a[4] != 0 ? " 1" : " 0";
        emit(head, p);
    }

    // The header's letter picks the python function that builds the expected elements. Element
    // kinds are compared before coordinates, because zip stops at the shorter list and would hide
    // a missing element. Coordinates may differ by 1e-4, which leaves room for float against
    // double arithmetic.
    const std::string script = std::string(judge::pathPrelude()) + R"PY(
k = 0.5522848; q = 1 - k
def rect(x, y, w, h):
    return [('M', [x, y]), ('L', [x+w, y]), ('L', [x+w, y+h]), ('L', [x, y+h]), ('Z', [])]
def rounded(x, y, w, h, cw, ch, tl, tr, bl, br):
    cw = min(max(cw, 0), w/2); ch = min(max(ch, 0), h/2)
    if cw <= 0 or ch <= 0: return rect(x, y, w, h)
    r, b, kw, kh = x+w, y+h, k*cw, k*ch
    o = [('M', [x, y+ch]), ('C', [x, y+ch-kh, x+cw-kw, y, x+cw, y])] if tl else [('M', [x, y])]
    o += [('L', [r-cw, y]), ('C', [r-cw+kw, y, r, y+ch-kh, r, y+ch])] if tr else [('L', [r, y])]
    o += [('L', [r, b-ch]), ('C', [r, b-ch+kh, r-cw+kw, b, r-cw, b])] if br else [('L', [r, b])]
    o += [('L', [x+cw, b]), ('C', [x+cw-kw, b, x, b-ch+kh, x, b-ch])] if bl else [('L', [x, b])]
    return o + [('Z', [])]
def radii(x, y, w, h, tl, tr, br, bl):
    lim = min(w, h)/2
    tl, tr, br, bl = [lim if v > lim else (0 if v < 0 else v) for v in (tl, tr, br, bl)]
    R, B = x+w, y+h
    o = [('M', [x, y+tl])] + ([('C', [x, y+q*tl, x+q*tl, y, x+tl, y])] if tl > 0 else [])
    o += [('L', [R-tr, y])] + ([('C', [R-q*tr, y, R, y+q*tr, R, y+tr])] if tr > 0 else [])
    o += [('L', [R, B-br])] + ([('C', [R, B-q*br, R-q*br, B, R-br, B])] if br > 0 else [])
    o += [('L', [x+bl, B])] + ([('C', [x+q*bl, B, x, B-q*bl, x, B-bl])] if bl > 0 else [])
    return o + [('Z', [])]
def ellipse(x, y, w, h):
    cx, cy, hx, hy, r, b = x+w/2, y+h/2, k*w/2, k*h/2, x+w, y+h
    return [('M', [cx, y]), ('C', [cx+hx, y, r, cy-hy, r, cy]), ('C', [r, cy+hy, cx+hx, b, cx, b]),
            ('C', [cx-hx, b, x, cy+hy, x, cy]), ('C', [x, cy-hy, cx-hx, y, cx, y]), ('Z', [])]
def arc(cx, cy, rx, ry, rot, a, b, new):
    c, s = math.cos(rot), math.sin(rot)
    R = lambda p: (cx + c*(p[0]-cx) - s*(p[1]-cy), cy + s*(p[0]-cx) + c*(p[1]-cy))
    Q = lambda t: (cx + rx*math.sin(t), cy - ry*math.cos(t))
    o = [('M', [0, 0])]
    st = R(Q(a))
    if new: o = [('M', list(st))] if o[-1][0] != 'M' else [('M', list(st))]
    else: o.append(('L', list(st)))
    n = max(1, math.ceil(abs(b - a) / (math.pi/2) - 0.0001))
    step = (b - a)/n; f = math.tan(step/4)*4/3
    for i in range(n):
        a0, a1 = a + i*step, a + (i+1)*step
        q0, q1 = Q(a0), Q(a1)
        c1 = R((q0[0] + f*rx*math.cos(a0), q0[1] + f*ry*math.sin(a0)))
        c2 = R((q1[0] - f*rx*math.cos(a1), q1[1] - f*ry*math.sin(a1)))
        o.append(('C', [*c1, *c2, *R(q1)]))
    return o
it = iter(sys.stdin.read().splitlines())
for head in it:
    h = head.split(); v = [float(x) for x in h[1:]]
    want = {'R': lambda: rounded(*v[:6], *[x != 0 for x in v[6:]]), 'S': lambda: radii(*v),
            'O': lambda: ellipse(*v), 'A': lambda: arc(*v[:7], v[7] != 0)}[h[0]]()
    got = read_path(it)
    if [e[0] for e in got] != [e[0] for e in want]:
        print(head, 'kinds', [e[0] for e in got], [e[0] for e in want]); sys.exit()
    for g, w in zip(got, want):
        if any(abs(a - b) > 1e-4 for a, b in zip(g[1], w[1])):
            print(head, g, w); sys.exit()
print('ok')
)PY";
    EXPECT_EQ(judge::run(script, in), "ok");
}

TEST(Path, BoundsHugTheCurves)
{
    Path ellipse;
    ellipse.addEllipse(0, 0, 100, 50);
    const auto eb = ellipse.getBounds();
    EXPECT_NEAR(eb.x, 0, 0.05f);
    EXPECT_NEAR(eb.y, 0, 0.05f);
    EXPECT_NEAR(eb.width, 100, 0.05f);
    EXPECT_NEAR(eb.height, 50, 0.05f);

    Path single;
    // A lone move has a box of no size at its own point, while a path without elements gives the
    // default rectangle.
    single.startNewSubPath(3, 4);
    EXPECT_EQ(single.getBounds(), (Rectangle<float>{3, 4, 0, 0}));
    EXPECT_EQ(Path{}.getBounds(), (Rectangle<float>{}));

    // Random curves under a rotation, against the box of 20,001 samples of each, in double precision.
    std::mt19937 rng(7);
    // Control points drawn from this range often lie well outside the curve, so a box around the
    // control points would fail the comparison.
    std::uniform_real_distribution<float> coord(-200, 200);
    // With rotation and shear in the transform, the box of the transformed curve is in general
    // smaller than the transformed box of the curve, so the bounds have to come from the
    // transformed points.
    const auto t = AffineTransform::rotation(0.6f).followedBy(AffineTransform(1.5f, 0.2f, 3, 0, 0.75f, -9));
    for (int i = 0; i < 200; ++i) {
        // Values in braces are evaluated from left to right, so the seed fixes which number goes
        // to which coordinate. Four points are drawn for a quadratic too, although it uses three.
        const Point<float> p[4] = {{coord(rng), coord(rng)}, {coord(rng), coord(rng)}, {coord(rng), coord(rng)}, {coord(rng), coord(rng)}};
        const bool cubic = i % 2 == 0;
        Path path;
        path.startNewSubPath(p[0]);
        if (cubic)
            path.cubicTo(p[1].x, p[1].y, p[2].x, p[2].y, p[3].x, p[3].y);
        else
            path.quadraticTo(p[1].x, p[1].y, p[2].x, p[2].y);
        // The limits start beyond any sample, so the first one replaces all four.
        double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
        // Both ends are included, since s = 0 gives u = 0 and s = 20000 gives u = 1. An extreme of
        // the box is often an end point.
        for (int s = 0; s <= 20000; ++s) {
            const auto [x, y] = judge::curvePoint64(p, cubic, s / 20000.0);
            // The matrix is applied in double as well, so that the reference doesn't take on the
            // float rounding it is meant to measure.
            const double tx = double(t.mat00) * x + double(t.mat01) * y + t.mat02;
            const double ty = double(t.mat10) * x + double(t.mat11) * y + t.mat12;
            lo[0] = std::min(lo[0], tx), lo[1] = std::min(lo[1], ty);
            hi[0] = std::max(hi[0], tx), hi[1] = std::max(hi[1], ty);
        }
        const auto b = path.getBoundsTransformed(t);
        const double tol = 0.05 + 1e-3; // the float evaluation at coordinates of a few hundred
        EXPECT_NEAR(b.x, lo[0], tol) << i;
        EXPECT_NEAR(b.y, lo[1], tol) << i;
        // The far edges are compared, not the sizes, with the sum taken in double so that the test
        // adds no rounding of its own.
        EXPECT_NEAR(double(b.x) + b.width, hi[0], tol) << i;
        EXPECT_NEAR(double(b.y) + b.height, hi[1], tol) << i;
    }
}

TEST(Path, ContainsByWindingRule)
{
    Path triangle; // no close: the closing edge is implied
    triangle.startNewSubPath(0, 0);
    triangle.lineTo(30, 0);
    triangle.lineTo(0, 30);
    // The implied edge is the line x + y = 30: (10,10) sums to 20 and lies inside, (20,20) sums to
    // 40 and lies outside.
    EXPECT_TRUE(triangle.contains(10, 10, 0.25f));
    EXPECT_FALSE(triangle.contains(20, 20, 0.25f));

    Path nested;
    // Both rectangles run the same way round, so the point (50,50) has winding number 2: inside by
    // the non-zero rule, outside by even-odd. The point (10,10) is enclosed once and is inside by
    // both.
    nested.addRectangle(0, 0, 100, 100);
    nested.addRectangle(25, 25, 50, 50);
    EXPECT_TRUE(nested.contains(50, 50, 0.25f));
    EXPECT_TRUE(nested.contains(10, 10, 0.25f));
    nested.setUsingNonZeroWinding(false);
    EXPECT_FALSE(nested.contains(50, 50, 0.25f));
    EXPECT_TRUE(nested.contains(10, 10, 0.25f));

    // Drawn in opposite directions the inner one is a hole under both rules.
    Path holed;
    holed.addRectangle(0, 0, 100, 100);
    // This runs down the left side first, while addRectangle runs along the top first. The
    // windings of +1 and -1 cancel to 0 at the centre.
    holed.addQuadrilateral({25, 25}, {25, 75}, {75, 75}, {75, 25});
    EXPECT_FALSE(holed.contains(50, 50, 0.25f));
}

// 20,000 points at least 0.3 from the outline, against cairo's in_fill with the same fill rule.
TEST(Path, ContainsAgreesWithCairo)
{
    std::vector<Path> paths;
    {
        Path star; // self-intersecting, so the two rules differ
        for (int i = 0; i < 5; ++i) {
            // Each step turns by 144 degrees, so the line visits every second corner of a pentagon
            // and winds twice round the centre.
            const float a = float(i) * 4 * pi / 5;
            const Point<float> p{100 + 90 * std::sin(a), 100 - 90 * std::cos(a)};
            i == 0 ? star.startNewSubPath(p) : star.lineTo(p);
        }
        star.closeSubPath();
        star.addEllipse(60, 60, 80, 80);
        paths.push_back(star);
    }
    {
        Path shapes;
        shapes.addRoundedRectangle(5, 5, 190, 190, 40, 25, true, false, true, true);
        // The next move leaves this arc without a close, so both sides have to imply its closing
        // edge when they fill.
        shapes.addCentredArc(100, 100, 70, 40, 0.4f, -1, 4, true); // left open
        shapes.startNewSubPath(20, 180);
        shapes.quadraticTo(100, -60, 180, 180);
        shapes.cubicTo(120, 20, 80, 260, 20, 180);
        paths.push_back(shapes);
    }
    std::mt19937 rng(11);
    std::string in;
    for (const auto& base : paths) {
        // Two paths under two rules with 5000 points each make the 20,000 points.
        for (const bool nonZero : {true, false}) {
            Path p = base;
            // The rule is set on a copy, so the base path serves both passes unchanged.
            p.setUsingNonZeroWinding(nonZero);
            in += nonZero ? "W 1\n" : "W 0\n";
            judge::appendPath(in, p);
            // The area reaches 5 beyond 0 to 200 on each side, so points outside the shapes come
            // up too. The tolerance of 0.1 stays below the distance of 0.3 that the script
            // demands, so flattening error can't decide an answer.
            judge::appendContainsSamples(in, p, 0.1f, {-5, -5, 210, 210}, 5000, rng);
        }
    }
    // Points close to the outline are left out, as the two sides flatten curves differently there.
    // The script demands more than 15,000 checked points, so the test can't pass by skipping
    // nearly everything. A 4 by 4 surface is enough because in_fill takes no account of the
    // surface size.
    const std::string script = std::string(judge::pathPrelude()) + R"PY(
it = iter(sys.stdin.read().splitlines())
s, ctx = surface(4, 4)
checked = 0
for head in it:
    nonzero = head.split()[1] == '1'
    els = read_path(it)
    px, py, ours = read_samples(it)
    far = distances(flat_segments(ctx, els), px, py) >= 0.3
    ctx.set_fill_rule(cairo.FILL_RULE_WINDING if nonzero else cairo.FILL_RULE_EVEN_ODD)
    ctx.set_tolerance(0.005); put_path(ctx, els)
    for x, y, mine, keep in zip(px, py, ours, far):
        if not keep: continue
        checked += 1
        if bool(ctx.in_fill(x, y)) != mine:
            print('differs at', x, y, 'ours', mine, 'nonzero', nonzero); sys.exit()
print('ok' if checked > 15000 else 'only %d points checked' % checked)
)PY";
    EXPECT_EQ(judge::run(script, in), "ok");
}

// Non-finite and huge inputs finish quickly and stay within the sanitisers' rules.
TEST(Path, NonFiniteInputsStayBounded)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (const float v : {nan, inf, -inf, 1e30f, -1e30f}) {
        const auto start = lirvo::testing::ThreadCpuClock::now();
        Path arc;
        // The value is tried as the end angle, then as the start angle, then as centre, radius and
        // rotation together. A finite value may add up to one move and 1000 cubics per arc, while
        // a non-finite one must leave the path without elements.
        arc.addCentredArc(0, 0, 10, 10, 0, 0, v, true);
        arc.addCentredArc(0, 0, 10, 10, 0, v, 1, true);
        arc.addCentredArc(v, 0, 10, v, v, 0, 1, true);
        if (std::isfinite(v))
            EXPECT_LE(arc.getElements().size(), 3u * 1001u) << v; // each arc is capped at 1000 cubics
        else
            EXPECT_TRUE(arc.getElements().empty()) << v;

        Path curves;
        // The value now enters as curve coordinates. The results of the calls below are thrown
        // away, since finishing in time without a fault is all that is asked of them.
        curves.startNewSubPath(0, 0);
        curves.quadraticTo(v, 1, 2, 3);
        curves.cubicTo(1, v, v, 2, 5, v);
        curves.lineTo(v, v);
        (void)curves.getBounds();
        (void)curves.contains(1, 1, 0.0f);
        (void)flattenPathToPolylines(curves, AffineTransform(v, 0, 0, 0, v, 0), 0.2f);
        // NaN must give a single piece, while the infinities and 1e30 of either sign must stop at
        // the cap of 1000.
        EXPECT_EQ(quadraticSegmentCount({0, 0}, {v, 0}, {1, 1}, 0.2f), std::isnan(v) ? 1 : 1000) << v;
        EXPECT_EQ(cubicSegmentCount({0, 0}, {1, 1}, {v, 0}, {1, 1}, 0.2f), std::isnan(v) ? 1 : 1000) << v;
        EXPECT_LT(lirvo::testing::ThreadCpuClock::now() - start, std::chrono::seconds(1)) << v;
    }
}

// Counts by table against the worked-out counts: at every place where a count steps up, float by
// float on both sides, for curves of every size, and for bad points, at tolerances below the smallest
// one taken, around the usual ones and large.
TEST(Path, TabledSegmentCountsEqualTheWorkedOutOnes)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::mt19937 rng(2024);
    for (const float tolerance : {0.2f, 0.1f, 0.05f, 3.5f, 1e-6f, 0.0f}) {
        const SegmentCounts counts(tolerance);
        // The tolerance is reported as it was passed in, even for 1e-6 and 0.
        EXPECT_EQ(counts.getTolerance(), tolerance);
        // A middle control point x away from the two ends at the origin: both counts only grow with x.
        const auto quadraticAt = [&](float x) { return quadraticSegmentCount({0, 0}, {x, 0.25f * x}, {0, 0}, tolerance); };
        // The middle point stands in the first control point alone, with the others at the origin.
        // The search below relies on a count that never falls as x grows.
        const auto cubicAt = [&](float x) { return cubicSegmentCount({0, 0}, {x, 0.25f * x}, {0, 0}, {0, 0}, tolerance); };
        // k runs two past kTabled, so the steps on both sides of that limit are checked.
        for (int k = 1; k <= SegmentCounts::kTabled + 2; ++k) {
            for (const bool cubic : {false, true}) {
                const auto countAt = [&](float x) { return cubic ? cubicAt(x) : quadraticAt(x); };
                // The first x giving more than k pieces, halving float bit patterns.
                std::uint32_t lo = 0, hi = std::bit_cast<std::uint32_t>(std::numeric_limits<float>::max());
                while (hi - lo > 1) {
                    // The conditional names the bound to overwrite: hi if mid already gives more
                    // than k pieces, otherwise lo. When the two are neighbours, hi is the first
                    // float past the step.
                    const std::uint32_t mid = lo + (hi - lo) / 2;
                    (countAt(std::bit_cast<float>(mid)) > k ? hi : lo) = mid;
                }
                // Tests 81 neighbouring floats, 40 on each side of the step, where a threshold off
                // by one rounding would show.
                for (std::uint32_t bits = hi - 40; bits <= hi + 40; ++bits) {
                    const float x = std::bit_cast<float>(bits);
                    // Uses the same expression as the two functions above, so both counts see
                    // identical points and can be compared exactly.
                    const Point<float> mid{x, 0.25f * x};
                    if (cubic)
                        ASSERT_EQ(counts.cubic({0, 0}, mid, {0, 0}, {0, 0}), cubicAt(x)) << tolerance << " at " << x;
                    else
                        ASSERT_EQ(counts.quadratic({0, 0}, mid, {0, 0}), quadraticAt(x)) << tolerance << " at " << x;
                }
            }
        }
        // The exponent is what is drawn evenly, so each decade of size from 1e-4 to 1e6 gets about
        // the same share of curves.
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f), exponent(-4.0f, 6.0f);
        for (int i = 0; i < 20000; ++i) {
            const float scale = std::pow(10.0f, exponent(rng));
            Point<float> p[4];
            for (auto& q : p)
                q = {unit(rng) * scale, unit(rng) * scale};
            // Every 50th curve gets one bad x. The point changes each time and the value after
            // four of them: at i = 250 it is p[1] with infinity. All 16 pairs come up within 800
            // curves. A bad p[3] reaches only the cubic.
            if (i % 50 == 0)
                p[i / 50 % 4].x = std::array{nan, inf, -inf, 1e30f}[std::size_t(i / 200 % 4)];
            ASSERT_EQ(counts.quadratic(p[0], p[1], p[2]), quadraticSegmentCount(p[0], p[1], p[2], tolerance)) << tolerance << " curve " << i;
            ASSERT_EQ(counts.cubic(p[0], p[1], p[2], p[3]), cubicSegmentCount(p[0], p[1], p[2], p[3], tolerance)) << tolerance << " curve " << i;
        }
    }
}

} // namespace
} // namespace pelorin
