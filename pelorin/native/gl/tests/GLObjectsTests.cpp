/*
 * Exercises the OpenGL building blocks on a real context: shader compiling and linking, the
 * texture cache, the glyph atlas, frame buffers and the blit presenter. The tests run on the
 * GLTest fixture, whose shared table counts calls by entry name, so they can check how much work
 * reaches OpenGL as well as what is drawn. The counts start at 0 for each test and are reset
 * part-way where setup calls must not be included.
 */
#include "pelorin/native/gl/BlitPresenter.h"
#include "pelorin/native/gl/Framebuffer.h"
#include "pelorin/native/gl/GlyphAtlas.h"
#include "pelorin/native/gl/ShaderProgram.h"
#include "pelorin/native/gl/TextureCache.h"
#include "pelorin/native/gl/tests/GLTestContext.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace pelorin::gl {
namespace {

using Counting = testing::CountingGLFunctions;

using GLObjectsTest = testing::GLTest;

// The last text handed to glShaderSource, seen through a copy of the table.
std::string& lastSource()
{
    // The recorder has to be a plain function to fit in the table, so it can capture nothing; the
    // text and the real entry live in function statics instead.
    static std::string text;
    return text;
}
PFNGLSHADERSOURCEPROC& realShaderSource()
{
    static PFNGLSHADERSOURCEPROC real = nullptr;
    return real;
}
void recordingShaderSource(GLuint shader, GLsizei count, const GLchar* const* texts, const GLint* lengths)
{
    // Only the first piece is kept, so the test expects the version line and the source to arrive
    // joined in one string.
    lastSource() = texts[0];
    realShaderSource()(shader, count, texts, lengths);
}

TEST_F(GLObjectsTest, OnlyTextsWithoutAVersionLineGetOne)
{
    // The hook goes into a copy, which leaves the table shared by the other tests as it was.
    GLFunctions recording = table();
    // Set before any compile, because the recorder calls through it.
    realShaderSource() = table().glShaderSource;
    recording.glShaderSource = &recordingShaderSource;
    struct Case {
        std::string source;
        bool prefixed;
    };
    const Case cases[] = {
        {"void main() { gl_Position = vec4(0.0); }", true},
        {"#version 330 core\nvoid main() { gl_Position = vec4(0.0); }", false},
        {"// a comment first\n#version 330 core\nvoid main() { gl_Position = vec4(0.0); }", false},
        {"#versio", true}, // too short to hold a version line: fails to compile, but was prefixed
    };
    for (const Case& c : cases) {
        std::string error;
        const GLuint shader = compileShader(recording, GL_VERTEX_SHADER, c.source, &error);
        EXPECT_EQ(lastSource(), c.prefixed ? "#version 150\n" + c.source : c.source) << c.source;
        // A non-zero shader belongs to the caller. The case that fails to compile gives 0 and
        // leaves nothing to delete here.
        if (shader != 0)
            table().glDeleteShader(shader);
    }
}

TEST_F(GLObjectsTest, FailuresNameTheirStage)
{
    constexpr const char* kVertex = "#version 330 core\nout vec3 shade;\nvoid main() { shade = vec3(1.0); "
                                    "gl_Position = vec4(0.0); }";
    constexpr const char* kFragment = "#version 330 core\nin vec3 shade;\nout vec4 c;\nvoid main() { c = "
                                      "vec4(shade, 1.0); }";
    // Compiles by itself: shade is a vec2 here and a vec3 in the vertex stage, a mismatch that
    // shows up when the two are linked.
    constexpr const char* kClashingFragment = "#version 330 core\nin vec2 shade;\nout vec4 c;\nvoid main() { c = "
                                              "vec4(shade, 0.0, 1.0); }";
    struct Case {
        const char* vertex;
        const char* fragment;
        const char* prefix;
    };
    const Case cases[] = {
        {"#version 330 core\nvoid main() { undefined(); }", kFragment, "vertex: "},
        {kVertex, "#version 330 core\nvoid main() { undefined(); }", "fragment: "},
        {kVertex, kClashingFragment, "link: "},
    };
    for (const Case& c : cases) {
        ShaderProgram program(table());
        // Starts filled, so a build that left the old text in place would fail the prefix check
        // below.
        std::string error = "earlier";
        EXPECT_FALSE(program.build(c.vertex, c.fragment, &error));
        // rfind from position 0 can match at the start alone, which makes this a starts-with test.
        EXPECT_EQ(error.rfind(c.prefix, 0), 0u) << error;
        EXPECT_GT(error.size(), std::string(c.prefix).size()) << "no log";
        EXPECT_EQ(program.program(), 0u);
    }
    // Nothing is left behind: every stage made was deleted.
    EXPECT_EQ(Counting::count("glCreateShader"), Counting::count("glDeleteShader"));
    ShaderProgram good(table());
    std::string error;
    EXPECT_TRUE(good.build(kVertex, kFragment, &error)) << error;
}

TEST_F(GLObjectsTest, EachUniformNameIsLookedUpOnce)
{
    ShaderProgram program(table());
    std::string error;
    ASSERT_TRUE(program.build("#version 330 core\nin vec2 aPos;\nuniform vec2 offset;\nvoid main() { gl_Position "
                              "= vec4(aPos + offset, 0.0, 1.0); }",
        "#version 330 core\nuniform vec4 colour;\nout vec4 c;\nvoid main() { c = colour; }", &error))
        << error;
    for (int i = 0; i < 3; ++i) {
        EXPECT_GE(program.uniformLocation("offset"), 0);
        EXPECT_GE(program.uniformLocation("colour"), 0);
        EXPECT_EQ(program.uniformLocation("absent"), -1);
    }
    // Nine queries for three names. The -1 for the absent name has to be remembered too, or it
    // would be looked up on every pass and the count would be 5.
    EXPECT_EQ(Counting::count("glGetUniformLocation"), 3u);
}

Image filled(int width, int height, std::uint32_t argb)
{
    Image image(Image::ARGB, width, height);
    image.clear({0, 0, width, height}, Colour(argb));
    return image;
}

TEST_F(GLObjectsTest, ASteadyImageUploadsOnceAndAWrittenPixelOnlyRefreshesIt)
{
    TextureCache cache(table());
    const Image image = filled(32, 16, 0xFF102030);
    Texture* first = cache.textureFor(image);
    ASSERT_NE(first, nullptr);
    // A first use takes two calls: glTexImage2D makes the storage and glTexSubImage2D fills it.
    EXPECT_EQ(Counting::count("glTexImage2D"), 1u);
    EXPECT_EQ(Counting::count("glTexSubImage2D"), 1u);
    for (int frame = 0; frame < 5; ++frame) {
        EXPECT_EQ(cache.textureFor(image), first);
        cache.endFrame();
    }
    EXPECT_EQ(Counting::count("glTexSubImage2D"), 1u);

    // setPixelAt works on a const Image, and nothing tells the cache about the write; it has to
    // notice at the next textureFor.
    image.setPixelAt(3, 4, Colour(0xFFFFFFFF));
    EXPECT_EQ(cache.textureFor(image), first);
    EXPECT_EQ(Counting::count("glTexImage2D"), 1u) << "the storage is reused";
    EXPECT_EQ(Counting::count("glTexSubImage2D"), 2u);
    // 2048 bytes, the same as before the refresh, since no second texture was made.
    EXPECT_EQ(cache.bytes(), 32u * 16u * 4u);
    EXPECT_EQ(cache.textureFor(Image()), nullptr);
}

TEST_F(GLObjectsTest, AnUnusedTextureGoesAfterItsSixHundredthIdleFrame)
{
    TextureCache cache(table());
    const Image image = filled(8, 8, 0xFF000000);
    ASSERT_NE(cache.textureFor(image), nullptr);
    // The first endFrame closes the frame that used the texture, so 600 calls make 599 idle
    // frames. The call after the loop makes the six hundredth.
    for (int frame = 0; frame < 600; ++frame)
        cache.endFrame();
    EXPECT_EQ(cache.size(), 1u) << "599 idle frames keep it";
    cache.endFrame();
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_EQ(cache.bytes(), 0u);
    EXPECT_EQ(Counting::count("glDeleteTextures"), 1u);
}

TEST_F(GLObjectsTest, OverTheBudgetTheImageNotUsedThisFrameGoes)
{
    TextureCache cache(table());
    const Image a = filled(64, 64, 0xFF0000FF);
    const Image b = filled(64, 64, 0xFF00FF00);
    // One 64 by 64 texture takes 16384 bytes and the budget is 16484, so a second one brings the
    // total to 32768 and over it.
    cache.budget = 64 * 64 * 4 + 100; // room for one of them
    for (int frame = 0; frame < 6; ++frame) {
        ASSERT_NE(cache.textureFor(frame % 2 == 0 ? a : b), nullptr);
        cache.endFrame();
        // From frame 1 on, the new image joins the one from the frame before, and endFrame drops
        // the older, which this frame did not use.
        EXPECT_EQ(cache.size(), 1u) << "frame " << frame;
    }
    EXPECT_EQ(Counting::count("glTexImage2D"), 6u) << "each use uploads again";

    // Both used in one frame: neither may go at its end, whatever the budget.
    cache.textureFor(a);
    cache.textureFor(b);
    cache.endFrame();
    EXPECT_EQ(cache.size(), 2u);
}

std::shared_ptr<CachedGlyph> glyphOf(int width, int height)
{
    auto glyph = std::make_shared<CachedGlyph>();
    glyph->width = width;
    glyph->height = height;
    // One coverage byte per pixel, row by row.
    glyph->coverage.assign(std::size_t(width) * std::size_t(height), 200);
    return glyph;
}

TEST_F(GLObjectsTest, TheAtlasFitsGlyphsUpToItsSizeLessTheGutters)
{
    GlyphAtlas atlas(table(), GlyphAtlas::kDefaultSize);
    struct Case {
        int width, height;
        bool fits;
    };
    // 1022 fits and 1023 does not, along either axis: the glyph plus one empty pixel at each edge
    // makes 1024. A glyph with no width is refused.
    for (const Case c : {Case{10, 1022, true}, Case{10, 1023, false}, Case{1023, 4, false}, Case{0, 5, false}}) {
        Rectangle<int> rect;
        EXPECT_EQ(atlas.place(glyphOf(c.width, c.height), rect), c.fits) << c.width << "x" << c.height;
    }
}

TEST_F(GLObjectsTest, TheAtlasFillsShelvesAndStartsAgainWhenFull)
{
    GlyphAtlas atlas(table(), GlyphAtlas::kDefaultSize);
    // Leaves out whatever the atlas called while being made, so the upload counts below are those
    // of place alone.
    Counting::reset();
    std::vector<std::shared_ptr<CachedGlyph>> glyphs;
    std::vector<Rectangle<int>> rects;
    for (int i = 0; i < 11; ++i) {
        glyphs.push_back(glyphOf(100, 30));
        Rectangle<int> rect;
        ASSERT_TRUE(atlas.place(glyphs.back(), rect));
        rects.push_back(rect);
    }
    EXPECT_EQ(rects[0].x, 1);
    EXPECT_EQ(rects[0].y, 1);
    // Each glyph takes 100 pixels and a gutter of one, so the tenth covers x 910 to 1009. An
    // eleventh from 1011 would end at 1111, beyond the edge.
    EXPECT_EQ(rects[9].x, 1 + 9 * 101);
    EXPECT_EQ(rects[9].y, 1);
    EXPECT_EQ(rects[10].x, 1) << "the eleventh starts a shelf";
    EXPECT_EQ(rects[10].y, 1 + 30 + 1);
    EXPECT_EQ(Counting::count("glTexSubImage2D"), 11u);

    // Asking again uploads nothing, and the atlas keeps the glyph alive.
    Rectangle<int> again;
    ASSERT_TRUE(atlas.place(glyphs[3], again));
    EXPECT_EQ(again, rects[3]);
    EXPECT_EQ(Counting::count("glTexSubImage2D"), 11u);
    // One reference is in the glyphs vector, the other in the atlas.
    EXPECT_EQ(glyphs[3].use_count(), 2);

    // Tall glyphs until one no longer fits below the last shelf: a new generation from the top.
    const int generation = atlas.generation();
    Rectangle<int> rect;
    int placedTall = 0;
    // The second shelf starts at y 32 and is 30 high, so the next starts at 63. Tall glyphs then
    // step by 301, and a fourth at 966 would end at 1266. The call that restarts the atlas also
    // places its glyph, which is why rect is at 1, 1 afterwards. A failed place ends the test
    // rather than looping on.
    while (atlas.generation() == generation) {
        ASSERT_TRUE(atlas.place(glyphOf(1000, 300), rect));
        ++placedTall;
    }
    EXPECT_EQ(placedTall, 4) << "shelves at 63, 364 and 665 hold three; the fourth restarts";
    EXPECT_EQ(rect.x, 1);
    EXPECT_EQ(rect.y, 1);
    EXPECT_EQ(glyphs[3].use_count(), 1) << "a reset lets go of the old glyphs";
}

TEST_F(GLObjectsTest, AMultisampledBufferResolvesIntoASingleSampledOne)
{
    Framebuffer multi(table());
    ASSERT_TRUE(multi.create(6, 4, 4));
    EXPECT_EQ(multi.samples(), 4);
    // A multisampled buffer has no texture to sample, so its picture is reached by blitting it to
    // a single-sampled one.
    EXPECT_EQ(multi.colourTexture(), nullptr);
    Framebuffer single(table());
    ASSERT_TRUE(single.create(6, 4, 0));
    EXPECT_EQ(single.samples(), 1);
    ASSERT_NE(single.colourTexture(), nullptr);

    multi.bind();
    table().glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
    table().glClear(GL_COLOR_BUFFER_BIT);
    multi.blitTo(single.framebuffer(), 6, 4);
    table().glBindFramebuffer(GL_READ_FRAMEBUFFER, single.framebuffer());
    std::uint8_t bgra[4] = {};
    // Pixel 5, 3 is the far corner of the 6 by 4 buffer, so a blit that covered less than the
    // whole would miss it.
    table().glReadPixels(5, 3, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, bgra);
    // The bytes come as blue, green, red, alpha, and a green of 0.5 is stored as 128.
    EXPECT_EQ((std::vector<int>{bgra[0], bgra[1], bgra[2], bgra[3]}), (std::vector<int>{0, 128, 255, 255}));
    table().glBindFramebuffer(GL_FRAMEBUFFER, 0);

    // A second create replaces the first buffer's objects.
    Counting::reset();
    // Going from four samples to one, so the deletions counted below are those of the old
    // multisampled buffer.
    ASSERT_TRUE(multi.create(3, 3, 1));
    EXPECT_EQ(Counting::count("glDeleteFramebuffers"), 1u);
    EXPECT_EQ(Counting::count("glDeleteRenderbuffers"), 2u);
}

// The test table's entries by name, except one that is made to be missing.
GLLoader loaderWithout(const char* missing)
{
    // Keeps the pointer and not a copy of the text, so the name must live as long as the loader;
    // the callers pass literals.
    return [missing](const char* name) -> void* {
        if (missing != nullptr && std::strcmp(name, missing) == 0)
            return nullptr;
// Expanded over the same list that declares the table, so an entry added there is found here too.
// The pointers come from the counting table, which is what lets the tests count the presenter's
// calls.
#define PELORIN_FIND(entry, type) \
    if (std::strcmp(name, #entry) == 0) \
        return reinterpret_cast<void*>(testing::GLTestContext::get().table().entry);
        PELORIN_GL_FUNCTIONS(PELORIN_FIND)
#undef PELORIN_FIND
        return nullptr;
    };
}

// The frame buffer's pixels as 0xAARRGGBB words, top row first.
std::vector<std::uint32_t> readTopDown(const GLFunctions& gl, GLuint framebuffer, int width, int height)
{
    std::vector<std::uint32_t> rows(std::size_t(width) * std::size_t(height));
    gl.glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    gl.glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, rows.data());
    gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    std::vector<std::uint32_t> topDown;
    // glReadPixels gives the bottom row first, so the rows are copied from the last to the first.
    for (int y = height - 1; y >= 0; --y)
        topDown.insert(topDown.end(), rows.begin() + std::ptrdiff_t(y) * width, rows.begin() + std::ptrdiff_t(y + 1) * width);
    return topDown;
}

TEST_F(GLObjectsTest, TheBlitPresenterShowsThePictureTopRowFirstAndUploadsOnlyWhatChanged)
{
    BlitPresenter presenter;
    // A failed init must not stop a later one with a full loader, as the next line shows.
    EXPECT_FALSE(presenter.init(loaderWithout("glBlitFramebuffer"))) << "one missing entry point: not ready";
    ASSERT_TRUE(presenter.init(loaderWithout(nullptr)));
    Counting::reset();
    ASSERT_TRUE(presenter.init(loaderWithout(nullptr)));
    EXPECT_EQ(Counting::count("glCreateProgram"), 0u) << "made once";

    Image picture(Image::ARGB, 4, 3);
    picture.clear({0, 0, 4, 3}, Colour(0xFF102030));
    picture.clear({0, 0, 1, 1}, Colour(0x80FF0000)); // premultiplied 0x80800000
    Framebuffer target(table());
    ASSERT_TRUE(target.create(4, 3, 0));
    // A named variable because upload writes the clipped area back into it.
    Rectangle<int> all {0, 0, 4, 3};
    presenter.upload(picture, all);
    struct Case {
        bool keepAlpha;
        std::uint32_t topLeft;
    };
    // Without keepAlpha the alpha is forced to full and the premultiplied red stays 0x80, so the
    // pixel is 0xFF800000 and not full red.
    for (const Case c : {Case {false, 0xFF800000u}, Case {true, 0x80800000u}}) {
        presenter.draw(4, 3, c.keepAlpha, target.framebuffer());
        const auto shown = readTopDown(table(), target.framebuffer(), 4, 3);
        EXPECT_EQ(shown[0], c.topLeft) << "keepAlpha " << c.keepAlpha;
        EXPECT_EQ(shown[11], 0xFF102030u);
    }

    // Areas are clipped to the texture and written back; one wholly outside uploads nothing.
    struct Upload {
        Rectangle<int> asked, clipped;
        std::size_t subUploads;
    };
    // For the first area, x 2 leaves 4 - 2 = 2 columns and y 1 leaves 3 - 1 = 2 rows of the 4 by 3
    // texture. An area with nothing left comes back as all zeros.
    const Upload uploads[] = {
        {{2, 1, 10, 10}, {2, 1, 2, 2}, 1},
        {{5, 5, 2, 2}, {0, 0, 0, 0}, 0},
        {{1, 1, 1, 1}, {1, 1, 1, 1}, 1},
    };
    // Changed once, before the loop: the first upload's clipped area is exactly these four pixels.
    picture.clear({2, 1, 2, 2}, Colour(0xFF00FF00));
    for (const Upload& u : uploads) {
        Counting::reset();
        Rectangle<int> r = u.asked;
        presenter.upload(picture, r);
        EXPECT_EQ(r, u.clipped);
        EXPECT_EQ(Counting::count("glTexSubImage2D"), u.subUploads);
        EXPECT_EQ(Counting::count("glTexImage2D"), 0u);
    }
    presenter.draw(4, 3, false, target.framebuffer());
    // Row 2, column 3: the bottom right pixel, inside the changed area.
    EXPECT_EQ(readTopDown(table(), target.framebuffer(), 4, 3)[4 * 2 + 3], 0xFF00FF00u);

    // Another size takes the whole picture; a picture that is not ARGB is never presented.
    Counting::reset();
    Rectangle<int> any {0, 0, 1, 1};
    presenter.upload(Image(Image::ARGB, 5, 3), any);
    EXPECT_EQ(Counting::count("glTexImage2D"), 1u);
    presenter.upload(Image(Image::RGB, 5, 3), any);
    // The total is still 1 after both uploads, so the new size went up in one glTexImage2D with no
    // sub-upload after it, and the RGB picture added no call.
    EXPECT_EQ(Counting::count("glTexImage2D") + Counting::count("glTexSubImage2D"), 1u);
    presenter.release();
    EXPECT_FALSE(presenter.isReady());
}

} // namespace
} // namespace pelorin::gl
