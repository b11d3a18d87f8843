// Our Ogg Vorbis decoding and encoding against libvorbisfile and libvorbisenc on the same files and
// samples, random seeks in a ten-minute file, and the memory a reader holds.

#include "pelorin/core/FileInputStream.h"
#include "pelorin/formats/ogg/OggVorbisReader.h"
#include "pelorin/formats/ogg/OggVorbisWriter.h"

#include <benchmark/benchmark.h>
#include <vorbis/vorbisenc.h>
#include <vorbis/vorbisfile.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <random>
#include <string>
#include <vector>

namespace {
// Live bytes on the heap, so that a reader's footprint can be reported.
std::atomic<std::int64_t> liveBytes{0};
// Room for the block's size. It is 16 rather than the 8 bytes a 64-bit size takes, so that a block
// malloc aligned to 16 stays aligned after the shift.
constexpr std::size_t sizeHeader = 16;
} // namespace

// Replaces the global operator new for the whole program, and the default array form ends up here
// as well. Memory that C code takes straight from malloc is not counted. A request for 100 bytes
// allocates 116, adds 100 to liveBytes and returns the address 16 bytes in.
void* operator new(std::size_t size)
{
    auto* p = static_cast<unsigned char*>(std::malloc(size + sizeHeader));
    if (p == nullptr)
        throw std::bad_alloc();
    std::memcpy(p, &size, sizeof size);
    liveBytes += std::int64_t(size);
    return p + sizeHeader;
}
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
// Inlined into a vector's destructor, the header arithmetic looks like an index before the array.
#pragma GCC diagnostic ignored "-Warray-bounds"
void operator delete(void* p) noexcept
{
    if (p == nullptr)
        return;
    // Steps back to the address malloc returned, the one free needs, and reads the size stored
    // there before the block goes.
    auto* base = static_cast<unsigned char*>(p) - sizeHeader;
    std::size_t size = 0;
    std::memcpy(&size, base, sizeof size);
    liveBytes -= std::int64_t(size);
    std::free(base);
}
// The size passed in is ignored, because the header already holds the one that was counted.
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
#pragma GCC diagnostic pop

using namespace pelorin;

