#pragma once

#include "ui/widgets/EmptyPanel.h"

namespace lirvo {

class Editor;

class SourceMonitor : public EmptyPanel {
public:
    explicit SourceMonitor(Editor& editor);

private:
    Editor& editor_;
};

} // namespace lirvo
