/*
 * Checks how the editor picks a pair of touching clips, moves the cut between them and leaves trim
 * mode again, and how edits are trimmed straight to the playhead. Each test lays clips on tracks,
 * enters trim mode from the playhead, nudges the cut, then reads the result back from the
 * sequence, the history names, the playhead and the trim preview. Entering needs two clips that
 * touch, so tests set up their cuts first.
 */
#include "editor/tests/EditorFixture.h"

namespace lirvo::test {
namespace {

using TrimModeTest = EditorTest;

TEST_F(TrimModeTest, ThePairChoiceFavoursVideoAndTheEarlierTrack)
{
    addClip(2, 0, 10);
    addClip(2, 10, 10); // locked below
    const std::int32_t a = addClip(0, 0, 50);
    const std::int32_t b = addClip(0, 50, 50);
    addClip(1, 0, 50);
    addClip(1, 50, 50);
    // These two pairs touch at 210, which is 198 away from the playhead at 12, while the cuts on
    // tracks 0 and 1 are both at 50, only 38 away. That tie goes to the earlier track.
    const auto [p, s1] = addPair(0, 0, 200, 10);
    const auto [q, s2] = addPair(0, 0, 210, 10);
    editor->sequence.video[2].locked = true;
    // The closest cut is the one at 10 on track 2, but its track is locked, so it must be passed
    // over.
    editor->setPlayhead(12);
    ASSERT_TRUE(editor->enterTrimMode());
    EXPECT_EQ(editor->trimMode.outgoing, a);
    EXPECT_EQ(editor->trimMode.incoming, b);
    EXPECT_EQ(editor->playhead, 50);
    // The preview shows both sides of the cut: 49 is the last position the outgoing clip covers,
    // 50 the first of the incoming one.
    EXPECT_EQ(editor->trimPreview, (TrimPreview{true, 49, 50}));
    editor->exitTrimMode();
    EXPECT_EQ(editor->trimPreview, TrimPreview{});
    (void)p, (void)q, (void)s1, (void)s2;

    editor->newProject();
    const auto [v, sound] = addPair(0, 0, 0, 10);
    // Nothing touches on video: the audio pair is used.
    editor->perform("Audio", [&](Sequence& s) {
        Clip c = s.newClip(ClipKind::audio);
        c.start = 10;
        c.dur = 10;
        edit::placeClip(s, TrackRef{TrackType::audio, 0}, std::move(c));
    });
    ASSERT_TRUE(editor->enterTrimMode());
    EXPECT_EQ(editor->trimMode.outgoing, sound);
    (void)v;
}

TEST_F(TrimModeTest, RollsAreLimitedAndTheOffsetAccumulates)
{
    const std::int32_t a = addClip(0, 0, 50);
    const std::int32_t b = addClip(0, 50, 3);
    ASSERT_TRUE(editor->enterTrimMode());
    // The incoming clip is 3 long and must keep a length of 1, so a roll of 5 is cut down to 2.
    EXPECT_EQ(editor->trimModeNudge(5), 2);
    EXPECT_EQ(lastStep(), "Rolling Edit");
    EXPECT_EQ(editor->trimMode.offset, 2);
    EXPECT_EQ(editor->sequence.findClip(a)->dur, 52);
    const std::size_t steps = editor->historyNames().size();
    // With no room left the nudge reports 0 and must not add an empty step to the history.
    EXPECT_EQ(editor->trimModeNudge(5), 0);
    EXPECT_EQ(editor->historyNames().size(), steps);
    EXPECT_EQ(editor->playhead, editor->sequence.findClip(b)->start);
}

// A lock set after trim mode chose its pair protects the pair, and a locked partner keeps its cut.
TEST_F(TrimModeTest, LocksSetInTrimModeAreKept)
{
    struct Case {
        const char* name;
        bool lockPicture;
        bool lockSound;
        std::int64_t pictureCut; // where the picture's cut is after a nudge of 2
        std::int64_t soundCut;
    };
    // The picture is the chosen pair, so locking it stops the sound as well, whereas locking the
    // sound holds back only the sound.
    for (const Case c : {Case{"nothing locked", false, false, 52, 52}, Case{"sound locked", false, true, 52, 50},
                         Case{"picture locked", true, false, 50, 50}}) {
        editor->newProject();
        const auto [a, aSound] = addPair(0, 0, 0, 50);
        const auto [b, bSound] = addPair(0, 0, 50, 50);
        (void)b;
        (void)bSound;
        editor->setPlayhead(50);
        ASSERT_TRUE(editor->enterTrimMode()) << c.name;
        // The locks come after entering because a track locked earlier would not have been chosen
        // at all.
        editor->sequence.video[0].locked = c.lockPicture;
        editor->sequence.audio[0].locked = c.lockSound;
        editor->trimModeNudge(2);
        EXPECT_EQ(edit::clipEnd(*editor->sequence.findClip(a)), c.pictureCut) << c.name;
        EXPECT_EQ(edit::clipEnd(*editor->sequence.findClip(aSound)), c.soundCut) << c.name;
    }
}

TEST_F(TrimModeTest, RippleOutgoingPullsTheRestAndAnUndoThatSeparatesLeaves)
{
    const std::int32_t a = addClip(0, 0, 50);
    const std::int32_t b = addClip(0, 50, 50);
    const std::int32_t later = addClip(0, 100, 50);
    editor->setPlayhead(50);
    ASSERT_TRUE(editor->enterTrimMode());
    editor->cycleTrimType();
    EXPECT_EQ(editor->trimMode.type, 1);
    // Ten is taken off the end of the outgoing clip, and everything after it moves by the same
    // amount: 50 to 40 and 100 to 90.
    EXPECT_EQ(editor->trimModeNudge(-10), -10);
    EXPECT_EQ(lastStep(), "Ripple Trim");
    EXPECT_EQ(editor->sequence.findClip(a)->dur, 40);
    EXPECT_EQ(editor->sequence.findClip(b)->start, 40);
    EXPECT_EQ(editor->sequence.findClip(later)->start, 90);

    editor->exitTrimMode();
    // The first clip now ends at 40, so a start of 45 opens a gap. The length of 5 ends this clip
    // at 50, clear of the one at 90.
    editor->perform("Gap", [&](Sequence& s) { s.findClip(b)->start = 45; s.findClip(b)->dur = 5; });
    editor->undo();
    ASSERT_TRUE(editor->enterTrimMode());
    // Trim mode was entered on the cut that undo restored, so redo takes away the pair it holds.
    editor->redo(); // separates the clips again
    EXPECT_FALSE(editor->trimMode.active);
    EXPECT_EQ(editor->trimPreview, TrimPreview{});
}

TEST_F(TrimModeTest, TrimToPlayheadInItsFourForms)
{
    struct Case {
        bool previous, ripple;
        const char* name;
        std::int64_t laterStart, playhead;
    };
    // The middle clip covers 100 to 200 with the playhead at 120. Rippling the previous edit
    // removes 20, so the later clip goes to 180 and the playhead to the cut at 100; rippling the
    // next edit removes 80, giving 120. Without ripple a gap stays and the later clip keeps its
    // start.
    for (const Case c : {Case{true, true, "Ripple Trim Previous Edit to Playhead", 180, 100},
                         Case{true, false, "Trim Previous Edit to Playhead", 200, 120},
                         Case{false, true, "Ripple Trim Next Edit to Playhead", 120, 120},
                         Case{false, false, "Trim Next Edit to Playhead", 200, 120}}) {
        editor->newProject();
        addClip(0, 0, 100);
        const std::int32_t mid = addClip(0, 100, 100);
        const std::int32_t later = addClip(0, 200, 50);
        editor->setPlayhead(120);
        ASSERT_TRUE(editor->trimToPlayhead(c.previous, c.ripple));
        EXPECT_EQ(lastStep(), c.name);
        EXPECT_EQ(editor->sequence.findClip(later)->start, c.laterStart) << c.name;
        EXPECT_EQ(editor->playhead, c.playhead) << c.name;
        EXPECT_EQ(editor->sequence.findClip(mid) != nullptr, true);
    }
    editor->setPlayhead(0);
    // At 0 nothing lies before the playhead to trim, so the call reports failure.
    EXPECT_FALSE(editor->trimToPlayhead(true, false));
}

TEST_F(TrimModeTest, TheToggleEntersThenCyclesTheTrimType)
{
    addClip(0, 0, 50);
    addClip(0, 50, 50);
    editor->setPlayhead(50);
    editor->toggleTrimMode();
    ASSERT_TRUE(editor->trimMode.active);
    EXPECT_EQ(editor->trimMode.type, 0);
    // The type wraps from 2 back to 0 and the toggle never switches the mode off.
    for (const int type : {1, 2, 0}) {
        editor->toggleTrimMode();
        EXPECT_EQ(editor->trimMode.type, type);
    }
    EXPECT_TRUE(editor->trimMode.active) << "only Escape leaves trim mode";
}

TEST_F(TrimModeTest, SourceMarksSetDirectlyCountAsAChangeAndAreHeard)
{
    RecordingListener heard;
    editor->addListener(&heard);
    editor->sourceIn = -1.0;
    editor->sourceMarksChanged();
    // The listener is a local, so it is removed before the editor could call it after its
    // lifetime.
    editor->removeListener(&heard);
    EXPECT_TRUE(editor->modified);
    EXPECT_EQ(heard.count("source"), 1);
}

} // namespace
} // namespace lirvo::test
