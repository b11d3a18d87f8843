/*
 * Times the generated text and shape layers at 1080p, first as whole renderGeneratedLayer calls
 * and then in parts. The title benchmarks share the clip from title(), so their rows can be set
 * against one another. drawOnly() measures the drawing without the effects pass, while
 * BM_TitleEffects draws once beforehand and measures only that pass. The plane blur and the layer
 * key are timed on their own.
 */
#include "model/catalogue/EffectCatalogue.h"
#include "render/GeneratedLayer.h"
#include "render/GraphicsEffects.h"
#include "render/LayerKey.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

// Titles and shapes at 1920 x 1080 on one core. The title's time is split into its drawing (the shadow's
// blur within it, shown by the same title without shadow blur) and the graphics effects pass.
namespace lirvo {
namespace {

constexpr int kW = 1920, kH = 1080;

// The shadow stays on at a blur of 0, so the two drawing benchmarks differ in the blur amount
// alone.
Clip title(double shadowBlur = 8)
{
    Clip c;
    c.kind = ClipKind::text;
    c.text.text = "Lirvo titles\nat full size";
    c.text.font = "DejaVu Sans";
    c.text.size = 96;
    c.text.bg = true;
    c.text.stroke = 4;
    c.text.shadow = true;
    c.text.shadowBlur = shadowBlur;
    c.effects.push_back(makeEffect(EffectType::dropShadow));
    c.effects.push_back(makeEffect(EffectType::outerGlow));
    return c;
}

void drawOnly(benchmark::State& state, const Clip& c)
{
    for (auto _ : state) {
        // A new picture is made in every pass, so its allocation counts towards the drawing time.
        pelorin::Image picture(pelorin::Image::ARGB, kW, kH);
        {
            pelorin::Graphics g(picture);
            drawGeneratedLayer(g, c, kW, kH, 1.0, 0);
        }
        benchmark::DoNotOptimize(picture);
    }
}

void BM_TitleWhole(benchmark::State& state)
{
    const Clip c = title();
    for (auto _ : state)
        benchmark::DoNotOptimize(renderGeneratedLayer(c, kW, kH, 1.0, 0));
}
BENCHMARK(BM_TitleWhole)->Unit(benchmark::kMillisecond);

void BM_TitleDrawing(benchmark::State& state) { drawOnly(state, title()); }
BENCHMARK(BM_TitleDrawing)->Unit(benchmark::kMillisecond);

void BM_TitleDrawingWithoutShadowBlur(benchmark::State& state) { drawOnly(state, title(0)); }
BENCHMARK(BM_TitleDrawingWithoutShadowBlur)->Unit(benchmark::kMillisecond);

void BM_TitleEffects(benchmark::State& state)
{
    const Clip c = title();
    pelorin::Image drawn(pelorin::Image::ARGB, kW, kH);
    {
        pelorin::Graphics g(drawn);
        drawGeneratedLayer(g, c, kW, kH, 1.0, 0);
    }
    for (auto _ : state) {
        // The effects are applied to the picture itself, so without a new copy a pass would start
        // from the last pass's result. The copy is made while the clock is stopped and stays out
        // of the figure.
        state.PauseTiming();
        pelorin::Image picture = drawn.createCopy();
        state.ResumeTiming();
        applyGraphicsEffects(picture, c, 0, 1.0);
        benchmark::DoNotOptimize(picture);
    }
}
BENCHMARK(BM_TitleEffects)->Unit(benchmark::kMillisecond);

void BM_StrokedRoundedRectangle(benchmark::State& state)
{
    Clip c;
    c.kind = ClipKind::shape;
    c.shape.type = ShapeType::roundedRectangle;
    c.shape.w = 1200, c.shape.h = 600, c.shape.corner = 60;
    c.shape.stroke = 12;
    for (auto _ : state)
        benchmark::DoNotOptimize(renderGeneratedLayer(c, kW, kH, 1.0, 0));
}
BENCHMARK(BM_StrokedRoundedRectangle)->Unit(benchmark::kMillisecond);

// The plane blur costs the same for any amount: amount 400 against amount 2 on one 1080p plane.
void BM_BoxBlurPlane(benchmark::State& state)
{
    std::vector<float> source(std::size_t(kW) * kH);
    std::mt19937 random(1);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (float& v : source)
        v = unit(random);
    std::vector<float> plane = source;
    for (auto _ : state) {
        // The plane is blurred in place and carries over from pass to pass; it is filled from
        // source once, before the timing starts.
        boxBlurPlane(plane.data(), kW, kH, float(state.range(0)));
        benchmark::DoNotOptimize(plane.data());
    }
}
BENCHMARK(BM_BoxBlurPlane)->Arg(2)->Arg(400)->Unit(benchmark::kMillisecond);

void BM_LayerKeyThreeEffects(benchmark::State& state)
{
    Clip c = title();
    // title() already brings two effects, and this third one makes up the number in the
    // benchmark's name.
    c.effects.push_back(makeEffect(EffectType::outline));
    for (auto _ : state)
        benchmark::DoNotOptimize(generatedLayerKey(c, 12));
}
BENCHMARK(BM_LayerKeyThreeEffects)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace lirvo
