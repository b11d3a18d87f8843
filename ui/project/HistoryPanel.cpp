#include "ui/project/HistoryPanel.h"

namespace lirvo {

HistoryPanel::HistoryPanel(Editor& editor) : editor_(editor) {}

} // namespace lirvo
