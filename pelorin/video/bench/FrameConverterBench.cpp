// The frame converters against libswscale doing the same work in the same binary.
//
// What is compared, on both sides alike:
// - the formats the movie reader hands out: NV12 and three-plane 4:2:0 (BT.709, limited range in), and
//   BGRA, each into a new BGRA picture of the output size (full range, opaque), made the same way;
// - the sizes the monitors and the compositor ask for: 1080p unchanged, 4K reduced to 1080p and 4K
//   reduced to 640 x 360;
// - the filter class: at one to one swscale's point filter (what the reader itself asks of swscale at
//   that size); for reductions its area filter, the class of our box average, which reads every sample
//   of a box of up to seven;
// - the threads: one on each side, and eight on each side (the bands the reader's conversions use;
//   swscale through its "threads" option and sws_scale_frame, which is where it slices).
// Paired_* run both by turns in every iteration, so that a loaded machine slows both alike, and report
// "speed_vs_swscale" = swscale's time over ours (goal: at least 1). Accuracy_FlatPatches_* report the
// largest error of each side on flat patches against the conversion in double precision.

#include "pelorin/video/FrameConverters.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

using pelorin::video_detail::YuvMatrix;

struct Frame {
    int width, height;
    std::vector<std::uint8_t> luma, chroma, u, v, bgra;
    Frame(int w, int h) : width(w), height(h)
    {
        std::mt19937 random(7);
        luma.resize(std::size_t(w) * std::size_t(h));
        chroma.resize(std::size_t(w) * std::size_t(h) / 2);
        bgra.resize(std::size_t(w) * std::size_t(h) * 4);
        // Smooth content with some noise, as decoded video is.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                luma[std::size_t(y) * std::size_t(w) + std::size_t(x)] = std::uint8_t(16 + (x + y) % 200 + random() % 8);
                std::uint8_t* p = &bgra[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4];
                p[0] = std::uint8_t(x), p[1] = std::uint8_t(y), p[2] = std::uint8_t(x + y), p[3] = 255;
            }
        for (auto& c : chroma)
            c = std::uint8_t(100 + random() % 56);
        // The same chroma as two planes, as decoders of 4:2:0 give it.
        u.resize(chroma.size() / 2);
        v.resize(chroma.size() / 2);
        for (std::size_t i = 0; i < u.size(); ++i)
            u[i] = chroma[2 * i], v[i] = chroma[2 * i + 1];
    }
};

const Frame& sourceFor(int sourceWidth)
{
    static const Frame uhd(3840, 2160), hd(1920, 1080);
    return sourceWidth == 3840 ? uhd : hd;
}

pelorin::Image ours(const Frame& f, AVPixelFormat from, int ow, int oh, int threads)
{
    using namespace pelorin::video_detail;
    switch (from) {
    case AV_PIX_FMT_NV12:
        return imageFromNV12(f.luma.data(), f.width, f.chroma.data(), f.width, f.width, f.height, ow, oh, 0,
                             YuvMatrix::bt709, false, threads);
    case AV_PIX_FMT_YUV420P:
        return imageFromYuv420(f.luma.data(), f.width, f.u.data(), f.width / 2, f.v.data(), f.width / 2, f.width,
                               f.height, ow, oh, 0, YuvMatrix::bt709, false, threads);
    default:
        return imageFromBGRA(f.bgra.data(), f.width, f.height, std::int64_t(f.width) * 4, ow, oh, 0, threads);
    }
}

void noRelease(void*, std::uint8_t*) {}

