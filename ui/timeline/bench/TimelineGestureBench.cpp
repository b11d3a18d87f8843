// What one drag step costs on a long sequence: 1,000 clips on 4 + 4 tracks in linked pairs, snapping on,
// each step through the panel, the live edit and its listeners (no paint). The reference is copying the
// live sequence once, measured in the same run. Then a drag over the lanes and a drop of 1,000 files.
#include "editor/Editor.h"
#include "model/edit/EditPlacement.h"
#include "pelorin/core/MessageLoop.h"
#include "testsupport/ScratchFolder.h"
#include "ui/timeline/TimelinePanel.h"
#include "ui/timeline/bench/BenchSupport.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>

namespace lirvo {
namespace {

using Mods = pelorin::ModifierKeys;

// Keeps going until a pass reports nothing handled, because a message that runs may post another
// one.
void drain()
{
    while (pelorin::MessageLoop::instance().drain() > 0) {
    }
}

// One editor with a panel on top, built anew for each benchmark so that no edit carries over. The
// folder is declared first and so destroyed last, after the editor whose autosave directory lies
// in it.
struct Scene {
    lirvo::testing::ScratchFolder folder;
    std::unique_ptr<Editor> editor;
    std::unique_ptr<TimelinePanel> panel;
    std::vector<std::int32_t> videoIds;

    Scene()
    {
        pelorin::MessageLoop::instance().setMessageThread();
        // Has to be set before the editor is constructed, so that the editor can find it from the
        // start. The final 1 replaces a value already in the environment.
        setenv("LIRVO_AUTOSAVE_DIR", (folder.path() / "Autosave").string().c_str(), 1);
        // The factory returns an empty list of device types, so the editor has no audio device to
        // open.
        editor = std::make_unique<Editor>([] { return pelorin::AudioDeviceManager::DeviceTypes(); });
        // With the timer stopped, its ticks can't land between the measured steps.
        editor->stopTimer();
        editor->snapping = true;
        // 125 pairs per track pair, cut against each other: 1,000 clips.
        editor->applyWithoutUndo([&](Sequence& s) {
            bench::fourAndFourTracks(s);
            for (int i = 0; i < 500; ++i) {
                const int track = i % 4;
                // Four consecutive values of i share a start, one for each track pair. For
                // example, i = 5 gives track 1 and start 20, and the last group, i = 496 to 499,
                // starts at 2480 and ends at 2500.
                const std::int64_t start = std::int64_t(i / 4) * 20;
                for (const ClipKind kind : {ClipKind::video, ClipKind::audio}) {
                    Clip c = s.newClip(kind);
                    c.start = start;
                    c.dur = 20;
                    // Starting at 1.0 in a source of length 100.0 leaves material before and after
                    // the used part, which trims, rolls and slides draw on.
                    c.in = 1.0;
                    c.srcLen = 100.0;
                    // Both clips of a pair get the same link number; adding 1 keeps the first pair
                    // off 0.
                    c.link = i + 1;
                    c.name = fmt::format("clip {}", i);
                    // The id is noted before the clip is moved from below. Index i in this list is
                    // therefore the picture on track i % 4 at position i / 4.
                    if (kind == ClipKind::video)
                        videoIds.push_back(c.id);
                    edit::placeClip(s, {kind == ClipKind::video ? TrackType::video : TrackType::audio, track},
                                    std::move(c));
                }
            }
        });
        panel = std::make_unique<TimelinePanel>(*editor);
        panel->setBounds(0, 0, 1600, 900);
        panel->pixelsPerFrame = 4.0;
        panel->scrollFrame = 0;
    }
    // The panel was built on a reference to the editor, so it goes first. Messages left by either
    // one are then run while the scratch folder still exists, since members are destroyed only
    // after this body.
    ~Scene()
    {
        panel.reset();
        editor.reset();
        drain();
    }
    // Builds an event that carries both the current position and the press position, so a drag can
    // be measured from where it began.
    pelorin::MouseEvent at(float x, float y, pelorin::Point<float> down, int mods = Mods::leftButtonModifier)
    {
        return pelorin::MouseEvent({x, y}, Mods(mods), panel.get(), panel.get(), 0.0, down, 0.0, 1, false);
    }
    // A part of 0 is the top of the row and 1 its bottom. A track without a row gives 0, which is
    // not a position on any track.
    float rowY(TrackRef track, float part)
    {
        const auto row = panel->rowOfTrack(track);
        return row ? float(row->y) + float(row->height) * part : 0.0f;
    }
    float xOf(double frame) const { return float(panel->xForFrame(frame)); }

