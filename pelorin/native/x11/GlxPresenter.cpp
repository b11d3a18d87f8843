#include "pelorin/native/x11/GlxPresenter.h"

#include "pelorin/platform/x11/GlxContext.h"

namespace pelorin::native {

GlxPresenter::GlxPresenter(unsigned long window) : context_(window) {}

GlxPresenter::~GlxPresenter()
{
    // The texture and program go in their own context.
    if (context_.get() != nullptr && context_.makeCurrent())
        blit_.release();
}

bool GlxPresenter::ready()
{
    if (!context_.makeCurrent())
        return false;
    const x11::GlxContext& glx = *context_.get();
    return blit_.init([&glx](const char* name) { return glx.getProcAddress(name); });
}

bool GlxPresenter::present(const Image& image, const std::vector<Rectangle<int>>& areas, bool keepAlpha,
                           const std::function<void()>& beforeSwap)
{
    if (!ready())
        return false;
    const int width = image.getWidth(), height = image.getHeight();
    std::vector<Rectangle<int>> uploaded;
    long long changedPixels = 0;
    for (Rectangle<int> r : areas) {
        blit_.upload(image, r);
        if (!r.isEmpty()) {
            uploaded.push_back(r);
            changedPixels += (long long)r.width * r.height;
        }
    }
    const x11::GlxContext& glx = *context_.get();
    // Overlays may draw anywhere, and a frame changing most of the window gains nothing from copying.
    const bool partial = glx.canShowAreas() && !beforeSwap && width == shownWidth_ && height == shownHeight_
                         && changedPixels * 2 < (long long)width * height;
    if (!partial) {
        swap(width, height, keepAlpha, beforeSwap);
        return true;
    }
    // After a swap the back buffer's contents are undefined, so the first copied frame draws all of it;
    // later ones draw only their areas over what it keeps.
    blit_.draw(width, height, keepAlpha, 0, backBufferHolds_ ? uploaded : std::vector<Rectangle<int>> {});
    for (const Rectangle<int>& r : uploaded)
        glx.showArea(r.x, r.y, r.width, r.height, height);
    backBufferHolds_ = true;
    return true;
}

bool GlxPresenter::presentAgain(int width, int height, bool keepAlpha, const std::function<void()>& beforeSwap)
{
    if (!ready())
        return false;
    swap(width, height, keepAlpha, beforeSwap);
    return true;
}

void GlxPresenter::swap(int width, int height, bool keepAlpha, const std::function<void()>& beforeSwap)
{
    blit_.draw(width, height, keepAlpha, 0);
    if (beforeSwap)
        beforeSwap();
    context_.get()->swapBuffers();
    shownWidth_ = width;
    shownHeight_ = height;
    backBufferHolds_ = false;
}

void* GlxPresenter::getProcAddress(const char* name) const
{
    return context_.get() != nullptr ? context_.get()->getProcAddress(name) : nullptr;
}

} // namespace pelorin::native
