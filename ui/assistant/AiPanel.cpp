#include "ui/assistant/AiPanel.h"

namespace lirvo {

AiPanel::AiPanel(Editor& editor) : editor_(editor) {}

} // namespace lirvo
