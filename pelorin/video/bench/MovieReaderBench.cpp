// The movie reader against a bare libav loop in the same binary, with the same decoder threads, on H.264
// movies that ffmpeg makes when the benchmark starts (1080p for playback and random access, 720p for
// backward steps; nothing committed). Each benchmark runs ours and the loop side by side on the same
// frames, so that the ratio compares runs made under the same load.
//   playback: ours = frameAt at (n + 0.5) / fps for every frame; loop = decode + sws_scale to BGRA
//             (point filter at full size, bilinear at 960 x 540). Goals: speed ≥ 0.8x at full size, ≥ 1x at
//             960 x 540 (speed = loop time / our time).
//   random access: 40 far jumps over 60 s with a GOP of 60; loop = backward seek, flush, decode up to the
//             frame shown, BGRA. Goal: our median ≤ 1.2x the loop's.
//   backward steps at 720p: one frame back at a time; goal: every step after the first ≤ 2 ms.

#include "pelorin/platform/core/SystemQueries.h"
#include "pelorin/video/MovieReader.h"

#include "testsupport/Process.h"
#include "testsupport/ScratchFolder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// The reader's own choice of decoder threads, so that both sides decode alike.
int decoderThreads() { return std::clamp(pelorin::platform::usableCoreCount(), 1, 4); }

struct Movies {
    lirvo::testing::ScratchFolder folder;
    std::string playback, randomAccess, steps;
    bool ok = true;

    Movies()
    {
        playback = make("play1080.mp4", "1920x1080", 10);
        randomAccess = make("random1080.mp4", "1920x1080", 60);
        steps = make("steps720.mp4", "1280x720", 10);
    }
    std::string make(const std::string& name, const std::string& size, int seconds)
    {
        const std::string path = (folder.path() / name).string();
        // A fixed moving pattern, a key frame every 60 frames and B-frames, as cameras and exports give.
        const auto result = lirvo::testing::runProcess(
            {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
             "testsrc2=s=" + size + ":r=30:d=" + std::to_string(seconds), "-c:v", "libx264", "-preset", "veryfast",
             "-pix_fmt", "yuv420p", "-g", "60", "-keyint_min", "60", "-sc_threshold", "0", "-bf", "2", path});
        ok = ok && result.exitCode == 0;
        return path;
    }
};

const Movies& movies()
{
    static const Movies made;
    return made;
}

// The plain loop: read, send, receive, and convert what is shown to BGRA.
class LibavLoop {
public:
    LibavLoop(const std::string& path, int threads)
    {
        if (avformat_open_input(&format_, path.c_str(), nullptr, nullptr) < 0 ||
            avformat_find_stream_info(format_, nullptr) < 0)
            return;
        const AVCodec* codec = nullptr;
        stream_ = av_find_best_stream(format_, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
        if (stream_ < 0)
            return;
        codec_ = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(codec_, format_->streams[stream_]->codecpar);
        codec_->thread_count = threads;
        codec_->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        if (avcodec_open2(codec_, codec, nullptr) < 0)
            return;
        timeBase_ = av_q2d(format_->streams[stream_]->time_base);
        start_ = format_->start_time != AV_NOPTS_VALUE ? double(format_->start_time) / AV_TIME_BASE : 0.0;
        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
    }
    ~LibavLoop()
    {
        sws_freeContext(scaler_);
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        avcodec_free_context(&codec_);
        avformat_close_input(&format_);
    }
    bool ready() const { return frame_ != nullptr; }

    // The next frame in presentation order; false at the end.
    bool next(double& time)
    {
        for (;;) {
            if (avcodec_receive_frame(codec_, frame_) == 0) {
                time = double(frame_->best_effort_timestamp) * timeBase_ - start_;
                return true;
            }
            if (draining_)
                return false;
            int read = 0;
            while ((read = av_read_frame(format_, packet_)) >= 0 && packet_->stream_index != stream_)
                av_packet_unref(packet_);
            if (read < 0) {
                draining_ = true;
                avcodec_send_packet(codec_, nullptr);
                continue;
            }
            avcodec_send_packet(codec_, packet_);
            av_packet_unref(packet_);
        }
    }
    void toBgra(int width, int height)
    {
        const int flags = width == frame_->width && height == frame_->height ? SWS_POINT : SWS_BILINEAR;
        scaler_ = sws_getCachedContext(scaler_, frame_->width, frame_->height, AVPixelFormat(frame_->format), width,
                                       height, AV_PIX_FMT_BGRA, flags, nullptr, nullptr, nullptr);
        bgra_.resize(std::size_t(width) * std::size_t(height) * 4);
        std::uint8_t* planes[4] = {bgra_.data(), nullptr, nullptr, nullptr};
        const int strides[4] = {width * 4, 0, 0, 0};
        sws_scale(scaler_, frame_->data, frame_->linesize, 0, frame_->height, planes, strides);
        benchmark::DoNotOptimize(bgra_.data());
    }
    // To the key frame at or before t, then decoding up to the frame shown at t.
    bool seekAndDecode(double t, double frameDuration, int width, int height)
    {
        const auto ticks = std::int64_t((t + start_) / timeBase_);
        if (av_seek_frame(format_, stream_, ticks, AVSEEK_FLAG_BACKWARD) < 0)
            return false;
        avcodec_flush_buffers(codec_);
        draining_ = false;
        double time = 0;
        while (next(time))
            if (time + frameDuration > t + 1e-4) {
                toBgra(width, height);
                return true;
            }
        return false;
    }

private:
    AVFormatContext* format_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    SwsContext* scaler_ = nullptr;
    std::vector<std::uint8_t> bgra_;
    int stream_ = -1;
    double timeBase_ = 0, start_ = 0;
    bool draining_ = false;
};

// None, with the benchmark skipped and why, when the movies or the reader are missing.
std::unique_ptr<pelorin::MovieReader> openReader(benchmark::State& state, const Movies& m, const std::string& path)
{
    if (!m.ok) {
        state.SkipWithError("ffmpeg could not make the movies");
        return nullptr;
    }
    std::string error;
    auto reader = pelorin::MovieReader::open(path, error);
    if (!reader)
        state.SkipWithError(("the reader did not open: " + error).c_str());
    return reader;
}

void Playback1080(benchmark::State& state)
{
    const auto& m = movies();
    const int width = int(state.range(0)), height = int(state.range(1));
    double ours = 0, loop = 0;
    int frames = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        auto reader = openReader(state, m, m.playback);
        if (!reader)
            return;
        const int count = int(std::lround(reader->duration * reader->frameRate));
        reader->statsText();
        for (int n = 0; n < count; ++n)
            benchmark::DoNotOptimize(reader->frameAt((n + 0.5) / reader->frameRate, width, height));
        // Where our time went: decoder against conversion.
        state.SetLabel(reader->statsText());
        reader.reset();
        ours += msSince(start);

        start = Clock::now();
        LibavLoop plain(m.playback, decoderThreads());
        double time = 0;
        while (plain.ready() && plain.next(time))
            plain.toBgra(width, height);
        loop += msSince(start);
        frames += count;
    }
    state.counters["ours_ms_per_frame"] = ours / std::max(frames, 1);
    state.counters["loop_ms_per_frame"] = loop / std::max(frames, 1);
    state.counters["speed_vs_loop"] = ours > 0 ? loop / ours : 0;
}
BENCHMARK(Playback1080)->Args({1920, 1080})->Args({960, 540})->Iterations(2)->Unit(benchmark::kMillisecond);

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

