// The 1600 x 960 window scene of the software renderer's benchmark, drawn by the GPU renderer on EGL
// beside the software renderer in the same run; and a repaint of one 200 x 40 dirty area.
#include "pelorin/graphics/Graphics.h"
#include "pelorin/native/gl/Framebuffer.h"
#include "pelorin/native/gl/OpenGLRenderer.h"
#include "pelorin/rasteriser/SoftwareRenderer.h"
#include "pelorin/rasteriser/bench/UiScene.h"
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

using pelorin::bench::drawScene;
using pelorin::bench::kSceneH;
using pelorin::bench::kSceneW;
constexpr int kSamples = 4;

void SceneSoftware(benchmark::State& state)
{
    Image image(Image::ARGB, kSceneW, kSceneH);
    const Image t = pelorin::bench::sceneThumbnail();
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
        else
            renderer->setTargetKeepsLastFrame(true); // the benchmark's own: nothing else draws into it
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
    const Image t = pelorin::bench::sceneThumbnail();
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
    const Image t = pelorin::bench::sceneThumbnail();
    for (int i = 0; i < 3; ++i)
        gpuFrame(t, {}); // the full frames the dirty one repaints into, past the first frames' set-up
    for (auto _ : state)
        gpuFrame(t, {700, 460, 200, 40});
}
BENCHMARK(SceneGpuDirtyArea)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
