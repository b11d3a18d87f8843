#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pelorin {

class ComponentPeer;

struct NativeViewOptions {
    std::string title = "Pelorin";
    float width = 400.0f;
    float height = 300.0f;
    std::optional<float> x;
    std::optional<float> y;
    bool popup = false;
    bool titleBar = true;
    bool resizable = true;
    bool minimiseButton = true;
    bool maximiseButton = true;
    bool transparent = false;
    bool utility = false;
    bool cutsClearParts = false;
    bool passesPointerThrough = false;
};

// One native window of a top-level peer, in logical pixels. A platform layer registers the factory;
// without one (headless modes, tests) peers have no view.
class NativeView {
public:
    virtual ~NativeView() = default;
    // False when the platform could not open a window (no display): the peer then goes without.
    virtual bool hasWindow() const = 0;
    // The platform's id of the window (an X window id), 0 without one.
    virtual std::uintptr_t getNativeHandle() const = 0;
    virtual float getScale() const = 0;
    virtual void setSize(float width, float height) = 0;
    virtual void setMinimumSize(float width, float height) = 0;
    virtual void setResizable(bool resizable) = 0;
    virtual void setTitle(const std::string& utf8) = 0;
    virtual std::pair<float, float> getScreenPosition() const = 0;
    virtual void setScreenPosition(float x, float y) = 0;
    virtual void showAndBringToFront() = 0;
    virtual void hide() = 0;
    virtual void setMinimised(bool minimised) = 0;
    virtual bool isMinimised() const = 0;
    virtual void setFullScreen(bool fullScreen) = 0;
    virtual void grabFocus() = 0;
    virtual void setWindowLevel(int level) = 0;
    virtual void setOwner(NativeView* owner) = 0;
    // A box the user must answer before going on in the window it is owned by.
    virtual void setModal(bool) {}
    virtual void setOpacity(float opacity) = 0;
    virtual void requestRepaint() = 0;
    virtual void setMouseCursor(int cursor) = 0;
    // How frames reach the window: 0 pixels painted on the processor, 1 OpenGL. A view that can take
    // the other way switches when asked; the entry points are its OpenGL context's (null under 0).
    virtual int getGraphicsBackend() const { return 0; }
    virtual bool supportsGraphicsBackend(int backend) const { return backend == 0; }
    virtual void setGraphicsBackend(int) {}
    virtual void* getGLProcAddress(const char*) const { return nullptr; }

    using Factory = std::function<std::unique_ptr<NativeView>(const NativeViewOptions&, ComponentPeer&)>;
    static void setFactory(Factory factory) { factory_() = std::move(factory); }
    static const Factory& getFactory() { return factory_(); }

private:
    static Factory& factory_()
    {
        static Factory f;
        return f;
    }
};

} // namespace pelorin
