/*
 * Checks the trim, roll, slip, slide and rate-stretch edits on small hand-built timelines.
 * Positions, durations and deltas are in frames, while a clip's `in` and `srcLen` are in source
 * seconds, so the expected values hold only while the default sequence runs at 30 fps. Each case
 * starts from a fresh sequence, places clips with `put`, which does not look for overlaps, then
 * edits them by id. Where an edit returns the delta it really applied, that is compared with the
 * request after clamping, and the resulting spans or clip fields show who moved. A source length
 * of 0 stands for a clip without source limits, such as a title.
 */
#include "model/edit/EditTrim.h"

#include "model/edit/tests/EditTestSequence.h"

#include <gtest/gtest.h>

#include <limits>

namespace lirvo {
namespace {

using namespace lirvo::test;
using edit::Edge;

// Each row is meant to be stopped by one limit, so a failure points at the rule that broke. The
// limits are the one-frame minimum, the source material on either side, the neighbouring clips
// and, for huge requests, `kMaxDelta`.
TEST(EditTrim, ClampedByLengthSourceAndNeighbours)
{
    struct Case {
        const char* what;
        Edge edge;
        std::int64_t dur;
        // Showing from 1 s leaves 30 source frames before the clip, which is where the -30 row
        // comes from. A length of 1 s plus 22 frames leaves 22 from the clip's start, 10 of them
        // in use, hence 12 to grow into.
        double srcLen; // seconds; the clip shows from 1 s at speed 1
        std::int64_t delta;
        bool ripple;
        // The delta left after clamping, with the sign of the request. For the end edge a positive
        // delta lengthens the clip; for the start edge it shortens it, so 50 on a 10-frame clip
        // becomes 9.
        std::int64_t expected;
    };
    // The clip starts at 100; a neighbour ends at 90 and another starts at 150 (for a 10-frame clip).
    const Case cases[] = {
        {"shrinks to one frame at most", Edge::end, 1, 0.0, -5, false, 0},
        {"shrinks by 5", Edge::end, 10, 0.0, -5, false, -5},
        {"12 source frames left", Edge::end, 10, 1.0 + framesAt30(22), 20, true, 12},
        {"a title stops at the next clip", Edge::end, 10, 0.0, 100, false, 40},
        {"a title with ripple does not stop", Edge::end, 10, 0.0, 100, true, 100},
        {"start edge keeps one frame", Edge::start, 10, 0.0, 50, false, 9},
        {"start edge stops at the clip before", Edge::start, 10, 0.0, -50, false, -10},
        {"start edge stops at the source start", Edge::start, 10, 10.0, -50, true, -30},
        {"huge deltas", Edge::end, 10, 0.0, std::numeric_limits<std::int64_t>::max(), true, edit::kMaxDelta},
    };
    for (const Case& c : cases) {
        Sequence sequence = makeDefaultSequence();
        put(sequence, kV1, 0, 90);
        const std::int32_t id = put(sequence, kV1, 100, c.dur, 1.0, c.srcLen);
        put(sequence, kV1, 150, 10);
        EXPECT_EQ(edit::clampTrimDelta(sequence, {id}, c.edge, c.delta, c.ripple), c.expected) << c.what;
    }
}

// The clips of one call share one delta, and it is the smallest that any of them allows. With the
// 5-frame gap B has free room after it, yet it also grows by 5 rather than 8, from {15, 25} to
// {15, 30}.
TEST(EditTrim, NextClipStopsTheEndEvenWhenTrimmedInTheSameCall)
{
    struct Case {
        const char* what;
        std::int64_t gap; // frames between A's end and B's start
        std::int64_t expected;
        Spans spans;
    };
    // A lasts 10 frames from 0 and B 10 frames after the gap; both ends are trimmed by +8: B's start does
    // not move, so A may only grow into the gap.
    const Case cases[] = {
        {"adjacent", 0, 0, {{0, 10}, {10, 20}}},
        {"a 5-frame gap", 5, 5, {{0, 15}, {15, 30}}},
    };
    for (const Case& c : cases) {
        Sequence sequence = makeDefaultSequence();
        const std::int32_t a = put(sequence, kV1, 0, 10);
        const std::int32_t b = put(sequence, kV1, 10 + c.gap, 10);
        EXPECT_EQ(edit::clampTrimDelta(sequence, {a}, Edge::end, 8, false), c.expected) << c.what;
        EXPECT_EQ(edit::trimClips(sequence, {a, b}, Edge::end, 8, false), c.expected) << c.what;
        EXPECT_EQ(spans(sequence, kV1), c.spans) << c.what;
    }
}

// Lengthening by 10 moves the edit point from 100 to 110, and clips starting at or after 100 move
// along, also on other unlocked tracks.
TEST(EditTrim, RippleEndFollowsSyncLockedTracks)
{
    Sequence sequence = makeDefaultSequence();
    const std::int32_t id = put(sequence, kV1, 0, 100);
    put(sequence, kV1, 100, 50);
    put(sequence, kV2, 120, 10);  // after the edit point: follows
    put(sequence, kA1, 90, 20);   // across the edit point: stays
    put(sequence, kA2, 200, 10);  // locked: stays
    sequence.audio[1].locked = true;

    // The id is passed twice to show that a repeated id is trimmed once; twice would end the clip
    // at 120.
    EXPECT_EQ(edit::trimClips(sequence, {id, id}, Edge::end, 10, true), 10);
    EXPECT_EQ(spans(sequence, kV1), (Spans{{0, 110}, {110, 160}})) << "trimmed once";
    EXPECT_EQ(spans(sequence, kV2), (Spans{{130, 140}}));
    EXPECT_EQ(spans(sequence, kA1), (Spans{{90, 110}}));
    EXPECT_EQ(spans(sequence, kA2), (Spans{{200, 210}}));
}

// Shortening by 10 removes frames 90 to 100. On V2 the first clip still fills 90 to 95, so pulling
// the next one from 100 to 90 would overlap it and the track stays as it is. On A1 the first clip
// ends exactly at 90, so the next can close up against it.
TEST(EditTrim, RippleShorteningSparesTracksCoveringTheRemovedFrames)
{
    Sequence sequence = makeDefaultSequence();
    const std::int32_t id = put(sequence, kV1, 0, 100);
    put(sequence, kV2, 80, 15);  // ends inside the 10 removed frames
    put(sequence, kV2, 100, 10);
    put(sequence, kA1, 50, 40);  // ends before them
    put(sequence, kA1, 100, 10);
    EXPECT_EQ(edit::trimClips(sequence, {id}, Edge::end, -10, true), -10);
    EXPECT_EQ(spans(sequence, kV2), (Spans{{80, 95}, {100, 110}}));
    EXPECT_EQ(spans(sequence, kA1), (Spans{{50, 90}, {90, 100}}));
}

// With ripple the head is cut but the clip keeps its start, and what follows moves left instead.
TEST(EditTrim, RippleStartKeepsTheClipInPlace)
{
    Sequence sequence = makeDefaultSequence();
    Clip clip = makeClip(sequence, 100, 50, 1.0, 10.0);
    clip.effects[0].params[0].keys = {Keyframe{10, 1.0}};
    const std::int32_t id = put(sequence, kV1, std::move(clip));
    put(sequence, kV1, 150, 10);

    EXPECT_EQ(edit::trimClips(sequence, {id}, Edge::start, 4, true), 4);
    const Clip& trimmed = *sequence.findClip(id);
    EXPECT_EQ(trimmed.start, 100);
    EXPECT_EQ(trimmed.dur, 46);
    EXPECT_DOUBLE_EQ(trimmed.in, 1.0 + framesAt30(4));
    // Keyframes count from the clip's start, so cutting 4 frames off the head turns 10 into 6 and
    // the key stays on the same picture.
    EXPECT_EQ(trimmed.effects[0].params[0].keys[0].frame, 6);
    EXPECT_EQ(spans(sequence, kV1), (Spans{{100, 146}, {146, 156}}));

    EXPECT_EQ(edit::trimClips(sequence, {id}, Edge::start, -6, false), -6) << "plain start trim moves the head";
    EXPECT_EQ(spans(sequence, kV1), (Spans{{94, 146}, {146, 156}}));
    // The source position adds up over both trims: 4 frames forward, then 6 back, ends 2 frames
    // before the original 1 s.
    EXPECT_DOUBLE_EQ(sequence.findClip(id)->in, 1.0 - framesAt30(2));
}

// Unlike a trim with one shared delta, each clip gets as near to the wanted length as its own
// limits allow: B is already using its whole 1 s source, and that does not hold A back. The
// unknown id 999 is skipped.
TEST(EditTrim, SetDurationTrimsEachClipOnItsOwn)
{
    Sequence sequence = makeDefaultSequence();
    const std::int32_t a = put(sequence, kV1, 0, 10);
    const std::int32_t b = put(sequence, kV2, 0, 30, 0.0, 1.0);
    edit::setDuration(sequence, {a, b, 999}, 40, false);
    EXPECT_EQ(sequence.findClip(a)->dur, 40);
    EXPECT_EQ(sequence.findClip(b)->dur, 30) << "no more source";
    // Taking the current 40 frames from the smallest 64-bit value would overflow, so this request
    // also checks that extreme lengths end at the one-frame minimum.
    edit::setDuration(sequence, {a}, std::numeric_limits<std::int64_t>::min(), false);
    EXPECT_EQ(sequence.findClip(a)->dur, 1);
}

// A roll moves the cut between two touching clips, so the outer ends stay put and both clips limit
// it. Rolling by 8 would use up the 5-frame second clip, so it stops at 4 and leaves one frame.
TEST(EditRoll, ClampedByBothSides)
{
    Sequence sequence = makeDefaultSequence();
    const std::int32_t a = put(sequence, kV1, 0, 100, 0.0, 100.0);
    const std::int32_t b = put(sequence, kV1, 100, 5, 1.0, 100.0);
    const std::int32_t alone = put(sequence, kV2, 0, 10);
    EXPECT_EQ(edit::rollEdit(sequence, a, 8, false), 4);
    EXPECT_EQ(spans(sequence, kV1), (Spans{{0, 104}, {104, 105}}));
    EXPECT_DOUBLE_EQ(sequence.findClip(b)->in, 1.0 + framesAt30(4));
    // The earlier roll moved the second clip's `in` to 30 + 4 = 34 source frames. The first clip
    // could give up 103 frames, so the source start is the tighter limit.
    EXPECT_EQ(edit::rollEdit(sequence, a, -200, false), -34) << "the clip after shows from 34 frames into its source";
    EXPECT_EQ(edit::rollEdit(sequence, alone, 5, false), 0) << "no clip after it";
    EXPECT_EQ(edit::clampRollDelta(sequence, 999, 5, true), 0);
}

// Sharing a link is not enough to join a roll: the partner must also end at the same cut. The
// clips after the cut are not linked, but each gives way on its own track.
TEST(EditRoll, LinkedPartnersRollTogether)
{
    Sequence sequence = makeDefaultSequence();
    Clip picture = makeClip(sequence, 0, 100);
    Clip sound = makeClip(sequence, 0, 100, 0.0, 0.0, ClipKind::audio);
    Clip stray = makeClip(sequence, 0, 50, 0.0, 0.0, ClipKind::audio);
    picture.link = sound.link = stray.link = 1;
    const std::int32_t p = put(sequence, kV1, std::move(picture));
    const std::int32_t s = put(sequence, kA1, std::move(sound));
    put(sequence, kA2, std::move(stray)); // ends elsewhere: not in the group
    put(sequence, kV1, 100, 50);
    put(sequence, kA1, 100, 50);
    EXPECT_EQ(edit::rollGroup(sequence, p, true), (std::vector<std::int32_t>{p, s}));
    EXPECT_EQ(edit::rollEdit(sequence, p, 10, true), 10);
    EXPECT_EQ(spans(sequence, kA1), (Spans{{0, 110}, {110, 150}}));
}

// A forward clip shows from `in` onwards, so on this source `in` may lie from 0 to 2 s. A reversed
// one plays back from `in` and needs 1 s before it, which shifts the range to 1 to 3 s.
TEST(EditSlip, HeldInsideTheSource)
{
    struct Case {
        bool reversed;
        double in;
        std::int64_t delta;
        double expected;
    };
    // A 30-frame clip (1 s) on a 3 s source.
    const Case cases[] = {
        {false, 1.0, 15, 1.5},
        {false, 1.0, -100, 0.0},
        {false, 1.0, 100, 2.0},
        {true, 2.0, -100, 1.0},
        {true, 2.0, 100, 3.0},
    };
    for (const Case& c : cases) {
        Sequence sequence = makeDefaultSequence();
        Clip clip = makeClip(sequence, 0, 30, c.in, 3.0);
        clip.reversed = c.reversed;
        const std::int32_t id = put(sequence, kV1, std::move(clip));
        edit::slipClips(sequence, {id}, c.delta);
        EXPECT_DOUBLE_EQ(sequence.findClip(id)->in, c.expected) << c.reversed << " " << c.delta;
    }
    Sequence sequence = makeDefaultSequence();
    const std::int32_t title = put(sequence, kV1, 0, 30, 0.5, 0.0);
    edit::slipClips(sequence, {title}, 10);
    // Without a source there is nothing to slip through, so `in` must stay exactly as it was.
    EXPECT_EQ(sequence.findClip(title)->in, 0.5);

    Clip clip = makeClip(sequence, 100, 30, 1.0, 3.0);
    const std::int32_t id = put(sequence, kV2, std::move(clip));
    edit::slipClips(sequence, {id, id}, 15);
    EXPECT_DOUBLE_EQ(sequence.findClip(id)->in, 1.5) << "slipped once";
}

// Sliding keeps the clip's length and content. A touching clip before it grows and the one after
// it loses its head, so the end of the last clip stays at 200.
TEST(EditSlide, NeighboursGiveAndTake)
{
    Sequence sequence = makeDefaultSequence();
    put(sequence, kV1, 0, 100, 0.0, 100.0);
    const std::int32_t middle = put(sequence, kV1, 100, 50);
    put(sequence, kV1, 150, 50, 1.0, 100.0);
    EXPECT_EQ(edit::slideClips(sequence, {middle, middle}, 3), 3);
    EXPECT_EQ(spans(sequence, kV1), (Spans{{0, 103}, {103, 153}, {153, 200}})) << "slid once";

    Sequence gap = makeDefaultSequence();
    put(gap, kV1, 0, 10);
    const std::int32_t id = put(gap, kV1, 25, 10);
    // The clip before does not touch this one, so it keeps its length and only the 15 free frames
    // between them can be used.
    EXPECT_EQ(edit::slideClips(gap, {id}, -20), -15);
    EXPECT_EQ(spans(gap, kV1), (Spans{{0, 10}, {10, 20}}));
    EXPECT_EQ(edit::clampSlideDelta(gap, {id}, 1000), 1000) << "nothing after it";

    // The first clip comes to touch the second only once it has slid: it is not the second's neighbour and
    // must not grow past the end of its source.
    Sequence pair = makeDefaultSequence();
    const std::int32_t first = put(pair, kV1, 0, 10, 0.0, framesAt30(10));
    // Treated as a neighbour, the first clip would be stretched to {3, 16}, 13 frames from a
    // source of 10. Neighbours therefore have to be settled from the positions before the slide.
    const std::int32_t second = put(pair, kV1, 13, 7);
    EXPECT_EQ(edit::slideClips(pair, {first, second}, 3), 3);
    EXPECT_EQ(spans(pair, kV1), (Spans{{3, 13}, {16, 23}}));
}

// Duration times speed stays at 100 source frames, so halving the length doubles the speed.
TEST(EditRateStretch, SpeedFollowsTheDuration)
{
    struct Case {
        const char* what;
        Edge edge;
        std::int64_t delta;
        std::int64_t applied;
        std::int64_t dur;
        double speed;
    };
    // A 100-frame clip at speed 1 starting at 100, nothing around it.
    const Case cases[] = {
        {"to 50 frames", Edge::end, -50, -50, 50, 2.0},
        {"to 1000 frames", Edge::end, 900, 900, 1000, 0.1},
        {"from the start", Edge::start, 50, 50, 50, 2.0},
        {"the start stops at frame 0", Edge::start, -500, -100, 200, 0.5},
        // Past the speed limits the change stops, so that the clip plays the same material.
        {"shortest at speed 20", Edge::end, -99, -95, 5, 20.0},
        {"longest at speed 0.05", Edge::end, 100'000, 1900, 2000, 0.05},
    };
    for (const Case& c : cases) {
        Sequence sequence = makeDefaultSequence();
        const std::int32_t id = put(sequence, kV1, 100, 100, 0.0, 100.0);
        EXPECT_EQ(edit::rateStretch(sequence, {id}, c.edge, c.delta), c.applied) << c.what;
        const Clip& clip = *sequence.findClip(id);
        EXPECT_EQ(clip.dur, c.dur) << c.what;
        EXPECT_DOUBLE_EQ(clip.speed, c.speed) << c.what;
        EXPECT_DOUBLE_EQ(static_cast<double>(clip.dur) * clip.speed, 100.0) << c.what << ": the same material";
    }
}

// One clip that cannot be stretched refuses the whole call. The video clip comes first in the
// list, so the comparison with the copy would show if it had been changed before the nest was
// found.
TEST(EditRateStretch, RefusedWithoutSourceOrForNests)
{
    Sequence sequence = makeDefaultSequence();
    const std::int32_t title = put(sequence, kV1, 0, 100);
    Clip nest = makeClip(sequence, 200, 100, 0.0, 10.0, ClipKind::nest);
    const std::int32_t nestId = put(sequence, kV1, std::move(nest));
    const std::int32_t video = put(sequence, kV2, 0, 100, 0.0, 10.0);
    const Sequence before = sequence;
    EXPECT_EQ(edit::rateStretch(sequence, {title}, Edge::end, -10), 0);
    EXPECT_EQ(edit::rateStretch(sequence, {video, nestId}, Edge::end, -10), 0);
    EXPECT_EQ(sequence, before);
}

} // namespace
} // namespace lirvo
