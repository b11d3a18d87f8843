#include "pelorin/platform/x11/X11View.h"
#include "pelorin/platform/x11/UriList.h"

#include "pelorin/platform/core/NativeLoop.h"
#include "pelorin/platform/x11/FileDialogProvider.h"
#include "pelorin/platform/x11/GlxContext.h"
#include "pelorin/platform/x11/WindowLog.h"
#include "pelorin/platform/x11/X11Connection.h"
#include "pelorin/platform/x11/X11Displays.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/shape.h>
#include <X11/keysym.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <set>
#include <sys/timerfd.h>
#include <unistd.h>

namespace pelorin::x11 {

namespace {
// The frame timer's period: frames are coalesced to at most one per tick.
constexpr long kFramePeriodNs = 10'000'000;
// A window whose map request went unanswered is asked for again after half a second, then less often.
constexpr std::int64_t kMapCheckFirstMs = 500;
constexpr std::int64_t kMapCheckLongestMs = 4000;
constexpr int kMaxMapAsks = 20;
// X publishes no double-click settings; these are the common desktop defaults.
constexpr unsigned long kDoubleClickMs = 500;
constexpr int kDoubleClickWidth = 4;
// A frameless window's resize border, logical pixels.
constexpr float kResizeBorder = 5.0f;
// One wheel notch in the listener's units (the peer divides it again).
constexpr float kWheelNotch = 50.0f;
constexpr int kXdndVersion = 5;

// The cursor font's shape for each of the view's cursor numbers. The font has no slashed circle and no
// diagonal double arrows: the pirate cross and the corner arrows are the nearest it draws.
unsigned int cursorShape(int cursor)
{
    switch (cursor) {
    case 1: return XC_hand2;
    case 2: return XC_xterm;
    case 3: case 4: return XC_fleur;
    case 5: return XC_sb_h_double_arrow;
    case 6: return XC_sb_v_double_arrow;
    case 7: return XC_bottom_right_corner;
    case 8: return XC_bottom_left_corner;
    case 9: return XC_crosshair;
    case 10: return XC_X_cursor;
    default: return XC_left_ptr;
    }
}

int physical(float logical, float scale) { return std::max(1, static_cast<int>(std::lround(logical * scale))); }

// Frames slower than these are logged: painting, and handing the frame to the server.
constexpr double kSlowPaintMs = 250.0;
constexpr double kSlowPresentMs = 120.0;
// A continuously rendering window that went this long without a frame was held up somewhere.
constexpr double kSlowGapMs = 400.0;
// Far deeper than any window tree a focus walk can meet (frames, windows, embedded views).
constexpr int kMaxFocusDepth = 64;

// When the last application window's frame ended, for all windows (0: none yet).
std::int64_t previousFrameEndNs = 0;

std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::string whole(double value)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 0);
    return std::string(buffer, result.ptr);
}

std::string fixed2(float value)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    return std::string(buffer, result.ptr);
}

// _NET_WM_MOVERESIZE directions for the eight border hits.
enum MoveResize { topLeft = 0, top = 1, topRight = 2, right = 3, bottomRight = 4, bottom = 5, bottomLeft = 6, left = 7 };
} // namespace

int nativeKeyIdForKeysym(unsigned long keysym)
{
    switch (keysym) {
    case XK_Down: return 1;
    case XK_Left: return 2;
    case XK_Right: return 3;
    case XK_Up: return 4;
    case XK_Escape: return 5;
    case XK_Tab: case XK_ISO_Left_Tab: return 6;
    case XK_BackSpace: return 7;
    case XK_Return: case XK_KP_Enter: return 8;
    case XK_space: return 9;
    case XK_Insert: return 10;
    case XK_Delete: return 11;
    case XK_Home: return 12;
    case XK_End: return 13;
    case XK_Page_Up: return 14;
    case XK_Page_Down: return 15;
    case XK_KP_Subtract: case XK_minus: return 16;
    case XK_KP_Add: case XK_plus: return 17;
    case XK_equal: return 18;
    case XK_comma: return 19;
    case XK_KP_Decimal: case XK_period: return 20;
    case XK_semicolon: return 21;
    case XK_KP_Divide: case XK_slash: return 22;
    case XK_backslash: return 23;
    case XK_apostrophe: return 24;
    case XK_bracketleft: return 25;
    case XK_bracketright: return 26;
    case XK_grave: return 27;
    default: break;
    }
    if (keysym >= XK_0 && keysym <= XK_9)
        return 28 + static_cast<int>(keysym - XK_0);
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9)
        return 28 + static_cast<int>(keysym - XK_KP_0);
    if (keysym >= XK_a && keysym <= XK_z)
        return 38 + static_cast<int>(keysym - XK_a);
    if (keysym >= XK_A && keysym <= XK_Z)
        return 38 + static_cast<int>(keysym - XK_A);
    if (keysym >= XK_F1 && keysym <= XK_F12)
        return 64 + static_cast<int>(keysym - XK_F1);
    return 0;
}

// One MIT-SHM segment attached to the server. Frames may be painted straight into it, so it lives as long
// as its last holder (the presenter or an image over its pixels), and lets go of the server's side only
// while the connection it was attached on is still there.
class SharedSegment {
public:
    SharedSegment(X11Connection& c, XImage* image, const XShmSegmentInfo& info)
        : connection_(&c), generation_(c.generation()), image_(image), info_(info)
    {
        // The image names its segment through this pointer; it must be our copy, not the caller's.
        image_->obdata = reinterpret_cast<char*>(&info_);
    }
    SharedSegment(const SharedSegment&) = delete;
    SharedSegment& operator=(const SharedSegment&) = delete;
    ~SharedSegment()
    {
        X11Connection* c = X11Connection::existing();
        if (c == connection_ && c != nullptr && c->generation() == generation_ && !c->isLost())
            XShmDetach(c->display(), &info_);
        shmdt(info_.shmaddr);
        image_->data = nullptr;
        XDestroyImage(image_);
    }

    XImage* image() const { return image_; }
    std::uint32_t* pixels() const { return reinterpret_cast<std::uint32_t*>(image_->data); }
    int stride() const { return image_->bytes_per_line / 4; }

    // A segment for width × height pixels, null when the server shares no memory with us.
    static std::shared_ptr<SharedSegment> attach(X11Connection& c, Visual* visual, int depth, int width, int height)
    {
        Display* d = c.display();
        int major = 0, minor = 0;
        Bool sharedPixmaps = False;
        if (!XShmQueryVersion(d, &major, &minor, &sharedPixmaps))
            return nullptr;
        XShmSegmentInfo info {};
        XImage* image = XShmCreateImage(d, visual, unsigned(depth), ZPixmap, nullptr, &info, unsigned(width),
                                        unsigned(height));
        if (image == nullptr)
            return nullptr;
        // Frames are 0xAARRGGBB words in host order; another layout is only ever reached by copying.
        if (image->bits_per_pixel != 32 || image->byte_order != LSBFirst || image->bytes_per_line % 4 != 0) {
            XDestroyImage(image);
            return nullptr;
        }
        info.shmid = shmget(IPC_PRIVATE, std::size_t(image->bytes_per_line) * std::size_t(image->height),
                            IPC_CREAT | 0600);
        if (info.shmid < 0) {
            XDestroyImage(image);
            return nullptr;
        }
        void* address = shmat(info.shmid, nullptr, 0);
        if (address == reinterpret_cast<void*>(-1)) {
            shmctl(info.shmid, IPC_RMID, nullptr);
            XDestroyImage(image);
            return nullptr;
        }
        info.shmaddr = image->data = static_cast<char*>(address);
        info.readOnly = False;
        // A remote server cannot map our segment; it answers with an error that the trap turns into a fallback.
        c.beginErrorTrap();
        XShmAttach(d, &info);
        const bool attached = c.endErrorTrap() == 0;
        shmctl(info.shmid, IPC_RMID, nullptr); // freed once both sides let go
        if (!attached) {
            shmdt(info.shmaddr);
            image->data = nullptr;
            XDestroyImage(image);
            return nullptr;
        }
        return std::make_shared<SharedSegment>(c, image, info);
    }

private:
    X11Connection* connection_;
    int generation_;
    XImage* image_;
    XShmSegmentInfo info_;
};

// Puts software frames into a window: MIT-SHM when the server shares memory with us, else XPutImage.
// Frames painted in the segment itself (frameMemory) go to the server without a copy.
class ImagePresenter {
public:
    ImagePresenter() = default;
    ImagePresenter(const ImagePresenter&) = delete;
    ImagePresenter& operator=(const ImagePresenter&) = delete;

    // Lets go of the shared segment before the window or the connection goes.
    void reset()
    {
        segment_.reset();
        triedShm_ = false;
    }

    bool usingSharedMemory() const { return segment_ != nullptr; }

    X11View::FrameMemory frameMemory(X11Connection& c, Visual* visual, int depth, int width, int height)
    {
        ensureSegment(c, visual, depth, width, height);
        X11View::FrameMemory memory;
        if (segment_ != nullptr) {
            memory.pixels = segment_->pixels();
            memory.stride = segment_->stride();
            memory.owner = segment_;
        }
        return memory;
    }

