// WAV reading and writing against libsndfile on the same files, and opening a WAV with metadata.

#include "pelorin/formats/AudioFormatManager.h"
#include "pelorin/core/FileOutputStream.h"
#include "pelorin/formats/wav/WavWriter.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace pelorin;

namespace {

// Both libraries are driven in blocks of this many frames, so the call overhead is comparable.
constexpr std::int64_t blockFrames = 65536;
constexpr std::int64_t fileFrames = 48000 * 20; // 20 seconds

// The prefix keeps the files recognizable in the shared temporary directory.
std::string benchPath(const std::string& name)
{
    return (std::filesystem::temp_directory_path() / ("pelorin-bench-" + name)).string();
}

// A WAV file of noise written by our writer, made once per process.
const std::string& fileFor(int channels, int bits)
{
    // Indexed directly, so channels must stay below 16 and bits must not exceed 32.
    static std::string paths[16][33];
    std::string& path = paths[channels][bits];
    if (!path.empty())
        return path;
    path = benchPath(std::to_string(channels) + "ch" + std::to_string(bits) + ".wav");
    // Kept between runs, so no run measures while the page cache still writes a fresh file back.
    if (std::filesystem::exists(path))
        return path;
    // Reached only when the file does not exist yet. After changing anything below, delete the old
    // file, or the benchmarks go on using it.
    AudioWriterOptions o;
    o.sampleRate = 48000;
    o.numChannels = channels;
    o.bitsPerSample = bits;
    o.metadata.set("title", "Benchmark");
    o.metadata.set("description", "A file with metadata");
    o.metadata.cues.push_back({1, 100, "cue"});
    o.metadata.loops.push_back({10, 1000, 0, 0, 0});
    WavWriter writer(std::make_unique<FileOutputStream>(path), o);
    // The fixed seed gives the same samples whenever the file is made again.
    std::mt19937 random(1);
    std::uniform_real_distribution<float> uniform(-1, 1);
    // The whole file is held in memory as one plane per channel: 960000 floats each.
    std::vector<std::vector<float>> data(static_cast<std::size_t>(channels), std::vector<float>(fileFrames));
    std::vector<const float*> pointers;
    for (auto& d : data) {
        for (auto& x : d)
            x = uniform(random);
        pointers.push_back(d.data());
    }
    writer.write(pointers.data(), fileFrames);
    // The file must be complete before the path is returned, since the callers open it at once.
    writer.finish();
    return path;
}

// Times decoding into separate channel planes. Opening the file and allocating the buffers stay
// outside the timed loop.
void oursRead(benchmark::State& state, int channels, int bits)
{
    const std::string& path = fileFor(channels, bits);
    AudioFormatManager manager;
    manager.addDefaultFormats();
    auto reader = manager.openReader(path).take();
    std::vector<std::vector<float>> planes(static_cast<std::size_t>(channels), std::vector<float>(blockFrames));
    std::vector<float*> pointers;
    for (auto& p : planes)
        pointers.push_back(p.data());
    for (auto _ : state) {
        // 960000 frames take 15 calls: 14 full blocks cover 917504, and the last asks for more
        // than the 42496 left.
        for (std::int64_t start = 0; start < fileFrames; start += blockFrames)
            benchmark::DoNotOptimize(reader->read(pointers.data(), channels, start, blockFrames));
        benchmark::ClobberMemory();
    }
    // Items are frames, not single samples, so rates for different channel counts are not directly
    // comparable by data volume.
    state.SetItemsProcessed(state.iterations() * fileFrames);
}

// The counterpart of oursRead on the same file. libsndfile delivers interleaved floats, so this
// side does not split the channels.
void sndfileRead(benchmark::State& state, int channels, int bits)
{
    const std::string& path = fileFor(channels, bits);
    // libsndfile expects the structure zeroed before a file is opened for reading.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    std::vector<float> interleaved(std::size_t(blockFrames * channels));
    for (auto _ : state) {
        // The read position carries over between passes; without the seek, later passes would
        // start at the end and read nothing.
        sf_seek(file, 0, SEEK_SET);
        for (std::int64_t start = 0; start < fileFrames; start += blockFrames)
            benchmark::DoNotOptimize(sf_readf_float(file, interleaved.data(), blockFrames));
        benchmark::ClobberMemory();
    }
    sf_close(file);
    state.SetItemsProcessed(state.iterations() * fileFrames);
}

// The generator restarts with each call, so equal sizes give equal values.
std::vector<float> noise(std::size_t n)
{
    std::mt19937 random(2);
    std::uniform_real_distribution<float> uniform(-1, 1);
    std::vector<float> out(n);
    for (auto& x : out)
        x = uniform(random);
    return out;
}

// Times a complete file: creating the stream and writer, writing the blocks and finishing all lie
// inside the loop. The noise is made beforehand.
void oursWrite24(benchmark::State& state)
{
    const auto left = noise(blockFrames), right = noise(blockFrames);
    const float* channels[] = {left.data(), right.data()};
    const std::string path = benchPath("write-ours.wav");
    AudioWriterOptions o;
    o.sampleRate = 48000;
    o.numChannels = 2;
    o.bitsPerSample = 24;
    for (auto _ : state) {
        // The same path is used in each pass, so only one file is left behind.
        WavWriter writer(std::make_unique<FileOutputStream>(path), o);
        for (std::int64_t done = 0; done < fileFrames; done += blockFrames)
            writer.write(channels, blockFrames);
        writer.finish();
    }
    state.SetItemsProcessed(state.iterations() * fileFrames);
}

void sndfileWrite24(benchmark::State& state)
{
    // One block of two interleaved channels, used again for each call.
    const auto interleaved = noise(std::size_t(blockFrames * 2));
    const std::string path = benchPath("write-sndfile.wav");
    for (auto _ : state) {
        // When writing, the caller describes the format here, so it is filled in before each open.
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
        SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
        for (std::int64_t done = 0; done < fileFrames; done += blockFrames)
            sf_writef_float(file, interleaved.data(), blockFrames);
        // Closing completes the file, which matches finish() on our side, so it belongs to the
        // measured time.
        sf_close(file);
    }
    state.SetItemsProcessed(state.iterations() * fileFrames);
}

// Times opening alone, on a file whose title, description, cue and loop are parsed each time. The
// result is destroyed within the pass, so closing is measured too.
void openWithMetadata(benchmark::State& state)
{
    const std::string& path = fileFor(2, 16);
    AudioFormatManager manager;
    manager.addDefaultFormats();
    for (auto _ : state)
        benchmark::DoNotOptimize(manager.openReader(path));
}

// The arguments after the label become channels and bits. Each read benchmark has a partner with
// the same values, which must fit fileFor's table.
BENCHMARK_CAPTURE(oursRead, stereo16, 2, 16)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(sndfileRead, stereo16, 2, 16)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(oursRead, six24, 6, 24)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(sndfileRead, six24, 6, 24)->Unit(benchmark::kMillisecond);
BENCHMARK(oursWrite24)->Unit(benchmark::kMillisecond);
BENCHMARK(sndfileWrite24)->Unit(benchmark::kMillisecond);
// Opening reads no samples, so the finer unit suits it.
BENCHMARK(openWithMetadata)->Unit(benchmark::kMicrosecond);

} // namespace
