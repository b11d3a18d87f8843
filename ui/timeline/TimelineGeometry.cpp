/*
 * Turns a sequence and a view into panel coordinates and keeps no state of its own. trackHeight
 * and tracksTop underlie the vertical layout, so the rows, the gap, the scroll range and the thumb
 * agree on where things lie. A row list from trackRows is what rowAtY, rowOfTrack and clipBounds
 * search, and it must be built again once tracks or scroll change. For the value line,
 * findRubberBandEffect supplies the effect and range, rubberBand fits them into a clip's box, and
 * yForValue gives the height. Painting and pointer handling should share these functions so that
 * what is drawn is also what is hit.
 */
#include "ui/timeline/TimelineGeometry.h"

#include "model/catalogue/EffectCatalogue.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace lirvo::timeline {

namespace {

// Sum of the drawn heights of every row and the gap, in 64 bits: thousands of tracks at the largest
// height still fit.
std::int64_t contentHeight(const Sequence& sequence)
{
    std::int64_t sum = gapRowHeight;
    for (const auto* tracks : {&sequence.video, &sequence.audio})
        for (const Track& t : *tracks)
            sum += trackHeight(t);
    return sum;
}

} // namespace

// A stored height of 0 or less stands for the default. Small positive heights are kept as they
// are; only the upper end is limited.
int trackHeight(const Track& track)
{
    if (track.height <= 0)
        return defaultTrackHeight;
    return std::min(track.height, maxTrackHeight);
}

// The captions lane takes up room only when there are captions, so adding the first one moves
// every track down.
int tracksTop(const Sequence& sequence)
{
    return sequence.captions.empty() ? rulerBottom : rulerBottom + captionsLaneHeight;
}

// Lists rows from top to bottom: video from the highest index down to 0, the gap, then audio from
// 0 up. Rows scrolled out of sight are included, and their y may be negative.
std::vector<TrackRow> trackRows(const Sequence& sequence, int verticalScroll)
{
    std::vector<TrackRow> rows;
    rows.reserve(sequence.video.size() + sequence.audio.size());
    // The running position stays in 64 bits and is narrowed only as each row is stored, so one
    // clamped row does not shift those after it.
    std::int64_t y = std::int64_t(tracksTop(sequence)) - verticalScroll;
    // Tests before it decrements, so the unsigned index stops at 0 and an empty list is skipped.
    // Three tracks give 2, 1, 0.
    for (std::size_t i = sequence.video.size(); i-- > 0;) {
        const int h = trackHeight(sequence.video[i]);
        rows.push_back({TrackRef{TrackType::video, std::int32_t(i)}, pelorin::clampToInt(y), h});
        y += h;
    }
    y += gapRowHeight;
    for (std::size_t i = 0; i < sequence.audio.size(); ++i) {
        const int h = trackHeight(sequence.audio[i]);
        rows.push_back({TrackRef{TrackType::audio, std::int32_t(i)}, pelorin::clampToInt(y), h});
        y += h;
    }
    return rows;
}

// The gap and the space outside the tracks belong to no row and give an empty result.
std::optional<TrackRow> rowAtY(const std::vector<TrackRow>& rows, int y)
{
    for (const TrackRow& row : rows)
        if (row.contains(y))
            return row;
    return std::nullopt;
}

std::optional<TrackRow> rowOfTrack(const std::vector<TrackRow>& rows, TrackRef track)
{
    for (const TrackRow& row : rows)
        if (row.track == track)
            return row;
    return std::nullopt;
}

pelorin::Rectangle<float> clipBounds(const View& view, const std::vector<TrackRow>& rows, const Clip& clip,
                                     TrackRef track)
{
    const auto row = rowOfTrack(rows, track);
    if (!row)
        return {};
    const double x0 = view.xForFrame(double(clip.start));
    // Added as doubles, so a huge start and length cannot overflow an integer.
    const double x1 = view.xForFrame(double(clip.start) + double(clip.dur));
    // At least 1 px wide, so a clip stays visible at the smallest zoom. A row at 100 with a height
    // of 60 gives a box from 101 to 158, which leaves a line free on both sides.
    return {float(x0), float(row->y + 1), float(std::max(x1 - x0, 1.0)), float(row->height - 3)};
}

