// One 1080p scene on the GPU compositor against the CPU compositor in the same run: a fresh video frame
// with Tintara Color and Vignette, another at Scale 60 % in Screen with an ellipse Mask and Gaussian Blur
// 10, and a still at 80 % and opacity 70 % with RGB Curves and a 33-point LUT. Run it once as it is (the
// software GPU's default threads) and once with LP_NUM_THREADS=1.
#include "render/CpuCompositor.h"
#include "render/gpu/GpuCompositor.h"

#include "media/MediaPool.h"
#include "model/catalogue/EffectCatalogue.h"
#include "model/edit/EditPlacement.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/native/egl/Device.h"
#include "pelorin/native/egl/Texture.h"
#include "render/Curves.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

namespace lirvo {
namespace {

// The size of both movies and the still, and the canvas of the 1080p scene benchmarks. FreshReader
// compares requests with it to decide between a full frame and a smaller one.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// Red climbs from left to right and green from top to bottom, each shifted by the seed and wrapped
// at 256, while blue takes the low seven bits of x ^ y for fine detail. At x = 960 of 1920 with
// seed 1, red is 127 + 37 = 164.
pelorin::Image gradient(int width, int height, std::uint32_t seed)
{
    pelorin::Image picture(pelorin::Image::ARGB, width, height);
    const pelorin::BitmapData d = picture.getBitmapDataForWriting();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const auto r = std::uint32_t((x * 255 / width + seed * 37) & 0xFF);
            const auto g = std::uint32_t((y * 255 / height + seed * 11) & 0xFF);
            // Alpha is always 255, so the colour bytes are valid premultiplied values whatever the
            // gradient gives.
            pelorin::storeWord(d.getPixelPointer(x, y), 0xFF000000u | (r << 16) | (g << 8) | ((x ^ y) & 0x7F));
        }
    return picture;
}

// A movie whose every frame is new bytes, as a decoder hands them over.
class FreshReader final : public pelorin::VideoReader {
public:
    // Both pictures are drawn here, ahead of time, so that a frame request costs a copy or a
    // rescale and not the drawing of a gradient.
    FreshReader()
    {
        duration = 100.0;
        frameRate = 30.0;
        width = kWidth;
        height = kHeight;
        for (std::uint32_t i = 0; i < 2; ++i)
            frames_[i] = gradient(kWidth, kHeight, i);
    }
    pelorin::Image frameAt(double seconds, std::int32_t maxWidth, std::int32_t maxHeight) override
    {
        // Rounding, not truncating, picks the frame: 0.1 s times 30 may land just under 3, and
        // truncation would then give frame 2 and the other picture. Odd and even frames alternate,
        // so neighbouring frames always differ.
        const pelorin::Image& source = frames_[std::size_t(std::lround(seconds * frameRate)) % 2];
        if (maxWidth >= kWidth && maxHeight >= kHeight)
            return source.createCopy();
        // A request smaller in either direction comes here and gets exactly the size it names,
        // with no regard to the aspect ratio. The lower bound of 1 keeps a zero or negative size
        // from reaching the rescale.
        return source.rescaled(std::max(1, maxWidth), std::max(1, maxHeight), 1);
    }
    pelorin::Image frameAtExact(double seconds, std::int32_t w, std::int32_t h) override { return frameAt(seconds, w, h); }

private:
    pelorin::Image frames_[2];
};

// Starts from the effect's defaults and overwrites the named parameters. The catalogue's parameter
// list and the effect's own are taken to run in the same order, so an index found in one is used
// in the other. A name that matches nothing is passed over without a message, and the default then
// stays in the measured scene.
Effect effectWith(EffectType type, std::initializer_list<std::pair<std::string_view, double>> values)
{
    Effect effect = makeEffect(type);
    const EffectInfo& info = effectInfo(type);
    for (const auto& [name, value] : values)
        for (std::size_t i = 0; i < info.params.size(); ++i)
            if (info.params[i].name == name)
                effect.params[i].value = value;
    return effect;
}

// The project the benchmarks share. The prober set in the constructor captures `this`, so a Scene
// must stay at the address where it was built; the static in scene() sees to that.
struct Scene {
    Scene()
    {
        pelorin::MessageLoop::instance().setMessageThread();
        const std::filesystem::path folder = std::filesystem::temp_directory_path() / "lirvo-gpu-bench";
        std::filesystem::create_directories(folder);
        lutPath = (folder / "look.cube").string();
        {
            // The inner block closes the stream, and so flushes the table to disk, before any
            // effect is given the path.
            std::ofstream out(lutPath);
            out << "LUT_3D_SIZE 33\n";
            // A .cube table lists red fastest and blue slowest, which fixes the order of these
            // loops; swapping them would swap the axes. There are 33 * 33 * 33 = 35937 lines, and
            // the one for r = g = b = 16 reads about 0.574 0.467 0.5.
            for (int b = 0; b < 33; ++b)
                for (int g = 0; g < 33; ++g)
                    for (int r = 0; r < 33; ++r)
                        out << fmt::format("{:.6f} {:.6f} {:.6f}\n", std::pow(r / 32.0, 0.8), std::pow(g / 32.0, 1.1), b / 32.0);
        }
        still = gradient(kWidth, kHeight, 5);
        // Answers from the path's ending alone, without opening anything: .png is the still, and
        // any other name is a 100-second movie at 30 frames a second. BM_Memory4K relies on this
        // too for its own movie name.
        pool.setProber([this](const pelorin::File& file) {
            MediaProbe probe;
            MediaItem item;
            item.path = file.getPath();
            item.width = kWidth;
            item.height = kHeight;
            item.hasVideo = true;
            if (file.getPath().ends_with(".png")) {
                item.kind = MediaItem::image;
                // `still` has to be filled before the first import, because this copies it at the
                // time of the call.
                probe.image = std::make_shared<const pelorin::Image>(still);
            } else {
                item.kind = MediaItem::video;
                item.duration = 100.0;
                item.fps = 30.0;
            }
            probe.item = item;
            return probe;
        });
        MediaReaders readers;
        // Each opening gets its own reader with its own pair of pictures, whatever the path.
        readers.openMovie = [](const std::string&, std::string&) -> std::unique_ptr<pelorin::VideoReader> {
            return std::make_unique<FreshReader>();
        };
        pool.setReaders(std::move(readers));
        std::string error;
        // These paths are names only, so the prober and the readers must be in place before the
        // first import.
        const int movieA = pool.importFile(pelorin::File("/bench/a.mp4"), error);
        const int movieB = pool.importFile(pelorin::File("/bench/b.mp4"), error);
        const int picture = pool.importFile(pelorin::File("/bench/still.png"), error);

        sequence = makeDefaultSequence();
        sequence.fps = 30.0;
        CurveSet curves;
        // Lifts black to 0.05 and the middle to 0.6 and lowers white to 0.95, so the curve is no
        // identity that could be skipped.
        curves.master = {{0.0f, 0.05f}, {0.5f, 0.6f}, {1.0f, 0.95f}};
        Effect rgbCurves = makeEffect(EffectType::rgbCurves);
        rgbCurves.data = curves.encode();
        Effect lut = makeEffect(EffectType::lut);
        lut.text = lutPath;
        // Puts Motion and Opacity first and the extra effects after them in the order given. Empty
        // lists leave those two at their defaults. The 3000 frames at 30 a second match the 100
        // seconds the prober reports.
        const auto clip = [&](int media, std::vector<Effect> extra, std::initializer_list<std::pair<std::string_view, double>> motion,
                              std::initializer_list<std::pair<std::string_view, double>> opacity) {
            Clip c = sequence.newClip(ClipKind::video);
            c.media = media;
            c.dur = 3000;
            c.effects = {effectWith(EffectType::motion, motion), effectWith(EffectType::opacity, opacity)};
            for (Effect& e : extra)
                c.effects.push_back(std::move(e));
            return c;
        };
        edit::overwrite(sequence,
            {{TrackRef{TrackType::video, 0},
              clip(movieA, {effectWith(EffectType::tintaraColor, {{"Exposure", 0.3}, {"Contrast", 20.0}}), makeEffect(EffectType::vignette)}, {}, {})},
             {TrackRef{TrackType::video, 1},
              clip(movieB, {effectWith(EffectType::mask, {{"Width", 1200.0}, {"Height", 700.0}}), effectWith(EffectType::gaussianBlur, {{"Blurriness", 10.0}})},
                   {{"Scale", 60.0}}, {{"Blend Mode", 2.0}})},
             {TrackRef{TrackType::video, 2}, clip(picture, {rgbCurves, lut}, {{"Scale", 80.0}}, {{"Opacity", 70.0}})}});
    }

