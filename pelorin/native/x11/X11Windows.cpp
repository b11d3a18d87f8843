#include "pelorin/native/x11/X11Windows.h"

#include "pelorin/core/Logger.h"
#include "pelorin/core/MessageLoop.h"
#include "pelorin/gui/Clipboard.h"
#include "pelorin/gui/ComponentPeer.h"
#include "pelorin/gui/NativeView.h"
#include "pelorin/native/x11/OpenGLPeerRenderer.h"
#include "pelorin/native/x11/SoftwarePeerRenderer.h"
#include "pelorin/platform/x11/WindowLog.h"
#include "pelorin/platform/x11/X11Clipboard.h"
#include "pelorin/platform/x11/X11Setup.h"
#include "pelorin/platform/x11/X11View.h"

#include <array>

namespace pelorin::native {

namespace {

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
        options.transparent = o.transparent;
        view_ = std::make_unique<x11::X11View>(options, this);
        if (peerRendererKind == 1)
            glRenderer_ = std::make_unique<OpenGLPeerRenderer>(view_->getNativeHandle());
    }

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
        auto* other = dynamic_cast<X11NativeView*>(owner);
        view_->setOwner(other ? other->view_.get() : nullptr);
    }
    void setOpacity(float o) override { view_->setOpacity(o); }
    void requestRepaint() override { view_->requestRepaint(); }
    void setMouseCursor(int) override {}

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
        peer_.handleMouseWheelAt(x, y, dx, dy, smooth, modifiersOf(m));
    }
    bool handleKey(int id, bool isDown, bool isRepeat, x11::X11Modifiers m) override
    {
        const ModifierState mods = modifiersOf(m);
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
    void handlePaint() override
    {
        if (glRenderer_ != nullptr) {
            glRenderer_->paint(peer_, view_->getScale());
            return;
        }
        renderer_.paint(peer_, view_->getScale(), [this](const Image& image, const std::vector<Rectangle<int>>& areas) {
            const BitmapData bits = image.getBitmapData();
            const auto* pixels = reinterpret_cast<const std::uint32_t*>(bits.data);
            std::vector<x11::X11View::Area> rects;
            for (const Rectangle<int>& r : areas)
                rects.push_back({r.x, r.y, r.width, r.height});
            view_->presentPixels(pixels, bits.lineStride / 4, image.getHeight(), rects);
        });
    }
    void handleFilesDropped(const std::vector<std::string>&, float, float) override {}

    ComponentPeer& peer_;
    std::unique_ptr<x11::X11View> view_;
    SoftwarePeerRenderer renderer_;
    // Declared after the view: its GL context goes before the window does.
    std::unique_ptr<OpenGLPeerRenderer> glRenderer_;
};

// Copy and paste reach other programs through the server's CLIPBOARD selection; with no display to
// reach, the text stays inside the process as it would without X11 windows.
class X11ClipboardProvider final : public ClipboardProvider {
public:
    void copyText(const std::string& utf8) override
    {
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
    static X11ClipboardProvider provider;
    return provider;
}

} // namespace

void setPeerRendererKind(int kind) { peerRendererKind = kind; }

void installX11Windows()
{
    x11::setX11Loop(&MessageLoop::instance().getNativeLoop());
    x11::setWindowLogSink([](const std::string& line) { Logger::writeToLog(line); });
    x11::setX11ConnectionLostHandler([] { MessageLoop::instance().quit(); });
    NativeView::setFactory([](const NativeViewOptions& options, ComponentPeer& peer) -> std::unique_ptr<NativeView> {
        return std::make_unique<X11NativeView>(options, peer);
    });
    setClipboardProvider(&x11ClipboardProvider());
}

void uninstallX11Windows()
{
    NativeView::setFactory({});
    x11::setX11ConnectionLostHandler({});
    if (&getClipboardProvider() == &x11ClipboardProvider())
        setClipboardProvider(nullptr);
}

} // namespace pelorin::native
