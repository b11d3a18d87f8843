#include "ui/timeline/TimelineHitTest.h"

#include "model/records/Saturating.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace lirvo::timeline {

namespace {

constexpr double frameLimit = 9.0e15; // below 2^53: whole frames stay exact as doubles

std::int64_t nearestFrame(double frame)
{
    if (std::isnan(frame))
        return 0;
    return std::int64_t(std::round(std::clamp(frame, -frameLimit, frameLimit)));
}

// The candidate of an ascending list nearest to `target` when nearer than `best`; on a tie the lower one,
// which a scan of the list in order would meet first.
template <typename Distance>
bool nearestBelow(const std::vector<std::int64_t>& points, double target, double& best, std::int64_t& taken,
                  Distance distance)
{
    const auto upper = std::upper_bound(points.begin(), points.end(), target,
                                        [](double t, std::int64_t c) { return t < double(c); });
    bool found = false;
    if (upper != points.begin()) {
        const double d = distance(*(upper - 1));
        if (d < best) {
            best = d;
            taken = *(upper - 1);
            found = true;
        }
    }
    if (upper != points.end()) {
        const double d = distance(*upper);
        if (d < best) {
            best = d;
            taken = *upper;
            found = true;
        }
    }
    return found;
}

// The edit points nearest a frame, the same as searching `edit::snapPoints` (frame 0, the edges of every
// clip not excluded, the markers, the set in and out points), but looked up track by track in the sorted
// clips instead of gathering and sorting every edge at each question.
class SnapSearch {
public:
    SnapSearch(const Sequence& sequence, std::vector<std::int32_t> excluded)
        : sequence_(sequence), excluded_(std::move(excluded))
    {
        std::sort(excluded_.begin(), excluded_.end());
    }

    // The nearest point at or below `target` and the nearest above it, where there are such.
    void around(double target, std::optional<std::int64_t>& below, std::optional<std::int64_t>& above) const
    {
        below.reset();
        above.reset();
        auto offer = [&](std::int64_t point) {
            if (double(point) <= target) {
                if (!below || point > *below)
                    below = point;
            } else if (!above || point < *above) {
                above = point;
            }
        };
        offer(0);
        for (const Marker& marker : sequence_.markers)
            offer(marker.frame);
        for (const std::int64_t point : {sequence_.in, sequence_.out})
            if (point >= 0)
                offer(point);
        for (const auto* tracks : {&sequence_.video, &sequence_.audio})
            for (const Track& track : *tracks) {
                // Starts ascend, and so do ends, as a track's clips do not overlap.
                nearestOnTrack(track.clips, target, offer, [](const Clip& c) { return c.start; });
                nearestOnTrack(track.clips, target, offer, [](const Clip& c) { return saturatingAdd(c.start, c.dur); });
            }
    }

private:
    template <typename Offer, typename Edge>
    void nearestOnTrack(const std::vector<Clip>& clips, double target, Offer& offer, Edge edge) const
    {
        const auto split = std::partition_point(clips.begin(), clips.end(),
                                                [&](const Clip& c) { return double(edge(c)) <= target; });
        for (auto it = split; it != clips.begin();)
            if (!isExcluded((--it)->id)) {
                offer(edge(*it));
                break;
            }
        for (auto it = split; it != clips.end(); ++it)
            if (!isExcluded(it->id)) {
                offer(edge(*it));
                break;
            }
    }
    bool isExcluded(std::int32_t id) const { return std::binary_search(excluded_.begin(), excluded_.end(), id); }

    const Sequence& sequence_;
    std::vector<std::int32_t> excluded_;
};

// Of the two neighbours, the one nearer than `best` (the lower on a tie, as a scan in order keeps it).
bool takeNearer(const std::optional<std::int64_t>& below, const std::optional<std::int64_t>& above, double target,
                double& best, std::int64_t& taken)
{
    bool found = false;
    for (const auto& point : {below, above})
        if (point && std::abs(double(*point) - target) < best) {
            best = std::abs(double(*point) - target);
            taken = *point;
            found = true;
        }
    return found;
}

} // namespace

Hit hitTestClip(const Sequence& sequence, const View& view, const std::vector<TrackRow>& rows, float x, float y)
{
    Hit hit;
    const auto row = rowAtY(rows, pelorin::floatToIntClamped(y));
    if (!row || x < headerWidth)
        return hit;
    hit.track = row->track;
    const Track* track = sequence.track(row->track);
    if (!track)
        return hit;
    // A track's clips are sorted and do not overlap, so their ends ascend too: the first candidate is
    // the first clip whose end zone reaches the point.
    const auto& clips = track->clips;
    const auto first = std::partition_point(clips.begin(), clips.end(), [&](const Clip& c) {
        return x >= view.xForFrame(double(c.start) + double(c.dur)) + 2.0;
    });
    for (auto it = first; it != clips.end(); ++it) {
        const Clip& clip = *it;
        const double x0 = view.xForFrame(double(clip.start));
        if (x < x0 - 2.0)
            break; // sorted by start: no later clip reaches back this far
        const double x1 = view.xForFrame(double(clip.start) + double(clip.dur));
        if (x >= x1 + 2.0)
            continue;
        const double zone = std::min((x1 - x0) / 3.0, 6.0);
        hit.clip = clip.id;
        if (x < x0 + zone) {
            hit.side = 0;
            hit.edge = true;
        } else if (x > x1 - zone) {
            hit.side = 1;
            hit.edge = true;
        }
        break;
    }
    return hit;
}

