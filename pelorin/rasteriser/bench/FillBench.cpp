// Rectangles, paths, blits, scaled images and a UI-like scene through the software renderer, each against
// pixman or cairo doing the same in the same run, on one core.

#include "pelorin/graphics/Graphics.h"
#include "pelorin/rasteriser/GlyphCache.h"
#include "pelorin/rasteriser/SoftwareRenderer.h"
#include "pelorin/rasteriser/bench/CairoShapes.h"
#include "pelorin/rasteriser/bench/CairoText.h"
#include "pelorin/rasteriser/bench/UiScene.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pixman.h>

#include <cmath>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace pelorin;

constexpr int kWidth = 1920, kHeight = 1080;
constexpr double kPi = std::numbers::pi;

FillStyle solid(std::uint32_t argb)
{
    FillStyle f;
    f.colour = Colour(argb);
    return f;
}

// Arg 0: opaque; 1: half transparent.
std::uint32_t rectColour(const benchmark::State& state) { return state.range(0) == 0 ? 0xFF3366CCu : 0x803366CCu; }

// The renderer is built inside the timed loop, so its set-up counts. The image is not cleared
// between rounds, so the half transparent fill blends over the result of the round before.
void BM_RectOurs(benchmark::State& state)
{
    Image image(Image::ARGB, kWidth, kHeight);
    for (auto _ : state) {
        SoftwareRenderer r(image, {0, 0}, 1.0f);
        r.setFill(solid(rectColour(state)));
        r.fillRect(Rectangle<int>{0, 0, kWidth, kHeight}, false);
    }
}
BENCHMARK(BM_RectOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_RectPixman(benchmark::State& state)
{
    // pixman draws straight into this vector, so it has to outlive `dst`. The row stride is given
    // in bytes: 1920 pixels of 4 bytes are 7680.
    std::vector<std::uint32_t> bits(std::size_t(kWidth) * kHeight);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, bits.data(), kWidth * 4);
    const std::uint32_t c = Colour(rectColour(state)).getPixelARGB();
    // Widens 8 bits to pixman's 16 bits a channel. Multiplying by 257 repeats the byte, so 0xFF
    // becomes 0xFFFF and 0x33 becomes 0x3333.
    const auto c16 = [&](int shift) { return std::uint16_t(((c >> shift) & 0xFF) * 257); };
    // pixman_color_t is ordered red, green, blue, alpha, hence alpha's shift of 24 comes last.
    const pixman_color_t colour{c16(16), c16(8), c16(0), c16(24)};
    const pixman_rectangle16_t rect{0, 0, kWidth, kHeight};
    for (auto _ : state)
        pixman_image_fill_rectangles(PIXMAN_OP_OVER, dst, &colour, 1, &rect);
    pixman_image_unref(dst);
}
BENCHMARK(BM_RectPixman)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Arg 0: a 1080p ellipse; 1: a 64-point star; 2: 500 small rounded rectangles.
Path shapeFor(int which)
{
    Path p;
    if (which == 0) {
        p.addEllipse(0, 0, kWidth, kHeight);
    } else if (which == 1) {
        // Even vertices lie 530 from the centre and odd ones 200, so the 64 vertices make 32
        // spikes. Vertex 0 is at (960, 10) and vertex 32 at (960, 1070), which keeps the star
        // inside the picture.
        for (int i = 0; i < 64; ++i) {
            const double a = i * 2 * kPi / 64, r = i % 2 ? 200 : 530;
            const Point<float> q{float(960 + r * std::sin(a)), float(540 - r * std::cos(a))};
            i == 0 ? p.startNewSubPath(q) : p.lineTo(q);
        }
        p.closeSubPath();
    } else {
        // The steps of 97 and 53 scatter the rectangles, and the remainders keep them inside: x
        // stays below 1880 and y below 1056. Number 20, for instance, lands at x = 1940 % 1880 =
        // 60 and y = 1060 % 1056 = 4. All 500 go into one path and are filled by one call.
        for (int i = 0; i < 500; ++i)
            p.addRoundedRectangle(float((i * 97) % (kWidth - 40)), float((i * 53) % (kHeight - 24)), 40, 24, 5, 5, true, true, true, true);
    }
    return p;
}

