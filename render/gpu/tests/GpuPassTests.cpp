// Pass drawing, the render-target pool and the layer passes against their CPU twins.
#include "render/gpu/GpuBlocks.h"
#include "render/gpu/GpuCompositorState.h"
#include "render/gpu/tests/GpuTestSupport.h"

#include "pelorin/graphics/Graphics.h"
#include "render/BlendModes.h"
#include "render/CpuCompositor.h"
#include "render/MaskCompositing.h"
#include "render/tests/LayerFixtures.h"

#include <vector>

#include <fmt/format.h>

namespace lirvo::gpu {
namespace {

using lirvo::testing::largestDifference;
using lirvo::testing::pixel;
using lirvo::testing::seededPicture;

// At most one level off on opaque pixels and two on the others (one more each through half floats).
void expectClose(const pelorin::Image& gpu, const pelorin::Image& cpu, int extra = 0)
{
    // The differences come back split by opacity, so each kind of pixel is held to its own limit.
    const auto d = largestDifference(gpu, cpu);
    EXPECT_LE(d.opaque, 1 + extra);
    EXPECT_LE(d.translucent, 2 + extra);
}

class GpuPasses : public ::testing::Test {
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_GPU();
        ASSERT_TRUE(state.isUsable()) << state.errorText();
    }

    // A target holding the picture: pictures reach passes as render targets inside a frame.
    Texture targetWith(const pelorin::Image& picture)
    {
        // The target takes the state's current format, so the same helper serves the 8-bit and the
        // half-float rounds. It stays out of the pool for as long as the caller keeps the returned
        // handle.
        const Texture target = state.acquireTarget(picture.getWidth(), picture.getHeight(), state.targetFormat());
        // A pooled target may still hold the pixels of an earlier use.
        state.clear(target, 0, 0, 0, 0);
        AlphaU u;
        state.runPass("drawLayer", target, Texture::fromImage(picture, 0), {}, &u, sizeof u, false);
        return target;
    }

