#pragma once

#include "pelorin/graphics/Image.h"
#include "pelorin/native/gl/Framebuffer.h"
#include "pelorin/native/gl/OpenGLRenderer.h"
#include "pelorin/rasteriser/SoftwareRenderer.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>

namespace pelorin::gl::testing {

using Scene = std::function<void(LowLevelGraphicsContext&)>;

// The frame buffer's pixels as an ARGB image, top row first (GL keeps the bottom row first).
inline Image readFramebuffer(const GLFunctions& gl, GLuint framebuffer, int width, int height)
{
    Image image(Image::ARGB, width, height);
    const BitmapData bitmap = image.getBitmapDataForWriting();
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    gl.glPixelStorei(GL_PACK_ALIGNMENT, 4);
    for (int y = 0; y < height; ++y)
        gl.glReadPixels(0, height - 1 - y, width, 1, GL_BGRA, GL_UNSIGNED_BYTE, bitmap.getLinePointer(y));
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return image;
}

inline Image renderInSoftware(const Scene& scene, int width, int height)
{
    Image image(Image::ARGB, width, height);
    SoftwareRenderer renderer(image, {0, 0}, 1.0f);
    scene(renderer);
    return image;
}

// One frame through the GPU renderer into a frame buffer of the test's own.
inline Image renderOnGpu(OpenGLRenderer& renderer, const GLFunctions& gl, const Scene& scene, int width, int height)
{
    Framebuffer target(gl);
    if (!target.create(width, height, 1))
        return {};
    bool fullRepaint = false;
    if (!renderer.beginFrame(width, height, 1.0f, target.framebuffer(), &fullRepaint))
        return {};
    // A frame keeps the last one's pixels; the software reference starts transparent.
    FillStyle clear;
    clear.colour = Colour(0u);
    renderer.setFill(clear);
    renderer.fillRect(Rectangle<int>{0, 0, width, height}, true);
    renderer.setFill(FillStyle());
    scene(renderer);
    renderer.endFrame();
    return readFramebuffer(gl, target.framebuffer(), width, height);
}

struct Difference {
    int interiorMax = 0;      // largest channel difference where the reference is flat
    double edgeMean = 0;      // mean channel difference elsewhere
    int edgePixels = 0;
    std::string worstInterior; // where the largest interior difference is
};

// Interior pixels are those whose 3 × 3 neighbourhood is uniform in the reference: well inside or well
// outside every shape. The rest are edges, where multisampling and exact coverage differ by design.
inline Difference compareImages(const Image& reference, const Image& candidate)
{
    Difference d;
    const BitmapData r = reference.getBitmapData(), c = candidate.getBitmapData();
    if (r.width != c.width || r.height != c.height) {
        d.interiorMax = 256;
        d.worstInterior = "sizes differ";
        return d;
    }
    double edgeSum = 0;
    for (int y = 0; y < r.height; ++y) {
        for (int x = 0; x < r.width; ++x) {
            const std::uint32_t want = r.getPixelARGB(x, y), got = c.getPixelARGB(x, y);
            bool uniform = true;
            for (int dy = -1; dy <= 1 && uniform; ++dy)
                for (int dx = -1; dx <= 1 && uniform; ++dx) {
                    const int nx = std::clamp(x + dx, 0, r.width - 1), ny = std::clamp(y + dy, 0, r.height - 1);
                    uniform = r.getPixelARGB(nx, ny) == want;
                }
            int worst = 0, sum = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                const int diff = std::abs(int((want >> shift) & 0xFF) - int((got >> shift) & 0xFF));
                worst = std::max(worst, diff);
                sum += diff;
            }
            if (uniform) {
                if (worst > d.interiorMax) {
                    d.interiorMax = worst;
                    std::ostringstream where;
                    where << "(" << x << ", " << y << ") want " << std::hex << want << " got " << got;
                    d.worstInterior = where.str();
                }
            } else {
                edgeSum += sum / 4.0;
                ++d.edgePixels;
            }
        }
    }
    d.edgeMean = d.edgePixels > 0 ? edgeSum / d.edgePixels : 0.0;
    return d;
}

} // namespace pelorin::gl::testing
