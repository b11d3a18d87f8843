// Compositing an export's frames on one worker against one worker a usable core: 1080p30 frames of a
// dissolve between two decoding movies under a title, taken in order as the encoder takes them.
// "speedup" is the one-worker time over the many-worker time; "cores" the processor time over the wall
// time of the many-worker run.
//
// slideshowPeakMemory: 24 photos of 4000 x 3000 with dissolves between them, composited at 1080p on one
// worker a usable core; reports the process's peak resident memory (VmHWM) and its rise over the
// imported pool. Run it alone, in a process of its own, under taskset with 8 and with 2 cores.

#include "export/ParallelRenderer.h"
#include "media/MediaPool.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/platform/core/SystemQueries.h"
#include "export/bench/Photos.h"
#include "testsupport/Process.h"
#include "testsupport/ProcessMemory.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
// Kept even, because the dissolve benchmark gives each movie kFrames / 2 = 75 frames and the two
// halves must add up to the whole five seconds at 30 fps.
constexpr std::int64_t kFrames = 150;

// Adds user and system time of the whole process, worker threads included, so the difference
// between two calls covers everything that ran in between. RUSAGE_SELF leaves child processes out,
// so ffmpeg's time does not count.
double cpuSeconds()
{
    // Zeroed first, so a failing getrusage reads as 0 seconds and not as stack garbage.
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Encodes eight seconds (240 frames) of an ffmpeg test pattern. The path comes back without a look
// at how the run went; callers notice a failure when importMovie returns 0.
std::string makeMovie(const std::filesystem::path& folder, const std::string& name, const char* pattern)
{
    const std::string path = (folder / name).string();
    // The scale filter converts the pixels to bt709 and -colorspace tags the stream to match; with
    // only one of the two, pixels and tag could disagree. -g 60 puts keyframes at most two seconds
    // apart, so a decoder starting between them has to work forward from the one before.
    lirvo::testing::runProcess({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                std::string(pattern) + "=size=1920x1080:rate=30:duration=8", "-vf",
                                "scale=out_color_matrix=bt709", "-colorspace", "bt709", "-c:v", "libx264", "-preset",
                                "veryfast", "-g", "60", "-pix_fmt", "yuv420p", path});
    return path;
}

// Imports photos as well as movies. The error text is dropped, and callers test only for an id of
// 0.
int importMovie(lirvo::MediaPool& pool, const std::string& path)
{
    std::string error;
    return pool.importFile(pelorin::File(path), error);
}

void compositeDissolveUnderTitle(benchmark::State& state)
{
    pelorin::MessageLoop::instance().setMessageThread();
    // The process id in the name keeps two benchmark processes running at once out of each other's
    // files.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("lirvo-parallel-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    lirvo::MediaPool pool;
    const int a = importMovie(pool, makeMovie(folder, "a.mp4", "testsrc2"));
    const int b = importMovie(pool, makeMovie(folder, "b.mp4", "smptehdbars"));
    if (a == 0 || b == 0) {
        state.SkipWithError("no movies");
        std::filesystem::remove_all(folder);
        return;
    }
    lirvo::Sequence s;
    s.width = kWidth;
    s.height = kHeight;
    s.fps = 30.0;
    s.addTrack(lirvo::TrackType::video);
    s.addTrack(lirvo::TrackType::video);
    // The cut sits in the middle of the frames, and the dissolve spans them all.
    const struct {
        int movie;
        std::int64_t start;
        double in;
    } placed[] = {{a, 0, 0.5}, {b, kFrames / 2, 3.0}};
    for (const auto& p : placed) {
        lirvo::Clip c = s.newClip(lirvo::ClipKind::video);
        c.media = p.movie;
        c.start = p.start;
        c.dur = kFrames / 2;
        c.in = p.in;
        s.video[0].clips.push_back(c);
    }
    // Has to follow the loop, since clips[1] exists only once both clips are in the track.
    s.video[0].clips[1].tin = {lirvo::TransitionType::crossDissolve, kFrames};
    lirvo::Clip title = s.newClip(lirvo::ClipKind::text);
    title.start = 0;
    // Longer than the job's kFrames, so the title lies over each composited frame.
    title.dur = 2 * kFrames;
    title.text.text = "Lirvo";
    s.video[1].clips.push_back(title);
    const auto sequence = std::make_shared<const lirvo::Sequence>(std::move(s));

    // Composites all frames once with the given number of workers, returns the wall seconds and
    // writes the processor seconds to `cpu`. Both measurements start before the renderer is built
    // and end after its scope closes, so its start-up and shutdown are part of the result.
    const auto composite = [&](int workers, double& cpu) {
        lirvo::export_detail::ParallelRenderer::Job job;
        job.sequence = sequence;
        job.sequences = std::make_shared<const lirvo::SequenceMap>();
        job.firstFrame = 0;
        job.count = kFrames;
        job.width = kWidth;
        job.height = kHeight;
        job.workers = workers;
        job.request = lirvo::FrameRequest{1, 1, 0};
        const double cpuBefore = cpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        {
            lirvo::export_detail::ParallelRenderer renderer(pool, std::move(job));
            for (std::int64_t i = 0; i < kFrames; ++i)
                benchmark::DoNotOptimize(renderer.take(i));
        }
        cpu = cpuSeconds() - cpuBefore;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    const int many = lirvo::export_detail::ParallelRenderer::workersFor(pelorin::platform::usableCoreCount(), kWidth, kHeight);
    double oneWall = 0.0, manyWall = 0.0, manyCpu = 0.0;
    // Each iteration does both runs, so the time the framework prints is their sum; the comparison
    // is in the counters. `cpu` from the one-worker run is overwritten, and only the many-worker
    // value is added up.
    for (auto _ : state) {
        double cpu = 0.0;
        oneWall += composite(1, cpu);
        manyWall += composite(many, cpu);
        manyCpu += cpu;
    }
    state.counters["workers"] = many;
    state.counters["one_worker_fps"] = double(kFrames * state.iterations()) / oneWall;
    state.counters["many_workers_fps"] = double(kFrames * state.iterations()) / manyWall;
    state.counters["speedup"] = oneWall / manyWall;
    // For example, 30 processor seconds over 5 wall seconds gives 6 cores busy on average.
    state.counters["cores"] = manyCpu / manyWall;
    std::filesystem::remove_all(folder);
}
// Real time is used because the compositing happens on workers, which the benchmark thread's own
// processor time would miss.
BENCHMARK(compositeDissolveUnderTitle)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();

// Composites every frame of `sequence` at width x height on the workers the export would start, and
// reports the process's peak resident memory and its rise over what it held before.
void reportPeakMemory(benchmark::State& state, lirvo::MediaPool& pool, const lirvo::Sequence& sequence, int width,
                      int height)
{
    // VmHWM is a high-water mark that does not fall when memory is freed. If making and importing
    // the media already peaked at 900 MB and compositing reaches 700 MB, the rise reads 0.
    const double before = lirvo::testing::statusMegabytes("VmHWM:");
    const lirvo::export_detail::ParallelRenderer::Job base = [&] {
        lirvo::export_detail::ParallelRenderer::Job job;
        job.sequence = std::make_shared<const lirvo::Sequence>(sequence);
        job.sequences = std::make_shared<const lirvo::SequenceMap>();
        // The end of the last clip on the first track, so that track must hold at least one clip
        // and be filled in time order. The slideshow gives 690 + 30 = 720 frames, the 4K movie 60
        // + 60 = 120.
        job.count = sequence.video[0].clips.back().start + sequence.video[0].clips.back().dur;
        job.width = width;
        job.height = height;
        // The largest source size goes into the worker count along with the output size, which the
        // dissolve benchmark leaves out.
        const pelorin::VideoReader::Size source = lirvo::export_detail::ParallelRenderer::largestMovie(sequence, nullptr, pool);
        job.workers = lirvo::export_detail::ParallelRenderer::workersFor(pelorin::platform::usableCoreCount(), width,
                                                                         height, source.width, source.height);
        job.request = lirvo::FrameRequest{1, 1, 0};
        return job;
    }();
    for (auto _ : state) {
        // `base` is passed as a copy and not moved, because its count and workers are still read
        // afterwards.
        lirvo::export_detail::ParallelRenderer renderer(pool, base);
        for (std::int64_t i = 0; i < base.count; ++i)
            benchmark::DoNotOptimize(renderer.take(i));
    }
    state.counters["workers"] = base.workers;
    state.counters["peak_MB"] = lirvo::testing::statusMegabytes("VmHWM:");
    state.counters["rise_MB"] = lirvo::testing::statusMegabytes("VmHWM:") - before;
}

void slideshowPeakMemory(benchmark::State& state)
{
    constexpr int kPhotos = 24;
    constexpr std::int64_t kFramesEach = 30;
    pelorin::MessageLoop::instance().setMessageThread();
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("lirvo-slideshow-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    lirvo::MediaPool pool;
    lirvo::Sequence sequence;
    sequence.width = kWidth;
    sequence.height = kHeight;
    sequence.fps = 30.0;
    sequence.addTrack(lirvo::TrackType::video);
    for (int i = 0; i < kPhotos; ++i) {
        const std::string path = (folder / ("photo" + std::to_string(i) + ".jpg")).string();
        lirvo::bench::writeCameraPhoto(path, i);
        lirvo::Clip clip = sequence.newClip(lirvo::ClipKind::video);
        clip.media = importMovie(pool, path);
        if (clip.media == 0) {
            state.SkipWithError("cannot make the photos");
            std::filesystem::remove_all(folder);
            return;
        }
        clip.start = i * kFramesEach;
        clip.dur = kFramesEach;
        // The first photo has no clip before it to dissolve from.
        if (i > 0)
            clip.tin = {lirvo::TransitionType::crossDissolve, 10};
        sequence.video[0].clips.push_back(clip);
    }
    reportPeakMemory(state, pool, sequence, kWidth, kHeight);
    // The photos stay on disk until compositing has finished.
    std::filesystem::remove_all(folder);
}
BENCHMARK(slideshowPeakMemory)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Four seconds of a 4K movie composited at 4K, with a dissolve into a second 4K clip of it.
void fourKPeakMemory(benchmark::State& state)
{
    pelorin::MessageLoop::instance().setMessageThread();
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("lirvo-4k-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string path = (folder / "4k.mp4").string();
    lirvo::testing::runProcess({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=3840x2160:rate=30:duration=4",
                                "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-colorspace", "bt709", path});
    lirvo::MediaPool pool;
    const int media = importMovie(pool, path);
    if (media == 0) {
        state.SkipWithError("cannot make the movie");
        std::filesystem::remove_all(folder);
        return;
    }
    lirvo::Sequence sequence;
    sequence.width = 3840;
    sequence.height = 2160;
    sequence.fps = 30.0;
    sequence.addTrack(lirvo::TrackType::video);
    for (int i = 0; i < 2; ++i) {
        lirvo::Clip clip = sequence.newClip(lirvo::ClipKind::video);
        clip.media = media;
        clip.start = i * 60;
        clip.dur = 60;
        // The second clip starts 1.5 s into the movie and lasts 2 s, ending at 3.5 s of 4 s. The
        // 20-frame dissolve takes about 0.67 s, which fits in the 1.5 s before its in point and
        // the 2 s left after the first clip. Around the cut the same movie is needed at two
        // places, near 2.0 s and near 1.5 s.
        clip.in = i * 1.5;
        if (i > 0)
            clip.tin = {lirvo::TransitionType::crossDissolve, 20};
        sequence.video[0].clips.push_back(clip);
    }
    reportPeakMemory(state, pool, sequence, 3840, 2160);
    std::filesystem::remove_all(folder);
}
BENCHMARK(fourKPeakMemory)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace


