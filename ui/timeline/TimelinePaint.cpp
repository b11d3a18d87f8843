// The whole timeline: information bar, lanes and their overlays, headers, ruler, render strip, captions
// lane, zoom and scroll bars, playhead. Everything is worked out from the editor's state at each paint.
#include "ui/timeline/TimelinePaintSupport.h"
#include "ui/timeline/TimelinePanel.h"

#include "model/io/Translate.h"
#include "model/records/Timecode.h"
#include "media/RenderCache.h"
#include "pelorin/graphics/Path.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace lirvo {

using namespace timeline;
using namespace timeline::paint;
using pelorin::Colour;
using pelorin::Graphics;
using pelorin::Rectangle;

namespace {

Rectangle<float> box(double x, double y, double w, double h)
{
    // Layout can be worked out in double, or mixed with ints, and is narrowed to float only here,
    // at the last moment before drawing.
    return {float(x), float(y), float(w), float(h)};
}

// The ruler's major step: the first of these frame counts that is at least 80 px wide.
std::int64_t tickStep(double fps, double pixelsPerFrame)
{
    // A frame rate that isn't finite, or rounds below 1, counts as 1, so no step is ever zero. At
    // 29.97 fps r is 30, which makes r one second, 60 * r one minute and 1800 * r half an hour.
    // With 2 px per frame a step needs at least 40 frames, so 30 (60 px) is passed over and 60
    // (120 px) is chosen.
    const std::int64_t r = std::max<std::int64_t>(std::isfinite(fps) ? std::llround(fps) : 1, 1);
    const std::int64_t steps[] = {1, 2, 5, 10, r, 2 * r, 5 * r, 10 * r, 30 * r, 60 * r, 300 * r, 600 * r, 1800 * r};
    for (const std::int64_t s : steps)
        if (double(s) * pixelsPerFrame >= 80.0)
            return s;
    // Zoomed out beyond the whole table, the step stays at an hour of frames, even if that is
    // narrower than 80 px.
    return 3600 * r;
}

} // namespace

// Later steps draw over earlier ones, so the order here is the stacking order: lanes, then
// headers, then the bars above and below, and last the playhead, snap line and marquee, which
// cross all of them.
void TimelinePanel::paint(Graphics& g)
{
    const int W = getWidth(), H = getHeight(), T = tracksTop();
    g.fillAll(Colour(0xff1e1e1e));
    paintInfoBar(g);
    g.saveState();
    // Rows scrolled halfway out would otherwise draw over whatever borders the track area, some of
    // which is not painted again. The clip ends before the ruler because the ruler has its own
    // area above the tracks.
    g.reduceClipRegion(Rectangle<int> {0, T, W, H - T - zoomBarHeight});
    paintTracks(g);
    paintTrackHeaders(g);
    g.restoreState();
    paintRuler(g);
    paintRenderBar(g);
    paintCaptionsLane(g);
    paintZoomBar(g);
    paintScrollBar(g);

    const double x = xForFrame(double(editor.playhead));
    // The playhead is skipped, not held at the edge, when it is scrolled out of the lanes. The
    // test also keeps the rounding to int below within range, and a NaN position fails it.
    if (x >= headerWidth - 1 && x <= W) {
        const float px = float(x);
        g.setColour(Colour(0xff2d8ceb));
        g.fillRect(Rectangle<int> {int(std::round(x)), 38, 1, H - 52});
        pelorin::Path head;
        head.startNewSubPath(px - 6, 36);
        head.lineTo(px + 7, 36);
        head.lineTo(px + 7, 46);
        // The head runs from px - 6 to px + 7, so its tip at px + 0.5 is midway, over the centre
        // of the 1 px line.
        head.lineTo(px + 0.5f, 52);
        head.lineTo(px - 6, 46);
        head.closeSubPath();
        g.fillPath(head);
    }
    if (snapLineShown) {
        // The frame was left by the last snapMoveDelta that snapped, and may lie far outside the
        // view; visibleX brings it near enough for float drawing.
        const float sx = float(visibleX(xForFrame(double(snapLineFrame)), W));
        g.setColour(Colour(0xfff5f5f5).withAlpha(0.8f));
        g.drawLine(sx, float(toolbarHeight), sx, float(H - zoomBarHeight), 1.0f);
    }
    if (drag.mode == marqueeDrag) {
        fill(g, drag.box, Colour(0x30ffffff));
        g.setColour(Colour(0xa0ffffff));
        g.drawRect(drag.box, 1.0f);
    }
}

