// Decoding AAC in M4A through the container reader against libavformat and libavcodec decoding the same
// file on their own, and random seeks. The files are made by ffmpeg once: one minute for decoding, ten
// minutes for seeking.

#include "pelorin/core/FileInputStream.h"
#include "pelorin/formats/ffmpeg/MediaFoundationReader.h"

#include "testsupport/Process.h"

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <filesystem>
#include <random>

using namespace pelorin;

namespace {

std::string makeFile(const std::string& name, int seconds)
{
    // The name alone decides whether a file is reused: once it exists in this folder it is never
    // made again, so a change to the tones, the length or the bit rate needs a new name or an
    // emptied folder.
    const auto dir = std::filesystem::temp_directory_path() / "lirvo-container-bench";
    std::filesystem::create_directories(dir);
    const std::string out = (dir / name).string();
    // Tones with noise on top: nearer to real sound than tones alone.
    const std::string source = "aevalsrc=exprs=0.3*sin(2*PI*440*t)+0.1*random(0)|0.3*sin(2*PI*660*t)+0.1*random(1)"
                               ":d=" + std::to_string(seconds) + ":s=44100";
    if (!std::filesystem::exists(out))
        lirvo::testing::runProcess(
            {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", source, "-c:a", "aac", "-b:a", "160k", out});
    return out;
}

const std::string& minuteFile()
{
    // The static runs makeFile on the first call only; later iterations get the stored path back
    // without touching the file system.
    static const std::string path = makeFile("minute.m4a", 60);
    return path;
}

const std::string& longFile()
{
    static const std::string path = makeFile("ten-minutes.m4a", 600);
    return path;
}

std::unique_ptr<MediaFoundationReader> openReader(const std::string& path)
{
    // A failed open becomes null, so each benchmark checks for it and skips with an error.
    auto result = MediaFoundationReader::open(std::make_unique<FileInputStream>(path));
    return result.ok() ? result.take() : nullptr;
}

// Each iteration opens its own reader, so the cost of opening is part of the time. The reads
// follow on from one another, which keeps seeks out of the measurement.
void BM_DecodeMinute(benchmark::State& state)
{
    std::int64_t frames = 0;
    std::vector<float> left(4096), right(4096);
    float* channels[2] = {left.data(), right.data()};
    for (auto _ : state) {
        auto reader = openReader(minuteFile());
        if (!reader) {
            state.SkipWithError("cannot open");
            return;
        }
        frames = reader->lengthInFrames;
        // The last read may reach past the end: 2,646,000 frames take 646 reads, and the last asks
        // for 4,096 where 4,080 are left. The buffers hold a full block either way.
        for (std::int64_t at = 0; at < frames; at += 4096)
            benchmark::DoNotOptimize(reader->readFloat(channels, at, 4096));
    }
    // Items are frames of one pass times the passes, so the reported rate is audio frames per
    // second in both decoding benchmarks.
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(BM_DecodeMinute)->Unit(benchmark::kMillisecond);

// The reference: the file opened by path, every packet of the audio stream decoded, nothing copied.
void BM_DecodeMinuteLibav(benchmark::State& state)
{
    std::int64_t frames = 0;
    for (auto _ : state) {
        AVFormatContext* format = nullptr;
        if (avformat_open_input(&format, minuteFile().c_str(), nullptr, nullptr) < 0) {
            state.SkipWithError("cannot open");
            return;
        }
        const AVCodec* codec = nullptr;
        const int stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        AVCodecContext* context = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(context, format->streams[stream]->codecpar);
        // Must be set before avcodec_open2, which starts any worker threads; with one, the
        // decoding stays on the calling thread.
        context->thread_count = 1;
        avcodec_open2(context, codec, nullptr);
        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        frames = 0;
        // One packet may give no frame, one or several, so frames are taken until the decoder has
        // none ready.
        const auto drain = [&] {
            while (avcodec_receive_frame(context, frame) == 0) {
                frames += frame->nb_samples;
                benchmark::DoNotOptimize(frame->extended_data[0][0]);
                av_frame_unref(frame);
            }
        };
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == stream && avcodec_send_packet(context, packet) == 0)
                drain();
            av_packet_unref(packet);
        }
        // A null packet tells the decoder that the input has ended; the drain after it collects
        // frames it was still holding back.
        avcodec_send_packet(context, nullptr);
        drain();
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&context);
        avformat_close_input(&format);
    }
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(BM_DecodeMinuteLibav)->Unit(benchmark::kMillisecond);

// The reader is opened once, outside the timed loop, so an iteration costs one seek with its
// pre-roll and 1,024 frames. The fixed seed repeats the same positions from run to run.
void BM_RandomSeek(benchmark::State& state)
{
    auto reader = openReader(longFile());
    if (!reader) {
        state.SkipWithError("cannot open");
        return;
    }
    std::vector<float> left(1024), right(1024);
    float* channels[2] = {left.data(), right.data()};
    std::mt19937_64 random(3);
    // Both bounds are included, so the highest start still leaves a whole block before the end.
    std::uniform_int_distribution<std::int64_t> position(0, reader->lengthInFrames - 1024);
    for (auto _ : state)
        benchmark::DoNotOptimize(reader->readFloat(channels, position(random), 1024));
}
BENCHMARK(BM_RandomSeek)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
