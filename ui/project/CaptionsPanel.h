#pragma once

#include "ui/widgets/EmptyPanel.h"

namespace lirvo {

class Editor;

class CaptionsPanel : public EmptyPanel {
public:
    explicit CaptionsPanel(Editor& editor);

private:
    Editor& editor_;
};

} // namespace lirvo
