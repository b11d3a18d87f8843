#pragma once

// Where everything of the timeline lies: the bands, the track rows, the frame/x mapping, the scroll bar
// and the toolbar. Painting, hit testing and the gestures all place things through these functions, so
// that what is drawn is what is hit.

#include "model/records/Sequence.h"
#include "pelorin/graphics/Rectangle.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace lirvo::timeline {

inline constexpr int headerWidth = 168;
inline constexpr int toolbarHeight = 34;
inline constexpr int rulerBottom = 58;
inline constexpr int inOutBarTop = 49;
inline constexpr int captionsLaneHeight = 26;
inline constexpr int zoomBarHeight = 14;
inline constexpr int scrollBarWidth = 10;
inline constexpr int gapRowHeight = 6;
inline constexpr int defaultTrackHeight = 46;
// What the height drag and the editor's track resizing keep; a larger stored height (a damaged file, an
// agent) is drawn and hit at this one.
inline constexpr int maxTrackHeight = 200;
inline constexpr int minTrackHeight = 26;
inline constexpr double minPixelsPerFrame = 0.01;
inline constexpr double maxPixelsPerFrame = 60.0;

// The panel's view of the time axis and of the rows.
struct View {
    double pixelsPerFrame = 4.0;
    double scrollFrame = 0.0; // the sequence frame at the left edge of the lanes
    int verticalScroll = 0;   // pixels the rows are scrolled up
    int width = 0;
    int height = 0;

    double xForFrame(double frame) const { return (frame - scrollFrame) * pixelsPerFrame + headerWidth; }
    double frameAtX(double x) const { return (x - headerWidth) / pixelsPerFrame + scrollFrame; }
    int laneWidth() const { return width - headerWidth > 1 ? width - headerWidth : 1; }
};

struct TrackRow {
    TrackRef track;
    int y = 0; // top, after vertical scrolling
    int height = 0;

    bool contains(int py) const { return py >= y && std::int64_t(py) < std::int64_t(y) + height; }
    bool operator==(const TrackRow&) const = default;
};

// The height a track is drawn and hit at.
int trackHeight(const Track& track);
// Top of the track area: below the captions lane when the sequence has captions.
int tracksTop(const Sequence& sequence);
// Video rows from the top track down to V1, the gap row, then A1 and further audio tracks.
std::vector<TrackRow> trackRows(const Sequence& sequence, int verticalScroll);
std::optional<TrackRow> rowAtY(const std::vector<TrackRow>& rows, int y);
std::optional<TrackRow> rowOfTrack(const std::vector<TrackRow>& rows, TrackRef track);
// The clip's rectangle on its row; empty without a row.
pelorin::Rectangle<float> clipBounds(const View& view, const std::vector<TrackRow>& rows, const Clip& clip,
                                     TrackRef track);

// The gap row's top, after vertical scrolling.
int gapRowTop(const Sequence& sequence, int verticalScroll);
// The largest vertical scroll: how far the rows overhang the track area.
int verticalScrollRange(const Sequence& sequence, int panelHeight);
// The scroll bar's thumb; empty when every row fits.
pelorin::Rectangle<float> scrollThumbBounds(const Sequence& sequence, const View& view);
pelorin::Rectangle<float> scrollBarTrack(const Sequence& sequence, const View& view);

// The zoom that shows the whole sequence, and at least ten seconds, in the lanes.
double zoomToSequence(const Sequence& sequence, int panelWidth);
// While playing: the new left frame when the playhead has left the lanes, so that it shows again 20 px
// right of the headers.
std::optional<double> followPlayhead(const View& view, std::int64_t playhead);
// After a jump of the playhead (Home, End, an edit point, a mark, a marker): the new left frame when the
// frame lies outside the lanes, putting it in their middle at the same zoom (never before the start).
std::optional<double> revealFrame(const View& view, std::int64_t frame);

// The toolbar's controls, left to right: timecode, snap, linked selection, add marker, sequence settings,
// voice-over, sequence selector, new sequence.
enum ToolbarControl { timecodeControl, snapControl, linkControl, markerControl, settingsControl, voiceoverControl,
                      selectorControl, newSequenceControl, toolbarControlCount };
std::array<pelorin::Rectangle<int>, toolbarControlCount> toolbarLayout(int width, int height);

// The frames a transition covers: an out transition ends at the clip's end; an in transition starts at the
// clip's start, or is centred on the cut when the previous clip on the track ends where this one starts.
struct TransitionSpan {
    std::int64_t from = 0;
    std::int64_t to = 0;
    bool centred = false;
};
// `clipIndex` is the clip's position on the track; edge 0 is its in transition, 1 its out transition.
TransitionSpan transitionSpan(const Track& track, std::size_t clipIndex, int edge);

// The Volume (audio) or Opacity (other kinds) effect whose line a clip shows: the last one on the clip.
struct RubberBandTarget {
    int effect = -1;
    double min = 0.0;
    double max = 1.0;
};
RubberBandTarget findRubberBandEffect(const Clip& clip);

// The band of a clip rectangle in which the line moves, and the mapping of values onto it.
struct RubberBand {
    double top = 0.0;
    double height = 0.0;
    double min = 0.0;
    double max = 1.0;

    bool usable() const { return height >= 10.0; }
    double yForValue(double value) const;
};
RubberBand rubberBand(pelorin::Rectangle<float> clipRect, const RubberBandTarget& target);

} // namespace lirvo::timeline
