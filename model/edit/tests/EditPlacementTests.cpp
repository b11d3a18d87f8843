/*
 * Runs the placement edits on small hand-built sequences and compares the result with exact
 * frames, links, ids and names. Nearly every test starts from a fresh default sequence, puts clips
 * on it, calls one edit or a few in a row, and reads the tracks back through spans(), which gives
 * each clip as start and exclusive end. Calls that must be refused are checked by comparing
 * against a copy of the sequence taken beforehand, or by a track count that stayed the same. Where
 * a test makes several edits, the later expectations build on the earlier ones, so their order
 * matters.
 */
#include "model/edit/EditPlacement.h"

#include "model/edit/tests/EditTestSequence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace lirvo {
namespace {

using namespace lirvo::test;

// Both trims are 0, so a test can compare a whole Transition with == and have the length as the
// one value that varies.
constexpr Transition kDissolve(std::int64_t dur) { return Transition{TransitionType::crossDissolve, dur, 0, 0}; }

TEST(EditClearRange, EdgesOfTheRange)
{
    // Ranges and spans are half-open: the clip put at 100 for 100 frames reads {100, 200}, and
    // frame 200 is already outside it. That is why a range that merely touches 100 or 200 removes
    // nothing.
    struct Case {
        std::int64_t from, to;
        Spans expected;
    };
    const Case cases[] = {
        {150, 150, {{100, 200}}},             // empty range
        {160, 120, {{100, 200}}},             // reversed range
        {50, 100, {{100, 200}}},              // ends where the clip starts
        {200, 250, {{100, 200}}},             // starts where the clip ends
        {100, 200, {}},                       // exactly the clip
        {50, 250, {}},                        // more than the clip
        {150, 250, {{100, 150}}},             // the tail
        {50, 130, {{130, 200}}},              // the head
        {120, 150, {{100, 120}, {150, 200}}}, // the middle
    };
    for (const Case& c : cases) {
        // Built anew for each case, since a cleared clip would otherwise be missing from the cases
        // after it.
        Sequence sequence = makeDefaultSequence();
        put(sequence, kV1, 100, 100);
        edit::clearRange(sequence, kV1, c.from, c.to);
        EXPECT_EQ(spans(sequence, kV1), c.expected) << c.from << ".." << c.to;
    }

    Sequence sequence = makeDefaultSequence();
    put(sequence, kV1, 100, 100);
    const Sequence before = sequence;
    edit::clearRange(sequence, TrackRef{TrackType::video, 9}, 0, 1000);
    EXPECT_EQ(sequence, before) << "a missing track changes nothing";
}

TEST(EditClearRange, MiddleOfAClipBecomesTwoParts)
{
    Sequence sequence = makeDefaultSequence();
    // Starts at 100 for 100 frames, showing a 60 s source from second 1.0. Clearing 120 to 150
    // leaves 20 frames on the left and 50 on the right, and the values below follow from those two
    // lengths.
    Clip clip = makeClip(sequence, 100, 100, 1.0, 60.0);
    clip.link = 3;
    clip.tin = kDissolve(30);
    clip.tout = kDissolve(10);
    // Key frames count from the start of their clip. The right part begins 50 frames into the old
    // clip, so key 60 has to become 60 - 50 = 10 to stay on the same picture.
    clip.effects[0].params[0].keys = {Keyframe{60, 1.0}};
    const std::int32_t id = put(sequence, kV1, std::move(clip));

    edit::clearRange(sequence, kV1, 120, 150);

    const auto& clips = sequence.video[0].clips;
    ASSERT_EQ(clips.size(), 2u);
    const Clip& left = clips[0];
    EXPECT_EQ(left.id, id);
    EXPECT_EQ(left.dur, 20);
    EXPECT_EQ(left.tin.dur, 20) << "fitted to the left part";
    EXPECT_EQ(left.tout, Transition{}) << "its end is a new cut";
    EXPECT_EQ(left.link, 3);

    const Clip& right = clips[1];
    EXPECT_NE(right.id, id);
    EXPECT_EQ(right.start, 150);
    EXPECT_EQ(right.dur, 50);
    // Clearing takes the right part out of the link group, unlike splitClip, whose right part
    // stays in it.
    EXPECT_EQ(right.link, 0);
    EXPECT_EQ(right.tin, Transition{});
    EXPECT_EQ(right.tout, kDissolve(10));
    // The source start moves on by the 50 frames that now lie before the part, the 20 kept on the
    // left as well as the 30 cleared.
    EXPECT_DOUBLE_EQ(right.in, 1.0 + framesAt30(50));
    EXPECT_EQ(right.effects[0].params[0].keys[0].frame, 10) << "keys stay on their material";
}

TEST(EditSplit, OnlyStrictlyInsideTheClip)
{
    Sequence sequence = makeDefaultSequence();
    const std::int32_t id = put(sequence, kV1, 100, 50);
    const Sequence before = sequence;
    // The clip covers 100 to 149. A cut at 100 or 150 would leave one part with no frames, so both
    // edges are refused like the frames outside, and 0 is returned in place of a new id.
    for (const std::int64_t frame : {std::int64_t{100}, std::int64_t{150}, std::int64_t{99}, std::int64_t{-5},
                                     std::numeric_limits<std::int64_t>::max()})
        EXPECT_EQ(edit::splitClip(sequence, id, frame), 0) << frame;
    EXPECT_EQ(edit::splitClip(sequence, 999, 120), 0) << "unknown id";
    EXPECT_EQ(sequence, before);
}

TEST(EditSplit, TransitionsFitTheParts)
{
    Sequence sequence = makeDefaultSequence();
    Clip clip = makeClip(sequence, 0, 100, 0.0, 10.0);
    clip.tin = kDissolve(30);
    clip.tout = kDissolve(20);
    clip.link = 2;
    const std::int32_t id = put(sequence, kV1, std::move(clip));
    // A later clip on the track, so that inserting the right part behind the left one can be told
    // from appending it at the end.
    put(sequence, kV1, 200, 10);

    // The right part is 90 to 100, so its out-transition of 20 frames shrinks to 10. The left part
    // keeps 90 frames, enough for the 30-frame in-transition, which is shortened by the second cut
    // at 20.
    const std::int32_t rightId = edit::splitClip(sequence, id, 90);
    ASSERT_NE(rightId, 0);
    const auto& clips = sequence.video[0].clips;
    ASSERT_EQ(clips.size(), 3u);
    EXPECT_EQ(clips[1].id, rightId) << "inserted right after the left part";
    EXPECT_EQ(clips[1].tout.dur, 10);
    EXPECT_EQ(clips[1].tin, Transition{});
    EXPECT_EQ(clips[1].link, 2) << "the right part keeps the group";

    const std::int32_t secondRight = edit::splitClip(sequence, id, 20);
    ASSERT_NE(secondRight, 0);
    EXPECT_EQ(sequence.findClip(id)->tin.dur, 20) << "the in-transition is shortened to the left part";
    EXPECT_EQ(sequence.findClip(id)->tout, Transition{});
}

TEST(EditSplit, LinkedSetsGetOneNewGroup)
{
    Sequence sequence = makeDefaultSequence();
    const std::int32_t lone = put(sequence, kV2, 0, 100);
    Clip picture = makeClip(sequence, 0, 100);
    Clip sound = makeClip(sequence, 0, 100, 0.0, 0.0, ClipKind::audio);
    picture.link = sound.link = 1;
    Clip other = makeClip(sequence, 500, 10);
    // Group 4 is the highest in use, so the new group must be 5. Taking the old group plus one
    // would give 2, and the test would notice.
    other.link = 4;
    const std::int32_t pictureId = put(sequence, kV1, std::move(picture));
    const std::int32_t soundId = put(sequence, kA1, std::move(sound));
    put(sequence, kV1, std::move(other));

    edit::splitLinked(sequence, lone, 40);
    // A clip without a group stays at link 0 on both sides of the cut, so splitting it uses up no
    // group number.
    EXPECT_EQ(sequence.video[1].clips.at(1).link, 0);

    edit::splitLinked(sequence, pictureId, 40);
    EXPECT_EQ(sequence.video[0].clips.at(1).link, 5);
    EXPECT_EQ(sequence.audio[0].clips.at(1).link, 5);
    EXPECT_EQ(sequence.findClip(pictureId)->link, 1) << "left parts keep the old group";
    EXPECT_EQ(sequence.findClip(soundId)->link, 1);
}

TEST(EditAddEdit, PartnerOnALockedTrackIsLeftWhole)
{
    Sequence sequence = makeDefaultSequence();
    Clip picture = makeClip(sequence, 0, 100);
    Clip sound = makeClip(sequence, 0, 100, 0.0, 0.0, ClipKind::audio);
    picture.link = sound.link = 1;
    put(sequence, kV1, std::move(picture));
    put(sequence, kA1, std::move(sound));
    put(sequence, kV2, 50, 100); // starts at the frame: covered, not cut
    sequence.audio[0].locked = true;

    // With false the targeted flag is ignored and every unlocked track is cut. With true, as in
    // the second call, a track must be targeted as well.
    edit::addEdit(sequence, 50, false);

    EXPECT_EQ(spans(sequence, kV1), (Spans{{0, 50}, {50, 100}}));
    EXPECT_EQ(sequence.video[0].clips[1].link, 0) << "the cut part leaves the group";
    EXPECT_EQ(spans(sequence, kA1), (Spans{{0, 100}}));
    EXPECT_EQ(spans(sequence, kV2), (Spans{{50, 150}}));

    sequence.audio[0].locked = false;
    sequence.video[0].targeted = false;
    edit::addEdit(sequence, 20, true);
    EXPECT_EQ(spans(sequence, kV1), (Spans{{0, 50}, {50, 100}})) << "untargeted track";
    EXPECT_EQ(spans(sequence, kA1), (Spans{{0, 20}, {20, 100}}));
}

TEST(EditRippleShift, EarlierShiftStopsForTheWholeSet)
{
    // Clamping each clip at frame 0 on its own would pile them up there.
    Sequence sequence = makeDefaultSequence();
    put(sequence, kV1, 10, 5);
    put(sequence, kV1, 30, 5);
    put(sequence, kA1, 40, 5);
    // The earliest clip starts at 10, so -50 is cut down to -10 for all of them: 10 goes to 0, 30
    // to 20, and 40 to 30 on the audio track. The distances between clips survive.
    edit::rippleShift(sequence, 0, -50);
    EXPECT_EQ(spans(sequence, kV1), (Spans{{0, 5}, {20, 25}}));
    EXPECT_EQ(spans(sequence, kA1), (Spans{{30, 35}})) << "every track moves alike";
}

TEST(EditRippleShift, TracksAndFromFrame)
{
    Sequence sequence = makeDefaultSequence();
    put(sequence, kV1, 0, 10);
    put(sequence, kV1, 100, 10);
    put(sequence, kV2, 100, 10);
    put(sequence, kA1, 100, 10);
    sequence.video[1].locked = true;

    // The clip at 0 starts before frame 50 and stays. The last entry has a track kind cast from a
    // bare number, and listing it must not disturb the other tracks.
    edit::rippleShift(sequence, 50, 25, std::vector<TrackRef>{kV1, kV2, TrackRef{static_cast<TrackType>(7), 1}});
    EXPECT_EQ(spans(sequence, kV1), (Spans{{0, 10}, {125, 135}}));
    EXPECT_EQ(spans(sequence, kV2), (Spans{{100, 110}})) << "locked";
    EXPECT_EQ(spans(sequence, kA1), (Spans{{100, 110}})) << "not listed";

    edit::rippleShift(sequence, 0, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(spans(sequence, kV1), (Spans{{0, 10}, {125, 135}})) << "a clip at 0 stops the whole shift";
    // Starting from 120 leaves the clip at 0 out, so the later clip is free to move, but by no
    // more than kMaxDelta. The limit also keeps the addition to 125 from overflowing.
    edit::rippleShift(sequence, 120, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(sequence.video[0].clips[1].start, 125 + edit::kMaxDelta);
}

// kMaxTracksPerKind tracks of a kind are allowed, one more is not.
TEST(EditPlacement, TracksGrowUpToTheLimitAndNoFurther)
{
    Sequence sequence = makeDefaultSequence();
    const std::int32_t last = edit::kMaxTracksPerKind - 1;
    EXPECT_TRUE(edit::canEnsureTrack(sequence, last, TrackType::video));
    EXPECT_FALSE(edit::canEnsureTrack(sequence, last + 1, TrackType::video));
    EXPECT_FALSE(edit::canEnsureTrack(sequence, -1, TrackType::video));
    EXPECT_FALSE(edit::ensureTrack(sequence, TrackRef{TrackType::audio, last + 1}));
    EXPECT_EQ(sequence.audio.size(), 3u) << "a refused index adds nothing";
    // Asking for an index adds all the tracks up to it: from the 3 default audio tracks to the
    // full number, with names that count on from the position. Index 255 becomes A256.
    ASSERT_TRUE(edit::ensureTrack(sequence, TrackRef{TrackType::audio, last}));
    EXPECT_EQ(sequence.audio.size(), std::size_t(edit::kMaxTracksPerKind));
    EXPECT_EQ(sequence.audio.back().name, "A256");
    EXPECT_FALSE(edit::ensureTrack(sequence, TrackRef{TrackType::audio, last + 1}));
    // Tracks a file already holds beyond the limit stay usable.
    sequence.audio.resize(300);
    // An index that exists passes whatever the limit says. Index 300 would need a new track, and
    // the count is past the limit already.
    EXPECT_TRUE(edit::canEnsureTrack(sequence, 299, TrackType::audio));
    EXPECT_FALSE(edit::canEnsureTrack(sequence, 300, TrackType::audio));
}

TEST(EditPlacement, OverwriteAddsMissingTracksWithinTheLimit)
{
    Sequence sequence = makeDefaultSequence();
    put(sequence, kV1, 0, 100);
    std::vector<edit::ClipPlacement> placements;
    placements.push_back({TrackRef{TrackType::video, 5}, makeClip(sequence, 0, 10)});
    // Lands inside the clip at 0 to 100, which has to be split around it.
    placements.push_back({kV1, makeClip(sequence, 40, 20)});
    // This placement and the next two must be dropped: a negative index, one far out, and the
    // first one past the limit. Adding tracks up to the far one would also cost a great deal of
    // memory.
    placements.push_back({TrackRef{TrackType::video, -1}, makeClip(sequence, 0, 10)});
    placements.push_back({TrackRef{TrackType::audio, 1'000'000}, makeClip(sequence, 0, 10)});
    placements.push_back({TrackRef{TrackType::audio, edit::kMaxTracksPerKind}, makeClip(sequence, 0, 10)});
    edit::overwrite(sequence, std::move(placements));

    ASSERT_EQ(sequence.video.size(), 6u);
    EXPECT_EQ(sequence.video[3].name, "V4");
    EXPECT_EQ(sequence.video[5].name, "V6");
    // The six default tracks hold ids 1 to 6, the clip on V1 takes 7 and the five placements 8 to
    // 12, so the first added track gets 13.
    EXPECT_EQ(sequence.video[3].id, 13) << "tracks and clips share the counter";
    EXPECT_EQ(spans(sequence, TrackRef{TrackType::video, 5}), (Spans{{0, 10}}));
    EXPECT_EQ(spans(sequence, kV1), (Spans{{0, 40}, {40, 60}, {60, 100}}));
    EXPECT_EQ(sequence.audio.size(), 3u) << "far indexes add no tracks";
}

TEST(EditPlacement, PlaceClipFitsTransitions)
{
    Sequence sequence = makeDefaultSequence();
    Clip clip = makeClip(sequence, 0, 10);
    clip.tout = kDissolve(30);
    edit::placeClip(sequence, kV1, std::move(clip));
    EXPECT_EQ(sequence.video[0].clips.at(0).tout.dur, 10);
    // Index 3 is the first one past the three default video tracks.
    edit::placeClip(sequence, TrackRef{TrackType::video, 3}, makeClip(sequence, 0, 10));
    EXPECT_EQ(sequence.video.size(), 3u) << "placeClip never adds tracks";
}

TEST(EditPlacement, InsertShiftsEveryShiftedTrackByTheLongest)
{
    Sequence sequence = makeDefaultSequence();
    put(sequence, kV1, 0, 100);
    put(sequence, kA1, 60, 40);
    put(sequence, kA2, 60, 40);
    put(sequence, TrackRef{TrackType::audio, 2}, 60, 40);
    sequence.audio[1].locked = true;
    sequence.audio[2].syncLock = false;

    std::vector<edit::ClipPlacement> placements;
    placements.push_back({kV1, makeClip(sequence, 50, 50)});
    placements.push_back({kV2, makeClip(sequence, 50, 80)});
    // The placements last 50 and 80 frames, and everything behind frame 50 moves by 80. The V1
    // clip is split at 50 and its rest starts at 130, leaving 100 to 130 empty so that the tracks
    // stay in step.
    edit::insert(sequence, std::move(placements));

    EXPECT_EQ(spans(sequence, kV1), (Spans{{0, 50}, {50, 100}, {130, 180}}));
    EXPECT_EQ(spans(sequence, kV2), (Spans{{50, 130}}));
    EXPECT_EQ(spans(sequence, kA1), (Spans{{140, 180}})) << "sync-locked";
    EXPECT_EQ(spans(sequence, kA2), (Spans{{60, 100}})) << "locked";
    EXPECT_EQ(spans(sequence, TrackRef{TrackType::audio, 2}), (Spans{{60, 100}})) << "not sync-locked";

    const Sequence before = sequence;
    edit::insert(sequence, {});
    std::vector<edit::ClipPlacement> refused;
    refused.push_back({TrackRef{TrackType::video, -3}, makeClip(sequence, 0, 10)});
    edit::insert(sequence, std::move(refused));
    // makeClip took an id from the sequence for the refused clip, so the counter is put back
    // before the comparison.
    sequence.nextId = before.nextId;
    EXPECT_EQ(sequence, before) << "nothing to insert";
}

TEST(EditPlacement, AddTrackNamesByPosition)
{
    Sequence sequence;
    sequence.addTrack(TrackType::audio);
    // A kind cast from a bare number ends up as an audio track. It takes id 2 and the name A2, so
    // the video track after it gets id 3 but is still V1: names count within a kind, ids across
    // both.
    sequence.addTrack(static_cast<TrackType>(7));
    sequence.addTrack(TrackType::video);
    ASSERT_EQ(sequence.audio.size(), 2u);
    EXPECT_EQ(sequence.audio[1].name, "A2");
    EXPECT_EQ(sequence.audio[1].kind, TrackType::audio);
    EXPECT_EQ(sequence.video[0].name, "V1");
    EXPECT_EQ(sequence.video[0].id, 3);
    EXPECT_EQ(sequence.nextId, 4);
    EXPECT_TRUE(sequence.video[0].targeted);
    EXPECT_TRUE(sequence.video[0].syncLock);
}

TEST(EditRules, SourceRoom)
{
    // Tail is how many frames the end can still move later, head how many the start can move
    // earlier. A hold of -1.0 means no held picture.
    struct Case {
        double in, srcLen, speed, hold;
        bool reversed;
        std::int64_t tail, head;
    };
    // 30 fps, a 30-frame clip.
    const Case cases[] = {
        {1.0, 3.0, 1.0, -1.0, false, 30, 30},
        {0.0, 1.0, 1.0, -1.0, false, 0, 0},
        {0.0, 2.0, 2.0, -1.0, false, 0, 0},
        {0.1, 10.0, 1.0, -1.0, false, 267, 3}, // 0.1 s is a hair below 3 frames in binary
        {2.0, 3.0, 1.0, -1.0, true, 30, 30},
        {0.0, 0.0, 1.0, -1.0, false, edit::kUnlimitedRoom, edit::kUnlimitedRoom},
        {0.0, 1.0, 1.0, 0.5, false, edit::kUnlimitedRoom, edit::kUnlimitedRoom},
        {0.0, 1.0, 0.0, -1.0, false, edit::kUnlimitedRoom, 0},
    };
    // Serves only to hand out ids. The clips go on no track, and the frame rate is passed to the
    // room functions directly.
    Sequence sequence;
    for (const Case& c : cases) {
        Clip clip = makeClip(sequence, 0, 30, c.in, c.srcLen);
        clip.speed = c.speed;
        clip.hold = c.hold;
        clip.reversed = c.reversed;
        EXPECT_EQ(edit::tailRoom(clip, 30.0), c.tail) << c.in << " " << c.srcLen << " " << c.speed;
        EXPECT_EQ(edit::headRoom(clip, 30.0), c.head) << c.in << " " << c.srcLen << " " << c.speed;
    }
}

} // namespace
} // namespace lirvo
