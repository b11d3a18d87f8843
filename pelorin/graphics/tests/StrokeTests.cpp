/*
 * Tests how paths are flattened to polylines and how strokes are turned into outlines. Small
 * shapes are checked against points worked out by hand, random curves against the tolerance they
 * were flattened with, and hostile numbers against time limits. The larger tests write paths and
 * stroke settings as text and let a Python script compare them with cairo, which must answer "ok".
 * Two of those scripts share one reader for the stroke settings, so its field order and that of
 * the C++ writer have to stay the same.
 */
#include "pelorin/graphics/Path.h"
#include "pelorin/graphics/PathFlattening.h"
#include "pelorin/graphics/PathStrokeType.h"

#include "Judge.h"
#include "PathJudge.h"

#include "testsupport/ThreadCpuClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>

namespace pelorin {
namespace {

using E = PathElement;
constexpr float pi = std::numbers::pi_v<float>;

TEST(PathFlattening, SegmentCounts)
{
    struct Case {
        Point<float> p[4];
        bool cubic;
        float tolerance;
        int expected;
    };
    // A quadratic needs ceil(sqrt(d / (4 * tolerance))) pieces, where d is the length of p0 - 2 p1
    // + p2. A cubic uses ceil(sqrt(0.75 * d / tolerance)) with the larger of its two second
    // differences. In the third row these are 1000 and 2000, so sqrt(7500) = 86.6 gives 87. In the
    // last row both have length 2 and the tolerance is raised to 0.0001, so sqrt(15000) = 122.5
    // gives 123.
    const Case cases[] = {
        {{{0, 0}, {5, 0}, {10, 0}}, false, 0.2f, 1},                    // control on the chord
        {{{0, 0}, {5, 10}, {10, 0}}, false, 0.2f, 5},                   // ceil(sqrt(20 / 0.8))
        {{{0, 0}, {0, 0}, {1000, 0}, {0, 0}}, true, 0.2f, 87},          // the larger difference, 2000, counts
        {{{0, 0}, {500, 0}, {0, 0}, {-500, 0}}, true, 0.2f, 62},        // second differences of length 1000
        {{{0, 0}, {1e6f, 0}, {0, 0}}, false, 0.0f, 1000},               // capped, with the tolerance floored
        {{{0, 0}, {1, 1}, {2, 0}, {3, 1}}, true, -5.0f, 123},           // ceil(sqrt(0.75 * sqrt(8) / 0.0001))
    };
    for (const auto& c : cases) {
        const int n = c.cubic ? cubicSegmentCount(c.p[0], c.p[1], c.p[2], c.p[3], c.tolerance)
                              : quadraticSegmentCount(c.p[0], c.p[1], c.p[2], c.tolerance);
        EXPECT_EQ(n, c.expected) << (&c - cases);
    }
}

TEST(PathFlattening, PolylinesOfSubPaths)
{
    Path lone;
    // A sub-path with a start and nothing else still yields a polyline, of one point. Code that
    // uses the result can't count on two points.
    lone.startNewSubPath(3, 4);
    const auto one = flattenPathToPolylines(lone, AffineTransform::identity(), 0.2f);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].points, (std::vector<Point<float>>{{3, 4}}));

    Path p;
    p.addRectangle(0, 0, 10, 10);
    p.startNewSubPath(0, 0);
    p.lineTo(5, 0);
    p.lineTo(0, 0);
    p.closeSubPath(); // ends where it starts: the repeated point goes
    p.startNewSubPath(1, 1);
    p.quadraticTo(1.5f, 1.5f, 2, 2); // the control on the chord: one piece
    // The translation moves all expected x values up by 1. Closed polylines don't repeat their
    // first point; the closed flag alone stands for the last edge, so the rectangle has four
    // points and the line out and back has two.
    const auto lines = flattenPathToPolylines(p, AffineTransform::translation(1, 0), 0.2f);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0].closed);
    EXPECT_EQ(lines[0].points, (std::vector<Point<float>>{{1, 0}, {11, 0}, {11, 10}, {1, 10}}));
    EXPECT_EQ(lines[1].points, (std::vector<Point<float>>{{1, 0}, {6, 0}}));
    EXPECT_FALSE(lines[2].closed);
    EXPECT_EQ(lines[2].points, (std::vector<Point<float>>{{2, 1}, {3, 2}}));

    // The count is taken after the transform, so a scaled curve gets finer pieces.
    Path curve;
    curve.startNewSubPath(0, 0);
    curve.quadraticTo(5, 10, 10, 0);
    // Scaling by 4 raises the second difference from 20 to 80, and sqrt(80 / 0.8) = 10 pieces have
    // 11 points. Counted before the transform it would be 5 pieces.
    EXPECT_EQ(flattenPathToPolylines(curve, AffineTransform(4, 0, 0, 0, 4, 0), 0.2f)[0].points.size(), 10u + 1u);
}

