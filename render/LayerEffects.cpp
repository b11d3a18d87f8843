/*
 * Runs a clip's picture effects over one layer, each working on the pixels the one before it left.
 * applyClipEffects makes the layer ARGB, takes the effects in list order from maskedEffectGroups
 * and hands each to applyEffect, which reads the parameters at the clip frame and picks the
 * drawing routine by type. Where a group has masks, a copy taken before the effect is mixed back
 * in wherever coverage is below 1. Crop and flip edit the existing pixels, while transform and the
 * stabiliser draw into a new image that replaces the one in the handle.
 */
#include "render/LayerEffects.h"

#include "model/catalogue/EffectCatalogue.h"
#include "pelorin/graphics/Graphics.h"
#include "render/Blur.h"
#include "render/ColourEffects.h"
#include "render/EffectValues.h"
#include "render/MaskCompositing.h"
#include "render/Stabilizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <utility>

namespace lirvo {
namespace {

// A NaN fails the first comparison and comes back as `lo`, which std::clamp would not do. The
// integer conversion in pixelsOf relies on this: a NaN percentage cuts 0 pixels.
double limit(double v, double lo, double hi) { return v >= lo ? (v <= hi ? v : hi) : lo; }

// The number of pixels of a percentage of `size`, halves away from zero, held to 0..size.
int pixelsOf(double percent, int size) { return int(limit(std::round(percent * size / 100.0), 0.0, double(size))); }

// Transform bounds far beyond any picture: a layer moved or scaled further is off the canvas anyway, and
// the bounds keep the matrix finite in single precision.
constexpr double kMaxTransformShift = 1e7;
// A factor, not a percentage: 1e4 is reached at 1,000,000 percent.
constexpr double kMaxTransformScale = 1e4;
// Rotations beyond this are reduced to one turn first so the angle keeps its precision as a float.
constexpr double kMaxPlainRotation = 1e6;

// Draws the layer through `t` into a fresh image of the same size and puts that into the handle,
// so other handles to the old pixels keep them. If the new image can't be made, the layer stays as
// it was. A negative quality keeps the Graphics object's own setting.
void redrawThrough(pelorin::Image& layer, const pelorin::AffineTransform& t, float opacity, int quality = -1)
{
    pelorin::Image drawn(pelorin::Image::ARGB, layer.getWidth(), layer.getHeight());
    if (!drawn.isValid())
        return;
    // At opacity 0 only the drawing is skipped. The swap below still happens, so the layer ends up
    // transparent and not unchanged.
    if (opacity > 0.0f) {
        pelorin::Graphics g(drawn);
        if (quality >= 0)
            g.setImageResamplingQuality(quality);
        g.setOpacity(opacity);
        g.drawImageTransformed(layer, t, false);
    }
    // Has to come after the drawing, because the old layer is its source.
    layer = std::move(drawn);
}

// The stabilised frame, redrawn through its correction with the second resampling quality; a frame
// without a valid analysis stays as decoded.
void drawStabilized(pelorin::Image& layer, const Effect& effect, const Clip& clip, std::int64_t clipFrame,
                    double sequenceRate)
{
    constexpr int kStabilizerQuality = 2;
    if (const auto t = stabilizerTransform(effect, clip, clipFrame, layer.getWidth(), layer.getHeight(), sequenceRate))
        redrawThrough(layer, *t, 1.0f, kStabilizerQuality);
}

} // namespace

bool hasVideoEffects(const Clip& clip)
{
    return std::any_of(clip.effects.begin(), clip.effects.end(), [](const Effect& e) {
        if (!e.on)
            return false;
        const EffectInfo& info = effectInfo(e.type);
        // The entry must carry the type that was asked for, so a type answered with some other
        // entry doesn't count. isMaskableEffect makes the same test but also rules out the track
        // matte, so true here doesn't promise that maskedEffectGroups returns a group.
        return info.type == e.type && info.video && !info.builtIn && !info.graphicsOnly;
    });
}

void cropImage(const pelorin::Image& layer, double left, double top, double right, double bottom)
{
    if (!layer.isValid() || layer.getFormat() != pelorin::Image::ARGB)
        return;
    const int w = layer.getWidth(), h = layer.getHeight();
    // Each side is rounded on its own. On a width of 1920, left 12.5 and right 25 give l = 240 and
    // r = 1920 - 480 = 1440, so columns 240 to 1439 stay. Cuts can also cross: 60 and 60 on a
    // width of 100 give l = 60 and r = 40.
    const int l = pixelsOf(left, w), r = w - pixelsOf(right, w);
    const int t = pixelsOf(top, h), b = h - pixelsOf(bottom, h);
    if (l == 0 && t == 0 && r == w && b == h)
        return;
    const pelorin::BitmapData d = layer.getBitmapDataForWriting();
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = d.getLinePointer(y);
        // Rows outside the kept band are cleared whole, and so is every row when the left and
        // right cuts meet or cross.
        if (y < t || y >= b || l >= r) {
            std::memset(row, 0, std::size_t(w) * 4);
            continue;
        }
        // Four zero bytes make a transparent pixel in premultiplied ARGB, so colour and alpha go
        // together.
        std::memset(row, 0, std::size_t(l) * 4);
        std::memset(row + std::size_t(r) * 4, 0, std::size_t(w - r) * 4);
    }
}

