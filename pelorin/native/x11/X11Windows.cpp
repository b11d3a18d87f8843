/*
 * Connects the toolkit's window, clipboard, display and logging hooks to X11. installX11Windows
 * registers a factory whose windows each own an X11View and act as its listener: input goes from
 * the view to the peer with its modifiers translated, and window requests go the other way. A
 * paint takes one of three routes, fixed by the renderer members that are set: the OpenGL peer
 * renderer, software frames through the GLX presenter, or software frames as X images. The
 * renderer kind and the list of application windows are shared by the process without locking, so
 * all of this belongs on the message thread.
 */
#include "pelorin/native/x11/X11Windows.h"

#include "pelorin/core/Logger.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/gui/Clipboard.h"
#include "pelorin/gui/ComponentPeer.h"
#include "pelorin/gui/NativeDesktop.h"
#include "pelorin/gui/NativeView.h"
#include "pelorin/native/x11/GlxPresenter.h"
#include "pelorin/native/x11/OpenGLPeerRenderer.h"
#include "pelorin/native/x11/SoftwarePeerRenderer.h"
#include "pelorin/platform/x11/GlxContext.h"
#include "pelorin/platform/x11/WindowLog.h"
#include "pelorin/platform/x11/X11Clipboard.h"
#include "pelorin/platform/x11/X11Displays.h"
#include "pelorin/platform/x11/X11Setup.h"
#include "pelorin/platform/x11/X11View.h"

#include <array>
#include <cmath>

namespace pelorin::native {

namespace {

// Ctrl also sets cmd, so a shortcut written against cmd answers to Ctrl here. Pressing Ctrl alone
// gives both ctrl and cmd, while the platform's own cmd leaves ctrl unset.
ModifierState modifiersOf(x11::X11Modifiers m)
{
    ModifierState s;
    s.shift = m.shift;
    s.ctrl = m.ctrl;
    s.alt = m.alt;
    s.cmd = m.cmd || m.ctrl;
    s.meta = m.meta;
    return s;
}

// The renderer kind new windows get (see setPeerRendererKind).
int peerRendererKind = 0;

// The application icon at the two sizes a window shows, resampled smoothly unless it already has the size.
std::vector<x11::X11View::Icon> iconsFrom(const Image& image)
{
    std::vector<x11::X11View::Icon> icons;
    // No icon gives an empty list, which callers pass on to the view as it is.
    if (!image.isValid())
        return icons;
    for (const int side : {64, 32}) {
        Image sized = image.getWidth() == side && image.getHeight() == side ? image : image.rescaled(side, side, 3);
        sized = sized.convertedToFormat(Image::ARGB);
        const BitmapData bits = sized.getBitmapData();
        if (bits.data == nullptr)
            continue;
        x11::X11View::Icon icon {side, {}};
        // Pixels are appended row by row from the top, side × side of them: 4096 for the 64 icon
        // and 1024 for the 32 one.
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                icon.pixels.push_back(bits.getPixelARGB(x, y));
        icons.push_back(std::move(icon));
    }
    return icons;
}

// The monitors in logical pixels: each one's physical area divided by its own scale, rounded.
std::vector<Display> displaysFrom(const std::vector<x11::X11Monitor>& monitors)
{
    const auto logical = [](const x11::X11Rect& r, float scale) {
        // Position and size are rounded separately. A monitor at x 3840, 2560 wide with scale 2,
        // becomes x 1920 and width 1280; with scale 1.5 the width is 1706.67 and becomes 1707.
        const auto round = [scale](int v) { return int(std::lround(float(v) / scale)); };
        return Rectangle<int>(round(r.x), round(r.y), round(r.width), round(r.height));
    };
    std::vector<Display> displays;
    for (const x11::X11Monitor& m : monitors)
        displays.push_back({logical(m.total, m.scale), logical(m.userArea, m.scale), m.scale, m.isPrimary});
    return displays;
}

// One line per process says how software frames reach the screen when they do not go through GLX.
void tellFramesGoThroughXImages(const char* why)
{
    // Shared by all windows, so only the first reason given is logged.
    static bool told = false;
    if (told)
        return;
    told = true;
    x11::logWindowLine(std::string("no OpenGL 3.2 context (") + why + "); presenting with X11 images");
}

class X11NativeView;
// Application windows (not popups) open now: each shows the application icon.
std::vector<X11NativeView*>& applicationWindows()
{
    // Holds plain pointers and owns nothing: a window adds itself when built and removes itself
    // when destroyed.
    static std::vector<X11NativeView*> windows;
    return windows;
}

// A peer's window on X11: reports input to the peer and paints it in software on each frame.
class X11NativeView final : public NativeView, public x11::X11ViewListener {
public:
    X11NativeView(const NativeViewOptions& o, ComponentPeer& peer) : peer_(peer)
    {
        x11::X11ViewOptions options;
        options.title = o.title;
        options.width = o.width;
        options.height = o.height;
        options.x = o.x;
        options.y = o.y;
        options.popup = o.popup;
        options.titleBar = o.titleBar;
        options.resizable = o.resizable;
        options.minimiseButton = o.minimiseButton;
        options.maximiseButton = o.maximiseButton;
        options.transparent = o.transparent;
        options.utility = o.utility;
        options.cutsClearParts = o.cutsClearParts;
        options.passesPointerThrough = o.passesPointerThrough;
        // Read once as the window opens. Both OpenGL kinds, 1 and 2, ask the view for it.
        options.openGL = peerRendererKind != 0;
        // Popups never count as transparent here, whatever their options say. The value is used
        // only for frames shown by the GLX presenter.
        transparent_ = o.transparent && !o.popup;
        // The view already reports to this listener while it is being built. peer_ has to be set
        // by then, and view_ is still null, so a handler that can run this early must not use
        // view_.
        view_ = std::make_unique<x11::X11View>(options, this);
        if (!o.popup) {
            applicationWindows().push_back(this);
            view_->setIcons(iconsFrom(NativeDesktop::getInstance().getAppIcon()));
        }
        // Kind 1 needs no window check: with a zero handle the context refuses to become current
        // and paints draw nothing.
        if (peerRendererKind == 1)
            makeGLRenderer();
        else if (peerRendererKind == 2 && hasWindow())
            glxPresenter_ = std::make_unique<GlxPresenter>(view_->getNativeHandle());
        else if (hasWindow())
            tellFramesGoThroughXImages("software windows present through shared memory, which is faster here");
    }

