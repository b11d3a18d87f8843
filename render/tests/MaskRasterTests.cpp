/*
 * Checks the mask rasteriser against independent answers: scipy's distance transform, cairo's
 * fill, formulas redone in numpy, brute-force minima and hand-worked pixels. The Python-backed
 * tests pack raw bytes into one string, run a single script over the batch and compare what comes
 * back, so records must be written in the order the script reads them. Bezier tests build outlines
 * with randomPath() and bezier() and send them with appendCase(). Rasters are cached across tests,
 * so those that count cache entries or bytes clear the cache first.
 */
#include "render/MaskRaster.h"
#include "testsupport/PythonJudge.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

namespace lirvo {
namespace {

using testing::appendRaw;
using testing::numbersIn;
using testing::rawBytes;
using testing::runPython;

// Copies the coverage out of the cached buffer, so a test owns its grid whatever is evicted later.
std::vector<float> raster(const MaskState& s, int w, int h, double scale = 1.0)
{
    return *rasteriseMask(s, w, h, scale);
}

// Rows are stored one after another: with w = 400, pixel (250, 150) is element 150 * 400 + 250 =
// 60250. The range is not checked, so x and y must lie inside the grid.
float at(const std::vector<float>& grid, int w, int x, int y) { return grid[std::size_t(y) * std::size_t(w) + std::size_t(x)]; }

// Squared distances between pixels are whole numbers, so scipy's root is squared and rounded back
// to one and the two sides are compared exactly. The largest possible here, 1919² + 1079² =
// 4846802, is below 2^24 and therefore exact in a float.
TEST(MaskDistance, EqualsScipysExactTransformSquared)
{
    // The grids of one pixel, one column and one row leave an axis with no neighbour to measure
    // to.
    const struct {
        int w, h;
    } sizes[] = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {17, 5}, {64, 48}, {333, 200}, {1920, 1080}};
    // The sparsest fraction gives about 21 seeds on 1920 by 1080 and practically none on the small
    // grids, which then rely on the forced seed below.
    const double fractions[] = {0.00001, 0.001, 0.01, 0.3};
    std::mt19937 random(5);
    std::string input;
    std::vector<std::vector<float>> ours;
    for (const auto& size : sizes) {
        const std::size_t n = std::size_t(size.w) * std::size_t(size.h);
        std::vector<std::vector<std::uint8_t>> patterns;
        std::vector<std::uint8_t> one(n, 0);
        one[random() % n] = 1;
        patterns.push_back(one);
        std::vector<std::uint8_t> line(n, 0); // a slanted line
        // Puts one seed in each column, at row x * h / w: on the 64 by 48 grid the last column,
        // 63, gets 63 * 48 / 64 = 47, the last row.
        for (int x = 0; x < size.w; ++x)
            line[std::size_t((x * size.h / std::max(size.w, 1)) % size.h) * std::size_t(size.w) + std::size_t(x)] = 1;
        patterns.push_back(line);
        for (const double fraction : fractions) {
            std::vector<std::uint8_t> seeds(n, 0);
            std::bernoulli_distribution seed(fraction);
            for (auto& s : seeds)
                s = seed(random) ? 1 : 0;
            // With no seed our grid would stay at kDistanceInfinity, while scipy would have no
            // zero pixel to measure to, and the two would not be comparable.
            seeds[random() % n] = 1; // never without a seed
            patterns.push_back(seeds);
        }
        for (const auto& p : patterns) {
            std::vector<float> grid(n);
            for (std::size_t i = 0; i < n; ++i)
                grid[i] = p[i] ? 0.0f : kDistanceInfinity;
            // Works in place: the grid goes in with 0 at seeds and kDistanceInfinity elsewhere and
            // comes out holding squared distances.
            squaredDistanceTransform(grid.data(), size.w, size.h);
            ours.push_back(std::move(grid));
            appendRaw(input, std::int32_t(size.w));
            appendRaw(input, std::int32_t(size.h));
            // Python gets the seed bytes, not the float grid, behind two int32 sizes. That is the
            // 8 + w * h bytes per record by which the script advances.
            input.append(reinterpret_cast<const char*>(p.data()), n);
        }
    }
    const auto judge = runPython(R"(
import sys, numpy as np
from scipy import ndimage
data = sys.stdin.buffer.read(); pos = 0; out = []
while pos < len(data):
    w, h = np.frombuffer(data, np.int32, 2, pos); pos += 8
    seeds = np.frombuffer(data, np.uint8, w * h, pos).reshape(h, w); pos += w * h
    out.append(np.round(ndimage.distance_transform_edt(seeds == 0) ** 2).ravel())
sys.stdout.buffer.write(np.concatenate(out).astype(np.float64).tobytes())
)", input);
    ASSERT_EQ(judge.exitCode, 0) << judge.err;
    const std::vector<double> expected = testing::doublesFrom(judge.out);
    std::size_t k = 0, mismatches = 0;
    // Mismatches are counted because the largest size alone yields 6 * 2073600 values, too many
    // for one expectation each. If Python returned too few values, k stops at the end and the rest
    // count as mismatches; if it returned too many, k stays short of expected.size(), which the
    // next check catches.
    for (const auto& grid : ours)
        for (const float v : grid)
            mismatches += k < expected.size() && double(v) == expected[k++] ? 0 : 1;
    EXPECT_EQ(k, expected.size());
    EXPECT_EQ(mismatches, 0u);
}

// Any sampled function, not only seeds: the lower envelope of its parabolas, against the plain minimum.
TEST(MaskDistance, SampledFunctionsGetTheirLowerEnvelope)
{
    std::mt19937 random(21);
    // Whole values keep float sums exact, at most 400 + 63² = 4369 in the 1D part, so the results
    // can be compared with EXPECT_EQ.
    std::uniform_int_distribution<int> value(0, 400);
    for (const int n : {1, 2, 7, 64}) {
        const auto size = static_cast<std::size_t>(n);
        std::vector<float> f(size), out(size);
        for (auto& x : f)
            x = random() % 5 == 0 ? kDistanceInfinity : float(value(random));
        // The caller supplies the scratch space: n ints and n + 1 floats for n samples.
        std::vector<int> v(size);
        std::vector<float> z(size + 1);
        squaredDistanceTransform1D(f.data(), out.data(), n, v, z);
        for (int q = 0; q < n; ++q) {
            // Starting from kDistanceInfinity also gives the right answer when no sample is
            // finite, which can easily happen at n = 1.
            float best = kDistanceInfinity;
            for (int p = 0; p < n; ++p)
                best = std::min(best, float((q - p) * (q - p)) + f[std::size_t(p)]);
            EXPECT_EQ(out[std::size_t(q)], best) << n << " at " << q;
        }
    }
    constexpr int w = 23, h = 17;
    std::vector<float> grid(w * h);
    for (auto& x : grid)
        x = random() % 3 == 0 ? float(value(random)) : kDistanceInfinity;
    // The transform overwrites its grid, so the brute-force minimum needs this copy of the input.
    const std::vector<float> before = grid;
    squaredDistanceTransform(grid.data(), w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float best = kDistanceInfinity;
            // Tries each of the 391 samples for each of the 391 pixels, about 153,000 candidates,
            // which is why this grid is small.
            for (int py = 0; py < h; ++py)
                for (int px = 0; px < w; ++px)
                    best = std::min(best, float((x - px) * (x - px) + (y - py) * (y - py)) + before[std::size_t(py * w + px)]);
            EXPECT_EQ(at(grid, w, x, y), best) << x << "," << y;
        }
}

// A closed cubic path of `points` points around the origin, `across` pixels wide or so. Ordered angles give
// simple outlines; shuffled ones cross themselves.
MaskPath randomPath(std::mt19937& random, int points, double across, bool crossing)
{
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<double> angles;
    for (int i = 0; i < points; ++i)
        angles.push_back(unit(random) * 2 * M_PI);
    // Sorted angles go round the origin once. Left in random order, the outline jumps back and
    // forth across itself.
    if (!crossing)
        std::sort(angles.begin(), angles.end());
    MaskPath path;
    for (const double a : angles) {
        // An ordered outline keeps its radius within 75 to 100 percent of across / 2, a crossing
        // one within 30 to 100 percent. For across = 500 that is 187.5 to 250 px against 75 to 250
        // px.
        const double r = across / 2 * (crossing ? 0.3 + 0.7 * unit(random) : 0.75 + 0.25 * unit(random));
        const double x = r * std::cos(a), y = r * std::sin(a);
        // The tangent runs along the circle, short enough that an ordered outline stays simple.
        const double t = (crossing ? 0.3 : 0.12) * across * (0.3 + unit(random));
        // (-sin a, cos a) points towards growing angles, the direction in which an ordered outline
        // is walked.
        const double tx = -std::sin(a) * t, ty = std::cos(a) * t;
        // Handles are offsets from their point, not positions. The incoming one is the outgoing
        // one negated, so the curve passes through the point without a corner.
        path.points.push_back({float(x), float(y), float(-tx), float(-ty), float(tx), float(ty)});
    }
    return path;
}

// Feather defaults to 0 here, unlike the 40 of a fresh MaskState, so bezier(path) gives the hard
// fill.
MaskState bezier(const MaskPath& path, double feather = 0, double expansion = 0)
{
    MaskState s;
    s.shape = MaskShape::Bezier;
    s.path = path;
    s.feather = feather;
    s.expansion = expansion;
    return s;
}

// The python side of a bezier: its outline as cairo would be told it, in raster pixels.
constexpr const char* kCairoPath = R"(
import sys, numpy as np, cairo
from scipy import ndimage
def cairo_fill(pts, w, h):
    surface = cairo.ImageSurface(cairo.FORMAT_A8, w, h)
    ctx = cairo.Context(surface)
    ctx.set_fill_rule(cairo.FILL_RULE_WINDING)
    ctx.translate(w / 2, h / 2)
    ctx.move_to(pts[0][0], pts[0][1])
    for a, b in zip(pts, list(pts[1:]) + [pts[0]]):
        ctx.curve_to(a[0] + a[4], a[1] + a[5], b[0] + b[2], b[1] + b[3], b[0], b[1])
    ctx.close_path()
    ctx.fill()
    surface.flush()
    stride = surface.get_stride()
    return np.frombuffer(surface.get_data(), np.uint8).reshape(h, stride)[:, :w] / 255.0
def green_area(pts):
    t = np.linspace(0, 1, 400, endpoint=False)[:, None]
    xy = []
    for a, b in zip(pts, list(pts[1:]) + [pts[0]]):
        p0 = np.array(a[:2]); p1 = p0 + a[4:6]; p3 = np.array(b[:2]); p2 = p3 + b[2:4]
        xy.append((1-t)**3 * p0 + 3*(1-t)**2*t * p1 + 3*(1-t)*t**2 * p2 + t**3 * p3)
    xy = np.concatenate(xy)
    x, y = xy[:, 0], xy[:, 1]
    return abs(np.sum(x * np.roll(y, -1) - np.roll(x, -1) * y)) / 2
def read_cases(data):
    pos = 0
    while pos < len(data):
        n, w, h = np.frombuffer(data, np.int32, 3, pos); pos += 12
        pts = np.frombuffer(data, np.float32, 6 * n, pos).astype(np.float64).reshape(n, 6); pos += 24 * n
        ours = np.frombuffer(data, np.float32, w * h, pos).astype(np.float64).reshape(h, w); pos += 4 * w * h
        yield pts, w, h, ours
)";

