/*
 * The rules for the editor's state outside the edits themselves are checked here: defaults, loop
 * range, selections, trim mode, listeners, snapshots, the generated media folder and the playback
 * tick. Most tests change the state through perform or by setting fields directly, then compare
 * what the editor and its engine hold. A recording listener counts the notifications by name,
 * which shows both missing and surplus calls. Listeners are locals of a test, so they are removed
 * from the editor before they go out of scope. Frames become seconds at the default 30 frames per
 * second.
 */
#include "editor/tests/EditorFixture.h"

#include <atomic>
#include <thread>
#include <vector>

namespace lirvo::test {
namespace {

using EditorState = EditorTest;

TEST_F(EditorState, AFreshEditorHoldsAnEmptyDefaultProject)
{
    const Sequence& s = editor->sequence;
    EXPECT_EQ(s.name, "Sequence 01");
    ASSERT_EQ(s.video.size(), 3u);
    ASSERT_EQ(s.audio.size(), 3u);
    EXPECT_EQ(s.video[0].name, "V1");
    EXPECT_EQ(s.audio[2].name, "A3");
    EXPECT_EQ(editor->nextSequenceId, 2);
    EXPECT_FALSE(editor->modified);
    EXPECT_TRUE(editor->undoStack.empty());
    EXPECT_EQ(editor->playhead, 0);
    EXPECT_TRUE(editor->snapping && editor->linkedSelection && editor->scrubAudio);
    EXPECT_EQ(editor->windowTitle(), "Lirvo - Untitled");
    // An empty sequence still gives the engine one frame to play.
    EXPECT_DOUBLE_EQ(editor->engine.stopTime(), 1.0 / 30.0);
}

// Four threads race to make the first read of an unset flag, and each adds to one of two counters
// according to the answer it got.
TEST(GpuChoiceFlag, ASetValueStandsAndOnlyAnUnsetOneAsksForTheGpu)
{
    // Set before anything reads it, the flag never takes the availability over what was set; an unset
    // one, first read by several threads at once, is decided once: every read gives the same answer.
    for (const bool set : {false, true}) {
        GpuChoice flag;
        flag = set;
        EXPECT_EQ(bool(flag), set);
    }
    GpuChoice unset;
    std::vector<std::thread> readers;
    std::atomic<int> seenTrue{0}, seenFalse{0};
    for (int i = 0; i < 4; ++i)
        readers.emplace_back([&] { ++(bool(unset) ? seenTrue : seenFalse); });
    for (std::thread& t : readers)
        t.join();
    // One more read after the joins picks the counter that must hold all four answers. If the
    // threads had disagreed, for example 3 to 1, neither counter would reach 4.
    EXPECT_EQ(bool(unset) ? seenTrue.load() : seenFalse.load(), 4);
}

// In and out are frames with -1 for unset, and the engine holds seconds. An unset in means 0, an
// unset out means the end of the sequence, here 100. An out at or before in still gives one frame:
// in 70 with out 20 loops 70 to 71, that is 70/30 to 71/30 seconds.
TEST_F(EditorState, LoopRangeFollowsInAndOutPoints)
{
    addClip(0, 0, 100);
    struct Case {
        std::int64_t in, out;
        double start, end;
    };
    const Case cases[] = {{10, -1, 10, 100}, {50, 50, 50, 51}, {-1, 40, 0, 40}, {-1, -1, 0, 100}, {70, 20, 70, 71}};
    editor->loopPlayback = true;
    for (const auto& c : cases) {
        editor->sequence.in = c.in;
        editor->sequence.out = c.out;
        // The marks and loopPlayback are set as plain fields, so the engine learns of them only
        // through this call.
        editor->rebuildPlayback();
        EXPECT_DOUBLE_EQ(editor->engine.loopIn(), c.start / 30.0) << c.in << " " << c.out;
        EXPECT_DOUBLE_EQ(editor->engine.loopOut(), c.end / 30.0) << c.in << " " << c.out;
    }
    editor->loopPlayback = false;
    editor->rebuildPlayback();
    EXPECT_EQ(editor->engine.loopIn(), 0.0);
    EXPECT_EQ(editor->engine.loopOut(), 0.0);
}

// Each of the three kinds of selection is made valid first, then an edit takes away what it refers
// to: a clip, a gap, a transition.
TEST_F(EditorState, ChangedPrunesSelectionsThatNoLongerApply)
{
    const std::int32_t a = addClip(0, 0, 30);
    const std::int32_t b = addClip(0, 60, 30);
    editor->perform("Transition", [&](Sequence& s) {
        s.findClip(b)->tin = Transition{TransitionType::crossDissolve, 10, 0, 0};
    });
    RecordingListener listener;
    editor->addListener(&listener);

    editor->selectedClips = {a, b};
    editor->perform("Delete", [&](Sequence& s) { edit::clearRange(s, TrackRef{TrackType::video, 0}, 0, 30); });
    EXPECT_EQ(editor->selectedClips, (std::set<std::int32_t>{b}));
    // Dropping the deleted clip from the selection is not announced by itself; the one sequence
    // notification stands for both.
    EXPECT_EQ(listener.count("sequence"), 1);
    EXPECT_EQ(listener.count("selection"), 0);

    // With the first clip deleted, the track is free from 0 up to the second clip at 60. Selecting
    // that gap also drops the clip selection.
    editor->setSelectedGap(GapSelection{TrackRef{TrackType::video, 0}, 0, 60});
    EXPECT_TRUE(editor->selectedClips.empty());
    ASSERT_TRUE(editor->selectedGap);
    // The clip is added to the sequence that perform hands in, so it belongs to this step. It
    // covers 0 to 20, and the remembered gap no longer matches the track.
    editor->perform("Fill", [&](Sequence& s) { addClip(0, 0, 20, s); });
    EXPECT_FALSE(editor->selectedGap);

    editor->setSelectedTransition(Editor::TransitionSel{b, 0});
    ASSERT_TRUE(editor->selectedTransition);
    // A duration of 0 means there is no transition, so the selection of it has to go as well.
    editor->perform("No transition", [&](Sequence& s) { s.findClip(b)->tin.dur = 0; });
    EXPECT_FALSE(editor->selectedTransition);
    editor->removeListener(&listener);
}

// The clips meet at frame 30, and the preview shows the frames on both sides of that cut: 29, the
// first clip's last, and 30, the second one's first.
TEST_F(EditorState, TrimModeEndsWhenTheClipsNoLongerMeetButNotDuringAGesture)
{
    const std::int32_t a = addClip(0, 0, 30);
    const std::int32_t b = addClip(0, 30, 30);
    editor->trimMode = {true, a, b, 1, 0};
    editor->trimPreview = {true, 29, 30};
    RecordingListener listener;
    editor->addListener(&listener);

    editor->beginLiveEdit("Move");
    // Moving the second clip to 40 opens a gap of ten frames, yet trim mode must last while the
    // gesture is open, since a drag may still bring the clips together again.
    editor->updateLiveEdit([&](Sequence& s) { s.findClip(b)->start = 40; });
    EXPECT_TRUE(editor->trimMode.active);
    editor->endLiveEdit();
    editor->perform("Mark In", [](Sequence& s) { s.in = 5; });
    EXPECT_FALSE(editor->trimMode.active);
    EXPECT_EQ(editor->trimPreview, TrimPreview{});
    // One call is counted over the gesture and the edit after it, so leaving trim mode is
    // announced once.
    EXPECT_EQ(listener.count("monitor"), 1);
    editor->removeListener(&listener);
}

TEST_F(EditorState, ModifiedHookAndTransitionSelectionRules)
{
    int hookCalls = 0;
    editor->onModifiedChanged = [&] { ++hookCalls; };
    // The second call changes nothing and must not reach the hook, which reports changes of the
    // flag rather than calls.
    editor->setModified(true);
    editor->setModified(true);
    EXPECT_EQ(hookCalls, 1);

    const std::int32_t a = addClip(0, 0, 30);
    editor->perform("T", [&](Sequence& s) { s.findClip(a)->tout = Transition{TransitionType::crossDissolve, 8, 0, 0}; });
    RecordingListener listener;
    editor->addListener(&listener);
    // The second value names the end of the clip: 1 is its tout, set just above, and 0 its tin,
    // which this clip lacks.
    editor->setSelectedTransition(Editor::TransitionSel{a, 1});
    EXPECT_EQ(listener.count("selection"), 1);
    editor->setSelectedTransition(Editor::TransitionSel{a, 1}); // the same again, no clips: nothing
    EXPECT_EQ(listener.count("selection"), 1);
    editor->selectedClips = {a};
    editor->setSelectedTransition(Editor::TransitionSel{a, 1}); // the same again with clips: clears them
    EXPECT_TRUE(editor->selectedClips.empty());
    EXPECT_EQ(listener.count("selection"), 2);
    editor->setSelectedTransition(Editor::TransitionSel{a, 0}); // no transition there: none selected
    EXPECT_FALSE(editor->selectedTransition);
    editor->removeListener(&listener);
}

// One listener removes another during a pass: the removed one (which may be gone) is not called.
TEST_F(EditorState, ListenersChangedDuringANotification)
{
    struct Remover : Editor::Listener {
        Editor* editor = nullptr;
        Editor::Listener* victim = nullptr;
        Editor::Listener* added = nullptr;
        void sequenceChanged() override
        {
            if (victim)
                editor->removeListener(victim);
            if (added)
                editor->addListener(added);
            // Cleared so that the second pass does not use the victim again, which has been
            // destroyed by then.
            victim = added = nullptr;
        }
    };
    auto victim = std::make_unique<RecordingListener>();
    RecordingListener late;
    Remover remover;
    remover.editor = editor.get();
    remover.victim = victim.get();
    remover.added = &late;
    // The remover is registered ahead of its victim, so it acts while the victim is still waiting
    // for its call in the same pass.
    editor->addListener(&remover);
    editor->addListener(victim.get());
    editor->perform("Edit", [](Sequence& s) { s.in += 1; });
    EXPECT_TRUE(victim->calls.empty());
    EXPECT_TRUE(late.calls.empty()) << "a listener added during a pass waits for the next one";
    // From here on, a pointer left in the editor's list would lead the next pass into a destroyed
    // object.
    victim.reset();
    editor->perform("Edit", [](Sequence& s) { s.in += 1; });
    EXPECT_EQ(late.count("sequence"), 1);
    editor->removeListener(&remover);
    editor->removeListener(&late);
}

// The shared pointers are compared by address: equal means that no new copy was made. After the
// edit both snapshots must be new objects, while the old one, still held here, keeps its duration
// of 0.
TEST_F(EditorState, SnapshotsAreSharedUntilTheNextChange)
{
    const auto first = editor->sequenceSnapshot();
    EXPECT_EQ(first, editor->sequenceSnapshot());
    const auto all = editor->sequencesSnapshot();
    EXPECT_EQ(all, editor->sequencesSnapshot());
    EXPECT_EQ(all->count(editor->sequence.id), 1u);
    addClip(0, 0, 10);
    EXPECT_NE(first, editor->sequenceSnapshot());
    EXPECT_NE(all, editor->sequencesSnapshot());
    EXPECT_EQ(first->duration(), 0) << "a snapshot handed out never changes";
    EXPECT_EQ(editor->sequenceSnapshot()->duration(), 10);
}

TEST_F(EditorState, GeneratedMediaFolder)
{
    // A value inherited from the environment would win over the project path, so it is removed
    // before the first check.
    unsetenv("LIRVO_GENERATED_DIR");
    // Only the last extension is dropped: My.Film.lirvo gives My.Film, and the dot inside the name
    // stays.
    editor->projectPath = pelorin::File("/films/My.Film.lirvo");
    EXPECT_EQ(editor->generatedMediaFolder().getPath(), "/films/My.Film Generated");
    setenv("LIRVO_GENERATED_DIR", "/elsewhere/gen", 1);
    EXPECT_EQ(editor->generatedMediaFolder().getPath(), "/elsewhere/gen");
    setenv("LIRVO_GENERATED_DIR", "", 1);
    editor->projectPath = pelorin::File();
    EXPECT_EQ(editor->generatedMediaFolder().getFileName(), "Lirvo Generated");
    unsetenv("LIRVO_GENERATED_DIR");
}

// Playback driven by the engine's clock: the tick follows the position, stops at playToFrame and returns.
TEST_F(EditorState, TheTickMovesThePlayheadAndStopsWhereAsked)
{
    addClip(0, 0, 300);
    double clock = 0.0;
    editor->engine.setClockForTesting([&] { return clock; });
    RecordingListener listener;
    editor->addListener(&listener);

    // Frame 120 is reached at 4.0 seconds. The clock jumps from 2.0 to 4.5, so no tick sees
    // exactly 120, and the stop has to work on having passed it.
    editor->playToFrame = 120;
    editor->returnToFrame = 30;
    editor->engine.play(1.0);
    clock = 2.0; // frame 60
    tick();
    EXPECT_EQ(editor->playhead, 60);
    EXPECT_EQ(listener.count("transport"), 1);
    clock = 4.5; // frame 135, past the stop
    tick();
    EXPECT_EQ(editor->playhead, 30) << "the return frame is read before stopping clears it";
    EXPECT_FALSE(editor->engine.isPlaying());

    editor->playToFrame = 200;
    // With -1 there is no frame to return to, so the playhead stays by the position the clock had
    // reached and is not pulled back to 200.
    editor->returnToFrame = -1;
    editor->engine.play(1.0);
    clock += 7.0; // frame 30 + 210 = 240
    tick();
    EXPECT_EQ(editor->playhead, 239);

    // Playback that ends by itself: a transport change at its start and at its end, and the final position.
    tick();
    // Drops the calls of the earlier runs, so that the count below covers this run alone.
    listener.calls.clear();
    editor->engine.play(1.0);
    tick();
    // 100 seconds are 3000 frames, far past the 300 of the sequence; the playhead must stop at the
    // end, 300. The second tick after it must not report the same stop again.
    clock += 100.0;
    tick();
    tick();
    EXPECT_EQ(listener.count("transport"), 2);
    EXPECT_EQ(editor->playhead, 300);
    editor->removeListener(&listener);
}

} // namespace
} // namespace lirvo::test
