#include "ui/project/ExportQueuePanel.h"

namespace lirvo {

ExportQueuePanel::ExportQueuePanel(Editor& editor) : editor_(editor) {}

} // namespace lirvo
