// The glyph cache: its keys, its limits, the scripted system rasteriser and the own rasteriser's steps.

#include "pelorin/graphics/Font.h"
#include "pelorin/graphics/tests/Judge.h"
#include "pelorin/native/software/GlyphCache.h"
#include "pelorin/native/software/TextGamma.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

namespace pelorin {
namespace {

const std::shared_ptr<Typeface>& dejaVu()
{
    static const std::shared_ptr<Typeface> face = Font("DejaVu Sans", 12, Font::plain).getTypeface();
    return face;
}

std::uint32_t glyphOf(char c) { return dejaVu()->getGlyphIndex(std::uint32_t(c)); }

int sum(const CachedGlyph& g) { return std::accumulate(g.coverage.begin(), g.coverage.end(), 0); }

// A system rasteriser with a script: a 3 x 2 block of `scriptedValue`, inked only in its middle column,
// failing for odd glyph numbers; it counts its calls.
std::atomic<int> scriptedCalls{0};
bool scriptedRasteriser(const Typeface&, std::uint32_t glyph, float, float, float, bool, bool lightText, CachedGlyph& out)
{
    ++scriptedCalls;
    if (glyph % 2 == 1)
        return false;
    out.x = -1;
    out.y = -5;
    out.width = 3;
    out.height = 2;
    const std::uint8_t v = lightText ? 200 : 100;
    out.coverage = {0, v, 0, 0, v, 0};
    out.coverageIsFinal = true;
    return true;
}

// A tiny distinct glyph per glyph number, so the limits are reached quickly.
bool oneByteRasteriser(const Typeface&, std::uint32_t, float, float, float, bool, bool, CachedGlyph& out)
{
    out.width = out.height = 1;
    out.coverage = {255};
    return true;
}

// A glyph of exactly one MiB.
bool mebibyteRasteriser(const Typeface&, std::uint32_t, float, float, float, bool, bool, CachedGlyph& out)
{
    out.width = 1024;
    out.height = 1024;
    out.coverage.assign(std::size_t(1) << 20, 255);
    return true;
}

TEST(GlyphCache, KeysQuantiseSizePhaseAndLightText)
{
    ASSERT_NE(dejaVu(), nullptr);
    const Typeface& face = *dejaVu();
    const std::uint32_t a = glyphOf('a');
    struct Case {
        const char* what;
        float size1, size2;
        int phase1, phase2;
        bool light1, light2;
        bool shared;
    };
    const Case cases[] = {
        {"12.001 rounds to the same 64ths as 12", 12.0f, 12.001f, 0, 0, false, false, true},
        {"12.01 is one 64th more", 12.0f, 12.01f, 0, 0, false, false, false},
        {"phase 4 is phase 0", 12.0f, 12.0f, 0, 4, false, false, true},
        {"phase 1 is its own", 12.0f, 12.0f, 0, 1, false, false, false},
        {"light text without a system rasteriser is the same glyph", 12.0f, 12.0f, 0, 0, false, true, true},
    };
    for (const auto& c : cases) {
        GlyphCache cache(nullptr);
        const auto first = cache.lookup(face, a, c.size1, 1.0f, c.phase1, false, c.light1);
        const auto second = cache.lookup(face, a, c.size2, 1.0f, c.phase2, false, c.light2);
        EXPECT_EQ(first == second, c.shared) << c.what;
        EXPECT_EQ(cache.getNumEntries(), c.shared ? 1u : 2u) << c.what;
    }
}

TEST(GlyphCache, EmptyGlyphsCostNothingAndBadSizesDrawNothing)
{
    GlyphCache cache(nullptr);
    const Typeface& face = *dejaVu();
    const auto space = cache.lookup(face, glyphOf(' '), 20, 1, 0, false, false);
    EXPECT_EQ(space->width, 0);
    EXPECT_EQ(space->height, 0);
    EXPECT_EQ(cache.getBytes(), 0u);
    for (const float size : {std::nanf(""), -5.0f, 0.0f, 1e9f, std::numeric_limits<float>::infinity()})
        for (const float scale : {1.0f, std::nanf(""), -1.0f, 1e30f})
            EXPECT_EQ(cache.lookup(face, glyphOf('H'), size, scale, 0, false, false)->width, 0) << size << " " << scale;
    // Within the key's range, but its coverage would take a quarter of the cache: refused, not allocated.
    EXPECT_EQ(cache.lookup(face, glyphOf('H'), 5000, 1, 0, false, false)->width, 0);
    EXPECT_EQ(cache.getBytes(), 0u);
}

TEST(GlyphCache, TheSystemRasteriserIsAskedFirstAndFallsBackToTheOwn)
{
    GlyphCache cache(&scriptedRasteriser);
    const Typeface& face = *dejaVu();
    scriptedCalls = 0;
    const std::uint32_t even = glyphOf('H') & ~1u, odd = even + 1;
    const auto dark = cache.lookup(face, even, 20, 1, 0, false, false);
    // Trimmed to the inked column, its offsets moved with it, its coverage marked final.
    EXPECT_EQ(dark->x, 0);
    EXPECT_EQ(dark->y, -5);
    EXPECT_EQ(dark->width, 1);
    EXPECT_EQ(dark->height, 2);
    EXPECT_EQ(dark->coverage, (std::vector<std::uint8_t>{100, 100}));
    EXPECT_TRUE(dark->coverageIsFinal);
    // With a system rasteriser light text is its own glyph.
    const auto light = cache.lookup(face, even, 20, 1, 0, false, true);
    EXPECT_EQ(light->coverage, (std::vector<std::uint8_t>{200, 200}));
    EXPECT_EQ(cache.lookup(face, even, 20, 1, 0, false, true), light);
    EXPECT_EQ(scriptedCalls, 2);
    // A refusal falls back: the own rasteriser's glyph, not final.
    const auto own = cache.lookup(face, odd, 20, 1, 0, false, false);
    CachedGlyph expected;
    GlyphCache::rasterise(face, odd, 20, 1, 0, false, expected);
    EXPECT_FALSE(own->coverageIsFinal);
    EXPECT_EQ(own->coverage, expected.coverage);
    EXPECT_EQ(scriptedCalls, 3);
}

TEST(GlyphCache, TheEntryLimitPurgesTheLeastRecentlyUsedQuarter)
{
    GlyphCache cache(&oneByteRasteriser);
    const Typeface& face = *dejaVu();
    std::shared_ptr<const CachedGlyph> held;
    for (std::uint32_t g = 0; g < GlyphCache::maxEntries; ++g) {
        auto glyph = cache.lookup(face, g, 12, 1, 0, false, false);
        // Found again at once: a lookup remembers where it found glyph 1, until the purge forgets it.
        if (g == 1)
            held = cache.lookup(face, g, 12, 1, 0, false, false);
    }
    EXPECT_EQ(cache.getNumEntries(), GlyphCache::maxEntries);
    // Glyph 0 used again is the newest; glyph 1 is now the oldest.
    cache.lookup(face, 0, 12, 1, 0, false, false);
    cache.lookup(face, GlyphCache::maxEntries, 12, 1, 0, false, false);
    EXPECT_EQ(cache.getNumEntries(), 12288u);
    EXPECT_EQ(cache.getBytes(), 12288u);
    // The purged glyph a caller held is still alive; asking again renders it anew.
    EXPECT_EQ(held->coverage.size(), 1u);
    const std::size_t before = cache.getNumEntries();
    EXPECT_NE(cache.lookup(face, 1, 12, 1, 0, false, false), held);
    EXPECT_EQ(cache.getNumEntries(), before + 1);
    cache.lookup(face, 0, 12, 1, 0, false, false);
    EXPECT_EQ(cache.getNumEntries(), before + 1) << "glyph 0, used last, survived";
}

TEST(GlyphCache, CoverageStaysWithinSixteenMebibytes)
{
    GlyphCache cache(&mebibyteRasteriser);
    const Typeface& face = *dejaVu();
    std::uint64_t most = 0;
    for (std::uint32_t g = 0; g < 40; ++g) {
        cache.lookup(face, g, 12, 1, 0, false, false);
        most = std::max(most, cache.getBytes());
    }
    EXPECT_EQ(most, GlyphCache::maxBytes);
    // Each purge leaves at most three quarters, then the new glyph.
    EXPECT_LE(cache.getBytes(), GlyphCache::maxBytes);
    EXPECT_GE(cache.getBytes(), GlyphCache::maxBytes * 3 / 4);
}

// A face freed and another made at its address must not be served the first one's glyphs.
TEST(GlyphCache, AFaceAtAFreedFacesAddressDrawsItsOwnGlyphs)
{
    const auto serif = Font("DejaVu Serif", 12, Font::plain).getTypeface();
    ASSERT_NE(serif, nullptr);
    ASSERT_NE(&serif->getFont(), &dejaVu()->getFont());
    std::shared_ptr<const OpenTypeFont> sansFont(dejaVu(), &dejaVu()->getFont());
    std::shared_ptr<const OpenTypeFont> serifFont(serif, &serif->getFont());
    GlyphCache cache(nullptr);
    const std::uint32_t glyph = glyphOf('a');
    auto first = Typeface::create(sansFont);
    const Typeface* address = first.get();
    const auto sansGlyph = cache.lookup(*first, glyph, 40, 1, 0, false, false);
    first.reset();
    // The allocator hands the address out again sooner or later (later under a sanitiser's quarantine).
    std::shared_ptr<Typeface> second;
    for (int i = 0; i < 200000 && (!second || second.get() != address); ++i) {
        second.reset();
        second = Typeface::create(serifFont);
    }
    ASSERT_EQ(second.get(), address) << "no face landed on the freed address";
    CachedGlyph own;
    GlyphCache::rasterise(*second, glyph, 40, 1, 0, false, own);
    const auto served = cache.lookup(*second, glyph, 40, 1, 0, false, false);
    EXPECT_NE(served->coverage, sansGlyph->coverage);
    EXPECT_EQ(served->coverage, own.coverage);
}

TEST(GlyphCache, OwnRasteriserHintsAndBoldensOnlyAtTheirSizes)
{
    const Typeface& face = *dejaVu();
    face.computeLetterHeights();
    const std::uint32_t x = glyphOf('x');
    for (const float size : {12.0f, 21.0f, 40.0f, 64.0f}) {
        CachedGlyph g;
        GlyphCache::rasterise(face, x, size, 1, 0, false, g);
        ASSERT_GT(g.height, 0) << size;
        const int target = int(std::lround(face.getXHeight() * size));
        // The first row with ink is the x-height target's, or the row above it where bolding spreads.
        EXPECT_GE(-g.y, target) << size;
        EXPECT_LE(-g.y, target + (size < 30 ? 1 : 0)) << size;
        int topSum = 0;
        for (int i = 0; i < g.width; ++i)
            topSum += g.coverage[std::size_t(i)];
        if (size >= 30) { // unbolded, the top row is the x's own, nearly solid across both strokes
            EXPECT_GT(topSum, 255) << size;
        }
    }
    // Bolding: below 30 pixels the same glyph carries more ink than its outline's area.
    const auto inkPerArea = [&](float size) {
        CachedGlyph g;
        GlyphCache::rasterise(face, glyphOf('I'), size, 1, 0, false, g);
        return double(sum(g)) / 255.0 / (double(size) * double(size));
    };
    EXPECT_GT(inkPerArea(21), inkPerArea(30) * 1.05);
    EXPECT_NEAR(inkPerArea(30), inkPerArea(35), inkPerArea(30) * 0.06);
}

TEST(GlyphCache, SyntheticItalicSlantsTheGlyphRight)
{
    const Typeface& face = *dejaVu();
    CachedGlyph upright, slanted;
    GlyphCache::rasterise(face, glyphOf('l'), 80, 1, 0, false, upright);
    GlyphCache::rasterise(face, glyphOf('l'), 80, 1, 0, true, slanted);
    // The top of the stem moves right by 0.2 of its height; the foot stays.
    EXPECT_GT(slanted.width, upright.width + 10);
    EXPECT_NEAR(slanted.x, upright.x, 2);
}

// The own rasteriser's glyph against FreeType's unhinted one of the same size and phase, as python's
// freetype bindings draw it.
TEST(GlyphCache, LargeGlyphsMatchFreeTypesUnhintedRendering)
{
    const Typeface& face = *dejaVu();
    const std::string path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    for (const char c : std::string("HIlETag&")) {
        for (const float size : {65.0f, 120.0f, 200.0f}) {
            const int phase = int(size) % 4;
            CachedGlyph g;
            GlyphCache::rasterise(face, glyphOf(c), size, 1, phase, false, g);
            judge::Packer packed;
            packed.put(g.x).put(g.y).put(g.width).put(g.height);
            for (auto b : g.coverage)
                packed.put(b);
            const bool stem = std::string("HIlET").find(c) != std::string::npos;
            const std::string script =
                "import sys, struct, numpy as np, freetype\n"
                "d = sys.stdin.buffer.read(); x, y, w, h = struct.unpack('<4i', d[:16])\n"
                "ours = np.frombuffer(d[16:], np.uint8).reshape(h, w).astype(int)\n"
                "f = freetype.Face('" + path + "')\n"
                "em = " + std::to_string(size) + " * " + std::to_string(face.getEmHeight()) + "\n"
                "f.set_char_size(int(round(em * 64)))\n"
                "f.set_transform(freetype.Matrix(65536, 0, 0, 65536), freetype.Vector(" + std::to_string(phase * 16) + ", 0))\n"
                "f.load_char(" + std::to_string(int(c)) + ", freetype.FT_LOAD_NO_HINTING | freetype.FT_LOAD_RENDER)\n"
                "b = f.glyph.bitmap; fx, fy = f.glyph.bitmap_left, -f.glyph.bitmap_top\n"
                "ref = np.array(b.buffer, np.uint8).reshape(b.rows, b.pitch)[:, :b.width].astype(int)\n"
                "def box(a, ox, oy):\n"
                "    ys, xs = np.nonzero(a); return (ox + xs.min(), oy + ys.min(), ox + xs.max(), oy + ys.max())\n"
                "bo, br = box(ours, x, y), box(ref, fx, fy)\n"
                "if max(abs(p - q) for p, q in zip(bo, br)) > 1: print('ink box', bo, br); sys.exit()\n"
                "if abs(ours.sum() - ref.sum()) > 0.02 * ref.sum(): print('coverage sum', ours.sum(), ref.sum()); sys.exit()\n"
                "l, t = min(x, fx), min(y, fy); r = max(x + w, fx + b.width); btm = max(y + h, fy + b.rows)\n"
                "A = np.zeros((btm - t, r - l), int); B = A.copy()\n"
                "A[y - t:y - t + h, x - l:x - l + w] = ours; B[fy - t:fy - t + b.rows, fx - l:fx - l + b.width] = ref\n"
                "diff = np.abs(A - B); ink = (A > 0) | (B > 0)\n"
                "if diff[ink].mean() > 8: print('mean on ink', diff[ink].mean()); sys.exit()\n"
                + std::string(stem ? "if diff.max() > 6: print('largest', diff.max()); sys.exit()\n" : "") +
                "print('ok')\n";
            EXPECT_EQ(judge::run(script, packed.bytes()), "ok") << c << " at " << size;
        }
    }
}

TEST(TextGamma, TablesAreThePowerCurvesAndTheIndexFollowsBrightness)
{
    judge::Packer packed;
    for (const auto& table : textGammaTables())
        for (auto b : table)
            packed.put(b);
    const std::string script = "import sys, math\n"
                               "d = sys.stdin.buffer.read()\n"
                               "exp = bytes(int(math.floor(math.pow(i / 255, 1.0 - 0.0375 * k) * 255 + 0.5)) "
                               "for k in range(9) for i in range(256))\n"
                               "print('ok' if d == exp else 'differs')\n";
    EXPECT_EQ(judge::run(script, packed.bytes()), "ok");

    struct Case {
        std::uint32_t colour;
        int index;
        bool light;
    };
    const Case cases[] = {
        {0xFF000000, -1, false}, // black: no table
        {0xFFFFFFFF, 8, true},   // white: the strongest
        {0x00000000, -1, false}, // transparent
        {0xFF101010, 1, false},  // J = 16, the first corrected
        {0xFF0F0F0F, -1, false}, // J = 15
        {0xFF808080, 4, true},   // J = 128
        {0xFF7F7F7F, 4, false},  // J = 127
        {0x80808080, 8, true},   // premultiplied half-transparent white
    };
    for (const auto& c : cases) {
        bool light = !c.light;
        EXPECT_EQ(textGammaIndex(c.colour, light), c.index) << std::hex << c.colour;
        EXPECT_EQ(light, c.light) << std::hex << c.colour;
    }
}

} // namespace
} // namespace pelorin
