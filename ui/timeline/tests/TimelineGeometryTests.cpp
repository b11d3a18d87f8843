/*
 * Checks the timeline's layout arithmetic as plain functions, without opening a panel. Tests build
 * a small sequence and a view, pass them to the functions and compare the results with pixel
 * values worked out by hand. Rows come first, since clip bounds and hit tests take the row list as
 * input; the view adds width, height, zoom and scroll. Several tests feed a result back into the
 * view to see that it settles there. Extreme heights, widths and values check that each result
 * stays within its limits.
 */
#include "ui/timeline/TimelineGeometry.h"

#include <gtest/gtest.h>

#include <climits>

namespace lirvo::timeline {
namespace {

// V1, V2, A1, A2 at the default height, 30 fps, nothing on them.
Sequence fourTracks()
{
    Sequence s;
    for (int i = 0; i < 2; ++i) {
        s.addTrack(TrackType::video);
        s.addTrack(TrackType::audio);
    }
    return s;
}

// Zoom and scroll keep their defaults, 4 px a frame from frame 0, and the expected numbers below
// depend on both.
View panel(int width = 1000, int height = 300)
{
    View v;
    v.width = width;
    v.height = height;
    return v;
}

std::vector<int> topsOf(const std::vector<TrackRow>& rows)
{
    std::vector<int> tops;
    for (const TrackRow& r : rows)
        tops.push_back(r.y);
    return tops;
}

TEST(TimelineRows, StackVideoDownwardsThenTheGapThenAudio)
{
    Sequence s = fourTracks();
    // Video rows are listed from the highest index down, so V1 lies next to the gap, while audio
    // goes upwards from A1. With 46 px rows the tops are 58 and 104, the gap takes 150 to 155, and
    // audio follows at 156 and 202.
    const auto rows = trackRows(s, 0);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].track, (TrackRef {TrackType::video, 1}));
    EXPECT_EQ(rows[1].track, (TrackRef {TrackType::video, 0}));
    EXPECT_EQ(rows[2].track, (TrackRef {TrackType::audio, 0}));
    EXPECT_EQ(rows[3].track, (TrackRef {TrackType::audio, 1}));
    EXPECT_EQ(topsOf(rows), (std::vector<int> {58, 104, 156, 202}));
    EXPECT_EQ(gapRowTop(s, 0), 150);
    EXPECT_FALSE(rowAtY(rows, 150).has_value());
    EXPECT_FALSE(rowAtY(rows, 155).has_value());
    EXPECT_EQ(rowAtY(rows, 156)->track, (TrackRef {TrackType::audio, 0}));
    // The last pixel of V2's row, as V1 starts at 104.
    EXPECT_EQ(rowAtY(rows, 103)->track, (TrackRef {TrackType::video, 1}));

    // A caption adds a row of 26 px above the tracks, which moves every top down from 58 to 84.
    // Scrolling by 40 then takes 40 off each top, so the first is at 44.
    s.captions.push_back({0, 30, "Hello"});
    EXPECT_EQ(tracksTop(s), 84);
    EXPECT_EQ(topsOf(trackRows(s, 0)), (std::vector<int> {84, 130, 182, 228}));
    EXPECT_EQ(topsOf(trackRows(s, 40)), (std::vector<int> {44, 90, 142, 188}));
}

TEST(TimelineRows, StoredHeightsAreHeldToWhatTheRowsCanShow)
{
    struct Case {
        std::int32_t stored;
        int drawn;
    };
    // Zero and negative heights count as not set and give the default of 46; anything above 200 is
    // drawn at 200.
    for (const Case c : {Case {0, 46}, Case {-5, 46}, Case {62, 62}, Case {200, 200}, Case {201, 200},
                         Case {INT_MAX, 200}}) {
        Sequence s = fourTracks();
        s.video[0].height = c.stored;
        const auto row = rowOfTrack(trackRows(s, 0), {TrackType::video, 0});
        ASSERT_TRUE(row.has_value());
        EXPECT_EQ(row->height, c.drawn) << c.stored;
        // V2 above keeps its default height, so V1 starts at 104 and this is its last pixel. Below
        // it comes the gap, so a row even 1 px short would find nothing here.
        EXPECT_TRUE(rowAtY(trackRows(s, 0), 104 + c.drawn - 1).has_value());
    }
}