// Writes one record as read_cases() in kCairoPath expects it: three int32 (12 bytes), six float32
// per point (24 bytes), then w * h float32. The coverage must hold exactly w * h values, or the
// records after it are read from the wrong offset.
void appendCase(std::string& input, const MaskPath& path, int w, int h, const std::vector<float>& coverage)
{
    appendRaw(input, std::int32_t(path.points.size()));
    appendRaw(input, std::int32_t(w));
    appendRaw(input, std::int32_t(h));
    // The order matters: cairo_fill() takes indices 2 and 3 as the incoming handle and 4 and 5 as
    // the outgoing one.
    for (const MaskPoint& p : path.points)
        for (const float v : {p.x, p.y, p.inX, p.inY, p.outX, p.outY})
            appendRaw(input, v);
    input += rawBytes(coverage);
}

TEST(MaskBezier, HardEdgeMatchesCairosWindingFill)
{
    constexpr int kSide = 1000;
    std::mt19937 random(112);
    // A simple outline has to fit in the raster, or its area could not be compared with the summed
    // coverage. At 900 across, a handle is at most 0.12 * 900 * 1.3 = 140.4 px long, so control
    // points reach sqrt(450² + 140.4²), about 471 px from the centre, and the side allows 500.
    std::uniform_real_distribution<double> across(200, 900);
    std::string input;
    for (int i = 0; i < 20; ++i) {
        // Paths 2, 5, 8 and so on cross themselves. The checks below repeat this i % 3 test on the
        // line index, so the script must print one line per path in the same order.
        const bool crossing = i % 3 == 2;
        const MaskPath path = randomPath(random, 4 + int(random() % 9), across(random), crossing);
        appendCase(input, path, kSide, kSide, raster(bezier(path), kSide, kSide));
    }
    // The mean covers only pixels within 2 px of a partly covered one, in either raster. Taken
    // over the whole image, the large flat areas where both agree would dilute it to almost
    // nothing. The maximum does cover the whole image.
    const auto judge = runPython(std::string(kCairoPath) + R"(
for pts, w, h, ours in read_cases(sys.stdin.buffer.read()):
    ref = cairo_fill(pts, w, h)
    edge = ((ref > 0) & (ref < 1)) | ((ours > 0) & (ours < 1))
    near = ndimage.distance_transform_edt(~edge) <= 2
    d = np.abs(ours - ref)
    print(d[near].mean(), d.max(), ours.sum(), green_area(pts))
)", input);
    ASSERT_EQ(judge.exitCode, 0) << judge.err;
    const std::vector<std::string> lines = testing::splitLines(judge.out);
    ASSERT_EQ(lines.size(), 20u);
    double worstMean = 0, worstMax = 0, worstArea = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::vector<double> v = numbersIn(lines[i]);
        ASSERT_EQ(v.size(), 4u);
        worstMean = std::max(worstMean, v[0]);
        worstMax = std::max(worstMax, v[1]);
        // Areas are compared for simple paths only: green_area() counts a region by its winding
        // number, so overlapping loops count twice or cancel, whereas the winding fill covers them
        // once.
        if (i % 3 != 2)
            worstArea = std::max(worstArea, std::abs(v[2] - v[3]) / v[3]);
        // Equality is out of reach because cairo's A8 surface stores coverage in steps of 1/255,
        // about 0.004, so the limits bound the mean and the worst pixel instead.
        EXPECT_LE(v[0], 0.03) << "path " << i;
        EXPECT_LE(v[1], 0.3) << "path " << i;
        if (i % 3 != 2) {
            EXPECT_NEAR(v[2], v[3], v[3] * 0.005) << "simple path " << i;
        }
    }
    std::printf("against cairo: worst mean %.4f near the outline, worst pixel %.3f, area off by %.4f%%\n", worstMean,
                worstMax, 100 * worstArea);
}

