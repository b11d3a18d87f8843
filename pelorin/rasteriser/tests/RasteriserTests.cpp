// The edge-table rasteriser and the clip regions: their cases, and coverage against shapely's exact areas
// and cairo's sampled coverage.

#include "pelorin/graphics/PathFlattening.h"
#include "pelorin/rasteriser/ClipRegion.h"
#include "pelorin/rasteriser/EdgeRasteriser.h"
#include "pelorin/rasteriser/SpanRouting.h"
#include "testsupport/PythonJudge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace pelorin {
namespace {

// The judges' Python prelude repeats this number as N and slices its input by it, so the two must
// change together.
constexpr int kSize = 48;

// How coverage is read back: in spans as the renderer reads it, or into a picture as glyphs are made.
enum class ReadBack { spans, picture };

// The coverage bytes of a path over a kSize square.
std::vector<std::uint8_t> coverage(const Path& path, const AffineTransform& t = {}, Rectangle<int> clip = {0, 0, kSize, kSize},
                                   int shortestWholeRun = 8, ReadBack how = ReadBack::spans)
{
    // Starts at zero because the span read-back need not mention blank pixels; whatever is not
    // handed on counts as uncovered.
    std::vector<std::uint8_t> out(std::size_t(kSize) * kSize, 0);
    EdgeRasteriser& er = EdgeRasteriser::forThisThread();
    // The rasteriser is shared by the whole thread, so the edges of an earlier path must be
    // dropped first.
    er.reset(clip);
    er.addPath(path, t, 0.2f);
    const Rectangle<int> b = er.getPixelBounds();
    if (b.isEmpty())
        return out;
    er.accumulate(b);
    if (how == ReadBack::picture) {
        // The picture pointer must address the first pixel of the bounds, not of the square:
        // bounds starting at (2, 3) give the offset 3 * 48 + 2 = 146.
        er.readBackInto(path.isUsingNonZeroWinding(), out.data() + std::size_t(b.y * kSize + b.x), kSize, b.x, b.y);
        return out;
    }
    // Remembers which pixels a span has reported, since a pixel handed on twice would be blended
    // twice by a renderer, yet leave no trace in the bytes.
    std::vector<bool> handed(out.size(), false);
    er.readBack(
        path.isUsingNonZeroWinding(),
        [&](int y, int x, int n, const std::uint8_t* c) {
            for (int i = 0; i < n; ++i) {
                const std::size_t at = std::size_t(y * kSize + x + i);
                EXPECT_FALSE(handed[at]) << "pixel " << x + i << "," << y << " handed on twice";
                handed[at] = true;
                // A null coverage pointer stands for a run that is covered whole, which is why it
                // reads as 255.
                out[at] = c ? c[i] : 255;
            }
        },
        shortestWholeRun);
    return out;
}

// Unchecked: x and y must both lie within 0 to 47, or a pixel of another row is read, or memory
// past the end.
std::uint8_t at(const std::vector<std::uint8_t>& c, int x, int y) { return c[std::size_t(y * kSize + x)]; }

// Takes two corners, whereas addRectangle wants a corner and a size.
Path rect(float x0, float y0, float x1, float y1)
{
    Path p;
    p.addRectangle(x0, y0, x1 - x0, y1 - y0);
    return p;
}

TEST(EdgeRasteriser, Cases)
{
    // This is the same object that coverage() uses. A call to coverage() replaces its edges and
    // clip, so a block that inspects it directly must reset it first and look at it before calling
    // coverage().
    EdgeRasteriser& er = EdgeRasteriser::forThisThread();
    {
        Path p;
        p.startNewSubPath(1, 1);
        p.closeSubPath();
        p.startNewSubPath(5, 5);
        er.reset({0, 0, kSize, kSize});
        er.addPath(p, {}, 0.2f);
        // Neither sub-path has a second point, so there is no edge with any height and the bounds
        // stay empty.
        EXPECT_TRUE(er.getPixelBounds().isEmpty()) << "moves and closes only";
        Path flat;
        flat.startNewSubPath(1, 4);
        flat.lineTo(30, 4);
        er.reset({0, 0, kSize, kSize});
        er.addPath(flat, {}, 0.2f);
        // The line and the edge that closes it are both level; they cross no row and so enclose
        // nothing.
        EXPECT_TRUE(er.getPixelBounds().isEmpty()) << "horizontal only";
    }
    {
        er.reset({0, 0, kSize, kSize});
        er.addPath(rect(2, 3, 7, 9), {}, 0.2f);
        // The bounds are a column wider than the shape, 6 instead of 5: the right edge lies
        // exactly on x = 7 and so belongs to the cell of column 7. The loop below checks that this
        // column still comes out as 0.
        EXPECT_EQ(er.getPixelBounds(), (Rectangle<int>{2, 3, 6, 6}));
        const auto c = coverage(rect(2, 3, 7, 9));
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                ASSERT_EQ(at(c, x, y), (x >= 2 && x < 7 && y >= 3 && y < 9) ? 255 : 0) << x << "," << y;
    }
    {
        Path open, closed;
        for (Path* p : {&open, &closed}) {
            p->startNewSubPath(3.3f, 2.1f);
            p->lineTo(40.7f, 20.2f);
            p->lineTo(9.1f, 44.9f);
        }
        closed.closeSubPath();
        EXPECT_EQ(coverage(open), coverage(closed)) << "an open sub-path is filled as closed";
    }
    {
        // Area left of the clip lands in its first cell: the row is covered from there on.
        const auto c = coverage(rect(-20.0f, 2, 3.5f, 4), {}, {0, 0, kSize, kSize});
        EXPECT_EQ(at(c, 0, 2), 255);
        EXPECT_EQ(at(c, 2, 3), 255);
        // The rectangle ends at 3.5, so this pixel is half covered: 0.5 * 255 + 0.5 gives 128.
        EXPECT_EQ(at(c, 3, 3), 128);
        EXPECT_EQ(at(c, 4, 3), 0);
    }
    {
        Path two = rect(4, 4, 20, 20);
        two.addRectangle(10, 10, 20, 20);
        // Pixel (15, 15) lies in both rectangles, which wind the same way, so its winding is 2:
        // covered under non-zero, blank under even-odd. Pixel (5, 5) lies in the first alone and
        // is covered under either rule.
        EXPECT_EQ(at(coverage(two), 15, 15), 255);
        two.setUsingNonZeroWinding(false);
        EXPECT_EQ(at(coverage(two), 15, 15), 0);
        EXPECT_EQ(at(coverage(two), 5, 5), 255);
        // Non-zero takes the magnitude and stops at 1, so 1.5 gives 255. Even-odd folds it back
        // with a period of 2: 1.5 becomes 0.5, hence 128, and -2.25 becomes 0.25, hence 63.75
        // rounded to 64.
        EXPECT_EQ(EdgeRasteriser::coverageByte(1.5f, true), 255);
        EXPECT_EQ(EdgeRasteriser::coverageByte(1.5f, false), 128);
        EXPECT_EQ(EdgeRasteriser::coverageByte(-2.25f, false), 64);
    }
    {
        er.reset({0, 10, kSize, 10});
        er.addEdge(0, 0, 5, 10); // its larger y is the clip's top
        er.addEdge(0, 20, 5, 30); // its smaller y is the clip's bottom
        // The clip holds rows 10 to 19; an edge that merely touches its top or bottom line has no
        // height inside and is not stored.
        EXPECT_EQ(er.getEdgeCount(), 0);
        // Reaches half a row into the clip, which is enough to be kept.
        er.addEdge(0, 0, 5, 10.5f);
        EXPECT_EQ(er.getEdgeCount(), 1);
    }
    {
        // A cubic along a straight line is one edge (the closing edge makes the second).
        Path p;
        p.startNewSubPath(0, 0);
        p.cubicTo(10, 10, 20, 20, 30, 30);
        er.reset({0, 0, kSize, kSize});
        er.addPath(p, {}, 0.2f);
        EXPECT_EQ(er.getEdgeCount(), 2);
    }
    {
        // Reading back leaves the cells zero: a second fill of another shape equals a fresh one.
        Path star;
        for (int i = 0; i < 5; ++i) {
            // Steps of 144 degrees join every second tip, giving a five-pointed star that crosses
            // itself and leaves many cells touched.
            const float a = float(i) * 4 * std::numbers::pi_v<float> / 5;
            const Point<float> q{24 + 20 * std::sin(a), 24 - 20 * std::cos(a)};
            i == 0 ? star.startNewSubPath(q) : star.lineTo(q);
        }
        const auto first = coverage(rect(1.5f, 1.5f, 30.25f, 40.75f));
        // The comma operator fills the star first and throws its bytes away; the rectangle is then
        // drawn with whatever the star left behind in the shared cells.
        const auto afterStar = (coverage(star), coverage(rect(1.5f, 1.5f, 30.25f, 40.75f)));
        EXPECT_EQ(first, afterStar);
    }
}

// Row groups whose rows start and end at different cells, areas of one to several bands with a last
// group cut short, edges past the clip, both rules, one fill after another: the picture read-back gives
// what the span read-back gives, and the cells are left clean for the next.
TEST(EdgeRasteriser, PictureReadBackEqualsSpanReadBack)
{
    std::vector<Path> paths;
    {
        Path wedge;
        wedge.startNewSubPath(3.3f, 1.1f);
        wedge.lineTo(44.7f, 9.4f);
        wedge.lineTo(7.2f, 46.6f);
        paths.push_back(wedge);
    }
    // From the top at 3.1 these heights touch 2, 6, 18 and 34 rows. Each is two more than a
    // multiple of four, so the last group of four is only half used.
    for (const float height : {1.5f, 5.25f, 17.0f, 33.3f}) {
        Path p;
        p.addEllipse(2.4f, 3.1f, 41.2f, height);
        paths.push_back(p);
    }
    {
        Path past;
        // All four corners lie outside the square, one beyond each side, so each edge has parts
        // that the clip must cut.
        past.startNewSubPath(-10.5f, 20.2f);
        past.lineTo(30.3f, -8.6f);
        past.lineTo(60.7f, 30.1f);
        past.lineTo(20.2f, 70.9f);
        paths.push_back(past);
    }
    {
        Path bars;
        // The bars do not overlap. Their tops are staggered at 2, 4.75, 10.5 and 23 while all end
        // at 41.5, so new runs begin in the middle of the picture and rows differ in how many they
        // hold.
        for (const float x : {0.5f, 3.25f, 9.0f, 21.5f})
            bars.addRectangle(x, 1.5f + x, x * 0.5f + 1.7f, 40.0f - x);
        bars.setUsingNonZeroWinding(false);
        paths.push_back(bars);
        Path star;
        for (int i = 0; i < 7; ++i) {
            const float a = float(i) * 6 * std::numbers::pi_v<float> / 7 + 0.1f;
            const Point<float> q{24.3f + 21 * std::sin(a), 24.1f - 21 * std::cos(a)};
            i == 0 ? star.startNewSubPath(q) : star.lineTo(q);
        }
        paths.push_back(star);
        // The list holds its own copy of the star pushed above, so changing the rule here affects
        // only the second one.
        star.setUsingNonZeroWinding(false);
        paths.push_back(star);
    }
    const AffineTransform turned = AffineTransform::rotation(0.4f, 24, 24);
    for (std::size_t i = 0; i < paths.size(); ++i)
        for (const AffineTransform& t : {AffineTransform{}, turned}) {
            // The second clip starts away from the origin, which exercises the offset of the
            // picture pointer, and cuts the paths to at most 29 rows, one more than a multiple of
            // four.
            for (const Rectangle<int> clip : {Rectangle<int>{0, 0, kSize, kSize}, Rectangle<int>{5, 7, 30, 29}})
                EXPECT_EQ(coverage(paths[i], t, clip, 8, ReadBack::picture), coverage(paths[i], t, clip)) << "path " << i << ", clip " << clip.x;
        }
}

// Sums that land on every rounding step, at the winding rules' folds and beyond, and values no finite
// sum reaches: the four-row kernel gives its scalar twin's bytes, and writes nothing outside its rows
// and columns.
TEST(EdgeRasteriser, FourRowCoverageEqualsItsScalarTwin)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    // Includes numbers too small for a normal float, magnitudes from 2 to the 23rd upwards where a
    // float has no fraction left, and values beyond the 32-bit integer range. Vector and scalar
    // conversions could easily part ways on these.
    std::vector<float> special = {0.0f, 1e-40f, -1e-40f, 0.5f, -0.5f, 1.0f, -1.0f, 1.5f, 2.0f, -2.25f, 3.0f, 8388608.0f,
                                  16777217.0f, 3e9f, 1e30f, -1e30f, inf, -inf, nan};
    for (int k = 0; k <= 255; ++k)
        for (const float nudge : {-1e-7f, 0.0f, 1e-7f})
            special.push_back((float(k) + 0.5f) / 255.0f + nudge);
    // The fixed seed repeats the same sequence on each run, so a failing round can be run again.
    std::mt19937 rng(77);
    std::uniform_real_distribution<float> spread(-1.2f, 1.2f);
    constexpr int kColumns = 61;
    // Leaves three bytes between one row's last column and the next row, where a vector store that
    // runs too far would show.
    constexpr std::size_t kStride = kColumns + 3;
    for (int round = 0; round < 400; ++round) {
        std::vector<float> cells(4 * kStride + 3);
        for (float& c : cells) {
            const unsigned pick = rng() % 8;
            // One cell in eight is a special value, two in eight are zero and the rest are random,
            // so blank stretches and awkward sums meet in one row.
            c = pick == 0 ? special[rng() % special.size()] : pick < 3 ? 0.0f : spread(rng);
        }
        // The end is exclusive and can equal the start, so empty ranges are tried too; the largest
        // value it can reach is 61. Starts from 0 to 8 vary the alignment.
        const int from = int(rng() % 9), to = from + int(rng() % std::uint32_t(kColumns - from + 1));
        // Cycles through 1, 2, 3 and 4 rows, so groups cut short are tested as often as full ones.
        const int rows = 1 + round % 4;
        for (const bool nonZero : {true, false}) {
            // Both buffers begin with the same filler, so comparing them whole also catches a
            // stray write made by just one kernel. A stray write made alike by both is left to the
            // loop over the bytes below.
            std::vector<std::uint8_t> vector(4 * kStride, 0xA5), scalar(4 * kStride, 0xA5);
            std::uint8_t* vectorRows[4];
            std::uint8_t* scalarRows[4];
            for (int k = 0; k < 4; ++k) {
                vectorRows[k] = vector.data() + std::size_t(k) * kStride;
                scalarRows[k] = scalar.data() + std::size_t(k) * kStride;
            }
            // The same cells feed both kernels under both rules, so the comparison relies on the
            // kernels only reading them.
            EdgeRasteriser::coverageOfFourRows(cells.data(), kStride, from, to, nonZero, vectorRows, rows);
            EdgeRasteriser::coverageOfFourRowsScalar(cells.data(), kStride, from, to, nonZero, scalarRows, rows);
            ASSERT_EQ(vector, scalar) << "round " << round << (nonZero ? " non-zero" : " even-odd") << ", columns " << from << ".." << to;
            for (std::size_t i = 0; i < vector.size(); ++i) {
                // The row and column are recovered from the byte's index: with a stride of 64,
                // byte 130 is column 2 of row 2.
                const bool inside = int(i / kStride) < rows && int(i % kStride) >= from && int(i % kStride) < to;
                if (!inside) {
                    ASSERT_EQ(vector[i], 0xA5) << "byte " << i << " written outside";
                }
            }
        }
    }
}