    // Without this the icon applier would later call into a destroyed window. For a popup, which
    // was never listed, it removes nothing.
    ~X11NativeView() override { std::erase(applicationWindows(), this); }

    x11::X11View& x11View() { return *view_; }

    bool hasWindow() const override { return view_->getNativeHandle() != 0; }
    std::uintptr_t getNativeHandle() const override { return view_->getNativeHandle(); }
    float getScale() const override { return view_->getScale(); }
    void setSize(float w, float h) override { view_->setSize(w, h); }
    void setMinimumSize(float w, float h) override { view_->setMinimumSize(w, h); }
    void setResizable(bool r) override { view_->setResizable(r); }
    void setTitle(const std::string& t) override { view_->setTitle(t); }
    std::pair<float, float> getScreenPosition() const override { return view_->getScreenPosition(); }
    void setScreenPosition(float x, float y) override { view_->setScreenPosition(x, y); }
    void showAndBringToFront() override { view_->showAndBringToFront(); }
    void hide() override { view_->hide(); }
    void setMinimised(bool m) override { view_->setMinimised(m); }
    bool isMinimised() const override { return view_->isMinimised(); }
    void setFullScreen(bool f) override { view_->setFullScreen(f); }
    void grabFocus() override { view_->grabFocus(); }
    void setWindowLevel(int level) override { view_->setWindowLevel(level); }
    void setOwner(NativeView* owner) override
    {
        // An owner that is null or not an X11 window clears the owner instead of failing.
        auto* other = dynamic_cast<X11NativeView*>(owner);
        view_->setOwner(other ? other->view_.get() : nullptr);
    }
    void setModal(bool modal) override { view_->setModal(modal); }
    void setOpacity(float o) override { view_->setOpacity(o); }
    void requestRepaint() override { view_->requestRepaint(); }
    void setMouseCursor(int cursor) override { view_->setMouseCursor(cursor); }
    // Backend 1 covers both ways of using GLX. At most one of the two pointers is set, since the
    // constructor makes one or the other and a switch to 1 happens only when neither exists.
    int getGraphicsBackend() const override { return glRenderer_ != nullptr || glxPresenter_ != nullptr ? 1 : 0; }
    bool supportsGraphicsBackend(int backend) const override
    {
        if (backend == 0)
            return true;
        // Without a window there is nothing to try a context on, so the answer is no and is not
        // remembered.
        if (backend != 1 || !hasWindow())
            return false;
        // Asked only when a switch is wanted, which is rare: a context is tried and let go.
        return glxAvailable_ = glxAvailable_ || x11::GlxContext::create(view_->getNativeHandle()) != nullptr;
    }
    void setGraphicsBackend(int backend) override
    {
        // A request for the current or an unsupported backend changes nothing and asks for no
        // repaint. The second check may create a trial context, so the cheap comparison comes
        // first.
        if (backend == getGraphicsBackend() || !supportsGraphicsBackend(backend))
            return;
        if (backend == 1) {
            makeGLRenderer();
        } else {
            // Both are dropped because backend 1 may stand for either. From here on paintFrame
            // takes the X image route.
            glRenderer_.reset();
            glxPresenter_.reset();
            // The software picture is older than what OpenGL showed: all of it is painted again.
            renderer_ = SoftwarePeerRenderer();
        }
        view_->requestRepaint();
    }
    void* getGLProcAddress(const char* name) const override
    {
        // Null when the window paints in software through X images, so callers have to check the
        // result.
        if (glxPresenter_ != nullptr)
            return glxPresenter_->getProcAddress(name);
        return glRenderer_ != nullptr ? glRenderer_->getProcAddress(name) : nullptr;
    }

private:
    void handleMouseMove(float x, float y, x11::X11Modifiers m) override { peer_.handleMouseMove(x, y, modifiersOf(m)); }
    void handleMouseDown(int b, float x, float y, x11::X11Modifiers m, int clicks) override
    {
        peer_.handleMouseDown(b, x, y, modifiersOf(m), clicks);
    }
    void handleMouseUp(int b, float x, float y, x11::X11Modifiers m) override
    {
        peer_.handleMouseUp(b, x, y, modifiersOf(m));
    }
    void handleMouseExit() override { peer_.handleMouseExit(); }
    void handleMouseWheelAt(float x, float y, float dx, float dy, bool smooth, x11::X11Modifiers m) override
    {
        // The view reports 50 per notch; components take notches, so one click of the wheel is 1.
        constexpr float notch = 50.0f;
        // A report of 50 becomes 1 and a smooth scroll of 25 becomes 0.5. Both axes are divided
        // alike, and the sign is kept.
        peer_.handleMouseWheelAt(x, y, dx / notch, dy / notch, smooth, modifiersOf(m));
    }
    bool handleKey(int id, bool isDown, bool isRepeat, x11::X11Modifiers m) override
    {
        const ModifierState mods = modifiersOf(m);
        // The key's return value goes back to the view, as it does for text input and close
        // requests, so the peer decides the answer.
        return peer_.handleKey(KeyPress::fromNativeKey(id, mods), isDown, isRepeat);
    }
    void handleModifierKeysChanged(x11::X11Modifiers m) override { peer_.handleModifierKeysChanged(modifiersOf(m)); }
    bool handleTextInput(const std::string& utf8) override { return peer_.handleTextInput(utf8); }
    void handleResized(float w, float h, float s) override
    {
        // The first report comes from inside the view's constructor, before the peer holds the view.
        peer_.handleResized(w, h, s);
    }
    void handleActivated(bool active) override { peer_.handleActivated(active); }
    bool handleCloseRequest() override { return peer_.handleCloseRequest(); }
    void makeGLRenderer()
    {
        // The context is not made here but on the first paint, so this succeeds even where GLX is
        // missing.
        glRenderer_ = std::make_unique<OpenGLPeerRenderer>(view_->getNativeHandle());
        // Capturing this is fine because the window owns the renderer, so the hook cannot outlive
        // it.
        glRenderer_->setBeforeSwap([this] { peer_.renderOverlays(); });
    }

