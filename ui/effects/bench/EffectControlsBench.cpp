// The effect controls panel on a 1,000-clip project (4 + 4 tracks), showing a clip with Motion, Opacity
// and ten video effects (about 70 rows) at 420 x 1000: one slider drag step end to end beside the editor's
// own updateLiveEdit of the same edit, a playhead move, a rebuild, and a curve of 1,000 keys on a 600-px
// lane. Each reports its mean in milliseconds as a counter.
#include "editor/Editor.h"
#include "model/catalogue/EffectCatalogue.h"
#include "model/edit/EditPlacement.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/graphics/Graphics.h"
#include "pelorin/gui/MouseEvent.h"
#include "testsupport/ScratchFolder.h"
#include "ui/effects/EffectControlsPanel.h"
#include "ui/effects/rows/CurvesRow.h"
#include "ui/effects/rows/LutRow.h"
#include "ui/effects/rows/ParamRow.h"
#include "ui/effects/rows/TextRow.h"
#include "ui/effects/rows/WheelsRow.h"

#include <sys/stat.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <memory>

namespace lirvo {
namespace {

using Clock = std::chrono::steady_clock;

// The shared fixture. Members are destroyed in reverse order, so the panel goes before the editor
// it refers to, and the scratch folder goes last.
struct Project {
    Project()
    {
        pelorin::MessageLoop::instance().setMessageThread();
        // Set before the Editor is constructed, so the variable is already in place whenever the
        // editor looks it up. The final 1 replaces a value inherited from the shell.
        setenv("LIRVO_AUTOSAVE_DIR", (folder.path() / "Autosave").string().c_str(), 1);
        // The factory returns an empty list, so the editor is offered no audio device types.
        editor = std::make_unique<Editor>([] { return pelorin::AudioDeviceManager::DeviceTypes(); });
        editor->stopTimer();
        editor->perform("Build", [&](Sequence& s) {
            while (s.video.size() < 4)
                s.addTrack(TrackType::video);
            while (s.audio.size() < 4)
                s.addTrack(TrackType::audio);
            // Eight consecutive clips share a start, one on each track. For example i = 13 is odd,
            // so audio, with start (13 / 8) * 120 = 120 and track (13 / 2) % 4 = 2. Clips last 100
            // frames at a spacing of 120, which leaves gaps of 20; the last group starts at
            // 14,880.
            for (int i = 0; i < 1000; ++i) {
                const bool video = i % 2 == 0;
                Clip c = s.newClip(video ? ClipKind::video : ClipKind::audio);
                c.start = (i / 8) * 120;
                c.dur = 100;
                c.name = "clip";
                if (i == 0)
                    for (EffectType t : {EffectType::gaussianBlur, EffectType::tint, EffectType::crop, EffectType::vignette,
                                         EffectType::sharpen, EffectType::tintaraColor, EffectType::brightnessContrast,
                                         EffectType::transform, EffectType::outerGlow, EffectType::dropShadow})
                        c.effects.push_back(makeEffect(t));
                // The id is taken here because c is moved into the sequence just below.
                if (i == 0)
                    shown = c.id;
                edit::placeClip(s, TrackRef {video ? TrackType::video : TrackType::audio, (i / 2) % 4}, std::move(c));
            }
        });
        editor->setSelection({shown}, false);
        panel = std::make_unique<EffectControlsPanel>(*editor);
        panel->setBounds({0, 0, 420, 1000});
        image = pelorin::Image(pelorin::Image::ARGB, 420, 1000);
    }
    void paint()
    {
        pelorin::Graphics g(image);
        panel->paintEntireComponent(g, false);
    }
    // Finds the row of the parameter that the drag step and the key fixture edit as
    // effects[0].params[2]. The panel owns the row, so the pointer is good only while the panel
    // keeps it; null when no row matches.
    effectrows::ParamRow* scaleRow() const
    {
        for (const auto& r : panel->getRows())
            if (auto* p = dynamic_cast<effectrows::ParamRow*>(r.get()); p && p->effectIndex == 0 && p->paramIndex == 2)
                return p;
        return nullptr;
    }
    lirvo::testing::ScratchFolder folder;
    std::unique_ptr<Editor> editor;
    std::unique_ptr<EffectControlsPanel> panel;
    pelorin::Image image;
    std::int32_t shown = 0;
};

// Built once, on the first call, and shared by every benchmark in the process. Edits, panel size
// and selection therefore carry over from one benchmark to the next.
Project& project()
{
    static Project p;
    return p;
}

// The double-based duration keeps fractions of a millisecond instead of truncating to whole ones.
double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// One drag step: the edit through updateLiveEdit (which notifies the panel, refreshing every row), then
// the paint. The editor's own share is timed on the same edit with the panel detached.
void BM_SliderDragStep(benchmark::State& state)
{
    Project& p = project();
    const std::int32_t id = p.shown;
    // One gesture spans the whole loop; its endLiveEdit comes after the last iteration.
    p.editor->beginLiveEdit("Change Scale");
    double total = 0, editorOnly = 0, panelShare = 0;
    int n = 0;
    for (auto _ : state) {
        // Runs from 50 to 149 and then starts again, so consecutive steps never ask for the same
        // value.
        const double v = 50.0 + (n % 100);
        auto edit = [id, v](Sequence& s) { s.findClip(id)->effects[0].params[2].setValueAt(0, v); };
        const auto t0 = Clock::now();
        p.editor->updateLiveEdit(edit);
        p.paint();
        const auto t2 = Clock::now();
        // Detaching and attaching the panel fall outside both timed spans, t0 to t2 and t3 to t4.
        // The panel must be back on before the next iteration, or that step would leave out its
        // refresh.
        p.editor->removeListener(p.panel.get());
        const auto t3 = Clock::now();
        p.editor->updateLiveEdit(edit);
        const auto t4 = Clock::now();
        p.editor->addListener(p.panel.get());
        total += ms(t2 - t0);
        editorOnly += ms(t4 - t3);
        // What is left is the panel's refresh and paint. If the full step took 5 ms and the bare
        // edit 2 ms, this adds 3 ms.
        panelShare += ms(t2 - t0) - ms(t4 - t3);
        ++n;
    }
    p.editor->endLiveEdit();
    state.counters["step_ms"] = total / n;
    state.counters["editor_update_ms"] = editorOnly / n;
    state.counters["panel_share_ms"] = panelShare / n;
    state.counters["rows"] = double(p.panel->getRows().size());
}
BENCHMARK(BM_SliderDragStep)->Unit(benchmark::kMillisecond)->Iterations(200);

void BM_PlayheadMove(benchmark::State& state)
{
    Project& p = project();
    std::int64_t f = 0;
    for (auto _ : state) {
        // The increment comes first, so the playhead goes 1, 2, ... 99, 0. That keeps it on the
        // shown clip, which covers frames 0 to 99.
        p.editor->setPlayhead(++f % 100);
        p.paint();
    }
}
// With no fixed iteration count the library may call the function several times to settle on one,
// which is why the setup lives in a static and not in the function.
BENCHMARK(BM_PlayheadMove)->Unit(benchmark::kMillisecond);

void BM_Rebuild(benchmark::State& state)
{
    Project& p = project();
    for (auto _ : state) {
        // Calls the listener method directly, so the editor's own selection work is not in the
        // figure. Rebuilds are deferred until after the current event, hence the drain inside the
        // timed iteration.
        p.panel->selectionChanged();
        pelorin::MessageLoop::instance().drain();
    }
    state.counters["rows"] = double(p.panel->getRows().size());
}
BENCHMARK(BM_Rebuild)->Unit(benchmark::kMillisecond);

// A Scale with 1,000 keys of every kind on a 600-px lane: its curve, its marks, and the whole row.
struct ThousandKeys {
    ThousandKeys()
    {
        Project& p = project();
        const std::int32_t id = p.shown;
        p.editor->perform("Keys", [id](Sequence& s) {
            Clip* c = s.findClip(id);
            // Long enough to hold all the keys, the last of which lies at frame 999 * 5 = 4995.
            c->dur = 5000;
            Param& scale = c->effects[0].params[2];
            scale.keys.clear();
            // Keys are appended in rising frame order. Key 6 gets frame 30, value 100 + 6 * 10 =
            // 160 and the flags false, true, true. The flags repeat every 5, 2 and 3 keys, so each
            // of their eight combinations turns up within any 30 keys.
            for (int k = 0; k < 1000; ++k)
                scale.keys.push_back({k * 5, 100.0 + (k % 7) * 10.0, k % 5 == 0, k % 2 == 0, k % 3 == 0});
        });
        // The lane is the rows less a 240-px column and 16 px of margins.
        p.panel->setBounds({0, 0, 866, 1000}); // 856 beside the scroll bar
        p.panel->columnRatio = 0.0f;
        // columnRatio is a plain field and writing it lays nothing out, so the layout is run by
        // hand before the row is fetched.
        p.panel->resized();
        row = p.scaleRow();
        row->setBounds({0, 0, 856, 38});
        // Worked out from the live panel with the same sum as LaneGeometry::laneWidth(), 856 - 240
        // - 16 = 600, so the reported counter shows the lane really in use.
        lanePixels = p.panel->visibleWidth() - p.panel->controlsWidth() - 16;
    }
    effectrows::ParamRow* row = nullptr;
    pelorin::Image image {pelorin::Image::ARGB, 856, 38};
    int lanePixels = 0;
};

// The first call changes the shared project: it lengthens the shown clip, fills its Scale with
// keys and widens the panel. The benchmarks that want the plain clip are registered earlier for
// that reason.
ThousandKeys& thousandKeys()
{
    static ThousandKeys k;
    return k;
}

void BM_ThousandKeysCurve(benchmark::State& state)
{
    ThousandKeys& k = thousandKeys();
    for (auto _ : state) {
        pelorin::Graphics g(k.image);
        // Draws the curve alone, so its cost can be set against the marks and the whole row
        // measured below.
        k.row->paintValueCurve(g);
    }
    state.counters["lane_px"] = k.lanePixels;
}
BENCHMARK(BM_ThousandKeysCurve)->Unit(benchmark::kMillisecond);

void BM_ThousandKeysMarks(benchmark::State& state)
{
    ThousandKeys& k = thousandKeys();
    for (auto _ : state) {
        pelorin::Graphics g(k.image);
        k.row->paintKeyMarks(g);
    }
}
BENCHMARK(BM_ThousandKeysMarks)->Unit(benchmark::kMillisecond);

void BM_ThousandKeysWholeRow(benchmark::State& state)
{
    ThousandKeys& k = thousandKeys();
    for (auto _ : state) {
        pelorin::Graphics g(k.image);
        k.row->paint(g);
    }
}
BENCHMARK(BM_ThousandKeysWholeRow)->Unit(benchmark::kMillisecond);


// The rows of this change on the same project, each on a clip of its own (selected for the benchmark):
// LUT, curves and wheels paints, a curve-point and a wheel drag step end to end, one keystroke in a
// 2,000-character title.
struct OwnRows {
    OwnRows()
    {
        Project& p = project();
        // Back to the size of the project's image, since the key fixture may have widened the
        // panel to 866.
        p.panel->setBounds({0, 0, 420, 1000});
        p.panel->columnRatio = 0.6f;
        goodPath = (p.folder.path() / "film.cube").string();
        {
            std::string text = "LUT_3D_SIZE 65\n";
            // The size line calls for 65 * 65 * 65 = 274,625 entries. Each line appended takes 15
            // bytes, so 30 apiece is ample and the string never regrows.
            text.reserve(65 * 65 * 65 * 30);
            for (int i = 0; i < 65 * 65 * 65; ++i)
                text += "0.5 0.25 0.125\n";
            p.folder.write("film.cube", text);
        }
        // 200 MB that never parse: every line a word the parser refuses.
        badPath = (p.folder.path() / "broken.cube").string();
        {
            std::FILE* f = std::fopen(badPath.c_str(), "wb");
            std::string block(1 << 20, 'x');
            // Puts a line break at every 64th byte, leaving runs of 63 letters. Writing this 1 MiB
            // block 200 times makes the big file without holding it in memory.
            for (std::size_t i = 0; i < block.size(); i += 64)
                block[i] = '\n';
            for (int i = 0; i < 200; ++i)
                std::fwrite(block.data(), 1, block.size(), f);
            std::fclose(f);
        }
        p.editor->perform("Own rows", [&](Sequence& s) {
            Clip c = s.newClip(ClipKind::video);
            // Far past the project's last clip, which ends at frame 14,980, so placing this one
            // disturbs none of them.
            c.start = 200000;
            c.dur = 100;
            // Motion and Opacity come first in a video clip's effects, so the four added here have
            // indices 2 to 5; the LUT benchmark looks up 2 and 3.
            c.effects.push_back(makeEffect(EffectType::lut));
            c.effects.back().text = goodPath;
            c.effects.push_back(makeEffect(EffectType::lut));
            c.effects.back().text = badPath;
            c.effects.push_back(makeEffect(EffectType::rgbCurves));
            c.effects.push_back(makeEffect(EffectType::colorWheels));
            graded = c.id;
            edit::placeClip(s, TrackRef {TrackType::video, 0}, std::move(c));
            Clip t = s.newClip(ClipKind::text);
            t.start = 300000;
            t.dur = 100;
            t.text.text = std::string(2000, 'a');
            title = t.id;
            edit::placeClip(s, TrackRef {TrackType::video, 1}, std::move(t));
        });
    }
    template <typename R>
    R* find(int index) const
    {
        for (const auto& r : project().panel->getRows())
            if (auto* row = dynamic_cast<R*>(r.get())) {
                // Row types without an effectIndex still compile here, and for them the index is
                // ignored. A negative index accepts the first row of type R.
                if constexpr (requires { row->effectIndex; }) {
                    if (index >= 0 && row->effectIndex != index)
                        continue;
                }
                return row;
            }
        // Null when the shown clip has no such row, so show() has to select the right clip first.
        return nullptr;
    }
    // The drain lets a deferred rebuild finish before anyone calls find(). Row pointers fetched
    // before a show() must be fetched again after it.
    void show(std::int32_t id)
    {
        Project& p = project();
        p.editor->setSelection({id}, false);
        pelorin::MessageLoop::instance().drain();
    }
    std::int32_t graded = 0, title = 0;
    std::string goodPath, badPath;
};

// The first call writes both LUT files, so callers make it before their timed loop.
OwnRows& ownRows()
{
    static OwnRows o;
    return o;
}

// Mean time of n paints of one row by itself; n must be above zero. The image is made before the
// clock starts, and its sides are at least 1 so that an empty row still gets a valid one.
double paintRowMs(pelorin::Component& row, int n)
{
    pelorin::Image image(pelorin::Image::ARGB, std::max(1, row.getWidth()), std::max(1, row.getHeight()));
    const auto t0 = Clock::now();
    for (int i = 0; i < n; ++i) {
        pelorin::Graphics g(image);
        row.paintEntireComponent(g, false);
    }
    return ms(Clock::now() - t0) / n;
}

// A warm LUT row paint against a bare stat of its path plus one map lookup, in the same run.
void BM_LutRowPaint(benchmark::State& state)
{
    OwnRows& o = ownRows();
    o.show(o.graded);
    auto* good = o.find<effectrows::LutRow>(2);
    auto* bad = o.find<effectrows::LutRow>(3);
    // The result is dropped: this paint only takes first-time work out of the means.
    paintRowMs(*good, 1);
    paintRowMs(*bad, 1); // the one full read of the broken file
    std::map<std::string, int> lookup {{o.goodPath, 1}, {o.badPath, 2}};
    double goodMs = 0, badMs = 0, bareMs = 0, statusMs = 0;
    int n = 0;
    for (auto _ : state) {
        goodMs += paintRowMs(*good, 20);
        badMs += paintRowMs(*bad, 20);
        // What the paint asks of the file: its status line alone, without drawing it.
        const auto s0 = Clock::now();
        // Twenty rounds of two calls make 40, hence the division; the figure is the mean over the
        // good and the broken file together.
        for (int i = 0; i < 20; ++i) {
            benchmark::DoNotOptimize(good->status());
            benchmark::DoNotOptimize(bad->status());
        }
        statusMs += ms(Clock::now() - s0) / 40;
        const auto t0 = Clock::now();
        for (int i = 0; i < 20; ++i) {
            struct stat st {};
            benchmark::DoNotOptimize(::stat(o.goodPath.c_str(), &st));
            benchmark::DoNotOptimize(lookup.find(o.goodPath));
        }
        bareMs += ms(Clock::now() - t0) / 20;
        ++n;
    }
    state.counters["good_paint_ms"] = goodMs / n;
    state.counters["broken_paint_ms"] = badMs / n;
    state.counters["stat_lookup_ms"] = bareMs / n;
    state.counters["status_ms"] = statusMs / n;
    // Both sums cover the same n iterations, so n cancels out and the ratio needs no division by
    // it.
    state.counters["status_ratio"] = statusMs / bareMs;
    state.counters["good_ratio"] = goodMs / bareMs;
    state.counters["broken_ratio"] = badMs / bareMs;
}
BENCHMARK(BM_LutRowPaint)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_CurvesAndWheelsPaint(benchmark::State& state)
{
    OwnRows& o = ownRows();
    o.show(o.graded);
    auto* curves = o.find<effectrows::CurvesRow>(-1);
    auto* wheels = o.find<effectrows::WheelsRow>(-1);
    double curvesMs = 0, wheelsMs = 0;
    int n = 0;
    for (auto _ : state) {
        curvesMs += paintRowMs(*curves, 5);
        wheelsMs += paintRowMs(*wheels, 5);
        ++n;
    }
    state.counters["graph_px"] = curves->graphSize();
    state.counters["wheel_px"] = wheels->wheelSize();
    state.counters["curves_paint_ms"] = curvesMs / n;
    state.counters["wheels_paint_ms"] = wheelsMs / n;
}
BENCHMARK(BM_CurvesAndWheelsPaint)->Unit(benchmark::kMillisecond)->Iterations(50);

// A step as the mouse makes it: the gesture's own decode/encode and updateLiveEdit, the refresh of every
// row through the change notification, and the panel's paint.
void BM_CurveAndWheelDragSteps(benchmark::State& state)
{
    OwnRows& o = ownRows();
    Project& p = project();
    o.show(o.graded);
    auto* curves = o.find<effectrows::CurvesRow>(-1);
    auto* wheels = o.find<effectrows::WheelsRow>(-1);
    const float s = curves->graphSize();
    // Builds an event with the row as both of its components and the same point as both of its
    // positions; no modifiers are held and the times are zero.
    const auto mouse = [](pelorin::Component& c, float x, float y, int clicks) {
        const pelorin::Point<float> at {x, y};
        return pelorin::MouseEvent(at, pelorin::ModifierKeys(), &c, &c, 0.0, at, 0.0, clicks, false);
    };
    // The press opens the gesture that all the drags below continue. With s = 200 it lands at
    // (140, 126), and the drags then run from x = 140 to 159 at y of about 92.7.
    curves->mouseDown(mouse(*curves, 40 + s / 2, 26 + s / 2, 1));
    double curveMs = 0, wheelMs = 0;
    int n = 0;
    const auto centre = wheels->centre(1);
    for (auto _ : state) {
        const float d = float(n % 20);
        auto t0 = Clock::now();
        curves->mouseDrag(mouse(*curves, 40 + s / 2 + d, 26 + s / 3, 1));
        p.paint();
        curveMs += ms(Clock::now() - t0);
        ++n;
    }
    curves->mouseUp(mouse(*curves, 40 + s / 2, 26 + s / 3, 1));
    wheels->mouseDown(mouse(*wheels, centre.x, centre.y, 1));
    // Runs outside the library's loop but n times as well, so both means divide by the same count.
    // The library's own time per iteration covers the curve steps only.
    for (int i = 0; i < n; ++i) {
        auto t0 = Clock::now();
        wheels->mouseDrag(mouse(*wheels, centre.x + float(i % 30), centre.y - 10, 1));
        p.paint();
        wheelMs += ms(Clock::now() - t0);
    }
    wheels->mouseUp(mouse(*wheels, centre.x, centre.y, 1));
    state.counters["curve_step_ms"] = curveMs / n;
    state.counters["wheel_step_ms"] = wheelMs / n;
}
BENCHMARK(BM_CurveAndWheelDragSteps)->Unit(benchmark::kMillisecond)->Iterations(100);

// One typed key in a 2,000-character title: the live edit, the refresh and the panel's paint.
void BM_TitleKeystroke(benchmark::State& state)
{
    OwnRows& o = ownRows();
    Project& p = project();
    o.show(o.title);
    auto* row = o.find<effectrows::TextRow>(-1);
    row->textEditor.grabKeyboardFocus();
    // The caret goes to the end of the initial 2,000 characters, so typing appends.
    row->textEditor.moveCaretTo(2000, false);
    double keyMs = 0;
    int n = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        // Each character stays in the title, so the text grows as the loop runs: a first run of
        // 100 iterations ends at 2,100, which the chars counter shows.
        row->textEditor.insertTextAtCaret("b", true);
        p.paint();
        keyMs += ms(Clock::now() - t0);
        ++n;
    }
    state.counters["key_ms"] = keyMs / n;
    state.counters["chars"] = double(row->textEditor.getTotalNumChars());
}
BENCHMARK(BM_TitleKeystroke)->Unit(benchmark::kMillisecond)->Iterations(100);

} // namespace
} // namespace lirvo

// Supplies main(), which reads the library's command line flags and runs the registered
// benchmarks. A filter can pick out one alone, and the static fixtures then build whatever it
// needs.
BENCHMARK_MAIN();