// Every chord stays within the tolerance of the curve it cuts.
TEST(PathFlattening, ChordsStayWithinTheTolerance)
{
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> coord(-300, 300);
    for (int i = 0; i < 300; ++i) {
        const Point<float> p[4] = {{coord(rng), coord(rng)}, {coord(rng), coord(rng)}, {coord(rng), coord(rng)}, {coord(rng), coord(rng)}};
        const bool cubic = i % 2 == 1;
        const float tol = i % 3 == 0 ? 0.05f : 0.2f;
        Path path;
        path.startNewSubPath(p[0]);
        cubic ? path.cubicTo(p[1].x, p[1].y, p[2].x, p[2].y, p[3].x, p[3].y) : path.quadraticTo(p[1].x, p[1].y, p[2].x, p[2].y);
        const auto pts = flattenPathToPolylines(path, AffineTransform::identity(), tol)[0].points;
        // The pieces are taken to be equal steps of the curve's parameter, so point s belongs to s
        // / n. With uneven steps the samples below would be measured against the wrong chord.
        const int n = int(pts.size()) - 1;
        double worst = 0;
        for (int s = 0; s < n; ++s) {
            const auto a = pts[std::size_t(s)], b = pts[std::size_t(s) + 1];
            for (int k = 1; k < 16; ++k) {
                // Takes 15 points strictly between the ends of each chord; with n = 4, s = 1 and k
                // = 8 the parameter is 1.5 / 4 = 0.375.
                const auto [x, y] = judge::curvePoint64(p, cubic, (s + k / 16.0) / n);
                const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
                // Projects the sample onto the chord and clamps to its ends. The tiny lower bound
                // avoids dividing by zero when both ends coincide.
                const double t = std::clamp(((x - a.x) * dx + (y - a.y) * dy) / std::max(dx * dx + dy * dy, 1e-30), 0.0, 1.0);
                worst = std::max(worst, std::hypot(x - (a.x + t * dx), y - (a.y + t * dy)));
            }
        }
        // The extra 1e-3 leaves room for the rounding of float points at coordinates in the
        // hundreds.
        EXPECT_LE(worst, tol + 1e-3) << i;
    }
}

TEST(PathFlattening, CloseToCairosFlatPath)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> coord(0, 500);
    Path path;
    for (int i = 0; i < 60; ++i) {
        // Each curve gets its own sub-path, so the script can pair ours with cairo's by position.
        path.startNewSubPath(coord(rng), coord(rng));
        if (i % 2 == 0)
            path.cubicTo(coord(rng), coord(rng), coord(rng), coord(rng), coord(rng), coord(rng));
        else
            path.quadraticTo(coord(rng), coord(rng), coord(rng), coord(rng));
    }
    Path flat;
    // Turns the polylines back into a path of straight lines, since the script reads paths.
    for (const auto& line : flattenPathToPolylines(path, AffineTransform::identity(), 0.2f)) {
        flat.startNewSubPath(line.points[0]);
        for (std::size_t i = 1; i < line.points.size(); ++i)
            flat.lineTo(line.points[i]);
    }
    std::string in;
    judge::appendPath(in, path);
    judge::appendPath(in, flat);
    // Measures from the points of each polyline to the segments of the other, in both directions,
    // and keeps the largest distance. Each side may stray 0.2 from the true curve, so the two may
    // be 0.4 apart. The counts are compared as well, because zip would silently drop unmatched
    // sub-paths.
    const std::string script = std::string(judge::pathPrelude()) + R"PY(
it = iter(sys.stdin.read().splitlines())
src, ours = read_path(it), read_path(it)
s, ctx = surface(4, 4)
ctx.set_tolerance(0.2); put_path(ctx, src)
def subpaths(items):
    out = []
    for kind, pts in items:
        if kind == 'M' or kind == cairo.PATH_MOVE_TO: out.append([pts])
        elif kind in ('L', cairo.PATH_LINE_TO): out[-1].append(pts)
    return [np.array(o, dtype=np.float64).reshape(-1, 2) for o in out]