// The reference distance field comes from this rasteriser's own hard fill, not from cairo's, so a
// failure here points at the softening or moving of the edge rather than at the fill.
TEST(MaskBezier, SoftAndMovedEdgesFollowTheDistanceFieldOfTheHardFill)
{
    constexpr int kW = 900, kH = 800;
    std::mt19937 random(113);
    // Feather 0 with an expansion exercises the 0.5 px floor on the edge band, and 0.25 an
    // expansion smaller than a pixel.
    const struct {
        double feather, expansion;
    } edges[] = {{2, 0}, {10, 0}, {40, 0}, {80, 0}, {0, 20}, {0, -20}, {25, 20}, {25, -20}, {2, 0.25}};
    std::string input, steps;
    for (const auto& edge : edges) {
        const MaskPath path = randomPath(random, 6 + int(random() % 6), 500, edge.expansion < 0);
        appendCase(input, path, kW, kH, raster(bezier(path), kW, kH));
        // A second raster follows each record, so the script cannot use read_cases() and walks the
        // data itself, skipping the points by 12 + 24 * n bytes.
        input += rawBytes(raster(bezier(path, edge.feather, edge.expansion), kW, kH));
        steps += std::to_string(edge.feather) + " " + std::to_string(edge.expansion) + "\n";
    }
    // A pixel next to the outline is 1 from the nearest pixel on the other side, so the half taken
    // off puts the edge midway: d is -0.5 just inside and 0.5 just outside. With feather 10 and no
    // expansion, d = -0.5 gives t = 0.55 and a coverage of 0.55² * 1.9, about 0.575.
    const auto judge = runPython(std::string(kCairoPath) + R"(
edges = [list(map(float, l.split())) for l in ''')" + steps + R"('''.strip().split('\n')]
data = sys.stdin.buffer.read()
pos = 0; i = 0
while pos < len(data):
    n, w, h = np.frombuffer(data, np.int32, 3, pos); pos += 12 + 24 * n
    hard = np.frombuffer(data, np.float32, w * h, pos).astype(np.float64).reshape(h, w); pos += 4 * w * h
    soft = np.frombuffer(data, np.float32, w * h, pos).astype(np.float64).reshape(h, w); pos += 4 * w * h
    feather, expansion = edges[i]; i += 1
    f = max(feather, 0.5); e = expansion
    inside = hard >= 0.5
    d = np.where(inside, 0.5 - ndimage.distance_transform_edt(inside), ndimage.distance_transform_edt(~inside) - 0.5)
    t = np.clip(0.5 - (d - e) / f, 0, 1)
    print(np.abs(soft - t * t * (3 - 2 * t)).max())
)", input);
    ASSERT_EQ(judge.exitCode, 0) << judge.err;
    const std::vector<double> errors = numbersIn(judge.out);
    ASSERT_EQ(errors.size(), std::size(edges));
    for (std::size_t i = 0; i < errors.size(); ++i)
        EXPECT_LE(errors[i], 1e-4) << "feather " << edges[i].feather << " expansion " << edges[i].expansion;
}

