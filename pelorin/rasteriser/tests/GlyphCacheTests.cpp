// The glyph cache: its keys, its limits, the scripted system rasteriser and the own rasteriser's steps.

#include "pelorin/graphics/Font.h"
#include "pelorin/graphics/tests/Judge.h"
#include "pelorin/rasteriser/GlyphCache.h"
#include "pelorin/rasteriser/TextGamma.h"
#include "testsupport/CountingNew.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <tuple>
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

// A box of `width` x `height` with the given pixels inked.
CachedGlyph boxWithInk(int width, int height, const std::vector<std::pair<int, int>>& inked, std::uint8_t value = 200)
{
    CachedGlyph g;
    g.x = -3;
    g.y = -10;
    g.width = width;
    g.height = height;
    g.coverage.assign(std::size_t(width) * std::size_t(height), 0);
    for (const auto& [x, y] : inked)
        g.coverage[std::size_t(y) * std::size_t(width) + std::size_t(x)] = value;
    return g;
}

// Cropping looks at whole words of pixels: ink in every position of a row, against widths around the word
// size, must be found exactly where it is.
TEST(GlyphCache, CroppingFindsTheInkAtEveryPlaceInTheRow)
{
    for (const int width : {1, 2, 5, 7, 8, 9, 15, 16, 17, 23, 40, 64, 70}) {
        for (const int height : {1, 3, 6}) {
            // One inked pixel at each place, and pairs spanning the box from the first column to each other.
            std::vector<std::vector<std::pair<int, int>>> inkings;
            for (int x = 0; x < width; ++x) {
                inkings.push_back({{x, height / 2}});
                inkings.push_back({{0, 0}, {x, height - 1}});
                inkings.push_back({{width - 1, height - 1}, {x, 0}});
            }
            for (const auto& inked : inkings) {
                CachedGlyph g = boxWithInk(width, height, inked);
                int left = width, right = -1, top = height, bottom = -1;
                for (const auto& [x, y] : inked) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
                const CachedGlyph uncropped = g;
                std::vector<std::uint8_t> spare;
                GlyphCache::trim(g, &spare);
                const std::string where = std::to_string(width) + "x" + std::to_string(height) + " ink at " +
                                          std::to_string(inked.front().first) + "," + std::to_string(inked.back().first);
                ASSERT_EQ(g.x, -3 + left) << where;
                ASSERT_EQ(g.y, -10 + top) << where;
                ASSERT_EQ(g.width, right - left + 1) << where;
                ASSERT_EQ(g.height, bottom - top + 1) << where;
                ASSERT_EQ(g.coverage.size(), std::size_t(g.width) * std::size_t(g.height)) << where;
                for (int y = 0; y < g.height; ++y)
                    for (int x = 0; x < g.width; ++x)
                        ASSERT_EQ(g.coverage[std::size_t(y * g.width + x)],
                                  uncropped.coverage[std::size_t((y + top) * width + x + left)])
                            << where;
                // The buffer the box came in goes back, cropped or not.
                EXPECT_EQ(spare.size(), uncropped.coverage.size()) << where;
            }
        }
    }
    // No ink, a box without pixels and coverage shorter than its box all end empty.
    struct Case {
        const char* what;
        int width, height;
        std::size_t bytes;
    };
    for (const Case& c : {Case{"no ink", 17, 4, 68}, Case{"no pixels", 0, 5, 0}, Case{"negative width", -4, 5, 0},
                          Case{"coverage short of the box", 9, 9, 80}}) {
        CachedGlyph g;
        g.width = c.width;
        g.height = c.height;
        g.coverage.assign(c.bytes, 0);
        GlyphCache::trim(g);
        EXPECT_EQ(g.width, 0) << c.what;
        EXPECT_EQ(g.height, 0) << c.what;
        EXPECT_TRUE(g.coverage.empty()) << c.what;
    }
}

