#include "export/ExportJob.h"
#include "media/MediaPool.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/video/MovieWriter.h"
#include "model/catalogue/EffectCatalogue.h"
#include "render/gpu/AnyCompositor.h"
#include "export/bench/Photos.h"
#include "testsupport/Process.h"
#include "testsupport/ProcessMemory.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Export against the ffmpeg program in the same run, on the same cores (run the whole program under
// taskset), each side first in turn. Both sides are asked for the same output: our job exports the
// sequence at its settings; ffmpeg decodes the same sources, does the same editing in one filter graph
// (xfade, drawtext, volume, acrossfade, concat) and encodes with the options the movie writer gives its
// encoder (writerEncoderOptions). Our side's time starts once the sources are imported and their sound
// decoded (an editor has done that before the user exports); ffmpeg's includes opening and probing them.
//
// x265 binds its worker threads to every processor of the machine, whatever the taskset: the HEVC cases
// run both sides on all cores (their "cores" counters show it), alike but not on the four.
//
// The short cases (ten seconds) take one to two minutes each; the long ones are best run alone (times
// on four cores of a loaded machine):
//   --benchmark_filter=exportUneditedMinute.*engine:0  one minute re-encoded, two pairs, about 2.5 min
//   --benchmark_filter=exportEditedJob.*engine:0       the edited two minutes, two pairs, about 4 min
//   --benchmark_filter=exportTenMinute.*engine:0       ten minutes, one pair, about 9 min
// engine:0 is the compositor users get, engine:1 and engine:2 force the CPU and the GPU.
namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr double kFps = 30.0;
constexpr std::int64_t kFrames = 300; // ten seconds
constexpr double kBitRate = 16e6;

std::filesystem::path benchFolder()
{
    const std::filesystem::path shm = "/dev/shm";
    // One folder per run: two runs at once (from two build folders, say) would remove each other's files.
    return (std::filesystem::is_directory(shm) ? shm : std::filesystem::temp_directory_path())
           / ("lirvo-movie-bench-" + std::to_string(::getpid()));
}

// The run's own folder, made; none (the benchmark skipped) where movies cannot be written.
std::optional<std::filesystem::path> startBench(benchmark::State& state)
{
    if (!pelorin::isMovieWriterAvailable()) {
        state.SkipWithError("no FFmpeg");
        return std::nullopt;
    }
    pelorin::MessageLoop::instance().setMessageThread();
    std::filesystem::path folder = benchFolder();
    std::filesystem::create_directories(folder);
    return folder;
}

