#include "export/ExportJob.h"
#include "media/MediaPool.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/video/MovieWriter.h"
#include "render/gpu/AnyCompositor.h"
#include "testsupport/Process.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Pairs of runs, each side first in turn, so that a load that rises or falls during a pair favours
// neither: the ratio is reported per pair (median and range) beside each side's mean.
void runInPairs(benchmark::State& state, const std::function<double()>& ours, const std::function<double()>& theirs)
{
    constexpr int kPairs = 3;
    double oursTotal = 0.0, theirsTotal = 0.0;
    std::vector<double> ratios;
    for (auto _ : state) {
        for (int pair = 0; pair < kPairs; ++pair) {
            double mine = 0.0, program = 0.0;
            if (pair % 2 == 0) {
                mine = ours();
                program = theirs();
            } else {
                program = theirs();
                mine = ours();
            }
            oursTotal += mine;
            theirsTotal += program;
            ratios.push_back(mine / program);
        }
    }
    std::sort(ratios.begin(), ratios.end());
    const auto runs = static_cast<double>(ratios.size());
    state.counters["ours_s"] = oursTotal / runs;
    state.counters["ffmpeg_s"] = theirsTotal / runs;
    state.counters["ours_over_ffmpeg"] = ratios[ratios.size() / 2];
    state.counters["ratio_lowest"] = ratios.front();
    state.counters["ratio_highest"] = ratios.back();
}