// Adds the shape of shapeFor() to the current path without filling it. The numbers are repeated
// here, so a change to one function has to be made in the other or the two sides fill different
// shapes.
void cairoShape(cairo_t* cr, int which)
{
    if (which == 0) {
        // cairo only has circular arcs, so the ellipse is a unit circle under a scale of 960 by
        // 540. Points are transformed as they are added and the path is not part of the saved
        // state, so the restore keeps the ellipse and drops only the scale.
        cairo_save(cr);
        cairo_translate(cr, kWidth / 2.0, kHeight / 2.0);
        cairo_scale(cr, kWidth / 2.0, kHeight / 2.0);
        cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
        cairo_restore(cr);
    } else if (which == 1) {
        for (int i = 0; i < 64; ++i) {
            const double a = i * 2 * kPi / 64, r = i % 2 ? 200 : 530;
            (i == 0 ? cairo_move_to : cairo_line_to)(cr, 960 + r * std::sin(a), 540 - r * std::cos(a));
        }
        cairo_close_path(cr);
    } else {
        for (int i = 0; i < 500; ++i) {
            pelorin::bench::cairoRoundedRectangle(cr, (i * 97) % (kWidth - 40), (i * 53) % (kHeight - 24), 40, 24, 5);
        }
    }
}

void BM_FillPathOurs(benchmark::State& state)
{
    Image image(Image::ARGB, kWidth, kHeight);
    // The path is built once, outside the timing, so the loop measures the renderer's set-up and
    // the fill.
    const Path p = shapeFor(int(state.range(0)));
    for (auto _ : state) {
        SoftwareRenderer r(image, {0, 0}, 1.0f);
        r.setFill(solid(0xFF3366CC));
        r.fillPath(p, {});
    }
}
BENCHMARK(BM_FillPathOurs)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_FillPathCairo(benchmark::State& state)
{
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(s);
    // Curves may stray 0.2 pixels from the true outline when cairo flattens them; its default of
    // 0.1 would cost more segments.
    cairo_set_tolerance(cr, 0.2);
    cairo_set_source_rgb(cr, 0x33 / 255.0, 0x66 / 255.0, 0xCC / 255.0);
    for (auto _ : state) {
        // cairo_fill uses up the current path, so it is built again in each round and its building
        // is part of cairo's time.
        cairoShape(cr, int(state.range(0)));
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}
BENCHMARK(BM_FillPathCairo)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// A 1080p source with alpha (arg 0: ARGB, OVER) or without (arg 1: RGB, copied).
Image blitSource(bool rgb)
{
    Image image(rgb ? Image::RGB : Image::ARGB, kWidth, kHeight);
    const BitmapData d = image.getBitmapDataForWriting();
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // The alpha runs diagonally through 0 to 255 and starts over, so clear, partial and
            // opaque pixels all occur. Pixel (200, 100) gets 300 & 0xFF = 44, with red 200 and
            // green 100. The colour channels wrap in the same way, through the narrowing casts.
            const std::uint8_t a = std::uint8_t(rgb ? 255 : (x + y) & 0xFF);
            d.setPixelColour(x, y, Colour::fromRGBA(std::uint8_t(x), std::uint8_t(y), 90, a));
        }
    return image;
}

