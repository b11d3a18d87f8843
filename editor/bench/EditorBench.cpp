// The cost of undo entries, gestures and the idle tick on a large project, against D: copying the live
// and stored sequences outright, which is what an entry without sharing costs.
#include "editor/Editor.h"
#include "editor/bench/DeepCopy.h"
#include "media/tests/FakeProber.h"
#include "model/edit/EditNesting.h"
#include "model/edit/EditPlacement.h"
#include "model/edit/EditRules.h"
#include "model/io/FcpXmlImport.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/core/Time.h"
#include "pelorin/core/bench/AllocationCount.h"
#include "testsupport/Process.h"
#include "testsupport/ScratchFolder.h"
#include "testsupport/TestPaths.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>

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

// A movie record as a probe would give it.
MediaItem movieItem(std::string name, double seconds, double fps)
{
    MediaItem item;
    item.kind = MediaItem::video;
    item.name = std::move(name);
    item.duration = seconds;
    item.fps = fps;
    item.width = 1920;
    item.height = 1080;
    item.hasVideo = item.hasAudio = true;
    return item;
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
        lirvo::bench::copyLiveAndStored(*f.editor);
    }
    const auto before = pelorin::bench::liveBytes();
    {
        Sequence live = f.editor->sequence;
        std::vector<Sequence> stored = f.editor->sequences;
        state.counters["D_bytes"] = static_cast<double>(pelorin::bench::liveBytes() - before);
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
        f.editor->updateLiveEdit([id, offset](Sequence& s) { s.findClip(id)->start += offset % 3; }, EditScope{{id}});
    }
    f.editor->cancelLiveEdit();
}

