/*
 * Checks the rasteriser's system glyph path against FreeType driven by hand, and pins the cases in
 * which it declines and returns false. Tests build a typeface from synthetic or installed fonts,
 * call rasteriseSystemGlyph into a CachedGlyph, and compare its box and coverage with a direct
 * render, a contrast table or another glyph. Contrast lives in a context shared across the
 * process, so tests that depend on it set it through a scoped guard that puts the old value back.
 * The on/off choice is fixed per process, so that test runs its own binary again as a child.
 */
#include "pelorin/platform/graphics/SystemGlyphs.h"
#include "pelorin/rasteriser/SystemGlyph.h"

#include "pelorin/graphics/tests/TextFixture.h"
#include "testsupport/Process.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

using namespace pelorin;
using namespace pelorin::fixture;

namespace {

// FreeType driven directly with the calls and flags the rasteriser is meant to make.
CachedGlyph renderDirectly(const Typeface& tf, std::uint32_t glyph, float height, float scale, float originX, bool italic)
{
    CachedGlyph g;
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    // FreeType reads a memory face in place without copying it, so these bytes must outlive the
    // face. The typeface reference held by the caller keeps them alive until FT_Done_Face.
    const auto& bytes = *tf.getFont().getBytes();
    if (FT_Init_FreeType(&lib) != 0 || FT_New_Memory_Face(lib, bytes.data(), FT_Long(bytes.size()), 0, &face) != 0) {
        // A fatal ASSERT needs a void function, so this records a failure and returns an empty
        // glyph instead.
        ADD_FAILURE() << "FreeType";
        return g;
    }
    // The size is in 26.6 fixed point, and at 72 dpi one point is one pixel. A width of 0 means
    // the same as the height.
    FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(double(height) * tf.getEmHeight() * 64)), 72, 72);
    // Matrix entries are 16.16 fixed point. Scale stretches x only, while italic adds 0.2 of y to
    // x: 0.2 * 65536 rounds to 13107.
    FT_Matrix m{FT_Fixed(std::lround(scale * 65536.0)), italic ? FT_Fixed(std::lround(0.2 * 65536)) : 0, 0, 0x10000};
    // The offset is in 26.6 and is applied after the matrix, so scale does not alter it. An origin
    // of 0.25 becomes 16.
    FT_Vector d{FT_Pos(std::lround(originX * 64.0)), 0};
    FT_Set_Transform(face, &m, &d);
    if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0
        && FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
        const auto& b = face->glyph->bitmap;
        g.x = face->glyph->bitmap_left;
        // bitmap_top counts upwards from the baseline while g.y grows downwards, hence the sign
        // change.
        g.y = -face->glyph->bitmap_top;
        g.width = int(b.width);
        g.height = int(b.rows);
        // Rows in FreeType's buffer are pitch bytes apart, which may exceed the width. Copying
        // width bytes from each leaves coverage tightly packed, as leftEdge's row * width indexing
        // expects.
        for (unsigned row = 0; row < b.rows; ++row)
            g.coverage.insert(g.coverage.end(), b.buffer + row * unsigned(b.pitch), b.buffer + row * unsigned(b.pitch) + b.width);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return g;
}

// Sets the context's contrast for one test.
struct ContrastFor {
    float saved;
    explicit ContrastFor(float k) : saved(systemglyphs::getContext().contrast) { systemglyphs::getContext().contrast = k; }
    ~ContrastFor() { systemglyphs::getContext().contrast = saved; }
};

// The leftmost covered column of a row, or -1.
int leftEdge(const CachedGlyph& g, int row)
{
    // Above 127 means at least about half covered, so faint antialiased fringes do not count as
    // the edge.
    for (int x = 0; x < g.width; ++x)
        if (g.coverage[std::size_t(row * g.width + x)] > 127)
            return x;
    return -1;
}

} // namespace

TEST(SystemGlyphs, ContrastTableThickensDarkText)
{
    const auto table = systemglyphs::contrastTable(1.0f);
    // The expected values agree with 2a / (1 + a) for a = in / 255: 64 gives 0.251, then 0.401,
    // which is 102. Both ends stay fixed, so empty and solid pixels do not change.
    const std::pair<int, int> cases[] = {{0, 0}, {1, 2}, {64, 102}, {128, 170}, {192, 219}, {255, 255}};
    for (auto [in, out] : cases)
        EXPECT_EQ(table[std::size_t(in)], out) << in;
}