TEST(TimelineRows, HugeStoredHeightsNeitherOverflowNorOutgrowTheScrollRange)
{
    Sequence s;
    for (int i = 0; i < 256; ++i) {
        // Two such heights already add up to more than a 32-bit int can hold, so each has to be
        // limited before it is summed.
        s.addTrack(i % 2 ? TrackType::audio : TrackType::video);
        (i % 2 ? s.audio : s.video).back().height = 2'000'000'000;
    }
    const auto rows = trackRows(s, 0);
    EXPECT_EQ(rows.back().y, 58 + 255 * 200 + 6);
    // The content ends at 58 + 6 + 51200 and a margin of 14 px follows; what doesn't fit into 300
    // px is the range, 50978.
    EXPECT_EQ(verticalScrollRange(s, 300), 58 + 6 + 256 * 200 + 14 - 300);
    View v = panel();
    v.verticalScroll = verticalScrollRange(s, 300);
    const auto thumb = scrollThumbBounds(s, v);
    // A thumb in proportion to so much content would be about 1 px high, so it is held at 24. At
    // full scroll it ends 14 px above the bottom of the panel.
    EXPECT_FLOAT_EQ(thumb.height, 24.0f);
    EXPECT_FLOAT_EQ(thumb.y + thumb.height, 286.0f);
}

TEST(TimelineScrollBar, RangeAndThumbFollowTheOverhang)
{
    const Sequence s = fourTracks();
    View v = panel(1000, 200);
    // The last row ends at 248; with the 14 px margin that is 262, or 62 more than the panel's
    // height.
    EXPECT_EQ(verticalScrollRange(s, 200), 62);
    auto thumb = scrollThumbBounds(s, v);
    EXPECT_FLOAT_EQ(thumb.x, 992.0f);
    EXPECT_FLOAT_EQ(thumb.y, 58.0f);
    EXPECT_FLOAT_EQ(thumb.width, 6.0f);
    // The bar is 128 px high and stands for 128 + 62 = 190 px of rows, so the thumb gets 128 * 128
    // / 190, about 86.2.
    EXPECT_NEAR(thumb.height, 86.2, 0.05);
    v.verticalScroll = 62;
    EXPECT_NEAR(scrollThumbBounds(s, v).y, 99.8, 0.05);
    const auto bar = scrollBarTrack(s, v);
    EXPECT_EQ(bar.x, 990.0f);
    EXPECT_EQ(bar.y, 58.0f);
    EXPECT_EQ(bar.width, 10.0f);
    EXPECT_EQ(bar.height, 128.0f);

    // Everything fits at this height: the range stops at 0 and doesn't go negative, and there is
    // no thumb.
    EXPECT_EQ(verticalScrollRange(s, 300), 0);
    EXPECT_TRUE(scrollThumbBounds(s, panel()).isEmpty());
}

TEST(TimelineZoom, ZoomToSequenceShowsAtLeastTenSeconds)
{
    struct Case {
        int width;
        std::int64_t clipFrames;
        double zoom;
    };
    // Headers and margins take 208 px, so a width of 1208 leaves 1000 px for 300 frames, ten
    // seconds at 30 fps. A longer sequence uses its own length: 1000 frames give 1.0. Widths of
    // 210 and 100 leave next to nothing or less, and the zoom stops at 0.01.
    for (const Case c : {Case {1208, 0, 1000.0 / 300}, Case {1168, 0, 3.2}, Case {210, 0, 0.01}, Case {100, 0, 0.01},
                         Case {1208, 1000, 1.0}, Case {1208, 1, 1000.0 / 300}}) {
        Sequence s = fourTracks();
        if (c.clipFrames > 0) {
            Clip clip = s.newClip(ClipKind::video);
            clip.dur = c.clipFrames;
            s.video[0].clips.push_back(clip);
        }
        EXPECT_NEAR(zoomToSequence(s, c.width), c.zoom, 1e-9) << c.width << " " << c.clipFrames;
    }
    Sequence fast = fourTracks();
    // Ten seconds are counted at the sequence's own rate, here 10,000 frames in 1000 px.
    fast.fps = 1000.0;
    EXPECT_DOUBLE_EQ(zoomToSequence(fast, 1208), 0.1);
}

