// Caption segments of a long alignment (100,000 characters), against the goal of 5 ms per call.

#include "ai/generation/Speech.h"

#include "pelorin/core/Random.h"

#include <benchmark/benchmark.h>

namespace {

using namespace lirvo;

void BM_CaptionSegments100k(benchmark::State& state)
{
    pelorin::Random random = pelorin::Random::fromSeed(3);
    const std::vector<std::string> pieces {"a", "e", "r", "k", " ", " ", ".", ",", "\xC3\xA7", "\n"};
    std::vector<std::string> characters;
    std::vector<double> starts, ends;
    double t = 0;
    for (int i = 0; i < 100000; ++i) {
        characters.push_back(pieces[random.next() % pieces.size()]);
        starts.push_back(t);
        t += 0.05;
        ends.push_back(t);
    }
    std::size_t segments = 0;
    for (auto _ : state) {
        const auto result = gen::captionSegments(characters, starts, ends, 42);
        segments = result.size();
        benchmark::DoNotOptimize(result.data());
    }
    state.counters["segments"] = static_cast<double>(segments);
}

BENCHMARK(BM_CaptionSegments100k)->Unit(benchmark::kMillisecond);

} // namespace
