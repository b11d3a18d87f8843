#include "ui/monitors/SourceMonitor.h"

namespace lirvo {

SourceMonitor::SourceMonitor(Editor& editor) : editor_(editor) {}

} // namespace lirvo
