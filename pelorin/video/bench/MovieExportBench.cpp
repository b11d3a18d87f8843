// Export against the ffmpeg program encoding the same 300 raw 1080p BGRA frames from tmpfs with the same
// settings (libx264 medium at the writer's default rate, and ProRes 422). The renderer hands out ready
// pictures, so what is measured is the writer's own overhead; the goal is at most 10 % more wall time.

#include "pelorin/video/MovieWriter.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

// At 30 frames a second, 300 frames make 10 s of movie. The 30 distinct pictures are each shown
// ten times, and kFrames has to stay a multiple of kDistinct, because FfmpegProgram derives its
// number of loops from the whole quotient.
constexpr int kWidth = 1920, kHeight = 1080, kDistinct = 30, kFrames = 300;
constexpr double kRate = 30.0;

// The folder is made on the first call and the same path is returned from then on. The process id
// in its name keeps two runs at the same time apart.
std::filesystem::path folder()
{
    static const std::filesystem::path path = [] {
        auto p = std::filesystem::path(std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp") /
                 ("lirvo-export-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(p);
        return p;
    }();
    return path;
}

// The first call also writes frames.bgra, so FfmpegProgram has to call this before ffmpeg reads
// that file. Later calls just return the list.
const std::vector<pelorin::Image>& pictures()
{
    static const std::vector<pelorin::Image> list = [] {
        std::vector<pelorin::Image> images;
        for (int i = 0; i < kDistinct; ++i) {
            pelorin::Image image(pelorin::Image::ARGB, kWidth, kHeight);
            const pelorin::BitmapData data = image.getBitmapDataForWriting();
            for (int y = 0; y < kHeight; ++y) {
                // Each pixel is written as one 0xAARRGGBB word, which lies in memory as B, G, R, A
                // on a little-endian machine. That is the order ffmpeg is told to read with
                // "bgra".
                auto* row = reinterpret_cast<std::uint32_t*>(data.getLinePointer(y));
                // Red moves 4 pixels and green 2 rows from one picture to the next while blue
                // stands still, so the encoders have both motion and constant detail to work on.
                for (int x = 0; x < kWidth; ++x)
                    row[x] = 0xFF000000u | std::uint32_t((x + 4 * i) & 255) << 16 | std::uint32_t((y + 2 * i) & 255) << 8 |
                             std::uint32_t((x ^ y) & 255);
            }
            images.push_back(image);
        }
        // The same frames as raw rows for the ffmpeg program.
        std::ofstream raw(folder() / "frames.bgra", std::ios::binary);
        // One write takes the whole picture, 1920 * 1080 * 4 = 8,294,400 bytes from the first row
        // on, which relies on rows that follow each other without padding.
        for (const auto& image : images)
            raw.write(reinterpret_cast<const char*>(image.getBitmapData().data), std::streamsize(kWidth) * kHeight * 4);
        return images;
    }();
    return list;
}

void Writer(benchmark::State& state)
{
    const int codec = int(state.range(0));
    const auto& images = pictures();
    for (auto _ : state) {
        // The callback below captures these by reference, so the iteration must not end before the
        // callback has run. The wait further down sees to that and also makes the timed span cover
        // the whole export.
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
        std::string error;
        pelorin::RenderedMovieOptions options;
        // The codec argument settles both container and file name: 0 gives container 1 and
        // ours.mp4, 2 gives container 2 and ours.mov.
        options.container = codec == 0 ? 1 : 2;
        options.codec = codec;
        options.soundMode = 2;
        pelorin::writeRenderedMovie(
            kWidth, kHeight, kRate, kFrames / kRate,
            [&images](std::int64_t i, double) { return images[std::size_t(i % kDistinct)]; }, "",
            (folder() / (codec == 0 ? "ours.mp4" : "ours.mov")).string(), options, [&](std::string text) {
                const std::lock_guard guard(lock);
                error = std::move(text);
                finished = true;
                // Notifying while the lock is held keeps the waiting side from returning, and
                // destroying the condition variable, before this call is done with it.
                done.notify_all();
            });
        std::unique_lock guard(lock);
        // The predicate covers a callback that ran before the wait began, as well as spurious
        // wake-ups.
        done.wait(guard, [&] { return finished; });
        if (!error.empty())
            state.SkipWithError(error.c_str());
    }
}

int runFfmpeg(const std::vector<std::string>& arguments)
{
    // The pointers lead into the caller's strings, and the list ends with the null that execvp
    // needs. It is built before the fork, so the child has nothing to do but exec.
    std::vector<char*> argv;
    for (const auto& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    // If exec fails, _exit leaves without running static destructors. A plain exit would run the
    // child's copy of Cleanup and delete the folder the parent is still using.
    if (child == 0) {
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal has no exit status and gives -1, which the caller treats as a
    // failure like any other non-zero value.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void FfmpegProgram(benchmark::State& state)
{
    const int codec = int(state.range(0));
    pictures();
    const std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    // -stream_loop counts the extra passes: 300 / 30 - 1 = 9, so the file is read ten times. -y
    // lets the second repetition overwrite the first one's output.
    std::vector<std::string> argv{"ffmpeg", "-v", "error", "-y", "-stream_loop", std::to_string(kFrames / kDistinct - 1),
                                  "-f", "rawvideo", "-pix_fmt", "bgra", "-s", size, "-r", "30",
                                  "-i", (folder() / "frames.bgra").string(), "-frames:v", std::to_string(kFrames),
                                  "-vf", "scale=out_color_matrix=bt709:out_range=tv:flags=bicubic",
                                  "-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace", "bt709",
                                  "-color_range", "tv"};
    if (codec == 0) {
        // This is 0.12 bits per pixel: 1920 * 1080 * 30 * 12 / 100 = 7,464,960 bits a second, with
        // the peak rate and the buffer at twice that.
        const long bits = long(kWidth) * kHeight * 30 * 12 / 100;
        argv.insert(argv.end(), {"-c:v", "libx264", "-preset", "medium", "-pix_fmt", "yuv420p", "-b:v",
                                 std::to_string(bits), "-maxrate", std::to_string(2 * bits), "-bufsize",
                                 std::to_string(2 * bits), "-g", "60", "-bf", "2", "-f", "mp4",
                                 (folder() / "theirs.mp4").string()});
    } else {
        argv.insert(argv.end(), {"-c:v", "prores_ks", "-profile:v", "2", "-pix_fmt", "yuv422p10le", "-f", "mov",
                                 (folder() / "theirs.mov").string()});
    }
    for (auto _ : state)
        if (runFfmpeg(argv) != 0)
            state.SkipWithError("ffmpeg failed");
}

// Wall time is the measure, because CPU time of the calling thread would miss work done on other
// threads or in the ffmpeg process.
BENCHMARK(Writer)->ArgName("codec")->Arg(0)->Arg(2)->Iterations(1)->Repetitions(2)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(FfmpegProgram)->ArgName("codec")->Arg(0)->Arg(2)->Iterations(1)->Repetitions(2)->Unit(benchmark::kSecond)->UseRealTime();

struct Cleanup {
    // Naming the folder here makes it outlive this object, so the destructor still finds it.
    Cleanup() { folder(); }
    ~Cleanup()
    {
        // The overload with an error code reports a failed removal there instead of throwing out
        // of a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder(), ignored);
    }
} cleanup;

} // namespace