theirs = subpaths(list(ctx.copy_path_flat()))
mine = subpaths(ours)
def one_way(a, b):
    segs = np.concatenate([b[:-1], b[1:]], axis=1) if len(b) > 1 else np.concatenate([b, b], axis=1)
    return distances(segs, a[:, 0], a[:, 1]).max()
worst = max(max(one_way(a, b), one_way(b, a)) for a, b in zip(mine, theirs))
print('ok' if len(mine) == len(theirs) and worst <= 0.4 else 'hausdorff %g, %d vs %d' % (worst, len(mine), len(theirs)))
)PY";
    EXPECT_EQ(judge::run(script, in), "ok");
}

std::vector<PathElement> strokeOf(const Path& p, PathStrokeType type)
{
    return type.createStrokedPath(p, AffineTransform::identity(), 0.2f).getElements();
}

Path lineFrom(std::initializer_list<Point<float>> points, bool closed = false)
{
    Path p;
    // The first point finds the path empty and starts the sub-path; later ones add lines. Repeated
    // points are passed on unchanged, which the dot tests rely on.
    for (const auto& pt : points)
        p.getElements().empty() ? p.startNewSubPath(pt) : p.lineTo(pt);
    if (closed)
        p.closeSubPath();
    return p;
}

TEST(PathStrokeType, OutlinesOfSimpleLines)
{
    const Path line = lineFrom({{0, 0}, {10, 0}});
    EXPECT_TRUE(strokeOf(line, PathStrokeType(0)).empty());
    EXPECT_TRUE(strokeOf(line, PathStrokeType(-2)).empty());
    // Width 4 puts the sides at y = 2 and y = -2. Butt ends stop at x = 0 and 10, and the square
    // caps below reach 2 further, to -2 and 12. The comparison is exact, so start point, direction
    // and the line back to the start before the close are all fixed.
    EXPECT_EQ(strokeOf(line, PathStrokeType(4)),
              (std::vector<PathElement>{{E::move, 0, 2}, {E::line, 10, 2}, {E::line, 10, -2}, {E::line, 0, -2},
                                        {E::line, 0, 2}, {E::close}}));
    EXPECT_EQ(strokeOf(line, PathStrokeType(4, PathStrokeType::mitred, PathStrokeType::square)),
              (std::vector<PathElement>{{E::move, 0, 2}, {E::line, 12, 2}, {E::line, 12, -2}, {E::line, -2, -2},
                                        {E::line, -2, 2}, {E::close}}));
    // Rounded caps bulge outwards by half the width at each end.
    const auto round = PathStrokeType(4, PathStrokeType::mitred, PathStrokeType::rounded).createStrokedPath(line, {}, 0.2f);
    const auto rb = round.getBounds();
    EXPECT_NEAR(rb.x, -2, 1e-4f);
    EXPECT_NEAR(rb.x + rb.width, 12, 1e-4f);
    // The point 1.8 left of the end is inside the cap's radius of 2. The next one, 1.5 out and 1.5
    // up, is 2.12 away: a square cap would contain it, a round one doesn't.
    EXPECT_TRUE(round.contains(-1.8f, 0, 0.2f));
    EXPECT_FALSE(round.contains(-1.5f, 1.5f, 0.2f));

    // A dot: nothing, a square or a circle.
    const Path dot = lineFrom({{5, 5}, {5, 5}});
    // Two equal points give the stroke no direction. Butt caps then draw nothing, while the other
    // caps must give the same elements as a plain 4 by 4 rectangle or ellipse around the point.
    EXPECT_TRUE(strokeOf(dot, PathStrokeType(4)).empty());
    Path square;
    square.addRectangle(3, 3, 4, 4);
    EXPECT_EQ(strokeOf(dot, PathStrokeType(4, PathStrokeType::mitred, PathStrokeType::square)), square.getElements());
    Path circle;
    circle.addEllipse(3, 3, 4, 4);
    EXPECT_EQ(strokeOf(dot, PathStrokeType(4, PathStrokeType::mitred, PathStrokeType::rounded)), circle.getElements());

    // A right angle gets its mitre under limit 4; a 170-degree turn is bevelled.
    const auto corner = PathStrokeType(2).createStrokedPath(lineFrom({{0, 0}, {10, 0}, {10, 10}}), {}, 0.2f);
    // The mitre tip lies at (11, -1). The butt ends add nothing at x = 0 or y = 10, so the box is
    // 11 by 11.
    EXPECT_EQ(corner.getBounds(), (Rectangle<float>{-0.0f, -1, 11, 11}));
    // For a turn of 170 degrees the mitre would be 1 / sin(5 degrees) = 11.5 times the stroke
    // width, far above the limit of 4. Its tip would lie far beyond x = 20, while a bevel stays
    // within half the width of the corner at x = 10, so the bound of 11.5 tells them apart.
    const float a = 170 * pi / 180;
    const auto sharp = PathStrokeType(2).createStrokedPath(lineFrom({{0, 0}, {10, 0}, {10 + 10 * std::cos(a), 10 * std::sin(a)}}), {}, 0.2f);
    EXPECT_LT(sharp.getBounds().getRight(), 11.5f);
}