void RandomAccess1080(benchmark::State& state)
{
    const auto& m = movies();
    // Far jumps only (more than 2 s from the last), so that every one of ours seeks as the loop does.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> anywhere(0.0, 59.5);
    std::vector<double> targets;
    for (double last = -10; targets.size() < 40;)
        if (const double t = anywhere(random); std::abs(t - last) > 2.5)
            targets.push_back(last = t);
    std::vector<double> ours, loop;
    for (auto _ : state) {
        auto reader = openReader(state, m, m.randomAccess);
        LibavLoop plain(m.randomAccess, decoderThreads());
        if (!reader)
            return;
        if (!plain.ready()) {
            state.SkipWithError("the loop could not open the movie");
            return;
        }
        const double frameDuration = 1.0 / reader->frameRate;
        reader->frameAt(0.0, 1920, 1080); // both past their first frame
        plain.seekAndDecode(0.0, frameDuration, 1920, 1080);
        for (const double t : targets) {
            auto start = Clock::now();
            benchmark::DoNotOptimize(reader->frameAt(t, 1920, 1080));
            ours.push_back(msSince(start));
            start = Clock::now();
            plain.seekAndDecode(t, frameDuration, 1920, 1080);
            loop.push_back(msSince(start));
        }
    }
    const double o = median(ours), l = median(loop);
    state.counters["ours_median_ms"] = o;
    state.counters["loop_median_ms"] = l;
    state.counters["ratio_to_loop"] = l > 0 ? o / l : 0;
}
BENCHMARK(RandomAccess1080)->Iterations(1)->Unit(benchmark::kMillisecond);

void BackwardSteps720(benchmark::State& state)
{
    const auto& m = movies();
    std::vector<double> first, later;
    for (auto _ : state) {
        auto reader = openReader(state, m, m.steps);
        if (!reader)
            return;
        const double step = 1.0 / reader->frameRate;
        for (const double from : {2.0, 5.0, 8.0}) {
            reader->frameAt(from + step / 2, 1280, 720);
            for (int n = 1; n <= 20; ++n) {
                const auto start = Clock::now();
                benchmark::DoNotOptimize(reader->frameAt(from + step / 2 - n * step, 1280, 720));
                (n == 1 ? first : later).push_back(msSince(start));
            }
        }
    }
    state.counters["first_step_median_ms"] = median(first);
    state.counters["later_steps_median_ms"] = median(later);
    state.counters["later_steps_max_ms"] = later.empty() ? 0 : *std::max_element(later.begin(), later.end());
}
BENCHMARK(BackwardSteps720)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
