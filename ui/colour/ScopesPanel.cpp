#include "ui/colour/ScopesPanel.h"

namespace lirvo {

ScopesPanel::ScopesPanel(Editor& editor) : editor_(editor) {}

} // namespace lirvo