    // Only notes the loss. The next paintFrame reads the flag and shows the window's contents
    // again in the way its route needs.
    void handleExposed() override { contentsLost_ = true; }

    void handlePaint() override
    {
        // paintFrame has several early returns. Calling it from here keeps the finished call
        // paired with the started one on each of them.
        peer_.paintingStarted();
        paintFrame();
        peer_.paintingFinished();
    }

    void paintFrame()
    {
        // What the server lost is shown again from the kept picture; nothing is painted for it.
        const bool showAgain = contentsLost_;
        // Cleared before painting, so an exposure reported during this frame is kept for the next
        // one.
        contentsLost_ = false;
        if (glRenderer_ != nullptr) {
            // Must come before paint: the flag makes this frame swap in full instead of copying
            // its dirty areas.
            if (showAgain)
                glRenderer_->windowContentsLost();
            glRenderer_->paint(peer_, view_->getScale());
            return;
        }
        const auto present = [this](const Image& image, const std::vector<Rectangle<int>>& areas) {
            const BitmapData bits = image.getBitmapData();
            const auto* pixels = reinterpret_cast<const std::uint32_t*>(bits.data);
            std::vector<x11::X11View::Area> rects;
            for (const Rectangle<int>& r : areas)
                rects.push_back({r.x, r.y, r.width, r.height});
            // The view takes its stride in pixels, while the bitmap counts bytes: a row of 6400
            // bytes is 1600 pixels.
            view_->presentPixels(pixels, bits.lineStride / 4, image.getHeight(), rects);
        };
        if (glxPresenter_ != nullptr) {
            if (showAgain)
                glxPresenter_->windowContentsLost();
            const std::function<void()> overlays = peer_.getNumGLOverlays() > 0 ? [this] { peer_.renderOverlays(); }
                                                                                 : std::function<void()> {};
            // The callback does not run when nothing is dirty, so this tells a frame that was
            // shown from one that still has to be.
            bool presented = false;
            renderer_.paint(peer_, view_->getScale(), [&](const Image& image, const std::vector<Rectangle<int>>& areas) {
                presented = true;
                if (glxPresenter_->present(image, areas, transparent_, overlays))
                    return;
                // The presenter is given up for good, but this frame is already painted and is
                // shown as an X image at once. Later frames find the pointer null and take the
                // route at the end.
                glxPresenter_.reset();
                tellFramesGoThroughXImages("GLX offers none for this window");
                present(image, areas);
            });
            const Image& kept = renderer_.getImage();
            // Needed only when the window was exposed and nothing was dirty. The pointer is tested
            // again because the callback above may have dropped the presenter.
            if (showAgain && !presented && kept.isValid() && glxPresenter_ != nullptr)
                glxPresenter_->presentAgain(kept.getWidth(), kept.getHeight(), transparent_, overlays);
            return;
        }
        // The picture lives in the window's shared segment when there is one, so presenting copies nothing.
        const auto allocate = [this](int width, int height) {
            // The memory's stride is in pixels, hence the factor 4 for bytes. Its owner moves into
            // the image, which ties the memory's lifetime to the picture kept between frames.
            x11::X11View::FrameMemory memory = view_->getFrameMemory(width, height);
            return Image::wrapping(Image::ARGB, width, height, memory.stride * 4,
                                   reinterpret_cast<std::uint8_t*>(memory.pixels), std::move(memory.owner));
        };
        renderer_.paint(peer_, view_->getScale(), present, allocate);
        const Image& kept = renderer_.getImage();
        // Runs even if paint has just presented some areas, since those cover only what was dirty
        // and the exposed window needs the whole picture.
        if (showAgain && kept.isValid())
            present(kept, {{0, 0, kept.getWidth(), kept.getHeight()}});
    }
    void handleFileDragMove(const std::vector<std::string>& paths, float x, float y) override
    {
        peer_.handleFileDragMove(paths, x, y);
    }
    void handleFileDragEnterOrExit(bool entering) override { peer_.handleFileDragEnterOrExit(entering); }
    void handleFilesDropped(const std::vector<std::string>& paths, float x, float y) override
    {
        peer_.handleFilesDropped(paths, x, y);
    }

