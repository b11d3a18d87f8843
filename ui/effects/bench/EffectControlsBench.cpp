// The effect controls panel on a 1,000-clip project (4 + 4 tracks), showing a clip with Motion, Opacity
// and ten video effects (about 70 rows) at 420 x 1000: one slider drag step end to end beside the editor's
// own updateLiveEdit of the same edit, a playhead move, a rebuild, and a curve of 1,000 keys on a 600-px
// lane. Each reports its mean in milliseconds as a counter.
#include "editor/Editor.h"
#include "model/catalogue/EffectCatalogue.h"
#include "model/edit/EditPlacement.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/graphics/Graphics.h"
#include "testsupport/ScratchFolder.h"
#include "ui/effects/EffectControlsPanel.h"
#include "ui/effects/rows/ParamRow.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace lirvo {
namespace {

using Clock = std::chrono::steady_clock;

struct Project {
    Project()
    {
        pelorin::MessageLoop::instance().setMessageThread();
        setenv("LIRVO_AUTOSAVE_DIR", (folder.path() / "Autosave").string().c_str(), 1);
        editor = std::make_unique<Editor>([] { return pelorin::AudioDeviceManager::DeviceTypes(); });
        editor->stopTimer();
        editor->perform("Build", [&](Sequence& s) {
            while (s.video.size() < 4)
                s.addTrack(TrackType::video);
            while (s.audio.size() < 4)
                s.addTrack(TrackType::audio);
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

Project& project()
{
    static Project p;
    return p;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// One drag step: the edit through updateLiveEdit (which notifies the panel, refreshing every row), then
// the paint. The editor's own share is timed on the same edit with the panel detached.
void BM_SliderDragStep(benchmark::State& state)
{
    Project& p = project();
    const std::int32_t id = p.shown;
    p.editor->beginLiveEdit("Change Scale");
    double total = 0, editorOnly = 0, panelShare = 0;
    int n = 0;
    for (auto _ : state) {
        const double v = 50.0 + (n % 100);
        auto edit = [id, v](Sequence& s) { s.findClip(id)->effects[0].params[2].setValueAt(0, v); };
        const auto t0 = Clock::now();
        p.editor->updateLiveEdit(edit);
        p.paint();
        const auto t2 = Clock::now();
        p.editor->removeListener(p.panel.get());
        const auto t3 = Clock::now();
        p.editor->updateLiveEdit(edit);
        const auto t4 = Clock::now();
        p.editor->addListener(p.panel.get());
        total += ms(t2 - t0);
        editorOnly += ms(t4 - t3);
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
        p.editor->setPlayhead(++f % 100);
        p.paint();
    }
}
BENCHMARK(BM_PlayheadMove)->Unit(benchmark::kMillisecond);

void BM_Rebuild(benchmark::State& state)
{
    Project& p = project();
    for (auto _ : state) {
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
            c->dur = 5000;
            Param& scale = c->effects[0].params[2];
            scale.keys.clear();
            for (int k = 0; k < 1000; ++k)
                scale.keys.push_back({k * 5, 100.0 + (k % 7) * 10.0, k % 5 == 0, k % 2 == 0, k % 3 == 0});
        });
        // The lane is the rows less a 240-px column and 16 px of margins.
        p.panel->setBounds({0, 0, 866, 1000}); // 856 beside the scroll bar
        p.panel->columnRatio = 0.0f;
        p.panel->resized();
        row = p.scaleRow();
        row->setBounds({0, 0, 856, 38});
        lanePixels = p.panel->visibleWidth() - p.panel->controlsWidth() - 16;
    }
    effectrows::ParamRow* row = nullptr;
    pelorin::Image image {pelorin::Image::ARGB, 856, 38};
    int lanePixels = 0;
};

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

} // namespace
} // namespace lirvo

BENCHMARK_MAIN();
