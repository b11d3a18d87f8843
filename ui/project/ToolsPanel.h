#pragma once

#include "editor/Editor.h"
#include "pelorin/gui/Component.h"
#include "ui/widgets/IconButton.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace lirvo {

// The column of edit-tool buttons beside the timeline; the current tool's button is lit.
class ToolsPanel : public pelorin::Component, public Editor::Listener {
public:
    explicit ToolsPanel(Editor& editor);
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
