// The export panel's following of edits on a 10,000-clip sequence against one Editor::perform of a one-clip
// move, and the About window's summary.
// The capture panel and the export dock laid out and painted at the sizes the main window gives them on a
// 1600 x 900 screen, where their captions wrap.
#include "editor/Editor.h"
#include "model/edit/EditMove.h"
#include "model/edit/EditPlacement.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/gui/tests/GuiHarness.h"
#include "testsupport/ScratchFolder.h"
#include "ui/dialogs/AboutWindow.h"
#include "ui/dialogs/CapturePanel.h"
#include "ui/dialogs/AiSettingsWindow.h"
#include "ui/dialogs/ShortcutsPanel.h"
#include "pelorin/graphics/Graphics.h"
#include "pelorin/graphics/Image.h"
#include "ui/dialogs/ExportDock.h"
#include "ui/dialogs/ModelPickers.h"
#include "ai/assistant/ModelLists.h"

#include <fmt/format.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <memory>

namespace lirvo {
namespace {

struct Project {
    Project()
    {
        pelorin::MessageLoop::instance().setMessageThread();
        setenv("LIRVO_AUTOSAVE_DIR", (folder.path() / "Autosave").string().c_str(), 1);
        setenv("LIRVO_PRESETS_FILE", (folder.path() / "presets.json").string().c_str(), 1);
        editor = std::make_unique<Editor>([] { return pelorin::AudioDeviceManager::DeviceTypes(); });
        editor->stopTimer();
        editor->applyWithoutUndo([](Sequence& s) {
            for (int i = 0; i < 10000; ++i) {
                Clip clip = s.newClip(ClipKind::video);
                clip.start = std::int64_t(i) * 40;
                clip.dur = 30;
                edit::placeClip(s, TrackRef {TrackType::video, i % 2}, std::move(clip));
            }
            s.in = 100;
        });
        moved = editor->sequence.video[0].clips.back().id;
        editor->setSelection({moved}, false);
        pelorin::testing::drain();
    }
    lirvo::testing::ScratchFolder folder;
    std::unique_ptr<Editor> editor;
    std::int32_t moved = 0;
};

template <typename Run>
double secondsOf(Run&& run)
{
    const auto start = std::chrono::steady_clock::now();
    run();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The panel's two handlers that follow every edit and live-edit step, timed apart from the perform they
// follow (the panel does not listen here, so the reference is the perform alone).
void BM_ExportPanelFollowingAgainstAOneClipMove(benchmark::State& state)
{
    Project p;
    ExportDock dock(*p.editor);
    dock.setSize(560, 600);
    p.editor->removeListener(&dock.panel);
    double ours = 0, theirs = 0;
    std::int64_t delta = 1;
    for (auto _ : state) {
        const double reference = secondsOf([&] {
            p.editor->perform("Move", [&](Sequence& s) { edit::moveClips(s, {p.moved}, delta, 0, 0, false); });
        });
        delta = -delta;
        const double following = secondsOf([&] {
            dock.panel.sequenceChanged();
            dock.panel.selectionChanged();
        });
        ours += following;
        theirs += reference;
        state.SetIterationTime(following);
    }
    state.counters["ratio to one perform"] = theirs > 0 ? ours / theirs : 0;
}
BENCHMARK(BM_ExportPanelFollowingAgainstAOneClipMove)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Arg 0: the capture panel of the Audio workspace (its toggles on two rows); 1: the export dock of the
// first-start window (labels above the boxes). Layout alternates two widths so that each step lays out anew.
void BM_CaptureAndExportLayout(benchmark::State& state)
{
    Project p;
    CapturePanel capture(*p.editor);
    ExportDock dock(*p.editor);
    pelorin::Component& panel = state.range(0) == 0 ? static_cast<pelorin::Component&>(capture) : dock;
    const int width = state.range(0) == 0 ? 280 : 372, height = state.range(0) == 0 ? 780 : 358;
    int step = 0;
    for (auto _ : state)
        panel.setSize(width + (step++ % 2), height);
}
BENCHMARK(BM_CaptureAndExportLayout)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_CaptureAndExportPaint(benchmark::State& state)
{
    Project p;
    CapturePanel capture(*p.editor);
    ExportDock dock(*p.editor);
    pelorin::Component& panel = state.range(0) == 0 ? static_cast<pelorin::Component&>(capture) : dock;
    panel.setSize(state.range(0) == 0 ? 280 : 372, state.range(0) == 0 ? 780 : 358);
    pelorin::Image image(pelorin::Image::ARGB, panel.getWidth(), panel.getHeight());
    for (auto _ : state) {
        pelorin::Graphics g(image);
        panel.paintEntireComponent(g, false);
    }
}
BENCHMARK(BM_CaptureAndExportPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_AboutCollectSystemInfo(benchmark::State& state)
{
    Project p;
    AboutWindow window(*p.editor);
    for (auto _ : state)
        window.collectSystemInfo();
}
BENCHMARK(BM_AboutCollectSystemInfo)->Unit(benchmark::kMillisecond);

// A model box refilled with a thousand fetched ids in the provider's cache.
void BM_FillModelBoxWithAThousandCachedIds(benchmark::State& state)
{
    pelorin::MessageLoop::instance().setMessageThread();
    std::string reply = "{\"data\": [";
    for (int i = 0; i < 1000; ++i)
        reply += fmt::format("{}{{\"id\": \"claude-cached-{}\", \"type\": \"model\"}}", i == 0 ? "" : ",", i);
    reply += "]}";
    keepModels(AiProvider::Claude, reply);
    pelorin::ComboBox box;
    for (auto _ : state)
        fillModelBox(box, AiProvider::Claude, 0, "claude-cached-999");
    state.counters["items"] = box.getNumItems();
}
BENCHMARK(BM_FillModelBoxWithAThousandCachedIds)->Unit(benchmark::kMillisecond);

// A keystroke in the shortcut search: every row rebuilt, then a paint of the panel and the visible rows.
void BM_ShortcutSearchKeystroke(benchmark::State& state)
{
    pelorin::MessageLoop::instance().setMessageThread();
    ShortcutMap map;
    ShortcutsPanel panel(map);
    pelorin::testing::TestWindow window(panel, 640, 560);
    window.frame();
    const char* texts[] = {"m", "ma", "mar", "ma", "m", ""};
    std::size_t i = 0;
    for (auto _ : state) {
        panel.searchField.setText(texts[i++ % std::size(texts)], true);
        window.frame();
    }
}
BENCHMARK(BM_ShortcutSearchKeystroke)->Unit(benchmark::kMicrosecond);

// A paint of the AI settings window: every card looks its agent up on a PATH of 20 folders (arg 1), against
// the same paint with every card in API-key mode, whose status needs no search (arg 0).
void BM_AiSettingsPaint(benchmark::State& state)
{
    pelorin::MessageLoop::instance().setMessageThread();
    lirvo::testing::ScratchFolder folder;
    std::string path;
    for (int i = 0; i < 20; ++i) {
        const std::filesystem::path bin = folder.path() / fmt::format("bin{}", i);
        std::filesystem::create_directories(bin);
        // As PATH folders are: changed long before, not while the window is open.
        std::filesystem::last_write_time(bin, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
        path += fmt::format("{}{}", i == 0 ? "" : ":", bin.string());
    }
    const std::string oldPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    setenv("PATH", path.c_str(), 1);
    setenv("LIRVO_AI_FILE", (folder.path() / "ai.json").string().c_str(), 1);
    {
        AiSettingsWindow window(nullptr, 0);
        if (state.range(0) == 0)
            for (std::size_t p = 0; p < 3; ++p) {
                window.modes[p] = AiProviderMode::ApiKey;
                window.rows[p].keyField.setText("typed-key", false);
            }
        window.updateLayout();
        pelorin::Image image(pelorin::Image::ARGB, 680, 600);
        for (auto _ : state) {
            pelorin::Graphics g(image);
            window.paint(g);
        }
    }
    setenv("PATH", oldPath.c_str(), 1);
    unsetenv("LIRVO_AI_FILE");
}
BENCHMARK(BM_AiSettingsPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace lirvo

