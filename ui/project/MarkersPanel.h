#pragma once

#include "ui/widgets/EmptyPanel.h"

namespace lirvo {

class Editor;

class MarkersPanel : public EmptyPanel {
public:
    explicit MarkersPanel(Editor& editor);

private:
    Editor& editor_;
};

} // namespace lirvo