    void present(X11Connection& c, ::Window window, GC gc, Visual* visual, int depth, const std::uint32_t* pixels,
                 int stride, int frameHeight, const std::vector<X11View::Area>& areas)
    {
        Display* d = c.display();
        const bool inSegment = segment_ != nullptr && pixels == segment_->pixels() && stride == segment_->stride()
                               && frameHeight == segment_->image()->height;
        if (!inSegment)
            ensureSegment(c, visual, depth, stride, frameHeight);
        if (segment_ != nullptr) {
            XImage* image = segment_->image();
            for (const auto& a : areas) {
                if (!inSegment)
                    for (int y = a.y; y < a.y + a.height; ++y)
                        std::memcpy(image->data + std::ptrdiff_t(y) * image->bytes_per_line + a.x * 4,
                                    pixels + std::ptrdiff_t(y) * stride + a.x, std::size_t(a.width) * 4);
                XShmPutImage(d, window, gc, image, a.x, a.y, a.x, a.y, unsigned(a.width), unsigned(a.height), False);
            }
            // The server reads the segment later; the next frame may only write it once this one is taken.
            XSync(d, False);
            return;
        }
        XImage image {};
        image.width = stride;
        image.height = frameHeight;
        image.format = ZPixmap;
        image.data = const_cast<char*>(reinterpret_cast<const char*>(pixels));
        image.byte_order = LSBFirst; // 0xAARRGGBB words are B, G, R, A in memory
        image.bitmap_unit = 32;
        image.bitmap_bit_order = LSBFirst;
        image.bitmap_pad = 32;
        image.depth = depth;
        image.bytes_per_line = stride * 4;
        image.bits_per_pixel = 32;
        image.red_mask = 0xFF0000;
        image.green_mask = 0xFF00;
        image.blue_mask = 0xFF;
        if (XInitImage(&image) == 0)
            return;
        for (const auto& a : areas)
            XPutImage(d, window, gc, &image, a.x, a.y, a.x, a.y, unsigned(a.width), unsigned(a.height));
        XFlush(d);
    }

private:
    // A segment of exactly width × height, made on first use and again on a size change; once the server
    // has refused one, frames go through the socket.
    void ensureSegment(X11Connection& c, Visual* visual, int depth, int width, int height)
    {
        if (segment_ != nullptr && segment_->image()->width == width && segment_->image()->height == height)
            return;
        if (triedShm_ && segment_ == nullptr)
            return;
        segment_.reset();
        triedShm_ = true;
        segment_ = SharedSegment::attach(c, visual, depth, width, height);
    }

    std::shared_ptr<SharedSegment> segment_;
    bool triedShm_ = false;
};