// Bad coordinates are dropped or clamped; nothing is allocated beyond the clip.
TEST(EdgeRasteriser, ShortWholeRunsRidingAlongKeepTheCoverage)
{
    // A star's spikes and rectangles with gaps: blank and covered runs from one pixel to past forty.
    Path star;
    for (int i = 0; i < 24; ++i) {
        // Points 15 degrees apart alternate between a long and a short radius, which makes twelve
        // spikes. The long radius of 23.7 around 24 keeps the tips between 0.3 and 47.7, inside
        // the square.
        const double a = i * 2 * std::numbers::pi / 24, r = i % 2 ? 6.3 : 23.7;
        const Point<float> q{float(24 + r * std::sin(a)), float(24 - r * std::cos(a))};
        i == 0 ? star.startNewSubPath(q) : star.lineTo(q);
    }
    star.closeSubPath();
    Path bars;
    for (const float x : {0.5f, 3.25f, 9.0f, 21.5f})
        bars.addRectangle(x, 1.5f + x, x * 0.5f + 1.7f, 40.0f - x);
    bars.setUsingNonZeroWinding(false);
    // The threshold may change how a row is cut into spans but not what the pixels get. coverage()
    // puts the spans together again, so the bytes can be compared with those for its default of 8.
    for (const Path* p : {&star, &bars})
        for (const int shortest : {0, 8, 9, 16, 32, 47})
            EXPECT_EQ(coverage(*p, {}, {0, 0, kSize, kSize}, shortest), coverage(*p)) << "shortest whole run " << shortest;
}