    // Presses, then drags back and forth between two points, one step per iteration.
    void run(benchmark::State& state, pelorin::Point<float> down, float dx, float dy = 0.0f)
    {
        panel->mouseDown(at(down.x, down.y, down));
        // Whatever the press posted is run here, before the timed loop, so the first step doesn't
        // pay for it.
        drain();
        bool far = false;
        for (auto _ : state) {
            // Two alternating targets make each step a real change of position. With dx = 60 the
            // pointer goes to +60, +30, +60 and so on, measured from the press and not from the
            // previous step.
            far = !far;
            const float x = down.x + (far ? dx : dx * 0.5f), y = down.y + (far ? dy : dy * 0.5f);
            panel->mouseDrag(at(x, y, down));
        }
        // Which gesture ran, and whether its edit was open: a press that missed its target shows here.
        state.counters["mode"] = panel->drag.mode;
        state.counters["live"] = editor->liveEditActive ? 1 : 0;
        // The release comes after the counters are read, because it ends the gesture they
        // describe. It happens back at the press point and outside the timed loop.
        panel->mouseUp(at(down.x, down.y, down));
        drain();
    }
};

void BM_CopyLiveSequenceReference(benchmark::State& state)
{
    Scene scene;
    for (auto _ : state) {
        // The copy is made and destroyed within the iteration, so both are part of the measured
        // time.
        Sequence copy = scene.editor->sequence;
        benchmark::DoNotOptimize(copy.video.data());
    }
}
BENCHMARK(BM_CopyLiveSequenceReference)->Unit(benchmark::kMillisecond);

void BM_DragStepMoving50Clips(benchmark::State& state)
{
    Scene scene;
    // 25 linked pairs near the start of V1, V2 and so on: 50 clips with their partners' pictures.
    std::vector<std::int32_t> chosen(scene.videoIds.begin(), scene.videoIds.begin() + 25);
    // The first 25 ids are spread over the four video tracks: 7 on V1 and 6 on each of the others.
    scene.editor->setSelection(chosen, false);
    const Clip* first = scene.editor->sequence.findClip(chosen.front());
    // Frame 10 of a 20-frame clip is its middle, 40 px from either edge at 4 px a frame, so the
    // press takes the body and not an edge. The full step of 60 px is 15 frames.
    scene.run(state, {scene.xOf(double(first->start) + 10.0), scene.rowY({TrackType::video, 0}, 0.85f)}, 60.0f);
}
BENCHMARK(BM_DragStepMoving50Clips)->Unit(benchmark::kMillisecond);

void BM_DragStepRippleTrimBefore999(benchmark::State& state)
{
    Scene scene;
    scene.editor->setTool(int(EditTool::rippleEdit));
    // The out edge of V1's first clip: everything after it on the sync-locked tracks follows.
    scene.run(state, {scene.xOf(19.5), scene.rowY({TrackType::video, 0}, 0.85f)}, -30.0f);
}
BENCHMARK(BM_DragStepRippleTrimBefore999)->Unit(benchmark::kMillisecond);

void BM_DragStepRoll(benchmark::State& state)
{
    Scene scene;
    scene.editor->setTool(int(EditTool::rollingEdit));
    // Clips are 20 frames long and butt together, so frame 400 is exactly a cut on V1. The drag
    // moves it 7.5 frames to the left at most.
    scene.run(state, {scene.xOf(400.0), scene.rowY({TrackType::video, 0}, 0.85f)}, -30.0f);
}
BENCHMARK(BM_DragStepRoll)->Unit(benchmark::kMillisecond);

void BM_DragStepSlide(benchmark::State& state)
{
    Scene scene;
    scene.editor->setTool(int(EditTool::slide));
    // The clip under the press covers frames 400 to 420; 410 is its middle, away from both cuts.
    scene.run(state, {scene.xOf(410.0), scene.rowY({TrackType::video, 0}, 0.85f)}, 30.0f);
}
BENCHMARK(BM_DragStepSlide)->Unit(benchmark::kMillisecond);

void BM_DragStepRateStretch(benchmark::State& state)
{
    Scene scene;
    scene.editor->setTool(int(EditTool::rateStretch));
    // Half a frame, or 2 px, before the cut at 400, so the press falls on the clip that ends there
    // and not on the one that begins.
    scene.run(state, {scene.xOf(399.5), scene.rowY({TrackType::video, 0}, 0.85f)}, 30.0f);
}
BENCHMARK(BM_DragStepRateStretch)->Unit(benchmark::kMillisecond);

void BM_DragStepInOutBar(benchmark::State& state)
{
    Scene scene;
    scene.run(state, {scene.xOf(100.0), 52.0f}, 300.0f);
}
BENCHMARK(BM_DragStepInOutBar)->Unit(benchmark::kMillisecond);

void BM_DragStepLineWith200Keys(benchmark::State& state)
{
    Scene scene;
    const std::int32_t id = scene.videoIds[0];
    // One long clip whose opacity line holds 200 keys, 12 px apart: a press between two takes the line.
    scene.editor->applyWithoutUndo([&](Sequence& s) {
        Clip* clip = s.findClip(id);
        clip->dur = 2000;
        // Erasing starts at index 1, so the pointer to the clip at index 0 stays valid. The 99
        // clips removed are those between frames 20 and 2000, which makes room for the new length.
        auto& clips = s.video[0].clips;
        clips.erase(clips.begin() + 1, clips.begin() + 100);
        Param& opacity = clip->findEffect(EffectType::opacity)->params[0];
        opacity.setAnimated(true, 5);
        // The keys run from frame 5 to frame 1995, all inside the clip, and alternate between 50
        // and 60 so that the line is never flat.
        for (int k = 0; k < 200; ++k)
            opacity.setValueAt(k * 10 + 5, 50.0 + (k % 2) * 10.0);
    });
    // Set before the clip bounds and the press position are computed, since both depend on the
    // zoom.
    scene.panel->pixelsPerFrame = 1.2;
    const Clip* clip = scene.editor->sequence.findClip(id);
    const pelorin::Rectangle<float> r = scene.panel->clipBounds(*clip, {TrackType::video, 0});
    // Frame 100 is midway between the keys at 95 and 105, 6 px from each.
    const float x = scene.xOf(100.0);
    float lineY = r.y;
    // Finds the line by trying a press every half pixel down the clip. The probe that succeeds has
    // opened a live edit, which is cancelled at once so the measured gesture starts from an
    // unchanged sequence. If none succeeds, the press is made at the top of the clip.
    for (float y = r.y; y < r.getBottom(); y += 0.5f)
        if (scene.panel->rubberMouseDown(scene.at(x, y, {x, y}), scene.panel->hitTestClip(x, y))) {
            lineY = y;
            scene.editor->cancelLiveEdit();
            break;
        }
    // The successful probe also left its drag mode set; it is cleared before the real press.
    scene.panel->drag.mode = TimelinePanel::noDrag;
    scene.run(state, {x, lineY}, 0.0f, -8.0f);
}
BENCHMARK(BM_DragStepLineWith200Keys)->Unit(benchmark::kMillisecond);

void BM_DropPreviewMove(benchmark::State& state)
{
    Scene scene;
    MediaItem item;
    item.kind = MediaItem::video;
    item.name = "movie.mov";
    item.path = "/media/movie.mov";
    item.duration = 10.0;
    item.fps = 30.0;
    item.hasVideo = item.hasAudio = true;
    const std::int32_t id = scene.editor->mediaPool.insert(item);
    const pelorin::Var description =
        pelorin::Var::makeObject({{"type", "media"}, {"id", pelorin::Var(std::int64_t(id))}});
    const int y = int(scene.rowY({TrackType::video, 1}, 0.5f));
    int x = 300;
    for (auto _ : state) {
        // Moves 7 px a step from 307 up to 1504, then starts again at 300, so two successive
        // updates never share a position.
        x = x >= 1500 ? 300 : x + 7;
        scene.panel->updateDropPreview(description, x, y);
        benchmark::DoNotOptimize(scene.panel->dropPreview.primary);
    }
}
BENCHMARK(BM_DropPreviewMove)->Unit(benchmark::kMicrosecond);

// 1,000 sound files of a tenth of a second dropped on A1: imported, then placed one after another.
void BM_DropThousandFiles(benchmark::State& state)
{
    for (auto _ : state) {
        // Building the scene, writing the files and tearing down are kept out of the time; only
        // the drop itself is measured.
        state.PauseTiming();
        auto scene = std::make_unique<Scene>();
        // Removes the clips but keeps the tracks, so the count on A1 below is that of the dropped
        // files alone.
        scene->editor->applyWithoutUndo([](Sequence& s) {
            for (auto* tracks : {&s.video, &s.audio})
                for (Track& t : *tracks)
                    t.clips.clear();
        });
        std::vector<std::string> files;
        for (int i = 0; i < 1000; ++i) {
            files.push_back((scene->folder.path() / fmt::format("take{:04}.wav", i)).string());
            bench::writeWave(files.back(), 4800, [](std::uint32_t) { return 0; });
        }
        const int y = int(scene->rowY({TrackType::audio, 0}, 0.5f));
        state.ResumeTiming();
        scene->panel->filesDropped(files, 200, y);
        state.PauseTiming();
        state.counters["placed"] = double(scene->editor->sequence.audio[0].clips.size());
        scene.reset();
        // The timer has to be running again when the loop asks for its next iteration.
        state.ResumeTiming();
    }
}
// The count is fixed because each iteration has to write its thousand files first.
BENCHMARK(BM_DropThousandFiles)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace
} // namespace lirvo
