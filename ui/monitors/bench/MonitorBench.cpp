// The frame worker's hand-off against the job it waits on, and the program monitor's picture and two-up
// jobs at one output size against each other, end to end (request, render, completion on the message thread).
#include "editor/Editor.h"
#include "pelorin/core/MessageLoop.h"
#include "testsupport/Process.h"
#include "testsupport/ScratchFolder.h"
#include "ui/monitors/FrameWorker.h"
#include "ui/monitors/ProgramMonitor.h"
#include "ui/widgets/IconButton.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace lirvo {
namespace {

using Clock = std::chrono::steady_clock;

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void drainAll()
{
    while (pelorin::MessageLoop::instance().drain() > 0) {
    }
}

double percentile(std::vector<double> samples, double p)
{
    if (samples.empty())
        return 0.0;
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, static_cast<std::size_t>(p * static_cast<double>(samples.size())))];
}

// request() while the worker runs a 50 ms job: it must only swap the pending pair, never wait.
void BM_RequestWhileA50msJobRuns(benchmark::State& state)
{
    pelorin::MessageLoop::instance().setMessageThread();
    std::vector<double> samples;
    {
        FrameWorker worker;
        std::atomic<bool> release {false};
        worker.request(
            [&] {
                const auto end = Clock::now() + std::chrono::milliseconds(50);
                while (Clock::now() < end && !release.load())
                    std::this_thread::yield();
                return pelorin::Image();
            },
            [](pelorin::Image) {});
        for (auto _ : state) {
            const auto start = Clock::now();
            worker.request([] { return pelorin::Image(); }, [](pelorin::Image) {});
            const auto took = Clock::now() - start;
            samples.push_back(micros(took));
            state.SetIterationTime(std::chrono::duration<double>(took).count());
        }
        release.store(true);
    }
    drainAll();
    state.counters["median_us"] = percentile(samples, 0.5);
    state.counters["p99_us"] = percentile(samples, 0.99);
    state.counters["goal_us"] = 50.0;
}
BENCHMARK(BM_RequestWhileA50msJobRuns)->UseManualTime()->Iterations(2000);

// From request() on an idle worker to its job starting on the worker's thread.
void BM_IdleRequestToJobStart(benchmark::State& state)
{
    pelorin::MessageLoop::instance().setMessageThread();
    FrameWorker worker;
    std::vector<double> samples;
    for (auto _ : state) {
        std::atomic<Clock::rep> started {0};
        const auto start = Clock::now();
        worker.request(
            [&] {
                started.store(Clock::now().time_since_epoch().count());
                return pelorin::Image();
            },
            [](pelorin::Image) {});
        while (started.load() == 0)
            std::this_thread::yield();
        const auto took = Clock::time_point(Clock::duration(started.load())) - start;
        samples.push_back(micros(took));
        state.SetIterationTime(std::chrono::duration<double>(took).count());
        drainAll();
    }
    state.counters["median_us"] = percentile(samples, 0.5);
    state.counters["p99_us"] = percentile(samples, 0.99);
}
BENCHMARK(BM_IdleRequestToJobStart)->UseManualTime()->Iterations(2000);

// A 1920 x 1080 30 fps sequence of a testsrc2 movie; the monitor sized so that its picture renders at
// 1280 x 720 on the CPU compositor.
struct MonitorFixture {
    lirvo::testing::ScratchFolder folder;
    std::unique_ptr<Editor> editor;
    std::unique_ptr<ProgramMonitor> monitor;
    std::int32_t movieId = 0;

    explicit MonitorFixture(int seconds = 4, int width = 652, int height = 450)
    {
        pelorin::MessageLoop::instance().setMessageThread();
        setenv("LIRVO_AUTOSAVE_DIR", (folder.path() / "Autosave").string().c_str(), 1);
        const std::string movie = (folder.path() / "testsrc2.mp4").string();
        lirvo::testing::runProcess({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                    "testsrc2=size=1920x1080:rate=30:duration=" + std::to_string(seconds), "-c:v", "libx264", "-pix_fmt",
                                    "yuv420p", movie});
        editor = std::make_unique<Editor>([] { return pelorin::AudioDeviceManager::DeviceTypes(); });
        editor->stopTimer();
        editor->useGpu = false;
        std::string error;
        const int id = editor->mediaPool.importFile(pelorin::File(movie), error);
        movieId = id;
        drainAll();
        if (id > 0)
            editor->placeProjectItem(id, 0, {TrackType::video, 0}, false);
        drainAll();
        monitor = std::make_unique<ProgramMonitor>(*editor);
        // 652 x 450 fits (6, 6, 640, 360): at "Full" 1280 x 720 renders.
        monitor->setBounds(0, 0, width, height);
        drainAll();
    }
    ~MonitorFixture()
    {
        monitor.reset();
        editor.reset();
        drainAll();
        unsetenv("LIRVO_AUTOSAVE_DIR");
    }
    // Asks for a picture and waits until it is the monitor's: the time of request, job and completion.
    double timeOne(const std::function<void()>& ask)
    {
        const pelorin::Image before = monitor->getCurrentFrame();
        const auto start = Clock::now();
        ask();
        while (monitor->getCurrentFrame() == before) {
            pelorin::MessageLoop::instance().drain();
            std::this_thread::yield();
        }
        return micros(Clock::now() - start);
    }
};

void reportJob(benchmark::State& state, std::vector<double>& samples)
{
    state.counters["median_ms"] = percentile(samples, 0.5) / 1000.0;
    state.counters["p99_ms"] = percentile(samples, 0.99) / 1000.0;
}