    MediaPool pool;
    Sequence sequence;
    pelorin::Image still;
    std::string lutPath;
};

// Built on the first call and kept until the process ends. The benchmarks that use it call it once
// before their timed loops, so the gradients and the LUT file are not part of any measurement.
Scene& scene()
{
    static Scene s;
    return s;
}

void BM_Scene1080p_Cpu(benchmark::State& state)
{
    // One compositor serves the whole loop, so whatever it keeps from frame to frame counts in its
    // favour, as it does for the GPU one.
    CpuCompositor cpu(scene().pool);
    std::int64_t frame = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(cpu.render(scene().sequence, frame++, kWidth, kHeight, {}));
}
// Measured in wall time like the GPU scene, so that the two results can be compared directly.
BENCHMARK(BM_Scene1080p_Cpu)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// Goal: a real GPU at least 5 times the CPU's frames, llvmpipe at its default threads at least half.
void BM_Scene1080p_Gpu(benchmark::State& state)
{
    if (!GpuCompositor::isAvailable()) {
        state.SkipWithError("no GPU, or its self-test failed");
        return;
    }
    GpuCompositor gpu(scene().pool);
    std::int64_t frame = 0;
    benchmark::DoNotOptimize(gpu.render(scene().sequence, frame++, kWidth, kHeight)); // the first frame's textures
    // Taken after the warm-up frame, so the differences below cover the timed frames alone. If
    // uploads went from 5 to 205 over 100 iterations, the counter would show 2 a frame.
    const GpuCompositor::Counts before = gpu.counts();
    for (auto _ : state)
        benchmark::DoNotOptimize(gpu.render(scene().sequence, frame++, kWidth, kHeight));
    const GpuCompositor::Counts after = gpu.counts();
    const double frames = double(state.iterations());
    state.counters["uploads"] = double(after.uploads - before.uploads) / frames;
    state.counters["passes"] = double(after.passes - before.passes) / frames;
    state.counters["readBacks"] = double(after.readBacks - before.readBacks) / frames;
}
// Wall time: the software GPU draws on its own threads.
BENCHMARK(BM_Scene1080p_Gpu)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

// The parts of a GPU frame that are not passes: the two fresh 1080p frames' uploads (the still is kept)
// and the one read-back. The passes' share is the frame less these.
void BM_Scene1080p_GpuUploads(benchmark::State& state)
{
    if (!GpuCompositor::isAvailable()) {
        state.SkipWithError("no GPU");
        return;
    }
    // The pointer is dereferenced without a check of its own; the availability test above has to
    // come first.
    pelorin::d3d11::Device& device = *pelorin::d3d11::Device::get();
    const pelorin::Image frames[2] = {gradient(kWidth, kHeight, 1), gradient(kWidth, kHeight, 2)};
    const pelorin::d3d11::Texture textures[2] = {pelorin::d3d11::Texture::fromImage(frames[0], 0),
                                                 pelorin::d3d11::Texture::fromImage(frames[1], 0)};
    // Scale 60 % asks for a 60 % frame.
    const pelorin::Image smaller = frames[1].rescaled(kWidth * 6 / 10, kHeight * 6 / 10, 1);
    // 1920 * 6 / 10 and 1080 * 6 / 10 give 1152 by 648, 36 % of the full frame's pixels.
    // Multiplying first matters, since 6 / 10 in whole numbers is 0.
    const pelorin::d3d11::Texture smallTexture = pelorin::d3d11::Texture::fromImage(smaller, 0);
    for (auto _ : state) {
        pelorin::d3d11::ContextScope scope(device.contextLock);
        // The copy is timed along with the upload, because the scene's movies also hand over newly
        // copied pictures.
        textures[0].upload(frames[0].createCopy());
        smallTexture.upload(smaller.createCopy());
        // Waits until GL has carried out the uploads; without it the time could cover little more
        // than queueing them.
        device.getDevice().glFinish();
    }
}
BENCHMARK(BM_Scene1080p_GpuUploads)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_Scene1080p_GpuReadBack(benchmark::State& state)
{
    if (!GpuCompositor::isAvailable()) {
        state.SkipWithError("no GPU");
        return;
    }
    // Nothing is drawn into the target, so no pass is waited for and the time is the read-back's
    // own.
    const pelorin::d3d11::Texture target(kWidth, kHeight, pelorin::d3d11::Texture::kRenderTarget,
                                         pelorin::d3d11::Texture::BGRA8);
    for (auto _ : state)
        benchmark::DoNotOptimize(target.readBack());
}
BENCHMARK(BM_Scene1080p_GpuReadBack)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Memory over a long 4K run: three half-float layers of eight effects each under 50 titles, 200 frames.
// Goal: at most 512 MiB of textures kept between frames, and a frame's targets at most ten canvases.
// Under a software GPU a frame takes seconds (the titles beyond the budget are drawn again each frame),
// so it runs only when LIRVO_LONG_BENCHMARKS is set.
void BM_Memory4K(benchmark::State& state)
{
    if (!GpuCompositor::isAvailable()) {
        state.SkipWithError("no GPU");
        return;
    }
    constexpr int width = 3840, height = 2160;
    // Four channels of two bytes make 8 bytes a pixel, so a canvas is 66,355,200 bytes or about
    // 63.3 MiB. The 512 MiB goal is thus about eight canvases.
    constexpr double canvasBytes = double(width) * height * 8; // half floats
    Sequence s = makeDefaultSequence();
    s.width = width;
    s.height = height;
    s.fps = 25.0;
    s.highPrecision = true;
    // Returns a new vector on each call, since `layer` moves the effects out of the one it gets.
    const auto chain = [] {
        return std::vector<Effect>{effectWith(EffectType::tintaraColor, {{"Exposure", 0.2}, {"Contrast", 10.0}}),
                                   effectWith(EffectType::gaussianBlur, {{"Blurriness", 6.0}}),
                                   effectWith(EffectType::invert, {{"Amount", 30.0}}),
                                   effectWith(EffectType::brightnessContrast, {{"Brightness", 5.0}, {"Contrast", 10.0}}),
                                   effectWith(EffectType::vignette, {{"Amount", 40.0}}),
                                   effectWith(EffectType::sharpen, {{"Amount", 30.0}}),
                                   makeEffect(EffectType::tint),
                                   makeEffect(EffectType::flip)};
    };
    // The run's length, 200 as registered in main, is also each clip's length, so no layer ends
    // before the last frame.
    const int frames = int(state.range(0));
    const auto layer = [&](ClipKind kind, std::uint32_t colour) {
        Clip c = s.newClip(kind);
        c.dur = frames;
        c.colour = colour;
        for (Effect& e : chain())
            c.effects.push_back(std::move(e));
        return c;
    };
    std::string error;
    Clip movie = layer(ClipKind::video, 0);
    movie.media = scene().pool.importFile(pelorin::File("/bench/memory.mp4"), error);
    std::vector<edit::ClipPlacement> placed = {{TrackRef{TrackType::video, 0}, std::move(movie)},
                                                     {TrackRef{TrackType::video, 1}, layer(ClipKind::color, 0x80FF8000)},
                                                     {TrackRef{TrackType::video, 2}, layer(ClipKind::color, 0x8000FF80)}};
    constexpr int titles = 50;
    // Each title has its own text and its own track, from 3 to 52, so no two of them can share one
    // picture.
    for (int i = 0; i < titles; ++i) {
        Clip title = s.newClip(ClipKind::text);
        title.dur = frames;
        title.text.text = fmt::format("Title {}", i);
        title.text.size = 60.0;
        placed.push_back({TrackRef{TrackType::video, 3 + i}, std::move(title)});
    }
    // The placements name tracks 0 to 52, so all 53 must exist before the clips are put on them.
    while (s.video.size() < std::size_t(3 + titles))
        s.addTrack(TrackType::video);
    edit::overwrite(s, std::move(placed));
    double heldMiB = 0, peakCanvases = 0;
    for (auto _ : state) {
        // Made inside the loop, so that an iteration starts with nothing held and its growth over
        // the frames is seen from the beginning.
        GpuCompositor gpu(scene().pool);
        for (std::int64_t frame = 0; frame < frames; ++frame) {
            // The first invalid frame ends the benchmark with an error, before any counters are
            // set.
            if (!gpu.render(s, frame, width, height).isValid()) {
                state.SkipWithError("a frame failed");
                return;
            }
            // Keeps the largest value seen after any frame, so a rise in the middle of the run
            // shows even if memory falls again later.
            heldMiB = std::max(heldMiB, double(gpu.heldBytes()) / double(1 << 20));
            peakCanvases = std::max(peakCanvases, double(gpu.lastFramePeakTargetBytes()) / canvasBytes);
        }
    }
    state.counters["maxHeldMiB"] = heldMiB;
    state.counters["maxPeakCanvases"] = peakCanvases;
    state.counters["frames"] = frames;
}

} // namespace
} // namespace lirvo

// The first availability check (device, shaders and self-test) is timed before any benchmark runs.
int main(int argc, char** argv)
{
    const auto start = std::chrono::steady_clock::now();
    const bool available = lirvo::GpuCompositor::isAvailable();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    fmt::print("first isAvailable: {} in {:.0f} ms (goal: at most 1000 ms), device '{}'\n", available, ms,
               lirvo::GpuCompositor::deviceName());
    // Any value turns the long run on, even an empty one or 0. Its single iteration renders all
    // 200 frames. It is registered before the library runs its benchmarks, so a name filter on the
    // command line applies to it as well.
    if (std::getenv("LIRVO_LONG_BENCHMARKS") != nullptr)
        benchmark::RegisterBenchmark("BM_Memory4K", lirvo::BM_Memory4K)
            ->Arg(200)
            ->Iterations(1)
            ->Unit(benchmark::kSecond)
            ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The exit code is 0 even when benchmarks were skipped for want of a GPU; the skips show in
    // the report alone.
    return 0;
}
