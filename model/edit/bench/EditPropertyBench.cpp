#include "model/edit/tests/EditPropertyRun.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

// The long run of the random-edit property: many more seeds and steps than CI runs. A broken promise
// stops the benchmark with the report.
void BM_RandomEditsKeepSequencesSound(benchmark::State& state)
{
    const int steps = static_cast<int>(state.range(0));
    std::uint64_t seed = 0xB0B0000u;
    for (auto _ : state) {
        lirvo::test::EditPropertyRun edits(seed++);
        const std::optional<std::string> fault = edits.run(steps);
        if (fault) {
            std::fprintf(stderr, "seed %llu: %s\n", static_cast<unsigned long long>(seed - 1), fault->c_str());
            state.SkipWithError("a random edit broke a sequence");
            break;
        }
        benchmark::DoNotOptimize(edits.sequence().nextId);
    }
    state.SetItemsProcessed(state.iterations() * steps);
}

BENCHMARK(BM_RandomEditsKeepSequencesSound)->Arg(2000)->MinTime(5.0)->Unit(benchmark::kMillisecond);

} // namespace
