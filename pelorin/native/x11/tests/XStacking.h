#pragma once

// What the X server says of its windows, asked over a connection of its own; kept apart from the
// toolkit's headers, whose names Xlib's macros would break.

#include <vector>

namespace pelorin::native {

// The root's children in stacking order, bottom up; empty without a display.
std::vector<unsigned long> rootWindowsBottomUp();
// The window that has the keyboard focus, 0 for none or without a display.
unsigned long keyboardFocusWindow();

} // namespace pelorin::native
