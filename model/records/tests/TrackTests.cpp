/*
 * Checks how a track finds its clips: by frame, by the range in which a clip is visible, and by
 * playback position with transitions under way. The central rule is that an in transition on a
 * clip that starts exactly where the previous one ends is centred on the cut and involves both
 * clips. After a gap it stays inside its own clip. The helpers span and expectActive build clips
 * and compare the active entries field by field.
 */
#include "model/records/Track.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace lirvo {
namespace {

Clip span(std::int32_t id, std::int64_t start, std::int64_t dur, Transition tin = {}, Transition tout = {})
{
    Clip clip;
    clip.id = id;
    clip.start = start;
    clip.dur = dur;
    clip.tin = tin;
    clip.tout = tout;
    return clip;
}

constexpr Transition kDissolve20{TransitionType::crossDissolve, 20, 0, 0};

TEST(TrackLookups, ClipAtAndSort)
{
    Track track;
    track.clips = {span(1, 0, 100), span(2, 100, 50), span(3, 200, 10)};
    // An id of 0 stands for no clip. Starts are included and ends are not, so frame 100 belongs to
    // clip 2, and 150 falls in the gap before clip 3.
    const std::pair<std::int64_t, int> at[] = {{-1, 0}, {0, 1}, {99, 1}, {100, 2}, {149, 2}, {150, 0}, {209, 3}, {210, 0}};
    for (const auto& [frame, id] : at) {
        const Clip* clip = track.clipAt(frame);
        EXPECT_EQ(clip ? clip->id : 0, id) << frame;
    }

    track.clips = {span(1, 50, 1), span(2, 10, 1), span(3, 50, 1), span(4, 0, 1), span(5, 10, 1)};
    track.sortClips();
    std::vector<std::int32_t> ids;
    for (const Clip& clip : track.clips)
        ids.push_back(clip.id);
    EXPECT_EQ(ids, (std::vector<std::int32_t>{4, 2, 5, 1, 3})) << "equal starts keep their order";
}

TEST(TrackLookups, ClipExtentCountsCentredTransitions)
{
    Track track;
    // Clip 2 joins clip 1 at 100 and clip 4 joins clip 3 at 300. Clip 3 follows a gap, from 200 to
    // 250, so its wipe is not centred.
    track.clips = {span(1, 0, 100), span(2, 100, 100, kDissolve20), span(3, 250, 50, {TransitionType::wipe, 11, 0, 0}),
                   span(4, 300, 50, {TransitionType::wipe, 11, 0, 0})};
    // Half of 20 frames reaches to either side of the cut at 100, giving 90 and 110. An odd length
    // keeps its half frame: 11 / 2 = 5.5 around 300 gives 294.5 and 305.5, which is why the
    // extents are doubles.
    const struct {
        std::size_t index;
        double from;
        double to;
    } cases[] = {{0, 0, 110}, {1, 90, 200}, {2, 250, 305.5}, {3, 294.5, 350}};
    for (const auto& c : cases) {
        // No expected extent is -1, so an output left unwritten would fail.
        double from = -1;
        double to = -1;
        track.clipExtent(c.index, from, to);
        EXPECT_EQ(from, c.from) << c.index;
        EXPECT_EQ(to, c.to) << c.index;
    }
}

// The defaults describe a clip with no transition under way: fully in, at progress 1, and not yet
// going out, at progress 0.
struct Expected {
    std::int32_t id;
    TransitionType in = TransitionType::none;
    double inProgress = 1;
    bool inCentred = false;
    TransitionType out = TransitionType::none;
    double outProgress = 0;
    bool outCentred = false;
};

void expectActive(const Track& track, double position, const std::vector<Expected>& expected)
{
    std::array<ActiveClip, 2> active;
    const int count = track.activeClipsAt(position, active);
    // Must come before the loop, which reads only entries the call has filled. A failed ASSERT
    // leaves just this helper; the calling test goes on to its next position.
    ASSERT_EQ(count, int(expected.size())) << "at " << position;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "at " << position << ", entry " << i);
        const ActiveClip& a = active[i];
        const Expected& e = expected[i];
        EXPECT_EQ(a.clip->id, e.id);
        EXPECT_EQ(a.inTransition, e.in);
        EXPECT_DOUBLE_EQ(a.inProgress, e.inProgress);
        EXPECT_EQ(a.inCentred, e.inCentred);
        EXPECT_EQ(a.outTransition, e.out);
        EXPECT_DOUBLE_EQ(a.outProgress, e.outProgress);
        EXPECT_EQ(a.outCentred, e.outCentred);
    }
}

TEST(TrackLookups, ActiveClipsAcrossACentredDissolve)
{
    Track track;
    track.clips = {span(1, 0, 100), span(2, 100, 100, kDissolve20)};
    constexpr auto kX = TransitionType::crossDissolve;
    // The dissolve spans 90 to 110, so at 95 the progress is (95 - 90) / 20 = 0.25. Both clips
    // report the same progress, the outgoing clip comes first, and clip 2 is active before its own
    // start at 100.
    expectActive(track, 95, {{1, {}, 1, false, kX, 0.25, true}, {2, kX, 0.25, true}});
    expectActive(track, 100.5, {{1, {}, 1, false, kX, 0.525, true}, {2, kX, 0.525, true}});
    expectActive(track, 89, {{1}});
    // The span includes its first position and excludes its last: 90 already gives both clips at
    // progress 0, and 110 gives clip 2 alone.
    expectActive(track, 90, {{1, {}, 1, false, kX, 0, true}, {2, kX, 0, true}});
    expectActive(track, 110, {{2}});
    expectActive(track, 200, {});
    expectActive(track, -1, {});
}

TEST(TrackLookups, ActiveClipsWithTransitionsInsideTheClip)
{
    Track track;
    track.clips = {span(1, 50, 50, {TransitionType::dipToBlack, 10, 0, 0}, {TransitionType::wipe, 10, 0, 0}),
                   span(2, 120, 30, {TransitionType::push, 10, 0, 0})};
    // Uncentred transitions use the clip's own frames: the in transition runs from 50 to 60 and
    // the out transition from 90 to 100, so 55 and 95 are both halfway.
    expectActive(track, 55, {{1, TransitionType::dipToBlack, 0.5}});
    expectActive(track, 95, {{1, {}, 1, false, TransitionType::wipe, 0.5}});
    expectActive(track, 89, {{1}});
    expectActive(track, 100, {});
    expectActive(track, 125, {{2, TransitionType::push, 0.5}}); // not joined: a gap before it

    Track noType;
    noType.clips = {span(1, 0, 10, {TransitionType::none, 5, 0, 0}, {TransitionType::none, 5, 0, 0})};
    // A type of none switches the transition off even though its length of 5 covers this position.
    expectActive(noType, 2, {{1}});
}

TEST(TrackLookups, ActiveClipsStopsAtTwo)
{
    // Overlapping clips (never made by the edits, possible in a damaged file): at most two entries.
    Track track;
    track.clips = {span(1, 0, 100), span(2, 0, 100), span(3, 0, 100)};
    std::array<ActiveClip, 2> active;
    EXPECT_EQ(track.activeClipsAt(50, active), 2);
    EXPECT_EQ(active[1].clip->id, 2);
}

} // namespace
} // namespace lirvo