struct X11View::Impl final : X11EventTarget {
    X11ViewListener* listener = nullptr;
    X11Connection* connection = nullptr;
    ::Window window = 0;
    XIC inputContext = nullptr;
    GC gc = nullptr;
    Visual* visual = nullptr;
    int depth = 0;
    Colormap colormap = 0; // made for a visual other than the default one, freed with the window
    int timerFd = -1;
    // A map request that reaches a window manager while it is still starting is never answered: the window
    // stays unmapped for good. Until the server maps it or a manager takes it on, it is asked for again.
    int mapCheckFd = -1;
    bool mapped = false;    // the server says so (MapNotify, no UnmapNotify since)
    bool mapWanted = false; // shown, and neither hidden nor minimised since
    int mapAsks = 0;
    ImagePresenter presenter;
    bool popup = false;
    bool frameless = false;
    bool resizable = true;
    bool transparent = false;
    bool visible = false;
    bool fullScreen = false;
    X11Rect savedRect;
    float scale = 1.0f;
    int physicalWidth = 0, physicalHeight = 0;
    int screenX = 0, screenY = 0; // client origin, physical
    int serverWidth = 0, serverHeight = 0; // the size the server last reported
    float minimumWidth = 0.0f, minimumHeight = 0.0f;
    // The work area the window was last kept inside, and the client size that fills it, which a larger
    // minimum size gives way to.
    X11Rect keptInside;
    int fillingWidth = 0, fillingHeight = 0;
    // Until a window manager frames the shown window: its title bar may then stand above the screen. Later
    // frame changes (full screen and back) come with sizes of the manager's own, not to be undone.
    bool awaitingFrame = true;
    float loggedWidth = 0.0f, loggedHeight = 0.0f; // stored logical size when there is no window
    bool continuous = false;
    bool repaintPending = true;
    bool timerRunning = false;
    bool renderingFrame = false;
    int frameCount = 0;
    std::int64_t presentNs = 0; // time this frame spent handing pixels to the server
    int windowLevel = 0;
    int cursor = -1; // none defined yet
    bool appIsForeground = false;
    // Shown while no window manager ran: the ask for the keyboard reached nobody, and a manager starting
    // later takes the window on without giving it the keyboard.
    bool activationUnheard = false;
    float opacity = 1.0f;
    ::Window owner = 0;
    // A see-through window on a desktop that composites nothing shows its clear pixels as black: one that
    // asks is cut to its opaque part instead. Whether a compositor runs is asked again at each showing.
    bool cutsClearParts = false;
    std::optional<bool> compositorRuns;
    std::vector<X11View::Area> shapeBands;
    bool shaped = false;
    float reportedWidth = -1.0f, reportedHeight = -1.0f, reportedScale = -1.0f;
    // Mouse and keyboard state.
    int heldButtons = 0;
    Time lastClickTime = 0;
    int lastClickX = 0, lastClickY = 0;
    int clickCount = 0;
    int lastClickButton = -1;
    bool pointerInside = false;
    std::set<unsigned int> heldKeys;
    // File drops in progress.
    ::Window dndSource = 0;
    int dndX = 0, dndY = 0;
    bool dndOffersFiles = false; // the source offers text/uri-list
    bool dndAskedForFiles = false;
    bool dndShownFiles = false; // the listener was given the files of this drag
    bool dndDropping = false;   // the drop's names were asked for
    std::vector<std::string> dndFiles;
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);

    ~Impl() override { *alive = false; }

    void shapeToOpaquePart(const std::uint32_t* pixels, int stride, int frameHeight)
    {
        Display* d = connection->display();
        if (!compositorRuns) {
            const std::string selection = "_NET_WM_CM_S" + std::to_string(connection->screen());
            compositorRuns = XGetSelectionOwner(d, connection->atom(selection.c_str())) != None;
            int event = 0, error = 0;
            if (!*compositorRuns && !XShapeQueryExtension(d, &event, &error))
                compositorRuns = true; // nothing to cut with: the window stays as it is
        }
        if (*compositorRuns) {
            if (shaped) {
                XShapeCombineMask(d, window, ShapeBounding, 0, 0, None, ShapeSet);
                shaped = false;
                shapeBands.clear();
            }
            return;
        }
        std::vector<X11View::Area> bands =
            opaqueBands(pixels, stride, std::min(stride, serverWidth), std::min(frameHeight, serverHeight));
        const auto sameArea = [](const X11View::Area& a, const X11View::Area& b) {
            return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
        };
        if (shaped && bands.size() == shapeBands.size()
            && std::equal(bands.begin(), bands.end(), shapeBands.begin(), sameArea))
            return;
        std::vector<XRectangle> rectangles;
        rectangles.reserve(bands.size());
        for (const X11View::Area& a : bands)
            rectangles.push_back({static_cast<short>(a.x), static_cast<short>(a.y), static_cast<unsigned short>(a.width),
                                  static_cast<unsigned short>(a.height)});
        XShapeCombineRectangles(d, window, ShapeBounding, 0, 0, rectangles.data(), static_cast<int>(rectangles.size()),
                                ShapeSet, YXBanded);
        shaped = true;
        shapeBands = std::move(bands);
    }

    // A window manager links a window to its owner when it takes the window on; one mapped before its
    // owner (a floating panel the saved layout opens before the main window shows) stays unlinked, below
    // it. Set again once the owner is mapped, the hint is read anew and the window kept in front.
    void windowMapped(::Window other) override
    {
        if (other == window || other != owner || !usable())
            return;
        XSetTransientForHint(connection->display(), window, owner);
        if (visible)
            XRaiseWindow(connection->display(), window);
        connection->flush();
    }

    X11Modifiers modifiersFrom(unsigned int state) const
    {
        X11Modifiers m;
        m.shift = (state & ShiftMask) != 0;
        m.ctrl = (state & ControlMask) != 0;
        m.alt = (state & Mod1Mask) != 0;
        m.cmd = m.ctrl;
        return m;
    }

    void create(const X11ViewOptions& o)
    {
        popup = o.popup;
        frameless = !o.popup && !o.titleBar;
        resizable = o.resizable;
        loggedWidth = o.width;
        loggedHeight = o.height;
        connection = X11Connection::get();
        if (connection == nullptr)
            return;
        Display* d = connection->display();
        scale = connection->desktopScale();
        physicalWidth = physical(o.width, scale);
        physicalHeight = physical(o.height, scale);

        XSetWindowAttributes attributes {};
        unsigned long mask = CWEventMask | CWBackPixmap | CWBitGravity;
        attributes.background_pixmap = None; // the view paints everything; no flash of a background
        attributes.bit_gravity = NorthWestGravity;
        attributes.event_mask = ExposureMask | StructureNotifyMask | KeyPressMask | KeyReleaseMask | ButtonPressMask
                                | ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask
                                | FocusChangeMask | PropertyChangeMask;
        transparent = o.transparent;
        cutsClearParts = o.transparent && o.cutsClearParts;
        chooseVisual(o.openGL);
        if (visual != DefaultVisual(d, connection->screen())) {
            // Another visual than the root's needs its own colormap, and a border pixel of its depth.
            colormap = XCreateColormap(d, connection->root(), visual, AllocNone);
            attributes.colormap = colormap;
            attributes.border_pixel = 0;
            mask |= CWColormap | CWBorderPixel;
        }
        if (popup) {
            attributes.override_redirect = True;
            attributes.save_under = True;
            mask |= CWOverrideRedirect | CWSaveUnder;
        }
        int x = 0, y = 0;
        const bool placed = o.x.has_value() && o.y.has_value();
        bool centred = false;
        if (placed) {
            x = static_cast<int>(std::lround(*o.x * scale));
            y = static_cast<int>(std::lround(*o.y * scale));
        } else {
            const auto monitors = x11Monitors();
            if (!monitors.empty()) {
                const X11Rect& work = monitors.front().userArea;
                // A dialog taller than a small screen would open with its buttons below the edge.
                physicalWidth = std::min(physicalWidth, std::max(work.width, 1));
                physicalHeight = std::min(physicalHeight, std::max(work.height, 1));
                keptInside = work;
                x = work.x + (work.width - physicalWidth) / 2;
                y = work.y + (work.height - physicalHeight) / 2;
                centred = !popup;
            }
        }
        connection->beginErrorTrap();
        window = XCreateWindow(d, connection->root(), x, y, static_cast<unsigned>(physicalWidth),
                               static_cast<unsigned>(physicalHeight), 0, depth, InputOutput, visual, mask, &attributes);
        if (connection->endErrorTrap() != 0)
            window = 0;
        if (window == 0) {
            if (colormap != 0)
                XFreeColormap(d, colormap);
            colormap = 0;
            logWindowLine("could not create an X window");
            return;
        }
        screenX = x;
        screenY = y;
        serverWidth = physicalWidth;
        serverHeight = physicalHeight;
        connection->addTarget(window, this);
        gc = XCreateGC(d, window, 0, nullptr);

        Atom protocols[] = {connection->atom("WM_DELETE_WINDOW"), connection->atom("_NET_WM_PING")};
        XSetWMProtocols(d, window, protocols, 2);
        const long pid = static_cast<long>(getpid());
        XChangeProperty(d, window, connection->atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
        const long dndVersion = kXdndVersion;
        XChangeProperty(d, window, connection->atom("XdndAware"), XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&dndVersion), 1);
        if (frameless) {
            // flags: decorations given; decorations: none.
            const long hints[5] = {2, 0, 0, 0, 0};
            XChangeProperty(d, window, connection->atom("_MOTIF_WM_HINTS"), connection->atom("_MOTIF_WM_HINTS"), 32,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(hints), 5);
        } else if (!popup && (!o.minimiseButton || !o.maximiseButton)) {
            // A dialog's title bar: only what was asked for. Functions: resize 2, move 4, minimise 8,
            // maximise 16, close 32; decorations: border 2, resize handles 4, title 8, menu 16, minimise 32,
            // maximise 64.
            const long functions = 4 | 32 | (o.resizable ? 2 : 0) | (o.minimiseButton ? 8 : 0) | (o.maximiseButton ? 16 : 0);
            const long decorations =
                2 | 8 | 16 | (o.resizable ? 4 : 0) | (o.minimiseButton ? 32 : 0) | (o.maximiseButton ? 64 : 0);
            const long hints[5] = {1 | 2, functions, decorations, 0, 0};
            XChangeProperty(d, window, connection->atom("_MOTIF_WM_HINTS"), connection->atom("_MOTIF_WM_HINTS"), 32,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(hints), 5);
        }
        if (popup || o.utility) {
            const Atom type = connection->atom(popup ? "_NET_WM_WINDOW_TYPE_POPUP_MENU" : "_NET_WM_WINDOW_TYPE_UTILITY");
            XChangeProperty(d, window, connection->atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(&type), 1);
        }
        if (o.passesPointerThrough) {
            // An empty input shape: X gives the pointer's events to the window below, not to this one.
            int event = 0, error = 0;
            if (XShapeQueryExtension(d, &event, &error))
                XShapeCombineRectangles(d, window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
        }
        XWMHints wmHints {};
        wmHints.flags = InputHint;
        wmHints.input = popup ? False : True;
        XSetWMHints(d, window, &wmHints);
        updateSizeHints(placed || centred);
        setTitle(o.title);
        if (connection->inputMethod() != nullptr)
            inputContext = XCreateIC(connection->inputMethod(), XNInputStyle, XIMPreeditNothing | XIMStatusNothing,
                                     XNClientWindow, window, XNFocusWindow, window, nullptr);
        setMouseCursor(0);
        reportSize();
        connection->flush();
    }

    // OpenGL windows take the visual of the GLX configuration chosen for them; others, and OpenGL ones
    // when GLX offers none, the default visual, or a 32-bit one when transparent.
    void chooseVisual(bool openGL)
    {
        Display* d = connection->display();
        visual = DefaultVisual(d, connection->screen());
        depth = DefaultDepth(d, connection->screen());
        if (openGL) {
            const GlxWindowVisual chosen = GlxContext::chooseWindowVisual(transparent);
            XVisualInfo wanted {};
            wanted.visualid = chosen.visualId;
            int count = 0;
            if (XVisualInfo* info = chosen.visualId != 0 ? XGetVisualInfo(d, VisualIDMask, &wanted, &count) : nullptr) {
                visual = info->visual;
                depth = info->depth;
                XFree(info);
                return;
            }
        }
        XVisualInfo argb {};
        if (transparent && XMatchVisualInfo(d, connection->screen(), 32, TrueColor, &argb)) {
            visual = argb.visual;
            depth = 32;
        }
    }

    // X shows a window's cursor whenever the pointer is over it, so defining it is enough; the server keeps
    // the cursor while the window uses it.
    void setMouseCursor(int number)
    {
        if (number < 0 || number > 10)
            number = 0;
        if (number == cursor || !usable())
            return;
        cursor = number;
        Display* d = connection->display();
        const Cursor shape = XCreateFontCursor(d, cursorShape(number));
        XDefineCursor(d, window, shape);
        XFreeCursor(d, shape);
        connection->flush();
    }

    void destroy()
    {
        stopTimer();
        for (int* fd : {&timerFd, &mapCheckFd})
            if (*fd >= 0) {
                if (NativeLoop* loop = X11Connection::loop())
                    loop->removeFileDescriptor(*fd);
                ::close(*fd);
                *fd = -1;
            }
        if (window == 0 || connection == nullptr)
            return;
        connection->removeTarget(window);
        presenter.reset();
        if (!connection->isLost()) {
            if (inputContext)
                XDestroyIC(inputContext);
            if (gc)
                XFreeGC(connection->display(), gc);
            XDestroyWindow(connection->display(), window);
            if (colormap != 0)
                XFreeColormap(connection->display(), colormap);
            connection->flush();
        }
        window = 0;
        colormap = 0;
    }

    bool usable() const { return window != 0 && connection != nullptr && !connection->isLost(); }

    // Whether the keyboard focus is on this window or inside it now, as the server says. A focus event read
    // after the focus has moved on describes a state that no longer holds; answering one (a window taking
    // the focus back on an activation already undone) makes new focus events that are late in turn, and
    // two windows would pass the focus to and fro for ever.
    bool holdsFocusNow()
    {
        Display* display = connection->display();
        ::Window focus = None;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        if (focus == window)
            return true;
        connection->beginErrorTrap();
        for (int level = 0; level < kMaxFocusDepth && focus != None && focus != PointerRoot
                            && focus != connection->root() && focus != window;
             ++level) {
            ::Window root = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            if (XQueryTree(display, focus, &root, &parent, &children, &count) == 0)
                focus = None;
            else
                focus = parent;
            if (children != nullptr)
                XFree(children);
        }
        connection->endErrorTrap();
        return focus == window;
    }
    bool positionGiven = false;

    void updateSizeHints(bool positioned)
    {
        XSizeHints hints {};
        // Static gravity: positions name the client origin, not the frame's.
        hints.flags = PWinGravity;
        hints.win_gravity = StaticGravity;
        // Once a position was chosen it stays asked for: a later size change must not hand the placing
        // back to the window manager, which would put the window in a corner.
        positionGiven = positionGiven || positioned;
        if (positionGiven)
            hints.flags |= PPosition | USPosition;
        if (!resizable) {
            hints.flags |= PMinSize | PMaxSize;
            hints.min_width = hints.max_width = physicalWidth;
            hints.min_height = hints.max_height = physicalHeight;
        } else if (minimumWidth > 0.0f || minimumHeight > 0.0f) {
            hints.flags |= PMinSize;
            hints.min_width = physical(minimumWidth, scale);
            hints.min_height = physical(minimumHeight, scale);
            if (fillingWidth > 0)
                hints.min_width = std::min(hints.min_width, fillingWidth);
            if (fillingHeight > 0)
                hints.min_height = std::min(hints.min_height, fillingHeight);
        }
        XSetWMNormalHints(connection->display(), window, &hints);
    }

    void setTitle(const std::string& utf8)
    {
        if (!usable())
            return;
        Display* d = connection->display();
        XChangeProperty(d, window, connection->atom("_NET_WM_NAME"), connection->atom("UTF8_STRING"), 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(utf8.data()),
                        static_cast<int>(utf8.size()));
        // The legacy name for older tools, converted to what the server's locale can show.
        XTextProperty text {};
        char* list[] = {const_cast<char*>(utf8.c_str())};
        if (Xutf8TextListToTextProperty(d, list, 1, XStdICCTextStyle, &text) >= Success) {
            XSetWMName(d, window, &text);
            XFree(text.value);
        }
        connection->flush();
    }

    // Logical size = physical size / scale; reported only when something changed.
    void reportSize()
    {
        const float w = static_cast<float>(physicalWidth) / scale;
        const float h = static_cast<float>(physicalHeight) / scale;
        if (w == reportedWidth && h == reportedHeight && scale == reportedScale)
            return;
        reportedWidth = w;
        reportedHeight = h;
        reportedScale = scale;
        if (listener)
            listener->handleResized(w, h, scale);
    }

    // The frame timer runs exactly while a frame is wanted and the window is shown.
    void updateFrameTimer()
    {
        const bool shouldRun = (continuous || repaintPending) && visible && usable();
        if (shouldRun == timerRunning)
            return;
        if (shouldRun)
            startTimer();
        else
            stopTimer();
    }

    // Makes `fd` a timer that the loop watches, calling `fired` on this view; false without a loop or a timer.
    bool ensureLoopTimer(int& fd, void (Impl::*fired)())
    {
        NativeLoop* loop = X11Connection::loop();
        if (loop == nullptr)
            return false;
        if (fd >= 0)
            return true;
        fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
        if (fd < 0)
            return false;
        std::weak_ptr<bool> token = alive;
        loop->addFileDescriptor(fd, [this, token, timer = &fd, fired] {
            if (token.expired())
                return;
            std::uint64_t expirations = 0;
            [[maybe_unused]] const ssize_t n = ::read(*timer, &expirations, sizeof expirations);
            (this->*fired)();
        });
        return true;
    }

    void startTimer()
    {
        if (!ensureLoopTimer(timerFd, &Impl::onTimer))
            return;
        itimerspec period {};
        period.it_interval.tv_nsec = kFramePeriodNs;
        period.it_value.tv_nsec = kFramePeriodNs;
        timerfd_settime(timerFd, 0, &period, nullptr);
        timerRunning = true;
    }

    void stopTimer()
    {
        if (!timerRunning)
            return;
        itimerspec period {};
        timerfd_settime(timerFd, 0, &period, nullptr);
        timerRunning = false;
    }

    void onTimer()
    {
        if (continuous || repaintPending)
            renderFrame();
        else
            updateFrameTimer();
    }

    void renderFrame()
    {
        if (renderingFrame || !usable())
            return;
        renderingFrame = true;
        repaintPending = false;
        std::weak_ptr<bool> token = alive;
        presentNs = 0;
        const std::int64_t t0 = nowNs();
        if (listener)
            listener->handlePaint();
        if (token.expired())
            return;
        if (!popup)
            noteFrameTimes(t0, nowNs());
        ++frameCount;
        renderingFrame = false;
        connection->flush();
        updateFrameTimer();
    }

    // One line for a frame that took long to paint or to present, or, while rendering continuously, one
    // that came long after the frame before.
    void noteFrameTimes(std::int64_t start, std::int64_t end)
    {
        const double present = double(presentNs) / 1e6;
        const double paint = double(end - start - presentNs) / 1e6;
        const double gap = previousFrameEndNs == 0 ? 0.0 : double(start - previousFrameEndNs) / 1e6;
        if (paint > kSlowPaintMs || present > kSlowPresentMs || (gap > kSlowGapMs && continuous))
            logWindowLine("slow frame: paint " + whole(paint) + " ms, swap " + whole(present) + " ms, " + whole(gap)
                          + " ms since the frame before (" + (continuous ? "continuous" : "on demand") + ")");
        previousFrameEndNs = nowNs();
    }

    void requestRepaint()
    {
        repaintPending = true;
        updateFrameTimer();
    }

    void setScale(float newScale)
    {
        if (newScale == scale || !usable())
            return;
        const float logicalWidth = static_cast<float>(physicalWidth) / scale;
        const float logicalHeight = static_cast<float>(physicalHeight) / scale;
        scale = newScale;
        physicalWidth = physical(logicalWidth, scale);
        physicalHeight = physical(logicalHeight, scale);
        updateSizeHints(false);
        XResizeWindow(connection->display(), window, static_cast<unsigned>(physicalWidth),
                      static_cast<unsigned>(physicalHeight));
        reportSize();
        requestRepaint();
        connection->flush();
    }

    void desktopScaleChanged(float newScale) override { setScale(newScale); }

    void displayChanged(int width, int height, int bitsPerPixel) override
    {
        if (!popup && usable()) {
            logWindowLine("display changed: " + std::to_string(width) + " x " + std::to_string(height) + ", "
                          + std::to_string(bitsPerPixel) + " bits");
            keepInsideWorkArea(Keep::always);
        }
    }

    void workAreaChanged() override { keepInsideWorkArea(Keep::whenTheAreaMoved); }

    // The window manager's frame around the client, left, right, top and bottom; none without one.
    std::array<int, 4> frameExtents()
    {
        std::array<int, 4> extents {};
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(connection->display(), window, connection->atom("_NET_FRAME_EXTENTS"), 0, 4, False,
                               XA_CARDINAL, &type, &format, &count, &remaining, &data)
                == Success
            && data != nullptr && format == 32 && count == 4) {
            const long* v = reinterpret_cast<const long*>(data); // 32-bit items come as longs
            // A frame wider than a screen is no frame a manager draws; it must not push the client off it.
            for (std::size_t i = 0; i < 4; ++i)
                extents[i] = static_cast<int>(std::clamp(v[i], 0L, 512L));
        }
        if (data != nullptr)
            XFree(data);
        return extents;
    }

    enum class Keep { always, whenTheAreaMoved };

    // Brings the whole frame onto the work area of the monitor the window is on: after the screen changed,
    // when the work area moved, and once a window manager framed the window (a title bar above a window
    // that fills the screen is above the screen). Windows the manager maximises or shows full screen are
    // sized by it.
    void keepInsideWorkArea(Keep when)
    {
        if (popup || !usable() || fullScreen)
            return;
        const std::vector<Atom> states = readAtoms(connection->atom("_NET_WM_STATE"));
        const auto has = [&](const char* name) {
            return std::find(states.begin(), states.end(), connection->atom(name)) != states.end();
        };
        if (has("_NET_WM_STATE_FULLSCREEN") || (has("_NET_WM_STATE_MAXIMIZED_VERT") && has("_NET_WM_STATE_MAXIMIZED_HORZ")))
            return;
        const auto [left, right, top, bottom] = frameExtents();
        int x = 0, y = 0;
        ::Window child = 0;
        XTranslateCoordinates(connection->display(), window, connection->root(), 0, 0, &x, &y, &child);
        const X11Rect frame {x - left, y - top, physicalWidth + left + right, physicalHeight + top + bottom};
        const std::vector<X11Monitor> monitors = x11Monitors();
        const X11Monitor* monitor = monitorUnder(monitors, frame);
        if (monitor == nullptr)
            return;
        const X11Rect area = monitor->userArea;
        if (when == Keep::whenTheAreaMoved && area == keptInside)
            return;
        keptInside = area;
        const int fillingWidthBefore = fillingWidth, fillingHeightBefore = fillingHeight;
        fillingWidth = std::max(area.width - left - right, 1);
        fillingHeight = std::max(area.height - top - bottom, 1);
        const X11Rect fitted = fittedInside(frame, area);
        if (fitted == frame) {
            // A larger area lets a minimum size that gave way to a smaller one hold again.
            if (fillingWidth != fillingWidthBefore || fillingHeight != fillingHeightBefore)
                updateSizeHints(false);
            return;
        }
        const int newWidth = std::max(fitted.width - left - right, 1);
        const int newHeight = std::max(fitted.height - top - bottom, 1);
        logWindowLine("kept inside the work area: " + std::to_string(x) + "," + std::to_string(y) + " "
                      + std::to_string(physicalWidth) + " x " + std::to_string(physicalHeight) + " to "
                      + std::to_string(fitted.x + left) + "," + std::to_string(fitted.y + top) + " "
                      + std::to_string(newWidth) + " x " + std::to_string(newHeight));
        const bool resized = newWidth != physicalWidth || newHeight != physicalHeight;
        physicalWidth = newWidth;
        physicalHeight = newHeight;
        placeClient(fitted.x + left, fitted.y + top, resized);
        if (resized) {
            reportSize();
            requestRepaint();
        }
    }

    // Puts the client's origin at x, y (and gives it the view's size when asked), as the window manager
    // will take it.
    void placeClient(int x, int y, bool resize)
    {
        Display* d = connection->display();
        updateSizeHints(true);
        if (resize)
            XMoveResizeWindow(d, window, x, y, static_cast<unsigned>(physicalWidth), static_cast<unsigned>(physicalHeight));
        else
            XMoveWindow(d, window, x, y);
        if (visible && !popup && hasWindowManager()) {
            // A window manager may drop a plain move while it is still taking the window on; the EWMH request
            // (static gravity, x and y, and width and height when resizing, from an application) is the one
            // it always reads.
            XEvent e {};
            e.xclient.type = ClientMessage;
            e.xclient.window = window;
            e.xclient.message_type = connection->atom("_NET_MOVERESIZE_WINDOW");
            e.xclient.format = 32;
            e.xclient.data.l[0] = StaticGravity | (1 << 8) | (1 << 9) | (resize ? (1 << 10) | (1 << 11) : 0) | (1 << 12);
            e.xclient.data.l[1] = x;
            e.xclient.data.l[2] = y;
            e.xclient.data.l[3] = physicalWidth;
            e.xclient.data.l[4] = physicalHeight;
            XSendEvent(d, connection->root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        }
        connection->flush();
    }

    void connectionLost() override
    {
        stopTimer();
        // The dead connection refuses the requests; these only free our side's memory.
        if (inputContext)
            XDestroyIC(inputContext);
        if (gc)
            XFreeGC(connection->display(), gc);
        inputContext = nullptr;
        gc = nullptr;
        presenter.reset();
        window = 0;
        colormap = 0;
        visible = false;
    }

    // Maps and raises the window, and tells a window manager the user asked for it (it may then focus it).
    void askToMap()
    {
        Display* d = connection->display();
        XMapRaised(d, window);
        if (!popup)
            askForActivation();
    }

    void askForActivation()
    {
        XEvent e {};
        e.xclient.type = ClientMessage;
        e.xclient.window = window;
        e.xclient.message_type = connection->atom("_NET_ACTIVE_WINDOW");
        e.xclient.format = 32;
        e.xclient.data.l[0] = 1;
        XSendEvent(connection->display(), connection->root(), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &e);
    }

    // A manager put WM_STATE on the window: it has taken it on. Asked once more for the keyboard when the
    // first ask went unheard and the window still lacks it.
    void takenOnByManager()
    {
        if (!activationUnheard || !usable())
            return;
        activationUnheard = false;
        if (!visible || holdsFocusNow())
            return;
        logWindowLine("taken on by a window manager that started later: asking for the keyboard again");
        askForActivation();
        connection->flush();
    }

    // Popups bypass the window manager, so their map is never redirected.
    void watchMapping()
    {
        if (popup || !usable())
            return;
        mapWanted = true;
        mapAsks = 0;
        armMapCheck();
    }

    void armMapCheck()
    {
        if (!ensureLoopTimer(mapCheckFd, &Impl::checkMapped))
            return;
        // Half a second, then twice as long each time, up to a few seconds.
        const std::int64_t ms = std::min<std::int64_t>(kMapCheckFirstMs << std::min(mapAsks, 4), kMapCheckLongestMs);
        itimerspec once {};
        once.it_value.tv_sec = static_cast<time_t>(ms / 1000);
        once.it_value.tv_nsec = static_cast<long>((ms % 1000) * 1'000'000);
        timerfd_settime(mapCheckFd, 0, &once, nullptr);
    }

    // Once a window manager has put WM_STATE on the window, whether it is mapped is its call (minimised,
    // on another desktop).
    bool managed()
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        const Atom wmState = connection->atom("WM_STATE");
        const bool found = XGetWindowProperty(connection->display(), window, wmState, 0, 1, False, wmState, &type,
                                              &format, &count, &remaining, &data)
                               == Success
                           && data != nullptr && count > 0;
        if (data != nullptr)
            XFree(data);
        return found;
    }

    void checkMapped()
    {
        if (!mapWanted || mapped || !usable() || managed())
            return;
        if (++mapAsks > kMaxMapAsks) {
            logWindowLine("still not shown after " + std::to_string(kMaxMapAsks) + " requests");
            return;
        }
        if (mapAsks == 1)
            logWindowLine("not shown yet: asking the window manager again");
        askToMap();
        connection->flush();
        armMapCheck();
    }

    // The manager's check window, or 0. A manager that has quit leaves the root's property behind, naming a
    // window that is gone; only a check window that names itself belongs to a running manager.
    ::Window checkWindowOf(::Window holder)
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        ::Window named = 0;
        connection->beginErrorTrap();
        if (XGetWindowProperty(connection->display(), holder, connection->atom("_NET_SUPPORTING_WM_CHECK"), 0, 1,
                               False, XA_WINDOW, &type, &format, &count, &remaining, &data)
                == Success
            && data != nullptr && count == 1)
            named = *reinterpret_cast<const ::Window*>(data);
        if (data != nullptr)
            XFree(data);
        connection->endErrorTrap();
        return named;
    }

    bool hasWindowManager()
    {
        const ::Window check = checkWindowOf(connection->root());
        return check != 0 && checkWindowOf(check) == check;
    }

    // Adds or removes a _NET_WM_STATE flag: through the window manager when the window is shown, else on
    // the property it reads at mapping time.
    void setNetState(const char* name, bool on)
    {
        Display* d = connection->display();
        const Atom stateAtom = connection->atom("_NET_WM_STATE");
        const Atom flag = connection->atom(name);
        if (visible && hasWindowManager()) {
            XEvent e {};
            e.xclient.type = ClientMessage;
            e.xclient.window = window;
            e.xclient.message_type = stateAtom;
            e.xclient.format = 32;
            e.xclient.data.l[0] = on ? 1 : 0;
            e.xclient.data.l[1] = static_cast<long>(flag);
            e.xclient.data.l[3] = 1; // from an application
            XSendEvent(d, connection->root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        }
        // Kept on the window too, so tools and a later window manager read the same state.
        std::vector<Atom> states = readAtoms(stateAtom);
        std::erase(states, flag);
        if (on)
            states.push_back(flag);
        XChangeProperty(d, window, stateAtom, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(states.data()), static_cast<int>(states.size()));
        connection->flush();
    }

    std::vector<Atom> readAtoms(Atom property)
    {
        std::vector<Atom> atoms;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(connection->display(), window, property, 0, 64, False, XA_ATOM, &type, &format, &count,
                               &remaining, &data)
                == Success
            && data != nullptr) {
            const Atom* a = reinterpret_cast<const Atom*>(data);
            atoms.assign(a, a + count);
            XFree(data);
        }
        return atoms;
    }

    void applyTopmost()
    {
        if (!usable() || popup)
            return;
        const bool wanted = windowLevel == 2 || (windowLevel == 1 && owner == 0 && appIsForeground);
        const auto states = readAtoms(connection->atom("_NET_WM_STATE"));
        const bool has = std::find(states.begin(), states.end(), connection->atom("_NET_WM_STATE_ABOVE")) != states.end();
        if (wanted != has)
            setNetState("_NET_WM_STATE_ABOVE", wanted);
    }

    // Frameless windows: a press near an edge hands the resize to the window manager.
    bool startBorderResize(const XButtonEvent& e)
    {
        if (!frameless || !resizable || e.button != 1 || fullScreen)
            return false;
        const int border = static_cast<int>(std::lround(scale * kResizeBorder));
        const bool l = e.x < border, t = e.y < border;
        const bool r = e.x >= physicalWidth - border, b = e.y >= physicalHeight - border;
        int direction = -1;
        if (t && l) direction = topLeft;
        else if (t && r) direction = topRight;
        else if (b && l) direction = bottomLeft;
        else if (b && r) direction = bottomRight;
        else if (l) direction = left;
        else if (r) direction = right;
        else if (t) direction = top;
        else if (b) direction = bottom;
        if (direction < 0)
            return false;
        Display* d = connection->display();
        XUngrabPointer(d, e.time);
        XEvent m {};
        m.xclient.type = ClientMessage;
        m.xclient.window = window;
        m.xclient.message_type = connection->atom("_NET_WM_MOVERESIZE");
        m.xclient.format = 32;
        m.xclient.data.l[0] = e.x_root;
        m.xclient.data.l[1] = e.y_root;
        m.xclient.data.l[2] = direction;
        m.xclient.data.l[3] = 1;
        m.xclient.data.l[4] = 1;
        XSendEvent(d, connection->root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &m);
        connection->flush();
        return true;
    }

    void handleButtonPress(const XButtonEvent& e)
    {
        const float x = static_cast<float>(e.x) / scale, y = static_cast<float>(e.y) / scale;
        const X11Modifiers mods = modifiersFrom(e.state);
        if (e.button >= 4 && e.button <= 7) {
            // 4 and 5 turn the wheel away from and towards the user; 6 and 7 tilt it left and right.
            const float dy = e.button == 4 ? kWheelNotch : e.button == 5 ? -kWheelNotch : 0.0f;
            const float dx = e.button == 6 ? kWheelNotch : e.button == 7 ? -kWheelNotch : 0.0f;
            if (listener)
                listener->handleMouseWheelAt(x, y, dx, dy, false, mods);
            return;
        }
        const int button = e.button == 1 ? 0 : e.button == 3 ? 1 : e.button == 2 ? 2 : -1;
        if (button < 0)
            return;
        if (startBorderResize(e))
            return;
        if (!popup)
            grabFocus();
        heldButtons |= 1 << button;
        const bool sameClick = button == lastClickButton && clickCount > 0 && e.time - lastClickTime <= kDoubleClickMs
                               && std::abs(e.x - lastClickX) <= kDoubleClickWidth / 2
                               && std::abs(e.y - lastClickY) <= kDoubleClickWidth / 2;
        clickCount = sameClick ? clickCount + 1 : 1;
        lastClickTime = e.time;
        lastClickX = e.x;
        lastClickY = e.y;
        lastClickButton = button;
        if (listener)
            listener->handleMouseDown(button, x, y, mods, clickCount);
    }

    void handleButtonRelease(const XButtonEvent& e)
    {
        const int button = e.button == 1 ? 0 : e.button == 3 ? 1 : e.button == 2 ? 2 : -1;
        if (button < 0 || (heldButtons & (1 << button)) == 0)
            return;
        heldButtons &= ~(1 << button);
        std::weak_ptr<bool> token = alive;
        if (listener)
            listener->handleMouseUp(button, static_cast<float>(e.x) / scale, static_cast<float>(e.y) / scale,
                                    modifiersFrom(e.state));
        if (token.expired())
            return;
        const bool outside = e.x < 0 || e.y < 0 || e.x >= physicalWidth || e.y >= physicalHeight;
        if (heldButtons == 0 && outside && listener) {
            pointerInside = false;
            listener->handleMouseExit();
        }
    }

    static bool isModifierKey(KeySym k)
    {
        return k == XK_Shift_L || k == XK_Shift_R || k == XK_Control_L || k == XK_Control_R || k == XK_Alt_L
               || k == XK_Alt_R || k == XK_Meta_L || k == XK_Meta_R;
    }

    void handleKeyEvent(XKeyEvent& e)
    {
        const bool isDown = e.type == KeyPress;
        const KeySym keysym = XLookupKeysym(&e, 0);
        X11Modifiers mods = modifiersFrom(e.state);
        if (isModifierKey(keysym)) {
            // The event's state is the one before this key; the listener wants the one after it.
            if (keysym == XK_Shift_L || keysym == XK_Shift_R)
                mods.shift = isDown;
            else if (keysym == XK_Control_L || keysym == XK_Control_R)
                mods.ctrl = mods.cmd = isDown;
            else
                mods.alt = isDown;
            if (listener)
                listener->handleModifierKeysChanged(mods);
            return;
        }
        const bool isRepeat = isDown && heldKeys.count(e.keycode) > 0;
        if (isDown)
            heldKeys.insert(e.keycode);
        else
            heldKeys.erase(e.keycode);
        const int id = nativeKeyIdForKeysym(keysym);
        std::weak_ptr<bool> token = alive;
        if (id != 0 && listener)
            listener->handleKey(id, isDown, isRepeat, mods);
        // The character follows its key even when the key was used: a text field claims printable keys
        // (so that no parent takes them as shortcuts) and then takes the character as typed text.
        if (token.expired() || !isDown || listener == nullptr)
            return;
        const std::string text = lookupText(e);
        if (!text.empty())
            listener->handleTextInput(text);
    }

    std::string lookupText(XKeyEvent& e)
    {
        char buffer[64];
        KeySym keysym = 0;
        Status status = 0;
        std::string text;
        if (inputContext != nullptr) {
            int n = Xutf8LookupString(inputContext, &e, buffer, sizeof buffer, &keysym, &status);
            if (status == XBufferOverflow) {
                text.resize(static_cast<size_t>(n));
                n = Xutf8LookupString(inputContext, &e, text.data(), n, &keysym, &status);
                text.resize(static_cast<size_t>(std::max(n, 0)));
            } else if (status == XLookupChars || status == XLookupBoth) {
                text.assign(buffer, static_cast<size_t>(std::max(n, 0)));
            }
        } else {
            const int n = XLookupString(&e, buffer, sizeof buffer, &keysym, nullptr);
            // Without an input method only ASCII is trusted; the rest depends on the locale's charset.
            for (int i = 0; i < n; ++i)
                if (static_cast<unsigned char>(buffer[i]) < 0x80)
                    text.push_back(buffer[i]);
        }
        // Control characters arrive as keys (Return, Tab, Backspace, Escape) or not at all.
        std::erase_if(text, [](char c) { return static_cast<unsigned char>(c) < 32 || c == 127; });
        return text;
    }

    void handleClientMessage(const XClientMessageEvent& e)
    {
        Display* d = connection->display();
        if (e.message_type == connection->atom("WM_PROTOCOLS")) {
            const Atom protocol = static_cast<Atom>(e.data.l[0]);
            if (protocol == connection->atom("WM_DELETE_WINDOW")) {
                // A close request never destroys the window; the application decides.
                std::weak_ptr<bool> token = alive;
                const bool hideIt = listener == nullptr || listener->handleCloseRequest();
                if (!token.expired() && hideIt)
                    hide();
            } else if (protocol == connection->atom("_NET_WM_PING")) {
                XEvent reply {};
                reply.xclient = e;
                reply.xclient.window = connection->root();
                XSendEvent(d, connection->root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &reply);
            }
            return;
        }
        handleDnd(e);
    }

    void sendDnd(::Window target, const char* type, long l1, long l2, long l3, long l4)
    {
        XEvent m {};
        m.xclient.type = ClientMessage;
        m.xclient.window = target;
        m.xclient.message_type = connection->atom(type);
        m.xclient.format = 32;
        m.xclient.data.l[0] = static_cast<long>(window);
        m.xclient.data.l[1] = l1;
        m.xclient.data.l[2] = l2;
        m.xclient.data.l[3] = l3;
        m.xclient.data.l[4] = l4;
        XSendEvent(connection->display(), target, False, NoEventMask, &m);
        connection->flush();
    }

    // Whether a drag source offers a list of files: among the three types in the enter message, or in
    // its XdndTypeList when it has more.
    bool offersUriList(const XClientMessageEvent& e)
    {
        const Atom uriList = connection->atom("text/uri-list");
        if ((e.data.l[1] & 1) == 0)
            return static_cast<Atom>(e.data.l[2]) == uriList || static_cast<Atom>(e.data.l[3]) == uriList
                   || static_cast<Atom>(e.data.l[4]) == uriList;
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        bool found = false;
        connection->beginErrorTrap();
        if (XGetWindowProperty(connection->display(), static_cast<::Window>(e.data.l[0]),
                               connection->atom("XdndTypeList"), 0, 256, False, XA_ATOM, &type, &format, &count,
                               &remaining, &data)
                == Success
            && data != nullptr) {
            const Atom* atoms = reinterpret_cast<const Atom*>(data);
            found = format == 32 && std::find(atoms, atoms + count, uriList) != atoms + count;
            XFree(data);
        }
        connection->endErrorTrap();
        return found;
    }

    // Ends a drag over the window: the listener's target hears that it left.
    void endDrag(bool tellListener)
    {
        const bool shown = dndShownFiles;
        dndSource = 0;
        dndOffersFiles = dndAskedForFiles = dndShownFiles = dndDropping = false;
        dndFiles.clear();
        if (tellListener && shown && listener)
            listener->handleFileDragEnterOrExit(false);
    }

    void handleDnd(const XClientMessageEvent& e)
    {
        const ::Window source = static_cast<::Window>(e.data.l[0]);
        if (e.message_type == connection->atom("XdndEnter")) {
            endDrag(true);
            dndSource = source;
            dndOffersFiles = offersUriList(e);
        } else if (e.message_type == connection->atom("XdndPosition")) {
            if (source != dndSource) // a position without its enter: a source we do not know the types of
                return;
            const long packed = e.data.l[2];
            ::Window child = 0;
            XTranslateCoordinates(connection->display(), connection->root(), window, static_cast<int>((packed >> 16) & 0xFFFF),
                                  static_cast<int>(packed & 0xFFFF), &dndX, &dndY, &child);
            // The names are only known once the source hands them over; the listener sees the drag from then on.
            if (dndOffersFiles && !dndAskedForFiles) {
                dndAskedForFiles = true;
                XConvertSelection(connection->display(), connection->atom("XdndSelection"),
                                  connection->atom("text/uri-list"), connection->atom("PELORIN_DRAG"), window,
                                  static_cast<Time>(e.data.l[3]));
            }
            // Accept (or not), no rectangle of silence, the copy action.
            sendDnd(source, "XdndStatus", dndOffersFiles ? 1 : 0, 0, 0,
                    static_cast<long>(dndOffersFiles ? connection->atom("XdndActionCopy") : 0));
            if (dndShownFiles && listener)
                listener->handleFileDragMove(dndFiles, static_cast<float>(dndX) / scale, static_cast<float>(dndY) / scale);
        } else if (e.message_type == connection->atom("XdndLeave")) {
            if (source == dndSource)
                endDrag(true);
        } else if (e.message_type == connection->atom("XdndDrop")) {
            if (source != dndSource || !dndOffersFiles) {
                sendDnd(source, "XdndFinished", 0, 0, 0, 0);
                if (source == dndSource)
                    endDrag(true);
                return;
            }
            dndDropping = true;
            XConvertSelection(connection->display(), connection->atom("XdndSelection"), connection->atom("text/uri-list"),
                              connection->atom("PELORIN_DROP"), window, static_cast<Time>(e.data.l[2]));
            connection->flush();
        }
    }

    std::string takeUriList(Atom property)
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        std::string list;
        if (XGetWindowProperty(connection->display(), window, property, 0, 1 << 22, True, AnyPropertyType, &type,
                               &format, &count, &remaining, &data)
                == Success
            && data != nullptr) {
            if (format == 8)
                list.assign(reinterpret_cast<const char*>(data), count);
            XFree(data);
        }
        return list;
    }

    void handleSelectionNotify(const XSelectionEvent& e)
    {
        if (e.property == connection->atom("PELORIN_DRAG")) {
            std::vector<std::string> paths = parseUriList(takeUriList(e.property));
            // An answer after the drag ended, or one without files, changes nothing.
            if (dndSource == 0 || !dndAskedForFiles || dndShownFiles || paths.empty())
                return;
            dndFiles = std::move(paths);
            dndShownFiles = true;
            if (listener)
                listener->handleFileDragMove(dndFiles, static_cast<float>(dndX) / scale, static_cast<float>(dndY) / scale);
            return;
        }
        // A refused conversion names no property; only the drop's refusal ends anything.
        if (e.property != connection->atom("PELORIN_DROP") && !(e.property == None && dndDropping))
            return;
        const std::string list = e.property == None ? std::string() : takeUriList(e.property);
        const ::Window source = dndSource;
        // The drop replaces the leave: the target that was shown the drag gets the files, not an exit.
        endDrag(false);
        const std::vector<std::string> paths = parseUriList(list);
        sendDnd(source, "XdndFinished", paths.empty() ? 0 : 1, 0,
                static_cast<long>(paths.empty() ? 0 : connection->atom("XdndActionCopy")), 0);
        if (!paths.empty() && listener)
            listener->handleFilesDropped(paths, static_cast<float>(dndX) / scale, static_cast<float>(dndY) / scale);
        requestRepaint();
    }

    void handleConfigure(const XConfigureEvent& e)
    {
        // Logged when the server's size changes, also when it only confirms one the view asked for.
        if (!popup && (e.width != serverWidth || e.height != serverHeight))
            logWindowLine("size " + std::to_string(e.width) + " x " + std::to_string(e.height) + " (kind 0)");
        serverWidth = e.width;
        serverHeight = e.height;
        if (e.width != physicalWidth || e.height != physicalHeight) {
            physicalWidth = e.width;
            physicalHeight = e.height;
            reportSize();
            requestRepaint();
        }
    }

    void handleXEvent(XEvent& event) override
    {
        // While a file dialog runs, windows paint but take no input, as under a modal system dialog.
        if (isInputBlockedByDialog()
            && (event.type == ButtonPress || event.type == ButtonRelease || event.type == KeyPress
                || event.type == KeyRelease || event.type == MotionNotify))
            return;
        if (event.type == PropertyNotify && awaitingFrame && event.xproperty.atom == connection->atom("_NET_FRAME_EXTENTS")) {
            awaitingFrame = false;
            keepInsideWorkArea(Keep::always);
        }
        switch (event.type) {
        case ConfigureNotify: handleConfigure(event.xconfigure); break;
        case Expose:
            if (!popup)
                logWindowLine("system asked for a repaint of " + std::to_string(event.xexpose.x) + ","
                              + std::to_string(event.xexpose.y) + " " + std::to_string(event.xexpose.width) + " x "
                              + std::to_string(event.xexpose.height));
            if (listener)
                listener->handleExposed();
            repaintPending = true;
            updateFrameTimer();
            break;
        case MapNotify:
            visible = true;
            mapped = true;
            requestRepaint();
            connection->tellWindowMapped(window);
            break;
        case UnmapNotify:
            visible = false;
            mapped = false;
            updateFrameTimer();
            break;
        case FocusIn:
        case FocusOut:
            if (event.xfocus.mode == NotifyGrab || event.xfocus.mode == NotifyUngrab
                || event.xfocus.detail == NotifyPointer)
                break;
            if (!usable() || holdsFocusNow() != (event.type == FocusIn))
                break;
            if (!popup && appIsForeground != (event.type == FocusIn))
                logWindowLine(event.type == FocusIn ? "application activated" : "application deactivated");
            appIsForeground = event.type == FocusIn;
            if (inputContext) {
                if (appIsForeground)
                    XSetICFocus(inputContext);
                else
                    XUnsetICFocus(inputContext);
            }
            {
                std::weak_ptr<bool> token = alive;
                if (listener)
                    listener->handleActivated(appIsForeground);
                if (!token.expired() && windowLevel == 1)
                    applyTopmost();
            }
            break;
        case ButtonPress: handleButtonPress(event.xbutton); break;
        case ButtonRelease: handleButtonRelease(event.xbutton); break;
        case MotionNotify:
            pointerInside = true;
            if (listener)
                listener->handleMouseMove(static_cast<float>(event.xmotion.x) / scale,
                                          static_cast<float>(event.xmotion.y) / scale, modifiersFrom(event.xmotion.state));
            break;
        case LeaveNotify:
            if (event.xcrossing.mode == NotifyNormal && heldButtons == 0 && listener) {
                pointerInside = false;
                listener->handleMouseExit();
            }
            break;
        case KeyPress:
        case KeyRelease: handleKeyEvent(event.xkey); break;
        case ClientMessage: handleClientMessage(event.xclient); break;
        case PropertyNotify:
            if (event.xproperty.state == PropertyNewValue && event.xproperty.atom == connection->atom("WM_STATE"))
                takenOnByManager();
            break;
        case SelectionNotify: handleSelectionNotify(event.xselection); break;
        default: break;
        }
    }

    static std::vector<std::string> parseUriList(const std::string& list)
    {
        static const std::string host = localHostName();
        return localPathsFromUriList(list, host);
    }

    void hide()
    {
        if (!usable())
            return;
        XUnmapWindow(connection->display(), window);
        activationUnheard = false;
        if (!popup)
            XWithdrawWindow(connection->display(), window, connection->screen());
        visible = false;
        mapWanted = false;
        awaitingFrame = true;
        connection->flush();
        updateFrameTimer();
    }

    void grabFocus()
    {
        if (!usable() || popup || !visible)
            return;
        connection->beginErrorTrap();
        XSetInputFocus(connection->display(), window, RevertToParent, CurrentTime);
        connection->endErrorTrap();
    }
};