    GpuCompositorState state;
};

TEST_F(GpuPasses, RowZeroIsThePicturesTopRow)
{
    // Width and height differ, so swapped axes would show as well as a flipped row.
    const Texture target = state.acquireTarget(5, 4, Texture::BGRA8);
    state.clear(target, 0, 0, 0, 0);
    ColourU red;
    red.uColour = {1.0f, 0.0f, 0.0f, 1.0f};
    // A scissor on picture row 0 and column 4 only.
    state.runPass("solidColour", target, {}, {}, &red, sizeof red, false, kFullQuad, PixelRect{4, 0, 5, 1});
    const pelorin::Image out = target.readBack();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(pixel(out, x, y), x == 4 && y == 0 ? 0xFFFF0000u : 0u) << x << "," << y;
    // drawLayer through the full quad carries every row and column to the same place.
    const pelorin::Image picture = seededPicture(7, 5, 11, false);
    EXPECT_EQ(largestDifference(targetWith(picture).readBack(), picture).opaque, 0);
    EXPECT_EQ(largestDifference(targetWith(picture).readBack(), picture).translucent, 0);
}

TEST_F(GpuPasses, AbsentTexturesReadAsTransparent)
{
    const Texture target = state.acquireTarget(3, 3, Texture::BGRA8);
    // Filled with opaque grey first, so a pass that drew nothing could not be mistaken for one
    // that wrote transparent pixels.
    state.clear(target, 0.5f, 0.5f, 0.5f, 1.0f);
    state.runPass("maskTexture", target, {}, {}, nullptr, 0, false);
    EXPECT_EQ(pixel(target.readBack(), 1, 1), 0u);
}

TEST_F(GpuPasses, BlendingIsPremultipliedOver)
{
    const pelorin::Image base = seededPicture(16, 9, 2, false);
    const pelorin::Image layer = seededPicture(16, 9, 3, false);
    const Texture target = targetWith(base);
    AlphaU u;
    // The true at the end turns blending on, so the layer goes over the base already in the
    // target. Inside targetWith the same pass runs with false and replaces what is there.
    state.runPass("drawLayer", target, Texture::fromImage(layer, 0), {}, &u, sizeof u, true);
    pelorin::Image cpu = base.createCopy();
    // Mode 0 is the CPU's plain over, drawn into the copy of the base.
    compositeWithBlendMode(cpu, layer, 0);
    expectClose(target.readBack(), cpu);
}

TEST_F(GpuPasses, BlendModesMatchTheCpu)
{
    const pelorin::Image base = seededPicture(41, 23, 4, false);
    const pelorin::Image layer = seededPicture(41, 23, 5, false);
    for (const bool half : {false, true}) {
        state.setHighPrecision(half);
        for (int mode = 0; mode <= 9; ++mode) {
            SCOPED_TRACE(::testing::Message() << "mode " << mode << (half ? " half float" : ""));
            const Texture canvas = targetWith(base);
            // The result needs a target of its own: the pass reads the canvas as a texture, and
            // OpenGL leaves the outcome undefined when a texture is read and drawn to at once.
            const Texture result = state.acquireTarget(41, 23, state.targetFormat());
            BlendU u;
            u.blendMode = mode;
            // The base is the first input and the layer the second; swapping them would change the
            // modes that are not symmetric.
            state.runPass("blendModes", result, canvas, targetWith(layer), &u, sizeof u, false);
            pelorin::Image cpu = base.createCopy();
            compositeWithBlendMode(cpu, layer, mode);
            expectClose(result.readBack(), cpu, half ? 1 : 0);
            state.endFrame();
        }
    }
    state.setHighPrecision(false);
}

TEST_F(GpuPasses, TransparentLayerPixelsKeepTheBaseBitForBit)
{
    const pelorin::Image base = seededPicture(13, 8, 6, false);
    const pelorin::Image clearLayer(pelorin::Image::ARGB, 13, 8);
    const Texture result = state.acquireTarget(13, 8, Texture::BGRA8);
    BlendU u;
    // A mode other than plain over, so the pass has to leave the base alone where the layer's
    // alpha is 0 instead of sending it through the blend arithmetic, where rounding could change a
    // level.
    u.blendMode = 3;
    state.runPass("blendModes", result, targetWith(base), targetWith(clearLayer), &u, sizeof u, false);
    const auto d = largestDifference(result.readBack(), base);
    EXPECT_EQ(d.opaque, 0);
    EXPECT_EQ(d.translucent, 0);
}

TEST_F(GpuPasses, MaskMixAndTrackMatteMatchTheCpu)
{
    const pelorin::Image before = seededPicture(37, 21, 8, false);
    const pelorin::Image after = seededPicture(37, 21, 9, false);
    const pelorin::Image matte = seededPicture(37, 21, 10, false);
    std::vector<float> coverage(37 * 21);
    // A ramp from 0 to 1 in 28 steps that includes both ends. As 29 does not divide the width of
    // 37, each row starts elsewhere: row 1 begins at 37 % 29 = 8, a coverage of 8/28. A mask with
    // swapped axes would not match.
    for (std::size_t i = 0; i < coverage.size(); ++i)
        coverage[i] = float(i % 29) / 28.0f;
    {
        const Texture result = state.acquireTarget(37, 21, Texture::BGRA8);
        // The picture with the effect is the first input and the one before it the second, the
        // same roles blendByMask gets below. The coverage goes in as an extra texture at the end.
        state.runPass("maskMix", result, targetWith(after), targetWith(before), nullptr, 0, false, kFullQuad,
                      std::nullopt, Texture::fromImage(coverageImage(coverage, 37, 21), 0));
        pelorin::Image cpu = after.createCopy();
        blendByMask(cpu, before, coverage);
        expectClose(result.readBack(), cpu);
    }
    for (const bool luma : {false, true})
        for (const bool reverse : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "luma " << luma << " reverse " << reverse);
            const Texture result = state.acquireTarget(37, 21, Texture::BGRA8);
            MatteU u;
            u.matteLuma = luma ? 1 : 0;
            u.matteReverse = reverse ? 1 : 0;
            // The picture to be cut comes first and the matte second. The four rounds cover alpha
            // and luma, each plain and reversed.
            state.runPass("trackMatte", result, targetWith(after), targetWith(matte), &u, sizeof u, false);
            pelorin::Image cpu = after.createCopy();
            applyMatte(cpu, matte, luma, reverse);
            expectClose(result.readBack(), cpu);
        }
}

