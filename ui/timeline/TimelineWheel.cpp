// The wheel and pinch (zoom and scroll), the double click, and the drags of a clip's volume or opacity
// line and of its keys.

#include "ui/timeline/TimelinePanel.h"

#include "model/io/Translate.h"
#include "ui/timeline/TimelineServices.h"

#include <algorithm>
#include <cmath>

namespace lirvo {

using namespace timeline;

// The frame under x is read before the scale changes, and the scroll is then solved from the
// clamped scale. At 4 pixels a frame and scroll 0, a factor of 2 at 400 pixels into the lanes
// holds frame 100: the scale becomes 8 and the scroll 100 - 50 = 50. Near the sequence start the
// stop at 0 wins and the frame drifts.
void TimelinePanel::zoomAbout(double x, double factor)
{
    const double frame = frameAtX(x);
    if (!std::isfinite(factor))
        return;
    pixelsPerFrame = std::clamp(pixelsPerFrame * factor, minPixelsPerFrame, maxPixelsPerFrame);
    // The frame under the mouse stays under it.
    scrollFrame = std::max(frame - (x - headerWidth) / pixelsPerFrame, 0.0);
    repaint();
}

void TimelinePanel::mouseWheelMove(const pelorin::MouseEvent& e, const pelorin::MouseWheelDetails& wheel)
{
    const double step = wheel.isSmooth ? 60.0 : 120.0;
    if (e.mods.isAltDown() || e.mods.isCommandDown()) {
        // As an exponent, equal turns up and down cancel out; one notch of 1.0 takes 4 pixels a
        // frame to 4.6.
        zoomAbout(e.position.x, std::pow(1.15, double(wheel.deltaY) * (wheel.isSmooth ? 3.0 : 1.0)));
        return;
    }
    // A notched wheel moves the rows first, but only when there are rows out of view; otherwise it
    // scrolls time. Shift swaps the two, which is what the equality test below expresses. Over the
    // headers a mainly vertical turn always moves the rows.
    const bool verticalFirst = !wheel.isSmooth && wheel.deltaX == 0.0f && verticalScrollRange() > 0;
    const double vertical = wheel.deltaY, horizontal = wheel.deltaX;
    if (verticalFirst == e.mods.isShiftDown()
        && (std::abs(vertical) <= std::abs(horizontal) || e.x > headerWidth - 1)) {
        const double d = std::abs(vertical) < std::abs(horizontal) ? horizontal : vertical;
        // A positive delta goes back in time: 0.5 on a notched wheel at 4 pixels a frame is 120 *
        // 0.5 / 4 = 15 frames.
        scrollFrame = std::max(scrollFrame - step * d / pixelsPerFrame, 0.0);
        repaint();
        return;
    }
    const double wanted = double(verticalScroll) - std::trunc(step * vertical);
    // Clamped while still a double, so a huge delta cannot overflow the int.
    setVerticalScroll(int(std::clamp(wanted, 0.0, double(std::max(verticalScrollRange(), 0)))));
}

void TimelinePanel::mouseMagnify(const pelorin::MouseEvent& e, float scale)
{
    zoomAbout(e.position.x, double(scale));
}

void TimelinePanel::mouseDoubleClick(const pelorin::MouseEvent& e)
{
    const Sequence& s = editor.sequence;
    const double f = frameAtX(e.position.x);
    // A double that is not finite or too large must not reach the integer cast, which would be
    // undefined.
    const auto frame = std::int64_t(std::floor(std::clamp(std::isfinite(f) ? f : 0.0, -9.0e15, 9.0e15)));
    if (!s.captions.empty() && e.y >= rulerBottom && e.y < rulerBottom + captionsLaneHeight) {
        if (const int i = s.captionAt(frame); i >= 0) {
            showCaptionEditor(this, i);
        } else {
            // addCaption is given no frame, so the playhead goes to the clicked frame first.
            editor.setPlayhead(std::max<std::int64_t>(frame, 0));
            editor.addCaption(tr(std::string_view("Caption")));
        }
        return;
    }
    if (e.y >= toolbarHeight && e.y < rulerBottom) {
        // The first marker in list order within 6 pixels wins, even if a later one is nearer.
        for (std::size_t i = 0; i < s.markers.size(); ++i)
            if (std::abs(xForFrame(double(s.markers[i].frame)) - e.position.x) <= 6.0) {
                showMarkerDialog(this, std::int64_t(i));
                return;
            }
        return;
    }
    const Hit hit = hitTestClip(e.position.x, e.position.y);
    const Clip* clip = s.findClip(hit.clip);
    if (!clip || (clip->kind != ClipKind::video && clip->kind != ClipKind::audio) || clip->media == 0)
        return;
    const double seconds = clip->sourceTimeAt(f, s.fps);
    editor.setSourceMedia(clip->media);
    editor.setSourceTime(seconds);
}

void TimelinePanel::rubberStep(const pelorin::MouseEvent& e)
{
    // A copy, because the edits below capture it by value and the switch to a move changes
    // drag.rubber.
    const RubberTarget target = drag.rubber;
    const int dx = int(e.position.x - e.mouseDownPosition.x), dy = int(e.position.y - e.mouseDownPosition.y);
    // Over a band 50 pixels high, a 0..1 range gives 0.02 a pixel, so dragging up 10 pixels (dy =
    // -10) adds 0.2.
    const double perPixel = (target.max - target.min) / std::max(double(target.bandHeight), 1.0);
    const double valueDelta = perPixel * -double(dy);
    if (drag.mode == rubberLineDrag) {
        const auto row = rowOfTrack(drag.track);
        if ((row && (e.y < row->y - 2 || e.y > row->y + row->height + 2))
            || (std::abs(dx) > 10 && std::abs(dx) > 1.5 * std::abs(dy))) {
            // Sideways or off the row, the press was meant to move the clip.
            editor.cancelLiveEdit();
            drag.rubber.clip = 0;
            // A clip that is already selected keeps its whole selection, so the group moves
            // together.
            if (!editor.selectedClips.count(drag.pressedClip))
                editor.setSelection({drag.pressedClip}, false);
            drag.clips = editor.unlockedClipIds(editor.selectedClipIds());
            drag.appliedDelta = 0;
            drag.mode = moveDrag;
            // The same event is handed on once the mode and clip list are set, so the move starts
            // without waiting for another pointer step.
            mouseDrag(e);
            return;
        }
        editor.updateLiveEdit([target, valueDelta](Sequence& s) {
            // The clip is looked up by id in the sequence being edited. An effect of -1 turns into
            // the largest size_t and fails the range test too.
            Clip* clip = s.findClip(target.clip);
            if (!clip || std::size_t(target.effect) >= clip->effects.size()
                || clip->effects[std::size_t(target.effect)].params.empty())
                return;
            Param& p = clip->effects[std::size_t(target.effect)].params.front();
            if (target.keys.empty()) {
                p.value = std::clamp(target.valueAtPress + valueDelta, target.min, target.max);
                return;
            }
            // Starting from the keys as pressed keeps steps from adding up, since valueDelta is
            // measured from the press.
            p.keys = target.keys;
            for (Keyframe& key : p.keys)
                key.value = std::clamp(key.value + valueDelta, target.min, target.max);
        });
        repaint();
        return;
    }
    const std::int64_t frameDelta = std::llround(std::clamp(dx / pixelsPerFrame, -9.0e15, 9.0e15));
    editor.updateLiveEdit([target, valueDelta, frameDelta](Sequence& s) {
        Clip* clip = s.findClip(target.clip);
        if (!clip || std::size_t(target.effect) >= clip->effects.size()
            || clip->effects[std::size_t(target.effect)].params.empty())
            return;
        Param& p = clip->effects[std::size_t(target.effect)].params.front();
        // The key stays on the clip's own frames: frame 5 dragged by -8 lands on 0, and a clip of
        // 30 frames stops it at 29.
        const std::int64_t to = std::clamp(target.keyFrame + frameDelta, std::int64_t(0), std::max<std::int64_t>(clip->dur - 1, 0));
        p.moveKey(target.keyFrame, to);
        if (Keyframe* key = p.findKey(to))
            key->value = std::clamp(target.valueAtPress + valueDelta, target.min, target.max);
    });
    repaint();
}

} // namespace lirvo
