#pragma once

#include "pelorin/graphics/Image.h"
#include "pelorin/graphics/Rectangle.h"
#include "pelorin/native/gl/BlitPresenter.h"
#include "pelorin/native/x11/WindowGlxContext.h"

#include <vector>

namespace pelorin::native {

// Presents software pictures on an X11 window through GLX: the changed areas go into the blit
// presenter's texture, which is drawn over the window and swapped. Where GLX can copy part of the back
// buffer to the window, a frame of a few changed areas draws and shows only those. Without GLX nothing
// is shown and present answers false.
class GlxPresenter {
public:
    explicit GlxPresenter(unsigned long window);
    ~GlxPresenter();
    GlxPresenter(const GlxPresenter&) = delete;
    GlxPresenter& operator=(const GlxPresenter&) = delete;

    // Uploads the areas of the picture, draws and swaps; runs beforeSwap (the overlays) with the
    // context current first. Without beforeSwap, a frame of the same size as the one before that changes
    // part of it shows only the areas.
    bool present(const Image& image, const std::vector<Rectangle<int>>& areas, bool keepAlpha,
                 const std::function<void()>& beforeSwap = {});
    // Draws the texture of the last frame again.
    bool presentAgain(int width, int height, bool keepAlpha, const std::function<void()>& beforeSwap = {});
    void* getProcAddress(const char* name) const;
    // The window lost what it showed (it was exposed): the next frame shows everything.
    void windowContentsLost() { shownWidth_ = shownHeight_ = 0; }

private:
    bool ready();
    void swap(int width, int height, bool keepAlpha, const std::function<void()>& beforeSwap);

    WindowGlxContext context_;
    gl::BlitPresenter blit_;
    // The size of the picture the window shows in full; 0 until a frame was swapped and after a loss.
    int shownWidth_ = 0, shownHeight_ = 0;
    // The back buffer holds the last frame: areas were copied from it since the last swap.
    bool backBufferHolds_ = false;
};

} // namespace pelorin::native
