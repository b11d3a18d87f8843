// The frame converters against libswscale on one thread: NV12 and BGRA at 1080p unchanged (against the
// point filter) and 4K reduced to 1080p and 640x360 (against the area filter), then the gain from bands.
// The goal is at least the speed of sws_scale, with an error on flat patches no larger than its own.

#include "pelorin/video/FrameConverters.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

using pelorin::video_detail::YuvMatrix;

struct Frame {
    int width, height;
    std::vector<std::uint8_t> luma, chroma, bgra;
    Frame(int w, int h) : width(w), height(h)
    {
        std::mt19937 random(7);
        luma.resize(std::size_t(w) * std::size_t(h));
        chroma.resize(std::size_t(w) * std::size_t(h) / 2);
        bgra.resize(std::size_t(w) * std::size_t(h) * 4);
        // Smooth content with some noise, as decoded video is.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                luma[std::size_t(y) * std::size_t(w) + std::size_t(x)] = std::uint8_t(16 + (x + y) % 200 + random() % 8);
                std::uint8_t* p = &bgra[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
                p[0] = std::uint8_t(x), p[1] = std::uint8_t(y), p[2] = std::uint8_t(x + y), p[3] = 255;
            }
        for (auto& c : chroma)
            c = std::uint8_t(100 + random() % 56);
    }
};

const Frame& uhd()
{
    static const Frame frame(3840, 2160);
    return frame;
}
const Frame& hd()
{
    static const Frame frame(1920, 1080);
    return frame;
}

const Frame& sourceFor(int sourceWidth) { return sourceWidth == 3840 ? uhd() : hd(); }

void Ours_NV12(benchmark::State& state)
{
    const Frame& f = sourceFor(int(state.range(0)));
    const int ow = int(state.range(1)), oh = int(state.range(2)), threads = int(state.range(3));
    for (auto _ : state) {
        auto image = pelorin::video_detail::imageFromNV12(f.luma.data(), f.width, f.chroma.data(), f.width, f.width,
                                                          f.height, ow, oh, 0, YuvMatrix::bt709, false, threads);
        benchmark::DoNotOptimize(image.getBitmapData().data);
    }
}

void Ours_BGRA(benchmark::State& state)
{
    const Frame& f = sourceFor(int(state.range(0)));
    const int ow = int(state.range(1)), oh = int(state.range(2)), threads = int(state.range(3));
    for (auto _ : state) {
        auto image = pelorin::video_detail::imageFromBGRA(f.bgra.data(), f.width, f.height, std::int64_t(f.width) * 4,
                                                          ow, oh, 0, threads);
        benchmark::DoNotOptimize(image.getBitmapData().data);
    }
}

// The same work through swscale, into a new picture of the output size as the converters make one.
void Swscale(benchmark::State& state, AVPixelFormat from)
{
    const Frame& f = sourceFor(int(state.range(0)));
    const int ow = int(state.range(1)), oh = int(state.range(2));
    const int flags = ow == f.width ? SWS_POINT : SWS_AREA;
    SwsContext* context = sws_getContext(f.width, f.height, from, ow, oh, AV_PIX_FMT_BGRA, flags, nullptr, nullptr, nullptr);
    if (from == AV_PIX_FMT_NV12) {
        const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
        sws_setColorspaceDetails(context, coefficients, 0, coefficients, 1, 0, 1 << 16, 1 << 16);
    }
    const std::uint8_t* planes[4] = {from == AV_PIX_FMT_NV12 ? f.luma.data() : f.bgra.data(), f.chroma.data(), nullptr,
                                     nullptr};
    const int strides[4] = {from == AV_PIX_FMT_NV12 ? f.width : f.width * 4, f.width, 0, 0};
    std::uint8_t* outPlanes[4] = {nullptr, nullptr, nullptr, nullptr};
    const int outStrides[4] = {ow * 4, 0, 0, 0};
    for (auto _ : state) {
        // A fresh picture per frame, as the converters return one.
        pelorin::Image picture(pelorin::Image::ARGB, ow, oh);
        outPlanes[0] = picture.getBitmapDataForWriting().data;
        sws_scale(context, planes, strides, 0, f.height, outPlanes, outStrides);
        benchmark::DoNotOptimize(outPlanes[0]);
    }
    sws_freeContext(context);
}
void Swscale_NV12(benchmark::State& state) { Swscale(state, AV_PIX_FMT_NV12); }
void Swscale_BGRA(benchmark::State& state) { Swscale(state, AV_PIX_FMT_BGRA); }

