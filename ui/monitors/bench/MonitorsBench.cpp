// The program monitor's gestures on large sequences and the source monitor's waveform and paint, against the
// budgets a drag step, a press, a mask overlay and a paint must keep to stay smooth at 60 Hz.
#include "editor/EditTool.h"
#include "editor/Editor.h"
#include "media/AudioData.h"
#include "model/edit/EditPlacement.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/graphics/Graphics.h"
#include "pelorin/gui/MouseEvent.h"
#include "ui/monitors/ProgramMonitor.h"
#include "ui/monitors/SourceMonitor.h"

#include "pelorin/video/VideoReader.h"
#include "testsupport/Process.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include <cmath>
#include <memory>
#include <numbers>

namespace lirvo {
namespace {

void drain()
{
    while (pelorin::MessageLoop::instance().drain() > 0) {
    }
}

// An editor that opens no audio device, with its ticks left to the benchmark.
std::unique_ptr<Editor> makeEditor()
{
    pelorin::MessageLoop::instance().setMessageThread();
    auto editor = std::make_unique<Editor>([] { return pelorin::AudioDeviceManager::DeviceTypes(); });
    editor->stopTimer();
    editor->useGpu = false;
    return editor;
}

// `clips` clips of 40 frames spread over `tracks` video tracks, all starting at or before frame 0 on
// the first 32 tracks so that a press at the playhead has them all to look through.
void fill(Editor& editor, int tracks, int clips)
{
    editor.applyWithoutUndo([&](Sequence& s) {
        while (static_cast<int>(s.video.size()) < tracks)
            s.addTrack(TrackType::video);
        for (int i = 0; i < clips; ++i) {
            Clip clip = s.newClip(ClipKind::video);
            clip.start = static_cast<std::int64_t>(i / tracks) * 40;
            clip.dur = 40;
            clip.effects[0].params[2].value = 50 + i % 40;
            edit::placeClip(s, TrackRef {TrackType::video, i % tracks}, std::move(clip));
        }
    });
    drain();
}

pelorin::MouseEvent mouseAt(ProgramMonitor& monitor, float x, float y, pelorin::Point<float> down)
{
    return pelorin::MouseEvent({x, y}, pelorin::ModifierKeys(pelorin::ModifierKeys::leftButtonModifier), &monitor,
                               &monitor, 0.0, down, 0.0, 1, true);
}

// One Move drag step on a 1,000-clip sequence: the live edit and the overlay. With `withFrame` the
// monitor also hears the change and asks for the frame (a snapshot and the render cache's key), the
// render itself left to the worker. Budget 2 ms without the frame.
void moveDragStep(benchmark::State& state, bool withFrame)
{
    auto editor = makeEditor();
    fill(*editor, 4, 1000);
    ProgramMonitor monitor(*editor);
    monitor.setBounds(0, 0, 1000, 640);
    drain();
    if (!withFrame)
        editor->removeListener(&monitor);
    const auto r = monitor.videoRect();
    const pelorin::Point<float> down {r.x + r.width / 2, r.y + r.height / 2};
    monitor.videoMouseDown(mouseAt(monitor, down.x, down.y, down));
    float dx = 0;
    for (auto _ : state) {
        dx = dx >= 200 ? 1 : dx + 1;
        monitor.videoMouseDrag(mouseAt(monitor, down.x + dx, down.y, down));
        monitor.updateOverlay(false);
    }
    monitor.videoMouseUp(mouseAt(monitor, down.x + dx, down.y, down));
    if (!withFrame)
        editor->addListener(&monitor);
    drain();
}
void BM_MoveDragStep(benchmark::State& state) { moveDragStep(state, false); }
void BM_MoveDragStepWithFrameRequest(benchmark::State& state) { moveDragStep(state, true); }
BENCHMARK(BM_MoveDragStepWithFrameRequest)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MoveDragStep)->Unit(benchmark::kMicrosecond);

// A press's handle test and clip pick over 32 video tracks: a press in a corner of the picture, away
// from the selected clip's handles and outside every clip's box, so that every track is looked at
// before the selection is cleared (put back outside the timing). Budget 50 us.
void BM_PressHitTests(benchmark::State& state)
{
    auto editor = makeEditor();
    fill(*editor, 32, 32);
    ProgramMonitor monitor(*editor);
    monitor.setBounds(0, 0, 1000, 640);
    drain();
    editor->removeListener(&monitor);
    const std::int32_t selected = editor->sequence.video[0].clips[0].id;
    editor->setSelection({selected}, false);
    const auto r = monitor.videoRect();
    const pelorin::Point<float> corner {r.x + 3, r.y + 3};
    for (auto _ : state) {
        monitor.videoMouseDown(mouseAt(monitor, corner.x, corner.y, corner));
        state.PauseTiming();
        monitor.videoMouseUp(mouseAt(monitor, corner.x, corner.y, corner));
        editor->setSelection({selected}, false);
        state.ResumeTiming();
    }
    editor->addListener(&monitor);
}
BENCHMARK(BM_PressHitTests)->Unit(benchmark::kMicrosecond);

// A closed 200-point smooth bezier on a clip, selected, on a monitor whose picture is 960 x 540.
struct MaskScene {
    std::unique_ptr<Editor> editor = makeEditor();
    std::unique_ptr<ProgramMonitor> monitor;
    std::int32_t clip = 0;
    std::int32_t mask = -1;

