#include "ui/audio/VizezivevIzizoPanel.h"

namespace lirvo {

VizezivevIzizoPanel::VizezivevIzizoPanel(Editor& editor) : editor_(editor) {}

} // namespace lirvo
