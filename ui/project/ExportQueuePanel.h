#pragma once

#include "ui/widgets/EmptyPanel.h"

namespace lirvo {

class Editor;

class ExportQueuePanel : public EmptyPanel {
public:
    explicit ExportQueuePanel(Editor& editor);

private:
    Editor& editor_;
};

} // namespace lirvo
