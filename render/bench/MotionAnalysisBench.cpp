/*
 * Measures stabilisation analysis, scene detection, optical flow and frame blending, with ffmpeg
 * filters as the reference for three of them. The movie benchmarks open the same shaky movie, ours
 * through openShaky() and ffmpeg's through ffmpegOverShaky(), and report frames per second so that
 * the rows compare directly. The others build their input from fixed seeds before timing starts,
 * so runs repeat on the same data. A missing movie skips a benchmark with an error instead of
 * timing nothing.
 */
#include "render/FrameInterpolator.h"
#include "render/OpticalFlow.h"
#include "render/SceneDetect.h"
#include "render/Stabilizer.h"
#include "render/bench/FilterGraph.h"
#include "render/tests/ScriptedReader.h"
#include "render/tests/ShakyMovie.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>

// The clip analyses and retiming pictures, each beside the ffmpeg filter that does the same job, on one
// thread with one decoder thread.
namespace lirvo {
namespace {

// Returns null after marking the state as skipped, so a caller has only to leave its loop and
// return.
std::unique_ptr<pelorin::VideoReader> openShaky(benchmark::State& state)
{
    const std::string path = testing::shakyMovie();
    std::string error;
    auto reader = path.empty() ? nullptr : pelorin::VideoReader::openFile(path, error);
    if (!reader)
        state.SkipWithError(("no shaky movie: " + error).c_str());
    return reader;
}

// The ffmpeg program decoding the shaky movie through `filters`, timed whole.
void ffmpegOverShaky(benchmark::State& state, const std::string& filters)
{
    const std::string path = testing::shakyMovie();
    if (path.empty()) {
        state.SkipWithError("no shaky movie");
        return;
    }
    double seconds = 0;
    for (auto _ : state) {
        // The clock covers the whole child process, start-up and opening the movie included. The
        // null muxer throws the filtered frames away, so no output file adds to the time.
        const auto start = std::chrono::steady_clock::now();
        const auto result = testing::runProcess({"ffmpeg", "-v", "error", "-threads", "1", "-filter_threads", "1", "-i",
                                                 path, "-vf", filters, "-f", "null", "-"});
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (result.exitCode != 0) {
            state.SkipWithError(result.err.c_str());
            return;
        }
    }
    // Worked out from the seconds summed above, which cover the child process alone; the lower
    // bound keeps the divisor above zero.
    state.counters["fps"] = double(state.iterations()) * testing::kShakyFrames / std::max(seconds, 1e-9);
}

void BM_AnalyzeStabilization_Ours(benchmark::State& state)
{
    for (auto _ : state) {
        auto reader = openShaky(state);
        if (!reader)
            return;
        // The analysis takes ownership of the reader, so every pass needs a new one. Opening it is
        // inside the timing, as it is for the ffmpeg process.
        benchmark::DoNotOptimize(analyzeStabilization(std::move(reader), 0.0, 10.0, 30.0));
    }
    // kIsRate divides the frame total by the elapsed time, and UseRealTime below makes that wall
    // time instead of this thread's CPU time.
    state.counters["fps"] = benchmark::Counter(double(state.iterations()) * testing::kShakyFrames, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AnalyzeStabilization_Ours)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_AnalyzeStabilization_Vidstabdetect(benchmark::State& state)
{
    ffmpegOverShaky(state, "vidstabdetect=result=/dev/null");
}
BENCHMARK(BM_AnalyzeStabilization_Vidstabdetect)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_EstimateFrameMotion(benchmark::State& state)
{
    const testing::PanTexture texture(5);
    // Both planes are views of one texture, the second at an offset of (5, -3), so there is a true
    // shift to find.
    const LumaPlane a = lumaPlane(texture.view(320, 180, 0, 0), LumaWeights::bt601),
                     b = lumaPlane(texture.view(320, 180, 5, -3), LumaWeights::bt601);
    for (auto _ : state)
        benchmark::DoNotOptimize(estimateFrameMotion(a, b));
}
BENCHMARK(BM_EstimateFrameMotion)->Unit(benchmark::kMillisecond);

// Ten minutes at 30 fps at the highest smoothness.
void BM_StabilizerCorrections(benchmark::State& state)
{
    // 10 minutes x 60 seconds x 30 frames = 18000 samples.
    constexpr int kSamples = 18000;
    std::mt19937 random(3);
    std::normal_distribution<float> step(0.0f, 0.003f);
    // Five leading values, the last of them the sample count, come before three floats per sample:
    // 5 + 3 x 18000 = 54005 in all. The count has to agree with the number of triples appended
    // below.
    std::vector<float> data{1.0f, 30.0f, 0.0f, 30.0f, float(kSamples)};
    float x = 0, y = 0, a = 0;
    for (int i = 0; i < kSamples; ++i) {
        // The triple is stored before the steps are added, so the path starts at (0, 0, 0) and
        // then wanders as a running sum of small random steps.
        data.insert(data.end(), {x, y, a});
        x += step(random);
        y += step(random);
        a += 0.3f * step(random);
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(computeStabilizerCorrections(data, 1000.0, true, 16.0 / 9.0));
}
BENCHMARK(BM_StabilizerCorrections)->Unit(benchmark::kMillisecond);

// The decode that scene detection rides on, alone.
void BM_SceneCuts_BareFrameLoop(benchmark::State& state)
{
    for (auto _ : state) {
        auto reader = openShaky(state);
        if (!reader)
            return;
        // A quarter of a frame past each start keeps rounding from picking the frame before: at 30
        // fps, i = 1 asks for 0.0417 s, inside the span from 0.0333 to 0.0667.
        for (int i = 0; i < testing::kShakyFrames; ++i)
            benchmark::DoNotOptimize(reader->frameAt((i + 0.25) / 30.0, 96, 54));
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()) * testing::kShakyFrames, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SceneCuts_BareFrameLoop)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_SceneCuts_Ours(benchmark::State& state)
{
    for (auto _ : state) {
        auto reader = openShaky(state);
        if (!reader)
            return;
        benchmark::DoNotOptimize(detectSceneCuts(std::move(reader), 0.0, 10.0));
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()) * testing::kShakyFrames, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SceneCuts_Ours)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// Scaling to 96 x 54 before scdet gives the filter the frame size that the bare loop asks its
// reader for.
void BM_SceneCuts_Scdet(benchmark::State& state) { ffmpegOverShaky(state, "scale=96:54,scdet"); }
BENCHMARK(BM_SceneCuts_Scdet)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_OpticalFlowFrame1080(benchmark::State& state)
{
    const testing::PanTexture texture(9, 2048, 2);
    const pelorin::Image a = texture.view(1920, 1080, 0, 0);
    // Argument 0 compares a picture with its own copy, equal pixels in separate images; argument 1
    // pans the view by (24, 6).
    const pelorin::Image b = state.range(0) ? texture.view(1920, 1080, 24, 6) : a.createCopy();
    for (auto _ : state)
        benchmark::DoNotOptimize(opticalFlowFrame(a, b, 0.5));
    state.SetLabel(state.range(0) ? "moving" : "still");
}
BENCHMARK(BM_OpticalFlowFrame1080)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

std::vector<std::uint32_t> seededWords()
{
    std::mt19937 random(12);
    std::vector<std::uint32_t> pixels(std::size_t(kGraphWidth) * kGraphHeight);
    // Setting the top byte makes the pixels opaque, so any random colour is also a valid
    // premultiplied one.
    for (std::uint32_t& p : pixels)
        p = random() | 0xFF000000u;
    return pixels;
}

// Like the reference below, each frame is copied in before it is blended.
void BM_BlendFrames_Ours(benchmark::State& state)
{
    const std::vector<std::uint32_t> pixels = seededWords();
    const pelorin::Image a(pelorin::Image::ARGB, kGraphWidth, kGraphHeight), b(pelorin::Image::ARGB, kGraphWidth, kGraphHeight);
    for (auto _ : state) {
        const pelorin::BitmapData d = b.getBitmapDataForWriting();
        for (int y = 0; y < kGraphHeight; ++y)
            std::memcpy(d.getLinePointer(y), pixels.data() + std::size_t(y) * kGraphWidth, kGraphWidth * 4);
        // The weight of 0.5 is an even mix, the counterpart of the average mode in the tblend
        // graph.
        benchmark::DoNotOptimize(blendFrames(a, b, 0.5));
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BlendFrames_Ours)->Unit(benchmark::kMillisecond);

void BM_BlendFrames_Tblend(benchmark::State& state)
{
    runFilterGraph(state, "tblend=all_mode=average", seededWords(), false);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BlendFrames_Tblend)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace lirvo