void TimelinePanel::paintInfoBar(Graphics& g)
{
    const int W = getWidth();
    fill(g, box(0, 0, W, toolbarHeight), Colour(0xff1e1e1e));
    const std::string status = editor.analysisStatusText();
    if (!status.empty()) {
        // Right edge of the selector, from which the status text is measured. It starts 40 px
        // further on, and its width of W - s - 48 leaves 8 px free at the panel's right edge.
        const int s = sequenceSelector.getX() + sequenceSelector.getWidth();
        g.setColour(Colour(0xffffc83c));
        g.setFont(font(11));
        // A result too long for the room beside the buttons goes onto a second line, a little narrowed if
        // need be, rather than losing its end, which holds the count.
        g.drawFittedText(status, {s + 40, 0, std::max(W - s - 48, 0), toolbarHeight}, leftCentred, 2, 0.8f);
        // While there is an analysis status it takes the place of the sequence info; the two share
        // the same stretch of the bar.
        return;
    }
    // The info keeps to the right of the toolbar's last button: on a narrow panel it is cut, not drawn under it.
    const int left = std::max(W - 420, newSequenceButton.getX() + newSequenceButton.getWidth() + 8);
    // On a wide panel left is W - 420, which gives a room of 410 px and a 10 px margin on the
    // right. On a narrow one the button decides, and the room shrinks down to 0 but not below.
    const int room = std::max(W - 10 - left, 0);
    text(g, sequenceInfoText(editor.sequence, float(room)), box(left, 0, room, toolbarHeight), Colour(0xff8a8a8a),
         font(11), rightCentred, true);
}

// Tries the fullest text first, then drops the name, then the duration. The last form is returned
// without being measured, so a caller with very little room has to cut it, as paintInfoBar does
// with its ellipsis.
std::string TimelinePanel::sequenceInfoText(const Sequence& seq, float room)
{
    const std::string duration = formatTimecode(seq.duration(), seq.fps);
    // The rate has three significant digits: 23.976 reads as 24 and 59.94 as 59.9.
    const std::string whole = trFormat("{}  {}x{}  {:.3g} fps  duration {}", seq.name, seq.width, seq.height, seq.fps,
                                       duration);
    const pelorin::Font shown = font(11);
    if (shown.getStringWidth(whole) <= room)
        return whole;
    const std::string unnamed = trFormat("{}x{}  {:.3g} fps  duration {}", seq.width, seq.height, seq.fps, duration);
    if (shown.getStringWidth(unnamed) <= room)
        return unnamed;
    return trFormat("{}x{}  {:.3g} fps", seq.width, seq.height, seq.fps);
}

