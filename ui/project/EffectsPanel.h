#pragma once

#include "ui/widgets/EmptyPanel.h"

namespace lirvo {

class Editor;

class EffectsPanel : public EmptyPanel {
public:
    explicit EffectsPanel(Editor& editor);

private:
    Editor& editor_;
};

} // namespace lirvo
