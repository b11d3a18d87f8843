#pragma once

#include "editor/Editor.h"
#include "pelorin/gui/Component.h"
#include "pelorin/gui/DragAndDrop.h"
#include "pelorin/widgets/ComboBox.h"
#include "ui/timeline/TimelineGeometry.h"
#include "ui/timeline/TimelineHitTest.h"
#include "ui/widgets/IconButton.h"
#include "ui/widgets/TimecodeField.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lirvo {

// The live sequence as track lanes on a time axis, with its toolbar, ruler, headers and bars. It reads
// the editor's state and asks the editor to act; it never edits the sequence itself.
class TimelinePanel : public pelorin::Component,
                      public pelorin::DragAndDropTarget,
                      public pelorin::FileDragAndDropTarget,
                      public Editor::Listener {
public:
    using TrackRow = timeline::TrackRow;
    using Hit = timeline::Hit;
    using TransitionHit = timeline::TransitionHit;

    // The gestures the hit tests and the painting know of; the others belong to the mouse gestures.
    enum DragMode : int {
        noDrag = 0,
        scrubDrag = 1,
        moveDrag = 2,
        trimDrag = 3,
        slipDrag = 4,
        slideDrag = 5,
        rollDrag = 6,
        rateStretchDrag = 7,
        handDrag = 8,
        marqueeDrag = 9,
        zoomThumbDrag = 10,
        zoomStartDrag = 11,
        zoomEndDrag = 12,
        scrollBarDrag = 13,
        inOutDrag = 14,
        trackHeightDrag = 15,
        rubberLineDrag = 17,
        rubberKeyDrag = 18,
        transitionDrag = 19,
    };

    struct RubberTarget {
        std::int32_t clip = 0;
        int effect = -1;
        int param = 0;
        double min = 0.0, max = 1.0;
        double valueAtPress = 0.0;
        std::vector<Keyframe> keys;
        std::int64_t keyFrame = 0;
        float bandHeight = 1.0f;
    };

    // What a gesture remembers between press, drag and release.
    struct DragState {
        std::int64_t videoTrackCount = 0;
        std::int64_t inOutAnchor = 0;
        bool inOutBegun = false;
        RubberTarget rubber;
        std::int32_t rollingOutgoing = 0;
        int mode = noDrag;
        TransitionHit transition;
        std::int64_t transitionCut = 0;
        std::int64_t appliedDelta = 0; // the move delta of the last drag step
        std::int32_t pressedClip = 0;
        std::vector<std::int32_t> clips;
        bool duplicate = false;
        std::vector<std::int32_t> duplicates;
        int side = 0;
        TrackRef track;
        bool videoTrack = true;
        double pressFrame = 0.0;
        double scrollFrameAtPress = 0.0;
        int verticalScrollAtPress = 0;
        pelorin::Rectangle<float> box;
    };

    struct CaptionDrag {
        int mode = 0; // 0 none, 1 move, 2 start edge, 3 end edge
        std::int64_t index = -1;
        Caption original;
    };

    struct HeightDrag {
        TrackRef track {TrackType::video, -1};
        int height = 0;
    };

    struct DropPreview {
        bool shown = false;
        pelorin::Rectangle<float> primary, secondary;
        std::string label;
    };

    explicit TimelinePanel(Editor& editor);
    ~TimelinePanel() override;

    // Geometry, through the shared functions with this panel's view.
    timeline::View view() const;
    double xForFrame(double frame) const { return view().xForFrame(frame); }
    double frameAtX(double x) const { return view().frameAtX(x); }
    int tracksTop() const { return timeline::tracksTop(editor.sequence); }
    std::vector<TrackRow> trackRows() const { return timeline::trackRows(editor.sequence, verticalScroll); }
    std::optional<TrackRow> rowAtY(int y) const { return timeline::rowAtY(trackRows(), y); }
    std::optional<TrackRow> rowOfTrack(TrackRef track) const { return timeline::rowOfTrack(trackRows(), track); }
    pelorin::Rectangle<float> clipBounds(const Clip& clip, TrackRef track) const;
    int verticalScrollRange() const { return timeline::verticalScrollRange(editor.sequence, getHeight()); }
    void setVerticalScroll(int value);
    pelorin::Rectangle<float> scrollThumbBounds() const { return timeline::scrollThumbBounds(editor.sequence, view()); }
    void zoomToSequence();
    // One zoom step (x 1.5 or / 1.5) that keeps the frame under the middle of the lanes in place.
    void zoomIn();
    void zoomOut();
    // The scale becomes pixelsPerFrame (kept within 0.01..60) with the anchor frame where it was on screen.
    void zoomAround(double newPixelsPerFrame, double anchorFrame);
    // Scrolls, keeping the zoom, so that a playhead that jumped out of the lanes shows in their middle.
    void revealPlayhead();

    void refreshSequenceList();
    void applyTrackName(TrackRef track, const std::string& name);
    void renameTrackDialog(TrackRef track);

    // Hit testing and snapping.
    Hit hitTestClip(float x, float y) const;
    TransitionHit hitTestTransition(float x, float y) const;
    std::int64_t snapFrame(double frame, const std::vector<std::int32_t>& ignored, bool* snapped = nullptr) const;
    std::int64_t snapMoveDelta(std::int64_t proposed, const std::vector<std::int32_t>& moving);
    bool rubberMouseDown(const pelorin::MouseEvent& e, const Hit& hit);
    bool captionsLaneMouseDown(const pelorin::MouseEvent& e);
    void clearDropPreview();

    // Gestures that other presses hand over to.
    bool headerClick(const pelorin::MouseEvent& e);
    void beginInOutDrag(const pelorin::MouseEvent& e);
    void showClipMenu(std::int32_t clip, const pelorin::MouseEvent& e);
    void showEmptyMenu(const pelorin::MouseEvent& e);
    void showRangeMenu();

    // The toolbar's information text in `room` pixels of its font: the whole line where it fits; else
    // without the name, which the sequence selector beside it shows; else the frame size and rate alone (the
    // duration is also the program monitor's end time). Only where even that does not fit is it cut.
    static std::string sequenceInfoText(const Sequence& sequence, float room);

    // Component
    void mouseMove(const pelorin::MouseEvent& e) override;
    void mouseExit(const pelorin::MouseEvent& e) override;
    void mouseDown(const pelorin::MouseEvent& e) override;
    void mouseDrag(const pelorin::MouseEvent& e) override;
    void mouseUp(const pelorin::MouseEvent& e) override;
    void mouseWheelMove(const pelorin::MouseEvent& e, const pelorin::MouseWheelDetails& wheel) override;
    void mouseMagnify(const pelorin::MouseEvent& e, float scale) override;
    void mouseDoubleClick(const pelorin::MouseEvent& e) override;
    void paint(pelorin::Graphics& g) override;
    void resized() override;

    // Drops: project items, sequences, effects and transitions from the other panels, files from the desktop.
    bool isInterestedInDragSource(const SourceDetails& details) override;
    void itemDragMove(const SourceDetails& details) override;
    void itemDragExit(const SourceDetails& details) override;
    void itemDropped(const SourceDetails& details) override;
    bool isInterestedInFileDrag(const std::vector<std::string>& files) override;
    void fileDragMove(const std::vector<std::string>& files, int x, int y) override;
    void fileDragExit(const std::vector<std::string>& files) override;
    void filesDropped(const std::vector<std::string>& files, int x, int y) override;
    void updateDropPreview(const pelorin::Var& description, int x, int y);
    // Where a drop at x lands: snapped, never before frame 0.
    std::int64_t dropFrameAt(int x) const;

    // Editor::Listener
    void sequenceChanged() override { repaint(); }
    void selectionChanged() override { repaint(); }
    void playheadMoved() override;
    void mediaChanged() override { repaint(); }
    void mediaUpdated() override { repaint(); }
    void toolsChanged() override;
    void transportChanged() override;
    void renderCacheChanged() override { repaint(); }
    void sequenceListChanged() override;

    Editor& editor;
    double pixelsPerFrame = 4.0;
    double scrollFrame = 0.0;
    int verticalScroll = 0;
    TimecodeField timecodeField {18.0f};
    IconButton snapButton;
    IconButton linkedSelectionButton;
    IconButton addMarkerButton;
    IconButton sequenceSettingsButton;
    IconButton newSequenceButton;
    IconButton voiceoverButton;
    pelorin::ComboBox sequenceSelector;
    CaptionDrag captionDrag;
    DragState drag;
    std::int64_t snapLineFrame = 0;
    bool snapLineShown = false;
    HeightDrag heightDrag;
    float razorHoverX = -1.0f;
    DropPreview dropPreview;

private:
    timeline::SnapContext snapContext() const;
    bool trackAreaMouseDown(const pelorin::MouseEvent& e);
    void selectionLikeMouseDown(const pelorin::MouseEvent& e, const Hit& hit, bool rolling);
    void moveStep(const pelorin::MouseEvent& e, std::int64_t d);
    void trimStep(std::int64_t d);
    void rollStep(std::int64_t d);
    void zoomBarStep(int dx);
    void marqueeStep(const pelorin::MouseEvent& e);
    void rubberStep(const pelorin::MouseEvent& e);
    void zoomAbout(double x, double factor);
    int trackAreaTop() const;
    void voiceoverClicked();

    void paintInfoBar(pelorin::Graphics& g);
    void paintTracks(pelorin::Graphics& g);
    void paintTrackHeaders(pelorin::Graphics& g);
    void paintRuler(pelorin::Graphics& g);
    void paintRenderBar(pelorin::Graphics& g);
    void paintCaptionsLane(pelorin::Graphics& g);
    void paintZoomBar(pelorin::Graphics& g);
    void paintScrollBar(pelorin::Graphics& g);
    void paintClip(pelorin::Graphics& g, const Track& track, std::size_t clipIndex, pelorin::Rectangle<float> r);
    void paintTransition(pelorin::Graphics& g, const Track& track, std::size_t clipIndex, pelorin::Rectangle<float> r,
                         int edge, const std::string& name);
    void paintWaveform(pelorin::Graphics& g, const Clip& clip, pelorin::Colour colour, pelorin::Rectangle<float> r,
                       float contentTop, float contentHeight);
    void paintRubberBand(pelorin::Graphics& g, const Clip& clip, pelorin::Rectangle<float> r);
};

} // namespace lirvo