TEST(EdgeRasteriser, HugeAndNonFiniteEdges)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    EdgeRasteriser& er = EdgeRasteriser::forThisThread();
    er.reset({0, 0, kSize, kSize});
    // A single coordinate that is not finite is enough for the edge to be dropped; the other three
    // are ordinary here.
    for (const float v : {nan, inf, -inf})
        er.addEdge(v, 0, 3, 9);
    EXPECT_EQ(er.getEdgeCount(), 0);
    const float big[] = {3e38f, -3e38f, 1e30f, -1e30f};
    for (const float a : big)
        for (const float b : big) {
            // Going from 3e38 to -3e38, the difference in x is too large for a float and becomes
            // infinite, although both ends are finite.
            er.addEdge(a, 0.5f, b, 40.25f);
            er.addEdge(a, 10, b, 10.001f); // long and nearly horizontal
        }
    const Rectangle<int> bounds = er.getPixelBounds();
    // A rectangle equals its intersection with the clip only if it lies within it; the exact
    // bounds are left open.
    EXPECT_EQ(bounds, (Rectangle<int>{0, 0, kSize, kSize}).getIntersection(bounds));
    er.accumulate(bounds);
    // The bytes are ignored: what counts is that both passes finish. Reading back also empties the
    // shared cells, which the coverage() call below depends on.
    er.readBack(true, [](int, int, int, const std::uint8_t*) {});
    // A rectangle far wider than the clip fills it exactly.
    const auto c = coverage(rect(-5e19f, 2, 5e19f, 6));
    for (int x = 0; x < kSize; ++x)
        ASSERT_EQ(at(c, x, 3), 255) << x;
    // Row 1 lies just above the rectangle, so even coordinates this large must not spill into a
    // neighbouring row.
    EXPECT_EQ(at(c, 5, 1), 0);
}