// 200 entries of a one-clip move each: the bytes they hold together (`entries_bytes`), beyond the copy of
// the state that the history keeps from its first step on (`base_bytes`); `vs_D` counts both against D's
// bytes. Each change also hands the engine a new mix, which it keeps until a tick more than three seconds
// later; in use those ticks come long before 200 edits are made, so the engine's clock is moved past them
// before the bytes are counted.
void BM_TwoHundredEntriesHold(benchmark::State& state)
{
    Fixture& f = fixture();
    const std::int32_t id = f.someClip();
    double now = pelorin::secondsSinceStart();
    f.editor->engine.setClockForTesting([&now] { return now; });
    double copyBytes = 0.0;
    {
        const auto before = pelorin::bench::liveBytes();
        Sequence live = f.editor->sequence;
        std::vector<Sequence> stored = f.editor->sequences;
        copyBytes = static_cast<double>(pelorin::bench::liveBytes() - before);
    }
    for (auto _ : state) {
        // An edit that does not say what it changes lets go of the copy earlier benchmarks left, so that
        // the first step below makes, and `base_bytes` counts, the whole of it.
        f.editor->perform("Nothing", [](Sequence&) {});
        f.editor->undoStack.clear();
        f.editor->redoStack.clear();
        now += 10.0;
        f.editor->engine.timerCallback();
        const auto empty = pelorin::bench::liveBytes();
        f.editor->perform("Move", [id](Sequence& s) { s.findClip(id)->start += 1; }, EditScope{{id}});
        now += 10.0;
        f.editor->engine.timerCallback();
        const auto before = pelorin::bench::liveBytes();
        state.counters["base_bytes"] = static_cast<double>(before - empty);
        for (int i = 0; i < 200; ++i)
            f.editor->perform("Move", [id](Sequence& s) { s.findClip(id)->start += 1; }, EditScope{{id}});
        const auto withMixes = pelorin::bench::liveBytes() - before;
        now += 10.0;
        f.editor->engine.timerCallback();
        const auto held = pelorin::bench::liveBytes() - before;
        state.counters["entries_bytes"] = static_cast<double>(held);
        state.counters["with_unreleased_mixes_bytes"] = static_cast<double>(withMixes);
        state.counters["vs_D"] = static_cast<double>(held + (before - empty)) / copyBytes;
        f.editor->goToHistory(0);
        f.editor->undoStack.clear();
        f.editor->redoStack.clear();
    }
    f.editor->engine.setClockForTesting([] { return pelorin::secondsSinceStart(); });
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

void drainMessages()
{
    while (pelorin::MessageLoop::instance().drain() > 0) {
    }
}

// Runs the operation each iteration and, untimed right after it, one D copy of the same project, so that
// the ratio ("vs_D") is taken under the same load however the machine's load drifts.
template <typename Operation>
void againstD(benchmark::State& state, Fixture& f, Operation operation)
{
    using Clock = std::chrono::steady_clock;
    double operationSeconds = 0.0;
    double copySeconds = 0.0;
    for (auto _ : state) {
        const auto start = Clock::now();
        operation();
        const auto done = Clock::now();
        state.PauseTiming();
        lirvo::bench::copyLiveAndStored(*f.editor);
        copySeconds += std::chrono::duration<double>(Clock::now() - done).count();
        operationSeconds += std::chrono::duration<double>(done - start).count();
        state.ResumeTiming();
    }
    state.counters["vs_D"] = copySeconds > 0.0 ? operationSeconds / copySeconds : 0.0;
}

// A linked pair inserted mid-sequence, which moves half the clips, and its undo.
void BM_InsertLinkedPairAndUndo(benchmark::State& state)
{
    Fixture& f = fixture();
    const int media = f.editor->mediaPool.insert(movieItem("pair", 2.0, 30.0));
    while (pelorin::MessageLoop::instance().drain() > 0) {
    }
    f.editor->selectedClips.clear();
    const std::int64_t middle = f.editor->sequence.duration() / 2;
    againstD(state, f, [&] {
        if (f.editor->placeMedia(media, -1, -1, middle, 0, 0, false, false, false).size() != 2)
            state.SkipWithError("nothing placed");
        f.editor->undo();
    });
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



void BM_PerformAndUndoOneClipMove(benchmark::State& state)
{
    Fixture& f = fixture();
    const std::int32_t id = f.someClip();
    againstD(state, f, [&] {
        f.editor->perform("Move", [id](Sequence& s) { s.findClip(id)->start += 1; }, EditScope{{id}});
        f.editor->undo();
    });
}

// The rate doubled and undone: every clip, key, marker and caption rescaled, then the entry put back.
void BM_RateChangeAndUndo(benchmark::State& state)
{
    Fixture& f = fixture();
    const std::string name = f.editor->sequence.name;
    const double fps = f.editor->sequence.fps;
    againstD(state, f, [&] {
        if (!f.editor->setSequenceSettings(name, 1920, 1080, fps * 2.0))
            state.SkipWithError("refused");
        f.editor->undo();
    });
}

// Removing an item that 1,000 clips use, and undoing it (which gives the record back, offline).
void BM_RemoveMediaOfAThousandClipsAndUndo(benchmark::State& state)
{
    Fixture& f = fixture();
    MediaItem item = movieItem("shared", 100.0, 30.0);
    item.id = 900;
    const int media = f.editor->mediaPool.insert(item);
    std::map<std::int32_t, std::int32_t> before;
    int count = 0;
    for (Track& track : f.editor->sequence.video)
        for (Clip& clip : track.clips)
            if (count < 1000) {
                before[clip.id] = clip.media;
                clip.media = media;
                ++count;
            }
    f.editor->changed(true);
    drainMessages();
    againstD(state, f, [&] {
        f.editor->removeMedia(media);
        f.editor->undo();
    });
    f.editor->undoStack.clear();
    f.editor->redoStack.clear();
    for (Track& track : f.editor->sequence.video)
        for (Clip& clip : track.clips)
            if (const auto it = before.find(clip.id); it != before.end())
                clip.media = it->second;
    f.editor->mediaPool.remove(media);
    f.editor->changed(true);
    drainMessages();
}

// The clip commands one clip at a time, each with its undo, and a clipboard of what a range holds.

// A clip away from the one the other benchmarks edit.
std::int32_t otherClip(const Fixture& f) { return f.editor->sequence.video[2].clips[500].id; }

// One earlier step in the history, as a user's session has: the command's entry then shares its clips with
// that one, and its undo cannot take them over without comparing.
struct EarlierStep {
    explicit EarlierStep(Fixture& fixture) : f(fixture)
    {
        const std::int32_t id = f.someClip();
        f.editor->perform("Move", [id](Sequence& s) { s.findClip(id)->start += 1; }, EditScope{{id}});
    }
    ~EarlierStep()
    {
        f.editor->goToHistory(0);
        f.editor->undoStack.clear();
        f.editor->redoStack.clear();
    }
    EarlierStep(const EarlierStep&) = delete;
    EarlierStep& operator=(const EarlierStep&) = delete;
    Fixture& f;
};

// The kernel's own share of every command below: a bare one-clip move and its undo after the same step.
void BM_OneClipMoveAndUndoAfterAnEarlierStep(benchmark::State& state)
{
    Fixture& f = fixture();
    const EarlierStep earlier(f);
    const std::int32_t id = otherClip(f);
    againstD(state, f, [&] {
        f.editor->perform("Move", [id](Sequence& s) { s.findClip(id)->start += 1; }, EditScope{{id}});
        f.editor->undo();
    });
}

void BM_RazorAndUndo(benchmark::State& state)
{
    Fixture& f = fixture();
    const EarlierStep earlier(f);
    const std::int32_t id = otherClip(f);
    const std::int64_t frame = f.editor->sequence.findClip(id)->start + 20;
    againstD(state, f, [&] {
        f.editor->razorAt(id, frame);
        f.editor->undo();
    });
}

void BM_EnableAndUndo(benchmark::State& state)
{
    Fixture& f = fixture();
    const EarlierStep earlier(f);
    // The clip alone, not with its linked partner.
    f.editor->linkedSelection = false;
    const std::int32_t id = otherClip(f);
    againstD(state, f, [&] {
        f.editor->selectedClips = {id};
        f.editor->setClipEnabled(false);
        f.editor->undo();
    });
    f.editor->selectedClips.clear();
    f.editor->linkedSelection = true;
}

void BM_RemoveEffectAndUndo(benchmark::State& state)
{
    Fixture& f = fixture();
    const EarlierStep earlier(f);
    const std::int32_t id = otherClip(f);
    f.editor->addEffect(id, EffectType::gaussianBlur);
    const auto index = static_cast<std::int32_t>(f.editor->sequence.findClip(id)->effects.size()) - 1;
    againstD(state, f, [&] {
        f.editor->removeEffect(id, index);
        f.editor->undo();
    });
    f.editor->undo();
    f.editor->redoStack.clear();
}

void BM_ApplyTransitionAndUndo(benchmark::State& state)
{
    Fixture& f = fixture();
    const EarlierStep earlier(f);
    const std::int32_t id = otherClip(f);
    againstD(state, f, [&] {
        f.editor->applyTransitionTo(id, edit::Edge::end, TransitionType::crossDissolve);
        f.editor->undo();
    });
    f.editor->selectedTransition.reset();
}

// One clip copied and pasted into the gap after another on its own track.
void BM_PasteOneClipAndUndo(benchmark::State& state)
{
    Fixture& f = fixture();
    const EarlierStep earlier(f);
    // The clip alone, not with its linked partner.
    f.editor->linkedSelection = false;
    const std::int32_t id = otherClip(f);
    f.editor->selectedClips = {id};
    f.editor->copySelection();
    // A 10-frame gap follows every clip; the pasted 40 frames overwrite the start of the next clip.
    const std::int64_t frame = edit::clipEnd(*f.editor->sequence.findClip(id));
    againstD(state, f, [&] {
        f.editor->playhead = frame;
        f.editor->paste(false);
        f.editor->undo();
    });
    f.editor->selectedClips.clear();
    f.editor->clipboard.clear();
    f.editor->linkedSelection = true;
}

// A keyed clip's motion pasted onto one clip without keys.
void BM_PasteAttributesOntoOneClipAndUndo(benchmark::State& state)
{
    Fixture& f = fixture();
    const EarlierStep earlier(f);
    // The clip alone, not with its linked partner.
    f.editor->linkedSelection = false;
    const Track& track = f.editor->sequence.video[0];
    f.editor->selectedClips = {track.clips[0].id};
    f.editor->copySelection();
    f.editor->selectedClips = {track.clips[1].id};
    edit::Attributes motion;
    motion.motion = true;
    againstD(state, f, [&] {
        if (f.editor->pasteAttributes(motion) != 1)
            state.SkipWithError("nothing pasted");
        f.editor->undo();
    });
    f.editor->selectedClips.clear();
    f.editor->clipboard.clear();
    f.editor->linkedSelection = true;
}

// Every video track is busy there, so the title takes a new track.
void BM_NewTitleAndUndo(benchmark::State& state)
{
    Fixture& f = fixture();
    const EarlierStep earlier(f);
    const std::int64_t frame = f.editor->sequence.duration() / 2;
    againstD(state, f, [&] {
        if (f.editor->newTitle(frame, 0.5, 0.5) == 0)
            state.SkipWithError("no title");
        f.editor->undo();
    });
    f.editor->selectedClips.clear();
}

// A rolling nudge of one frame at a cut made for it, and its undo.
void BM_RollingTrimNudgeAndUndo(benchmark::State& state)
{
    Fixture& f = fixture();
    const EarlierStep earlier(f);
    const std::int32_t id = otherClip(f);
    const std::int64_t cut = f.editor->sequence.findClip(id)->start + 20;
    f.editor->razorAt(id, cut);
    f.editor->setPlayhead(cut);
    againstD(state, f, [&] {
        if (!f.editor->trimMode.active && !f.editor->enterTrimMode())
            state.SkipWithError("no edit point");
        if (f.editor->trimModeNudge(1) != 1)
            state.SkipWithError("not nudged");
        f.editor->undo();
    });
    f.editor->exitTrimMode();
    f.editor->undo();
    f.editor->redoStack.clear();
}

void BM_CopyInOutOfAHundredFrames(benchmark::State& state)
{
    Fixture& f = fixture();
    const EarlierStep earlier(f);
    const std::int64_t middle = f.editor->sequence.duration() / 2;
    f.editor->sequence.in = middle;
    f.editor->sequence.out = middle + 100;
    againstD(state, f, [&] {
        if (!f.editor->copyInOut())
            state.SkipWithError("nothing copied");
    });
    state.counters["clips_copied"] = static_cast<double>(f.editor->clipboard.size());
    f.editor->sequence.in = f.editor->sequence.out = -1;
    f.editor->clipboard.clear();
}

// 500 linked pairs from the middle of the sequence: 1,000 selected clips.
std::set<std::int32_t> thousandClips(const Fixture& f)
{
    std::set<std::int32_t> ids;
    for (std::size_t track = 0; track < 4; ++track)
        for (std::size_t i = 0; i < 125; ++i) {
            const Clip& picture = f.editor->sequence.video[track].clips[400 + i];
            for (const std::int32_t id : f.editor->sequence.linkedClips(picture.id))
                ids.insert(id);
        }
    return ids;
}

void BM_RippleDeleteOfAThousandAndUndo(benchmark::State& state)
{
    Fixture& f = fixture();
    const EarlierStep earlier(f);
    const std::set<std::int32_t> ids = thousandClips(f);
    againstD(state, f, [&] {
        f.editor->selectedClips = ids;
        f.editor->deleteSelection(true);
        f.editor->undo();
    });
    state.counters["clips"] = static_cast<double>(ids.size());
    f.editor->selectedClips.clear();
}

void BM_CopyAndPasteInsertOfAThousandAndUndo(benchmark::State& state)
{
    Fixture& f = fixture();
    const EarlierStep earlier(f);
    const std::set<std::int32_t> ids = thousandClips(f);
    const std::int64_t frame = f.editor->sequence.duration() / 3 + 25;
    againstD(state, f, [&] {
        f.editor->selectedClips = ids;
        f.editor->copySelection();
        f.editor->playhead = frame;
        f.editor->paste(true);
        f.editor->undo();
    });
    state.counters["clips"] = static_cast<double>(ids.size());
    f.editor->selectedClips.clear();
    f.editor->clipboard.clear();
}

// 5,000 clip items over 50 files, written by python on its own.
struct XmlFixture {
    XmlFixture()
    {
        const std::string script = R"PY(
import sys, xml.etree.ElementTree as ET
x = ET.Element('xmeml', version='5')
s = ET.SubElement(x, 'sequence'); ET.SubElement(s, 'name').text = 'Big'
r = ET.SubElement(s, 'rate'); ET.SubElement(r, 'timebase').text = '25'
m = ET.SubElement(s, 'media')
for kind in ('video', 'audio'):
    k = ET.SubElement(m, kind)
    tracks = [ET.SubElement(k, 'track') for _ in range(4)]
    for i in range(2500):
        c = ET.SubElement(tracks[i % 4], 'clipitem', id='%s%d' % (kind, i))
        ET.SubElement(c, 'name').text = 'clip %d' % i
        start = (i // 4) * 30
        for tag, val in (('start', start), ('end', start + 25), ('in', 10), ('out', 35)):
            ET.SubElement(c, tag).text = str(val)
        f = ET.SubElement(c, 'file', id='file-%d' % (i % 50))
        ET.SubElement(f, 'pathurl').text = 'file://localhost/bench/media/clip%02d.mov' % (i % 50)
ET.ElementTree(x).write(sys.argv[1], xml_declaration=True, encoding='UTF-8')
)PY";
        file = folder.file("big.xml");
        ok = lirvo::testing::runProcess({lirvo::testing::python3(), "-c", script, file.getPath()}).exitCode == 0;
        if (const auto bytes = file.readBytes())
            text.assign(bytes->begin(), bytes->end());
        for (int i = 0; i < 50; ++i)
            table[fmt::format("/bench/media/clip{:02}.mov", i)] = movieItem("clip" + std::to_string(i), 60.0, 25.0);
    }
    lirvo::testing::ScratchFolder folder;
    pelorin::File file;
    std::string text;
    std::map<std::string, MediaItem> table;
    bool ok = false;
};

XmlFixture& xmlFixture()
{
    static XmlFixture instance;
    return instance;
}

void BM_ParseFcpXmlAlone(benchmark::State& state)
{
    XmlFixture& x = xmlFixture();
    if (!x.ok) {
        state.SkipWithError("python could not write the document");
        return;
    }
    for (auto _ : state) {
        auto parsed = parseFcpXml(x.text);
        if (!parsed.ok())
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(parsed);
    }
}

// The whole import of the same text from its file, and its undo, in a small project.
void BM_ImportFcpXmlAndUndo(benchmark::State& state)
{
    XmlFixture& x = xmlFixture();
    if (!x.ok) {
        state.SkipWithError("python could not write the document");
        return;
    }
    Editor editor;
    editor.stopTimer();
    editor.mediaPool.setProber(lirvo::testing::fakeProber(x.table));
    for (auto _ : state) {
        if (!editor.importFcpXml(x.file).empty())
            state.SkipWithError("import reported missing files");
        editor.undo();
        state.PauseTiming();
        editor.undoStack.clear();
        editor.redoStack.clear();
        drainMessages();
        state.ResumeTiming();
    }
    state.counters["clips"] = 5000;
}

// A folder of 2,000 files, imported through the table prober.
void BM_ImportFolderOfTwoThousand(benchmark::State& state)
{
    lirvo::testing::ScratchFolder folder;
    std::map<std::string, MediaItem> table;
    for (int i = 0; i < 2000; ++i) {
        const pelorin::File file = folder.write(fmt::format("shoot/take{:04}.mov", i), "m");
        table[file.getPath()] = movieItem(file.getFileName(), 10.0, 25.0);
    }
    Editor editor;
    editor.stopTimer();
    editor.mediaPool.setProber(lirvo::testing::fakeProber(table));
    for (auto _ : state) {
        state.PauseTiming();
        editor.mediaPool.clear();
        editor.sourceMedia = 0;
        drainMessages();
        state.ResumeTiming();
        if (!editor.importMedia({folder.file("shoot")}).empty() || editor.mediaPool.list().size() != 2000)
            state.SkipWithError("import failed");
    }
    drainMessages();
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
BENCHMARK(BM_RateChangeAndUndo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveMediaOfAThousandClipsAndUndo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneClipMoveAndUndoAfterAnEarlierStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RazorAndUndo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EnableAndUndo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveEffectAndUndo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyTransitionAndUndo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PasteOneClipAndUndo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PasteAttributesOntoOneClipAndUndo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewTitleAndUndo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RollingTrimNudgeAndUndo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyInOutOfAHundredFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RippleDeleteOfAThousandAndUndo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyAndPasteInsertOfAThousandAndUndo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseFcpXmlAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportFcpXmlAndUndo)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportFolderOfTwoThousand)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace lirvo
