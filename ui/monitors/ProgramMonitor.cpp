#include "ui/monitors/ProgramMonitor.h"

namespace lirvo {

ProgramMonitor::ProgramMonitor(Editor& editor) : editor_(editor) {}

} // namespace lirvo
