// A 1080p sheet of about 400 standard widgets painted through the default look-and-feel and the
// software renderer, against cairo filling the same outlines in the same colours (the outlines are
// recorded once from our own drawing, so both sides fill identical geometry). Counters: "ours_ms",
// "cairo_ms" and "ratio" (goal ≤ 1.5). The text sheet and the colour selector have time budgets.

#include "pelorin/graphics/Graphics.h"
#include "pelorin/rasteriser/SoftwareRenderer.h"
#include "pelorin/widgets/AlertWindow.h"
#include "pelorin/widgets/Button.h"
#include "pelorin/widgets/ColourSelector.h"
#include "pelorin/widgets/ComboBox.h"
#include "pelorin/widgets/ProgressBar.h"
#include "pelorin/widgets/ScrollBar.h"
#include "pelorin/widgets/Slider.h"
#include "pelorin/widgets/TabBar.h"
#include "pelorin/widgets/WidgetsLookAndFeel.h"
#include "pelorin/widgets/tests/RecordingContext.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace pelorin;

namespace {

// The lambda runs while globals are initialised, so the variable is in the environment before main
// starts any benchmark. Only that side effect matters; nothing reads the bool.
[[maybe_unused]] const bool ownRasteriser = [] {
    ::setenv("PELORIN_OWN_TEXT_RASTERISER", "1", 1);
    return true;
}();

constexpr int sheetWidth = 1920, sheetHeight = 1080;

// The widgets of every family in a grid of 120 × 40 cells, with or without their captions.
struct Sheet {
    Component root;
    std::vector<std::unique_ptr<Component>> widgets;
    // Each progress bar is given the address of one of these slots, so the vector has its full
    // size from the start: growing it could move the elements and leave the bars with dangling
    // pointers.
    std::vector<double> progress = std::vector<double>(64, 0.0);
    int count = 0;

