/*
 * Keeps one ARGB picture per peer and repaints only what changed in it. The dirty region is
 * rounded out to device pixels, those are mapped back to the logical area that covers them, and
 * after painting the picture goes to the present callback with the device rectangles. The picture
 * is replaced, and then painted whole, when its size, scale or backing memory no longer matches.
 */
#include "pelorin/native/x11/SoftwarePeerRenderer.h"

#include "pelorin/graphics/Graphics.h"
#include "pelorin/gui/ComponentPeer.h"
#include "pelorin/rasteriser/SoftwareRenderer.h"

#include <cmath>

namespace pelorin::native {

void SoftwarePeerRenderer::paint(ComponentPeer& peer, float scale, const Present& present, const Allocate& allocate)
{
    const Rectangle<int> logical = peer.getComponent().getLocalBounds();
    const int width = std::max(1, int(std::lround(float(logical.width) * scale)));
    const int height = std::max(1, int(std::lround(float(logical.height) * scale)));
    RectangleList dirty = peer.takeDirtyRegion();
    Image given = allocate ? allocate(width, height) : Image();
    // Memory of the wrong format or size is dropped, and the checks below go on as if none had
    // been offered.
    if (given.isValid() && (given.getFormat() != Image::ARGB || given.getWidth() != width || given.getHeight() != height))
        given = {};
    // Other memory does not hold the earlier frames, so painting only the dirty areas would leave
    // the rest of it stale.
    const bool memoryMoved = given.isValid() && given.getData()->pixels != image_.getBitmapData().data;
    if (!image_.isValid() || image_.getWidth() != width || image_.getHeight() != height || scale != scale_
        || memoryMoved) {
        image_ = given.isValid() ? given : Image(Image::ARGB, width, height);
        scale_ = scale;
        dirty.clear();
        dirty.add(logical);
    }
    if (dirty.isEmpty())
        return;
    // Each dirty area becomes whole device pixels; the logical area painted is the one that covers
    // them entirely, so every pixel handed on was painted this frame even at fractional scales.
    std::vector<Rectangle<int>> device;
    RectangleList painted;
    const Rectangle<int> imageBounds {0, 0, width, height};
    for (const Rectangle<int>& r : dirty) {
        const int x0 = int(std::floor(float(r.x) * scale));
        const int y0 = int(std::floor(float(r.y) * scale));
        const int x1 = int(std::ceil(float(r.getRight()) * scale));
        const int y1 = int(std::ceil(float(r.getBottom()) * scale));
        const Rectangle<int> d = Rectangle<int>(x0, y0, x1 - x0, y1 - y0).getIntersection(imageBounds);
        if (d.isEmpty())
            continue;
        device.push_back(d);
        // Example at scale 1.5: logical 1 to 4 becomes device 1 to 6, and back again 0.67 to 4, so
        // logical 0 to 4 is painted. Painting only 1 to 4 would leave device pixel 1 half covered.
        const int lx0 = int(std::floor(float(d.x) / scale));
        const int ly0 = int(std::floor(float(d.y) / scale));
        const int lx1 = int(std::ceil(float(d.getRight()) / scale));
        const int ly1 = int(std::ceil(float(d.getBottom()) / scale));
        painted.add(Rectangle<int>(lx0, ly0, lx1 - lx0, ly1 - ly0).getIntersection(logical));
    }
    {
        SoftwareRenderer context(image_, {0, 0}, scale);
        Graphics g(context);
        peer.paintComponent(g, painted);
    }
    present(image_, device);
    peer.frameWasPainted();
}

} // namespace pelorin::native
