#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelorin::x11 {

// Modifier keys and held buttons at the time of an event. Ctrl also sets cmd; X has no meta here.
struct X11Modifiers {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool cmd = false;
    bool meta = false;
};

// What a window reports, on the message thread, in logical pixels of its client area. Buttons: 0 left,
// 1 right, 2 middle. Keys carry the native key id (0 is never sent).
class X11ViewListener {
public:
    virtual ~X11ViewListener() = default;
    virtual void handleMouseMove(float x, float y, X11Modifiers mods) = 0;
    virtual void handleMouseDown(int button, float x, float y, X11Modifiers mods, int clickCount) = 0;
    virtual void handleMouseUp(int button, float x, float y, X11Modifiers mods) = 0;
    virtual void handleMouseExit() = 0;
    virtual void handleMouseWheelAt(float x, float y, float dx, float dy, bool isSmooth, X11Modifiers mods) = 0;
    virtual bool handleKey(int nativeKeyId, bool isDown, bool isRepeat, X11Modifiers mods) = 0;
    virtual void handleModifierKeysChanged(X11Modifiers mods) = 0;
    virtual bool handleTextInput(const std::string& utf8) = 0;
    virtual void handleResized(float width, float height, float scale) = 0;
    virtual void handleActivated(bool active) = 0;
    virtual bool handleCloseRequest() = 0;
    virtual void handlePaint() = 0;
    // Paths are the dropped names' bytes.
    virtual void handleFilesDropped(const std::vector<std::string>& paths, float x, float y) = 0;
};

struct X11ViewOptions {
    std::string title = "Pelorin";
    float width = 800.0f;
    float height = 600.0f;
    std::optional<float> x;
    std::optional<float> y;
    bool popup = false;
    bool titleBar = true;
    bool resizable = true;
    bool transparent = false;
};

// One top-level X11 window. Without a display connection the view has no window: every operation is
// a no-op and the queries answer the stored sizes.
class X11View {
public:
    X11View(const X11ViewOptions& options, X11ViewListener* listener);
    ~X11View();
    X11View(const X11View&) = delete;
    X11View& operator=(const X11View&) = delete;

    // The X window id, 0 when there is none.
    unsigned long getNativeHandle() const;
    float getWidth() const;
    float getHeight() const;
    float getScale() const;
    void setSize(float width, float height);
    void setMinimumSize(float width, float height);
    void setResizable(bool resizable);
    bool isResizable() const;
    void setTitle(const std::string& utf8);
    // The client origin on the screen, logical.
    std::pair<float, float> getScreenPosition() const;
    void setScreenPosition(float x, float y);
    void showAndBringToFront();
    void hide();
    bool isVisible() const;
    void setMinimised(bool minimised);
    bool isMinimised() const;
    void setFullScreen(bool fullScreen);
    bool isFullScreen() const;
    void grabFocus();
    // 0 normal, 1 floating, 2 always on top.
    void setWindowLevel(int level);
    int getWindowLevel() const;
    void setOwner(X11View* owner);
    void setOpacity(float opacity);
    float getOpacity() const;
    bool isTransparent() const;
    void setContinuousRendering(bool continuous);
    void requestRepaint();
    // How many frames the view has painted (for tests and diagnostics).
    int getFrameCount() const;
    // Icon pixels are premultiplied 0xAARRGGBB rows, side × side.
    void setIcon(const std::vector<std::uint32_t>& pixels, int side);
    // Presents areas of a frame of premultiplied 0xAARRGGBB pixels (stride in pixels, the window's
    // physical size) through shared memory when the server offers it, else through the socket.
    struct Area {
        int x = 0, y = 0, width = 0, height = 0;
    };
    void presentPixels(const std::uint32_t* pixels, int stride, int frameHeight, const std::vector<Area>& areas);
    // Whether frames go through MIT-SHM (false before the first frame and without it).
    bool isUsingSharedMemory() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The native key id of an X keysym (level 0), 0 when it has none.
int nativeKeyIdForKeysym(unsigned long keysym);

} // namespace pelorin::x11
