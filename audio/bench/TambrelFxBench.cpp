/*
 * Measures what the effect factory's process call costs over calling the wrapped device directly,
 * for nine kinds of effect. A static initialiser registers one benchmark per kind, and all of them
 * run the same function. That function drives a single device by both routes over the same noise,
 * so settings and buffers are common to the two and the route is what differs.
 */
#include "audio/TambrelFx.h"

#include "model/catalogue/EffectCatalogue.h"
#include "tambrel/EffectBase.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = lirvo::TambrelFx::kBlockSize;
// Whole blocks only: the division rounds down, so a pass may fall short of ten seconds by less
// than one block.
constexpr int kBlocks = 10 * kRate / kBlock;

std::vector<float> noise(unsigned seed)
{
    std::mt19937 random(seed);
    std::normal_distribution<float> normal(0.0f, 0.1f);
    std::vector<float> x(kBlock);
    for (auto& v : x)
        v = normal(random);
    return x;
}

// Ten seconds of blocks through the factory with constant keyframes, then ten through the device's own
// processBlock on a view made once, turn about in every iteration so that both meet the same load: the
// counter "factory/bare" is what the parameter checks and the view cost. The time shown is the factory's.
void factoryAgainstBare(benchmark::State& state, lirvo::EffectType kind)
{
    // The result is used without a null check, so the list of kinds at the end may hold only kinds
    // that create() can make.
    auto fx = lirvo::TambrelFx::create(static_cast<std::uint32_t>(kind));
    fx->prepare(kRate);
    const auto effect = lirvo::makeEffect(kind);
    const auto inL = noise(1), inR = noise(2);
    std::vector<float> left(kBlock), right(kBlock);
    float* pointers[2] = {left.data(), right.data()};
    // The view keeps the raw addresses of left and right, so these vectors must not be resized
    // while it is in use.
    pelorin::AudioBuffer view(pointers, 2, kBlock);
    pelorin::AudioEvents events;
    // An untimed first block hands the parameters to the device before either route is timed. The
    // bare route never passes any and relies on this call.
    fx->process(left.data(), right.data(), kBlock, effect.params, 0);

    using Clock = std::chrono::steady_clock;
    const auto tenSeconds = [&](bool throughFactory) {
        const auto start = Clock::now();
        for (int b = 0; b < kBlocks; ++b) {
            // Processing works in place, so the input is restored before each block; otherwise the
            // device would be fed its own output. Both routes pay for the copies.
            std::copy(inL.begin(), inL.end(), left.begin());
            std::copy(inR.begin(), inR.end(), right.begin());
            if (throughFactory)
                fx->process(left.data(), right.data(), kBlock, effect.params, b);
            else
                fx->device()->processBlock(view, events);
            benchmark::DoNotOptimize(left.data());
        }
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    double factory = 0.0, bare = 0.0;
    for (auto _ : state) {
        // Kept apart from the sum because the library is given the time of this iteration alone.
        const double f = tenSeconds(true);
        bare += tenSeconds(false);
        factory += f;
        state.SetIterationTime(f);
    }
    // With 52 ms through the factory and 50 ms bare this gives 1.04; the test avoids a division by
    // zero.
    state.counters["factory/bare"] = bare > 0.0 ? factory / bare : 0.0;
}

// Runs during static initialisation, so the benchmarks exist before the library's main looks for
// them.
const bool registered = [] {
    const lirvo::EffectType kinds[] = {lirvo::EffectType::deNoise,  lirvo::EffectType::deEsser,
                                       lirvo::EffectType::hardLimiter, lirvo::EffectType::reverb,
                                       lirvo::EffectType::delay,    lirvo::EffectType::chorusFlanger,
                                       lirvo::EffectType::phaser,   lirvo::EffectType::saturation,
                                       lirvo::EffectType::noiseGate};
    for (const lirvo::EffectType kind : kinds) {
        std::string name(lirvo::effectInfo(kind).name);
        // Manual time makes the library use the value from SetIterationTime, which leaves the bare
        // pass out of the time shown.
        benchmark::RegisterBenchmark(("TambrelFx/" + name).c_str(), factoryAgainstBare, kind)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

} // namespace
