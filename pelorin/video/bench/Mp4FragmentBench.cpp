// The fragmented-duration parse of a file of 10,000 fragments, each a moof with one traf and a small
// mdat, read from disk the way the reader does (headers and movie boxes only). The goal is 20 ms.

#include "pelorin/video/Mp4Fragments.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Big-endian, as MP4 stores its numbers. The braces build a string of exactly four characters, so
// zero bytes are kept.
std::string be32(std::uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
std::string box(const char* type, const std::string& payload)
{
    // The size field counts its own four bytes and the four of the type, hence the 8.
    return be32(std::uint32_t(8 + payload.size())) + type + payload;
}
std::string full(const char* type, std::uint32_t flags, const std::string& fields)
{
    // Version and flags share one word: the top byte is the version, 0 here, and the low 24 bits
    // are the flags.
    return box(type, be32(flags) + fields);
}

std::string fragmentedFile(int fragments)
{
    // The movie header holds a duration of 0, so the length has to come from the fragments. Track
    // 1 counts 12,800 ticks a second.
    std::string file = box("moov", full("mvhd", 0, be32(0) + be32(0) + be32(1000) + be32(0)) +
                                       box("trak", full("tkhd", 0, be32(0) + be32(0) + be32(1)) +
                                                       box("mdia", full("mdhd", 0, be32(0) + be32(0) + be32(12800)) +
                                                                       full("hdlr", 0, be32(0) + "vide"))));
    for (int i = 0; i < fragments; ++i) {
        std::string samples;
        // 30 samples of 512 ticks make 15,360 ticks, or 1.2 s, which is also the step of tfdt
        // between fragments. 10,000 fragments thus last 12,000 s.
        for (int s = 0; s < 30; ++s)
            samples += be32(512) + be32(4000);
        file += box("moof", box("traf", full("tfhd", 0, be32(1)) + full("tfdt", 0, be32(std::uint32_t(i) * 15360)) +
                                            full("trun", 0x301, be32(30) + be32(0) + samples)));
        file += box("mdat", std::string(256, '\0'));
    }
    return file;
}

void BM_FragmentedDurationOfFile(benchmark::State& state)
{
    const auto path = std::filesystem::temp_directory_path() / "lirvo-bench-fragments.mp4";
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is opened for reading.
    std::ofstream(path, std::ios::binary) << fragmentedFile(int(state.range(0)));
    const pelorin::File file(path.string());
    for (auto _ : state)
        benchmark::DoNotOptimize(pelorin::video_detail::fragmentedMp4DurationOfFile(file));
    std::filesystem::remove(path);
}
BENCHMARK(BM_FragmentedDurationOfFile)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
