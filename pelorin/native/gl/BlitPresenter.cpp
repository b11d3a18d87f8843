/*
 * Shows an ARGB image in a window by keeping it in a texture and drawing that over a framebuffer.
 * init() comes first, then upload() for changed pixels and draw() for each frame; until init() has
 * succeeded the others do nothing. The GL context must be current for all of these, and for
 * release() and the destructor too.
 */
#include "pelorin/native/gl/BlitPresenter.h"

namespace pelorin::gl {

namespace {

// Image row 0 lands at the top of the window.
constexpr const char* kVertexStage = R"(#version 150
in vec2 aPos;
out vec2 uv;
void main()
{
    uv = vec2(aPos.x * 0.5 + 0.5, 0.5 - aPos.y * 0.5);
    gl_Position = vec4(aPos, 0.0, 1.0);
}
)";

// Premultiplied alpha passes to the compositor only for see-through windows.
constexpr const char* kFragmentStage = R"(#version 150
uniform sampler2D tex;
uniform int keepAlpha;
in vec2 uv;
out vec4 colour;
void main()
{
    vec4 c = texture(tex, uv);
    colour = keepAlpha == 1 ? c : vec4(c.rgb, 1.0);
}
)";

// Corners in triangle strip order: bottom left, bottom right, top left, top right.
constexpr float kQuad[] = {-1.0f, -1.0f, 1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f};

} // namespace

BlitPresenter::~BlitPresenter() { release(); }

bool BlitPresenter::init(const GLLoader& loader)
{
    if (ready_)
        return true;
    if (!loadGLFunctions(gl_, loader, nullptr))
        return false;
    auto shader = std::make_unique<ShaderProgram>(gl_);
    if (!shader->build(kVertexStage, kFragmentStage, nullptr))
        return false;
    // Stored only once built, so a failed init() leaves the presenter unready and free to try
    // again.
    shader_ = std::move(shader);
    gl_.glGenVertexArrays(1, &vertexArray_);
    gl_.glBindVertexArray(vertexArray_);
    gl_.glGenBuffers(1, &vertexBuffer_);
    gl_.glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    gl_.glBufferData(GL_ARRAY_BUFFER, sizeof kQuad, kQuad, GL_STATIC_DRAW);
    gl_.glEnableVertexAttribArray(0);
    gl_.glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    gl_.glBindVertexArray(0);
    ready_ = true;
    return true;
}

// The rectangle is both input and output: on a partial update it comes back clipped to the image,
// or as all zeros if nothing is left.
void BlitPresenter::upload(const Image& image, Rectangle<int>& rect)
{
    if (!ready_ || image.getFormat() != Image::ARGB)
        return;
    const BitmapData bits = image.getBitmapData();
    gl_.glActiveTexture(GL_TEXTURE0);
    if (texture_ != 0 && textureWidth_ == bits.width && textureHeight_ == bits.height) {
        // In a 100 x 50 image, {90, 40, 20, 20} becomes {90, 40, 10, 10}; unclipped, the upload
        // would read past the rows.
        rect = rect.getIntersection({0, 0, textureWidth_, textureHeight_});
        if (rect.isEmpty()) {
            rect = {0, 0, 0, 0};
            return;
        }
        gl_.glBindTexture(GL_TEXTURE_2D, texture_);
        // GL counts row length in pixels, so the byte stride is divided by 4. Without it, rows of
        // a narrower rectangle would be read as if they lay end to end.
        gl_.glPixelStorei(GL_UNPACK_ROW_LENGTH, bits.lineStride / 4);
        gl_.glTexSubImage2D(GL_TEXTURE_2D, 0, rect.x, rect.y, rect.width, rect.height, GL_BGRA, GL_UNSIGNED_BYTE,
                            bits.getPixelPointer(rect.x, rect.y));
        gl_.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        return;
    }
    if (texture_ == 0)
        gl_.glGenTextures(1, &texture_);
    gl_.glBindTexture(GL_TEXTURE_2D, texture_);
    // GL's default minifying filter expects mipmaps, which this texture doesn't have.
    gl_.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl_.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl_.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl_.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    textureWidth_ = bits.width;
    textureHeight_ = bits.height;
    gl_.glPixelStorei(GL_UNPACK_ROW_LENGTH, bits.lineStride / 4);
    gl_.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, bits.width, bits.height, 0, GL_BGRA, GL_UNSIGNED_BYTE, bits.data);
    gl_.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

void BlitPresenter::draw(int width, int height, bool keepAlpha, std::uint32_t framebuffer,
                         const std::vector<Rectangle<int>>& onlyAreas)
{
    if (!ready_ || texture_ == 0)
        return;
    gl_.glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl_.glViewport(0, 0, width, height);
    // The frame replaces what is there, alpha included.
    gl_.glDisable(GL_BLEND);
    gl_.glDisable(GL_SCISSOR_TEST);
    gl_.glUseProgram(shader_->program());
    gl_.glActiveTexture(GL_TEXTURE0);
    gl_.glBindTexture(GL_TEXTURE_2D, texture_);
    gl_.glUniform1i(shader_->uniformLocation("tex"), 0);
    gl_.glUniform1i(shader_->uniformLocation("keepAlpha"), keepAlpha ? 1 : 0);
    gl_.glBindVertexArray(vertexArray_);
    if (onlyAreas.empty()) {
        gl_.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    } else {
        // The quad still covers the whole frame; the scissor keeps the shader to the areas' pixels.
        gl_.glEnable(GL_SCISSOR_TEST);
        for (const Rectangle<int>& r : onlyAreas) {
            // GL measures from the bottom: in a window 100 high, an area at y 10 with height 20
            // starts at 100 - 10 - 20 = 70.
            gl_.glScissor(r.x, height - r.y - r.height, r.width, r.height);
            gl_.glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        }
        gl_.glDisable(GL_SCISSOR_TEST);
    }
    gl_.glBindVertexArray(0);
}

void BlitPresenter::release()
{
    if (!ready_)
        return;
    if (texture_ != 0)
        gl_.glDeleteTextures(1, &texture_);
    if (vertexBuffer_ != 0)
        gl_.glDeleteBuffers(1, &vertexBuffer_);
    if (vertexArray_ != 0)
        gl_.glDeleteVertexArrays(1, &vertexArray_);
    shader_.reset();
    // Cleared so that a second release() does nothing and a later init() and upload() start
    // afresh.
    texture_ = vertexBuffer_ = vertexArray_ = 0;
    textureWidth_ = textureHeight_ = 0;
    ready_ = false;
}

} // namespace pelorin::gl