    MaskScene()
    {
        fill(*editor, 1, 1);
        clip = editor->sequence.video[0].clips[0].id;
        editor->applyWithoutUndo([&](Sequence& s) { s.findClip(clip)->effects[0].params[2].value = 100; });
        MaskPath path;
        for (int i = 0; i < 200; ++i) {
            const double a = 2 * std::numbers::pi * i / 200;
            const auto x = static_cast<float>(400 * std::cos(a)), y = static_cast<float>(300 * std::sin(a));
            const auto tx = static_cast<float>(-400 * std::sin(a) * 0.01), ty = static_cast<float>(300 * std::cos(a) * 0.01);
            path.points.push_back({x, y, -tx, -ty, tx, ty});
        }
        mask = editor->addMask(clip, 2, path.encode(), -1);
        editor->setSelection({clip}, false);
        editor->selectMask(clip, mask);
        monitor = std::make_unique<ProgramMonitor>(*editor);
        monitor->setBounds(0, 0, 972, 640);
        drain();
    }
};

// The mask overlay of a 200-point bezier at 960 x 540. Budget 2 ms.
void BM_MaskOverlay(benchmark::State& state)
{
    MaskScene scene;
    pelorin::Image image(pelorin::Image::ARGB, 972, 640);
    for (auto _ : state) {
        pelorin::Graphics g(image);
        scene.monitor->paintMaskOverlay(g);
    }
    state.counters["picture width"] = scene.monitor->videoRect().width;
}
BENCHMARK(BM_MaskOverlay)->Unit(benchmark::kMicrosecond);

// A pen press inside that path, away from its outline: every point tested and every segment sampled 48
// times before the press starts a new mask (undone outside the timing). Budget 1 ms.
void BM_PenPressOnPath(benchmark::State& state)
{
    MaskScene scene;
    scene.editor->setTool(static_cast<std::int32_t>(EditTool::pen));
    drain();
    const auto r = scene.monitor->videoRect();
    const pelorin::Point<float> at {r.x + r.width / 2 + 20, r.y + r.height / 2 + 10};
    std::size_t effects = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(scene.monitor->maskMouseDown(mouseAt(*scene.monitor, at.x, at.y, at)));
        state.PauseTiming();
        scene.monitor->maskMouseUp();
        effects = scene.editor->sequence.findClip(scene.clip)->effects.size();
        scene.editor->undo();
        scene.editor->setTool(static_cast<std::int32_t>(EditTool::pen));
        scene.editor->selectMask(scene.clip, scene.mask);
        state.ResumeTiming();
    }
    state.counters["effects after"] = static_cast<double>(effects);
}
BENCHMARK(BM_PenPressOnPath)->Unit(benchmark::kMicrosecond);

// The waveform of two hours of 48 kHz sound (1.35 M peak pairs) in a 1,000-px box. Budget 3 ms.
void BM_WaveformPaint(benchmark::State& state)
{
    AudioData sound;
    sound.sampleRate = 48000;
    const std::size_t pairs = 7200ull * 48000 / AudioData::peakFrames;
    sound.peakMax.resize(pairs);
    sound.peakMin.resize(pairs);
    for (std::size_t i = 0; i < pairs; ++i) {
        const auto v = static_cast<float>(std::sin(static_cast<double>(i) * 0.001) * 0.8);
        sound.peakMax[i] = std::abs(v);
        sound.peakMin[i] = -std::abs(v);
    }
    pelorin::Image image(pelorin::Image::ARGB, 1020, 400);
    for (auto _ : state) {
        pelorin::Graphics g(image);
        paintWaveform(g, sound, {0, 0, 1020, 400}, 1800.0);
    }
    state.counters["peak pairs"] = static_cast<double>(pairs);
}
BENCHMARK(BM_WaveformPaint)->Unit(benchmark::kMicrosecond);