X11View::X11View(const X11ViewOptions& options, X11ViewListener* listener) : impl_(std::make_unique<Impl>())
{
    impl_->listener = listener;
    impl_->create(options);
}

X11View::~X11View() { impl_->destroy(); }

unsigned long X11View::getNativeHandle() const { return impl_->usable() ? impl_->window : 0; }

float X11View::getWidth() const
{
    return impl_->usable() ? static_cast<float>(impl_->physicalWidth) / impl_->scale : impl_->loggedWidth;
}

float X11View::getHeight() const
{
    return impl_->usable() ? static_cast<float>(impl_->physicalHeight) / impl_->scale : impl_->loggedHeight;
}

float X11View::getScale() const { return impl_->scale; }

void X11View::setSize(float width, float height)
{
    impl_->loggedWidth = width;
    impl_->loggedHeight = height;
    if (!impl_->usable())
        return;
    impl_->physicalWidth = physical(width, impl_->scale);
    impl_->physicalHeight = physical(height, impl_->scale);
    impl_->updateSizeHints(false);
    XResizeWindow(impl_->connection->display(), impl_->window, static_cast<unsigned>(impl_->physicalWidth),
                  static_cast<unsigned>(impl_->physicalHeight));
    impl_->connection->flush();
    impl_->reportSize();
}