void TimelinePanel::paintTracks(Graphics& g)
{
    const Sequence& seq = editor.sequence;
    const int W = getWidth(), H = getHeight(), T = tracksTop();
    // At least 1, so that a panel narrower than the header column doesn't give the fills and the
    // clip a negative width.
    const int L = std::max(W - headerWidth, 1);
    const int A = H - T - zoomBarHeight;
    fill(g, box(headerWidth, T, L, A), Colour(0xff1a1a1a));
    g.saveState();
    g.reduceClipRegion(Rectangle<int> {headerWidth, T, L, A});
    const auto rows = trackRows();
    int count = 0;
    for (const TrackRow& row : rows) {
        // Counted before the visibility test, so a row keeps its shade while others scroll in and
        // out above it.
        const bool even = count++ % 2 == 0;
        // The sum is made in 64 bits because a large row height added to y could overflow an int.
        if (std::int64_t(row.y) + row.height < T || row.y > H - zoomBarHeight)
            continue; // scrolled out of the track area
        fill(g, box(headerWidth, row.y, L, row.height), Colour(even ? 0xff1d1d1d : 0xff1a1a1a));
        fill(g, box(headerWidth, row.y + row.height - 1, L, 1), Colour(0xff141414));
        const Track* track = seq.track(row.track);
        if (!track)
            continue;
        for (std::size_t i = 0; i < track->clips.size(); ++i) {
            const Clip& clip = track->clips[i];
            const double x0 = xForFrame(double(clip.start));
            // Added as doubles: the integer sum of an extreme start and length could overflow.
            const double x1 = xForFrame(double(clip.start) + double(clip.dur));
            if (x0 > W)
                break; // sorted by start
            // This can't end the loop as the test above does, since a later clip may still reach
            // into view.
            if (x1 < headerWidth)
                continue;
            // Ends far outside the panel are held near it: nothing there shows, and floats stay exact.
            const double a = visibleX(x0, W), b = visibleX(x1, W);
            // A clip is drawn at least 1 px wide, so that very short ones don't vanish when zoomed
            // out. The height leaves 1 px free above and 2 px below, where the row's separator
            // runs.
            paintClip(g, *track, i, box(a, row.y + 1, std::max(b - a, 1.0), row.height - 3));
        }
        // Drawn after the clips so that the shade darkens them along with the lane.
        if (track->locked)
            fill(g, box(headerWidth, row.y, L, row.height), Colour(0x40000000));
    }

    if (editor.selectedGap)
        if (const auto row = timeline::rowOfTrack(rows, editor.selectedGap->track)) {
            const double a = visibleX(xForFrame(double(editor.selectedGap->start)), W);
            const double b = visibleX(xForFrame(double(editor.selectedGap->end)), W);
            const auto r = box(a, row->y + 2, b - a, row->height - 5);
            fill(g, r, Colour(0x55ffffff));
            g.setColour(Colour(0xddffffff));
            g.drawRect(r, 1.0f);
        }

    // The recording goes into the sequence it was started on: only that one shows its block.
    if (editor.screenRecording && editor.screenRecording->sequenceId == seq.id) {
        const ScreenRecordingState& rec = *editor.screenRecording;
        const double seconds = editor.screenRecordingSeconds();
        const double frames = std::floor(seq.fps * (std::isfinite(seconds) ? seconds : 0.0));
        // The block is at least one frame long, from the first moment of recording. At 25 fps, 2.5
        // seconds give 62 frames. A count outside the range that converts exactly to an integer
        // falls back to 1.
        const std::int64_t n = std::max<std::int64_t>(frames >= 1.0 && frames < 9.0e15 ? std::int64_t(frames) : 1, 1);
        const double elapsed = std::max(std::isfinite(seconds) ? seconds : 0.0, 0.0);
        const auto whole = std::int64_t(std::min(elapsed, 9.0e15));
        // Minutes aren't carried into hours: 75 seconds show as 01:15 and 3700 as 61:40.
        const std::string label = fmt::format("{} REC {:02}:{:02}", rec.stopping ? "\u25A0" : "\u25CF", whole / 60,
                                              whole % 60);
        const pelorin::Image preview = editor.screenRecordingPreview();
        for (const TrackRef ref : {TrackRef {TrackType::video, rec.videoTrack}, TrackRef {TrackType::audio, rec.audioTrack}}) {
            // A negative index means the recording has no block on a track of this kind.
            if (ref.index < 0)
                continue;
            const auto row = timeline::rowOfTrack(rows, ref);
            if (!row)
                continue;
            const double x0 = visibleX(xForFrame(double(rec.startFrame)), W);
            const double x1 = visibleX(xForFrame(double(rec.startFrame) + double(n)), W);
            const auto r = box(x0, row->y + 1, std::max(x1, x0 + 2) - x0, row->height - 3);
            fill(g, r, Colour(0xc0a02828));
            if (ref.kind == TrackType::video && preview.isValid() && r.height > 14) {
                const float ih = r.height - 4;
                // Width follows from the image's proportions: at 40 px high, a 1920x1080 picture
                // is about 71 px wide. The max keeps a zero height from dividing.
                const float iw = float(preview.getWidth()) * ih / float(std::max(preview.getHeight(), 1));
                // The picture sits at the right end, which moves on as the recording grows, and
                // waits until the block is more than 8 px wider than it.
                if (r.width > iw + 8)
                    g.drawImage(preview, {r.x + r.width - iw - 2, float(row->y + 3), iw, ih},
                                {0, 0, preview.getWidth(), preview.getHeight()});
            }
            g.setColour(Colour(0xffff5a5a));
            g.drawRect(r, 1.5f);
            text(g, label, {r.x + 5, r.y + 2, std::max(r.width - 10, 0.0f), std::max(r.height - 4, 0.0f)},
                 Colour(0xffffffff), pelorin::Font(10.5f, true), topLeft, true);
        }
    }

    // A negative in or out point is unset. The shaded range then runs from frame 0 or to the
    // sequence's end: in at 100 with no out point in a 500 frame sequence shades 100 to 500. The
    // edge lines below are drawn only for points that are set.
    if (seq.in >= 0 || seq.out >= 0) {
        const double i = visibleX(xForFrame(double(std::max<std::int64_t>(seq.in, 0))), W);
        const double o = visibleX(xForFrame(double(seq.out >= 0 ? seq.out : seq.duration())), W);
        fill(g, box(i, T, o - i, A), Colour(0x1c4a90e2));
        g.setColour(Colour(0x904a90e2));
        if (seq.in >= 0)
            g.fillRect(box(i, T, 1, A));
        // One pixel back, so the line lies inside the shaded range.
        if (seq.out >= 0)
            g.fillRect(box(o - 1, T, 1, A));
    }

    if (dropPreview.shown) {
        fill(g, dropPreview.primary, Colour(0x50ffffff));
        // An empty second rectangle means that the drop touches one place only. Both fills come
        // before both outlines, so neither outline is tinted where the two meet.
        const bool second = dropPreview.secondary.width > 0 && dropPreview.secondary.height > 0;
        if (second)
            fill(g, dropPreview.secondary, Colour(0x50ffffff));
        g.setColour(Colour(0xffffffff));
        g.drawRect(dropPreview.primary, 1.0f);
        if (second)
            g.drawRect(dropPreview.secondary, 1.0f);
        if (!dropPreview.label.empty()) {
            const auto& p = dropPreview.primary;
            text(g, dropPreview.label, {p.x + 4, p.y + 2, std::max(p.width - 8, 0.0f), std::max(p.height - 4, 0.0f)},
                 Colour(0xffffffff), font(11, true), topLeft, true);
        }
    }

    // The hover position is -1 when there is no razor line, which fails the second test. The tool
    // is checked as well because it may have changed since the pointer last moved.
    if (EditTool(editor.tool) == EditTool::razor && razorHoverX >= headerWidth)
        fill(g, {razorHoverX, float(T), 1, float(A)}, Colour(0xffff5050));
    g.restoreState();
}