// Writes the path as a Python list of rings, such as [[(1.000000,2.000000),],]; Python accepts the
// trailing commas.
std::string polygonsText(const Path& p)
{
    std::string s = "[";
    // Uses the tolerance 0.2 that coverage() passes to addPath, so the judge measures the same
    // flattened polygon instead of the ideal curve.
    for (const auto& line : flattenPathToPolylines(p, {}, 0.2f)) {
        s += "[";
        for (const auto& q : line.points)
        {
            s += '(';
            s += std::to_string(q.x);
            s += ',';
            s += std::to_string(q.y);
            s += "),";
        }
        s += "],";
    }
    return s + "]";
}

// Copies by iterators, so the many zero bytes of blank pixels are kept and do not end the string.
std::string bytesOf(const std::vector<std::uint8_t>& c) { return std::string(c.begin(), c.end()); }

// What every coverage judge starts with: the coverage pictures arrive on standard input.
const char* kJudgePrelude = R"PY(
import sys
import numpy as np
N = 48
data = sys.stdin.buffer.read()
shapes = []
)PY";

// Simple polygons and flattened curves: every pixel within one level of its exact area.
TEST(EdgeRasteriser, CoverageEqualsExactAreas)
{
    // The judge subtracts a later ring if the shape so far contains it and joins it on otherwise.
    // New shapes therefore need rings that do not cross themselves, and an inner ring has to be a
    // hole wound the opposite way.
    struct Shape {
        const char* name;
        Path path;
    };
    std::vector<Shape> shapes;
    {
        Path p;
        p.startNewSubPath(3.2f, 4.7f);
        p.lineTo(40.1f, 6.3f);
        p.lineTo(20.5f, 18.9f);
        p.lineTo(42.6f, 41.2f);
        p.lineTo(5.9f, 37.3f);
        p.closeSubPath();
        shapes.push_back({"concave", p});
    }
    {
        Path p;
        // The first triangle is 43 long but only 0.3 high, the second 41 high but 0.1 wide. They
        // cover small fractions of many pixels, where rounding errors would add up.
        p.startNewSubPath(2.0f, 2.5f);
        p.lineTo(45.0f, 3.1f);
        p.lineTo(45.0f, 3.4f);
        p.closeSubPath();
        p.startNewSubPath(10.1f, 5);
        p.lineTo(10.4f, 46);
        p.lineTo(10.3f, 46);
        p.closeSubPath();
        shapes.push_back({"slivers", p});
    }
    {
        Path p = rect(4.5f, 4.25f, 43.75f, 44.1f);
        p.startNewSubPath(12.3f, 12.6f); // wound the other way
        p.lineTo(12.3f, 30.2f);
        p.lineTo(33.7f, 30.2f);
        p.lineTo(33.7f, 12.6f);
        p.closeSubPath();
        // The opposite windings cancel to 0 inside the inner ring, so the non-zero rule leaves a
        // hole there, as the judge's subtraction does.
        shapes.push_back({"hole wound opposite", p});
    }
    {
        Path p;
        p.startNewSubPath(-10.5f, 20.2f);
        p.lineTo(30.3f, -8.6f);
        p.lineTo(60.7f, 30.1f);
        p.lineTo(20.2f, 70.9f);
        p.closeSubPath();
        shapes.push_back({"edges past the clip", p});
    }
    {
        Path p;
        p.addEllipse(5.3f, 7.1f, 36.4f, 29.9f);
        shapes.push_back({"ellipse", p});
    }
    {
        Path p;
        p.startNewSubPath(4, 40);
        // The control point lies far above the square, but the curve itself only climbs to y = 10:
        // a quarter of 40, half of -20 and a quarter of 40.
        p.quadraticTo(24, -20, 44, 40);
        p.cubicTo(30, 20, 18, 60, 4, 40);
        shapes.push_back({"quadratic and cubic", p});
    }
    std::string script = std::string(kJudgePrelude) + "from shapely.geometry import Polygon, box\n";
    // The pictures are joined with no header or separator. The judge finds picture i at byte i *
    // 2304, so they must be added in the same order as the entries of the script.
    std::string input;
    for (const auto& s : shapes) {
        // The name goes between single quotes in the Python source, so it must contain neither a
        // quote nor a backslash.
        script += "shapes.append(('" + std::string(s.name) + "', " + polygonsText(s.path) + "))\n";
        input += bytesOf(coverage(s.path));
    }
    // The wanted byte is the exact area inside the pixel times 255, rounded to nearest; a
    // difference of one level is let through for float rounding. The script names each failing
    // shape with its worst difference.
    script += R"PY(
fails = []
for i, (name, rings) in enumerate(shapes):
    ours = np.frombuffer(data[i*N*N:(i+1)*N*N], dtype=np.uint8).reshape(N, N).astype(int)
    # Non-zero fill of simple rings: the outer ring less the ones inside it.
    polys = [Polygon(r) for r in rings]
    shape = polys[0]
    for p in polys[1:]:
        shape = shape.difference(p) if shape.contains(p) else shape.union(p)
    worst = 0
    for y in range(N):
        for x in range(N):
            want = int(shape.intersection(box(x, y, x + 1, y + 1)).area * 255 + 0.5)
            worst = max(worst, abs(want - ours[y, x]))
    if worst > 1: fails.append('%s: %d' % (name, worst))
print('ok' if not fails else ', '.join(fails))
)PY";
    // If the script breaks off, its output is not "ok" either, and the message then carries
    // Python's error text.
    const auto r = lirvo::testing::runPython(script, input);
    EXPECT_EQ(r.out, "ok\n") << r.err;
}

