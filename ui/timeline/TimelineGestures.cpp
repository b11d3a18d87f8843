// Presses and drags of the mouse on the timeline: each gesture asks the editor for one live edit, so a
// whole drag is one undo step, and one that changes nothing is none.

#include "ui/timeline/TimelinePanel.h"

#include "model/edit/EditGaps.h"
#include "model/edit/EditMove.h"
#include "model/edit/EditTrim.h"
#include "model/io/Translate.h"
#include "model/records/Captions.h"
#include "pelorin/widgets/PopupMenu.h"

#include <algorithm>
#include <cmath>

namespace lirvo {

using namespace timeline;

namespace {

// The frame that holds a position: 12.9 gives 12 and -0.5 gives -1. A non-finite position counts
// as frame 0, and the limit of 9.0e15 keeps the result inside what std::int64_t can hold, so the
// conversion stays defined for extreme values.
std::int64_t floorOf(double frame)
{
    if (!std::isfinite(frame))
        return 0;
    return std::int64_t(std::floor(std::clamp(frame, -9.0e15, 9.0e15)));
}

// The nearest whole frame, used for distances rather than positions: a drag of 2.5 frames counts
// as 3 and one of -2.5 as -3. Non-finite and huge values are handled as in floorOf.
std::int64_t roundOf(double frame)
{
    if (!std::isfinite(frame))
        return 0;
    return std::llround(std::clamp(frame, -9.0e15, 9.0e15));
}

bool rightClick(const pelorin::MouseEvent& e) { return (e.mods.getRawFlags() & pelorin::ModifierKeys::rightButtonModifier) != 0; }
bool shiftOrCtrl(const pelorin::MouseEvent& e) { return e.mods.isShiftDown() || e.mods.isCommandDown(); }

// Tools whose press on the tracks goes to selectionLikeMouseDown. The rolling edit tool is among
// them because its press only rolls on a cut between two touching, unlocked clips; elsewhere it
// selects, moves or trims like the selection tool.
bool selectionLike(EditTool tool)
{
    switch (tool) {
    case EditTool::selection: case EditTool::rippleEdit: case EditTool::rollingEdit: case EditTool::type:
    case EditTool::rectangle: case EditTool::ellipse: case EditTool::pen:
        return true;
    default:
        return false;
    }
}

// The clip of an edge hit and, when linked, its partners whose same edge lies at the same frame: a
// partner cut elsewhere is not dragged along.
std::vector<std::int32_t> withSameEdgePartners(const Sequence& s, const Hit& hit, bool linked)
{
    // The hit clip leads the list and is in it even when it has no partners or cannot be found.
    // trimStep measures and snaps by the first id of the dragged clips.
    std::vector<std::int32_t> ids {hit.clip};
    const Clip* clip = s.findClip(hit.clip);
    if (!linked || !clip)
        return ids;
    // Side 0 compares starts, the other side compares ends. If the hit clip ends at 100, a linked
    // clip ending at 100 joins the drag and one ending at 98 is left alone.
    for (const std::int32_t id : s.linkedClips(hit.clip))
        if (const Clip* partner = s.findClip(id); partner && id != hit.clip
            && (hit.side == 0 ? partner->start == clip->start : edit::clipEnd(*partner) == edit::clipEnd(*clip)))
            ids.push_back(id);
    return ids;
}

// Whole pixels from the press, not from the last mouse event, with the fraction cut off toward
// zero. The steps compute their result from the press each time, so rounding does not add up over
// a long drag.
int dxOf(const pelorin::MouseEvent& e) { return int(e.position.x - e.mouseDownPosition.x); }
int dyOf(const pelorin::MouseEvent& e) { return int(e.position.y - e.mouseDownPosition.y); }

} // namespace

int TimelinePanel::trackAreaTop() const { return tracksTop(); }

// Clears what the last gesture left, then offers the press to one area after the other: toolbar,
// captions lane, ruler, zoom bar, scroll bar, headers, tracks. The first area that takes it ends
// the search, so the order decides who wins where areas meet. A press only picks drag.mode and its
// starting values; mouseDrag does the work and mouseUp closes it.
void TimelinePanel::mouseDown(const pelorin::MouseEvent& e)
{
    drag.mode = noDrag;
    snapLineShown = false;
    drag.appliedDelta = 0;
    drag.scrollFrameAtPress = scrollFrame;
    drag.verticalScrollAtPress = verticalScroll;
    // Kept as a fraction of a frame, so that the distance in mouseDrag is rounded once, after the
    // subtraction.
    drag.pressFrame = frameAtX(e.position.x);
    drag.inOutBegun = false;
    drag.duplicate = false;
    drag.duplicates.clear();

    if (e.y <= toolbarHeight - 1)
        return;
    if (captionsLaneMouseDown(e))
        return;
    if (e.y <= rulerBottom - 1 && e.x >= headerWidth) {
        // The lower strip of the ruler, from y 49 to 57, sets the in/out range; Alt makes the
        // whole height of the ruler do so. The rest scrubs.
        if (e.y >= inOutBarTop || e.mods.isAltDown()) {
            if (rightClick(e))
                showRangeMenu();
            else
                beginInOutDrag(e);
            return;
        }
        drag.mode = scrubDrag;
        editor.stop();
        // Without Shift the playhead goes to the frame under the mouse; with Shift it goes where
        // snapFrame puts it.
        editor.scrubTo(e.mods.isShiftDown() ? snapFrame(drag.pressFrame, {}) : floorOf(drag.pressFrame));
        return;
    }
    if (e.y >= getHeight() - zoomBarHeight) {
        const View v = view();
        const double w = v.laneWidth();
        const double rightFrame = w / pixelsPerFrame + scrollFrame;
        // The bar stands for the sequence plus a fifth, or for more when the view already reaches
        // further right. With lanes of 1000 px at 4 px per frame, scroll 0 and 1000 frames, the
        // view ends at 250, the total is 1200 and the thumb is about 208 px wide. zoomBarStep must
        // use the same total, or the thumb would not keep up with the mouse.
        const double total = std::max(rightFrame, 1.2 * double(editor.sequence.duration()));
        const double thumbX = headerWidth + scrollFrame / total * w;
        const double thumbW = std::max(w * (w / pixelsPerFrame) / total, 20.0);
        // Within 10 px of an end, on either side of it, the press takes that end. Since the thumb
        // is at least 20 px wide, the two zones do not overlap. A press anywhere else on the bar,
        // even beside the thumb, drags the whole thumb.
        if (std::abs(e.position.x - thumbX) < 10.0)
            drag.mode = zoomStartDrag;
        else if (std::abs(e.position.x - (thumbX + thumbW)) < 10.0)
            drag.mode = zoomEndDrag;
        else
            drag.mode = zoomThumbDrag;
        // For the zoom bar gestures this field holds the zoom at the press, not a frame;
        // zoomBarStep reads it back as such.
        drag.pressFrame = pixelsPerFrame;
        return;
    }
    const pelorin::Rectangle<float> thumb = scrollThumbBounds();
    const int top = tracksTop();
    const int areaHeight = getHeight() - zoomBarHeight - top;
    if (!thumb.isEmpty() && e.x >= getWidth() - scrollBarWidth && e.x < getWidth() && e.y >= top
        && e.y < top + areaHeight) {
        // A press beside the thumb centres the thumb on the mouse. With an area of 300 px, a thumb
        // of 100 and a scroll range of 400, the travel is 200, and a press 150 px below the top
        // scrolls to 400 * (150 - 50) / 200 = 200.
        if (!thumb.contains(e.position)) {
            // A short track area leaves no travel for the thumb: then the press only grabs it.
            const double travel = double(areaHeight) - thumb.height;
            if (travel > 0.0)
                setVerticalScroll(int(verticalScrollRange() * (e.y - top - thumb.height / 2.0) / travel));
        }
        // Taken again after the jump, so that the drag goes on from the new place; the value
        // stored at the start of the press would throw the rows back on the first movement.
        drag.verticalScrollAtPress = verticalScroll;
        drag.mode = scrollBarDrag;
        repaint();
        return;
    }
    if (headerClick(e))
        return;
    trackAreaMouseDown(e);
}

// Decides what a press on the tracks starts. Transitions come before the clips they lie on, right
// clicks before the lock check, so that a locked clip still gets its menu, and the rolling edit
// before the selection-like tools it falls back to.
bool TimelinePanel::trackAreaMouseDown(const pelorin::MouseEvent& e)
{
    const auto tool = EditTool(editor.tool);
    const Sequence& s = editor.sequence;
    if (tool == EditTool::selection || tool == EditTool::rippleEdit) {
        const TransitionHit t = hitTestTransition(e.position.x, e.position.y);
        if (t.found) {
            const Editor::TransitionSel sel {t.clip, t.edge};
            editor.setSelectedTransition(sel);
            if (rightClick(e)) {
                pelorin::PopupMenu menu;
                // The menu is shown asynchronously, so the entry runs after this function has
                // returned. It holds its own copy of the transition and selects it again, because
                // deleteSelection works on whatever is selected at that time.
                menu.addItem(tr(std::string_view("Clear")), [this, sel] {
                    editor.setSelectedTransition(sel);
                    editor.deleteSelection(false);
                });
                menu.showMenuAsync(pelorin::PopupMenu::Options().withMousePosition(), [](int) {});
                return true;
            }
            // Only a press near an end of the transition starts a drag. One in its middle, or on a
            // locked clip, selects the transition and stops there, without reaching the clip
            // below.
            if ((t.nearStart || t.nearEnd) && editor.clipIsUnlocked(t.clip)) {
                const Clip* clip = s.findClip(t.clip);
                if (!clip)
                    return true;
                drag.transition = t;
                // The clip edge the transition belongs to: the start for an in transition, the end
                // for an out transition. It stays fixed for the drag, and mouseDrag measures the
                // length from it.
                drag.transitionCut = t.edge == 0 ? clip->start : edit::clipEnd(*clip);
                drag.mode = transitionDrag;
                editor.beginLiveEdit("Transition Duration");
            }
            return true;
        }
    }
    const Hit hit = hitTestClip(e.position.x, e.position.y);
    drag.track = hit.track;
    drag.pressedClip = hit.clip;
    drag.videoTrack = hit.track.kind == TrackType::video;
    if (rightClick(e)) {
        if (hit.clip != 0) {
            // A right click on a clip of the selection keeps the whole selection for the menu; on
            // another clip it selects that one first.
            if (!editor.selectedClips.count(hit.clip))
                editor.setSelection({hit.clip}, false);
            showClipMenu(hit.clip, e);
        } else {
            showEmptyMenu(e);
        }
        return true;
    }
    // Clips on locked tracks take no gesture of any tool.
    if (hit.clip != 0 && !editor.clipIsUnlocked(hit.clip))
        return true;

    if (tool == EditTool::rollingEdit && hit.clip != 0 && hit.edge) {
        // Finds the two clips that meet at the pressed edge. With one clip ending at 100 and the
        // next starting at 100, a press on either side of the cut gives the same pair. A gap, or
        // no neighbour, leaves both ids 0, and the press goes on as a selection-like one.
        const ClipLocation at = s.locateClip(hit.clip);
        const Track* track = s.track({at.kind, at.trackIndex});
        if (track && at.clipIndex >= 0) {
            const auto i = std::size_t(at.clipIndex);
            std::int32_t outgoing = 0, incoming = 0;
            if (hit.side == 1 && i + 1 < track->clips.size() && track->clips[i + 1].start == edit::clipEnd(track->clips[i]))
                outgoing = track->clips[i].id, incoming = track->clips[i + 1].id;
            else if (hit.side == 0 && i > 0 && edit::clipEnd(track->clips[i - 1]) == track->clips[i].start)
                outgoing = track->clips[i - 1].id, incoming = track->clips[i].id;
            if (outgoing != 0 && editor.clipIsUnlocked(outgoing) && editor.clipIsUnlocked(incoming)) {
                drag.rollingOutgoing = outgoing;
                // The selection is set before the live edit begins, so the pair is selected even
                // if the mouse does not move.
                editor.setSelection({outgoing, incoming}, false);
                drag.mode = rollDrag;
                editor.beginLiveEdit("Rolling Edit");
                return true;
            }
        }
    }
    if (selectionLike(tool)) {
        selectionLikeMouseDown(e, hit, tool == EditTool::rippleEdit);
        return true;
    }
    switch (tool) {
    case EditTool::rateStretch:
        if (hit.clip != 0 && hit.edge) {
            drag.clips = editor.unlockedClipIds(withSameEdgePartners(s, hit, editor.linkedSelection));
            drag.side = hit.side;
            drag.mode = rateStretchDrag;
            editor.setSelection(drag.clips, false);
            editor.beginLiveEdit("Rate Stretch");
        }
        break;
    case EditTool::razor:
        if (hit.clip != 0) {
            const std::int64_t frame = snapFrame(drag.pressFrame, {});
            if (e.mods.isShiftDown()) {
                // addEdit is given no frame, so the playhead has to be put on the snapped frame
                // before the call.
                editor.setPlayhead(frame);
                editor.addEdit(true);
            } else {
                editor.razorAt(hit.clip, frame);
            }
        }
        break;
    case EditTool::slip:
    case EditTool::slide:
        if (hit.clip != 0) {
            // A press on a selected clip keeps the selection, so that several clips slip or slide
            // together. Those on locked tracks are left out of the drag.
            if (!editor.selectedClips.count(hit.clip))
                editor.setSelection({hit.clip}, false);
            drag.clips = editor.unlockedClipIds(editor.selectedClipIds());
            drag.mode = tool == EditTool::slip ? slipDrag : slideDrag;
            editor.beginLiveEdit(tool == EditTool::slip ? "Slip" : "Slide");
        }
        break;
    case EditTool::hand:
        drag.mode = handDrag;
        break;
    case EditTool::trackSelectForward:
    case EditTool::trackSelectBackward:
        if (const auto row = rowAtY(e.y)) {
            // Selects from the frame under the mouse in the direction of the tool, on the pressed
            // row's track alone while Shift is held, otherwise without a track limit. The press
            // then becomes a normal move of what was selected, with the row under the mouse as the
            // reference for track changes.
            editor.selectClipsFrom(floorOf(drag.pressFrame), tool == EditTool::trackSelectForward,
                                   e.mods.isShiftDown() ? std::optional<TrackRef>(row->track) : std::nullopt, false);
            drag.clips = editor.unlockedClipIds(editor.selectedClipIds());
            if (!drag.clips.empty()) {
                drag.track = row->track;
                drag.videoTrack = row->track.kind == TrackType::video;
                drag.appliedDelta = 0;
                drag.mode = moveDrag;
            }
        }
        break;
    default:
        break;
    }
    return true;
}

// Three cases: the body of a clip selects and prepares a move, an edge starts a trim, and empty
// space selects a gap and starts a marquee, or an in/out drag with Alt.
void TimelinePanel::selectionLikeMouseDown(const pelorin::MouseEvent& e, const Hit& hit, bool ripple)
{
    const Sequence& s = editor.sequence;
    if (hit.clip != 0 && !hit.edge) {
        // The rubber band line lies over the clip's body, so it gets the press before selecting
        // and moving do.
        if (rubberMouseDown(e, hit))
            return;
        if (shiftOrCtrl(e)) {
            editor.toggleClipSelection(hit.clip);
        } else if (editor.selectedClips.count(hit.clip)) {
            // Pressing a clip that is already selected only changes the focus. Selecting it alone
            // here would make it impossible to drag a group.
            editor.focusedClip = hit.clip;
        } else {
            // Alt selects the clip without its linked partners by switching linked selection off
            // for this one call. The user's setting must be put back right after it.
            const bool linked = editor.linkedSelection;
            if (e.mods.isAltDown())
                editor.linkedSelection = false;
            editor.setSelection({hit.clip}, false);
            editor.linkedSelection = linked;
        }
        // Read after the selection has changed: a clip just toggled off is not dragged, and
        // partners that came in through linking are.
        drag.clips = editor.unlockedClipIds(editor.selectedClipIds());
        drag.appliedDelta = 0;
        drag.duplicate = false;
        // No live edit is begun here. moveStep does that once the mouse has moved 3 px, so a plain
        // click leaves no edit open.
        drag.mode = moveDrag;
        return;
    }
    if (hit.clip != 0) {
        if (!s.findClip(hit.clip))
            return;
        // Alt trims the pressed edge alone, without linked partners.
        drag.clips = editor.unlockedClipIds(withSameEdgePartners(s, hit, editor.linkedSelection && !e.mods.isAltDown()));
        drag.side = hit.side;
        drag.mode = trimDrag;
        editor.setSelection(drag.clips, false);
        editor.beginLiveEdit(ripple ? "Ripple Trim" : "Trim");
        return;
    }
    // With Shift or Ctrl the selection is kept, so that the marquee can start from it. Otherwise
    // everything is deselected first, and a gap under the mouse becomes the selection.
    if (!shiftOrCtrl(e)) {
        editor.deselectAll();
        if (const auto row = rowAtY(e.y)) {
            if (const auto gap = edit::gapAt(s, row->track, floorOf(drag.pressFrame)))
                editor.setSelectedGap(GapSelection {row->track, gap->first, gap->second});
            else if (editor.selectedGap)
                editor.setSelectedGap(std::nullopt);
        }
    }
    if (e.mods.isAltDown()) {
        beginInOutDrag(e);
        return;
    }
    drag.mode = marqueeDrag;
    drag.box = {float(e.x), float(e.y), 0.0f, 0.0f};
}

// Runs one step of the gesture that mouseDown chose. Each step works with the whole distance from
// the press, not with the movement since the last event, so going back to the press point takes
// the change back.
void TimelinePanel::mouseDrag(const pelorin::MouseEvent& e)
{
    const double f = frameAtX(e.position.x);
    const std::int64_t d = roundOf(f - drag.pressFrame);
    const int dx = dxOf(e), dy = dyOf(e);
    const Sequence& s = editor.sequence;

    if (captionDrag.mode != 0) {
        const CaptionDrag c = captionDrag;
        editor.updateLiveEdit([c, d](Sequence& seq) {
            if (c.index < 0 || std::size_t(c.index) >= seq.captions.size())
                return;
            const auto i = std::size_t(c.index);
            // Starts again from the caption as it was at the press, since the distance is counted
            // from there; adding it to the already moved caption would count it twice.
            seq.captions[i] = c.original;
            const std::int64_t length = c.original.end - c.original.start;
            std::int64_t start = c.original.start, end = c.original.end;
            if (c.mode == 2) {
                start += d;
            } else if (c.mode == 3) {
                end += d;
            } else {
                // A moved caption keeps its length and stays between its neighbours. For one at
                // 100 to 150, with the previous ending at 80 and the next starting at 180, the
                // start may lie between 80 and 130: a drag by 50 stops at 130 to 180. Where there
                // is too little room, the lower limit wins.
                const std::int64_t lower = i == 0 ? 0 : seq.captions[i - 1].end;
                std::int64_t next = start + d;
                if (i + 1 < seq.captions.size()) {
                    const std::int64_t upper = seq.captions[i + 1].start - length;
                    if (next > lower && next > upper)
                        next = upper;
                }
                start = std::max(next, lower);
                end = start + length;
            }
            retimeCaption(seq, std::int32_t(c.index), start, end);
        });
        repaint();
    }

    switch (drag.mode) {
    case transitionDrag: {
        // A centred transition grows to both sides of the cut, so it is twice as long as the mouse
        // is far: cut at 100 and mouse at 112 give 24 frames. The others grow to one side only,
        // and a mouse beyond the cut gives a negative length.
        const double length = drag.transition.centred ? 2.0 * std::abs(f - double(drag.transitionCut))
                              : drag.transition.edge == 1 ? double(drag.transitionCut) - f
                                                          : f - double(drag.transitionCut);
        // One frame is the shortest length, whatever the mouse asks for.
        editor.setTransitionDuration({drag.transition.clip, drag.transition.edge}, std::max<std::int64_t>(roundOf(length), 1));
        break;
    }
    case scrubDrag:
        editor.scrubTo(std::max<std::int64_t>(e.mods.isShiftDown() ? snapFrame(f, {}) : floorOf(f), 0));
        break;
    case moveDrag:
        moveStep(e, d);
        break;
    case trimDrag:
        trimStep(d);
        break;
    case rollDrag:
        rollStep(d);
        break;
    case slipDrag: {
        const std::vector<std::int32_t> ids = drag.clips;
        // The sign is turned: a drag 10 frames to the right slips by -10.
        editor.updateLiveEdit([ids, d](Sequence& seq) { edit::slipClips(seq, ids, -d); });
        break;
    }
    case slideDrag: {
        const std::vector<std::int32_t> ids = drag.clips;
        editor.updateLiveEdit([ids, d](Sequence& seq) { edit::slideClips(seq, ids, d); });
        break;
    }
    case rateStretchDrag: {
        const std::vector<std::int32_t> ids = drag.clips;
        const auto edge = edit::Edge(drag.side);
        editor.updateLiveEdit([ids, edge, d](Sequence& seq) { edit::rateStretch(seq, ids, edge, d); });
        break;
    }
    case handDrag:
        // The content follows the hand, so the scroll runs against the mouse: 40 px to the right
        // at 4 px per frame show 10 frames earlier. The distance is taken in pixels because
        // frameAtX shifts with the scroll that this step changes.
        scrollFrame = std::max(drag.scrollFrameAtPress - dx / pixelsPerFrame, 0.0);
        verticalScroll = std::clamp(drag.verticalScrollAtPress - dy, 0, std::max(verticalScrollRange(), 0));
        repaint();
        break;
    case marqueeDrag:
        marqueeStep(e);
        break;
    case zoomThumbDrag:
    case zoomStartDrag:
    case zoomEndDrag:
        zoomBarStep(dx);
        break;
    case scrollBarDrag: {
        const pelorin::Rectangle<float> thumb = scrollThumbBounds();
        // The thumb's travel stands for the whole scroll range: with 200 px of travel and a range
        // of 400, moving the mouse by 50 px scrolls the rows by 100. Without travel there is
        // nothing to divide by, and the step does nothing.
        const double travel = double(getHeight() - zoomBarHeight - tracksTop()) - thumb.height;
        if (!thumb.isEmpty() && travel > 0.0)
            setVerticalScroll(drag.verticalScrollAtPress + int(dy / travel * verticalScrollRange()));
        break;
    }
    case inOutDrag: {
        // The live edit waits for 3 px of sideways movement. Until then the press still counts as
        // a click, which mouseUp turns into a scrub.
        if (!drag.inOutBegun) {
            if (std::abs(dx) < 3)
                break;
            drag.inOutBegun = true;
            editor.beginLiveEdit("Set In / Out");
        }
        const std::int64_t frame = std::max<std::int64_t>(snapFrame(std::max(f, 0.0), {}), 0);
        // The range lies between the anchor and the mouse, whichever comes first. With the anchor
        // at 100, a mouse at 80 gives 80 to 100. On the anchor itself the range is one frame, 100
        // to 101, so that out stays greater than in.
        const std::int64_t in = std::min(frame, drag.inOutAnchor);
        const std::int64_t out = frame == drag.inOutAnchor ? in + 1 : std::max(frame, drag.inOutAnchor);
        editor.updateLiveEdit([in, out](Sequence& seq) {
            seq.in = in;
            seq.out = out;
        });
        repaint();
        break;
    }
    case trackHeightDrag: {
        const int height = std::clamp(dy + heightDrag.height, minTrackHeight, maxTrackHeight);
        const TrackRef track = heightDrag.track;
        // Only a changed height is applied, and without an undo step, unlike the gestures that use
        // a live edit.
        if (const Track* t = s.track(track); t && t->height != height)
            editor.applyWithoutUndo([track, height](Sequence& seq) {
                if (Track* target = seq.track(track))
                    target->height = height;
            });
        break;
    }
    case rubberLineDrag:
    case rubberKeyDrag:
        rubberStep(e);
        break;
    default:
        break;
    }
}

// Moves or duplicates the dragged clips. The time offset is snapped first, then freed from
// collisions, then limited; the track offset comes from the row under the mouse.
void TimelinePanel::moveStep(const pelorin::MouseEvent& e, std::int64_t d)
{
    const Sequence& s = editor.sequence;
    const int dx = dxOf(e), dy = dyOf(e);
    if (!editor.liveEditActive) {
        if (std::abs(dx) < 3 && std::abs(dy) < 3)
            return;
        // Counted once, before the edit changes anything. If the live edit adds tracks, counting
        // again on each step would let the target climb further every time.
        drag.videoTrackCount = std::int64_t(s.video.size());
        // Alt is read once, at the start. Pressing or releasing it later does not change a move
        // into a duplicate or back.
        drag.duplicate = e.mods.isAltDown() && EditTool(editor.tool) == EditTool::selection;
        editor.beginLiveEdit(drag.duplicate ? "Duplicate" : "Move");
        drag.appliedDelta = 0;
    }
    std::int64_t delta = snapMoveDelta(d, drag.clips);

    std::int64_t videoOffset = 0, audioOffset = 0;
    const auto row = rowAtY(e.y);
    // The row offset applies only to the kind of track the drag began on; over a row of the other
    // kind the clips keep their tracks.
    if (row && row->track.kind == drag.track.kind) {
        (drag.videoTrack ? videoOffset : audioOffset) = std::int64_t(row->track.index) - drag.track.index;
    } else if (!row && drag.videoTrack && e.y < tracksTop()) {
        // Above the top row the target is one past the last video track. With three tracks and a
        // drag from index 1, the offset is 3 - 1 = 2, which leads to index 3.
        videoOffset = drag.videoTrackCount - drag.track.index;
    }
    // No dragged clip may go below the first track of its kind (only a move down can).
    for (const std::int32_t id : videoOffset < 0 || audioOffset < 0 ? drag.clips : std::vector<std::int32_t> {}) {
        const ClipLocation at = s.locateClip(id);
        if (at.clipIndex < 0)
            continue;
        std::int64_t& offset = at.kind == TrackType::video ? videoOffset : audioOffset;
        // The lowest clip limits the group, so the clips keep their distance in rows: with clips
        // on indexes 2 and 0, an offset of -1 becomes 0 for both.
        offset = std::max<std::int64_t>(offset, -std::int64_t(at.trackIndex));
    }
    // The live sequence holds the clips already moved by the last step: measure from where they began.
    const bool resolve = editor.snapping && !e.mods.isCommandDown() && !editor.overlapTransitions;
    // Overlapping and avoiding collisions exclude each other, and Ctrl or Command switches both
    // off for as long as it is held.
    const bool overlap = editor.overlapTransitions && !e.mods.isCommandDown();
    const std::vector<std::int32_t> ids = drag.clips;
    const bool duplicate = drag.duplicate;
    // Keeps the cast to 32 bits from overflowing.
    const auto v = std::int32_t(std::clamp<std::int64_t>(videoOffset, -100000, 100000));
    const auto a = std::int32_t(std::clamp<std::int64_t>(audioOffset, -100000, 100000));
    std::int64_t applied = delta;
    bool pushed = false;
    std::vector<std::int32_t> copies;
    editor.updateLiveEdit([&](Sequence& seq) {
        std::int64_t want = delta;
        if (resolve) {
            const std::int64_t free = edit::collisionFreeDelta(seq, ids, want, v, a);
            pushed = free != want;
            want = free;
        }
        // The limit comes last, because the offset that avoids a collision may differ from the one
        // asked for and has to be checked too.
        want = edit::clampMoveDelta(seq, ids, want);
        applied = want;
        if (duplicate)
            copies = edit::duplicateClips(seq, ids, want, v, a);
        else if (!edit::moveClips(seq, ids, want, v, a, overlap))
            applied = 0;
    });
    // Each step makes its copies anew, so the ids of the step before are replaced; mouseUp selects
    // the last ones.
    drag.duplicates = copies;
    if (pushed) {
        if (const Clip* clip = editor.sequence.findClip(drag.pressedClip)) {
            const ClipLocation at = editor.sequence.locateClip(clip->id);
            bool abutted = false;
            if (const Track* t = editor.sequence.track({at.kind, at.trackIndex}))
                for (const Clip& other : t->clips)
                    abutted = abutted || (other.id != clip->id && edit::clipEnd(other) == clip->start);
            // After a push the line marks the edge where the clip now touches: its start if
            // another clip on the track ends there, otherwise its end.
            snapLineFrame = abutted ? clip->start : edit::clipEnd(*clip);
            snapLineShown = true;
        }
    }
    // The originals of a duplicate stay where they are, so there is no applied movement to take
    // off them in the next step.
    drag.appliedDelta = duplicate ? 0 : applied;
    repaint();
}

void TimelinePanel::trimStep(std::int64_t d)
{
    if (drag.clips.empty())
        return;
    const Sequence& base = editor.sequence;
    if (editor.snapping) {
        if (const Clip* first = base.findClip(drag.clips.front())) {
            // The edge before this drag: the live clip less what the last step applied.
            const std::int64_t now = drag.side == 0 ? first->start : edit::clipEnd(*first);
            // If the edge now lies at 110 and the last step applied 10, the drag began at 100. A
            // distance of 13 asks for 113; if that snaps to 115, the distance becomes 15. The
            // dragged clips are handed to snapFrame along with the position.
            const std::int64_t e0 = now - drag.appliedDelta;
            bool snapped = false;
            const std::int64_t target = snapFrame(double(e0 + d), drag.clips, &snapped);
            snapLineShown = snapped;
            if (snapped) {
                d = target - e0;
                snapLineFrame = target;
            }
        }
    }
    const std::vector<std::int32_t> ids = drag.clips;
    const auto edge = edit::Edge(drag.side);
    const bool ripple = EditTool(editor.tool) == EditTool::rippleEdit;
    std::int64_t applied = 0;
    // trimClips returns how far the edge really went, which can differ from the distance asked
    // for. The next step needs the real value to find the original edge again.
    editor.updateLiveEdit([&](Sequence& seq) { applied = edit::trimClips(seq, ids, edge, d, ripple); });
    // A ripple trim of the start leaves the clip's start on its frame and changes what follows, so
    // there is nothing to subtract in the next step.
    drag.appliedDelta = ripple && drag.side == 0 ? 0 : applied;

    // Looked up after the edit, so that the preview shows the trimmed frames.
    const Sequence& s = editor.sequence;
    const ClipLocation at = s.locateClip(ids.front());
    const Track* track = s.track({at.kind, at.trackIndex});
    if (track && at.clipIndex >= 0) {
        const auto i = std::size_t(at.clipIndex);
        const Clip& clip = track->clips[i];
        TrimPreview preview {true, -1, -1};
        if (drag.side == 1) {
            // A clip's end is the first frame after it, so its last picture is at end - 1: a clip
            // from 0 to 100 shows 99. A side without a neighbour is given as -1.
            preview.outgoingFrame = edit::clipEnd(clip) - 1;
            preview.incomingFrame = i + 1 < track->clips.size() ? track->clips[i + 1].start : -1;
        } else {
            preview.outgoingFrame = i > 0 ? edit::clipEnd(track->clips[i - 1]) - 1 : -1;
            preview.incomingFrame = clip.start;
        }
        editor.setTrimPreview(preview);
    }
    repaint();
}

// Moves the cut between two touching clips. The outgoing clip's end stands for the cut, and its
// original place is found as in trimStep, by taking off what the last step applied.
void TimelinePanel::rollStep(std::int64_t d)
{
    const std::int32_t outgoing = drag.rollingOutgoing;
    if (editor.snapping) {
        if (const Clip* clip = editor.sequence.findClip(outgoing)) {
            const std::int64_t e0 = edit::clipEnd(*clip) - drag.appliedDelta;
            bool snapped = false;
            const std::int64_t target = snapFrame(double(e0 + d), {outgoing}, &snapped);
            snapLineShown = snapped;
            if (snapped) {
                d = target - e0;
                snapLineFrame = target;
            }
        }
    }
    // Partners' cuts move only while every one of them may be edited.
    bool linked = editor.linkedSelection && editor.partnersUnlocked(outgoing);
    // The outgoing clip's partners have been checked; the incoming clip, the next one on the
    // track, has its own. One locked partner on either side leaves the linked cuts where they are,
    // while the pressed cut still rolls.
    if (linked) {
        const ClipLocation at = editor.sequence.locateClip(outgoing);
        if (const Track* t = editor.sequence.track({at.kind, at.trackIndex}); t && at.clipIndex >= 0
            && std::size_t(at.clipIndex) + 1 < t->clips.size())
            linked = editor.partnersUnlocked(t->clips[std::size_t(at.clipIndex) + 1].id);
    }
    std::int64_t applied = 0;
    editor.updateLiveEdit([&](Sequence& seq) { applied = edit::rollEdit(seq, outgoing, d, linked); });
    drag.appliedDelta = applied;
    if (const Clip* clip = editor.sequence.findClip(outgoing)) {
        const std::int64_t end = edit::clipEnd(*clip);
        // The clips touch, so the last outgoing frame and the first incoming one are neighbours: a
        // cut at 100 shows 99 and 100.
        editor.setTrimPreview({true, end - 1, end});
    }
    repaint();
}

// Scrolls or zooms from the state at the press. The live zoom and scroll change with each step and
// must not enter the calculation, apart from the lanes' width, which does not depend on them.
void TimelinePanel::zoomBarStep(int dx)
{
    const double w = view().laneWidth();
    const double startZoom = drag.pressFrame;
    const double startScroll = drag.scrollFrameAtPress;
    const double rightFrame0 = w / startZoom + startScroll;
    const double total = std::max(rightFrame0, 1.2 * double(editor.sequence.duration()));
    // Pixels on the bar turned into frames: with a total of 1200 frames on 1000 px, 100 px are 120
    // frames.
    const double shift = total * dx / w;
    if (drag.mode == zoomThumbDrag) {
        scrollFrame = std::max(startScroll + shift, 0.0);
    } else if (drag.mode == zoomEndDrag) {
        // The left edge stays and the right one follows the mouse, at least five frames away. With
        // lanes of 1000 px showing 0 to 250, a shift of 120 shows 0 to 370, about 2.7 px per
        // frame.
        const double right = std::max(rightFrame0 + shift, startScroll + 5.0);
        pixelsPerFrame = std::clamp(w / (right - startScroll), minPixelsPerFrame, maxPixelsPerFrame);
        scrollFrame = startScroll;
    } else {
        double left = startScroll + shift;
        left = left > rightFrame0 - 5.0 ? rightFrame0 - 5.0 : left;
        // The left end never passes frame 0, even on a view narrower than five frames.
        left = std::max(left, 0.0);
        // The right edge is meant to stay while the left one moves, and the tiny minimum avoids a
        // division by zero. When the zoom reaches a limit, the left edge keeps its place and the
        // right one gives way.
        pixelsPerFrame = std::clamp(w / std::max(rightFrame0 - left, 1e-9), minPixelsPerFrame, maxPixelsPerFrame);
        scrollFrame = left;
    }
    repaint();
}

void TimelinePanel::marqueeStep(const pelorin::MouseEvent& e)
{
    const int px = int(e.mouseDownPosition.x), py = int(e.mouseDownPosition.y);
    // The corners are sorted, so that the box has a positive size whichever way the mouse is
    // dragged.
    drag.box = {float(std::min(px, e.x)), float(std::min(py, e.y)), float(std::abs(e.x - px)), float(std::abs(e.y - py))};
    const pelorin::Rectangle<float> r = drag.box;
    std::vector<std::int32_t> inside;
    // A box without width or height selects nothing, so a click that hardly moves does not pick up
    // clips.
    if (r.width > 0 && r.height > 0)
        for (const TrackRow& row : trackRows()) {
            const Track* track = editor.sequence.track(row.track);
            if (!track || row.height <= 0 || !(row.y < r.getBottom() && row.y + row.height > r.y))
                continue;
            for (const Clip& clip : track->clips) {
                // Overlapping the box is enough; a clip need not lie wholly inside. One that
                // merely touches its border is not selected.
                const double left = xForFrame(double(clip.start)), right = xForFrame(double(edit::clipEnd(clip)));
                if (right - left > 0 && r.getRight() > left && right > r.x)
                    inside.push_back(clip.id);
            }
        }
    editor.setSelection(inside, e.mods.isShiftDown());
    repaint();
}

// Closes the gesture: it ends the live edit, selects the copies of a duplicate and clears the drag
// state for the next press.
void TimelinePanel::mouseUp(const pelorin::MouseEvent& e)
{
    captionDrag.mode = 0;
    // The mouse did not move far enough to set a range, so the press counts as a click and moves
    // the playhead.
    if (drag.mode == inOutDrag && !drag.inOutBegun)
        editor.scrubTo(std::max<std::int64_t>(floorOf(frameAtX(e.position.x)), 0));
    // The preview belongs to the drag and goes away with it, unless the trim mode is on and still
    // uses it.
    if (!editor.trimMode.active && editor.trimPreview.active)
        editor.setTrimPreview({false, -1, -1});
    // Noted before the live edit is ended, since the selection below depends on whether one was
    // open.
    const bool wasOpen = editor.liveEditActive;
    editor.endLiveEdit();
    if (wasOpen && drag.mode == moveDrag && drag.duplicate && !drag.duplicates.empty()) {
        const bool linked = editor.linkedSelection;
        // Linked selection is off for this call so that the copies alone are selected; the setting
        // is put back afterwards.
        editor.linkedSelection = false;
        editor.setSelection(drag.duplicates, false);
        editor.linkedSelection = linked;
    }
    drag.duplicate = false;
    drag.duplicates.clear();
    drag.mode = noDrag;
    snapLineShown = false;
    repaint();
}

void TimelinePanel::beginInOutDrag(const pelorin::MouseEvent& e)
{
    const Sequence& s = editor.sequence;
    const double x = e.position.x;
    editor.stop();
    std::int64_t anchor = std::max<std::int64_t>(snapFrame(std::max(frameAtX(x), 0.0), {}), 0);
    // Only a real range has ends to take hold of. With a range of 100 to 200, a press within 6 px
    // of the in end anchors 200, and a drag to 120 gives 120 to 200. If both ends are that close,
    // the in end is taken.
    if (s.in >= 0 && s.out > s.in) {
        // A press near one end of the range moves that end: the other stays as the anchor.
        if (std::abs(xForFrame(double(s.in)) - x) <= 6.0)
            anchor = s.out;
        else if (std::abs(xForFrame(double(s.out)) - x) <= 6.0)
            anchor = s.in;
    }
    drag.inOutAnchor = anchor;
    drag.inOutBegun = false;
    drag.mode = inOutDrag;
}

} // namespace lirvo
