/*
 * Holds the process's one X connection: opens it on first use, hands out its events and keeps the
 * program running when the server goes away. The loop calls dispatchPending, which handles screen
 * and root events here, telling all targets where needed, and gives other events to the target
 * registered for their window. Xlib's error callbacks only record or log, and dispatchPending
 * later turns a lost connection into one round of notices. The first get uses the loop and the
 * displays handler, so both must be set before it to take part in the opening.
 */
#include "pelorin/platform/x11/X11Connection.h"

#include "pelorin/platform/core/NativeLoop.h"
#include "pelorin/platform/x11/WindowLog.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace pelorin::x11 {

namespace {
constexpr float kBaseDpi = 96.0f;
// Larger whole scales are no desktop's setting.
constexpr int kMaxGdkScale = 8;

struct State {
    NativeLoop* loop = nullptr;
    std::function<void()> lostHandler;
    std::function<void()> displaysHandler;
    std::unique_ptr<X11Connection> connection;
    // Set by the first attempt to open, so a failure is not retried at each call; lost marks that
    // handleLost has run.
    bool tried = false;
    bool lost = false;
};

State& state()
{
    static State s;
    return s;
}
} // namespace

void X11Connection::setLoop(NativeLoop* loop) { state().loop = loop; }

NativeLoop* X11Connection::loop() { return state().loop; }

void X11Connection::setConnectionLostHandler(std::function<void()> handler)
{
    state().lostHandler = std::move(handler);
}

void X11Connection::setDisplaysChangedHandler(std::function<void()> handler)
{
    state().displaysHandler = std::move(handler);
}

// Does not open a connection, so clean-up code can ask without side effects.
X11Connection* X11Connection::existing()
{
    auto& s = state();
    return s.connection && !s.connection->lost_ ? s.connection.get() : nullptr;
}

X11Connection* X11Connection::get()
{
    auto& s = state();
    if (s.connection)
        return s.connection->lost_ ? nullptr : s.connection.get();
    if (s.tried)
        return nullptr;
    s.tried = true;
    // Installed before the first request, so nothing on this connection can end the process.
    XSetErrorHandler(&X11Connection::onError);
    XSetIOErrorHandler(&X11Connection::onIOError);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        const char* name = std::getenv("DISPLAY");
        logWindowLine(std::string("no X display (DISPLAY ") + (name ? std::string("\"") + name + "\"" : "unset")
                      + "); windows have no native view");
        return nullptr;
    }
    // Xlib would otherwise end the process once onIOError returns.
    XSetIOErrorExitHandler(display, &X11Connection::onIOErrorExit, nullptr);
    s.connection.reset(new X11Connection(display));
    X11Connection* c = s.connection.get();
    if (s.loop) {
        s.loop->addFileDescriptor(ConnectionNumber(display), [c] { c->dispatchPending(); });
        // A round trip can pull events into Xlib's queue, where the descriptor no longer shows
        // them as readable. Without this pass they would wait for the next traffic.
        s.loop->setBeforeSleep([] {
            if (X11Connection* open = X11Connection::existing())
                open->dispatchPending();
        });
    }
    if (s.displaysHandler)
        s.displaysHandler();
    return c;
}

void X11Connection::closeForTests()
{
    auto& s = state();
    if (s.connection && s.loop && !s.connection->lost_) {
        s.loop->removeFileDescriptor(ConnectionNumber(s.connection->display_));
        s.loop->setBeforeSleep({});
    }
    // tried and lost are cleared as well, so the next get opens a new connection and its loss is
    // reported again.
    s.connection.reset();
    s.tried = false;
    s.lost = false;
}

