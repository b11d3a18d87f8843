#pragma once

#include "pelorin/gui/KeyPress.h"

namespace pelorin::native {

// Gives top-level peers X11 windows from now on: the window factory, the message loop's poll for the
// display connection and the frame timers, and the logger for "Window: " lines. The display is not
// touched until the first window opens, so headless modes that never open one stay off the X socket.
// Message thread only.
void installX11Windows();
// Back to view-less peers (tests).
void uninstallX11Windows();

// Which peer renderer windows opened from now on paint with: 0 software presented through X images
// (what windows ask for), 1 the OpenGL peer renderer on GLX, 2 software presented through GLX (X images
// when GLX offers nothing). A seam for tests and measurements; message thread only.
void setPeerRendererKind(int kind);

} // namespace pelorin::native
