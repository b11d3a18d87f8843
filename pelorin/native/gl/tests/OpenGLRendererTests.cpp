/*
 * Checks the OpenGL renderer in two ways. Scenes written against LowLevelGraphicsContext are drawn
 * by both it and the software renderer, and the pictures are compared with separate limits for
 * interior and edge pixels. Other tests open a Frame, draw a little and count the OpenGL calls, to
 * hold the renderer to its cheap paths: scissor before stencil, one draw per glyph run, no
 * repeated uploads. The context, its call counts and the glyph cache are shared by the whole
 * process, so tests reset or sample them before measuring.
 */
#include "pelorin/graphics/GlyphLayout.h"
#include "pelorin/native/gl/OpenGLRenderer.h"
#include "pelorin/rasteriser/GlyphCache.h"
#include "pelorin/native/gl/tests/GLTestContext.h"
#include "pelorin/native/gl/tests/RendererComparison.h"

#include "testsupport/Process.h"
#include "testsupport/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <fstream>
#include <memory>
#include <numbers>

namespace pelorin::gl {
namespace {

using Counting = testing::CountingGLFunctions;
using testing::Scene;

constexpr int kWidth = 120;
constexpr int kHeight = 80;
// 4× multisampling, as windows ask for.
constexpr int kSamples = 4;

// Gives each test a renderer of its own, so textures, glyphs and kept pixels do not carry over
// from one test to the next.
class OpenGLRendererTest : public testing::GLTest {
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        // GTEST_SKIP in the base SetUp returns from that function alone. Without this check a
        // renderer would be built with no usable context.
        if (IsSkipped())
            return;
        renderer = std::make_unique<OpenGLRenderer>(table(), kSamples);
        ASSERT_TRUE(renderer->isReady()) << renderer->getErrorText();
    }
    void TearDown() override { renderer.reset(); }

    Image render(const Scene& scene, int width = kWidth, int height = kHeight)
    {
        return testing::renderOnGpu(*renderer, table(), scene, width, height);
    }

