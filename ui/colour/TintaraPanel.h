#pragma once

#include "ui/widgets/EmptyPanel.h"

namespace lirvo {

class Editor;

class TintaraPanel : public EmptyPanel {
public:
    explicit TintaraPanel(Editor& editor);

private:
    Editor& editor_;
};

} // namespace lirvo