X11Connection::X11Connection(Display* display)
    : display_(display), screen_(DefaultScreen(display)), root_(RootWindow(display, DefaultScreen(display)))
{
    // Grows with each connection, so that objects made on a closed one can tell it from its
    // successor.
    static int opened = 0;
    generation_ = ++opened;
    // Key repeats arrive as presses only, so a held key is a run of presses with no releases between.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display_, True, &supported);
    // Text comes through an input context; Xutf8LookupString needs the C library's locale to be UTF-8 aware.
    if (XSupportsLocale() && XSetLocaleModifiers("") != nullptr)
        inputMethod_ = XOpenIM(display_, nullptr, nullptr, nullptr);
    // The root's own configure events tell of monitors added or removed; XRandR's of a new screen size.
    XSelectInput(display_, root_, PropertyChangeMask | StructureNotifyMask);
    int errorBase = 0;
    if (XRRQueryExtension(display_, &randrEventBase_, &errorBase))
        XRRSelectInput(display_, root_, RRScreenChangeNotifyMask);
    else
        randrEventBase_ = -1;
    screenWidth_ = DisplayWidth(display_, screen_);
    screenHeight_ = DisplayHeight(display_, screen_);
    int formats = 0;
    if (XPixmapFormatValues* list = XListPixmapFormats(display_, &formats)) {
        // Storage can be wider than the depth: 24-bit pixels commonly take 32 bits.
        for (int i = 0; i < formats; ++i)
            if (list[i].depth == DefaultDepth(display_, screen_))
                bitsPerPixel_ = list[i].bits_per_pixel;
        XFree(list);
    }
    readDesktopScale();
}

X11Connection::~X11Connection()
{
    // A lost connection refuses every request at once, so closing it only frees its memory.
    if (inputMethod_)
        XCloseIM(inputMethod_);
    XCloseDisplay(display_);
}

// An atom keeps its number while the server runs, so a name costs one round trip and is then
// answered from the map.
Atom X11Connection::atom(const char* name)
{
    auto found = atoms_.find(name);
    if (found != atoms_.end())
        return found->second;
    const Atom a = XInternAtom(display_, name, False);
    atoms_.emplace(name, a);
    return a;
}

// The first line that starts with the key decides: Xft.dpi: 144 gives 144 / 96 = 1.5. A value that
// does not parse or is out of range gives 1, as does a missing key.
float X11Connection::scaleFromResources(const std::string& resources)
{
    static constexpr std::string_view key = "Xft.dpi:";
    std::size_t line = 0;
    while (line < resources.size()) {
        std::size_t end = resources.find('\n', line);
        if (end == std::string::npos)
            end = resources.size();
        std::string_view text(resources.data() + line, end - line);
        if (text.substr(0, key.size()) == key) {
            text.remove_prefix(key.size());
            while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
                text.remove_prefix(1);
            double dpi = 0.0;
            const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), dpi);
            if (ec == std::errc() && dpi > 0.0 && dpi < 10000.0)
                return static_cast<float>(dpi) / kBaseDpi;
            return 1.0f;
        }
        line = end + 1;
    }
    return 1.0f;
}

float X11Connection::desktopScaleFrom(const char* gdkScale, const std::string& resources)
{
    if (gdkScale != nullptr) {
        const std::string_view text(gdkScale);
        int whole = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), whole);
        // The whole string has to be one number from 1 to 8: 2 gives 2.0, while 1.5, 2x and 9 fall
        // back to the resources.
        if (error == std::errc() && end == text.data() + text.size() && whole >= 1 && whole <= kMaxGdkScale)
            return static_cast<float>(whole);
    }
    return scaleFromResources(resources);
}

void X11Connection::readDesktopScale()
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    std::string resources;
    // The length counts 4-byte units, so up to 4 MiB are read. Without the property the scale is 1
    // unless GDK_SCALE sets it.
    if (XGetWindowProperty(display_, root_, XA_RESOURCE_MANAGER, 0, 1 << 20, False, XA_STRING, &type, &format, &count,
                           &remaining, &data)
            == Success
        && data != nullptr) {
        if (format == 8)
            resources.assign(reinterpret_cast<const char*>(data), count);
        XFree(data);
    }
    scale_ = desktopScaleFrom(std::getenv("GDK_SCALE"), resources);
}

