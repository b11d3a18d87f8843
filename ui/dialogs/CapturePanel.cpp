#include "ui/dialogs/CapturePanel.h"

namespace lirvo {

CapturePanel::CapturePanel(Editor& editor) : editor_(editor) {}

} // namespace lirvo
