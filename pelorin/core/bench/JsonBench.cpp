// JSON reading and writing of a project-sized document, against copying the same bytes as the floor,
// and of a large mixed document against RapidJSON's tree and writer on the same text.

#include "pelorin/core/Json.h"
#include "pelorin/core/JsonTree.h"
#include "pelorin/core/bench/AllocationCount.h"
#include "pelorin/core/bench/Paired.h"

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <random>
#include <string>

namespace {

using pelorin::bench::allocationsOf;
using pelorin::bench::CountingPaused;

// A document shaped like a project file: many small objects with ints, doubles and short texts.
pelorin::Var makeDocument()
{
    pelorin::Var clips = pelorin::Var::array();
    for (int i = 0; i < 2000; ++i) {
        pelorin::Var effects = pelorin::Var::array();
        for (int e = 0; e < 3; ++e)
            effects.append(pelorin::Var::makeObject(
                {{"kind", "Colour Correction"}, {"enabled", true}, {"gain", 1.0 + e * 0.125}, {"lift", -0.0375 * e}}));
        clips.append(pelorin::Var::makeObject({{"id", i},
                                               {"mediaId", i % 17},
                                               {"start", i * 48},
                                               {"duration", 48},
                                               {"sourceIn", i * 1.0 / 3.0},
                                               {"speed", 1.0},
                                               {"name", "Interview take \xC3\xA9 " + std::to_string(i)},
                                               {"effects", effects}}));
    }
    return pelorin::Var::makeObject({{"version", 3}, {"clips", clips}});
}

const std::string& documentText()
{
    static const std::string text = pelorin::toJson(makeDocument(), pelorin::JsonOptions{true});
    return text;
}

void BM_CopyText(benchmark::State& state)
{
    const std::string& text = documentText();
    for (auto _ : state) {
        std::string copy = text;
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_CopyText);

void BM_ParseJson(benchmark::State& state)
{
    const std::string& text = documentText();
    for (auto _ : state) {
        auto result = pelorin::parseJson(text);
        benchmark::DoNotOptimize(result.ok);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseJson);

// The flat tree alone, without the copy into Vars that parseJson adds.
void BM_ParseJsonTree(benchmark::State& state)
{
    const std::string& text = documentText();
    for (auto _ : state) {
        const pelorin::JsonTree tree = pelorin::JsonTree::parse(text);
        benchmark::DoNotOptimize(tree.ok());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseJsonTree);

void BM_WriteJsonPretty(benchmark::State& state)
{
    const pelorin::Var document = makeDocument();
    const std::size_t size = documentText().size();
    for (auto _ : state) {
        std::string text = pelorin::toJson(document, pelorin::JsonOptions{true});
        benchmark::DoNotOptimize(text.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}
BENCHMARK(BM_WriteJsonPretty);

// About 20 MB of mixed JSON: records of ints, doubles of every size, texts short and long (some with
// escapes and UTF-8), booleans, nulls, arrays of numbers and nested objects.
std::string mixedDocument()
{
    std::mt19937_64 random(20261226);
    auto pick = [&](int count) { return static_cast<int>(random() % static_cast<std::uint64_t>(count)); };
    const char* const words[] = {"clip", "Interview", "caf\xC3\xA9", "take", "\xE2\x82\xAC", "B-roll", "sunset",
                                 "line\nbreak", "quote\"d", "tab\there", "\xF0\x9F\x8E\xAC", "wide"};
    auto words_ = [&](int n) {
        std::string t;
        for (int i = 0; i < n; ++i)
            t += std::string(i ? " " : "") + words[pick(12)];
        return t;
    };
    pelorin::Var records = pelorin::Var::array();
    std::size_t approx = 0;
    for (int id = 0; approx < 20u * 1024 * 1024; ++id) {
        pelorin::Var samples = pelorin::Var::array();
        for (int i = pick(12); i > 0; --i)
            samples.append(pick(2) ? pelorin::Var(static_cast<double>(random() % 100000) / 997.0)
                                   : pelorin::Var(static_cast<std::int64_t>(random() % 2000000) - 1000000));
        pelorin::Var tags = pelorin::Var::array();
        for (int i = pick(4); i > 0; --i)
            tags.append(words_(1));
        pelorin::Var record = pelorin::Var::makeObject({
            {"id", id},
            {"name", words_(1 + pick(3))},
            {"description", words_(4 + pick(12))},
            {"enabled", pick(2) == 1},
            {"parent", pick(4) == 0 ? pelorin::Var() : pelorin::Var(id / 2)},
            {"gain", static_cast<double>(random() % 1000000) / 1e4},
            {"tiny", static_cast<double>(random() % 1000) * 1e-12},
            {"big", static_cast<std::int64_t>(random() >> 2)},
            {"position", pelorin::Var::makeObject({{"x", pick(1920)}, {"y", pick(1080)}, {"z", 0.5 * pick(9)}})},
            {"samples", samples},
            {"tags", tags},
        });
        approx += 260 + samples.size() * 9 + tags.size() * 8;
        records.append(record);
    }
    return pelorin::toJson(pelorin::Var::makeObject({{"format", "mixed"}, {"records", records}}));
}

const std::string& mixedText()
{
    static const std::string text = mixedDocument();
    return text;
}

// parseJson into a Var tree, freed again: what a caller of parseJson pays for a document. The mixed
// benchmarks time their loops with allocation counting paused, since RapidJSON allocates through malloc
// directly and would not pay for it.
void BM_MixedParseJson(benchmark::State& state)
{
    const std::string& text = mixedText();
    {
        const CountingPaused plain;
        for (auto _ : state) {
            auto result = pelorin::parseJson(text);
            benchmark::DoNotOptimize(result.ok);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["allocations"] = allocationsOf([&] { benchmark::DoNotOptimize(pelorin::parseJson(text).ok); });
}
BENCHMARK(BM_MixedParseJson)->Unit(benchmark::kMillisecond);

// The flat tree alone: the part of parseJson before the Var tree is made.
void BM_MixedJsonTree(benchmark::State& state)
{
    const std::string& text = mixedText();
    {
        const CountingPaused plain;
        for (auto _ : state) {
            const pelorin::JsonTree tree = pelorin::JsonTree::parse(text);
            benchmark::DoNotOptimize(tree.ok());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["allocations"] = allocationsOf([&] { benchmark::DoNotOptimize(pelorin::JsonTree::parse(text).ok()); });
}
BENCHMARK(BM_MixedJsonTree)->Unit(benchmark::kMillisecond);

// The reference: RapidJSON's document of the same text, built and freed, with the full-precision
// number reading that gives the same doubles as ours.
bool rapidJsonDom(const std::string& text)
{
    rapidjson::Document document;
    document.Parse<rapidjson::kParseFullPrecisionFlag>(text.data(), text.size());
    return document.HasParseError();
}

void BM_MixedRapidJsonDom(benchmark::State& state)
{
    const std::string& text = mixedText();
    const CountingPaused plain;
    for (auto _ : state)
        benchmark::DoNotOptimize(rapidJsonDom(text));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_MixedRapidJsonDom)->Unit(benchmark::kMillisecond);

// Both readers in turn on the same text, each with its tree freed, so that load on a shared machine falls
// on both alike; "ratio" is parseJson's time over RapidJSON's. The time shown is parseJson's.
void BM_MixedParseJsonPaired(benchmark::State& state)
{
    const std::string& text = mixedText();
    const CountingPaused plain;
    const auto times = pelorin::bench::runPaired(
        state, [&] { benchmark::DoNotOptimize(pelorin::parseJson(text).ok); },
        [&] {
            benchmark::DoNotOptimize(rapidJsonDom(text));
            return true;
        });
    state.counters["ratio"] = times.ratio();
}
BENCHMARK(BM_MixedParseJsonPaired)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_MixedToJson(benchmark::State& state)
{
    const pelorin::Var document = pelorin::parseJson(mixedText()).value;
    {
        const CountingPaused plain;
        for (auto _ : state) {
            std::string text = pelorin::toJson(document);
            benchmark::DoNotOptimize(text.data());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * mixedText().size()));
    state.counters["allocations"] = allocationsOf([&] { benchmark::DoNotOptimize(pelorin::toJson(document).size()); });
}
BENCHMARK(BM_MixedToJson)->Unit(benchmark::kMillisecond);

// The reference writer: RapidJSON's compact text of its document, the buffer freed.
std::size_t rapidJsonWrite(const rapidjson::Document& document)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    document.Accept(writer);
    benchmark::DoNotOptimize(buffer.GetString());
    return buffer.GetSize();
}

void BM_MixedRapidJsonWriter(benchmark::State& state)
{
    rapidjson::Document document;
    document.Parse<rapidjson::kParseFullPrecisionFlag>(mixedText().data(), mixedText().size());
    const CountingPaused plain;
    for (auto _ : state)
        benchmark::DoNotOptimize(rapidJsonWrite(document));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * mixedText().size()));
}
BENCHMARK(BM_MixedRapidJsonWriter)->Unit(benchmark::kMillisecond);

// Both writers in turn on the same document, so that load on a shared machine falls on both alike;
// "ratio" is toJson's time over RapidJSON's. The time shown is toJson's.
void BM_MixedToJsonPaired(benchmark::State& state)
{
    const pelorin::Var document = pelorin::parseJson(mixedText()).value;
    rapidjson::Document reference;
    reference.Parse<rapidjson::kParseFullPrecisionFlag>(mixedText().data(), mixedText().size());
    const CountingPaused plain;
    const auto times = pelorin::bench::runPaired(
        state, [&] { benchmark::DoNotOptimize(pelorin::toJson(document).size()); },
        [&] {
            benchmark::DoNotOptimize(rapidJsonWrite(reference));
            return true;
        });
    state.counters["ratio"] = times.ratio();
}
BENCHMARK(BM_MixedToJsonPaired)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace
