#include "tambrel/DeEsserDevice.h"
#include "tambrel/DenoiserDevice.h"
#include "tambrel/GateDevice.h"
#include "tambrel/LimiterDevice.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr std::size_t kBlock = 1024;
constexpr std::size_t kSamples = 10 * kRate;

// Ten seconds of stereo noise with 1 kHz bursts, as the devices meet in a mix.
const std::vector<std::vector<float>>& input()
{
    static const auto signal = [] {
        std::mt19937 random(5);
        std::normal_distribution<float> white(0.0f, 0.02f);
        std::vector<std::vector<float>> channels(2, std::vector<float>(kSamples));
        for (std::size_t i = 0; i < kSamples; ++i) {
            const bool burst = i % (kRate / 2) < kRate / 10;
            const float tone = burst ? 0.3f * static_cast<float>(std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(i) / kRate)) : 0.0f;
            channels[0][i] = white(random) + tone;
            channels[1][i] = white(random) + tone;
        }
        return channels;
    }();
    return signal;
}

void runDevice(benchmark::State& state, const std::function<std::unique_ptr<tambrel::EffectBase>()>& make)
{
    auto device = make();
    device->prepareToPlay(kRate, static_cast<int>(kBlock));
    std::vector<float> left(kBlock), right(kBlock);
    float* pointers[2] = {left.data(), right.data()};
    pelorin::AudioBuffer view(pointers, 2, kBlock);
    pelorin::AudioEvents events;
    const auto& in = input();
    for (auto _ : state)
        for (std::size_t at = 0; at + kBlock <= kSamples; at += kBlock) {
            std::copy_n(in[0].begin() + static_cast<std::ptrdiff_t>(at), kBlock, left.begin());
            std::copy_n(in[1].begin() + static_cast<std::ptrdiff_t>(at), kBlock, right.begin());
            device->processBlock(view, events);
            benchmark::DoNotOptimize(left.data());
        }
    state.counters["realtime"] = benchmark::Counter(10.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The same input through one libavfilter filter on one thread, planar float in and out.
void runFilter(benchmark::State& state, const char* name, const char* options)
{
    AVFilterGraph* graph = avfilter_graph_alloc();
    graph->nb_threads = 1;
    AVFilterContext *source = nullptr, *sink = nullptr, *filter = nullptr;
    char arguments[256];
    std::snprintf(arguments, sizeof arguments, "time_base=1/%d:sample_rate=%d:sample_fmt=fltp:channel_layout=stereo", kRate, kRate);
    bool ok = avfilter_graph_create_filter(&source, avfilter_get_by_name("abuffer"), "in", arguments, nullptr, graph) >= 0 &&
              avfilter_graph_create_filter(&filter, avfilter_get_by_name(name), "fx", options, nullptr, graph) >= 0 &&
              avfilter_graph_create_filter(&sink, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr, graph) >= 0 &&
              avfilter_link(source, 0, filter, 0) >= 0 && avfilter_link(filter, 0, sink, 0) >= 0 &&
              avfilter_graph_config(graph, nullptr) >= 0;
    if (!ok) {
        state.SkipWithError("the filter graph could not be built");
        avfilter_graph_free(&graph);
        return;
    }
    const auto& in = input();
    AVFrame* out = av_frame_alloc();
    std::int64_t pts = 0;
    for (auto _ : state)
        for (std::size_t at = 0; at + kBlock <= kSamples; at += kBlock) {
            AVFrame* frame = av_frame_alloc();
            frame->format = AV_SAMPLE_FMT_FLTP;
            frame->sample_rate = kRate;
            av_channel_layout_default(&frame->ch_layout, 2);
            frame->nb_samples = static_cast<int>(kBlock);
            frame->pts = pts;
            pts += static_cast<std::int64_t>(kBlock);
            if (av_frame_get_buffer(frame, 0) < 0) {
                av_frame_free(&frame);
                state.SkipWithError("no frame buffer");
                break;
            }
            for (int c = 0; c < 2; ++c)
                std::copy_n(in[static_cast<std::size_t>(c)].begin() + static_cast<std::ptrdiff_t>(at), kBlock,
                            reinterpret_cast<float*>(frame->extended_data[c]));
            const int added = av_buffersrc_add_frame(source, frame);
            av_frame_free(&frame);
            if (added < 0) {
                state.SkipWithError("the filter refused a frame");
                break;
            }
            while (av_buffersink_get_frame(sink, out) >= 0) {
                benchmark::DoNotOptimize(out->extended_data[0]);
                av_frame_unref(out);
            }
        }
    state.counters["realtime"] = benchmark::Counter(10.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    av_frame_free(&out);
    avfilter_graph_free(&graph);
}

void limiter(benchmark::State& state)
{
    runDevice(state, [] {
        auto d = std::make_unique<tambrel::LimiterDevice>();
        tambrel::params::setPlainValue(*d->getParameter("gain"), 12.0f);
        tambrel::params::setPlainValue(*d->getParameter("ceiling"), -1.0f);
        return d;
    });
}
void gate(benchmark::State& state)
{
    runDevice(state, [] { return std::make_unique<tambrel::GateDevice>(); });
}
void deEsser(benchmark::State& state)
{
    runDevice(state, [] { return std::make_unique<tambrel::DeEsserDevice>(); });
}
void denoiser(benchmark::State& state)
{
    const bool live = state.range(0) == 1;
    runDevice(state, [live] {
        auto d = std::make_unique<tambrel::DenoiserDevice>();
        tambrel::params::setPlainValue(*d->getParameter("latency"), live ? 1.0f : 0.0f);
        return d;
    });
}

} // namespace

BENCHMARK(limiter)->Name("Limiter/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runFilter, alimiter, "alimiter", "level_in=3.981072:limit=0.891251:attack=1.5:release=100:level=0")
    ->Name("Limiter/alimiter")->Unit(benchmark::kMillisecond);
BENCHMARK(gate)->Name("Gate/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runFilter, agate, "agate", "detection=peak")->Name("Gate/agate")->Unit(benchmark::kMillisecond);
BENCHMARK(deEsser)->Name("DeEsser/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runFilter, deesser, "deesser", "")->Name("DeEsser/deesser")->Unit(benchmark::kMillisecond);
BENCHMARK(denoiser)->Name("Denoiser/ours")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runFilter, afftdn, "afftdn", "")->Name("Denoiser/afftdn")->Unit(benchmark::kMillisecond);
