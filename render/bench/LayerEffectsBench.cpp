#include "render/BlendModes.h"
#include "render/Blur.h"
#include "render/Curves.h"
#include "render/LayerEffects.h"
#include "render/WideInstructions.h"
#include "render/bench/FilterGraph.h"

#include "pelorin/core/bench/Paired.h"

#include "model/catalogue/EffectCatalogue.h"

#include <benchmark/benchmark.h>
#include <cairo.h>


#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

// The layer effects on one 1080p frame, one thread, each beside the libavfilter graph or cairo operator
// that does the same work. Ours copy the frame in before every run, as the graphs do.
namespace lirvo {
namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// Random colours; translucent frames take every pixel's alpha from 128 upwards, premultiplied.
std::vector<std::uint32_t> randomFrame(bool translucent)
{
    std::vector<std::uint32_t> frame(std::size_t(kWidth) * kHeight);
    std::mt19937 rng(translucent ? 2 : 1);
    for (auto& p : frame) {
        const std::uint32_t a = translucent ? 128 + rng() % 128 : 255;
        p = a << 24;
        for (int shift = 0; shift < 24; shift += 8)
            p |= (rng() % (a + 1)) << shift;
    }
    return frame;
}

void copyInto(const pelorin::Image& image, const std::vector<std::uint32_t>& pixels)
{
    const pelorin::BitmapData d = image.getBitmapDataForWriting();
    for (int y = 0; y < kHeight; ++y)
        std::memcpy(d.getLinePointer(y), pixels.data() + std::size_t(y) * kWidth, kWidth * 4);
}

void runOurs(benchmark::State& state, const Effect& effect, bool translucent, bool wide = true)
{
    allowWideEffectInstructions(wide);
    const auto pixels = randomFrame(translucent);
    Clip clip;
    clip.effects = {effect};
    const pelorin::Image buffer(pelorin::Image::ARGB, kWidth, kHeight); // reused, as the graphs reuse theirs
    for (auto _ : state) {
        pelorin::Image layer = buffer;
        copyInto(layer, pixels);
        applyClipEffects(layer, clip, 0, 1.0);
        benchmark::DoNotOptimize(layer.getBitmapData().data);
    }
}

Effect effectWith(EffectType type, const std::vector<double>& values)
{
    Effect e = makeEffect(type);
    for (std::size_t i = 0; i < values.size() && i < e.params.size(); ++i)
        e.params[i].value = values[i];
    return e;
}

Effect curvesEffect()
{
    Effect e = makeEffect(EffectType::rgbCurves);
    CurveSet set;
    set.master = {{0, 0.05f}, {0.4f, 0.5f}, {1, 0.95f}};
    set.red = {{0, 0}, {0.5f, 0.6f}, {1, 1}};
    e.data = set.encode();
    return e;
}

Effect wheelsEffect()
{
    Effect e = makeEffect(EffectType::colorWheels);
    for (std::size_t i = 0; i < e.params.size(); ++i)
        e.params[i].value = 30.0;
    return e;
}

struct Pairing {
    const char* name;
    Effect effect;
    const char* reference; // a libavfilter graph on bgra
};

void registerColourPairs()
{
    const std::vector<Pairing> pairs{
        {"BrightnessContrast", effectWith(EffectType::brightnessContrast, {10, 40}),
         "lutrgb=r='clip(val*1.8-90,0,255)':g='clip(val*1.8-90,0,255)':b='clip(val*1.8-90,0,255)'"},
        {"Invert", effectWith(EffectType::invert, {100}), "lutrgb=r=negval:g=negval:b=negval"},
        {"Posterize", effectWith(EffectType::posterize, {5}),
         "lutrgb=r='round(val*4/255)*255/4':g='round(val*4/255)*255/4':b='round(val*4/255)*255/4'"},
        {"Curves", curvesEffect(), "lutrgb=r='clip(val*0.9+12,0,255)':g='clip(val*0.9+12,0,255)':b='clip(val*0.9+12,0,255)'"},
        {"BlackAndWhite", effectWith(EffectType::blackAndWhite, {}),
         "colorchannelmixer=rr=0.2126:rg=0.7152:rb=0.0722:gr=0.2126:gg=0.7152:gb=0.0722:br=0.2126:bg=0.7152:bb=0.0722"},
        {"Tint", effectWith(EffectType::tint, {double(0xFF203040u), double(0xFFF0E0A0u), 80}),
         "colorchannelmixer=rr=0.3:rg=0.5:rb=0.1:gr=0.25:gg=0.5:gb=0.1:br=0.15:bg=0.4:bb=0.1"},
        {"ChromaKey", effectWith(EffectType::chromaKey, {}), "colorkey=0x00B140:0.25:0.1"},
        {"ColorWheels", wheelsEffect(), "colorbalance=rs=0.1:gm=-0.1:bh=0.1"},
    };
    for (const Pairing& p : pairs) {
        const Effect effect = p.effect;
        benchmark::RegisterBenchmark((std::string("Colour/") + p.name + "/Ours/opaque").c_str(),
                                     [effect](benchmark::State& s) { runOurs(s, effect, false); })
            ->Unit(benchmark::kMillisecond);
        // The baseline path, for processors without AVX2.
        benchmark::RegisterBenchmark((std::string("Colour/") + p.name + "/Ours/opaque/baseline").c_str(),
                                     [effect](benchmark::State& s) { runOurs(s, effect, false, false); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("Colour/") + p.name + "/Ours/translucent").c_str(),
                                     [effect](benchmark::State& s) { runOurs(s, effect, true); })
            ->Unit(benchmark::kMillisecond);
        const std::string graph = p.reference;
        benchmark::RegisterBenchmark((std::string("Colour/") + p.name + "/Reference").c_str(),
                                     [graph](benchmark::State& s) { runFilterGraph(s, graph, randomFrame(false), false); })
            ->Unit(benchmark::kMillisecond);
    }
    for (const int r : {1, 3, 12, 29, 58}) {
        benchmark::RegisterBenchmark(("Blur/Ours/r" + std::to_string(r)).c_str(), [r](benchmark::State& s) {
            const auto pixels = randomFrame(false);
            pelorin::Image layer(pelorin::Image::ARGB, kWidth, kHeight);
            for (auto _ : s) {
                copyInto(layer, pixels);
                blurImage(layer, r / 0.58);
                benchmark::DoNotOptimize(layer.getBitmapData().data);
            }
        })->Unit(benchmark::kMillisecond);
        if (r == 1)
            continue;
        const std::string graph = "gblur=sigma=" + std::to_string(std::sqrt(double(r) * (r + 1))) + ":steps=1";
        benchmark::RegisterBenchmark(("Blur/Reference/r" + std::to_string(r)).c_str(),
                                     [graph](benchmark::State& s) { runFilterGraph(s, graph, randomFrame(false), true); })
            ->Unit(benchmark::kMillisecond);
    }
}

const cairo_operator_t kCairoOperators[] = {CAIRO_OPERATOR_OVER,       CAIRO_OPERATOR_MULTIPLY, CAIRO_OPERATOR_SCREEN,
                                            CAIRO_OPERATOR_OVERLAY,    CAIRO_OPERATOR_ADD,      CAIRO_OPERATOR_DARKEN,
                                            CAIRO_OPERATOR_LIGHTEN,    CAIRO_OPERATOR_DIFFERENCE,
                                            CAIRO_OPERATOR_SOFT_LIGHT};

// Copies a frame into a cairo surface row by row, as copyInto does for ours.
void fillSurface(cairo_surface_t* s, const std::vector<std::uint32_t>& pixels)
{
    cairo_surface_flush(s);
    for (int y = 0; y < kHeight; ++y)
        std::memcpy(cairo_image_surface_get_data(s) + std::ptrdiff_t(y) * cairo_image_surface_get_stride(s),
                    pixels.data() + std::size_t(y) * kWidth, kWidth * 4);
    cairo_surface_mark_dirty(s);
}

// A cairo surface over an image's own memory.
cairo_surface_t* surfaceOver(const pelorin::Image& image)
{
    const pelorin::BitmapData d = image.getBitmapDataForWriting();
    return cairo_image_surface_create_for_data(d.data, CAIRO_FORMAT_ARGB32, d.width, d.height, d.lineStride);
}

// An opaque canvas frame and a translucent layer. Cairo's surfaces are made over our images' memory, so that
// both sides work on buffers from one allocator (aligned, on large pages) and, where both run, on the very same
// bytes at the same addresses. Each blend first copies the canvas frame in.
struct BlendFrames {
    std::vector<std::uint32_t> base = randomFrame(false);
    pelorin::Image canvas{pelorin::Image::ARGB, kWidth, kHeight}, layer{pelorin::Image::ARGB, kWidth, kHeight};
    cairo_surface_t* dst = surfaceOver(canvas);
    cairo_surface_t* src = surfaceOver(layer);

