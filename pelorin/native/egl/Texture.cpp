/*
 * Moves pixels between ARGB images and GL textures, and turns half-float pixels into ARGB words on
 * the CPU. New textures are made in one place, which allocates, fills if given pixels, and adds a
 * frame buffer for render targets; uploads then overwrite the whole texture and read-backs go
 * through a frame buffer. The state's storedAsBytes flag decides the channel order of each
 * transfer, so both directions must consult it. Texture and frame buffer bindings changed on the
 * way are put back, and pixel-store settings return to GL's defaults.
 */
#include "pelorin/native/egl/Texture.h"

#include "pelorin/native/egl/Device.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace pelorin::d3d11 {
namespace {

constexpr int kBytesPerArgbPixel = 4;

// Clears errors left by earlier calls, so that the next check sees only ours.
void drainErrors(const gl::GLFunctions& gl)
{
    // Each call reports and clears one error; the limit ends the loop even if GL keeps reporting
    // them.
    for (int i = 0; i < 16 && gl.glGetError() != GL_NO_ERROR; ++i) {
    }
}

// Used to remember a binding before changing it, so that the caller's own GL state survives.
int boundInteger(const gl::GLFunctions& gl, GLenum name)
{
    GLint value = 0;
    gl.glGetIntegerv(name, &value);
    return value;
}

// Points GL's row step at the image's own stride, so rows go over in one call without repacking.
// ARGB strides are whole pixels; another stride falls back to a packed copy.
bool strideIsWholePixels(const BitmapData& bitmap) { return bitmap.lineStride % kBytesPerArgbPixel == 0; }

// Copies rows without padding. With width 3 and stride 14 (not a multiple of 4), each packed row
// takes 12 bytes and row 1 starts at byte 12.
std::vector<std::uint8_t> packedRows(const BitmapData& bitmap)
{
    const std::size_t row = std::size_t(bitmap.width) * kBytesPerArgbPixel;
    std::vector<std::uint8_t> packed(row * std::size_t(bitmap.height));
    for (int y = 0; y < bitmap.height; ++y)
        std::memcpy(packed.data() + row * std::size_t(y), bitmap.getLinePointer(y), row);
    return packed;
}

// Sends whole-texture pixels (format 0) from an ARGB bitmap; the texture is bound.
void sendRows(const gl::GLFunctions& gl, const BitmapData& bitmap, bool create, bool asBytes)
{
    // Calling the B, G, R, A bytes GL_RGBA stores them in place unchanged; GL_BGRA puts each one
    // in its true channel.
    const GLenum order = asBytes ? GL_RGBA : GL_BGRA;
    // Declared outside the branch because `pixels` may point into it until the GL call below has
    // read it.
    std::vector<std::uint8_t> packed;
    const void* pixels = bitmap.data;
    if (strideIsWholePixels(bitmap)) {
        // GL counts this in pixels, not bytes: a stride of 32 bytes gives 8, even when the image
        // is only 5 wide.
        gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, bitmap.lineStride / kBytesPerArgbPixel);
    } else {
        packed = packedRows(bitmap);
        pixels = packed.data();
    }
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (create)
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, bitmap.width, bitmap.height, 0, order, GL_UNSIGNED_BYTE, pixels);
    else
        gl.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, bitmap.width, bitmap.height, order, GL_UNSIGNED_BYTE, pixels);
    // 0 and 4 are GL's initial values. A row length left behind would make later uploads step
    // through memory wrongly.
    gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
}

Image argbOf(const Image& image)
{
    return image.getFormat() == Image::ARGB ? image : image.convertedToFormat(Image::ARGB);
}

} // namespace

Texture::State::~State()
{
    const NamesScope scope(generation);
    if (!scope)
        return;
    const gl::GLFunctions& gl = scope.device().getDevice();
    // Creation can give up halfway and drop the state, so a name may still be 0 here.
    if (framebuffer != 0)
        gl.glDeleteFramebuffers(1, &framebuffer);
    if (texture != 0)
        gl.glDeleteTextures(1, &texture);
}

Texture::Texture(int width, int height, int usage, int format)
{
    *this = create(width, height, usage, format, nullptr);
}

