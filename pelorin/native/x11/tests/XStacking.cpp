/*
 * Asks the X server for window order and focus over a fresh connection per call, which the
 * unique_ptr closes on return, skipping XCloseDisplay when opening failed.
 */
#include "pelorin/native/x11/tests/XStacking.h"

#include <X11/Xlib.h>

#include <memory>

namespace pelorin::native {
namespace {

using Connection = std::unique_ptr<Display, int (*)(Display*)>;

Connection open() { return {XOpenDisplay(nullptr), XCloseDisplay}; }

} // namespace

std::vector<unsigned long> rootWindowsBottomUp()
{
    std::vector<unsigned long> windows;
    const Connection d = open();
    if (d == nullptr)
        return windows;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(d.get(), DefaultRootWindow(d.get()), &root, &parent, &children, &count) != 0)
        windows.assign(children, children + count);
    // Xlib allocated this list, so it is freed only after the copy; it stays null for a childless
    // root.
    if (children != nullptr)
        XFree(children);
    return windows;
}

unsigned long keyboardFocusWindow()
{
    const Connection d = open();
    if (d == nullptr)
        return 0;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(d.get(), &focus, &revert);
    // PointerRoot is 1, a focus mode rather than a window id; None is already 0.
    return focus == PointerRoot ? 0 : focus;
}

} // namespace pelorin::native
