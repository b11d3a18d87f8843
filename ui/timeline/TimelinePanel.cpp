/*
 * Turns pointer input and toolbar clicks into edits on the editor, and holds the zoom and scroll
 * state from which the timeline is drawn. Geometry, hit tests and snapping are left to free
 * functions, which get a fresh view and row list on each call. A press that starts a drag records
 * its starting state first and then opens a live edit. The editor reports changes back through the
 * listener methods at the end, which copy its state into the controls and repaint. Scroll and zoom
 * belong to the panel alone and are not part of the sequence.
 */
#include "ui/timeline/TimelinePanel.h"

#include "model/io/Translate.h"
#include "model/records/Saturating.h"
#include "ui/dialogs/MessageBox.h"
#include "ui/dialogs/SequenceSettingsDialog.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace lirvo {

using namespace timeline;

namespace {

// Frames worked out from a pointer position, held where whole frames stay exact.
std::int64_t floorFrame(double frame)
{
    // Clamping leaves a NaN as it is, and converting that to an integer is undefined, so it is
    // caught first.
    if (std::isnan(frame))
        return 0;
    return std::int64_t(std::floor(std::clamp(frame, -9.0e15, 9.0e15)));
}

} // namespace

TimelinePanel::TimelinePanel(Editor& e)
    : editor(e),
      snapButton(theme::Icon::snap, tr(std::string_view("Snap in Timeline (S)")),
                 [this] { editor.setSnapping(!editor.snapping); }),
      linkedSelectionButton(theme::Icon::link, tr(std::string_view("Linked Selection")),
                            [this] { editor.setLinkedSelection(!editor.linkedSelection); }),
      addMarkerButton(theme::Icon::marker, tr(std::string_view("Add Marker (M)")), [this] { editor.addMarker(); }),
      sequenceSettingsButton(theme::Icon::sequenceSettings, tr(std::string_view("Sequence Settings")),
                             [this] { showSequenceSettings(editor, this); }),
      newSequenceButton(theme::Icon::newSequence, tr(std::string_view("New Sequence")),
                        [this] { editor.newSequence(); }),
      voiceoverButton(theme::Icon::microphone,
                      tr(std::string_view("Record Voiceover (to the targeted audio track, from the playhead)")),
                      [this] { voiceoverClicked(); })
{
    for (pelorin::Component* c : std::initializer_list<pelorin::Component*> {
             &timecodeField, &snapButton, &linkedSelectionButton, &addMarkerButton, &sequenceSettingsButton,
             &newSequenceButton, &voiceoverButton, &sequenceSelector})
        addAndMakeVisible(*c);
    // The controls only pass requests to the editor.
    timecodeField.onChange = [this](std::int64_t frame) { editor.setPlayhead(frame); };
    sequenceSelector.onChange = [this] {
        const int id = sequenceSelector.getSelectedId();
        // Skips an empty selection and the sequence that is already active, so picking the current
        // entry again does nothing.
        if (id > 0 && id != editor.sequence.id)
            editor.activateSequence(id);
    };
    refreshSequenceList();
    editor.addListener(this);
    editor.onZoomToFit = [this] { zoomToSequence(); };
    // Called by hand once, so the toggle buttons start out matching the editor.
    toolsChanged();
}

TimelinePanel::~TimelinePanel()
{
    // The callback holds a pointer to this panel and would dangle if it stayed behind.
    editor.onZoomToFit = nullptr;
    editor.removeListener(this);
}

timeline::View TimelinePanel::view() const
{
    return {pixelsPerFrame, scrollFrame, verticalScroll, getWidth(), getHeight()};
}

pelorin::Rectangle<float> TimelinePanel::clipBounds(const Clip& clip, TrackRef track) const
{
    return timeline::clipBounds(view(), trackRows(), clip, track);
}

void TimelinePanel::setVerticalScroll(int value)
{
    // The upper limit depends on the content and panel size at the moment, so callers may pass any
    // value, such as an old position plus a wheel step.
    const int clamped = std::clamp(value, 0, verticalScrollRange());
    if (clamped == verticalScroll)
        return;
    verticalScroll = clamped;
    repaint();
}

void TimelinePanel::zoomToSequence()
{
    pixelsPerFrame = timeline::zoomToSequence(editor.sequence, getWidth());
    scrollFrame = 0.0;
    repaint();
}

