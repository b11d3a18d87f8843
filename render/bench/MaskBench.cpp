/*
 * Times rasteriseMask on a feathered Bezier outline and a rotated ellipse, each paired with a
 * Python script for the same shape, and measures how large the mask cache grows. Our side changes
 * the mask a little in every pass so that the cache cannot answer for the rasteriser. The Python
 * side goes through timeChildPython(), which takes its time from the script's output. Benchmarks
 * that fill the cache clear it when they end, so the next one does not inherit their rasters.
 */
#include "render/MaskRaster.h"
#include "testsupport/PythonJudge.h"

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

// Mask rasters against numpy/scipy doing the same steps, timed by the child python itself; the ratio of a
// pair is its reference's time over ours.
namespace lirvo {
namespace {

constexpr int kW = 1920, kH = 1080;

// Each iteration runs the script, which prints the seconds one run of its work took.
void timeChildPython(benchmark::State& state, const std::string& script)
{
    // Only the printed seconds are reported, so starting Python and importing its modules do not
    // count. This works only for benchmarks registered with UseManualTime.
    for (auto _ : state) {
        const auto result = testing::runPython(script);
        const auto seconds = testing::numbersIn(result.out);
        // A script can also end without printing a number; the check for an empty list keeps
        // seconds[0] below within bounds.
        if (result.exitCode != 0 || seconds.empty()) {
            state.SkipWithError(result.err.c_str());
            return;
        }
        state.SetIterationTime(seconds[0]);
    }
}

// A wobbly closed outline of 100 smooth points whose box covers about half the raster.
MaskPath hundredPoints()
{
    // The fixed seed gives the same outline on every call, so our benchmark and the scipy one work
    // on the same points.
    std::mt19937 random(100);
    std::uniform_real_distribution<float> wobble(0.9f, 1.0f);
    MaskPath path;
    for (int i = 0; i < 100; ++i) {
        const float a = float(i) * 2.0f * float(M_PI) / 100.0f;
        const float r = wobble(random);
        const float x = 700 * r * std::cos(a), y = 380 * r * std::sin(a);
        // The handles are offsets from the point, opposite and equal, which keeps the curve smooth
        // there. At i = 0 the angle is 0, so the point lies at y = 0 with x from 630 to 700, the
        // incoming handle is (0, -8) and the outgoing one (0, 8).
        const float tx = -std::sin(a) * 14, ty = std::cos(a) * 8;
        path.points.push_back({x, y, -tx, -ty, tx, ty});
    }
    return path;
}

MaskState bezierState(double shift)
{
    MaskState s;
    s.shape = MaskShape::Bezier;
    s.feather = 40;
    s.centreX = shift;
    s.path = hundredPoints();
    return s;
}

void BM_Bezier100Feather40_Ours(benchmark::State& state)
{
    int n = 0;
    for (auto _ : state) {
        // A new key every time: the shift is above the key's 0.001 resolution.
        benchmark::DoNotOptimize(rasteriseMask(bezierState(0.01 * ++n), kW, kH, 1.0));
    }
    clearMaskCache();
}
BENCHMARK(BM_Bezier100Feather40_Ours)->Unit(benchmark::kMillisecond);

// The same padded region filled by cairo, two scipy distance transforms and the smoothstep.
void BM_Bezier100Feather40_NumpyScipy(benchmark::State& state)
{
    const MaskState s = bezierState(0);
    pelorin::Path outline = maskOutline(s);
    // The outline is centred on the origin, so it moves by (960, 540) to raster coordinates before
    // its box is taken. The script makes the same move, less the region's corner.
    outline.applyTransform({1, 0, kW / 2.0f, 0, 1, kH / 2.0f});
    const auto b = outline.getBounds();
    // The feather of 40 plus 2 pixels to spare. The script's ramp, 0.5 - d / 40, reaches 0 at 20
    // pixels outside the edge, so the region holds all of it unless the raster's border cuts it
    // off.
    const double pad = 40 + 2;
    const int x0 = std::max(0, int(std::floor(b.x - pad))), y0 = std::max(0, int(std::floor(b.y - pad)));
    const int x1 = std::min(kW, int(std::ceil(b.x + b.width + pad))), y1 = std::min(kH, int(std::ceil(b.y + b.height + pad)));
    std::string points;
    for (const MaskPoint& p : s.path.points)
        points += fmt::format("({},{},{},{},{},{}),", p.x, p.y, p.inX, p.inY, p.outX, p.outY);
    // run() is called once before the clock starts, which keeps first-call costs out, and the
    // printed figure is the mean of the five calls after it.
    const std::string script = fmt::format(R"(
import time, numpy as np, cairo
from scipy import ndimage
pts = [{}]
x0, y0, w, h, W, H = {}, {}, {}, {}, {}, {}
def run():
    surface = cairo.ImageSurface(cairo.FORMAT_A8, w, h)
    ctx = cairo.Context(surface)
    ctx.set_fill_rule(cairo.FILL_RULE_WINDING)
    ctx.translate(W / 2 - x0, H / 2 - y0)
    ctx.move_to(pts[0][0], pts[0][1])
    for a, b in zip(pts, pts[1:] + pts[:1]):
        ctx.curve_to(a[0] + a[4], a[1] + a[5], b[0] + b[2], b[1] + b[3], b[0], b[1])
    ctx.close_path(); ctx.fill(); surface.flush()
    a = np.frombuffer(surface.get_data(), np.uint8).reshape(h, surface.get_stride())[:, :w] / np.float32(255)
    inside = a >= 0.5
    d = np.where(inside, 0.5 - ndimage.distance_transform_edt(inside), ndimage.distance_transform_edt(~inside) - 0.5)
    t = np.clip(0.5 - d / 40, 0, 1).astype(np.float32)
    return t * t * (3 - 2 * t)
run()
start = time.perf_counter()
for _ in range(5): run()
print((time.perf_counter() - start) / 5)
)", points, x0, y0, x1 - x0, y1 - y0, kW, kH);
    timeChildPython(state, script);
}
// The count is fixed because an iteration costs far more than it reports: a new process and six
// runs, for the time of one.
BENCHMARK(BM_Bezier100Feather40_NumpyScipy)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_RotatedEllipse1080_Ours(benchmark::State& state)
{
    int n = 0;
    for (auto _ : state) {
        MaskState s;
        s.width = 1100;
        s.height = 700;
        // The angle goes 20.01, 20.02 and so on, which gives each pass a mask the cache has not
        // seen; the script stays at 20 degrees.
        s.rotation = 20 + 0.01 * ++n;
        benchmark::DoNotOptimize(rasteriseMask(s, kW, kH, 1.0));
    }
    clearMaskCache();
}
BENCHMARK(BM_RotatedEllipse1080_Ours)->Unit(benchmark::kMillisecond);

void BM_RotatedEllipse1080_NumpyFloat32(benchmark::State& state)
{
    const std::string script = fmt::format(R"(
import time, numpy as np
W, H = {}, {}
f32 = np.float32
def run():
    j, i = np.mgrid[0:H, 0:W].astype(f32)
    a = f32(20 * np.pi / 180); c, s = np.cos(a), np.sin(a)
    dx = i + f32(0.5) - f32(W / 2); dy = j + f32(0.5) - f32(H / 2)
    u = dx * c + dy * s; v = dy * c - dx * s
    hx, hy = f32(550), f32(350)
    d = (np.sqrt((u / hx) ** 2 + (v / hy) ** 2) - f32(1)) * hy
    t = np.clip(f32(0.5) - d / f32(40), f32(0), f32(1))
    return t * t * (f32(3) - f32(2) * t)
run()
start = time.perf_counter()
for _ in range(5): run()
print((time.perf_counter() - start) / 5)
)", kW, kH);
    timeChildPython(state, script);
}
BENCHMARK(BM_RotatedEllipse1080_NumpyFloat32)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

// Twenty distinct 8K rasters in turn: what the cache holds at its fullest.
void BM_Twenty8KRasters_CachePeak(benchmark::State& state)
{
    std::size_t peak = 0;
    for (auto _ : state) {
        clearMaskCache();
        for (int i = 0; i < 20; ++i) {
            MaskState s;
            s.shape = MaskShape::Rectangle;
            // The centre is what makes the twenty masks distinct; with equal ones the cache could
            // serve a single raster again.
            s.centreX = i;
            benchmark::DoNotOptimize(rasteriseMask(s, 7680, 4320, 4.0));
            // Usage is read after each raster, not once at the end, so a peak is kept even if the
            // cache shrinks later.
            peak = std::max(peak, maskCacheUsage().bytes);
        }
    }
    state.counters["peak cache MiB"] = double(peak) / (1 << 20);
    clearMaskCache();
}
BENCHMARK(BM_Twenty8KRasters_CachePeak)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace lirvo
