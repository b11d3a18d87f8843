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
    for (Rectangle<int> r : areas)
        blit_.upload(image, r);
    blit_.draw(image.getWidth(), image.getHeight(), keepAlpha, 0);
    if (beforeSwap)
        beforeSwap();
    context_.get()->swapBuffers();
    return true;
}

bool GlxPresenter::presentAgain(int width, int height, bool keepAlpha, const std::function<void()>& beforeSwap)
{
    if (!ready())
        return false;
    blit_.draw(width, height, keepAlpha, 0);
    if (beforeSwap)
        beforeSwap();
    context_.get()->swapBuffers();
    return true;
}

void* GlxPresenter::getProcAddress(const char* name) const
{
    return context_.get() != nullptr ? context_.get()->getProcAddress(name) : nullptr;
}

} // namespace pelorin::native
