/*
 * Measures whole-frame compositing and single image draws, with the ffmpeg program and cairo as
 * references. Scenes are built in memory: a stub prober describes media that need not exist on
 * disk, and a stub reader returns copies of a generated picture, so no decoding is timed. The
 * prober and readers are set on the pool before a clip is imported and rendered through the
 * compositor. Geometry and opacity are repeated by hand in the reference versions, so a change on
 * one side has to be made on the other as well.
 */
#include "render/CpuCompositor.h"

#include "model/catalogue/EffectCatalogue.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/graphics/Graphics.h"
#include "testsupport/Process.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <cairo.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>

namespace lirvo {
namespace {

constexpr int kW = 1920, kH = 1080;

// A 1080p picture of smooth colours with varied alpha.
pelorin::Image testPicture(int width, int height, std::uint32_t seed)
{
    // The seed only chooses the base red and green, which is enough to tell the layers apart.
    std::mt19937 random(seed);
    pelorin::Image picture(pelorin::Image::ARGB, width, height);
    const pelorin::BitmapData d = picture.getBitmapDataForWriting();
    const int r0 = int(random() % 128), g0 = int(random() % 128);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Alpha runs through 160..255 along the diagonals. The colours are premultiplied by
            // it, as cairo's ARGB32 expects: a straight value of 100 at alpha 160 is stored as 100
            // * 160 / 255 = 62. No channel can therefore exceed its alpha.
            const std::uint32_t a = 160 + std::uint32_t((x + y) % 96);
            const std::uint32_t r = std::uint32_t(r0 + x * 127 / width) * a / 255;
            const std::uint32_t g = std::uint32_t(g0 + y * 127 / height) * a / 255;
            const std::uint32_t b = std::uint32_t((x ^ y) & 0x7F) * a / 255;
            pelorin::storeWord(d.getPixelPointer(x, y), (a << 24) | (r << 16) | (g << 8) | b);
        }
    return picture;
}

// Hands out a fresh copy of one 1080p frame on every request, as a decoder would.
class FreshFrameReader final : public pelorin::VideoReader {
public:
    explicit FreshFrameReader(pelorin::Image frame) : frame_(std::move(frame))
    {
        duration = 3600;
        frameRate = 60;
        // Read from the member, since the parameter has already been moved from.
        width = frame_.getWidth();
        height = frame_.getHeight();
    }
    // The time and the requested size are ignored: the frame comes back at its own size. The copy
    // is made inside the timed render and is part of its cost.
    pelorin::Image frameAt(double, std::int32_t, std::int32_t) override { return frame_.createCopy(); }
    pelorin::Image frameAtExact(double t, std::int32_t w, std::int32_t h) override { return frameAt(t, w, h); }

private:
    pelorin::Image frame_;
};

// A prober that takes every path for a movie of the given size, an hour long.
MediaProber movieProber(int width, int height, double fps)
{
    // Captures by value, because the returned function outlives this call. The file is never
    // opened; only its path is passed on.
    return [width, height, fps](const pelorin::File& file) {
        MediaProbe probe;
        MediaItem item;
        item.kind = MediaItem::video;
        item.path = file.getPath();
        item.width = width;
        item.height = height;
        item.duration = 3600;
        item.fps = fps;
        item.hasVideo = true;
        probe.item = item;
        return probe;
    };
}

// The scene shared in form by both three-layer benchmarks. The reader callback keeps a pointer to
// this object, so it must stay at one address; the benchmarks hold it as a static local.
struct ThreeLayers {
    ThreeLayers()
    {
        pelorin::MessageLoop::instance().setMessageThread();
        for (int i = 0; i < 3; ++i)
            frames.push_back(testPicture(kW, kH, std::uint32_t(i + 1)));
        pool.setProber(movieProber(kW, kH, 60));
        MediaReaders readers;
        readers.openMovie = [this](const std::string& path, std::string&) -> std::unique_ptr<pelorin::VideoReader> {
            // The last character of the path selects the picture, so "/bench/layer2" gives
            // frames[2]. This works for single-digit layer numbers only.
            return std::make_unique<FreshFrameReader>(frames[std::size_t(path.back() - '0')]);
        };
        pool.setReaders(readers);
        sequence.width = kW;
        sequence.height = kH;
        sequence.fps = 60;
        sequence.video.resize(3);
        for (int i = 0; i < 3; ++i) {
            std::string error;
            const int media = pool.importFile(pelorin::File(fmt::format("/bench/layer{}", i)), error);
            Clip c = sequence.newClip(ClipKind::video);
            c.media = media;
            // The benchmark asks for frames 0, 1, 2 and so on, so the clip has to outlast the
            // number of iterations.
            c.dur = 1000000;
            // newClip is relied on to give a video clip its motion and opacity effects. The 80 and
            // 70 below match the 1536 x 864 scale and the 0.7 alpha factor in the ffmpeg graph.
            Effect* motion = c.findEffect(EffectType::motion);
            motion->params[0].value = positions[i][0];
            motion->params[1].value = positions[i][1];
            motion->params[2].value = 80;
            c.findEffect(EffectType::opacity)->params[0].value = 70;
            sequence.video[std::size_t(i)].clips.push_back(c);
        }
    }
    // Fractional offsets of the three layers from the centre, sequence pixels.
    static constexpr double positions[3][2] = {{-150.25, -80.5}, {10.75, 20.25}, {160.5, 95.75}};
    std::vector<pelorin::Image> frames;
    MediaPool pool;
    Sequence sequence;
};

void BM_ThreeLayers_Ours(benchmark::State& state)
{
    // The library may call this function several times while it settles on an iteration count; the
    // static builds the scene only once.
    static ThreeLayers scene;
    CpuCompositor compositor(scene.pool);
    FrameRequest request;
    request.highQuality = 0;
    std::int64_t frame = 0;
    // The frame number advances so that no two iterations of a run ask for the same frame.
    for (auto _ : state)
        benchmark::DoNotOptimize(compositor.render(scene.sequence, frame++, kW, kH, request));
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// The ffmpeg program doing the same to the same raw frames on tmpfs, on one thread: each frame scaled
// bilinearly to 80 %, its alpha at 70 %, overlaid at the same (rounded) places on black.
void BM_ThreeLayers_FfmpegProgram(benchmark::State& state)
{
    static ThreeLayers scene;
    constexpr int kFrames = 30;
    // Thirty frames of 8,294,400 bytes come to about 249 MB per layer, so the directory needs
    // roughly 750 MB of shared memory until it is removed at the end.
    const std::filesystem::path dir = "/dev/shm/lirvo-compositor-bench";
    std::filesystem::create_directories(dir);
    std::vector<std::string> inputs;
    for (int i = 0; i < 3; ++i) {
        const std::string path = (dir / fmt::format("layer{}.bgra", i)).string();
        std::ofstream out(path, std::ios::binary);
        const pelorin::BitmapData d = scene.frames[std::size_t(i)].getBitmapData();
        // Written line by line, because raw video has no padding between rows while an image's
        // lines may be further apart than kW * 4 bytes. The stream closes at the end of each pass,
        // before ffmpeg starts.
        for (int f = 0; f < kFrames; ++f)
            for (int y = 0; y < kH; ++y)
                out.write(reinterpret_cast<const char*>(d.getLinePointer(y)), kW * 4);
        inputs.push_back(path);
    }
    std::string graph = "color=c=black:s=1920x1080:r=60,format=bgra[bg];";
    for (int i = 0; i < 3; ++i)
        graph += fmt::format("[{}:v]scale=1536:864:flags=bilinear,colorchannelmixer=aa=0.7[l{}];", i, i);
    std::string previous = "bg";
    for (int i = 0; i < 3; ++i) {
        // Turns a centre offset into the top left corner of the 1536 x 864 layer, half of which is
        // 768 x 432. Layer 0 gives 960 - 150.25 - 768 = 41.75, so x is 42, and 27.5 for y, which
        // lround takes to 28.
        const long x = std::lround(960 + ThreeLayers::positions[i][0] - 768);
        const long y = std::lround(540 + ThreeLayers::positions[i][1] - 432);
        const std::string next = i == 2 ? "out" : fmt::format("o{}", i);
        // Chains the overlays as bg, o0, o1, out, so later layers lie on top. The last stage
        // carries the label that -map selects and has no trailing semicolon.
        graph += fmt::format("[{}][l{}]overlay=x={}:y={}:format=auto:shortest=1[{}]{}", previous, i, x, y, next, i == 2 ? "" : ";");
        previous = next;
    }
    std::vector<std::string> argv{"ffmpeg", "-v", "error", "-threads", "1", "-filter_threads", "1",
                                  "-filter_complex_threads", "1"};
    // ffmpeg applies options to the input that follows them, so the raw format is repeated before
    // every -i.
    for (const auto& input : inputs)
        for (const char* a : {"-f", "rawvideo", "-pix_fmt", "bgra", "-s", "1920x1080", "-r", "60", "-i"}) {
            argv.push_back(a);
            if (std::string(a) == "-i")
                argv.push_back(input);
        }
    for (const char* a : {"-filter_complex"})
        argv.push_back(a);
    argv.push_back(graph);
    // The 30 has to agree with kFrames, from which the frame rate is worked out.
    for (const char* a : {"-map", "[out]", "-frames:v", "30", "-pix_fmt", "bgra", "-f", "null", "-"})
        argv.push_back(a);
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto result = testing::runProcess(argv);
        // The work happens in a child process, so the wall-clock time around it is summed here
        // rather than left to a rate counter. Starting the program is included.
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (result.exitCode != 0) {
            state.SkipWithError(result.err.c_str());
            // SkipWithError does not leave the loop by itself. Breaking out still reaches the
            // removal of the directory below.
            break;
        }
    }
    state.counters["fps"] = double(state.iterations()) * kFrames / std::max(seconds, 1e-9);
    std::filesystem::remove_all(dir);
}

// One 1080p picture at 80 %, opacity 0.7, into a 1080p picture: ours through Graphics, cairo's through
// paint_with_alpha with its bilinear filter.
pelorin::AffineTransform placed(double degrees)
{
    const double a = degrees * std::numbers::pi / 180, s = 0.8;
    const double c = std::cos(a) * s, sn = std::sin(a) * s;
    // About the picture's centre, then to the frame's centre, a fractional step off.
    return {float(c), float(-sn), float(960.3 - c * 960 + sn * 540), float(sn), float(c), float(540.6 - sn * 960 - c * 540)};
}

void BM_DrawImage_Ours(benchmark::State& state)
{
    const pelorin::Image source = testPicture(kW, kH, 7);
    const pelorin::Image target(pelorin::Image::ARGB, kW, kH);
    // Benchmark arguments are integers, so the angle is passed in tenths of a degree: 75 means
    // 7.5.
    const pelorin::AffineTransform t = placed(double(state.range(0)) / 10);
    for (auto _ : state) {
        pelorin::Graphics g(target);
        g.setImageResamplingQuality(1);
        g.setOpacity(0.7f);
        g.drawImageTransformed(source, t);
    }
    // Counts the pixels covered, not the whole target: 0.8 * 0.8 = 0.64 of the frame. At 7.5
    // degrees the bounds are about 1636 x 1057, still inside the target, so the figure holds for
    // both angles.
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(state.iterations()) * kW * kH * 0.64 / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DrawImage_Ours)->Arg(0)->Arg(75)->Unit(benchmark::kMillisecond);

void BM_DrawImage_Cairo(benchmark::State& state)
{
    const pelorin::Image source = testPicture(kW, kH, 7);
    const pelorin::BitmapData d = source.getBitmapData();
    // Cairo uses these pixels in place without copying them, so source must outlive src.
    cairo_surface_t* src = cairo_image_surface_create_for_data(d.data, CAIRO_FORMAT_ARGB32, kW, kH, d.lineStride);
    cairo_surface_t* dst = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
    const pelorin::AffineTransform t = placed(double(state.range(0)) / 10);
    cairo_matrix_t m;
    // Cairo takes the matrix column by column, hence mat10 before mat01.
    cairo_matrix_init(&m, t.mat00, t.mat10, t.mat01, t.mat11, t.mat02, t.mat12);
    for (auto _ : state) {
        // A new context starts from the identity matrix; with a reused one, cairo_transform would
        // pile up from one iteration to the next.
        cairo_t* cr = cairo_create(dst);
        cairo_transform(cr, &m);
        // The source is fixed to the user space in force at this call, so the transform has to
        // come first. The filter belongs to the pattern created here and can only be set
        // afterwards.
        cairo_set_source_surface(cr, src, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
        cairo_paint_with_alpha(cr, 0.7);
        cairo_destroy(cr);
        cairo_surface_flush(dst);
    }
    cairo_surface_destroy(dst);
    cairo_surface_destroy(src);
    state.counters["Mpixel/s"] =
        benchmark::Counter(double(state.iterations()) * kW * kH * 0.64 / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DrawImage_Cairo)->Arg(0)->Arg(75)->Unit(benchmark::kMillisecond);

// 200 clips of one 5K still, each rendered in turn at 4K: the stills kept stay within 256 MiB.
void BM_StillsOf5KAt4K(benchmark::State& state)
{
    pelorin::MessageLoop::instance().setMessageThread();
    MediaPool pool;
    const pelorin::Image picture = testPicture(5120, 2880, 9);
    pool.setProber([&](const pelorin::File& file) {
        MediaProbe probe;
        MediaItem item;
        item.kind = MediaItem::image;
        item.path = file.getPath();
        item.width = 5120;
        item.height = 2880;
        probe.item = item;
        probe.image = std::make_shared<const pelorin::Image>(picture);
        return probe;
    });
    std::string error;
    const int media = pool.importFile(pelorin::File("/bench/5k.png"), error);
    Sequence empty;
    empty.width = 3840;
    empty.height = 2160;
    empty.video.resize(1);
    std::size_t peak = 0;
    for (auto _ : state) {
        CpuCompositor compositor(pool);
        for (int i = 0; i < 200; ++i) {
            Clip c;
            // Distinct ids make these 200 separate clips, although they all share one medium.
            c.id = i + 1;
            c.kind = ClipKind::video;
            c.media = media;
            benchmark::DoNotOptimize(compositor.sourceFrame(c, 0, 3840, 2160, false));
            // A tiny render of an empty sequence takes the compositor through a frame at little
            // cost before stillBytes() is read. At 4 bytes a pixel a 4K frame is 31.6 MiB, so
            // eight fit within 256 MiB, while 200 would need over 6 GiB.
            compositor.render(empty, i, 16, 9, FrameRequest{});
            peak = std::max(peak, compositor.stillBytes());
        }
    }
    state.counters["peak still MiB"] = double(peak) / (1 << 20);
}
// A single pass is enough, as the figure of interest is the peak memory in the counter.
BENCHMARK(BM_StillsOf5KAt4K)->Iterations(1)->Unit(benchmark::kMillisecond);

// A 1280 x 720 clip under Gaussian Blur, rendered for export: the blur's cost must not grow with its amount.
void BM_BlurredClip(benchmark::State& state)
{
    constexpr int w = 1280, h = 720;
    pelorin::MessageLoop::instance().setMessageThread();
    const pelorin::Image frame = testPicture(w, h, 7);
    MediaPool pool;
    pool.setProber(movieProber(w, h, 25));
    MediaReaders readers;
    // The reader callback refers to the local frame, which is declared before the pool and so
    // outlives it.
    readers.openMovie = [&](const std::string&, std::string&) -> std::unique_ptr<pelorin::VideoReader> {
        return std::make_unique<FreshFrameReader>(frame);
    };
    pool.setReaders(readers);
    Sequence sequence;
    sequence.width = w;
    sequence.height = h;
    sequence.fps = 25;
    sequence.video.resize(1);
    std::string error;
    Clip c = sequence.newClip(ClipKind::video);
    c.media = pool.importFile(pelorin::File("/bench/blurred"), error);
    c.dur = 1000000;
    Effect blur = makeEffect(EffectType::gaussianBlur);
    blur.params[0].value = double(state.range(0));
    c.effects.push_back(blur);
    sequence.video[0].clips.push_back(c);
    CpuCompositor compositor(pool);
    FrameRequest request;
    request.highQuality = 1;
    std::int64_t f = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(compositor.render(sequence, f++, w, h, request));
}
// Amount 0 keeps the effect on the clip and serves as the baseline for the others.
BENCHMARK(BM_BlurredClip)->Arg(0)->Arg(10)->Arg(40)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace lirvo

BENCHMARK(lirvo::BM_ThreeLayers_Ours)->Unit(benchmark::kMillisecond)->MinTime(2.0);
// One ffmpeg iteration covers 30 frames and one of ours a single frame, so compare the fps
// counters, not the times.
BENCHMARK(lirvo::BM_ThreeLayers_FfmpegProgram)->Unit(benchmark::kMillisecond)->Iterations(3);