void TimelinePanel::paintTrackHeaders(Graphics& g)
{
    const Sequence& seq = editor.sequence;
    const int W = getWidth(), H = getHeight(), T = tracksTop();
    const pelorin::Font small = font(10, true);
    for (const TrackRow& row : trackRows()) {
        if (std::int64_t(row.y) + row.height < T || row.y > H - zoomBarHeight)
            continue;
        const Track* track = seq.track(row.track);
        if (!track)
            continue;
        const int h = row.height, y = row.y;
        const bool video = row.track.kind == TrackType::video;
        // Controls are centred as a 22 px group in the row's height, but in no more than the
        // default height. Taller rows therefore keep them near the top, with the track's name
        // fitting underneath.
        const float c = float(y) + float(std::min(h, defaultTrackHeight) - 22) / 2.0f;
        const float r = c + 2;
        fill(g, box(0, y + 0.5, headerWidth, h - 1), Colour(0xff222222));
        icon(g, track->locked ? theme::Icon::lockClosed : theme::Icon::lockOpen, {6, r, 16, 18},
             track->locked ? 0xffe0a030 : 0xff8a8a8a);
        icon(g, theme::Icon::link, {28, c + 3, 16, 16}, track->syncLock ? 0xffc8c8c8 : 0xff4a4a4a);

        const std::int32_t patch = video ? seq.srcV : seq.srcA;
        const Rectangle<float> patchBox {51, r, 26, 18};
        // The filled box marks the track whose index srcV or srcA holds; other rows get an empty
        // outline. Its text is fixed, so V1 can stand on any video row, while the row's own number
        // is in the next box.
        if (patch == row.track.index) {
            g.setColour(Colour(video ? 0xff3c6fd8 : 0xff2f9a6c));
            g.fillRoundedRectangle(patchBox, 3.0f);
            text(g, video ? "V1" : "A1", patchBox, Colour(0xffffffff), small, pelorin::Justification::centred, false);
        } else {
            g.setColour(Colour(0xff2a2a2a));
            g.drawRoundedRectangle(patchBox, 3.0f, 1.0f);
        }

        const Rectangle<float> targetBox {82, r, 30, 18};
        g.setColour(Colour(track->targeted ? 0xff2d6fd0 : 0xff2d2d2d));
        g.fillRoundedRectangle(targetBox, 3.0f);
        // Indices count from 0 and labels from 1, so index 2 reads V3. The addition is done in 64
        // bits so that the largest index can't overflow.
        text(g, fmt::format("{}{}", video ? "V" : "A", std::int64_t(row.track.index) + 1), targetBox,
             Colour(track->targeted ? 0xffffffff : 0xffc8c8c8), font(11, true), pelorin::Justification::centred, false);

        // A default name is left out, and a short row has no room for the line.
        // TimelinePanel::applyTrackName relies on this 58 px limit when it raises a renamed row to
        // 62, so change the two together.
        if (h >= 58 && !isDefaultTrackName(track->name))
            text(g, track->name, {8, c + 24, 154, 16}, Colour(0xffc8c8c8), font(11), leftCentred, true);

        if (video) {
            // The output switch: a video track's "muted" flag hides its picture.
            icon(g, track->muted ? theme::Icon::eyeClosed : theme::Icon::eyeOpen, {118, r, 18, 18},
                 track->muted ? 0xff8a8a8a : 0xffc8c8c8);
        } else {
            const Rectangle<float> mute {118, r, 18, 18}, solo {143, r, 18, 18};
            g.setColour(Colour(track->muted ? 0xff2fa86a : 0xff333333));
            g.fillRoundedRectangle(mute, 3.0f);
            text(g, "M", mute, Colour(track->muted ? 0xff101010 : 0xffc8c8c8), small, pelorin::Justification::centred,
                 false);
            g.setColour(Colour(track->solo ? 0xffe0c030 : 0xff333333));
            g.fillRoundedRectangle(solo, 3.0f);
            text(g, "S", solo, Colour(track->solo ? 0xff101010 : 0xffc8c8c8), small, pelorin::Justification::centred,
                 false);
        }
        fill(g, box(0, y + h - 1, headerWidth, 1), Colour(0xff151515));
    }
    // Runs across the whole panel and covers the lanes too, since the headers are painted after
    // them. It has to follow the row loop, or headers scrolled behind it would show through.
    fill(g, box(0, gapRowTop(seq, verticalScroll), W, gapRowHeight), Colour(0xff0c0c0c));
    fill(g, box(headerWidth - 1, T, 1, H - T - zoomBarHeight), Colour(0xff2a2a2a));
}