// Self-intersecting stars and overlapping sub-paths under both rules, against cairo; pixels where two
// edges cross are left out, because the area sum counts them differently by design.
TEST(EdgeRasteriser, OverlapsAgreeWithCairoAwayFromCrossings)
{
    struct Shape {
        const char* name;
        std::vector<std::vector<Point<float>>> rings;
        bool nonZero;
    };
    std::vector<Shape> shapes;
    for (const bool nonZero : {true, false}) {
        std::vector<Point<float>> star;
        for (int i = 0; i < 7; ++i) {
            const float a = float(i) * 6 * std::numbers::pi_v<float> / 7 + 0.1f;
            star.push_back({24.3f + 21 * std::sin(a), 24.1f - 21 * std::cos(a)});
        }
        shapes.push_back({"star", {star}, nonZero});
        // The squares share the area from (15.5, 15.1) to (30.2, 30.7), where the winding is 2:
        // solid under non-zero, a hole under even-odd.
        shapes.push_back({"overlapping squares", {{{3.3f, 3.6f}, {30.2f, 3.6f}, {30.2f, 30.7f}, {3.3f, 30.7f}},
                                                   {{15.5f, 15.1f}, {44.6f, 15.1f}, {44.6f, 44.2f}, {15.5f, 44.2f}}},
                          nonZero});
    }
    std::string script = std::string(kJudgePrelude) + "import cairo\nfrom shapely.geometry import LineString\n";
    std::string input;
    for (const auto& s : shapes) {
        Path p;
        for (const auto& ring : s.rings) {
            for (std::size_t i = 0; i < ring.size(); ++i)
                i == 0 ? p.startNewSubPath(ring[i]) : p.lineTo(ring[i]);
            p.closeSubPath();
        }
        // Must come before coverage(), which asks the path itself for its rule.
        p.setUsingNonZeroWinding(s.nonZero);
        input += bytesOf(coverage(p));
        script += "shapes.append(('" + std::string(s.name) + "', " + polygonsText(p) + ", " + (s.nonZero ? "True" : "False") + "))\n";
    }
    // A pixel fails only if it is over 10 levels from cairo and also over 4 from the count of 64 x
    // 64 sample points. On top of that, the mean difference from cairo over partly covered pixels
    // may not exceed 2. Neighbouring edges of a ring meet in a point too, so the pixels at corners
    // are left out along with the real crossings.
    script += R"PY(
fails = []
for i, (name, rings, nonzero) in enumerate(shapes):
    ours = np.frombuffer(data[i*N*N:(i+1)*N*N], dtype=np.uint8).reshape(N, N).astype(int)
    s = cairo.ImageSurface(cairo.FORMAT_A8, N, N)
    ctx = cairo.Context(s)
    ctx.set_antialias(cairo.ANTIALIAS_GOOD)
    ctx.set_fill_rule(cairo.FILL_RULE_WINDING if nonzero else cairo.FILL_RULE_EVEN_ODD)
    for r in rings:
        ctx.move_to(*r[0])
        for q in r[1:]: ctx.line_to(*q)
        ctx.close_path()
    ctx.fill()
    s.flush()
    theirs = np.ndarray((N, s.get_stride()), dtype=np.uint8, buffer=s.get_data())[:, :N].astype(int)
    edges = [LineString([r[j], r[(j + 1) % len(r)]]) for r in rings for j in range(len(r))]
    crossed = np.zeros((N, N), dtype=bool)
    for a in range(len(edges)):
        for b in range(a + 1, len(edges)):
            x = edges[a].intersection(edges[b])
            for g in getattr(x, 'geoms', [x]):
                if g.is_empty or g.geom_type != 'Point': continue
                crossed[max(0, min(N - 1, int(g.y))), max(0, min(N - 1, int(g.x)))] = True
    # Cairo samples 15 sub-rows per pixel, so near-horizontal edges can be off by more than 10 levels
    # there; a winding count at 64 x 64 points per pixel is the exact reference for those.
    S = 64
    grid = (np.arange(N * S) + 0.5) / S
    px, py = np.meshgrid(grid, grid)
    wind = np.zeros(px.shape, dtype=np.int32)
    for r in rings:
        for j in range(len(r)):
            (x0, y0), (x1, y1) = r[j], r[(j + 1) % len(r)]
            if y0 == y1: continue
            lo, hi, sgn = (y0, y1, 1) if y0 < y1 else (y1, y0, -1)
            rows = (py >= lo) & (py < hi)
            xi = x0 + (py - y0) * (x1 - x0) / (y1 - y0)
            wind += np.where(rows & (xi > px), sgn, 0).astype(np.int32)
    inside = (wind != 0) if nonzero else (wind % 2 != 0)
    exact = (inside.reshape(N, S, N, S).mean(axis=(1, 3)) * 255 + 0.5).astype(int)
    diff = np.abs(ours - theirs)
    partly = (theirs > 0) & (theirs < 255) & ~crossed
    far = (diff > 10) & ~crossed & (np.abs(ours - exact) > 4)
    mean = diff[partly].mean() if partly.any() else 0
    if far.any() or mean > 2:
        yy, xx = np.argwhere(far)[0] if far.any() else (0, 0)
        fails.append('%s %s: at %d,%d ours %d, cairo %d, exact %d; mean %.2f' % (name, 'non-zero' if nonzero else 'even-odd',
                     xx, yy, ours[yy, xx], theirs[yy, xx], exact[yy, xx], mean))
print('ok' if not fails else ', '.join(fails))
)PY";
    const auto r = lirvo::testing::runPython(script, input);
    EXPECT_EQ(r.out, "ok\n") << r.err;
}

