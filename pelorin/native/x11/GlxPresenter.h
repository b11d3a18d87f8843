#pragma once

#include "pelorin/graphics/Image.h"
#include "pelorin/graphics/Rectangle.h"
#include "pelorin/native/gl/BlitPresenter.h"
#include "pelorin/native/x11/WindowGlxContext.h"

#include <vector>

namespace pelorin::native {

// Presents software pictures on an X11 window through GLX: the changed areas go into the blit
// presenter's texture, which is drawn over the window and swapped. Without GLX nothing is shown and
// present answers false.
class GlxPresenter {
public:
    explicit GlxPresenter(unsigned long window);
    ~GlxPresenter();
    GlxPresenter(const GlxPresenter&) = delete;
    GlxPresenter& operator=(const GlxPresenter&) = delete;

    // Uploads the areas of the picture, draws and swaps; runs beforeSwap (the overlays) with the
    // context current first.
    bool present(const Image& image, const std::vector<Rectangle<int>>& areas, bool keepAlpha,
                 const std::function<void()>& beforeSwap = {});
    // Draws the texture of the last frame again.
    bool presentAgain(int width, int height, bool keepAlpha, const std::function<void()>& beforeSwap = {});
    void* getProcAddress(const char* name) const;

private:
    bool ready();

    WindowGlxContext context_;
    gl::BlitPresenter blit_;
};

} // namespace pelorin::native