// One tap without a footprint samples texel centres: quarter turns move whole pixels, exactly.
TEST_F(GpuPasses, DownsampleTurnsAndOpacity)
{
    constexpr int n = 9;
    const pelorin::Image picture = seededPicture(n, n, 12, false);
    const Texture source = Texture::fromImage(picture, 0);
    for (int turns = 0; turns < 4; ++turns)
        for (const bool opaque : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "turns " << turns << " opaque " << opaque);
            const Texture target = state.acquireTarget(n, n, Texture::BGRA8);
            DownU u;
            u.dTaps = 1;
            u.dTurns = turns;
            u.dOpaque = opaque ? 1 : 0;
            state.runPass("downsample", target, source, {}, &u, sizeof u, false);
            const pelorin::Image out = target.readBack();
            for (int y = 0; y < n; ++y)
                for (int x = 0; x < n; ++x) {
                    // The source pixel expected at target (x, y) for 0 to 3 turns. After one turn,
                    // target (0, 0) shows source (0, 8), so the bottom left corner has moved to
                    // the top left, a clockwise quarter turn. The picture is square so that every
                    // turn fits the same target.
                    const int sx[4] = {x, y, n - 1 - x, n - 1 - y};
                    const int sy[4] = {y, n - 1 - x, n - 1 - y, x};
                    std::uint32_t expected = pixel(picture, sx[turns], sy[turns]);
                    if (opaque)
                        expected |= 0xFF000000u;
                    ASSERT_EQ(pixel(out, x, y), expected) << x << "," << y;
                }
        }
}

// A layer placed through an affine transform: the quad's corners are the transformed picture corners.
TEST_F(GpuPasses, DrawLayerMatchesTheCpuDrawing)
{
    const pelorin::Image canvasSize(pelorin::Image::ARGB, 80, 60);
    pelorin::Image layer(pelorin::Image::ARGB, 40, 30);
    {
        const pelorin::BitmapData d = layer.getBitmapDataForWriting();
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                const auto v = std::uint32_t(120 + 3 * x + 2 * y);
                pelorin::storeWord(d.getPixelPointer(x, y), 0xFF000000u | (v << 16) | ((200 - 2 * x) << 8) | (60 + y));
            }
    }
    // A plain shift; a rotation about the layer's centre (20, 15), which then lands on the canvas
    // centre (40, 30); and a scale that differs between the axes.
    const std::vector<pelorin::AffineTransform> transforms = {
        pelorin::AffineTransform::translation(10, 12),
        pelorin::AffineTransform::translation(-20, -15)
            .followedBy(pelorin::AffineTransform::rotation(0.4f))
            .followedBy(pelorin::AffineTransform::translation(40, 30)),
        pelorin::AffineTransform{1.5f, 0.0f, 5.0f, 0.0f, 0.8f, 9.0f}};
    for (const float alpha : {1.0f, 0.6f})
        for (const pelorin::AffineTransform& t : transforms) {
            SCOPED_TRACE(::testing::Message() << "alpha " << alpha << " offset " << t.mat02 << "," << t.mat12);
            Quad quad;
            const float corners[4][2] = {{0, 0}, {40, 0}, {0, 30}, {40, 30}};
            for (int i = 0; i < 4; ++i) {
                float x = corners[i][0], y = corners[i][1];
                t.transformPoint(x, y);
                // Canvas pixels become clip coordinates from -1 to 1, with y reversed because row
                // 0 is at the top and clip space points up. Shifted by (10, 12), corner (0, 0)
                // goes to (-0.75, 0.6) and corner (40, 30) to (0.25, -0.4). The last two numbers
                // are the place in the layer, from 0 to 1.
                quad[std::size_t(i)] = {2.0f * x / 80.0f - 1.0f, 1.0f - 2.0f * y / 60.0f, corners[i][0] / 40.0f,
                                        corners[i][1] / 30.0f};
            }
            const Texture target = state.acquireTarget(80, 60, Texture::BGRA8);
            state.clear(target, 0, 0, 0, 0);
            AlphaU u;
            u.uAlpha = alpha;
            state.runPass("drawLayer", target, Texture::fromImage(layer, 0), {}, &u, sizeof u, true, quad);
            pelorin::Image cpu = canvasSize.createCopy();
            {
                pelorin::Graphics g(cpu);
                g.setOpacity(alpha);
                g.drawImageTransformed(layer, t, false);
            }
            lirvo::testing::expectCloseAwayFromOutline(target.readBack(), cpu);
            state.endFrame();
        }
}

