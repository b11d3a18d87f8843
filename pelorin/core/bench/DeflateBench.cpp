// Deflate and the checksums against zlib on the same ~50 MB mixed corpus: C headers as text, programs
// from /usr/bin as binaries, zeros and random bytes. Each deflate run reports its compressed size in
// the "bytes_out" counter and its ratio to the input in "ratio".

#include "pelorin/core/Checksums.h"
#include "pelorin/core/DeflateEncoder.h"
#include "pelorin/core/Zlib.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// How much of each kind goes into the corpus.
constexpr std::size_t kTextBytes = 20u << 20;
constexpr std::size_t kBinaryBytes = 20u << 20;
constexpr std::size_t kZeroBytes = 5u << 20;
constexpr std::size_t kRandomBytes = 5u << 20;

// zlib's defaults: a 32 KiB window and 8 for the memory level.
constexpr int kZlibWindowBits = 15;
constexpr int kZlibMemLevel = 8;

// Appends files up to `budget` bytes, counted from the size `out` has on entry. A folder that
// cannot be opened adds nothing, and when the files run out early the part is simply smaller.
void appendFiles(Bytes& out, const std::filesystem::path& folder, bool recursive, std::size_t budget)
{
    std::vector<std::filesystem::path> files;
    std::error_code error;
    const auto add = [&files](const std::filesystem::directory_entry& entry) {
        std::error_code ignored;
        if (entry.is_regular_file(ignored))
            files.push_back(entry.path());
    };
    if (recursive)
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, error))
            add(entry);
    else
        for (const auto& entry : std::filesystem::directory_iterator(folder, error))
            add(entry);
    // Directory order is unspecified; sorting makes the choice of files, and so the corpus,
    // repeatable on an unchanged machine.
    std::sort(files.begin(), files.end());
    const std::size_t end = out.size() + budget;
    for (const auto& file : files) {
        if (out.size() >= end)
            break;
        std::ifstream in(file, std::ios::binary);
        const Bytes content{std::istreambuf_iterator<char>(in), {}};
        out.insert(out.end(), content.begin(), content.begin() + static_cast<std::ptrdiff_t>(std::min(content.size(), end - out.size())));
    }
}

// Built once, on first use, and shared by the benchmarks, which fetch it before their timed loops.
// Its files differ between machines, so results compare only on the same one.
const Bytes& corpus()
{
    static const Bytes bytes = [] {
        Bytes b;
        appendFiles(b, "/usr/include", true, kTextBytes);
        appendFiles(b, "/usr/bin", false, kBinaryBytes);
        b.resize(b.size() + kZeroBytes, 0);
        // The fixed seed gives the same random tail in each run.
        std::mt19937 engine(1);
        for (std::size_t i = 0; i < kRandomBytes; ++i)
            b.push_back(static_cast<std::uint8_t>(engine()));
        return b;
    }();
    return bytes;
}

// Speed counts input bytes, not output. `compressed` is the size from the last pass: 10 MB out of
// 50 gives a ratio of 0.2, so smaller is better.
void report(benchmark::State& state, std::size_t compressed)
{
    const Bytes& input = corpus();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(input.size()));
    state.counters["bytes_out"] = static_cast<double>(compressed);
    state.counters["ratio"] = static_cast<double>(compressed) / static_cast<double>(input.size());
}