// The job exporting `sequence` with `settings` against the ffmpeg program run as `reference`, in pairs.
void exportAgainstFfmpeg(benchmark::State& state, lirvo::MediaPool& pool, const lirvo::Sequence& sequence,
                         const std::shared_ptr<const lirvo::mix::SequenceMap>& sequences,
                         const lirvo::ExportSettings& settings, const std::vector<std::string>& reference)
{
    const auto exportOurs = [&] {
        lirvo::ExportJob job(pool);
        std::optional<std::string> done;
        const auto start = std::chrono::steady_clock::now();
        job.start(sequence, sequences, settings, {}, [&](lirvo::ExportOutcome, const std::string& m) { done = m; });
        while (!done)
            if (pelorin::MessageLoop::instance().drain() == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        if (!done->empty())
            state.SkipWithError(done->c_str());
        return secondsSince(start);
    };
    const auto exportFfmpeg = [&] {
        const auto start = std::chrono::steady_clock::now();
        if (lirvo::testing::runProcess(reference).exitCode != 0)
            state.SkipWithError("ffmpeg failed");
        return secondsSince(start);
    };
    runInPairs(state, exportOurs, exportFfmpeg);
}

// Ten seconds of 1080p30 with sound, exported by the job and, in the same run, by ffmpeg from the same
// composited frames (raw BGRA on a memory file system) and the same mixed sound, with the writer's
// settings: "ours_over_ffmpeg" is the ratio of the wall times (goal 1.10 or below).
void exportTenSecondsAgainstFfmpeg(benchmark::State& state)
{
    if (!pelorin::isMovieWriterAvailable()) {
        state.SkipWithError("no FFmpeg");
        return;
    }
    const std::int32_t format = static_cast<std::int32_t>(state.range(0));
    pelorin::MessageLoop::instance().setMessageThread();
    const std::filesystem::path folder = benchFolder();
    std::filesystem::create_directories(folder);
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
    std::vector<std::string> reference = {"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "bgra", "-s", "1920x1080",
                                          "-r", "30", "-i", raw, "-i", sound, "-threads", "0"};
    if (prores)
        reference.insert(reference.end(), {"-c:v", "prores_ks", "-profile:v", "2", "-pix_fmt", "yuv422p10le"});
    else
        reference.insert(reference.end(), {"-c:v", "libx264", "-preset", "medium", "-b:v", "16000000", "-maxrate", "32000000",
                                           "-bufsize", "32000000", "-g", "60", "-bf", "2", "-pix_fmt", "yuv420p"});
    const std::string theirs = (folder / (prores ? "ffmpeg.mov" : "ffmpeg.mp4")).string();
    reference.insert(reference.end(), {"-c:a", "aac", "-b:a", "256k", theirs});

    lirvo::ExportSettings settings;
    settings.format = format;
    settings.path = (folder / (prores ? "ours.mov" : "ours.mp4")).string();
    settings.width = kWidth;
    settings.height = kHeight;
    settings.videoBitrate = kBitRate;
    settings.useGpu = false;
    settings.endFrame = kFrames;
    exportAgainstFfmpeg(state, pool, s, sequences, settings, reference);
    std::filesystem::remove_all(folder);
}
BENCHMARK(exportTenSecondsAgainstFfmpeg)->Arg(0)->Arg(3)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// PSNR of `encoded` against `source` over the luma and chroma planes, as ffmpeg's psnr filter averages it.
double psnrAgainst(const std::string& encoded, const std::string& source)
{
    const auto result = lirvo::testing::runProcess(
        {"ffmpeg", "-v", "info", "-i", encoded, "-i", source, "-lavfi", "psnr", "-f", "null", "-"});
    const std::string& log = result.err;
    const std::size_t at = log.rfind("average:");
    return at == std::string::npos ? 0.0 : std::atof(log.c_str() + at + 8);
}

// An unedited ten-second 1280 x 720 25 fps BT.709 movie with sound, exported by the job at its defaults and, in
// the same run, re-encoded by the ffmpeg program at its own defaults for the same codec: the ratio of the
// wall times and each side's PSNR against the source.
void exportUneditedClipAgainstFfmpeg(benchmark::State& state)
{
    if (!pelorin::isMovieWriterAvailable()) {
        state.SkipWithError("no FFmpeg");
        return;
    }
    const std::int32_t format = static_cast<std::int32_t>(state.range(0));
    pelorin::MessageLoop::instance().setMessageThread();
    const std::filesystem::path folder = benchFolder();
    std::filesystem::create_directories(folder);
    const std::string source = (folder / "source.mp4").string();
    lirvo::testing::runProcess({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                "testsrc2=size=1280x720:rate=25:duration=10", "-f", "lavfi", "-i",
                                "sine=frequency=440:sample_rate=48000:duration=10", "-vf", "scale=out_color_matrix=bt709",
                                "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", "-c:v",
                                "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", source});
    lirvo::MediaPool pool;
    std::string error;
    const int movie = pool.importFile(pelorin::File(source), error);
    if (movie == 0) {
        state.SkipWithError(error.c_str());
        return;
    }
    while (pool.isDecodingAudio(movie))
        if (pelorin::MessageLoop::instance().drain() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    constexpr std::int64_t frames = 250;
    lirvo::Sequence s;
    s.width = 1280;
    s.height = 720;
    s.fps = 25.0;
    s.addTrack(lirvo::TrackType::video);
    s.addTrack(lirvo::TrackType::audio);
    lirvo::Clip picture = s.newClip(lirvo::ClipKind::video);
    picture.media = movie;
    picture.dur = frames;
    s.video[0].clips = {picture};
    lirvo::Clip sound = s.newClip(lirvo::ClipKind::audio);
    sound.media = movie;
    sound.dur = frames;
    s.audio[0].clips = {sound};
    auto sequences = std::make_shared<const lirvo::mix::SequenceMap>();

    const bool prores = format == 3;
    const std::string extension = prores ? ".mov" : ".mp4";
    const std::string theirs = (folder / ("ffmpeg" + extension)).string();
    std::vector<std::string> reference = {"ffmpeg", "-v", "error", "-y", "-i", source, "-c:v"};
    reference.push_back(prores ? "prores_ks" : format == 2 ? "libx265" : "libx264");
    if (format == 2)
        reference.insert(reference.end(), {"-x265-params", "log-level=error"});
    reference.push_back(theirs);

    lirvo::ExportSettings settings;
    settings.format = format;
    settings.path = (folder / ("ours" + extension)).string();
    settings.width = 1280;
    settings.height = 720;
    settings.useGpu = false;
    settings.endFrame = frames;
    exportAgainstFfmpeg(state, pool, s, sequences, settings, reference);
    state.counters["ours_psnr"] = psnrAgainst(settings.path, source);
    state.counters["ffmpeg_psnr"] = psnrAgainst(theirs, source);
    std::filesystem::remove_all(folder);
}
BENCHMARK(exportUneditedClipAgainstFfmpeg)->Arg(0)->Arg(2)->Arg(3)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
