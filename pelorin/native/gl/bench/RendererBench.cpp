// The 1600 x 960 window scene of the software renderer's benchmark, drawn by the GPU renderer on EGL
// beside the software renderer in the same run; and a repaint of one 200 x 40 dirty area.
#include "pelorin/graphics/Graphics.h"
#include "pelorin/native/gl/Framebuffer.h"
#include "pelorin/native/gl/OpenGLRenderer.h"
#include "pelorin/native/software/SoftwareRenderer.h"
#include "pelorin/platform/egl/EglContext.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace pelorin;

// The goals are for a software GPU on one thread; set before anything opens EGL.
const bool kOneThread = setenv("LP_NUM_THREADS", "1", 0) == 0;

constexpr int kSceneW = 1600, kSceneH = 960;
constexpr int kLabels = 400;
constexpr int kSamples = 4;

struct Label {
    std::string text;
    float x, baseline;
};

const std::vector<Label>& sceneLabels()
{
    static const std::vector<Label> labels = [] {
        std::vector<Label> out;
        const char* const names[] = {"Track", "Volume", "Opacity", "Clip", "Marker", "Speed", "Fade in", "Position"};
        for (int i = 0; i < kLabels; ++i)
            out.push_back({std::string(names[i % 8]) + " " + std::to_string(i), float((i % 8) * 200 + 14),
                float((i / 8) * 19 + 20)});
        return out;
    }();
    return labels;
}

const std::shared_ptr<Typeface>& sceneTypeface()
{
    static const std::shared_ptr<Typeface> face
        = Typeface::loadFromFile("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0);
    return face;
}

Image thumb()
{
    Image image(Image::RGB, 160, 90);
    const BitmapData d = image.getBitmapDataForWriting();
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 160; ++x)
            d.setPixelColour(x, y, Colour::fromRGBA(std::uint8_t(x), std::uint8_t(y * 2), 120, 255));
    return image;
}

// 12 panels, 40 gradient buttons, 400 labels, 6 thumbnails, a translucent layer and a path clip.
void drawScene(Graphics& g, const Image& t)
{
    g.fillAll(Colour(0xFF1E2024));
    for (int i = 0; i < 12; ++i) {
        g.setColour(Colour(0xFF2A2D33));
        g.fillRect(Rectangle<int>{(i % 4) * 400 + 4, (i / 4) * 320 + 4, 392, 312});
    }
    for (int i = 0; i < 40; ++i) {
        const Rectangle<float> b{float((i % 10) * 160 + 10), float((i / 10) * 240 + 30), 140, 28};
        g.setGradientFill(ColourGradient(Colour(0xFF5A8CDC), {0, b.y}, Colour(0xFF2850AA), {0, b.y + b.height}, false));
        g.fillRoundedRectangle(b, 5);
    }
    for (int i = 0; i < 6; ++i)
        g.drawImageAt(t, 20 + i * 260, 700);
    g.beginTransparencyLayer(0.8f);
    g.setColour(Colour(0xFF000000));
    g.fillRect(Rectangle<int>{400, 300, 800, 300});
    g.endTransparencyLayer();
    g.saveState();
    Path clip;
    clip.addRoundedRectangle(420, 320, 760, 260, 12, 12, true, true, true, true);
    g.reduceClipRegion(clip);
    g.setColour(Colour(0xFF3C4048));
    g.fillRect(Rectangle<int>{400, 300, 800, 300});
    g.restoreState();
    g.setFont(Font(sceneTypeface(), 13.0f, Font::plain));
    g.setColour(Colour(0xFFE0E2E6));
    for (const auto& label : sceneLabels())
        g.drawSingleLineText(label.text, label.x, label.baseline);
}

void SceneSoftware(benchmark::State& state)
{
    Image image(Image::ARGB, kSceneW, kSceneH);
    const Image t = thumb();
    for (auto _ : state) {
        SoftwareRenderer r(image, {0, 0}, 1.0f);
        Graphics g(r);
        drawScene(g, t);
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(SceneSoftware)->Unit(benchmark::kMillisecond);

// An EGL context current on the benchmark thread and a renderer drawing into a frame buffer of its own.
struct GpuSetup {
    std::unique_ptr<egl::EglContext> context;
    gl::GLFunctions table;
    std::unique_ptr<gl::OpenGLRenderer> renderer;
    std::unique_ptr<gl::Framebuffer> target;

    GpuSetup()
    {
        unsigned long error = 0;
        if (!kOneThread || (context = egl::EglContext::create(&error)) == nullptr || !context->makeCurrent())
            return;
        const egl::EglContext& egl = *context;
        gl::loadGLFunctions(table, [&egl](const char* name) { return egl.getProcAddress(name); }, nullptr);
        if (!table.allLoaded)
            return;
        renderer = std::make_unique<gl::OpenGLRenderer>(table, kSamples);
        target = std::make_unique<gl::Framebuffer>(table);
        if (!renderer->isReady() || !target->create(kSceneW, kSceneH, 1))
            renderer.reset();
    }
};

GpuSetup& gpu()
{
    static GpuSetup setup;
    return setup;
}

// Draws one frame, clipped to `dirty` when it is not empty, and waits for the GPU.
void gpuFrame(const Image& t, Rectangle<int> dirty)
{
    GpuSetup& s = gpu();
    bool fullRepaint = false;
    s.renderer->beginFrame(kSceneW, kSceneH, 1.0f, s.target->framebuffer(), &fullRepaint);
    {
        Graphics g(*s.renderer);
        if (!dirty.isEmpty() && !fullRepaint)
            g.reduceClipRegion(dirty);
        drawScene(g, t);
    }
    s.renderer->endFrame();
    s.table.glFinish();
}

void SceneGpu(benchmark::State& state)
{
    if (gpu().renderer == nullptr) {
        state.SkipWithError("no OpenGL 3.3 context on EGL");
        return;
    }
    const Image t = thumb();
    // The first frames compile the GPU's shader variants and fill the glyph atlas.
    for (int i = 0; i < 3; ++i)
        gpuFrame(t, {});
    for (auto _ : state)
        gpuFrame(t, {});
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(SceneGpu)->Unit(benchmark::kMillisecond)->UseRealTime();

void SceneGpuDirtyArea(benchmark::State& state)
{
    if (gpu().renderer == nullptr) {
        state.SkipWithError("no OpenGL 3.3 context on EGL");
        return;
    }
    const Image t = thumb();
    for (int i = 0; i < 3; ++i)
        gpuFrame(t, {}); // the full frames the dirty one repaints into, past the first frames' set-up
    for (auto _ : state)
        gpuFrame(t, {700, 460, 200, 40});
}
BENCHMARK(SceneGpuDirtyArea)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