    // Fills 26 rows of 16 cells, 416 in all, then lays one alert window over the lower right of
    // the grid. Every pass of the inner loop calls place exactly once, so inside the switch cell
    // equals row * 16 + k. Without text the captions are empty strings and the combo boxes get no
    // item, but the kinds and bounds of the widgets stay the same.
    explicit Sheet(bool withText)
    {
        root.setBounds({0, 0, sheetWidth, sheetHeight});
        const auto text = [withText](const char* s) { return withText ? std::string(s) : std::string(); };
        int cell = 0;
        const auto place = [&](std::unique_ptr<Component> c, int w, int h) {
            const int x = (cell % 16) * 120 + 6, y = (cell / 16) * 40 + 6;
            ++cell;
            c->setBounds({x, y, w, h});
            root.addAndMakeVisible(*c);
            widgets.push_back(std::move(c));
        };
        for (int row = 0; row < 26; ++row) {
            for (int k = 0; k < 16; ++k) {
                // Ten kinds take turns and a row is 16 wide, so the kind in a given column shifts
                // by 6 with each row: column 0 gets kind 0, then 6, then 2. Kinds 8 and 9 fall to
                // the default.
                switch ((row * 16 + k) % 10) {
                case 0: {
                    auto b = std::make_unique<TextButton>(text("Render"));
                    b->setButtonText(text("Render"));
                    b->setToggleState(k % 3 == 0, dontSendNotification);
                    place(std::move(b), 110, 28);
                    break;
                }
                case 1: {
                    auto t = std::make_unique<ToggleButton>(text("Snap"));
                    t->setButtonText(text("Snap"));
                    t->radioGroupId = k % 2;
                    t->setToggleState(k % 4 < 2, dontSendNotification);
                    place(std::move(t), 110, 24);
                    break;
                }
                case 2:
                case 3: {
                    const int styles[] = {0, 2, 9, 11, 4};
                    auto s = std::make_unique<Slider>("s", styles[(row + k) % 5]);
                    s->setTextBoxStyle(Slider::noTextBox, true, 0, 0);
                    s->setRange(0, 1);
                    s->setValue(0.4, dontSendNotification);
                    s->setMinAndMaxValues(0.2, 0.8, dontSendNotification);
                    // Read before the call below: the order in which arguments are evaluated is
                    // not fixed, and once s has been moved into the first one it is null.
                    const bool rotary = s->getSliderStyle() == Slider::rotary;
                    place(std::move(s), rotary ? 34 : 110, rotary ? 34 : 20);
                    break;
                }
                case 4: {
                    auto c = std::make_unique<ComboBox>("c");
                    if (withText) {
                        c->addItem("25 fps", 1);
                        c->setSelectedId(1, dontSendNotification);
                    }
                    place(std::move(c), 110, 26);
                    break;
                }
                case 5: {
                    auto bar = std::make_unique<ScrollBar>(false);
                    bar->setAutoHide(false);
                    bar->setRangeLimits(0, 100, dontSendNotification);
                    bar->setCurrentRange(20, 30, dontSendNotification);
                    place(std::move(bar), 110, 10);
                    break;
                }
                case 6: {
                    auto tabs = std::make_unique<TabBar>(0);
                    tabs->addTab(text("Edit"), Colour(0)).setBounds({0, 0, 55, 28});
                    tabs->addTab(text("Colour"), Colour(0)).setBounds({55, 0, 55, 28});
                    tabs->setCurrentTabIndex(0);
                    place(std::move(tabs), 110, 28);
                    break;
                }
                case 7: {
                    // cell is still this widget's own number here, as place raises it afterwards.
                    // Bars 320 cells apart share a slot (7 and 327), but 320 is a multiple of 16,
                    // so they also share k and write the same value.
                    auto p = std::make_unique<ProgressBar>(&progress[std::size_t(cell % 64)]);
                    progress[std::size_t(cell % 64)] = k % 3 == 0 ? -1.0 : 0.37;
                    p->displayPercentage = withText;
                    place(std::move(p), 110, 18);
                    break;
                }
                default: {
                    auto b = std::make_unique<TextButton>(text("OK"));
                    b->setButtonText(text("OK"));
                    b->connectedEdgeFlags = k % 16;
                    place(std::move(b), 64, 24);
                    break;
                }
                }
            }
        }
        // Each grid cell holds one widget; the tab bars add two buttons each.
        count = int(widgets.size());
        for (const auto& w : widgets)
            count += int(w->getNumChildComponents());
        auto alert = std::make_unique<AlertWindow>(text("Replace clip?"), text("The take replaces the clip."),
                                                   AlertWindow::WarningIcon, nullptr);
        alert->addButton(text("Replace"), 1);
        alert->setBounds({1400, 700, 500, 360});
        root.addAndMakeVisible(*alert);
        widgets.push_back(std::move(alert));
        ++count;
    }
};

// The widgets keep their 1920 × 1080 coordinates and the renderer is given the scale, so the image
// must measure the sheet size times scale. The opaque fill covers the previous run's pixels;
// without it, translucent drawing would pile up on the reused image. cairoFill paints the same
// background colour, and the two must change together.
void paintSheet(Sheet& sheet, const Image& image, float scale)
{
    SoftwareRenderer context(image, {0, 0}, scale);
    Graphics g(context);
    g.fillAll(Colour(0xFF1B1D22));
    sheet.root.paintEntireComponent(g, false);
}

// Replays the outlines in log order, since later fills cover earlier ones. cr gets no transform,
// so the outlines must already be in surface pixels. The recording is made without paintSheet's
// fillAll, which is why the background is painted here.
void cairoFill(cairo_t* cr, const std::vector<testing::RecordedFill>& fills)
{
    cairo_set_source_rgb(cr, 0x1B / 255.0, 0x1D / 255.0, 0x22 / 255.0);
    cairo_paint(cr);
    for (const auto& f : fills) {
        if (f.kind != "fill")
            continue;
        cairo_new_path(cr);
        double cx = 0, cy = 0;
        for (const auto& e : f.outline.getElements()) {
            switch (e.type) {
            case PathElement::move: cairo_move_to(cr, e.x1, e.y1), cx = e.x1, cy = e.y1; break;
            case PathElement::line: cairo_line_to(cr, e.x1, e.y1), cx = e.x1, cy = e.y1; break;
            case PathElement::quadratic:
                // Cairo has no quadratic call, so the curve is raised to a cubic: each control
                // point lies two thirds of the way from an end to the quadratic's control point.
                // From (0, 0) by (30, 60) to (60, 0) they are (20, 40) and (40, 40).
                cairo_curve_to(cr, cx + 2.0 / 3 * (e.x1 - cx), cy + 2.0 / 3 * (e.y1 - cy), e.x2 + 2.0 / 3 * (e.x1 - e.x2),
                               e.y2 + 2.0 / 3 * (e.y1 - e.y2), e.x2, e.y2);
                cx = e.x2, cy = e.y2;
                break;
            case PathElement::cubic: cairo_curve_to(cr, e.x1, e.y1, e.x2, e.y2, e.x3, e.y3), cx = e.x3, cy = e.y3; break;
            case PathElement::close: cairo_close_path(cr); break;
            }
        }
        cairo_set_fill_rule(cr, f.outline.isUsingNonZeroWinding() ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
        const Colour c(f.argb);
        // Cairo takes components from 0 to 1, not premultiplied: argb 0x60000000 becomes black at
        // alpha 96 / 255, about 0.38.
        cairo_set_source_rgba(cr, c.getRed() / 255.0, c.getGreen() / 255.0, c.getBlue() / 255.0, c.getAlpha() / 255.0);
        cairo_fill(cr);
    }
}

// Mean time of one call; repeats must be at least 1, as it is the divisor.
template <typename F>
double millisecondsOf(F&& f, int repeats)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < repeats; ++i)
        f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / repeats;
}