TEST(SystemGlyphs, CoverageIsFreeTypesOwnRender)
{
    ASSERT_TRUE(systemglyphs::getContext().available);
    const auto tf = boxTypeface();
    ASSERT_NE(tf, nullptr);
    const std::uint32_t glyph = tf->getGlyphIndex('W');
    // Between them the cases cover fractional heights, narrowing and widening, subpixel origins,
    // and the slant alone and combined with both.
    struct Case { float height, scale, origin; bool italic; } cases[] = {
        {13.0f, 1.0f, 0.0f, false}, {40.5f, 0.75f, 0.25f, false}, {24.0f, 1.0f, 0.5f, true}, {9.0f, 1.25f, 0.75f, true}};
    const ContrastFor raw(0.0f);
    for (const auto& c : cases) {
        CachedGlyph ours;
        ASSERT_TRUE(rasteriseSystemGlyph(*tf, glyph, c.height, c.scale, c.origin, c.italic, false, ours));
        const auto direct = renderDirectly(*tf, glyph, c.height, c.scale, c.origin, c.italic);
        EXPECT_EQ(ours.x, direct.x) << c.height;
        EXPECT_EQ(ours.y, direct.y) << c.height;
        EXPECT_EQ(ours.width, direct.width) << c.height;
        EXPECT_EQ(ours.height, direct.height) << c.height;
        EXPECT_EQ(ours.coverage, direct.coverage) << c.height;
        // Contrast 0 leaves FreeType's coverage but still marks it final.
        EXPECT_TRUE(ours.coverageIsFinal);
    }
}

TEST(SystemGlyphs, ContrastAppliesToDarkTextOnly)
{
    const auto tf = boxTypeface();
    ASSERT_NE(tf, nullptr);
    const std::uint32_t glyph = tf->getGlyphIndex('O');
    // The same glyph is drawn three ways, with identical size and origin, so any difference in
    // coverage comes from contrast or the light text flag.
    CachedGlyph raw, dark, light;
    {
        // The inner scope restores the old contrast before the next guard saves it.
        const ContrastFor none(0.0f);
        ASSERT_TRUE(rasteriseSystemGlyph(*tf, glyph, 17.3f, 1.0f, 0.25f, false, false, raw));
    }
    const ContrastFor one(1.0f);
    ASSERT_TRUE(rasteriseSystemGlyph(*tf, glyph, 17.3f, 1.0f, 0.25f, false, false, dark));
    ASSERT_TRUE(rasteriseSystemGlyph(*tf, glyph, 17.3f, 1.0f, 0.25f, false, true, light));
    const auto table = systemglyphs::contrastTable(1.0f);
    // Must be fatal, since the loop below indexes dark by raw's size.
    ASSERT_EQ(dark.coverage.size(), raw.coverage.size());
    for (std::size_t i = 0; i < raw.coverage.size(); ++i)
        ASSERT_EQ(dark.coverage[i], table[raw.coverage[i]]) << i;
    EXPECT_TRUE(dark.coverageIsFinal);
    // Light text keeps the raw coverage even at contrast 1, and is not marked final.
    EXPECT_EQ(light.coverage, raw.coverage);
    EXPECT_FALSE(light.coverageIsFinal);
}

TEST(SystemGlyphs, BoxesAndRefusals)
{
    const auto tf = boxTypeface();
    ASSERT_NE(tf, nullptr);
    CachedGlyph g;
    // A stale width shows that a successful empty draw resets the glyph passed in.
    g.width = 7;
    // A space draws nothing, successfully.
    ASSERT_TRUE(rasteriseSystemGlyph(*tf, tf->getGlyphIndex(' '), 20, 1, 0, false, false, g));
    EXPECT_EQ(g.width, 0);
    EXPECT_EQ(g.height, 0);
    EXPECT_TRUE(g.coverage.empty());
    // Too large a box, a glyph number beyond 16 bits and a non-finite size go to the caller's rasteriser.
    EXPECT_FALSE(rasteriseSystemGlyph(*tf, tf->getGlyphIndex('H'), 3000, 1, 0, false, false, g));
    EXPECT_FALSE(rasteriseSystemGlyph(*tf, 0x10000, 20, 1, 0, false, false, g));
    EXPECT_FALSE(rasteriseSystemGlyph(*tf, 1, std::nanf(""), 1, 0, false, false, g));
    // The box sits on the baseline: 0.7 of the height above it.
    ASSERT_TRUE(rasteriseSystemGlyph(*tf, tf->getGlyphIndex('H'), 100, 1, 0, false, false, g));
    // At height 100 the box top is 0.7 * 100 = 70 rows above the baseline, and y is negative
    // upwards.
    EXPECT_EQ(g.y, -70);
    EXPECT_EQ(g.height, 70);
    EXPECT_EQ(g.x, 5);
}

TEST(SystemGlyphs, SyntheticItalicLeansByAFifthOfTheHeight)
{
    const auto tf = boxTypeface();
    ASSERT_NE(tf, nullptr);
    CachedGlyph upright, slanted;
    ASSERT_TRUE(rasteriseSystemGlyph(*tf, tf->getGlyphIndex('H'), 100, 1, 0, false, false, upright));
    ASSERT_TRUE(rasteriseSystemGlyph(*tf, tf->getGlyphIndex('H'), 100, 1, 0, true, false, slanted));
    // Rows 60 px and 10 px above the baseline: the left edge moves 0.2 d further right.
    for (int above : {60, 10}) {
        // With the bitmap's bottom on the baseline, row height - above lies that many pixels up.
        // For a height of 70 and above = 60 this is row 10, whose centre is 59.5 up, so the
        // expected shift is 0.2 * 59.5 = 11.9. The tolerance of 1 allows for both edges snapping
        // to whole pixels.
        const int uprightX = upright.x + leftEdge(upright, upright.height - above);
        const int slantedX = slanted.x + leftEdge(slanted, slanted.height - above);
        EXPECT_NEAR(slantedX - uprightX, 0.2 * (above - 0.5), 1.0) << above;
    }
}