// When `initial` is given it must be ARGB of exactly width by height, with format BGRA8: the
// storage is then sized from the bitmap and always GL_RGBA8, while the returned object records the
// arguments.
Texture Texture::create(int width, int height, int usage, int format, const BitmapData* initial)
{
    if (width < 1 || height < 1)
        return {};
    const NamesScope scope;
    if (!scope)
        return {};
    const gl::GLFunctions& gl = scope.device().getDevice();
    // An error left by earlier code would otherwise look like a failed allocation at the check
    // below.
    drainErrors(gl);
    auto state = std::make_shared<State>();
    state->generation = scope.generation();
    const GLint previousTexture = boundInteger(gl, GL_TEXTURE_BINDING_2D);
    gl.glGenTextures(1, &state->texture);
    gl.glBindTexture(GL_TEXTURE_2D, state->texture);
    // One level: without these the default filter asks for mipmaps and the texture cannot be sampled.
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    // Render targets are left out because drawing writes to the stored channels and the swizzle
    // acts only on sampling; a swapped layout would show red as blue.
    state->storedAsBytes = format != RGBA16F && usage != kRenderTarget;
    if (state->storedAsBytes) {
        // Opaque red is 00 00 FF FF in memory, so FF lands in the blue place; sampling red from
        // blue gives 1 again.
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, GL_BLUE);
        gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, GL_RED);
    }
    if (initial != nullptr)
        sendRows(gl, *initial, true, state->storedAsBytes);
    else if (format == RGBA16F)
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, width, height, 0, GL_RGBA, GL_HALF_FLOAT, nullptr);
    else
        gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // Restored before the error check, so the early return leaves the caller's binding intact too.
    gl.glBindTexture(GL_TEXTURE_2D, GLuint(previousTexture));
    // A size above the GPU's limit or memory it lacks: the state's destructor releases what was made.
    if (gl.glGetError() != GL_NO_ERROR)
        return {};
    if (usage == kRenderTarget) {
        const GLint previousFramebuffer = boundInteger(gl, GL_DRAW_FRAMEBUFFER_BINDING);
        gl.glGenFramebuffers(1, &state->framebuffer);
        gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, state->framebuffer);
        gl.glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, state->texture, 0);
        const GLenum status = gl.glCheckFramebufferStatus(GL_DRAW_FRAMEBUFFER);
        // The status was read while the frame buffer was bound; the old binding returns before
        // either outcome.
        gl.glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(previousFramebuffer));
        if (status != GL_FRAMEBUFFER_COMPLETE)
            return {};
    }
    Texture t;
    t.state_ = std::move(state);
    t.width_ = width;
    t.height_ = height;
    // Any format other than RGBA16F was allocated as GL_RGBA8 above, so it is recorded as BGRA8.
    t.format_ = format == RGBA16F ? RGBA16F : BGRA8;
    return t;
}

Texture Texture::fromImage(const Image& image, int usage)
{
    if (!image.isValid())
        return {};
    // Kept in a local so that the pixels stay alive while `bitmap` points at them.
    const Image argb = argbOf(image);
    if (!argb.isValid())
        return {};
    const BitmapData bitmap = argb.getBitmapData();
    return create(bitmap.width, bitmap.height, usage, BGRA8, &bitmap);
}

bool Texture::upload(const Image& image) const
{
    if (isEmpty() || format_ != BGRA8 || !image.isValid() || image.getWidth() != width_
        || image.getHeight() != height_)
        return false;
    // Conversion comes before the scope, so the context lock is not held during this CPU work.
    const Image argb = argbOf(image);
    if (!argb.isValid())
        return false;
    const NamesScope scope(state_->generation);
    if (!scope)
        return false;
    const gl::GLFunctions& gl = scope.device().getDevice();
    const GLint previousTexture = boundInteger(gl, GL_TEXTURE_BINDING_2D);
    gl.glBindTexture(GL_TEXTURE_2D, state_->texture);
    // Rewrites the existing storage instead of allocating anew, so an attached frame buffer stays
    // valid.
    sendRows(gl, argb.getBitmapData(), false, state_->storedAsBytes);
    gl.glBindTexture(GL_TEXTURE_2D, GLuint(previousTexture));
    return true;
}

