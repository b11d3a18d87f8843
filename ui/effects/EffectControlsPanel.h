#pragma once

#include "ui/widgets/EmptyPanel.h"

namespace lirvo {

class Editor;

class EffectControlsPanel : public EmptyPanel {
public:
    explicit EffectControlsPanel(Editor& editor);

private:
    Editor& editor_;
};

} // namespace lirvo