void BM_BlitOurs(benchmark::State& state)
{
    // The source is filled before the loop, so only drawing it is timed.
    const Image source = blitSource(state.range(0) == 1);
    Image image(Image::ARGB, kWidth, kHeight);
    for (auto _ : state) {
        SoftwareRenderer r(image, {0, 0}, 1.0f);
        r.drawImage(source, {});
    }
}
BENCHMARK(BM_BlitOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_BlitPixman(benchmark::State& state)
{
    const bool rgb = state.range(0) == 1;
    const Image source = blitSource(rgb);
    const BitmapData d = source.getBitmapData();
    // pixman reads the image's own memory, so `source` has to outlive `src`. The stride is in
    // bytes whatever the pixel size, which lets rows of 3-byte pixels pass through the 32-bit
    // pointer. On a little-endian machine PIXMAN_b8g8r8 means the bytes red, green, blue in
    // memory.
    pixman_image_t* src = pixman_image_create_bits(rgb ? PIXMAN_b8g8r8 : PIXMAN_a8r8g8b8, kWidth, kHeight,
                                                   reinterpret_cast<std::uint32_t*>(d.data), d.lineStride);
    std::vector<std::uint32_t> bits(std::size_t(kWidth) * kHeight);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, bits.data(), kWidth * 4);
    for (auto _ : state)
        pixman_image_composite32(rgb ? PIXMAN_OP_SRC : PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
    pixman_image_unref(src);
    pixman_image_unref(dst);
}
BENCHMARK(BM_BlitPixman)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A 1080p picture drawn with bilinear sampling. Arg 0: at 80 %, axis-aligned; 1: at 80 %, rotated by 7.5
// degrees; 2: at 40 %, as thumbnails are; 3: at 250 %, a zoomed-in corner filling the picture.
AffineTransform scaledPlacement(int which)
{
    // The picture shrinks to 768 x 432, and its fractional offsets keep its edges off the pixel
    // grid.
    if (which == 2)
        return AffineTransform(0.4f, 0, 100.5f, 0, 0.4f, 60.25f);
    // The enlarged picture is 4800 x 2700 and starts left of and above the target, so it covers
    // all of it. What shows is the source from about (120, 80) to (888, 512).
    if (which == 3)
        return AffineTransform(2.5f, 0, -300.25f, 0, 2.5f, -200.5f);
    AffineTransform t(0.8f, 0, 0, 0, 0.8f, 0);
    // The rotation follows the scaling, so its pivot is given in scaled pixels: (768, 432) is the
    // middle of the 1536 x 864 picture.
    if (which == 1)
        t = t.followedBy(AffineTransform::rotation(float(7.5 * kPi / 180), kWidth * 0.4f, kHeight * 0.4f));
    // Moving last leaves the picture's middle at (958, 532). Even rotated it stays inside the
    // target, from about 140 to 1776 across and 3 to 1061 down.
    return t.followedBy(AffineTransform::translation(190, 100));
}

void BM_ScaledImageOurs(benchmark::State& state)
{
    const Image source = blitSource(false);
    Image image(Image::ARGB, kWidth, kHeight);
    const AffineTransform t = scaledPlacement(int(state.range(0)));
    for (auto _ : state) {
        SoftwareRenderer r(image, {0, 0}, 1.0f);
        r.drawImage(source, t);
    }
}
BENCHMARK(BM_ScaledImageOurs)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_ScaledImageCairo(benchmark::State& state)
{
    const Image source = blitSource(false);
    const BitmapData d = source.getBitmapData();
    // The surface uses the image's pixels without copying them, so `source` has to live until
    // `src` is destroyed.
    cairo_surface_t* src = cairo_image_surface_create_for_data(d.data, CAIRO_FORMAT_ARGB32, kWidth, kHeight, d.lineStride);
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(s);
    const AffineTransform t = scaledPlacement(int(state.range(0)));
    cairo_matrix_t m;
    // cairo takes the matrix column by column, so mat10 comes before mat01. Passing the rows in
    // order would turn the rotated picture the other way.
    cairo_matrix_init(&m, t.mat00, t.mat10, t.mat01, t.mat11, t.mat02, t.mat12);
    for (auto _ : state) {
        // cairo_transform multiplies onto the current matrix. Without the save and restore the
        // second round would draw at 0.8 x 0.8 = 64 %, the third smaller still.
        cairo_save(cr);
        cairo_transform(cr, &m);
        // The source is fixed to the matrix in force at this call, so it has to come after the
        // transform. It also makes a new pattern, which is why the filter is set again in each
        // round.
        cairo_set_source_surface(cr, src, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
        cairo_rectangle(cr, 0, 0, kWidth, kHeight);
        cairo_fill(cr);
        cairo_restore(cr);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    cairo_surface_destroy(src);
}
BENCHMARK(BM_ScaledImageCairo)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

// An opaque 1080p frame shrunk into a monitor's video area (977.8 x 550 at a fractional place, as a
// 1000 x 640 monitor shows it). Arg 0: the frame warm in cache; 1: just written by another thread, as a
// frame worker hands it over, so that its bytes come from memory or another core's cache.
constexpr int kMonitorW = 1000, kMonitorH = 640;
// Both directions shrink by the same 0.509 (977.78 / 1920 and 550 / 1080), so a target pixel spans
// nearly two source pixels each way. The area ends at about (989, 556), inside the monitor.
constexpr float kFrameX = 11.11f, kFrameY = 6.0f, kFrameW = 977.78f, kFrameH = 550.0f;

// Unlike blitSource() the alpha is 255 throughout, so nothing behind the frame shows through. The
// exclusive or gives the blue channel fine detail: pixel (5, 3) has blue 6.
Image monitorFrame()
{
    Image image(Image::ARGB, kWidth, kHeight);
    const BitmapData d = image.getBitmapDataForWriting();
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            d.setPixelColour(x, y, Colour::fromRGBA(std::uint8_t(x), std::uint8_t(y), std::uint8_t(x ^ y), 255));
    return image;
}

// Rewrites every line of the frame on another thread (the same bytes), then waits for it.
void freshen(const Image& frame)
{
    const BitmapData d = frame.getBitmapDataForWriting();
    std::thread([&] {
        for (int y = 0; y < d.height; ++y) {
            auto* line = d.data + std::ptrdiff_t(y) * d.lineStride;
            // `x` counts bytes, at four to a pixel, and steps by a cache line of 64, so a row of
            // 1920 pixels takes 120 stores. One byte written is enough to bring its whole line to
            // the writing core. The volatile store matters: the value does not change, so the
            // compiler could otherwise drop it.
            for (int x = 0; x < d.width * 4; x += 64)
                reinterpret_cast<volatile std::uint8_t*>(line)[x] = line[x];
        }
    }).join();
}

void BM_MonitorFrameOurs(benchmark::State& state)
{
    const Image source = monitorFrame();
    Image image(Image::ARGB, kMonitorW, kMonitorH);
    // Maps the whole source onto the video area: a scale for each axis, then the offset, with no
    // shear.
    const AffineTransform t(kFrameW / float(kWidth), 0, kFrameX, 0, kFrameH / float(kHeight), kFrameY);
    for (auto _ : state) {
        if (state.range(0) == 1) {
            // Starting the thread, the rewrite and the join stay out of the measured time; only
            // their effect on the caches carries over.
            state.PauseTiming();
            freshen(source);
            state.ResumeTiming();
        }
        SoftwareRenderer r(image, {0, 0}, 1.0f);
        r.setInterpolationQuality(1);
        r.drawImage(source, t);
    }
}
BENCHMARK(BM_MonitorFrameOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_MonitorFrameCairo(benchmark::State& state)
{
    const Image source = monitorFrame();
    const BitmapData d = source.getBitmapData();
    cairo_surface_t* src = cairo_image_surface_create_for_data(d.data, CAIRO_FORMAT_ARGB32, kWidth, kHeight, d.lineStride);
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kMonitorW, kMonitorH);
    for (auto _ : state) {
        if (state.range(0) == 1) {
            state.PauseTiming();
            freshen(source);
            // cairo has to be told when pixels it wraps were written by something else, as
            // freshen() just did.
            cairo_surface_mark_dirty(src);
            state.ResumeTiming();
        }
        // A new context in each round starts from the identity matrix, so the translate and scale
        // below do not pile up.
        cairo_t* cr = cairo_create(s);
        // The translation comes before the scale so that it counts in target pixels. The other way
        // round, 11.11 would shrink to about 5.66.
        cairo_translate(cr, kFrameX, kFrameY);
        cairo_scale(cr, kFrameW / kWidth, kFrameH / kHeight);
        cairo_set_source_surface(cr, src, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
        cairo_paint(cr);
        cairo_destroy(cr);
        // Has cairo finish any drawing it put off while the clock is still running.
        cairo_surface_flush(s);
    }
    cairo_surface_destroy(s);
    cairo_surface_destroy(src);
}
BENCHMARK(BM_MonitorFrameCairo)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);


// The UI-like scene (UiScene.h). Arg: the display scale in tenths.
using pelorin::bench::kSceneH;
using pelorin::bench::kSceneW;
using pelorin::bench::sceneLabels;
using pelorin::bench::sceneTypeface;

void BM_SceneOurs(benchmark::State& state)
{
    // An argument of 15 means a scale of 1.5. The image grows with it, so the same scene covers
    // more pixels.
    const float scale = float(state.range(0)) / 10.0f;
    Image image(Image::ARGB, int(kSceneW * scale), int(kSceneH * scale));
    const Image t = pelorin::bench::sceneThumbnail();
    for (auto _ : state) {
        SoftwareRenderer r(image, {0, 0}, scale);
        Graphics g(r);
        pelorin::bench::drawScene(g, t);
    }
    // The total held by the shared cache when the loop ends, in MiB. It is not the scene's alone:
    // glyphs left by an earlier run at another scale may still be counted.
    state.counters["glyphMiB"] = double(GlyphCache::getInstance().getBytes()) / double(1 << 20);
}
BENCHMARK(BM_SceneOurs)->Arg(10)->Arg(15)->Unit(benchmark::kMillisecond);

void BM_SceneCairo(benchmark::State& state)
{
    const double scale = double(state.range(0)) / 10.0;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(kSceneW * scale), int(kSceneH * scale));
    // Converted so that pixels take the four bytes cairo expects. `t` owns them and has to outlive
    // `ts`.
    const Image t = pelorin::bench::sceneThumbnail().convertedToFormat(Image::ARGB);
    const BitmapData td = t.getBitmapData();
    // CAIRO_FORMAT_RGB24 ignores the fourth byte, so the thumbnail is drawn as opaque. The size is
    // written out here and has to match what sceneThumbnail() returns.
    cairo_surface_t* ts = cairo_image_surface_create_for_data(td.data, CAIRO_FORMAT_RGB24, 160, 90, td.lineStride);
    // The same glyphs at the same places; cairo is spared the layout.
    const pelorin::bench::CairoText text;
    // Glyph positions are absolute, so the glyphs of all labels can share one array and be shown
    // by a single call.
    std::vector<cairo_glyph_t> labelGlyphs;
    for (const auto& label : sceneLabels()) {
        GlyphLayout layout;
        layout.addLineOfText(Font(sceneTypeface(), 13.0f, Font::plain), label.text, label.x, label.baseline);
        const auto glyphs = pelorin::bench::CairoText::glyphsOf(layout.getGlyphs());
        labelGlyphs.insert(labelGlyphs.end(), glyphs.begin(), glyphs.end());
    }
    for (auto _ : state) {
        cairo_t* cr = cairo_create(s);
        cairo_set_tolerance(cr, 0.2);
        cairo_scale(cr, scale, scale);
        cairo_set_source_rgb(cr, 0x1E / 255.0, 0x20 / 255.0, 0x24 / 255.0);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 0x2A / 255.0, 0x2D / 255.0, 0x33 / 255.0);
        // Four columns and three rows of 400 x 320 cells, each panel inset by 4 on every side. The
        // last one starts at (1204, 644).
        for (int i = 0; i < 12; ++i) {
            cairo_rectangle(cr, (i % 4) * 400 + 4, (i / 4) * 320 + 4, 392, 312);
            cairo_fill(cr);
        }
        // Ten columns and four rows of buttons; the last one is at (1450, 750).
        for (int i = 0; i < 40; ++i) {
            const double x = (i % 10) * 160 + 10, y = (i / 10) * 240 + 30;
            // The gradient's ends are scene coordinates, not relative to the shape, so a button
            // needs a pattern made for its own `y`.
            cairo_pattern_t* g = cairo_pattern_create_linear(0, y, 0, y + 28);
            cairo_pattern_add_color_stop_rgb(g, 0, 0x5A / 255.0, 0x8C / 255.0, 0xDC / 255.0);
            cairo_pattern_add_color_stop_rgb(g, 1, 0x28 / 255.0, 0x50 / 255.0, 0xAA / 255.0);
            cairo_set_source(cr, g);
            pelorin::bench::cairoRoundedRectangle(cr, x, y, 140, 28, 5);
            cairo_fill(cr);
            // The context keeps its own reference to the pattern, so this gives up only ours.
            cairo_pattern_destroy(g);
        }
        for (int i = 0; i < 6; ++i) {
            cairo_set_source_surface(cr, ts, 20 + i * 260, 700);
            cairo_paint(cr);
        }
        // The rectangle is drawn into an off-screen group and blended as a whole at 80 %. A plain
        // fill with that alpha would look the same but leave out the cost of the layer.
        cairo_push_group(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        cairo_rectangle(cr, 400, 300, 800, 300);
        cairo_fill(cr);
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, 0.8);
        // A clip can only shrink until the state is restored. Without this pair the labels below
        // would be cut to the rounded panel.
        cairo_save(cr);
        pelorin::bench::cairoRoundedRectangle(cr, 420, 320, 760, 260, 12);
        cairo_clip(cr);
        cairo_set_source_rgb(cr, 0x3C / 255.0, 0x40 / 255.0, 0x48 / 255.0);
        // Larger than the clip on all sides, so the clip's edge alone shapes what is seen.
        cairo_rectangle(cr, 400, 300, 800, 300);
        cairo_fill(cr);
        cairo_restore(cr);
        // The size is in scene units; the context's scale enlarges the glyphs along with their
        // positions.
        text.select(cr, 13.0f, sceneTypeface()->getEmHeight());
        cairo_set_source_rgb(cr, 0xE0 / 255.0, 0xE2 / 255.0, 0xE6 / 255.0);
        cairo_show_glyphs(cr, labelGlyphs.data(), int(labelGlyphs.size()));
        cairo_destroy(cr);
    }
    cairo_surface_destroy(ts);
    cairo_surface_destroy(s);
}
BENCHMARK(BM_SceneCairo)->Arg(10)->Arg(15)->Unit(benchmark::kMillisecond);

} // namespace