Image Texture::readBack() const
{
    if (isEmpty())
        return {};
    Image image(Image::ARGB, width_, height_);
    if (!image.isValid())
        return {};
    const BitmapData bitmap = image.getBitmapDataForWriting();
    std::vector<std::uint16_t> halves;
    if (format_ == RGBA16F) {
        // Four halves per pixel: 1920 by 1080 needs 8,294,400 of them, or 16,588,800 bytes.
        // Allocated before the context lock is taken.
        halves.resize(std::size_t(width_) * std::size_t(height_) * 4);
    }
    {
        const NamesScope scope(state_->generation);
        if (!scope)
            return {};
        Device& device = scope.device();
        const gl::GLFunctions& gl = device.getDevice();
        drainErrors(gl);
        const GLint previousFramebuffer = boundInteger(gl, GL_READ_FRAMEBUFFER_BINDING);
        // A render target is read through its own frame buffer. Other textures are attached for a
        // moment to the one the device lends for reading.
        const bool ownFramebuffer = state_->framebuffer != 0;
        gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, ownFramebuffer ? state_->framebuffer : device.readingFramebuffer());
        if (!ownFramebuffer)
            gl.glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, state_->texture, 0);
        gl.glPixelStorei(GL_PACK_ALIGNMENT, 1);
        if (format_ == BGRA8) {
            gl.glPixelStorei(GL_PACK_ROW_LENGTH, bitmap.lineStride / kBytesPerArgbPixel);
            // Frame-buffer reads see the stored places, not the sampling swap.
            gl.glReadPixels(0, 0, width_, height_, state_->storedAsBytes ? GL_RGBA : GL_BGRA, GL_UNSIGNED_BYTE,
                            bitmap.data);
            gl.glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        } else {
            gl.glReadPixels(0, 0, width_, height_, GL_RGBA, GL_HALF_FLOAT, halves.data());
        }
        gl.glPixelStorei(GL_PACK_ALIGNMENT, 4);
        // Detached again so that the shared frame buffer does not keep referring to a texture that
        // may soon be deleted.
        if (!ownFramebuffer)
            gl.glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previousFramebuffer));
        if (gl.glGetError() != GL_NO_ERROR)
            return {};
    }
    if (format_ == RGBA16F) {
        // Runs on without a break from row to row, as the halves have no padding, while each image
        // row starts at its own line pointer. The scope has ended, so other threads can use the
        // device during the conversion.
        const std::uint16_t* source = halves.data();
        for (int y = 0; y < height_; ++y) {
            std::uint8_t* row = bitmap.getLinePointer(y);
            for (int x = 0; x < width_; ++x, source += 4)
                storeWord(row + std::size_t(x) * kBytesPerArgbPixel, argbFromHalfPixel(source));
        }
    }
    return image;
}

// Rebuilds the value bit by bit without rounding, since a float can hold every half. 0x3C00 has
// exponent 15, which becomes 127 and gives 0x3F800000, or 1.0.
float halfToFloat(std::uint16_t bits)
{
    const std::uint32_t sign = std::uint32_t(bits & 0x8000u) << 16;
    const std::uint32_t exponent = (bits >> 10) & 0x1Fu;
    std::uint32_t mantissa = bits & 0x3FFu;
    std::uint32_t word;
    if (exponent == 0x1F) {
        word = sign | 0x7F800000u | (mantissa << 13); // infinity, or NaN with its payload
    } else if (exponent != 0) {
        word = sign | ((exponent + 112) << 23) | (mantissa << 13); // rebias 15 to 127
    } else if (mantissa == 0) {
        word = sign;
    } else {
        // Subnormal: shift the leading one up into the implicit bit.
        std::uint32_t e = 113;
        // Ends because the mantissa is not 0 here. The smallest half, 0x0001, takes ten shifts,
        // leaving e at 103, which is 2 to the power -24.
        while ((mantissa & 0x400u) == 0) {
            mantissa <<= 1;
            --e;
        }
        word = sign | (e << 23) | ((mantissa & 0x3FFu) << 13);
    }
    float f;
    std::memcpy(&f, &word, sizeof f);
    return f;
}

namespace {

// 0..255 from a value meant to be 0..1; NaN (a shader's 0/0) gives 0.
int unitToByte(float value)
{
    if (!(value > 0.0f))
        return 0; // below 0, or NaN
    // Also catches infinity, which must not reach lround.
    if (value >= 1.0f)
        return 255;
    // 0.5 gives 127.5, which rounds to 128.
    return int(std::lround(double(value) * 255.0));
}

// The byte of every half pattern, worked out once: a read-back converts millions of them.
const std::array<std::uint8_t, 65536>& halfBytes()
{
    // Filled by the first caller while others wait, as the language guarantees for a local static;
    // it is only read afterwards.
    static const std::array<std::uint8_t, 65536> table = [] {
        std::array<std::uint8_t, 65536> t {};
        for (std::size_t bits = 0; bits < t.size(); ++bits)
            t[bits] = std::uint8_t(unitToByte(halfToFloat(std::uint16_t(bits))));
        return t;
    }();
    return table;
}

} // namespace

// Limiting colour to alpha keeps the result valid as premultiplied. Halves for 1.0, 0.5, 0 and
// alpha 0.5 give bytes 255, 128, 0 and 128; red drops to 128 and the word is 0x80808000.
std::uint32_t argbFromHalfPixel(const std::uint16_t rgba[4])
{
    const auto& bytes = halfBytes();
    const int a = bytes[rgba[3]];
    const int r = std::min<int>(bytes[rgba[0]], a);
    const int g = std::min<int>(bytes[rgba[1]], a);
    const int b = std::min<int>(bytes[rgba[2]], a);
    return (std::uint32_t(a) << 24) | (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | std::uint32_t(b);
}

} // namespace pelorin::d3d11
