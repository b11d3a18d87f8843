#include "pelorin/graphics/Typeface.h"
#include "pelorin/graphics/tests/TextFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

using namespace pelorin;
using namespace pelorin::fixture;

namespace {

std::shared_ptr<Typeface> fromTables(std::map<std::string, Bytes> tables)
{
    return Typeface::create(OpenTypeFont::create(share(sfnt(tables)), 0));
}

} // namespace

TEST(Typeface, MetricsAreProportionsOfTheHeight)
{
    struct Case {
        int ascender, descender;
        unsigned unitsPerEm;
        float ascent, descent, emHeight, unitScale;
    } cases[] = {
        {800, -200, 1000, 0.8f, 0.2f, 1.0f, 0.001f},
        {1900, -500, 2048, 0.7917f, 0.2083f, 0.8533f, 1.0f / 2400},
        // No usable metrics: 0.8 and 0.2 of the em.
        {0, 0, 2048, 0.8f, 0.2f, 1.0f, 1.0f / 2048},
    };
    for (const auto& c : cases) {
        auto tables = minimalTables();
        tables["head"] = head(c.unitsPerEm, 1);
        tables["hhea"] = hhea(c.ascender, c.descender);
        const auto tf = fromTables(tables);
        ASSERT_NE(tf, nullptr);
        EXPECT_NEAR(tf->getAscent(), c.ascent, 1e-4) << c.ascender;
        EXPECT_NEAR(tf->getDescent(), c.descent, 1e-4) << c.ascender;
        EXPECT_NEAR(tf->getEmHeight(), c.emHeight, 1e-4) << c.ascender;
        EXPECT_NEAR(tf->getUnitScale(), c.unitScale, 1e-9) << c.ascender;
    }
    EXPECT_EQ(Typeface::create(nullptr), nullptr);
}

TEST(Typeface, CachesAnswerAsTheFontDoes)
{
    const auto tf = boxTypeface();
    ASSERT_NE(tf, nullptr);
    const auto& font = tf->getFont();
    // 0x40 and 0x241 share a slot: alternating lookups overwrite each other and still answer right.
    for (int round = 0; round < 3; ++round)
        for (std::uint32_t c : {0x40u, 0x241u}) {
            EXPECT_EQ(tf->getGlyphIndex(c), font.getGlyphIndex(c));
            EXPECT_NE(tf->getGlyphIndex(c), 0u);
        }
    EXPECT_EQ(tf->getGlyphIndex(0xFFFFFFFFu), 0u); // its key would wrap to the empty slot's
    const std::uint32_t a = tf->getGlyphIndex('A'), v = tf->getGlyphIndex('V');
    EXPECT_NEAR(tf->getAdvance(a), boxAdvance('A'), 1e-6);
    EXPECT_NEAR(tf->getAdvance(a + 512), float(font.getAdvanceWidth(a + 512)) / 1000, 1e-6);
    EXPECT_NEAR(tf->getAdvance(a), boxAdvance('A'), 1e-6);
    // Pairs outside 1..0xFFFF bypass the cache, and pair (0, A) is cached under key A.
    struct Pair { std::uint32_t left, right; float kerning; } pairs[] = {
        {a, v, -0.1f}, {v, a, 0}, {0, a, -0.1f}, {0, 0, 0}, {0x10000, 5, 0}, {0, a, -0.1f}, {a, v, -0.1f}};
    for (const auto& p : pairs)
        EXPECT_NEAR(tf->getKerning(p.left, p.right), p.kerning, 1e-6) << p.left << " " << p.right;
}