TEST(PathStrokeType, ClosedRectangleGivesTwoContours)
{
    Path rect;
    rect.addRectangle(0, 0, 10, 10);
    const auto out = PathStrokeType(2).createStrokedPath(rect, {}, 0.2f);
    int moves = 0, closes = 0;
    bool throughCorner = false;
    for (const auto& e : out.getElements()) {
        moves += e.type == E::move;
        closes += e.type == E::close;
        throughCorner |= e.type == E::line && e.x1 == 10 && e.y1 == 10;
    }
    EXPECT_EQ(moves, 2);
    EXPECT_EQ(closes, 2);
    EXPECT_TRUE(throughCorner); // the inner side's joint runs through the corner point
    // The outer contour lies half the width outside the rectangle on all sides, from -1 to 11. The
    // next two checks show that the inner contour cuts a hole: the centre is outside the stroke,
    // and a point 0.5 from the left edge is inside.
    EXPECT_EQ(out.getBounds(), (Rectangle<float>{-1, -1, 12, 12}));
    EXPECT_FALSE(out.contains(5, 5, 0.2f));
    EXPECT_TRUE(out.contains(0.5f, 5, 0.2f));
}

// The x ranges covered by the dashes of a horizontal line, one per outline sub-path.
std::vector<std::pair<float, float>> dashRanges(float length, std::vector<float> dashes, float offset)
{
    // The default butt caps add nothing to a dash's length, so the smallest and largest x of its
    // outline are the ends of the dash.
    PathStrokeType type(1);
    type.setDashes(std::move(dashes), offset);
    const auto out = type.createStrokedPath(lineFrom({{0, 0}, {length, 0}}), {}, 0.2f);
    std::vector<std::pair<float, float>> ranges;
    for (const auto& e : out.getElements()) {
        // A move opens a new range and the lines that follow widen it. Calling back() needs a
        // range to exist, so this relies on each outline starting with a move.
        if (e.type == E::move)
            ranges.push_back({e.x1, e.x1});
        else if (e.type == E::line) {
            ranges.back().first = std::min(ranges.back().first, e.x1);
            ranges.back().second = std::max(ranges.back().second, e.x1);
        }
    }
    // Sorting lets the expected ranges be written from left to right, whatever order the dashes
    // come out in.
    std::sort(ranges.begin(), ranges.end());
    return ranges;
}

