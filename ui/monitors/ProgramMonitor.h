#pragma once

#include "ui/widgets/EmptyPanel.h"

namespace lirvo {

class Editor;

class ProgramMonitor : public EmptyPanel {
public:
    explicit ProgramMonitor(Editor& editor);

private:
    Editor& editor_;
};

} // namespace lirvo
