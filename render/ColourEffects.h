#pragma once

#include "model/catalogue/Effect.h"
#include "pelorin/graphics/Image.h"
#include "render/CubeLut.h"
#include "render/Curves.h"
#include "render/Tintara.h"

#include <array>
#include <cstdint>

// The per-pixel colour effects of the layer chain, in place on premultiplied ARGB pictures. Every routine
// skips transparent pixels, works on unpremultiplied channels, re-premultiplies, rounds halves away from
// zero and limits to 0..255; only the chroma key changes alpha. The GPU passes match these pixels.
namespace lirvo {

// 256 output levels (0..255) for each unpremultiplied 8-bit input level of one channel.
using ToneTable = std::array<float, 256>;

// Each channel through its table, then the saturation step when saturation is not 1 or vibrance not 0.
void applyToneTables(const pelorin::Image& picture, const ToneTable& red, const ToneTable& green, const ToneTable& blue,
                     double saturation, double vibrance);

void applyTintara(const pelorin::Image& picture, const TintaraParams& params);
void applyBrightnessContrast(const pelorin::Image& picture, double brightness, double contrast);
void applyRgbCurves(const pelorin::Image& picture, const CurveSet& curves);
void applyBlackAndWhite(const pelorin::Image& picture);
void applyInvert(const pelorin::Image& picture, double amount);
void applyPosterize(const pelorin::Image& picture, double levels);
// Colours are packed 0xAARRGGBB; only their low 24 bits count.
void applyTint(const pelorin::Image& picture, std::uint32_t black, std::uint32_t white, double amount);
void applyColorWheels(const pelorin::Image& picture, const ColorWheels& wheels);
void applyCubeLut(const pelorin::Image& picture, const CubeLut& lut, double intensity);
void applyVignette(const pelorin::Image& picture, double amount, double midpoint);
void applyChromaKey(const pelorin::Image& picture, std::uint32_t key, double tolerance, double softness, double spill);

// The uniform block of the GPU colour-effect pass: a mode and its value in cfA.x and .y, the target size in
// cfA.z and .w, two colours for Tint.
struct ColourFxU {
    std::array<float, 4> cfA{};
    std::array<float, 4> cfB{};
    std::array<float, 4> cfC{};

    bool operator==(const ColourFxU&) const = default;
};

ColourFxU makeColourFxUniforms(const Effect& effect, std::int64_t frame, int targetWidth, int targetHeight);

} // namespace lirvo
