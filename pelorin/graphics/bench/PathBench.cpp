// Flattening, point-in-path and stroking against cairo doing the same work on the same shapes.

#include "pelorin/graphics/Path.h"
#include "pelorin/graphics/PathFlattening.h"
#include "pelorin/graphics/PathStrokeType.h"
#include "pelorin/graphics/bench/Zigzag.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace {

using pelorin::Path;
using pelorin::PathElement;

// Replays a path on a cairo context; quadratics are raised to cubics.
void toCairo(cairo_t* cr, const Path& path)
{
    // Drops whatever path the context still holds, so repeated calls do not pile shapes up.
    cairo_new_path(cr);
    // The current point is tracked here because a quadratic element holds only its control and end
    // points, while raising it to a cubic needs the start as well.
    double cx = 0, cy = 0;
    for (const auto& e : path.getElements()) {
        switch (e.type) {
        case PathElement::move: cairo_move_to(cr, e.x1, e.y1); cx = e.x1; cy = e.y1; break;
        case PathElement::line: cairo_line_to(cr, e.x1, e.y1); cx = e.x1; cy = e.y1; break;
        case PathElement::quadratic:
            // Each cubic control lies two thirds of the way from an end point to the quadratic's
            // control. From (0, 0) through (30, 60) to (60, 0) the controls become (20, 40) and
            // (40, 40), and the curve is unchanged.
            cairo_curve_to(cr, cx + 2.0 / 3 * (e.x1 - cx), cy + 2.0 / 3 * (e.y1 - cy), e.x2 + 2.0 / 3 * (e.x1 - e.x2),
                           e.y2 + 2.0 / 3 * (e.y1 - e.y2), e.x2, e.y2);
            cx = e.x2;
            cy = e.y2;
            break;
        case PathElement::cubic: cairo_curve_to(cr, e.x1, e.y1, e.x2, e.y2, e.x3, e.y3); cx = e.x3; cy = e.y3; break;
        case PathElement::close: cairo_close_path(cr); break;
        }
    }
}

// Makes n separate open cubics within a 1000 unit square. The fixed seed lets the two flattening
// benchmarks work on the same curves.
Path randomCurves(int n)
{
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> c(0, 1000);
    Path p;
    for (int i = 0; i < n; ++i) {
        p.startNewSubPath(c(rng), c(rng));
        p.cubicTo(c(rng), c(rng), c(rng), c(rng), c(rng), c(rng));
    }
    return p;
}

// A closed wavy ring of 100 cubics.
Path cubicRing()
{
    Path p;
    const int n = 100;
    // Polar to Cartesian around the centre (500, 500); at(0, 400) is (900, 500).
    const auto at = [](double a, double r) { return pelorin::Point<float>{float(500 + r * std::cos(a)), float(500 + r * std::sin(a))}; };
    p.startNewSubPath(at(0, 400));
    for (int i = 0; i < n; ++i) {
        const double a0 = 2 * std::numbers::pi * i / n, a1 = 2 * std::numbers::pi * (i + 1) / n;
        // Each cubic spans 3.6 degrees with its controls at the thirds. Even segments go out to
        // radius 480 and then in to 300, odd ones the reverse, while the joints stay at radius
        // 400, which makes the wave.
        const auto k1 = at(a0 + (a1 - a0) / 3, i % 2 ? 300 : 480), k2 = at(a0 + 2 * (a1 - a0) / 3, i % 2 ? 480 : 300);
        const auto e = at(a1, 400);
        p.cubicTo(k1.x, k1.y, k2.x, k2.y, e.x, e.y);
    }
    p.closeSubPath();
    return p;
}

