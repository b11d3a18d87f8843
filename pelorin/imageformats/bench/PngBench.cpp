// PNG decoding and encoding against libpng on the same pictures: a 12 MP photo-like RGB picture, a 4 MP
// RGBA screen capture, a 16-bit file and an interlaced one. Encode runs report "bytes_out"; the deflate
// runs compare deflateRaw with zlib's fixed-code deflate on the same filtered rows.

#include "pelorin/core/Zlib.h"
#include "pelorin/imageformats/PngFormat.h"

#include <benchmark/benchmark.h>
#include <png.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A source picture in the layout that libpngEncode passes on as it is. Rows follow each other
// without padding.
struct Picture {
    int width;
    int height;
    int channels;  // 3 or 4
    int depth;     // 8 or 16
    bool interlaced;
    Bytes samples; // rows of big-endian samples, as PNG stores them
};

// Smooth shading with sensor-like noise: compresses about as a photograph does.
Picture photo(int width, int height, int depth, bool interlaced)
{
    Picture p{width, height, 3, depth, interlaced, {}};
    const int bytes = depth / 8;
    p.samples.resize(std::size_t(width) * std::size_t(height) * 3 * std::size_t(bytes));
    std::mt19937 engine(12);
    std::size_t at = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                // Stays within 0.05..0.95 before the noise. The terms in c give each channel a
                // wave of its own, so the three are not copies of one another.
                const double v = 0.5 + 0.25 * std::sin(x * (0.004 + 0.001 * c) + y * 0.003)
                    + 0.2 * std::cos(y * 0.0021 * (c + 1) - x * 0.0013);
                // Uniform in -3..3.
                const int noise = int(engine() % 7) - 3;
                const int value = std::clamp(int(v * 255) + noise, 0, 255);
                if (bytes == 2) {
                    // 257 is 65535 / 255, so the noise is as strong as at 8 bits. The extra draw
                    // of 0..255 fills the low byte with detail that a filter cannot predict.
                    const int wide = std::clamp(int(v * 65535) + noise * 257 + int(engine() % 256), 0, 65535);
                    p.samples[at++] = std::uint8_t(wide >> 8);
                    p.samples[at++] = std::uint8_t(wide);
                } else {
                    p.samples[at++] = std::uint8_t(value);
                }
            }
    return p;
}

// Flat panels, text-like speckles and a translucent overlay.
Picture screen(int width, int height)
{
    Picture p{width, height, 4, 8, false, {}};
    p.samples.resize(std::size_t(width) * std::size_t(height) * 4);
    std::mt19937 engine(4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* q = p.samples.data() + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4;
            // Panels of 320 x 200 pixels, numbered 0 to 63 at the 2560 x 1600 used here. The
            // colours wrap modulo 256: panel 63 gets a red of 40 + 819 = 859, stored as 91.
            const int panel = (x / 320) + (y / 200) * 8;
            q[0] = std::uint8_t(40 + panel * 13);
            q[1] = std::uint8_t(60 + panel * 7);
            q[2] = std::uint8_t(90 + panel * 3);
            q[3] = 255;
            // Text-like bands: 12 of every 20 rows and 300 of every 400 columns, with about a
            // third of their pixels set. The generator is drawn only inside the bands, so changing
            // the conditions changes all later speckles too.
            if ((y % 20) < 12 && (x % 400) < 300 && engine() % 3 == 0) { // glyphs
                q[0] = q[1] = q[2] = std::uint8_t(engine() % 2 ? 20 : 230);
            }
            // The right quarter gets an alpha of 128 to 191 that changes from row to row, which
            // gives the encoders something other than opaque pixels.
            if (x > width * 3 / 4)
                q[3] = std::uint8_t(128 + (y % 64));
        }
    return p;
}

