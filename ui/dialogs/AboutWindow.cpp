#include "ui/dialogs/AboutWindow.h"

namespace lirvo {

// No About window is opened yet, so there is none to close.
void closeAboutWindow() {}

} // namespace lirvo