void TimelinePanel::zoomAround(double newPixelsPerFrame, double anchorFrame)
{
    constexpr double headers = 168.0;
    // The anchor's place on screen has to be taken before the zoom changes. At 2 px per frame,
    // scrolled to 100, frame 300 lies 400 px into the lanes; at 4 px per frame the scroll becomes
    // 300 - 400 / 4 = 200, and the frame stays where it was.
    const float x = float((anchorFrame - scrollFrame) * pixelsPerFrame + headers);
    pixelsPerFrame = std::clamp(newPixelsPerFrame, 0.01, 60.0);
    // The view can't scroll before frame 0, so near the start the anchor may shift instead.
    scrollFrame = std::max(0.0, anchorFrame - (double(x) - headers) / pixelsPerFrame);
    repaint();
}

void TimelinePanel::revealPlayhead()
{
    // No value means the view can stay where it is.
    if (const auto left = timeline::revealFrame(view(), editor.playhead)) {
        scrollFrame = *left;
        repaint();
    }
}

namespace {

// The frame in the middle of the lanes, which zoomIn and zoomOut hold still. With 1000 px of
// lanes, 2 px per frame and a scroll of 100 it is 350.
double laneCentreFrame(const TimelinePanel& panel)
{
    const double lanes = panel.getWidth() - 168 >= 2 ? double(panel.getWidth() - 168) : 1.0;
    return double(float(lanes * 0.5)) / panel.pixelsPerFrame + panel.scrollFrame;
}

} // namespace

void TimelinePanel::zoomIn() { zoomAround(pixelsPerFrame * 1.5, laneCentreFrame(*this)); }

void TimelinePanel::zoomOut() { zoomAround(pixelsPerFrame / 1.5, laneCentreFrame(*this)); }

void TimelinePanel::refreshSequenceList()
{
    // The list is rebuilt without notifications; otherwise filling it or setting the selection
    // could run onChange and activate a sequence.
    sequenceSelector.clear(pelorin::dontSendNotification);
    for (const SequenceInfo& info : editor.listSequences())
        sequenceSelector.addItem(info.multicam ? info.name + "  [MC]" : info.name, info.id);
    sequenceSelector.setSelectedId(editor.sequence.id, pelorin::dontSendNotification);
}

void TimelinePanel::applyTrackName(TrackRef track, const std::string& name)
{
    // Clearing the name gives back the label from the header, such as V3 for video index 2. That
    // needs no taller row, hence the early return below.
    const std::string fallback = fmt::format("{}{}", track.kind == TrackType::video ? "V" : "A", std::int64_t(track.index) + 1);
    editor.renameTrack(track, name.empty() ? fallback : name);
    if (name.empty())
        return;
    // Names show only on rows at least 58 px high: make the row tall enough to show the new one.
    const Track* t = editor.sequence.track(track);
    if (t && t->height <= 61)
        editor.applyWithoutUndo([track](Sequence& s) {
            // Looks the track up in the sequence it is handed instead of using the pointer found
            // above.
            if (Track* target = s.track(track))
                target->height = 62;
        });
}

timeline::SnapContext TimelinePanel::snapContext() const
{
    return {editor.snapping, pixelsPerFrame, editor.playhead};
}

TimelinePanel::Hit TimelinePanel::hitTestClip(float x, float y) const
{
    return timeline::hitTestClip(editor.sequence, view(), trackRows(), x, y);
}

TimelinePanel::TransitionHit TimelinePanel::hitTestTransition(float x, float y) const
{
    return timeline::hitTestTransition(editor.sequence, view(), trackRows(), x, y);
}

std::int64_t TimelinePanel::snapFrame(double frame, const std::vector<std::int32_t>& ignored, bool* snapped) const
{
    return timeline::snapFrame(editor.sequence, snapContext(), frame, ignored, snapped);
}

std::int64_t TimelinePanel::snapMoveDelta(std::int64_t proposed, const std::vector<std::int32_t>& moving)
{
    const SnappedDelta d = timeline::snapMoveDelta(editor.sequence, snapContext(), proposed, drag.appliedDelta, moving);
    // Changed even though the method is const, because the line is only a drawing aid. The frame
    // keeps its old value when nothing snaps, and paint ignores it then.
    snapLineShown = d.snapped;
    if (d.snapped)
        snapLineFrame = d.lineFrame;
    return d.delta;
}