// swscale set up for the same conversion; each convert() makes a new picture as ours does.
class Reference {
public:
    Reference(const Frame& f, AVPixelFormat from, int ow, int oh, int threads, int flags = 0)
        : ow_(ow), oh_(oh), source_(av_frame_alloc()), target_(av_frame_alloc())
    {
        if (flags == 0)
            flags = ow == f.width ? SWS_POINT : SWS_AREA;
        context_ = sws_alloc_context();
        const struct {
            const char* name;
            std::int64_t value;
        } settings[] = {{"srcw", f.width}, {"srch", f.height}, {"src_format", from}, {"dstw", ow},
                        {"dsth", oh},      {"dst_format", AV_PIX_FMT_BGRA},       {"sws_flags", flags},
                        {"threads", threads}};
        for (const auto& setting : settings)
            av_opt_set_int(context_, setting.name, setting.value, 0);
        if (sws_init_context(context_, nullptr, nullptr) < 0) {
            sws_freeContext(context_);
            context_ = nullptr;
            return;
        }
        if (from != AV_PIX_FMT_BGRA) {
            const int* coefficients = sws_getCoefficients(SWS_CS_ITU709);
            sws_setColorspaceDetails(context_, coefficients, 0, coefficients, 1, 0, 1 << 16, 1 << 16);
        }
        // The source planes are lent, not copied: a frame without buffers would be copied whole.
        source_->format = from;
        source_->width = f.width;
        source_->height = f.height;
        const std::uint8_t* planes[3] = {f.bgra.data(), nullptr, nullptr};
        int strides[3] = {f.width * 4, 0, 0};
        if (from == AV_PIX_FMT_NV12) {
            planes[0] = f.luma.data(), planes[1] = f.chroma.data();
            strides[0] = strides[1] = f.width;
        } else if (from == AV_PIX_FMT_YUV420P) {
            planes[0] = f.luma.data(), planes[1] = f.u.data(), planes[2] = f.v.data();
            strides[0] = f.width, strides[1] = strides[2] = f.width / 2;
        }
        for (int i = 0; i < 3; ++i) {
            source_->data[i] = const_cast<std::uint8_t*>(planes[i]);
            source_->linesize[i] = strides[i];
        }
        source_->buf[0] = av_buffer_create(source_->data[0], 1, noRelease, nullptr, AV_BUFFER_FLAG_READONLY);
    }
    ~Reference()
    {
        sws_freeContext(context_);
        av_frame_free(&source_);
        av_frame_free(&target_);
    }
    Reference(const Reference&) = delete;
    Reference& operator=(const Reference&) = delete;

    bool valid() const { return context_ && source_ && target_ && source_->buf[0]; }

    pelorin::Image convert()
    {
        pelorin::Image picture = pelorin::Image::toOverwrite(pelorin::Image::ARGB, ow_, oh_);
        const auto bitmap = picture.getBitmapDataForWriting();
        target_->format = AV_PIX_FMT_BGRA;
        target_->width = ow_;
        target_->height = oh_;
        target_->data[0] = bitmap.data;
        target_->linesize[0] = bitmap.lineStride;
        target_->buf[0] = av_buffer_create(bitmap.data, std::size_t(bitmap.lineStride) * std::size_t(oh_), noRelease,
                                           nullptr, 0);
        sws_scale_frame(context_, target_, source_);
        av_frame_unref(target_);
        return picture;
    }

private:
    int ow_, oh_;
    SwsContext* context_ = nullptr;
    AVFrame* source_;
    AVFrame* target_;
};

struct Case {
    const Frame& frame;
    int ow, oh, threads;
    explicit Case(const benchmark::State& state)
        : frame(sourceFor(int(state.range(0)))), ow(int(state.range(1))), oh(int(state.range(2))),
          threads(int(state.range(3)))
    {
    }
};

void Ours(benchmark::State& state, AVPixelFormat from)
{
    const Case c(state);
    for (auto _ : state) {
        auto image = ours(c.frame, from, c.ow, c.oh, c.threads);
        benchmark::DoNotOptimize(image.getBitmapData().data);
    }
}

void Swscale(benchmark::State& state, AVPixelFormat from)
{
    const Case c(state);
    Reference reference(c.frame, from, c.ow, c.oh, c.threads);
    if (!reference.valid()) {
        state.SkipWithError("swscale refused the conversion");
        return;
    }
    for (auto _ : state) {
        auto image = reference.convert();
        benchmark::DoNotOptimize(image.getBitmapData().data);
    }
}

void Paired(benchmark::State& state, AVPixelFormat from)
{
    const Case c(state);
    Reference reference(c.frame, from, c.ow, c.oh, c.threads);
    if (!reference.valid()) {
        state.SkipWithError("swscale refused the conversion");
        return;
    }
    using Clock = std::chrono::steady_clock;
    double mine = 0, theirs = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        {
            auto image = ours(c.frame, from, c.ow, c.oh, c.threads);
            benchmark::DoNotOptimize(image.getBitmapData().data);
        }
        mine += std::chrono::duration<double>(Clock::now() - start).count();
        start = Clock::now();
        {
            auto image = reference.convert();
            benchmark::DoNotOptimize(image.getBitmapData().data);
        }
        theirs += std::chrono::duration<double>(Clock::now() - start).count();
    }
    state.counters["ours_ms"] = 1000 * mine / double(state.iterations());
    state.counters["swscale_ms"] = 1000 * theirs / double(state.iterations());
    state.counters["speed_vs_swscale"] = mine > 0 ? theirs / mine : 0;
}