// A face the parser reads but FreeType refuses (it has no horizontal metrics) leaves every glyph to the
// caller's own rasteriser.
TEST(SystemGlyphs, RefusedFacesFallBack)
{
    const auto tf = Typeface::create(OpenTypeFont::create(share(sfnt(minimalTables(2))), 0));
    ASSERT_NE(tf, nullptr);
    CachedGlyph g;
    EXPECT_FALSE(rasteriseSystemGlyph(*tf, 1, 20, 1, 0, false, false, g));
    // A second request on the same face must be refused too, here for glyph 0.
    EXPECT_FALSE(rasteriseSystemGlyph(*tf, 0, 20, 1, 0, false, false, g));
}

// The choice is made once per process, so it is asked of a child with the variable set.
TEST(SystemGlyphs, OwnRasteriserWhenTheVariableIsPresent)
{
    // The child takes this branch and returns before reaching the spawning code, which stops the
    // test from launching itself endlessly.
    if (std::getenv("LIRVO_REPORT_TEXT_RASTERISER")) {
        std::printf("enabled=%d\n", systemglyphs::isEnabled() ? 1 : 0);
        return;
    }
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // Presence alone switches the system path off: "=0" and an empty value both disable it. The
    // unrelated variable is the control.
    for (const auto& [variable, expected] : {std::pair{"PELORIN_OWN_TEXT_RASTERISER=0", "enabled=0"},
                                             std::pair{"PELORIN_OWN_TEXT_RASTERISER=", "enabled=0"},
                                             std::pair{"UNRELATED=1", "enabled=1"}}) {
        std::vector<std::string> environment{"LIRVO_REPORT_TEXT_RASTERISER=1", variable};
        const auto result = lirvo::testing::runProcess(
            {self, "--gtest_filter=SystemGlyphs.OwnRasteriserWhenTheVariableIsPresent"}, {}, environment);
        // Searched for as a substring because the child's test runner prints its own lines around
        // the report.
        EXPECT_NE(result.out.find(expected), std::string::npos) << variable << ": " << result.out;
    }
}

// Faces are told apart by their bytes and their index: two faces of one collection draw as themselves,
// and a file read again into new bytes, after the first copy's typeface is gone, draws as before.
TEST(SystemGlyphs, EachFaceOfEachByteVectorIsItsOwn)
{
    const std::string folder = "/usr/share/fonts/truetype/dejavu/";
    const auto regular = Typeface::loadFromFile(folder + "DejaVuSans.ttf", 0);
    const auto bold = Typeface::loadFromFile(folder + "DejaVuSans-Bold.ttf", 0);
    ASSERT_NE(regular, nullptr);
    ASSERT_NE(bold, nullptr);
    const auto both = share(collection({*regular->getFont().getBytes(), *bold->getFont().getBytes()}));
    const ContrastFor raw(0.0f);
    const std::uint32_t h = regular->getGlyphIndex('H');
    // One glyph number has to mean H in both fonts, as h is used for either face below.
    ASSERT_EQ(h, bold->getGlyphIndex('H'));
    // Both faces share one byte vector and differ only by index, so telling them apart by bytes
    // alone would draw one with the other's outlines.
    for (const auto& [index, alone] : {std::pair{0, regular}, std::pair{1, bold}}) {
        const auto face = Typeface::create(OpenTypeFont::create(both, index));
        ASSERT_NE(face, nullptr) << index;
        CachedGlyph ours;
        ASSERT_TRUE(rasteriseSystemGlyph(*face, h, 30, 1, 0, false, false, ours)) << index;
        EXPECT_EQ(ours.coverage, renderDirectly(*alone, h, 30, 1, 0, false).coverage) << index;
    }

    CachedGlyph first, second;
    {
        // This typeface goes out of scope before the file is loaded again, so the second draw
        // cannot lean on the first one still being held here.
        const auto copy = Typeface::loadFromFile(folder + "DejaVuSans-Bold.ttf", 0);
        ASSERT_TRUE(rasteriseSystemGlyph(*copy, h, 30, 1, 0, false, false, first));
    }
    const auto again = Typeface::loadFromFile(folder + "DejaVuSans-Bold.ttf", 0);
    ASSERT_TRUE(rasteriseSystemGlyph(*again, h, 30, 1, 0, false, false, second));
    EXPECT_EQ(second.coverage, first.coverage);
    // Without this, two empty results would satisfy the comparison above.
    EXPECT_FALSE(first.coverage.empty());
}
