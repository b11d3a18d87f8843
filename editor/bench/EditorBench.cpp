// The cost of undo entries, gestures and the idle tick on a large project, against D: copying the live
// and stored sequences outright, which is what an entry without sharing costs.
#include "editor/Editor.h"
#include "model/edit/EditPlacement.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/core/bench/AllocationCount.h"
#include "testsupport/ScratchFolder.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

namespace lirvo {
namespace {

// 8,000 clips on 4 + 4 tracks in linked pairs, keys on every third, 500 captions; two stored sequences
// of 1,000 clips each.
void fillSequence(Sequence& s, int pairs)
{
    while (s.video.size() < 4)
        s.addTrack(TrackType::video);
    while (s.audio.size() < 4)
        s.addTrack(TrackType::audio);
    for (int i = 0; i < pairs; ++i) {
        const int track = i % 4;
        const std::int64_t start = static_cast<std::int64_t>(i / 4) * 50;
        Clip picture = s.newClip(ClipKind::video);
        Clip sound = s.newClip(ClipKind::audio);
        picture.start = sound.start = start;
        picture.dur = sound.dur = 40;
        picture.media = sound.media = 1 + i % 20;
        picture.link = sound.link = i + 1;
        if (i % 3 == 0 && !picture.effects.empty() && !picture.effects[0].params.empty()) {
            auto& param = picture.effects[0].params[0];
            param.keys.push_back(Keyframe{0, 1.0, false, false, false});
            param.keys.push_back(Keyframe{20, 2.0, false, false, false});
        }
        edit::placeClip(s, TrackRef{TrackType::video, track}, std::move(picture));
        edit::placeClip(s, TrackRef{TrackType::audio, track}, std::move(sound));
    }
}

struct Fixture {
    Fixture()
    {
        pelorin::MessageLoop::instance().setMessageThread();
        setenv("LIRVO_AUTOSAVE_DIR", folder.path().string().c_str(), 1);
        editor = std::make_unique<Editor>();
        editor->stopTimer();
        fillSequence(editor->sequence, 4000);
        for (int i = 0; i < 500; ++i)
            editor->sequence.captions.push_back(Caption{i * 100, i * 100 + 50, "Caption number " + std::to_string(i)});
        for (int n = 0; n < 2; ++n) {
            Sequence stored = makeDefaultSequence();
            stored.id = 10 + n;
            fillSequence(stored, 500);
            editor->sequences.push_back(std::move(stored));
        }
        editor->changed(true);
        while (pelorin::MessageLoop::instance().drain() > 0) {
        }
    }
    std::int32_t someClip() const { return editor->sequence.video[1].clips[300].id; }

