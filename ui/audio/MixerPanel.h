#pragma once

#include "ui/widgets/EmptyPanel.h"

namespace lirvo {

class Editor;

class MixerPanel : public EmptyPanel {
public:
    explicit MixerPanel(Editor& editor);

private:
    Editor& editor_;
};

} // namespace lirvo
