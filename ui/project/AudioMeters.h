#pragma once

#include "ui/widgets/EmptyPanel.h"

namespace lirvo {

class Editor;

class AudioMeters : public EmptyPanel {
public:
    explicit AudioMeters(Editor& editor);

private:
    Editor& editor_;
};

} // namespace lirvo