TEST(TimelineZoom, PlayingPlayheadPagesTheViewOnlyWhenItLeavesTheLanes)
{
    View v = panel();
    // x 1168 is past the right limit W - 20.
    ASSERT_DOUBLE_EQ(v.xForFrame(250), 1168.0);
    const auto follow = followPlayhead(v, 250);
    ASSERT_TRUE(follow.has_value());
    // The new left edge is 5 frames before the playhead, so at 4 px a frame it reappears 20 px
    // inside the lanes, at 188.
    EXPECT_DOUBLE_EQ(*follow, 245.0);
    v.scrollFrame = *follow;
    EXPECT_DOUBLE_EQ(v.xForFrame(250), 188.0);

    EXPECT_FALSE(followPlayhead(panel(), 203).has_value()); // x 980, the last one shown
    EXPECT_TRUE(followPlayhead(panel(), 204).has_value());
    v.scrollFrame = 100;
    EXPECT_DOUBLE_EQ(*followPlayhead(v, 99), 94.0); // left of the lanes
    EXPECT_DOUBLE_EQ(*followPlayhead(v, 2), 0.0);   // never before the start
}

TEST(TimelineZoom, AJumpOutOfTheLanesCentresThePlayhead)
{
    struct Case {
        double scrollFrame;
        std::int64_t frame;
        std::optional<double> left;
    };
    // 832 px of lanes at 4 px a frame: the middle is 104 frames right of the left edge.
    const Case cases[] = {
        {0, 100, std::nullopt}, {0, 203, std::nullopt}, // shown: the view stays
        {0, 204, 100.0},        {0, 6000, 5896.0},      // past the right
        {1000, 999, 895.0},     {1000, 40, 0.0},        // left of the lanes, never before the start
    };
    for (const Case& c : cases) {
        View v = panel();
        v.scrollFrame = c.scrollFrame;
        // Frame 204 is at x 984, just past the limit, and gives 204 - 104 = 100. For frame 40 the
        // same sum is negative, so the view goes to 0 and the playhead isn't centred.
        const auto left = revealFrame(v, c.frame);
        EXPECT_EQ(left, c.left) << c.scrollFrame << " " << c.frame;
        if (!left)
            continue;
        v.scrollFrame = *left;
        const double x = v.xForFrame(double(c.frame));
        EXPECT_TRUE(x >= headerWidth && x <= 980.0) << c.frame << " shows at x " << x;
        // Asking again with the new scroll must change nothing, otherwise the view would move at
        // every update.
        EXPECT_FALSE(revealFrame(v, c.frame).has_value()) << c.frame;
    }
}

TEST(TimelineToolbar, ControlsShrinkThenVanishFromTheRight)
{
    const auto wide = toolbarLayout(1600, 300);
    EXPECT_EQ(wide[timecodeControl], (pelorin::Rectangle<int> {8, 4, 152, 26}));
    const int buttons[] = {snapControl, linkControl, markerControl, settingsControl, voiceoverControl};
    // Each button is 26 px wide with 2 px between, so the five start at 168, 196, 224, 252 and
    // 280.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(wide[std::size_t(buttons[i])], (pelorin::Rectangle<int> {168 + 28 * i, 4, 26, 26}));
    EXPECT_EQ(wide[selectorControl], (pelorin::Rectangle<int> {318, 5, 200, 24}));
    EXPECT_EQ(wide[newSequenceControl], (pelorin::Rectangle<int> {520, 4, 26, 26}));

    const auto narrow = toolbarLayout(300, 300);
    // Controls may reach x 292, 8 px short of the panel's edge. This button starts at 280 and
    // keeps 12 px, while the selector would start at 318 and gets no width.
    EXPECT_EQ(narrow[voiceoverControl].width, 12);
    EXPECT_EQ(narrow[selectorControl].width, 0);
    EXPECT_EQ(narrow[newSequenceControl].width, 0);
    for (int width : {0, 1, 20, 300})
        for (int height : {0, 5, 300})
            for (const auto& box : toolbarLayout(width, height)) {
                EXPECT_GE(box.width, 0) << width << "x" << height;
                EXPECT_GE(box.height, 0) << width << "x" << height;
                // For panels narrower than 16 px the limit stays at 8, the left margin, so boxes
                // collapse there with zero width and never a negative one.
                EXPECT_LE(box.getRight(), std::max(width - 8, 8)) << width << "x" << height;
            }
}

