// Opening, decoding and seeking MP3 against libmpg123 reading the same file on its own. The files are
// 10 seconds of lame output repeated: 60 minutes at 320 kbit/s for opening and seeking, one minute for
// decoding.

#include "pelorin/core/FileInputStream.h"
#include "pelorin/formats/mp3/Mp3Reader.h"

#include "testsupport/Process.h"

#include <benchmark/benchmark.h>
#include <mpg123.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

using namespace pelorin;

namespace {

// Builds the file once and returns its path. A file that already exists is reused whatever it
// holds, so a change to the tone, the encoder options or `repeats` shows only after the old files
// are deleted.
std::string makeFile(const std::string& name, int repeats)
{
    const auto dir = std::filesystem::temp_directory_path() / "lirvo-mp3-bench";
    std::filesystem::create_directories(dir);
    const std::string wav = (dir / "ten.wav").string();
    const std::string ten = (dir / "ten.mp3").string();
    if (!std::filesystem::exists(ten)) {
        lirvo::testing::runProcess({"sox", "-D", "-n", "-r", "44100", "-b", "16", "-c", "2", wav, "synth", "10", "sine",
                                    "440", "whitenoise", "vol", "0.4"});
        // With -t lame writes no Info frame. The copies joined below are then plain audio frames,
        // with no tag that counts only the first ten seconds.
        lirvo::testing::runProcess({"lame", "--quiet", "-t", "-b", "320", wav, ten});
    }
    const std::string out = (dir / name).string();
    if (!std::filesystem::exists(out)) {
        std::ifstream in(ten, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        std::ofstream file(out, std::ios::binary);
        for (int i = 0; i < repeats; ++i)
            file << bytes;
    }
    return out;
}

// The static local makes the file on the first call, and later calls return the same path.
const std::string& hourFile()
{
    static const std::string path = makeFile("hour.mp3", 360);
    return path;
}

const std::string& minuteFile()
{
    static const std::string path = makeFile("minute.mp3", 6);
    return path;
}

// Null when the reader cannot open the file.
std::unique_ptr<Mp3Reader> openReader(const std::string& path)
{
    auto result = Mp3Reader::open(std::make_unique<FileInputStream>(path));
    return result.ok() ? result.take() : nullptr;
}

// Each iteration times the file stream, the open with its frame index, and the destruction of the
// reader.
void BM_OpenHour(benchmark::State& state)
{
    for (auto _ : state) {
        auto reader = openReader(hourFile());
        if (!reader) {
            state.SkipWithError("cannot open");
            return;
        }
        benchmark::DoNotOptimize(reader->lengthInFrames);
    }
}
BENCHMARK(BM_OpenHour)->Unit(benchmark::kMillisecond);

// The reader is opened outside the timed loop, so this measures decoding plus the jump back to the
// start that begins each further pass. The last block may ask for more than is left.
void BM_DecodeMinute(benchmark::State& state)
{
    auto reader = openReader(minuteFile());
    std::vector<float> left(4096), right(4096);
    float* channels[2] = {left.data(), right.data()};
    for (auto _ : state) {
        for (std::int64_t at = 0; at < reader->lengthInFrames; at += 4096)
            benchmark::DoNotOptimize(reader->readFloat(channels, at, 4096));
    }
    // One item is one sample per channel, as in the libmpg123 benchmark, so the two rates compare
    // directly.
    state.SetItemsProcessed(state.iterations() * reader->lengthInFrames);
}
BENCHMARK(BM_DecodeMinute)->Unit(benchmark::kMillisecond);

void BM_DecodeMinuteMpg123(benchmark::State& state)
{
    mpg123_init();
    // 8192 floats are 4096 stereo samples, the same block size as in the benchmark above.
    std::vector<float> buffer(8192);
    std::int64_t frames = 0;
    for (auto _ : state) {
        int error = 0;
        mpg123_handle* handle = mpg123_new(nullptr, &error);
        mpg123_param(handle, MPG123_FLAGS, MPG123_QUIET | MPG123_FORCE_FLOAT, 0);
        // Clearing the accepted formats first leaves the one set next as the only possible output.
        mpg123_format_none(handle);
        mpg123_format(handle, 44100, MPG123_STEREO, MPG123_ENC_FLOAT_32);
        mpg123_open(handle, minuteFile().c_str());
        std::size_t done = 0;
        frames = 0;
        for (;;) {
            const int result = mpg123_read(handle, buffer.data(), buffer.size() * sizeof(float), &done);
            // Eight bytes are one stereo pair of floats. The count comes before the result check
            // because the final read can deliver samples too.
            frames += std::int64_t(done / 8);
            // A new-format result only announces the output format, so reading goes on; the end of
            // the file or an error leaves the loop.
            if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
                break;
        }
        mpg123_close(handle);
        mpg123_delete(handle);
    }
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(BM_DecodeMinuteMpg123)->Unit(benchmark::kMillisecond);

// The fixed seed repeats the same positions in every run, so results stay comparable. The range
// stops 1024 samples before the end, so a full block remains at each position.
void BM_RandomSeek(benchmark::State& state)
{
    auto reader = openReader(hourFile());
    std::vector<float> left(1024), right(1024);
    float* channels[2] = {left.data(), right.data()};
    std::mt19937_64 random(3);
    std::uniform_int_distribution<std::int64_t> position(0, reader->lengthInFrames - 1024);
    for (auto _ : state)
        benchmark::DoNotOptimize(reader->readFloat(channels, position(random), 1024));
}
BENCHMARK(BM_RandomSeek)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
