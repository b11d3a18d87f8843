#pragma once

// D, the editor benchmarks' unit: one deep copy of the live sequence and the stored ones.

#include "editor/Editor.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace lirvo::bench {

inline void copyLiveAndStored(const Editor& editor)
{
    Sequence live = editor.sequence;
    std::vector<Sequence> stored = editor.sequences;
    benchmark::DoNotOptimize(live);
    benchmark::DoNotOptimize(stored);
}

} // namespace lirvo::bench
