/*
 * Times a stereo block on its way up through the oversampler and back down, once per filter type.
 * Both benchmarks run the same function and differ only in the filter flag, so their figures
 * compare directly. Construction, buffer setup and the test signal stay outside the timed loop.
 */
#include "pelorin/audio/Oversampling.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace pelorin;

namespace {

constexpr std::size_t kBlock = 1024;
constexpr double kSampleRate = 48000.0;

// Up and back down, stereo, one 1024-sample block per iteration. "realtime" is how many times faster than
// the block plays at 48 kHz; the goal for the saturator's IIR configuration is 150.
void roundTrip(benchmark::State& state, bool useFir)
{
    // Two channels and 3 doubling stages: 2^3 = 8, the 8x in the benchmark names.
    dsp::Oversampling oversampling(2, 3, useFir, true);
    oversampling.initProcessing(kBlock);
    std::vector<std::vector<float>> channels(2, std::vector<float>(kBlock));
    for (std::size_t i = 0; i < kBlock; ++i) {
        channels[0][i] = static_cast<float>(0.5 * std::sin(0.01 * static_cast<double>(i)));
        channels[1][i] = static_cast<float>(0.5 * std::cos(0.013 * static_cast<double>(i)));
    }
    float* pointers[] = {channels[0].data(), channels[1].data()};
    const AudioBlock block{pointers, 2, kBlock, 0, 0};
    for (auto _ : state) {
        const AudioBlock high = oversampling.processSamplesUp(block);
        benchmark::DoNotOptimize(high.channels[0][0]);
        oversampling.processSamplesDown(block);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kBlock));
    // The library multiplies this value by the iterations and divides by the elapsed time. One
    // block is 1024 / 48000 = 21.33 ms of audio, so 0.1 ms per iteration shows as about 213.
    state.counters["realtime"] = benchmark::Counter(static_cast<double>(kBlock) / kSampleRate,
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

void BM_OversamplingIirStereo8x(benchmark::State& state) { roundTrip(state, false); }
void BM_OversamplingFirStereo8x(benchmark::State& state) { roundTrip(state, true); }

} // namespace

BENCHMARK(BM_OversamplingIirStereo8x);
BENCHMARK(BM_OversamplingFirStereo8x);