    BlendFrames()
    {
        copyInto(layer, randomFrame(true));
        cairo_surface_mark_dirty(src);
    }
    ~BlendFrames()
    {
        cairo_surface_destroy(src);
        cairo_surface_destroy(dst);
    }
    BlendFrames(const BlendFrames&) = delete;
    BlendFrames& operator=(const BlendFrames&) = delete;

    bool cairoUsable() const
    {
        return cairo_surface_status(dst) == CAIRO_STATUS_SUCCESS && cairo_surface_status(src) == CAIRO_STATUS_SUCCESS;
    }
    void ours(int mode)
    {
        copyInto(canvas, base);
        compositeWithBlendMode(canvas, layer, mode);
        benchmark::DoNotOptimize(canvas.getBitmapData().data);
    }
    void cairo(int mode)
    {
        fillSurface(dst, base);
        cairo_t* cr = cairo_create(dst);
        cairo_set_operator(cr, kCairoOperators[mode]);
        cairo_set_source_surface(cr, src, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(dst);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(dst));
    }
};

void blendOurs(benchmark::State& state, bool avx512)
{
    allowAvx512EffectInstructions(avx512);
    BlendFrames frames;
    for (auto _ : state)
        frames.ours(int(state.range(0)));
    allowAvx512EffectInstructions(true);
}

void BM_Blend_Ours(benchmark::State& state) { blendOurs(state, true); }
BENCHMARK(BM_Blend_Ours)->DenseRange(1, 9)->Unit(benchmark::kMillisecond);

// The AVX2 path, for processors without AVX-512 (modes 4 and 9 have rows of their own for each).
void BM_Blend_Ours_Avx2(benchmark::State& state) { blendOurs(state, false); }
BENCHMARK(BM_Blend_Ours_Avx2)->Arg(1)->Arg(4)->Arg(9)->Unit(benchmark::kMillisecond);

void BM_Blend_Cairo(benchmark::State& state)
{
    BlendFrames frames;
    if (!frames.cairoUsable()) {
        state.SkipWithError("cairo refused the images' memory");
        return;
    }
    for (auto _ : state)
        frames.cairo(int(state.range(0)));
}
BENCHMARK(BM_Blend_Cairo)->DenseRange(1, 8)->Unit(benchmark::kMillisecond);

// Ours and cairo's in turn on the same frames, so that load on a shared machine falls on both alike; "speed"
// is cairo's time over ours (above 1: ours faster). The time shown is ours. The warm form times each side's
// second run in a row, with its own work fresh in the caches.
void blendPaired(benchmark::State& state, bool warm)
{
    const int mode = int(state.range(0));
    BlendFrames frames;
    if (!frames.cairoUsable()) {
        state.SkipWithError("cairo refused the images' memory");
        return;
    }
    const auto times = pelorin::bench::runPaired(
        state, [&] { frames.ours(mode); },
        [&] {
            frames.cairo(mode);
            return true;
        },
        warm);
    state.counters["speed"] = times.speed();
}

void BM_Blend_Paired(benchmark::State& state) { blendPaired(state, false); }
BENCHMARK(BM_Blend_Paired)->DenseRange(1, 8)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_Blend_PairedWarm(benchmark::State& state) { blendPaired(state, true); }
BENCHMARK(BM_Blend_PairedWarm)->DenseRange(1, 8)->Unit(benchmark::kMillisecond)->UseManualTime();

const bool kRegistered = (registerColourPairs(), true);

} // namespace
} // namespace lirvo