void cases(benchmark::internal::Benchmark* b, bool banded)
{
    b->ArgNames({"from", "w", "h", "threads"});
    b->Args({1920, 1920, 1080, 1})->Args({3840, 1920, 1080, 1})->Args({3840, 640, 360, 1});
    if (banded)
        b->Args({3840, 1920, 1080, 8})->Args({3840, 640, 360, 8});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(Ours_NV12)->Apply([](auto* b) { cases(b, true); });
BENCHMARK(Swscale_NV12)->Apply([](auto* b) { cases(b, false); });
BENCHMARK(Ours_BGRA)->Apply([](auto* b) { cases(b, true); });
BENCHMARK(Swscale_BGRA)->Apply([](auto* b) { cases(b, false); });

// Ours and swscale by turns on the same frame, each timed in every iteration, so that a loaded machine
// slows both alike: "speed_vs_swscale" is swscale's time over ours (goal at least 1), on one thread.
void Paired(benchmark::State& state, AVPixelFormat from)
{
    const Frame& f = sourceFor(int(state.range(0)));
    const int ow = int(state.range(1)), oh = int(state.range(2));
    const bool nv12 = from == AV_PIX_FMT_NV12;
    SwsContext* context = sws_getContext(f.width, f.height, from, ow, oh, AV_PIX_FMT_BGRA,
                                         ow == f.width ? SWS_POINT : SWS_AREA, nullptr, nullptr, nullptr);
    if (nv12) {
        const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
        sws_setColorspaceDetails(context, coefficients, 0, coefficients, 1, 0, 1 << 16, 1 << 16);
    }
    const std::uint8_t* planes[4] = {nv12 ? f.luma.data() : f.bgra.data(), f.chroma.data(), nullptr, nullptr};
    const int strides[4] = {nv12 ? f.width : f.width * 4, f.width, 0, 0};
    const int outStrides[4] = {ow * 4, 0, 0, 0};
    using Clock = std::chrono::steady_clock;
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        {
            auto image = nv12 ? pelorin::video_detail::imageFromNV12(f.luma.data(), f.width, f.chroma.data(), f.width,
                                                                     f.width, f.height, ow, oh, 0, YuvMatrix::bt709,
                                                                     false, 1)
                              : pelorin::video_detail::imageFromBGRA(f.bgra.data(), f.width, f.height,
                                                                     std::int64_t(f.width) * 4, ow, oh, 0, 1);
            benchmark::DoNotOptimize(image.getBitmapData().data);
        }
        ours += std::chrono::duration<double>(Clock::now() - start).count();
        start = Clock::now();
        {
            pelorin::Image picture(pelorin::Image::ARGB, ow, oh);
            std::uint8_t* outPlanes[4] = {picture.getBitmapDataForWriting().data, nullptr, nullptr, nullptr};
            sws_scale(context, planes, strides, 0, f.height, outPlanes, outStrides);
            benchmark::DoNotOptimize(outPlanes[0]);
        }
        theirs += std::chrono::duration<double>(Clock::now() - start).count();
    }
    sws_freeContext(context);
    state.counters["ours_ms"] = 1000 * ours / double(state.iterations());
    state.counters["swscale_ms"] = 1000 * theirs / double(state.iterations());
    state.counters["speed_vs_swscale"] = ours > 0 ? theirs / ours : 0;
}
void Paired_NV12(benchmark::State& state) { Paired(state, AV_PIX_FMT_NV12); }
void Paired_BGRA(benchmark::State& state) { Paired(state, AV_PIX_FMT_BGRA); }
BENCHMARK(Paired_NV12)->Apply([](auto* b) { cases(b, false); });
BENCHMARK(Paired_BGRA)->Apply([](auto* b) { cases(b, false); });

// The largest channel error on flat 16x16 NV12 patches across YUV, against the conversion in double
// precision; reported as counters (levels of 255) rather than timed.
std::uint8_t reference(double y, double u, double v, int channel)
{
    const double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;
    const double yv = (y - 16) / 219.0, cb = (u - 128) / 224.0, cr = (v - 128) / 224.0;
    const double rgb[3] = {yv + 2 * (1 - kb) * cb, yv - 2 * (1 - kb) * kb / kg * cb - 2 * (1 - kr) * kr / kg * cr,
                           yv + 2 * (1 - kr) * cr}; // blue, green, red: the bytes in memory order
    return std::uint8_t(std::clamp(std::round(rgb[channel] * 255.0), 0.0, 255.0));
}

void Accuracy_FlatPatches(benchmark::State& state)
{
    const int size = 16;
    std::vector<std::uint8_t> luma(size * size), chroma(size * size / 2), out(size * size * 4);
    SwsContext* context = sws_getContext(size, size, AV_PIX_FMT_NV12, size, size, AV_PIX_FMT_BGRA, SWS_POINT, nullptr,
                                         nullptr, nullptr);
    const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
    sws_setColorspaceDetails(context, coefficients, 0, coefficients, 1, 0, 1 << 16, 1 << 16);
    int ours = 0, theirs = 0;
    for (auto _ : state) {
        for (int y = 0; y < 256; y += 3)
            for (int u = 0; u < 256; u += 9)
                for (int v = 0; v < 256; v += 9) {
                    std::fill(luma.begin(), luma.end(), std::uint8_t(y));
                    for (std::size_t i = 0; i < chroma.size(); i += 2)
                        chroma[i] = std::uint8_t(u), chroma[i + 1] = std::uint8_t(v);
                    const auto image = pelorin::video_detail::imageFromNV12(luma.data(), size, chroma.data(), size,
                                                                            size, size, size, size, 0,
                                                                            YuvMatrix::bt709, false, 1);
                    const std::uint8_t* planes[4] = {luma.data(), chroma.data(), nullptr, nullptr};
                    const int strides[4] = {size, size, 0, 0};
                    std::uint8_t* outPlanes[4] = {out.data(), nullptr, nullptr, nullptr};
                    const int outStrides[4] = {size * 4, 0, 0, 0};
                    sws_scale(context, planes, strides, 0, size, outPlanes, outStrides);
                    const std::uint8_t* mine = image.getBitmapData().getPixelPointer(7, 7);
                    const std::uint8_t* swscale = out.data() + (7 * size + 7) * 4;
                    for (int c = 0; c < 3; ++c) {
                        const int exact = reference(y, u, v, c);
                        ours = std::max(ours, std::abs(int(mine[c]) - exact));
                        theirs = std::max(theirs, std::abs(int(swscale[c]) - exact));
                    }
                }
    }
    sws_freeContext(context);
    state.counters["ours_max_error"] = ours;
    state.counters["swscale_max_error"] = theirs;
}
BENCHMARK(Accuracy_FlatPatches)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