// Owns a surface and the context drawing on it. surface is declared before cr because members are
// initialised in that order and cairo_create needs it.
struct CairoContext {
    cairo_surface_t* surface;
    cairo_t* cr;
    CairoContext(int w, int h, cairo_format_t format = CAIRO_FORMAT_A8)
        : surface(cairo_image_surface_create(format, w, h)), cr(cairo_create(surface))
    {
    }
    ~CairoContext()
    {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
};

void BM_FlattenOurs(benchmark::State& state)
{
    const Path p = randomCurves(1000);
    for (auto _ : state)
        benchmark::DoNotOptimize(pelorin::flattenPathToPolylines(p, pelorin::AffineTransform::identity(), 0.2f));
}
BENCHMARK(BM_FlattenOurs);

void BM_FlattenCairo(benchmark::State& state)
{
    // One pixel is enough, since flattening and hit testing work on the path and never draw.
    CairoContext c(1, 1);
    // The path is set once outside the loop; cairo_copy_path_flat returns a flattened copy and
    // leaves the context's path as it was.
    toCairo(c.cr, randomCurves(1000));
    // Same tolerance as the 0.2f given to flattenPathToPolylines, so both sides flatten to a like
    // accuracy.
    cairo_set_tolerance(c.cr, 0.2);
    for (auto _ : state) {
        cairo_path_t* flat = cairo_copy_path_flat(c.cr);
        benchmark::DoNotOptimize(flat->num_data);
        // The caller owns the copy, so it is freed in every iteration, within the measured time.
        cairo_path_destroy(flat);
    }
}
BENCHMARK(BM_FlattenCairo);

constexpr int kContainsPoints = 256;

// Points are spread over the whole 1000 unit square, so some fall inside the ring and some
// outside. Both containment benchmarks get the same 256.
std::vector<pelorin::Point<float>> containsPoints()
{
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> c(0, 1000);
    std::vector<pelorin::Point<float>> pts(kContainsPoints);
    for (auto& pt : pts)
        pt = {c(rng), c(rng)};
    return pts;
}

void BM_ContainsOurs(benchmark::State& state)
{
    const Path p = cubicRing();
    const auto pts = containsPoints();
    for (auto _ : state)
        for (const auto& pt : pts)
            benchmark::DoNotOptimize(p.contains(pt.x, pt.y, 0.1f));
    // Counts points rather than passes: each iteration tests all 256.
    state.SetItemsProcessed(state.iterations() * kContainsPoints);
}
BENCHMARK(BM_ContainsOurs);

void BM_ContainsCairo(benchmark::State& state)
{
    CairoContext c(1, 1);
    toCairo(c.cr, cubicRing());
    cairo_set_tolerance(c.cr, 0.1);
    const auto pts = containsPoints();
    // cairo_in_fill keeps the path, so one toCairo call serves every test.
    for (auto _ : state)
        for (const auto& pt : pts)
            benchmark::DoNotOptimize(cairo_in_fill(c.cr, pt.x, pt.y));
    state.SetItemsProcessed(state.iterations() * kContainsPoints);
}
BENCHMARK(BM_ContainsCairo);

// The stroker alone: the outline without filling it.
void BM_StrokeOurs(benchmark::State& state)
{
    const Path p = pelorin::bench::zigzag();
    pelorin::PathStrokeType type(3, std::int32_t(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(type.createStrokedPath(p, pelorin::AffineTransform::identity(), 0.2f));
}
BENCHMARK(BM_StrokeOurs)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// cairo's stroke into a 1080p ARGB32 picture, its filling included.
void BM_StrokeCairo(benchmark::State& state)
{
    CairoContext c(1920, 1080, CAIRO_FORMAT_ARGB32);
    const Path p = pelorin::bench::zigzag();
    // Indexed by the benchmark argument, 0 to 2, the same number BM_StrokeOurs hands to
    // PathStrokeType.
    const cairo_line_join_t joins[] = {CAIRO_LINE_JOIN_MITER, CAIRO_LINE_JOIN_ROUND, CAIRO_LINE_JOIN_BEVEL};
    cairo_set_line_join(c.cr, joins[state.range(0)]);
    cairo_set_line_width(c.cr, 3);
    cairo_set_miter_limit(c.cr, 4);
    cairo_set_tolerance(c.cr, 0.2);
    for (auto _ : state) {
        // cairo_stroke clears the path, so it has to be replayed in each iteration, and that
        // replay is part of the time.
        toCairo(c.cr, p);
        cairo_stroke(c.cr);
    }
    cairo_surface_flush(c.surface);
}
BENCHMARK(BM_StrokeCairo)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace
