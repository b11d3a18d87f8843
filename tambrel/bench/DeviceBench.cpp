/*
 * Times the effect devices against libavfilter filters, and the reverb against sox, on one fixed
 * stereo signal. DeviceRun and FilterRun each set up their side once, outside the timed loop, and
 * then push the signal through it in pass(), which is the work of one iteration. runDevice and
 * runFilter time one side alone, while runPaired hands both to the pairing helper for a ratio.
 * Device and graph state carries over from pass to pass, since neither is reset or rebuilt between
 * iterations. The unpaired rows report "realtime", the seconds of audio handled per second of
 * measured time.
 */
#include "tambrel/ChorusDevice.h"
#include "tambrel/DeEsserDevice.h"
#include "tambrel/DelayDevice.h"
#include "tambrel/DenoiserDevice.h"
#include "tambrel/GateDevice.h"
#include "tambrel/LimiterDevice.h"
#include "tambrel/PhaserDevice.h"
#include "tambrel/ReverbDevice.h"
#include "tambrel/SaturatorDevice.h"

#include "pelorin/core/bench/Paired.h"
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
// 480000 samples a channel. The pass() loops take only whole blocks, 468 of 1024, so the last 768
// samples go to neither a device nor a filter, and both sides do the same amount of work.
constexpr std::size_t kSamples = 10 * kRate;

// Ten seconds of stereo noise with 1 kHz bursts, as the devices meet in a mix.
const std::vector<std::vector<float>>& input()
{
    // Built on the first call and shared from then on, so every run reads identical samples.
    // Callers get a const reference and must copy before processing in place.
    static const auto signal = [] {
        // The fixed seed keeps the signal the same from one run of the program to the next, so
        // that timings can be compared.
        std::mt19937 random(5);
        std::normal_distribution<float> white(0.0f, 0.02f);
        std::vector<std::vector<float>> channels(2, std::vector<float>(kSamples));
        for (std::size_t i = 0; i < kSamples; ++i) {
            // With 48000 samples a second, i % 24000 < 4800 holds for the first 100 ms of each
            // half second, which makes twenty bursts in all.
            const bool burst = i % (kRate / 2) < kRate / 10;
            const float tone = burst ? 0.3f * static_cast<float>(std::sin(2 * std::numbers::pi * 1000.0 * static_cast<double>(i) / kRate)) : 0.0f;
            // The channels draw separate noise from the one generator but share the tone, so left
            // and right are alike without being equal.
            channels[0][i] = white(random) + tone;
            channels[1][i] = white(random) + tone;
        }
        return channels;
    }();
    return signal;
}

// A device prepared as the mix prepares it, taking the ten seconds a block at a time.
class DeviceRun {
public:
    explicit DeviceRun(const std::function<std::unique_ptr<tambrel::EffectBase>()>& make)
    {
        // Read in the constructor's body, after the members are initialised, so the two block
        // buffers below are not counted as the device's own.
        const std::size_t before = lirvo::testing::allocatedBytes();
        // The factory sets the parameters before prepareToPlay runs, so the device is prepared
        // with the values it will be timed with.
        device_ = make();
        device_->prepareToPlay(kRate, static_cast<int>(kBlock));
        // Everything the device holds once prepared, the process-wide chorus table aside.
        bytes = static_cast<double>(lirvo::testing::allocatedBytes() - before);
    }

    void pass()
    {
        const auto& in = input();
        for (std::size_t at = 0; at + kBlock <= kSamples; at += kBlock) {
            // processBlock overwrites the buffers it is given, so each block is copied in afresh.
            // That copying is part of the measured time, as the copy into frames is for the
            // filters.
            std::copy_n(in[0].begin() + static_cast<std::ptrdiff_t>(at), kBlock, left_.begin());
            std::copy_n(in[1].begin() + static_cast<std::ptrdiff_t>(at), kBlock, right_.begin());
            device_->processBlock(view_, events_);
            // Makes the compiler treat the output as used, so that the work leading to it cannot
            // be dropped.
            benchmark::DoNotOptimize(left_.data());
        }
    }

    double bytes = 0;

private:
    std::unique_ptr<tambrel::EffectBase> device_;
    // Order matters from here: pointers_ takes its addresses from these vectors and view_ is built
    // on pointers_, so the vectors must be declared first and must not be resized later.
    std::vector<float> left_ = std::vector<float>(kBlock), right_ = std::vector<float>(kBlock);
    float* pointers_[2] = {left_.data(), right_.data()};
    pelorin::AudioBuffer view_{pointers_, 2, kBlock};
    pelorin::AudioEvents events_;
};

