#pragma once

#include "pelorin/graphics/Rectangle.h"
#include "pelorin/native/gl/GLFunctions.h"
#include "pelorin/native/gl/Texture.h"

#include <memory>

namespace pelorin::gl {

// An off-screen target with a depth-stencil attachment: colour in a texture when single-sampled, in a
// multisampled renderbuffer otherwise (resolved by `blitTo`).
class Framebuffer {
public:
    explicit Framebuffer(const GLFunctions& gl) : gl_(&gl) {}
    ~Framebuffer() { release(); }
    Framebuffer(const Framebuffer&) = delete;
    Framebuffer& operator=(const Framebuffer&) = delete;

    // Replaces what existed; true when complete. The buffer stays bound either way.
    bool create(int width, int height, int samples);
    void bind() const;
    // Copies (and resolves) the whole colour buffer into `target`'s (0, 0)–(width, height).
    void blitTo(GLuint target, int width, int height) const;
    // The same copy of one area only, given in device rows (top first), to the same place in `target`.
    void blitRegionTo(GLuint target, Rectangle<int> area) const;
    void release();

    GLuint framebuffer() const { return framebuffer_; }
    const Texture* colourTexture() const { return colourTexture_.get(); }
    int width() const { return width_; }
    int height() const { return height_; }
    int samples() const { return samples_; }

private:
    const GLFunctions* gl_;
    GLuint framebuffer_ = 0;
    GLuint colourRenderbuffer_ = 0;
    GLuint depthStencilRenderbuffer_ = 0;
    std::unique_ptr<Texture> colourTexture_;
    int width_ = 0;
    int height_ = 0;
    int samples_ = 1;
};

} // namespace pelorin::gl
