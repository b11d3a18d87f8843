#pragma once

#include "editor/Editor.h"
#include "pelorin/gui/Component.h"
#include "ui/widgets/IconButton.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace lirvo {

// The column of edit-tool buttons beside the timeline; the current tool's button is lit. A panel too short
// for one column puts the buttons in as many columns as they need, so that every tool stays in reach.
class ToolsPanel : public pelorin::Component, public Editor::Listener {
public:
    static constexpr int buttonSize = 30, pitch = 32, top = 6;

    explicit ToolsPanel(Editor& editor);

    // The columns the buttons take in a panel of this height, and the width that gives them: one column in
    // `oneColumnWidth`, each further column a pitch wider.
    static int columnsFor(int height);
    static int widthFor(int height, int oneColumnWidth) { return oneColumnWidth + pitch * (columnsFor(height) - 1); }
    ~ToolsPanel() override;

    // Lights the button of the editor's tool (one button stands for both track-select directions).
    void toolsChanged() override;
    void paint(pelorin::Graphics& g) override;
    void resized() override;

    const std::vector<std::unique_ptr<IconButton>>& buttons() const { return buttons_; }
    const std::vector<std::int32_t>& tools() const { return tools_; }

private:
    Editor& editor_;
    std::vector<std::unique_ptr<IconButton>> buttons_;
    std::vector<std::int32_t> tools_;
};

} // namespace lirvo
