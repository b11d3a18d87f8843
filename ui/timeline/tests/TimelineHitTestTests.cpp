/*
 * Checks what a point on the timeline hits: a clip's body or trim edge, a transition's block or
 * handle, the frame or move delta it snaps to, and the cursor shown there. The fixture holds a
 * small sequence and a view, and tests add clips, then compare hits at hand-worked x positions.
 * Plain reference searches, nestedSnap, scannedClipHit and scannedTransitionHit, restate the rules
 * in the simplest form, and randomized tests require the real functions to agree with them. A
 * change to a zone width, a reach or a tie rule therefore has to be made in the reference search
 * and in the worked numbers as well.
 */
#include "ui/timeline/TimelineHitTest.h"

#include "model/edit/EditNesting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace lirvo::timeline {
namespace {

// V1 and A1; clips are placed on V1 in start order.
class TimelineHitTest : public ::testing::Test {
protected:
    TimelineHitTest()
    {
        s.addTrack(TrackType::video);
        s.addTrack(TrackType::audio);
        view.width = 1000;
        view.height = 300;
    }
    // Appends without sorting, so calls must come in start order. The returned reference points
    // into the track's vector and may dangle once another clip is added to that track; tests that
    // add more clips keep the id instead.
    Clip& addClip(std::int64_t start, std::int64_t frames, TrackType kind = TrackType::video)
    {
        Clip clip = s.newClip(kind == TrackType::video ? ClipKind::video : ClipKind::audio);
        clip.start = start;
        clip.dur = frames;
        auto& clips = (kind == TrackType::video ? s.video : s.audio)[0].clips;
        clips.push_back(clip);
        return clips.back();
    }
    // Rows are rebuilt on each call, so tracks changed by a test are seen at once. The default y
    // of 60 lies in V1's row, which starts at 58, and also inside a transition's block, which
    // starts at 59.
    Hit clipAt(float x, float y = 60) const { return hitTestClip(s, view, trackRows(s, 0), x, y); }
    TransitionHit transitionAt(float x, float y = 60) const { return hitTestTransition(s, view, trackRows(s, 0), x, y); }

