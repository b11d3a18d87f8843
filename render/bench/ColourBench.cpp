/*
 * Times the colour steps of the CPU renderer on synthetic data: LUT sampling and parsing,
 * secondary correction, curve tables, keyframed parameters, auto correction and colour matching.
 * Inputs come from formulas or fixed seeds and are built before the timed loops, so runs can be
 * compared. The LUT sampling and its libavfilter counterpart share one .cube file and one random
 * frame. The secondary benchmarks share a frame and a parameter set, so a change to either helper
 * shifts them together.
 */
#include "render/AutoCorrect.h"
#include "render/ColorMatch.h"
#include "render/CubeLut.h"
#include "render/Curves.h"
#include "render/Tintara.h"
#include "render/bench/FilterGraph.h"

#include "model/catalogue/EffectCatalogue.h"

#include <benchmark/benchmark.h>


#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace lirvo {
namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// Red runs fastest and blue slowest, the order of the .cube format. n must be at least 2, because
// n - 1 is the divisor that spreads the grid over 0..1.
std::string smoothCube(int n)
{
    std::string text = "LUT_3D_SIZE " + std::to_string(n) + "\n";
    char line[96];
    for (int b = 0; b < n; ++b)
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r) {
                const double x = double(r) / (n - 1), y = double(g) / (n - 1), z = double(b) / (n - 1);
                // The three formulas stay within 0..1 (green within 0.1..0.9), so a row is 27
                // characters long and fits the buffer.
                std::snprintf(line, sizeof line, "%.6f %.6f %.6f\n", std::pow(x, 0.8), 0.1 + 0.8 * y * (1 - 0.2 * z),
                              0.7 * z + 0.2 * x);
                text += line;
            }
    return text;
}

const std::string& cubePath()
{
    // The initialiser runs once per process: the first call writes the file, later ones just
    // return the path. The temporary stream closes at the end of its statement, so the text is
    // complete before a caller can read it.
    static const std::string path = [] {
        const std::string p = (std::filesystem::temp_directory_path() / "lirvo-bench-33.cube").string();
        std::ofstream(p) << smoothCube(33);
        return p;
    }();
    return path;
}

std::vector<std::uint32_t> randomFrame()
{
    std::vector<std::uint32_t> frame(std::size_t(kWidth) * kHeight);
    // A fixed seed gives the same pixels on every call, which lets separate benchmarks work on
    // equal frames.
    std::mt19937 rng(1);
    for (auto& p : frame)
        p = 0xFF000000u | (rng() & 0xFFFFFFu);
    return frame;
}

// The CPU chain's LUT step on an opaque frame: unpremultiplying is a no-op at alpha 255.
void BM_CubeLutSampleFrame(benchmark::State& state)
{
    const auto lut = loadCubeLut(cubePath());
    auto frame = randomFrame();
    const float intensity = 1.0f;
    for (auto _ : state) {
        for (auto& p : frame) {
            constexpr float k = 1.0f / 255.0f;
            const float r = float((p >> 16) & 255) * k, g = float((p >> 8) & 255) * k, b = float(p & 255) * k;
            const auto o = lut->sample(r, g, b);
            const auto store = [&](float x, float v) {
                // Rounds to the nearest step: 0.5 becomes 127.5 + 0.5 = 128. The clamp keeps the
                // value within 0..255, so no channel spills into its neighbour's bits when
                // shifted.
                return std::uint32_t(std::clamp(x + (v - x) * intensity, 0.0f, 1.0f) * 255.0f + 0.5f);
            };
            p = 0xFF000000u | store(r, o[0]) << 16 | store(g, o[1]) << 8 | store(b, o[2]);
        }
        benchmark::DoNotOptimize(frame.data());
    }
}
BENCHMARK(BM_CubeLutSampleFrame)->Unit(benchmark::kMillisecond);

void BM_LibavfilterLut3d(benchmark::State& state)
{
    runFilterGraph(state, "lut3d=file=" + cubePath() + ":interp=trilinear", randomFrame(), false);
}
BENCHMARK(BM_LibavfilterLut3d)->Unit(benchmark::kMillisecond);

TintaraParams secondaryBenchParams()
{
    TintaraParams t;
    t.shadowTint = {0.05f, -0.02f, -0.03f};
    t.highlightTint = {-0.03f, 0.01f, 0.02f};
    t.hslRange = 40;
    t.hslHueShift = 20;
    t.hslSaturation = 0.3f;
    return t;
}

// A frame as the CPU chain applies it: each row unpacked into planes of 0..1, then the row form. `lanes`
// 0 is the public form (the widest the processor has); 4 forces the AVX2 path for comparison.
void secondaryFrame(benchmark::State& state, int lanes)
{
    const TintaraParams t = secondaryBenchParams();
    const auto frame = randomFrame();
    // One buffer of 3 * 1920 floats holds a single row: red, then green, then blue.
    std::vector<float> planes(3 * kWidth);
    float* const r = planes.data();
    float* const g = r + kWidth;
    float* const b = g + kWidth;
    for (auto _ : state) {
        for (int y = 0; y < kHeight; ++y) {
            const std::uint32_t* row = frame.data() + std::size_t(y) * kWidth;
            for (int x = 0; x < kWidth; ++x) {
                // Unpacking is part of the measured time. It refills the planes for every row, so
                // results left there by the previous call are never fed in again.
                r[x] = float((row[x] >> 16) & 255) / 255.0f;
                g[x] = float((row[x] >> 8) & 255) / 255.0f;
                b[x] = float(row[x] & 255) / 255.0f;
            }
            if (lanes == 0)
                t.applySecondary(r, g, b, kWidth);
            else
                detail::applySecondaryLanes(t, lanes, r, g, b, kWidth);
            benchmark::DoNotOptimize(planes.data());
        }
    }
}

