// The icon sheet against libcairo drawing the same steps from the same table (text icons left out on
// both sides), the shortcut map's key translation, and one drag step of a value field painted headless.
// Counters: "ours_ms", "cairo_ms", "ratio" (goal ≤ 1.5). The key translation's time per iteration is one
// key (goals ≤ 1 µs with every command rebound, ≤ 50 ns with none); the drag's is one step (goal ≤ 20 µs).

#include "pelorin/graphics/Graphics.h"
#include "pelorin/gui/tests/GuiHarness.h"
#include "ui/widgets/IconTable.h"
#include "ui/widgets/Icons.h"
#include "ui/widgets/ShortcutMap.h"
#include "ui/widgets/ValueField.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <vector>

using namespace lirvo;

namespace {

constexpr int columns = 10;

// cairoStep draws nothing for a text step, so drawing these icons on one side alone would distort
// the ratio.
bool isTextIcon(int icon) { return icon == theme::solo || icon == theme::effects || icon == theme::captions; }

// Lays the icons out in rows with a 2 px margin around each; cairoSheet must use the same layout
// for the times to compare. At size 24 a cell is 28 px, so icon 23 sits in column 3 of row 2, at x
// = 3 * 28 + 2 = 86 and y = 58.
void ownSheet(const pelorin::Image& image, int size)
{
    pelorin::Graphics g(image);
    const int cell = size + 4;
    for (int icon = 0; icon < theme::iconCount; ++icon)
        if (!isTextIcon(icon))
            drawIcon(g, theme::Icon(icon), {float(icon % columns * cell + 2), float(icon / columns * cell + 2), float(size), float(size)},
                     pelorin::Colour(0xFFFFFFFF));
}

// cairo's own drawing of one table step, in a square at (ox, oy) of side s.
void cairoStep(cairo_t* cr, const theme::IconPrimitive& p, double ox, double oy, double s)
{
    using P = theme::IconPrimitive;
    // X and Y map table coordinates, given as fractions of the side, to pixels: 0.5 in a square at
    // 58 with side 24 becomes 70.
    const auto X = [&](float f) { return ox + f * s; };
    const auto Y = [&](float f) { return oy + f * s; };
    // The table gives a thickness either as a fraction of the side, which grows with the icon, or
    // in pixels, which does not.
    const double thickness = p.thicknessOfSide ? p.thickness * s : p.thickness;
    // cairo_stroke and cairo_fill both clear the path, so a shape gets one or the other and the
    // next starts empty.
    const auto stroke = [&](double width) {
        cairo_set_line_width(cr, width);
        cairo_stroke(cr);
    };
    const auto fill = [&] {
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        cairo_fill(cr);
    };
    // The radius is held to half the shorter side, or opposite corners would overlap: a 10 x 4 box
    // with radius 3 gets 2. cairo joins the four arcs with straight edges, and as y points down,
    // the arc from -pi/2 to 0 is the top right corner.
    const auto rounded = [&](double x, double y, double w, double h, double r) {
        r = std::min({r, w / 2, h / 2});
        cairo_new_sub_path(cr);
        cairo_arc(cr, x + w - r, y + r, r, -std::numbers::pi / 2, 0);
        cairo_arc(cr, x + w - r, y + h - r, r, 0, std::numbers::pi / 2);
        cairo_arc(cr, x + r, y + h - r, r, std::numbers::pi / 2, std::numbers::pi);
        cairo_arc(cr, x + r, y + r, r, std::numbers::pi, 1.5 * std::numbers::pi);
        cairo_close_path(cr);
    };
    // A unit circle drawn under a scaled matrix. The matrix is restored before the caller strokes,
    // otherwise the line would be stretched along with the circle. Neither side may be zero, as
    // cairo rejects such a scale and leaves the context in an error state.
    const auto ellipse = [&](double x, double y, double w, double h) {
        cairo_save(cr);
        cairo_translate(cr, x + w / 2, y + h / 2);
        cairo_scale(cr, w / 2, h / 2);
        cairo_new_sub_path(cr);
        cairo_arc(cr, 0, 0, 1, 0, 2 * std::numbers::pi);
        cairo_restore(cr);
    };
    cairo_new_path(cr);
    switch (p.kind) {
    case P::fillPath:
    case P::strokePath: {
        // Index of the next unread number in p.v. M and L take two numbers, Q four, A five and Z
        // none, so a wrong advance would shift every later verb.
        std::size_t i = 0;
        for (char verb : p.path) {
            if (verb == 'M') {
                cairo_move_to(cr, X(p.v[i]), Y(p.v[i + 1]));
                i += 2;
            } else if (verb == 'L') {
                cairo_line_to(cr, X(p.v[i]), Y(p.v[i + 1]));
                i += 2;
            } else if (verb == 'Q') {
                // cairo has only cubic curves, so the quadratic is raised to one: each control
                // point lies two thirds of the way from an end to the quadratic's control point.
                // With start 0, control 3 and end 6 they fall at 2 and 4.
                double x0 = 0, y0 = 0;
                cairo_get_current_point(cr, &x0, &y0);
                const double qx = X(p.v[i]), qy = Y(p.v[i + 1]), ex = X(p.v[i + 2]), ey = Y(p.v[i + 3]);
                cairo_curve_to(cr, x0 + 2.0 / 3 * (qx - x0), y0 + 2.0 / 3 * (qy - y0), ex + 2.0 / 3 * (qx - ex),
                               ey + 2.0 / 3 * (qy - ey), ex, ey);
                i += 4;
            } else if (verb == 'A') {
                // The new sub-path keeps cairo from drawing a line from the previous point to the
                // arc's start. The table's angles count from twelve o'clock and cairo's from three
                // o'clock, hence the quarter turn taken off: 0 becomes -pi/2, the top.
                cairo_new_sub_path(cr);
                cairo_arc(cr, X(p.v[i]), Y(p.v[i + 1]), p.v[i + 2] * s, p.v[i + 3] - std::numbers::pi / 2,
                          p.v[i + 4] - std::numbers::pi / 2);
                i += 5;
            } else if (verb == 'Z') {
                cairo_close_path(cr);
            }
        }
        if (p.kind == P::fillPath)
            fill();
        else
            stroke(thickness);
        break;
    }
    case P::line:
        cairo_move_to(cr, X(p.v[0]), Y(p.v[1]));
        cairo_line_to(cr, X(p.v[2]), Y(p.v[3]));
        stroke(thickness);
        break;
    case P::rectangle:
        // An outline is moved inward by half its thickness so that it stays within the rectangle:
        // 20 px wide with a 2 px line gives a path 18 px wide, starting 1 px in. A line thicker
        // than the rectangle leaves a path of size zero, not a negative one.
        if (thickness > 0) {
            const double w = p.v[2] * s, h = p.v[3] * s;
            cairo_rectangle(cr, X(p.v[0]) + thickness / 2, Y(p.v[1]) + thickness / 2, std::max(0.0, w - thickness),
                            std::max(0.0, h - thickness));
            stroke(thickness);
        } else {
            cairo_rectangle(cr, X(p.v[0]), Y(p.v[1]), p.v[2] * s, p.v[3] * s);
            fill();
        }
        break;
    // Unlike the plain rectangle, this outline and the ellipse's are centred on the edge, so half
    // the line falls outside the shape.
    case P::roundedRect:
        rounded(X(p.v[0]), Y(p.v[1]), p.v[2] * s, p.v[3] * s, p.cornerOfSide ? p.corner * s : p.corner);
        thickness > 0 ? stroke(thickness) : fill();
        break;
    case P::ellipse:
        ellipse(X(p.v[0]), Y(p.v[1]), p.v[2] * s, p.v[3] * s);
        thickness > 0 ? stroke(thickness) : fill();
        break;
    case P::sparkle: {
        const double cx = X(p.v[0]), cy = Y(p.v[1]), r = p.v[2] * s;
        // The top tip is repeated as the fifth entry, so the loop below draws all four sides
        // without a wrap. Each side is a quadratic with the centre as its control point, which
        // bends it inward.
        const double tips[5][2] {{cx, cy - r}, {cx + r, cy}, {cx, cy + r}, {cx - r, cy}, {cx, cy - r}};
        cairo_move_to(cr, tips[0][0], tips[0][1]);
        for (int k = 1; k < 5; ++k) {
            const double x0 = tips[k - 1][0], y0 = tips[k - 1][1], ex = tips[k][0], ey = tips[k][1];
            cairo_curve_to(cr, x0 + 2.0 / 3 * (cx - x0), y0 + 2.0 / 3 * (cy - y0), ex + 2.0 / 3 * (cx - ex),
                           ey + 2.0 / 3 * (cy - ey), ex, ey);
        }
        cairo_close_path(cr);
        fill();
        break;
    }
    case P::colourWheel: {
        // These stay fractions of the side, unlike the sparkle's pixels, and are scaled where they
        // are used.
        const double cx = p.v[0], cy = p.v[1], r = p.v[2];
        for (int k = 0; k < 6; ++k) {
            const double a0 = 2 * std::numbers::pi * k / 6, a1 = 2 * std::numbers::pi * (k + 1) / 6;
            cairo_move_to(cr, X(float(cx)), Y(float(cy)));
            // Each sector is a fan through three rim points 30 degrees apart, so the filled wheel
            // has twelve straight edges. Subtracting the sine makes the hues run anticlockwise,
            // since y points down.
            for (double a : {a0, (a0 + a1) / 2, a1})
                cairo_line_to(cr, ox + (cx + r * std::cos(a)) * s, oy + (cy - r * std::sin(a)) * s);
            cairo_close_path(cr);
            const pelorin::Colour c = pelorin::Colour::fromHSB(float(k) / 6.0f, 0.65f, 0.95f, 1.0f);
            cairo_set_source_rgba(cr, c.getRed() / 255.0, c.getGreen() / 255.0, c.getBlue() / 255.0, 1.0);
            fill();
        }
        // The last sector's colour would otherwise be used for the rim.
        cairo_set_source_rgba(cr, 1, 1, 1, 1);
        ellipse(ox + (cx - r) * s, oy + (cy - r) * s, 2 * r * s, 2 * r * s);
        stroke(1.0);
        break;
    }
    case P::text: break;
    }
}

// The drawing state is set once for the sheet, as the steps change only the line width, fill rule
// and source, and the ellipse restores the matrix it scales.
void cairoSheet(cairo_t* cr, int size)
{
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    // At this limit corners sharper than about 29 degrees are bevelled instead of pointed.
    cairo_set_miter_limit(cr, 4);
    const int cell = size + 4;
    for (int icon = 0; icon < theme::iconCount; ++icon) {
        if (isTextIcon(icon))
            continue;
        cairo_set_source_rgba(cr, 1, 1, 1, 1);
        for (const auto& step : theme::iconPrimitives(icon))
            cairoStep(cr, step, icon % columns * cell + 2, icon / columns * cell + 2, size);
    }
}

template <typename F>
double millisecondsOf(F&& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_IconSheetAgainstCairo(benchmark::State& state)
{
    const int size = int(state.range(0)), cell = size + 4;
    // The row count is rounded up, so a partly filled last row still fits: 23 icons would need (23
    // + 9) / 10 = 3 rows.
    const int w = columns * cell, h = (theme::iconCount + columns - 1) / columns * cell;
    pelorin::Image image(pelorin::Image::ARGB, w, h);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    double ours = 0, reference = 0;
    for (auto _ : state) {
        // Clearing stays outside the timed part.
        image.clear({0, 0, w, h}, pelorin::Colour(0));
        ours += millisecondsOf([&] { ownSheet(image, size); });
        reference += millisecondsOf([&] {
            cairoSheet(cr, size);
            // Flushed inside the timed part, so that any drawing cairo still holds back is
            // counted.
            cairo_surface_flush(surface);
        });
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    const double n = double(state.iterations());
    state.counters["ours_ms"] = ours / n;
    state.counters["cairo_ms"] = reference / n;
    state.counters["ratio"] = ours / reference;
}
BENCHMARK(BM_IconSheetAgainstCairo)->Arg(24)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(300);

// Every command moved to a key of its own, then a stream of presses: default keys (which now run
// nothing) and the new keys alike.
void BM_ToDefaultKey(benchmark::State& state)
{
    ShortcutMap map;
    std::vector<pelorin::KeyPress> presses;
    // With argument 0 the bindings stay empty but the presses are the same, so both runs translate
    // the same stream.
    const bool rebound = state.range(0) != 0;
    const char* prefixes[] {"alt + shift + ", "cmd + alt + ", "cmd + alt + shift + ", "shift + alt + F"};
    int next = 0;
    for (const auto& command : ShortcutMap::commands()) {
        const int i = next++;
        // Each prefix serves 26 commands, so the four suffice for up to 104. Command 30 takes
        // prefix 1 and letter 4, giving "cmd + alt + E"; the last group uses function keys in
        // place of letters.
        std::string key = prefixes[i / 26];
        key += i / 26 == 3 ? std::to_string(i % 26 % 12 + 1) : std::string(1, char('A' + i % 26));
        if (rebound)
            map.bindings.set(command.id, key);
        presses.push_back(pelorin::KeyPress::fromDescription(key));
        presses.push_back(pelorin::KeyPress::fromDescription(command.defaultKey));
    }
    map.toDefaultKey(presses[0]); // parses the bindings once
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.toDefaultKey(presses[i]));
        // Wraps by comparison, as a division would show in a time of some tens of nanoseconds.
        i = i + 1 == presses.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_ToDefaultKey)->Arg(1)->Arg(0);

// One step of a drag on a 90 x 20 field: the new value, the owner's onChange and the repaint.
void BM_ValueFieldDragStep(benchmark::State& state)
{
    pelorin::Component top;
    ValueField field;
    top.addAndMakeVisible(field);
    field.setBounds({0, 0, 90, 20});
    // Declared after the components, so it is destroyed while they still exist.
    pelorin::testing::TestWindow window(top, 90, 20);
    double heard = 0;
    field.onChange = [&heard](double v) { heard = v; };
    // The first full paint happens here, outside the measured steps.
    window.frame();
    window.press(10, 10);
    float x = 10;
    for (auto _ : state) {
        // Consecutive positions always differ, so mouseDrag never returns early for an unchanged
        // value. The first step reaches 13, already past the field's 2 px threshold; after 82 the
        // pointer jumps back to 14.
        x = x > 80 ? 14 : x + 3;
        window.peer().handleMouseMove(x, 10, pelorin::testing::TestWindow::mods(pelorin::ModifierKeys::leftButtonModifier));
        window.frame();
    }
    window.release(x, 10);
    benchmark::DoNotOptimize(heard);
}
BENCHMARK(BM_ValueFieldDragStep)->Unit(benchmark::kMicrosecond);

} // namespace
