#pragma once

#include "pelorin/gui/Component.h"

#include <memory>

namespace lirvo {

class Editor;

// The export panel in its dock, for the editor; the caller owns it.
std::unique_ptr<pelorin::Component> makeExportDock(Editor& editor);

} // namespace lirvo
