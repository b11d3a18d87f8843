#include "ui/colour/TintaraPanel.h"

namespace lirvo {

TintaraPanel::TintaraPanel(Editor& editor) : editor_(editor) {}

} // namespace lirvo
