#pragma once

#include "ui/widgets/EmptyPanel.h"

namespace lirvo {

class Editor;

class AiPanel : public EmptyPanel {
public:
    explicit AiPanel(Editor& editor);

private:
    Editor& editor_;
};

} // namespace lirvo