TEST(MaskShapes, EllipseAndRectangleFollowTheirFormulas)
{
    constexpr int kW = 320, kH = 240;
    // Includes a rotation beyond a full turn (390), negative rotations and an expansion of -500
    // that would turn the rectangle inside out without the half-pixel floor on its half sizes.
    const struct {
        MaskShape shape;
        double cx, cy, w, h, feather, expansion, rotation, scale, pixelScale;
    } cases[] = {
        {MaskShape::Ellipse, 0, 0, 200, 120, 20, 0, 0, 100, 1},
        {MaskShape::Ellipse, 15, -10, 200, 120, 5, 10, 33, 80, 1},
        {MaskShape::Ellipse, -30, 20, 400, 300, 40, -15, -120, 50, 0.5},
        {MaskShape::Ellipse, 0, 0, 60, 300, 0, 0, 390, 150, 1.25},
        {MaskShape::Rectangle, 0, 0, 200, 120, 20, 0, 0, 100, 1},
        {MaskShape::Rectangle, 10, 5, 150, 90, 0, 8, 45, 100, 1},
        {MaskShape::Rectangle, -20, 0, 300, 200, 12, -30, 200, 70, 0.75},
        {MaskShape::Rectangle, 0, 0, 80, 80, 3, -500, 10, 100, 2},
    };
    std::string input, params;
    for (const auto& c : cases) {
        MaskState s;
        s.shape = c.shape;
        s.centreX = c.cx;
        s.centreY = c.cy;
        s.width = c.w;
        s.height = c.h;
        s.feather = c.feather;
        s.expansion = c.expansion;
        s.rotation = c.rotation;
        s.scale = c.scale;
        // The pixel scale multiplies positions, sizes, feather and expansion, but the shape's own
        // scale multiplies only the size. In the third case the half width is 400 * 0.5 * 0.5 / 2
        // - 15 * 0.5 = 42.5 px.
        input += rawBytes(raster(s, kW, kH, c.pixelScale));
        // The script picks the ellipse formula when the first number is 0 and the rectangle
        // otherwise, so it depends on the numeric value of MaskShape::Ellipse.
        params += fmt::format("{} {} {} {} {} {} {} {} {} {}\n", int(c.shape), c.cx, c.cy, c.w, c.h, c.feather,
                              c.expansion, c.rotation, c.scale, c.pixelScale);
    }
    // Pixels are sampled at their centres and turned into the shape's own axes. The rectangle
    // takes the larger of its two axis distances, so its corners stay square at any feather.
    const auto judge = runPython(R"(
import sys, numpy as np
W, H = )" + std::to_string(kW) + ", " + std::to_string(kH) + R"(
data = np.frombuffer(sys.stdin.buffer.read(), np.float32).astype(np.float64).reshape(-1, H, W)
j, i = np.mgrid[0:H, 0:W].astype(np.float64)
for k, line in enumerate(''')" + params + R"('''.strip().split('\n')):
    shape, cx, cy, w, h, feather, e, rot, scale, ps = map(float, line.split())
    f = max(feather * ps, 0.5); e = e * ps; kk = max(scale / 100, 0)
    hx = max(w * ps * kk / 2 + e, 0.5); hy = max(h * ps * kk / 2 + e, 0.5)
    a = rot * np.pi / 180
    dx = i + 0.5 - (cx * ps + W / 2); dy = j + 0.5 - (cy * ps + H / 2)
    u = dx * np.cos(a) + dy * np.sin(a); v = dy * np.cos(a) - dx * np.sin(a)
    if shape == 0: d = (np.sqrt((u / hx) ** 2 + (v / hy) ** 2) - 1) * min(hx, hy)
    else: d = np.maximum(np.abs(u) - hx, np.abs(v) - hy)
    t = np.clip(0.5 - d / f, 0, 1)
    print(np.abs(data[k] - t * t * (3 - 2 * t)).max())
)", input);
    ASSERT_EQ(judge.exitCode, 0) << judge.err;
    const std::vector<double> errors = numbersIn(judge.out);
    ASSERT_EQ(errors.size(), std::size(cases));
    for (std::size_t i = 0; i < errors.size(); ++i)
        EXPECT_LE(errors[i], 1e-3) << "case " << i;
}