// A mask whose bytes are given row by row, at device x 100.
std::shared_ptr<ClipMask> maskOf(const std::vector<std::vector<std::uint8_t>>& rows)
{
    auto m = std::make_shared<ClipMask>();
    // Takes the width from the first row, so there must be at least one row and all must be
    // equally long.
    m->reset({100, 0, int(rows[0].size()), int(rows.size())});
    for (std::size_t y = 0; y < rows.size(); ++y)
        std::memcpy(m->row(int(y)), rows[y].data(), rows[y].size());
    // Has to follow the copying, because the row info describes the bytes as they stand when it is
    // worked out.
    m->updateRowInfo(0, int(rows.size()));
    return m;
}

TEST(ClipRegion, RowInfo)
{
    struct Case {
        std::vector<std::uint8_t> bytes;
        ClipMask::RowInfo want;
    };
    // Positions are device x, with ends one past the last pixel. In the first row coverage runs
    // from 101 up to 107, and the opaque run of three at 104 beats the run of two at 101. A blank
    // row has its covered range empty at the right edge, 108, and its opaque range empty at the
    // left edge, 100.
    const std::vector<Case> cases = {
        {{0, 255, 255, 40, 255, 255, 255, 0}, {101, 107, 104, 107}},
        {{255, 255, 0, 255, 255, 0, 0, 0}, {100, 105, 100, 102}}, // equal runs: the first wins
        {{0, 0, 0, 0, 0, 0, 0, 0}, {108, 108, 100, 100}},
        {{0, 0, 9, 0, 0, 0, 0, 0}, {102, 103, 100, 100}},
    };
    for (const auto& c : cases) {
        const auto m = maskOf({c.bytes});
        const auto& info = m->info(0);
        EXPECT_EQ(info.firstCovered, c.want.firstCovered);
        EXPECT_EQ(info.endCovered, c.want.endCovered);
        EXPECT_EQ(info.opaqueStart, c.want.opaqueStart);
        EXPECT_EQ(info.opaqueEnd, c.want.opaqueEnd);
    }
}

