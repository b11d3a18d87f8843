#pragma once

// Internal to the X11 layer: includes Xlib. Code above the layer sees only X11View, X11Displays and
// X11Clipboard.

#include <X11/Xlib.h>

#include <functional>
#include <map>
#include <string>

namespace pelorin {
class NativeLoop;
}

namespace pelorin::x11 {

// Something on this connection that takes events for its own window.
class X11EventTarget {
public:
    virtual ~X11EventTarget() = default;
    virtual void handleXEvent(XEvent& event) = 0;
    // The desktop's scale (GDK_SCALE, else Xft.dpi / 96) changed.
    virtual void desktopScaleChanged(float) {}
    // The screen changed size (XRandR): its new size in pixels and the bits of each of its pixels. Not
    // told when XRandR reports a change that kept the size.
    virtual void displayChanged(int, int, int) {}
    // The window manager published another work area (_NET_WORKAREA), or took it away.
    virtual void workAreaChanged() {}
    // The server went away: the target must not touch its window again.
    virtual void connectionLost() {}
    // A window of this process was mapped; one owned by it may have been told of its owner too early.
    virtual void windowMapped(::Window) {}
};

// The process's one display connection. It opens on first use (never at start-up, so headless modes stay
// off the X socket), its descriptor joins the message loop, and Xlib's error handlers are replaced so
// that neither a protocol error nor a lost server ends the process.
class X11Connection {
public:
    // The loop whose poll the connection's descriptor joins. Set it before the first window; without a
    // loop, events are only read by dispatchPending().
    static void setLoop(NativeLoop* loop);
    static NativeLoop* loop();
    // Called once when the server is lost (the application quits).
    static void setConnectionLostHandler(std::function<void()> handler);
    // Called when the list of monitors may have changed: once the connection opens, after events that
    // change the screen, the monitors, the work area or the desktop's scale (once per batch of events),
    // and when the server is lost (when there are no monitors any more).
    static void setDisplaysChangedHandler(std::function<void()> handler);

    // The open connection, opening it on first call; null when there is no display or it was lost.
    // A failed open is not retried and logs one line.
    static X11Connection* get();
    // The connection if it is open already, without opening it.
    static X11Connection* existing();
    // Closes the connection (tests, and the end of the process). Targets must have gone first.
    static void closeForTests();

    Display* display() const { return display_; }
    // Counts the connections opened in this process, so a helper that keeps a window on one can tell
    // when it was replaced.
    int generation() const { return generation_; }
    int screen() const { return screen_; }
    ::Window root() const { return root_; }
    bool isLost() const { return lost_; }
    Atom atom(const char* name);
    float desktopScale() const { return scale_; }
    XIM inputMethod() const { return inputMethod_; }

    void addTarget(::Window window, X11EventTarget* target);
    void removeTarget(::Window window);
    // Tells every target that this window of theirs was mapped.
    void tellWindowMapped(::Window window);

    // Reads and dispatches every queued event, then flushes.
    void dispatchPending();
    void flush();

    // Protocol errors raised between begin and end are caught instead of reported; end syncs and answers
    // the first error code (0 for none).
    void beginErrorTrap();
    int endErrorTrap();

    // Xft.dpi / 96 from a RESOURCE_MANAGER text; 1 when missing or not a positive number.
    static float scaleFromResources(const std::string& resources);
    // The desktop's scale: GDK_SCALE when it is a whole number from 1 to 8 (what the desktop sets for
    // every toolkit), else the resources' Xft.dpi.
    static float desktopScaleFrom(const char* gdkScale, const std::string& resources);

    ~X11Connection();

private:
    explicit X11Connection(Display* display);
    void readDesktopScale();
    void handleLost();
    // Calls each target through a copy of the table: a target may go away while it is called.
    void forEachTarget(const std::function<void(X11EventTarget&)>& call);
    // Answers whether the event was the root window's or XRandR's, handled here.
    bool handleScreenEvent(XEvent& event, bool& displaysChanged);
    static int onError(Display*, XErrorEvent* error);
    static int onIOError(Display*);
    static void onIOErrorExit(Display*, void*);

    Display* display_;
    int screen_;
    ::Window root_;
    XIM inputMethod_ = nullptr;
    float scale_ = 1.0f;
    int randrEventBase_ = -1; // -1 without XRandR
    int bitsPerPixel_ = 0;    // of the root depth's pixmap format
    int screenWidth_ = 0, screenHeight_ = 0; // the size windows last heard of
    bool lost_ = false;
    int generation_ = 0;
    int trapDepth_ = 0;
    int trappedError_ = 0;
    std::map<std::string, Atom> atoms_;
    std::map<::Window, X11EventTarget*> targets_;
};

} // namespace pelorin::x11
