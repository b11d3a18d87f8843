/*
 * Turns a picture into one float of luma per pixel, row by row, with the weights the caller names;
 * a missing picture or a failed conversion gives an empty 0 x 0 plane.
 */
#include "render/LumaPlane.h"

#include <cstddef>
#include <cstdint>

namespace lirvo {

LumaPlane lumaPlane(const pelorin::Image& picture, LumaWeights weights)
{
    LumaPlane plane;
    if (!picture.isValid())
        return plane;
    const pelorin::Image argb =
        picture.getFormat() == pelorin::Image::ARGB ? picture : picture.convertedToFormat(pelorin::Image::ARGB);
    if (!argb.isValid())
        return plane;
    const pelorin::BitmapData bits = argb.getBitmapData();
    plane.width = argb.getWidth();
    plane.height = argb.getHeight();
    plane.values.resize(static_cast<std::size_t>(plane.width) * static_cast<std::size_t>(plane.height));
    float* out = plane.values.data();
    for (int y = 0; y < plane.height; ++y) {
        const std::uint8_t* p = bits.getLinePointer(y);
        if (weights == LumaWeights::bt601Integer) {
            // Bytes lie in the order blue, green, red. The weights add up to 256, so white gives
            // 256 * 255 / 65536, about 0.996, and not 1.
            for (int x = 0; x < plane.width; ++x, p += bits.pixelStride)
                *out++ = static_cast<float>(bt601Times256(p[0], p[1], p[2])) / 65536.0f;
        } else {
            // bt601Luma takes red first, hence the reversed indices.
            for (int x = 0; x < plane.width; ++x, p += bits.pixelStride)
                *out++ = bt601Luma(float(p[2]), float(p[1]), float(p[0]));
        }
    }
    return plane;
}

} // namespace lirvo
