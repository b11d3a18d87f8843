/*
 * Builds, binds, copies out and deletes an off-screen GL framebuffer. create picks the colour
 * store by sample count, adds a depth-stencil renderbuffer to match and reports completeness;
 * bind, the two blits and release then work from the stored ids and size. The owning context must
 * be current throughout. The blits leave the read and draw bindings changed, so bind has to be
 * called again before drawing into this buffer.
 */
#include "pelorin/native/gl/Framebuffer.h"

#include <algorithm>

namespace pelorin::gl {

bool Framebuffer::create(int width, int height, int samples)
{
    release();
    const GLFunctions& gl = *gl_;
    width_ = width;
    height_ = height;
    samples_ = std::max(1, samples);
    gl.glGenFramebuffers(1, &framebuffer_);
    gl.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    if (samples_ < 2) {
        colourTexture_ = std::make_unique<Texture>(gl);
        colourTexture_->allocate(width, height, false, nullptr, true, false);
        gl.glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colourTexture_->id(), 0);
    } else {
        gl.glGenRenderbuffers(1, &colourRenderbuffer_);
        gl.glBindRenderbuffer(GL_RENDERBUFFER, colourRenderbuffer_);
        gl.glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples_, GL_RGBA8, width, height);
        gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colourRenderbuffer_);
    }
    gl.glGenRenderbuffers(1, &depthStencilRenderbuffer_);
    gl.glBindRenderbuffer(GL_RENDERBUFFER, depthStencilRenderbuffer_);
    // GL treats a framebuffer as incomplete when its attachments differ in sample count, so this
    // follows the branch the colour took.
    if (samples_ < 2)
        gl.glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    else
        gl.glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples_, GL_DEPTH24_STENCIL8, width, height);
    gl.glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
        depthStencilRenderbuffer_);
    return gl.glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
}

void Framebuffer::bind() const
{
    gl_->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    gl_->glViewport(0, 0, width_, height_);
}

void Framebuffer::blitTo(GLuint target, int width, int height) const
{
    const GLFunctions& gl = *gl_;
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target);
    // For a multisampled source GL demands equal source and target sizes, so width and height must
    // then equal width_ and height_.
    gl.glBlitFramebuffer(0, 0, width_, height_, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

void Framebuffer::blitRegionTo(GLuint target, Rectangle<int> area) const
{
    const GLFunctions& gl = *gl_;
    // With height_ 100, an area at y = 10 and 20 high covers GL rows 70 to 90.
    const int y0 = height_ - area.y - area.height; // GL counts rows from the bottom
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target);
    gl.glBlitFramebuffer(area.x, y0, area.x + area.width, y0 + area.height, area.x, y0, area.x + area.width,
        y0 + area.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
}

void Framebuffer::release()
{
    const GLFunctions& gl = *gl_;
    if (framebuffer_ != 0 && gl.glDeleteFramebuffers != nullptr)
        gl.glDeleteFramebuffers(1, &framebuffer_);
    for (GLuint* renderbuffer : {&colourRenderbuffer_, &depthStencilRenderbuffer_})
        if (*renderbuffer != 0 && gl.glDeleteRenderbuffers != nullptr)
            gl.glDeleteRenderbuffers(1, renderbuffer);
    // Zeroed ids let release run again, from create or the destructor, without deleting anything
    // twice.
    framebuffer_ = colourRenderbuffer_ = depthStencilRenderbuffer_ = 0;
    colourTexture_.reset();
}

} // namespace pelorin::gl
