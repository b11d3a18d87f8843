#include "ui/timeline/TimelineHitTest.h"

#include "model/edit/EditNesting.h"
#include "model/records/Saturating.h"

#include <algorithm>
#include <cmath>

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
    for (const Clip& clip : track->clips) {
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
    for (std::size_t i = 0; i < track->clips.size(); ++i) {
        const Clip& clip = track->clips[i];
        for (int edge = 0; edge < 2; ++edge) {
            if (!(edge == 0 ? clip.tin : clip.tout).inUse())
                continue;
            const auto r = clipBounds(view, rows, clip, row->track);
            if (y < r.y || y >= r.y + r.height)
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
            hit.y = r.y;
            hit.width = float(w);
            hit.height = r.height;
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
    if (!context.snapping) {
        if (snapped)
            *snapped = false;
        return nearestFrame(frame);
    }
    return snapFrameTo(edit::snapPoints(sequence, ignored), context, frame, snapped);
}

SnappedDelta snapMoveDelta(const Sequence& sequence, const SnapContext& context, std::int64_t proposed,
                           std::int64_t applied, const std::vector<std::int32_t>& moving)
{
    SnappedDelta out {proposed, false, 0};
    if (!context.snapping)
        return out;
    const std::vector<std::int64_t> points = edit::snapPoints(sequence, moving);
    double best = 14.0 / context.pixelsPerFrame;
    // Each edge's nearest candidate in list order, then the edges in order: the same pair as trying every
    // edge against every candidate and keeping the first strictly better one.
    auto tryEdge = [&](std::int64_t edge) {
        // Where the edge lands with the proposed delta.
        const std::int64_t target = saturatingAdd(saturatingSub(edge, applied), proposed);
        const double t = double(target);
        std::int64_t candidate = 0;
        bool found = nearestBelow(points, t, best, candidate, [&](std::int64_t c) { return std::abs(double(c) - t); });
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