    lirvo::testing::ScratchFolder folder;
    std::unique_ptr<Editor> editor;
};

Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

void BM_D_CopyLiveAndStored(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        Sequence live = f.editor->sequence;
        std::vector<Sequence> stored = f.editor->sequences;
        benchmark::DoNotOptimize(live);
        benchmark::DoNotOptimize(stored);
    }
    const auto before = pelorin::bench::liveBytes();
    {
        Sequence live = f.editor->sequence;
        std::vector<Sequence> stored = f.editor->sequences;
        state.counters["D_bytes"] = static_cast<double>(pelorin::bench::liveBytes() - before);
    }
}

void BM_PerformAndUndoOneClipMove(benchmark::State& state)
{
    Fixture& f = fixture();
    const std::int32_t id = f.someClip();
    for (auto _ : state) {
        f.editor->perform("Move", [id](Sequence& s) { s.findClip(id)->start += 1; });
        f.editor->undo();
    }
}

void BM_LiveEditStep(benchmark::State& state)
{
    Fixture& f = fixture();
    const std::int32_t id = f.someClip();
    f.editor->beginLiveEdit("Drag");
    std::int64_t offset = 0;
    for (auto _ : state) {
        ++offset;
        f.editor->updateLiveEdit([id, offset](Sequence& s) { s.findClip(id)->start += offset % 3; });
    }
    f.editor->cancelLiveEdit();
}

// 200 entries of a one-clip move each: the bytes they hold together.
void BM_TwoHundredEntriesHold(benchmark::State& state)
{
    Fixture& f = fixture();
    const std::int32_t id = f.someClip();
    for (auto _ : state) {
        f.editor->undoStack.clear();
        f.editor->redoStack.clear();
        const auto before = pelorin::bench::liveBytes();
        for (int i = 0; i < 200; ++i)
            f.editor->perform("Move", [id](Sequence& s) { s.findClip(id)->start += 1; });
        state.counters["entries_bytes"] = static_cast<double>(pelorin::bench::liveBytes() - before);
        f.editor->goToHistory(0);
        f.editor->undoStack.clear();
        f.editor->redoStack.clear();
    }
}

void BM_IdleTick(benchmark::State& state)
{
    Fixture& f = fixture();
    f.editor->autosaveSeconds = 1e9;
    f.editor->timerCallback();
    const auto before = pelorin::bench::allocationCount();
    for (auto _ : state)
        f.editor->timerCallback();
    state.counters["allocations_per_tick"] =
        static_cast<double>(pelorin::bench::allocationCount() - before) / static_cast<double>(state.iterations());
}

void BM_SequencesSnapshotAfterAChange(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        f.editor->changed(false);
        benchmark::DoNotOptimize(f.editor->sequencesSnapshot());
    }
}

void BM_Autosave(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        f.editor->setModified(true);
        if (!f.editor->autosave())
            state.SkipWithError("autosave failed");
    }
}

// Select all with linked selection on, then read the ids back and select them again.
void BM_SelectAllIdsAndSetSelection(benchmark::State& state)
{
    Fixture& f = fixture();
    f.editor->linkedSelection = true;
    for (auto _ : state) {
        // From nothing selected, as a user's select-all usually starts.
        state.PauseTiming();
        f.editor->selectedClips.clear();
        state.ResumeTiming();
        f.editor->selectAll();
        const auto ids = f.editor->selectedClipIds();
        f.editor->setSelection(ids, false);
        benchmark::DoNotOptimize(ids.data());
    }
    f.editor->selectedClips.clear();
}

// A linked pair inserted mid-sequence, which moves half the clips, and its undo.
void BM_InsertLinkedPairAndUndo(benchmark::State& state)
{
    Fixture& f = fixture();
    MediaItem item;
    item.kind = MediaItem::video;
    item.name = "pair";
    item.duration = 2.0;
    item.fps = 30.0;
    item.width = 1920;
    item.height = 1080;
    item.hasVideo = item.hasAudio = true;
    const int media = f.editor->mediaPool.insert(item);
    while (pelorin::MessageLoop::instance().drain() > 0) {
    }
    f.editor->selectedClips.clear();
    const std::int64_t middle = f.editor->sequence.duration() / 2;
    for (auto _ : state) {
        if (f.editor->placeMedia(media, -1, -1, middle, 0, 0, false, false, false).size() != 2)
            state.SkipWithError("nothing placed");
        f.editor->undo();
    }
    f.editor->mediaPool.remove(media);
    while (pelorin::MessageLoop::instance().drain() > 0) {
    }
}

void BM_GoToEdit(benchmark::State& state)
{
    Fixture& f = fixture();
    f.editor->setPlayhead(f.editor->sequence.duration() / 2);
    int direction = 1;
    for (auto _ : state) {
        f.editor->goToEdit(direction, true);
        direction = -direction;
    }
}

BENCHMARK(BM_D_CopyLiveAndStored)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PerformAndUndoOneClipMove)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LiveEditStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwoHundredEntriesHold)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_IdleTick)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SequencesSnapshotAfterAChange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectAllIdsAndSetSelection)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertLinkedPairAndUndo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GoToEdit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Autosave)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
} // namespace lirvo
