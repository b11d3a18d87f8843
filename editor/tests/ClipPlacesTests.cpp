/*
 * Compares Sequence::locateClip and findClip with a plain walk over the tracks, which is slow but
 * has no stored state to go stale. The stored places must give the same answers after edits
 * through the Editor, after direct changes to the clip vectors, in copied and moved sequences,
 * with repeated ids and when several threads ask at once. expectPlacesAgree does the comparing,
 * and the first three tests call it after each change they make.
 */
#include "editor/tests/EditorFixture.h"

#include "model/edit/EditMove.h"
#include "model/edit/EditTrim.h"

#include <random>
#include <thread>

namespace lirvo::test {
namespace {

// What a walk over the tracks in search order finds: the places' answers must always equal it.
ClipLocation walk(const Sequence& s, std::int32_t id)
{
    // Video comes before audio, then lower track and clip indexes first. This order decides which
    // clip answers when an id is repeated.
    for (const TrackType kind : {TrackType::video, TrackType::audio}) {
        const auto& tracks = kind == TrackType::video ? s.video : s.audio;
        for (std::size_t t = 0; t < tracks.size(); ++t)
            for (std::size_t c = 0; c < tracks[t].clips.size(); ++c)
                if (tracks[t].clips[c].id == id)
                    return {kind, std::int32_t(t), std::int32_t(c)};
    }
    // A default location stands for "not found"; expectPlacesAgree relies on its clipIndex being
    // negative.
    return {};
}

// Every id up to past the counter, each asked twice so that an answer kept from the first is checked too.
void expectPlacesAgree(const Sequence& s, const std::string& after)
{
    // The range also takes in ids that belong to no clip, such as -1 and those past the counter,
    // so a wrong hit is caught as well as a miss.
    for (int round = 0; round < 2; ++round)
        for (std::int32_t id = -1; id <= s.nextId + 2; ++id) {
            const ClipLocation wanted = walk(s, id);
            // A failed ASSERT leaves only this helper and not the test that called it, so a caller
            // that loops has to look for the failure itself.
            ASSERT_EQ(s.locateClip(id), wanted) << "id " << id << " after " << after;
            const Clip* found = s.findClip(id);
            ASSERT_EQ(found != nullptr, wanted.clipIndex >= 0) << "id " << id << " after " << after;
        }
}

using ClipPlacesTest = EditorTest;

// Random edits of every kind through the Editor, undo and redo, and changes made past it; after each the
// answers equal a walk. A wrong place or a missed clip shows as the first differing id.
TEST_F(ClipPlacesTest, AnswersEqualAWalkAfterEveryKindOfChange)
{
    // The pairs are spread over three tracks of each kind, 40 frames apart, so most edits below
    // find something to work on.
    for (int i = 0; i < 12; ++i) {
        addPair(i % 3, i % 3, i * 40, 30);
        addClip(i % 2, i * 40 + 5, 20);
    }
    // The fixed seed makes a failing run repeatable with the same build.
    std::mt19937 random(77);
    // Gives 0 to n - 1. An n below 1 counts as 1, which avoids a remainder by zero.
    const auto any = [&](int n) { return int(random() % unsigned(std::max(n, 1))); };
    // Each clip has one chance in three until the limit is reached. The list may come out empty,
    // so the edits are also tried with nothing to act on.
    const auto someIds = [&](std::size_t most) {
        std::vector<std::int32_t> ids;
        for (const auto* tracks : {&editor->sequence.video, &editor->sequence.audio})
            for (const Track& t : *tracks)
                for (const Clip& c : t.clips)
                    if (ids.size() < most && any(3) == 0)
                        ids.push_back(c.id);
        return ids;
    };
    const auto selectSome = [&] { editor->setSelection(someIds(4), false); };

    struct Change {
        const char* name;
        std::function<void()> run;
    };
    // Entries are picked by index from the seeded numbers, so adding or reordering them changes
    // the whole run of edits.
    const std::vector<Change> changes = {
        {"move", [&] {
             const auto ids = someIds(5);
             // The first number runs from -60 to 139 and the two after it from -1 to 1, so moves
             // before frame 0 and off the first track are asked for too.
             editor->perform("Move", [&](Sequence& s) { edit::moveClips(s, ids, any(200) - 60, any(3) - 1, any(3) - 1, any(2) == 0); });
         }},
        {"duplicate", [&] {
             const auto ids = someIds(3);
             editor->perform("Duplicate", [&](Sequence& s) { edit::duplicateClips(s, ids, any(300), any(2), 0); });
         }},
        {"trim", [&] {
             const auto ids = someIds(3);
             // From 20 frames back to 19 forward, at either edge; some clips are shorter than what
             // is asked of them.
             editor->perform("Trim", [&](Sequence& s) { edit::trimClips(s, ids, any(2) ? edit::Edge::start : edit::Edge::end, any(40) - 20, any(2) == 0); });
         }},
        {"ripple delete", [&] { selectSome(); editor->deleteSelection(true); }},
        {"lift", [&] { selectSome(); editor->deleteSelection(false); }},
        {"razor", [&] {
             const auto ids = someIds(1);
             // someIds may have picked none, and front() on an empty vector is undefined.
             if (!ids.empty())
                 editor->razorAt(ids.front(), editor->sequence.findClip(ids.front())->start + 3);
         }},
        {"add edit", [&] { editor->setPlayhead(any(500)); editor->addEdit(true); }},
        {"link", [&] { selectSome(); editor->linkSelection(); }},
        {"unlink", [&] { selectSome(); editor->unlinkSelection(); }},
        {"copy and paste", [&] { selectSome(); editor->copySelection(); editor->setPlayhead(any(600)); editor->paste(any(2) == 0); }},
        {"nest", [&] { selectSome(); editor->nestSelection(); }},
        {"add track", [&] { editor->addTrack(any(2) ? TrackType::video : TrackType::audio); }},
        {"remove track", [&] {
             // Track 0, 1 or 2 is asked for whether or not the sequence still has it.
             editor->perform("Remove Track", [&](Sequence& s) { s.removeTrack({any(2) ? TrackType::video : TrackType::audio, any(3)}); });
         }},
        {"undo", [&] { editor->undo(); }},
        {"redo", [&] { editor->redo(); }},
        {"live move", [&] {
             // The ids are picked once, before the drag opens, so all three steps move the same
             // clips.
             const auto ids = someIds(4);
             editor->beginLiveEdit("Move");
             for (int step = 0; step < 3; ++step) {
                 const std::int64_t delta = any(100);
                 editor->updateLiveEdit([&](Sequence& s) { edit::moveClips(s, ids, delta, 0, 0, false); });
                 // Places are compared inside the drag as well, while the edit is neither recorded
                 // nor cancelled.
                 expectPlacesAgree(editor->sequence, "a live step");
             }
             // About half the drags are kept and half cancelled, so going back to the state before
             // the drag is covered too.
             if (any(2))
                 editor->endLiveEdit();
             else
                 editor->cancelLiveEdit();
         }},
        {"direct erase", [&] {
             // The vector is changed with no perform() and no forget(), so the look-up has to
             // notice by itself that its places no longer fit.
             for (Track& t : editor->sequence.video)
                 if (!t.clips.empty()) {
                     t.clips.erase(t.clips.begin() + any(int(t.clips.size())));
                     break;
                 }
         }},
        {"direct swap within a track", [&] {
             for (Track& t : editor->sequence.audio)
                 if (t.clips.size() > 1) {
                     // The clip count stays the same and both ids still exist; only their indexes
                     // have changed.
                     std::swap(t.clips.front(), t.clips.back());
                     break;
                 }
         }},
        {"another clip put into a slot", [&] {
             Sequence& s = editor->sequence;
             for (Track& t : s.video)
                 if (!t.clips.empty()) {
                     Clip replacement = s.newClip(ClipKind::video);
                     // Taking over the old start and length means the slot differs by its clip and
                     // not by its timing.
                     replacement.start = t.clips.front().start;
                     replacement.dur = t.clips.front().dur;
                     t.clips.front() = std::move(replacement);
                     // The slot now holds another id while the number of clips is unchanged, so
                     // the places are told to forget. The erase and the swap above do without this
                     // call.
                     s.places.forget();
                     break;
                 }
         }},
    };

    for (int step = 0; step < 400; ++step) {
        const Change& change = changes[std::size_t(any(int(changes.size())))];
        change.run();
        expectPlacesAgree(editor->sequence, change.name);
        // Stops at the first disagreement; otherwise later steps would bury it under failures that
        // follow from it.
        if (::testing::Test::HasFatalFailure())
            return;
        if (const Clip* selected = editor->selectedClip()) {
            // Compares addresses, not contents: both look-ups must lead to the same clip object in
            // the live sequence.
            ASSERT_EQ(editor->sequence.findClip(selected->id), selected) << change.name;
        }
    }
}

// A copy answers for its own tracks, and the original keeps answering for its own after either changes.
TEST_F(ClipPlacesTest, CopiesAndMovedSequencesAnswerForThemselves)
{
    const std::int32_t a = addClip(0, 0, 30);
    const std::int32_t b = addClip(0, 40, 30);
    // Looking up b first means the copy below is taken from a sequence whose places already exist,
    // and those must not answer for changed tracks.
    ASSERT_GE(editor->sequence.locateClip(b).clipIndex, 0); // the places are made now

    Sequence copy = editor->sequence;
    copy.video[0].clips.erase(copy.video[0].clips.begin());
    expectPlacesAgree(copy, "erasing from a copy");
    expectPlacesAgree(editor->sequence, "erasing from a copy");
    // With a erased from the copy, b slides from index 1 to 0 there, while index 0 of the original
    // still holds a.
    EXPECT_EQ(copy.locateClip(b).clipIndex, 0);
    EXPECT_EQ(editor->sequence.locateClip(a).clipIndex, 0);

    Sequence moved = std::move(copy);
    expectPlacesAgree(moved, "a move");
    Sequence assigned;
    // Assignment onto an existing sequence is another way in which places could be carried over or
    // shared.
    assigned = moved;
    assigned.video[0].clips.clear();
    expectPlacesAgree(assigned, "clearing an assigned copy");
    expectPlacesAgree(moved, "clearing an assigned copy");
}

// A hand-made file may give two clips one id: the answer stays the first in search order as the
// tracks change around them.
TEST_F(ClipPlacesTest, RepeatedIdsAnswerTheFirstAsAWalkDoes)
{
    Sequence s = makeDefaultSequence();
    for (const std::int32_t track : {0, 1, 2}) {
        Clip clip = s.newClip(ClipKind::video);
        clip.start = 10 * track;
        clip.dur = 5;
        s.video[std::size_t(track)].clips.push_back(clip);
    }
    // Tracks 1 and 2 now share an id, while the clip on track 0 keeps its own.
    const std::int32_t repeated = s.video[2].clips[0].id;
    s.video[1].clips[0].id = repeated;
    // An id rewritten in place leaves every size as it was, so the places have to be dropped by
    // hand.
    s.places.forget();
    EXPECT_EQ(s.locateClip(repeated), (ClipLocation{TrackType::video, 1, 0}));
    s.video[0].clips.clear();
    expectPlacesAgree(s, "clearing another track");
    // The id is now held three times, twice on track 1 and once on track 2, and the new first slot
    // must answer.
    s.video[1].clips.insert(s.video[1].clips.begin(), s.video[2].clips[0]);
    expectPlacesAgree(s, "a repeat put before the first");
    // Both holders on track 1 go at once, so the answer has to fall through to the clip on track
    // 2.
    s.video[1].clips.clear();
    expectPlacesAgree(s, "the first repeat gone");
    EXPECT_EQ(s.locateClip(repeated), (ClipLocation{TrackType::video, 2, 0}));
}

// Snapshots are read by workers: look-ups from several threads at once, each making the places anew.
TEST_F(ClipPlacesTest, LookUpsFromSeveralThreadsAgree)
{
    for (int i = 0; i < 200; ++i)
        addClip(i % 3, i * 10, 10);
    // All readers share this one snapshot, so a look-up through it must be free of data races even
    // while it makes the places.
    const auto snapshot = editor->sequenceSnapshot();
    std::vector<std::thread> readers;
    // Threads only count mismatches; the single assertion is made on the test's own thread.
    std::atomic<int> wrong{0};
    for (int r = 0; r < 4; ++r)
        readers.emplace_back([&] {
            for (std::int32_t id = 0; id <= snapshot->nextId; ++id)
                if (snapshot->locateClip(id) != walk(*snapshot, id))
                    ++wrong;
        });
    // Joining comes before the count is read and before the snapshot goes out of scope. Destroying
    // a thread that is still joinable would end the program.
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
} // namespace lirvo::test
