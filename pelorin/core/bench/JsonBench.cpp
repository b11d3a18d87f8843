// JSON reading and writing of a project-sized document, against copying the same bytes as the floor.

#include "pelorin/core/Json.h"
#include "pelorin/core/JsonTree.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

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

} // namespace