TEST(PathStrokeType, DashPatterns)
{
    using R = std::vector<std::pair<float, float>>;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::vector<float> dashes;
        float offset;
        R expected;
    };
    // The offset says how far into the pattern the line starts. With (4, 2) and offset 3, one unit
    // of the first dash is left: dash 0 to 1, gap to 3, dash to 7, gap to 9, dash to the end.
    // Offset -2.5 equals 3.5 in a period of 6. Offset 1000 leaves a remainder of 4, so the line
    // starts with the whole gap. For (7, 3, 1) with offset 2, 5 units of dash come first, then the
    // gap to 8 and the dash of 1.
    const Case cases[] = {
        {"plain", {4, 2}, 0, {{0, 4}, {6, 10}}},
        {"offset", {4, 2}, 3, {{0, 1}, {3, 7}, {9, 10}}},
        {"negative offset", {4, 2}, -2.5f, {{0, 0.5f}, {2.5f, 6.5f}, {8.5f, 10}}},
        {"offset many periods on", {4, 2}, 1e3f, {{2, 6}, {8, 10}}},
        {"all zero is solid", {0, 0}, 0, {{0, 10}}},
        {"all negative is solid", {-1, -3}, 0, {{0, 10}}},
        // Negative lengths count as 0: (1, −1) gives abutting dashes, and (−1, 0.5) is all gap.
        {"negative gap", {1, -1}, 0, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}, {8, 9}, {9, 10}}},
        {"negative dash", {-1, 0.5f}, 0, {}},
        {"NaN offset counts as 0", {4, 2}, nan, {{0, 4}, {6, 10}}},
        {"infinite offset counts as 0", {4, 2}, inf, {{0, 4}, {6, 10}}},
        // An odd count repeats after twice its sum: offset 11 on (7, 3, 1) is in a gap until 18.
        {"odd count", {7, 3, 1}, 11, {{7, 10}}},
        {"odd count within the first sum", {7, 3, 1}, 2, {{0, 5}, {8, 9}}},
    };
    for (const auto& c : cases) {
        // The limit would catch an offset that is worked off one period at a time, which for a
        // huge or infinite value takes very long or doesn't end.
        const auto start = lirvo::testing::ThreadCpuClock::now();
        const auto got = dashRanges(10, c.dashes, c.offset);
        EXPECT_LT(lirvo::testing::ThreadCpuClock::now() - start, std::chrono::seconds(1)) << c.name;
        // Stops on a different number of dashes, because the loop below indexes the expected list
        // by the result's size.
        ASSERT_EQ(got.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].first, c.expected[i].first, 1e-4f) << c.name << " " << i;
            EXPECT_NEAR(got[i].second, c.expected[i].second, 1e-4f) << c.name << " " << i;
        }
    }
}

// Tiny dashes along a huge line stop at the dash budget and draw the rest solid.
TEST(PathStrokeType, DashCountIsBounded)
{
    const auto start = lirvo::testing::ThreadCpuClock::now();
    // A full pattern would need 1e8 / 0.002 = 5e10 dashes. The budget allows maxDashes of them,
    // and the solid remainder adds one more range.
    const auto ranges = dashRanges(1e8f, {0.001f, 0.001f}, 0);
    EXPECT_LE(ranges.size(), std::size_t(PathStrokeType::maxDashes) + 1);
    // Neighbouring floats near 1e8 are 8 apart, so a tolerance of 1 means the last range must end
    // exactly at the end of the line.
    EXPECT_NEAR(ranges.back().second, 1e8f, 1);
    EXPECT_LT(lirvo::testing::ThreadCpuClock::now() - start, std::chrono::seconds(10));
}

TEST(PathStrokeType, NonFiniteInputsStayBounded)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Results are thrown away; what counts is that each call returns, and does so in time. The
    // first call gets the value in the points, the arc's end angle and the transform. The second
    // also gets it as thickness, dash length, dash offset and tolerance.
    for (const float v : {nan, inf, -inf, 1e30f, -1e30f}) {
        Path p;
        p.startNewSubPath(0, 0);
        p.lineTo(v, 1);
        p.cubicTo(v, 0, 1, v, 4, 4);
        p.addCentredArc(0, 0, 5, 5, 0, 0, v, false); // 1e30 gives the most: 1000 cubics of 1000 pieces
        for (const auto joint : {PathStrokeType::mitred, PathStrokeType::curved, PathStrokeType::bevelled}) {
            PathStrokeType type(3, joint, PathStrokeType::rounded);
            auto start = lirvo::testing::ThreadCpuClock::now();
            (void)type.createStrokedPath(p, AffineTransform(v, 0, 0, 0, 1, 0), 0.2f);
            EXPECT_LT(lirvo::testing::ThreadCpuClock::now() - start, std::chrono::seconds(1)) << v;
            type.thickness = v;
            type.setDashes({4, v}, v);
            // Restarting the clock gives each of the two calls its own second.
            start = lirvo::testing::ThreadCpuClock::now();
            (void)type.createStrokedPath(p, {}, v);
            EXPECT_LT(lirvo::testing::ThreadCpuClock::now() - start, std::chrono::seconds(1)) << v;
        }
    }
}

// --- Against cairo's stroker ---

struct StrokeCase {
    // The source path is kept untransformed. Our stroker and cairo both get it together with the
    // transform, so the pen is transformed too and not only the line.
    PathStrokeType type;
    AffineTransform transform;
    Path source;
};

// Reads the line appendCase writes. The number of dashes shifts all that follows: with two dashes
// the offset is h[7], the matrix h[8] to h[13], and any extra values start at h[14]. Join and cap
// are positions in the two lists, so the lists must follow the values of the C++ enumerators;
// square comes before round here. The matrix is set before the path is added, because cairo
// transforms points as they arrive, and it is still in force when the stroke is made.
const char* strokeJudge = R"PY(
def read_case(it):
    h = [float(v) for v in next(it).split()]
    join, cap, limit, width, nd = int(h[0]), int(h[1]), h[2], h[3], int(h[4])
    dashes, offset = h[5:5+nd], h[5+nd]
    m = h[6+nd:12+nd]
    return join, cap, limit, width, dashes, offset, cairo.Matrix(xx=m[0], xy=m[1], x0=m[2], yx=m[3], yy=m[4], y0=m[5]), h[12+nd:]

def cairo_stroke(ctx, c, src):
    join, cap, limit, width, dashes, offset, matrix, _ = c
    ctx.set_matrix(matrix)
    ctx.set_tolerance(0.2) # as ours
    ctx.set_line_join([cairo.LINE_JOIN_MITER, cairo.LINE_JOIN_ROUND, cairo.LINE_JOIN_BEVEL][join])
    ctx.set_line_cap([cairo.LINE_CAP_BUTT, cairo.LINE_CAP_SQUARE, cairo.LINE_CAP_ROUND][cap])
    ctx.set_miter_limit(limit); ctx.set_line_width(width); ctx.set_dash(dashes, offset)
    put_path(ctx, src)
)PY";

void appendCase(std::string& in, const StrokeCase& c, std::initializer_list<double> extra)
{
    const auto num = [&](double v) {
        judge::appendNumber(in, v);
        in += ' ';
    };
    num(c.type.jointStyle);
    num(c.type.endCapStyle);
    num(c.type.mitreLimit);
    num(c.type.thickness);
    // The count has to come before the lengths, as it is the reader's only way to find the fields
    // after them.
    num(double(c.type.dashLengths.size()));
    for (float d : c.type.dashLengths)
        num(d);
    num(c.type.dashOffset);
    const auto& t = c.transform;
    for (float m : {t.mat00, t.mat01, t.mat02, t.mat10, t.mat11, t.mat12})
        num(m);
    for (double v : extra)
        num(v);
    in += '\n';
    judge::appendPath(in, c.source);
}

// The last transform scales x by 1.5 and y by 0.75 after a rotation, so the stroke's width on the
// device depends on its direction. An outline built in device space with one fixed width would
// fail there.
const AffineTransform transforms[] = {
    AffineTransform::translation(40, 40),
    AffineTransform(3, 0, 60, 0, 3, 60),
    AffineTransform::rotation(0.7f).followedBy(AffineTransform(2, 0, 200, 0, 2, 60)),
    AffineTransform::rotation(-0.3f).followedBy(AffineTransform(1.5f, 0, 80, 0, 0.75f, 120)),
};

