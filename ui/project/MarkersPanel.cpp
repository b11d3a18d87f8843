#include "ui/project/MarkersPanel.h"

namespace lirvo {

MarkersPanel::MarkersPanel(Editor& editor) : editor_(editor) {}

} // namespace lirvo
