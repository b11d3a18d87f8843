// The animated GIF writer on a 1920 x 1080 photo-like frame (the whole frame and its LZW stage alone),
// GIF first-frame decoding against giflib's DGifSlurp plus palette lookup on the same file, and BMP
// decoding and encoding of a 24 MP picture.

#include "pelorin/imageformats/BmpFormat.h"
#include "pelorin/imageformats/GifFormat.h"
#include "pelorin/imageformats/GifWriter.h"

#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using pelorin::Image;

// Smooth shading with sensor-like noise.
Image photo(int width, int height)
{
    Image image(Image::ARGB, width, height);
    const pelorin::BitmapData bd = image.getBitmapDataForWriting();
    // The fixed seed repeats the same noise on every run, so timings from different runs measure
    // the same pixels.
    std::mt19937 engine(5);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double u = double(x) / width, v = double(y) / height;
            // One value from -4 to 4 for each pixel, added to all three channels alike.
            const int noise = int(engine() % 9) - 4;
            // Blue needs the clamp. At the top left 255 * u * v is 0, and noise of -4 would give a
            // negative number whose high bits overwrite the other channels in the OR below. At the
            // bottom right 254 + 4 = 258 would spill into green. The sine and cosine channels stay
            // between 3 and 251 by themselves.
            auto channel = [&](double value) { return std::uint32_t(std::clamp(int(value) + noise, 0, 255)); };
            pelorin::storeWord(bd.getPixelPointer(x, y),
                               0xFF000000u | channel(127 + 120 * std::sin(7 * u + 3 * v)) << 16
                                   | channel(127 + 120 * std::cos(5 * v - 2 * u)) << 8 | channel(255 * u * v));
        }
    return image;
}

std::filesystem::path scratchFile(const char* name) { return std::filesystem::temp_directory_path() / name; }

// Binary mode keeps line-ending translation away from the bytes. A file that cannot be opened
// gives an empty vector, not an exception.
Bytes readAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The benchmark library may call a function several times while it settles the iteration count;
// the static builds the picture once and hands out the same one each time.
const Image& hdFrame()
{
    static const Image frame = photo(1920, 1080);
    return frame;
}

// Both GIF decoders read these bytes, so their results compare like with like. The file is read
// back only after finish, since the writer leaves the target path alone until then, and is removed
// once it is in memory.
const Bytes& hdGif()
{
    static const Bytes file = [] {
        const auto path = scratchFile("lirvo-bench-frame.gif");
        pelorin::GifWriter writer;
        writer.open(path, 1920, 1080, 0, nullptr);
        writer.addFrame(hdFrame(), 4);
        writer.finish();
        Bytes bytes = readAll(path);
        std::filesystem::remove(path);
        return bytes;
    }();
    return file;
}

// One writer stays open over the whole loop, so each iteration appends another frame to the same
// unfinished file. Opening and abandoning lie outside the timed loop, and abandon discards the
// output.
void GifWriterAddFrame(benchmark::State& state)
{
    const auto path = scratchFile("lirvo-bench-writer.gif");
    pelorin::GifWriter writer;
    writer.open(path, 1920, 1080, 0, nullptr);
    for (auto _ : state)
        benchmark::DoNotOptimize(writer.addFrame(hdFrame(), 4));
    writer.abandon();
}
BENCHMARK(GifWriterAddFrame)->Unit(benchmark::kMillisecond);

// The writer's first two stages on the same frame, timed apart from its LZW.
void GifMedianCut(benchmark::State& state)
{
    const pelorin::BitmapData bits = hdFrame().getBitmapData();
    for (auto _ : state)
        benchmark::DoNotOptimize(pelorin::gifMedianCutPalette(bits));
}
BENCHMARK(GifMedianCut)->Unit(benchmark::kMillisecond);

void GifMapToPalette(benchmark::State& state)
{
    const pelorin::BitmapData bits = hdFrame().getBitmapData();
    // Built before the loop, so that only the mapping is timed.
    const pelorin::GifPalette palette = pelorin::gifMedianCutPalette(bits);
    for (auto _ : state)
        benchmark::DoNotOptimize(pelorin::gifMapToPalette(bits, palette));
}
BENCHMARK(GifMapToPalette)->Unit(benchmark::kMillisecond);