// Must add up the same heights as trackRows, where the gap directly follows video track 0.
int gapRowTop(const Sequence& sequence, int verticalScroll)
{
    std::int64_t y = std::int64_t(tracksTop(sequence)) - verticalScroll;
    for (const Track& t : sequence.video)
        y += trackHeight(t);
    return pelorin::clampToInt(y);
}

int verticalScrollRange(const Sequence& sequence, int panelHeight)
{
    // How far the whole content, with the zoom bar, exceeds the panel. A panel tall enough for it
    // gives 0.
    const std::int64_t overhang = tracksTop(sequence) + contentHeight(sequence) + zoomBarHeight - std::int64_t(panelHeight);
    return pelorin::clampToInt(std::max<std::int64_t>(overhang, 0));
}

pelorin::Rectangle<float> scrollThumbBounds(const Sequence& sequence, const View& view)
{
    const int top = tracksTop(sequence);
    const double visible = double(view.height) - top - zoomBarHeight;
    const double content = double(contentHeight(sequence));
    // No thumb when everything fits. This also keeps the division below away from a content height
    // of 0.
    if (visible >= content)
        return {};
    // The thumb's share of the bar equals the visible share of the content: 300 px of 900 gives
    // 100. It never gets shorter than 24 px, so it can still be grabbed.
    const double thumb = std::max(visible * visible / content, 24.0);
    const double range = std::max(verticalScrollRange(sequence, view.height), 1);
    // At scroll 0 the thumb touches the top, and at the full range its lower end touches the
    // bottom of the bar.
    const double y = top + (visible - thumb) * view.verticalScroll / range;
    return {float(view.width - 8), float(y), 6.0f, float(thumb)};
}

pelorin::Rectangle<float> scrollBarTrack(const Sequence& sequence, const View& view)
{
    const int top = tracksTop(sequence);
    return {float(view.width - scrollBarWidth), float(top), float(scrollBarWidth),
            float(view.height - top - zoomBarHeight)};
}

// Fits the sequence into the lanes with 40 px to spare. Short ones are treated as ten seconds
// long: 150 frames at 30 fps count as 300, so 1040 px of lanes give 1000 / 300, about 3.3 px per
// frame.
double zoomToSequence(const Sequence& sequence, int panelWidth)
{
    // A rate that is not finite counts as 0, which leaves the duration alone to decide.
    const double tenSeconds = std::isfinite(sequence.fps) ? std::trunc(sequence.fps * 10.0) : 0.0;
    const double span = std::max(tenSeconds, double(sequence.duration()));
    const double lanes = double(std::max(panelWidth - headerWidth, 1)) - 40.0;
    const double zoom = span > 0.0 ? lanes / span : maxPixelsPerFrame;
    return std::clamp(zoom, minPixelsPerFrame, maxPixelsPerFrame);
}

namespace {

// Whether the frame shows in the lanes, short of the last 20 px where the scroll bar sits.
bool showsInLanes(const View& view, std::int64_t frame)
{
    const double x = view.xForFrame(double(frame));
    const double right = double(std::max(view.width - headerWidth, 1)) + 148.0;
    return x >= headerWidth && x <= right;
}

} // namespace

// No value means the view can stay. Otherwise the result is a frame 20 px before the playhead: at
// 2 px per frame, playhead 500 gives 490. It is never below 0.
std::optional<double> followPlayhead(const View& view, std::int64_t playhead)
{
    if (showsInLanes(view, playhead))
        return std::nullopt;
    return std::max(double(playhead) - 20.0 / view.pixelsPerFrame, 0.0);
}

// Unlike followPlayhead this aims for the middle of the lanes: with 800 px at 2 px per frame,
// frame 500 gives 300.
std::optional<double> revealFrame(const View& view, std::int64_t frame)
{
    if (showsInLanes(view, frame))
        return std::nullopt;
    return std::max(double(frame) - double(view.laneWidth()) / 2.0 / view.pixelsPerFrame, 0.0);
}

