/*
 * Applies a clip's video effects to a layer texture as GPU passes that follow the CPU routines'
 * arithmetic. applyEffects walks the clip's effect groups, run turns one effect into a constant
 * block and a shader entry, and PassChain draws the current picture into a fresh pooled target
 * that becomes the next current picture. An effect limited by masks is drawn whole first and then
 * mixed with the picture before it through a coverage texture. Mask rasters, curves and colour
 * cubes are built on the CPU and kept in the state's keyed textures, so an unchanged setting can
 * be drawn again without a new upload.
 */
#include "render/gpu/GpuEffectChain.h"

#include "pelorin/graphics/Image.h"
#include "render/Blur.h"
#include "render/ColourEffects.h"
#include "render/EffectValues.h"
#include "render/LayerEffects.h"
#include "render/Mask.h"
#include "render/MaskCompositing.h"
#include "render/MaskRaster.h"
#include "render/Stabilizer.h"
#include "render/Tintara.h"
#include "render/gpu/GpuBlocks.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <numbers>

#include <fmt/format.h>

namespace lirvo::gpu {
namespace {

// Limits without letting NaN through: NaN takes the lower end.
double limit(double v, double lo, double hi) { return v >= lo ? (v <= hi ? v : hi) : lo; }
// Unlimited amounts are held inside this before they become floats, as the CPU routines hold them, so a
// huge stored value stays finite and a zero difference times it stays zero.
constexpr double kFloatSafe = 1e30;
// By limit's rule a NaN comes out as -bound, not as zero.
float toFloat(double v, double bound = kFloatSafe) { return static_cast<float>(limit(v, -bound, bound)); }

// The layer size of the chain and its current picture; each pass draws into a fresh target.
struct PassChain {
    // Held by reference, so the state must outlive the chain.
    GpuCompositorState& state;
    int width;
    int height;
    Texture current;

