#pragma once

#include "pelorin/graphics/Image.h"
#include "pelorin/graphics/Rectangle.h"
#include "pelorin/native/gl/GLFunctions.h"
#include "pelorin/native/gl/ShaderProgram.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace pelorin::gl {

// Puts a software picture on a window through OpenGL: changed areas go into a texture kept between
// frames, and the texture is drawn over the whole frame buffer, one texel per pixel.
class BlitPresenter {
public:
    BlitPresenter() = default;
    ~BlitPresenter();
    BlitPresenter(const BlitPresenter&) = delete;
    BlitPresenter& operator=(const BlitPresenter&) = delete;

    // Loads the entry points and makes the program and the quad, once; false when something is missing
    // (the next frame tries again).
    bool init(const GLLoader& loader);
    bool isReady() const { return ready_; }
    // Uploads the area of an ARGB picture, clipped to the texture (rect is written back clipped, empty as
    // 0, 0, 0, 0); a new texture, or one of another size, takes the whole picture instead.
    void upload(const Image& image, Rectangle<int>& rect);
    // Draws the texture into the frame buffer at width × height, or only into the given areas (rows from
    // the top) of a frame buffer that keeps the rest. Without keepAlpha every pixel is opaque.
    void draw(int width, int height, bool keepAlpha, std::uint32_t framebuffer,
              const std::vector<Rectangle<int>>& onlyAreas = {});
    // Deletes the GL objects; the context they were made in must be current.
    void release();

private:
    GLFunctions gl_ {};
    bool ready_ = false;
    std::unique_ptr<ShaderProgram> shader_;
    GLuint vertexArray_ = 0;
    GLuint vertexBuffer_ = 0;
    GLuint texture_ = 0;
    int textureWidth_ = 0;
    int textureHeight_ = 0;
};

} // namespace pelorin::gl
