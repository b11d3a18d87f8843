/*
 * Exercises moving clips in time and across tracks, finding a delta that avoids small collisions,
 * and copying clips. Moves take one frame delta for the whole set and separate track deltas for
 * video and audio. The last argument of moveClips decides what an overlap does: true turns it into
 * a transition whose handles record the frames hidden on both sides, false lets the moved clip
 * overwrite. Those handles are what a later move uses to give the frames back, so several tests
 * make two moves or start with handles already set.
 */
#include "model/edit/EditMove.h"

#include "model/edit/tests/EditTestSequence.h"

#include <gtest/gtest.h>

#include <limits>

namespace lirvo {
namespace {

using namespace lirvo::test;

TEST(EditMove, DeltaStopsAtFrameZeroForTheWholeSet)
{
    Sequence sequence = makeDefaultSequence();
    const std::int32_t a = put(sequence, kV1, 30, 5);
    const std::int32_t b = put(sequence, kV2, 10, 5);
    // The earliest listed clip sets the limit for all of them: a alone may go back 30 frames, a
    // and b together only 10. The smallest int64 has no positive counterpart, so code that negates
    // the delta would overflow.
    EXPECT_EQ(edit::clampMoveDelta(sequence, {a}, -50), -30);
    EXPECT_EQ(edit::clampMoveDelta(sequence, {a, b, 999}, -50), -10);
    EXPECT_EQ(edit::clampMoveDelta(sequence, {a}, std::numeric_limits<std::int64_t>::min()), -30);

    ASSERT_TRUE(edit::moveClips(sequence, {a, b}, -50, 0, 0, false));
    EXPECT_EQ(spans(sequence, kV1), (Spans{{20, 25}}));
    EXPECT_EQ(spans(sequence, kV2), (Spans{{0, 5}}));
}

TEST(EditMove, RefusedMovesChangeNothing)
{
    struct Case {
        const char* what;
        std::int32_t videoDelta;
        std::int32_t audioDelta;
    };
    // The last case asks for index 0 + 2147483647, which needs one track more than int32 can
    // count. The audio delta plays no part, as the listed clip is video.
    const Case cases[] = {
        {"onto a locked track", 1, 0},
        {"below the first track", -1, 0},
        {"far past the last track", 5000, 0},
        {"huge track delta", std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min()},
    };
    for (const Case& c : cases) {
        Sequence sequence = makeDefaultSequence();
        Clip a = makeClip(sequence, 0, 100, 0.0, 10.0);
        Clip b = makeClip(sequence, 100, 100, 1.0, 10.0);
        // Makes a half-done refusal visible: if B were lifted before its target track was checked,
        // A would already have its 5 hidden frames back.
        b.tin = Transition{TransitionType::crossDissolve, 10, 5, 5};
        put(sequence, kV1, std::move(a));
        const std::int32_t id = put(sequence, kV1, std::move(b));
        sequence.video[1].locked = true;
        const Sequence before = sequence;
        EXPECT_FALSE(edit::moveClips(sequence, {id}, 10, c.videoDelta, c.audioDelta, true)) << c.what;
        EXPECT_EQ(sequence, before) << c.what;
    }

    Sequence sequence = makeDefaultSequence();
    const std::int32_t id = put(sequence, kV1, 10, 10);
    const Sequence before = sequence;
    // Moving by zero counts as done, not as refused, and the unknown id does not alter that.
    EXPECT_TRUE(edit::moveClips(sequence, {id, 999}, 0, 0, 0, true));
    EXPECT_EQ(sequence, before) << "a move of nothing";
}

TEST(EditMove, OverlapsBecomeTransitions)
{
    struct Case {
        // Also the delta passed to moveClips, because B starts at frame 0.
        std::int64_t dropAt;
        Spans expected;
        // The last two numbers are the frames hidden at A's end and at B's head. An overlap of 11
        // splits into 6 and 5, the odd frame going to A. Dropped at 15, the overlap is 85, split
        // into 43 and 42, and the length is held to B's remaining 58 while the handles keep the
        // full 85.
        Transition tin;
        double inFrames; // B's first frame in source frames
    };
    const Case cases[] = {
        {90, {{0, 95}, {95, 190}}, {TransitionType::crossDissolve, 10, 5, 5}, 5},
        {89, {{0, 94}, {94, 189}}, {TransitionType::crossDissolve, 11, 6, 5}, 5},
        {99, {{0, 99}, {99, 199}}, {}, 0}, // one frame: no transition, the neighbour loses it
        // Dropped deep: the transition is no longer than the clip it sits on after the cut.
        {15, {{0, 57}, {57, 115}}, {TransitionType::crossDissolve, 58, 43, 42}, 42},
    };
    for (const Case& c : cases) {
        Sequence sequence = makeDefaultSequence();
        put(sequence, kV1, 0, 100, 0.0, 100.0);
        const std::int32_t b = put(sequence, kV2, 0, 100, 0.0, 100.0);
        ASSERT_TRUE(edit::moveClips(sequence, {b}, c.dropAt, -1, 0, true));
        EXPECT_EQ(spans(sequence, kV1), c.expected) << c.dropAt;
        const Clip& moved = *sequence.findClip(b);
        EXPECT_EQ(moved.tin, c.tin) << c.dropAt;
        EXPECT_DOUBLE_EQ(moved.in, framesAt30(static_cast<std::int64_t>(c.inFrames))) << c.dropAt;
        EXPECT_LE(moved.tin.dur, moved.dur);
    }
}

TEST(EditMove, AudioOverlapAndRightNeighbour)
{
    Sequence sequence = makeDefaultSequence();
    const std::int32_t later = put(sequence, kA1, 100, 100, 0.0, 100.0);
    const std::int32_t moved = put(sequence, kA2, 0, 100, 0.0, 100.0);
    ASSERT_TRUE(edit::moveClips(sequence, {moved}, 10, 0, -1, true));
    EXPECT_EQ(spans(sequence, kA1), (Spans{{10, 105}, {105, 200}}));
    // The transition sits on the clip after the cut, here the one that was not moved. The moved
    // clip covers 10..110 and overlaps by 10 frames, so the cut falls at 105 and the later clip
    // begins 5 frames further into its source.
    EXPECT_EQ(sequence.findClip(later)->tin, (Transition{TransitionType::constantPower, 10, 5, 5}));
    EXPECT_DOUBLE_EQ(sequence.findClip(later)->in, framesAt30(5));
}

TEST(EditMove, MovingAwayGivesHiddenFramesBack)
{
    Sequence sequence = makeDefaultSequence();
    const std::int32_t a = put(sequence, kV1, 0, 100, 0.0, 100.0);
    const std::int32_t b = put(sequence, kV2, 0, 100, 0.0, 100.0);
    ASSERT_TRUE(edit::moveClips(sequence, {b}, 90, -1, 0, true));
    // B lies at 95 after the first move. Adding 200 gives 295, and the 5 head frames it shows
    // again bring its start to 290.
    ASSERT_TRUE(edit::moveClips(sequence, {b}, 200, 0, 0, false));
    EXPECT_EQ(spans(sequence, kV1), (Spans{{0, 100}, {290, 390}}));
    EXPECT_EQ(sequence.findClip(b)->tin, Transition{});
    EXPECT_DOUBLE_EQ(sequence.findClip(b)->in, 0.0);
    EXPECT_EQ(sequence.findClip(a)->dur, 100);
}

TEST(EditMove, GivenBackHeadFramesStillStopAtFrameZero)
{
    // B shows its 5 hidden head frames again once it leaves A, so it starts 5 frames earlier than the
    // delta was clamped for.
    Sequence sequence = makeDefaultSequence();
    put(sequence, kV1, 0, 11);
    Clip b = makeClip(sequence, 11, 10, 1.0, 10.0);
    b.tin = Transition{TransitionType::crossDissolve, 10, 5, 5};
    const std::int32_t id = put(sequence, kV1, std::move(b));

    // With its head frames back, B would cover -5..10. It is placed at 0 with all 15 frames
    // instead of losing those before 0.
    ASSERT_TRUE(edit::moveClips(sequence, {id}, -11, 0, 0, false));
    const Clip& moved = *sequence.findClip(id);
    EXPECT_EQ(moved.start, 0);
    EXPECT_EQ(moved.dur, 15);
    EXPECT_DOUBLE_EQ(moved.in, 1.0 - framesAt30(5));
    EXPECT_EQ(spans(sequence, kV1), (Spans{{0, 15}, {15, 16}})) << "A got its 5 frames back, then B overwrote it";
}

TEST(EditMove, StayingNeighboursNeverOverlapWhenHandlesOutgrowTheClip)
{
    // B sits between A and C with handles of 5 frames on each side but is only 4 frames long: giving A and
    // C all their hidden frames back would make them overlap.
    Sequence sequence = makeDefaultSequence();
    const std::int32_t a = put(sequence, kV1, 0, 100, 0.0, 100.0);
    Clip b = makeClip(sequence, 100, 4, 10.0, 100.0);
    b.tin = Transition{TransitionType::crossDissolve, 4, 5, 5};
    const std::int32_t bId = put(sequence, kV1, std::move(b));
    Clip c = makeClip(sequence, 104, 100, 10.0, 100.0);
    c.tin = Transition{TransitionType::crossDissolve, 4, 5, 5};
    const std::int32_t cId = put(sequence, kV1, std::move(c));

    // B frees 4 frames, 100..104. A would like 5 and end at 105, C would like 5 and start at 99. A
    // is served first and takes all 4, so nothing is left for C.
    ASSERT_TRUE(edit::moveClips(sequence, {bId}, 0, 1, 0, false));
    const Clip& left = *sequence.findClip(a);
    const Clip& right = *sequence.findClip(cId);
    EXPECT_LE(edit::clipEnd(left), right.start);
    EXPECT_EQ(edit::clipEnd(left), 104) << "A takes the freed frames first";
    EXPECT_EQ(right.start, 104);
}

TEST(EditMove, CollisionFreeDelta)
{
    struct Case {
        std::int64_t delta;
        std::int64_t expected;
    };
    // A 100-frame clip on V2 dragged onto V1, where a neighbour covers 200..300 and another 400..450.
    const Case cases[] = {
        {130, 100}, // last 30 frames over the neighbour: pushed back to end where it starts
        {160, 160}, // 60 frames: too much overlap, left alone
        {290, 300}, // first 10 frames over its end: pushed on to start where it ends
        {10, 10},   // no overlap
        {-20, -20}, // no overlap: unchanged, even before frame 0
    };
    for (const Case& c : cases) {
        Sequence sequence = makeDefaultSequence();
        put(sequence, kV1, 200, 100);
        put(sequence, kV1, 400, 50);
        const std::int32_t id = put(sequence, kV2, 0, 100);
        EXPECT_EQ(edit::collisionFreeDelta(sequence, {id}, c.delta, -1, 0), c.expected) << c.delta;
    }

    Sequence sequence = makeDefaultSequence();
    put(sequence, kV1, 0, 50);
    put(sequence, kV1, 110, 50);
    const std::int32_t id = put(sequence, kV2, 40, 80);
    // The clip covers 40..120 and overlaps both neighbours by 10 frames. Pushing it off either one
    // drives it 20 frames into the other, so the delta comes back as given.
    EXPECT_EQ(edit::collisionFreeDelta(sequence, {id}, 0, -1, 0), 0) << "a push into another clip is not applied";
    EXPECT_EQ(edit::collisionFreeDelta(sequence, {id}, 0, 5, 0), 0) << "no such track";
}

TEST(EditDuplicate, LinkGroupsAndRefusal)
{
    Sequence sequence = makeDefaultSequence();
    Clip picture = makeClip(sequence, 0, 100);
    Clip sound = makeClip(sequence, 0, 100, 0.0, 0.0, ClipKind::audio);
    picture.link = sound.link = 3;
    const std::int32_t p = put(sequence, kV1, std::move(picture));
    const std::int32_t s = put(sequence, kA1, std::move(sound));

    // The id listed twice gives one copy. Both copies share a new group, 3 + 1 = 4, so they are
    // not tied to the originals.
    const std::vector<std::int32_t> pair = edit::duplicateClips(sequence, {p, s, p}, 200, 0, 0);
    ASSERT_EQ(pair.size(), 2u);
    EXPECT_EQ(sequence.findClip(pair[0])->link, 4);
    EXPECT_EQ(sequence.findClip(pair[1])->link, 4);
    EXPECT_EQ(sequence.findClip(pair[0])->start, 200);

    // Its partner is not copied along, so the copy has nobody to be linked to and gets 0.
    const std::vector<std::int32_t> alone = edit::duplicateClips(sequence, {p}, 400, 0, 0);
    ASSERT_EQ(alone.size(), 1u);
    EXPECT_EQ(sequence.findClip(alone[0])->link, 0);

    // The first copy would need new video tracks, the second meets a locked track: nothing may change.
    sequence.audio[1].locked = true;
    const Sequence before = sequence;
    // All targets must be settled before the first change: tracks added for the video copy would
    // otherwise remain after the locked A2 refuses the sound.
    EXPECT_TRUE(edit::duplicateClips(sequence, {p, s}, 0, 5, 1).empty());
    EXPECT_EQ(sequence, before);
    EXPECT_TRUE(edit::duplicateClips(sequence, {p}, 0, 10'000, 0).empty());
    EXPECT_EQ(sequence, before);
}

TEST(EditDuplicate, CopiesNearFrameZeroKeepTheirSpacing)
{
    Sequence sequence = makeDefaultSequence();
    const std::int32_t a = put(sequence, kV1, 10, 5);
    const std::int32_t b = put(sequence, kV1, 30, 5);
    // The delta is clamped for the set, from -50 to -10, so the copies start at 0 and 20. Clamped
    // one by one, both would land at 0.
    const std::vector<std::int32_t> copies = edit::duplicateClips(sequence, {a, b}, -50, 1, 0);
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(spans(sequence, kV2), (Spans{{0, 5}, {20, 25}}));
    // A copy aimed above the first track is still made, where moveClips refuses the same kind of
    // delta.
    EXPECT_EQ(edit::duplicateClips(sequence, {a}, 0, -4, 0).size(), 1u) << "raised to the first track";
}

} // namespace
} // namespace lirvo