// A 1080p30 testsrc2 movie of that many seconds, GOP 30, in the temporary folder; empty without ffmpeg.
std::string makeMovie(const std::string& name, int seconds)
{
    if (!lirvo::testing::programAvailable("ffmpeg"))
        return {};
    const std::string movie = (std::filesystem::temp_directory_path() / name).string();
    lirvo::testing::runProcess({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                fmt::format("testsrc2=size=1920x1080:rate=30:duration={}", seconds), "-c:v",
                                "libx264", "-g", "30", "-pix_fmt", "yuv420p", movie});
    return movie;
}

double medianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// The movie as the source of a 652 x 450 source monitor (a 640 x 360 picture, 1280 x 720 at "Full"),
// its first frame shown.
struct SourceScene {
    std::unique_ptr<Editor> editor = makeEditor();
    std::unique_ptr<SourceMonitor> monitor;

    explicit SourceScene(const std::string& movie)
    {
        std::string error;
        const std::int32_t id = editor->mediaPool.importFile(pelorin::File(movie), error);
        drain();
        editor->setSourceMedia(id);
        monitor = std::make_unique<SourceMonitor>(*editor);
        monitor->setBounds(0, 0, 652, 450);
        drain();
        while (!monitor->getCurrentFrame().isValid()) {
            drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
};

// Scrubbing a 60-second 1080p movie (GOP 30) in the source monitor: 200 ruler moves at 100 Hz with a
// 1280 x 720 decode. Reported: the reader's own random frameAt median, timed alone first (the
// reference), the decodes made against (2 s / that median) + 2, the reader opens (1), and the p99 of
// 20 bursts' time from the last move to its frame on screen, against 2.2 x the median. Also reported, to
// tell the two apart when the decodes exceed their allowance: the scrub's length and the mean time of its
// decodes, which the allowance takes to be the median.
void BM_SourceScrubbing(benchmark::State& state)
{
    const std::string movie = makeMovie("lirvo-scrub-bench.mp4", 60);
    if (movie.empty()) {
        state.SkipWithError("needs ffmpeg");
        return;
    }
    using Clock = std::chrono::steady_clock;
    const auto millis = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    std::mt19937 random(200);
    std::uniform_real_distribution<double> anywhere(0.0, 59.0);
    std::vector<double> alone;
    {
        std::string error;
        auto reader = pelorin::VideoReader::openFile(movie, error);
        if (!reader) {
            state.SkipWithError("the movie does not open");
            return;
        }
        for (int i = 0; i < 41; ++i) {
            const auto t0 = Clock::now();
            benchmark::DoNotOptimize(reader->frameAt(anywhere(random), 1280, 720));
            alone.push_back(millis(Clock::now() - t0));
        }
    }
    const double median = medianOf(alone);

    for (auto _ : state) {
        SourceScene scene(movie);
        SourceMonitor& monitor = *scene.monitor;
        const auto settled = [&] {
            std::unique_lock lock(monitor.getReaderBox()->mutex, std::try_to_lock);
            return lock.owns_lock();
        };
        // The reader's open and the first frame, made by the scene, are not part of the scrub.
        const int decodesBefore = monitor.getReaderBox()->decodes;
        const double secondsBefore = monitor.getReaderBox()->decodeSeconds;
        const auto scrubStart = Clock::now();
        // 200 moves 10 ms apart across the ruler, on a fixed schedule so that handling each move does not
        // stretch the two seconds.
        for (int i = 0; i < 200; ++i) {
            monitor.seekFrame(1800.0 * i / 200.0);
            const auto until = scrubStart + std::chrono::milliseconds(10 * (i + 1));
            while (Clock::now() < until) {
                drain();
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
        while (!settled())
            drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        drain();
        const int decodes = monitor.getReaderBox()->decodes - decodesBefore;
        state.counters["scrub ms"] = millis(Clock::now() - scrubStart);
        state.counters["scrub decode mean ms"] = 1000.0 * (monitor.getReaderBox()->decodeSeconds - secondsBefore) / std::max(1, decodes);
        const int interrupted = monitor.getReaderBox()->interrupted;

        // 20 bursts of 10 moves; from each burst's last move until its frame replaced the picture.
        std::vector<double> latencies;
        for (int burst = 0; burst < 20; ++burst) {
            for (int i = 0; i < 10; ++i) {
                monitor.seekFrame(anywhere(random) * 30.0);
                drain();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            const double last = anywhere(random) * 30.0;
            const pelorin::Image before = monitor.getCurrentFrame();
            const auto t0 = Clock::now();
            monitor.seekFrame(last);
            const int target = monitor.getReaderBox()->decodes;
            // Its frame is on screen once a decode after this request finished and was installed.
            while (true) {
                drain();
                {
                    std::unique_lock lock(monitor.getReaderBox()->mutex, std::try_to_lock);
                    if (lock.owns_lock() && monitor.getReaderBox()->decodes > target)
                        break;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            drain();
            latencies.push_back(millis(Clock::now() - t0));
        }
        std::sort(latencies.begin(), latencies.end());
        state.counters["reader random median ms"] = median;
        state.counters["decodes"] = decodes;
        state.counters["decodes allowed"] = 2000.0 / median + 2;
        state.counters["of them given up"] = interrupted;
        state.counters["reader opens"] = monitor.getReaderBox()->opens;
        state.counters["p99 ms"] = latencies[static_cast<std::size_t>(latencies.size() * 99 / 100)];
        state.counters["p99 allowed ms"] = 2.2 * median;
    }
    std::filesystem::remove(movie);
}
BENCHMARK(BM_SourceScrubbing)->Iterations(1)->Unit(benchmark::kMillisecond);

// Five seconds of source playback of a 1080p movie at a 1280 x 720 decode: distinct frames shown a
// second, against 0.95 x min(30, 1000 / the reader's own sequential median in ms), timed alone first.
void BM_SourcePlayback(benchmark::State& state)
{
    const std::string movie = makeMovie("lirvo-play-bench.mp4", 10);
    if (movie.empty()) {
        state.SkipWithError("needs ffmpeg");
        return;
    }
    using Clock = std::chrono::steady_clock;
    const auto millis = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    std::vector<double> sequential;
    {
        std::string error;
        auto reader = pelorin::VideoReader::openFile(movie, error);
        if (!reader) {
            state.SkipWithError("the movie does not open");
            return;
        }
        benchmark::DoNotOptimize(reader->frameAt(0.0, 1280, 720));
        for (int i = 1; i <= 60; ++i) {
            const auto t0 = Clock::now();
            benchmark::DoNotOptimize(reader->frameAt(i / 30.0, 1280, 720));
            sequential.push_back(millis(Clock::now() - t0));
        }
    }
    const double median = medianOf(sequential);

    for (auto _ : state) {
        SourceScene scene(movie);
        SourceMonitor& monitor = *scene.monitor;
        Editor* editor = scene.editor.get();
        editor->playSource();
        const std::uint8_t* shown = monitor.getCurrentFrame().getBitmapData().data;
        int distinct = 0;
        const auto start = Clock::now();
        auto nextTick = start;
        while (Clock::now() - start < std::chrono::seconds(5)) {
            editor->engine.timerCallback();
            if (Clock::now() >= nextTick) {
                editor->timerCallback();
                nextTick += std::chrono::milliseconds(16);
            }
            drain();
            if (const std::uint8_t* now = monitor.getCurrentFrame().getBitmapData().data; now != shown) {
                shown = now;
                ++distinct;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        editor->stop();
        drain();
        state.counters["reader sequential median ms"] = median;
        state.counters["frames a second"] = distinct / 5.0;
        state.counters["frames a second wanted"] = 0.95 * std::min(30.0, 1000.0 / median);
    }
    std::filesystem::remove(movie);
}
BENCHMARK(BM_SourcePlayback)->Iterations(1)->Unit(benchmark::kMillisecond);

// One paint of the source monitor showing a movie's frame under its name, as each shown frame costs.
void BM_SourceMonitorPaint(benchmark::State& state)
{
    const std::string movie = makeMovie("lirvo-source-paint-bench.mp4", 1);
    if (movie.empty()) {
        state.SkipWithError("needs ffmpeg");
        return;
    }
    {
        SourceScene scene(movie);
        pelorin::Image image(pelorin::Image::ARGB, 652, 450);
        for (auto _ : state) {
            pelorin::Graphics g(image);
            scene.monitor->paint(g);
        }
    }
    std::filesystem::remove(movie);
}
BENCHMARK(BM_SourceMonitorPaint)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace lirvo
