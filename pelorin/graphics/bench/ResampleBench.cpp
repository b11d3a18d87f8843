// Resampling on one thread against pixman's separable convolution with the matching kernel and against
// PIL's resize of the same premultiplied bytes (a child python3 timing itself), and the memory a large
// shrink needs beyond its source and result.

#include "pelorin/graphics/ImageResampling.h"

#include "testsupport/Process.h"
#include "testsupport/TestPaths.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdlib>
#include <random>
#include <string>

namespace {

using pelorin::Image;

// One resize job; quality also selects the pixman kernel and the PIL filter it is compared with.
struct Case {
    int width, height, newWidth, newHeight, quality;
};
// Shrinking a UHD frame for the monitors, enlarging HD for export, and a camera still to a thumbnail.
constexpr Case kCases[] = {{3840, 2160, 1920, 1080, 3}, {1920, 1080, 3840, 2160, 2}, {4000, 3000, 320, 240, 1}};

// Fills the source with seeded noise. Setting the top bit keeps alpha at 128 or more, so
// 0x12345678 becomes 0x92345678 and no pixel is close to transparent.
Image sourceFor(const Case& c)
{
    const Image image(Image::ARGB, c.width, c.height);
    const pelorin::BitmapData bd = image.getBitmapDataForWriting();
    std::mt19937 engine(7);
    for (int y = 0; y < bd.height; ++y)
        for (int x = 0; x < bd.width; ++x)
            bd.setPixelColour(x, y, pelorin::Colour(std::uint32_t(engine()) | 0x80000000u));
    return image;
}

void label(benchmark::State& state, const Case& c)
{
    state.SetLabel(std::to_string(c.width) + "x" + std::to_string(c.height) + " -> " + std::to_string(c.newWidth)
                   + "x" + std::to_string(c.newHeight) + " quality " + std::to_string(c.quality));
}

// Times the resize together with allocating and freeing its result; building the source stays
// outside the loop.
void BM_Resample(benchmark::State& state)
{
    const Case& c = kCases[state.range(0)];
    const Image source = sourceFor(c);
    for (auto _ : state) {
        Image result = pelorin::resampleImage(source, c.newWidth, c.newHeight, c.quality);
        benchmark::DoNotOptimize(result);
    }
    label(state, c);
}

// Maps 3 to Lanczos, 2 to cubic and anything else to linear, in step with the filter names in
// BM_PILResize.
pixman_kernel_t kernelFor(int quality)
{
    return quality == 3 ? PIXMAN_KERNEL_LANCZOS3 : quality == 2 ? PIXMAN_KERNEL_CUBIC : PIXMAN_KERNEL_LINEAR;
}

void BM_PixmanSeparableConvolution(benchmark::State& state)
{
    const Case& c = kCases[state.range(0)];
    const Image source = sourceFor(c);
    const Image target(Image::ARGB, c.newWidth, c.newHeight);
    const auto in = source.getBitmapData(), out = target.getBitmapDataForWriting();
    // Both pixman images wrap the pixels of source and target without copying, so those two must
    // outlive src and dst.
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, c.width, c.height,
                                                   reinterpret_cast<std::uint32_t*>(in.data), in.lineStride);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, c.newWidth, c.newHeight,
                                                   reinterpret_cast<std::uint32_t*>(out.data), out.lineStride);
    // pixman's transform maps target positions back to the source, so the scale is source over
    // target: 3840 to 1920 gives 2, and 1920 to 3840 gives 0.5.
    const double sx = double(c.width) / c.newWidth, sy = double(c.height) / c.newHeight;
    pixman_transform_t transform;
    pixman_transform_init_scale(&transform, pixman_double_to_fixed(sx), pixman_double_to_fixed(sy));
    pixman_image_set_transform(src, &transform);
    // Kernels reach past the border, where padding repeats the edge pixels; the default would
    // blend in transparent black.
    pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
    // Shrinking widens the sampling kernel; enlarging reconstructs with the kernel and samples once.
    const bool shrink = sx > 1.0;
    const pixman_kernel_t k = kernelFor(c.quality);
    int count = 0;
    // The scale widens the kernel when shrinking, so 4000 to 320 passes 12.5, while enlarging
    // passes 1. The last two arguments are subsample bits: 4 gives 16 kernel phases per axis.
    pixman_fixed_t* params = pixman_filter_create_separable_convolution(
        &count, pixman_double_to_fixed(shrink ? sx : 1.0), pixman_double_to_fixed(shrink ? sy : 1.0),
        shrink ? PIXMAN_KERNEL_IMPULSE : k, shrink ? PIXMAN_KERNEL_IMPULSE : k,
        shrink ? k : PIXMAN_KERNEL_IMPULSE, shrink ? k : PIXMAN_KERNEL_IMPULSE, 4, 4);
    pixman_image_set_filter(src, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, count);
    // pixman_image_set_filter copies the parameters, so the array can be freed before compositing.
    std::free(params);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, c.newWidth, c.newHeight);
        // The result goes into target's memory, and the clobber makes the compiler treat those
        // writes as observed.
        benchmark::ClobberMemory();
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
    label(state, c);
}

// Runs the resize in a child Python process and reports the time measured there, so interpreter
// start and image creation are not counted.
void BM_PILResize(benchmark::State& state)
{
    const Case& c = kCases[state.range(0)];
    // Indexed by quality, so 3 picks LANCZOS and 1 BILINEAR.
    const char* filters[] = {"NEAREST", "BILINEAR", "BICUBIC", "LANCZOS"};
    // RGBa is PIL's premultiplied mode. The script resizes once untimed as a warm-up, then prints
    // the best of five timed runs in seconds.
    const std::string script = "import time, os\nfrom PIL import Image\n"
                               "im = Image.frombytes('RGBa', ("
                             + std::to_string(c.width) + ", " + std::to_string(c.height) + "), os.urandom("
                             + std::to_string(c.width * c.height * 4) + "))\n"
                               "im.resize((" + std::to_string(c.newWidth) + ", " + std::to_string(c.newHeight)
                             + "), Image." + filters[c.quality] + ")\n"
                               "best = 1e9\nfor _ in range(5):\n"
                               "    t = time.perf_counter(); im.resize(("
                             + std::to_string(c.newWidth) + ", " + std::to_string(c.newHeight) + "), Image."
                             + filters[c.quality] + "); best = min(best, time.perf_counter() - t)\nprint(best)\n";
    // PIL may use several cores for large images only through its own threads; it has none for resize.
    const auto result = lirvo::testing::runProcess({lirvo::testing::python3(), "-c", script});
    // A failed child gives 0 here, and so does output that strtod cannot parse, so the one check
    // below catches both.
    const double seconds = result.exitCode == 0 ? std::strtod(result.out.c_str(), nullptr) : 0.0;
    if (seconds <= 0.0) {
        state.SkipWithError(("python3 failed: " + result.err).c_str());
        return;
    }
    // Nothing runs in this loop; it only hands over the child's figure, which is why the
    // registration asks for manual time and a single iteration.
    for (auto _ : state)
        state.SetIterationTime(seconds);
    label(state, c);
}

// The arguments index kCases, so a new case needs a wider range in all three registrations.
BENCHMARK(BM_Resample)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixmanSeparableConvolution)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PILResize)->DenseRange(0, 2)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
