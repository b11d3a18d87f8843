// The rows, both hit tests and both kinds of snapping against an independent python reading of them,
// on random sequences and points.

#include "ui/timeline/TimelineHitTest.h"

#include "testsupport/Process.h"
#include "testsupport/TestPaths.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <random>

namespace lirvo::timeline {
namespace {

// Writes the tracks as a JSON array. A transition not in use is written with length 0, so the
// reader needs no transition types. The text starts as "[", so a size above 1 means a track is
// already there and a comma is due.
std::string tracksJson(const std::vector<Track>& tracks)
{
    std::string out = "[";
    for (const Track& t : tracks) {
        out += fmt::format("{}{{\"height\":{},\"clips\":[", out.size() > 1 ? "," : "", t.height);
        for (std::size_t i = 0; i < t.clips.size(); ++i) {
            const Clip& c = t.clips[i];
            out += fmt::format("{}{{\"id\":{},\"start\":{},\"dur\":{},\"tin\":{},\"tout\":{}}}", i ? "," : "", c.id,
                               c.start, c.dur, c.tin.inUse() ? c.tin.dur : 0, c.tout.inUse() ? c.tout.dur : 0);
        }
        out += "]}";
    }
    return out + "]";
}

std::string json(bool b)
{
    return b ? "true" : "false";
}

TEST(TimelineModel, RowsHitTestsAndSnappingAgreeWithThePythonReading)
{
    // The fixed seed gives the same rounds on every run with one standard library, so a
    // disagreement can be repeated.
    std::mt19937 random(761);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    std::string input;
    for (int round = 0; round < 200; ++round) {
        Sequence s;
        const int videoTracks = pick(1, 3), audioTracks = pick(1, 3);
        for (int i = 0; i < videoTracks; ++i)
            s.addTrack(TrackType::video);
        for (int i = 0; i < audioTracks; ++i)
            s.addTrack(TrackType::audio);
        // Zero and negative heights are among the stored values, so both readings must also agree
        // on what row such a track gets.
        static constexpr int heights[] = {0, -5, 30, 46, 62, 120, 250};
        for (auto* tracks : {&s.video, &s.audio})
            for (Track& track : *tracks) {
                track.height = heights[pick(0, 6)];
                std::int64_t at = pick(0, 10);
                for (int i = 0, n = pick(0, 10); i < n; ++i) {
                    Clip c = s.newClip(ClipKind::video);
                    c.dur = pick(1, 25);
                    // A clip that abuts starts right at the previous end; any other leaves a gap
                    // of 1 to 8 frames. The first clip of a track has nothing to abut.
                    const bool abuts = pick(0, 1) == 0 && !track.clips.empty();
                    if (!abuts)
                        at += pick(1, 8);
                    c.start = at;
                    if (pick(0, 2) == 0)
                        c.tout = {TransitionType::crossDissolve, pick(1, int(c.dur))};
                    if (pick(0, 2) == 0) {
                        // On a cut the in transition reaches into both clips, so it may be twice
                        // the shorter one: clips of 10 and 6 frames allow 12, six on each side.
                        // Elsewhere it is held to the clip's own length.
                        const std::int64_t room = abuts ? 2 * std::min(c.dur, track.clips.back().dur) : c.dur;
                        c.tin = {TransitionType::crossDissolve, pick(1, int(room))};
                    }
                    at += c.dur;
                    track.clips.push_back(c);
                }
            }
        if (pick(0, 3) == 0)
            s.captions.push_back({0, 10, "c"});
        View v;
        v.width = 1000;
        v.height = 300;
        v.pixelsPerFrame = std::uniform_real_distribution<double>(0.3, 14)(random);
        v.scrollFrame = std::uniform_real_distribution<double>(-10, 80)(random);
        v.verticalScroll = pick(0, 3) == 0 ? pick(0, 80) : 0;
        const SnapContext snap {true, v.pixelsPerFrame, pick(0, 150)};
        const auto rows = trackRows(s, v.verticalScroll);

        std::string rowText;
        for (const TrackRow& r : rows)
            rowText += fmt::format("{}[\"{}\",{},{},{}]", rowText.empty() ? "" : ",",
                                   r.track.kind == TrackType::video ? "video" : "audio", r.track.index, r.y, r.height);
        std::string points;
        for (int p = 0; p < 50; ++p) {
            // Quarter pixels are exact in binary, so the printed point is the very one tested
            // here.
            const float x = float(pick(150 * 4, 1000 * 4)) / 4.0f, y = float(pick(40 * 4, 300 * 4)) / 4.0f;
            const Hit hit = hitTestClip(s, v, rows, x, y);
            const TransitionHit t = hitTestTransition(s, v, rows, x, y);
            bool snapped = false;
            const std::int64_t frame = snapFrame(s, snap, v.frameAtX(x), {}, &snapped);
            // The clip under the point moves, along with about one video clip in ten. The hit clip
            // can be drawn again, so an id may appear twice in the list.
            std::vector<std::int32_t> moving;
            if (hit.clip != 0)
                moving.push_back(hit.clip);
            for (const Track& track : s.video)
                for (const Clip& c : track.clips)
                    if (pick(0, 9) == 0)
                        moving.push_back(c.id);
            const std::int64_t proposed = pick(-30, 30);
            const SnappedDelta d = snapMoveDelta(s, snap, proposed, 0, moving);
            std::string ids;
            for (std::int32_t id : moving)
                ids += fmt::format("{}{}", ids.empty() ? "" : ",", id);
            // A miss is written as a bare false, so the other fields of the result are not
            // compared. The side without an edge and the line without a snap are likewise written
            // as 0.
            const std::string transition =
                t.found ? fmt::format("[true,{},{},{},{},{},{}]", t.clip, t.edge, json(t.nearStart), json(t.nearEnd),
                                      json(t.centred), t.editFrame)
                        : "[false]";
            points += fmt::format(
                "{}{{\"x\":{},\"y\":{},\"clip\":[{},{},{},\"{}\",{}],\"transition\":{},\"snap\":[{},{}],"
                "\"proposed\":{},\"moving\":[{}],\"move\":[{},{},{}]}}",
                points.empty() ? "" : ",", x, y, hit.clip, hit.edge ? hit.side : 0, json(hit.edge),
                hit.track.kind == TrackType::video ? "video" : "audio", hit.track.index, transition, frame,
                json(snapped), proposed, ids, d.delta, json(d.snapped), d.snapped ? d.lineFrame : 0);
        }
        // One line of JSON a round. fmt prints a double with the digits needed to read the same
        // value back, so the zoom and scroll lose nothing on the way.
        input += fmt::format("{{\"video\":{},\"audio\":{},\"captions\":{},\"vscroll\":{},\"ppf\":{},\"scroll\":{},"
                             "\"playhead\":{},\"rows\":[{}],\"points\":[{}]}}\n",
                             tracksJson(s.video), tracksJson(s.audio), json(!s.captions.empty()), v.verticalScroll,
                             v.pixelsPerFrame, v.scrollFrame, snap.playhead, rowText, points);
    }
    const auto result = lirvo::testing::runProcess(
        {lirvo::testing::python3(), std::string(UI_TIMELINE_TESTS_DIR) + "/timeline_model.py"}, input);
    // 200 rounds of 50 points make 10000. Expecting the count as well catches a script that
    // stopped early or read too few points.
    EXPECT_EQ(result.out, "ok 10000\n") << result.err;
}

} // namespace
} // namespace lirvo::timeline
