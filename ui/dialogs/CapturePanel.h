#pragma once

#include "ui/widgets/EmptyPanel.h"

namespace lirvo {

class Editor;

class CapturePanel : public EmptyPanel {
public:
    explicit CapturePanel(Editor& editor);

private:
    Editor& editor_;
};

} // namespace lirvo
