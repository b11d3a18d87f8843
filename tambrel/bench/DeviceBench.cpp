#include "tambrel/ChorusDevice.h"
#include "tambrel/DeEsserDevice.h"
#include "tambrel/DelayDevice.h"
#include "tambrel/DenoiserDevice.h"
#include "tambrel/GateDevice.h"
#include "tambrel/LimiterDevice.h"
#include "tambrel/PhaserDevice.h"
#include "tambrel/ReverbDevice.h"
#include "tambrel/SaturatorDevice.h"

#include "testsupport/CountingNew.h"
#include "testsupport/Process.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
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
    const std::size_t before = lirvo::testing::allocatedBytes();
    auto device = make();
    device->prepareToPlay(kRate, static_cast<int>(kBlock));
    // Everything the device holds once prepared, the process-wide chorus table aside.
    state.counters["bytes"] = static_cast<double>(lirvo::testing::allocatedBytes() - before);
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

// At most 16, 8 or 4 detector samples a step (AVX-512, AVX2, SSE2), each as wide as the processor allows.
void limiter(benchmark::State& state)
{
    tambrel::LimiterDevice::allowDetectorLanes(static_cast<int>(state.range(0)));
    runDevice(state, [] {
        auto d = std::make_unique<tambrel::LimiterDevice>();
        tambrel::params::setPlainValue(*d->getParameter("gain"), 12.0f);
        tambrel::params::setPlainValue(*d->getParameter("ceiling"), -1.0f);
        return d;
    });
    tambrel::LimiterDevice::allowDetectorLanes(tambrel::LimiterDevice::kGroup);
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

template <typename Device>
std::unique_ptr<tambrel::EffectBase> make(std::initializer_list<std::pair<const char*, float>> settings)
{
    auto d = std::make_unique<Device>();
    for (const auto& [id, value] : settings)
        tambrel::params::setPlainValue(*d->getParameter(id), value);
    return d;
}

void saturator(benchmark::State& state)
{
    runDevice(state, [] { return make<tambrel::SaturatorDevice>({{"drive", 6.0f}}); });
}
void chorus(benchmark::State& state)
{
    runDevice(state, [] { return make<tambrel::ChorusDevice>({}); });
}
void flanger(benchmark::State& state)
{
    runDevice(state, [] { return make<tambrel::ChorusDevice>({{"mode", 1.0f}, {"delay", 2.0f}, {"feedback", 0.5f}}); });
}
void phaser(benchmark::State& state)
{
    runDevice(state, [] { return make<tambrel::PhaserDevice>({}); });
}
void reverb(benchmark::State& state)
{
    runDevice(state, [] { return make<tambrel::ReverbDevice>({}); });
}
void delay(benchmark::State& state)
{
    runDevice(state, [] { return make<tambrel::DelayDevice>({{"sync", 0.0f}, {"pingPong", 0.0f}}); });
}

// sox as a child program: the same ten seconds through its reverb, less a run through `vol 1` that costs
// the start, the pipe and the reading alike.
void soxReverb(benchmark::State& state)
{
    if (!lirvo::testing::programAvailable("sox")) {
        state.SkipWithError("sox is not installed");
        return;
    }
    const auto& in = input();
    std::string interleaved(kSamples * 2 * sizeof(float), '\0');
    for (std::size_t i = 0; i < kSamples; ++i) {
        std::memcpy(interleaved.data() + (2 * i) * sizeof(float), &in[0][i], sizeof(float));
        std::memcpy(interleaved.data() + (2 * i + 1) * sizeof(float), &in[1][i], sizeof(float));
    }
    const auto timed = [&](const char* effect, const char* argument) {
        const auto start = std::chrono::steady_clock::now();
        const auto result = lirvo::testing::runProcess(
            {"sox", "-q", "-t", "f32", "-r", "48000", "-c", "2", "-", "-n", effect, argument}, interleaved);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        return result.exitCode == 0 ? took.count() : -1.0;
    };
    for (auto _ : state) {
        const double wet = timed("reverb", "50");
        const double plain = timed("vol", "1");
        if (wet < 0.0 || plain < 0.0) {
            state.SkipWithError("sox failed");
            break;
        }
        state.SetIterationTime(std::max(wet - plain, 1e-6));
    }
    state.counters["realtime"] = benchmark::Counter(10.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(saturator)->Name("Saturator/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runFilter, asoftclip, "asoftclip", "type=tanh:oversample=8")
    ->Name("Saturator/asoftclip")->Unit(benchmark::kMillisecond);
BENCHMARK(chorus)->Name("Chorus/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runFilter, chorus, "chorus", "in_gain=0.5:out_gain=0.9:delays=12:decays=0.4:speeds=0.6:depths=2")
    ->Name("Chorus/chorus")->Unit(benchmark::kMillisecond);
BENCHMARK(flanger)->Name("Flanger/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runFilter, flanger, "flanger", "")->Name("Flanger/flanger")->Unit(benchmark::kMillisecond);
BENCHMARK(phaser)->Name("Phaser/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runFilter, aphaser, "aphaser", "")->Name("Phaser/aphaser")->Unit(benchmark::kMillisecond);
BENCHMARK(delay)->Name("Delay/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runFilter, aecho, "aecho", "in_gain=0.8:out_gain=0.9:delays=350:decays=0.4")
    ->Name("Delay/aecho")->Unit(benchmark::kMillisecond);
BENCHMARK(reverb)->Name("Reverb/ours")->Unit(benchmark::kMillisecond);
BENCHMARK(soxReverb)->Name("Reverb/sox")->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(limiter)->Name("Limiter/ours")->ArgName("lanes")->Arg(16)->Arg(8)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runFilter, alimiter, "alimiter", "level_in=3.981072:limit=0.891251:attack=1.5:release=100:level=0")
    ->Name("Limiter/alimiter")->Unit(benchmark::kMillisecond);
BENCHMARK(gate)->Name("Gate/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runFilter, agate, "agate", "detection=peak")->Name("Gate/agate")->Unit(benchmark::kMillisecond);
BENCHMARK(deEsser)->Name("DeEsser/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runFilter, deesser, "deesser", "")->Name("DeEsser/deesser")->Unit(benchmark::kMillisecond);
BENCHMARK(denoiser)->Name("Denoiser/ours")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runFilter, afftdn, "afftdn", "")->Name("Denoiser/afftdn")->Unit(benchmark::kMillisecond);