// The same input through one libavfilter filter on one thread, planar float in and out.
class FilterRun {
public:
    FilterRun(const char* name, const char* options)
    {
        graph_ = avfilter_graph_alloc();
        // Set before any filter is created, so that the graph runs without slice threads and the
        // comparison stays one thread against one.
        graph_->nb_threads = 1;
        AVFilterContext* filter = nullptr;
        char arguments[256];
        // A time base of one sample, 1/48000, lets the timestamps in pass() simply count samples.
        std::snprintf(arguments, sizeof arguments, "time_base=1/%d:sample_rate=%d:sample_fmt=fltp:channel_layout=stereo", kRate, kRate);
        // Builds source, filter and sink, links them in that order and then configures the graph.
        // The && chain stops at the first negative result and leaves ok false, which callers must
        // check before pass().
        ok = avfilter_graph_create_filter(&source_, avfilter_get_by_name("abuffer"), "in", arguments, nullptr, graph_) >= 0 &&
             avfilter_graph_create_filter(&filter, avfilter_get_by_name(name), "fx", options, nullptr, graph_) >= 0 &&
             avfilter_graph_create_filter(&sink_, avfilter_get_by_name("abuffersink"), "out", nullptr, nullptr, graph_) >= 0 &&
             avfilter_link(source_, 0, filter, 0) >= 0 && avfilter_link(filter, 0, sink_, 0) >= 0 &&
             avfilter_graph_config(graph_, nullptr) >= 0;
        out_ = av_frame_alloc();
    }
    ~FilterRun()
    {
        // The graph owns the filter contexts, so freeing it also releases source_ and sink_; they
        // must not be freed on their own.
        av_frame_free(&out_);
        avfilter_graph_free(&graph_);
    }
    // A copy would free the same graph and frame a second time.
    FilterRun(const FilterRun&) = delete;
    FilterRun& operator=(const FilterRun&) = delete;

    // Null when the ten seconds went through, else what failed.
    const char* pass()
    {
        const auto& in = input();
        for (std::size_t at = 0; at + kBlock <= kSamples; at += kBlock) {
            AVFrame* frame = av_frame_alloc();
            // Format, layout and sample count have to be in place before av_frame_get_buffer,
            // which works out the plane sizes from them.
            frame->format = AV_SAMPLE_FMT_FLTP;
            frame->sample_rate = kRate;
            av_channel_layout_default(&frame->ch_layout, 2);
            frame->nb_samples = static_cast<int>(kBlock);
            frame->pts = pts_;
            // Kept in a member so that timestamps go on rising over repeated passes: the first
            // pass ends at 468 * 1024 = 479232, and the second starts there.
            pts_ += static_cast<std::int64_t>(kBlock);
            if (av_frame_get_buffer(frame, 0) < 0) {
                av_frame_free(&frame);
                return "no frame buffer";
            }
            for (int c = 0; c < 2; ++c)
                std::copy_n(in[static_cast<std::size_t>(c)].begin() + static_cast<std::ptrdiff_t>(at), kBlock,
                            reinterpret_cast<float*>(frame->extended_data[c]));
            // On success the source takes over the frame's data and leaves the frame blank; on
            // failure the data stays with the frame. Freeing it straight afterwards, before the
            // result is looked at, is right in both cases.
            const int added = av_buffersrc_add_frame(source_, frame);
            av_frame_free(&frame);
            if (added < 0)
                return "the filter refused a frame";
            // A filter may hold samples back, so one block in can give no frame, one or several.
            // Any negative code ends the draining, normally the one asking for more input. No end
            // of stream is sent, which keeps the graph usable for the next pass.
            while (av_buffersink_get_frame(sink_, out_) >= 0) {
                benchmark::DoNotOptimize(out_->extended_data[0]);
                // Lets go of the samples but keeps the frame itself, so out_ can be filled again.
                av_frame_unref(out_);
            }
        }
        return nullptr;
    }

    bool ok = false;

private:
    AVFilterGraph* graph_ = nullptr;
    AVFilterContext *source_ = nullptr, *sink_ = nullptr;
    AVFrame* out_ = nullptr;
    std::int64_t pts_ = 0;
};

