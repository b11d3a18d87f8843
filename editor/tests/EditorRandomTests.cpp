/*
 * Long runs of edits put the editor's history and its snapshots under stress. The first test draws
 * 150 steps per seed, goes to both ends of the history and compares the serialised sequences, then
 * saves the last state and opens it in a second editor. Its draws come from one generator seeded
 * per run, so a failing seed repeats the same choices. The second test edits on one thread while
 * another reads the published snapshots through an atomic shared pointer.
 */
#include "editor/tests/EditorFixture.h"

#include "model/edit/EditMove.h"
#include "model/edit/EditTrim.h"
#include "model/io/ProjectFile.h"
#include "pelorin/core/Random.h"

#include <fmt/format.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace lirvo::test {
namespace {

using RandomRun = EditorTest;

// Random edits, gestures, undo, redo and history jumps: undoing everything gives back the first text
// and selection, redoing everything the last.
TEST_F(RandomRun, UndoAndRedoRetraceEveryStep)
{
    for (std::uint64_t seed = 1; seed <= 4; ++seed) {
        editor->newProject();
        pelorin::Random random = pelorin::Random::fromSeed(seed);
        // Gives 0 to n - 1, so n must be above zero: a modulo by zero is undefined.
        const auto pick = [&](std::int64_t n) { return static_cast<std::int64_t>(random.next() % static_cast<std::uint64_t>(n)); };
        Sequence stored = makeDefaultSequence();
        stored.id = 9;
        editor->sequences.push_back(stored);
        const std::string first = sequenceJson(editor->sequence);
        const auto firstSelection = editor->selectedClips;
        for (int step = 0; step < 150; ++step) {
            const auto roll = pick(100);
            const auto anyClip = [&](const Sequence& s) -> std::int32_t {
                std::vector<std::int32_t> ids;
                for (const auto* tracks : {&s.video, &s.audio})
                    for (const Track& t : *tracks)
                        for (const Clip& c : t.clips)
                            ids.push_back(c.id);
                // With no clips, pick must not be called, as its modulo would be by zero; 0 tells
                // the callers there is no clip.
                return ids.empty() ? 0 : ids[static_cast<std::size_t>(pick(static_cast<std::int64_t>(ids.size())))];
            };
            if (roll < 35) {
                editor->perform("Add", [&](Sequence& s) {
                    Clip clip = s.newClip(ClipKind::video);
                    clip.start = pick(500);
                    clip.dur = 1 + pick(60);
                    edit::overwrite(s, {edit::ClipPlacement{TrackRef{TrackType::video, static_cast<std::int32_t>(pick(3))}, clip}});
                });
            } else if (roll < 50) {
                editor->perform("Move", [&](Sequence& s) {
                    if (const auto id = anyClip(s))
                        edit::moveClips(s, {id}, pick(100) - 50, 0, 0, false);
                });
            } else if (roll < 58) {
                editor->perform("Clear", [&](Sequence& s) {
                    const auto from = pick(400);
                    edit::clearRange(s, TrackRef{TrackType::video, static_cast<std::int32_t>(pick(3))}, from, from + pick(80));
                });
            } else if (roll < 63) {
                // The edit ignores the sequence it is given and renames a stored one, so a history
                // step has to cover the stored sequences as well.
                editor->perform("Stored", [&](Sequence&) { editor->sequences[0].name = fmt::format("N{}", step); });
            } else if (roll < 70) {
                editor->beginLiveEdit("Drag");
                const auto id = anyClip(editor->sequence);
                for (int i = 0; i < 3; ++i)
                    editor->updateLiveEdit([&, i](Sequence& s) {
                        if (Clip* c = s.findClip(id))
                            c->start += i;
                    });
                if (pick(2))
                    editor->endLiveEdit();
                else
                    editor->cancelLiveEdit();
            } else if (roll < 75) {
                // The video tracks are already emptied when the throw comes, so perform has a
                // half-made change to deal with while it passes the exception on.
                EXPECT_THROW(editor->perform("Throws", [](Sequence& s) {
                    s.video.clear();
                    throw std::runtime_error("no");
                }),
                             std::runtime_error);
            } else if (roll < 85) {
                editor->undo();
            } else if (roll < 92) {
                editor->redo();
            } else {
                // Positions run from 0, before the first step, to the number of steps, after the
                // last: three steps give 0 to 3. The + 1 also keeps pick's argument above zero
                // when the history is empty.
                editor->goToHistory(static_cast<std::int32_t>(pick(static_cast<std::int64_t>(editor->historyNames().size()) + 1)));
            }
            if (pick(4) == 0) {
                const auto id = anyClip(editor->sequence);
                // Set directly, without a step of its own, so that going back to position 0 has a
                // different selection to replace.
                editor->selectedClips = id ? std::set<std::int32_t>{id} : std::set<std::int32_t>{};
            }
        }
        editor->endLiveEdit();
        // The run may stop in the middle of its history, so the last state is read only after a
        // jump to a position far past the end.
        editor->goToHistory(1 << 30);
        const std::string last = sequenceJson(editor->sequence);
        const std::string lastStored = sequenceJson(editor->sequences[0]);
        editor->goToHistory(0);
        EXPECT_EQ(sequenceJson(editor->sequence), first) << "seed " << seed;
        EXPECT_EQ(editor->selectedClips, firstSelection) << "seed " << seed;
        editor->goToHistory(1 << 30);
        EXPECT_EQ(sequenceJson(editor->sequence), last) << "seed " << seed;
        EXPECT_EQ(sequenceJson(editor->sequences[0]), lastStored) << "seed " << seed;

        const pelorin::File file = folder.file("run.lirvo");
        ASSERT_EQ(editor->saveProject(file), "");
        Editor other;
        other.stopTimer();
        ASSERT_EQ(other.openProject(file), "");
        EXPECT_EQ(sequenceJson(other.sequence), last);
        drain();
    }
}

// Renderers keep snapshots on their own threads while the message thread edits.
TEST_F(RandomRun, SnapshotsAreSafeToReadWhileEditing)
{
    // Both threads use this pointer at once, one replacing it and one copying it; a plain
    // shared_ptr would be a data race.
    std::atomic<std::shared_ptr<const Sequence>> published{editor->sequenceSnapshot()};
    std::atomic<bool> done{false};
    std::atomic<std::int64_t> seen{0};
    std::thread reader([&] {
        while (!done) {
            // The local copy keeps this snapshot alive while it is read, even if the editing
            // thread publishes the next one meanwhile.
            const auto snapshot = published.load();
            seen += snapshot->duration() >= 0 ? 1 : 0;
        }
    });
    // Starts are 5 frames apart and clips 4 long, so none overlap; the last runs from 4995 to
    // 4999, the duration expected below.
    for (int i = 0; i < 1000; ++i) {
        addClip(i % 3, i * 5, 4);
        published.store(editor->sequenceSnapshot());
    }
    done = true;
    reader.join();
    EXPECT_GT(seen.load(), 0);
    EXPECT_EQ(published.load()->duration(), 999 * 5 + 4);
}

} // namespace
} // namespace lirvo::test
