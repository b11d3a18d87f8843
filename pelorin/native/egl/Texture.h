#pragma once

#include "pelorin/graphics/Image.h"

#include <cstdint>
#include <memory>

namespace pelorin::d3d11 {

// A 2-D texture on the device. A small value: copies share the GL objects, which go with the last copy.
// Format 0 holds the bytes of an ARGB image unchanged (B, G, R, A in memory, premultiplied); format 1
// holds four half floats (R, G, B, A). Texture row 0 is image row 0.
class Texture {
public:
    enum Format { BGRA8 = 0, RGBA16F = 1 };
    // Usage 1 makes a render target (the texture gets a frame buffer); any other value samples only.
    static constexpr int kRenderTarget = 1;

    struct State {
        State() = default;
        ~State();
        State(const State&) = delete;
        State& operator=(const State&) = delete;

        std::uint64_t generation = 0; // the device context the names below belong to
        unsigned int texture = 0;
        unsigned int framebuffer = 0; // the render-target view, 0 unless made for rendering
        // Format-0 textures that are only sampled keep the ARGB bytes as they are (B, G, R, A in the red,
        // green, blue, alpha places) and swap red and blue when sampled: the driver then copies the bytes
        // instead of reordering every pixel on the way in and out.
        bool storedAsBytes = false;
    };

    // Empty.
    Texture() = default;
    // Undefined contents; empty for a size below 1, no device, or a size or format the GPU refuses. A
    // texture outlives a release of the device as an empty one would: it uploads and reads back nothing.
    Texture(int width, int height, int usage, int format);

    // A format-0 texture with the image's pixels (other formats are converted to ARGB first).
    static Texture fromImage(const Image& image, int usage);

    // False for an empty or format-1 texture, or an image that is null or of another size.
    bool upload(const Image& image) const;
    // An ARGB premultiplied image of the contents, empty when the texture is.
    Image readBack() const;

    bool isEmpty() const { return state_ == nullptr; }
    // How many textures share these GL objects (0 when empty): a pool's own copy alone counts 1.
    long shareCount() const { return state_.use_count(); }
    int getWidth() const { return width_; }
    int getHeight() const { return height_; }
    int getFormat() const { return format_; }

    // The GL texture name (0 when empty).
    unsigned int getTexture() const { return state_ ? state_->texture : 0; }
    // What shaders sample: the same texture name.
    unsigned int getShaderResourceView() const { return getTexture(); }
    // The frame buffer drawing into it (0 when empty or not a render target).
    unsigned int getRenderTargetView() const { return state_ ? state_->framebuffer : 0; }

private:
    static Texture create(int width, int height, int usage, int format, const BitmapData* initial);

    std::shared_ptr<State> state_;
    int width_ = 0;
    int height_ = 0;
    int format_ = 0;
};

// A half float (IEEE binary16 bits) as a float: infinities, NaNs, normals and subnormals.
float halfToFloat(std::uint16_t bits);

// The premultiplied ARGB word of one half-float RGBA pixel. A NaN channel reads as 0; each value is limited
// to 0..1 before it is scaled and rounded (half away from zero), and colour is limited to alpha.
std::uint32_t argbFromHalfPixel(const std::uint16_t rgba[4]);

} // namespace pelorin::d3d11
