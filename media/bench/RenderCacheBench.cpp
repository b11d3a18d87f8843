// The render cache's key over a large sequence, its folder index and lookups, container sniffing of a
// large movie, and a thumbnail answered from the cache.

#include "media/ContainerProbe.h"
#include "media/MediaPool.h"
#include "media/RenderCache.h"
#include "media/RenderKey.h"
#include "media/tests/ScriptedReaders.h"
#include "pelorin/core/MessageLoop.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <random>

using namespace lirvo;

namespace {

namespace fs = std::filesystem;

fs::path benchFolder(const std::string& name)
{
    const fs::path path = fs::temp_directory_path() / ("lirvo-media-bench-" + name);
    fs::create_directories(path);
    return path;
}

// 8 video tracks of 1,250 clips each over 500 media files, every clip with a few effects, so that frames
// show 8 layers.
struct BigSequence {
    MediaPool pool;
    Sequence sequence;

    BigSequence()
    {
        const fs::path folder = benchFolder("media");
        for (int i = 1; i <= 500; ++i) {
            const fs::path file = folder / fmt::format("m{:03}.mov", i);
            if (!fs::exists(file))
                std::ofstream(file) << "media " << i;
            MediaItem item;
            item.id = i;
            item.path = file.string();
            pool.insert(item);
        }
        std::int32_t id = 1;
        for (int t = 0; t < 8; ++t) {
            Track track;
            track.id = 100000 + t;
            for (int c = 0; c < 1250; ++c) {
                Clip clip;
                clip.id = id++;
                clip.media = 1 + (clip.id * 7) % 500;
                clip.name = fmt::format("Clip {}", clip.id);
                clip.start = c * 48;
                clip.dur = 48;
                clip.effects.resize(3);
                clip.effects[1].type = EffectType::opacity;
                clip.effects[2].type = EffectType::brightnessContrast;
                track.clips.push_back(std::move(clip));
            }
            sequence.video.push_back(std::move(track));
        }
    }
};

BigSequence& bigSequence()
{
    static BigSequence big;
    return big;
}

void renderKeyConstruction(benchmark::State& state)
{
    BigSequence& big = bigSequence();
    for (auto _ : state) {
        RenderKey key(big.sequence, big.pool);
        benchmark::DoNotOptimize(key.baseHash());
    }
}
BENCHMARK(renderKeyConstruction)->Unit(benchmark::kMillisecond);

void frameKeyAtEightLayers(benchmark::State& state)
{
    BigSequence& big = bigSequence();
    const RenderKey key(big.sequence, big.pool);
    std::int64_t frame = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(key.frameKey(frame));
        frame = (frame + 1) % 60000;
    }
}
BENCHMARK(frameKeyAtEightLayers)->Unit(benchmark::kMicrosecond);

// The reference: the layer collection alone that every frame key begins with.
void collectLayersAtEightLayers(benchmark::State& state)
{
    BigSequence& big = bigSequence();
    std::int64_t frame = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(collectLayers(big.sequence, static_cast<double>(frame) + 0.5, 1920, 1080));
        frame = (frame + 1) % 60000;
    }
}
BENCHMARK(collectLayersAtEightLayers)->Unit(benchmark::kMicrosecond);

fs::path cacheFolder()
{
    const fs::path folder = benchFolder("cache");
    std::size_t have = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
        ++have;
    if (have < 100000)
        for (std::uint64_t key = 1; key <= 100000; ++key)
            std::ofstream(folder / fmt::format("{:016x}.jpg", key * 0x9E3779B97F4A7C15ULL));
    return folder;
}

void renderCacheIndex(benchmark::State& state)
{
    const fs::path folder = cacheFolder();
    for (auto _ : state) {
        RenderCache cache(folder.string());
        benchmark::DoNotOptimize(cache.size());
    }
}
BENCHMARK(renderCacheIndex)->Unit(benchmark::kMillisecond);

void renderCacheContains(benchmark::State& state)
{
    const RenderCache cache(cacheFolder().string());
    std::mt19937_64 random(5);
    std::vector<std::uint64_t> keys;
    for (int i = 0; i < 4096; ++i)
        keys.push_back(i % 2 == 0 ? (1 + random() % 100000) * 0x9E3779B97F4A7C15ULL : random());
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(cache.contains(keys[i]));
        i = (i + 1) & 4095;
    }
}
BENCHMARK(renderCacheContains);

// 100 MB: a type box, a media box of zeros, and the movie box with its sample description last, as a
// camera writes it.
std::string bigMovie()
{
    const fs::path path = benchFolder("probe") / "big.mp4";
    constexpr std::uint64_t kData = 100u << 20;
    if (fs::exists(path) && fs::file_size(path) > kData)
        return path.string();
    std::ofstream out(path, std::ios::binary);
    out.write("\0\0\0\x14" "ftypisom\0\0\0\0isom", 20);
    const std::uint32_t box = static_cast<std::uint32_t>(kData + 8);
    const char size[4] = {char(box >> 24), char(box >> 16), char(box >> 8), char(box)};
    out.write(size, 4);
    out.write("mdat", 4);
    const std::vector<char> zeros(1 << 20, 0);
    for (std::uint64_t done = 0; done < kData; done += zeros.size())
        out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
    const std::string moov("\0\0\0\x48" "moov\0\0\0\x40" "stsd\0\0\0\0\0\0\0\x01\0\0\0\x30" "avc1", 32);
    out << moov << std::string(40, '\0');
    return path.string();
}

void probeLargeMovie(benchmark::State& state)
{
    const std::string path = bigMovie();
    for (auto _ : state) {
        const ContainerProbe probe = probeContainer(path);
        if (probe.videoCode != "avc1")
            state.SkipWithError("no code found");
        benchmark::DoNotOptimize(probe);
    }
}
BENCHMARK(probeLargeMovie)->Unit(benchmark::kMillisecond);

void cachedThumbnail(benchmark::State& state)
{
    pelorin::MessageLoop::instance().setMessageThread();
    lirvo::testing::ScriptedMedia media;
    MediaPool pool;
    pool.setReaders(media.readers());
    const fs::path file = benchFolder("thumb") / "a.mov";
    std::ofstream(file) << "x";
    lirvo::testing::ScriptedVideo video;
    video.givesFrames = true;
    media.movies[file.string()] = video;
    std::string error;
    const int id = pool.importFile(pelorin::File(file.string()), error);
    for (int i = 0; i < 10000 && !pool.thumbnail(id, 3.0, 40).isValid(); ++i) {
        pelorin::MessageLoop::instance().drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(pool.thumbnail(id, 3.2, 40));
}
BENCHMARK(cachedThumbnail);

} // namespace

BENCHMARK_MAIN();
