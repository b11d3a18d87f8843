#pragma once

#include "pelorin/native/gl/GLFunctions.h"

namespace pelorin::gl {

// A plain 2-D texture of the renderer: four bytes a texel (GL_RGBA8, sent as GL_BGRA) or one
// (GL_R8, sent as GL_RED).
class Texture {
public:
    explicit Texture(const GLFunctions& gl) : gl_(&gl) {}
    ~Texture() { release(); }
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    // (Re)defines level 0; null data leaves the texels undefined.
    void allocate(int width, int height, bool singleChannel, const void* data, bool linear, bool repeat);
    // `rowLength` in texels, 0 for tightly packed rows.
    void uploadRect(int x, int y, int width, int height, const void* data, int rowLength);
    void bind(int unit) const;
    void release();

    GLuint id() const { return id_; }
    int width() const { return width_; }
    int height() const { return height_; }
    bool isSingleChannel() const { return singleChannel_; }

private:
    const GLFunctions* gl_;
    GLuint id_ = 0;
    int width_ = 0;
    int height_ = 0;
    bool singleChannel_ = false;
};

} // namespace pelorin::gl
