#include "ui/project/EffectsPanel.h"

namespace lirvo {

EffectsPanel::EffectsPanel(Editor& editor) : editor_(editor) {}

} // namespace lirvo