// The outline filled non-zero contains a point exactly where cairo's stroke does, away from the edges.
TEST(PathStrokeType, PolylinesMatchCairosInStroke)
{
    // Turns of 30 to 170 degrees, a repeated point and a short leg; kept clear of the mitre limits.
    const float turns[] = {30, -60, 90, 170, -120, 150, -170};
    Path open;
    Point<float> p{0, 0};
    float heading = 0;
    open.startNewSubPath(p);
    for (std::size_t i = 0; i < std::size(turns); ++i) {
        // The fifth leg is 6 long, shorter than half of the widest stroke (20), so the offset
        // sides of its neighbours overlap.
        const float len = i == 4 ? 6.0f : 60.0f;
        p = {p.x + len * std::cos(heading), p.y + len * std::sin(heading)};
        open.lineTo(p);
        if (i == 2)
            open.lineTo(p); // zero length
        heading += turns[i] * pi / 180;
    }
    // The last point repeats the first before the path is closed, which leaves a closing edge of
    // zero length.
    Path closed = lineFrom({{0, 0}, {90, 10}, {40, 30}, {100, 80}, {10, 90}, {0, 0}}, true);

    std::mt19937 rng(17);
    std::string in;
    int cases = 0;
    for (const Path* source : {&open, &closed})
        for (const float limit : {1.5f, 4.0f, 10.0f})
            for (const auto joint : {PathStrokeType::mitred, PathStrokeType::curved, PathStrokeType::bevelled})
                for (const auto cap : {PathStrokeType::butt, PathStrokeType::square, PathStrokeType::rounded}) {
                    // The limit affects only mitred joints, so the others run with one value. That
                    // makes 9 + 6 = 15 cases a path and 30 in all.
                    if (joint != PathStrokeType::mitred && limit != 4.0f)
                        continue;
                    // The width changes with each case and the transform with every fourth, so the
                    // first 16 cases pair each width with each transform.
                    const float width = std::array{1.0f, 3.0f, 12.0f, 40.0f}[std::size_t(cases) % 4];
                    StrokeCase c{PathStrokeType(width, joint, cap), transforms[std::size_t(cases / 4) % 4], *source};
                    c.type.mitreLimit = limit;
                    Path outline = c.type.createStrokedPath(c.source, c.transform, 0.2f);
                    // The stroker uses the transform but returns the outline in source
                    // coordinates, so it still has to be transformed before it is compared on the
                    // device.
                    outline.applyTransform(c.transform);
                    appendCase(in, c, {});
                    judge::appendPath(in, outline);
                    const auto b = outline.getBounds();
                    // Samples come from a box 3 units larger than the outline on each side, so
                    // points outside the stroke are tested as well.
                    judge::appendContainsSamples(in, outline, 0.2f, {b.x - 3, b.y - 3, b.width + 6, b.height + 6}, 1500, rng);
                    ++cases;
                }
    // Samples less than 0.5 from our outline are dropped, since the two flattenings may differ
    // there. The points are in device space, and cairo's in_stroke wants user space, so each is
    // converted back first. Of 45000 samples more than 20000 must remain, or the test fails for
    // having checked too little.
    const std::string script = std::string(judge::pathPrelude()) + strokeJudge + R"PY(
it = iter(sys.stdin.read().splitlines())
s, ctx = surface(4, 4)
s2, plain = surface(4, 4)
checked = 0
while True:
    try: c = read_case(it)
    except StopIteration: break
    src, ours = read_path(it), read_path(it)
    px, py, answers = read_samples(it)
    far = distances(flat_segments(plain, ours), px, py) >= 0.5
    cairo_stroke(ctx, c, src)
    for x, y, mine, keep in zip(px, py, answers, far):
        if not keep: continue
        checked += 1
        if bool(ctx.in_stroke(*ctx.device_to_user(x, y))) != mine:
            print('differs at', x, y, 'ours', mine, 'case', c[:5]); sys.exit()
print('ok' if checked > 20000 else 'only %d points checked' % checked)
)PY";
    EXPECT_EQ(judge::run(script, in), "ok");
}

double deviceLength(const Path& p, const AffineTransform& t)
{
    double len = 0;
    for (const auto& line : flattenPathToPolylines(p, t, 0.05f)) {
        auto pts = line.points;
        // Closed polylines leave out the repeated first point, so without this the length of the
        // closing edge would be missing.
        if (line.closed)
            pts.push_back(pts.front());
        for (std::size_t i = 1; i < pts.size(); ++i)
            len += std::hypot(double(pts[i].x) - pts[i - 1].x, double(pts[i].y) - pts[i - 1].y);
    }
    return len;
}

// Our outline filled by cairo against cairo's own stroke: the summed coverage difference per unit of
// stroked length.
std::string coverageVerdicts(const std::vector<std::pair<StrokeCase, double>>& cases)
{
    std::string in;
    for (const auto& [c, limit] : cases) {
        Path outline = c.type.createStrokedPath(c.source, c.transform, 0.2f);
        outline.applyTransform(c.transform);
        // The two extra values arrive in the script as c[7]. The length is that of the whole
        // source path on the device, dashes not taken into account.
        appendCase(in, c, {deviceLength(c.source, c.transform), limit});
        judge::appendPath(in, outline);
    }
    // Draws both versions on surfaces of equal size and sums the absolute coverage differences
    // over all pixels. Dividing by the length makes the limit independent of how long the path is.
    // Anything drawn outside 640 by 480 isn't compared, so cases have to fit. Our outline is
    // already made of its final pieces, so it is filled with a finer tolerance to add little
    // error.
    const std::string script = std::string(judge::pathPrelude()) + strokeJudge + R"PY(
it = iter(sys.stdin.read().splitlines())
worst = []
while True:
    try: c = read_case(it)
    except StopIteration: break
    src, ours = read_path(it), read_path(it)
    length, limit = c[7]
    a, actx = surface(640, 480); b, bctx = surface(640, 480)
    actx.set_tolerance(0.01); put_path(actx, ours); actx.fill()
    cairo_stroke(bctx, c, src); bctx.stroke()
    diff = np.abs(coverage(a) - coverage(b)).sum() / length
    if diff > limit:
        print('coverage differs by %.3f per unit (limit %.2f), case %s' % (diff, limit, c[:6])); sys.exit()
print('ok')
)PY";
    return judge::run(script, in);
}