void X11View::setMinimumSize(float width, float height)
{
    impl_->minimumWidth = width;
    impl_->minimumHeight = height;
    if (impl_->usable()) {
        impl_->updateSizeHints(false);
        impl_->connection->flush();
    }
}

void X11View::setResizable(bool resizable)
{
    if (impl_->popup || resizable == impl_->resizable)
        return;
    impl_->resizable = resizable;
    if (impl_->usable()) {
        impl_->updateSizeHints(false);
        impl_->connection->flush();
    }
}

bool X11View::isResizable() const { return !impl_->popup && impl_->resizable; }

void X11View::setTitle(const std::string& utf8) { impl_->setTitle(utf8); }

std::pair<float, float> X11View::getScreenPosition() const
{
    if (!impl_->usable())
        return {0.0f, 0.0f};
    int x = 0, y = 0;
    ::Window child = 0;
    XTranslateCoordinates(impl_->connection->display(), impl_->window, impl_->connection->root(), 0, 0, &x, &y, &child);
    return {static_cast<float>(x) / impl_->scale, static_cast<float>(y) / impl_->scale};
}

void X11View::setScreenPosition(float x, float y)
{
    if (!impl_->usable())
        return;
    impl_->placeClient(static_cast<int>(std::lround(x * impl_->scale)), static_cast<int>(std::lround(y * impl_->scale)),
                       false);
}