std::array<pelorin::Rectangle<int>, toolbarControlCount> toolbarLayout(int width, int height)
{
    std::array<pelorin::Rectangle<int>, toolbarControlCount> boxes {};
    // A 40 px band gives controls 32 px high, starting 4 px down. The floors keep a tiny panel
    // from producing negative sizes.
    const int band = std::max(std::min(height, toolbarHeight), 0);
    const int b = std::max(band - 8, 0);
    const int top = (band - b) / 2;
    int x = 8;
    int remaining = std::max(width - 16, 0);
    // Each width and gap takes what is left, so controls shrink, then vanish, from the right.
    auto take = [&](int nominal) {
        const int w = std::min(nominal, remaining);
        remaining -= w;
        const int at = x;
        x += w;
        return std::pair {at, w};
    };
    // Both tables are read by control index, so each needs an entry for every control, in the same
    // order.
    static constexpr int widths[] = {152, 26, 26, 26, 26, 26, 200, 26};
    static constexpr int gaps[] = {8, 2, 2, 2, 2, 12, 2, 0};
    for (int i = 0; i < toolbarControlCount; ++i) {
        const auto [at, w] = take(widths[i]);
        if (i == selectorControl) {
            // The selector is 2 px lower than the other controls and centred against them.
            const int h = std::max(b, 2) - 2;
            boxes[std::size_t(i)] = {at, top + (b - h) / 2, w, h};
        } else {
            boxes[std::size_t(i)] = {at, top, w, b};
        }
        take(gaps[i]);
    }
    return boxes;
}

// Frames covered by the transition at one edge. One at the end lies wholly inside the clip; one at
// the start is centred on the cut only if the previous clip touches this one.
TransitionSpan transitionSpan(const Track& track, std::size_t clipIndex, int edge)
{
    const Clip& clip = track.clips[clipIndex];
    const std::int64_t start = clip.start;
    const std::int64_t end = clip.start + clip.dur;
    if (edge != 0)
        return {end - clip.tout.dur, end, false};
    const std::int64_t d = clip.tin.dur;
    if (clipIndex > 0) {
        const Clip& previous = track.clips[clipIndex - 1];
        // Compares only with the entry just before, so the track's clips must be in time order. A
        // length of 21 at frame 100 covers 90 to 110, since each half is rounded down.
        if (previous.start + previous.dur == start)
            return {start - d / 2, start + d / 2, true};
    }
    return {start, start + d, false};
}

RubberBandTarget findRubberBandEffect(const Clip& clip)
{
    const EffectType wanted = clip.kind == ClipKind::audio ? EffectType::volume : EffectType::opacity;
    RubberBandTarget target;
    for (std::size_t i = 0; i < clip.effects.size(); ++i)
        if (clip.effects[i].type == wanted)
            target.effect = int(i);
    if (target.effect >= 0) {
        const auto& params = effectInfo(wanted).params;
        if (!params.empty()) {
            target.min = params.front().min;
            target.max = params.front().max;
        }
    }
    return target;
}

double RubberBand::yForValue(double value) const
{
    // The floor under the divisor avoids dividing by zero when min and max are equal. In a range
    // of 0 to 100, value 25 has a share of 0.25; with top 20 and height 40 it lands at y 50.
    double share = (value - min) / std::max(max - min, 1e-9);
    // A stored value may be anything a file held: infinities pin to the ends, NaN to the bottom.
    if (std::isnan(share))
        share = 0.0;
    share = std::clamp(share, 0.0, 1.0);
    return top + height - share * height;
}

RubberBand rubberBand(pelorin::Rectangle<float> r, const RubberBandTarget& target)
{
    RubberBand band;
    // Begins 3 px below the name strip, whose height follows the same rule as in paintClip, and
    // ends 3 px above the clip's lower edge. A 60 px clip at 0 gets top 19 and height 38.
    band.top = r.y + std::min(0.4 * r.height, 16.0) + 3.0;
    band.height = std::max(std::max(r.y + r.height - band.top, 0.0) - 3.0, 0.0);
    band.min = target.min;
    band.max = target.max;
    return band;
}

} // namespace lirvo::timeline
