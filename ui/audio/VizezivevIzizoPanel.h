#pragma once

#include "editor/Editor.h"
#include "pelorin/gui/Component.h"
#include "pelorin/widgets/Viewport.h"
#include "ui/widgets/rows/PanelRow.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lirvo {

// The Vizezivev Izizo panel: the selected audio clips' type and, by type, their loudness match, repair
// and clarity amounts, music ducking and clip level. A column of rows under a header, built again when
// the selection or its common type changes; every other change only repaints.
class VizezivevIzizoPanel : public pelorin::Component, public Editor::Listener {
public:
    explicit VizezivevIzizoPanel(Editor& editor);
    ~VizezivevIzizoPanel() override;

    void paint(pelorin::Graphics& g) override;
    void resized() override;
    void sequenceChanged() override;
    void selectionChanged() override;

    // What the panel shows, for its tests.
    const std::vector<std::unique_ptr<rows::PanelRow>>& getRows() const { return rows_; }
    pelorin::Component& getContent() { return content_; }
    pelorin::Viewport& getViewport() { return viewport_; }
    const std::string& getStatus() const { return status_; }
    std::string headerText() const;
    const std::vector<AudioRole>& duckingAgainst() const { return duckAgainst_; }
    const sound::DuckOptions& duckingOptions() const { return duckOptions_; }

private:
    void rebuild();
    // Rebuilds on the next turn of the message loop: a row's own click may be what changed the type.
    void scheduleRebuild();
    void layoutRows();
    void autoMatch();
    void generateKeyframes();
    rows::PanelRow& add(std::unique_ptr<rows::PanelRow> row);
    void addSection(const std::string& title);
    void addControlSlider(sound::Control control);
    void addOptionSlider(const std::string& label, double maximum, double defaultValue, double step, double sound::DuckOptions::*field,
                         std::function<std::string(double)> text);
    void addLevelSlider();
    double clipLevel() const;

    Editor& editor_;
    std::vector<AudioRole> duckAgainst_ {AudioRole::dialogue};
    sound::DuckOptions duckOptions_ {6.0, 18.0, 0.8};
    std::string status_;
    pelorin::Viewport viewport_;
    pelorin::Component content_;
    std::vector<std::unique_ptr<rows::PanelRow>> rows_;
    std::optional<AudioRole> shownRole_;
    bool shownHasAudio_ = false;
    bool rebuildPosted_ = false;
};

} // namespace lirvo