TEST(MaskShapes, EdgeBandsFloorsAndDots)
{
    // The outline through pixel centres: moved half a pixel so that it lies on them.
    MaskState e;
    e.centreX = 0.5;
    e.centreY = 0.5;
    // The default ellipse is 600 by 400 with feather 40, so the band reaches 20 px to each side of
    // the outline on the short axis. Pixel 960 has its centre at 960.5, exactly the moved centre
    // of the shape.
    const std::vector<float> c = raster(e, 1920, 1080);
    EXPECT_EQ(at(c, 1920, 960 + 300, 540), 0.5f);           // on the long axis
    EXPECT_EQ(at(c, 1920, 960, 540 + 200), 0.5f);           // on the short axis
    EXPECT_EQ(at(c, 1920, 960, 540 + 180), 1.0f);           // 20 px inside
    EXPECT_GT(at(c, 1920, 960, 540 + 181), 0.99f);
    EXPECT_EQ(at(c, 1920, 960, 540 + 220), 0.0f);           // 20 px outside
    EXPECT_GT(at(c, 1920, 960, 540 + 219), 0.0f);
    // The ellipse's distance is scaled by the shorter half axis: 270 px out it is (270 / 300 - 1)
    // * 200 = -20, the inner end of the band. The band is thus 30 px wide on this side instead of
    // 20.
    EXPECT_EQ(at(c, 1920, 960 + 270, 540), 1.0f);           // 1.5 times the band on the long axis
    EXPECT_LT(at(c, 1920, 960 + 272, 540), 1.0f);
    EXPECT_EQ(at(c, 1920, 960 + 330, 540), 0.0f);

    MaskState r;
    r.shape = MaskShape::Rectangle;
    r.centreX = 0.5;
    // The height stays at 400, taller than the raster, so row 150 meets only the left and right
    // sides.
    r.width = 100;
    r.feather = 0;
    const std::vector<float> rect = raster(r, 400, 300);
    EXPECT_EQ(at(rect, 400, 200 + 50, 150), 0.5f); // a half-pixel edge even at feather 0
    EXPECT_EQ(at(rect, 400, 200 + 49, 150), 1.0f);
    EXPECT_EQ(at(rect, 400, 200 + 51, 150), 0.0f);

    MaskState dot;
    dot.width = dot.height = 30;
    // Shrinks the half size to its floor of 0.5 px while feather stays at 40, leaving a faint dot.
    // The nearest pixel centres lie (0.5, 0.5) from the middle, at distance 0.207, which gives
    // about 0.49 at the peak.
    dot.expansion = -1000;
    const std::vector<float> d = raster(dot, 200, 200);
    const float peak = *std::max_element(d.begin(), d.end());
    EXPECT_GT(peak, 0.4f);
    EXPECT_LE(peak, 0.52f);
    EXPECT_EQ(at(d, 200, 100 + 21, 100), 0.0f);
    EXPECT_GT(at(d, 200, 100 + 15, 100), 0.0f);
}