void TimelinePanel::paintRuler(Graphics& g)
{
    const Sequence& seq = editor.sequence;
    const int W = getWidth();
    const int L = std::max(W - headerWidth, 1);
    fill(g, box(headerWidth, toolbarHeight, L, 24), Colour(0xff1a1a1a));
    fill(g, box(0, toolbarHeight, headerWidth, 24), Colour(0xff1e1e1e));
    fill(g, box(headerWidth, inOutBarTop, L, 9), Colour(0xff1d1f23));

    if (seq.in >= 0 || seq.out >= 0) {
        const double xi = visibleX(xForFrame(double(std::max<std::int64_t>(seq.in, 0))), W);
        const double xo = visibleX(xForFrame(double(seq.out >= 0 ? seq.out : seq.duration())), W);
        // The clip for the ticks is not set yet, so the range is cut at the header column by hand.
        // When all of it lies to the left, the width becomes 0.
        const double left = std::max(xi, double(headerWidth));
        fill(g, box(left, 50, std::max(xo - left, 0.0), 7), Colour(0xff4a90e2));
        g.setColour(Colour(0xffd8e8ff));
        if (seq.in >= 0 && xi >= headerWidth)
            g.fillRect(box(xi, inOutBarTop, 2, 9));
        if (seq.out >= 0 && xo >= headerWidth)
            g.fillRect(box(xo - 2, inOutBarTop, 2, 9));
    }

    const std::int64_t step = tickStep(seq.fps, pixelsPerFrame);
    const pelorin::Font labelFont = font(10);
    g.saveState();
    g.reduceClipRegion(Rectangle<int> {headerWidth, toolbarHeight, L, 24});
    // The last tick at or before the left edge: scrolled to frame 130 with a step of 60, this is
    // 120. Starting there brings in the label and quarter marks that belong to a tick just out of
    // view.
    const double first = std::floor(scrollFrame / double(step)) * double(step);
    // Counted rather than stepped: far along a long timeline adding a step to a double may not move it.
    const double count = std::ceil(L / (double(step) * pixelsPerFrame)) + 2.0;
    for (double n = 0; n < count; ++n) {
        const double tick = first + n * double(step);
        const double x = xForFrame(tick);
        // Written as a negation so that a NaN position ends the loop too.
        if (!(x < headerWidth + L))
            break;
        const int rx = int(std::round(x));
        fill(g, box(rx, 44, 1, 14), Colour(0xff6a6a6a));
        // The clamp keeps the conversion to a 64-bit integer defined, however far the view is
        // scrolled.
        text(g, formatTimecode(std::int64_t(std::clamp(tick, -9.0e18, 9.0e18)), seq.fps), box(rx + 3, 35, 90, 12), Colour(0xff8a8a8a), labelFont,
             leftCentred, false);
        g.setColour(Colour(0xff444444));
        // Quarter marks are placed in fractions of a frame if need be: a step of 60 has them at
        // 15, 30 and 45, a step of 10 at 2.5, 5 and 7.5.
        for (int k = 1; k <= 3; ++k)
            g.fillRect(box(std::round(xForFrame(tick + double(step) * k / 4.0)), 52, 1, 6));
    }
    for (const Marker& marker : seq.markers) {
        const double x = visibleX(xForFrame(double(marker.frame)), W);
        const Colour colour(marker.colour);
        // A marker shorter than one frame has only its icon; a longer one also gets a translucent
        // bar over its span.
        if (marker.duration >= 1) {
            const double end = visibleX(xForFrame(double(marker.frame) + double(marker.duration)), W);
            fill(g, box(x, 46, end - x, 8), colour.withAlpha(0.45f));
        }
        icon(g, theme::Icon::marker, box(x - 6, 44, 12, 12), marker.colour);
    }
    fill(g, box(0, rulerBottom - 1, W, 1), Colour(0xff2a2a2a));
    g.restoreState();
}