TransitionHit hitTestTransition(const Sequence& sequence, const View& view, const std::vector<TrackRow>& rows,
                                float x, float y)
{
    TransitionHit hit;
    const auto row = rowAtY(rows, pelorin::floatToIntClamped(y));
    if (!row || x < headerWidth)
        return hit;
    const Track* track = sequence.track(row->track);
    if (!track)
        return hit;
    // A transition lies within its clip, or for a centred one reaches back into the previous clip: the
    // blocks that can hold the point are those of the clips from the first whose end (and handle) reaches
    // it, up to the one after the last that starts before it.
    const auto& clips = track->clips;
    const double handle = 6.0;
    const auto from = std::size_t(std::partition_point(clips.begin(), clips.end(), [&](const Clip& c) {
                                      return x > view.xForFrame(double(c.start) + double(c.dur)) + handle;
                                  }) - clips.begin());
    for (std::size_t i = from; i < clips.size(); ++i) {
        const Clip& clip = clips[i];
        if (i > from + 1 && x < view.xForFrame(double(clips[i - 1].start)) - handle)
            break;
        for (int edge = 0; edge < 2; ++edge) {
            if (!(edge == 0 ? clip.tin : clip.tout).inUse())
                continue;
            // The clip rectangle's top and height.
            const float top = float(row->y + 1), height = float(row->height - 3);
            if (y < top || y >= top + height)
                continue;
            const TransitionSpan span = transitionSpan(*track, i, edge);
            const double x0 = view.xForFrame(double(span.from));
            const double x1 = view.xForFrame(double(span.to));
            const double w = x1 - x0;
            const double t = std::clamp(w * 0.25, 2.0, 6.0);
            if (x < x0 - t || x > x1 + t)
                continue;
            const bool leftDraggable = edge == 1 || span.centred;
            bool nearStart = leftDraggable && std::abs(x - x0) <= t;
            bool nearEnd = edge == 0 && std::abs(x - x1) <= t;
            if (nearStart && nearEnd) {
                // A block narrower than its two zones: the nearer end, the right one on a tie.
                if (std::abs(x - x0) < std::abs(x1 - x))
                    nearEnd = false;
                else
                    nearStart = false;
            }
            const bool onBlock = x >= x0 && x < x1;
            if (!nearStart && !nearEnd && !onBlock)
                continue;
            if (!span.centred && !nearStart && !nearEnd) {
                // Near the cut the press belongs to the clip's edge trim.
                const double cut = edge == 0 ? x0 : x1;
                if (std::abs(x - cut) <= std::min(w / 3.0, 6.0))
                    continue;
            }
            hit.clip = clip.id;
            hit.edge = edge;
            hit.x = float(x0);
            hit.y = top;
            hit.width = float(w);
            hit.height = height;
            hit.nearStart = nearStart;
            hit.nearEnd = nearEnd;
            hit.centred = span.centred;
            hit.editFrame = edge == 0 ? clip.start : saturatingAdd(clip.start, clip.dur);
            hit.found = true;
            return hit;
        }
    }
    return hit;
}

std::int64_t snapFrameTo(const std::vector<std::int64_t>& points, const SnapContext& context, double frame,
                         bool* snapped)
{
    std::int64_t result = nearestFrame(frame);
    if (snapped)
        *snapped = false;
    if (!context.snapping || std::isnan(frame))
        return result;
    double best = 8.0 / context.pixelsPerFrame;
    bool found = nearestBelow(points, frame, best, result, [&](std::int64_t c) { return std::abs(double(c) - frame); });
    // The playhead comes after the edit points, so it wins only when strictly nearer.
    if (std::abs(double(context.playhead) - frame) < best) {
        result = context.playhead;
        found = true;
    }
    if (snapped)
        *snapped = found;
    return result;
}

std::int64_t snapFrame(const Sequence& sequence, const SnapContext& context, double frame,
                       const std::vector<std::int32_t>& ignored, bool* snapped)
{
    std::int64_t result = nearestFrame(frame);
    if (snapped)
        *snapped = false;
    if (!context.snapping || std::isnan(frame))
        return result;
    double best = 8.0 / context.pixelsPerFrame;
    std::optional<std::int64_t> below, above;
    SnapSearch(sequence, ignored).around(frame, below, above);
    bool found = takeNearer(below, above, frame, best, result);
    if (std::abs(double(context.playhead) - frame) < best) {
        result = context.playhead;
        found = true;
    }
    if (snapped)
        *snapped = found;
    return result;
}

