#pragma once

#include "ui/widgets/EmptyPanel.h"

namespace lirvo {

class Editor;

class HistoryPanel : public EmptyPanel {
public:
    explicit HistoryPanel(Editor& editor);

private:
    Editor& editor_;
};

} // namespace lirvo