// Targets are not owned, so one must be removed before it is destroyed. Adding a window again
// replaces its target.
void X11Connection::addTarget(::Window window, X11EventTarget* target) { targets_[window] = target; }

void X11Connection::removeTarget(::Window window) { targets_.erase(window); }

void X11Connection::tellWindowMapped(::Window window)
{
    forEachTarget([window](X11EventTarget& target) { target.windowMapped(window); });
}

void X11Connection::flush()
{
    if (!lost_)
        XFlush(display_);
}

void X11Connection::forEachTarget(const std::function<void(X11EventTarget&)>& call)
{
    // The windows are copied first because a call may add or remove targets. Each is looked up
    // again, so one removed on the way is skipped; a target registered for two windows is called
    // twice.
    std::vector<::Window> windows;
    for (auto& [w, t] : targets_)
        windows.push_back(w);
    for (::Window w : windows) {
        auto it = targets_.find(w);
        if (it != targets_.end())
            call(*it->second);
    }
}

// Returns true when the event is used up here. displaysChanged is only ever set, so one pass of
// dispatchPending calls the displays handler once for many changes.
bool X11Connection::handleScreenEvent(XEvent& event, bool& displaysChanged)
{
    if (randrEventBase_ >= 0 && event.type == randrEventBase_ + RRScreenChangeNotify) {
        // Xlib's idea of the screen's size follows only through this call.
        XRRUpdateConfiguration(&event);
        const auto& change = reinterpret_cast<const XRRScreenChangeNotifyEvent&>(event);
        // XRandR also tells of outputs switched or turned with the size unchanged; windows hear of sizes.
        if (change.width != screenWidth_ || change.height != screenHeight_) {
            screenWidth_ = change.width;
            screenHeight_ = change.height;
            forEachTarget([&](X11EventTarget& t) { t.displayChanged(change.width, change.height, bitsPerPixel_); });
        }
        displaysChanged = true;
        return true;
    }
    if (event.xany.window != root_)
        return false;
    if (event.type == ConfigureNotify) {
        XRRUpdateConfiguration(&event);
        displaysChanged = true;
    } else if (event.type == PropertyNotify && event.xproperty.atom == XA_RESOURCE_MANAGER) {
        const float before = scale_;
        readDesktopScale();
        // A valid GDK_SCALE outranks the resources, so a new Xft.dpi can leave the scale as it
        // was, and then nobody is told.
        if (scale_ != before) {
            forEachTarget([&](X11EventTarget& t) { t.desktopScaleChanged(scale_); });
            displaysChanged = true;
        }
    } else if (event.type == PropertyNotify && event.xproperty.atom == atom("_NET_WORKAREA")) {
        forEachTarget([](X11EventTarget& t) { t.workAreaChanged(); });
        displaysChanged = true;
    }
    return true;
}

void X11Connection::dispatchPending()
{
    bool displaysChanged = false;
    while (!lost_ && XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        // Input methods take the key events they compose text from; passing those on would enter
        // the raw keys as well.
        if (XFilterEvent(&event, None))
            continue;
        if (event.type == MappingNotify) {
            // Tools that type characters missing from the keymap remap a spare key for each one.
            XRefreshKeyboardMapping(&event.xmapping);
            continue;
        }
        if (handleScreenEvent(event, displaysChanged))
            continue;
        // The iterator is not used after the handler runs, as the handler may remove its own
        // target.
        auto it = targets_.find(event.xany.window);
        if (it == targets_.end())
            continue;
        // A handler that refuses its input by throwing loses that event, not the program: nothing above
        // this loop could handle it, and the next events must still arrive, as posted functions do.
        try {
            it->second->handleXEvent(event);
        } catch (const std::exception& error) {
            logWindowLine(std::string("an input handler threw: ") + error.what());
        }
    }
    if (lost_) {
        handleLost();
        return;
    }
    if (displaysChanged && state().displaysHandler)
        state().displaysHandler();
    // Sends the requests the handlers made, which could otherwise sit in Xlib's buffer while the
    // loop sleeps.
    XFlush(display_);
}

