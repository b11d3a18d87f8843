/*
 * Runs editing commands on small hand-built sequences and checks three things: the clips that
 * result, the name of the step recorded for undo, and that a command with nothing to do leaves the
 * history at its old length. Delete, Split and ClipAttributes are aliases of one fixture, so they
 * group the test names but share all the set-up code. In and out points and track locks are mostly
 * written straight into the sequence, which records no step, while perform() and the commands go
 * through the history. That is why the step count is taken after the set-up and just before the
 * commands under test.
 */
#include "editor/tests/EditorFixture.h"

#include "base/Translations.h"
#include "base/UndoNames.h"

#include "model/catalogue/EffectCatalogue.h"

namespace lirvo::test {
namespace {

using Delete = EditorTest;
using Split = EditorTest;
using ClipAttributes = EditorTest;

// With both a selected clip and a marked range, the clip wins. Removing frames 0 to 50 moves the
// second clip from 50 to 0, while a ripple of the range 10 to 20 would have moved it by only 10.
TEST_F(Delete, ClipsComeBeforeTheRangeAndRippleClosesTheHole)
{
    const std::int32_t a = addClip(0, 0, 50);
    const std::int32_t b = addClip(0, 50, 50);
    editor->sequence.in = 10;
    editor->sequence.out = 20;
    editor->setSelection({a}, false);
    editor->deleteSelection(true);
    EXPECT_EQ(lastStep(), "Ripple Delete");
    EXPECT_EQ(editor->sequence.findClip(a), nullptr);
    EXPECT_EQ(editor->sequence.findClip(b)->start, 0);
    EXPECT_TRUE(editor->selectedClips.empty());
    EXPECT_EQ(editor->sequence.in, 10); // the range was not lifted
}

TEST_F(Delete, ACaptionGoesBeforeATransition)
{
    const std::int32_t a = addClip(0, 0, 60);
    editor->addCaption("Hello");
    ASSERT_GE(editor->selectedCaption, 0);
    editor->applyTransitionTo(a, edit::Edge::start, TransitionType::crossDissolve);
    // Selects the caption again after the transition was applied, so that both are selected at
    // once and the first delete has to choose. The transition must survive that delete, and the
    // second one then takes it.
    editor->selectedCaption = 0;
    editor->selectedClips.clear();
    editor->deleteSelection(false);
    EXPECT_EQ(lastStep(), "Delete Caption");
    EXPECT_TRUE(editor->selectedTransition.has_value());
    editor->deleteSelection(false);
    EXPECT_EQ(lastStep(), "Remove Transition");
    EXPECT_EQ(editor->sequence.findClip(a)->tin.type, TransitionType::none);
}

TEST_F(Delete, TheRangeNeedsBothPointsAndLiftFillsInTheMissingEnd)
{
    addClip(0, 0, 250);
    const std::size_t steps = editor->historyNames().size();
    editor->sequence.in = 100;
    // With only an in point and nothing selected, Delete does nothing. The Lift command further
    // down is more lenient and accepts the same state.
    editor->deleteSelection(false);
    EXPECT_EQ(editor->historyNames().size(), steps);

    editor->sequence.out = 150;
    editor->deleteSelection(false);
    EXPECT_EQ(lastStep(), "Lift");
    EXPECT_EQ(editor->sequence.video[0].clips.size(), 2u);
    // Lifting 100 to 150 out of a clip of 250 frames leaves 0 to 100 and 150 to 250. The hole
    // stays open, so the right part keeps its place, and both points go back to -1, which means
    // unset.
    EXPECT_EQ(editor->sequence.video[0].clips[1].start, 150);
    EXPECT_EQ(editor->sequence.in, -1);
    EXPECT_EQ(editor->sequence.out, -1);

    editor->sequence.in = 200;
    editor->liftOrExtract(false);
    // With no out point the lift runs to the end of the sequence: 200 to 250 goes and the duration
    // drops to 200.
    EXPECT_EQ(editor->sequence.duration(), 200);
    EXPECT_EQ(editor->sequence.in, -1);

    editor->sequence.in = 300; // past the last clip: nothing to lift
    const std::size_t before = editor->historyNames().size();
    editor->liftOrExtract(false);
    EXPECT_EQ(editor->historyNames().size(), before);
    // A lift that finds nothing leaves the in point where it was, whereas a successful one clears
    // it.
    EXPECT_EQ(editor->sequence.in, 300);
}

TEST_F(Delete, ExtractLeavesALockedTrackAlone)
{
    addClip(0, 0, 100);
    const std::int32_t kept = addClip(1, 50, 100);
    editor->sequence.video[1].locked = true;
    editor->sequence.in = 20;
    editor->sequence.out = 40;
    editor->liftOrExtract(true);
    EXPECT_EQ(lastStep(), "Extract");
    // Taking out 20 to 40 closes 20 frames, so the clip that ended at 100 now ends at 80. The
    // locked clip keeps its start at 50, even though the tracks no longer line up.
    EXPECT_EQ(editor->sequence.video[0].clips.back().start + editor->sequence.video[0].clips.back().dur, 80);
    EXPECT_EQ(editor->sequence.findClip(kept)->start, 50);
}

TEST_F(Delete, AGapIgnoresTheRippleFlag)
{
    // The hole from 10 to 30 closes either way, so the second clip moves from 30 to 10 even for a
    // delete without ripple. Each pass starts from a new project, as the first one has already
    // closed the gap.
    for (const bool ripple : {false, true}) {
        editor->newProject();
        addClip(0, 0, 10);
        const std::int32_t b = addClip(0, 30, 10);
        editor->setSelectedGap(GapSelection{TrackRef{TrackType::video, 0}, 10, 30});
        editor->deleteSelection(ripple);
        EXPECT_EQ(lastStep(), "Ripple Delete Gap");
        EXPECT_EQ(editor->sequence.findClip(b)->start, 10);
        EXPECT_FALSE(editor->selectedGap.has_value());
    }
}

TEST_F(Delete, SelectedClipsOnLockedTracksAreProtected)
{
    // A few selected clips, and more than are looked up one by one.
    for (const int perTrack : {1, 12}) {
        editor->newProject();
        std::vector<std::int32_t> open, kept;
        for (int i = 0; i < perTrack; ++i) {
            open.push_back(addClip(0, i * 20, 10));
            kept.push_back(addClip(1, i * 20, 10));
        }
        editor->sequence.video[1].locked = true;
        editor->selectAll();
        editor->deleteSelection(false);
        for (const std::int32_t id : open)
            EXPECT_EQ(editor->sequence.findClip(id), nullptr) << perTrack;
        for (const std::int32_t id : kept)
            EXPECT_NE(editor->sequence.findClip(id), nullptr) << perTrack;
    }
    editor->newProject();
    addClip(0, 0, 10);
    const std::int32_t locked = addClip(1, 0, 10);
    editor->sequence.video[1].locked = true;

    // Counted after the lock and the clips are in place. Selecting a locked clip directly must not
    // get round the lock, be it for deleting, for the razor or for Add Edit.
    const std::size_t steps = editor->historyNames().size();
    editor->setSelection({locked}, false);
    editor->deleteSelection(false);
    editor->razorAt(locked, 5);
    editor->addEdit(false);
    EXPECT_EQ(editor->historyNames().size(), steps);
    EXPECT_EQ(editor->sequence.video[1].clips.size(), 1u);
}

TEST_F(Split, AddEditSplitsSelectedClipsOrElseTheTargetedTracks)
{
    // The two clips overlap from 20 to 40, and frame 20 is the first frame of one and the middle
    // of the other. A cut there can only divide the second.
    const std::int32_t starting = addClip(0, 20, 40);
    const std::int32_t under = addClip(1, 0, 40);
    editor->setSelection({starting}, false);
    editor->setPlayhead(20);
    editor->addEdit(false);
    EXPECT_EQ(lastStep(), "Add Edit");
    EXPECT_EQ(editor->sequence.video[0].clips.size(), 1u); // starts at the playhead: not cut
    EXPECT_EQ(editor->sequence.video[1].clips.size(), 2u); // the targeted tracks were cut instead

    editor->setSelection({under}, false); // now frames 0..19
    editor->setPlayhead(10);
    editor->addEdit(false);
    // The left part of a cut keeps its id, so the selection means frames 0 to 19 and the cut at 10
    // falls inside it. The track held two parts after the first cut and now holds three.
    EXPECT_EQ(editor->sequence.video[1].clips.size(), 3u);
    EXPECT_EQ(editor->sequence.video[0].clips.size(), 1u);
}

TEST_F(Split, AddEditToAllTracksCutsALinkedPairAloneWhenAPartnerIsLocked)
{
    const auto [picture, sound] = addPair(0, 0, 0, 100);
    editor->sequence.audio[0].locked = true;
    editor->setPlayhead(40);
    editor->addEdit(true);
    ASSERT_EQ(editor->sequence.video[0].clips.size(), 2u);
    // The new right part cannot pair with a sound that was not cut, so it leaves the group with
    // link 0. The left part stays linked to the sound, which keeps its full 100 frames.
    EXPECT_EQ(editor->sequence.video[0].clips[1].link, 0);
    EXPECT_EQ(editor->sequence.audio[0].clips.size(), 1u);
    EXPECT_NE(editor->sequence.findClip(picture)->link, 0);
    EXPECT_EQ(editor->sequence.findClip(sound)->dur, 100);
}

TEST_F(Split, RazorFollowsLinkedSelection)
{
    struct Case {
        bool linked;
        bool lockAudio;
        std::size_t audioParts;
    };
    // The last number is how many parts the sound should have after the razor cuts the picture at
    // 30: two only when linked selection is on and the audio track is open.
    for (const Case c : {Case{false, false, 1}, Case{true, false, 2}, Case{true, true, 1}}) {
        editor->newProject();
        editor->linkedSelection = c.linked;
        const auto [picture, sound] = addPair(0, 0, 0, 100);
        editor->sequence.audio[0].locked = c.lockAudio;
        editor->razorAt(picture, 30);
        EXPECT_EQ(lastStep(), "Razor");
        EXPECT_EQ(editor->sequence.video[0].clips.size(), 2u);
        EXPECT_EQ(editor->sequence.audio[0].clips.size(), c.audioParts) << c.linked << c.lockAudio;
        if (c.lockAudio) { // the cut-off right part leaves the locked partner's group
            EXPECT_NE(editor->sequence.video[0].clips[1].link, editor->sequence.findClip(sound)->link);
        }
    }
    // A cut that cuts nothing records nothing: a missing clip, its first frame, its end, past it.
    const std::size_t steps = editor->historyNames().size();
    // Works on what the last pass left behind, where the right part covers frames 30 to 100. So 30
    // is its first frame and 100 its end, and a cut at either would make an empty piece.
    const std::int32_t whole = editor->sequence.video[0].clips[1].id;
    editor->razorAt(9999, 10);
    for (const std::int64_t frame : {30, 100, 150, -5})
        editor->razorAt(whole, frame);
    EXPECT_EQ(editor->historyNames().size(), steps);
    EXPECT_EQ(editor->sequence.video[0].clips.size(), 2u);
}

TEST_F(ClipAttributes, RemovingAnEffectTakesItsAttachedMasks)
{
    const std::int32_t id = addClip(0, 0, 50);
    editor->perform("Effects", [&](Sequence& s) {
        Clip* clip = s.findClip(id);
        clip->effects.push_back(makeEffect(EffectType::gaussianBlur));
        for (int i = 0; i < 2; ++i) {
            Effect mask = makeEffect(EffectType::mask);
            // Guards the write to index 12 below. A failed ASSERT leaves only this lambda, not the
            // test, so the commands after it would still run.
            ASSERT_GE(mask.params.size(), 13u);
            mask.params[12].value = 1.0;
            clip->effects.push_back(mask);
        }
        clip->effects.push_back(makeEffect(EffectType::invert));
    });
    // The clip has effects of its own before the four added here, so all indices count from there:
    // the blur is at builtIns, the masks at + 1 and + 2, the invert at + 3.
    const std::size_t builtIns = editor->sequence.findClip(id)->effects.size() - 4;
    const auto count = [&] { return editor->sequence.findClip(id)->effects.size(); };

    editor->removeEffect(id, static_cast<std::int32_t>(builtIns + 2)); // the second mask alone
    EXPECT_EQ(count(), builtIns + 3);
    editor->undo();
    editor->removeEffect(id, static_cast<std::int32_t>(builtIns)); // the blur with both masks
    EXPECT_EQ(lastStep(), "Remove Effect");
    // The blur takes both masks with it, so three of the four added effects are gone and only the
    // invert is left. The undo before it is needed to bring back the second mask.
    ASSERT_EQ(count(), builtIns + 1);
    EXPECT_EQ(editor->sequence.findClip(id)->effects.back().type, EffectType::invert);

    const std::size_t steps = editor->historyNames().size();
    for (const std::int32_t index : {0, -1, 99})
        editor->removeEffect(id, index); // built-in Motion, then out of range
    EXPECT_EQ(editor->historyNames().size(), steps);
}

TEST_F(ClipAttributes, EnableTogglesTheWholeSelection)
{
    const std::int32_t a = addClip(0, 0, 10);
    const std::int32_t b = addClip(0, 10, 10);
    editor->perform("Off", [&](Sequence& s) { s.findClip(b)->enabled = false; });
    editor->setSelection({a, b}, false);
    // One clip is on and one is off. As long as any selected clip is on, the command turns them
    // all off, even when it is passed true; only the next call, with all of them off, turns them
    // on.
    editor->setClipEnabled(true);
    // The step says what happened, whatever the flag: the clips were disabled.
    EXPECT_EQ(lastStep(), "Disable");
    EXPECT_FALSE(editor->sequence.findClip(a)->enabled);
    EXPECT_FALSE(editor->sequence.findClip(b)->enabled);
    editor->setClipEnabled(true);
    EXPECT_EQ(lastStep(), "Enable");
    EXPECT_TRUE(editor->sequence.findClip(a)->enabled);
    EXPECT_TRUE(editor->sequence.findClip(b)->enabled);
    setLanguage(Language::turkish);
    const std::string enable = trUndoName("Enable"), disable = trUndoName("Disable");
    // The language is set without reference to an editor, so it is put back before the checks, and
    // the step names compared in later tests stay English.
    setLanguage(Language::english);
    EXPECT_EQ(enable, "Etkinleştir");
    EXPECT_EQ(disable, "Devre Dışı Bırak");
}

TEST_F(ClipAttributes, LinkNeedsTwoAndUnlinkLeavesTheFormerPartnersTogether)
{
    const std::int32_t a = addClip(0, 0, 10);
    const std::int32_t b = addClip(1, 0, 10);
    const std::int32_t c = addClip(2, 0, 10);
    // Switched off because the test goes on to unlink one clip of the group by itself.
    editor->linkedSelection = false;
    editor->setSelection({a}, false);
    const std::size_t steps = editor->historyNames().size();
    editor->linkSelection();
    EXPECT_EQ(editor->historyNames().size(), steps);
    editor->setSelection({a, b, c}, false);
    editor->linkSelection();
    EXPECT_EQ(lastStep(), "Link");
    const std::int32_t group = editor->sequence.findClip(a)->link;
    EXPECT_NE(group, 0);
    editor->setSelection({a}, false);
    editor->unlinkSelection();
    EXPECT_EQ(lastStep(), "Unlink");
    EXPECT_EQ(editor->sequence.findClip(a)->link, 0);
    // Only the selected clip loses its link. The other two keep the old group number and so remain
    // linked to each other.
    EXPECT_EQ(editor->sequence.findClip(b)->link, group);
    EXPECT_EQ(editor->sequence.findClip(c)->link, group);
}

TEST_F(ClipAttributes, TimeInterpolationChangesOnlyVideoClipsThatDiffer)
{
    const auto [picture, sound] = addPair(0, 0, 0, 10);
    editor->setSelection({picture}, false);
    const std::size_t steps = editor->historyNames().size();
    editor->setTimeInterpolation(TimeInterpolation::frameSampling);
    // The clip already uses frame sampling, as the untouched sound still shows at the end, so
    // setting it again changes nothing and records no step.
    EXPECT_EQ(editor->historyNames().size(), steps);
    editor->setTimeInterpolation(TimeInterpolation::opticalFlow);
    EXPECT_EQ(lastStep(), "Time Interpolation");
    EXPECT_EQ(editor->sequence.findClip(picture)->interpolation, TimeInterpolation::opticalFlow);
    EXPECT_EQ(editor->sequence.findClip(sound)->interpolation, TimeInterpolation::frameSampling);
}

} // namespace
} // namespace lirvo::test