    std::unique_ptr<OpenGLRenderer> renderer;
};

FillStyle solid(std::uint32_t argb)
{
    // The kind is left at its default, which is the plain colour.
    FillStyle f;
    f.colour = Colour(argb);
    return f;
}

FillStyle gradient(ColourGradient g)
{
    FillStyle f;
    f.kind = FillStyle::gradientKind;
    f.gradient = std::make_shared<const ColourGradient>(std::move(g));
    return f;
}

// Covers the default test size in the current coordinates, so a scene that uses it must not ask
// for a larger picture.
void fillAll(LowLevelGraphicsContext& c, std::uint32_t argb)
{
    c.setFill(solid(argb));
    c.fillRect(Rectangle<int>{0, 0, kWidth, kHeight}, false);
}

Path star(float cx, float cy, float radius)
{
    Path p;
    for (int i = 0; i < 5; ++i) {
        // Steps of 144 degrees visit every second point of a pentagon, so the outline crosses
        // itself. The middle is wound twice: a non-zero fill covers it and an even-odd fill leaves
        // it open, which is what the two path scenes tell apart.
        const float a = float(i) * 4.0f * std::numbers::pi_v<float> / 5.0f;
        const float x = cx + radius * std::sin(a), y = cy - radius * std::cos(a);
        if (i == 0)
            p.startNewSubPath(x, y);
        else
            p.lineTo(x, y);
    }
    p.closeSubPath();
    return p;
}

// One of the two colours has alpha 0xC0, so image scenes also test blending and not just copying.
Image checker(int width, int height, int format = Image::ARGB)
{
    Image image(format, width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelAt(x, y, Colour(((x + y) % 2) ? 0xFFE0A020u : 0xC0203080u));
    return image;
}

FillStyle tiledChecker(const AffineTransform& transform)
{
    FillStyle f;
    f.kind = FillStyle::imageKind;
    // Both sides are odd, so the pattern breaks at each seam: columns 6 and 0 have the same colour
    // in a row. A tile repeated at the wrong place therefore shows.
    f.image = checker(7, 5);
    f.transform = transform;
    return f;
}

const std::shared_ptr<Typeface>& dejaVu()
{
    // Looked up once and then shared, so both renderers draw text from the same typeface object.
    static const std::shared_ptr<Typeface> face = Font("DejaVu Sans", 12, Font::plain).getTypeface();
    return face;
}

void drawLine(LowLevelGraphicsContext& c, std::string_view text, float height, float x, float y,
    const AffineTransform& t = {})
{
    GlyphLayout layout;
    layout.addLineOfText(Font(dejaVu(), height, Font::plain), text, x, y);
    const std::vector<PlacedGlyph>& glyphs = layout.getGlyphs();
    // The transform is applied to the finished layout, so the font keeps its nominal height and
    // the renderer has to deal with the scale or rotation itself.
    c.drawGlyphs(glyphs.data(), glyphs.size(), t);
}

struct SceneCase {
    const char* name;
    Scene scene;
    bool everyPixelClose = false; // text from the same glyph cache: no edge allowance
    int width = kWidth;
    int height = kHeight;
};

// Each scene is a generic lambda that gets a context and must draw the same on either renderer, so
// it may not rely on state left by another. The fields after the scene are the strict edge limit
// and the picture size, for the scenes that need them.
std::vector<SceneCase> sceneCases()
{
    return {
        {"integer rectangle", [](auto& c) { c.setFill(solid(0xFF2040C0)); c.fillRect(Rectangle<int>{10, 10, 50, 30}, false); }},
        {"fractional rectangle", [](auto& c) { c.setFill(solid(0xFF2040C0)); c.fillRect(Rectangle<float>{10.3f, 5.6f, 40.45f, 20.2f}); }},
        {"rotated rectangle",
            [](auto& c) {
                c.addTransform(AffineTransform::rotation(0.3f, 60, 40));
                c.setFill(solid(0xFF10A060));
                c.fillRect(Rectangle<float>{30, 20, 60, 40});
            }},
        {"non-zero path", [](auto& c) { c.setFill(solid(0xFF802020)); c.fillPath(star(60, 42, 36), {}); }},
        {"even-odd path",
            [](auto& c) {
                Path p = star(60, 42, 36);
                p.setUsingNonZeroWinding(false);
                c.setFill(solid(0xFF802020));
                c.fillPath(p, {});
            }},
        {"nested path clips (a lens)",
            [](auto& c) {
                // The circles span x 20 to 80 and 45 to 105. The second clip narrows the first
                // instead of replacing it, so ink is left in the overlap from 45 to 80.
                Path a, b;
                a.addEllipse(20, 10, 60, 60);
                b.addEllipse(45, 10, 60, 60);
                c.clipToPath(a, {});
                c.clipToPath(b, {});
                fillAll(c, 0xFF3060F0);
            }},
        {"excluded rectangle",
            [](auto& c) {
                c.excludeClipRectangle({20, 20, 40, 30});
                fillAll(c, 0xFF3060F0);
            }},
        {"image-alpha clip at whole pixels",
            [](auto& c) {
                // Columns 0 to 19 let everything through and 20 to 29 about half; the last ten are
                // left as the image was made. The shift is by whole pixels, so mask and device
                // pixels line up and no sampling difference gets in.
                Image mask(Image::SingleChannel, 40, 30);
                mask.clear({0, 0, 20, 30}, Colour(0xFFFFFFFF));
                mask.clear({20, 0, 10, 30}, Colour(0x80FFFFFF));
                c.clipToImageAlpha(mask, AffineTransform::translation(10, 10));
                fillAll(c, 0xFF3060F0);
            }},
        {"linear gradient",
            [](auto& c) {
                ColourGradient g(Colour(0xFFFF0000), {10, 10}, Colour(0xFF0000FF), {110, 70}, false);
                // A middle stop makes the ramp bend, which a plain blend of the two end colours
                // would not match.
                g.addColour(0.5f, Colour(0xFF00FF00));
                c.setFill(gradient(g));
                c.fillRect(Rectangle<int>{0, 0, kWidth, kHeight}, false);
            }},
        {"radial gradient",
            [](auto& c) {
                // The radius is 40, the distance between the two points, while the corners lie
                // about 72 away. The area past the last stop, with its half-transparent blue, is
                // therefore compared too.
                ColourGradient g(Colour(0xFFFF0000), {60, 40}, Colour(0x800000FF), {100, 40}, true);
                g.addColour(0.4f, Colour(0xFFFFFF00));
                c.setFill(gradient(g));
                c.fillRect(Rectangle<int>{0, 0, kWidth, kHeight}, false);
            }},
        {"linear gradient with coincident points",
            [](auto& c) {
                // The gradient has no length, so a position along it cannot be found by dividing
                // by that length. The software renderer's picture decides what must appear.
                c.setFill(gradient(ColourGradient(Colour(0xFFFF8000), {50, 40}, Colour(0xFF0000FF), {50, 40}, false)));
                c.fillRect(Rectangle<int>{0, 0, kWidth, kHeight}, false);
            }},
        {"nearest image",
            [](auto& c) {
                c.setInterpolationQuality(0);
                // Each image pixel becomes a 5 by 5 block, from 7, 9 to 47, 39. Block edges fall
                // on whole pixels, so nearest sampling has one right answer everywhere.
                c.drawImage(checker(8, 6), AffineTransform(5, 0, 7, 0, 5, 9));
            }},
        {"smooth image",
            [](auto& c) { c.drawImage(checker(8, 6), AffineTransform(4.5f, 0, 7, 0, 4.5f, 9)); }},
        {"tiled image fill (nearest)",
            [](auto& c) {
                c.setInterpolationQuality(0);
                // Scaled by 3, one tile covers 21 by 15 pixels and the grid is shifted by 2, 1, so
                // the filled area takes in several seams both ways.
                c.setFill(tiledChecker(AffineTransform(3, 0, 2, 0, 3, 1)));
                c.fillRect(Rectangle<int>{5, 5, 100, 60}, false);
            }},
        {"fills switching kinds and back",
            [](auto& c) {
                // Each kind draws with its own program: values set while another was in use must still
                // reach it.
                ColourGradient g(Colour(0xFFFF0000), {40, 0}, Colour(0xFF0000FF), {70, 0}, false);
                c.setFill(solid(0xFF2040C0));
                c.fillRect(Rectangle<int>{5, 5, 30, 30}, false);
                c.setFill(gradient(g));
                c.fillRect(Rectangle<int>{40, 5, 30, 30}, false);
                c.setFill(solid(0xFFC04020));
                c.fillRect(Rectangle<int>{75, 5, 30, 30}, false);
                // Set while a plain colour is the fill, then used by the image draw; the fills
                // after it are set anew.
                c.setOpacity(0.5f);
                c.drawImage(checker(6, 6), AffineTransform(5, 0, 40, 0, 5, 42));
                c.setFill(solid(0xFF20C040));
                c.fillRect(Rectangle<int>{5, 45, 30, 30}, false);
                c.setFill(gradient(ColourGradient(Colour(0xFFFFFF00), {75, 45}, Colour(0xFF00FFFF), {105, 75}, false)));
                c.fillRect(Rectangle<int>{75, 45, 30, 30}, false);
            }},
        {"replace with transparent",
            [](auto& c) {
                fillAll(c, 0xFF204060);
                c.setFill(solid(0x00000000));
                // The last argument asks for replacement, so the transparent colour is written
                // over the opaque one. Blended as usual it would change nothing.
                c.fillRect(Rectangle<int>{20, 20, 30, 20}, true);
            }},
        {"nested layers at 0.4, 1.7 and -0.5",
            [](auto& c) {
                fillAll(c, 0xFF204060);
                c.beginTransparencyLayer(0.4f);
                c.setFill(solid(0xFFFF0000));
                c.fillRect(Rectangle<int>{10, 10, 60, 50}, false);
                // Opacities above 1 and below 0 must come out as they do in software. The
                // innermost layer is white over the whole area, so any weight wrongly given to it
                // would show at once.
                c.beginTransparencyLayer(1.7f);
                c.setFill(solid(0xFF00FF00));
                c.fillRect(Rectangle<int>{30, 20, 60, 50}, false);
                c.beginTransparencyLayer(-0.5f);
                c.setFill(solid(0xFFFFFFFF));
                c.fillRect(Rectangle<int>{0, 0, kWidth, kHeight}, false);
                c.endTransparencyLayer();
                c.endTransparencyLayer();
                c.endTransparencyLayer();
            }},
        {"paths in a layer among rectangles",
            [](auto& c) {
                // The layer's stencil is built by its first path, not when the layer starts.
                fillAll(c, 0xFF204060);
                c.beginTransparencyLayer(0.6f);
                c.setFill(solid(0xFFFF0000));
                c.fillRect(Rectangle<int>{10, 10, 60, 50}, false);
                c.setFill(solid(0xFF00FF00));
                c.fillPath(star(60, 42, 30), {});
                c.fillRect(Rectangle<int>{80, 5, 30, 30}, false);
                c.endTransparencyLayer();
                c.setFill(solid(0xFFFFFF00));
                // Drawn after the layer has ended, so this path needs a stencil for the frame
                // itself and not the one the layer used.
                c.fillPath(star(30, 50, 20), {});
            }},
        {"black text at 9 to 48 px",
            [](auto& c) {
                c.setFill(solid(0xFF000000));
                float y = 12;
                for (const float height : {9.0f, 13.0f, 20.0f, 31.0f, 48.0f}) {
                    // The lines are placed at y 12, 25, 42, 66 and 101, which leaves room for the
                    // 48 pixel line in a picture 140 high.
                    drawLine(c, "Quartz glyph jinx", height, 3.25f, y);
                    y += height + 4;
                }
            },
            true, 320, 140},
        {"black text cut by a rectangle clip",
            [](auto& c) {
                // Cuts through letters at whole pixels, x 21 to 78 and y 8 to 25. The glyph pixels
                // inside must be unchanged, hence the strict limit below.
                c.clipToRectangle({21, 8, 57, 17});
                c.setFill(solid(0xFF000000));
                drawLine(c, "Clipped glyphs", 20, 4.5f, 24);
            },
            true},
        {"text inked with a tiled image",
            [](auto& c) {
                // Glyphs new to the atlas are uploaded during the run; the image must stay the fill.
                c.setInterpolationQuality(0);
                c.setFill(tiledChecker(AffineTransform(6, 0, 0, 0, 6, 0)));
                drawLine(c, "Inked wavy type", 27, 3.5f, 40);
            },
            false, 220, 60},
        {"rotated text as outlines",
            [](auto& c) {
                c.setFill(solid(0xFF000000));
                // A rotated run does not come from the glyph cache, so its edges get the wider
                // allowance of the path scenes.
                drawLine(c, "Rotated", 24, 10, 40, AffineTransform::rotation(0.2f, 60, 40));
            }},
    };
}

TEST_F(OpenGLRendererTest, DrawsWhatTheSoftwareRendererDraws)
{
    // One renderer draws the scenes in turn, so state that leaks from one scene can also show up
    // as a difference in the next.
    for (const SceneCase& c : sceneCases()) {
        const Image reference = testing::renderInSoftware(c.scene, c.width, c.height);
        const Image gpu = render(c.scene, c.width, c.height);
        ASSERT_TRUE(gpu.isValid()) << c.name << ": " << renderer->getErrorText();
        const testing::Difference d = testing::compareImages(reference, gpu);
        // Interior pixels have to agree within 2 levels. Edges get more room because four samples
        // give coverage in quarter steps, about 64 levels of 255 apart, while the reference may
        // have values in between. Glyphs from the shared cache have no such steps, so their edge
        // mean is held to 2.
        EXPECT_LE(d.interiorMax, 2) << c.name << ": " << d.worstInterior;
        if (c.everyPixelClose) {
            EXPECT_LE(d.edgeMean, 2.0) << c.name;
        } else {
            EXPECT_LE(d.edgeMean, 20.0) << c.name << " over " << d.edgePixels << " edge pixels";
        }
    }
}

// A frame into a target of the test's own, for tests that count calls inside it.
class Frame {
public:
    // Opens the frame, wipes it and then resets the counts, so a test sees the calls of its own
    // drawing alone. A second Frame on the same renderer must wait until the first is finished.
    Frame(OpenGLRenderer& renderer, const GLFunctions& gl, int width = kWidth, int height = kHeight, float scale = 1.0f)
        : renderer_(renderer), gl_(gl), target_(gl), width_(width), height_(height)
    {
        target_.create(width, height, 1);
        began_ = renderer.beginFrame(width, height, scale, target_.framebuffer(), &fullRepaint);
        // The renderer keeps the pixels of its last frame when the size is the same, so they are
        // replaced with transparent black. This also leaves a transparent fill behind: a test has
        // to set its own before it draws.
        FillStyle clear;
        clear.colour = Colour(0u);
        renderer.setFill(clear);
        renderer.fillRect(Rectangle<int>{0, 0, width, height}, true);
        Counting::reset();
    }
    Image finish()
    {
        // The target is read after endFrame, which brings the picture to it. There is no
        // destructor to do this, so a Frame dropped without finish leaves the renderer's frame
        // open.
        renderer_.endFrame();
        return testing::readFramebuffer(gl_, target_.framebuffer(), width_, height_);
    }
    bool began() const { return began_; }
    bool fullRepaint = false;

private:
    OpenGLRenderer& renderer_;
    const GLFunctions& gl_;
    Framebuffer target_;
    int width_, height_;
    bool began_ = false;
};

// Both entry points are counted, since a stencil pass may set its operations for the two faces
// together or separately.
std::size_t stencilOps() { return Counting::count("glStencilOp") + Counting::count("glStencilOpSeparate"); }

TEST_F(OpenGLRendererTest, AGlyphRunIsOneDrawAndOnlyNearUniformScalesUseTheAtlas)
{
    struct Case {
        const char* what;
        AffineTransform transform;
        bool atlas;
    };
    // Against a scale of 2, the second case is off by 0.00005 and the third by 0.001. The first of
    // these must still count as uniform and the second must not, so the renderer's tolerance has
    // to lie between them.
    const Case cases[] = {
        {"scale 2", AffineTransform(2, 0, 0, 0, 2, 0), true},
        {"scale 2 by 2.00005", AffineTransform(2, 0, 0, 0, 2.00005f, 0), true},
        {"scale 2 by 2.001", AffineTransform(2, 0, 0, 0, 2.001f, 0), false},
        {"a rotation", AffineTransform::rotation(0.1f), false},
    };
    for (const Case& c : cases) {
        Frame frame(*renderer, table());
        renderer->setFill(solid(0xFF000000));
        drawLine(*renderer, "Atlas text run", 10, 2, 20, c.transform);
        if (c.atlas) {
            EXPECT_EQ(Counting::count("glDrawArrays"), 1u) << c.what;
            EXPECT_EQ(stencilOps(), 0u) << c.what;
        } else {
            EXPECT_GT(Counting::count("glDrawArrays"), 1u) << c.what;
            EXPECT_GT(stencilOps(), 0u) << c.what;
        }
        frame.finish();
    }
}

TEST_F(OpenGLRendererTest, TextAboveTheAtlasSizeIsDrawnAsOutlinesWithoutRasterisingIt)
{
    // The glyph cache serves the whole process and may hold glyphs from earlier tests, so the
    // check is that its size does not change, not that it is 0.
    const std::uint64_t cachedBytes = GlyphCache::getInstance().getBytes();
    Frame frame(*renderer, table(), 400, 320);
    renderer->setFill(solid(0xFF000000));
    drawLine(*renderer, "Ag", 300, 10, 260);
    EXPECT_EQ(Counting::count("glTexSubImage2D"), 0u) << "nothing went into the atlas";
    EXPECT_GT(stencilOps(), 0u);
    const Image drawn = frame.finish();
    // Checked before the software renderer draws the same text below, so that drawing cannot
    // affect the figure.
    EXPECT_EQ(GlyphCache::getInstance().getBytes(), cachedBytes);
    // Ink where the software renderer, which also draws such sizes as outlines, has it.
    const Scene scene = [](LowLevelGraphicsContext& c) {
        c.setFill(solid(0xFF000000));
        drawLine(c, "Ag", 300, 10, 260);
    };
    const testing::Difference d = testing::compareImages(testing::renderInSoftware(scene, 400, 320), drawn);
    EXPECT_LE(d.interiorMax, 2) << d.worstInterior;
    // Two blank pictures would agree perfectly; this makes sure there were outlines to compare.
    EXPECT_GT(d.edgePixels, 100);
}

TEST_F(OpenGLRendererTest, ARunThatOutgrowsTheGlyphAtlasIsDrawnWhole)
{
    // More large distinct glyphs in one run than the atlas holds: it starts again part-way through.
    const Scene scene = [](LowLevelGraphicsContext& c) {
        c.setFill(solid(0xFF000000));
        GlyphLayout layout;
        const Font font(dejaVu(), 195, Font::plain);
        float y = 170;
        for (const char* line :
            {"ABCDEFGHIJKLM", "NOPQRSTUVWXYZ", "abcdefghijklm", "nopqrstuvwxyz", "0123456789&@%", "#$?!+=<>{}()/"}) {
            // Six lines of 13 different characters give 78 glyphs at height 195. The lines are
            // collected in one layout, so they reach the renderer as a single run.
            layout.addLineOfText(font, line, 10, y);
            y += 205;
        }
        const std::vector<PlacedGlyph>& glyphs = layout.getGlyphs();
        c.drawGlyphs(glyphs.data(), glyphs.size(), {});
    };
    constexpr int width = 1800, height = 1260;
    Frame frame(*renderer, table(), width, height);
    scene(*renderer);
    // Starting again gives the atlas space to new glyphs, so those gathered so far must be drawn
    // first. The run then takes more than one draw.
    EXPECT_GT(Counting::count("glDrawArrays"), 1u) << "the atlas never filled, so this proves nothing";
    const testing::Difference d = testing::compareImages(testing::renderInSoftware(scene, width, height), frame.finish());
    EXPECT_LE(d.interiorMax, 2) << d.worstInterior;
    // The strict limit for cached glyphs holds across the restart: a glyph drawn after its place
    // was overwritten would show the wrong shape.
    EXPECT_LE(d.edgeMean, 2.0);
}

TEST_F(OpenGLRendererTest, AxisAlignedClipsUseTheScissorAlone)
{
    Frame frame(*renderer, table());
    EXPECT_TRUE(renderer->clipToRectangle({10, 10, 50, 50}));
    renderer->setFill(solid(0xFF00FF00));
    renderer->fillRect(Rectangle<int>{0, 0, kWidth, kHeight}, false);
    // Edges at half pixels do not call for the stencil either, as the count below shows.
    renderer->fillRect(Rectangle<float>{5.5f, 5.5f, 30, 30});
    renderer->setFill(solid(0xFF000000));
    drawLine(*renderer, "Scissored", 12, 12, 50);
    EXPECT_EQ(stencilOps(), 0u);
    EXPECT_EQ(Counting::count("glClearStencil"), 0u) << "nothing reads the stencil, so it is not even cleared";
    // One draw for each rectangle and one for the whole line of text.
    EXPECT_EQ(Counting::count("glDrawArrays"), 3u);
    renderer->fillPath(star(30, 30, 10), {});
    EXPECT_EQ(Counting::count("glClearStencil"), 1u) << "a path builds it when it needs it";
    renderer->setFill(solid(0xFF00FF00));
    // Paints over the text and the star, so the corner checks below depend on the clip alone.
    renderer->fillRect(Rectangle<int>{0, 0, kWidth, kHeight}, false);
    const Image drawn = frame.finish();
    // The clip covers pixels 10 to 59 in both directions. Each pair reads the last pixel inside
    // and its neighbour outside.
    EXPECT_EQ(drawn.getPixelAt(10, 10).getARGB(), 0xFF00FF00u);
    EXPECT_EQ(drawn.getPixelAt(9, 10).getARGB(), 0u);
    EXPECT_EQ(drawn.getPixelAt(59, 59).getARGB(), 0xFF00FF00u);
    EXPECT_EQ(drawn.getPixelAt(60, 59).getARGB(), 0u);
}

TEST_F(OpenGLRendererTest, AMirroringScaleStillFillsRectanglesWithoutTheStencil)
{
    Frame frame(*renderer, table());
    // Maps x to 120 - x, so the rectangle from 10 to 30 lands at 90 to 110 with its left and right
    // edges swapped.
    renderer->addTransform(AffineTransform(-1, 0, float(kWidth), 0, 1, 0));
    renderer->setFill(solid(0xFFFF00FF));
    renderer->fillRect(Rectangle<int>{10, 10, 20, 20}, false);
    EXPECT_EQ(stencilOps(), 0u);
    const Image drawn = frame.finish();
    // The lit columns are 90 to 109: 109 and 90 are the two ends, 89 is the first one outside, and
    // 15 is where the rectangle would be without the mirroring.
    EXPECT_EQ(drawn.getPixelAt(kWidth - 11, 15).getARGB(), 0xFFFF00FFu);
    EXPECT_EQ(drawn.getPixelAt(kWidth - 30, 15).getARGB(), 0xFFFF00FFu);
    EXPECT_EQ(drawn.getPixelAt(kWidth - 31, 15).getARGB(), 0u);
    EXPECT_EQ(drawn.getPixelAt(15, 15).getARGB(), 0u);
}

TEST_F(OpenGLRendererTest, APathClipThatHoldsTheWholeAreaNeedsNoStencil)
{
    // A repaint of a small area, clipped by a path: only a path with no edge near the area may be left out.
    const Rectangle<int> area{40, 30, 30, 20};
    Path enclosing, crossing, ringSame, ringOpposite;
    enclosing.addRoundedRectangle(10, 10, 100, 60, 12, 12, true, true, true, true);
    // Its left edge is at x 50, inside the area's 40 to 70, so part of the area is cut away and
    // the clip cannot be skipped.
    crossing.addRoundedRectangle(50, 10, 60, 60, 12, 12, true, true, true, true);
    // Two rectangles one inside the other: the area lies in the inner one, covered twice or not at all.
    for (Path* ring : {&ringSame, &ringOpposite}) {
        // The area is wound twice when both rectangles run the same way and zero times when they
        // run opposite ways. Neither path has an edge near the area, so looking for edges is not
        // enough to decide; the winding must be counted.
        ring->addRectangle(5, 5, 110, 70);
        ring->startNewSubPath(30, 20);
        if (ring == &ringSame) {
            ring->lineTo(90, 20);
            ring->lineTo(90, 60);
            ring->lineTo(30, 60);
        } else {
            ring->lineTo(30, 60);
            ring->lineTo(90, 60);
            ring->lineTo(90, 20);
        }
        ring->closeSubPath();
    }
    // Copied after both rectangles are in. A count of 2 is even, so under this rule the area lies
    // outside the path although the outline is the same as ringSame.
    Path ringEvenOdd = ringSame;
    ringEvenOdd.setUsingNonZeroWinding(false);
    struct Case {
        const char* what;
        const Path* clip;
        bool stencil;
    };
    const Case cases[] = {
        {"a rounded panel round the area", &enclosing, false},
        {"an edge through the area", &crossing, true},
        {"inside both rectangles, wound the same way", &ringSame, false},
        {"inside both rectangles, wound opposite ways", &ringOpposite, true},
        {"inside both rectangles, even-odd", &ringEvenOdd, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Scene scene = [&](LowLevelGraphicsContext& g) {
            // Comes first, so that the path is judged against the small area. Against the whole
            // picture, the panel's own edges would lie inside.
            g.clipToRectangle(area);
            g.clipToPath(*c.clip, {});
            g.setFill(solid(0xFF2040C0));
            g.fillRect(Rectangle<int>{0, 0, kWidth, kHeight}, false);
        };
        Frame frame(*renderer, table());
        scene(*renderer);
        // Shows whether a stencil was built at all. The picture is still compared afterwards, so a
        // clip that was left out wrongly fails there too.
        EXPECT_EQ(Counting::count("glClearStencil") > 0, c.stencil);
        const testing::Difference d = testing::compareImages(testing::renderInSoftware(scene, kWidth, kHeight), frame.finish());
        EXPECT_LE(d.interiorMax, 2) << d.worstInterior;
        EXPECT_LE(d.edgeMean, 20.0);
    }
}

TEST_F(OpenGLRendererTest, TheStencilIsRebuiltOncePerLayerAndClipChange)
{
    Frame frame(*renderer, table());
    Path circle;
    circle.addEllipse(10, 10, 60, 60);
    // Uses glClearStencil as the sign of a rebuild and returns how many happened during the work,
    // so earlier ones do not matter.
    const auto rebuildsDuring = [&](const std::function<void()>& work) {
        const std::size_t before = Counting::count("glClearStencil");
        work();
        return Counting::count("glClearStencil") - before;
    };
    const auto fill = [&] { renderer->fillRect(Rectangle<int>{0, 0, kWidth, kHeight}, false); };
    renderer->setFill(solid(0xFF0000FF));
    renderer->clipToPath(circle, {});
    // The first fill builds the stencil for the circle and the next two use it as it is.
    EXPECT_EQ(rebuildsDuring([&] { fill(); fill(); fill(); }), 1u);
    renderer->saveState();
    renderer->clipToRectangle({0, 0, 40, 40}); // the same clip list: the scissor narrows
    EXPECT_EQ(rebuildsDuring(fill), 0u);
    Path other;
    other.addEllipse(30, 30, 40, 40);
    renderer->clipToPath(other, {});
    // The second path changes the clip list, so the stencil has to be made again, but once for
    // both fills.
    EXPECT_EQ(rebuildsDuring([&] { fill(); fill(); }), 1u);
    renderer->restoreState();
    // The stencil still holds both paths at this point. Going back to the circle alone takes one
    // more rebuild, because the earlier contents were overwritten.
    EXPECT_EQ(rebuildsDuring([&] { fill(); fill(); }), 1u) << "the saved list is current again";
    frame.finish();
}

TEST_F(OpenGLRendererTest, ASteadySceneUploadsNoTexture)
{
    // Outlives the three frames, so the renderer meets the same image each time and has no reason
    // to take it for a new one.
    const Image image = checker(16, 12);
    const auto scene = [&] {
        renderer->drawImage(image, AffineTransform::translation(5, 5));
        renderer->setFill(solid(0xFF000000));
        drawLine(*renderer, "Steady", 12, 30, 40);
    };
    {
        // Takes the first-time work: the image and the glyphs are uploaded and the uniform names
        // looked up here.
        Frame warmUp(*renderer, table());
        scene();
        warmUp.finish();
    }
    std::size_t uniformLookups = 0;
    {
        Frame steady(*renderer, table());
        scene();
        EXPECT_EQ(Counting::count("glTexImage2D") + Counting::count("glTexSubImage2D"), 0u);
        uniformLookups = Counting::count("glGetUniformLocation");
        steady.finish();
    }
    EXPECT_EQ(uniformLookups, 0u) << "every uniform name was looked up in an earlier frame";
    image.setPixelAt(0, 0, Colour(0xFFFFFFFF));
    Frame changed(*renderer, table());
    scene();
    // One pixel was written, so the image is refreshed in the storage it has. The glyphs are still
    // in the atlas and add nothing.
    EXPECT_EQ(Counting::count("glTexSubImage2D"), 1u);
    EXPECT_EQ(Counting::count("glTexImage2D"), 0u);
    changed.finish();
}

TEST_F(OpenGLRendererTest, AFrameKeepsTheLastPixelsUntilTheSizeChanges)
{
    {
        // This frame's target is gone at the end of the block. The red found in a new target below
        // must therefore come from pixels the renderer keeps itself.
        Frame first(*renderer, table(), 50, 40);
        EXPECT_TRUE(first.began());
        EXPECT_TRUE(first.fullRepaint);
        renderer->setFill(solid(0xFFFF0000));
        renderer->fillRect(Rectangle<int>{0, 0, 10, 10}, false);
        first.finish();
    }
    Framebuffer target(table());
    ASSERT_TRUE(target.create(50, 40, 1));
    // Starts as true, so the false expected below has to be written by beginFrame.
    bool fullRepaint = true;
    ASSERT_TRUE(renderer->beginFrame(50, 40, 1.0f, target.framebuffer(), &fullRepaint));
    EXPECT_FALSE(fullRepaint);
    EXPECT_FALSE(renderer->presentLastFrame(target.framebuffer())) << "a frame is open";
    renderer->endFrame();
    // Nothing was drawn in this second frame, yet the red square of the first is there.
    EXPECT_EQ(testing::readFramebuffer(table(), target.framebuffer(), 50, 40).getPixelAt(5, 5).getARGB(), 0xFFFF0000u);

    Framebuffer again(table());
    ASSERT_TRUE(again.create(50, 40, 1));
    EXPECT_TRUE(renderer->presentLastFrame(again.framebuffer()));
    EXPECT_EQ(testing::readFramebuffer(table(), again.framebuffer(), 50, 40).getPixelAt(5, 5).getARGB(), 0xFFFF0000u);

    // One pixel wider is enough to lose the kept pixels, and the caller is told to paint
    // everything.
    ASSERT_TRUE(renderer->beginFrame(51, 40, 1.0f, target.framebuffer(), &fullRepaint));
    EXPECT_TRUE(fullRepaint);
    renderer->endFrame();
}

// A frame that repaints one area copies only that area into a target that keeps the last frame, and the
// whole frame into any other; the frame shown again afterwards is the whole of it either way.
TEST_F(OpenGLRendererTest, ARepaintOfOneAreaReachesATargetThatKeepsItsPixelsAsThatAreaAlone)
{
    const auto pixel = [&](const Framebuffer& target, int x, int y) {
        return testing::readFramebuffer(table(), target.framebuffer(), kWidth, kHeight).getPixelAt(x, y).getARGB();
    };
    const auto frame = [&](OpenGLRenderer& r, const Framebuffer& target, Rectangle<int> clip, std::uint32_t argb) {
        bool fullRepaint = false;
        // A failed assertion here leaves the lambda and not the test, so the pixel checks after
        // the call still run.
        ASSERT_TRUE(r.beginFrame(kWidth, kHeight, 1.0f, target.framebuffer(), &fullRepaint));
        r.clipToRectangle(clip);
        r.setFill(solid(argb));
        r.fillRect(Rectangle<int>{0, 0, kWidth, kHeight}, false);
        // Half white over the fill turns black into a mid grey and red into a pink. The fill
        // covers the whole size, but the clip set above holds for the layer as well.
        r.beginTransparencyLayer(0.5f); // composited into the same area
        r.setFill(solid(0xFFFFFFFF));
        r.fillRect(Rectangle<int>{0, 0, kWidth, kHeight}, false);
        r.endTransparencyLayer();
        r.endFrame();
    };
    const Rectangle<int> whole{0, 0, kWidth, kHeight}, area{10, 10, 20, 20};
    for (const bool keeps : {false, true}) {
        SCOPED_TRACE(keeps ? "a target that keeps the last frame" : "a target that may lose it");
        OpenGLRenderer r(table(), kSamples);
        ASSERT_TRUE(r.isReady());
        // Set before the first frame, so the promise about the target holds for the whole life of
        // this renderer.
        r.setTargetKeepsLastFrame(keeps);
        Framebuffer target(table()), other(table()), shown(table());
        ASSERT_TRUE(target.create(kWidth, kHeight, 1) && other.create(kWidth, kHeight, 1)
            && shown.create(kWidth, kHeight, 1));
        frame(r, target, whole, 0xFF000000);
        // The value is taken from the picture and checked loosely, because rounding may move a
        // half by a level. Later checks compare with it exactly.
        const std::uint32_t grey = pixel(target, 50, 50);
        EXPECT_EQ(grey & 0xFF000000u, 0xFF000000u) << "the first frame reaches the whole target";
        EXPECT_GT(grey & 0xFFu, 0x70u);
        // Something else paints the target; the renderer cannot know.
        table().glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer());
        table().glClearColor(0, 0, 1, 1);
        table().glClear(GL_COLOR_BUFFER_BIT);
        frame(r, target, area, 0xFFFF0000);
        const std::uint32_t pink = pixel(target, 15, 15);
        // Alpha and red are both full in the pink; the white mixed in raises green and blue alone.
        EXPECT_EQ(pink >> 16, 0xFFFFu) << std::hex << pink;
        // Blue here proves that nothing outside the area was copied, while grey means the whole
        // frame was. The blue stands for pixels the renderer was told it could count on.
        EXPECT_EQ(pixel(target, 50, 50), keeps ? 0xFF0000FFu : grey) << "outside the repainted area";
        // Another target holds nothing of this renderer's: it gets the whole frame.
        frame(r, other, area, 0xFFFF0000);
        // Grey in both passes: the promise to keep pixels covers the target of the last frame and
        // does not carry over to a new one.
        EXPECT_EQ(pixel(other, 50, 50), grey);
        EXPECT_EQ(pixel(other, 15, 15), pink);
        ASSERT_TRUE(r.presentLastFrame(shown.framebuffer()));
        EXPECT_EQ(pixel(shown, 50, 50), grey);
        EXPECT_EQ(pixel(shown, 15, 15), pink);
        // Just outside the area's corner at 10, 10, so a repaint one pixel too wide would show
        // here.
        EXPECT_EQ(pixel(shown, 9, 9), grey);
    }
}

TEST_F(OpenGLRendererTest, ClipEdgesRoundToWholeDevicePixels)
{
    Frame frame(*renderer, table(), 8, 8, 1.5f);
    EXPECT_TRUE(renderer->clipToRectangle({1, 1, 1, 1})); // device 1.5–3.0: pixels 2 to 3
    renderer->setFill(solid(0xFF00FF00));
    // At scale 1.5 this would reach device pixel 12, past the 8 by 8 picture, so the edges seen
    // are those of the clip.
    renderer->fillRect(Rectangle<int>{0, 0, 8, 8}, false);
    const Image drawn = frame.finish();
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(drawn.getPixelAt(x, y).getARGB(), x == 2 && y == 2 ? 0xFF00FF00u : 0u) << x << ", " << y;
}

TEST_F(OpenGLRendererTest, EmptyClipsDrawNothing)
{
    struct Case {
        const char* what;
        std::function<void()> clip;
    };
    const Case cases[] = {
        {"an empty rectangle list", [&] { EXPECT_FALSE(renderer->clipToRectangleList(RectangleList())); }},
        {"an excluded rectangle over the whole clip",
            [&] {
                const Rectangle<int> before = renderer->getClipBounds();
                renderer->excludeClipRectangle({0, 0, kWidth, kHeight});
                EXPECT_EQ(renderer->getClipBounds(), before) << "the bounds stay; the stencil is empty";
            }},
        {"a transparent fill without replace", [&] { renderer->setFill(solid(0x00FFFFFF)); }},
    };
    for (const Case& c : cases) {
        Frame frame(*renderer, table());
        // Comes before the case's own step, so that the transparent fill of the last case replaces
        // it. In the other cases this green would show if the clip let anything through.
        renderer->setFill(solid(0xFF00FF00));
        c.clip();
        renderer->fillRect(Rectangle<int>{0, 0, kWidth, kHeight}, false);
        const Image drawn = frame.finish();
        bool anyInk = false;
        // Frame starts from transparent black, so any value other than 0 was drawn by the fill.
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                anyInk = anyInk || drawn.getPixelAt(x, y).getARGB() != 0;
        EXPECT_FALSE(anyInk) << c.what;
    }
}

TEST_F(OpenGLRendererTest, RestoringOrEndingTheFrameCompositesOpenLayers)
{
    Frame frame(*renderer, table());
    renderer->beginTransparencyLayer(0.5f);
    renderer->setFill(solid(0xFFFF0000));
    renderer->fillRect(Rectangle<int>{0, 0, 20, 20}, false);
    // No state was saved after the layer began, so there is nothing inside it to go back to and
    // the layer itself is closed.
    renderer->restoreState(); // at the layer's depth: ends it
    renderer->beginTransparencyLayer(0.5f);
    renderer->setFill(solid(0xFF00FF00));
    renderer->fillRect(Rectangle<int>{30, 0, 20, 20}, false);
    // Nested in the layer at 0.5, so the blue is weighted 1.0 times 0.5 and must come out as half,
    // like the green. That also needs the inner layer to be merged before the outer one.
    renderer->beginTransparencyLayer(1.0f);
    renderer->setFill(solid(0xFF0000FF));
    renderer->fillRect(Rectangle<int>{60, 0, 20, 20}, false);
    const Image drawn = frame.finish(); // two layers still open
    const auto near = [](std::uint32_t got, std::uint32_t want) {
        for (int shift = 0; shift < 32; shift += 8)
            if (std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > 1)
                return false;
        return true;
    };
    EXPECT_TRUE(near(drawn.getPixelAt(10, 10).getARGB(), 0x80FF0000u)) << std::hex << drawn.getPixelAt(10, 10).getARGB();
    EXPECT_TRUE(near(drawn.getPixelAt(40, 10).getARGB(), 0x8000FF00u)) << std::hex << drawn.getPixelAt(40, 10).getARGB();
    EXPECT_TRUE(near(drawn.getPixelAt(70, 10).getARGB(), 0x800000FFu)) << std::hex << drawn.getPixelAt(70, 10).getARGB();
}

TEST(OpenGLRendererWithoutEntryPoints, IsNotReadyAndStartsNoFrame)
{
    // A plain TEST has no fixture to skip for it, so the check is made here.
    if (!testing::GLTestContext::get().isAvailable())
        GTEST_SKIP() << "EGL gives no OpenGL 3.3 context here";
    // A copy, so that the other tests keep their full table. The null entry and the false flag
    // together are what a load with one missing entry leaves.
    GLFunctions missing = testing::GLTestContext::get().table();
    missing.glBlitFramebuffer = nullptr;
    missing.allLoaded = false;
    OpenGLRenderer renderer(missing, kSamples);
    EXPECT_FALSE(renderer.isReady());
    bool fullRepaint = true;
    EXPECT_FALSE(renderer.beginFrame(10, 10, 1.0f, 0, &fullRepaint));
    renderer.fillRect(Rectangle<int>{0, 0, 10, 10}, false); // ignored, no crash
    EXPECT_FALSE(renderer.presentLastFrame(0));
}

// The program's texts, with the version line the builder gives them, pass the reference compiler.
TEST(OpenGLRendererShaders, PassTheReferenceGlslCompiler)
{
    lirvo::testing::ScratchFolder folder;
    struct Stage {
        // The validator takes the stage from the extension, so .vert and .frag must match the text
        // that is written.
        const char* file;
        const char* text;
    };
    for (const Stage stage : {Stage{"renderer.vert", OpenGLRenderer::vertexShaderText()},
             Stage{"renderer.frag", OpenGLRenderer::fragmentShaderText()}}) {
        const std::string path = (folder.path() / stage.file).string();
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before the validator opens it.
        std::ofstream(path) << "#version 150\n" << stage.text;
        const auto result = lirvo::testing::runProcess({"glslangValidator", path});
        // An exit code of -1 with no output is taken to mean that the tool could not be started.
        // Any other non-zero code fails the test and prints what the compiler said.
        if (result.exitCode == -1 && result.out.empty())
            GTEST_SKIP() << "glslangValidator (glslang-tools) is not installed";
        EXPECT_EQ(result.exitCode, 0) << stage.file << ":\n" << result.out << result.err;
    }
}

} // namespace
} // namespace pelorin::gl