void cases(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"from", "w", "h", "threads"});
    for (const int threads : {1, 8})
        b->Args({1920, 1920, 1080, threads})->Args({3840, 1920, 1080, threads})->Args({3840, 640, 360, threads});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}

void Ours_NV12(benchmark::State& state) { Ours(state, AV_PIX_FMT_NV12); }
void Swscale_NV12(benchmark::State& state) { Swscale(state, AV_PIX_FMT_NV12); }
void Paired_NV12(benchmark::State& state) { Paired(state, AV_PIX_FMT_NV12); }
void Ours_YUV420P(benchmark::State& state) { Ours(state, AV_PIX_FMT_YUV420P); }
void Swscale_YUV420P(benchmark::State& state) { Swscale(state, AV_PIX_FMT_YUV420P); }
void Paired_YUV420P(benchmark::State& state) { Paired(state, AV_PIX_FMT_YUV420P); }
void Ours_BGRA(benchmark::State& state) { Ours(state, AV_PIX_FMT_BGRA); }
void Swscale_BGRA(benchmark::State& state) { Swscale(state, AV_PIX_FMT_BGRA); }
void Paired_BGRA(benchmark::State& state) { Paired(state, AV_PIX_FMT_BGRA); }
BENCHMARK(Ours_NV12)->Apply(cases);
BENCHMARK(Swscale_NV12)->Apply(cases);
BENCHMARK(Paired_NV12)->Apply(cases);
BENCHMARK(Ours_YUV420P)->Apply(cases);
BENCHMARK(Swscale_YUV420P)->Apply(cases);
BENCHMARK(Paired_YUV420P)->Apply(cases);
BENCHMARK(Ours_BGRA)->Apply(cases);
BENCHMARK(Swscale_BGRA)->Apply(cases);
BENCHMARK(Paired_BGRA)->Apply(cases);

// The conversion of one Y'CbCr triplet in double precision; the bytes in memory order: blue, green, red.
std::uint8_t reference(double y, double u, double v, int channel)
{
    const double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;
    const double yv = (y - 16) / 219.0, cb = (u - 128) / 224.0, cr = (v - 128) / 224.0;
    const double rgb[3] = {yv + 2 * (1 - kb) * cb, yv - 2 * (1 - kb) * kb / kg * cb - 2 * (1 - kr) * kr / kg * cr,
                           yv + 2 * (1 - kr) * cr};
    return std::uint8_t(std::clamp(std::round(rgb[channel] * 255.0), 0.0, 255.0));
}

// Reported as counters (levels of 255) rather than timed.
void Accuracy(benchmark::State& state, AVPixelFormat from)
{
    const int size = 16;
    Frame patch(size, size);
    Reference swscale(patch, from, size, size, 1); // reads the patch's planes as they change
    int mine = 0, theirs = 0;
    for (auto _ : state) {
        for (int y = 0; y < 256; y += 3)
            for (int u = 0; u < 256; u += 9)
                for (int v = 0; v < 256; v += 9) {
                    std::fill(patch.luma.begin(), patch.luma.end(), std::uint8_t(y));
                    for (std::size_t i = 0; i < patch.chroma.size(); i += 2)
                        patch.chroma[i] = std::uint8_t(u), patch.chroma[i + 1] = std::uint8_t(v);
                    std::fill(patch.u.begin(), patch.u.end(), std::uint8_t(u));
                    std::fill(patch.v.begin(), patch.v.end(), std::uint8_t(v));
                    const auto image = ours(patch, from, size, size, 1);
                    const auto other = swscale.convert();
                    const std::uint8_t* a = image.getBitmapData().getPixelPointer(7, 7);
                    const std::uint8_t* b = other.getBitmapData().getPixelPointer(7, 7);
                    for (int c = 0; c < 3; ++c) {
                        const int exact = reference(y, u, v, c);
                        mine = std::max(mine, std::abs(int(a[c]) - exact));
                        theirs = std::max(theirs, std::abs(int(b[c]) - exact));
                    }
                }
    }
    state.counters["ours_max_error"] = mine;
    state.counters["swscale_max_error"] = theirs;
}
void Accuracy_FlatPatches_NV12(benchmark::State& state) { Accuracy(state, AV_PIX_FMT_NV12); }
void Accuracy_FlatPatches_YUV420P(benchmark::State& state) { Accuracy(state, AV_PIX_FMT_YUV420P); }
BENCHMARK(Accuracy_FlatPatches_NV12)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Accuracy_FlatPatches_YUV420P)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
