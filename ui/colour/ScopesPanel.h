#pragma once

#include "ui/widgets/EmptyPanel.h"

namespace lirvo {

class Editor;

class ScopesPanel : public EmptyPanel {
public:
    explicit ScopesPanel(Editor& editor);

private:
    Editor& editor_;
};

} // namespace lirvo
