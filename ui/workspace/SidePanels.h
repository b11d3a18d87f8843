#pragma once

// Until the project and side panels land in their own library, the main component holds empty panels in
// their places.
#include "ui/widgets/EmptyPanel.h"

namespace lirvo {

class Editor;

struct PendingPanel : EmptyPanel {
    explicit PendingPanel(Editor&) {}
};

} // namespace lirvo
