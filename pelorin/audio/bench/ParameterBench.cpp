#include "pelorin/audio/ParameterFloat.h"

#include <benchmark/benchmark.h>

using namespace pelorin;

namespace {

// What a device does once per block: read the normalised value and map it through a skewed range. Goal:
// at most 20 ns.
void BM_ParameterReadSkewed(benchmark::State& state)
{
    ParameterFloat release("release", "Release", NormalisableRange(1, 1000, 0, 0.29985148f), 100);
    float position = 0.1f;
    for (auto _ : state) {
        release.setValue(position);
        benchmark::DoNotOptimize(release.fromNormalised(release.getValue()));
        position = position > 0.9f ? 0.1f : position + 0.0001f;
    }
}

// The same read alone, without the setValue that keeps the input changing.
void BM_ParameterReadSkewedOnly(benchmark::State& state)
{
    const ParameterFloat release("release", "Release", NormalisableRange(1, 1000, 0, 0.29985148f), 100);
    const AudioProcessorParameter* base = &release;
    for (auto _ : state) {
        benchmark::DoNotOptimize(base);
        benchmark::DoNotOptimize(base->fromNormalised(base->getValue()));
    }
}

} // namespace

BENCHMARK(BM_ParameterReadSkewed);
BENCHMARK(BM_ParameterReadSkewedOnly);