// The sheet has no captions because cairoFill replays outlines only. Each iteration times one full
// paint and one replay of the log in turn, so a change in machine load tends to reach both. Our
// time includes walking the component tree and running the drawing code, while cairo starts from
// finished outlines. The ratio is between the summed times.
void BM_SheetAgainstCairo(benchmark::State& state)
{
    WidgetsLookAndFeel::installAsDefaultDrawing();
    const float scale = float(state.range(0));
    Sheet sheet(false);
    const int w = int(sheetWidth * scale), h = int(sheetHeight * scale);
    Image image(Image::ARGB, w, h);
    testing::RecordingContext recorder(image, scale);
    {
        Graphics g(recorder);
        sheet.root.paintEntireComponent(g, false);
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(surface);
    double ours = 0, reference = 0;
    for (auto _ : state) {
        ours += millisecondsOf([&] { paintSheet(sheet, image, scale); }, 1);
        reference += millisecondsOf([&] { cairoFill(cr, recorder.log); }, 1);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    const double n = double(state.iterations());
    state.counters["widgets"] = sheet.count;
    state.counters["fills"] = double(recorder.log.size());
    state.counters["ours_ms"] = ours / n;
    state.counters["cairo_ms"] = reference / n;
    state.counters["ratio"] = ours / reference;
}
BENCHMARK(BM_SheetAgainstCairo)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(20);

// Paints the captioned and the plain sheet in turn; as their widgets have the same kinds and
// bounds, the difference of the two means estimates the cost of text.
void BM_SheetWithText(benchmark::State& state)
{
    WidgetsLookAndFeel::installAsDefaultDrawing();
    Sheet plain(false), captioned(true);
    Image image(Image::ARGB, sheetWidth, sheetHeight);
    paintSheet(captioned, image, 1); // warms the glyph cache
    double withText = 0, withoutText = 0;
    for (auto _ : state) {
        withText += millisecondsOf([&] { paintSheet(captioned, image, 1); }, 1);
        withoutText += millisecondsOf([&] { paintSheet(plain, image, 1); }, 1);
    }
    const double n = double(state.iterations());
    state.counters["with_text_ms"] = withText / n; // goal ≤ 8
    state.counters["shapes_ms"] = withoutText / n;
    state.counters["text_ms"] = (withText - withoutText) / n;
}
BENCHMARK(BM_SheetWithText)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_ColourSelector(benchmark::State& state)
{
    ColourSelector selector(ColourSelector::showHexText | ColourSelector::showAlpha | ColourSelector::showColourSpace, 6,
                            6);
    selector.setBounds({0, 0, 240, 260});
    Image image(Image::ARGB, 240, 260);
    const auto paint = [&] {
        Graphics g(image);
        selector.paint(g);
    };
    int step = 0;
    double rebuild = 0, steady = 0;
    for (auto _ : state) {
        // A new hue every time: the paint rebuilds the 184 × 216 colour-space picture.
        selector.setCurrentColour(Colour::fromHSB(float(step++ % 97) / 97.0f, 0.7f, 0.8f, 1.0f), 0);
        rebuild += millisecondsOf(paint, 1);
        // The colour has not changed since the paint above, so the gap between the two means is
        // the cost of the rebuild.
        steady += millisecondsOf(paint, 1);
    }
    const double n = double(state.iterations());
    state.counters["paint_with_rebuild_ms"] = rebuild / n;
    state.counters["paint_ms"] = steady / n; // goal ≤ 1
    state.counters["rebuild_ms"] = (rebuild - steady) / n; // goal ≤ 0.5
}
BENCHMARK(BM_ColourSelector)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace
