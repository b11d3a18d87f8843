/*
 * Exercises the edits that change clips where they lie, or take them away, on small sequences
 * built by makeDefaultSequence and put. A test keeps the ids that put returns, runs an edit, then
 * looks the clips up again or compares the start and end frames of whole tracks. Where an edit
 * must refuse or ignore its input, the sequence is copied first and compared as a whole, so a
 * partial change shows up too. Source times are in seconds and positions in frames; expected
 * values that mix the two count 30 frames to a second.
 */
#include "model/edit/EditClips.h"
#include "model/edit/EditGaps.h"
#include "model/edit/EditTransitions.h"
#include "model/edit/tests/EditTestSequence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <utility>

namespace lirvo::test {
namespace {

using edit::Edge;

// ---------------------------------------------------------------------------------------------------------
// Speed

struct SpeedCase {
    // Becomes the end of the test name, so it must be unique within the table and hold nothing but
    // letters, digits and underscores, as GoogleTest requires.
    const char* name;
    // Applied to a clip at speed 1. The stored speed is held to 0.05 through 20: a factor of 30
    // gives 20, and 0 gives 0.05.
    double factor;
    // With ripple the follower moves by the change in duration, earlier or later. Without it the
    // follower stays, and a growing clip has to end where the follower starts.
    bool ripple;
    double srcLen;
    // The old duration divided by the stored speed, then cut to the room and source available: 100
    // / 0.05 = 2000, but 100 / 0.5 = 200 becomes 150 without ripple.
    std::int64_t expectedDur;
    double expectedSpeed;
    std::int64_t expectedNextStart; // the clip that follows at 150
};

class SetSpeed : public testing::TestWithParam<SpeedCase> {};

TEST_P(SetSpeed, ChangesDurationWithinSourceAndNeighbours)
{
    const SpeedCase& c = GetParam();
    Sequence s = makeDefaultSequence();
    const std::int32_t id = put(s, kV1, 0, 100, 0.0, c.srcLen);
    const std::int32_t next = put(s, kV1, 150, 20, 0.0, 100.0);
    // Starts at the same frame as the follower on V1. A ripple that picked clips by frame alone,
    // or followed sync lock as deleteClips does, would move it.
    const std::int32_t other = put(s, kV2, 150, 20);
    edit::setSpeed(s, {id}, c.factor, c.ripple);
    const Clip& clip = *s.findClip(id);
    EXPECT_EQ(clip.dur, c.expectedDur);
    EXPECT_DOUBLE_EQ(clip.speed, c.expectedSpeed);
    EXPECT_EQ(clip.start, 0);
    EXPECT_EQ(clip.in, 0.0);
    EXPECT_EQ(s.findClip(next)->start, c.expectedNextStart);
    EXPECT_EQ(s.findClip(other)->start, 150) << "other tracks never move";
}

INSTANTIATE_TEST_SUITE_P(Cases, SetSpeed,
                         testing::Values(SpeedCase{"double", 2.0, false, 100.0, 50, 2.0, 150},
                                         SpeedCase{"doubleRipple", 2.0, true, 100.0, 50, 2.0, 100},
                                         SpeedCase{"halfStopsAtNext", 0.5, false, 100.0, 150, 0.5, 150},
                                         SpeedCase{"halfRipplePushes", 0.5, true, 100.0, 200, 0.5, 250},
                                         SpeedCase{"aboveLimitIsTwenty", 30.0, false, 100.0, 5, 20.0, 150},
                                         SpeedCase{"zeroIsMinimum", 0.0, true, 100.0, 2000, 0.05, 2050},
                                         // 3 s of source at half speed: 180 frames at most.
                                         SpeedCase{"sourceLimits", 0.5, true, 3.0, 180, 0.5, 230}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(SetSpeedLimits, TwoSecondsLeftAtHalfSpeedLastAtMost120Frames)
{
    Sequence s = makeDefaultSequence();
    // From 8 s to the end at 10 s there are 60 source frames, which last 60 / 0.5 = 120 frames.
    // Dividing the duration alone would give 90 / 0.5 = 180.
    const std::int32_t id = put(s, kV1, 0, 90, 8.0, 10.0);
    edit::setSpeed(s, {id}, 0.5, true);
    EXPECT_EQ(s.findClip(id)->dur, 120);
}

TEST(SetSpeedLimits, ReversedClipCountsTheSourceBeforeItsInPoint)
{
    Sequence s = makeDefaultSequence();
    // Reversed playback runs from the in-point down to 0, so 2 s are left here. Counted forwards
    // there would be 98 s, and the result would be 180 instead of 120.
    Clip clip = makeClip(s, 0, 90, 2.0, 100.0);
    clip.reversed = true;
    const std::int32_t id = put(s, kV1, std::move(clip));
    edit::setSpeed(s, {id}, 0.5, true);
    EXPECT_EQ(s.findClip(id)->dur, 120); // 2 s left backwards at half speed
}

TEST(SetSpeedLimits, ClipsWithoutSourceNestClipsAndNaNKeepTheirSpeed)
{
    Sequence s = makeDefaultSequence();
    const std::int32_t title = put(s, kV1, 0, 100);
    Clip nest = makeClip(s, 200, 100, 0.0, 10.0, ClipKind::nest);
    const std::int32_t nestId = put(s, kV1, std::move(nest));
    const std::int32_t video = put(s, kV2, 0, 100, 0.0, 100.0);
    const Sequence before = s;
    // The nest clip has a source length, so its kind alone must keep it unchanged. The unknown id
    // is skipped without stopping the call. NaN goes to a clip that could change speed, because a
    // clamp such as std::clamp hands NaN back.
    edit::setSpeed(s, {title, nestId, 999}, 2.0, true);
    edit::setSpeed(s, {video}, std::nan(""), true);
    EXPECT_EQ(s, before);
}

// The source's last frame at speed 1 cannot play at speed 2: one frame would need two frames of source.
TEST(SetSpeedLimits, ClipWithLessThanOneFrameOfSourceLeftKeepsItsSpeed)
{
    Sequence s = makeDefaultSequence();
    // One source frame is left, which lasts 1 / 2 = 0.5 frames at speed 2. Speed and duration must
    // both stay, since a new speed with the old duration would read past the source.
    const std::int32_t id = put(s, kV1, 0, 1, framesAt30(29), framesAt30(30));
    edit::setSpeed(s, {id}, 2.0, true);
    EXPECT_EQ(s.findClip(id)->dur, 1);
    EXPECT_EQ(s.findClip(id)->speed, 1.0);
}

TEST(SetSpeedLimits, ShorterClipFitsItsTransitions)
{
    Sequence s = makeDefaultSequence();
    Clip clip = makeClip(s, 0, 100, 0.0, 100.0);
    // The clip shrinks to 100 / 4 = 25 frames, so a transition of 40 has to shrink with it.
    clip.tout = Transition{TransitionType::crossDissolve, 40, 0, 0};
    const std::int32_t id = put(s, kV1, std::move(clip));
    edit::setSpeed(s, {id}, 4.0, false);
    EXPECT_EQ(s.findClip(id)->dur, 25);
    EXPECT_EQ(s.findClip(id)->tout.dur, 25);
}

// ---------------------------------------------------------------------------------------------------------
// Direction

TEST(SetReversed, MovesTheInPointToTheOtherEndAndBack)
{
    Sequence s = makeDefaultSequence();
    // The in-point is where playback begins. 60 frames show 2 s of source, from 2 to 4, so the
    // reversed clip begins at 4. The repeated call must not add those 2 s again and end at 6.
    const std::int32_t id = put(s, kV1, 0, 60, 2.0, 10.0);
    edit::setReversed(s, {id}, true);
    EXPECT_TRUE(s.findClip(id)->reversed);
    EXPECT_DOUBLE_EQ(s.findClip(id)->in, 4.0);
    edit::setReversed(s, {id}, true); // already reversed: nothing
    EXPECT_DOUBLE_EQ(s.findClip(id)->in, 4.0);
    edit::setReversed(s, {id}, false);
    EXPECT_FALSE(s.findClip(id)->reversed);
    EXPECT_DOUBLE_EQ(s.findClip(id)->in, 2.0);
}

TEST(SetReversed, LeavesTitlesAndClipsWithoutSource)
{
    Sequence s = makeDefaultSequence();
    // Two separate reasons to leave a clip alone: this one has no source length to turn round in,
    // while the title below has one but is of the wrong kind.
    const std::int32_t noSource = put(s, kV1, 0, 60, 2.0, 0.0);
    Clip title = makeClip(s, 100, 60, 0.0, 10.0, ClipKind::text);
    const std::int32_t titleId = put(s, kV1, std::move(title));
    const Sequence before = s;
    edit::setReversed(s, {noSource, titleId, 12345}, true);
    EXPECT_EQ(s, before);
}

// ---------------------------------------------------------------------------------------------------------
// Transitions

struct TransitionCase {
    const char* name;
    std::int64_t firstDur; // clip A at 0; clip B follows at `bStart`
    std::int64_t bStart;
    std::int32_t target; // 0 = A, 1 = B
    Edge edge;
    // Held to at least 1 and at most what the clips allow, so 0 stores one frame.
    std::int64_t frames;
    Transition expectedATout;
    Transition expectedBTin;
};

class SetTransition : public testing::TestWithParam<TransitionCase> {};

// Where A ends exactly at B's start, the cut has a single transition, kept in B's tin whichever
// edge was named, and A's tout is cleared. With a gap between them, the end edge writes A's tout,
// and the start edge writes B's tin and leaves A alone.
TEST_P(SetTransition, StoresCutTransitionsOnTheFollowingClip)
{
    const TransitionCase& c = GetParam();
    Sequence s = makeDefaultSequence();
    Clip a = makeClip(s, 0, c.firstDur);
    // Present before the edit so that a cleared tout (kNone) can be told from an untouched one
    // (kDip2).
    a.tout = Transition{TransitionType::dipToBlack, 2, 0, 0};
    const std::int32_t aId = put(s, kV1, std::move(a));
    const std::int32_t bId = put(s, kV1, c.bStart, 100);
    edit::setTransition(s, c.target == 0 ? aId : bId, c.edge, TransitionType::crossDissolve, c.frames);
    EXPECT_EQ(s.findClip(aId)->tout, c.expectedATout);
    EXPECT_EQ(s.findClip(bId)->tin, c.expectedBTin);
}

constexpr Transition kDip2{TransitionType::dipToBlack, 2, 0, 0};
constexpr Transition kNone{};
constexpr Transition dissolve(std::int64_t frames) { return Transition{TransitionType::crossDissolve, frames, 0, 0}; }

// On a cut the length may not exceed B's own, nor twice that of the clip before it: 20 frames
// after a 3-frame clip become 2 * 3 = 6. In the 500-frame case both limits give 100.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetTransition,
    testing::Values(TransitionCase{"endOnCutGoesToNext", 50, 50, 0, Edge::end, 20, kNone, dissolve(20)},
                    TransitionCase{"endWithoutNeighbourIsFadeOut", 50, 80, 0, Edge::end, 20, dissolve(20), kNone},
                    TransitionCase{"fadeOutNoLongerThanClip", 10, 80, 0, Edge::end, 20, dissolve(10), kNone},
                    TransitionCase{"startAfterShortClipTwiceItsLength", 3, 3, 1, Edge::start, 20, kNone, dissolve(6)},
                    TransitionCase{"startNotAdjacentKeepsOut", 50, 80, 1, Edge::start, 20, kDip2, dissolve(20)},
                    TransitionCase{"startNoLongerThanClip", 50, 50, 1, Edge::start, 500, kNone, dissolve(100)},
                    TransitionCase{"zeroFramesIsOne", 50, 80, 1, Edge::start, 0, kDip2, dissolve(1)}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(SetTransitionIds, UnknownClipChangesNothing)
{
    Sequence s = makeDefaultSequence();
    put(s, kV1, 0, 50);
    const Sequence before = s;
    edit::setTransition(s, 4242, Edge::end, TransitionType::crossDissolve, 10);
    EXPECT_EQ(s, before);
    EXPECT_EQ(edit::removeTransition(s, 4242, Edge::start), nullptr);
}

TEST(RemoveTransition, ResetsOneEdgeWithoutGivingHandlesBack)
{
    Sequence s = makeDefaultSequence();
    Clip clip = makeClip(s, 10, 50, 1.0, 10.0);
    clip.tin = Transition{TransitionType::crossDissolve, 10, 5, 5};
    clip.tout = Transition{TransitionType::dipToWhite, 8, 0, 0};
    const std::int32_t id = put(s, kV1, std::move(clip));
    // The handles of 5 frames are dropped with the transition and the clip keeps its place and
    // length, unlike in moveClips, which gives hidden frames back when a clip leaves its
    // neighbour.
    Clip* changed = edit::removeTransition(s, id, Edge::start);
    ASSERT_EQ(changed, s.findClip(id));
    EXPECT_EQ(changed->tin, Transition{});
    EXPECT_EQ(changed->tout.dur, 8);
    EXPECT_EQ(changed->start, 10);
    EXPECT_EQ(changed->dur, 50);
}

// ---------------------------------------------------------------------------------------------------------
// Links

TEST(Link, SingleIdChangesNothingAndOnlyListedClipsMove)
{
    Sequence s = makeDefaultSequence();
    Clip a = makeClip(s, 0, 10);
    a.link = 1;
    Clip b = makeClip(s, 0, 10, 0.0, 0.0, ClipKind::audio);
    b.link = 1;
    Clip c = makeClip(s, 20, 10);
    c.link = 4;
    Clip d = makeClip(s, 20, 10, 0.0, 0.0, ClipKind::audio);
    d.link = 4;
    const std::int32_t aId = put(s, kV1, std::move(a));
    const std::int32_t bId = put(s, kA1, std::move(b));
    const std::int32_t cId = put(s, kV1, std::move(c));
    const std::int32_t dId = put(s, kA1, std::move(d));

    // One clip cannot form a group, so the call must not take it out of the group it has.
    edit::link(s, {aId});
    EXPECT_EQ(s.findClip(aId)->link, 1);

    // The new group gets the largest number in use plus one, 4 + 1 = 5. The unknown id does not
    // count, and the old partners B and D keep their numbers.
    edit::link(s, {aId, cId, 777});
    EXPECT_EQ(s.findClip(aId)->link, 5);
    EXPECT_EQ(s.findClip(cId)->link, 5);
    EXPECT_EQ(s.findClip(bId)->link, 1);
    EXPECT_EQ(s.findClip(dId)->link, 4);

    // 0 stands for no group. C keeps group 5 although no partner is left in it.
    edit::unlink(s, {aId, 777});
    EXPECT_EQ(s.findClip(aId)->link, 0);
    EXPECT_EQ(s.findClip(cId)->link, 5);
}

// ---------------------------------------------------------------------------------------------------------
// Gaps

using Gap = std::optional<std::pair<std::int64_t, std::int64_t>>;

struct GapCase {
    const char* name;
    TrackRef track;
    std::int64_t frame;
    Gap expected;
};

class GapAt : public testing::TestWithParam<GapCase> {};

// A clip covers its start frame but not its end frame, so frame 20 lies in a clip and frame 50 in
// the gap behind it. A gap needs a clip after it: the space before the first clip counts from 0,
// while the space after the last clip and an empty track give nullopt.
TEST_P(GapAt, FindsTheEmptySpanBetweenClips)
{
    const GapCase& c = GetParam();
    Sequence s = makeDefaultSequence();
    put(s, kV1, 20, 30);  // 20..50
    put(s, kV1, 80, 20);  // 80..100
    put(s, kV1, 120, 10); // 120..130
    EXPECT_EQ(edit::gapAt(s, c.track, c.frame), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, GapAt,
                         testing::Values(GapCase{"beforeFirstClip", kV1, 5, Gap{{0, 20}}},
                                         GapCase{"betweenClips", kV1, 60, Gap{{50, 80}}},
                                         GapCase{"atAClipsEnd", kV1, 50, Gap{{50, 80}}},
                                         GapCase{"secondGap", kV1, 110, Gap{{100, 120}}},
                                         GapCase{"insideAClip", kV1, 20, std::nullopt},
                                         GapCase{"afterLastClip", kV1, 130, std::nullopt},
                                         GapCase{"emptyTrack", kV2, 10, std::nullopt},
                                         GapCase{"noSuchTrack", TrackRef{TrackType::video, 9}, 10, std::nullopt}),
                         [](const auto& test) { return std::string(test.param.name); });

// V1: 0..50, gap 50..80, 80..100. V2 crosses the gap, V3 is sync-locked and empty there, A1 is not
// sync-locked, A2 is locked.
struct GapFixture {
    Sequence s = makeDefaultSequence();
    GapFixture()
    {
        put(s, kV1, 0, 50);
        put(s, kV1, 80, 20);
        put(s, kV2, 40, 60);
        put(s, TrackRef{TrackType::video, 2}, 90, 10);
        put(s, kA1, 90, 10);
        put(s, kA2, 90, 10);
        s.audio[0].syncLock = false;
        s.audio[1].locked = true;
    }
};

TEST(CloseGap, ShiftsItsTrackAndEmptySyncLockedTracks)
{
    GapFixture f;
    // The gap is 80 - 50 = 30 frames long, so V1's clip goes from 80 to 50 and V3's from 90 to 60.
    // V2 stays whole because its clip covers the gap, which leaves no room to close there.
    ASSERT_TRUE(edit::closeGap(f.s, kV1, 50, 80));
    EXPECT_EQ(spans(f.s, kV1), (Spans{{0, 50}, {50, 70}}));
    EXPECT_EQ(spans(f.s, kV2), (Spans{{40, 100}}));
    EXPECT_EQ(spans(f.s, TrackRef{TrackType::video, 2}), (Spans{{60, 70}}));
    EXPECT_EQ(spans(f.s, kA1), (Spans{{90, 100}}));
    EXPECT_EQ(spans(f.s, kA2), (Spans{{90, 100}}));
}

TEST(CloseGap, RefusesWithoutChanging)
{
    struct Case {
        const char* name;
        TrackRef track;
        std::int64_t from;
        std::int64_t to;
        bool lockV1;
    };
    for (const Case& c : {Case{"emptySpan", kV1, 80, 80, false}, Case{"reversedSpan", kV1, 80, 50, false},
                          Case{"clipInside", kV1, 40, 80, false}, Case{"lockedTrack", kV1, 50, 80, true},
                          Case{"noSuchTrack", TrackRef{TrackType::audio, 7}, 50, 80, false}}) {
        GapFixture f;
        // Set before the copy is taken, so that the lock itself does not count as a change.
        f.s.video[0].locked = c.lockV1;
        const Sequence before = f.s;
        EXPECT_FALSE(edit::closeGap(f.s, c.track, c.from, c.to)) << c.name;
        EXPECT_EQ(f.s, before) << c.name;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Deletion

TEST(DeleteClips, WithoutRippleLeavesGaps)
{
    Sequence s = makeDefaultSequence();
    const std::int32_t a = put(s, kV1, 0, 50);
    put(s, kV1, 50, 50);
    // The id listed twice must not remove anything more, and the unknown one is passed over.
    edit::deleteClips(s, {a, 999, a}, false);
    EXPECT_EQ(spans(s, kV1), (Spans{{50, 100}}));
}

TEST(DeleteClips, RippleOfTwoClipsOfOneTrackLeavesNoGaps)
{
    Sequence s = makeDefaultSequence();
    put(s, kV1, 0, 10);
    const std::int32_t b = put(s, kV1, 10, 20);
    put(s, kV1, 30, 10);
    const std::int32_t d = put(s, kV1, 40, 5);
    put(s, kV1, 45, 15);
    put(s, kV2, 50, 10); // sync-locked, empty over both spans
    // Both spans are in frames from before the edit. Closing 10..30 moves the second span from
    // 40..45 to 20..25, so the order or the offsets matter when both are closed. V1's last clip
    // and this one move by 20 + 5 = 25 frames in all.
    edit::deleteClips(s, {b, d}, true);
    EXPECT_EQ(spans(s, kV1), (Spans{{0, 10}, {10, 20}, {20, 35}}));
    EXPECT_EQ(spans(s, kV2), (Spans{{25, 35}}));
}

TEST(DeleteClips, RippleSkipsTracksWhereSomethingStillCrossesTheSpan)
{
    Sequence s = makeDefaultSequence();
    const std::int32_t a = put(s, kV1, 100, 50);
    put(s, kV1, 150, 50);
    put(s, kA1, 90, 100);
    put(s, kA2, 150, 10);
    s.audio[1].locked = true;
    // A1's clip covers the whole deleted span and A2 is locked, so V1 closes up alone and the
    // tracks no longer line up behind frame 100.
    edit::deleteClips(s, {a}, true);
    EXPECT_EQ(spans(s, kV1), (Spans{{100, 150}}));
    EXPECT_EQ(spans(s, kA1), (Spans{{90, 190}}));
    EXPECT_EQ(spans(s, kA2), (Spans{{150, 160}}));
}

TEST(DeleteClips, RippleShiftsTheTrackThatHeldTheClipEvenWithoutSyncLock)
{
    Sequence s = makeDefaultSequence();
    for (Track& track : s.video)
        track.syncLock = false;
    const std::int32_t a = put(s, kV1, 0, 30);
    put(s, kV1, 30, 10);
    put(s, kV2, 30, 10);
    // Sync lock decides for the other tracks only: V1 closes because the clip was on it, and V2
    // stays at 30.
    edit::deleteClips(s, {a}, true);
    EXPECT_EQ(spans(s, kV1), (Spans{{0, 10}}));
    EXPECT_EQ(spans(s, kV2), (Spans{{30, 40}}));
}

// ---------------------------------------------------------------------------------------------------------
// Media replacement

struct ReplaceCase {
    const char* name;
    bool reversed;
    double requestedIn;
    double sourceLength;
    // Played forwards, the in-point lies between 0 and the length minus 10 s: 15 in a 20 s source
    // becomes 10. Played backwards, it lies between 10 s and the length: 3 becomes 10 and 25
    // becomes 20. In a forward source of 4 s the upper limit is -6, and then 0 wins.
    double expectedIn;
};

class ReplaceMedia : public testing::TestWithParam<ReplaceCase> {};

// The clip lasts 10 seconds (300 frames at 30 fps, speed 1).
TEST_P(ReplaceMedia, KeepsTheInPointInsideTheNewSource)
{
    const ReplaceCase& c = GetParam();
    Sequence s = makeDefaultSequence();
    Clip clip = makeClip(s, 40, 300, 5.0, 60.0);
    clip.reversed = c.reversed;
    clip.tin = Transition{TransitionType::crossDissolve, 10, 0, 0};
    const std::int32_t id = put(s, kV1, std::move(clip));
    edit::replaceMedia(s, id, 7, c.requestedIn, c.sourceLength, "New");
    const Clip& changed = *s.findClip(id);
    EXPECT_EQ(changed.media, 7);
    EXPECT_EQ(changed.name, "New");
    EXPECT_EQ(changed.srcLen, c.sourceLength);
    EXPECT_DOUBLE_EQ(changed.in, c.expectedIn);
    EXPECT_EQ(changed.start, 40);
    // Place and length on the track hold even where the new source is shorter than the clip, as
    // with 4 s for 300 frames.
    EXPECT_EQ(changed.dur, 300);
    EXPECT_EQ(changed.reversed, c.reversed);
    EXPECT_EQ(changed.tin.dur, 10);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplaceMedia,
                         testing::Values(ReplaceCase{"fits", false, 3.0, 20.0, 3.0},
                                         ReplaceCase{"tooLateIsPulledBack", false, 15.0, 20.0, 10.0},
                                         ReplaceCase{"negativeIsZero", false, -2.0, 20.0, 0.0},
                                         ReplaceCase{"shorterSourceIsZero", false, 3.0, 4.0, 0.0},
                                         ReplaceCase{"noSourceLengthIsZero", false, 3.0, 0.0, 0.0},
                                         // Played backwards, the in-point needs ten seconds before it.
                                         ReplaceCase{"reversedNeedsRoomBefore", true, 3.0, 20.0, 10.0},
                                         ReplaceCase{"reversedFits", true, 12.0, 20.0, 12.0},
                                         ReplaceCase{"reversedPastEnd", true, 25.0, 20.0, 20.0}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(ReplaceMediaIds, UnknownClipChangesNothing)
{
    Sequence s = makeDefaultSequence();
    put(s, kV1, 0, 10);
    const Sequence before = s;
    edit::replaceMedia(s, 31337, 2, 0.0, 10.0, "x");
    EXPECT_EQ(s, before);
}

} // namespace
} // namespace lirvo::test
