#pragma once

// What lies under a point of the timeline, and where frames snap. Pure functions of the sequence and the
// view, so that the hover feedback, the presses and the benchmarks ask the same questions.

#include "editor/EditTool.h"
#include "ui/timeline/TimelineGeometry.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace lirvo::timeline {

struct Hit {
    std::int32_t clip = 0; // 0: none
    int side = 0;          // 0 in edge, 1 out edge; meaningful with `edge`
    bool edge = false;
    TrackRef track;        // the row under a point right of the headers

    bool operator==(const Hit&) const = default;
};

struct TransitionHit {
    std::int32_t clip = 0;
    int edge = 0; // 0: the clip's in transition, 1: its out transition
    float x = 0, y = 0, width = 0, height = 0;
    bool nearStart = false;
    bool nearEnd = false;
    bool centred = false;
    std::int64_t editFrame = 0; // the cut the transition sits on
    bool found = false;
};

Hit hitTestClip(const Sequence& sequence, const View& view, const std::vector<TrackRow>& rows, float x, float y);
TransitionHit hitTestTransition(const Sequence& sequence, const View& view, const std::vector<TrackRow>& rows,
                                float x, float y);

// What snapping needs of the editor.
struct SnapContext {
    bool snapping = true;
    double pixelsPerFrame = 4.0;
    std::int64_t playhead = 0;
};

// The whole frame nearest to `frame`, or the edit point or playhead within 8 px of it (the nearest; on a
// tie the earlier candidate, the playhead last).
std::int64_t snapFrame(const Sequence& sequence, const SnapContext& context, double frame,
                       const std::vector<std::int32_t>& ignored, bool* snapped = nullptr);
// The same against edit points worked out once (ascending, as `edit::snapPoints` gives them), for callers
// that ask many times about one sequence.
std::int64_t snapFrameTo(const std::vector<std::int64_t>& points, const SnapContext& context, double frame,
                         bool* snapped = nullptr);

struct SnappedDelta {
    std::int64_t delta = 0;
    bool snapped = false;
    std::int64_t lineFrame = 0; // the candidate the line shows
};
// The move delta to apply when the moving clips, already moved by `applied` in the sequence, are offered
// `proposed`: the edge and candidate pair within 14 px that needs the smallest change, the first such
// pair in the order of the moving clips' edges, then of the candidates.
SnappedDelta snapMoveDelta(const Sequence& sequence, const SnapContext& context, std::int64_t proposed,
                           std::int64_t applied, const std::vector<std::int32_t>& moving);

// The mouse cursor kinds of the toolkit the timeline uses.
enum Cursor : int {
    normalCursor = 2,
    textCursor = 4,
    crosshairCursor = 5,
    pointingHandCursor = 7,
    draggingHandCursor = 8,
    leftRightCursor = 9,
    upDownCursor = 10,
};

// The hover feedback at a point: the cursor and, for the razor, the x of its line (negative: none).
struct Hover {
    int cursor = normalCursor;
    float razorX = -1.0f;
};
Hover hoverAt(const Sequence& sequence, const View& view, const std::vector<TrackRow>& rows, const SnapContext& snap,
              EditTool tool, float x, float y);

// The y of a clip's rubber-band line at a sequence frame; none when the clip has no usable band.
std::optional<double> rubberBandLineY(const Clip& clip, pelorin::Rectangle<float> clipRect, std::int64_t frame);

} // namespace lirvo::timeline