SnappedDelta snapMoveDelta(const Sequence& sequence, const SnapContext& context, std::int64_t proposed,
                           std::int64_t applied, const std::vector<std::int32_t>& moving)
{
    SnappedDelta out {proposed, false, 0};
    if (!context.snapping)
        return out;
    const SnapSearch search(sequence, moving);
    double best = 14.0 / context.pixelsPerFrame;
    // Each edge's nearest candidate in list order, then the edges in order: the same pair as trying every
    // edge against every candidate and keeping the first strictly better one.
    auto tryEdge = [&](std::int64_t edge) {
        // Where the edge lands with the proposed delta.
        const std::int64_t target = saturatingAdd(saturatingSub(edge, applied), proposed);
        const double t = double(target);
        std::optional<std::int64_t> below, above;
        search.around(t, below, above);
        std::int64_t candidate = 0;
        bool found = takeNearer(below, above, t, best, candidate);
        if (std::abs(double(context.playhead) - t) < best) {
            best = std::abs(double(context.playhead) - t);
            candidate = context.playhead;
            found = true;
        }
        if (found) {
            out.delta = saturatingAdd(proposed, saturatingSub(candidate, target));
            out.snapped = true;
            out.lineFrame = candidate;
        }
    };
    for (const std::int32_t id : moving) {
        const Clip* clip = sequence.findClip(id);
        if (!clip)
            continue;
        tryEdge(clip->start);
        tryEdge(saturatingAdd(clip->start, clip->dur));
    }
    return out;
}

std::optional<double> rubberBandLineY(const Clip& clip, pelorin::Rectangle<float> clipRect, std::int64_t frame)
{
    const RubberBandTarget target = findRubberBandEffect(clip);
    if (target.effect < 0 || clip.effects[std::size_t(target.effect)].params.empty())
        return std::nullopt;
    const RubberBand band = rubberBand(clipRect, target);
    if (!band.usable())
        return std::nullopt;
    const Param& param = clip.effects[std::size_t(target.effect)].params.front();
    return band.yForValue(param.valueAt(saturatingSub(frame, clip.start)));
}

Hover hoverAt(const Sequence& sequence, const View& view, const std::vector<TrackRow>& rows, const SnapContext& snap,
              EditTool tool, float x, float y)
{
    Hover hover;
    const int top = tracksTop(sequence);
    if (y >= inOutBarTop && y <= rulerBottom - 1 && x >= headerWidth) {
        const std::int64_t in = sequence.in, out = sequence.out;
        const bool nearMark = in >= 0 && out >= 0 && in < out
                              && (std::abs(x - view.xForFrame(double(in))) <= 6.0
                                  || std::abs(x - view.xForFrame(double(out))) <= 6.0);
        hover.cursor = nearMark ? leftRightCursor : textCursor;
        return hover;
    }
    if (y < top || y >= view.height - zoomBarHeight)
        return hover;
    if (x <= headerWidth - 1) {
        const auto row = rowAtY(rows, pelorin::floatToIntClamped(y));
        if (row && y > double(row->y) + row->height - 4)
            hover.cursor = upDownCursor;
        return hover;
    }
    switch (tool) {
    case EditTool::rollingEdit:
    case EditTool::rateStretch:
    case EditTool::slip:
    case EditTool::slide:
        hover.cursor = leftRightCursor;
        return hover;
    case EditTool::razor:
        hover.cursor = crosshairCursor;
        hover.razorX = float(view.xForFrame(double(snapFrame(sequence, snap, view.frameAtX(x), {}))));
        return hover;
    case EditTool::hand:
        hover.cursor = draggingHandCursor;
        return hover;
    case EditTool::trackSelectForward:
    case EditTool::trackSelectBackward:
        hover.cursor = pointingHandCursor;
        return hover;
    default:
        break;
    }
    if (tool == EditTool::selection || tool == EditTool::rippleEdit) {
        const TransitionHit t = hitTestTransition(sequence, view, rows, x, y);
        if (t.found) {
            hover.cursor = t.nearStart || t.nearEnd ? leftRightCursor : normalCursor;
            return hover;
        }
    }
    const Hit hit = hitTestClip(sequence, view, rows, x, y);
    if (hit.clip == 0)
        return hover;
    if (hit.edge) {
        hover.cursor = leftRightCursor;
        return hover;
    }
    const Clip* clip = sequence.findClip(hit.clip);
    if (!clip)
        return hover;
    const auto lineY = rubberBandLineY(*clip, clipBounds(view, rows, *clip, hit.track),
                                       std::int64_t(std::floor(std::clamp(view.frameAtX(x), -frameLimit, frameLimit))));
    if (lineY && std::abs(y - *lineY) <= 4.0)
        hover.cursor = upDownCursor;
    return hover;
}

} // namespace lirvo::timeline
