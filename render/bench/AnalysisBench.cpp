/*
 * Times envelope correlation, clip synchronising, mask tracking and reframe analysis on inputs
 * made on the spot. The envelopes come from a seeded generator; the recordings and pictures come
 * from sox and ffmpeg, run as child processes that write into one shared scratch folder. Inputs
 * are prepared before the timed loops, though the reframe pair opens its reader inside them. A
 * benchmark whose check on its input or result fails is reported as skipped, not timed.
 */
#include "render/AudioSync.h"
#include "render/AutoReframe.h"
#include "render/MaskTracker.h"

#include "media/AudioData.h"
#include "media/MediaPool.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/video/VideoReader.h"
#include "testsupport/PythonJudge.h"
#include "testsupport/ScratchFolder.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

// The clip analyses on their hot paths, each beside its reference: numpy's FFT correlation for the
// envelope correlation, the reader's own frame calls for the reframe analysis, and the goals in seconds
// for synchronising and tracking.
namespace lirvo {
namespace {

testing::ScratchFolder& scratch()
{
    // One folder serves the whole process, so a file made for one benchmark is still there for the
    // next.
    static testing::ScratchFolder folder;
    return folder;
}

std::string scratchFile(const std::string& name) { return (scratch().path() / name).string(); }

// The callers below drop this result; a tool that failed shows up later, as missing frames, a
// movie that does not open or clips that do not line up.
bool run(const std::vector<std::string>& argv) { return testing::runProcess(argv).exitCode == 0; }

// Two 10-minute envelopes: 120,000 points each, a 2^18-point transform.
const std::pair<std::vector<float>, std::vector<float>>& tenMinuteEnvelopes()
{
    static const auto envelopes = [] {
        std::mt19937 random(3);
        std::normal_distribution<float> noise(0.0f, 1.0f);
        std::vector<float> a(120000), b(120000);
        for (auto& v : a)
            v = noise(random);
        // Point i of b is point i + 7000 of a plus half-strength noise, so b starts 35 seconds
        // into a at 200 points a second (120,000 over 600 seconds). From i = 113,000 on, a has run
        // out and only noise is left.
        for (std::size_t i = 0; i < b.size(); ++i)
            b[i] = (i + 7000 < a.size() ? a[i + 7000] : 0.0f) + 0.5f * noise(random);
        return std::pair{a, b};
    }();
    return envelopes;
}

void BM_CorrelateTenMinuteEnvelopes_Ours(benchmark::State& state)
{
    const auto& [a, b] = tenMinuteEnvelopes();
    for (auto _ : state)
        benchmark::DoNotOptimize(correlateEnvelopes(a, b, kEnvelopeRate));
}
BENCHMARK(BM_CorrelateTenMinuteEnvelopes_Ours)->Unit(benchmark::kMillisecond);

// numpy's FFT cross-correlation of the same envelopes (float64, the transforms only), timed by the child.
void BM_CorrelateTenMinuteEnvelopes_Numpy(benchmark::State& state)
{
    const auto& [a, b] = tenMinuteEnvelopes();
    const std::string dump = scratchFile("envelopes.f32");
    {
        // The inner scope closes the stream, so that both envelopes are fully written before the
        // child reads them. They lie end to end with no header, and the script splits them at
        // 120,000.
        std::ofstream out(dump, std::ios::binary);
        out << testing::rawBytes(a) << testing::rawBytes(b);
    }
    // Full correlation of the two needs 239,999 points, which fit in 2^18 = 262,144, so nothing
    // wraps round. The child prints the best of five runs, leaving out its start-up and the
    // reading of the file.
    const std::string script = R"PY(
import sys, time, numpy as np
d = np.fromfile(sys.argv[1], dtype=np.float32).astype(np.float64)
A, B = d[:120000], d[120000:]
N = 1 << 18
best = 1e9
for _ in range(5):
    t = time.perf_counter()
    c = np.fft.ifft(np.fft.fft(A, N) * np.conj(np.fft.fft(B, N))).real
    best = min(best, time.perf_counter() - t)
print(best)
)PY";
    for (auto _ : state) {
        const auto result = testing::runProcess({testing::python3(), "-c", script, dump});
        const auto seconds = testing::numbersIn(result.out);
        if (result.exitCode != 0 || seconds.empty()) {
            state.SkipWithError(result.err.c_str());
            return;
        }
        state.SetIterationTime(seconds[0]);
    }
}
BENCHMARK(BM_CorrelateTenMinuteEnvelopes_Numpy)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Two 10-minute 48 kHz recordings of the same pink noise, the second begun 3 seconds later, on A1 and A2.
struct TwoTracks {
    // The clips in the sequence name their media by this pool's ids, so the two must stay
    // together.
    std::unique_ptr<MediaPool> pool;
    Sequence sequence;
};

TwoTracks twoTenMinuteClips(bool streamed)
{
    const std::string a = scratchFile("ten-a.wav"), b = scratchFile("ten-b.wav"), noise = scratchFile("ten-noise.wav");
    // The recordings are made once and serve both the in-memory and the streamed run. The noise
    // lasts 603 seconds so that the second cut, from 3 to 603, is as long as the first.
    if (!std::ifstream(a)) {
        run({"sox", "-R", "-n", "-r", "48000", "-c", "1", "-b", "16", noise, "synth", "603", "pinknoise"});
        run({"sox", noise, a, "trim", "0", "600"});
        run({"sox", noise, b, "trim", "3", "600"});
    }
    pelorin::MessageLoop::instance().setMessageThread();
    TwoTracks tracks{std::make_unique<MediaPool>(), makeDefaultSequence()};
    // The 600-second files lie above the one threshold and below the other, which decides how the
    // pool holds them; it is set before the import.
    tracks.pool->streamThresholdSeconds = streamed ? 120.0 : 1200.0;
    for (const std::string& path : {a, b}) {
        std::string error;
        const int id = tracks.pool->importFile(pelorin::File(path), error);
        while (tracks.pool->isDecodingAudio(id)) {
            while (pelorin::MessageLoop::instance().drain() > 0) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Messages may have been queued between the last drain and the end of decoding, so the
        // queue is emptied once more before the clip is made.
        while (pelorin::MessageLoop::instance().drain() > 0) {
        }
        Clip clip = tracks.sequence.newClip(ClipKind::audio);
        clip.media = id;
        clip.name = path;
        clip.dur = 600 * 30;
        tracks.sequence.audio[tracks.sequence.audio.size() > 1 && path == b ? 1 : 0].clips.push_back(clip);
    }
    return tracks;
}

void BM_SynchronizeTenMinuteClips(benchmark::State& state)
{
    const bool streamed = state.range(0) != 0;
    const TwoTracks tracks = twoTenMinuteClips(streamed);
    const auto sync = [&] { return synchronizeClips(tracks.sequence, *tracks.pool, {7, 8}); };
    // An untimed trial: anything but exactly one move skips the benchmark, so that a failed match
    // is not timed as a quick success.
    if (const SyncPlan plan = sync(); plan.moves.size() != 1) {
        state.SkipWithError(plan.messages.empty() ? "the clips did not line up" : plan.messages.front().c_str());
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(sync());
    state.SetLabel(streamed ? "streamed (goal 1 s)" : "in memory (goal 0.5 s)");
}
BENCHMARK(BM_SynchronizeTenMinuteClips)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

std::vector<pelorin::Image> rawFrames(const std::string& path, int w, int h)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t frameBytes = std::size_t(w) * std::size_t(h) * 4;
    std::vector<pelorin::Image> frames;
    // A frame cut short at the end is dropped, and a file that cannot be read gives no frames. At
    // 640 x 360 a frame takes 921,600 bytes; w and h must be positive for the loop to advance.
    for (std::size_t at = 0; at + frameBytes <= bytes.size(); at += frameBytes) {
        pelorin::Image picture(pelorin::Image::ARGB, w, h);
        const pelorin::BitmapData bits = picture.getBitmapDataForWriting();
        for (int y = 0; y < h; ++y)
            std::memcpy(bits.getLinePointer(y), bytes.data() + at + std::size_t(y) * std::size_t(w) * 4, std::size_t(w) * 4);
        frames.push_back(picture);
    }
    return frames;
}

// 300 frames at 640 x 360 of a frozen testsrc2 frame sliding back and forth, 80 features inside the mask.
void BM_TrackMaskMotion300Frames(benchmark::State& state)
{
    const std::string raw = scratchFile("track.raw");
    // The window moves 5 pixels left and 3 down a frame. At the last one, n = 59, it is at (925,
    // 717) and ends at row 1077, still inside the 1080-row picture, so the motion stays even
    // throughout.
    run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
         "testsrc2=s=1920x1080:r=24,loop=loop=-1:size=1:start=0,format=bgra,crop=640:360:x='1220-5*n':y='540+3*n'",
         "-frames:v", "60", "-pix_fmt", "bgra", "-f", "rawvideo", raw});
    const auto frames = rawFrames(raw, 640, 360);
    if (frames.size() != 60) {
        state.SkipWithError("ffmpeg made no frames");
        return;
    }
    MaskState mask;
    mask.shape = MaskShape::Rectangle;
    mask.centreX = -150;
    mask.centreY = 150;
    mask.width = 900;
    mask.height = 600;
    std::vector<std::int64_t> list(300);
    for (std::size_t i = 0; i < list.size(); ++i)
        list[i] = std::int64_t(i);
    const auto source = [&](std::int64_t f) { // 0..59, 58..1, 0..59 ...
        // The period is 118, not 120, because neither end frame is repeated: f = 59 gives 59, 60
        // gives 58, 117 gives 1 and 118 gives 0. Neighbouring frames thus always differ by one
        // step of motion.
        const std::int64_t p = f % 118;
        return frames[std::size_t(p < 60 ? p : 118 - p)];
    };
    std::size_t keys = 0;
    for (auto _ : state)
        keys = trackMaskMotion(mask, list, source, 1920.0, 2, nullptr).size();
    if (keys != list.size())
        state.SkipWithError("tracking did not start");
    // 300 frames make 299 steps from one to the next, so the goal is met at about 2.4 seconds an
    // iteration.
    state.counters["frames_per_second"] = benchmark::Counter(double(list.size() - 1), benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel("goal 125 frames a second: 8 ms each, one core");
}
BENCHMARK(BM_TrackMaskMotion300Frames)->Iterations(2)->Unit(benchmark::kMillisecond);

// A 60-second 1080p H.264 movie of testsrc2.
std::string sixtySecondMovie()
{
    const std::string movie = scratchFile("sixty.mp4");
    if (!std::ifstream(movie))
        run({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=1920x1080:r=24:d=60", "-c:v", "libx264",
             "-preset", "ultrafast", "-pix_fmt", "yuv420p", movie});
    return movie;
}

// Runs `work` on a fresh reader of the movie once per iteration.
template <typename Work>
void overSixtySecondMovie(benchmark::State& state, Work work)
{
    const std::string movie = sixtySecondMovie();
    for (auto _ : state) {
        std::string error;
        // The work takes ownership of its reader, so each iteration opens another. The opening is
        // timed, equally for both reframe benchmarks.
        auto reader = pelorin::VideoReader::openFile(movie, error);
        if (!reader) {
            state.SkipWithError(error.c_str());
            return;
        }
        work(std::move(reader));
    }
}

void BM_AnalyseReframeSixtySeconds_Ours(benchmark::State& state)
{
    overSixtySecondMovie(state, [](std::unique_ptr<pelorin::VideoReader> reader) {
        benchmark::DoNotOptimize(analyseReframe(std::move(reader), 0.0, 60.0, 0.25, [](double) { return true; }));
    });
}
BENCHMARK(BM_AnalyseReframeSixtySeconds_Ours)->Iterations(2)->Unit(benchmark::kMillisecond);

// The same frames asked of the reader and nothing else done with them: the goal allows 1.2 times this.
void BM_AnalyseReframeSixtySeconds_FrameAtAlone(benchmark::State& state)
{
    overSixtySecondMovie(state, [](std::unique_ptr<pelorin::VideoReader> reader) {
        const double fps = reader->frameRate > 0 ? reader->frameRate : 30.0;
        // Samples are 0.25 seconds apart, 240 over the minute. At 24 frames a second, k = 1 gives
        // frame 6 and asks for 6.25 / 24 = 0.2604 seconds, a quarter into the frame and clear of
        // its edge. The 1e-6 keeps a product a hair under a whole number from falling to the frame
        // before.
        for (int k = 0; k < 240; ++k)
            benchmark::DoNotOptimize(reader->frameAt((std::floor(k * 0.25 * fps + 1e-6) + 0.25) / fps, 96, 54));
    });
}
BENCHMARK(BM_AnalyseReframeSixtySeconds_FrameAtAlone)->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace lirvo

