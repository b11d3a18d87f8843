#include "ui/project/ToolsPanel.h"

namespace lirvo {

ToolsPanel::ToolsPanel(Editor& editor) : editor_(editor) {}

} // namespace lirvo