TEST(MaskShapes, OpacityAndInversion)
{
    // Opacity is limited to 0 to 100 and applied before inversion: 25 inverted gives 1 - 0.25 =
    // 0.75 inside and 1 outside, where the opposite order would give 0 and 0.25. A NaN opacity
    // counts as 0.
    const struct {
        double opacity;
        bool inverted;
        float inside, outside;
    } cases[] = {{100, false, 1, 0}, {50, false, 0.5f, 0}, {150, false, 1, 0}, {-20, false, 0, 0},
                 {100, true, 0, 1},  {25, true, 0.75f, 1},  {-20, true, 1, 1},  {std::nan(""), false, 0, 0}};
    for (const auto& c : cases) {
        MaskState s;
        s.shape = MaskShape::Rectangle;
        s.width = s.height = 40;
        s.feather = 0;
        s.opacity = c.opacity;
        s.inverted = c.inverted;
        const std::vector<float> g = raster(s, 100, 100);
        EXPECT_FLOAT_EQ(at(g, 100, 50, 50), c.inside) << c.opacity << " " << c.inverted;
        EXPECT_FLOAT_EQ(at(g, 100, 2, 2), c.outside) << c.opacity << " " << c.inverted;
    }
}

TEST(MaskBezier, DegenerateAndThinOutlines)
{
    for (const bool inverted : {false, true}) {
        MaskState s = bezier({});
        // A single point encloses nothing, so the result is empty coverage, or full coverage once
        // inverted.
        s.path.points = {{0, 0, 0, 0, 0, 0}};
        s.inverted = inverted;
        const std::vector<float> g = raster(s, 50, 40);
        EXPECT_TRUE(std::all_of(g.begin(), g.end(), [&](float v) { return v == (inverted ? 1.0f : 0.0f); }));
    }
    // A sliver 0.3 px high: faint when hard, gone when soft.
    MaskPath sliver;
    sliver.points = {{-40, 0, 0, 0, 0, 0}, {40, 0, 0, 0, 0, 0}, {40, 0.3f, 0, 0, 0, 0}, {-40, 0.3f, 0, 0, 0, 0}};
    const std::vector<float> hard = raster(bezier(sliver), 120, 60);
    // The soft edge is measured from pixels at least half covered. The sliver covers 0.3 of a
    // pixel at most, so no pixel counts as inside.
    const std::vector<float> soft = raster(bezier(sliver, 4), 120, 60);
    EXPECT_GT(*std::max_element(hard.begin(), hard.end()), 0.1f);
    EXPECT_EQ(*std::max_element(soft.begin(), soft.end()), 0.0f);

    // Larger than the raster: the raster's border is not an edge, so inside stays whole there.
    MaskPath big;
    big.points = {{-500, -500, 0, 0, 0, 0}, {500, -500, 0, 0, 0, 0}, {500, 500, 0, 0, 0, 0}, {-500, 500, 0, 0, 0, 0}};
    // If the border did count as an edge, pixels along it would lie 0.5 px inside and come out
    // near 0.52 with feather 40.
    const std::vector<float> full = raster(bezier(big, 40), 100, 80);
    EXPECT_TRUE(std::all_of(full.begin(), full.end(), [](float v) { return v == 1.0f; }));
}

