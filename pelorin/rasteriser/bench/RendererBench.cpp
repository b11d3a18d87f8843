// Shape fills and strokes through Graphics and the software renderer into a 1080p picture, against
// cairo drawing the same into an ARGB32 surface.

#include "pelorin/graphics/Graphics.h"
#include "pelorin/graphics/bench/Zigzag.h"
#include "pelorin/rasteriser/SoftwareRenderer.h"
#include "pelorin/rasteriser/bench/CairoShapes.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>

namespace {

using namespace pelorin;

constexpr int kWidth = 1920, kHeight = 1080;

// 10,000 small buttons: a 24 x 24 rounded fill and its 1-pixel outline each.
void BM_ButtonsOurs(benchmark::State& state)
{
    // Picture and context are made outside the timed loop, so only the drawing is measured.
    Image image(Image::ARGB, kWidth, kHeight);
    Graphics g(image);
    for (auto _ : state) {
        for (int i = 0; i < 10000; ++i) {
            // The remainders scatter the buttons and keep each one wholly inside the picture.
            // Button 100 lands at x = 3700 % 1896 = 1804 and y = 9100 % 1056 = 652.
            const float x = float((i * 37) % (kWidth - 24)), y = float((i * 91) % (kHeight - 24));
            g.setColour(Colour(0xFF3060C0));
            g.fillRoundedRectangle({x, y, 24, 24}, 4);
            g.setColour(Colour(0xFF000000));
            g.drawRect({x, y, 24, 24}, 1);
        }
    }
}
BENCHMARK(BM_ButtonsOurs)->Unit(benchmark::kMillisecond);

void BM_ButtonsCairo(benchmark::State& state)
{
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(s);
    for (auto _ : state) {
        for (int i = 0; i < 10000; ++i) {
            const double x = (i * 37) % (kWidth - 24), y = (i * 91) % (kHeight - 24);
            pelorin::bench::cairoRoundedRectangle(cr, x, y, 24, 24, 4);
            cairo_set_source_rgb(cr, 0x30 / 255.0, 0x60 / 255.0, 0xC0 / 255.0);
            cairo_fill(cr);
            // cairo centres a stroke on its path. Half a pixel in and 23 long, the 1-pixel line
            // covers x to x + 1 on the left and ends at x + 24 on the right, so its edges fall on
            // whole pixels.
            cairo_rectangle(cr, x + 0.5, y + 0.5, 23, 23);
            cairo_set_line_width(cr, 1);
            cairo_set_source_rgb(cr, 0, 0, 0);
            cairo_stroke(cr);
        }
    }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}
BENCHMARK(BM_ButtonsCairo)->Unit(benchmark::kMillisecond);

// The shared 10,000-point polyline, stroked 3 wide and filled.
void BM_StrokeAndFillOurs(benchmark::State& state)
{
    Image image(Image::ARGB, kWidth, kHeight);
    Graphics g(image);
    const Path p = pelorin::bench::zigzag();
    // The benchmark's argument is the join style, and the same number picks the join in the cairo
    // version.
    const PathStrokeType stroke(3, std::int32_t(state.range(0)));
    for (auto _ : state)
        g.strokePath(p, stroke);
}
BENCHMARK(BM_StrokeAndFillOurs)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_StrokeAndFillCairo(benchmark::State& state)
{
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(s);
    const Path p = pelorin::bench::zigzag();
    // The order has to follow the join numbers PathStrokeType takes, or the two benchmarks would
    // stroke different joins.
    const cairo_line_join_t joins[] = {CAIRO_LINE_JOIN_MITER, CAIRO_LINE_JOIN_ROUND, CAIRO_LINE_JOIN_BEVEL};
    cairo_set_line_join(cr, joins[state.range(0)]);
    cairo_set_line_width(cr, 3);
    // At a limit of 4, corners sharper than about 29 degrees are bevelled instead of mitred.
    cairo_set_miter_limit(cr, 4);
    cairo_set_tolerance(cr, 0.2);
    for (auto _ : state) {
        // cairo_stroke empties the path, so it is built again on each pass and that work is part
        // of the time. Whatever is not a move is taken as a line, which suits a polyline only.
        for (const auto& e : p.getElements())
            e.type == PathElement::move ? cairo_move_to(cr, e.x1, e.y1) : cairo_line_to(cr, e.x1, e.y1);
        cairo_stroke(cr);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}
BENCHMARK(BM_StrokeAndFillCairo)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

} // namespace
