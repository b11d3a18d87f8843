// The waveform fold, the streamed peak pass against libsndfile reading the same file, many imports with
// lookups from other threads meanwhile, imports of camera-sized stills, and the audio thread's page
// hand-out.

#include "media/MediaPool.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/imageformats/ImageFileFormat.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace lirvo;

namespace {

using Clock = std::chrono::steady_clock;

std::string benchPath(const std::string& name)
{
    return (std::filesystem::temp_directory_path() / ("lirvo-media-bench-" + name)).string();
}

// A 16-bit stereo 48 kHz WAV of noise, written once and kept between runs so that no run measures while
// the page cache still writes a fresh file back.
std::string wavFile(const std::string& name, std::int64_t frames)
{
    const std::string path = benchPath(name);
    if (std::filesystem::exists(path))
        return path;
    pelorin::AudioWriterOptions options;
    options.sampleRate = 48000;
    options.numChannels = 2;
    options.bitsPerSample = 16;
    auto writer = sharedAudioFormats().openWriter(path, options).take();
    std::mt19937 random(1);
    std::uniform_real_distribution<float> uniform(-0.9f, 0.9f);
    std::vector<float> left(65536), right(65536);
    const float* channels[] = {left.data(), right.data()};
    for (std::int64_t done = 0; done < frames; done += 65536) {
        for (std::size_t i = 0; i < left.size(); ++i) {
            left[i] = uniform(random);
            right[i] = uniform(random);
        }
        writer->write(channels, std::min<std::int64_t>(65536, frames - done));
    }
    writer->finish();
    return path;
}

void computePeaks(benchmark::State& state)
{
    AudioData data;
    std::mt19937 random(3);
    std::uniform_real_distribution<float> uniform(-1, 1);
    data.left.resize(1 << 22);
    data.right.resize(1 << 22);
    for (std::size_t i = 0; i < data.left.size(); ++i) {
        data.left[i] = uniform(random);
        data.right[i] = uniform(random);
    }
    for (auto _ : state) {
        data.computePeaks();
        benchmark::DoNotOptimize(data.peakMin.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(data.left.size()));
}
BENCHMARK(computePeaks)->Unit(benchmark::kMillisecond);

constexpr std::int64_t kLongFrames = std::int64_t(48000) * 60 * 30; // 30 minutes

void streamedPeakPass(benchmark::State& state)
{
    const std::string path = wavFile("30min.wav", kLongFrames);
    const std::atomic<bool> going{true};
    for (auto _ : state) {
        auto reader = sharedAudioFormats().openReader(path).take();
        auto data = decodeAudioReader(*reader, path, 120.0, going);
        benchmark::DoNotOptimize(data->peakMax.data());
    }
    state.SetItemsProcessed(state.iterations() * kLongFrames);
}
BENCHMARK(streamedPeakPass)->Unit(benchmark::kMillisecond)->Iterations(3);

void sndfileReadReference(benchmark::State& state)
{
    const std::string path = wavFile("30min.wav", kLongFrames);
    std::vector<float> interleaved(65536 * 2);
    for (auto _ : state) {
        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        while (sf_readf_float(file, interleaved.data(), 65536) > 0)
            benchmark::ClobberMemory();
        sf_close(file);
    }
    state.SetItemsProcessed(state.iterations() * kLongFrames);
}
BENCHMARK(sndfileReadReference)->Unit(benchmark::kMillisecond)->Iterations(3);

// 1,000 one-second files imported on this thread, with four threads looking records up meanwhile.
void import1000(benchmark::State& state)
{
    pelorin::MessageLoop::instance().setMessageThread();
    std::vector<std::string> paths;
    for (int i = 0; i < 1000; ++i)
        paths.push_back(wavFile("one-" + std::to_string(i) + ".wav", 48000));
    double importSeconds = 0, decodeSeconds = 0, findsPerSecond = 0;
    for (auto _ : state) {
        MediaPool pool;
        std::atomic<bool> stop{false};
        std::atomic<long> finds{0};
        std::vector<std::thread> lookers;
        for (int t = 0; t < 4; ++t)
            lookers.emplace_back([&, t] {
                long n = 0;
                int id = t;
                while (!stop.load(std::memory_order_relaxed)) {
                    benchmark::DoNotOptimize(pool.find(id % 1000 + 1));
                    id += 7;
                    ++n;
                }
                finds.fetch_add(n);
            });
        const auto begin = Clock::now();
        std::string error;
        for (const auto& path : paths)
            pool.importFile(pelorin::File(path), error);
        const auto imported = Clock::now();
        for (int id = 1; id <= 1000; ++id)
            while (pool.isDecodingAudio(id))
                std::this_thread::sleep_for(std::chrono::microseconds(50));
        const auto decoded = Clock::now();
        stop = true;
        for (auto& looker : lookers)
            looker.join();
        importSeconds = std::chrono::duration<double>(imported - begin).count();
        decodeSeconds = std::chrono::duration<double>(decoded - begin).count();
        findsPerSecond = static_cast<double>(finds.load()) / decodeSeconds;
        while (pelorin::MessageLoop::instance().drain() > 0) {
        }
    }
    state.counters["import_s"] = importSeconds;
    state.counters["all_decoded_s"] = decodeSeconds;
    state.counters["finds_per_s"] = findsPerSecond;
}
BENCHMARK(import1000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// 50 imports of an 8000 x 6000 PNG on this thread: the header alone is read, the picture decoded only when
// it is first shown.
void importCameraStills(benchmark::State& state)
{
    pelorin::MessageLoop::instance().setMessageThread();
    const std::string first = benchPath("camera-0.png");
    if (!std::filesystem::exists(first)) {
        const pelorin::Image picture(pelorin::Image::RGB, 8000, 6000);
        picture.clear({0, 0, 8000, 6000}, pelorin::Colour(0xFF1E3C5Au));
        if (!pelorin::ImageFileFormat::saveFile(picture, pelorin::File(first))) {
            state.SkipWithError("could not write the still");
            return;
        }
    }
    std::vector<std::string> paths {first};
    for (int i = 1; i < 50; ++i) {
        paths.push_back(benchPath("camera-" + std::to_string(i) + ".png"));
        if (!std::filesystem::exists(paths.back()))
            std::filesystem::copy_file(first, paths.back());
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto pool = std::make_unique<MediaPool>();
        pool->setReaders(MediaReaders::system());
        state.ResumeTiming();
        std::string error;
        for (const auto& path : paths)
            benchmark::DoNotOptimize(pool->importFile(pelorin::File(path), error));
        state.PauseTiming();
        pool.reset();
        while (pelorin::MessageLoop::instance().drain() > 0) {
        }
        state.ResumeTiming();
    }
}
BENCHMARK(importCameraStills)->Unit(benchmark::kMillisecond);

void pageHandOut(benchmark::State& state)
{
    const std::string path = wavFile("one-0.wav", 48000);
    AudioStream stream(path, 48000, 2);
    stream.loadPage(0);
    for (auto _ : state)
        benchmark::DoNotOptimize(stream.page(0, 0));
}
BENCHMARK(pageHandOut);

} // namespace
