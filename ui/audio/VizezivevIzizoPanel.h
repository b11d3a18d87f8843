#pragma once

#include "ui/widgets/EmptyPanel.h"

namespace lirvo {

class Editor;

class VizezivevIzizoPanel : public EmptyPanel {
public:
    explicit VizezivevIzizoPanel(Editor& editor);

private:
    Editor& editor_;
};

} // namespace lirvo
