#pragma once

#include "ui/widgets/EmptyPanel.h"

namespace lirvo {

class Editor;

class ToolsPanel : public EmptyPanel {
public:
    explicit ToolsPanel(Editor& editor);

private:
    Editor& editor_;
};

} // namespace lirvo
