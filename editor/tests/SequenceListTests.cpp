/*
 * Checks how sequences are created, opened, nested, inserted and deleted, and how undo treats
 * those steps. The active sequence lives in editor->sequence and the others in editor->sequences;
 * opening one moves the former active sequence into that list. Nest clips refer to a sequence by
 * id, so ids must not clash, a sequence in use cannot be deleted, and no sequence may end up
 * containing itself. Refusals are mostly recognised by a history that has not grown. The last
 * tests build a multicam sequence, insert it as a clip and switch its angle.
 */
#include "editor/tests/EditorFixture.h"

#include "model/io/Translate.h"

#include <functional>

namespace lirvo::test {
namespace {

using Sequences = EditorTest;

TEST_F(Sequences, NewSequencesShareOneCounterAndActivate)
{
    // Settings that differ from the ones used elsewhere in these tests show below that a new
    // sequence copies size and rate from the active one.
    editor->setSequenceSettings(editor->sequence.name, 1280, 720, 50.0);
    const std::int32_t first = addClip(0, 0, 10);
    editor->setSelection({first}, false);
    editor->nestSelection();
    // The nested sequence takes number 2 and the next new one 3, so both kinds draw from the same
    // counter, and the names carry that number.
    EXPECT_EQ(editor->sequences.back().id, 2);
    EXPECT_EQ(editor->sequences.back().name, trFormat("Nested Sequence {:02}", 2));
    EXPECT_EQ(editor->sequence.id, 1); // nesting does not activate

    // Moved off 0 so that the reset to 0 in the new sequence can be seen.
    editor->setPlayhead(5);
    const std::int32_t made = editor->newSequence();
    EXPECT_EQ(made, 3);
    EXPECT_EQ(editor->sequence.id, 3);
    EXPECT_EQ(editor->sequence.name, trFormat("Sequence {:02}", 3));
    EXPECT_EQ(editor->sequence.width, 1280);
    EXPECT_EQ(editor->sequence.fps, 50.0);
    // Sequence 1 was active until now and is appended behind the nested one.
    EXPECT_EQ(editor->sequences.back().id, 1);
    EXPECT_EQ(editor->playhead, 0);
    EXPECT_EQ(lastStep(), "New Sequence");

    const auto rows = editor->listSequences();
    ASSERT_EQ(rows.size(), 3u);
    // The rows include the active sequence and are in id order: 1 comes first here although it is
    // last in editor->sequences.
    EXPECT_EQ(rows[0].id, 1);
    EXPECT_EQ(rows[0].duration, 10);
    EXPECT_TRUE(rows[2].active);

    // Undo takes the new sequence away again, whichever is active.
    editor->undo();
    EXPECT_EQ(editor->sequence.id, 1);
    EXPECT_EQ(editor->findSequence(3), nullptr);
}

TEST_F(Sequences, UndoAndRedoOfAStepThatOpenedASequenceTellTheListAndRestoreThePlayhead)
{
    // Counts only the notices about the sequence list; other notices fall to the base class.
    struct ListWatch : Editor::Listener {
        int lists = 0;
        void sequenceListChanged() override { ++lists; }
    } watch;
    editor->addListener(&watch);
    editor->setSequenceSettings(editor->sequence.name, 1280, 720, 30.0);
    // 900 frames of material put the playhead position 150 well inside the sequence.
    addClip(0, 0, 900);
    editor->setPlayhead(150);
    const std::string original = editor->sequence.name;
    using Step = std::function<std::int32_t()>;
    // Two different commands that each create a sequence and open it, held to the same
    // expectations.
    const Step steps[] = {
        [&] { return editor->buildReframedSequence(1, 1, {}); },
        [&] { return editor->newSequence(); },
    };
    for (const Step& step : steps) {
        const std::int32_t made = step();
        ASSERT_NE(made, 0);
        EXPECT_EQ(editor->sequence.id, made);
        editor->setPlayhead(40);
        // Read back instead of assumed to be 40, so the check after redo also holds if the new
        // sequence limits the position.
        const std::int64_t there = editor->playhead;
        // Zeroed after the creation, so that only the notices sent by undo are counted.
        watch.lists = 0;
        editor->undo();
        EXPECT_EQ(editor->sequence.name, original);
        EXPECT_EQ(editor->sequence.width, 1280);
        EXPECT_EQ(editor->findSequence(made), nullptr);
        EXPECT_GE(watch.lists, 1) << "the sequence list still shows the undone sequence";
        // 150 is the position in the original sequence before the step, not the one set in the new
        // sequence.
        EXPECT_EQ(editor->playhead, 150);
        watch.lists = 0;
        editor->redo();
        EXPECT_EQ(editor->sequence.id, made);
        EXPECT_GE(watch.lists, 1);
        EXPECT_EQ(editor->playhead, there);
        // Leaves the original sequence open at frame 150, which the next round of the loop starts
        // from.
        editor->undo();
        EXPECT_EQ(editor->playhead, 150);
    }
    // A step inside one sequence leaves the list alone.
    addClip(0, 900, 30);
    // Reset after the clip was added, so the count covers the undo alone.
    watch.lists = 0;
    editor->undo();
    EXPECT_EQ(watch.lists, 0);
    editor->removeListener(&watch);
}

TEST_F(Sequences, ActivatingMakesNoStepAndClearsTheSelection)
{
    const std::int32_t clip = addClip(0, 0, 10);
    editor->setSelection({clip}, false);
    editor->setSelectedGap(GapSelection{TrackRef{}, 20, 30});
    Sequence other = makeDefaultSequence();
    other.id = 8;
    // Put into the list directly, which makes no history step and lets the count below concern
    // activation only.
    editor->sequences.push_back(other);
    editor->setPlayhead(7);
    const auto steps = editor->historyNames().size();
    editor->activateSequence(8);
    EXPECT_EQ(editor->sequence.id, 8);
    EXPECT_TRUE(editor->selectedClips.empty());
    EXPECT_FALSE(editor->selectedGap);
    EXPECT_EQ(editor->playhead, 0);
    EXPECT_EQ(editor->historyNames().size(), steps);
    // An id that no sequence has is ignored, and the open sequence stays open.
    editor->activateSequence(99);
    EXPECT_EQ(editor->sequence.id, 8);
}

TEST_F(Sequences, DeleteRefusesTheActiveAndNestedOnes)
{
    Sequence host = makeDefaultSequence();
    host.id = 5;
    host.name = "Host";
    Clip nest = host.newClip(ClipKind::nest);
    // The id is the only tie between the host's clip and the nested sequence, and it is what the
    // deletion check has to find.
    nest.sequence = 6;
    nest.dur = 10;
    host.video[0].clips.push_back(nest);
    Sequence nested = makeDefaultSequence();
    nested.id = 6;
    Sequence loose = makeDefaultSequence();
    loose.id = 7;
    // Three cases beside the active sequence 1: 5 uses another, 6 is used, 7 is neither.
    editor->sequences = {host, nested, loose};
    EXPECT_EQ(editor->deleteSequence(1), tr("The active sequence cannot be deleted (open another sequence first)"));
    EXPECT_EQ(editor->deleteSequence(6), trFormat("{} uses this sequence", "Host"));
    EXPECT_EQ(editor->sequences.size(), 3u);
    EXPECT_TRUE(editor->historyNames().empty());
    // An empty text means success; otherwise the text is the reason for the refusal.
    EXPECT_EQ(editor->deleteSequence(7), "");
    EXPECT_EQ(editor->sequences.size(), 2u);
    EXPECT_EQ(lastStep(), "Delete Sequence");
}

TEST_F(Sequences, NestLeavesLockedClipsWhereTheyAre)
{
    const auto [video, audio] = addPair(0, 0, 10, 20);
    const std::int32_t locked = addClip(1, 0, 5);
    editor->sequence.video[1].locked = true;
    // Only the video of the pair is named; its sound comes along through the link and is expected
    // inside the nest too.
    editor->setSelection({video, locked}, false);
    editor->nestSelection();
    EXPECT_EQ(lastStep(), "Nest");
    EXPECT_NE(editor->sequence.findClip(locked), nullptr);
    const Sequence& inner = editor->sequences.back();
    EXPECT_NE(inner.findClip(video), nullptr);
    EXPECT_NE(inner.findClip(audio), nullptr);
    EXPECT_EQ(inner.findClip(locked), nullptr);
    ASSERT_EQ(editor->selectedClips.size(), 2u); // the nest clip and its linked sound
    // The set is ordered, so begin() gives the lower id, which belongs to the nest clip and not to
    // its sound.
    EXPECT_EQ(editor->sequence.findClip(*editor->selectedClips.begin())->kind, ClipKind::nest);

    // One undo takes back both halves of the step: the new sequence goes and the clips return to
    // their tracks.
    editor->undo();
    EXPECT_TRUE(editor->sequences.empty());
    EXPECT_NE(editor->sequence.findClip(video), nullptr);

    editor->deselectAll();
    // Neither an empty selection nor one made up of locked clips may add a step to this count.
    const auto count = editor->historyNames().size();
    editor->nestSelection();
    editor->setSelection({locked}, false);
    editor->nestSelection();
    EXPECT_EQ(editor->historyNames().size(), count);
}

TEST_F(Sequences, MulticamBuildsOneTrackPerVideoItem)
{
    const std::int32_t sound = addMedia(MediaItem::audio, 5.0);
    const std::int32_t a = addMedia(MediaItem::video, 10.0, 25.0, true, 1280, 720);
    const std::int32_t b = addMedia(MediaItem::video, 0.01, 25.0, false);
    // An audio item and an unknown id leave no video to build from, so 0 is returned instead of a
    // sequence id.
    EXPECT_EQ(editor->createMulticam({sound, 404}), 0);
    const std::int32_t id = editor->createMulticam({sound, a, b});
    ASSERT_NE(id, 0);
    const Sequence* multicam = editor->findSequence(id);
    ASSERT_NE(multicam, nullptr);
    EXPECT_TRUE(multicam->multicam);
    EXPECT_EQ(multicam->name, trFormat("Multicam {:02}", id));
    ASSERT_EQ(multicam->video.size(), 2u);
    // The rate comes from a: 10 seconds at 25 frames per second give 250 frames.
    EXPECT_EQ(multicam->video[0].clips.at(0).dur, 250);
    // 0.01 seconds at 25 frames per second is a quarter of a frame, which is raised to the minimum
    // of one.
    EXPECT_EQ(multicam->video[1].clips.at(0).dur, 1);
    // The sound is taken from the video item a, even though the audio item stands first in the
    // list.
    EXPECT_EQ(multicam->audio[0].clips.at(0).media, a);
    EXPECT_EQ(multicam->width, 1280);
    EXPECT_EQ(editor->sequence.id, 1);
    EXPECT_EQ(lastStep(), "Create Multi-Camera Source Sequence");

    // A probe's unusable rate and size give way to the sequence's bounds.
    const std::int32_t odd = addMedia(MediaItem::video, 1.0, 1e9, false, 100000, 2);
    const Sequence* held = editor->findSequence(editor->createMulticam({odd}));
    ASSERT_NE(held, nullptr);
    // The rate of 1e9 is replaced by the active sequence's, while the sides are pulled to the
    // nearest bound: 100000 down to the maximum, 2 up to 16.
    EXPECT_EQ(held->fps, editor->sequence.fps);
    EXPECT_EQ(held->width, kMaxSequenceSide);
    EXPECT_EQ(held->height, 16);
}

TEST_F(Sequences, InsertSequenceRescalesAndRefusesCycles)
{
    Sequence inner = makeDefaultSequence();
    inner.id = 4;
    // Half the rate set for the active sequence below, so a length copied without conversion would
    // show.
    inner.fps = 25.0;
    Clip picture = inner.newClip(ClipKind::video);
    picture.dur = 100;
    inner.video[0].clips.push_back(picture);
    Clip sound = inner.newClip(ClipKind::audio);
    sound.dur = 100;
    inner.audio[0].clips.push_back(sound);
    editor->sequences.push_back(inner);
    editor->setSequenceSettings(editor->sequence.name, 1920, 1080, 50.0);

    // Passing false overwrites and true inserts, as the step names in these tests show.
    editor->insertSequence(4, 10, TrackRef{TrackType::video, 5}, false);
    EXPECT_EQ(lastStep(), "Overwrite Sequence");
    ASSERT_EQ(editor->selectedClips.size(), 2u);
    const Clip* nest = editor->sequence.findClip(*editor->selectedClips.begin());
    ASSERT_NE(nest, nullptr);
    EXPECT_EQ(nest->kind, ClipKind::nest);
    // 100 frames at 25 per second last 4 seconds, which is 200 frames at 50. srcLen holds the same
    // length in seconds.
    EXPECT_EQ(nest->dur, 200);
    EXPECT_EQ(nest->start, 10);
    EXPECT_DOUBLE_EQ(nest->srcLen, 4.0);
    EXPECT_NE(nest->link, 0);
    EXPECT_EQ(editor->sequence.locateClip(nest->id).trackIndex, 5);
    // Its sound lands on the last audio track, there being no sixth.
    const Clip* partner = editor->sequence.findClip(*editor->selectedClips.rbegin());
    EXPECT_EQ(editor->sequence.locateClip(partner->id).trackIndex, 2);

    // The inner sequence, once it holds the live one, may not go in; nor may the live one itself.
    editor->perform("Nest back", [&](Sequence&) {
        // sequences[0] is the inner sequence, the only one in the list. The change is made there
        // and not in the sequence that perform passes in.
        Clip back = editor->sequences[0].newClip(ClipKind::nest);
        back.sequence = 1;
        back.dur = 5;
        back.start = 500;
        editor->sequences[0].video[1].clips.push_back(back);
    });
    const auto steps = editor->historyNames().size();
    // Sequence 1 would contain itself directly; sequence 4 would do so by way of the nest clip
    // just added.
    editor->insertSequence(1, 0, TrackRef{}, true);
    editor->insertSequence(4, 0, TrackRef{}, true);
    EXPECT_EQ(editor->historyNames().size(), steps);
}

TEST_F(Sequences, InsertOntoALockedTrackIsRefused)
{
    Sequence inner = makeDefaultSequence();
    inner.id = 4;
    Clip picture = inner.newClip(ClipKind::video);
    picture.dur = 30;
    // The inner sequence has a picture but no sound, so only the video track's lock matters below.
    inner.video[0].clips.push_back(picture);
    editor->sequences.push_back(inner);
    editor->sequence.video[0].locked = true;
    editor->insertSequence(4, 0, TrackRef{TrackType::video, 0}, true);
    editor->insertSequence(4, 0, TrackRef{TrackType::audio, 1}, true); // the picture goes to V1
    EXPECT_TRUE(editor->historyNames().empty());
    // V2 is unlocked, and the lock on V1 does not stand in the way of an insert there.
    editor->insertSequence(4, 0, TrackRef{TrackType::video, 1}, true);
    EXPECT_EQ(lastStep(), "Insert Sequence");
}

// Starts each test with a multicam sequence of two angles, inserted as a clip at the start of V1,
// and the playhead inside that clip at frame 100.
class Angles : public EditorTest {
protected:
    void SetUp() override
    {
        EditorTest::SetUp();
        const std::int32_t a = addMedia(MediaItem::video, 10.0, 30.0);
        const std::int32_t b = addMedia(MediaItem::video, 10.0, 30.0);
        multicam = editor->createMulticam({a, b});
        editor->insertSequence(multicam, 0, TrackRef{TrackType::video, 0}, false);
        // insertSequence leaves the nest clip and its sound selected; the lower id is the nest
        // clip, the one that carries the angle.
        clip = *editor->selectedClips.begin();
        editor->setPlayhead(100);
    }
    std::int32_t multicam = 0;
    std::int32_t clip = 0;
};

TEST_F(Angles, SwitchingRefusals)
{
    ASSERT_NE(editor->multicamClipAtPlayhead(), nullptr);
    EXPECT_EQ(editor->multicamClipAtPlayhead()->angle, 0);
    const auto steps = editor->historyNames().size();
    // 0 is the angle already shown, 2 is one past the last of the two angles, and -1 lies below
    // the first.
    for (const std::int32_t angle : {0, 2, -1})
        EXPECT_FALSE(editor->switchAngle(angle)) << angle;
    editor->sequence.video[0].locked = true;
    EXPECT_FALSE(editor->switchAngle(1));
    editor->sequence.video[0].locked = false;
    // Frame 5000 is beyond the clip, so there is no multicam clip under the playhead to switch.
    editor->setPlayhead(5000);
    EXPECT_FALSE(editor->switchAngle(1));
    EXPECT_EQ(editor->historyNames().size(), steps);
}

TEST_F(Angles, StoppedReanglesTheWholeClipPlayingCutsAtThePlayhead)
{
    ASSERT_TRUE(editor->switchAngle(1));
    // Angles count from 0 in the code and from 1 in the step's name.
    EXPECT_EQ(lastStep(), "Multi-Camera Angle 2");
    EXPECT_EQ(editor->sequence.findClip(clip)->angle, 1);
    EXPECT_EQ(editor->sequence.video[0].clips.size(), 1u);

    // During playback the same call splits the clip instead of changing all of it.
    editor->play();
    ASSERT_TRUE(editor->switchAngle(0));
    editor->stop();
    const auto& clips = editor->sequence.video[0].clips;
    ASSERT_EQ(clips.size(), 2u);
    // The part before the cut keeps the angle chosen while stopped; the part from frame 100 on,
    // where SetUp left the playhead, gets the new one.
    EXPECT_EQ(clips[0].angle, 1);
    EXPECT_EQ(clips[1].angle, 0);
    EXPECT_EQ(clips[1].start, 100);
}

} // namespace
} // namespace lirvo::test
