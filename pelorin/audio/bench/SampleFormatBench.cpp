// The render conversions against libswresample doing the same job: planar float stereo to interleaved
// device samples, no resampling, no dither. swr has no packed 24-bit format; its 32-bit one stands in.

#include "pelorin/audio/SampleFormat.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <cmath>
#include <vector>

namespace {

constexpr int kFrames = 1024;

// Input and output for one run, the same for both converters so that they work on equal data. The
// output has 4 bytes for each sample, 1024 * 2 * 4 = 8192, which fits the widest format tested.
struct Stereo {
    Stereo() : left(kFrames), right(kFrames), out(kFrames * 2 * 4)
    {
        for (int f = 0; f < kFrames; ++f) {
            left[static_cast<std::size_t>(f)] = static_cast<float>(0.9 * std::sin(0.01 * f));
            right[static_cast<std::size_t>(f)] = static_cast<float>(0.9 * std::cos(0.013 * f));
        }
    }
    std::vector<float> left;
    std::vector<float> right;
    std::vector<std::uint8_t> out;
};

void ours(benchmark::State& state, int format)
{
    Stereo s;
    const float* channels[] = {s.left.data(), s.right.data()};
    for (auto _ : state) {
        pelorin::floatToRender(channels, 2, format, 2, kFrames, s.out.data());
        benchmark::DoNotOptimize(s.out.data());
    }
    // Counts samples, not frames: 2048 per iteration. The swr runs use the same formula, so the
    // two rates can be set side by side.
    state.SetItemsProcessed(state.iterations() * kFrames * 2);
}

void swr(benchmark::State& state, AVSampleFormat format)
{
    Stereo s;
    AVChannelLayout layout = AV_CHANNEL_LAYOUT_STEREO;
    SwrContext* context = nullptr;
    // Layout and rate are equal on both sides, which leaves the sample format as the one thing to
    // convert.
    if (swr_alloc_set_opts2(&context, &layout, format, 48000, &layout, AV_SAMPLE_FMT_FLTP, 48000, 0, nullptr) < 0
        || swr_init(context) < 0) {
        state.SkipWithError("swr_init failed");
        return;
    }
    // swr takes one pointer per plane: two for the planar input, one for the interleaved output.
    const std::uint8_t* in[] = {reinterpret_cast<const std::uint8_t*>(s.left.data()),
                                reinterpret_cast<const std::uint8_t*>(s.right.data())};
    std::uint8_t* out[] = {s.out.data()};
    for (auto _ : state) {
        benchmark::DoNotOptimize(swr_convert(context, out, kFrames, in, kFrames));
        benchmark::DoNotOptimize(s.out.data());
    }
    swr_free(&context);
    state.SetItemsProcessed(state.iterations() * kFrames * 2);
}

// The captured name becomes part of the benchmark's name, so ours/Int16 and swr/Int16 line up in
// the report.
BENCHMARK_CAPTURE(ours, Float32, pelorin::sampleFloat32);
BENCHMARK_CAPTURE(swr, Float32, AV_SAMPLE_FMT_FLT);
BENCHMARK_CAPTURE(ours, Int16, pelorin::sampleInt16);
BENCHMARK_CAPTURE(swr, Int16, AV_SAMPLE_FMT_S16);
BENCHMARK_CAPTURE(ours, Int24Packed, pelorin::sampleInt24);
BENCHMARK_CAPTURE(ours, Int32, pelorin::sampleInt32);
BENCHMARK_CAPTURE(swr, Int32, AV_SAMPLE_FMT_S32);

} // namespace
