#pragma once

#include "editor/Editor.h"
#include "pelorin/gui/Component.h"
#include "pelorin/widgets/PopupMenu.h"
#include "pelorin/widgets/Viewport.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lirvo {

namespace rows {
class PanelRow;
}

// Where the clip's frames lie on a keyframe lane that runs from cw + 8 to width - 8. The paint and the hit
// tests of every row use this one mapping.
struct LaneGeometry {
    int controlsWidth = 0;
    int width = 0;
    std::int64_t duration = 0;
    bool hasClip = false;

    float laneWidth() const { return float(width - controlsWidth - 16); }
    bool hasLane() const { return hasClip && width - controlsWidth - 16 > 0; }
    // The x of a frame counted from the clip's first frame; cw when there is no lane. Not clamped.
    float xOfFrame(double frame) const;
    // Whether x lies on the lane's side of the column: a playhead outside the clip maps beyond the lane,
    // and its line must not run through the names and values.
    bool showsX(float x) const { return hasLane() && x >= float(controlsWidth) && x < float(width); }
    // The frame under x, rounded, not clamped; 0 without a lane.
    std::int64_t frameAt(float x) const;
    // The frame under x within the clip: 0 .. duration - 1 (0 for a clip without frames).
    std::int64_t clampedFrameAt(float x) const;
};

// The Effect Controls panel: the selected clip's sections and effects, or a selected transition, as a
// column of rows with a keyframe lane beside them.
class EffectControlsPanel : public pelorin::Component, public Editor::Listener {
public:
    explicit EffectControlsPanel(Editor& editor);
    ~EffectControlsPanel() override;

    Editor& editor;
    // The clip the rows belong to (for a transition, the clip that carries it); 0 when none.
    std::int32_t clipId = 0;
    float columnRatio = 0.58f;

    // The x at which the controls column ends and the keyframe lane begins, in the rows and the header.
    int controlsWidth() const;
    // The width of the rows: the viewport less its scroll bar.
    int visibleWidth() const;
    LaneGeometry lane() const;
    // The shown clip in the live sequence, or null.
    const Clip* shownClip() const;
    // The playhead counted from the shown clip's first frame; 0 without a clip.
    std::int64_t playheadFrame() const;

    // A rebuild after the current event, dropped when the panel is gone by then.
    void rebuildAsync();
    // Gives the keys to the shown text clip's text, all of it selected so that typing replaces it; false
    // when no text row is shown.
    bool focusTitleText();
    // What the current selection needs of the row structure; a change of it rebuilds the rows.
    std::string structureKey() const;
    const std::string& builtStructureKey() const { return builtKey; }

    // How a row's menu opens (asynchronously at the mouse); tests read and pick the items instead.
    std::function<void(const pelorin::PopupMenu&)> showMenu;
    // How a colour picker opens beside a component; tests keep the picker to drive it.
    std::function<void(std::unique_ptr<pelorin::Component>, pelorin::Component&, std::function<void()>)> showCallOut;

    // Folded sections are kept for the whole run; tests start each case with none.
    static void unfoldAllSectionsForTesting();

    const std::vector<std::unique_ptr<rows::PanelRow>>& getRows() const { return rows; }
    pelorin::Viewport& getViewport() { return viewport; }
    pelorin::Component& getContent();
    pelorin::Component& getSplitter();

    void paint(pelorin::Graphics& g) override;
    void resized() override;
    void sequenceChanged() override;
    void selectionChanged() override;
    void playheadMoved() override;
    // The numbers held while a gesture ran (its own or another panel's) catch up with the clip.
    void liveEditEnded() override;

    class StripedContent;
    class Splitter;

private:
    void rebuild();
    void refreshRows();
    void addRow(std::unique_ptr<rows::PanelRow> row, bool refreshNow);
    void addEffectRows(const Clip& clip, int index, bool& videoDone, bool& audioDone);
    void openMattePicker();
    void relayoutAfterSplit();

    pelorin::Viewport viewport;
    std::unique_ptr<StripedContent> content;
    std::unique_ptr<Splitter> splitter;
    std::vector<std::unique_ptr<rows::PanelRow>> rows;
    // Rows of earlier rebuilds that the message loop has not released yet.
    std::vector<std::weak_ptr<std::vector<std::unique_ptr<rows::PanelRow>>>> retiring;
    std::string builtKey;
};

} // namespace lirvo