// libpng's write callback: the io pointer is the Bytes given to png_set_write_fn.
void toMemory(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// libpng's file for the picture: its default filters; `fixed` selects Z_FIXED as the strategy.
Bytes libpngEncode(const Picture& p, bool fixed)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error handlers given, libpng jumps back here on an error, and the result is an empty
    // file. The jump target has to be set before the calls that may need it.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, toMemory, nullptr);
    png_set_IHDR(png, info, png_uint_32(p.width), png_uint_32(p.height), p.depth,
                 p.channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
                 p.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // The same level that the benchmarks pass to PngFormat and deflateRaw.
    png_set_compression_level(png, 6);
    if (fixed)
        png_set_compression_strategy(png, Z_FIXED);
    png_write_info(png, info);
    const std::size_t rowBytes = std::size_t(p.width) * std::size_t(p.channels) * std::size_t(p.depth / 8);
    std::vector<png_bytep> rows(std::size_t(p.height));
    // The cast only satisfies libpng's non-const row type. png_write_image goes through the
    // interlace passes itself, so whole rows are enough for Adam7 as well.
    for (int y = 0; y < p.height; ++y)
        rows[std::size_t(y)] = const_cast<png_bytep>(p.samples.data() + std::size_t(y) * rowBytes);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// For 8-bit pictures only: it steps one byte per sample, which would misread 16-bit rows. A
// picture with 3 channels gets an alpha of 255.
pelorin::Image asImage(const Picture& p)
{
    const pelorin::Image image(p.channels == 4 ? pelorin::Image::ARGB : pelorin::Image::RGB, p.width, p.height);
    const pelorin::BitmapData bd = image.getBitmapDataForWriting();
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const std::uint8_t* s = p.samples.data() + (std::size_t(y) * std::size_t(p.width) + std::size_t(x)) * std::size_t(p.channels);
            bd.setPixelColour(x, y, pelorin::Colour::fromRGBA(s[0], s[1], s[2], p.channels == 4 ? s[3] : 255));
        }
    return image;
}

const Picture& picture(int which)
{
    // The first call builds all four. Their order has to match kNames and the benchmark arguments.
    static const Picture pictures[] = {photo(4000, 3000, 8, false), screen(2560, 1600), photo(2000, 1500, 16, false),
                                       photo(2000, 1500, 8, true)};
    return pictures[which];
}

const Bytes& libpngFile(int which)
{
    static const Bytes files[] = {libpngEncode(picture(0), false), libpngEncode(picture(1), false),
                                  libpngEncode(picture(2), false), libpngEncode(picture(3), false)};
    return files[which];
}

constexpr const char* kNames[] = {"photo12MP", "screen4MP", "rgb16", "interlaced"};

void BM_DecodeOurs(benchmark::State& state)
{
    const int which = int(state.range(0));
    // Both decoders read the same libpng file, fetched here so that making it is not timed.
    const Bytes& file = libpngFile(which);
    const pelorin::PngFormat format(6);
    for (auto _ : state) {
        const pelorin::Image image = format.decodeImage(file, nullptr);
        if (!image.isValid())
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(image.getData().get());
    }
    state.SetLabel(kNames[which]);
    // Counts one per pixel, here and in BM_DecodeLibpng, so the rate reads as pixels per second
    // whatever the depth and channels.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * picture(which).width * picture(which).height);
}

// libpng's simplified API into 8-bit RGB or RGBA in memory.
void BM_DecodeLibpng(benchmark::State& state)
{
    const int which = int(state.range(0));
    const Bytes& file = libpngFile(which);
    Bytes pixels;
    for (auto _ : state) {
        png_image image;
        // The simplified API wants a cleared struct with only the version filled in.
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
            state.SkipWithError("libpng begin failed");
            break;
        }
        // Set after the begin call, which fills in the file's own format, and before
        // PNG_IMAGE_SIZE, which depends on it. Both choices are 8-bit, so the 16-bit file is
        // reduced as part of the timed work.
        image.format = picture(which).channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
        pixels.resize(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
            state.SkipWithError("libpng finish failed");
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetLabel(kNames[which]);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * picture(which).width * picture(which).height);
}

void BM_EncodeOurs(benchmark::State& state)
{
    const int which = int(state.range(0));
    // Converted ahead of the loop, so that only encoding is timed.
    const pelorin::Image image = asImage(picture(which));
    const pelorin::PngFormat format(6);
    std::size_t size = 0;
    for (auto _ : state) {
        const Bytes out = format.encodeImage(image);
        size = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(kNames[which]);
    state.counters["bytes_out"] = double(size);
}

void BM_EncodeLibpng(benchmark::State& state)
{
    const int which = int(state.range(0));
    // The second argument picks the strategy: 1 for Z_FIXED, 0 for libpng's default.
    const bool fixed = state.range(1) != 0;
    std::size_t size = 0;
    for (auto _ : state) {
        const Bytes out = libpngEncode(picture(which), fixed);
        size = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(std::string(kNames[which]) + (fixed ? " Z_FIXED" : " default"));
    state.counters["bytes_out"] = double(size);
}

// Our encoder's filtered rows for a picture, taken back out of its file.
const Bytes& filteredRows(int which)
{
    // Cached per picture, and with room for pictures 0 and 1 only.
    static Bytes rows[2];
    if (rows[which].empty()) {
        const Bytes file = pelorin::PngFormat(6).encodeImage(asImage(picture(which)));
        // 8 bytes of signature and 25 of IHDR chunk put the IDAT length at offset 33 and its data
        // at 41. This relies on encodeImage writing a single IDAT straight after the header.
        const std::size_t at = 8 + 25;
        const std::size_t length = std::size_t(file[at]) << 24 | std::size_t(file[at + 1]) << 16 | std::size_t(file[at + 2]) << 8 | file[at + 3];
        rows[which] = *pelorin::zlibDecompress(std::span(file).subspan(at + 8, length), 0, ~std::uint64_t(0));
    }
    return rows[which];
}

void BM_DeflateRawRows(benchmark::State& state)
{
    const int which = int(state.range(0));
    const Bytes& rows = filteredRows(which);
    std::size_t size = 0;
    for (auto _ : state) {
        const Bytes out = pelorin::deflateRaw(rows, 6);
        size = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(kNames[which]);
    state.counters["bytes_out"] = double(size);
}

void BM_ZlibFixedRows(benchmark::State& state)
{
    const int which = int(state.range(0));
    const Bytes& rows = filteredRows(which);
    // Sized ahead because the loop makes a single deflate call with Z_FINISH and does not drain
    // the output in steps.
    Bytes out(compressBound(uLong(rows.size())) + 1024);
    std::size_t size = 0;
    for (auto _ : state) {
        z_stream stream{};
        // Negative window bits select a raw stream with no zlib header or checksum. Setting up and
        // ending the stream belong to the timed work.
        deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_FIXED);
        stream.next_in = const_cast<Bytef*>(rows.data());
        stream.avail_in = uInt(rows.size());
        stream.next_out = out.data();
        stream.avail_out = uInt(out.size());
        deflate(&stream, Z_FINISH);
        size = stream.total_out;
        deflateEnd(&stream);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(kNames[which]);
    state.counters["bytes_out"] = double(size);
}

} // namespace

BENCHMARK(BM_DecodeOurs)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeLibpng)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
// Only pictures 0 and 1: the 16-bit one does not fit asImage, and the row benchmarks are bound to
// the two slots of filteredRows.
BENCHMARK(BM_EncodeOurs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// Each pair is the picture and the strategy, with the Z_FIXED runs first.
BENCHMARK(BM_EncodeLibpng)->Args({0, 1})->Args({1, 1})->Args({0, 0})->Args({1, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeflateRawRows)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibFixedRows)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