void runDevice(benchmark::State& state, const std::function<std::unique_ptr<tambrel::EffectBase>()>& make)
{
    // Construction and preparation happen before the loop and so stay out of the timing.
    DeviceRun run(make);
    state.counters["bytes"] = run.bytes;
    for (auto _ : state)
        run.pass();
    // Audio seconds divided by measured time: 100 passes in 2 s give 10 * 100 / 2 = 500 times real
    // time.
    state.counters["realtime"] = benchmark::Counter(10.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void runFilter(benchmark::State& state, const char* name, const char* options)
{
    FilterRun run(name, options);
    if (!run.ok) {
        state.SkipWithError("the filter graph could not be built");
        return;
    }
    for (auto _ : state)
        if (const char* failed = run.pass()) {
            state.SkipWithError(failed);
            // SkipWithError only marks the state; the loop has to be left explicitly.
            break;
        }
    state.counters["realtime"] = benchmark::Counter(10.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Ours and the filter in turn on the same ten seconds, so that load on a shared machine falls on both
// alike; "speed" is the filter's time over ours (above 1: ours faster). The time shown is ours.
void runPaired(benchmark::State& state, const std::function<std::unique_ptr<tambrel::EffectBase>()>& make,
               const char* name, const char* options)
{
    DeviceRun ours(make);
    FilterRun reference(name, options);
    if (!reference.ok) {
        state.SkipWithError("the filter graph could not be built");
        return;
    }
    // The state is passed on instead of being looped over here. The filter's callback returns
    // false after marking the error, so that the helper can tell a failed pass from a timed one.
    const auto times = pelorin::bench::runPaired(state, [&] { ours.pass(); }, [&] {
        if (const char* failed = reference.pass()) {
            state.SkipWithError(failed);
            return false;
        }
        return true;
    });
    state.counters["speed"] = times.speed();
}

// At most 16, 8 or 4 detector samples a step (AVX-512, AVX2, SSE2), each as wide as the processor allows.
void limiter(benchmark::State& state)
{
    // A static setting rather than one of a device, so it has to be made before runDevice builds
    // the limiter and put back afterwards, or the last lane count would carry over to later
    // limiters.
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
    // Argument 1 runs with "latency" at 1 and the other registered argument, 0, with it at 0; the
    // two appear as separate rows.
    const bool live = state.range(0) == 1;
    runDevice(state, [live] {
        auto d = std::make_unique<tambrel::DenoiserDevice>();
        tambrel::params::setPlainValue(*d->getParameter("latency"), live ? 1.0f : 0.0f);
        return d;
    });
}

// Builds a device and sets plain parameter values by id; an empty list leaves the constructor's
// values. The result of getParameter is dereferenced unchecked, so each id must be one that the
// device has.
template <typename Device>
std::unique_ptr<tambrel::EffectBase> make(std::initializer_list<std::pair<const char*, float>> settings)
{
    auto d = std::make_unique<Device>();
    for (const auto& [id, value] : settings)
        tambrel::params::setPlainValue(*d->getParameter(id), value);
    return d;
}

// These factories are named functions because the plain and the paired benchmark of a device both
// use them, which keeps the two rows on the same settings.
std::unique_ptr<tambrel::EffectBase> makeSaturator() { return make<tambrel::SaturatorDevice>({{"drive", 6.0f}}); }
std::unique_ptr<tambrel::EffectBase> makeChorus() { return make<tambrel::ChorusDevice>({}); }
std::unique_ptr<tambrel::EffectBase> makeFlanger()
{
    // Chorus and flanger are one device class; the mode, a short delay and feedback make the
    // difference.
    return make<tambrel::ChorusDevice>({{"mode", 1.0f}, {"delay", 2.0f}, {"feedback", 0.5f}});
}
std::unique_ptr<tambrel::EffectBase> makePhaser() { return make<tambrel::PhaserDevice>({}); }
std::unique_ptr<tambrel::EffectBase> makeDelay() { return make<tambrel::DelayDevice>({{"sync", 0.0f}, {"pingPong", 0.0f}}); }

// Each device beside the filter it is measured against, and that filter's settings.
constexpr const char* kSoftClipOptions = "type=tanh:oversample=8";
// One entry in each of delays, decays, speeds and depths gives the filter a single voice.
constexpr const char* kChorusOptions = "in_gain=0.5:out_gain=0.9:delays=12:decays=0.4:speeds=0.6:depths=2";
// One echo after 350 ms, which is 16800 samples at this rate.
constexpr const char* kEchoOptions = "in_gain=0.8:out_gain=0.9:delays=350:decays=0.4";

void saturator(benchmark::State& state) { runDevice(state, makeSaturator); }
void chorus(benchmark::State& state) { runDevice(state, makeChorus); }
void flanger(benchmark::State& state) { runDevice(state, makeFlanger); }
void phaser(benchmark::State& state) { runDevice(state, makePhaser); }
void delay(benchmark::State& state) { runDevice(state, makeDelay); }
void reverb(benchmark::State& state)
{
    runDevice(state, [] { return make<tambrel::ReverbDevice>({}); });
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
    // Raw 32-bit floats, left then right for each sample, as the "-t f32 -c 2" arguments below
    // announce: 480000 * 2 * 4 = 3840000 bytes.
    std::string interleaved(kSamples * 2 * sizeof(float), '\0');
    for (std::size_t i = 0; i < kSamples; ++i) {
        std::memcpy(interleaved.data() + (2 * i) * sizeof(float), &in[0][i], sizeof(float));
        std::memcpy(interleaved.data() + (2 * i + 1) * sizeof(float), &in[1][i], sizeof(float));
    }
    // Wall-clock seconds for a whole sox run, or -1 if it exits with an error. The output file
    // "-n" discards the result, so no time goes into writing it.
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
        // The difference of two noisy timings can reach zero or below, hence the floor of a
        // microsecond. With 0.30 s for the reverb and 0.10 s for the plain run, the iteration
        // counts as 0.20 s.
        state.SetIterationTime(std::max(wet - plain, 1e-6));
    }
    state.counters["realtime"] = benchmark::Counter(10.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(saturator)->Name("Saturator/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runFilter, asoftclip, "asoftclip", kSoftClipOptions)->Name("Saturator/asoftclip")->Unit(benchmark::kMillisecond);
// Paired rows use manual time because an iteration runs both sides, and the ordinary clock would
// charge the filter's share to the device.
BENCHMARK_CAPTURE(runPaired, saturator, makeSaturator, "asoftclip", kSoftClipOptions)
    ->Name("Saturator/paired")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(chorus)->Name("Chorus/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runFilter, chorus, "chorus", kChorusOptions)->Name("Chorus/chorus")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runPaired, chorus, makeChorus, "chorus", kChorusOptions)
    ->Name("Chorus/paired")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(flanger)->Name("Flanger/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runFilter, flanger, "flanger", "")->Name("Flanger/flanger")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runPaired, flanger, makeFlanger, "flanger", "")->Name("Flanger/paired")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(phaser)->Name("Phaser/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runFilter, aphaser, "aphaser", "")->Name("Phaser/aphaser")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runPaired, phaser, makePhaser, "aphaser", "")->Name("Phaser/paired")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(delay)->Name("Delay/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runFilter, aecho, "aecho", kEchoOptions)->Name("Delay/aecho")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runPaired, delay, makeDelay, "aecho", kEchoOptions)->Name("Delay/paired")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(reverb)->Name("Reverb/ours")->Unit(benchmark::kMillisecond);
// The count is fixed because the library would otherwise repeat until the small time differences
// added up to its minimum, starting two processes each time.
BENCHMARK(soxReverb)->Name("Reverb/sox")->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(limiter)->Name("Limiter/ours")->ArgName("lanes")->Arg(16)->Arg(8)->Arg(4)->Unit(benchmark::kMillisecond);
// Matches the limiter's settings above as linear factors: 12 dB is 10^(12/20) = 3.981072 and -1 dB
// is 10^(-1/20) = 0.891251. level=0 turns off the filter's automatic make-up of the output level.
BENCHMARK_CAPTURE(runFilter, alimiter, "alimiter", "level_in=3.981072:limit=0.891251:attack=1.5:release=100:level=0")
    ->Name("Limiter/alimiter")->Unit(benchmark::kMillisecond);
BENCHMARK(gate)->Name("Gate/ours")->Unit(benchmark::kMillisecond);
// agate detects RMS unless told otherwise, so peak detection has to be asked for.
BENCHMARK_CAPTURE(runFilter, agate, "agate", "detection=peak")->Name("Gate/agate")->Unit(benchmark::kMillisecond);
BENCHMARK(deEsser)->Name("DeEsser/ours")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runFilter, deesser, "deesser", "")->Name("DeEsser/deesser")->Unit(benchmark::kMillisecond);
BENCHMARK(denoiser)->Name("Denoiser/ours")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runFilter, afftdn, "afftdn", "")->Name("Denoiser/afftdn")->Unit(benchmark::kMillisecond);