TEST(TimelineClipBounds, FollowTheMappingAndTheRow)
{
    Sequence s = fourTracks();
    Clip clip = s.newClip(ClipKind::video);
    clip.start = 10;
    clip.dur = 20;
    View v = panel();
    const auto rows = trackRows(s, 0);
    // x is 168 + 10 * 4 and the width 20 * 4. The row starts at 104 with 46 px, and the clip is
    // set in to 105 and 43.
    EXPECT_EQ(clipBounds(v, rows, clip, {TrackType::video, 0}), (pelorin::Rectangle<float> {208, 105, 80, 43}));
    v.pixelsPerFrame = 0.01;
    // The mapping alone would give 0.2 px; a clip is never drawn narrower than 1 px.
    EXPECT_FLOAT_EQ(clipBounds(v, rows, clip, {TrackType::video, 0}).width, 1.0f);
    // A track that has no row gives an empty rectangle.
    EXPECT_TRUE(clipBounds(v, rows, clip, {TrackType::video, 7}).isEmpty());
}

TEST(TimelineRubberBand, ValuesMapOntoTheBandAndStrayValuesStayOnIt)
{
    const RubberBand band = rubberBand({200, 105, 80, 43}, {1, 0.0, 100.0});
    // The top 16 px of the clip are left out and 3 px are kept free at both ends, so the band runs
    // from 124 to 145. Larger values lie higher, so the maximum is at the top.
    EXPECT_DOUBLE_EQ(band.top, 105 + 16 + 3);
    EXPECT_DOUBLE_EQ(band.height, 148 - 124 - 3);
    EXPECT_TRUE(band.usable());
    EXPECT_DOUBLE_EQ(band.yForValue(0), band.top + band.height);
    EXPECT_DOUBLE_EQ(band.yForValue(100), band.top);
    EXPECT_DOUBLE_EQ(band.yForValue(50), band.top + band.height / 2);
    // NaN is in the list because it fails every comparison, and a clamp built on comparisons can
    // let it through.
    for (double stray : {1e308, -1e308, double(INFINITY), -double(INFINITY), double(NAN)}) {
        const double y = band.yForValue(stray);
        EXPECT_TRUE(y >= band.top && y <= band.top + band.height) << stray;
    }
    // 26.7 px is the lowest clip with a usable band.
    EXPECT_FALSE(rubberBand({0, 0, 10, 26.6f}, {}).usable());
    EXPECT_TRUE(rubberBand({0, 0, 10, 26.7f}, {}).usable());
}

TEST(TimelineRubberBand, TheLastVolumeOrOpacityEffectCarriesTheLine)
{
    Sequence s;
    Clip picture = s.newClip(ClipKind::video);
    const auto opacity = findRubberBandEffect(picture);
    ASSERT_GE(opacity.effect, 0);
    EXPECT_EQ(picture.effects[std::size_t(opacity.effect)].type, EffectType::opacity);
    EXPECT_DOUBLE_EQ(opacity.max, 100.0);

    Clip sound = s.newClip(ClipKind::audio);
    // Puts a second copy of the first effect at the end, so the test can tell the last match from
    // the first.
    sound.effects.push_back(sound.effects.front());
    const auto volume = findRubberBandEffect(sound);
    EXPECT_EQ(volume.effect, int(sound.effects.size()) - 1);
    EXPECT_DOUBLE_EQ(volume.min, -60.0);
    EXPECT_DOUBLE_EQ(volume.max, 15.0);

    sound.effects.clear();
    // An index of -1 means the clip has no line, so it has to be checked before it is used on the
    // effects.
    EXPECT_EQ(findRubberBandEffect(sound).effect, -1);
}

} // namespace
} // namespace lirvo::timeline
