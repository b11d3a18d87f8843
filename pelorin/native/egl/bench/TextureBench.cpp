// Moving a 1080p frame to and from the device, beside a plain copy of the same bytes.
#include "pelorin/native/egl/Device.h"
#include "pelorin/native/egl/Texture.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace pelorin;

// The goals are for a software GPU on one thread; set before anything opens EGL.
const bool kOneThread = setenv("LP_NUM_THREADS", "1", 0) == 0;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// The pattern peaks at 1919 * 7 + 1079 * 13 = 27460, which fits in 16 bits, so only green and blue
// vary and alpha stays 255.
Image frame()
{
    Image image(Image::ARGB, kWidth, kHeight);
    const BitmapData bitmap = image.getBitmapDataForWriting();
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            storeWord(bitmap.getPixelPointer(x, y), 0xFF000000u | std::uint32_t(x * 7 + y * 13));
    return image;
}

void MemcpyFrame(benchmark::State& state)
{
    const std::size_t bytes = std::size_t(kWidth) * kHeight * 4;
    // Both buffers are written here, so the first touch of their memory is not timed.
    std::vector<std::uint8_t> from(bytes, 1), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(MemcpyFrame)->Unit(benchmark::kMillisecond);

bool skipWithoutDevice(benchmark::State& state)
{
    // setenv without overwrite also returns 0 when the variable already exists, so a value from
    // the environment is kept. Callers must return at once on true.
    if (kOneThread && d3d11::Device::isAvailable())
        return false;
    state.SkipWithError("no GPU device on EGL");
    return true;
}

// Waits for the GPU so that the time includes the transfer, not only queueing it.
void finish()
{
    d3d11::Device* device = d3d11::Device::get();
    // Direct GL calls need the context lock, which the texture methods otherwise take for
    // themselves.
    d3d11::ContextScope scope(device->contextLock);
    device->getDevice().glFinish();
}

// Each round includes allocating and deleting the texture, unlike Upload, which reuses one.
void FromImage(benchmark::State& state)
{
    if (skipWithoutDevice(state))
        return;
    const Image image = frame();
    for (auto _ : state) {
        const d3d11::Texture texture = d3d11::Texture::fromImage(image, 0);
        finish();
        benchmark::DoNotOptimize(texture.getTexture());
    }
}
BENCHMARK(FromImage)->Unit(benchmark::kMillisecond);

void Upload(benchmark::State& state)
{
    if (skipWithoutDevice(state))
        return;
    const Image image = frame();
    const d3d11::Texture texture(kWidth, kHeight, 0, d3d11::Texture::BGRA8);
    for (auto _ : state) {
        benchmark::DoNotOptimize(texture.upload(image));
        finish();
    }
}
BENCHMARK(Upload)->Unit(benchmark::kMillisecond);

void ReadBack(benchmark::State& state)
{
    if (skipWithoutDevice(state))
        return;
    const d3d11::Texture texture = d3d11::Texture::fromImage(frame(), state.range(0));
    // No finish() is needed: glReadPixels into client memory returns once the pixels are there.
    for (auto _ : state) {
        const Image back = texture.readBack();
        benchmark::DoNotOptimize(back.getBitmapData().data);
    }
}
// 0 reads a sampled texture through the device's reading frame buffer, 1 a render target through
// its own, with the other channel order.
BENCHMARK(ReadBack)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void ReadBackHalfFloat(benchmark::State& state)
{
    if (skipWithoutDevice(state))
        return;
    // The contents are undefined, which does not matter as only time is measured. The process's
    // first such read-back also builds the byte table.
    const d3d11::Texture texture(kWidth, kHeight, d3d11::Texture::kRenderTarget, d3d11::Texture::RGBA16F);
    for (auto _ : state) {
        const Image back = texture.readBack();
        benchmark::DoNotOptimize(back.getBitmapData().data);
    }
}
BENCHMARK(ReadBackHalfFloat)->Unit(benchmark::kMillisecond);

} // namespace