TEST(MaskCacheKey, IsTheDocumentedTextWithTheBezierTail)
{
    EXPECT_EQ(maskCacheKey(MaskState{}, 1920, 1080, 1.0),
              "0|0.000|0.000|600.000|400.000|40.000|0.000|0.000|100.000|100.000|0|1920x1080|1.000000|");
    MaskState s;
    s.shape = MaskShape::Bezier;
    s.inverted = true;
    // Numbers are rounded to three decimals, so two centres that round alike give the same key.
    s.centreX = -1.23456;
    s.path.closed = false;
    s.path.points = {{1, 2, 3, 4, 5, 6.0005f}};
    EXPECT_EQ(maskCacheKey(s, 0, 0, 0.5),
              "2|-1.235|0.000|600.000|400.000|40.000|0.000|0.000|100.000|100.000|1|0x0|0.500000|"
              "1.000,0.000,1.000,1.000,2.000,3.000,4.000,5.000,6.001,");
}

TEST(MaskCache, HitsShareTheBufferAndTheLeastRecentlyUsedGoes)
{
    clearMaskCache();
    // Only centreX differs between these states, which is enough for a separate entry each.
    const auto state = [](int i) {
        MaskState s;
        s.centreX = i;
        return s;
    };
    // Comparing MaskCoverage values compares buffers by identity, not content, so equality with
    // first proves a hit.
    const MaskCoverage first = rasteriseMask(state(0), 64, 48, 1);
    EXPECT_EQ(rasteriseMask(state(0), 64, 48, 1), first);
    for (int i = 1; i < 12; ++i)
        rasteriseMask(state(i), 64, 48, 1);
    EXPECT_EQ(maskCacheUsage().entries, 12u);
    EXPECT_EQ(rasteriseMask(state(0), 64, 48, 1), first); // a hit moves it to the front...
    // This hit moves state 1 forward as well, which leaves state 2 as the least recently used.
    const MaskCoverage second = rasteriseMask(state(1), 64, 48, 1);
    rasteriseMask(state(12), 64, 48, 1); // ...so the 13th key evicts state 2, the oldest
    EXPECT_EQ(maskCacheUsage().entries, 12u);
    EXPECT_EQ(rasteriseMask(state(0), 64, 48, 1), first);
    EXPECT_EQ(rasteriseMask(state(1), 64, 48, 1), second);
    // State 2 was evicted and is computed afresh, and no earlier buffer was kept to compare it
    // with, so the contents are compared.
    const MaskCoverage again = rasteriseMask(state(2), 64, 48, 1);
    EXPECT_EQ(*again, *rasteriseMask(state(2), 64, 48, 1));

    // A zero or negative size yields an empty buffer rather than a null one, and asking again
    // returns the same buffer.
    const MaskCoverage empty = rasteriseMask(state(0), 0, 48, 1);
    EXPECT_TRUE(empty->empty());
    EXPECT_EQ(rasteriseMask(state(0), 0, 48, 1), empty);
    EXPECT_TRUE(rasteriseMask(state(0), -5, -5, 1)->empty());
}

