// The shader build and a steady 1080p effect pass, on whatever GPU EGL offers.
#include "render/gpu/GpuBlocks.h"
#include "render/gpu/GpuCompositorState.h"
#include "render/gpu/GpuShaders.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

using namespace lirvo::gpu;

// The goals are for a software GPU on one thread; set before anything opens EGL.
const bool kOneThread = setenv("LP_NUM_THREADS", "1", 0) == 0;

bool skipWithoutDevice(benchmark::State& state)
{
    if (kOneThread && pelorin::d3d11::Device::isAvailable())
        return false;
    state.SkipWithError("no GPU device on EGL");
    return true;
}

// Goal: all 23 shaders in at most 0.5 s.
void BuildShaders(benchmark::State& state)
{
    if (skipWithoutDevice(state))
        return;
    for (auto _ : state) {
        const GpuShaders built = buildShaders(shaderSource());
        if (!built.ok)
            state.SkipWithError(built.errorText.c_str());
    }
}
BENCHMARK(BuildShaders)->Unit(benchmark::kMillisecond)->Iterations(3);

void InvertPass1080p(benchmark::State& state)
{
    if (skipWithoutDevice(state))
        return;
    GpuCompositorState gpu;
    const Texture source = gpu.acquireTarget(1920, 1080, Texture::BGRA8);
    gpu.clear(source, 0.2f, 0.3f, 0.4f, 1.0f);
    AmountU u;
    u.uAmount = 1.0f;
    for (auto _ : state) {
        const Texture target = gpu.acquireTarget(1920, 1080, Texture::BGRA8);
        gpu.runPass("invertColours", target, source, {}, &u, sizeof u, false);
        pelorin::d3d11::ContextScope scope(pelorin::d3d11::Device::get()->contextLock);
        pelorin::d3d11::Device::get()->getDevice().glFinish();
    }
}
BENCHMARK(InvertPass1080p)->Unit(benchmark::kMillisecond);

} // namespace
