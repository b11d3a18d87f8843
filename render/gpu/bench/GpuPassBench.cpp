// The shader build, a steady 1080p effect pass, and moving a 1080p frame to and from the device beside a
// plain copy of the same bytes, on whatever GPU EGL offers.
#include "render/gpu/GpuBlocks.h"
#include "render/gpu/GpuCompositorState.h"
#include "render/gpu/GpuShaders.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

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

constexpr int kFrameW = 1920;
constexpr int kFrameH = 1080;

pelorin::Image frame1080p()
{
    pelorin::Image image(pelorin::Image::ARGB, kFrameW, kFrameH);
    const pelorin::BitmapData bitmap = image.getBitmapDataForWriting();
    for (int y = 0; y < kFrameH; ++y)
        for (int x = 0; x < kFrameW; ++x)
            pelorin::storeWord(bitmap.getPixelPointer(x, y), 0xFF000000u | std::uint32_t(x * 7 + y * 13));
    return image;
}

// Times `transfer` beside a plain copy of the same bytes, one of each per iteration, so that a shared
// machine's load falls on both alike; the iteration time is the transfer's, `ratio` the transfer over the
// copy. The copy timed is the second of two in a row: the first brings its buffers back into the caches
// the transfer has just swept, so the reference is a warm copy, as a copy on its own runs.
template <typename Transfer>
void timeBesideMemcpy(benchmark::State& state, Transfer&& transfer)
{
    using Clock = std::chrono::steady_clock;
    const std::size_t bytes = std::size_t(kFrameW) * kFrameH * 4;
    std::vector<std::uint8_t> from(bytes, 1), to(bytes);
    double copySeconds = 0, transferSeconds = 0;
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
        const auto t0 = Clock::now();
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        transfer();
        const auto t2 = Clock::now();
        const double seconds = std::chrono::duration<double>(t2 - t1).count();
        copySeconds += std::chrono::duration<double>(t1 - t0).count();
        transferSeconds += seconds;
        state.SetIterationTime(seconds);
    }
    if (copySeconds > 0) {
        state.counters["memcpy_ms"] = 1000.0 * copySeconds / double(state.iterations());
        state.counters["ratio"] = transferSeconds / copySeconds;
    }
}

// The copy alone, its buffers warm from the last iteration.
void MemcpyFrame1080p(benchmark::State& state)
{
    const std::size_t bytes = std::size_t(kFrameW) * kFrameH * 4;
    std::vector<std::uint8_t> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(MemcpyFrame1080p)->Unit(benchmark::kMillisecond);

// Goal: at most 6 times the copy. The time includes the transfer (the device is waited for).
void Upload1080p(benchmark::State& state)
{
    if (skipWithoutDevice(state))
        return;
    const pelorin::Image image = frame1080p();
    const Texture texture(kFrameW, kFrameH, 0, Texture::BGRA8);
    pelorin::d3d11::Device& device = *pelorin::d3d11::Device::get();
    timeBesideMemcpy(state, [&] {
        benchmark::DoNotOptimize(texture.upload(image));
        pelorin::d3d11::ContextScope scope(device.contextLock);
        device.getDevice().glFinish();
    });
}
BENCHMARK(Upload1080p)->Unit(benchmark::kMillisecond)->UseManualTime();

// Goal: at most 3 times the copy. A pass's render target, as a frame's last pass leaves it.
void RenderTargetReadBack1080p(benchmark::State& state)
{
    if (skipWithoutDevice(state))
        return;
    GpuCompositorState gpu;
    const Texture target = gpu.acquireTarget(kFrameW, kFrameH, Texture::BGRA8);
    gpu.clear(target, 0.2f, 0.3f, 0.4f, 1.0f);
    timeBesideMemcpy(state, [&] {
        const pelorin::Image back = target.readBack();
        benchmark::DoNotOptimize(back.getBitmapData().data);
    });
}
BENCHMARK(RenderTargetReadBack1080p)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
