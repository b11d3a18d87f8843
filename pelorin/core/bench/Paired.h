#pragma once

#include <benchmark/benchmark.h>

#include "pelorin/core/FreePacing.h"

#include <chrono>

namespace pelorin::bench {

struct PairedTimes {
    double ours = 0;
    double reference = 0;

    // The reference's time over ours: above 1, ours is faster.
    double speed() const { return ours > 0 ? reference / ours : 0; }
    // Our time over the reference's: below 1, ours is faster.
    double ratio() const { return reference > 0 ? ours / reference : 0; }
};

// Ours and the reference in turn on each iteration, so that load on a shared machine falls on both
// alike. The iteration time shown is ours. `reference` returns false to end the run early (after it has
// reported why). With `warm`, each side first runs once untimed, so that each is timed with its own data in
// the caches (as when run alone) rather than with the other's. Each side's clock stops only once the
// blocks it freed are merged, so that neither pays for the other's frees at its next allocation.
template <typename Ours, typename Reference>
PairedTimes runPaired(benchmark::State& state, Ours&& ours, Reference&& reference, bool warm = false)
{
    // The seconds `run` takes, its clock started with no freed blocks waiting to be merged and stopped once
    // its own are.
    const auto secondsOf = [](auto&& run) {
        mergeFreedBlocks();
        const auto start = std::chrono::steady_clock::now();
        run();
        mergeFreedBlocks();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    PairedTimes total;
    for (auto _ : state) {
        if (warm)
            ours();
        const double oursNow = secondsOf(ours);
        if (warm && !reference())
            break;
        bool ranThrough = true;
        const double referenceNow = secondsOf([&] { ranThrough = reference(); });
        if (!ranThrough)
            break;
        total.ours += oursNow;
        total.reference += referenceNow;
        state.SetIterationTime(oursNow);
    }
    return total;
}

} // namespace pelorin::bench
