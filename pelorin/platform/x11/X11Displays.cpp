/*
 * Turns the server's monitor list into plain rectangles and does the arithmetic that keeps window
 * frames on them. x11Monitors() asks the server anew on each call and caches nothing, so its
 * result is a snapshot that goes stale when the screen changes. The rectangle functions touch no
 * connection and work on values alone. A caller typically passes the snapshot to monitorUnder()
 * and that monitor's user area to fittedInside().
 */
#include "pelorin/platform/x11/X11Displays.h"

#include "pelorin/platform/x11/X11Connection.h"

#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>

namespace pelorin::x11 {

X11Rect intersection(const X11Rect& a, const X11Rect& b)
{
    const int left = std::max(a.x, b.x);
    const int top = std::max(a.y, b.y);
    const int right = std::min(a.x + a.width, b.x + b.width);
    const int bottom = std::min(a.y + a.height, b.y + b.height);
    // Rectangles that only share an edge do not meet: widths of 1920 starting at 0 and at 1920
    // give left = right = 1920. The result is then all zeros, so callers may test the width alone.
    if (right <= left || bottom <= top)
        return {};
    return {left, top, right - left, bottom - top};
}

X11Rect fittedInside(const X11Rect& frame, const X11Rect& area)
{
    if (area.width <= 0 || area.height <= 0)
        return frame;
    X11Rect fitted = frame;
    // The size shrinks before the position is clamped, or the upper bound could fall below the
    // lower one, which std::clamp does not allow. A frame at x 1800, 400 wide, in an area from 0
    // to 1920 is clamped to 0..1520 and lands at 1520.
    fitted.width = std::min(frame.width, area.width);
    fitted.height = std::min(frame.height, area.height);
    fitted.x = std::clamp(frame.x, area.x, area.x + area.width - fitted.width);
    fitted.y = std::clamp(frame.y, area.y, area.y + area.height - fitted.height);
    return fitted;
}

// The answer points into the caller's vector, so it is valid only while that vector lives
// unchanged.
const X11Monitor* monitorUnder(const std::vector<X11Monitor>& monitors, const X11Rect& frame)
{
    const X11Monitor* best = monitors.empty() ? nullptr : &monitors.front();
    long long bestArea = 0;
    for (const X11Monitor& m : monitors) {
        const X11Rect overlap = intersection(m.total, frame);
        // Strictly greater, so on a tie the earlier monitor wins.
        if (const long long area = static_cast<long long>(overlap.width) * overlap.height; area > bestArea) {
            best = &m;
            bestArea = area;
        }
    }
    return best;
}

namespace {
// The current desktop's work area, or nothing when no window manager publishes one.
bool readWorkArea(X11Connection& c, X11Rect& area)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(c.display(), c.root(), c.atom("_NET_WORKAREA"), 0, 4, False, XA_CARDINAL, &type, &format,
                           &count, &remaining, &data)
            != Success
        || data == nullptr)
        return false;
    bool ok = false;
    if (format == 32 && count >= 4) {
        const long* v = reinterpret_cast<const long*>(data); // Xlib returns 32-bit items as longs
        area = {static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]), static_cast<int>(v[3])};
        ok = area.width > 0 && area.height > 0;
    }
    XFree(data);
    return ok;
}
} // namespace

std::vector<X11Monitor> x11Monitors()
{
    std::vector<X11Monitor> monitors;
    X11Connection* c = X11Connection::get();
    if (c == nullptr)
        return monitors;
    int eventBase = 0, errorBase = 0;
    if (XRRQueryExtension(c->display(), &eventBase, &errorBase)) {
        int count = 0;
        XRRMonitorInfo* info = XRRGetMonitors(c->display(), c->root(), True, &count);
        for (int i = 0; info != nullptr && i < count; ++i) {
            X11Monitor m;
            m.total = {info[i].x, info[i].y, info[i].width, info[i].height};
            m.isPrimary = info[i].primary != 0;
            monitors.push_back(m);
        }
        if (info != nullptr)
            XRRFreeMonitors(info);
    }
    // Also guarantees a non-empty list, which the dereference of the primary below relies on.
    if (monitors.empty()) {
        X11Monitor m;
        m.total = {0, 0, DisplayWidth(c->display(), c->screen()), DisplayHeight(c->display(), c->screen())};
        monitors.push_back(m);
    }
    // One primary, listed first: the first monitor stands in when XRandR names none.
    auto primary = std::find_if(monitors.begin(), monitors.end(), [](const X11Monitor& m) { return m.isPrimary; });
    if (primary == monitors.end())
        primary = monitors.begin();
    primary->isPrimary = true;
    // Moves the primary to the front and keeps the others in order: A, B, P, C becomes P, A, B, C.
    std::rotate(monitors.begin(), primary, primary + 1);
    X11Rect work;
    const bool hasWork = readWorkArea(*c, work);
    for (auto& m : monitors) {
        m.scale = c->desktopScale();
        m.userArea = m.total;
        if (hasWork) {
            const X11Rect cut = intersection(m.total, work);
            // A monitor the work area misses entirely keeps its whole rectangle, not an empty one.
            if (cut.width > 0)
                m.userArea = cut;
        }
    }
    return monitors;
}

} // namespace pelorin::x11
