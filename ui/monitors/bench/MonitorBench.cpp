// The frame worker's hand-off against the job it waits on, and the program monitor's picture and two-up
// jobs at one output size against each other, end to end (request, render, completion on the message thread).
#include "editor/Editor.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/graphics/Graphics.h"
#include "testsupport/Process.h"
#include "testsupport/ScratchFolder.h"
#include "ui/monitors/FrameWorker.h"
#include "ui/monitors/ProgramMonitor.h"
#include "ui/widgets/IconButton.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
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
// the monitor (expected, shown); against the compositor's median for the same 1080p frames timed alone. Two
// layers: a copy of the movie at 50 % on V2 over it, as a picture in picture. Also, per shown frame, the time
// from its request to its being shown, whose p99 must stay within 2 x the compositor's p99 + 2 ms.
void BM_Playback10s(benchmark::State& state)
{
    const auto layers = state.range(0);
    MonitorFixture f(12, 1000, 640);
    if (layers > 1) {
        f.editor->placeProjectItem(f.movieId, 0, {TrackType::video, 1}, false);
        f.editor->applyWithoutUndo([](Sequence& s) {
            for (Clip& clip : s.video[1].clips)
                clip.effects[0].params[2].value = 50;
        });
        drainAll();
    }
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
    // Each change of the shown frame, timed from the first tick at which the playhead reached it.
    std::vector<double> requestToShown;
    for (auto _ : state) {
        f.editor->setPlayhead(0);
        drainAll();
        f.editor->play();
        std::map<std::int64_t, Clock::time_point> reached;
        std::int64_t shownBefore = f.monitor->getLastShownFrame();
        const auto start = Clock::now();
        while (Clock::now() - start < std::chrono::seconds(10)) {
            f.editor->engine.timerCallback();
            f.editor->timerCallback();
            reached.try_emplace(f.editor->playhead, Clock::now());
            pelorin::MessageLoop::instance().drain();
            if (const std::int64_t shown = f.monitor->getLastShownFrame(); shown != shownBefore) {
                shownBefore = shown;
                if (const auto it = reached.find(shown); it != reached.end())
                    requestToShown.push_back(micros(Clock::now() - it->second) / 1000.0);
            }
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
    const double p99Alone = percentile(alone, 0.99);
    state.counters["request_to_shown_p99_ms"] = percentile(requestToShown, 0.99);
    state.counters["request_to_shown_goal_ms"] = 2 * p99Alone + 2;
}
BENCHMARK(BM_Playback10s)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond);

// Per shown frame: the completion that installs a finished 1920 x 1080 picture and the monitor's repaint of
// its video area (the picture drawn into 977 x 550 there, bars, overlays, badges), against cairo drawing a
// picture just as fresh from the worker into the same rectangle with its bilinear filter, and against the
// render that made it. Each draw reads a frame another thread has just written, as the program does: the
// frames alternate between the two. Goals: at most 1.5 x cairo's paint and 0.25 x the render.
void BM_CompletionAndPaint(benchmark::State& state)
{
    MonitorFixture f(4, 1000, 640);
    pelorin::Image canvas(pelorin::Image::ARGB, f.monitor->getWidth(), f.monitor->getHeight());
    cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, canvas.getWidth(), canvas.getHeight());
    AnyCompositor compositor(f.editor->mediaPool, false);
    compositor.setSequences(f.editor->sequencesSnapshot());
    const auto snapshot = f.editor->sequenceSnapshot();
    std::vector<double> ours, completions, cairoUs, renders;
    std::int64_t frame = 1;
    // Moves the playhead on and drains until the new picture is installed; the completion's own time.
    const auto nextFrame = [&] {
        const pelorin::Image before = f.monitor->getCurrentFrame();
        f.editor->setPlayhead(frame++ % 100);
        double completionUs = 0;
        while (f.monitor->getCurrentFrame() == before) {
            const auto t0 = Clock::now();
            const std::size_t ran = pelorin::MessageLoop::instance().drain();
            if (ran > 0 && f.monitor->getCurrentFrame() != before)
                completionUs = micros(Clock::now() - t0);
            std::this_thread::yield();
        }
        return completionUs;
    };
    // The completion repaints the video area only, as the window then paints it.
    const auto repaint = [&] {
        pelorin::Graphics g(canvas);
        g.reduceClipRegion(f.monitor->getVideoArea());
        f.monitor->paintEntireComponent(g, false);
    };
    for (auto _ : state) {
        const double completionUs = nextFrame();
        const auto t1 = Clock::now();
        repaint();
        const double us = completionUs + micros(Clock::now() - t1);
        completions.push_back(completionUs);
        ours.push_back(us);
        state.SetIterationTime(us / 1e6);

        nextFrame();
        const pelorin::Image picture = f.monitor->getCurrentFrame();
        const auto r = f.monitor->videoRect();
        const pelorin::BitmapData bits = picture.getBitmapData();
        cairo_surface_t* source = cairo_image_surface_create_for_data(bits.data, CAIRO_FORMAT_ARGB32, bits.width,
                                                                      bits.height, bits.lineStride);
        const auto t3 = Clock::now();
        cairo_t* cr = cairo_create(target);
        cairo_translate(cr, r.x, r.y);
        cairo_scale(cr, r.width / bits.width, r.height / bits.height);
        cairo_set_source_surface(cr, source, 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(target);
        cairoUs.push_back(micros(Clock::now() - t3));
        cairo_surface_destroy(source);
        repaint();

        const auto t4 = Clock::now();
        benchmark::DoNotOptimize(compositor.render(*snapshot, frame % 100, picture.getWidth(), picture.getHeight(), {0, 1, 0}));
        renders.push_back(micros(Clock::now() - t4));
    }
    cairo_surface_destroy(target);
    const double oursMs = percentile(ours, 0.5) / 1000.0, cairoMs = percentile(cairoUs, 0.5) / 1000.0;
    const double renderMs = percentile(renders, 0.5) / 1000.0;
    state.counters["completion_paint_ms"] = oursMs;
    state.counters["completion_ms"] = percentile(completions, 0.5) / 1000.0;
    state.counters["cairo_bilinear_ms"] = cairoMs;
    state.counters["render_ms"] = renderMs;
    state.counters["ratio_to_cairo"] = oursMs / cairoMs;
    state.counters["ratio_to_render"] = oursMs / renderMs;
    // The reference paint's own share of a render: what any bilinear paint of this frame starts from.
    state.counters["cairo_ratio_to_render"] = cairoMs / renderMs;
}
BENCHMARK(BM_CompletionAndPaint)->UseManualTime()->Iterations(60)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace lirvo