TEST(ClipRegion, MaskRegions)
{
    const std::vector<std::uint8_t> row(8, 200);
    // Builds a region with a mask of its own on each call, covering x 100 to 107 and rows 0 to 2,
    // so the blocks below cannot disturb each other.
    const auto maskRegion = [&] {
        ClipRegion r;
        r.setToRectangle({0, 0, 200, 10});
        r.clipToMask(maskOf({row, row, row}), false);
        return r;
    };
    {
        ClipRegion r = maskRegion();
        const ClipMask* m = r.getMask();
        // Misses the mask both sideways and downwards. The region becomes empty by losing its
        // bounds, while it goes on holding the same mask with its bytes intact.
        r.clipToRectangle({0, 5, 50, 50});
        EXPECT_TRUE(r.isEmpty());
        EXPECT_EQ(r.getMaskBounds(), (Rectangle<int>{}));
        EXPECT_EQ(r.getMask(), m);
        EXPECT_EQ(m->row(1)[3], 200) << "the mask is not touched";
    }
    {
        ClipRegion r = maskRegion();
        r.clipToRectangleList(RectangleList{});
        EXPECT_TRUE(r.isEmpty());
    }
    {
        ClipRegion r = maskRegion();
        const ClipMask* m = r.getMask();
        r.excludeRectangle({0, 0, 50, 50});
        EXPECT_EQ(r.getMask(), m) << "an exclusion that misses changes nothing";
        // Besides sharing the mask, this copy keeps the old one alive, so the new mask cannot turn
        // up at the same address and the pointer comparison below means something.
        ClipRegion saved = r;
        r.excludeRectangle({102, 1, 2, 1});
        EXPECT_NE(r.getMask(), m);
        // Row and column count from the mask's corner at (100, 0), so column 2 is x = 102, the
        // first excluded pixel.
        EXPECT_EQ(r.getMask()->row(1)[2], 0);
        EXPECT_EQ(saved.getMask()->row(1)[2], 200) << "a copy sharing the old mask still sees it";
    }
    {
        // Two disjoint rectangles: the new mask keeps its coverage only inside them.
        RectangleList two(std::vector<Rectangle<int>>{{100, 0, 2, 3}, {105, 1, 2, 1}});
        ClipRegion t;
        t.setToRectangle({0, 0, 1000, 1000});
        t.clipToRectangleList(two);
        t.clipToMask(maskOf({row, row, row}), false);
        const ClipMask* m = t.getMask();
        EXPECT_EQ(m->row(0)[1], 200);
        // Column 3 is x = 103, in the gap between the rectangles. It lies inside their common
        // bounds and so has a byte in the mask, which must be zero.
        EXPECT_EQ(m->row(0)[3], 0);
        EXPECT_EQ(m->row(1)[5], 200);
        // The second rectangle covers row 1 only, so the same column that kept 200 there is
        // cleared here.
        EXPECT_EQ(m->row(2)[5], 0);
        EXPECT_EQ(t.getMaskBounds(), (Rectangle<int>{100, 0, 7, 3}));
    }
}

