// Start-up to exit of the program in its two window-less modes, and the diagnostic archive against zlib
// compressing the same bytes at the same level.
#include "app/DiagnosticReport.h"
#include "base/Log.h"
#include "editor/Editor.h"
#include "pelorin/core/MessageLoop.h"
#include "testsupport/Process.h"
#include "testsupport/ScratchFolder.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Times whole processes, from launch to exit. The scratch folder and the environment are prepared
// before the loop and so are not timed; all iterations share them, so later runs find whatever
// earlier ones left in the folder.
void runProgram(benchmark::State& state, const std::vector<std::string>& arguments)
{
    lirvo::testing::ScratchFolder home;
    std::vector<std::string> argv = {LIRVO_EXECUTABLE};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // Home, port file and autosaves point into the scratch folder, which keeps the runs away from
    // the user's own files, and the empty DISPLAY names no display to open.
    const std::vector<std::string> environment = {
        "HOME=" + home.path().string(), "LIRVO_MCP_PORT_FILE=" + home.path().string() + "/port",
        "LIRVO_AUTOSAVE_DIR=" + home.path().string() + "/Autosave", "LIRVO_MCP_PORT=0", "DISPLAY="};
    for (auto _ : state) {
        const auto result = lirvo::testing::runProcess(argv, {}, environment);
        benchmark::DoNotOptimize(result.exitCode);
    }
}

void BM_McpModeExecToExit(benchmark::State& state) { runProgram(state, {"--mcp"}); }
// The work happens in a child process, so wall-clock time is what counts; this process's own CPU
// time would miss it.
BENCHMARK(BM_McpModeExecToExit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

void BM_WindowModeExecToExit(benchmark::State& state) { runProgram(state, {}); }
BENCHMARK(BM_WindowModeExecToExit)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

// Two 8 MiB logs of realistic lines and three dumps that are mostly zeros with some machine state.
struct ReportFiles {
    lirvo::testing::ScratchFolder folder;
    std::vector<std::string> contents;

    ReportFiles()
    {
        // A fixed seed and wrapping 32-bit arithmetic give the same bytes on every run, so results
        // stay comparable.
        std::uint32_t random = 99;
        auto next = [&random] { return random = random * 1664525u + 1013904223u; };
        for (const char* name : {"logs/Lirvo.log", "logs/Lirvo-previous.log"}) {
            std::string log;
            while (log.size() < (8u << 20))
                log += "2026-12-27 00:12:06  [t" + std::to_string(next() % 8) + "] Render: frame "
                    + std::to_string(next() % 100000) + " of clip " + std::to_string(next() % 500) + " took "
                    + std::to_string(next() % 40) + " ms\n";
            // The loop stops just past 8 MiB; cutting the last line gives the exact size.
            log.resize(8u << 20);
            folder.write(name, log);
            contents.push_back(log);
        }
        for (const char* name : {"logs/a.dmp", "logs/b.dmp", "logs/c.dmp"}) {
            std::string dump(2u << 20, '\0');
            // Of the 64-byte blocks, one in four is filled with noise and the others stay zero.
            // The noise takes the top byte of each number, since the low bits of such a generator
            // repeat quickly.
            for (std::size_t i = 0; i < dump.size(); i += 64)
                if (next() % 4 == 0)
                    for (std::size_t j = i; j < i + 64; ++j)
                        dump[j] = static_cast<char>(next() >> 24);
            folder.write(name, dump);
            contents.push_back(dump);
        }
    }
};

// Built on first use and then shared, so both benchmarks work on the same 22 MiB. Both call it
// before their timed loops, which keeps the generation out of the results.
ReportFiles& reportFiles()
{
    static ReportFiles files;
    return files;
}

void BM_DiagnosticReport(benchmark::State& state)
{
    ReportFiles& files = reportFiles();
    ::setenv("LIRVO_LOG_FILE", (files.folder.path() / "logs" / "Lirvo.log").c_str(), 1);
    ::setenv("LIRVO_AUTOSAVE_DIR", (files.folder.path() / "Autosave").c_str(), 1);
    pelorin::MessageLoop::instance().setMessageThread();
    lirvo::Editor editor;
    editor.stopTimer();
    // The log is the file above; opening it appends a header, which stays small beside 8 MiB.
    lirvo::initLog();
    const pelorin::File zip = files.folder.file("report.zip");
    for (auto _ : state)
        benchmark::DoNotOptimize(lirvo::writeDiagnosticReport(editor, zip));
    lirvo::closeLog();
}
BENCHMARK(BM_DiagnosticReport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Compress2Level9SameBytes(benchmark::State& state)
{
    const ReportFiles& files = reportFiles();
    for (auto _ : state) {
        for (const std::string& content : files.contents) {
            // compressBound gives the largest size the output can need, so the buffer cannot be
            // too small. compress2 reads size as the capacity and overwrites it with the
            // compressed length, hence the fresh value for each file.
            uLongf size = compressBound(content.size());
            std::vector<Bytef> out(size);
            compress2(out.data(), &size, reinterpret_cast<const Bytef*>(content.data()), content.size(), 9);
            benchmark::DoNotOptimize(out.data());
        }
    }
}
BENCHMARK(BM_Compress2Level9SameBytes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
