// The shell's hot paths against the references they must keep up with: tr against an atomic load and a
// bare map lookup, logMessage on a closed log against formatting alone, writeLogLine against a bare
// open/write/close of the same line.
#include "base/Log.h"
#include "base/TranslationCatalogue.h"
#include "base/Translations.h"
#include "pelorin/core/FileLogger.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <unistd.h>
#include <vector>

namespace {

std::vector<const char*> catalogueKeys()
{
    std::vector<const char*> keys;
    for (const lirvo::TranslationRow& row : lirvo::translationCatalogue())
        keys.push_back(row.english);
    return keys;
}

// Calls `lookup` on each catalogue key in turn, so that every run sees the same mix of texts.
template <typename Key, typename Lookup>
void cycleThrough(benchmark::State& state, const std::vector<Key>& keys, Lookup lookup)
{
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(lookup(keys[i]));
        i = i + 1 == keys.size() ? 0 : i + 1;
    }
}

std::atomic<const char*> loadedText {"x"};

// The floor for English mode: one call that only loads an atomic.
__attribute__((noinline)) const char* atomicLoadOnly(const char* text)
{
    const char* loaded = loadedText.load(std::memory_order_acquire);
    return loaded == nullptr ? loaded : text;
}

void BM_AtomicLoadReference(benchmark::State& state)
{
    cycleThrough(state, catalogueKeys(), [](const char* key) { return atomicLoadOnly(key); });
}
BENCHMARK(BM_AtomicLoadReference);

void BM_TrEnglish(benchmark::State& state)
{
    lirvo::setLanguage(lirvo::Language::english);
    cycleThrough(state, catalogueKeys(), [](const char* key) { return lirvo::tr(key); });
}
BENCHMARK(BM_TrEnglish);

void BM_MapFindReference(benchmark::State& state)
{
    // The standard map with the standard hash, on views made beforehand.
    std::unordered_map<std::string_view, const char*> table;
    for (const lirvo::TranslationRow& row : lirvo::translationCatalogue())
        table.emplace(std::string_view(row.english, row.englishLength), row.turkish);
    std::vector<std::string_view> keys;
    for (const char* key : catalogueKeys())
        keys.emplace_back(key);
    cycleThrough(state, keys, [&table](std::string_view key) { return table.find(key); });
}
BENCHMARK(BM_MapFindReference);

void BM_TrTurkish(benchmark::State& state)
{
    lirvo::setLanguage(lirvo::Language::turkish);
    cycleThrough(state, catalogueKeys(), [](const char* key) { return lirvo::tr(key); });
    lirvo::setLanguage(lirvo::Language::english);
}
BENCHMARK(BM_TrTurkish);

void BM_BuildTurkishTable(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(lirvo::tableFromCatalogue());
}
BENCHMARK(BM_BuildTurkishTable)->Unit(benchmark::kMicrosecond);

// Building the lookup and looking up every row once, as a Turkish start-up does; the goal is 1 ms.
template <typename Rows>
void buildAndLookUpEveryRow(benchmark::State& state, const Rows& rows)
{
    for (auto _ : state) {
        lirvo::TranslationTable table;
        table.reserve(rows.size());
        for (const lirvo::TranslationRow& row : rows)
            table.emplace(std::string_view(row.english, row.englishLength), row.turkish);
        for (const lirvo::TranslationRow& row : rows)
            benchmark::DoNotOptimize(table.find(std::string_view(row.english)));
    }
}

void BM_BuildAndLookUpEveryRow(benchmark::State& state)
{
    buildAndLookUpEveryRow(state, lirvo::translationCatalogue());
}
BENCHMARK(BM_BuildAndLookUpEveryRow)->Unit(benchmark::kMicrosecond);

// The reference: the same keys with no Turkish column, so that the difference is what the column costs.
void BM_BuildAndLookUpEveryKeyWithoutTurkish(benchmark::State& state)
{
    const auto rows = lirvo::translationCatalogue();
    std::vector<lirvo::TranslationRow> keysOnly(rows.begin(), rows.end());
    for (lirvo::TranslationRow& row : keysOnly)
        row.turkish = nullptr;
    buildAndLookUpEveryRow(state, keysOnly);
}
BENCHMARK(BM_BuildAndLookUpEveryKeyWithoutTurkish)->Unit(benchmark::kMicrosecond);

void BM_FormatReference(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(fmt::format("Startup check '{}': {}{}{} ({:.0f} ms)", "Disk", "ok", " ", "12 GB", 3.5));
}
BENCHMARK(BM_FormatReference);

void BM_LogMessageClosed(benchmark::State& state)
{
    lirvo::closeLog();
    for (auto _ : state)
        lirvo::logMessage("Startup check '{}': {}{}{} ({:.0f} ms)", "Disk", "ok", " ", "12 GB", 3.5);
}
BENCHMARK(BM_LogMessageClosed);

const std::string kLine = "[t0] Startup check 'Disk': ok 12 GB (3 ms)";

std::string scratchLog(const char* name)
{
    return (std::filesystem::temp_directory_path() / name).string();
}

void BM_BareOpenWriteClose(benchmark::State& state)
{
    const std::string path = scratchLog("lirvo-bench-bare.log");
    if (state.thread_index() == 0)
        std::filesystem::remove(path);
    for (auto _ : state) {
        const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        benchmark::DoNotOptimize(::write(descriptor, kLine.data(), kLine.size()));
        ::close(descriptor);
    }
}
BENCHMARK(BM_BareOpenWriteClose)->Threads(1)->Threads(8)->UseRealTime();

// The framework's file logger alone, to tell its share of writeLogLine's time from the shell's.
void BM_FileLoggerAlone(benchmark::State& state)
{
    static pelorin::FileLogger* logger = nullptr;
    if (state.thread_index() == 0) {
        std::filesystem::remove(scratchLog("lirvo-bench-logger.log"));
        logger = new pelorin::FileLogger(pelorin::File(scratchLog("lirvo-bench-logger.log")), "", 0x800000);
    }
    for (auto _ : state)
        logger->logMessage(kLine);
    if (state.thread_index() == 0) {
        delete logger;
        logger = nullptr;
    }
}
BENCHMARK(BM_FileLoggerAlone)->Threads(1)->Threads(8)->UseRealTime();

void BM_WriteLogLine(benchmark::State& state)
{
    if (state.thread_index() == 0) {
        std::filesystem::remove(scratchLog("lirvo-bench.log"));
        lirvo::initLog(pelorin::File(scratchLog("lirvo-bench.log")));
    }
    for (auto _ : state)
        lirvo::writeLogLine("Startup check 'Disk': ok 12 GB (3 ms)");
    if (state.thread_index() == 0)
        lirvo::closeLog();
}
BENCHMARK(BM_WriteLogLine)->Threads(1)->Threads(8)->UseRealTime();

} // namespace