// The reference: the normal picture job at 1280 x 720, on sequential frames.
void BM_PictureJob1280x720(benchmark::State& state)
{
    MonitorFixture f;
    if (f.monitor->renderSize() != pelorin::Point<int> {1280, 720}) {
        state.SkipWithError("the monitor does not render at 1280 x 720 (is ffmpeg there?)");
        return;
    }
    std::vector<double> samples;
    std::int64_t frame = 1;
    for (auto _ : state) {
        const double us = f.timeOne([&] { f.editor->setPlayhead(frame++ % 100); });
        samples.push_back(us);
        state.SetIterationTime(us / 1e6);
    }
    reportJob(state, samples);
}
BENCHMARK(BM_PictureJob1280x720)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);

// The trim two-up at the same output size: two half-size renders side by side, divider, outline and label.
void BM_TrimTwoUp1280x720(benchmark::State& state)
{
    MonitorFixture f;
    std::vector<double> samples;
    std::int64_t frame = 1;
    for (auto _ : state) {
        const double us = f.timeOne([&] {
            f.editor->trimPreview = {true, frame % 100, (frame + 1) % 100};
            ++frame;
            f.monitor->monitorModeChanged();
        });
        samples.push_back(us);
        state.SetIterationTime(us / 1e6);
    }
    reportJob(state, samples);
}
BENCHMARK(BM_TrimTwoUp1280x720)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);

// The multi-camera grid of four and of nine angles at 1280 x 720 (the angles in cells on the left half,
// the program picture on the right), against the normal 1280 x 720 picture job of the same sequence, the
// two timed in turn on the same frames. Goals: four angles 1.5 x the picture job, nine 2.5 x.
void BM_MultiCameraGrid1280x720(benchmark::State& state)
{
    const auto angles = static_cast<std::size_t>(state.range(0));
    MonitorFixture f;
    const std::int32_t nested = f.editor->createMulticam(std::vector<std::int32_t>(angles, f.movieId));
    if (nested <= 0) {
        state.SkipWithError("no multicam sequence (is ffmpeg there?)");
        return;
    }
    f.editor->insertSequence(nested, 0, {TrackType::video, 1}, false);
    drainAll();
    IconButton& gridButton = *f.monitor->getButtons()[14];
    std::vector<double> grid, picture;
    std::int64_t frame = 1;
    for (auto _ : state) {
        // The picture at a new frame, then the grid at that frame (the button asks for it), then back.
        picture.push_back(f.timeOne([&] { f.editor->setPlayhead(frame++ % 100); }));
        const double us = f.timeOne([&] { gridButton.onClick(); });
        grid.push_back(us);
        state.SetIterationTime(us / 1e6);
        f.timeOne([&] { gridButton.onClick(); });
    }
    reportJob(state, grid);
    const double pictureMedian = percentile(picture, 0.5) / 1000.0;
    state.counters["picture_median_ms"] = pictureMedian;
    state.counters["ratio"] = percentile(grid, 0.5) / 1000.0 / pictureMedian;
    state.counters["goal_ratio"] = angles <= 4 ? 1.5 : 2.5;
}
BENCHMARK(BM_MultiCameraGrid1280x720)->Arg(4)->Arg(9)->UseManualTime()->Iterations(40)->Unit(benchmark::kMillisecond);

// Ten seconds of playback on the engine's own clock, the message loop pumped as the program's is, counted by
// the monitor (expected, shown); against the compositor's median for the same 1080p frames timed alone.
void BM_Playback10sOneLayer(benchmark::State& state)
{
    MonitorFixture f(12, 1000, 640);
    const auto realClock = [] { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); };
    f.editor->engine.setClockForTesting(realClock);
    f.editor->setWallClockForTesting(realClock);
    std::vector<double> alone;
    {
        AnyCompositor compositor(f.editor->mediaPool, false);
        compositor.setSequences(f.editor->sequencesSnapshot());
        const auto snapshot = f.editor->sequenceSnapshot();
        for (std::int64_t frame = 0; frame < 90; ++frame) {
            const auto start = Clock::now();
            benchmark::DoNotOptimize(compositor.render(*snapshot, frame, 1920, 1080, {0, 1, 0}));
            alone.push_back(micros(Clock::now() - start) / 1000.0);
        }
    }
    const double medianMs = percentile(alone, 0.5);
    for (auto _ : state) {
        f.editor->setPlayhead(0);
        drainAll();
        f.editor->play();
        const auto start = Clock::now();
        while (Clock::now() - start < std::chrono::seconds(10)) {
            f.editor->engine.timerCallback();
            f.editor->timerCallback();
            pelorin::MessageLoop::instance().drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        f.editor->stop();
        drainAll();
    }
    const double shownPerSecond = f.monitor->getShownFrames() / 10.0;
    const double goal = 0.95 * std::min(30.0, 1000.0 / medianMs);
    state.counters["render_size_w"] = f.monitor->renderSize().x;
    state.counters["compositor_median_ms"] = medianMs;
    state.counters["expected"] = f.monitor->getExpectedFrames();
    state.counters["shown"] = f.monitor->getShownFrames();
    state.counters["shown_per_s"] = shownPerSecond;
    state.counters["goal_per_s"] = goal;
    state.counters["ratio_to_goal"] = shownPerSecond / goal;
}
BENCHMARK(BM_Playback10sOneLayer)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
} // namespace lirvo
