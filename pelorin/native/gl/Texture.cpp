/*
 * Creates, fills, binds and deletes one GL texture. allocate must come before uploadRect, which
 * writes into the storage and reuses the channel choice recorded there. Both leave the texture
 * bound on the active unit.
 */
#include "pelorin/native/gl/Texture.h"

namespace pelorin::gl {

void Texture::allocate(int width, int height, bool singleChannel, const void* data, bool linear, bool repeat)
{
    const GLFunctions& gl = *gl_;
    if (id_ == 0)
        gl.glGenTextures(1, &id_);
    width_ = width;
    height_ = height;
    singleChannel_ = singleChannel;
    gl.glBindTexture(GL_TEXTURE_2D, id_);
    // Rows may end at any byte: with GL's default alignment of 4, a 3-texel GL_R8 row would be
    // read as 4 bytes.
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, singleChannel ? GL_R8 : GL_RGBA8, width, height, 0,
        singleChannel ? GL_RED : GL_BGRA, GL_UNSIGNED_BYTE, data);
    const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
    // Only level 0 exists, and GL's default minifying filter expects mipmaps.
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    const GLint wrap = repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
}

void Texture::uploadRect(int x, int y, int width, int height, const void* data, int rowLength)
{
    const GLFunctions& gl = *gl_;
    gl.glBindTexture(GL_TEXTURE_2D, id_);
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
    gl.glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, singleChannel_ ? GL_RED : GL_BGRA, GL_UNSIGNED_BYTE,
        data);
    // Row length is context state; allocate counts on it being 0.
    gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

void Texture::bind(int unit) const
{
    gl_->glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    gl_->glBindTexture(GL_TEXTURE_2D, id_);
}

void Texture::release()
{
    if (id_ != 0 && gl_->glDeleteTextures != nullptr)
        gl_->glDeleteTextures(1, &id_);
    // With the name cleared, a second release does nothing and allocate generates a new one.
    id_ = 0;
}

} // namespace pelorin::gl