void X11View::showAndBringToFront()
{
    if (!impl_->usable())
        return;
    impl_->activationUnheard = !impl_->popup && !impl_->hasWindowManager();
    impl_->askToMap();
    impl_->visible = true;
    impl_->compositorRuns.reset();
    impl_->watchMapping();
    impl_->connection->flush();
    impl_->requestRepaint();
}

void X11View::hide() { impl_->hide(); }

bool X11View::isVisible() const { return impl_->visible; }

void X11View::setMinimised(bool minimised)
{
    if (!impl_->usable() || impl_->popup)
        return;
    if (minimised) {
        impl_->mapWanted = false;
        XIconifyWindow(impl_->connection->display(), impl_->window, impl_->connection->screen());
    } else {
        XMapRaised(impl_->connection->display(), impl_->window);
        impl_->watchMapping();
    }
    impl_->connection->flush();
}

bool X11View::isMinimised() const
{
    if (!impl_->usable() || impl_->popup)
        return false;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    bool iconic = false;
    const Atom wmState = impl_->connection->atom("WM_STATE");
    if (XGetWindowProperty(impl_->connection->display(), impl_->window, wmState, 0, 2, False, wmState, &type, &format,
                           &count, &remaining, &data)
            == Success
        && data != nullptr) {
        iconic = count >= 1 && reinterpret_cast<const long*>(data)[0] == IconicState;
        XFree(data);
    }
    return iconic;
}