void flipImage(const pelorin::Image& layer, double direction)
{
    // Rounding lets a fractional value pick the nearest mode, such as 0.4 for 0. A NaN equals none
    // of the three modes and leaves the picture alone.
    const double d = std::round(direction);
    if (!layer.isValid() || layer.getFormat() != pelorin::Image::ARGB || !(d == 0.0 || d == 1.0 || d == 2.0))
        return;
    const int w = layer.getWidth(), h = layer.getHeight();
    if (w <= 0 || h <= 0)
        return;
    const pelorin::BitmapData bits = layer.getBitmapDataForWriting();
    // Modes 0 and 2 mirror the rows here, modes 1 and 2 swap them further down; mode 2 runs both
    // passes.
    if (d != 1.0)
        for (int y = 0; y < h; ++y) {
            std::uint8_t* row = bits.getLinePointer(y);
            // Swaps whole pixels from the ends inwards. An odd width keeps its middle column: with
            // w = 5, columns 0 and 4 and columns 1 and 3 change places.
            for (int x = 0; x < w / 2; ++x) {
                const std::uint32_t a = pelorin::loadWord(row + std::size_t(x) * 4);
                pelorin::storeWord(row + std::size_t(x) * 4, pelorin::loadWord(row + std::size_t(w - 1 - x) * 4));
                pelorin::storeWord(row + std::size_t(w - 1 - x) * 4, a);
            }
        }
    if (d != 0.0 && h >= 2)
        for (int y = 0; y < h / 2; ++y)
            std::swap_ranges(bits.getLinePointer(y), bits.getLinePointer(y) + std::size_t(w) * 4,
                             bits.getLinePointer(h - 1 - y));
}

// The order matters: the centre goes to the origin first, so that scale and rotation turn about
// it, and the position is added last, so neither affects it. For a 200 x 100 layer at 50 percent,
// position (10, 0) and no rotation, the corner (0, 0) goes to (-100, -50), then (-50, -25), then
// (60, 25).
pelorin::AffineTransform transformEffectMatrix(int width, int height, double positionX, double positionY,
                                              double scalePercent, double rotationDegrees)
{
    const float cx = float(width) / 2.0f, cy = float(height) / 2.0f;
    // A negative scale is held to 0 and doesn't mirror the picture.
    const float s = static_cast<float>(limit(scalePercent / 100.0, 0.0, kMaxTransformScale));
    // fmod drops whole turns and keeps the direction: 3600090 degrees becomes 90.
    if (!(std::abs(rotationDegrees) <= kMaxPlainRotation))
        rotationDegrees = std::fmod(rotationDegrees, 360.0);
    const float angle = static_cast<float>(rotationDegrees * std::numbers::pi / 180.0);
    const float dx = static_cast<float>(limit(positionX, -kMaxTransformShift, kMaxTransformShift));
    const float dy = static_cast<float>(limit(positionY, -kMaxTransformShift, kMaxTransformShift));
    return pelorin::AffineTransform::translation(-cx, -cy)
        .followedBy({s, 0.0f, 0.0f, 0.0f, s, 0.0f})
        .followedBy(pelorin::AffineTransform::rotation(angle))
        .followedBy(pelorin::AffineTransform::translation(cx + dx, cy + dy));
}

float transformEffectOpacity(double scalePercent, double opacityPercent)
{
    // At scale 0 nothing is drawn: the layer becomes transparent.
    const float s = static_cast<float>(limit(scalePercent / 100.0, 0.0, kMaxTransformScale));
    // Opacity 0 also makes redrawThrough skip the drawing, so the matrix of scale 0, which has no
    // inverse, is never drawn with.
    return s > 0.0f ? static_cast<float>(limit(opacityPercent / 100.0, 0.0, 1.0)) : 0.0f;
}

void transformImage(pelorin::Image& layer, double positionX, double positionY, double scalePercent,
                    double rotationDegrees, double opacityPercent)
{
    if (!layer.isValid() || layer.getWidth() <= 0 || layer.getHeight() <= 0)
        return;
    redrawThrough(layer,
                  transformEffectMatrix(layer.getWidth(), layer.getHeight(), positionX, positionY, scalePercent,
                                        rotationDegrees),
                  transformEffectOpacity(scalePercent, opacityPercent));
}