// Times deflateToBytes, not the deflateRaw of Zlib.h; the result vector is made and freed inside
// the loop.
void BM_Deflate(benchmark::State& state)
{
    const Bytes& input = corpus();
    const int level = static_cast<int>(state.range(0));
    std::size_t compressed = 0;
    for (auto _ : state) {
        const Bytes out = pelorin::deflateToBytes(input, level, pelorin::DeflateFormat::raw);
        compressed = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    report(state, compressed);
}

// The output buffer is made once before the loop, while the zlib state is set up and torn down in
// each pass and so counts towards the time.
void BM_ZlibDeflate(benchmark::State& state)
{
    const Bytes& input = corpus();
    const int level = static_cast<int>(state.range(0));
    // Leaves room for a single Z_FINISH call to write the whole stream.
    Bytes out(compressBound(static_cast<uLong>(input.size())) + 1024);
    std::size_t compressed = 0;
    for (auto _ : state) {
        z_stream stream{};
        // Negative window bits ask zlib for raw deflate without header or trailer, matching
        // DeflateFormat::raw.
        deflateInit2(&stream, level, Z_DEFLATED, -kZlibWindowBits, kZlibMemLevel, Z_DEFAULT_STRATEGY);
        stream.next_in = const_cast<Bytef*>(input.data());
        stream.avail_in = static_cast<uInt>(input.size());
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        deflate(&stream, Z_FINISH);
        compressed = stream.total_out;
        deflateEnd(&stream);
        benchmark::DoNotOptimize(out.data());
    }
    report(state, compressed);
}

// The corpus as zlib's level 6 writes it, raw: the stream both inflaters read.
const Bytes& zlibCompressedCorpus()
{
    static const Bytes bytes = [] {
        const Bytes& input = corpus();
        Bytes out(compressBound(static_cast<uLong>(input.size())) + 1024);
        z_stream stream{};
        deflateInit2(&stream, 6, Z_DEFLATED, -kZlibWindowBits, kZlibMemLevel, Z_DEFAULT_STRATEGY);
        stream.next_in = const_cast<Bytef*>(input.data());
        stream.avail_in = static_cast<uInt>(input.size());
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        deflate(&stream, Z_FINISH);
        // Cuts off the unused room so that the inflaters get the stream and nothing after it.
        out.resize(stream.total_out);
        deflateEnd(&stream);
        return out;
    }();
    return bytes;
}

void BM_InflateRaw(benchmark::State& state)
{
    const Bytes& compressed = zlibCompressedCorpus();
    const std::size_t size = corpus().size();
    for (auto _ : state) {
        // The known size serves both as the expected size, for the reservation, and as the limit,
        // so a longer output fails. The size check that follows catches a shorter one.
        const auto out = pelorin::inflateRaw(compressed, size, size);
        if (!out || out->size() != size)
            state.SkipWithError("inflateRaw failed");
        benchmark::DoNotOptimize(out->data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
}

// Fetching both inputs before the loop keeps building and compressing the corpus out of the time.
// The zero fill of the output vector is inside it.
void BM_ZlibInflate(benchmark::State& state)
{
    const Bytes& compressed = zlibCompressedCorpus();
    const std::size_t size = corpus().size();
    for (auto _ : state) {
        // Sized like ours: the whole output in one buffer.
        Bytes out(size);
        z_stream stream{};
        inflateInit2(&stream, -kZlibWindowBits);
        stream.next_in = const_cast<Bytef*>(compressed.data());
        stream.avail_in = static_cast<uInt>(compressed.size());
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        // Z_STREAM_END means the final block ended within `size` bytes of output; another result
        // marks the run as failed.
        if (inflate(&stream, Z_FINISH) != Z_STREAM_END)
            state.SkipWithError("inflate failed");
        inflateEnd(&stream);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
}

// This is the running value without the final inversion, so it is the complement of what zlibCrc32
// returns; only the times are compared.
std::uint32_t ourCrc32(const Bytes& b) { return pelorin::crc32Update(0xFFFFFFFFu, b.data(), b.size()); }
// Outside namespace pelorin, the plain crc32 and adler32 are zlib's.
std::uint32_t zlibCrc32(const Bytes& b) { return static_cast<std::uint32_t>(crc32(0, b.data(), static_cast<uInt>(b.size()))); }
std::uint32_t ourAdler32(const Bytes& b) { return pelorin::adler32Update(1, b.data(), b.size()); }
std::uint32_t zlibAdler32(const Bytes& b) { return static_cast<std::uint32_t>(adler32(1, b.data(), static_cast<uInt>(b.size()))); }

// One body for the four checksums: BENCHMARK_CAPTURE passes in the function, and DoNotOptimize
// keeps its unused result from being dropped.
void BM_Checksum(benchmark::State& state, std::uint32_t (*checksum)(const Bytes&))
{
    const Bytes& input = corpus();
    for (auto _ : state)
        benchmark::DoNotOptimize(checksum(input));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(input.size()));
}

} // namespace

// Both sides run the same levels, zlib's fastest, default and best, so the rows can be read in
// pairs.
BENCHMARK(BM_Deflate)->Arg(1)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibDeflate)->Arg(1)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateRaw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Checksum, Crc32, &ourCrc32)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Checksum, ZlibCrc32, &zlibCrc32)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Checksum, Adler32, &ourAdler32)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Checksum, ZlibAdler32, &zlibAdler32)->Unit(benchmark::kMillisecond);
