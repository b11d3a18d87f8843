#pragma once

#include <memory>

namespace pelorin::x11 {

// The visual a window that will draw with OpenGL is made with; id 0 when GLX offers none.
struct GlxWindowVisual {
    unsigned long visualId = 0;
    int depth = 0;
};

// An OpenGL 3.2 core context drawing into one X11 window through GLX. libGL is opened at run time, so a
// server or machine without GLX only lacks the context; the window keeps working in software.
class GlxContext {
public:
    // The frame-buffer configuration is chosen before the window exists, and the window takes its
    // visual: a 32-bit visual with 8 bits of alpha for a transparent window, which no visual chosen
    // otherwise is sure to have a configuration for. Needs the open connection.
    static GlxWindowVisual chooseWindowVisual(bool transparent);
    // Uses the configuration of the window's visual that chooseWindowVisual ranks best. Null when the
    // display has no GLX, no configuration for the window's visual, or no 3.2 core context. The window
    // must outlive the context.
    static std::unique_ptr<GlxContext> create(unsigned long window);

    ~GlxContext();
    GlxContext(const GlxContext&) = delete;
    GlxContext& operator=(const GlxContext&) = delete;

    bool makeCurrent() const;
    void releaseCurrent() const;
    // Shows the finished frame: swaps a double-buffered window, else flushes. The back buffer's contents
    // are undefined afterwards.
    void swapBuffers() const;
    // Whether showArea can show part of the back buffer (GLX_MESA_copy_sub_buffer on a double-buffered
    // window).
    bool canShowAreas() const { return copiesAreas_; }
    // Copies an area of the back buffer (window pixels, rows from the top) to the window, leaving the
    // back buffer as it was; nothing without the extension.
    void showArea(int x, int y, int width, int height, int windowHeight) const;
    void* getProcAddress(const char* name) const;

private:
    GlxContext() = default;

    void* display_ = nullptr;
    unsigned long window_ = 0;
    void* context_ = nullptr;
    bool doubleBuffered_ = false;
    bool copiesAreas_ = false;
};

} // namespace pelorin::x11