// Emboldening against its definition: each pixel moves towards the largest of itself and its four
// neighbours by the size's weight. Ink touching the box's first or last column is the case where rows
// taken end to end would see a neighbour that is not there.
TEST(GlyphCache, EmboldeningGrowsEachPixelTowardsItsBrightestNeighbour)
{
    const auto expected = [](const CachedGlyph& g, int weight) {
        std::vector<std::uint8_t> out(g.coverage.size());
        const auto at = [&](int x, int y) { return int(g.coverage[std::size_t(y * g.width + x)]); };
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < g.width; ++x) {
                const int c = at(x, y);
                int m = c;
                if (x > 0)
                    m = std::max(m, at(x - 1, y));
                if (x + 1 < g.width)
                    m = std::max(m, at(x + 1, y));
                if (y > 0)
                    m = std::max(m, at(x, y - 1));
                if (y + 1 < g.height)
                    m = std::max(m, at(x, y + 1));
                out[std::size_t(y * g.width + x)] = std::uint8_t(c + (((m - c) * weight) >> 8));
            }
        return out;
    };
    struct Case {
        const char* what;
        int width, height;
        std::vector<std::pair<int, int>> inked;
    };
    const Case cases[] = {
        {"a dot inside", 6, 5, {{2, 2}}},
        {"a dot in the last column", 6, 5, {{5, 1}}},
        {"a dot in the first column", 6, 5, {{0, 3}}},
        {"the top and bottom rows", 4, 4, {{1, 0}, {2, 3}}},
        {"a wide box, inside", 40, 6, {{1, 1}, {17, 2}, {18, 2}, {38, 4}}},
        {"a wide box, ink at both ends of a row", 40, 6, {{0, 2}, {39, 2}}},
        {"a wide box, ink at the end of one row and the start of the next", 25, 4, {{24, 1}, {0, 2}}},
        {"a tall narrow box", 3, 30, {{1, 0}, {1, 29}, {1, 14}}},
    };
    struct Size {
        float size;
        int weight;
    };
    // Full below 12 pixels, half way at 21, nothing from 30.
    for (const Size s : {Size{12.0f, 64}, Size{8.0f, 64}, Size{21.0f, 32}, Size{30.0f, 0}, Size{48.0f, 0}}) {
        for (const Case& c : cases) {
            CachedGlyph g = boxWithInk(c.width, c.height, c.inked);
            // Some grey too, so that the weight shows in more than one step.
            g.coverage[std::size_t(c.width + 1)] = std::max<std::uint8_t>(g.coverage[std::size_t(c.width + 1)], 90);
            const std::vector<std::uint8_t> want = expected(g, s.weight);
            GlyphCache::embolden(g, s.size);
            EXPECT_EQ(g.coverage, want) << c.what << " at " << s.size;
        }
    }
    // Boxes under three pixels a side, or short of their coverage, are left alone.
    for (const auto& [w, h, bytes] : {std::tuple{2, 9, 18}, std::tuple{9, 2, 18}, std::tuple{5, 5, 20}}) {
        CachedGlyph g;
        g.width = w;
        g.height = h;
        g.coverage.assign(std::size_t(bytes), 0);
        g.coverage[1] = 255;
        const auto before = g.coverage;
        GlyphCache::embolden(g, 10);
        EXPECT_EQ(g.coverage, before) << w << "x" << h;
    }
}

// A miss draws in per-thread buffers that only grow: what it allocates is what the cache keeps, the glyph,
// its coverage and its map entry.
TEST(GlyphCache, AMissAllocatesOnlyWhatTheEntryKeeps)
{
    const Typeface& face = *dejaVu();
    GlyphCache cache(nullptr);
    // The largest glyphs first, emboldened and not, so that every buffer has grown; the outlines are the
    // typeface's, loaded once.
    for (const char c : std::string("@W&"))
        for (const float size : {29.0f, 64.0f})
            cache.lookup(face, glyphOf(c), size, 1.5f, 3, true, false);
    for (const char c : std::string("agRQ8"))
        face.getOutline(glyphOf(c));
    int misses = 0;
    const std::size_t before = lirvo::testing::allocationCount();
    for (const float size : {9.0f, 13.0f, 20.0f, 48.0f, 64.0f})
        for (const char c : std::string("agRQ8"))
            for (const int phase : {0, 1, 3}) {
                cache.lookup(face, glyphOf(c), size, 1, phase, false, false);
                ++misses;
            }
    EXPECT_EQ(cache.getNumEntries(), std::size_t(6 + misses));
    EXPECT_LE(lirvo::testing::allocationCount() - before, std::size_t(3 * misses));
}

// The cache counts each glyph's coverage bytes against its limit, so a glyph may hold no more memory than
// that: a small glyph drawn after a wide one must not keep the wide one's drawing buffer. Emboldening
// spreads small glyphs' ink to every side of their box, where nothing is cropped.
TEST(GlyphCache, ACachedGlyphHoldsOnlyTheMemoryItIsCountedFor)
{
    const Typeface& face = *dejaVu();
    GlyphCache cache(nullptr);
    float wideSize = 150;
    for (const char c : std::string("oxsHamw")) {
        for (const float size : {8.0f, 11.0f, 12.0f}) {
            // A new wide glyph each time, so that each small one is drawn right after one.
            const auto wide = cache.lookup(face, glyphOf('W'), ++wideSize, 6, 0, false, false);
            ASSERT_GT(wide->coverage.size(), 50000u);
            const auto small = cache.lookup(face, glyphOf(c), size, 1, 0, false, false);
            ASSERT_GT(small->width, 0);
            CachedGlyph drawn;
            GlyphCache::rasterise(face, glyphOf(c), size, 1, 0, false, drawn);
            EXPECT_EQ(small->coverage, drawn.coverage);
            EXPECT_EQ(small->coverage.capacity(), small->coverage.size()) << c << " at " << size;
        }
    }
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
