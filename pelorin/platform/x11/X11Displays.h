#pragma once

#include <vector>

namespace pelorin::x11 {

struct X11Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const X11Rect&) const = default;
};

// One monitor, in physical pixels of the root window. The user area is the monitor cut by the window
// manager's work area (_NET_WORKAREA); without one it is the whole monitor.
struct X11Monitor {
    X11Rect total;
    X11Rect userArea;
    bool isPrimary = false;
    float scale = 1.0f;
};

// The connection's monitors (XRandR), the primary one first; the whole screen as one monitor when XRandR
// lists none; empty without a display.
std::vector<X11Monitor> x11Monitors();

// The overlap of two rectangles (empty when they do not meet).
X11Rect intersection(const X11Rect& a, const X11Rect& b);

// Where a window's frame goes so that all of it is on the work area: made no larger than the area, then
// moved the least that puts it inside. The area wins over the window's minimum size: a frame cut by the
// screen's edge loses its title bar's buttons, or a dialog its OK. An empty area leaves the frame as it is.
X11Rect fittedInside(const X11Rect& frame, const X11Rect& area);

// The monitor a window's frame is on: the one it overlaps most, else (off every monitor, as after the
// screen shrank) the first one, the primary; null without monitors.
const X11Monitor* monitorUnder(const std::vector<X11Monitor>& monitors, const X11Rect& frame);

} // namespace pelorin::x11