    ComponentPeer& peer_;
    std::unique_ptr<x11::X11View> view_;
    // Declared after the view, so a picture that wraps the view's frame memory is released first.
    SoftwarePeerRenderer renderer_;
    // Declared after the view: its GL context goes before the window does.
    std::unique_ptr<OpenGLPeerRenderer> glRenderer_;
    // Remembers success only: once a trial context worked no other is made, while a failure is
    // tried again on the next question. Mutable because the asking method is const.
    mutable bool glxAvailable_ = false;
    // Software frames through GLX instead of X images (renderer kind 2).
    std::unique_ptr<GlxPresenter> glxPresenter_;
    bool transparent_ = false;
    bool contentsLost_ = false; // exposed since the last frame
};

// Copy and paste reach other programs through the server's CLIPBOARD selection; with no display to
// reach, the text stays inside the process as it would without X11 windows.
class X11ClipboardProvider final : public ClipboardProvider {
public:
    void copyText(const std::string& utf8) override
    {
        // Checked on each call. Text copied without a display stays in localText_ and is not
        // handed to the selection later.
        if (x11::hasX11Display())
            x11::X11Clipboard::copyText(utf8);
        else
            localText_ = utf8;
    }
    std::string getText() override { return x11::hasX11Display() ? x11::X11Clipboard::getText() : localText_; }

private:
    std::string localText_;
};

X11ClipboardProvider& x11ClipboardProvider()
{
    // One object for the whole process, so its address can tell whether the installed provider is
    // this one.
    static X11ClipboardProvider provider;
    return provider;
}

} // namespace

// Windows already open keep the renderer they were built with.
void setPeerRendererKind(int kind) { peerRendererKind = kind; }

void installX11Windows()
{
    x11::setX11Loop(&MessageLoop::instance().getNativeLoop());
    x11::setWindowLogSink([](const std::string& line) { Logger::writeToLog(line); });
    // No window can be used once the connection is gone, so the application's loop is ended.
    x11::setX11ConnectionLostHandler([] { MessageLoop::instance().quit(); });
    // Read when the connection opens and again whenever the server says the screens changed.
    x11::setX11DisplaysChangedHandler([] { NativeDesktop::getInstance().setDisplays(displaysFrom(x11::x11Monitors())); });
    NativeView::setFactory([](const NativeViewOptions& options, ComponentPeer& peer) -> std::unique_ptr<NativeView> {
        return std::make_unique<X11NativeView>(options, peer);
    });
    setClipboardProvider(&x11ClipboardProvider());
    NativeDesktop::getInstance().setAppIconApplier([](const Image& icon) {
        // The icons are resampled once and shared by all open windows. Windows opened later fetch
        // the icon themselves in their constructor.
        const auto icons = iconsFrom(icon);
        for (X11NativeView* window : applicationWindows())
            window->x11View().setIcons(icons);
    });
}

void uninstallX11Windows()
{
    // Empty functions take the hooks out, so new peers get no X11 window. Windows still open are
    // not closed here.
    NativeDesktop::getInstance().setAppIconApplier({});
    NativeView::setFactory({});
    x11::setX11ConnectionLostHandler({});
    x11::setX11DisplaysChangedHandler({});
    NativeDesktop::getInstance().setDisplays({});
    // Only this file's own provider is removed; one that was installed over it stays.
    if (&getClipboardProvider() == &x11ClipboardProvider())
        setClipboardProvider(nullptr);
}

} // namespace pelorin::native