void applyEffect(pelorin::Image& layer, const Effect& effect, const Clip& clip, std::int64_t clipFrame, double scale,
                 double sequenceRate)
{
    (void)clip; // the stabiliser reads its corrections through the clip
    // Parameters are found by position, so the indices in the cases below must follow the order in
    // which each effect type stores them.
    const auto at = [&](std::size_t index) { return finiteParamAt(effect, index, clipFrame); };
    if (std::isfinite(scale) == false)
        scale = 1.0;
    switch (effect.type) {
    case EffectType::tintaraColor:
        applyTintara(layer, tintaraParamsAt(effect, clipFrame));
        break;
    case EffectType::gaussianBlur:
        // The radius is half the parameter, in layer pixels: 20 at scale 0.5 blurs with 5.
        blurImage(layer, scale * at(0) * 0.5);
        break;
    case EffectType::blackAndWhite:
        applyBlackAndWhite(layer);
        break;
    case EffectType::crop:
        cropImage(layer, at(0), at(1), at(2), at(3));
        break;
    case EffectType::invert:
        applyInvert(layer, at(0));
        break;
    case EffectType::brightnessContrast:
        applyBrightnessContrast(layer, at(0), at(1));
        break;
    case EffectType::vignette:
        applyVignette(layer, at(0), at(1));
        break;
    case EffectType::sharpen:
        sharpenImage(layer, at(0));
        break;
    case EffectType::mask:
        // A mask that gets here as a step of its own cuts the layer itself. Masks listed in a
        // group's maskIndices limit another effect instead and don't pass through this case.
        applyMaskEffect(layer, effect, clipFrame, scale);
        break;
    case EffectType::chromaKey:
        applyChromaKey(layer, colourParam(effect, 0), at(1), at(2), at(3));
        break;
    case EffectType::transform:
        // Only the position is a length and follows the render scale: 100 at scale 0.5 moves the
        // layer 50 pixels. Scale, rotation and opacity mean the same at any render size.
        transformImage(layer, scale * at(0), scale * at(1), at(2), at(3), at(4));
        break;
    case EffectType::stabilizer:
        drawStabilized(layer, effect, clip, clipFrame, sequenceRate);
        break;
    case EffectType::rgbCurves:
        applyRgbCurves(layer, CurveSet::decode(effect.data));
        break;
    case EffectType::colorWheels:
        applyColorWheels(layer, colorWheelsAt(effect, clipFrame));
        break;
    case EffectType::lut:
        // With no path, or when no table is returned for it, the layer passes through unchanged.
        if (!effect.text.empty())
            if (const std::shared_ptr<const CubeLut> lut = loadCubeLut(effect.text))
                applyCubeLut(layer, *lut, at(0));
        break;
    case EffectType::posterize:
        applyPosterize(layer, at(0));
        break;
    case EffectType::tint:
        applyTint(layer, colourParam(effect, 0), colourParam(effect, 1), at(2));
        break;
    case EffectType::flip:
        // The direction is read without a frame, so it holds for the whole clip.
        flipImage(layer, finiteStaticParam(effect, 0));
        break;
    default:
        break;
    }
}

bool applyClipEffects(pelorin::Image& layer, const Clip& clip, std::int64_t clipFrame, double scale, double sequenceRate)
{
    // Returns before the layer is touched, so on false it still has its own format and pixels.
    if (!hasVideoEffects(clip) || !layer.isValid())
        return false;
    // Crop, flip and the mask blending step through four-byte pixels and do nothing in other
    // formats.
    if (layer.getFormat() != pelorin::Image::ARGB)
        layer = layer.convertedToFormat(pelorin::Image::ARGB);
    for (const MaskedEffectGroup& group : maskedEffectGroups(clip)) {
        const Effect& effect = clip.effects[std::size_t(group.effectIndex)];
        if (group.maskIndices.empty()) {
            applyEffect(layer, effect, clip, clipFrame, scale, sequenceRate);
            continue;
        }
        // This must be a copy of the pixels: crop and flip write in place, and a second handle to
        // the same pixels would change along with the layer.
        const pelorin::Image before = layer.createCopy();
        applyEffect(layer, effect, clip, clipFrame, scale, sequenceRate);
        const int w = layer.getWidth(), h = layer.getHeight();
        // Blending pairs pixels by position, so it needs equal sizes; otherwise the effect's
        // result stays unmasked.
        if (w == before.getWidth() && h == before.getHeight())
            blendByMask(layer, before, combinedMaskCoverage(clip, group.maskIndices, clipFrame, w, h, scale));
    }
    return true;
}

} // namespace lirvo