void BM_ApplySecondaryFrame(benchmark::State& state) { secondaryFrame(state, 0); }
BENCHMARK(BM_ApplySecondaryFrame)->Unit(benchmark::kMillisecond);

void BM_ApplySecondaryFrameFourLanes(benchmark::State& state) { secondaryFrame(state, 4); }
BENCHMARK(BM_ApplySecondaryFrameFourLanes)->Unit(benchmark::kMillisecond);

// The single-pixel form over the same frame, for comparison.
void BM_ApplySecondaryPixelByPixel(benchmark::State& state)
{
    const TintaraParams t = secondaryBenchParams();
    const auto frame = randomFrame();
    for (auto _ : state) {
        for (const std::uint32_t p : frame) {
            float r = float((p >> 16) & 255) / 255.0f, g = float((p >> 8) & 255) / 255.0f, b = float(p & 255) / 255.0f;
            t.applySecondary(r, g, b);
            benchmark::DoNotOptimize(r + g + b);
        }
    }
}
BENCHMARK(BM_ApplySecondaryPixelByPixel)->Unit(benchmark::kMillisecond);

void BM_CurvesTable(benchmark::State& state)
{
    CurveSet set;
    std::mt19937 rng(3);
    // Eight points per curve, lifted by 0 to 0.099 above the diagonal. That is less than the 1/7
    // between points, so the outputs still rise from point to point; the last one is capped at 1.
    for (Curve* c : {&set.master, &set.red, &set.green, &set.blue}) {
        c->clear();
        for (int k = 0; k < 8; ++k)
            c->push_back({k / 7.0f, std::min(1.0f, k / 7.0f + float(rng() % 100) / 1000.0f)});
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(curvesTable(set));
}
BENCHMARK(BM_CurvesTable)->Unit(benchmark::kMicrosecond);

void BM_BlocksAt(benchmark::State& state)
{
    Effect tintara = makeEffect(EffectType::tintaraColor);
    Effect wheels = makeEffect(EffectType::colorWheels);
    for (Param& p : tintara.params)
        p.keys = {{0, 1.0}, {50, 20.0}, {100, 3.0}};
    for (Param& p : wheels.params)
        p.keys = {{0, 1.0}, {50, 20.0}, {100, 3.0}};
    std::int64_t frame = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(tintaraParamsAt(tintara, frame));
        benchmark::DoNotOptimize(colorWheelsAt(wheels, frame));
        // 7 and 100 share no factor, so the loop visits all of 0..99 before repeating: 0, 7, ...
        // 98, 5, 12. Both key intervals are therefore covered.
        frame = (frame + 7) % 100;
    }
}
BENCHMARK(BM_BlocksAt)->Unit(benchmark::kNanosecond);

void BM_ParseCube65(benchmark::State& state)
{
    const std::string text = smoothCube(65);
    for (auto _ : state)
        benchmark::DoNotOptimize(parseCubeLut(text));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
}
BENCHMARK(BM_ParseCube65)->Unit(benchmark::kMillisecond);

void BM_LoadCubeCacheHit(benchmark::State& state)
{
    // Loading once up front keeps the first load, and the writing of the file, out of the timing.
    loadCubeLut(cubePath());
    for (auto _ : state)
        benchmark::DoNotOptimize(loadCubeLut(cubePath()));
}
BENCHMARK(BM_LoadCubeCacheHit)->Unit(benchmark::kMicrosecond);

void BM_AutoCorrectFiveFrames(benchmark::State& state)
{
    std::vector<RgbPixel> pixels(std::size_t(240) * 135 * 5);
    std::mt19937 rng(4);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // Values span 30..179, and the other two components are set 10 % below and above: 100
        // gives 90, 100, 110. This leaves both a limited tone range and a colour cast to work on.
        const auto v = std::uint8_t(30 + (i * 7 + rng() % 40) % 150);
        pixels[i] = {std::uint8_t(v * 9 / 10), v, std::uint8_t(std::min(255, v * 11 / 10))};
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(autoCorrect(pixels, kAutoTone | kAutoWhiteBalance));
}
BENCHMARK(BM_AutoCorrectFiveFrames)->Unit(benchmark::kMillisecond);

void BM_ColorMatch(benchmark::State& state)
{
    pelorin::Image a(pelorin::Image::ARGB, 384, 216), b(pelorin::Image::ARGB, 384, 216);
    std::mt19937 rng(5);
    // One generator fills both images in turn, so their contents differ.
    for (const auto* image : {&a, &b}) {
        const auto bits = image->getBitmapDataForWriting();
        for (int y = 0; y < 216; ++y)
            for (int x = 0; x < 384; ++x)
                pelorin::storeWord(bits.getPixelPointer(x, y), 0xFF000000u | (rng() & 0xFFFFFFu));
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(colorMatchCurves(a, b));
}
BENCHMARK(BM_ColorMatch)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace lirvo