TEST(PathStrokeType, CurvesCoverLikeCairo)
{
    Path curves;
    curves.startNewSubPath(10, 100);
    curves.cubicTo(60, -20, 120, 220, 180, 60);
    curves.quadraticTo(200, 10, 150, 20);
    curves.addEllipse(20, 120, 120, 60);
    curves.addCentredArc(220, 150, 40, 25, 0.3f, 0.5f, 5.0f, true);
    std::vector<std::pair<StrokeCase, double>> cases;
    int i = 0;
    for (const auto joint : {PathStrokeType::curved, PathStrokeType::mitred, PathStrokeType::bevelled})
        for (const float width : {1.5f, 8.0f, 20.0f}) {
            // With three widths per joint, i % 3 follows the width and i / 3 the joint. Each width
            // therefore has its own cap and each joint its own transform; a change to the width
            // list would alter these pairs.
            const auto cap = std::array{PathStrokeType::butt, PathStrokeType::square, PathStrokeType::rounded}[std::size_t(i) % 3];
            const auto t = std::array{transforms[0], transforms[3], AffineTransform(1.6f, 0, 20, 0, 1.6f, 20)}[std::size_t(i / 3) % 3];
            // Curved joints are held to a difference of 0.1 per unit of length, the other two to
            // 0.5.
            cases.push_back({{PathStrokeType(width, joint, cap), t, curves}, joint == PathStrokeType::curved ? 0.1 : 0.5});
            ++i;
        }
    EXPECT_EQ(coverageVerdicts(cases), "ok");
}

TEST(PathStrokeType, DashesCoverLikeCairo)
{
    const Path open = lineFrom({{0, 0}, {150, 20}, {60, 120}, {250, 160}, {240, 60}});
    Path closed;
    closed.addRectangle(10, 10, 200, 120);
    closed.addEllipse(60, 160, 160, 100);
    struct Pattern {
        std::vector<float> dashes;
        float offset;
    };
    // Several patterns repeat those of the dash range test, now on paths with corners and curves,
    // where dashes have to bend around joints and run on across the start of a closed shape.
    const Pattern patterns[] = {{{4, 2}, 0}, {{4, 2}, -2.5f}, {{4, 2}, 1e3f}, {{7, 3, 1}, 11}, {{10, 3, 2, 3}, 5}, {{1, 1}, 0.5f}};
    std::vector<std::pair<StrokeCase, double>> cases;
    int i = 0;
    for (const auto& pattern : patterns) {
        // The counter i is even for the open path and odd for the closed one, so open cases use
        // width 1.5 and the first transform, closed ones width 3 and the second. Over the six
        // patterns the open path meets each cap twice.
        for (const bool isClosed : {false, true}) {
            const auto cap = isClosed ? PathStrokeType::butt
                                      : std::array{PathStrokeType::butt, PathStrokeType::square, PathStrokeType::rounded}[std::size_t(i) % 3];
            const auto joint = std::array{PathStrokeType::mitred, PathStrokeType::curved, PathStrokeType::bevelled}[std::size_t(i) % 3];
            StrokeCase c{PathStrokeType(i % 2 ? 3.0f : 1.5f, joint, cap), transforms[std::size_t(i) % 2], isClosed ? closed : open};
            c.type.setDashes(pattern.dashes, pattern.offset);
            cases.push_back({c, 0.15});
            ++i;
        }
    }
    EXPECT_EQ(coverageVerdicts(cases), "ok");
}

} // namespace
} // namespace pelorin