    Sequence s;
    // The worked positions below rely on lanes that start at x 168 and, unless a test changes the
    // scale, on 4 pixels per frame: frame 10 is at 168 + 10 × 4 = 208.
    View view;
};

TEST_F(TimelineHitTest, EdgesOwnTwoPixelsBeyondTheClipAndTheEarlierClipWinsAtACut)
{
    const std::int32_t a = addClip(10, 20).id; // x 208 … 288
    const std::int32_t b = addClip(30, 20).id;
    struct Case {
        float x;
        std::int32_t clip;
        int side;
        bool edge;
    };
    // The clips are 80 px wide, so the edge zone is min(80 / 3, 6) = 6 px inside, plus 2 px
    // outside. A therefore answers from 206 up to but not including 290, and B, though it starts
    // at 288, gets only what A leaves. At 282 exactly the point is still body, since the right
    // zone begins strictly after it.
    for (const Case c : {Case {205, 0, 0, false}, Case {206, a, 0, true}, Case {213.9f, a, 0, true},
                         Case {214, a, 0, false}, Case {282, a, 0, false}, Case {282.5f, a, 1, true},
                         Case {289, a, 1, true}, Case {289.9f, a, 1, true}, Case {290, b, 0, true},
                         Case {293.9f, b, 0, true}, Case {294, b, 0, false}, Case {369.9f, b, 1, true},
                         Case {370, 0, 0, false}}) {
        const Hit hit = clipAt(c.x);
        EXPECT_EQ(hit.clip, c.clip) << c.x;
        EXPECT_EQ(hit.edge, c.edge) << c.x;
        // The side has meaning only on an edge, so it isn't checked for a hit on the body or on
        // empty lane.
        if (c.edge) {
            EXPECT_EQ(hit.side, c.side) << c.x;
        }
        EXPECT_EQ(hit.track, (TrackRef {TrackType::video, 0})) << c.x;
    }
}

// Below 18 px of width a third of the clip is less than 6 px, so the zone shrinks and a middle
// part stays free for moving the clip. Nine pixels give zones of 3 (to 271 and from 274), three
// pixels give zones of 1 (to 369 and from 370).
TEST_F(TimelineHitTest, NarrowClipsHaveThirdWideZones)
{
    view.pixelsPerFrame = 1.0;
    const std::int32_t nine = addClip(100, 9).id; // x 268 … 277
    const std::int32_t three = addClip(200, 3).id; // x 368 … 371
    struct Case {
        float x;
        std::int32_t clip;
        bool edge;
        int side;
    };
    for (const Case c : {Case {270.9f, nine, true, 0}, Case {271, nine, false, 0}, Case {274, nine, false, 0},
                         Case {274.1f, nine, true, 1}, Case {368.9f, three, true, 0}, Case {369, three, false, 0},
                         Case {370, three, false, 0}, Case {370.1f, three, true, 1}}) {
        const Hit hit = clipAt(c.x);
        EXPECT_EQ(hit.clip, c.clip) << c.x;
        EXPECT_EQ(hit.edge, c.edge) << c.x;
        if (c.edge) {
            EXPECT_EQ(hit.side, c.side) << c.x;
        }
    }
}

TEST_F(TimelineHitTest, OutsideTheLanesOrRowsNothingIsHit)
{
    addClip(0, 100);
    EXPECT_EQ(clipAt(167.9f), Hit {});
    EXPECT_EQ(clipAt(300, 57), Hit {});
    EXPECT_EQ(clipAt(300, 104), Hit {}); // the gap row
    // A point in a row but on no clip still reports its track, with clip 0. That differs from a
    // point outside the rows or lanes, which gives a default Hit.
    const Hit empty = clipAt(900, 110);
    EXPECT_EQ(empty.clip, 0);
    EXPECT_EQ(empty.track, (TrackRef {TrackType::audio, 0}));
}

// The block starts at the cut, so its start has no handle of its own. The first min(10 / 3, 6) =
// 3.33 px, up to about 271.33, are refused so that the clip's edge trim can have them; this is why
// 271.3 misses and 271.4 hits.
TEST_F(TimelineHitTest, AnUncentredInTransitionLeavesThePointsNearTheCutToTheEdgeTrim)
{
    view.pixelsPerFrame = 5.0;
    Clip& clip = addClip(20, 40); // starts at x 268
    clip.tin = {TransitionType::crossDissolve, 2}; // a block 268 … 278, zone 2.5
    const std::int32_t id = clip.id;
    struct Case {
        float x;
        bool found;
        bool nearStart;
        bool nearEnd;
    };
    // The end handle reaches 10 / 4 = 2.5 px to either side of 278, so it covers 275.5 to 280.5
    // with both ends included. At 266 the point is within 2.5 px of the start, but outside the
    // block and without a handle there, so nothing is found.
    for (const Case c : {Case {266, false, false, false}, Case {270, false, false, false},
                         Case {271.3f, false, false, false}, Case {271.4f, true, false, false}, Case {273, true, false, false},
                         Case {275.4f, true, false, false}, Case {276, true, false, true},
                         Case {280.5f, true, false, true}, Case {280.6f, false, false, false}}) {
        const TransitionHit hit = transitionAt(c.x);
        EXPECT_EQ(hit.found, c.found) << c.x;
        if (!hit.found)
            continue;
        EXPECT_EQ(hit.clip, id);
        EXPECT_EQ(hit.edge, 0);
        EXPECT_EQ(hit.nearStart, c.nearStart) << c.x;
        EXPECT_EQ(hit.nearEnd, c.nearEnd) << c.x;
        EXPECT_FALSE(hit.centred);
        EXPECT_EQ(hit.editFrame, 20);
        EXPECT_FLOAT_EQ(hit.x, 268);
        EXPECT_FLOAT_EQ(hit.width, 10);
        // V1's row runs from 58 to 104. The block leaves 1 px free at the top and 2 at the bottom,
        // which gives y 59 and height 46 - 3 = 43.
        EXPECT_FLOAT_EQ(hit.y, 59);
        EXPECT_FLOAT_EQ(hit.height, 43);
    }
    // Both points are still in V1's row but just off the block: the top bound 59 is included and
    // the bottom bound 102 is not.
    EXPECT_FALSE(transitionAt(273, 58.9f).found);
    EXPECT_FALSE(transitionAt(273, 102).found);
}

TEST_F(TimelineHitTest, CentredAndOutTransitionsHaveTheirOwnHandles)
{
    const std::int32_t aId = addClip(10, 20).id; // x 208 … 288
    const std::int32_t bId = addClip(30, 20).id;
    auto& clips = s.video[0].clips;
    clips[0].tout = {TransitionType::dipToBlack, 5};    // x 268 … 288, zone 5
    clips[1].tin = {TransitionType::crossDissolve, 4}; // centred: x 280 … 296, zone 4
    struct Case {
        float x;
        std::int32_t clip;
        int edge;
        bool nearStart;
        bool nearEnd;
        bool centred;
    };
    // The two blocks overlap between 280 and 288, and the earlier clip is asked first. At 281 A's
    // block answers, being 7 px from the cut. At 282.5 it is 5.5 px away, within the 6 px left to
    // the edge trim, so A declines and B's centred block answers with its start handle. A centred
    // block leaves nothing to the trim, so 288 itself hits its body.
    for (const Case c : {Case {263, aId, 1, true, false, false}, Case {273.1f, aId, 1, false, false, false},
                         Case {281, aId, 1, false, false, false}, Case {282.5f, bId, 0, true, false, true},
                         Case {288, bId, 0, false, false, true}, Case {295, bId, 0, false, true, true}}) {
        const TransitionHit hit = transitionAt(c.x);
        ASSERT_TRUE(hit.found) << c.x;
        EXPECT_EQ(hit.clip, c.clip) << c.x;
        EXPECT_EQ(hit.edge, c.edge) << c.x;
        EXPECT_EQ(hit.nearStart, c.nearStart) << c.x;
        EXPECT_EQ(hit.nearEnd, c.nearEnd) << c.x;
        EXPECT_EQ(hit.centred, c.centred) << c.x;
        EXPECT_EQ(hit.editFrame, 30) << c.x;
    }
    // Near the out transition's cut the clip's edge trim takes the press.
    clips[1].tin = {};
    // With B's transition gone nothing takes over: 283 is 5 px from the cut at 288, inside the 6
    // px that A's block declines.
    EXPECT_FALSE(transitionAt(283).found);
}

TEST_F(TimelineHitTest, ABlockNarrowerThanItsZonesGivesTheNearerEndAndTheRightOneOnATie)
{
    addClip(10, 20);
    addClip(30, 20).tin = {TransitionType::crossDissolve, 2}; // centred: 29 … 31, x 284 … 292, zone 2
    EXPECT_TRUE(transitionAt(285).nearStart);
    EXPECT_TRUE(transitionAt(291).nearEnd);
    // The block is 2 px wide, and a quarter of that is raised to the minimum zone of 2. At 198
    // both ends are 1 px away and the end handle wins; at 197.9 the start is nearer, 0.9 against
    // 1.1.
    view.pixelsPerFrame = 1.0; // x 197 … 199, zone 2: both ends within reach everywhere
    const TransitionHit middle = transitionAt(198);
    EXPECT_TRUE(middle.nearEnd);
    EXPECT_FALSE(middle.nearStart);
    EXPECT_TRUE(transitionAt(197.9f).nearStart);
}

TEST_F(TimelineHitTest, SnapFrameTakesTheNearestCandidateWithinEightPixels)
{
    SnapContext off {false, 4.0, 0};
    bool snapped = true;
    addClip(4, 10); // ends at 14
    // With snapping off the frame is only rounded, and 12.5 goes up to 13.
    EXPECT_EQ(snapFrame(s, off, 12.5, {}, &snapped), 13);
    EXPECT_FALSE(snapped);
    SnapContext on {true, 4.0, 0};
    // Eight pixels at 4 px per frame are 2 frames of reach, so the clip's end at 14, 1.5 frames
    // away, is taken.
    EXPECT_EQ(snapFrame(s, on, 12.5, {}, &snapped), 14);
    EXPECT_TRUE(snapped);
    EXPECT_EQ(snapFrame(s, on, 16.0, {}, &snapped), 16); // 8 px: not strictly within reach
    EXPECT_FALSE(snapped);
    EXPECT_EQ(snapFrame(s, on, 15.9, {}, &snapped), 14);
    EXPECT_EQ(snapFrame(s, on, -0.4, {}, &snapped), 0);
    // The playhead at 0 is 1.5 frames away and pulls the point in. At -2.5 it is out of reach, so
    // plain rounding applies and the result may be negative.
    EXPECT_EQ(snapFrame(s, on, -1.5, {}, &snapped), 0);
    EXPECT_EQ(snapFrame(s, on, -2.5, {}, &snapped), -3);
    EXPECT_EQ(snapFrame(s, off, -2.5, {}, &snapped), -3); // halves away from zero
    // The clip's own edges are ignored when asked.
    EXPECT_EQ(snapFrame(s, on, 12.5, {s.video[0].clips[0].id}, &snapped), 13);
}

TEST_F(TimelineHitTest, SnapTiesKeepTheEarlierCandidate)
{
    addClip(10, 5); // edges 10 and 15
    // From 12.5 both edges are 2.5 frames away, and the first one found stays because a later
    // candidate must be strictly nearer.
    const SnapContext wide {true, 2.0, 0}; // 4 frames of reach
    EXPECT_EQ(snapFrame(s, wide, 12.5, {}), 10);
    EXPECT_EQ(snapFrame(s, {true, 2.0, 15}, 12.5, {}), 10);
    // The playhead comes after every edit point: at an equal distance the edit point stays.
    s.video[0].clips[0].start = 14; // edges 14 and 19
    // Frame 12 is 2 frames from both the edge at 14 and the playhead at 10, so the edge is kept.
    // At 11.9 the playhead is strictly nearer, 1.9 against 2.1, and wins.
    EXPECT_EQ(snapFrame(s, {true, 2.0, 10}, 12, {}), 14);
    EXPECT_EQ(snapFrame(s, {true, 2.0, 10}, 11.9, {}), 10);
}

TEST_F(TimelineHitTest, SnapMoveDeltaCountsTheDeltaAlreadyApplied)
{
    const std::int32_t a = addClip(10, 20).id;
    addClip(35, 10);
    const SnapContext on {true, 4.0, 1000}; // 3.5 frames of reach
    // The third argument is the wanted delta counted from the start of the drag, the fourth is the
    // part already applied to the clips. A's end would land on 33, 2 frames short of 35 and within
    // 14 / 4 = 3.5, so the delta becomes 5.
    SnappedDelta d = snapMoveDelta(s, on, 3, 0, {a}); // A's end 33 meets B's start 35
    EXPECT_EQ(d.delta, 5);
    EXPECT_TRUE(d.snapped);
    EXPECT_EQ(d.lineFrame, 35);
    s.video[0].clips[0].start = 13; // the previous step applied 3
    // A's end is now stored as 33, with 3 frames already applied. Without taking those off, the
    // same wanted delta would place the end at 36 and snap to a different total; the result has to
    // stay 5 through every step of a drag.
    d = snapMoveDelta(s, on, 3, 3, {a});
    EXPECT_EQ(d.delta, 5);
    // The end would land on 40, which is 5 frames from both 35 and 45, so nothing is within 3.5
    // frames and the delta passes through unchanged.
    d = snapMoveDelta(s, on, 10, 3, {a});
    EXPECT_FALSE(d.snapped);
    EXPECT_EQ(d.delta, 10);
    EXPECT_EQ(snapMoveDelta(s, {false, 4.0, 1000}, 3, 3, {a}).delta, 3);
    EXPECT_EQ(snapMoveDelta(s, on, 3, 3, {a, 999}).delta, 5); // a vanished clip is passed over
}

// The plain reading: every edge against every candidate, the first strictly better pair kept.
SnappedDelta nestedSnap(const Sequence& s, const SnapContext& c, std::int64_t a, std::int64_t p,
                        const std::vector<std::int32_t>& moving)
{
    SnappedDelta out {a, false, 0};
    auto candidates = edit::snapPoints(s, moving);
    // The playhead goes last, so an edit point at the same distance wins over it.
    candidates.push_back(c.playhead);
    // The reach is 14 px turned into frames. The variable then holds the best distance so far, so
    // one strict comparison both enforces the reach and keeps the first of equal pairs.
    double best = 14.0 / c.pixelsPerFrame;
    for (std::int32_t id : moving) {
        const Clip* clip = s.findClip(id);
        if (!clip)
            continue;
        for (std::int64_t e : {clip->start, clip->start + clip->dur})
            for (std::int64_t cand : candidates) {
                // The edge would land at e - p + a, so this is the further shift that puts it on
                // the candidate. For e = 33, p = 3, a = 3 and candidate 35 it is 2.
                const std::int64_t x = p + cand - a - e;
                if (std::abs(double(x)) < best) {
                    out = {a + x, true, cand};
                    best = std::abs(double(x));
                }
            }
    }
    return out;
}

// Runs 300 generated sequences through the real functions and the exhaustive searches. The seed is
// fixed and the round number is printed on failure, so a failing case can be found again with the
// same library. Ties matter here, since the chosen line frame has to match as well as the delta.
TEST_F(TimelineHitTest, SnapMoveDeltaAgreesWithTheNestedSearch)
{
    std::mt19937 random(76);
    for (int round = 0; round < 300; ++round) {
        Sequence seq;
        seq.addTrack(TrackType::video);
        seq.addTrack(TrackType::video);
        std::vector<std::int32_t> ids;
        for (auto& track : seq.video) {
            std::int64_t at = std::uniform_int_distribution<int>(0, 20)(random);
            for (int i = 0; i < 8; ++i) {
                Clip clip = seq.newClip(ClipKind::video);
                clip.start = at;
                clip.dur = std::uniform_int_distribution<int>(1, 30)(random);
                at += clip.dur + std::uniform_int_distribution<int>(0, 12)(random);
                ids.push_back(clip.id);
                track.clips.push_back(clip);
            }
        }
        // About one clip in five moves. The list can be empty, and then the search returns the
        // wanted delta unsnapped with line frame 0.
        std::vector<std::int32_t> moving;
        for (std::int32_t id : ids)
            if (random() % 5 == 0)
                moving.push_back(id);
        // Markers and the in and out points are edit points too.
        for (int i = 0; i < 3; ++i)
            seq.markers.push_back({std::uniform_int_distribution<std::int64_t>(0, 300)(random), "", 0, 0, ""});
        // The two remainders mix the cases: round 0 sets neither point, round 1 both, round 2 only
        // the out point and round 3 only the in point.
        if (round % 2)
            seq.in = std::uniform_int_distribution<std::int64_t>(0, 300)(random);
        if (round % 3)
            seq.out = std::uniform_int_distribution<std::int64_t>(0, 300)(random);
        const SnapContext c {true, std::uniform_real_distribution<double>(0.5, 8.0)(random),
                             std::uniform_int_distribution<int>(0, 300)(random)};
        const std::int64_t a = std::uniform_int_distribution<int>(-40, 40)(random);
        const SnappedDelta want = nestedSnap(seq, c, a, 0, moving);
        const SnappedDelta got = snapMoveDelta(seq, c, a, 0, moving);
        EXPECT_EQ(got.delta, want.delta) << round;
        EXPECT_EQ(got.snapped, want.snapped) << round;
        EXPECT_EQ(got.lineFrame, want.lineFrame) << round;
        const double f = std::uniform_real_distribution<double>(-5, 320)(random);
        bool snapped = false;
        const std::int64_t frame = snapFrame(seq, c, f, moving, &snapped);
        auto candidates = edit::snapPoints(seq, moving);
        candidates.push_back(c.playhead);
        // The rounded position stands unless a candidate lies strictly within 8 px, a shorter
        // reach than the 14 px used for moving clips.
        std::int64_t expected = std::llround(f);
        double best = 8.0 / c.pixelsPerFrame;
        for (std::int64_t cand : candidates)
            if (std::abs(double(cand) - f) < best) {
                best = std::abs(double(cand) - f);
                expected = cand;
            }
        EXPECT_EQ(frame, expected) << round << " " << f;
    }
}

// The plain readings of both hit tests: every clip of the row in order, the first that answers.
Hit scannedClipHit(const Sequence& s, const View& v, const std::vector<TrackRow>& rows, float x, float y)
{
    Hit hit;
    const auto row = rowAtY(rows, int(y));
    if (!row || x < 168)
        return hit;
    // Set before any clip is looked at, so a miss on empty lane still names the track.
    hit.track = row->track;
    for (const Clip& c : s.track(row->track)->clips) {
        const double x0 = v.xForFrame(double(c.start)), x1 = v.xForFrame(double(c.start + c.dur));
        // The span is widened by 2 px at both ends, with the left bound included and the right one
        // not. Returning at the first match gives the earlier clip the shared pixels around a cut.
        if (!(x0 - 2 <= x && x < x1 + 2))
            continue;
        const double z = std::min((x1 - x0) / 3, 6.0);
        hit.clip = c.id;
        hit.edge = x < x0 + z || x > x1 - z;
        hit.side = x < x0 + z ? 0 : 1;
        return hit;
    }
    return hit;
}

// Asks each clip for its in transition before its out transition and returns the first that
// accepts the point. A transition that declines doesn't end the search, so an overlapping one can
// still answer.
TransitionHit scannedTransitionHit(const Sequence& s, const View& v, const std::vector<TrackRow>& rows, float x,
                                   float y)
{
    const auto row = rowAtY(rows, int(y));
    if (!row || x < 168)
        return {};
    const Track& track = *s.track(row->track);
    for (std::size_t i = 0; i < track.clips.size(); ++i)
        for (int edge = 0; edge < 2; ++edge) {
            const Clip& c = track.clips[i];
            if (!(edge ? c.tout : c.tin).inUse() || y < row->y + 1 || y >= row->y + row->height - 2)
                continue;
            const auto span = transitionSpan(track, i, edge);
            const double x0 = v.xForFrame(double(span.from)), x1 = v.xForFrame(double(span.to)), w = x1 - x0;
            // A handle reaches a quarter of the block's width to either side of its end, but at
            // least 2 px and at most 6.
            const double t = std::clamp(w / 4, 2.0, 6.0);
            if (x < x0 - t || x > x1 + t)
                continue;
            // A handle exists only at an end that isn't the cut. An uncentred in transition starts
            // at the cut and an out transition ends there, so those ends get none; a centred block
            // has both.
            bool ns = (edge == 1 || span.centred) && std::abs(x - x0) <= t;
            bool ne = edge == 0 && std::abs(x - x1) <= t;
            // In narrow blocks both handles can cover the point. The strict comparison gives a tie
            // to the end handle.
            if (ns && ne) {
                ns = std::abs(x - x0) < std::abs(x1 - x);
                ne = !ns;
            }
            // The margin outside the block counts only for a handle. Beyond the end that lies on
            // the cut, the point belongs to something else.
            if (!ns && !ne && !(x >= x0 && x < x1))
                continue;
            // Inside an uncentred block, the part next to the cut is left to the clip's edge trim:
            // up to a third of the width, at most 6 px, the same rule as the clip's own zone.
            if (!span.centred && !ns && !ne && std::abs(x - (edge ? x1 : x0)) <= std::min(w / 3, 6.0))
                continue;
            TransitionHit hit;
            hit.found = true;
            hit.clip = c.id;
            hit.edge = edge;
            hit.nearStart = ns;
            hit.nearEnd = ne;
            return hit;
        }
    return {};
}

TEST_F(TimelineHitTest, BothHitTestsAgreeWithTheScanOfEveryClip)
{
    std::mt19937 random(2076);
    int clipsHit = 0, transitionsHit = 0;
    for (int round = 0; round < 200; ++round) {
        Sequence seq;
        for (int i = 0; i < 2; ++i) {
            seq.addTrack(TrackType::video);
            seq.addTrack(TrackType::audio);
        }
        for (auto* tracks : {&seq.video, &seq.audio})
            for (Track& track : *tracks) {
                std::int64_t at = std::uniform_int_distribution<int>(0, 10)(random);
                for (int i = 0; i < 12; ++i) {
                    Clip c = seq.newClip(ClipKind::video);
                    c.start = at;
                    c.dur = std::uniform_int_distribution<int>(1, 20)(random);
                    if (random() % 3 == 0)
                        c.tout = {TransitionType::crossDissolve, std::uniform_int_distribution<std::int64_t>(1, c.dur)(random)};
                    // The first clip of a track has no neighbour to touch. The check also protects
                    // the use of the last clip below.
                    const bool abuts = random() % 2 == 0 && !track.clips.empty();
                    if (!abuts)
                        at += std::uniform_int_distribution<int>(1, 8)(random);
                    c.start = at;
                    if (random() % 3 == 0) {
                        // A centred block lies half on each side of the cut, so it may last twice
                        // the shorter neighbour: clips of 6 and 10 frames allow 12, 6 each way.
                        // Without a touching neighbour it has to fit in its own clip.
                        const std::int64_t room = abuts ? 2 * std::min(c.dur, track.clips.back().dur) : c.dur;
                        c.tin = {TransitionType::crossDissolve, std::uniform_int_distribution<std::int64_t>(1, room)(random)};
                    }
                    at += c.dur;
                    track.clips.push_back(c);
                }
            }
        View v;
        v.width = 1000;
        v.height = 300;
        v.pixelsPerFrame = std::uniform_real_distribution<double>(0.5, 12)(random);
        v.scrollFrame = std::uniform_real_distribution<double>(-5, 60)(random);
        const auto rows = trackRows(seq, 0);
        for (int p = 0; p < 50; ++p) {
            // The ranges reach past the lanes on the left and above the first row, so misses are
            // compared too.
            const float x = std::uniform_real_distribution<float>(150, 1000)(random);
            const float y = std::uniform_real_distribution<float>(50, 300)(random);
            const Hit want = scannedClipHit(seq, v, rows, x, y), got = hitTestClip(seq, v, rows, x, y);
            EXPECT_EQ(got.clip, want.clip) << round << " " << x << "," << y;
            EXPECT_EQ(got.edge, want.edge) << round << " " << x << "," << y;
            if (want.edge) {
                EXPECT_EQ(got.side, want.side) << round << " " << x << "," << y;
            }
            const TransitionHit t = scannedTransitionHit(seq, v, rows, x, y), u = hitTestTransition(seq, v, rows, x, y);
            clipsHit += want.clip != 0;
            transitionsHit += t.found;
            // Only the fields that the scan fills in are compared; the block's geometry, the
            // centred flag and the edit frame are checked in the fixed cases above.
            EXPECT_EQ(u.found, t.found) << round << " " << x << "," << y;
            EXPECT_EQ(u.clip, t.clip) << round << " " << x << "," << y;
            EXPECT_EQ(u.edge, t.edge) << round << " " << x << "," << y;
            EXPECT_EQ(u.nearStart, t.nearStart) << round << " " << x << "," << y;
            EXPECT_EQ(u.nearEnd, t.nearEnd) << round << " " << x << "," << y;
        }
    }
    // The points fell on clips and on transitions often enough to mean something.
    EXPECT_GT(clipsHit, 2000);
    EXPECT_GT(transitionsHit, 300);
}

TEST_F(TimelineHitTest, HoverCursorFollowsZoneAndTool)
{
    Clip& a = addClip(10, 20); // x 208 … 288 on V1 (y 58 … 104)
    a.tout = {TransitionType::crossDissolve, 5};
    s.in = 10;
    s.out = 40;
    const auto rows = trackRows(s, 0);
    const SnapContext snap {true, 4.0, 0};
    struct Case {
        EditTool tool;
        float x, y;
        int cursor;
    };
    // The line's height is asked from the code that places it, so the cases stay on the line if
    // the band's layout changes. The case 4.5 px lower must no longer count as on it.
    const float line = float(*rubberBandLineY(a, clipBounds(view, rows, a, {TrackType::video, 0}), 12));
    const Case cases[] = {
        {EditTool::selection, 210, 53, leftRightCursor}, // the in mark
        {EditTool::selection, 250, 53, textCursor},
        {EditTool::razor, 250, 53, textCursor},
        {EditTool::selection, 270, 80, leftRightCursor}, // the transition's handle
        {EditTool::selection, 278, 95, normalCursor},    // its body
        {EditTool::selection, 207, 80, leftRightCursor}, // the clip's in edge
        {EditTool::selection, 220, line, upDownCursor},
        {EditTool::selection, 220, line + 4.5f, normalCursor},
        {EditTool::pen, 220, line, upDownCursor},
        {EditTool::type, 278, 95, normalCursor}, // no transition test for the drawing tools
        {EditTool::type, 207, 80, leftRightCursor},
        {EditTool::rollingEdit, 900, 80, leftRightCursor},
        {EditTool::slide, 900, 200, leftRightCursor},
        {EditTool::razor, 220, 80, crosshairCursor},
        {EditTool::hand, 220, 80, draggingHandCursor},
        {EditTool::trackSelectBackward, 220, 80, pointingHandCursor},
        {EditTool::trackSelectForward, 220, 80, pointingHandCursor},
        {EditTool::selection, 100, 101, upDownCursor}, // V1's bottom 3 px in the header
        {EditTool::selection, 100, 100, normalCursor},
        {EditTool::hand, 220, 290, normalCursor}, // zoom bar
        {EditTool::hand, 220, 20, normalCursor},  // toolbar
    };
    for (const Case& c : cases) {
        const Hover hover = hoverAt(s, view, rows, snap, c.tool, c.x, c.y);
        EXPECT_EQ(hover.cursor, c.cursor) << int(c.tool) << " at " << c.x << "," << c.y;
        // A negative razorX means no line. It is expected only for the razor over the track area,
        // y 58 up to 286, so the razor case on the ruler at y 53 has none.
        EXPECT_EQ(hover.razorX >= 0, c.tool == EditTool::razor && c.y >= 58 && c.y < 286) << int(c.tool);
    }
    // The razor's line sits on the frame it would cut, snapped.
    EXPECT_FLOAT_EQ(hoverAt(s, view, rows, snap, EditTool::razor, 215, 80).razorX, 208);
    EXPECT_FLOAT_EQ(hoverAt(s, view, rows, {false, 4, 0}, EditTool::razor, 215, 80).razorX, 216);
}

} // namespace
} // namespace lirvo::timeline
