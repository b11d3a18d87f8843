#pragma once

#include "pelorin/graphics/RectangleList.h"
#include "pelorin/native/gl/GLFunctions.h"
#include "pelorin/native/x11/WindowGlxContext.h"

#include <functional>
#include <memory>
#include <vector>

namespace pelorin {
class ComponentPeer;
namespace gl {
class OpenGLRenderer;
}
} // namespace pelorin

namespace pelorin::native {

// Paints a peer with the GPU renderer on a GLX context of its window: dirty areas into the renderer's
// kept off-screen frame, which is blitted whole to the window and swapped. Where GLX can copy part of the
// back buffer to the window, a frame of a few dirty areas shows only those. Where GLX or the entry points
// are missing nothing is drawn, and the next paint tries again.
class OpenGLPeerRenderer {
public:
    explicit OpenGLPeerRenderer(unsigned long window);
    ~OpenGLPeerRenderer();
    OpenGLPeerRenderer(const OpenGLPeerRenderer&) = delete;
    OpenGLPeerRenderer& operator=(const OpenGLPeerRenderer&) = delete;

    // One frame of the peer's dirty areas (all of it after a size or scale change, or when none are listed).
    void paint(ComponentPeer& peer, float scale);
    // Shows the last frame again, or paints in full when there is none.
    void presentAgain(ComponentPeer& peer, float scale);
    bool wantsFullRepaint() const { return false; }
    // Runs after each frame is drawn and before it is shown, with the context current (the overlays).
    void setBeforeSwap(std::function<void()> beforeSwap) { beforeSwap_ = std::move(beforeSwap); }
    // The window lost what it showed (it was exposed): the next frame shows everything.
    void windowContentsLost() { contentsLost_ = true; }
    // An entry point of the window's context, null before the first paint made one or without GLX.
    void* getProcAddress(const char* name) const;

    // What tests look at: whether the last paint reached the window.
    bool hasDrawn() const { return framesDrawn_ > 0; }

    // Samples per pixel of the off-screen frame, as windows ask for.
    static constexpr int kSamples = 4;

private:
    bool ensureRenderer();
    void paintAreas(ComponentPeer& peer, float scale, const RectangleList& dirty);
    // The device areas of a frame to copy to the window instead of swapping; empty to swap.
    std::vector<Rectangle<int>> copiedAreas(ComponentPeer& peer, float scale, bool fullRepaint,
                                            const RectangleList& areas, int width, int height) const;

    WindowGlxContext context_;
    gl::GLFunctions gl_;
    bool functionsLoaded_ = false;
    float lastScale_ = 0.0f;
    std::unique_ptr<gl::OpenGLRenderer> renderer_;
    int framesDrawn_ = 0;
    std::function<void()> beforeSwap_;
    bool contentsLost_ = false;
};

} // namespace pelorin::native