// Removes the run's folder, unless LIRVO_BENCH_KEEP is set: then both sides' movies stay for a look
// (ffprobe, the encoders' option lines) and the folder is named on the error stream.
void finishBench(const std::filesystem::path& folder)
{
    if (std::getenv("LIRVO_BENCH_KEEP") != nullptr)
        std::fprintf(stderr, "kept %s\n", folder.c_str());
    else
        std::filesystem::remove_all(folder);
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// What one side's run cost: wall and processor seconds.
struct RunCost {
    double wall = 0.0;
    double cpu = 0.0;
};

double cpuSeconds(int who)
{
    rusage usage{};
    ::getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double residentMegabytes() { return lirvo::testing::statusMegabytes("VmRSS:"); }

// The option line the H.264 and HEVC encoders write into the first picture of their stream ("options:
// cabac=1 ref=3 ... bitrate=7464 ..."): every setting that decides the encoder's work. Empty where the
// file has none (ProRes).
std::string encoderOptions(const std::string& path)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return {};
    // The first picture lies within the first megabytes of either muxer's output.
    std::string head(std::size_t(8) << 20, '\0');
    head.resize(std::fread(head.data(), 1, head.size(), file));
    std::fclose(file);
    const std::size_t at = head.find(" - options: ");
    if (at == std::string::npos)
        return {};
    const std::size_t begin = at + 12;
    std::size_t end = begin;
    while (end < head.size() && head[end] >= ' ' && head[end] <= '~')
        ++end;
    return head.substr(begin, end - begin);
}

// The options without those that only label the pictures: ffmpeg passes the source's sample aspect and
// chroma siting on to x265, the writer leaves them unset, and neither changes what the encoder does.
std::string workingOptions(const std::string& line)
{
    std::string kept;
    std::size_t at = 0;
    while (at < line.size()) {
        std::size_t end = line.find(' ', at);
        if (end == std::string::npos)
            end = line.size();
        const std::string option = line.substr(at, end - at);
        if (!option.starts_with("sar=") && !option.starts_with("chromaloc"))
            kept += option + ' ';
        at = end + 1;
    }
    return kept;
}

// Whether both sides' encoders were asked the same: 1 when their option lines agree (or neither file
// has one), 0 with both lines on the error stream when they differ.
double sameEncoderWork(const std::string& ours, const std::string& theirs)
{
    const std::string mine = workingOptions(encoderOptions(ours)), program = workingOptions(encoderOptions(theirs));
    if (mine == program)
        return 1.0;
    std::fprintf(stderr, "encoder options differ\n ours:   %s\n ffmpeg: %s\n", mine.c_str(), program.c_str());
    return 0.0;
}

// Of sorted values; of an even count the mean of the middle two, so that two pairs do not report the
// higher one.
double median(const std::vector<double>& sorted)
{
    const std::size_t middle = sorted.size() / 2;
    return sorted.size() % 2 == 1 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2.0;
}

// Pairs of runs, each side first in turn, so that a load that rises or falls during a pair favours
// neither: the ratio is reported per pair (median and range) beside each side's mean, with the cores
// each side kept busy (processor time over wall time).
void runInPairs(benchmark::State& state, const std::function<RunCost()>& ours, const std::function<RunCost()>& theirs,
                int pairs = 3)
{
    RunCost oursTotal, theirsTotal;
    std::vector<double> ratios, cpuRatios;
    for (auto _ : state) {
        for (int pair = 0; pair < pairs; ++pair) {
            RunCost mine, program;
            if (pair % 2 == 0) {
                mine = ours();
                program = theirs();
            } else {
                program = theirs();
                mine = ours();
            }
            oursTotal.wall += mine.wall;
            oursTotal.cpu += mine.cpu;
            theirsTotal.wall += program.wall;
            theirsTotal.cpu += program.cpu;
            ratios.push_back(mine.wall / program.wall);
            cpuRatios.push_back(mine.cpu / program.cpu);
        }
    }
    if (ratios.empty())
        return; // skipped before the first pair
    std::sort(ratios.begin(), ratios.end());
    std::sort(cpuRatios.begin(), cpuRatios.end());
    const auto runs = static_cast<double>(ratios.size());
    state.counters["ours_s"] = oursTotal.wall / runs;
    state.counters["ffmpeg_s"] = theirsTotal.wall / runs;
    state.counters["ours_over_ffmpeg"] = median(ratios);
    state.counters["ratio_lowest"] = ratios.front();
    state.counters["ratio_highest"] = ratios.back();
    state.counters["cpu_over_ffmpeg"] = median(cpuRatios);
    state.counters["ours_cores"] = oursTotal.cpu / oursTotal.wall;
    state.counters["ffmpeg_cores"] = theirsTotal.cpu / theirsTotal.wall;
}

// The compositor an export gets: 0 the one users get when they have not chosen (the export dock's box
// starts there and MCP exports follow it), 1 the CPU forced, 2 the GPU forced.
bool engineFor(benchmark::State& state, std::int64_t engine)
{
    const bool gpu = engine == 0 ? lirvo::GpuCompositor::isDefaultChoice() : engine == 2 && lirvo::GpuCompositor::isAvailable();
    state.SetLabel(std::string(engine == 0 ? "default: " : "forced: ") + (gpu ? "GPU" : "CPU"));
    return gpu;
}

// The settings of an export at the benches' size into `file` of the folder, through the engine asked
// for; a bit rate of 0 leaves it to the writer.
lirvo::ExportSettings hdSettings(benchmark::State& state, std::int64_t engine, std::int32_t format,
                                 const std::filesystem::path& file, std::int64_t frames, double bitRate = kBitRate)
{
    lirvo::ExportSettings settings;
    settings.format = format;
    settings.path = file.string();
    settings.width = kWidth;
    settings.height = kHeight;
    settings.videoBitrate = bitRate;
    settings.useGpu = engineFor(state, engine);
    settings.endFrame = frames;
    return settings;
}

// What the movie writer asks of its encoder, as ffmpeg's options: the same codec, preset, bit rate
// (the writer's own choice from size and rate where the settings leave it open), rate bounds, key
// frame distance, B-frames, threads, pixel format and colour tags, and the same AAC sound. Asked
// anything less, ffmpeg's encoder does less work per frame (at its own defaults x264 spends 45 dB
// where the writer's bit rate buys 48), and the ratio measures the settings rather than the pipeline.
// The option lines both encoders write are compared after the run ("same_encoder_work").
std::vector<std::string> writerEncoderOptions(const lirvo::ExportSettings& settings)
{
    std::vector<std::string> options = {"-threads", "0"};
    const auto format = static_cast<lirvo::ExportFormat>(settings.format);
    if (format == lirvo::ExportFormat::prores_422) {
        options.insert(options.end(), {"-c:v", "prores_ks", "-profile:v", "2", "-pix_fmt", "yuv422p10le"});
    } else {
        const bool hevc = format == lirvo::ExportFormat::hevc_mp4;
        const double bits = settings.videoBitrate > 0.0 ? settings.videoBitrate
                                                        : std::max(double(settings.width) * settings.height * kFps *
                                                                       (hevc ? 0.07 : 0.12),
                                                                   1500000.0);
        const std::string rate = std::to_string(std::int64_t(bits)), bound = std::to_string(2 * std::int64_t(bits));
        options.insert(options.end(), {"-c:v", hevc ? "libx265" : "libx264", "-preset", "medium", "-b:v", rate,
                                       "-maxrate", bound, "-bufsize", bound, "-g", "60", "-bf", "2", "-pix_fmt",
                                       "yuv420p"});
        if (hevc)
            options.insert(options.end(), {"-tag:v", "hvc1", "-x265-params", "log-level=error"});
    }
    options.insert(options.end(), {"-color_range", "tv", "-colorspace", "bt709", "-color_primaries", "bt709",
                                   "-color_trc", "bt709", "-c:a", "aac", "-b:a", std::to_string(settings.audioBitrate),
                                   "-ac", "2", "-ar", "48000"});
    return options;
}

// The job exporting `sequence` with `settings` against the ffmpeg program, in pairs: `inputs` is its
// command up to the output's options (sources, filter graph, maps); the writer's encoder options and an
// output beside ours ("ffmpeg.mp4" or ".mov") follow.
void exportAgainstFfmpeg(benchmark::State& state, lirvo::MediaPool& pool, const lirvo::Sequence& sequence,
                         const std::shared_ptr<const lirvo::mix::SequenceMap>& sequences,
                         const lirvo::ExportSettings& settings, const std::vector<std::string>& inputs, int pairs = 3)
{
    const std::filesystem::path ours = settings.path;
    const std::string theirs = (ours.parent_path() / ("ffmpeg" + ours.extension().string())).string();
    std::vector<std::string> reference = inputs;
    const std::vector<std::string> encoding = writerEncoderOptions(settings);
    reference.insert(reference.end(), encoding.begin(), encoding.end());
    reference.push_back(theirs);

    // Resident memory: ours sampled while the job runs (the sources' records and the bench's own pages
    // included), ffmpeg's peak as /usr/bin/time reports it, whose own is negligible.
    double oursPeak = 0.0, theirsPeak = 0.0;
    // What the process held before the first export: the sources' records, the libraries, the GPU check's.
    const double before = lirvo::testing::statusMegabytes("VmHWM:");
    // What it holds as the first export starts, and where (LIRVO_BENCH_SMAPS names a file for the map).
    const double beforeResident = residentMegabytes();
    if (const char* map = std::getenv("LIRVO_BENCH_SMAPS")) {
        // Read as a stream: the system gives the file no size to copy by.
        std::ifstream from("/proc/self/smaps");
        std::ofstream(map) << from.rdbuf();
    }
    std::vector<std::string> timed = {"/usr/bin/time", "-f", "peak %M"};
    timed.insert(timed.end(), reference.begin(), reference.end());
    const auto exportOurs = [&] {
        lirvo::ExportJob job(pool);
        std::optional<std::string> done;
        const double cpu = cpuSeconds(RUSAGE_SELF);
        const auto start = std::chrono::steady_clock::now();
        job.start(sequence, sequences, settings, {}, [&](lirvo::ExportOutcome, const std::string& m) { done = m; });
        int turns = 0;
        while (!done) {
            if (pelorin::MessageLoop::instance().drain() == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            if (++turns % 256 == 0)
                oursPeak = std::max(oursPeak, residentMegabytes());
        }
        if (!done->empty())
            state.SkipWithError(done->c_str());
        return RunCost{secondsSince(start), cpuSeconds(RUSAGE_SELF) - cpu};
    };
    const auto exportFfmpeg = [&] {
        const double cpu = cpuSeconds(RUSAGE_CHILDREN);
        const auto start = std::chrono::steady_clock::now();
        const auto result = lirvo::testing::runProcess(timed);
        if (result.exitCode != 0)
            state.SkipWithError("ffmpeg failed");
        const std::size_t at = result.err.rfind("peak ");
        if (at != std::string::npos)
            theirsPeak = std::max(theirsPeak, std::atof(result.err.c_str() + at + 5) / 1024.0);
        return RunCost{secondsSince(start), cpuSeconds(RUSAGE_CHILDREN) - cpu};
    };
    runInPairs(state, exportOurs, exportFfmpeg, pairs);
    state.counters["ours_peak_mb"] = oursPeak;
    // The whole process's peak, set-up included: run one case a process for it to be that case's.
    state.counters["ours_hwm_mb"] = lirvo::testing::statusMegabytes("VmHWM:");
    state.counters["before_export_hwm_mb"] = before;
    state.counters["before_export_rss_mb"] = beforeResident;
    state.counters["ffmpeg_peak_mb"] = theirsPeak;
    // The export's peak against ffmpeg's, each measured while its side ran.
    state.counters["peak_over_ffmpeg"] = theirsPeak > 0.0 ? oursPeak / theirsPeak : 0.0;
    state.counters["same_encoder_work"] = sameEncoderWork(settings.path, theirs);
}

// Ten seconds of 1080p30 with sound, exported by the job and, in the same run, by ffmpeg from the same
// composited frames (raw BGRA on a memory file system) and the same mixed sound, with the writer's
// encoder settings: the conversion and encoding alone, against a job that also composites and mixes.
void exportTenSecondsAgainstFfmpeg(benchmark::State& state)
{
    const std::int32_t format = static_cast<std::int32_t>(state.range(0));
    const std::optional<std::filesystem::path> made = startBench(state);
    if (!made)
        return;
    const std::filesystem::path& folder = *made;
    const std::string still = (folder / "still.png").string();
    const std::string sound = (folder / "sound.wav").string();
    lirvo::testing::runProcess({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080", "-frames:v", "1", still});
    lirvo::testing::runProcess({"sox", "-n", "-r", "48000", "-c", "2", "-b", "24", sound, "synth", "10", "sine", "440", "vol", "0.3"});

    lirvo::MediaPool pool;
    std::string error;
    const int picture = pool.importFile(pelorin::File(still), error);
    const int audio = pool.importFile(pelorin::File(sound), error);
    while (pool.isDecodingAudio(audio))
        if (pelorin::MessageLoop::instance().drain() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    lirvo::Sequence s;
    s.width = kWidth;
    s.height = kHeight;
    s.fps = kFps;
    s.addTrack(lirvo::TrackType::video);
    s.addTrack(lirvo::TrackType::audio);
    lirvo::Clip image = s.newClip(lirvo::ClipKind::video);
    image.media = picture;
    image.dur = kFrames;
    s.video[0].clips = {image};
    lirvo::Clip tone = s.newClip(lirvo::ClipKind::audio);
    tone.media = audio;
    tone.dur = kFrames;
    s.audio[0].clips = {tone};
    auto sequences = std::make_shared<const lirvo::mix::SequenceMap>();

    // The reference's input: the composited frames, written once.
    const std::string raw = (folder / "frames.bgra").string();
    {
        lirvo::AnyCompositor compositor(pool, false);
        std::FILE* out = std::fopen(raw.c_str(), "wb");
        for (std::int64_t f = 0; f < kFrames && out != nullptr; ++f) {
            const pelorin::Image frame = compositor.render(s, f, kWidth, kHeight, lirvo::FrameRequest{1, 1, 0});
            const pelorin::BitmapData data = frame.getBitmapData();
            for (int y = 0; y < kHeight; ++y)
                std::fwrite(data.getLinePointer(y), 4, kWidth, out);
        }
        if (out != nullptr)
            std::fclose(out);
    }
    const bool prores = format == 3;
    const lirvo::ExportSettings settings =
        hdSettings(state, state.range(1), format, folder / (prores ? "ours.mov" : "ours.mp4"), kFrames);

    // ffmpeg converts the frames to Y'CbCr with the writer's matrix and range, and encodes them as it does.
    std::vector<std::string> reference = {"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgra", "-s", "1920x1080",
                                          "-r", "30", "-i", raw, "-i", sound, "-vf", "scale=out_color_matrix=bt709:out_range=tv"};
    exportAgainstFfmpeg(state, pool, s, sequences, settings, reference);
    finishBench(folder);
}
BENCHMARK(exportTenSecondsAgainstFfmpeg)->ArgsProduct({{0, 3}, {0, 1, 2}})->ArgNames({"format", "engine"})->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// PSNR of `encoded` against `source` over the luma and chroma planes, as ffmpeg's psnr filter averages it.
double psnrAgainst(const std::string& encoded, const std::string& source)
{
    const auto result = lirvo::testing::runProcess(
        {"ffmpeg", "-v", "info", "-i", encoded, "-i", source, "-lavfi", "[0:v][1:v]psnr", "-f", "null", "-"});
    const std::string& log = result.err;
    const std::size_t at = log.rfind("average:");
    return at == std::string::npos ? 0.0 : std::atof(log.c_str() + at + 8);
}

// A 1080p30 (or `size`) BT.709 H.264 movie with a tone, made by ffmpeg from one of its test patterns.
std::string makeSource(const std::filesystem::path& folder, const std::string& name, int seconds, int frequency,
                       const char* pattern = "testsrc2", const char* size = "1920x1080")
{
    const std::string path = (folder / name).string();
    const std::string length = std::to_string(seconds);
    lirvo::testing::runProcess({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                std::string(pattern) + "=size=" + size + ":rate=30:duration=" + length, "-f", "lavfi", "-i",
                                "sine=frequency=" + std::to_string(frequency) + ":sample_rate=48000:duration=" + length,
                                "-vf", "scale=out_color_matrix=bt709", "-colorspace", "bt709", "-color_primaries", "bt709",
                                "-color_trc", "bt709", "-c:v", "libx264", "-preset", "veryfast", "-g", "60", "-pix_fmt",
                                "yuv420p", "-c:a", "aac", "-shortest", path});
    return path;
}

// Imports the movie and waits until its sound is decoded; 0 when it cannot be imported.
int importMovie(lirvo::MediaPool& pool, const std::string& path, benchmark::State& state)
{
    std::string error;
    const int movie = pool.importFile(pelorin::File(path), error);
    if (movie == 0) {
        state.SkipWithError(error.c_str());
        return 0;
    }
    while (pool.isDecodingAudio(movie))
        if (pelorin::MessageLoop::instance().drain() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return movie;
}

lirvo::Sequence hdSequence(int videoTracks)
{
    lirvo::Sequence s;
    s.width = kWidth;
    s.height = kHeight;
    s.fps = kFps;
    for (int i = 0; i < videoTracks; ++i)
        s.addTrack(lirvo::TrackType::video);
    s.addTrack(lirvo::TrackType::audio);
    return s;
}

// A picture and a sound clip of `movie` from `in` seconds of it, at `start` for `frames`.
void placeMovie(lirvo::Sequence& s, int track, int movie, std::int64_t start, std::int64_t frames, double in)
{
    lirvo::Clip picture = s.newClip(lirvo::ClipKind::video);
    picture.media = movie;
    picture.start = start;
    picture.dur = frames;
    picture.in = in;
    s.video[std::size_t(track)].clips.push_back(picture);
    lirvo::Clip sound = s.newClip(lirvo::ClipKind::audio);
    sound.media = movie;
    sound.start = start;
    sound.dur = frames;
    sound.in = in;
    s.audio[0].clips.push_back(sound);
}

// Movie `a` to frame `cut`, then movie `b` from half a second in for as long, joined by a one-second
// dissolve of the pictures and the sounds centred on the cut.
lirvo::Sequence dissolvedPair(int videoTracks, int a, int b, std::int64_t cut)
{
    constexpr std::int64_t kDissolve = 30;
    lirvo::Sequence s = hdSequence(videoTracks);
    placeMovie(s, 0, a, 0, cut, 0.0);
    placeMovie(s, 0, b, cut, cut, 0.5);
    s.video[0].clips[1].tin = {lirvo::TransitionType::crossDissolve, kDissolve};
    s.audio[0].clips[1].tin = {lirvo::TransitionType::constantPower, kDissolve};
    return s;
}

// An unedited 1080p30 BT.709 movie with sound, `seconds` long, exported by the job at its defaults and,
// in the same run, re-encoded by the ffmpeg program with the writer's encoder settings: the ratio of the
// wall times and each side's PSNR against the source.
void exportUneditedAgainstFfmpeg(benchmark::State& state, std::int32_t format, std::int64_t engine, int seconds)
{
    const std::optional<std::filesystem::path> made = startBench(state);
    if (!made)
        return;
    const std::filesystem::path& folder = *made;
    const std::string source = makeSource(folder, "source.mp4", seconds, 440);
    lirvo::MediaPool pool;
    const int movie = importMovie(pool, source, state);
    if (movie == 0)
        return;
    const std::int64_t frames = std::int64_t(seconds) * 30;
    lirvo::Sequence s = hdSequence(1);
    placeMovie(s, 0, movie, 0, frames, 0.0);
    auto sequences = std::make_shared<const lirvo::mix::SequenceMap>();

    const bool prores = format == 3;
    const std::string extension = prores ? ".mov" : ".mp4";
    const lirvo::ExportSettings settings = hdSettings(state, engine, format, folder / ("ours" + extension), frames, 0.0);

    // ffmpeg decodes the movie and encodes it as the writer does, at the bit rate the writer chooses.
    std::vector<std::string> reference = {"ffmpeg", "-v", "error", "-y", "-i", source};
    exportAgainstFfmpeg(state, pool, s, sequences, settings, reference, seconds > 30 ? 2 : 3);
    state.counters["ours_psnr"] = psnrAgainst(settings.path, source);
    state.counters["ffmpeg_psnr"] = psnrAgainst((folder / ("ffmpeg" + extension)).string(), source);
    finishBench(folder);
}
// Ten seconds in each movie format.
void exportUneditedClipAgainstFfmpeg(benchmark::State& state)
{
    exportUneditedAgainstFfmpeg(state, static_cast<std::int32_t>(state.range(0)), state.range(1), 10);
}
BENCHMARK(exportUneditedClipAgainstFfmpeg)
    ->ArgsProduct({{0, 2, 3}, {0, 1, 2}})
    ->ArgNames({"format", "engine"})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// A minute of H.264, long enough for the pipeline's start and end to weigh little.
void exportUneditedMinuteAgainstFfmpeg(benchmark::State& state)
{
    exportUneditedAgainstFfmpeg(state, 0, state.range(0), 60);
}
BENCHMARK(exportUneditedMinuteAgainstFfmpeg)->ArgName("engine")->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Two 1080p30 H.264 minutes joined by a one-second cross dissolve (119 s out), a five-second title over
// the start and the first clip's sound 6 dB down, exported to H.264 by the job and by ffmpeg in one
// filter graph (xfade, drawtext, volume, acrossfade) at the job's bit rate.
void exportEditedJobAgainstFfmpeg(benchmark::State& state)
{
    const std::optional<std::filesystem::path> made = startBench(state);
    if (!made)
        return;
    const std::filesystem::path& folder = *made;
    const std::string first = makeSource(folder, "first.mp4", 60, 440);
    const std::string second = makeSource(folder, "second.mp4", 60, 660, "smptehdbars");
    lirvo::MediaPool pool;
    const int a = importMovie(pool, first, state), b = importMovie(pool, second, state);
    if (a == 0 || b == 0)
        return;
    // The dissolve is centred on the cut at 59.5 s: the first clip shows to its 60th second, the second
    // from its first frame, as ffmpeg's xfade at offset 59 does.
    constexpr std::int64_t kCut = 1785;
    lirvo::Sequence s = dissolvedPair(2, a, b, kCut);
    lirvo::Effect quieter = lirvo::makeEffect(lirvo::EffectType::volume);
    quieter.params[0].value = -6.0;
    s.audio[0].clips[0].effects.push_back(quieter);
    lirvo::Clip title = s.newClip(lirvo::ClipKind::text);
    title.start = 0;
    title.dur = 150;
    title.text.text = "Lirvo";
    s.video[1].clips.push_back(title);
    auto sequences = std::make_shared<const lirvo::mix::SequenceMap>();

    const lirvo::ExportSettings settings = hdSettings(state, state.range(0), 0, folder / "ours.mp4", 2 * kCut);
    const std::string graph =
        "[0:v][1:v]xfade=transition=fade:duration=1:offset=59,"
        "drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf:text=Lirvo:fontsize=96:"
        "fontcolor=white:x=(w-text_w)/2:y=(h-text_h)/2:enable='lt(t,5)'[v];"
        "[0:a]volume=-6dB[q];[q][1:a]acrossfade=d=1[a]";
    std::vector<std::string> reference = {"ffmpeg", "-v", "error", "-y", "-i", first, "-i", second,
                                          "-filter_complex", graph, "-map", "[v]", "-map", "[a]"};
    exportAgainstFfmpeg(state, pool, s, sequences, settings, reference, 2);
    finishBench(folder);
}
BENCHMARK(exportEditedJobAgainstFfmpeg)->ArgName("engine")->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Two 4K30 H.264 movies of five seconds joined by a one-second cross dissolve (nine seconds out), exported
// at 4K by the job and by ffmpeg (xfade, acrossfade) at the bit rate the writer chooses: the frames before
// and after the dissolve pass through, those in it are composited at 4K. For the peak memory (the whole
// process's VmHWM against ffmpeg's) run it alone under taskset with 8 and 2 cores.
void exportFourKAgainstFfmpeg(benchmark::State& state)
{
    const std::optional<std::filesystem::path> made = startBench(state);
    if (!made)
        return;
    const std::filesystem::path& folder = *made;
    const std::string first = makeSource(folder, "first.mp4", 5, 440, "testsrc2", "3840x2160");
    const std::string second = makeSource(folder, "second.mp4", 5, 660, "smptehdbars", "3840x2160");
    lirvo::MediaPool pool;
    const int a = importMovie(pool, first, state), b = importMovie(pool, second, state);
    if (a == 0 || b == 0)
        return;
    constexpr std::int64_t kCut = 135;
    lirvo::Sequence s = dissolvedPair(1, a, b, kCut);
    s.width = 3840;
    s.height = 2160;
    auto sequences = std::make_shared<const lirvo::mix::SequenceMap>();

    lirvo::ExportSettings settings = hdSettings(state, state.range(0), 0, folder / "ours.mp4", 2 * kCut, 0.0);
    settings.width = s.width;
    settings.height = s.height;
    std::vector<std::string> reference = {"ffmpeg", "-v", "error", "-y", "-i", first, "-i", second, "-filter_complex",
                                          "[0:v][1:v]xfade=transition=fade:duration=1:offset=4[v];"
                                          "[0:a][1:a]acrossfade=d=1[a]",
                                          "-map", "[v]", "-map", "[a]"};
    exportAgainstFfmpeg(state, pool, s, sequences, settings, reference, 1);
    finishBench(folder);
}
BENCHMARK(exportFourKAgainstFfmpeg)->ArgName("engine")->DenseRange(0, 1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The peak memory of a photo slideshow: 24 photos of 4000 x 3000, two seconds each with a half-second
// dissolve between them, exported to 1080p H.264 by the job (ours alone: ffmpeg has no such job). Reports
// the whole process's VmHWM; run it alone, in a process of its own, under taskset with 8 and 2 cores.
void exportSlideshowPeakMemory(benchmark::State& state)
{
    constexpr int kPhotos = 24;
    constexpr std::int64_t kFramesEach = 60;
    const std::optional<std::filesystem::path> made = startBench(state);
    if (!made)
        return;
    const std::filesystem::path& folder = *made;
    lirvo::MediaPool pool;
    lirvo::Sequence s = hdSequence(1);
    for (int i = 0; i < kPhotos; ++i) {
        const std::string path = (folder / ("photo" + std::to_string(i) + ".jpg")).string();
        lirvo::bench::writeCameraPhoto(path, i);
        lirvo::Clip photo = s.newClip(lirvo::ClipKind::video);
        photo.media = importMovie(pool, path, state);
        if (photo.media == 0)
            return;
        photo.start = i * kFramesEach;
        photo.dur = kFramesEach;
        if (i > 0)
            photo.tin = {lirvo::TransitionType::crossDissolve, 15};
        s.video[0].clips.push_back(photo);
    }
    const lirvo::ExportSettings settings =
        hdSettings(state, state.range(0), 0, folder / "slideshow.mp4", kPhotos * kFramesEach);
    const auto sequences = std::make_shared<const lirvo::mix::SequenceMap>();
    const double before = lirvo::testing::statusMegabytes("VmHWM:");
    for (auto _ : state) {
        lirvo::ExportJob job(pool);
        std::optional<std::string> done;
        job.start(s, sequences, settings, {}, [&](lirvo::ExportOutcome, const std::string& m) { done = m; });
        while (!done)
            if (pelorin::MessageLoop::instance().drain() == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (!done->empty())
            state.SkipWithError(done->c_str());
    }
    state.counters["ours_hwm_mb"] = lirvo::testing::statusMegabytes("VmHWM:");
    state.counters["before_export_hwm_mb"] = before;
    finishBench(folder);
}
BENCHMARK(exportSlideshowPeakMemory)->ArgName("engine")->DenseRange(0, 1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Ten minutes of 1080p30 cut from two one-minute movies: sixty ten-second cuts, taking turns on two
// tracks, exported to H.264 by the job and by ffmpeg concatenating the same cuts in one filter graph.
void exportTenMinuteProjectAgainstFfmpeg(benchmark::State& state)
{
    const std::optional<std::filesystem::path> made = startBench(state);
    if (!made)
        return;
    const std::filesystem::path& folder = *made;
    const std::string sources[2] = {makeSource(folder, "first.mp4", 60, 440),
                                    makeSource(folder, "second.mp4", 60, 660, "smptehdbars")};
    lirvo::MediaPool pool;
    const int movies[2] = {importMovie(pool, sources[0], state), importMovie(pool, sources[1], state)};
    if (movies[0] == 0 || movies[1] == 0)
        return;
    constexpr int kCuts = 60;
    constexpr std::int64_t kCutFrames = 300;
    lirvo::Sequence s = hdSequence(2);
    std::vector<std::string> reference = {"ffmpeg", "-v", "error", "-y"};
    std::string graph;
    for (int cut = 0; cut < kCuts; ++cut) {
        const int in = (cut / 2 * 10) % 50;
        placeMovie(s, cut % 2, movies[cut % 2], cut * kCutFrames, kCutFrames, double(in));
        reference.insert(reference.end(), {"-ss", std::to_string(in), "-t", "10", "-i", sources[cut % 2]});
        graph += "[" + std::to_string(cut) + ":v][" + std::to_string(cut) + ":a]";
    }
    graph += "concat=n=" + std::to_string(kCuts) + ":v=1:a=1[v][a]";
    std::sort(s.audio[0].clips.begin(), s.audio[0].clips.end(),
              [](const lirvo::Clip& x, const lirvo::Clip& y) { return x.start < y.start; });
    auto sequences = std::make_shared<const lirvo::mix::SequenceMap>();

    const lirvo::ExportSettings settings =
        hdSettings(state, state.range(0), 0, folder / "ours.mp4", kCuts * kCutFrames);
    reference.insert(reference.end(), {"-filter_complex", graph, "-map", "[v]", "-map", "[a]"});
    exportAgainstFfmpeg(state, pool, s, sequences, settings, reference, 1);
    finishBench(folder);
}
BENCHMARK(exportTenMinuteProjectAgainstFfmpeg)->ArgName("engine")->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
