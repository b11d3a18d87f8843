#include "ui/audio/MixerPanel.h"

namespace lirvo {

MixerPanel::MixerPanel(Editor& editor) : editor_(editor) {}

} // namespace lirvo
