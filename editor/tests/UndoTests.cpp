#include "editor/tests/EditorFixture.h"

#include "editor/FoldedStep.h"
#include "model/catalogue/EffectCatalogue.h"
#include "model/catalogue/MaskPath.h"
#include "model/edit/EditGaps.h"
#include "model/io/ProjectFile.h"
#include "pelorin/core/Random.h"
#include "render/Mask.h"

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <utility>

namespace lirvo::test {
namespace {

struct Undo : EditorTest {
    // `count` clips spread over three tracks, made as one step; their ids.
    std::vector<std::int32_t> manyClips(int count)
    {
        std::vector<std::int32_t> ids;
        editor->perform("Many", [&](Sequence& s) {
            for (int i = 0; i < count; ++i)
                ids.push_back(addClip(i % 3, i * 40, 30, s));
        });
        return ids;
    }
    // A stored sequence of id 7, added directly.
    Sequence storeOne()
    {
        Sequence stored = makeDefaultSequence();
        stored.id = 7;
        editor->sequences.push_back(stored);
        return stored;
    }
};

TEST_F(Undo, TheStackKeepsAtLeastTenAndAtMostTheLevelsAsked)
{
    struct Case {
        std::int32_t levels;
        int performs;
        std::size_t kept;
    };
    for (const Case c : {Case{5, 11, 10}, Case{200, 201, 200}, Case{12, 12, 12}}) {
        editor->newProject();
        editor->undoLevels = c.levels;
        for (int i = 0; i < c.performs; ++i)
            editor->perform("Step " + std::to_string(i), [i](Sequence& s) { s.in = i; });
        EXPECT_EQ(editor->undoStack.size(), c.kept) << c.levels;
        EXPECT_EQ(editor->historyNames().back(), "Step " + std::to_string(c.performs - 1));
    }
}

TEST_F(Undo, PerformUndoRedoAndHistory)
{
    const std::int32_t a = addClip(0, 0, 30);
    editor->selectedClips = {a};
    editor->perform("Marker", [](Sequence& s) {
        s.markers.push_back(Marker{12, "m", 0, 0, ""});
        s.in = 5;
    });
    editor->undo();
    EXPECT_TRUE(editor->sequence.markers.empty());
    EXPECT_EQ(editor->sequence.in, -1);
    EXPECT_EQ(editor->historyNames(), (std::vector<std::string>{"Add", "Marker"}));
    EXPECT_EQ(editor->undoStack.size(), 1u);
    editor->selectedClips.clear();
    editor->redo();
    EXPECT_EQ(editor->sequence.markers.size(), 1u);
    EXPECT_EQ(editor->selectedClips, (std::set<std::int32_t>{a})) << "the selection from just before the undo";

    // A new edit clears the redo stack.
    editor->undo();
    editor->perform("Something", [](Sequence& s) { s.out = 9; });
    EXPECT_EQ(editor->historyNames(), (std::vector<std::string>{"Add", "Something"}));

    editor->goToHistory(0);
    EXPECT_EQ(editor->sequence.duration(), 0);
    editor->goToHistory(99);
    EXPECT_EQ(editor->undoStack.size(), 2u);
    EXPECT_EQ(editor->sequence.duration(), 30);
    editor->goToHistory(2);
    EXPECT_EQ(editor->undoStack.size(), 2u);
    // Undo leaves the playhead and project data outside the sequences alone.
    editor->playhead = 17;
    editor->bins = {"Bin"};
    editor->undo();
    EXPECT_EQ(editor->playhead, 17);
    EXPECT_EQ(editor->bins.size(), 1u);
}

TEST_F(Undo, LiveEdits)
{
    const std::int32_t a = addClip(0, 0, 30);
    editor->beginLiveEdit("Drag");
    for (int step = 1; step <= 3; ++step)
        editor->updateLiveEdit([&, step](Sequence& s) { s.findClip(a)->start += 10 * step; });
    EXPECT_EQ(editor->sequence.findClip(a)->start, 30) << "each step starts again from the base";
    editor->endLiveEdit();
    EXPECT_EQ(editor->historyNames(), (std::vector<std::string>{"Add", "Drag"}));
    editor->undo();
    EXPECT_EQ(editor->sequence.findClip(a)->start, 0);

    // No update: no entry, and the redo stack stays.
    editor->beginLiveEdit("Nothing");
    editor->endLiveEdit();
    EXPECT_EQ(editor->redoStack.size(), 1u);
    // Steps that end where the gesture began: no entry either, with and without a scope.
    for (const bool scoped : {false, true}) {
        editor->beginLiveEdit("There and back");
        editor->updateLiveEdit([&](Sequence& s) { s.findClip(a)->start = 40; });
        if (scoped)
            editor->updateLiveEdit([&](Sequence& s) { s.findClip(a)->start = 0; }, EditScope {{a}, false});
        else
            editor->updateLiveEdit([&](Sequence& s) { s.findClip(a)->start = 0; });
        editor->endLiveEdit();
        EXPECT_EQ(editor->historyNames(), (std::vector<std::string>{"Add", "Drag"}));
        EXPECT_EQ(editor->redoStack.size(), 1u);
    }

    // Undo during a gesture drops it and undoes the entry before it.
    editor->redo();
    editor->beginLiveEdit("Drag again");
    editor->updateLiveEdit([&](Sequence& s) { s.findClip(a)->start = 99; });
    editor->undo();
    EXPECT_FALSE(editor->liveEditActive);
    EXPECT_EQ(editor->sequence.findClip(a)->start, 0);

    // Redo during a gesture ends the gesture first, so the redo is not lost at its next step.
    editor->beginLiveEdit("Drag third");
    editor->updateLiveEdit([&](Sequence& s) { s.findClip(a)->start = 5; });
    editor->redo();
    EXPECT_FALSE(editor->liveEditActive);
    EXPECT_EQ(editor->sequence.findClip(a)->start, 30);
    editor->updateLiveEdit([&](Sequence& s) { s.findClip(a)->start = 7; });
    EXPECT_EQ(editor->sequence.findClip(a)->start, 30);

    // Cancel puts the base back.
    editor->beginLiveEdit("Cancelled");
    editor->updateLiveEdit([&](Sequence& s) { s.findClip(a)->dur = 3; });
    editor->cancelLiveEdit();
    EXPECT_EQ(editor->sequence.findClip(a)->dur, 30);
}

// Panels hold their numbers back while a gesture runs: however the gesture ends, they hear of it once,
// with the editor already out of the gesture.
TEST_F(Undo, EveryEndOfAGestureIsHeard)
{
    struct Ends : Editor::Listener {
        Editor* editor = nullptr;
        std::vector<bool> heard; // whether the gesture was still open at each notice
        void liveEditEnded() override { heard.push_back(editor->liveEditActive); }
    } ends;
    ends.editor = editor.get();
    editor->addListener(&ends);
    const std::int32_t a = addClip(0, 0, 30);
    const auto moveTo = [&](std::int64_t start) {
        editor->updateLiveEdit([&, start](Sequence& s) { s.findClip(a)->start = start; });
    };
    struct Case {
        const char* how;
        std::function<void()> end;
    };
    const Case cases[] = {
        {"committed", [&] { moveTo(40); editor->endLiveEdit(); }},
        {"no step", [&] { editor->endLiveEdit(); }},
        {"back where it began", [&] { moveTo(editor->sequence.findClip(a)->start); editor->endLiveEdit(); }},
        {"cancelled", [&] { moveTo(7); editor->cancelLiveEdit(); }},
        {"undo", [&] { moveTo(9); editor->undo(); }},
        {"redo", [&] { moveTo(11); editor->redo(); }},
        {"another gesture begun", [&] { moveTo(12); editor->beginLiveEdit("Next"); }},
    };
    for (const Case& c : cases) {
        editor->beginLiveEdit("Drag");
        ends.heard.clear();
        c.end();
        EXPECT_EQ(ends.heard, std::vector<bool>{false}) << c.how;
        editor->endLiveEdit();
    }
    // With no gesture open there is nothing to end.
    ends.heard.clear();
    editor->endLiveEdit();
    editor->cancelLiveEdit();
    EXPECT_TRUE(ends.heard.empty());
    editor->removeListener(&ends);
}

// Undo while text is being typed takes back the typing, kept for redo, and nothing before it; redo
// keeps the typed text rather than dropping it.
TEST_F(Undo, UndoDuringTypingTakesBackOnlyTheTypedText)
{
    const std::int32_t a = addClip(0, 0, 30);
    const auto typeText = [&](const std::string& text) {
        editor->beginTypingEdit("Edit Text");
        editor->updateLiveEdit([&](Sequence& s) { s.findClip(a)->name = text; });
    };
    const std::string before = editor->sequence.findClip(a)->name;

    typeText("Hello");
    editor->undo();
    EXPECT_FALSE(editor->liveEditActive);
    EXPECT_EQ(editor->sequence.findClip(a)->name, before);
    EXPECT_EQ(editor->historyNames(), (std::vector<std::string>{"Add", "Edit Text"}));
    EXPECT_EQ(editor->undoStack.size(), 1u) << "the clip is still there";
    editor->redo();
    EXPECT_EQ(editor->sequence.findClip(a)->name, "Hello");

    typeText("Hello again");
    editor->redo();
    EXPECT_FALSE(editor->liveEditActive);
    EXPECT_EQ(editor->sequence.findClip(a)->name, "Hello again");
    EXPECT_EQ(editor->historyNames(), (std::vector<std::string>{"Add", "Edit Text", "Edit Text"}));

    // Typing that changed nothing leaves no entry, and undo then takes back the one before.
    editor->beginTypingEdit("Edit Text");
    editor->updateLiveEdit([](Sequence&) {});
    editor->undo();
    EXPECT_EQ(editor->sequence.findClip(a)->name, "Hello");

    // A gesture begun after typing is dropped by undo as before.
    editor->beginLiveEdit("Drag");
    editor->updateLiveEdit([&](Sequence& s) { s.findClip(a)->start = 50; });
    editor->undo();
    EXPECT_EQ(editor->sequence.findClip(a)->start, 0);
    EXPECT_EQ(editor->sequence.findClip(a)->name, before);
}

TEST_F(Undo, GesturesAloneCannotGrowTheHistoryWithoutBound)
{
    const std::int32_t a = addClip(0, 0, 30);
    editor->undoLevels = 10;
    for (int i = 0; i < 25; ++i) {
        editor->beginLiveEdit("Drag");
        editor->updateLiveEdit([&, i](Sequence& s) { s.findClip(a)->start = i + 1; });
        editor->endLiveEdit();
    }
    EXPECT_EQ(editor->undoStack.size(), 10u);
}

TEST_F(Undo, AnEditThatThrowsChangesNothingAndTellsNobody)
{
    const std::int32_t a = addClip(0, 0, 30);
    editor->selectedClips = {a};
    editor->perform("Second", [&](Sequence& s) { addClip(1, 0, 10, s); });
    const Sequence before = editor->sequence;
    const auto names = editor->historyNames();
    RecordingListener listener;
    editor->addListener(&listener);

    const auto throwingEdit = [&](Sequence& s) {
        s.findClip(a)->start = 500;
        s.video[0].clips.clear();
        editor->selectedClips.clear();
        throw std::runtime_error("bad edit");
    };
    EXPECT_THROW(editor->perform("Broken", throwingEdit), std::runtime_error);
    EXPECT_EQ(editor->sequence, before);
    EXPECT_EQ(editor->historyNames(), names);
    EXPECT_EQ(editor->selectedClips, (std::set<std::int32_t>{a}));
    EXPECT_TRUE(listener.calls.empty());

    // The same inside a gesture: the previous step's result stays and the gesture stays open.
    editor->beginLiveEdit("Drag");
    editor->updateLiveEdit([&](Sequence& s) { s.findClip(a)->start = 40; });
    listener.calls.clear();
    EXPECT_THROW(editor->updateLiveEdit(throwingEdit), std::runtime_error);
    EXPECT_EQ(editor->sequence.findClip(a)->start, 40);
    EXPECT_TRUE(editor->liveEditActive);
    EXPECT_TRUE(listener.calls.empty());
    // And a perform that throws while the gesture is open leaves the gesture open and unrecorded.
    EXPECT_THROW(editor->perform("Broken", throwingEdit), std::runtime_error);
    EXPECT_TRUE(editor->liveEditActive);
    EXPECT_EQ(editor->historyNames(), names);
    editor->endLiveEdit();
    EXPECT_EQ(editor->historyNames().back(), "Drag");
    editor->removeListener(&listener);
}

// An edit that changes nothing records nothing, keeps the redo history and tells nobody: setting a value
// to the one it has (a slider reset to its default, again and again) is not a step.
TEST_F(Undo, AnEditThatChangesNothingRecordsNothing)
{
    const std::int32_t a = addClip(0, 0, 30);
    editor->perform("Add Tint", [&](Sequence& s) { s.findClip(a)->effects.push_back(makeEffect(EffectType::tint)); });
    editor->perform("Marker", [](Sequence& s) { s.markers.push_back(Marker{12, "m", 0, 0, ""}); });
    editor->undo();
    editor->setModified(false);
    RecordingListener listener;
    editor->addListener(&listener);
    const auto history = editor->historyNames();
    const auto resetTint = [&](Sequence& s) {
        Effect& tint = s.findClip(a)->effects.back();
        tint.params[0].value = makeEffect(EffectType::tint).params[0].value;
    };
    const std::vector<std::pair<std::string, std::function<void()>>> cases = {
        {"nothing at all", [&] { editor->perform("Nothing", [](Sequence&) {}); }},
        {"a value set to what it is", [&] { editor->perform("Tint", resetTint); }},
        {"the same, telling its scope", [&] { editor->perform("Tint", resetTint, EditScope{{a}}); }},
        {"a change and its reverse", [&] {
             editor->perform("There and back", [](Sequence& s) {
                 s.in = 4;
                 s.in = -1;
             });
         }},
        {"a stored sequence set to what it is", [&] {
             editor->perform("Stored", [&](Sequence&) {
                 for (Sequence& stored : editor->sequences)
                     stored.name = stored.name + "";
             }, EditScope{{}, true});
         }},
    };
    for (const auto& [what, run] : cases) {
        for (int again = 0; again < 2; ++again)
            run();
        EXPECT_EQ(editor->historyNames(), history) << what;
        EXPECT_EQ(editor->redoStack.size(), 1u) << what;
        EXPECT_FALSE(editor->modified) << what;
        EXPECT_TRUE(listener.calls.empty()) << what;
    }
    // The next real change is recorded from the state it started in.
    editor->perform("Later", [&](Sequence& s) { s.findClip(a)->dur = 40; }, EditScope{{a}});
    EXPECT_EQ(editor->historyNames().back(), "Later");
    editor->undo();
    EXPECT_EQ(editor->sequence.findClip(a)->dur, 30);
    editor->removeListener(&listener);
}

// Several steps as one: one entry when kept, nothing at all when not, whatever the steps were.
TEST_F(Undo, ATransactionIsOneEntryOrNothing)
{
    using NamedAfter = Editor::Transaction::NamedAfter;
    const std::int32_t a = addClip(0, 0, 30);
    editor->selectedClips = {a};
    editor->setModified(false);
    struct Case {
        const char* what;
        bool keep;
        NamedAfter namedAfter;
        bool throws;
        std::vector<std::string> added; // the entries it leaves
    };
    const Case cases[] = {
        {"kept", true, NamedAfter::firstStep, false, {"Add Track"}},
        {"kept, named after its last step", true, NamedAfter::lastStep, false, {"Remove"}},
        {"ended without a commit", false, NamedAfter::firstStep, false, {}},
        {"left by an error", true, NamedAfter::firstStep, true, {}},
    };
    for (const Case& c : cases) {
        const Sequence before = editor->sequence;
        const auto history = editor->historyNames();
        editor->setPlayhead(12);
        RecordingListener listener;
        editor->addListener(&listener);
        try {
            Editor::Transaction transaction(*editor, c.namedAfter);
            editor->setPlayhead(300);
            editor->addTrack(TrackType::video);
            editor->perform("Nothing", [](Sequence&) {});
            editor->perform("Longer", [&](Sequence& s) { s.findClip(a)->dur += 10; }, EditScope{{a}});
            editor->perform("Remove", [&](Sequence& s) { s.video[0].clips.clear(); });
            editor->selectedClips.clear();
            EXPECT_TRUE(listener.calls.empty()) << c.what << ": told before it ended";
            if (c.throws)
                throw std::runtime_error("refused");
            if (c.keep)
                transaction.commit();
        } catch (const std::runtime_error&) {
        }
        editor->removeListener(&listener);
        std::vector<std::string> expected = history;
        expected.insert(expected.end(), c.added.begin(), c.added.end());
        EXPECT_EQ(editor->historyNames(), expected) << c.what;
        EXPECT_EQ(editor->playhead, c.added.empty() ? 12 : 300) << c.what;
        if (c.added.empty()) {
            EXPECT_EQ(editor->sequence, before) << c.what;
            EXPECT_EQ(editor->selectedClips, (std::set<std::int32_t>{a})) << c.what;
            EXPECT_FALSE(editor->modified) << c.what;
            EXPECT_EQ(listener.count("sequence"), 0) << c.what;
            continue;
        }
        EXPECT_EQ(editor->sequence.video.size(), before.video.size() + 1) << c.what;
        EXPECT_EQ(listener.count("sequence"), 1) << c.what;
        EXPECT_TRUE(editor->modified) << c.what;
        editor->undo();
        EXPECT_EQ(editor->sequence, before) << c.what;
        EXPECT_EQ(editor->selectedClips, (std::set<std::int32_t>{a})) << c.what;
        editor->redo();
        EXPECT_TRUE(editor->sequence.video[0].clips.empty()) << c.what;
        editor->undo();
        editor->redoStack.clear();
        editor->setModified(false);
    }

    // Nested: an inner transaction left uncommitted takes back only its own steps.
    {
        Editor::Transaction outer(*editor);
        editor->perform("Outer", [](Sequence& s) { s.in = 3; });
        editor->setPlayhead(40);
        {
            Editor::Transaction inner(*editor);
            editor->perform("Inner", [](Sequence& s) { s.out = 8; });
            editor->setPlayhead(80);
        }
        EXPECT_EQ(editor->sequence.in, 3);
        EXPECT_EQ(editor->sequence.out, -1);
        EXPECT_EQ(editor->playhead, 40) << "back to where the inner one began";
        {
            Editor::Transaction inner(*editor);
            editor->perform("Kept inner", [](Sequence& s) { s.out = 9; });
            inner.commit();
        }
        outer.commit();
    }
    EXPECT_EQ(editor->historyNames().back(), "Outer");
    EXPECT_EQ(editor->sequence.out, 9);
    editor->undo();
    EXPECT_EQ(editor->sequence.in, -1);
    EXPECT_EQ(editor->sequence.out, -1);

    // Steps that end where they began are no change.
    const auto history = editor->historyNames();
    {
        Editor::Transaction transaction(*editor);
        editor->perform("There", [](Sequence& s) { s.in = 5; });
        editor->perform("Back", [](Sequence& s) { s.in = -1; });
        transaction.commit();
    }
    EXPECT_EQ(editor->historyNames(), history);
}

// A mask path that holds a value that is not a number is still the same mask as itself: the history's
// check of what an edit changed must not take it for a change it was not told of.
TEST_F(Undo, AMaskHoldingNaNIsUndoneAndRedoneLikeAnyOther)
{
    const std::int32_t a = addClip(0, 0, 30);
    const std::size_t effects = editor->sequence.findClip(a)->effects.size();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    MaskPath outline;
    outline.points = {{0, 0}, {nan, 0}, {0, 10}};
    const std::vector<float> path = outline.encode();
    const std::int32_t index = editor->addMask(a, 2, path, -1, {{"Mask Settings", [](Effect& mask) {
                                                                       mask.params[maskparam::feather].value = 4;
                                                                   }}});
    ASSERT_GE(index, 0);
    EXPECT_EQ(editor->historyNames().back(), "Add Bezier Mask") << "the mask and its settings are one step";
    EXPECT_EQ(editor->historyNames().size(), 2u);
    editor->perform("Rename", [&](Sequence& s) { s.findClip(a)->name = "masked"; }, EditScope{{a}});
    editor->undo();
    editor->undo();
    EXPECT_EQ(editor->sequence.findClip(a)->effects.size(), effects);
    editor->redo();
    ASSERT_GT(editor->sequence.findClip(a)->effects.size(), static_cast<std::size_t>(index));
    EXPECT_TRUE(std::isnan(editor->sequence.findClip(a)->effects[static_cast<std::size_t>(index)].data[9]));
    editor->redo();
    EXPECT_EQ(editor->sequence.findClip(a)->name, "masked");
}

// Entries share what an edit left alone: a one-clip move copies one clip.
TEST_F(Undo, EntriesShareUnchangedClipsAndSequences)
{
    const std::vector<std::int32_t> ids = manyClips(50);
    storeOne();
    editor->perform("Move one", [&](Sequence& s) { s.findClip(ids[4])->start += 5; });
    editor->perform("Move another", [&](Sequence& s) { s.findClip(ids[10])->start += 5; });
    const UndoEntry& older = editor->undoStack[editor->undoStack.size() - 2];
    const UndoEntry& newer = editor->undoStack.back();
    int shared = 0, total = 0;
    for (std::size_t t = 0; t < newer.sequence.video.size(); ++t)
        for (std::size_t i = 0; i < newer.sequence.video[t]->size(); ++i) {
            ++total;
            shared += (*newer.sequence.video[t])[i] == (*older.sequence.video[t])[i];
        }
    EXPECT_EQ(total - shared, 1) << "only the clip the previous edit moved is a copy of its own";
    EXPECT_EQ(newer.sequences[0], older.sequences[0]);
    EXPECT_EQ(newer.sequence.audio[0], older.sequence.audio[0]) << "an untouched track shares its whole list";
    editor->undo();
    editor->undo();
    EXPECT_EQ(editor->sequence.findClip(ids[4])->start, 4 * 40);
}

// A clip's steps get entries made from the one before without comparing the project: each must still be
// the exact state before its step, also when a listener changed something else between two steps (then
// that change belongs to the state the next undo returns to).
TEST_F(Undo, ClipStepsRecordTheStateBeforeEachStep)
{
    struct OtherEdit : Editor::Listener {
        Editor* editor = nullptr;
        std::int32_t clipId = 0;
        bool pending = false;
        void sequenceChanged() override
        {
            if (!std::exchange(pending, false))
                return;
            editor->applyWithoutUndo([&](Sequence& s) { s.findClip(clipId)->name = "renamed by a listener"; });
        }
    };
    for (const bool listenerEdits : {false, true}) {
        editor->newProject();
        const std::vector<std::int32_t> ids = manyClips(12);
        const Sequence stored = storeOne();
        OtherEdit other;
        other.editor = editor.get();
        other.clipId = ids[2];
        other.pending = listenerEdits;
        std::vector<std::string> states{sequenceJson(editor->sequence)};
        struct Recorder : Editor::Listener {
            Editor* editor = nullptr;
            std::vector<std::string>* states = nullptr;
            void sequenceChanged() override { states->push_back(sequenceJson(editor->sequence)); }
        } recorder;
        recorder.editor = editor.get();
        recorder.states = &states;
        editor->addListener(&other);
        editor->addListener(&recorder);
        editor->performClipSteps(ids[4], {{"Name", [](Clip& c) { c.name = "named"; }},
                                          {"Effect", [](Clip& c) { c.effects.push_back(makeEffect(EffectType::invert)); }},
                                          {"Longer", [](Clip& c) { c.dur += 3; }}});
        editor->removeListener(&recorder);
        editor->removeListener(&other);
        // The listener's rename notifies too: its state is the one the next step starts from.
        if (listenerEdits)
            states.erase(states.begin() + 1);
        ASSERT_EQ(states.size(), 4u) << listenerEdits;
        EXPECT_EQ(editor->historyNames(), (std::vector<std::string>{"Many", "Name", "Effect", "Longer"}));
        for (std::size_t back = states.size() - 1; back-- > 0;) {
            editor->undo();
            EXPECT_EQ(sequenceJson(editor->sequence), states[back]) << listenerEdits << " " << back;
        }
        for (std::size_t forward = 1; forward < states.size(); ++forward) {
            editor->redo();
            EXPECT_EQ(sequenceJson(editor->sequence), states[forward]) << listenerEdits << " " << forward;
        }
        ASSERT_EQ(editor->sequences.size(), 1u);
        EXPECT_EQ(editor->sequences[0], stored);
    }
    editor->performClipSteps(-5, {{"Nothing", [](Clip&) { FAIL(); }}});
    EXPECT_EQ(editor->historyNames().back(), "Longer") << "no clip, no step";
}

// Undo moves what only its entry holds, and a discarded redo step lends its clip objects to the next
// entries: neither may change a state that another entry still holds, as the older entries share the
// tracks an edit left alone.
TEST_F(Undo, MovedAndReusedClipsLeaveEveryOtherStateAlone)
{
    editor->perform("Many", [&](Sequence& s) {
        for (int i = 0; i < 30; ++i)
            addClip(i % 3, i * 40, 30, s);
    });
    const auto shift = [](std::int32_t track, std::int64_t by) {
        return [track, by](Sequence& s) {
            for (std::size_t t = 0; t < s.video.size(); ++t)
                if (track < 0 || static_cast<std::int32_t>(t) == track)
                    for (Clip& clip : s.video[t].clips)
                        clip.start += by;
        };
    };
    std::vector<std::string> states{sequenceJson(editor->sequence)};
    const auto step = [&](const char* name, std::int32_t track, std::int64_t by) {
        editor->perform(name, shift(track, by));
        states.push_back(sequenceJson(editor->sequence));
    };
    step("V1", 0, 1);
    step("V2", 1, 1);
    editor->undo(); // its redo entry shares V3's clips with the entries before it
    states.pop_back();
    step("All", -1, 2); // discards that redo entry
    step("All again", -1, 3); // copies into whatever the discarded entry alone held
    for (std::size_t back = states.size() - 1; back-- > 0;) {
        editor->undo();
        EXPECT_EQ(sequenceJson(editor->sequence), states[back]) << back;
    }
    for (std::size_t forward = 1; forward < states.size(); ++forward) {
        editor->redo();
        EXPECT_EQ(sequenceJson(editor->sequence), states[forward]) << forward;
    }
}

// Edits that tell their scope get entries, undo and redo that copy only that: every state must still come
// back exactly, also around changes made in other ways between them.
TEST_F(Undo, ScopedStepsRetraceEveryState)
{
    const std::vector<std::int32_t> ids = manyClips(12);
    storeOne();
    editor->changed(true);
    std::vector<std::string> states{sequenceJson(editor->sequence)};
    std::vector<std::vector<Sequence>> storedStates{editor->sequences};
    const auto record = [&] {
        states.push_back(sequenceJson(editor->sequence));
        storedStates.push_back(editor->sequences);
    };
    struct Step {
        const char* name;
        std::function<void(Sequence&)> edit;
        EditScope scope;
    };
    const std::vector<Step> steps{
        {"Move one", [&](Sequence& s) { s.findClip(ids[4])->start += 5; }, EditScope{{ids[4]}}},
        {"Add one", [&](Sequence& s) { addClip(1, 900, 10, s); }, EditScope{}},
        {"Remove one", [&](Sequence& s) { edit::deleteClips(s, {ids[7]}, false); }, EditScope{}},
        {"Other track", [&](Sequence& s) {
             Clip clip = *s.findClip(ids[5]);
             edit::deleteClips(s, {ids[5]}, false);
             clip.start = 2000;
             edit::placeClip(s, TrackRef{TrackType::video, 0}, std::move(clip));
         }, EditScope{{ids[5]}}},
        {"Stored", [&](Sequence& s) {
             s.findClip(ids[1])->name = "both";
             editor->sequences[0].name = "renamed";
         }, EditScope{{ids[1]}, true}},
        {"Captions", [](Sequence& s) { s.captions.push_back(Caption{0, 10, "c"}); }, EditScope{}},
    };
    for (const Step& step : steps) {
        editor->perform(step.name, step.edit, step.scope);
        record();
    }
    // Changes past the scoped steps: an unscoped one, a direct write the editor is told of, and a clip
    // added directly without telling, which the next entry must still see.
    editor->perform("Unscoped", [&](Sequence& s) { s.findClip(ids[2])->dur += 1; });
    record();
    editor->sequence.findClip(ids[3])->name = "told";
    editor->changed(true);
    states.back() = sequenceJson(editor->sequence); // what undoing the next step returns to
    editor->perform("After told", [&](Sequence& s) { s.findClip(ids[6])->start += 1; }, EditScope{{ids[6]}});
    record();
    addClip(2, 3000, 10, editor->sequence);
    states.back() = sequenceJson(editor->sequence);
    editor->perform("After untold", [&](Sequence& s) { s.findClip(ids[8])->start += 1; }, EditScope{{ids[8]}});
    record();
    // A scoped gesture, undone as one step.
    editor->beginLiveEdit("Drag");
    for (int offset = 1; offset <= 3; ++offset)
        editor->updateLiveEdit([&, offset](Sequence& s) { s.findClip(ids[9])->start = 500 + offset; },
                               EditScope{{ids[9]}});
    editor->endLiveEdit();
    record();

    const auto expectState = [&](std::size_t at, const char* way) {
        EXPECT_EQ(sequenceJson(editor->sequence), states[at]) << way << " " << at;
        EXPECT_EQ(editor->sequences, storedStates[at]) << way << " " << at;
    };
    for (std::size_t back = states.size() - 1; back-- > 0;) {
        editor->undo();
        expectState(back, "undo");
    }
    for (std::size_t forward = 1; forward < states.size(); ++forward) {
        editor->redo();
        expectState(forward, "redo");
    }
}

// A gesture's scoped steps each start again from its base; cancelling gives the base back exactly.
TEST_F(Undo, ScopedGestureStepsStartFromTheBase)
{
    const std::int32_t a = addClip(0, 0, 30);
    const std::int32_t b = addClip(1, 0, 30);
    const std::string base = sequenceJson(editor->sequence);
    editor->beginLiveEdit("Drag");
    editor->updateLiveEdit([&](Sequence& s) { s.findClip(a)->start = 40; }, EditScope{{a}});
    editor->updateLiveEdit([&](Sequence& s) { s.findClip(b)->start = 50; }, EditScope{{b}});
    EXPECT_EQ(editor->sequence.findClip(a)->start, 0) << "the first step's move is gone";
    EXPECT_EQ(editor->sequence.findClip(b)->start, 50);
    editor->cancelLiveEdit();
    EXPECT_EQ(sequenceJson(editor->sequence), base);
    editor->perform("Move", [&](Sequence& s) { s.findClip(a)->start = 60; }, EditScope{{a}});
    editor->undo();
    EXPECT_EQ(sequenceJson(editor->sequence), base);
}

// A scoped entry holds its own copy of the clips the scope names and shares every other with the entry
// before it, so that many one-clip steps cost one clip each.
TEST_F(Undo, ScopedEntriesCopyOnlyTheirClips)
{
    const std::vector<std::int32_t> ids = manyClips(30);
    for (const std::int32_t id : {ids[4], ids[10], ids[4]})
        editor->perform("Move", [id](Sequence& s) { s.findClip(id)->start += 1; }, EditScope{{id}});
    const UndoEntry& older = editor->undoStack[editor->undoStack.size() - 2];
    const UndoEntry& newer = editor->undoStack.back();
    int copies = 0;
    for (std::size_t t = 0; t < newer.sequence.video.size(); ++t)
        for (std::size_t i = 0; i < newer.sequence.video[t]->size(); ++i) {
            const auto& mine = (*newer.sequence.video[t])[i];
            const auto& before = (*older.sequence.video[t])[i];
            copies += mine != before;
            EXPECT_EQ(mine->effects, before->effects) << "a move copies the clip's fields, not its effects";
        }
    EXPECT_EQ(copies, 1);
}

// Entries share runs of a track's clips. Discarding redo steps must not hand on, for the next copies to
// be made in, clips that a kept entry still holds through a run it shares.
TEST_F(Undo, DiscardedStepsLendNoClipThatAKeptStepHolds)
{
    std::vector<std::int32_t> ids;
    std::vector<Sequence> states{editor->sequence};
    editor->perform("Many", [&](Sequence& s) {
        for (int i = 0; i < 100; ++i)
            ids.push_back(addClip(0, i * 40, 30, s));
    });
    for (const std::int32_t id : {ids[3], ids[70]})
        editor->perform("Move", [id](Sequence& s) { s.findClip(id)->start += 1; }, EditScope{{id}});
    editor->undo();
    editor->undo();
    for (int step = 0; step < 3; ++step) {
        states.push_back(editor->sequence);
        editor->perform("Rename", [step](Sequence& s) {
            for (Clip& clip : s.video[0].clips)
                clip.name = "step " + std::to_string(step);
        }, EditScope{ids});
    }
    for (auto it = states.rbegin(); it != states.rend(); ++it) {
        editor->undo();
        EXPECT_EQ(editor->sequence, *it) << "undo back to state " << states.rend() - it - 1;
    }
}

// With scopes verified (debug builds), an edit that changes a clip its scope does not name stops the run
// instead of leaving an entry that undo would restore wrongly.
TEST_F(Undo, AScopeThatMissesAChangeIsCaught)
{
    if (!UndoEntry::verifyScopes)
        GTEST_SKIP() << "scopes are verified in debug builds only";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::int32_t a = addClip(0, 0, 30);
    const std::int32_t b = addClip(0, 40, 30);
    EXPECT_DEATH(editor->perform("Move", [&](Sequence& s) { s.findClip(b)->start += 1; }, EditScope{{a}}),
                 "beyond what it reported");
    // A clip named as shifted keeps the effects of its copy before: a change to them is missed too.
    EditScope shifted;
    shifted.shifted = {b};
    ASSERT_FALSE(editor->sequence.findClip(b)->effects.empty());
    EXPECT_DEATH(editor->perform("Shift", [&](Sequence& s) {
        Clip* clip = s.findClip(b);
        clip->start += 1;
        clip->effects.front().on = false;
    }, shifted), "beyond what it reported");
}

// Random sequences come back exactly from their shared form, both whole and patched into another state.
TEST(SharedSequence, RoundTripsExactly)
{
    pelorin::Random random = pelorin::Random::fromSeed(99);
    for (int round = 0; round < 50; ++round) {
        Sequence s = makeDefaultSequence();
        s.name = "S" + std::to_string(round);
        s.markers.push_back(Marker{static_cast<std::int64_t>(random.next() % 100), "m", 1, 2, "c"});
        s.captions.push_back(Caption{1, 5, "cap"});
        s.video[1].muted = true;
        s.video[1].height = 70;
        s.audio[0].volume = -3.0;
        s.audio[0].sends = {-6.0};
        s.audio[2].pan = 20;
        s.in = 3;
        for (int i = 0; i < 20; ++i) {
            Clip c = s.newClip(i % 2 ? ClipKind::audio : ClipKind::video);
            c.start = i * 50;
            c.dur = 1 + static_cast<std::int64_t>(random.next() % 40);
            c.speed = 1.0 + static_cast<double>(random.next() % 3);
            edit::placeClip(s, TrackRef{i % 2 ? TrackType::audio : TrackType::video, static_cast<int>(random.next() % 3)}, c);
        }
        const SharedSequence shared = SharedSequence::share(s, nullptr);
        EXPECT_EQ(shared.materialise(), s);
        Sequence other = makeDefaultSequence();
        Clip extra = other.newClip(ClipKind::video);
        extra.dur = 5;
        edit::placeClip(other, TrackRef{}, extra);
        shared.restoreInto(other);
        EXPECT_EQ(other, s);
        Sequence moved = s;
        moved.video[0].clips.clear();
        moved.audio[1].name = "renamed";
        shared.restoreInto(moved);
        EXPECT_EQ(moved, s);
    }
}

TEST_F(Undo, AFoldedEditJoinsTheNewestStepOnlyWhileNothingChangedSince)
{
    const std::int32_t id = addClip(0, 0, 30);
    const auto moveTo = [&](std::int64_t start) {
        return [id, start](Sequence& s) { s.findClip(id)->start = start; };
    };
    const auto start = [&] { return editor->sequence.findClip(id)->start; };
    const auto names = [&] {
        std::vector<std::string> all;
        for (const auto& e : editor->undoStack)
            all.push_back(e.name);
        return all;
    };
    const auto base = names();
    const auto extended = [&](std::initializer_list<const char*> more) {
        auto all = base;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };

    // Nothing between: the step takes the edit and the new name, and undoes as one.
    editor->perform("Move", moveTo(10));
    performFolded(*editor, "Move Twice", moveTo(20), editor->changeCount);
    EXPECT_EQ(names(), extended({"Move Twice"}));
    EXPECT_EQ(start(), 20);
    editor->undo();
    EXPECT_EQ(start(), 0);
    EXPECT_EQ(names(), base);

    // Another step between: a step of its own.
    editor->perform("A", moveTo(5));
    auto mark = editor->changeCount;
    editor->perform("B", moveTo(6));
    performFolded(*editor, "C", moveTo(7), mark);
    EXPECT_EQ(names(), extended({"A", "B", "C"}));

    // Folded back to where the step began: no step is left.
    editor->perform("D", moveTo(50));
    performFolded(*editor, "E", moveTo(7), editor->changeCount);
    EXPECT_EQ(names(), extended({"A", "B", "C"}));
    EXPECT_EQ(start(), 7);

    // A gesture still open that changed something is closed as its own step first.
    editor->beginLiveEdit("Drag");
    editor->updateLiveEdit(moveTo(9));
    performFolded(*editor, "F", moveTo(11), editor->changeCount);
    EXPECT_EQ(names(), extended({"A", "B", "C", "Drag", "F"}));
    EXPECT_EQ(start(), 11);
}

} // namespace
} // namespace lirvo::test
