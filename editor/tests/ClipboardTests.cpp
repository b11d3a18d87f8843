/*
 * Drives copy, cut and paste through the Editor, then the transitions it applies. A copy fills
 * editor->clipboard with clips whose ids are replaced by track codes, and clipboardAnchor keeps
 * the frame that a paste lines up with the playhead. A paste gives the clips new places and link
 * groups, selects them and moves the playhead to their end, which is why consecutive pastes follow
 * one another. The transition tests cover the default length, which clip stores a transition at a
 * cut, and which clips the default transition reaches.
 */
#include "editor/tests/EditorFixture.h"

#include "model/catalogue/EffectCatalogue.h"
#include "model/io/ProjectFile.h"

#include <set>

namespace lirvo::test {
namespace {

using Clipboard = EditorTest;
using Transitions = EditorTest;

TEST_F(Clipboard, CopiesHoldTrackCodesAndPasteMakesMissingTracks)
{
    std::int32_t picture = 0, sound = 0;
    // The tracks must exist before the pair is put on the second video and the third audio track.
    editor->perform("Tracks", [](Sequence& s) {
        s.video.resize(2);
        s.audio.resize(3);
    });
    std::tie(picture, sound) = addPair(1, 2, 10, 20);
    editor->setSelection({picture}, false);
    editor->copySelection();
    // Only the picture was selected; its linked sound comes along.
    ASSERT_EQ(editor->clipboard.size(), 2u);
    // The code is the track index plus one, negated for audio. Counting from one leaves no zero,
    // which could not carry a sign.
    EXPECT_EQ(editor->clipboard[0].id, 2);  // V2
    EXPECT_EQ(editor->clipboard[1].id, -3); // A3
    EXPECT_EQ(editor->clipboardAnchor, 10);
    EXPECT_TRUE(editor->clipboardHasKind(true));

    // Takes away the tracks the codes name, and the copied clips with them, so the paste can rely
    // only on the clipboard.
    editor->perform("Shrink", [](Sequence& s) {
        s.video.resize(1);
        s.audio.resize(1);
    });
    editor->setPlayhead(100);
    editor->paste(false);
    EXPECT_EQ(lastStep(), "Paste");
    ASSERT_EQ(editor->sequence.video.size(), 2u);
    ASSERT_EQ(editor->sequence.audio.size(), 3u);
    // A clip lands at playhead + start - anchor: 100 + 10 - 10 = 100.
    EXPECT_EQ(editor->sequence.video[1].clips.at(0).start, 100);
    EXPECT_EQ(editor->sequence.audio[2].clips.at(0).start, 100);
    // The pasted clips are 20 frames long, so the playhead stops at their end, 100 + 20.
    EXPECT_EQ(editor->playhead, 120);
    EXPECT_EQ(editor->selectedClips.size(), 2u);
}

TEST_F(Clipboard, ALinkedPairPastedTwiceMakesTwoNewGroups)
{
    const auto [picture, sound] = addPair(0, 0, 0, 10);
    editor->setSelection({picture}, false);
    editor->copySelection();
    editor->setPlayhead(50);
    editor->paste(false);
    // The playhead moved to 60 after the first paste, so the second pair lands behind the first
    // and does not overwrite it.
    editor->paste(false);
    std::set<std::int32_t> groups;
    for (const auto* tracks : {&editor->sequence.video, &editor->sequence.audio})
        for (const Track& t : *tracks)
            for (const Clip& c : t.clips)
                groups.insert(c.link);
    // One group for the source and one for each paste. A clip left unlinked would add its 0 as a
    // further value here.
    EXPECT_EQ(groups.size(), 3u);
    // The number of groups alone would not show a clip in the wrong group, so the members of each
    // are counted too.
    for (const std::int32_t group : groups) {
        int members = 0;
        for (const auto* tracks : {&editor->sequence.video, &editor->sequence.audio})
            for (const Track& t : *tracks)
                for (const Clip& c : t.clips)
                    members += c.link == group;
        EXPECT_EQ(members, 2) << group;
    }
}

TEST_F(Clipboard, PasteInsertSplitsAndPushesTheClipUnderThePlayhead)
{
    // The source is on the first track and the long clips on two others, so the insert has to open
    // a gap on tracks it pastes nothing into.
    const std::int32_t source = addClip(0, 0, 10);
    const std::int32_t under = addClip(1, 0, 100);
    const std::int32_t lockedUnder = addClip(2, 0, 100);
    editor->setSelection({source}, false);
    editor->copySelection();
    // Locked after the clips are laid, since the lock is there to stop the paste and not the
    // setup.
    editor->sequence.video[2].locked = true;
    editor->setPlayhead(40);
    editor->paste(true);
    EXPECT_EQ(lastStep(), "Paste Insert");
    const auto& v2 = editor->sequence.video[1].clips;
    ASSERT_EQ(v2.size(), 2u);
    EXPECT_EQ(v2[0].id, under);
    EXPECT_EQ(v2[0].dur, 40);
    // The cut at 40 is pushed by the 10 pasted frames, so the right half starts at 50.
    EXPECT_EQ(v2[1].start, 50);
    // A locked track is neither split nor pushed, although its clip lies under the playhead as
    // well.
    EXPECT_EQ(editor->sequence.findClip(lockedUnder)->dur, 100);
    EXPECT_EQ(editor->playhead, 50);
}

// Inserting into a linked pair cuts it as Add Edit does: each half its own group, the pasted pair a third.
TEST_F(Clipboard, PasteInsertIntoALinkedPairKeepsEveryGroupWhole)
{
    // The source lies at 0-10 and the second pair at 10-110, so frame 40 falls inside the second
    // pair on both tracks.
    const auto [source, sourceSound] = addPair(0, 0, 0, 10);
    addPair(0, 0, 10, 100);
    editor->setSelection({source}, false);
    editor->copySelection();
    ASSERT_EQ(editor->clipboard.size(), 2u);
    editor->setPlayhead(40);
    editor->paste(true);
    const auto& v = editor->sequence.video[0].clips;
    const auto& a = editor->sequence.audio[0].clips;
    // The sizes are asserted before the loop, which indexes four clips on each track.
    ASSERT_EQ(v.size(), 4u);
    ASSERT_EQ(a.size(), 4u);
    std::set<std::int32_t> groups;
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(v[i].start, a[i].start) << i;
        // Without this check two unlinked clips would pass the next comparison, as 0 equals 0.
        EXPECT_NE(v[i].link, 0) << i;
        EXPECT_EQ(v[i].link, a[i].link) << i;
        groups.insert(v[i].link);
    }
    EXPECT_EQ(groups.size(), 4u); // the source, the left half, the pasted pair and the right half
    // In order the clips start at 0, 10, 40 and 50, so index 2 is the pasted one.
    EXPECT_EQ(v[2].start, 40);
    EXPECT_EQ(editor->sequence.findClip(sourceSound)->link, v[0].link);
}

TEST_F(Clipboard, ClipsAimedAtALockedTrackAreNotPasted)
{
    const std::int32_t a = addClip(0, 0, 10);
    const std::int32_t kept = addClip(0, 100, 50);
    editor->setSelection({a}, false);
    editor->copySelection();
    editor->sequence.video[0].locked = true;
    // Frame 110 lies inside the clip at 100-150, so a paste that ignored the lock would cut into
    // it and change its length.
    editor->setPlayhead(110);
    const std::size_t steps = editor->historyNames().size();
    editor->paste(false);
    EXPECT_EQ(editor->sequence.findClip(kept)->dur, 50);
    EXPECT_EQ(editor->sequence.video[0].clips.size(), 2u);
    // Either outcome is accepted: a paste that places nothing may or may not leave a step.
    EXPECT_LE(editor->historyNames().size(), steps + 1);
}

// A nest clip names its sequence by id: pasted into that sequence, or into another project whose ids
// mean other sequences, it would make a sequence contain itself.
TEST_F(Clipboard, NestClipsArePastedOnlyWhereTheyCannotNestASequenceInItself)
{
    // The host's id is kept because the test leaves this sequence and has to come back to it.
    const std::int32_t host = editor->sequence.id;
    editor->setSelection({addClip(0, 0, 20)}, false);
    editor->nestSelection();
    const std::int32_t nested = editor->sequence.video[0].clips.at(0).sequence;
    // No new selection is needed: nesting leaves the nest clip selected.
    editor->copySelection();
    ASSERT_EQ(editor->clipboard.size(), 1u);

    editor->activateSequence(nested);
    editor->setPlayhead(40);
    // Comparing the whole sequence as JSON catches any trace of a refused paste, not just an extra
    // clip.
    const std::string inside = sequenceJson(editor->sequence);
    editor->paste(false);
    EXPECT_EQ(sequenceJson(editor->sequence), inside);

    editor->activateSequence(host);
    editor->setPlayhead(40);
    // The same clipboard is accepted here, so the refusal above depends on the target sequence and
    // not on the clip.
    editor->paste(false);
    EXPECT_EQ(editor->sequence.video[0].clips.size(), 2u) << "the host takes a second copy";

    // A new project reuses the sequence ids: the copied nest clip would name its first nested sequence.
    editor->copySelection();
    editor->newProject();
    EXPECT_TRUE(editor->clipboard.empty());
    editor->setSelection({addClip(0, 0, 20)}, false);
    editor->nestSelection();
    // Makes sure the ids really do repeat; if they did not, the paste below would prove nothing.
    ASSERT_EQ(editor->sequence.video[0].clips.at(0).sequence, nested);
    editor->activateSequence(nested);
    editor->setPlayhead(40);
    editor->paste(false);
    EXPECT_EQ(editor->sequence.video[0].clips.size(), 1u);
}

TEST_F(Clipboard, RangeCopyCutsAtTheMarksAndAnEmptyRangeKeepsTheOldClipboard)
{
    const std::int32_t a = addClip(0, 0, 100);
    editor->setSelection({a}, false);
    editor->copySelection();
    // An empty clip selection makes the later copySelection() fall back to the range between the
    // marks.
    editor->selectedClips.clear();
    // No clip lies between 200 and 300, so the copy reports false and the clip copied earlier, 100
    // frames long, stays.
    editor->sequence.in = 200;
    editor->sequence.out = 300;
    EXPECT_FALSE(editor->copyInOut());
    ASSERT_EQ(editor->clipboard.size(), 1u);
    EXPECT_EQ(editor->clipboard[0].dur, 100);

    editor->sequence.in = 20;
    editor->sequence.out = 50;
    editor->copySelection(); // no clip selected: the range
    ASSERT_EQ(editor->clipboard.size(), 1u);
    // The copied piece keeps its place in the sequence, 20, and is not counted from the anchor.
    // Its length is 50 - 20 = 30.
    EXPECT_EQ(editor->clipboard[0].start, 20);
    EXPECT_EQ(editor->clipboard[0].dur, 30);
    // Code 1 is the first video track.
    EXPECT_EQ(editor->clipboard[0].id, 1);
    EXPECT_EQ(editor->clipboardAnchor, 20);
    EXPECT_EQ(editor->sequence.findClip(a)->dur, 100); // the live sequence is untouched
}

TEST_F(Clipboard, CutOfACaptionEmptiesTheClipboard)
{
    const std::int32_t a = addClip(0, 0, 100);
    editor->setSelection({a}, false);
    editor->copySelection();
    editor->addCaption("Hi");
    // Adding a caption takes the selection away from the clips, so the cut acts on the caption
    // alone.
    ASSERT_TRUE(editor->selectedClips.empty());
    editor->cut();
    // Captions are not held on the clipboard, and the old clip must not stay there as if it were
    // what was cut. An empty range copy, by contrast, keeps it.
    EXPECT_TRUE(editor->clipboard.empty());
    EXPECT_TRUE(editor->sequence.captions.empty());
}

TEST_F(Clipboard, PasteAttributesNeedsAnEffectFlag)
{
    const std::int32_t source = addClip(0, 0, 10);
    const std::int32_t target = addClip(0, 10, 20);
    editor->perform("Blur", [&](Sequence& s) { s.findClip(source)->effects.push_back(makeEffect(EffectType::gaussianBlur)); });
    editor->setSelection({source}, false);
    editor->copySelection();
    editor->setSelection({target}, false);
    const std::size_t steps = editor->historyNames().size();
    edit::Attributes onlyScale;
    // scaleTimes only says how other attributes are pasted. Alone it names nothing to paste, so no
    // clip is counted and no step recorded.
    onlyScale.scaleTimes = true;
    EXPECT_EQ(editor->pasteAttributes(onlyScale), 0);
    EXPECT_EQ(editor->historyNames().size(), steps);

    edit::Attributes effects;
    effects.videoEffects = true;
    EXPECT_EQ(editor->pasteAttributes(effects), 1);
    EXPECT_EQ(lastStep(), "Paste Attributes");
    EXPECT_NE(editor->sequence.findClip(target)->findEffect(EffectType::gaussianBlur), nullptr);

    edit::Attributes motion;
    motion.motion = true;
    const auto [picture, sound] = addPair(1, 1, 0, 10);
    // With linked selection on, choosing the sound would bring in the picture, which does have
    // motion.
    editor->linkedSelection = false;
    editor->setSelection({sound}, false);
    // The clip is counted although nothing in it changed, so the return value does not tell
    // whether a step was recorded.
    EXPECT_EQ(editor->removeAttributes(motion), 1);
    EXPECT_EQ(lastStep(), "Add") << "a sound clip has no motion to remove: nothing changed, nothing recorded";
    (void)picture;
}

TEST_F(Clipboard, HasKindAsksForTheKindHeld)
{
    const auto [picture, sound] = addPair(0, 0, 0, 10);
    // Otherwise the linked picture would be copied too and the first check below would fail.
    editor->linkedSelection = false;
    editor->setSelection({sound}, false);
    editor->copySelection();
    EXPECT_FALSE(editor->clipboardHasKind(true));
    EXPECT_TRUE(editor->clipboardHasKind(false));
    (void)picture;
}

TEST_F(Transitions, DefaultLengthFollowsTheRateAndPreference)
{
    struct Case {
        double fps, seconds;
        std::int64_t frames;
    };
    // Rate times seconds, kept between 1 and kMaxFrame: 24 x 0.04 = 0.96 gives 1, and 1e300
    // seconds gives the upper limit. NaN gives 1 as well.
    for (const Case c : {Case{30, 1.0, 30}, Case{24, 0.04, 1}, Case{30, 0.0, 1}, Case{30, 1e300, edit::kMaxFrame},
                         Case{30, std::numeric_limits<double>::quiet_NaN(), 1}}) {
        editor->sequence.fps = c.fps;
        editor->transitionSeconds = c.seconds;
        EXPECT_EQ(editor->defaultTransitionFrames(), c.frames) << c.fps << " " << c.seconds;
    }
}

TEST_F(Transitions, TheTypeMustSuitTheClipAndAJoinedEndIsSelectedAsTheNextStart)
{
    const auto [picture, sound] = addPair(0, 0, 0, 40);
    const std::int32_t next = addClip(0, 40, 40);
    const std::size_t steps = editor->historyNames().size();
    // A sound type on a picture and a picture type on a sound are both refused without a step.
    editor->applyTransitionTo(picture, edit::Edge::start, TransitionType::constantPower);
    editor->applyTransitionTo(sound, edit::Edge::start, TransitionType::crossDissolve);
    EXPECT_EQ(editor->historyNames().size(), steps);

    editor->applyTransitionTo(picture, edit::Edge::end, TransitionType::crossDissolve);
    EXPECT_EQ(lastStep(), "Apply Cross Dissolve");
    ASSERT_TRUE(editor->selectedTransition.has_value());
    // The next clip starts at 40, where this one ends, so the transition is stored as that clip's
    // start. The selection names the same clip with edge 0, the side that holds the data.
    EXPECT_EQ(*editor->selectedTransition, (Editor::TransitionSel{next, 0}));
    EXPECT_EQ(editor->sequence.findClip(next)->tin.type, TransitionType::crossDissolve);
}

TEST_F(Transitions, DefaultTransitionsSearchTwoSecondsAroundThePlayhead)
{
    struct Case {
        std::int64_t playhead;
        bool added;
    };
    // Two seconds at 30 fps are 60 frames. The clip ends at 100, so 159 is 59 frames away and
    // within reach, while 160 is exactly 60 away and already outside.
    for (const Case c : {Case{159, true}, Case{160, false}}) {
        // A new project also clears the history, so lastStep() cannot return the name recorded by
        // the case before.
        editor->newProject();
        editor->sequence.fps = 30;
        const std::int32_t id = addClip(0, 0, 100);
        editor->setPlayhead(c.playhead);
        editor->applyDefaultTransition(true, true);
        EXPECT_EQ(lastStep() == "Apply Default Transition", c.added) << "recorded only when it made one";
        EXPECT_EQ(editor->sequence.findClip(id)->tout.type != TransitionType::none, c.added) << c.playhead;
    }
}

TEST_F(Transitions, DefaultTransitionsSkipLockedAndUntargetedTracksAndFindTheCutFirst)
{
    const std::int32_t a = addClip(0, 0, 40);
    const std::int32_t b = addClip(0, 40, 40);
    // These two clips also end at frame 40, so distance cannot be why they are passed over, only
    // the lock and the missing target.
    const std::int32_t locked = addClip(1, 0, 40);
    const std::int32_t untargeted = addClip(2, 0, 40);
    editor->sequence.video[1].locked = true;
    editor->sequence.video[2].targeted = false;
    editor->setPlayhead(40);
    editor->applyDefaultTransition(true, false);
    // One transition serves the cut, stored at the start of the later clip; the end of the earlier
    // one stays empty.
    EXPECT_EQ(editor->sequence.findClip(b)->tin.type, TransitionType::crossDissolve);
    EXPECT_EQ(editor->sequence.findClip(a)->tout.type, TransitionType::none);
    EXPECT_EQ(editor->sequence.findClip(locked)->tout.type, TransitionType::none);
    EXPECT_EQ(editor->sequence.findClip(untargeted)->tout.type, TransitionType::none);
}

TEST_F(Transitions, ALinkedSelectionGetsBothKindsAtBothEnds)
{
    const auto [picture, sound] = addPair(0, 0, 0, 100);
    // Linked selection adds the sound. The playhead is not set in this test, as the selected clips
    // decide where the transitions go.
    editor->setSelection({picture}, false);
    editor->applyDefaultTransition(true, true);
    const Clip* v = editor->sequence.findClip(picture);
    const Clip* s = editor->sequence.findClip(sound);
    // One call covers both ends and picks the type by clip kind, a dissolve for pictures and
    // constant power for sounds.
    EXPECT_EQ(v->tin.type, TransitionType::crossDissolve);
    EXPECT_EQ(v->tout.type, TransitionType::crossDissolve);
    EXPECT_EQ(s->tin.type, TransitionType::constantPower);
    EXPECT_EQ(s->tout.type, TransitionType::constantPower);
}

} // namespace
} // namespace lirvo::test