namespace {

// The directory is created on the first call and outlives the run, so the audio files made in it
// are reused by later runs.
const std::filesystem::path& folder()
{
    static const std::filesystem::path path = [] {
        auto p = std::filesystem::temp_directory_path() / "lirvo-vorbis-bench";
        std::filesystem::create_directories(p);
        return p;
    }();
    return path;
}

// Stereo 44.1 kHz: tones over pink noise, as wide a spectrum as music's.
std::string sourceWav(int seconds)
{
    const std::string wav = (folder() / ("source-" + std::to_string(seconds) + ".wav")).string();
    // Existence is the only test: after a change to the command below, the old file must be
    // deleted for the change to take effect. -D turns off sox's dithering.
    if (!std::filesystem::exists(wav)) {
        const std::string make = "sox -D -n -r 44100 -b 16 -c 2 " + wav + " synth " + std::to_string(seconds)
                               + " pinknoise vol 0.3 synth sine mix 440 synth sine mix 2600";
        if (std::system(make.c_str()) != 0)
            return {};
    }
    return wav;
}

// The quality is part of the name, so each setting has its own cached file. An outside encoder
// makes the stream, and both decoders are timed on the same one.
std::string oggencFile(int seconds, int quality)
{
    const std::string ogg = (folder() / ("oggenc-" + std::to_string(seconds) + "-q" + std::to_string(quality) + ".ogg")).string();
    if (!std::filesystem::exists(ogg)) {
        const std::string encode = "oggenc -Q -q " + std::to_string(quality) + " -o " + ogg + " " + sourceWav(seconds);
        if (std::system(encode.c_str()) != 0)
            return {};
    }
    return ogg;
}

std::unique_ptr<AudioFormatReader> openOgg(const std::string& path)
{
    return openOggVorbisReader(std::make_unique<FileInputStream>(path)).take();
}

void ourDecode(benchmark::State& state, int quality)
{
    const std::string path = oggencFile(30, quality);
    std::vector<float> left(65536), right(65536);
    float* channels[] = {left.data(), right.data()};
    std::int64_t frames = 0;
    for (auto _ : state) {
        // Opening is inside the timed loop, as it is in referenceDecode, so both figures include
        // reading the headers.
        auto reader = openOgg(path);
        frames = 0;
        // got starts at 1 only to enter the loop, and frames serves as both read position and
        // total. Thirty seconds are 1323000 frames: 20 full reads of 65536 and one of 12280, if
        // each request is filled as far as the file goes.
        for (std::int64_t got = 1; got > 0; frames += got)
            got = reader->readFloat(channels, frames, 65536);
        benchmark::DoNotOptimize(left.data());
    }
    // frames is the count of the last pass, which stands for the others because they decode the
    // same file. Items per second are therefore sample frames per second, whatever the channel
    // count.
    state.SetItemsProcessed(state.iterations() * frames);
}

void referenceDecode(benchmark::State& state, int quality)
{
    const std::string path = oggencFile(30, quality);
    std::int64_t frames = 0;
    for (auto _ : state) {
        OggVorbis_File file;
        if (ov_fopen(path.c_str(), &file) != 0) {
            state.SkipWithError("ov_fopen failed");
            // SkipWithError does not leave a range-based loop by itself, so the return is needed.
            return;
        }
        frames = 0;
        int section = 0;
        for (;;) {
            float** pcm = nullptr;
            // The library hands out its own buffers through pcm and may return fewer frames than
            // asked for. Zero means the end and a negative value an error; both stop the loop.
            const long n = ov_read_float(&file, &pcm, 65536, &section);
            if (n <= 0)
                break;
            benchmark::DoNotOptimize(pcm[0][0]);
            frames += n;
        }
        // Closes the file that ov_fopen opened, as well as freeing the decoder.
        ov_clear(&file);
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

// The source as planar floats.
const std::vector<std::vector<float>>& sourceSamples()
{
    static const std::vector<std::vector<float>> samples = [] {
        std::vector<std::vector<float>> out(2);
        const std::string wav = sourceWav(30);
        FILE* f = std::fopen(wav.c_str(), "rb");
        if (f == nullptr)
            return out;
        // Thirty seconds of stereo, with a little to spare.
        std::vector<std::int16_t> data(44100 * 30 * 2 + 64);
        // Skips a plain 44-byte WAV header; the samples are taken to start right after it.
        std::fseek(f, 44, SEEK_SET);
        // fread counts 16-bit samples, and halving that gives frames: 2646000 samples are 1323000
        // frames.
        const std::size_t n = std::fread(data.data(), 2, data.size(), f) / 2;
        std::fclose(f);
        for (auto& c : out)
            c.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            // Maps -32768 to -1.0 and 32767 to just under 1.0.
            out[0][i] = float(data[2 * i]) / 32768.0F;
            out[1][i] = float(data[2 * i + 1]) / 32768.0F;
        }
        return out;
    }();
    return samples;
}

// Throws away what is written.
class NullOutput final : public OutputStream {
public:
    // Nothing is stored, but the position moves as in a real file, so a writer that asks for it
    // gets consistent answers. Encoding is thus timed without disk access.
    bool write(const void*, std::int64_t count) override { position_ += count; return true; }
    bool setPosition(std::int64_t p) override { position_ = p; return true; }
    std::int64_t getPosition() override { return position_; }
    bool flush() override { return true; }

private:
    std::int64_t position_ = 0;
};

void ourEncode(benchmark::State& state, int quality)
{
    // Fetched before the loop, so loading the WAV file on first use is not timed.
    const auto& samples = sourceSamples();
    const auto frames = std::int64_t(samples[0].size());
    for (auto _ : state) {
        OggVorbisWriter writer(std::make_unique<NullOutput>(), {44100, 2, 0, true, quality, {}});
        // Blocks of 4096 frames, as in referenceEncode, so both encoders are fed in the same
        // steps. For 1323000 frames that makes 323 writes, the last of 4088.
        for (std::int64_t at = 0; at < frames; at += 4096) {
            const float* channels[] = {samples[0].data() + at, samples[1].data() + at};
            writer.write(channels, std::min<std::int64_t>(4096, frames - at));
        }
        writer.finish();
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

void referenceEncode(benchmark::State& state, int quality)
{
    const auto& samples = sourceSamples();
    const auto frames = std::int64_t(samples[0].size());
    for (auto _ : state) {
        vorbis_info info;
        vorbis_info_init(&info);
        // The library's quality scale tops out at 1.0, so 5 becomes 0.5.
        if (vorbis_encode_init_vbr(&info, 2, 44100, float(quality) / 10) != 0) {
            state.SkipWithError("vorbis_encode_init_vbr failed");
            return;
        }
        vorbis_comment comment;
        vorbis_comment_init(&comment);
        vorbis_dsp_state dsp;
        vorbis_block block;
        vorbis_analysis_init(&dsp, &info);
        vorbis_block_init(&dsp, &block);
        ogg_stream_state stream;
        ogg_stream_init(&stream, 1);
        ogg_packet header, headerComment, headerCode;
        vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
        ogg_stream_packetin(&stream, &header);
        ogg_stream_packetin(&stream, &headerComment);
        ogg_stream_packetin(&stream, &headerCode);
        std::size_t bytes = 0;
        ogg_page page;
        // Moves whatever is ready through the encoder: analysed blocks go to the bitrate manager,
        // its packets to the Ogg stream, and finished pages are merely counted. It has to run
        // after each vorbis_analysis_wrote, including the final one.
        auto drain = [&] {
            ogg_packet packet;
            while (vorbis_analysis_blockout(&dsp, &block) == 1) {
                vorbis_analysis(&block, nullptr);
                vorbis_bitrate_addblock(&block);
                while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0) {
                    ogg_stream_packetin(&stream, &packet);
                    while (ogg_stream_pageout(&stream, &page) != 0)
                        bytes += std::size_t(page.header_len + page.body_len);
                }
            }
        };
        for (std::int64_t at = 0; at < frames; at += 4096) {
            const auto n = int(std::min<std::int64_t>(4096, frames - at));
            // The library owns this buffer; it is filled first, then vorbis_analysis_wrote says
            // how many frames are valid.
            float** buffer = vorbis_analysis_buffer(&dsp, n);
            std::memcpy(buffer[0], samples[0].data() + at, std::size_t(n) * sizeof(float));
            std::memcpy(buffer[1], samples[1].data() + at, std::size_t(n) * sizeof(float));
            vorbis_analysis_wrote(&dsp, n);
            drain();
        }
        // A count of zero marks the end of the input, which lets the last blocks come out in the
        // drain that follows.
        vorbis_analysis_wrote(&dsp, 0);
        drain();
        // pageout holds back a page that is not yet full, so the remainder has to be forced out.
        while (ogg_stream_flush(&stream, &page) != 0)
            bytes += std::size_t(page.header_len + page.body_len);
        benchmark::DoNotOptimize(bytes);
        ogg_stream_clear(&stream);
        // The block goes before the dsp state it was made from, and info last, because the dsp
        // state refers to it.
        vorbis_block_clear(&block);
        vorbis_dsp_clear(&dsp);
        vorbis_comment_clear(&comment);
        vorbis_info_clear(&info);
    }
    state.SetItemsProcessed(state.iterations() * frames);
}

void randomSeek(benchmark::State& state)
{
    auto reader = openOgg(oggencFile(600, 5));
    // A fixed seed gives the same series of positions in each run, so results can be compared.
    std::mt19937 random(4);
    // The upper bound leaves room for a whole read: ten minutes are 26460000 frames, so the last
    // start is 26458976.
    std::uniform_int_distribution<std::int64_t> at(0, reader->lengthInFrames - 1024);
    std::vector<float> left(1024), right(1024);
    float* channels[] = {left.data(), right.data()};
    for (auto _ : state)
        benchmark::DoNotOptimize(reader->readFloat(channels, at(random), 1024));
}

void readerMemory(benchmark::State& state, int quality)
{
    const std::string path = oggencFile(30, quality);
    std::vector<float> left(65536), right(65536);
    float* channels[] = {left.data(), right.data()};
    std::int64_t held = 0;
    for (auto _ : state) {
        // Taken after the path and sample buffers exist, so that they do not count towards the
        // reader.
        const std::int64_t before = liveBytes.load();
        auto reader = openOgg(path);
        reader->readFloat(channels, 0, 65536);
        // A second read, 20 seconds in at frame 882000, makes the figure include what the reader
        // allocates when it jumps.
        reader->readFloat(channels, 44100 * 20, 65536);
        // Measured while the reader is still alive; it is destroyed at the end of this pass. The
        // counter reports the last pass.
        held = liveBytes.load() - before;
    }
    state.counters["reader bytes"] = double(held);
}

} // namespace

// Our decoder and the reference are registered in pairs with the same quality, so neighbouring
// rows of the report compare like with like.
BENCHMARK_CAPTURE(ourDecode, q0, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(referenceDecode, q0, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ourDecode, q5, 5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(referenceDecode, q5, 5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ourDecode, q10, 10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(referenceDecode, q10, 10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ourEncode, q5, 5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(referenceEncode, q5, 5)->Unit(benchmark::kMillisecond);
BENCHMARK(randomSeek)->Unit(benchmark::kMillisecond);
// The result is the byte counter rather than a time, so a fixed three passes are enough.
BENCHMARK_CAPTURE(readerMemory, q0, 0)->Iterations(3);
BENCHMARK_CAPTURE(readerMemory, q10, 10)->Iterations(3);
