/*
 * Turns a peer's dirty region into one GPU frame and puts it on the window. A paint makes the
 * context current, loads the entry points and builds the renderer where needed, then draws the
 * areas between beginFrame and endFrame. The finished frame is then either swapped or copied to
 * the window in parts, and the renderer is told which, because that decides whether the next frame
 * can rely on the back buffer. The scale and the lost-contents flag carry over between frames and
 * force full work when they demand it.
 */
#include "pelorin/native/x11/OpenGLPeerRenderer.h"

#include "pelorin/graphics/Graphics.h"
#include "pelorin/gui/ComponentPeer.h"
#include "pelorin/native/gl/OpenGLRenderer.h"
#include "pelorin/platform/x11/GlxContext.h"

#include <cmath>

namespace pelorin::native {

OpenGLPeerRenderer::OpenGLPeerRenderer(unsigned long window) : context_(window) {}

OpenGLPeerRenderer::~OpenGLPeerRenderer()
{
    // The renderer deletes its GL objects in its own context.
    if (renderer_ != nullptr && context_.get() != nullptr && context_.makeCurrent())
        renderer_.reset();
    // Still needed when the context could not be made current. In either case the renderer goes
    // before the context it was built on.
    renderer_.reset();
    context_.reset();
}

bool OpenGLPeerRenderer::ensureRenderer()
{
    if (!context_.makeCurrent())
        return false;
    if (!functionsLoaded_) {
        const x11::GlxContext& glx = *context_.get();
        functionsLoaded_ = gl::loadGLFunctions(gl_, [&glx](const char* name) { return glx.getProcAddress(name); }, nullptr);
        if (!functionsLoaded_)
            return false;
    }
    if (renderer_ == nullptr)
        renderer_ = std::make_unique<gl::OpenGLRenderer>(gl_, kSamples);
    return renderer_->isReady();
}

void* OpenGLPeerRenderer::getProcAddress(const char* name) const
{
    return context_.get() != nullptr ? context_.get()->getProcAddress(name) : nullptr;
}

void OpenGLPeerRenderer::paint(ComponentPeer& peer, float scale) { paintAreas(peer, scale, peer.takeDirtyRegion()); }

void OpenGLPeerRenderer::paintAreas(ComponentPeer& peer, float scale, const RectangleList& dirty)
{
    if (!ensureRenderer())
        return;
    const Rectangle<int> logical = peer.getComponent().getLocalBounds();
    // At least one pixel each way, so an empty component still gives a valid 1×1 frame. A width of
    // 101 at scale 1.5 is 151.5 and rounds to 152.
    const int width = std::max(1, int(std::lround(float(logical.width) * scale)));
    const int height = std::max(1, int(std::lround(float(logical.height) * scale)));
    bool fullRepaint = false;
    if (!renderer_->beginFrame(width, height, scale, 0, &fullRepaint))
        return;
    // lastScale_ starts at 0, so the first frame at a real scale is painted in full.
    if (scale != lastScale_ || std::isnan(scale) || std::isnan(lastScale_))
        fullRepaint = true;
    lastScale_ = scale;
    RectangleList areas;
    // An empty list means everything here, not nothing to do. A component without area leaves the
    // list empty, and the frame is still drawn and shown.
    if (fullRepaint || dirty.isEmpty()) {
        if (logical.width > 0 && logical.height > 0)
            areas.add(Rectangle<int>{0, 0, logical.width, logical.height});
    } else {
        areas = dirty;
    }
    {
        // The block ends the Graphics before endFrame closes the frame it draws into.
        Graphics g(*renderer_);
        peer.paintComponent(g, areas);
    }
    renderer_->endFrame();
    const std::vector<Rectangle<int>> shown = copiedAreas(peer, scale, fullRepaint, areas, width, height);
    if (shown.empty()) {
        // The hook is skipped for copied frames, which loses no overlay: copiedAreas answers empty
        // whenever the peer has one.
        if (beforeSwap_)
            beforeSwap_();
        context_.get()->swapBuffers();
    } else {
        for (const Rectangle<int>& r : shown)
            context_.get()->showArea(r.x, r.y, r.width, r.height, height);
    }
    // Copied areas leave the back buffer holding the frame; a swap leaves it undefined.
    renderer_->setTargetKeepsLastFrame(!shown.empty());
    // Cleared only once a frame was shown, so a paint that returned early leaves the request
    // standing.
    contentsLost_ = false;
    ++framesDrawn_;
    peer.frameWasPainted();
}

std::vector<Rectangle<int>> OpenGLPeerRenderer::copiedAreas(ComponentPeer& peer, float scale, bool fullRepaint,
                                                            const RectangleList& areas, int width, int height) const
{
    // Overlays may draw anywhere, a lost window needs all of it, and a frame changing most of the window
    // gains nothing from copying: those are swapped.
    std::vector<Rectangle<int>> device;
    if (!context_.get()->canShowAreas() || fullRepaint || contentsLost_ || peer.getNumGLOverlays() > 0)
        return device;
    long long pixels = 0;
    const Rectangle<int> frame {0, 0, width, height};
    for (const Rectangle<int>& r : areas) {
        // Rounded outwards so that partly covered pixels are included: at scale 1.5, logical 1 to
        // 4 is 1.5 to 6 and becomes device 1 to 6.
        const int x0 = int(std::floor(float(r.x) * scale)), y0 = int(std::floor(float(r.y) * scale));
        const int x1 = int(std::ceil(float(r.getRight()) * scale)), y1 = int(std::ceil(float(r.getBottom()) * scale));
        const Rectangle<int> d = Rectangle<int>(x0, y0, x1 - x0, y1 - y0).getIntersection(frame);
        if (d.isEmpty())
            continue;
        device.push_back(d);
        pixels += (long long)d.width * d.height;
    }
    // A 1600×960 frame has 1,536,000 pixels, so from 768,000 changed ones on it is swapped. The
    // list is also empty when each area fell outside the frame.
    if (pixels * 2 >= (long long)width * height)
        device.clear();
    return device;
}

void OpenGLPeerRenderer::presentAgain(ComponentPeer& peer, float scale)
{
    // The checks run left to right and never create a context: without an earlier paint this falls
    // through to the full one below, which does.
    if (renderer_ != nullptr && context_.get() != nullptr && context_.makeCurrent() && renderer_->presentLastFrame(0)) {
        if (beforeSwap_)
            beforeSwap_();
        context_.get()->swapBuffers();
        renderer_->setTargetKeepsLastFrame(false);
        contentsLost_ = false;
        return;
    }
    const Rectangle<int> logical = peer.getComponent().getLocalBounds();
    RectangleList everything;
    everything.add(Rectangle<int>{0, 0, logical.width, logical.height});
    paintAreas(peer, scale, everything);
}

} // namespace pelorin::native
