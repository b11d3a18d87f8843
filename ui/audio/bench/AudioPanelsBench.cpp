// The mixer's paint and meter tick, a fader drag step and a Vizezivev Izizo slider drag step on a 1,000-clip
// project, and a chain-window rebuild, each against its frame budget (the ratio counter is the time over the budget: below 1 meets
// it); and Auto-Match against ffmpeg's ebur128 over the same ten minutes of sound, in the same run.
#include "editor/Editor.h"
#include "model/catalogue/EffectCatalogue.h"
#include "model/edit/EditPlacement.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/core/bench/AllocationCount.h"
#include "pelorin/gui/tests/GuiHarness.h"
#include "testsupport/Process.h"
#include "testsupport/ScratchFolder.h"
#include "ui/audio/AudioChainWindow.h"
#include "ui/audio/MixerPanel.h"
#include "ui/audio/VizezivevIzizoPanel.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>

namespace lirvo {
namespace {

using Clock = std::chrono::steady_clock;

std::unique_ptr<Editor> makeEditor()
{
    pelorin::MessageLoop::instance().setMessageThread();
    auto editor = std::make_unique<Editor>([] { return pelorin::AudioDeviceManager::DeviceTypes(); });
    editor->stopTimer();
    return editor;
}

// 1,000 clips: 500 linked pairs on four video and four audio tracks.
void fillClips(Sequence& s)
{
    while (s.video.size() < 4)
        s.addTrack(TrackType::video);
    while (s.audio.size() < 4)
        s.addTrack(TrackType::audio);
    for (int i = 0; i < 500; ++i) {
        Clip picture = s.newClip(ClipKind::video);
        Clip sound = s.newClip(ClipKind::audio);
        picture.start = sound.start = std::int64_t(i / 4) * 50;
        picture.dur = sound.dur = 40;
        picture.link = sound.link = i + 1;
        edit::placeClip(s, TrackRef {TrackType::video, i % 4}, std::move(picture));
        edit::placeClip(s, TrackRef {TrackType::audio, i % 4}, std::move(sound));
    }
}

void budget(benchmark::State& state, double seconds, double budgetMs)
{
    state.counters["ms"] = seconds * 1000.0;
    state.counters["ratio"] = seconds * 1000.0 / budgetMs;
}

struct Mixer {
    std::unique_ptr<Editor> editor = makeEditor();
    std::unique_ptr<MixerPanel> panel;
    std::unique_ptr<pelorin::testing::TestWindow> window;
    explicit Mixer(int tracks)
    {
        while (int(editor->sequence.audio.size()) < tracks)
            editor->sequence.addTrack(TrackType::audio);
        panel = std::make_unique<MixerPanel>(*editor);
        panel->stopTimer();
        window = std::make_unique<pelorin::testing::TestWindow>(*panel, 6 + 90 * (tracks + 1), 420);
        window->frame();
    }
};

// The whole mixer of 32 strips and the master, 2,976 × 420.
void BM_MixerPaint32Strips(benchmark::State& state)
{
    Mixer m(32);
    double total = 0;
    for (auto _ : state) {
        m.panel->repaint();
        const auto t0 = Clock::now();
        m.window->frame();
        total += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    budget(state, total / double(state.iterations()), 3.0);
}
BENCHMARK(BM_MixerPaint32Strips)->Unit(benchmark::kMillisecond);

// A poll that finds the levels where they were: nothing allocated, nothing to paint.
void BM_MixerTickIdle(benchmark::State& state)
{
    Mixer m(32);
    m.panel->timerCallback();
    m.window->frame();
    std::int64_t allocations = 0, dirty = 0;
    for (auto _ : state) {
        const std::int64_t before = pelorin::bench::allocationCount();
        m.panel->timerCallback();
        allocations += pelorin::bench::allocationCount() - before;
        dirty += m.window->peer().takeDirtyRegion().isEmpty() ? 0 : 1;
    }
    state.counters["allocations"] = double(allocations);
    state.counters["repaints"] = double(dirty);
}
BENCHMARK(BM_MixerTickIdle);

// Every meter moved since the last poll: the poll and the repaint of what it marked.
void BM_MixerTickAllMoving(benchmark::State& state)
{
    Mixer m(32);
    double total = 0;
    float level = 0.1f;
    for (auto _ : state) {
        level = level > 0.8f ? 0.1f : level + 0.05f;
        m.editor->engine.setPeaksForTesting(level, level);
        for (int k = 0; k < 32; ++k)
            m.editor->engine.setTrackPeaksForTesting(k, level, level * 0.5f);
        const auto t0 = Clock::now();
        m.panel->timerCallback();
        m.window->frame();
        total += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    budget(state, total / double(state.iterations()), 3.0);
}
BENCHMARK(BM_MixerTickAllMoving)->Unit(benchmark::kMillisecond);

// One move of a fader drag on a 1,000-clip project, against a frame; and the mixer's own part of it
// (its value change handed to the editor aside: its repaint of the strips), against 1 ms.
void BM_FaderDragStep(benchmark::State& state)
{
    auto editor = makeEditor();
    fillClips(editor->sequence);
    editor->perform("Fill", [](Sequence&) {});
    MixerPanel panel(*editor);
    panel.stopTimer();
    pelorin::testing::TestWindow window(panel, 500, 420);
    window.frame();
    window.move(20, 200);
    window.press(20, 200);
    float y = 200;
    double total = 0, paint = 0;
    for (auto _ : state) {
        y = y < 120 ? 200 : y - 1;
        const auto t0 = Clock::now();
        window.move(20, y, pelorin::ModifierKeys::leftButtonModifier);
        const auto t1 = Clock::now();
        window.frame();
        const auto t2 = Clock::now();
        total += std::chrono::duration<double>(t2 - t0).count();
        paint += std::chrono::duration<double>(t2 - t1).count();
    }
    window.release(20, y);
    const double n = double(state.iterations());
    budget(state, total / n, 1000.0 / 60.0);
    state.counters["panelMs"] = paint / n * 1000.0;
}
BENCHMARK(BM_FaderDragStep)->Unit(benchmark::kMillisecond);

// One move of a slider drag in the Vizezivev Izizo panel on a 1,000-clip project (Reduce Noise of a
// Dialogue clip), against a frame; and the panel's repaint of what the move made dirty.
void BM_SoundPanelSliderDragStep(benchmark::State& state)
{
    auto editor = makeEditor();
    fillClips(editor->sequence);
    std::int32_t target = 0;
    editor->perform("Dialogue", [&target](Sequence& s) {
        Clip& clip = s.audio[0].clips[0];
        clip.audioType = AudioRole::dialogue;
        target = clip.id;
    });
    editor->setSelection({target}, false);
    VizezivevIzizoPanel panel(*editor);
    pelorin::testing::TestWindow window(panel, 320, 900);
    pelorin::MessageLoop::instance().drain();
    window.frame();
    pelorin::Component* slider = nullptr;
    for (const auto& row : panel.getRows())
        if (row->name == "Reduce Noise")
            slider = row.get();
    if (slider == nullptr) {
        state.SkipWithError("no Reduce Noise slider");
        return;
    }
    // On the thumb at 0, where the track starts.
    const auto start = panel.getLocalPoint(slider, pelorin::Point<float> {112.0f, 13.0f});
    window.move(start.x, start.y);
    window.press(start.x, start.y);
    float dx = 0;
    double total = 0, paint = 0;
    for (auto _ : state) {
        dx = dx > 100 ? 1 : dx + 1;
        const auto t0 = Clock::now();
        window.move(start.x + dx, start.y, pelorin::ModifierKeys::leftButtonModifier);
        const auto t1 = Clock::now();
        window.frame();
        const auto t2 = Clock::now();
        total += std::chrono::duration<double>(t2 - t0).count();
        paint += std::chrono::duration<double>(t2 - t1).count();
    }
    window.release(start.x + dx, start.y);
    const double n = double(state.iterations());
    budget(state, total / n, 1000.0 / 60.0);
    state.counters["panelMs"] = paint / n * 1000.0;
}
BENCHMARK(BM_SoundPanelSliderDragStep)->Unit(benchmark::kMillisecond);

// The chain window of a track holding one of each of the twelve audio effects, built and laid out.
void BM_ChainWindowRebuild12Effects(benchmark::State& state)
{
    auto editor = makeEditor();
    for (const EffectInfo& info : effectCatalogue())
        if (!info.video && !info.builtIn)
            editor->sequence.audio[0].effects.push_back(makeEffect(info.type));
    double total = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        AudioChainWindow window(*editor, false, 0);
        benchmark::DoNotOptimize(window.getBindings().size());
        total += std::chrono::duration<double>(Clock::now() - t0).count();
        pelorin::MessageLoop::instance().drain();
    }
    budget(state, total / double(state.iterations()), 5.0);
}
BENCHMARK(BM_ChainWindowRebuild12Effects)->Unit(benchmark::kMillisecond);

// Auto-Match of a clip of ten minutes of 48 kHz stereo noise, against ffmpeg measuring the same file.
void BM_AutoMatchTenMinutes(benchmark::State& state)
{
    const lirvo::testing::ScratchFolder folder;
    const std::string wav = folder.file("ten.wav").getPath();
    const auto made = lirvo::testing::runProcess(
        {"sox", "-n", "-r", "48000", "-c", "2", "-b", "16", wav, "synth", "600", "pinknoise", "vol", "0.3"});
    if (made.exitCode != 0) {
        state.SkipWithError("sox failed");
        return;
    }
    auto editor = makeEditor();
    std::string error;
    const std::int32_t media = editor->mediaPool.importFile(pelorin::File(wav), error);
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    while (editor->mediaPool.isDecodingAudio(media) && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    pelorin::MessageLoop::instance().drain();
    std::int32_t clipId = 0;
    editor->perform("Place", [&](Sequence& s) {
        Clip c = s.newClip(ClipKind::audio);
        c.media = media;
        c.dur = std::int64_t(600 * editor->playbackFps());
        c.audioType = AudioRole::dialogue;
        clipId = c.id;
        edit::placeClip(s, TrackRef {TrackType::audio, 0}, std::move(c));
    });
    editor->setSelection({clipId}, false);
    double ours = 0, theirs = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const std::int32_t n = editor->autoMatchLoudness();
        const auto t1 = Clock::now();
        lirvo::testing::runProcess({"ffmpeg", "-nostats", "-hide_banner", "-i", wav, "-af", "ebur128", "-f", "null", "-"});
        const auto t2 = Clock::now();
        if (n != 1)
            state.SkipWithError("nothing was matched");
        ours += std::chrono::duration<double>(t1 - t0).count();
        theirs += std::chrono::duration<double>(t2 - t1).count();
        editor->undo();
    }
    const double n = double(state.iterations());
    state.counters["oursMs"] = ours / n * 1000.0;
    state.counters["ffmpegMs"] = theirs / n * 1000.0;
    state.counters["ratio"] = ours / theirs;
}
BENCHMARK(BM_AutoMatchTenMinutes)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
} // namespace lirvo
