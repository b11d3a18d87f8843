// The side panels at 400 x 300 against the floors named for them: a long list against a short one (only
// the visible rows may cost), the history against copying its names, the effects tree against drawing
// its labels alone, and a meter tick against its 33 ms period.
#include "editor/Editor.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/core/bench/Paired.h"
#include "pelorin/graphics/Font.h"
#include "pelorin/graphics/Graphics.h"
#include "testsupport/ScratchFolder.h"
#include "ui/project/AudioMeters.h"
#include "ui/project/CaptionsPanel.h"
#include "ui/project/EffectsPanel.h"
#include "ui/project/ExportQueuePanel.h"
#include "ui/project/HistoryPanel.h"
#include "ui/project/MarkersPanel.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace lirvo {
namespace {

// Builds editors filled with a chosen amount of data. The folder is a member, so it exists before
// the constructor body names its path and lasts as long as the struct does.
struct Editors {
    Editors()
    {
        pelorin::MessageLoop::instance().setMessageThread();
        // Set here, before make() can create the first Editor, so that no Editor is built with the
        // variable still unset. The final 1 replaces a value the environment may already hold.
        setenv("LIRVO_AUTOSAVE_DIR", (folder.path() / "Autosave").string().c_str(), 1);
    }
    std::unique_ptr<Editor> make(int markers, int captions, int jobs, int undoLevels)
    {
        // The callback gives an empty list of device types, so the audio side has none to choose
        // from.
        auto editor = std::make_unique<Editor>([] { return pelorin::AudioDeviceManager::DeviceTypes(); });
        // With the timer stopped, the editor's own periodic work stays out of the measured times.
        editor->stopTimer();
        for (int i = 0; i < markers; ++i)
            editor->sequence.markers.push_back({i * 10, fmt::format("Marker {}", i), 0xffe0a030u, i % 3, "note"});
        for (int i = 0; i < captions; ++i)
            editor->sequence.captions.push_back({i * 30, i * 30 + 25, fmt::format("Caption number {}", i)});
        for (int i = 0; i < jobs; ++i) {
            ExportQueueEntry entry;
            entry.label = fmt::format("Job {}", i);
            // The states cycle through 0 to 4, so a queue of five or more jobs holds every one of
            // them and a short queue of 5 holds each once.
            entry.state = i % 5;
            entry.progress = 0.5;
            editor->exportQueue.push_back(entry);
        }
        // The entries go straight onto the stack and carry a name alone, which makes 10,000 levels
        // cheap to build without performing 10,000 edits.
        for (int i = 0; i < undoLevels; ++i) {
            UndoEntry entry;
            entry.name = "Add Marker";
            editor->undoStack.push_back(std::move(entry));
        }
        return editor;
    }
    lirvo::testing::ScratchFolder folder;
};

Editors& editors()
{
    // Built on the first call and kept until the program ends, so every benchmark shares one
    // scratch folder and the setup runs once.
    static Editors e;
    return e;
}

template <typename Panel>
void longAgainstShort(benchmark::State& state, int longCount, int shortCount, bool jobs)
{
    // With jobs false the count goes to markers and captions alike, so the markers run has 10,000
    // of both in its long editor and 30 of both in its short one. With jobs true it goes to the
    // export queue alone.
    auto longEditor = editors().make(jobs ? 0 : longCount, jobs ? 0 : longCount, jobs ? longCount : 0, 0);
    auto shortEditor = editors().make(jobs ? 0 : shortCount, jobs ? 0 : shortCount, jobs ? shortCount : 0, 0);
    // The panels are declared after their editors and so are destroyed before them.
    Panel longPanel(*longEditor), shortPanel(*shortEditor);
    longPanel.setBounds(0, 0, 400, 300);
    shortPanel.setBounds(0, 0, 400, 300);
    pelorin::Image image(pelorin::Image::ARGB, 400, 300);
    // Both sides build their own Graphics on the same image inside the timed calls, so that setup
    // cost falls on each of them alike.
    const auto times = pelorin::bench::runPaired(
        state,
        [&] {
            pelorin::Graphics g(image);
            longPanel.paint(g);
        },
        [&] {
            pelorin::Graphics g(image);
            shortPanel.paint(g);
            return true;
        },
        true);
    state.counters["ratio"] = times.ratio();
}

void BM_MarkersPaint10000Against30(benchmark::State& state) { longAgainstShort<MarkersPanel>(state, 10000, 30, false); }
void BM_CaptionsPaint500Against30(benchmark::State& state) { longAgainstShort<CaptionsPanel>(state, 500, 30, false); }
void BM_QueuePaint500Against5(benchmark::State& state) { longAgainstShort<ExportQueuePanel>(state, 500, 5, true); }
BENCHMARK(BM_MarkersPaint10000Against30)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CaptionsPaint500Against30)->UseManualTime()->Unit(benchmark::kMicrosecond);
// The 300-high panel shows 6.75 rows: 500 jobs fill them all where 5 jobs leave the rest empty, so the
// goal's 5 paints less. Against as many jobs as fill the panel, what the 493 hidden rows cost is left.
void BM_QueuePaint500Against7(benchmark::State& state) { longAgainstShort<ExportQueuePanel>(state, 500, 7, true); }
BENCHMARK(BM_QueuePaint500Against5)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QueuePaint500Against7)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The goal: paint(10,000) <= paint(50) + 1.5 x historyNames(10,000).
void BM_HistoryPaint10000(benchmark::State& state)
{
    auto big = editors().make(0, 0, 0, 10000);
    auto small = editors().make(0, 0, 0, 50);
    HistoryPanel bigPanel(*big), smallPanel(*small);
    bigPanel.setBounds(0, 0, 400, 300);
    smallPanel.setBounds(0, 0, 400, 300);
    pelorin::Image image(pelorin::Image::ARGB, 400, 300);
    double bigSeconds = 0, smallSeconds = 0, namesSeconds = 0;
    // Runs the callable once and returns the elapsed seconds, on a clock that never steps
    // backwards.
    const auto timed = [](auto&& run) {
        const auto start = std::chrono::steady_clock::now();
        run();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    // The three timings are taken in turn within each iteration, so a slow spell of the machine
    // tends to touch all of them instead of one side of the ratio.
    for (auto _ : state) {
        const double b = timed([&] {
            pelorin::Graphics g(image);
            bigPanel.paint(g);
        });
        smallSeconds += timed([&] {
            pelorin::Graphics g(image);
            smallPanel.paint(g);
        });
        // The returned list is a temporary that dies inside the timed call, so freeing the copied
        // names is counted along with making them.
        namesSeconds += timed([&] { benchmark::DoNotOptimize(big->historyNames()); });
        bigSeconds += b;
        // Only the long paint is reported as the benchmark's time; the other two reach the result
        // through the counter.
        state.SetIterationTime(b);
    }
    // A value of 1 or less meets the goal. Sums of 3 ms, 1 ms and 2 ms would give 3 / (1 + 1.5 x
    // 2) = 0.75. All three sums cover the same iterations, so no averaging is needed.
    state.counters["paint10000 / (paint50 + 1.5 names)"] = bigSeconds / (smallSeconds + 1.5 * namesSeconds);
}
BENCHMARK(BM_HistoryPaint10000)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_EffectsPaintAgainstLabels(benchmark::State& state)
{
    auto editor = editors().make(0, 0, 0, 0);
    EffectsPanel panel(*editor);
    // No group is closed, so the tree has its full 75 rows.
    panel.collapsedGroups.clear();
    // The 34 px header and 75 rows of 22 px make 1684 px, so the whole tree fits and no row is
    // left out of the paint.
    panel.setBounds(0, 0, 400, 34 + 22 * 75);
    // Built outside the timed calls, so the label side pays for drawing text and not for
    // collecting the rows.
    const auto rows = panel.buildRows();
    pelorin::Image image(pelorin::Image::ARGB, 400, 34 + 22 * 75);
    const pelorin::Font font(12.0f, false);
    const auto times = pelorin::bench::runPaired(
        state,
        [&] {
            pelorin::Graphics g(image);
            panel.paint(g);
        },
        [&] {
            pelorin::Graphics g(image);
            g.setFont(font);
            // Each label gets the 22 px strip of its own row: row 2 starts at 34 + 44 = 78.
            for (std::size_t i = 0; i < rows.size(); ++i)
                g.drawText(rows[i].label, {40.0f, 34.0f + 22.0f * static_cast<float>(i), 340.0f, 22.0f},
                           pelorin::Justification::left | pelorin::Justification::centredVertically, true);
            return true;
        },
        true);
    state.counters["paint / labels"] = times.ratio();
}
BENCHMARK(BM_EffectsPaintAgainstLabels)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_EffectsBuildRowsAgainstPaint(benchmark::State& state)
{
    auto editor = editors().make(0, 0, 0, 0);
    EffectsPanel panel(*editor);
    panel.collapsedGroups.clear();
    panel.setBounds(0, 0, 400, 34 + 22 * 75);
    pelorin::Image image(pelorin::Image::ARGB, 400, 34 + 22 * 75);
    // The rows are built from the same fully open tree that the other side paints, so the ratio
    // sets the cost of buildRows() against a whole paint.
    const auto times = pelorin::bench::runPaired(
        state, [&] { benchmark::DoNotOptimize(panel.buildRows()); },
        [&] {
            pelorin::Graphics g(image);
            panel.paint(g);
            return true;
        },
        true);
    state.counters["buildRows / paint"] = times.ratio();
}
BENCHMARK(BM_EffectsBuildRowsAgainstPaint)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_MeterTickAndPaint(benchmark::State& state)
{
    auto editor = editors().make(0, 0, 0, 0);
    AudioMeters meters(*editor);
    // The loop calls the tick by hand, so the timer must not add ticks of its own.
    meters.stopTimer();
    meters.setBounds(0, 0, 48, 300);
    editor->engine.setPeaksForTesting(0.5f, 0.7f);
    pelorin::Image image(pelorin::Image::ARGB, 48, 300);
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        meters.timerCallback();
        pelorin::Graphics g(image);
        meters.paint(g);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        seconds += s;
        state.SetIterationTime(s);
    }
    // The mean time of one tick with its paint, as a part of the 33 ms period: a mean of 330
    // microseconds gives 0.01.
    state.counters["share of 33 ms"] = seconds / static_cast<double>(state.iterations()) / 0.033;
}
BENCHMARK(BM_MeterTickAndPaint)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace lirvo
