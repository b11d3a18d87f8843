#include "pelorin/platform/core/DpiAwareness.h"

namespace pelorin::platform {

void enableDpiAwareness()
{
    // X11 has no process-wide opt-in: every client already sees real pixels, and the window layer reads
    // each screen's density when it opens a window. Nothing to switch on here.
}

} // namespace pelorin::platform
