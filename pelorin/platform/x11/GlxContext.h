#pragma once

#include <memory>

namespace pelorin::x11 {

// An OpenGL 3.2 core context drawing into one X11 window through GLX. libGL is opened at run time, so a
// server or machine without GLX only lacks the context; the window keeps working in software.
class GlxContext {
public:
    // Null when the display has no GLX, no frame-buffer configuration for the window's visual, or no
    // 3.2 core context. The window must outlive the context.
    static std::unique_ptr<GlxContext> create(unsigned long window);

    ~GlxContext();
    GlxContext(const GlxContext&) = delete;
    GlxContext& operator=(const GlxContext&) = delete;

    bool makeCurrent() const;
    void releaseCurrent() const;
    // Shows the finished frame: swaps a double-buffered window, else flushes.
    void swapBuffers() const;
    void* getProcAddress(const char* name) const;

private:
    GlxContext() = default;

    void* display_ = nullptr;
    unsigned long window_ = 0;
    void* context_ = nullptr;
    bool doubleBuffered_ = false;
};

} // namespace pelorin::x11