void TimelinePanel::paintRenderBar(Graphics& g)
{
    const std::int64_t duration = editor.sequence.duration();
    if (duration <= 0)
        return;
    const int W = getWidth();
    // Once frames are narrower than a pixel, only about one per pixel is looked up: at 0.25 px per
    // frame that is every fourth. This bounds the work by the panel's width, not by the length of
    // the sequence.
    const auto k = std::int64_t(std::max(std::floor(1.0 / pixelsPerFrame), 1.0));
    const double visibleEnd = std::ceil((W - headerWidth) / pixelsPerFrame + scrollFrame) + 1.0;
    // The view's end is capped before the conversion, then the sequence's end limits it, so frames
    // past the end aren't asked for.
    const std::int64_t end = std::min<std::int64_t>(duration, std::int64_t(std::min(visibleEnd, 9.0e15)));
    const auto cache = editor.renderCache();
    for (std::int64_t f = std::max<std::int64_t>(std::int64_t(std::floor(scrollFrame)), 0); f < end; f += k) {
        const std::uint64_t key = editor.frameCacheKey(f);
        if (key == 0)
            continue;
        Colour colour;
        // The cache is asked first, so a frame that is already rendered shows green even if it
        // needs rendering; red is left for those still to do. Other frames leave the strip bare.
        // There may be no cache at all.
        if (cache && cache->contains(key))
            colour = Colour(0xff3fbf5f);
        else if (editor.frameNeedsRender(f))
            colour = Colour(0xffd23a3a);
        else
            continue;
        // The first sample can start left of the lanes and no clip is set here, so it is cut at
        // the header column. Each piece reaches to the next sample, which leaves no gaps between
        // them.
        const double x = std::max(xForFrame(double(f)), double(headerWidth));
        fill(g, box(x, 54, std::max(xForFrame(double(f + k)) - x, 1.0), 3), colour);
    }
    const std::string status = editor.renderStatusText();
    if (!status.empty())
        text(g, status, box(W - 200, 36, 192, 12), Colour(0xffc8c8c8), font(10), rightCentred, true);
}