void X11View::setFullScreen(bool fullScreen)
{
    Impl& v = *impl_;
    if (!v.usable() || v.popup || fullScreen == v.fullScreen)
        return;
    v.fullScreen = fullScreen;
    if (v.hasWindowManager()) {
        v.setNetState("_NET_WM_STATE_FULLSCREEN", fullScreen);
        return;
    }
    // No window manager to ask: cover the monitor under the window ourselves, and put it back after.
    Display* d = v.connection->display();
    if (fullScreen) {
        const auto [lx, ly] = getScreenPosition();
        v.savedRect = {static_cast<int>(std::lround(lx * v.scale)), static_cast<int>(std::lround(ly * v.scale)),
                       v.physicalWidth, v.physicalHeight};
        X11Rect cover {0, 0, DisplayWidth(d, v.connection->screen()), DisplayHeight(d, v.connection->screen())};
        const int cx = v.savedRect.x + v.savedRect.width / 2, cy = v.savedRect.y + v.savedRect.height / 2;
        // Monitors may nest (halves set on a screen that keeps its own): the innermost one is under the window.
        std::int64_t coverArea = -1;
        for (const auto& m : x11Monitors())
            if (cx >= m.total.x && cx < m.total.x + m.total.width && cy >= m.total.y && cy < m.total.y + m.total.height)
                if (const std::int64_t area = std::int64_t(m.total.width) * m.total.height; coverArea < 0 || area < coverArea) {
                    cover = m.total;
                    coverArea = area;
                }
        v.setNetState("_NET_WM_STATE_FULLSCREEN", true);
        XMoveResizeWindow(d, v.window, cover.x, cover.y, static_cast<unsigned>(cover.width),
                          static_cast<unsigned>(cover.height));
    } else {
        v.setNetState("_NET_WM_STATE_FULLSCREEN", false);
        XMoveResizeWindow(d, v.window, v.savedRect.x, v.savedRect.y, static_cast<unsigned>(v.savedRect.width),
                          static_cast<unsigned>(v.savedRect.height));
    }
    v.connection->flush();
}

