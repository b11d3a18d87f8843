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
    // The server lost part of what the window showed (it was uncovered, say); the next paint follows.
    virtual void handleExposed() {}
    // Files dragged over the window: moves (the first one also shows the drag), the drag leaving, and the
    // drop. Paths are the names' bytes.
    virtual void handleFileDragMove(const std::vector<std::string>& paths, float x, float y) = 0;
    virtual void handleFileDragEnterOrExit(bool entering) = 0;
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
    // Whether the window manager offers these on the title bar.
    bool minimiseButton = true;
    bool maximiseButton = true;
    bool transparent = false;
    // Typed as a utility window (a palette, a floating panel), which window managers keep above its owner.
    bool utility = false;
    // A transparent window where nothing composites: cut to its at least half opaque pixels, so that the
    // desktop shows through its clear parts rather than black.
    bool cutsClearParts = false;
    // The pointer acts on whatever lies below (a tooltip): a click on it reaches the control it covers.
    bool passesPointerThrough = false;
    // The window will draw with OpenGL: its GLX frame-buffer configuration is chosen first and gives the
    // window its visual. Without GLX, or for software windows, the visual is chosen as for X images.
    bool openGL = false;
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
    // Typed a modal box (_NET_WM_STATE_MODAL), which window managers keep above the windows it is for.
    void setModal(bool modal);
    void setOpacity(float opacity);
    float getOpacity() const;
    bool isTransparent() const;
    void setContinuousRendering(bool continuous);
    void requestRepaint();
    // 0 arrow, 1 pointing hand, 2 text beam, 3 and 4 move, 5 left-right, 6 up-down, 7 top-left to
    // bottom-right, 8 top-right to bottom-left, 9 cross, 10 not allowed; other numbers show the arrow.
    void setMouseCursor(int cursor);
    int getMouseCursor() const;
    // How many frames the view has painted (for tests and diagnostics).
    int getFrameCount() const;
    // Icon pixels are premultiplied 0xAARRGGBB rows, side × side; shown at 64 and 32 pixels, picked nearest.
    void setIcon(const std::vector<std::uint32_t>& pixels, int side);
    // Icons already made at the sizes to show, largest first.
    struct Icon {
        int side = 0;
        std::vector<std::uint32_t> pixels;
    };
    void setIcons(const std::vector<Icon>& icons);
    // Presents areas of a frame of premultiplied 0xAARRGGBB pixels (stride in pixels, the window's
    // physical size) through shared memory when the server offers it, else through the socket.
    struct Area {
        int x = 0, y = 0, width = 0, height = 0;
    };
    void presentPixels(const std::uint32_t* pixels, int stride, int frameHeight, const std::vector<Area>& areas);
    // Whether frames go through MIT-SHM (false before the first frame and without it).
    bool isUsingSharedMemory() const;
    // Memory that a frame of width × height can be painted into, so that presentPixels hands it to the
    // server without a copy: the shared segment, kept mapped while owner lives (also after the view lets go
    // of it on a size change). Empty without MIT-SHM or a window: frames are then copied.
    struct FrameMemory {
        std::uint32_t* pixels = nullptr;
        int stride = 0; // in pixels
        std::shared_ptr<void> owner;
    };
    FrameMemory getFrameMemory(int width, int height);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The parts of a frame of premultiplied 0xAARRGGBB pixels at least half opaque, as rectangles in bands
// from the top, each band's rectangles from the left (the order a window's shape takes them). Rows with the
// same runs share one band.
std::vector<X11View::Area> opaqueBands(const std::uint32_t* pixels, int stride, int width, int height);

// The native key id of an X keysym (level 0), 0 when it has none.
int nativeKeyIdForKeysym(unsigned long keysym);

} // namespace pelorin::x11
