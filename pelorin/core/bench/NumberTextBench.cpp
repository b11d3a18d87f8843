/*
 * Times turning doubles into their shortest text and reading such texts back, with std::to_chars
 * and std::from_chars run over the same inputs as references. The benchmark argument picks the
 * input set through valueSet: 0 for random bit patterns, anything else for short decimals. Both
 * sets are built once, on first use, from fixed seeds, so benchmarks given the same argument work
 * on the same values. The reading benchmarks get their texts from formattedTexts, which writes
 * them with formatDouble before the timed loop starts.
 */
#include "pelorin/core/NumberText.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// Enough values to defeat branch prediction on any one of them, few enough to stay in cache.
constexpr std::size_t kValueCount = 4096;

// Finite doubles from random bit patterns: mostly 16 and 17 significant digits, every exponent.
const std::vector<double>& randomDoubles()
{
    static const std::vector<double> values = [] {
        std::mt19937_64 random(42);
        std::vector<double> v;
        while (v.size() < kValueCount) {
            const double d = std::bit_cast<double>(random());
            // An exponent of all ones means infinity or NaN, about one pattern in 2048. Those are
            // dropped, and since the loop runs on the size, the set still reaches 4096 values.
            if (std::isfinite(d))
                v.push_back(d);
        }
        return v;
    }();
    return values;
}

// Values as documents hold them: short decimals of ordinary size (times, gains, positions).
const std::vector<double>& shortDecimals()
{
    static const std::vector<double> values = [] {
        std::mt19937_64 random(43);
        std::uniform_int_distribution<int> units(-200000, 200000);
        std::uniform_int_distribution<int> scale(0, 4);
        std::vector<double> v;
        // 12345 units with scale 2 give 123.45, and scale 0 gives a whole number, so no value has
        // more than four decimals.
        for (std::size_t i = 0; i < kValueCount; ++i)
            v.push_back(units(random) / std::pow(10.0, scale(random)));
        return v;
    }();
    return values;
}

const std::vector<double>& valueSet(std::int64_t which) { return which == 0 ? randomDoubles() : shortDecimals(); }

void setLabel(benchmark::State& state) { state.SetLabel(state.range(0) == 0 ? "random bits" : "short decimals"); }

void BM_FormatDoubleShortest(benchmark::State& state)
{
    const std::vector<double>& values = valueSet(state.range(0));
    // One iteration formats the whole set, so the time shown is for 4096 values, while the item
    // rate counts single ones.
    for (auto _ : state)
        for (const double v : values)
            benchmark::DoNotOptimize(pelorin::formatDouble(v, -1));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
    setLabel(state);
}
BENCHMARK(BM_FormatDoubleShortest)->Arg(0)->Arg(1);

// Reference: the standard library's shortest form into a buffer.
void BM_ToCharsShortest(benchmark::State& state)
{
    const std::vector<double>& values = valueSet(state.range(0));
    // The longest shortest form of a double, such as -2.2250738585072014e-308, has 24 characters,
    // so to_chars cannot run out of room here.
    char buffer[32];
    for (auto _ : state) {
        for (const double v : values) {
            const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
            // Lets the buffer's address escape, so that the clobber below forces the written
            // characters to be stored and the conversion is not optimised away.
            benchmark::DoNotOptimize(result.ptr);
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
    setLabel(state);
}
BENCHMARK(BM_ToCharsShortest)->Arg(0)->Arg(1);

// Reference with the same result type: the shortest form made into a string.
void BM_ToCharsShortestString(benchmark::State& state)
{
    const std::vector<double>& values = valueSet(state.range(0));
    char buffer[32];
    for (auto _ : state) {
        for (const double v : values) {
            const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
            // to_chars writes no terminator, so the string's end comes from result.ptr.
            benchmark::DoNotOptimize(std::string(buffer, result.ptr));
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
    setLabel(state);
}
BENCHMARK(BM_ToCharsShortestString)->Arg(0)->Arg(1);

std::vector<std::string> formattedTexts(std::int64_t which)
{
    std::vector<std::string> texts;
    for (const double v : valueSet(which))
        texts.push_back(pelorin::formatDouble(v, -1));
    return texts;
}

void BM_GetDoubleValue(benchmark::State& state)
{
    const std::vector<std::string> texts = formattedTexts(state.range(0));
    for (auto _ : state)
        for (const std::string& text : texts)
            benchmark::DoNotOptimize(pelorin::getDoubleValue(text));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
    setLabel(state);
}
BENCHMARK(BM_GetDoubleValue)->Arg(0)->Arg(1);

// Reference: the standard library's reading of the same texts.
void BM_FromChars(benchmark::State& state)
{
    const std::vector<std::string> texts = formattedTexts(state.range(0));
    for (auto _ : state) {
        for (const std::string& text : texts) {
            // from_chars leaves its output untouched when it fails, so the value needs a start of
            // its own.
            double value = 0;
            std::from_chars(text.data(), text.data() + text.size(), value);
            benchmark::DoNotOptimize(value);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(texts.size()));
    setLabel(state);
}
BENCHMARK(BM_FromChars)->Arg(0)->Arg(1);

} // namespace