void GifLzwEncode(benchmark::State& state)
{
    // The frame's own indices, as the writer maps them.
    std::string error;
    // Decoding the finished GIF gives back its palette colours, from which the loop below rebuilds
    // an index picture. Indices are numbered by first appearance, so they may differ from those in
    // the file, but equal pixels still get equal indices, and that is what LZW strings depend on.
    const Image decoded = pelorin::GifFormat().decodeImage(hdGif(), &error);
    std::vector<std::uint32_t> colours;
    Bytes indices;
    indices.reserve(1920 * 1080);
    for (int y = 0; y < 1080; ++y)
        for (int x = 0; x < 1920; ++x) {
            const std::uint32_t c = decoded.getBitmapData().getPixelARGB(x, y);
            auto at = std::find(colours.begin(), colours.end(), c);
            // The result of insert replaces the old iterator, which growth of the vector would
            // invalidate.
            if (at == colours.end() && colours.size() < 256)
                at = colours.insert(colours.end(), c);
            // With 256 colours stored, an unknown one leaves the search at position 256, which
            // would wrap to 0 in a byte; the limit makes it 255.
            indices.push_back(std::uint8_t(std::min<std::ptrdiff_t>(255, at - colours.begin())));
        }
    for (auto _ : state)
        benchmark::DoNotOptimize(pelorin::gifLzwEncode(indices, 8));
    // One byte per index: 1920 * 1080 = 2,073,600 bytes an iteration.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(indices.size()));
    // Decimal megabytes of indices a second too, since bytes_per_second counts in units of 2^20.
    state.counters["indices_MB_s"] = benchmark::Counter(double(state.iterations()) * double(indices.size()) / 1e6,
                                                        benchmark::Counter::kIsRate);
}
BENCHMARK(GifLzwEncode)->Unit(benchmark::kMillisecond);

void GifDecodeOurs(benchmark::State& state)
{
    const Bytes& file = hdGif();
    for (auto _ : state) {
        std::string error;
        benchmark::DoNotOptimize(pelorin::GifFormat().decodeImage(file, &error));
    }
    // Counts the decoded ARGB pixels, 8,294,400 bytes an iteration, and not the file size. The
    // giflib benchmark counts the same way, so the two rates can be compared directly.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * 1920 * 1080 * 4);
}
BENCHMARK(GifDecodeOurs)->Unit(benchmark::kMillisecond);

// A read position over a borrowed buffer, which must outlive the giflib handle that reads through
// it.
struct MemoryReader {
    const Bytes* bytes;
    std::size_t at;
};

// Copies no more than what is left, so the position never passes the end and the subtraction
// cannot wrap. At the end it returns 0, which giflib takes as a failed read.
int readFromMemory(GifFileType* gif, GifByteType* out, int count)
{
    auto* reader = static_cast<MemoryReader*>(gif->UserData);
    const std::size_t n = std::min<std::size_t>(std::size_t(count), reader->bytes->size() - reader->at);
    std::memcpy(out, reader->bytes->data() + reader->at, n);
    reader->at += n;
    return int(n);
}

void GifDecodeGiflib(benchmark::State& state)
{
    const Bytes& file = hdGif();
    for (auto _ : state) {
        // Made anew for each iteration, because decoding uses up the read position.
        MemoryReader reader{&file, 0};
        int error = 0;
        GifFileType* gif = DGifOpen(&reader, readFromMemory, &error);
        DGifSlurp(gif);
        const SavedImage& image = gif->SavedImages[0];
        // A frame's own colour table takes precedence over the screen's.
        const ColorMapObject* map = image.ImageDesc.ColorMap != nullptr ? image.ImageDesc.ColorMap : gif->SColorMap;
        std::vector<std::uint32_t> argb(std::size_t(gif->SWidth) * std::size_t(gif->SHeight));
        const int w = image.ImageDesc.Width, h = image.ImageDesc.Height;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const GifColorType c = map->Colors[image.RasterBits[std::size_t(y) * std::size_t(w) + std::size_t(x)]];
                argb[std::size_t(y) * std::size_t(gif->SWidth) + std::size_t(x)]
                    = 0xFF000000u | std::uint32_t(c.Red) << 16 | std::uint32_t(c.Green) << 8 | c.Blue;
            }
        benchmark::DoNotOptimize(argb.data());
        // Frees the saved images and colour maps, so image and map must not be used after it; argb
        // holds its own copy.
        DGifCloseFile(gif, &error);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * 1920 * 1080 * 4);
}
BENCHMARK(GifDecodeGiflib)->Unit(benchmark::kMillisecond);

const Image& bigPicture()
{
    static const Image picture = photo(6000, 4000);
    return picture;
}

void BmpEncode24MP(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(pelorin::BmpFormat().encodeImage(bigPicture()));
    // Counts 96,000,000 bytes of ARGB pixels an iteration, whereas the decoding benchmark counts
    // the bytes of the encoded file.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * 6000 * 4000 * 4);
}
BENCHMARK(BmpEncode24MP)->Unit(benchmark::kMillisecond);

void BmpDecode24MP(benchmark::State& state)
{
    const Bytes file = pelorin::BmpFormat().encodeImage(bigPicture());
    for (auto _ : state) {
        std::string error;
        benchmark::DoNotOptimize(pelorin::BmpFormat().decodeImage(file, &error));
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(file.size()));
}
BENCHMARK(BmpDecode24MP)->Unit(benchmark::kMillisecond);

} // namespace
