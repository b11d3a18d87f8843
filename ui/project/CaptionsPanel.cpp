#include "ui/project/CaptionsPanel.h"

namespace lirvo {

CaptionsPanel::CaptionsPanel(Editor& editor) : editor_(editor) {}

} // namespace lirvo
