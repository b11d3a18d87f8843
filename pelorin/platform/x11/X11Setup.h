#pragma once

#include <functional>

namespace pelorin {
class NativeLoop;
}

namespace pelorin::x11 {

// What the framework tells the X11 layer before the first window: the loop whose poll takes the
// connection and the frame timers, and what to do when the server is lost.
void setX11Loop(NativeLoop* loop);
void setX11ConnectionLostHandler(std::function<void()> handler);
// Called when the monitors may have changed (see X11Connection::setDisplaysChangedHandler).
void setX11DisplaysChangedHandler(std::function<void()> handler);
// Closes the connection so the next window opens a fresh one (tests). No window may be open.
void resetX11ConnectionForTests();
// Whether a display can be reached (opening the connection on first call).
bool hasX11Display();
// Waits until the server has carried out every request sent so far (measurements and tests).
void syncX11Connection();

} // namespace pelorin::x11