// Returns true when the press was used up here. Keyframes are tried before the line, since they
// lie on it and would otherwise be out of reach. A press on the line then either adds a key, with
// the command modifier, or starts dragging.
bool TimelinePanel::rubberMouseDown(const pelorin::MouseEvent& e, const Hit& hit)
{
    const Clip* clip = editor.sequence.findClip(hit.clip);
    if (!clip)
        return false;
    const RubberBandTarget target = findRubberBandEffect(*clip);
    if (target.effect < 0 || clip->effects[std::size_t(target.effect)].params.empty())
        return false;
    const pelorin::Rectangle<float> r = clipBounds(*clip, hit.track);
    const RubberBand band = rubberBand(r, target);
    if (!band.usable())
        return false;
    const Param& param = clip->effects[std::size_t(target.effect)].params.front();
    const float x = e.position.x, y = e.position.y;
    // Keys are stored relative to the clip's start. The subtraction saturates because a stored
    // start may be extreme enough to overflow.
    const std::int64_t frameInClip = saturatingSub(floorFrame(frameAtX(x)), clip->start);
    const std::int32_t clipId = clip->id;
    const bool audio = clip->kind == ClipKind::audio;

    // Resets the whole record, so it must run before the fields particular to a key or line drag
    // are set.
    auto record = [&] {
        drag.rubber = {};
        drag.rubber.clip = clipId;
        drag.rubber.effect = target.effect;
        drag.rubber.min = target.min;
        drag.rubber.max = target.max;
        drag.rubber.bandHeight = float(band.height);
    };
    for (const Keyframe& key : param.keys) {
        const double kx = xForFrame(double(clip->start) + double(key.frame));
        const double ky = band.yForValue(key.value);
        if (std::abs(kx - x) <= 5.0 && std::abs(ky - y) <= 5.0) {
            record();
            drag.rubber.keyFrame = key.frame;
            drag.rubber.valueAtPress = key.value;
            drag.mode = rubberKeyDrag;
            editor.setSelection({clipId}, false);
            editor.beginLiveEdit("Move Keyframe");
            return true;
        }
    }
    // The line is measured at the pointer's own frame, so on an animated parameter the press has
    // to be near the curve at that point.
    if (std::abs(band.yForValue(param.valueAt(frameInClip)) - y) > 4.0)
        return false;
    record();
    if (e.mods.isCommandDown()) {
        editor.setSelection({clipId}, false);
        // A key already there keeps its value: nothing to add, so no entry.
        if (param.findKey(frameInClip))
            return true;
        const int effect = target.effect;
        editor.perform("Add Keyframe", [clipId, effect, frameInClip](Sequence& s) {
            Clip* c = s.findClip(clipId);
            // The edit finds its clip and effect again by id and index, and changes nothing if
            // either is gone.
            if (!c || std::size_t(effect) >= c->effects.size() || c->effects[std::size_t(effect)].params.empty())
                return;
            Param& p = c->effects[std::size_t(effect)].params.front();
            if (p.keys.empty())
                p.setAnimated(true, frameInClip);
            else
                p.setValueAt(frameInClip, p.valueAt(frameInClip));
        });
        return true;
    }
    drag.rubber.valueAtPress = param.value;
    // Both the plain value and all keys are kept as they were at the press, since the line may be
    // flat or animated.
    drag.rubber.keys = param.keys;
    drag.mode = rubberLineDrag;
    editor.setSelection({clipId}, false);
    editor.beginLiveEdit(audio ? "Volume" : "Opacity");
    return true;
}

