// JPEG decoding and encoding against libjpeg on the same bytes: a 12 MP photo-like picture as a
// baseline 4:2:0 file at quality 90, the same progressive, and at 4:4:4. The reference decodes with
// the accurate integer DCT and fancy upsampling, and encodes with the accurate DCT and no optimising.

#include "pelorin/imageformats/JpegFormat.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// 12 million pixels. The height is no multiple of 16, so 4:2:0 coding has to pad it to 3008.
constexpr int kWidth = 4000, kHeight = 3000;

// Smooth shading, objects with hard edges and sensor-like noise: compresses about as a photograph does.
const pelorin::Image& picture()
{
    // Built once, on the first call. The fixed seed gives the same noise on each run, so timings
    // and file sizes can be compared between runs.
    static const pelorin::Image image = [] {
        pelorin::Image im(pelorin::Image::RGB, kWidth, kHeight);
        const pelorin::BitmapData bd = im.getBitmapDataForWriting();
        std::mt19937 engine(7);
        std::normal_distribution<float> noise(0.0f, 2.0f);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const float fx = float(x) / kWidth, fy = float(y) / kHeight;
                float r = 200.0f * fx + 30.0f + 25.0f * std::sin(float(x) * 0.01f) * std::cos(float(y) * 0.013f);
                float g = 160.0f * fy + 40.0f + 20.0f * std::sin(float(x + y) * 0.02f);
                float b = 120.0f + 80.0f * std::sin(fx * 6.0f + fy * 3.0f);
                // Integer division makes tiles of 150 x 110 pixels, and each fifth one along a row
                // or column is painted: x = 0 and x = 750 both give a remainder of 0 in the top
                // row. Their hard edges bring in the high frequencies that the smooth shading
                // lacks.
                if ((x / 150 + y / 110) % 5 == 0)
                    r = 240.0f, g = 220.0f - 100.0f * fy, b = 40.0f;
                std::uint8_t* p = bd.getPixelPointer(x, y);
                // Clamped first, since converting a float outside 0..255 to a byte is undefined.
                p[0] = std::uint8_t(std::clamp(r + noise(engine), 0.0f, 255.0f));
                p[1] = std::uint8_t(std::clamp(g + noise(engine), 0.0f, 255.0f));
                p[2] = std::uint8_t(std::clamp(b + noise(engine), 0.0f, 255.0f));
            }
        return im;
    }();
    return image;
}

// Makes the input files for both decoders and is also the encoder that BM_EncodeReference times.
// The sampling factors apply to luma alone; chroma keeps libjpeg's default of 1 x 1, so 2, 2 means
// 4:2:0 and 1, 1 means 4:4:4.
Bytes referenceEncode(int hSample, int vSample, bool progressive)
{
    const pelorin::BitmapData bd = picture().getBitmapData();
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    // The error manager must be in place before the create call, which may already report through
    // it. The standard one ends the process on a fatal error, so no result is checked below.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    // Starting from null and 0 lets libjpeg allocate the buffer and grow it. It then belongs to
    // this function, which copies it and frees it.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = kWidth;
    cinfo.image_height = kHeight;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Needs in_color_space set already, and overwrites quality and sampling, so those can only be
    // chosen after it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.comp_info[0].h_samp_factor = hSample;
    cinfo.comp_info[0].v_samp_factor = vSample;
    if (progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    // jpeg_write_scanlines itself advances next_scanline.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = bd.getLinePointer(int(cinfo.next_scanline));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

const Bytes& file(int kind)
{
    // All three files are encoded on the first call, whichever is asked for; `kind` must be 0, 1
    // or 2.
    static const Bytes files[3] = {referenceEncode(2, 2, false), referenceEncode(2, 2, true),
                                   referenceEncode(1, 1, false)};
    return files[kind];
}

void referenceDecode(const Bytes& bytes, std::vector<std::uint8_t>& out)
{
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.do_fancy_upsampling = TRUE;
    jpeg_start_decompress(&cinfo);
    // output_width and output_height are settled by jpeg_start_decompress. The caller passes the
    // same vector each time, so only its first decode has to allocate.
    out.resize(std::size_t(cinfo.output_width) * cinfo.output_height * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out.data() + std::size_t(cinfo.output_scanline) * cinfo.output_width * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
}

// Coefficients (2 bytes per padded sample) + planes (1) + the RGB picture: what one decode holds at most.
double decodeBytes(int kind)
{
    // The height 3000 is padded to 3008, which makes 12,032,000 luma samples. With 4:2:0 the
    // planes hold 18,048,000 samples at 3 bytes each, and the picture adds 36,000,000 bytes: about
    // 90.1 MB. With 4:4:4 it is about 144.3 MB.
    const double luma = double((kWidth + 15) / 16 * 16) * double((kHeight + 15) / 16 * 16);
    const double planes = kind == 2 ? 3 * luma : 1.5 * luma;
    return planes * 3 + double(kWidth) * kHeight * 3;
}

void BM_DecodeOurs(benchmark::State& state)
{
    const int kind = int(state.range(0));
    const pelorin::JpegFormat format(90, true);
    file(kind); // made outside the timing
    for (auto _ : state) {
        pelorin::Image image = format.decodeImage(file(kind), nullptr);
        benchmark::DoNotOptimize(image);
    }
    // Counts the decoded RGB bytes and not those of the file, so the rates of the three kinds and
    // of both decoders compare directly.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kWidth * kHeight * 3);
    state.counters["model_peak_MB"] = decodeBytes(kind) / 1e6;
}

void BM_DecodeReference(benchmark::State& state)
{
    const int kind = int(state.range(0));
    std::vector<std::uint8_t> out;
    file(kind);
    for (auto _ : state) {
        referenceDecode(file(kind), out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kWidth * kHeight * 3);
}

void BM_EncodeOurs(benchmark::State& state)
{
    const pelorin::JpegFormat format(90, true);
    std::size_t size = 0;
    // Builds the picture before the timed loop.
    picture();
    for (auto _ : state) {
        const Bytes out = format.encodeImage(picture());
        size = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kWidth * kHeight * 3);
    state.counters["bytes_out"] = double(size);
}

void BM_EncodeReference(benchmark::State& state)
{
    std::size_t size = 0;
    for (auto _ : state) {
        // The same settings as file 0: baseline 4:2:0 at quality 90.
        const Bytes out = referenceEncode(2, 2, false);
        size = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kWidth * kHeight * 3);
    state.counters["bytes_out"] = double(size);
}

// 0 = baseline 4:2:0, 1 = progressive 4:2:0, 2 = baseline 4:4:4.
BENCHMARK(BM_DecodeOurs)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
// The arguments match those of BM_DecodeOurs, so that each pair of results refers to the same
// file.
BENCHMARK(BM_DecodeReference)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeReference)->Unit(benchmark::kMillisecond);

} // namespace