TEST_F(GpuPasses, TargetsOfOneFrameAreDistinctAndThePoolKeepsSixteen)
{
    // Both handles are alive, so the pool may not hand out the same target twice, although size
    // and format are equal.
    const Texture a = state.acquireTarget(8, 8, Texture::BGRA8);
    const Texture b = state.acquireTarget(8, 8, Texture::BGRA8);
    EXPECT_NE(a.getTexture(), b.getTexture());
    std::vector<Texture> held;
    for (int i = 0; i < 18; ++i)
        held.push_back(state.acquireTarget(8, 8, Texture::BGRA8));
    // Twenty targets exist by now. Clearing the vector returns 18 of them, while a and b stay in
    // use, and endFrame then cuts the free ones down to the maximum.
    held.clear();
    state.endFrame();
    EXPECT_EQ(state.freeTargetCount(), GpuCompositorState::kMaxFreeTargets);
    // A frame of the same size makes nothing new.
    const std::uint64_t made = state.targetsCreated();
    // These requests can all be met from the 16 free targets, so the count of created ones must
    // not move.
    for (int i = 0; i < 16; ++i)
        held.push_back(state.acquireTarget(8, 8, Texture::BGRA8));
    EXPECT_EQ(state.targetsCreated(), made);
}

TEST_F(GpuPasses, ATargetNoHandleHoldsReturnsAtOnce)
{
    unsigned int name = 0;
    {
        // The block ends the life of the only handle. The target is free again without endFrame,
        // and a request of equal size and format gets the same texture name.
        const Texture t = state.acquireTarget(32, 32, Texture::RGBA16F);
        name = t.getTexture();
    }
    const Texture again = state.acquireTarget(32, 32, Texture::RGBA16F);
    EXPECT_EQ(again.getTexture(), name);
    EXPECT_EQ(state.targetsCreated(), 1u);
}

TEST_F(GpuPasses, HeldBytesAreTrimmedToTheBudgetBetweenFrames)
{
    // Five 4K half-float targets are 316 MiB; with 300 MiB held by children the budget keeps three.
    std::vector<Texture> held;
    for (int i = 0; i < 5; ++i)
        held.push_back(state.acquireTarget(3840, 2160, Texture::RGBA16F));
    // More keys than the map keeps, so it is emptied along the way. The pictures are 4 by 4, too
    // small to matter next to the targets.
    for (int i = 0; i < 30; ++i)
        state.storeKeyedTexture(fmt::format("k{}", i), Texture::fromImage(seededPicture(4, 4, 1, true), 0));
    EXPECT_LE(state.keyedTextureCount(), GpuCompositorState::kMaxKeyedTextures + 1);
    // The handles are given up first, so that the targets are free when endFrame trims the pool.
    held.clear();
    const std::size_t target = std::size_t(3840) * 2160 * 8;
    // The argument is memory held elsewhere, 300 MiB here, and it counts against the same budget
    // as the state's own bytes.
    state.endFrame(std::size_t(300) << 20);
    EXPECT_LE(state.heldBytes() + (std::size_t(300) << 20), GpuCompositorState::kByteBudget);
    // The lower bound keeps the trim from simply emptying the pool: at least two targets, about
    // 127 MiB, must remain for the next frame.
    EXPECT_GE(state.heldBytes(), 2 * target);
}

TEST_F(GpuPasses, TheTwentySixthKeyEmptiesTheMap)
{
    const Texture small = Texture::fromImage(seededPicture(2, 2, 1, true), 0);
    // One texture goes in under 25 names, which shows that the map's limit counts keys and not
    // distinct textures.
    for (int i = 0; i < 25; ++i)
        state.storeKeyedTexture(fmt::format("key{}", i), small);
    EXPECT_EQ(state.keyedTextureCount(), 25u);
    state.storeKeyedTexture("key25", small);
    // The new key goes in after the map has been emptied, so key25 is found and key0 is gone.
    EXPECT_EQ(state.keyedTextureCount(), 1u);
    EXPECT_FALSE(state.keyedTexture("key25").isEmpty());
    EXPECT_TRUE(state.keyedTexture("key0").isEmpty());
}

} // namespace
} // namespace lirvo::gpu
