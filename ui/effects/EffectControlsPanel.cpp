#include "ui/effects/EffectControlsPanel.h"

namespace lirvo {

EffectControlsPanel::EffectControlsPanel(Editor& editor) : editor_(editor) {}

} // namespace lirvo