bool TimelinePanel::captionsLaneMouseDown(const pelorin::MouseEvent& e)
{
    const Sequence& s = editor.sequence;
    if (s.captions.empty() || e.y < rulerBottom || e.y >= rulerBottom + captionsLaneHeight)
        return false;
    // Cleared first, so a press on the header or on an empty part of the lane leaves no earlier
    // drag active.
    captionDrag.mode = 0;
    const double x = e.position.x;
    if (e.x <= headerWidth - 1) {
        if (e.x >= 116 && e.x < 138)
            editor.setCaptionsVisible(!s.captionsVisible);
        return true;
    }
    for (std::size_t i = 0; i < s.captions.size(); ++i) {
        const Caption& c = s.captions[i];
        const double x0 = xForFrame(double(c.start)), x1 = xForFrame(double(c.end));
        if (x < x0 - 4.0 || x > x1 + 4.0)
            continue;
        editor.selectCaption(std::int64_t(i));
        captionDrag.index = std::int64_t(i);
        captionDrag.original = editor.sequence.captions[i];
        // 2 is the start edge, 3 the end edge and 1 the whole caption. The start wins when both
        // are near: on a caption 6 px wide, a press in the middle is 3 px from each and gives 2.
        captionDrag.mode = std::abs(x - x0) <= 5.0 ? 2 : std::abs(x - x1) <= 5.0 ? 3 : 1;
        editor.beginLiveEdit("Move Caption");
        repaint();
        return true;
    }
    // A press beside all captions clears both selections and moves the playhead there, not below
    // frame 0.
    editor.selectCaption(-1);
    editor.deselectAll();
    editor.setPlayhead(std::max<std::int64_t>(floorFrame(frameAtX(x)), 0));
    return true;
}

void TimelinePanel::clearDropPreview()
{
    if (!dropPreview.shown)
        return;
    dropPreview = {};
    repaint();
}


void TimelinePanel::mouseMove(const pelorin::MouseEvent& e)
{
    // A drag can end without the preview being cleared. A plain mouse move with no drag active
    // shows that it is over.
    if (dropPreview.shown) {
        auto* container = pelorin::DragAndDropContainer::findParentDragContainerFor(this);
        if (container == nullptr || !container->isDragAndDropActive()) {
            dropPreview = {};
            repaint();
        }
    }
    razorHoverX = -1.0f;
    const Hover hover = hoverAt(editor.sequence, view(), trackRows(), snapContext(), EditTool(editor.tool),
                                e.position.x, e.position.y);
    setMouseCursor(hover.cursor);
    if (hover.razorX >= 0.0f) {
        razorHoverX = hover.razorX;
        repaint();
    }
}

void TimelinePanel::mouseExit(const pelorin::MouseEvent&)
{
    if (razorHoverX < 0.0f)
        return;
    razorHoverX = -1.0f;
    repaint();
}

void TimelinePanel::resized()
{
    // A new height changes the scroll range, so the old position may now lie beyond it.
    verticalScroll = std::clamp(verticalScroll, 0, verticalScrollRange());
    const auto boxes = toolbarLayout(getWidth(), getHeight());
    // Boxes are matched to controls by position, so this order must be that of toolbarLayout; it
    // differs from the order in the constructor.
    pelorin::Component* controls[toolbarControlCount] = {&timecodeField,          &snapButton,      &linkedSelectionButton,
                                                         &addMarkerButton,        &sequenceSettingsButton,
                                                         &voiceoverButton,        &sequenceSelector, &newSequenceButton};
    for (int i = 0; i < toolbarControlCount; ++i)
        controls[i]->setBounds(boxes[std::size_t(i)]);
}

void TimelinePanel::voiceoverClicked()
{
    if (editor.isRecordingVoiceover()) {
        editor.stopVoiceover();
        return;
    }
    // The result is an error text, and an empty one means that recording has started.
    const std::string error = editor.startVoiceover(true);
    if (!error.empty())
        showMessage(this, tr(std::string_view("Voiceover")), error);
}

void TimelinePanel::playheadMoved()
{
    timecodeField.setFrame(editor.playhead, editor.sequence.fps);
    // The view follows the playhead only during playback; when it is moved by hand, the scroll
    // position stays put.
    if (editor.engine.isPlaying())
        if (const auto left = followPlayhead(view(), editor.playhead))
            scrollFrame = *left;
    repaint();
}

void TimelinePanel::toolsChanged()
{
    // The buttons take their state from the editor and don't flip themselves when clicked, so they
    // also stay right when a setting changes elsewhere.
    snapButton.active = editor.snapping;
    linkedSelectionButton.active = editor.linkedSelection;
    snapButton.repaint();
    linkedSelectionButton.repaint();
    repaint();
}

void TimelinePanel::transportChanged()
{
    voiceoverButton.active = editor.isRecordingVoiceover();
    voiceoverButton.repaint();
}

void TimelinePanel::sequenceListChanged()
{
    refreshSequenceList();
    repaint();
}

} // namespace lirvo