void X11Connection::beginErrorTrap()
{
    // The depth is raised before the sync, so late errors of earlier requests are caught here and
    // then cleared, not blamed on the trapped ones.
    if (trapDepth_++ == 0) {
        if (!lost_)
            XSync(display_, False);
        trappedError_ = 0;
    }
}

int X11Connection::endErrorTrap()
{
    // Errors arrive asynchronously; without this sync one could come in after the trap has closed.
    if (!lost_)
        XSync(display_, False);
    // The first error since the outermost trap began, or 0. An inner trap can therefore return one
    // from before its own start.
    const int code = trappedError_;
    if (--trapDepth_ == 0)
        trappedError_ = 0;
    return code;
}

int X11Connection::onError(Display*, XErrorEvent* error)
{
    X11Connection* c = state().connection.get();
    if (c != nullptr && c->trapDepth_ > 0) {
        if (c->trappedError_ == 0)
            c->trappedError_ = error->error_code;
        return 0;
    }
    logWindowLine("X error " + std::to_string(error->error_code) + " (request " + std::to_string(error->request_code)
                  + "." + std::to_string(error->minor_code) + ")");
    return 0;
}

// Only sets the flag, since Xlib may call this from the middle of a request. Targets are told
// later, from dispatchPending.
int X11Connection::onIOError(Display*)
{
    if (X11Connection* c = state().connection.get())
        c->lost_ = true;
    return 0;
}

void X11Connection::onIOErrorExit(Display*, void*)
{
    // Returning instead of exiting leaves the connection dead; the dispatcher notices and lets go of it.
    if (X11Connection* c = state().connection.get())
        c->lost_ = true;
}

// Gives its notices once, however often a dead connection is dispatched: targets first, then the
// displays handler, and the lost handler last.
void X11Connection::handleLost()
{
    auto& s = state();
    if (s.lost)
        return;
    s.lost = true;
    logWindowLine("the X server connection was lost; windows have no native view");
    if (s.loop) {
        s.loop->removeFileDescriptor(ConnectionNumber(display_));
        s.loop->setBeforeSleep({});
    }
    std::vector<X11EventTarget*> targets;
    for (auto& [w, t] : targets_)
        targets.push_back(t);
    // Emptied before the calls, so a target may call removeTarget from connectionLost without
    // disturbing the loop below.
    targets_.clear();
    for (X11EventTarget* t : targets)
        t->connectionLost();
    if (s.displaysHandler)
        s.displaysHandler();
    if (s.lostHandler)
        s.lostHandler();
}

} // namespace pelorin::x11

#include "pelorin/platform/x11/X11Setup.h"

namespace pelorin::x11 {

void setX11Loop(NativeLoop* loop) { X11Connection::setLoop(loop); }

void setX11ConnectionLostHandler(std::function<void()> handler)
{
    X11Connection::setConnectionLostHandler(std::move(handler));
}

void setX11DisplaysChangedHandler(std::function<void()> handler)
{
    X11Connection::setDisplaysChangedHandler(std::move(handler));
}

void resetX11ConnectionForTests() { X11Connection::closeForTests(); }

// Opens the connection if no attempt has been made yet.
bool hasX11Display() { return X11Connection::get() != nullptr; }

// Waits until the server has handled the requests sent so far; False keeps received events in the
// queue. Without an open connection it does nothing.
void syncX11Connection()
{
    if (X11Connection* c = X11Connection::existing(); c != nullptr && !c->isLost())
        XSync(c->display(), False);
}

} // namespace pelorin::x11
