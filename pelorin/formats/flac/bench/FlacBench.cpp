// Our FLAC decoding and encoding against libFLAC on the same files and samples, MD5 throughput, and random
// seeks in an hour-long file.

#include "pelorin/core/FileInputStream.h"
#include "pelorin/core/FileOutputStream.h"
#include "pelorin/formats/flac/FlacReader.h"
#include "pelorin/formats/flac/FlacWriter.h"
#include "pelorin/formats/flac/Md5.h"

#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

using namespace pelorin;

namespace {

// The lambda runs on the first call only. Nothing here deletes the folder, so later runs find the
// generated files and skip making them.
const std::filesystem::path& folder()
{
    static const std::filesystem::path path = [] {
        auto p = std::filesystem::temp_directory_path() / "lirvo-flac-bench";
        std::filesystem::create_directories(p);
        return p;
    }();
    return path;
}

// Thirty seconds of sox's pink noise (a spectrum like music's), encoded by flac at a level.
std::string corpusFile(int rate, int bits, int level)
{
    // The WAV's name leaves the level out, so levels 5 and 8 at 44100 Hz and 16 bits are encoded
    // from one corpus-44100-16.wav.
    const std::string base = (folder() / ("corpus-" + std::to_string(rate) + "-" + std::to_string(bits))).string();
    const std::string flac = base + "-" + std::to_string(level) + ".flac";
    if (!std::filesystem::exists(base + ".wav")) {
        const std::string make = "sox -D -n -r " + std::to_string(rate) + " -b " + std::to_string(bits) + " -c 2 " + base
                               + ".wav synth 30 pinknoise vol 0.5";
        // An empty path reports that the tool could not be run or failed.
        if (std::system(make.c_str()) != 0)
            return {};
    }
    if (!std::filesystem::exists(flac)) {
        const std::string encode = "flac -s -f -" + std::to_string(level) + " -o " + flac + " " + base + ".wav";
        if (std::system(encode.c_str()) != 0)
            return {};
    }
    return flac;
}

void ourDecode(benchmark::State& state, int rate, int bits, int level)
{
    const std::string path = corpusFile(rate, bits, level);
    // This reader only supplies the length, so that the buffers are allocated before the timed
    // loop.
    auto reader = openFlacReader(std::make_unique<FileInputStream>(path)).take();
    const std::int64_t length = reader->lengthInFrames;
    std::vector<std::int32_t> left(static_cast<std::size_t>(length)), right(static_cast<std::size_t>(length));
    std::int32_t* channels[] = {left.data(), right.data()};
    for (auto _ : state) {
        // A fresh reader each time, as a sound opened for playback would be.
        auto fresh = openFlacReader(std::make_unique<FileInputStream>(path)).take();
        // Opening and the whole decode are both timed, as libflacDecode() also sets its decoder up
        // inside the loop. DoNotOptimize keeps the compiler from treating the result as unused.
        benchmark::DoNotOptimize(fresh->readInt(channels, 0, length));
    }
    // An item is one frame, left and right together: thirty seconds at 44100 Hz are 1,323,000
    // items an iteration.
    state.SetItemsProcessed(state.iterations() * length);
}

// Collects what libFLAC hands to referenceWrite(). at is the next write position and, after a full
// decode, the number of frames.
struct ReferenceSink {
    std::vector<std::int32_t> left, right;
    std::size_t at = 0;
};

// libFLAC calls this for each decoded block, with data being the sink given at init. Two channels
// are taken for granted, which the corpus made with "-c 2" provides.
FLAC__StreamDecoderWriteStatus referenceWrite(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                              const FLAC__int32* const buffer[], void* data)
{
    auto* sink = static_cast<ReferenceSink*>(data);
    const unsigned n = frame->header.blocksize;
    // Storage grows during the first iteration only; later ones start at 0 again and find the
    // vectors long enough.
    if (sink->at + n > sink->left.size()) {
        sink->left.resize(sink->at + n);
        sink->right.resize(sink->at + n);
    }
    // The buffers belong to the decoder and hold this block only for the length of the call, hence
    // the copy.
    std::copy(buffer[0], buffer[0] + n, sink->left.data() + sink->at);
    std::copy(buffer[1], buffer[1] + n, sink->right.data() + sink->at);
    sink->at += n;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// libFLAC refuses to initialise a decoder without an error callback, so an empty one is given.
void referenceError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

void libflacDecode(benchmark::State& state, int rate, int bits, int level)
{
    const std::string path = corpusFile(rate, bits, level);
    ReferenceSink sink;
    std::size_t frames = 0;
    for (auto _ : state) {
        // Rewinding the position instead of clearing the vectors keeps their memory, so
        // reallocation stays out of later iterations.
        sink.at = 0;
        FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
        // With checking off, no digest of the samples is computed during the timing.
        FLAC__stream_decoder_set_md5_checking(decoder, false);
        FLAC__stream_decoder_init_file(decoder, path.c_str(), referenceWrite, nullptr, referenceError, &sink);
        FLAC__stream_decoder_process_until_end_of_stream(decoder);
        // Deleting also finishes the decoder and closes its file.
        FLAC__stream_decoder_delete(decoder);
        frames = sink.at;
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(frames));
}

// Each pair runs both decoders on the same file, so neighbouring lines of the results can be
// compared directly.
BENCHMARK_CAPTURE(ourDecode, cd16_level5, 44100, 16, 5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(libflacDecode, cd16_level5, 44100, 16, 5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ourDecode, cd16_level8, 44100, 16, 8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(libflacDecode, cd16_level8, 44100, 16, 8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ourDecode, hires24_level5, 96000, 24, 5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(libflacDecode, hires24_level5, 96000, 24, 5)->Unit(benchmark::kMillisecond);

// The corpus's samples, decoded once, for both encoders.
const std::vector<std::vector<std::int32_t>>& encoderInput()
{
    // Decoded by whichever encoder benchmark asks first, ahead of its timed loop. The static lives
    // until the program ends, so the returned reference stays valid.
    static const auto samples = [] {
        auto reader = openFlacReader(std::make_unique<FileInputStream>(corpusFile(44100, 16, 5))).take();
        std::vector<std::vector<std::int32_t>> channels(2, std::vector<std::int32_t>(std::size_t(reader->lengthInFrames)));
        std::int32_t* pointers[] = {channels[0].data(), channels[1].data()};
        reader->readInt(pointers, 0, reader->lengthInFrames);
        return channels;
    }();
    return samples;
}

void ourEncode(benchmark::State& state)
{
    const auto& input = encoderInput();
    const std::string path = (folder() / "ours.flac").string();
    const std::int32_t* channels[] = {input[0].data(), input[1].data()};
    for (auto _ : state) {
        AudioWriterOptions options;
        options.sampleRate = 44100;
        options.numChannels = 2;
        options.bitsPerSample = 16;
        options.qualityIndex = 5;
        // A new writer and stream for each pass, so setup, encoding and finish() are all part of
        // the time.
        FlacWriter writer(std::make_unique<FileOutputStream>(path), options);
        writer.writeInt(channels, std::int64_t(input[0].size()));
        writer.finish();
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(input[0].size()));
}

// Accepts the encoded bytes and drops them, so libflacEncode() stores no output.
FLAC__StreamEncoderWriteStatus discard(const FLAC__StreamEncoder*, const FLAC__byte[], size_t, uint32_t, uint32_t, void*)
{
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

void libflacEncode(benchmark::State& state)
{
    const auto& input = encoderInput();
    std::vector<std::int32_t> right0(input[0].size()), right1(input[1].size());
    for (std::size_t i = 0; i < right0.size(); ++i) {
        // The input holds its 16-bit samples in the upper half of 32 bits, while libFLAC wants
        // them right-justified: 0x12340000 becomes 0x1234, and the signed shift keeps negative
        // values negative. Done before the loop, it costs no measured time.
        right0[i] = input[0][i] >> 16;
        right1[i] = input[1][i] >> 16;
    }
    const FLAC__int32* channels[] = {right0.data(), right1.data()};
    for (auto _ : state) {
        FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
        FLAC__stream_encoder_set_channels(encoder, 2);
        FLAC__stream_encoder_set_bits_per_sample(encoder, 16);
        FLAC__stream_encoder_set_sample_rate(encoder, 44100);
        FLAC__stream_encoder_set_compression_level(encoder, 5);
        // The nulls stand for the optional seek, tell and metadata callbacks and the unused client
        // data.
        FLAC__stream_encoder_init_stream(encoder, discard, nullptr, nullptr, nullptr, nullptr);
        FLAC__stream_encoder_process(encoder, channels, unsigned(right0.size()));
        // Samples short of a full block are encoded only here, so this call belongs to the
        // measured work.
        FLAC__stream_encoder_finish(encoder);
        FLAC__stream_encoder_delete(encoder);
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(right0.size()));
}

BENCHMARK(ourEncode)->Unit(benchmark::kMillisecond);
BENCHMARK(libflacEncode)->Unit(benchmark::kMillisecond);

void md5Throughput(benchmark::State& state)
{
    // 16 MiB is a multiple of 64 and finish() leaves the buffer empty, so each pass compresses
    // directly from this vector and only the padding is buffered.
    std::vector<std::uint8_t> bytes(1 << 24);
    std::mt19937 random(1);
    for (auto& b : bytes)
        b = std::uint8_t(random());
    Md5 md5;
    for (auto _ : state) {
        md5.update(bytes.data(), bytes.size());
        benchmark::DoNotOptimize(md5.finish());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(bytes.size()));
}
BENCHMARK(md5Throughput)->Unit(benchmark::kMillisecond);

// An hour of 16-bit stereo written by us at level 5 (made once), read at random points.
void randomSeekInAnHour(benchmark::State& state)
{
    const std::string path = (folder() / "hour.flac").string();
    // 158,760,000 frames.
    constexpr std::int64_t frames = 3600LL * 44100;
    if (!std::filesystem::exists(path)) {
        AudioWriterOptions options;
        options.sampleRate = 44100;
        options.numChannels = 2;
        options.bitsPerSample = 16;
        FlacWriter writer(std::make_unique<FileOutputStream>(path), options);
        std::vector<std::int32_t> left(44100), right(44100);
        std::mt19937 random(4);
        for (std::int64_t second = 0; second < 3600; ++second) {
            for (std::size_t i = 0; i < left.size(); ++i) {
                // Counted from the start of the hour, so the sines run on without a jump from one
                // second to the next.
                const double t = double(second * 44100 + std::int64_t(i));
                // The sum stays between -8000 and 8299 and so fits 16 bits. The shift moves it to
                // the top of the word, the layout that encoderInput() undoes for libFLAC.
                left[i] = std::int32_t(std::sin(t * 0.013) * 8000 + double(random() % 300)) << 16;
                right[i] = std::int32_t(std::sin(t * 0.017) * 8000 + double(random() % 300)) << 16;
            }
            const std::int32_t* channels[] = {left.data(), right.data()};
            // Writing a second at a time keeps the buffers at 44100 frames instead of the whole
            // hour.
            writer.writeInt(channels, 44100);
        }
        writer.finish();
    }
    // One reader serves all iterations, so a pass times the seek and the decoding but not the
    // opening.
    auto reader = openFlacReader(std::make_unique<FileInputStream>(path)).take();
    std::mt19937_64 random(9);
    std::vector<std::int32_t> left(1024), right(1024);
    std::int32_t* channels[] = {left.data(), right.data()};
    // The start is at most frames - 1025, so the 1024 frames read from there stay within the
    // stream. The fixed seed gives the same positions in each run.
    for (auto _ : state)
        benchmark::DoNotOptimize(reader->readInt(channels, std::int64_t(random() % std::uint64_t(frames - 1024)), 1024));
}
BENCHMARK(randomSeekInAnHour)->Unit(benchmark::kMicrosecond);

} // namespace
