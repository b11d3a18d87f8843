// Converting a UHD frame between ARGB and RGB against pixman's SRC composite between a8r8g8b8 and
// b8g8r8 (the same byte orders).

#include "pelorin/graphics/Image.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <random>

namespace {

using pelorin::Image;

constexpr int kWidth = 3840, kHeight = 2160;

// The fixed seed gives every run the same pixels, random alpha included, so both benchmarks
// convert identical input for a given format.
Image frame(int format)
{
    const Image image(format, kWidth, kHeight);
    const pelorin::BitmapData bd = image.getBitmapDataForWriting();
    std::mt19937 engine(5);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            bd.setPixelColour(x, y, pelorin::Colour(std::uint32_t(engine())));
    return image;
}

pixman_format_code_t pixmanFormat(int format) { return format == Image::ARGB ? PIXMAN_a8r8g8b8 : PIXMAN_b8g8r8; }

void BM_ConvertedToFormat(benchmark::State& state)
{
    // The benchmark argument is the source format, and the target is the other of the two.
    const int from = int(state.range(0)), to = from == Image::ARGB ? Image::RGB : Image::ARGB;
    const Image source = frame(from);
    // The converted image is also destroyed inside the loop, so each iteration pays for
    // allocating, converting and freeing, as the pixman loop does.
    for (auto _ : state) {
        Image converted = source.convertedToFormat(to);
        benchmark::DoNotOptimize(converted);
    }
    state.SetLabel(from == Image::ARGB ? "ARGB -> RGB" : "RGB -> ARGB");
}

// Includes creating the target, as convertedToFormat does.
void BM_PixmanSrcComposite(benchmark::State& state)
{
    const int from = int(state.range(0)), to = from == Image::ARGB ? Image::RGB : Image::ARGB;
    const Image source = frame(from);
    const auto in = source.getBitmapData();
    // pixman wraps these pixels without copying them, so source has to outlive src; it does, as
    // src is released at the end of the function.
    pixman_image_t* src = pixman_image_create_bits(pixmanFormat(from), kWidth, kHeight,
                                                   reinterpret_cast<std::uint32_t*>(in.data), in.lineStride);
    for (auto _ : state) {
        // With null bits pixman allocates the pixels itself and frees them in the unref below,
        // which keeps memory flat over many iterations.
        pixman_image_t* dst = pixman_image_create_bits(pixmanFormat(to), kWidth, kHeight, nullptr, 0);
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
        benchmark::DoNotOptimize(pixman_image_get_data(dst));
        pixman_image_unref(dst);
    }
    pixman_image_unref(src);
    state.SetLabel(from == Image::ARGB ? "a8r8g8b8 -> b8g8r8" : "b8g8r8 -> a8r8g8b8");
}

// Each benchmark is registered once per source format, so both directions are timed.
BENCHMARK(BM_ConvertedToFormat)->Arg(Image::ARGB)->Arg(Image::RGB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixmanSrcComposite)->Arg(Image::ARGB)->Arg(Image::RGB)->Unit(benchmark::kMillisecond);

} // namespace