TEST(Typeface, OutlinesAreInFontHeightsWithYDown)
{
    const auto tf = boxTypeface();
    ASSERT_NE(tf, nullptr);
    const Path* h = tf->getOutline(tf->getGlyphIndex('H'));
    EXPECT_EQ(h, tf->getOutline(tf->getGlyphIndex('H')));
    const auto bounds = h->getBounds();
    EXPECT_NEAR(bounds.y, -0.7f, 1e-6);
    EXPECT_NEAR(bounds.getBottom(), 0.0f, 1e-6);
    EXPECT_NEAR(bounds.x, 0.05f, 1e-6);
    EXPECT_TRUE(h->isUsingNonZeroWinding());
    EXPECT_TRUE(tf->getOutline(tf->getGlyphIndex(' '))->isEmpty());
    // Glyph numbers past the face all share one empty outline, so hostile numbers store nothing.
    const std::uint32_t past = std::uint32_t(tf->getFont().getNumGlyphs());
    EXPECT_TRUE(tf->getOutline(past)->isEmpty());
    EXPECT_EQ(tf->getOutline(past), tf->getOutline(0xFFFFFFFFu));

    EXPECT_EQ(tf->getXHeight(), 0.0f);
    tf->computeLetterHeights();
    EXPECT_NEAR(tf->getXHeight(), 0.5f, 1e-6);
    EXPECT_NEAR(tf->getCapHeight(), 0.7f, 1e-6);

    // No character map: no letters, so no letter heights.
    const auto bare = fromTables(minimalTables());
    bare->computeLetterHeights();
    EXPECT_EQ(bare->getXHeight(), 0.0f);
    EXPECT_EQ(bare->getCapHeight(), 0.0f);
}

TEST(Typeface, LoadFromFileRefusesWhatItCannotUse)
{
    lirvo::testing::ScratchFolder folder;
    auto badVersion = sfnt(minimalTables());
    badVersion[0] = 'X';
    folder.write("empty.ttf", "");
    folder.write("version.ttf", asText(badVersion));
    folder.write("good.ttf", asText(sfnt(minimalTables())));
    // Larger than the limit, as a sparse file: refused by its size, before anything is read.
    const auto huge = folder.path() / "huge.ttf";
    std::filesystem::copy_file(folder.path() / "good.ttf", huge);
    std::filesystem::resize_file(huge, Typeface::maxFileSize + 1);
    struct Case { const char* name; bool loads; } cases[] = {
        {"empty.ttf", false}, {"version.ttf", false}, {"missing.ttf", false}, {"huge.ttf", false}, {"good.ttf", true}};
    for (const auto& c : cases)
        EXPECT_EQ(Typeface::loadFromFile((folder.path() / c.name).string(), 0) != nullptr, c.loads) << c.name;
}

// Sixteen threads on slots that collide: every answer equals the uncached one, and each glyph has one
// outline whichever thread asked first.
TEST(Typeface, ThreadsShareCachesAndOutlines)
{
    const auto file = boxFontPath();
    const auto tf = Typeface::loadFromFile(file, 0);
    ASSERT_NE(tf, nullptr);
    const auto& font = tf->getFont();
    constexpr int threads = 16;
    std::vector<std::vector<const Path*>> outlines(threads);
    std::vector<int> wrong(threads, 0);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round)
                for (std::uint32_t i = 0; i < 64; ++i) {
                    // c and 0x200 | (c ^ 1) share a slot, as do glyphs 512 apart.
                    const std::uint32_t c = (0x20 + i + std::uint32_t(t % 4)) ^ (i % 2 ? 0x201u : 0u);
                    const std::uint32_t g = tf->getGlyphIndex(c);
                    wrong[std::size_t(t)] += g != font.getGlyphIndex(c);
                    wrong[std::size_t(t)] += tf->getAdvance(g) != float(font.getAdvanceWidth(g)) * tf->getUnitScale();
                    const std::uint32_t left = (i + std::uint32_t(t)) % 70;
                    wrong[std::size_t(t)] += tf->getKerning(left, g) != float(font.getKerning(left, g)) * tf->getUnitScale();
                }
            for (std::uint32_t g = 0; g < 100; ++g)
                outlines[std::size_t(t)].push_back(tf->getOutline(g));
        });
    for (auto& th : pool)
        th.join();
    for (int t = 0; t < threads; ++t) {
        EXPECT_EQ(wrong[std::size_t(t)], 0) << t;
        EXPECT_EQ(outlines[std::size_t(t)], outlines[0]) << t;
    }
}