void TimelinePanel::paintCaptionsLane(Graphics& g)
{
    const Sequence& seq = editor.sequence;
    if (seq.captions.empty())
        return;
    const int W = getWidth();
    const int L = std::max(W - headerWidth, 1);
    fill(g, box(0, rulerBottom, W, captionsLaneHeight), Colour(0xff1d1a24));
    text(g, "C1  " + tr(std::string_view("Captions")), box(42, rulerBottom, 110, captionsLaneHeight),
         Colour(0xffc8c8c8), font(11, true), leftCentred, false);
    // captionsLaneMouseDown takes clicks from x = 116 to 137 for this eye; moving it means moving
    // that range too.
    icon(g, seq.captionsVisible ? theme::Icon::eyeOpen : theme::Icon::eyeClosed, {118, 63, 16, 16},
         seq.captionsVisible ? 0xffc8c8c8 : 0xff8a8a8a);
    g.saveState();
    g.reduceClipRegion(Rectangle<int> {headerWidth, rulerBottom, L, captionsLaneHeight});
    const pelorin::Font captionFont = font(10.5f);
    for (std::size_t i = 0; i < seq.captions.size(); ++i) {
        const Caption& caption = seq.captions[i];
        const double x0 = xForFrame(double(caption.start)), x1 = xForFrame(double(caption.end));
        // Neither side ends the loop, so captions needn't be in time order here.
        if (x1 < headerWidth || x0 > headerWidth + L)
            continue;
        const double a = visibleX(x0, W), b = visibleX(x1, W);
        // Selection is by position in the list; the -1 that captionsLaneMouseDown sets for none
        // matches no caption.
        const bool selected = editor.selectedCaption == std::int64_t(i);
        const auto r = box(a, 61, std::max(b - a, 2.0), 20);
        g.setColour(Colour(selected ? 0xffb08fe0 : 0xff7a5fb0));
        g.fillRoundedRectangle(r, 3.0f);
        if (selected) {
            g.setColour(Colour(0xffffffff));
            g.drawRoundedRectangle(r, 3.0f, 1.0f);
        }
        // A copy, because line breaks are turned into spaces for this single-line label and the
        // caption itself must keep them.
        std::string line = caption.text;
        std::replace(line.begin(), line.end(), '\n', ' ');
        text(g, line, {r.x + 4, r.y, std::max(r.width - 8, 0.0f), r.height}, Colour(0xff111111), captionFont,
             leftCentred, true);
    }
    g.restoreState();
}

void TimelinePanel::paintZoomBar(Graphics& g)
{
    const int W = getWidth(), H = getHeight();
    const double L = std::max(W - headerWidth, 1);
    fill(g, box(0, H - zoomBarHeight, W, zoomBarHeight), Colour(0xff1e1e1e));
    const double shown = L / pixelsPerFrame;
    // The bar stands for 1.2 times the sequence, or more when the view reaches further, so the
    // thumb never runs off its end. With 1000 px of lanes at 2 px per frame, a 1000 frame sequence
    // and a scroll of 300, the range is 1200, the thumb starts 250 px in and is about 417 px long.
    const double range = std::max(shown + scrollFrame, 1.2 * double(editor.sequence.duration()));
    const double x = headerWidth + scrollFrame / range * L;
    // 20 px is enough for the two 8 px end dots to stay apart.
    const double w = std::max(shown / range * L, 20.0);
    g.setColour(Colour(0xff3a3a3a));
    g.fillRoundedRectangle(box(x, H - 11, w, 8), 4.0f);
    g.setColour(Colour(0xff6a6a6a));
    g.fillEllipse(box(x + 1, H - 11, 8, 8));
    g.fillEllipse(box(x + w - 9, H - 11, 8, 8));
}

void TimelinePanel::paintScrollBar(Graphics& g)
{
    const auto thumb = scrollThumbBounds();
    // An empty thumb means there is no scroll bar to show, so its track is left out too.
    if (thumb.isEmpty())
        return;
    fill(g, scrollBarTrack(editor.sequence, view()), Colour(0x40000000));
    g.setColour(Colour(drag.mode == scrollBarDrag ? 0xff8a8d96 : 0xff5a5d66));
    g.fillRoundedRectangle(thumb, 3.0f);
}

} // namespace lirvo