TEST(MaskCache, BytesAreBoundedAndAnOversizedRasterIsNotKept)
{
    clearMaskCache();
    MaskState s;
    s.shape = MaskShape::Rectangle;
    // One 8K raster takes 7680 * 4320 * 4 = 132710400 bytes. Two make 265420800, just under the
    // limit of 268435456, so the third has to push out an older one.
    for (int i = 0; i < 4; ++i) {
        s.centreX = i;
        EXPECT_EQ(rasteriseMask(s, 7680, 4320, 4)->size(), 7680u * 4320u);
        EXPECT_LE(maskCacheUsage().bytes, kMaskCacheBytes);
    }
    EXPECT_EQ(maskCacheUsage().entries, 2u); // two 8K rasters fit in 256 MiB, three do not

    // 10000 * 8000 * 4 = 320000000 bytes exceed the whole limit. Holding huge during the second
    // call keeps its address from being reused, so a different pointer does mean a new buffer.
    const MaskCoverage huge = rasteriseMask(s, 10000, 8000, 1);
    EXPECT_EQ(huge->size(), 10000u * 8000u);
    EXPECT_NE(rasteriseMask(s, 10000, 8000, 1), huge); // computed again: never kept
    EXPECT_LE(maskCacheUsage().bytes, kMaskCacheBytes);
    clearMaskCache();
}

TEST(MaskRaster, RunawayValuesDrawQuietly)
{
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    // Close to the largest float, so that adding a point and its handle overflows: 3e38 + 3e38 is
    // infinity.
    const float big = 3e38f;
    std::vector<MaskState> states;
    for (const MaskShape shape : {MaskShape::Ellipse, MaskShape::Rectangle, MaskShape::Bezier}) {
        for (const double v : {1e300, -1e300, inf, -inf, nan}) {
            for (int field = 0; field < 8; ++field) {
                MaskState s;
                s.shape = shape;
                s.path.points = {{0, 0, 0, 0, 0, 0}, {50, 0, 0, 0, 0, 0}, {0, 50, 0, 0, 0, 0}};
                // Points into the local s, so the value has to be written before s is copied into
                // states.
                double* const fields[] = {&s.centreX, &s.centreY, &s.width, &s.height, &s.feather, &s.expansion,
                                          &s.rotation, &s.scale};
                *fields[field] = v;
                states.push_back(s);
            }
        }
    }
    for (const float p : {big, -big, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        MaskState s = bezier({});
        s.path.points = {{0, 0, 0, 0, 0, 0}, {p, 0, 0, 0, 0, 0}, {0, p, 1, 1, p, p}};
        states.push_back(s);
        s.feather = 10;
        states.push_back(s);
    }
    for (const MaskState& s : states) {
        for (const double scale : {1.0, 1e300, nan}) {
            const std::vector<float> g = raster(s, 40, 30, scale);
            ASSERT_EQ(g.size(), 1200u);
            // Comparisons with NaN are false, so this range test rejects NaN coverage too.
            EXPECT_TRUE(std::all_of(g.begin(), g.end(), [](float v) { return v >= 0.0f && v <= 1.0f; }));
        }
    }
    // A NaN in the geometry draws nothing.
    MaskState s;
    s.width = nan;
    const std::vector<float> g = raster(s, 40, 30);
    EXPECT_TRUE(std::all_of(g.begin(), g.end(), [](float v) { return v == 0.0f; }));
    clearMaskCache();
}

} // namespace
} // namespace lirvo