bool X11View::isFullScreen() const { return impl_->fullScreen; }

void X11View::grabFocus() { impl_->grabFocus(); }

void X11View::setWindowLevel(int level)
{
    impl_->windowLevel = level;
    impl_->applyTopmost();
}

int X11View::getWindowLevel() const { return impl_->windowLevel; }

void X11View::setOwner(X11View* owner)
{
    Impl& v = *impl_;
    if (!v.usable() || v.popup)
        return;
    const ::Window handle = owner != nullptr && owner != this ? owner->impl_->window : 0;
    v.owner = handle;
    if (handle != 0)
        XSetTransientForHint(v.connection->display(), v.window, handle);
    else
        XDeleteProperty(v.connection->display(), v.window, XA_WM_TRANSIENT_FOR);
    v.applyTopmost();
    v.connection->flush();
}

void X11View::setModal(bool modal)
{
    if (impl_->usable() && !impl_->popup)
        impl_->setNetState("_NET_WM_STATE_MODAL", modal);
}

void X11View::setOpacity(float opacity)
{
    Impl& v = *impl_;
    if (!v.usable())
        return;
    const float o = std::clamp(opacity, 0.0f, 1.0f);
    const bool wasTranslucent = v.opacity < 1.0f;
    v.opacity = o;
    Display* d = v.connection->display();
    const Atom property = v.connection->atom("_NET_WM_WINDOW_OPACITY");
    if (o < 1.0f) {
        if (!wasTranslucent)
            logWindowLine("opacity " + fixed2(o) + ": layered style added");
        const unsigned long value = static_cast<unsigned long>(std::llround(static_cast<double>(o) * 0xFFFFFFFFu));
        XChangeProperty(d, v.window, property, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&value), 1);
    } else if (wasTranslucent) {
        logWindowLine("opacity back to 1: layered style removed, whole window redrawn");
        XDeleteProperty(d, v.window, property);
        v.requestRepaint();
    }
    v.connection->flush();
}

float X11View::getOpacity() const { return impl_->opacity; }

bool X11View::isTransparent() const { return impl_->transparent; }

void X11View::setContinuousRendering(bool continuous)
{
    impl_->continuous = continuous;
    impl_->updateFrameTimer();
}

void X11View::requestRepaint() { impl_->requestRepaint(); }

void X11View::setMouseCursor(int cursor) { impl_->setMouseCursor(cursor); }

int X11View::getMouseCursor() const { return std::max(impl_->cursor, 0); }

int X11View::getFrameCount() const { return impl_->frameCount; }

void X11View::setIcon(const std::vector<std::uint32_t>& pixels, int side)
{
    if (side <= 0 || pixels.size() < static_cast<std::size_t>(side) * static_cast<std::size_t>(side))
        return;
    std::vector<Icon> icons;
    for (const int size : {64, 32}) {
        Icon icon {size, {}};
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                icon.pixels.push_back(pixels[static_cast<std::size_t>(y * side / size) * static_cast<std::size_t>(side)
                                             + static_cast<std::size_t>(x * side / size)]);
        icons.push_back(std::move(icon));
    }
    setIcons(icons);
}

void X11View::setIcons(const std::vector<Icon>& icons)
{
    Impl& v = *impl_;
    if (!v.usable())
        return;
    // Each size is "width, height, ARGB rows" with straight (not premultiplied) alpha.
    std::vector<unsigned long> data;
    for (const Icon& icon : icons) {
        const std::size_t count = static_cast<std::size_t>(icon.side) * static_cast<std::size_t>(icon.side);
        if (icon.side <= 0 || icon.pixels.size() < count)
            continue;
        data.push_back(static_cast<unsigned long>(icon.side));
        data.push_back(static_cast<unsigned long>(icon.side));
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t p = icon.pixels[i];
            const std::uint32_t a = p >> 24;
            std::uint32_t out = 0;
            if (a != 0) {
                auto channel = [&](int shift) {
                    const std::uint32_t c = (p >> shift) & 0xFF;
                    return std::min<std::uint32_t>(255, (c * 255 + a / 2) / a) << shift;
                };
                out = (a << 24) | channel(16) | channel(8) | channel(0);
            }
            data.push_back(out);
        }
    }
    if (data.empty())
        return;
    XChangeProperty(v.connection->display(), v.window, v.connection->atom("_NET_WM_ICON"), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    v.connection->flush();
}

void X11View::presentPixels(const std::uint32_t* pixels, int stride, int frameHeight, const std::vector<Area>& areas)
{
    Impl& v = *impl_;
    if (!v.usable() || pixels == nullptr || areas.empty())
        return;
    const std::int64_t start = nowNs();
    v.presenter.present(*v.connection, v.window, v.gc, v.visual, v.depth, pixels, stride, frameHeight, areas);
    if (v.cutsClearParts)
        v.shapeToOpaquePart(pixels, stride, frameHeight);
    v.presentNs += nowNs() - start;
}

std::vector<X11View::Area> opaqueBands(const std::uint32_t* pixels, int stride, int width, int height)
{
    std::vector<X11View::Area> bands;
    std::vector<X11View::Area> row, previous;
    std::size_t bandStart = 0;
    for (int y = 0; y < height; ++y) {
        row.clear();
        const std::uint32_t* line = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < width;) {
            while (x < width && (line[x] >> 24) < 0x80)
                ++x;
            const int runStart = x;
            while (x < width && (line[x] >> 24) >= 0x80)
                ++x;
            if (x > runStart)
                row.push_back({runStart, y, x - runStart, 1});
        }
        const bool same = !row.empty() && row.size() == previous.size()
                          && std::equal(row.begin(), row.end(), previous.begin(), [](const auto& a, const auto& b) {
                                 return a.x == b.x && a.width == b.width;
                             });
        if (same) {
            for (std::size_t i = bandStart; i < bands.size(); ++i)
                ++bands[i].height;
        } else {
            bandStart = bands.size();
            bands.insert(bands.end(), row.begin(), row.end());
        }
        previous = row;
    }
    return bands;
}

bool X11View::isUsingSharedMemory() const { return impl_->presenter.usingSharedMemory(); }

X11View::FrameMemory X11View::getFrameMemory(int width, int height)
{
    Impl& v = *impl_;
    if (!v.usable() || width <= 0 || height <= 0)
        return {};
    return v.presenter.frameMemory(*v.connection, v.visual, v.depth, width, height);
}

} // namespace pelorin::x11