    // The old picture stays in `current` until the pass has read it, and the final assignment lets
    // it go. If pass 1 draws into A and pass 2 reads A into B, nothing but the pool holds A when
    // pass 3 asks for a target, so A can be reused; a long chain of effects needs few targets.
    void apply(std::string_view entry, const void* block, std::size_t size, const Texture& extra = {},
               bool borderT0 = false)
    {
        Texture target = state.acquireTarget(width, height, state.targetFormat());
        if (target.isEmpty()) {
            current = {}; // a failed target leaves nothing to draw, as a failed pass would
            return;
        }
        // A reused target still holds an earlier picture. Clearing it means that a pass which
        // cannot run leaves transparency, not those old pixels.
        state.clear(target, 0.0f, 0.0f, 0.0f, 0.0f);
        state.runPass(entry, target, current, extra, block, size, false, kFullQuad, std::nullopt, {}, borderT0);
        current = std::move(target);
    }
};

// Reads the colour as 0xRRGGBB and ignores the top byte: 0x00FF00 gives {0, 1, 0}.
std::array<float, 3> rgbOf(std::uint32_t c)
{
    return {float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f, float(c & 0xFF) / 255.0f};
}

// The pass works from an output pixel back to the place it is read from, hence the inverse: a move
// of +10 in x becomes an offset of -10, and output x 30 reads x 20. The transparent border keeps
// areas outside the layer empty, where clamping would smear its edge pixels outwards.
void transformPass(PassChain& chain, const pelorin::AffineTransform& forward, float opacity)
{
    const pelorin::AffineTransform inverse = forward.inverted();
    XfU u;
    u.xM[0] = inverse.mat00, u.xM[1] = inverse.mat01, u.xM[2] = inverse.mat10, u.xM[3] = inverse.mat11;
    u.xO[0] = inverse.mat02, u.xO[1] = inverse.mat12;
    u.xOpacity = opacity;
    chain.apply("transformFx", &u, sizeof u, {}, true);
}

TintaraU tintaraBlock(const TintaraParams& t)
{
    TintaraU u;
    // Exposure is in stops: 1 doubles the light, -1 halves it and 0 gives a factor of 1. The power
    // can overflow to infinity, which toFloat brings back to 1e30.
    u.lExpo = toFloat(std::exp2(t.exposure));
    u.lContrast = toFloat(t.contrast);
    u.lHighlights = toFloat(t.highlights);
    u.lShadows = toFloat(t.shadows);
    for (std::size_t i = 0; i < 3; ++i)
        u.lGain[i] = t.gain[i];
    u.lSat = toFloat(t.saturation);
    u.lVib = toFloat(t.vibrance);
    u.lWhites = toFloat(t.whites);
    u.lBlacks = toFloat(t.blacks);
    u.lFaded = toFloat(t.faded);
    bool tinted = false;
    for (std::size_t i = 0; i < 3; ++i) {
        u.lShadowTint[i] = t.shadowTint[i];
        u.lHighlightTint[i] = t.highlightTint[i];
        tinted = tinted || t.shadowTint[i] != 0.0f || t.highlightTint[i] != 0.0f;
    }
    // The fourth component of both tints is one shared on/off flag: a single non-zero channel in
    // either tint sets both.
    u.lShadowTint[3] = u.lHighlightTint[3] = tinted ? 1.0f : 0.0f;
    u.lHsl1[0] = t.hslHue, u.lHsl1[1] = t.hslRange, u.lHsl1[2] = t.hslSoftness, u.lHsl1[3] = t.hslHueShift;
    // The flag needs a hue range above zero and at least one adjustment, since without either
    // there is nothing to change.
    const bool hsl = t.hslRange > 0.0f && (t.hslHueShift != 0.0f || t.hslSaturation != 0.0f || t.hslLuminance != 0.0f);
    u.lHsl2[0] = t.hslSaturation, u.lHsl2[1] = t.hslLuminance, u.lHsl2[2] = hsl ? 1.0f : 0.0f;
    return u;
}

// Raster-pixel lengths are held to this before they become floats, as the CPU rasteriser holds them.
constexpr double kMaskPixelLimit = 1e7;
// In raster pixels, so the smallest feather is half a pixel wide at any scale.
constexpr double kMinMaskFeather = 0.5;
// Half of one pixel's width: a shape shrunk to nothing by its scale or a negative expansion is
// still held at one pixel across.
constexpr double kMinMaskHalfExtent = 0.5;
constexpr double kMaskRotationLimit = 1e6;

// Refuses NaN alone; a very large length passes and is held by kMaskPixelLimit in shapeBlock.
// Opacity is not checked here because limit turns a NaN there into 0.
bool finiteShape(const MaskState& s, double scale)
{
    for (double v : {s.centreX, s.centreY, s.width, s.height, s.feather, s.expansion, s.rotation, s.scale, scale})
        if (std::isnan(v))
            return false;
    return true;
}

// Converts the mask to raster pixels, with k as pixels per mask unit and the centre measured from
// the middle of the layer. At k = 0.5 on a 1920-wide layer, a centreX of 100 lands at 50 + 960 =
// 1010.
MaskU shapeBlock(const MaskState& s, int w, int h, double k)
{
    const auto held = [](double v) { return toFloat(v, kMaskPixelLimit); };
    MaskU u;
    u.mCentre[0] = held(s.centreX * k + w / 2.0);
    u.mCentre[1] = held(s.centreY * k + h / 2.0);
    const double e = limit(s.expansion * k, -kMaskPixelLimit, kMaskPixelLimit);
    const double sc = std::max(s.scale / 100.0, 0.0);
    // Expansion is added after the mask's own scale and is not multiplied by it. A width of 400 at
    // 50 % with expansion 10 and k = 0.5 gives 400 x 0.5 x 0.5 / 2 + 5 = 55 pixels from centre to
    // side.
    u.mExtent[0] = held(std::max(s.width * k * sc / 2 + e, kMinMaskHalfExtent));
    u.mExtent[1] = held(std::max(s.height * k * sc / 2 + e, kMinMaskHalfExtent));
    u.mFeather = held(std::max(s.feather * k, kMinMaskFeather));
    u.mShape = s.shape == MaskShape::Rectangle ? 1 : 0;
    u.mInvert = s.inverted ? 1 : 0;
    u.mOpacity = static_cast<float>(limit(s.opacity / 100.0, 0.0, 1.0));
    // Larger angles lose whole turns while still in double precision, because a float would no
    // longer hold the fraction of a turn well: 1,000,090 degrees becomes 10.
    const double degrees = std::abs(s.rotation) <= kMaskRotationLimit ? s.rotation : std::fmod(s.rotation, 360.0);
    const auto a = static_cast<float>(degrees * std::numbers::pi / 180.0);
    u.mRot[0] = std::cos(a), u.mRot[1] = std::sin(a);
    return u;
}

void maskPass(PassChain& chain, const Effect& effect, std::int64_t frame, double k)
{
    const MaskState s = evaluateMask(effect, frame);
    const bool bezier = s.shape == MaskShape::Bezier;
    // Fewer than three points enclose no area, so the layer passes unmasked.
    if (bezier && s.path.points.size() < 3)
        return;
    if (!bezier && finiteShape(s, k)) {
        const MaskU u = shapeBlock(s, chain.width, chain.height, k);
        chain.apply("shapeMask", &u, sizeof u);
        return;
    }
    // Beziers, and shapes whose geometry cannot be drawn, take the CPU's raster.
    const std::string key = "mask:" + maskCacheKey(s, chain.width, chain.height, k);
    Texture mask = chain.state.keyedTexture(key);
    if (mask.isEmpty()) {
        // Runs only when the keyed map has no raster for this shape, size and scale. The "mask:"
        // prefix keeps the key apart from the curve and cube tables in the same map.
        mask = chain.state.uploadTexture(maskImage(s, chain.width, chain.height, k));
        chain.state.storeKeyedTexture(key, mask);
    }
    chain.apply("maskTexture", nullptr, 0, mask);
}

// The CPU blurs by three rounds of box filters, each round a horizontal and a vertical pass that repeats
// the edge pixels of its own input. One Gaussian per direction matches that inside the picture, but near an
// edge the repeats compound round by round; so each round here is its own pair of Gaussian passes of the
// box's variance, m (m + 1) / 3, which repeats the edges the same way.
constexpr int kBlurRounds = 3;
constexpr int kMaxTapsEachSide = 48;

// The test is written so that NaN, as well as a radius below 0.5, leaves the picture as it is.
void blurPasses(PassChain& chain, double radius)
{
    if (!(radius >= 0.5))
        return;
    const int m = boxRadiusFor(radius);
    BlurU u;
    // For m = 5 the box is 11 wide with variance 5 x 6 / 3 = 10, so sigma is about 3.16 and the
    // radius ceil(9.49) = 10. The divisor is the 3 of the box's variance, which only happens to
    // equal the round count; a change to kBlurRounds would alter sigma too.
    u.bSigma = static_cast<float>(std::sqrt(double(m) * double(m + 1) / kBlurRounds));
    u.bRadius = int(std::ceil(3.0f * u.bSigma));
    // Wide kernels step over pixels to limit the samples: a radius of 144 gives a stride of 3.
    // Below 48 the integer division gives 0, which is raised to 1.
    u.bStride = std::max(1, u.bRadius / kMaxTapsEachSide);
    for (int round = 0; round < kBlurRounds; ++round) {
        // One texel in texture coordinates, along x for the first pass and along y for the second.
        u.bStep[0] = 1.0f / float(chain.width);
        u.bStep[1] = 0.0f;
        chain.apply("gaussianBlur", &u, sizeof u);
        u.bStep[0] = 0.0f;
        u.bStep[1] = 1.0f / float(chain.height);
        chain.apply("gaussianBlur", &u, sizeof u);
    }
}


void chromaKeyPass(PassChain& chain, const Effect& effect, std::int64_t frame)
{
    const auto at = [&](std::size_t i) { return finiteParamAt(effect, i, frame); };
    const std::array<float, 3> k = rgbOf(colourParam(effect, 0));
    KeyU u;
    // The key colour's Cb and Cr by the BT.709 weights. Brightness drops out, so grey keys land at
    // (0, 0), while pure green gives (-0.3854, -0.4542).
    u.kKeyCbCr[0] = -0.1146f * k[0] - 0.3854f * k[1] + 0.5f * k[2];
    u.kKeyCbCr[1] = 0.5f * k[0] - 0.4542f * k[1] - 0.0458f * k[2];
    constexpr float kChromaReach = 0.6f;
    u.kTol = toFloat(at(1) / 100.0) * kChromaReach;
    // The lower bound keeps the soft range above zero at a setting of 0 %. At 50 % it is 0.5 x 0.6
    // = 0.3, on the same scale as the tolerance.
    u.kSoft = std::max(toFloat(at(2) / 100.0) * kChromaReach, 0.001f);
    u.kSpill = toFloat(at(3) / 100.0);
    // The index of the key's strongest channel: 0 red, 1 green, 2 blue. Ties go to green first and
    // then to blue, so grey gives 1 and magenta gives 2.
    u.kDom = !(k[0] > k[1]) && !(k[2] > k[1]) ? 1 : k[2] >= k[0] ? 2 : 0;
    chain.apply("chromaKey", &u, sizeof u);
}

// An empty path, a table that does not load or one with fewer than two entries per side leaves the
// picture unchanged.
void lutPass(PassChain& chain, const Effect& effect, std::int64_t frame)
{
    if (effect.text.empty())
        return;
    const std::shared_ptr<const CubeLut> lut = loadCubeLut(effect.text);
    if (lut == nullptr || lut->size < 2)
        return;
    Lut3U u;
    for (std::size_t i = 0; i < 3; ++i) {
        u.lutMin[i] = lut->domainMin[i];
        u.lutMax[i] = lut->domainMax[i];
    }
    u.lutN = float(lut->size);
    u.lutIntensity = static_cast<float>(limit(finiteParamAt(effect, 0, frame) / 100.0, 0.0, 1.0));
    const Texture table = lutTexture(chain.state, effect.text, lut);
    if (table.isEmpty())
        return; // a table the GPU cannot hold would read as zero and blacken the layer
    chain.apply("lut3d", &u, sizeof u, table);
}

// Draws one effect at a clip-local frame, ignoring any masks that limit it. k turns effect lengths
// into layer pixels, so it is applied to lengths such as the blur amount and not to percentages. A
// type without a case leaves the picture as it is.
void run(PassChain& chain, const Effect& effect, const Clip& clip, std::int64_t frame, double k, double rate)
{
    const auto at = [&](std::size_t index) { return finiteParamAt(effect, index, frame); };
    const int w = chain.width, h = chain.height;
    switch (effect.type) {
    case EffectType::tintaraColor: {
        const TintaraU u = tintaraBlock(tintaraParamsAt(effect, frame));
        chain.apply("tintara", &u, sizeof u);
        break;
    }
    case EffectType::gaussianBlur:
        // The radius is half the amount after scaling: an amount of 20 at k = 0.5 gives 5 pixels.
        blurPasses(chain, k * at(0) * 0.5);
        break;
    case EffectType::blackAndWhite:
        chain.apply("blackWhite", nullptr, 0);
        break;
    case EffectType::crop: {
        // The CPU's edges: percentages of the size, halves away from zero, held to the picture.
        const auto edge = [](double percent, int size) {
            return int(limit(std::round(percent * size / 100.0), 0.0, double(size)));
        };
        CropU u;
        // The first two values are the left and top edges; the other two are cut from the far
        // side. On a 1920-wide layer, 10 % left and 25 % right give x from 192 to 1440.
        u.cropRect[0] = edge(at(0), w);
        u.cropRect[1] = edge(at(1), h);
        u.cropRect[2] = w - edge(at(2), w);
        u.cropRect[3] = h - edge(at(3), h);
        chain.apply("cropEdges", &u, sizeof u);
        break;
    }
    case EffectType::invert: {
        AmountU u;
        u.uAmount = static_cast<float>(limit(at(0) / 100.0, 0.0, 1.0));
        chain.apply("invertColours", &u, sizeof u);
        break;
    }
    case EffectType::brightnessContrast: {
        BCU u;
        u.bcBrightness = toFloat(at(0) / 100.0);
        u.bcContrast = toFloat(at(1) / 100.0);
        chain.apply("brightnessContrast", &u, sizeof u);
        break;
    }
    case EffectType::vignette: {
        VigU u;
        u.vAmount = toFloat(at(0) / 100.0);
        // The setting is held to 5 to 100 % before the factor, so the value lies between 0.0375
        // and 0.75; 50 % gives 0.375.
        u.vInner = static_cast<float>(limit(at(1) / 100.0, 0.05, 1.0)) * 0.75f;
        u.vSize[0] = float(w), u.vSize[1] = float(h);
        chain.apply("vignette", &u, sizeof u);
        break;
    }
    case EffectType::sharpen: {
        AmountU u;
        u.uAmount = toFloat(at(0) / 100.0);
        chain.apply("sharpen", &u, sizeof u);
        break;
    }
    case EffectType::mask:
        maskPass(chain, effect, frame, k);
        break;
    case EffectType::chromaKey:
        chromaKeyPass(chain, effect, frame);
        break;
    case EffectType::transform:
        // The first two parameters are distances and follow the layer's scale; the others are
        // passed as stored.
        transformPass(chain, transformEffectMatrix(w, h, k * at(0), k * at(1), at(2), at(3)),
                      transformEffectOpacity(at(2), at(4)));
        break;
    case EffectType::stabilizer:
        // When no transform is returned for this frame, no pass is drawn.
        if (const auto t = stabilizerTransform(effect, clip, frame, w, h, rate))
            transformPass(chain, *t, 1.0f);
        break;
    case EffectType::rgbCurves: {
        // Identity curves are skipped, which saves a pass and a place in the keyed map.
        const CurveSet curves = CurveSet::decode(effect.data);
        if (!curves.isIdentity())
            chain.apply("curvesLut", nullptr, 0, curvesTexture(chain.state, curves));
        break;
    }
    case EffectType::colorWheels: {
        const ColorWheels wheels = colorWheelsAt(effect, frame);
        WheelsU u;
        // The nine offsets lie in three groups of three channels: 0 to 2, 3 to 5 and 6 to 8.
        for (std::size_t i = 0; i < 3; ++i) {
            u.wSh[i] = wheels.offsets[i];
            u.wMid[i] = wheels.offsets[3 + i];
            u.wHi[i] = wheels.offsets[6 + i];
        }
        chain.apply("colorWheels", &u, sizeof u);
        break;
    }
    case EffectType::lut:
        lutPass(chain, effect, frame);
        break;
    case EffectType::posterize:
    case EffectType::tint:
    case EffectType::flip: {
        // The constants come from the CPU's own routine, so a change there reaches both paths; the
        // block only repacks them.
        const ColourFxU cpu = makeColourFxUniforms(effect, frame, w, h);
        ColourFxBlock u{cpu.cfA, cpu.cfB, cpu.cfC};
        chain.apply("colourFx", &u, sizeof u);
        break;
    }
    default:
        break;
    }
}

} // namespace

// Draws a single effect without its masks. When there is nothing to draw, the result is the
// layer's own handle and not a copy, so callers must not draw over it. The lock spans the whole
// chain, and the passes take it again inside.
Texture applyGpuEffect(GpuCompositorState& state, const Texture& layer, const Effect& effect, const Clip& clip,
                       std::int64_t localFrame, double scale, double sequenceRate)
{
    if (layer.isEmpty() || !state.isUsable())
        return layer;
    pelorin::d3d11::ContextScope scope(state.device().contextLock);
    PassChain chain{state, layer.getWidth(), layer.getHeight(), layer};
    run(chain, effect, clip, localFrame, std::isfinite(scale) ? scale : 1.0, sequenceRate);
    return chain.current;
}

// Groups are drawn in the order given, each starting from the result of the one before. The result
// may be the layer's own handle, or an empty texture when a target could not be made.
Texture applyEffects(GpuCompositorState& state, const Texture& layer, const Clip& clip, std::int64_t localFrame,
                     double scale, double sequenceRate)
{
    if (layer.isEmpty() || !state.isUsable() || !hasVideoEffects(clip))
        return layer;
    if (!std::isfinite(scale))
        scale = 1.0;
    // A chain is one piece of a frame: other threads' passes wait until it is drawn, as during a frame
    // render (llvmpipe was seen to let a pass read a stale intermediate when others came in between).
    pelorin::d3d11::ContextScope scope(state.device().contextLock);
    const int w = layer.getWidth(), h = layer.getHeight();
    PassChain chain{state, w, h, layer};
    for (const MaskedEffectGroup& group : maskedEffectGroups(clip)) {
        const Effect& effect = clip.effects[std::size_t(group.effectIndex)];
        if (group.maskIndices.empty()) {
            run(chain, effect, clip, localFrame, scale, sequenceRate);
            continue;
        }
        // This copy keeps the earlier picture's target out of the pool while the effect's passes
        // ask for new ones; without it, the picture needed for the mix could be overwritten.
        const Texture before = chain.current;
        run(chain, effect, clip, localFrame, scale, sequenceRate);
        if (chain.current.isEmpty() || chain.current.getWidth() != w || chain.current.getHeight() != h)
            continue;
        // The coverage texture is shared by all groups and refilled in place, so the mix must be
        // drawn before the next group is reached.
        const Texture coverage = state.coverageTexture(
            coverageImage(combinedMaskCoverage(clip, group.maskIndices, localFrame, w, h, scale), w, h));
        Texture target = state.acquireTarget(w, h, state.targetFormat());
        // Without a target for the mix, the effect stays as drawn, over the whole layer.
        if (target.isEmpty())
            continue;
        state.clear(target, 0.0f, 0.0f, 0.0f, 0.0f);
        // The slots matter: t0 is the picture with the effect, t1 the one before it and t2 the
        // coverage.
        state.runPass("maskMix", target, chain.current, before, nullptr, 0, false, kFullQuad, std::nullopt, coverage);
        chain.current = std::move(target);
    }
    return chain.current;
}

// The key spells out the curve values to six decimals, so equal curves share one table whichever
// clip they come from, and a changed point makes a new one.
Texture curvesTexture(GpuCompositorState& state, const CurveSet& curves)
{
    std::string key = "curves";
    for (const float v : curves.encode())
        key += fmt::format(":{:f}", v);
    if (Texture found = state.keyedTexture(key); !found.isEmpty())
        return found;
    const CurvesTable table = curvesTable(curves);
    // One texel per input level, with the outputs of the three curves side by side in it: entries
    // 0 to 255 of the table go to red, 256 to 511 to green and 512 to 767 to blue.
    pelorin::Image image(pelorin::Image::ARGB, 256, 1);
    const pelorin::BitmapData d = image.getBitmapDataForWriting();
    const auto byte = [](float v) { return std::uint32_t(limit(std::round(double(v) * 255.0), 0.0, 255.0)); };
    for (int i = 0; i < 256; ++i)
        pelorin::storeWord(d.getPixelPointer(i, 0), 0xFF000000u | (byte(table[std::size_t(i)]) << 16)
                                                        | (byte(table[256 + std::size_t(i)]) << 8)
                                                        | byte(table[512 + std::size_t(i)]));
    Texture texture = state.uploadTexture(image);
    state.storeKeyedTexture(key, texture);
    return texture;
}

// Lays the cube's n slices, each n x n texels, out as a grid in one flat texture. With n = 33 and
// a limit of 256, 7 slices fit in a row and 5 rows are needed, 165 texels high. With n = 64 the
// same limit gives 4 per row and 16 rows, 1024 high, so the result is an empty layout.
LutLayout lutLayout(int n, int maxTextureSize)
{
    if (n < 1 || maxTextureSize < n)
        return {};
    const int perRow = std::min(n, maxTextureSize / n);
    const int rows = (n + perRow - 1) / perRow;
    // The product is taken in 64 bits so that it cannot overflow before the comparison.
    if (std::int64_t(rows) * n > maxTextureSize)
        return {};
    return {perRow, rows};
}

namespace {

// A 64-bit FNV-1a hash of the table's entries. Tables never change once loaded, so each loaded table is
// hashed once; an entry is trusted only while its table is still the one alive at that address.
std::uint64_t contentHash(const std::shared_ptr<const CubeLut>& lut)
{
    static std::mutex mutex;
    static std::map<const CubeLut*, std::pair<std::weak_ptr<const CubeLut>, std::uint64_t>> hashes;
    // The map is shared by all compositors' threads. The lock is held while hashing, so two
    // threads that ask for the same table do not both compute it.
    std::lock_guard lock(mutex);
    if (const auto found = hashes.find(lut.get()); found != hashes.end() && found->second.first.lock() == lut)
        return found->second.second;
    // Entries of tables that have ended are dropped before a new one is added, so the map does not
    // grow with each table ever loaded.
    std::erase_if(hashes, [](const auto& entry) { return entry.second.first.expired(); });
    std::uint64_t h = 1469598103934665603ull;
    const auto* p = reinterpret_cast<const unsigned char*>(lut->data.data());
    for (std::size_t i = 0, n = lut->data.size() * sizeof(float); i < n; ++i)
        h = (h ^ p[i]) * 1099511628211ull;
    hashes[lut.get()] = {lut, h};
    return h;
}

} // namespace

// The key holds the content hash besides the path, so a file loaded again with other values gets a
// new texture. It also holds the layout, because the same table is arranged differently under
// another texture limit.
Texture lutTexture(GpuCompositorState& state, const std::string& path, const std::shared_ptr<const CubeLut>& lut)
{
    if (lut == nullptr)
        return {};
    const int n = lut->size;
    // The loops below read n x n x n entries of three floats, 107,811 for n = 33; a shorter table
    // would be read past its end.
    if (n < 2 || lut->data.size() < std::size_t(n) * std::size_t(n) * std::size_t(n) * 3)
        return {};
    const LutLayout layout = lutLayout(n, state.maxTextureSize());
    if (layout.slicesPerRow == 0)
        return {};
    const std::string key =
        fmt::format("lut:{}:{}:{},{},{}:{},{},{}:{:016x}:{}", path, n, lut->domainMin[0], lut->domainMin[1],
                    lut->domainMin[2], lut->domainMax[0], lut->domainMax[1], lut->domainMax[2], contentHash(lut),
                    layout.slicesPerRow);
    if (Texture found = state.keyedTexture(key); !found.isEmpty())
        return found;
    pelorin::Image image(pelorin::Image::ARGB, layout.slicesPerRow * n, layout.rows * n);
    if (!image.isValid())
        return {};
    const pelorin::BitmapData d = image.getBitmapDataForWriting();
    const auto byte = [](float v) { return std::uint32_t(limit(std::round(255.0 * double(v)), 0.0, 255.0)); };
    for (int b = 0; b < n; ++b) {
        // The slice's top-left texel. For n = 33 with 7 slices per row, slice 9 is in column 2 of
        // row 1, at (66, 33).
        const int ox = (b % layout.slicesPerRow) * n, oy = (b / layout.slicesPerRow) * n;
        for (int g = 0; g < n; ++g)
            for (int r = 0; r < n; ++r) {
                // Red runs fastest in the table, then green, then blue. For n = 33, b = 1, g = 0
                // and r = 2 the entry starts at float (1089 + 2) x 3 = 3273.
                const float* e = lut->data.data() + ((std::size_t(b) * n + g) * n + r) * 3;
                pelorin::storeWord(d.getPixelPointer(ox + r, oy + g),
                                   0xFF000000u | (byte(e[0]) << 16) | (byte(e[1]) << 8) | byte(e[2]));
            }
    }
    Texture texture = state.uploadTexture(image);
    // A failed upload is not stored, so the next frame tries again and no place in the map is
    // spent on it.
    if (!texture.isEmpty())
        state.storeKeyedTexture(key, texture);
    return texture;
}

} // namespace lirvo::gpu