TEST(ClipRegion, WalkCutsSpansByTheMaskRows)
{
    const std::vector<std::uint8_t> three = {0, 128, 255, 255, 255, 128, 0, 0, 0, 0};
    const std::vector<std::uint8_t> four = {0, 128, 255, 255, 255, 255, 128, 0, 0, 0};
    ClipRegion r;
    r.setToRectangle({0, 0, 300, 10});
    r.clipToMask(maskOf({three, four}), false);
    std::uint8_t product[16];
    // Pairs a row with the number of pieces expected. The three opaque pixels of row 0 stay in one
    // piece with their soft neighbours, while the four of row 1 are long enough for a piece of
    // their own between two partial ones.
    for (const auto& [y, pieces] : {std::pair{0, 1}, std::pair{1, 3}}) {
        int count = 0;
        // The null coverage means a span covered whole, and it reaches past the mask on both
        // sides, so the mask alone decides where it is cut.
        walkSpanThroughClip(r, y, 90, 120, nullptr, product, [&](int, int, int, const std::uint8_t*) { ++count; });
        EXPECT_EQ(count, pieces) << "row " << y;
    }
    // Span coverage is multiplied by the mask in partial pieces.
    const std::uint8_t cov[10] = {255, 255, 128, 128, 128, 128, 128, 128, 128, 128};
    // Collects single pixels, so the result does not depend on how the span was cut into pieces.
    std::vector<std::pair<int, int>> got;
    walkSpanThroughClip(r, 1, 100, 110, cov, product, [&](int, int x, int n, const std::uint8_t* c) {
        for (int i = 0; i < n; ++i)
            got.emplace_back(x + i, c ? c[i] : 255);
    });
    // Pixel 100 is missing because the mask is 0 there, and so are those from 107 on. At 101 full
    // coverage meets a mask of 128 and gives 128; from 102 to 105 the mask is opaque and the
    // coverage of 128 passes unchanged; at 106 both are 128, and 128 * 128 / 255 rounds to 64.
    const std::vector<std::pair<int, int>> want = {{101, 128}, {102, 128}, {103, 128}, {104, 128}, {105, 128}, {106, 64}};
    EXPECT_EQ(got, want);
}

} // namespace
} // namespace pelorin
