/*
 * Checks the outlines, pair kerning, names, metrics, advances and character mapping that
 * OpenTypeFont reads from font data. The first tests write small tables byte by byte, wrap them
 * into a font with fontOf and compare the result with values worked out by hand, or bound the CPU
 * time spent on oversized or self-referring input. The InstalledFonts tests read real font files
 * and compare them with the output of a Python script built on fontTools; outlines are also held
 * against FreeType. For that comparison each source is turned into a list of Contour values by
 * contoursOf, stripped of degenerate parts by withoutDegenerates and then matched by sameContours.
 * Without fontTools the InstalledFonts tests are skipped, while the others need no installed font.
 */
#include "pelorin/graphics/OpenTypeFont.h"
#include "pelorin/graphics/tests/FontFixture.h"
#include "testsupport/Process.h"
#include "testsupport/TestPaths.h"
#include "testsupport/ThreadCpuClock.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <gtest/gtest.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <set>
#include <sstream>

using namespace pelorin;
using namespace pelorin::fixture;

namespace {

using E = PathElement;

// Builds a font around the given glyph records, where a glyph's index is its position in the
// vector. The result of create is passed on as it is, so a caller that may get null has to test
// for it.
std::shared_ptr<const OpenTypeFont> fontOf(const std::vector<Bytes>& glyphs,
                                           std::map<std::string, Bytes> extra = {})
{
    auto [glyf, loca] = glyfAndLoca(glyphs);
    std::map<std::string, Bytes> tables = {{"head", head(1000, 1)}, {"hhea", hhea()},
                                           {"maxp", maxp(unsigned(glyphs.size()))}, {"glyf", glyf}, {"loca", loca}};
    // Extra tables go in after the defaults, so an entry with the same tag replaces the default
    // one. The kerning tests add their kern and GPOS tables through this map.
    for (auto& [k, v] : extra)
        tables[k] = v;
    return OpenTypeFont::create(share(sfnt(tables)), 0);
}

// A composite of (flags, glyph, arguments as int16, then raw scale words).
struct Component {
    // Nothing ties flags to the other fields: the caller must set 0x20 on each component but the
    // last, and the scale flag that matches the number of words in scale (0x08 for one, 0x40 for
    // two, 0x80 for four).
    unsigned flags, glyph;
    int a, b;
    std::vector<int> scale;
};
Bytes composite(const std::vector<Component>& parts)
{
    Writer w;
    // A contour count of -1 marks a composite glyph; the eight zero bytes stand where the bounding
    // box goes.
    w.s16(-1).zeros(8);
    for (const auto& c : parts) {
        w.u16(c.flags).u16(c.glyph);
        // Bit 0 decides the argument width. Without it both arguments are single bytes, so values
        // must fit -128 to 127; the double cast keeps the two's complement bits of a negative one.
        if (c.flags & 1)
            w.s16(c.a).s16(c.b);
        else
            w.u8(std::uint8_t(std::int8_t(c.a))).u8(std::uint8_t(std::int8_t(c.b)));
        // Scale words are signed fixed point with 14 fraction bits: 0x4000 is 1, 0x2000 is 0.5 and
        // -0x4000 is -1.
        for (int s : c.scale)
            w.s16(s);
    }
    return w.b;
}

const Bytes square = squareGlyph();

} // namespace

TEST(TrueTypeOutlines, SimpleContours)
{
    // Two off-curve points in a row imply an on-curve point halfway between them. In the all
    // off-curve case the path starts at such a point, between the first two: (0, 0) and (0, 10)
    // give (0, 5). The first point then serves as the control of the last curve, which leads back
    // to (0, 5).
    struct Case {
        const char* what;
        Bytes glyph;
        std::vector<E> expected;
    } cases[] = {
        {"square", square,
         {{E::move, 0, 0}, {E::line, 0, 10}, {E::line, 10, 10}, {E::line, 10, 0}, {E::line, 0, 0}, {E::close}}},
        {"all off-curve", simpleGlyph({{{0, 0, false}, {0, 10, false}, {10, 10, false}, {10, 0, false}}}),
         {{E::move, 0, 5},
          {E::quadratic, 0, 10, 5, 10},
          {E::quadratic, 10, 10, 10, 5},
          {E::quadratic, 10, 0, 5, 0},
          {E::quadratic, 0, 0, 0, 5},
          {E::close}}},
        {"on, off, off", simpleGlyph({{{0, 0, true}, {0, 10, false}, {10, 10, false}}}),
         {{E::move, 0, 0}, {E::quadratic, 0, 10, 5, 10}, {E::quadratic, 10, 10, 0, 0}, {E::close}}},
        {"starts at the first on-curve point", simpleGlyph({{{0, 10, false}, {10, 10, true}, {10, 0, true}}}),
         {{E::move, 10, 10}, {E::line, 10, 0}, {E::quadratic, 0, 10, 10, 10}, {E::close}}},
    };
    for (const auto& c : cases) {
        const auto font = fontOf({c.glyph});
        ASSERT_NE(font, nullptr) << c.what;
        EXPECT_EQ(font->getGlyphOutline(0).getElements(), c.expected) << c.what;
    }
}

TEST(TrueTypeOutlines, FlagRepeatsStopAtThePointCount)
{
    // 50 points, one flag byte 0x09 (on-curve, repeat) with a count of 200, then x and y words.
    Writer w;
    // One contour whose last point is 49, no instructions, then the flag and its repeat count.
    // Flag 0x09 sets neither the short nor the same-value bits, so each coordinate is a 16-bit
    // delta. If the repeats ran past point 49, the reader would expect more coordinates than the
    // 50 x and 50 y words that follow.
    w.s16(1).zeros(8).u16(49).u16(0).u8(0x09).u8(200);
    for (int i = 0; i < 50; ++i)
        w.s16(1);
    // The y deltas alternate -1, +1, so y is -1 after an even index and back at 0 after an odd
    // one.
    for (int i = 0; i < 50; ++i)
        w.s16(i % 2 ? 1 : -1);
    const auto path = fontOf({w.b})->getGlyphOutline(0);
    ASSERT_EQ(path.getElements().size(), 52u); // move, 49 lines, the line back, close
    // Element 49 is the last point: its x is the sum of 50 deltas of 1, and its y is 0 because 49
    // is odd. Misplaced coordinate arrays would show up here.
    EXPECT_EQ(path.getElements()[49], (E{E::line, 50, 0}));
}

TEST(TrueTypeOutlines, Composites)
{
    // In the flags, 0x01 means word arguments, 0x02 that they are offsets rather than point
    // numbers, and 0x20 that another component follows. In the last case 0x8000 - 0x10000 is
    // -32768, which is -2 in 2.14 fixed point, so with a y scale of 0.5 the corner (10, 10) lands
    // on (-20, 5).
    struct Case {
        const char* what;
        Bytes glyph;
        std::vector<E> firstElements;
    } cases[] = {
        {"offsets, then point-number arguments placed at 0",
         composite({{0x23, 0, 100, 200, {}}, {0x01, 0, 3, 4, {}}}),
         {{E::move, 100, 200}, {E::line, 100, 210}, {E::line, 110, 210}, {E::line, 110, 200}, {E::line, 100, 200},
          {E::close}, {E::move, 0, 0}}},
        // (xscale, scale01, scale10, yscale) = (0, 1, -1, 0) turns (1, 0) into (0, 1), then the offset applies.
        {"2x2 matrix before the offset", composite({{0x83, 0, 5, 0, {0, 0x4000, -0x4000, 0}}}),
         {{E::move, 5, 0}, {E::line, -5, 0}, {E::line, -5, 10}, {E::line, 5, 10}}},
        {"one scale", composite({{0x0B, 0, 0, 0, {0x2000}}}), {{E::move, 0, 0}, {E::line, 0, 5}}},
        {"x and y scales", composite({{0x43, 0, 0, 0, {0x8000 - 0x10000, 0x2000}}}),
         {{E::move, 0, 0}, {E::line, 0, 5}, {E::line, -20, 5}}},
    };
    for (const auto& c : cases) {
        // The square is glyph 0, which is what the components refer to, and the composite under
        // test is glyph 1.
        const auto font = fontOf({square, c.glyph});
        ASSERT_NE(font, nullptr) << c.what;
        const auto e = font->getGlyphOutline(1).getElements();
        // The expected list may hold just the first elements of the path. This size check must
        // come first, since the iterator range below would otherwise run past the end of e.
        ASSERT_GE(e.size(), c.firstElements.size()) << c.what;
        EXPECT_EQ(std::vector<E>(e.begin(), e.begin() + std::ptrdiff_t(c.firstElements.size())), c.firstElements)
            << c.what;
    }
}

TEST(TrueTypeOutlines, EmptyAndOutOfRangeGlyphsGiveEmptyPaths)
{
    // Glyph 1 has equal loca entries; a chain nested ten deep stops below the ninth level.
    std::vector<Bytes> glyphs = {square, {}};
    // The new glyph's index is the current size, so size - 1 names the glyph added just before it.
    // Glyph 2 refers to the square, glyph 3 to glyph 2, and so on up to glyph 11; the empty glyph
    // 1 is left out of the chain.
    for (unsigned i = 0; i < 10; ++i)
        glyphs.push_back(composite({{0x03, i == 0 ? 0u : unsigned(glyphs.size() - 1), 0, 0, {}}}));
    const auto font = fontOf(glyphs);
    EXPECT_TRUE(font->getGlyphOutline(1).isEmpty());
    EXPECT_TRUE(font->getGlyphOutline(unsigned(glyphs.size())).isEmpty());
    // Glyph 2 + k reaches the square k + 1 levels down; depth 8, the ninth level, is the last drawn.
    EXPECT_FALSE(font->getGlyphOutline(2 + 7).isEmpty());
    EXPECT_TRUE(font->getGlyphOutline(2 + 8).isEmpty());
}

TEST(TrueTypeOutlines, HostileGlyphsCostBoundedWork)
{
    // 250 references to itself: within the depth limit that is 250^9 calls without a per-glyph budget.
    std::vector<Component> self(250, {0x23, 1, 0, 0, {}});
    // The last component drops 0x20, which ends the list; with it, a reader would go on looking
    // for a component after the 250th.
    self.back().flags = 0x03;
    // End points that decrease, and one that claims 65,535 points with no bytes behind them.
    Writer decreasing;
    // Two contours ending at points 5 and 2, so the second would have a negative number of points.
    decreasing.s16(2).zeros(8).u16(5).u16(2).u16(0);
    Writer huge;
    huge.s16(1).zeros(8).u16(0xFFFE).u16(0);
    // The fifth glyph is two bytes long: they read as a contour count of -1, the mark of a
    // composite, and then the data ends before the bounding box.
    const auto font = fontOf({square, composite(self), decreasing.b, huge.b, Bytes{0xFF, 0xFF}});
    const auto t0 = lirvo::testing::ThreadCpuClock::now();
    for (unsigned g = 0; g < 5; ++g)
        (void)font->getGlyphOutline(g);
    EXPECT_LT(lirvo::testing::ThreadCpuClock::now() - t0, std::chrono::seconds(5));
    // Six elements is what one square yields (a move, four lines, a close), so the limit allows
    // one square per permitted component.
    EXPECT_LE(font->getGlyphOutline(1).getElements().size(), 6u * OpenTypeFont::maxOutlineComponents);
}

// ---- Kerning ----

namespace {

// A GPOS whose one "kern" feature (listed twice) points at lookup 0 of the given type and subtables.
Bytes gpos(unsigned lookupType, const std::vector<Bytes>& subtables)
{
    // The feature list takes 2 bytes for the count and 6 for each of its two records, which puts
    // the shared feature table at 14. It names one lookup, index 0. Listing the feature twice lets
    // the same lookup be reached by two routes.
    Writer features, lookups, lookup, w;
    features.u16(2).tag("kern").u16(14).tag("kern").u16(14).u16(0).u16(1).u16(0);
    lookup.u16(lookupType).u16(0).u16(unsigned(subtables.size()));
    // Subtable offsets count from the start of the lookup: a 6-byte header, then one 2-byte offset
    // per subtable. With two subtables the first lies at 10 and the second at 10 plus the size of
    // the first.
    unsigned at = unsigned(6 + 2 * subtables.size());
    for (const auto& s : subtables) {
        lookup.u16(at);
        at += unsigned(s.size());
    }
    for (const auto& s : subtables)
        lookup.append(s);
    lookups.u16(1).u16(4).append(lookup.b);
    // The header is 10 bytes long, so the feature list sits at 10 and the lookup list right behind
    // it. The script list offset is 0, so the font must find the kern feature without going
    // through a script.
    w.u32(0x00010000).u16(0).u16(10).u16(unsigned(10 + features.b.size())).append(features.b).append(lookups.b);
    return w.b;
}

// PairPos format 1, left glyph 1 only, with one pair (1, right) whose first value record holds `values`.
Bytes pairPos1(unsigned valueFormat1, unsigned right, const std::vector<int>& values)
{
    // The caller must pass one value per bit set in valueFormat1, in bit order, as the format
    // fixes the record size. 0x0005 means XPlacement and XAdvance, so {11, -22} advances by -22.
    // The second value format is 0, so the right glyph has no record.
    Writer w;
    w.u16(1).u16(14).u16(valueFormat1).u16(0).u16(1).u16(20).u16(0);
    w.u16(1).u16(1).u16(1); // coverage format 1 with glyph 1, at 14 (padding word first)
    w.u16(1).u16(right);    // the pair set at 20
    for (int v : values)
        w.s16(v);
    return w.b;
}

Bytes extension(unsigned type, const Bytes& inner)
{
    // The 32-bit offset counts from the start of this wrapper, whose three fields take 2 + 2 + 4 =
    // 8 bytes, so inner follows directly.
    Writer w;
    w.u16(1).u16(type).u32(8).append(inner);
    return w.b;
}

// Writes a kern table with one subtable. Its length is 14 bytes of header plus 6 per pair, and the
// six zero bytes fill the binary search fields. Pairs are written in the order given; the tests
// list them in ascending order of left and then right glyph.
Bytes kernTable(unsigned version, unsigned coverage, const std::vector<std::array<int, 3>>& pairs)
{
    Writer w;
    w.u16(version).u16(1).u16(0).u16(unsigned(14 + 6 * pairs.size())).u16(coverage).u16(unsigned(pairs.size())).zeros(6);
    for (auto& p : pairs)
        w.u16(unsigned(p[0])).u16(unsigned(p[1])).s16(p[2]);
    return w.b;
}

} // namespace

TEST(PairKerning, SourcesAndPrecedence)
{
    // The pair values differ so that a result shows which record it came from. With the GPOS table
    // that holds pair (1, 2) at 0, asking for (1, 2) gives 0 and not -50, while (1, 3), which that
    // table lacks, gives the -70 found here.
    const Bytes kern = kernTable(0, 0x0001, {{1, 2, -50}, {1, 3, -70}, {2, 1, 30}});
    struct Case {
        const char* what;
        std::map<std::string, Bytes> tables;
        unsigned left, right;
        int kerning;
    } cases[] = {
        {"kern table", {{"kern", kern}}, 1, 3, -70},
        {"kern table, no pair", {{"kern", kern}}, 3, 1, 0},
        {"kern version 1 is ignored", {{"kern", kernTable(1, 0x0001, {{1, 2, -50}})}}, 1, 2, 0},
        {"horizontal and minimum is used", {{"kern", kernTable(0, 0x0003, {{1, 2, -50}})}}, 1, 2, -50},
        {"format 1 is skipped", {{"kern", kernTable(0, 0x0101, {{1, 2, -50}})}}, 1, 2, 0},
        {"GPOS wins even with 0", {{"kern", kern}, {"GPOS", gpos(2, {pairPos1(0x0004, 2, {0})})}}, 1, 2, 0},
        {"not in GPOS falls back", {{"kern", kern}, {"GPOS", gpos(2, {pairPos1(0x0004, 2, {0})})}}, 1, 3, -70},
        {"XAdvance after XPlacement", {{"GPOS", gpos(2, {pairPos1(0x0005, 2, {11, -22})})}}, 1, 2, -22},
        {"XPlacement only: covered, 0", {{"kern", kern}, {"GPOS", gpos(2, {pairPos1(0x0001, 2, {11})})}}, 1, 3, 0},
        {"extension of pair adjustment", {{"GPOS", gpos(9, {extension(2, pairPos1(0x0004, 2, {-40}))})}}, 1, 2, -40},
        {"extension of another type", {{"GPOS", gpos(9, {extension(4, pairPos1(0x0004, 2, {-40}))})}}, 1, 2, 0},
    };
    for (auto& c : cases) {
        // Four glyphs are needed because the cases ask for glyph indices up to 3.
        const auto font = fontOf({square, square, square, square}, c.tables);
        ASSERT_NE(font, nullptr) << c.what;
        EXPECT_EQ(font->getKerning(c.left, c.right), c.kerning) << c.what;
    }
}

TEST(PairKerning, PairCountsAreBoundedByTheTable)
{
    // A subtable claiming 65,535 pairs with room for one.
    Bytes kern = kernTable(0, 0x0001, {{1, 2, -50}});
    // The pair count is at byte 10, after the five 16-bit fields for version, table count,
    // subtable version, length and coverage. Overwriting both of its bytes leaves the stated
    // length and the real pair as they were.
    kern[10] = 0xFF;
    kern[11] = 0xFF;
    const auto font = fontOf({square, square, square}, {{"kern", kern}});
    EXPECT_EQ(font->getKerning(1, 2), -50);
    EXPECT_EQ(font->getKerning(0, 0), 0);
}

// 32,000 kern lookups, all naming one lookup of 32,000 subtables (as many as 16-bit offsets reach): 10^9
// records unless each lookup is read once. The one real pair still kerns.
TEST(PairKerning, LookupFanOutCostsBoundedWork)
{
    constexpr unsigned n = 32'000;
    Writer features, lookupList, w;
    features.u16(1).tag("kern").u16(8).u16(0).u16(n);
    for (unsigned i = 0; i < n; ++i)
        features.u16(i);
    // Offset of the single lookup, just past the count and the n offsets: 2 + 2 * 32,000 = 64,002,
    // which still fits 16 bits. Each of the n entries holds this same value.
    const unsigned lookupAt = 2 + 2 * n;
    lookupList.u16(n);
    for (unsigned i = 0; i < n; ++i)
        lookupList.u16(lookupAt);
    lookupList.u16(2).u16(0).u16(n);
    // Inside the lookup, too, the n offsets are equal: 6 + 2 * 32,000 = 64,006, the first byte
    // after the offset array, where the one pair subtable is appended.
    for (unsigned i = 0; i < n; ++i)
        lookupList.u16(6 + 2 * n);
    lookupList.append(pairPos1(0x0004, 2, {-40}));
    w.u32(0x00010000).u16(0).u16(10).u16(unsigned(10 + features.b.size())).append(features.b).append(lookupList.b);
    // The offset of the lookup list is stored in 16 bits. The features take 8 + 4 + 64,000 bytes,
    // so it is 64,022; a larger n could wrap it and the test would measure some other table.
    ASSERT_LT(10 + features.b.size(), 0x10000u);
    // The timed span holds the creation of the font and no kerning query, so it bounds the work
    // done while loading.
    const auto t0 = lirvo::testing::ThreadCpuClock::now();
    const auto font = fontOf({square, square, square}, {{"GPOS", w.b}});
    EXPECT_LT(lirvo::testing::ThreadCpuClock::now() - t0, std::chrono::seconds(1));
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->getKerning(1, 2), -40);
}

// ---- Installed fonts against fontTools ----

namespace {

struct Judged {
    std::map<std::uint32_t, std::vector<std::string>> glyphs;
};

bool haveFontTools()
{
    return lirvo::testing::runProcess({lirvo::testing::python3(), "-c", "import fontTools"}).exitCode == 0;
}

// Runs the judge script on one font and returns its standard output. A failing script is recorded
// with EXPECT, because ASSERT cannot be used in a function that returns a value; the caller then
// goes on with whatever was printed.
std::string judge(const std::string& font, const std::vector<std::string>& args)
{
    std::vector<std::string> argv = {lirvo::testing::python3(), lirvo::testing::testdataDir() + "/fonts/font_judge.py", font};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto r = lirvo::testing::runProcess(argv);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

std::vector<double> numbers(std::istringstream& in)
{
    std::vector<double> v;
    std::string t;
    while (in >> t) {
        // Set anew for each token because from_chars leaves d alone when it fails. Every token
        // thus adds one entry, and positions in the result match positions in the line.
        double d = 0;
        std::from_chars(t.data(), t.data() + t.size(), d);
        v.push_back(d);
    }
    return v;
}

// One contour as a start point and segments (type, control, end), closed explicitly: a line back to the
// start is added where the last segment ends elsewhere, so that two contours that begin at different
// points still hold the same cycle of segments.
struct Contour {
    double sx = 0, sy = 0;
    // Each segment is {type, x1, y1, x2, y2, endX, endY} with type 1 for a line, 2 for a quadratic
    // and 3 for a cubic. A quadratic keeps its control point in slots 3 and 4, and unused slots
    // are 0, so the end point is at 5 and 6 for each type.
    std::vector<std::array<double, 7>> segments;
};

// Stores the contour being built and resets it for the next one. When none is open it does
// nothing, so the callers can run it at a move, at a close and once more at the end without
// storing a contour twice.
void finish(std::vector<Contour>& out, Contour& c, bool& open)
{
    if (!open)
        return;
    // A contour that consists of a move alone ends where it starts, so it is stored with no
    // segments.
    const double endX = c.segments.empty() ? c.sx : c.segments.back()[5];
    const double endY = c.segments.empty() ? c.sy : c.segments.back()[6];
    if (std::abs(endX - c.sx) >= 1e-3 || std::abs(endY - c.sy) >= 1e-3)
        c.segments.push_back({1, 0, 0, 0, 0, c.sx, c.sy});
    out.push_back(c);
    c = {};
    open = false;
}

std::vector<Contour> contoursOf(const Path& path)
{
    std::vector<Contour> out;
    Contour c;
    bool open = false;
    for (const auto& e : path.getElements()) {
        if (e.type == E::move) {
            finish(out, c, open);
            c.sx = e.x1;
            c.sy = e.y1;
            open = true;
        } else if (e.type == E::line) {
            c.segments.push_back({1, 0, 0, 0, 0, e.x1, e.y1});
        } else if (e.type == E::quadratic) {
            c.segments.push_back({2, 0, 0, e.x1, e.y1, e.x2, e.y2});
        } else if (e.type == E::cubic) {
            c.segments.push_back({3, e.x1, e.y1, e.x2, e.y2, e.x3, e.y3});
        } else if (e.type == E::close) {
            finish(out, c, open);
        }
    }
    // A path may end without a close, as those filled by FreeType's decomposition do; this call
    // stores their last contour.
    finish(out, c, open);
    return out;
}

std::vector<Contour> contoursOf(const std::vector<std::string>& lines)
{
    std::vector<Contour> out;
    Contour c;
    bool open = false;
    for (const auto& line : lines) {
        // The first character is the command and the rest its coordinates. A line must therefore
        // not be empty, and must carry as many numbers as its command reads from v below.
        std::istringstream in(line.substr(1));
        const auto v = numbers(in);
        switch (line[0]) {
        case 'M': finish(out, c, open); c.sx = v[0]; c.sy = v[1]; open = true; break;
        case 'L': c.segments.push_back({1, 0, 0, 0, 0, v[0], v[1]}); break;
        case 'Q': c.segments.push_back({2, 0, 0, v[0], v[1], v[2], v[3]}); break;
        case 'C': c.segments.push_back({3, v[0], v[1], v[2], v[3], v[4], v[5]}); break;
        default: finish(out, c, open); break;
        }
    }
    finish(out, c, open);
    return out;
}

bool near(const std::array<double, 7>& a, const std::array<double, 7>& b, double tol)
{
    for (int i = 0; i < 7; ++i)
        if (std::abs(a[std::size_t(i)] - b[std::size_t(i)]) > tol)
            return false;
    return true;
}

// Equal segment lists, allowing a rotation: a contour with no on-curve point may start anywhere.
bool sameContour(const Contour& a, const Contour& b, double tol)
{
    const std::size_t n = a.segments.size();
    if (n != b.segments.size())
        return false;
    // Two contours without segments are equal: the bound of at least 1 gives them one pass, in
    // which the inner loop never runs and so never takes a remainder by zero. For n = 4 and r = 3,
    // a's last segment is compared with b's first, then a's first with b's second.
    for (std::size_t r = 0; r < std::max<std::size_t>(n, 1); ++r) {
        bool ok = true;
        for (std::size_t i = 0; i < n && ok; ++i)
            ok = near(a.segments[(i + r) % n], b.segments[i], tol);
        if (ok)
            return true;
    }
    return false;
}

// The second judge: FreeType's own decomposition of a glyph loaded unscaled and unhinted, in font units.
class FreeTypeJudge {
public:
    explicit FreeTypeJudge(const std::string& file)
    {
        // The face is opened only if the library started. On either failure face_ is null, which
        // is what ready() reports.
        if (FT_Init_FreeType(&library_) != 0 || FT_New_Face(library_, file.c_str(), 0, &face_) != 0)
            face_ = nullptr;
    }
    ~FreeTypeJudge()
    {
        // The face has to go before the library, since closing the library also destroys the faces
        // still open in it.
        if (face_)
            FT_Done_Face(face_);
        if (library_)
            FT_Done_FreeType(library_);
    }
    // The object owns both handles, so a copy would release them a second time.
    FreeTypeJudge(const FreeTypeJudge&) = delete;
    FreeTypeJudge& operator=(const FreeTypeJudge&) = delete;

    bool ready() const { return face_ != nullptr; }

    // Empty when FreeType cannot load the glyph.
    std::optional<std::vector<Contour>> contours(std::uint32_t glyph)
    {
        // face_ is used unchecked, so ready() must have returned true. A glyph that loads in some
        // format other than an outline has nothing to decompose and gives no value.
        if (FT_Load_Glyph(face_, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0
            || face_->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
            return std::nullopt;
        Path path;
        // Lambdas without captures convert to the C function pointers FreeType wants; the path
        // being built reaches them through the user pointer, so one static table serves each call.
        // Returning 0 lets the decomposition go on, and the two zeros at the end ask for no shift
        // and no offset.
        static const FT_Outline_Funcs funcs{
            [](const FT_Vector* to, void* user) {
                static_cast<Path*>(user)->startNewSubPath(float(to->x), float(to->y));
                return 0;
            },
            [](const FT_Vector* to, void* user) {
                static_cast<Path*>(user)->lineTo(float(to->x), float(to->y));
                return 0;
            },
            [](const FT_Vector* c, const FT_Vector* to, void* user) {
                static_cast<Path*>(user)->quadraticTo(float(c->x), float(c->y), float(to->x), float(to->y));
                return 0;
            },
            [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
                static_cast<Path*>(user)->cubicTo(float(c1->x), float(c1->y), float(c2->x), float(c2->y),
                                                  float(to->x), float(to->y));
                return 0;
            },
            0, 0};
        if (FT_Outline_Decompose(&face_->glyph->outline, &funcs, &path) != 0)
            return std::nullopt;
        return contoursOf(path);
    }

private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

// FreeType keeps whole font units: the points of scaled components and fractional CFF coordinates are
// rounded (half a unit), and the midpoints it implies between off-curve points are rounded again. A line
// shorter than half a unit may round to nothing there, so such lines go on both sides.
constexpr double freeTypeTolerance = 1.0 + 1e-3;
constexpr double freeTypeShortestLine = 0.5;

// Lines that go nowhere and contours of a lone point draw nothing, and the judges differ on them: the
// outline and fontTools keep them, FreeType drops them from CFF glyphs. Every side goes without them.

// Lines shorter than `shortest` in both directions count as going nowhere.
std::vector<Contour> withoutDegenerates(std::vector<Contour> contours, double shortest = 1e-3)
{
    for (auto& c : contours) {
        // The current point moves on even when a line is dropped, so each line is measured from
        // its own start. With a limit of 0.5, lines from (0, 0) to (0.3, 0) and on to (0.6, 0)
        // both go, though together they cover 0.6. Curves stay, however short.
        double x = c.sx, y = c.sy;
        std::erase_if(c.segments, [&](const std::array<double, 7>& s) {
            const bool nowhere = s[0] == 1 && std::abs(s[5] - x) < shortest && std::abs(s[6] - y) < shortest;
            x = s[5];
            y = s[6];
            return nowhere;
        });
    }
    // Dropping contours shifts the positions of those behind them. As sameContours pairs by
    // position, both sides have to be filtered with the same limit.
    std::erase_if(contours, [](const Contour& c) { return c.segments.empty(); });
    return contours;
}

// Where a segment's x coordinates begin: lines hold only an end point, quadratics one control before it.
std::size_t firstX(const std::array<double, 7>& s) { return s[0] == 3 ? 1 : s[0] == 2 ? 3 : 5; }

// The least x of every point, controls included.
double leftmost(const std::vector<Contour>& contours)
{
    double x = std::numeric_limits<double>::infinity();
    for (const auto& c : contours) {
        x = std::min(x, c.sx);
        // Starting at firstX passes over the zeros in unused control slots, which would pull the
        // minimum to 0 for a glyph that lies wholly to the right of the origin.
        for (const auto& s : c.segments)
            for (std::size_t i = firstX(s); i < 7; i += 2)
                x = std::min(x, s[i]);
    }
    return x;
}

// FreeType moves a TrueType glyph whose left side bearing disagrees with its box by whole units, so
// that its box starts at the bearing; the outline, like fontTools, leaves the points where they are.
std::vector<Contour> alignedTo(std::vector<Contour> judged, const std::vector<Contour>& ours)
{
    // The least x of an empty list is infinity, and a shift worked out from it would be useless.
    if (judged.empty() || ours.empty())
        return judged;
    // Rounding limits the correction to whole units: 100 against 60 shifts by 40, but 52.7 against
    // 53 shifts by 0 and leaves the fraction to the tolerance of the comparison.
    const double dx = std::round(leftmost(ours) - leftmost(judged));
    for (auto& c : judged) {
        c.sx += dx;
        for (auto& s : c.segments)
            for (std::size_t i = firstX(s); i < 7; i += 2)
                s[i] += dx;
    }
    return judged;
}

// Contours are paired by position, so both sides must list them in the same order; just the
// starting point within a contour is free.
bool sameContours(const std::vector<Contour>& ours, const std::vector<Contour>& theirs, double tol)
{
    bool same = ours.size() == theirs.size();
    for (std::size_t i = 0; same && i < ours.size(); ++i)
        same = sameContour(ours[i], theirs[i], tol);
    return same;
}

// Compares every step-th glyph of a font's first face with both judges. The script gets the same
// step as the loop, so that the two visit the same glyphs; step must be positive or the loop would
// not advance. A failed ASSERT leaves this function, not the test that called it.
void compareOutlines(const std::string& file, int step)
{
    std::ifstream in(file, std::ios::binary);
    auto bytes = std::make_shared<Bytes>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    const auto font = OpenTypeFont::create(bytes, 0);
    ASSERT_NE(font, nullptr) << file;
    std::map<std::uint32_t, std::vector<std::string>> expected;
    std::uint32_t current = 0;
    std::set<std::uint32_t> skipped;
    // A "G n" line makes n the current glyph, "S n" marks n as one to leave out, and other lines
    // are outline commands that belong to the current glyph.
    for (const auto& line : lirvo::testing::splitLines(judge(file, {"outlines", std::to_string(step)}))) {
        if (line.rfind("G ", 0) == 0)
            current = std::uint32_t(std::stoul(line.substr(2)));
        else if (line.rfind("S ", 0) == 0)
            skipped.insert(std::uint32_t(std::stoul(line.substr(2))));
        else
            expected[current].push_back(line);
    }
    FreeTypeJudge freeType(file);
    ASSERT_TRUE(freeType.ready()) << file;
    int mismatches = 0, freeTypeMismatches = 0;
    for (std::uint32_t g = 0; g < std::uint32_t(font->getNumGlyphs()); g += std::uint32_t(step)) {
        if (skipped.count(g))
            continue;
        const auto outline = contoursOf(font->getGlyphOutline(g));
        const auto ours = withoutDegenerates(outline);
        // A glyph the script printed no commands for gets an empty list here and so counts as one
        // with no contours, which our outline has to match.
        const auto theirs = withoutDegenerates(contoursOf(expected[g]));
        // The counter rises only on a mismatch, because && stops before it otherwise. The first
        // five are reported one by one, and the total is checked after the loop.
        if (!sameContours(ours, theirs, 1e-3) && ++mismatches <= 5)
            ADD_FAILURE() << file << " glyph " << g << ": " << ours.size() << " contours against " << theirs.size();
        const auto judged = freeType.contours(g);
        // A glyph FreeType could not deliver counts as a mismatch, and testing judged first keeps
        // *judged from being read when it is empty. The outline is filtered again here, with the
        // wider limit that suits FreeType's rounding.
        if ((!judged || !sameContours(withoutDegenerates(outline, freeTypeShortestLine),
                                     alignedTo(withoutDegenerates(*judged, freeTypeShortestLine), ours), freeTypeTolerance)) && ++freeTypeMismatches <= 5)
            ADD_FAILURE() << file << " glyph " << g << ": " << ours.size() << " contours against FreeType's "
                          << (judged ? judged->size() : 0);
    }
    EXPECT_EQ(mismatches, 0) << file;
    EXPECT_EQ(freeTypeMismatches, 0) << file;
}

// Shared by the outline test and the names and metrics test. A font added here is compared glyph
// by glyph, and needs more than 100 mapped characters to pass the latter.
const char* installed[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                           "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf",
                           "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
                           "/usr/share/fonts/opentype/freefont/FreeSerif.otf",
                           "/usr/share/fonts/opentype/cantarell/Cantarell-Regular.otf"};

} // namespace

TEST(InstalledFonts, OutlinesEqualFontTools)
{
    if (!haveFontTools())
        GTEST_SKIP() << "fontTools is not installed";
    // The setup script installs every one of them: a missing font is a failure, not a pass with nothing compared.
    for (const char* file : installed) {
        ASSERT_TRUE(std::filesystem::exists(file)) << file << " (scripts/setup.sh installs it)";
        compareOutlines(file, 1);
    }
}

// CID-keyed CFF with FDSelect format 3, every 50th glyph of the first face of each collection.
TEST(InstalledFonts, CjkOutlinesEqualFontTools)
{
    if (!haveFontTools())
        GTEST_SKIP() << "fontTools is not installed";
    for (const char* file : {"/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
                             "/usr/share/fonts/opentype/noto/NotoSerifCJK-Regular.ttc"}) {
        ASSERT_TRUE(std::filesystem::exists(file)) << file;
        compareOutlines(file, 50);
    }
}

TEST(InstalledFonts, NamesMetricsAdvancesAndMappingsEqualFontTools)
{
    if (!haveFontTools())
        GTEST_SKIP() << "fontTools is not installed";
    for (const char* file : installed) {
        ASSERT_TRUE(std::filesystem::exists(file)) << file << " (scripts/setup.sh installs it)";
        std::ifstream in(file, std::ios::binary);
        const auto font = OpenTypeFont::create(
            std::make_shared<Bytes>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), 0);
        ASSERT_NE(font, nullptr) << file;
        int mapped = 0;
        for (const auto& line : lirvo::testing::splitLines(judge(file, {"facts"}))) {
            const auto space = line.find(' ');
            // Only the first space separates key and value, so a family name with spaces in it
            // stays whole in rest.
            const std::string key = line.substr(0, space), rest = line.substr(space + 1);
            std::istringstream values(rest);
            if (key == "family") {
                EXPECT_EQ(font->getFamily(), rest) << file;
            } else if (key == "style") {
                EXPECT_EQ(font->getStyle(), rest) << file;
            } else if (key == "weight") {
                EXPECT_EQ(font->getWeight(), std::stoi(rest)) << file;
            } else if (key == "italic") {
                EXPECT_EQ(font->getIsItalic(), rest == "1") << file;
            } else if (key == "metrics") {
                const auto v = numbers(values);
                EXPECT_EQ(std::vector<double>({double(font->getUnitsPerEm()), double(font->getAscender()),
                                               double(font->getDescender()), double(font->getLineGap())}),
                          v) << file;
            } else if (key == "advances") {
                const auto v = numbers(values);
                // The size check comes first because the loop takes its bound from v and asks the
                // font for each of those glyphs.
                ASSERT_EQ(v.size(), std::size_t(font->getNumGlyphs())) << file;
                for (std::size_t g = 0; g < v.size(); ++g)
                    ASSERT_EQ(font->getAdvanceWidth(std::uint32_t(g)), int(v[g])) << file << " glyph " << g;
            } else if (key == "map") {
                const auto v = numbers(values);
                ASSERT_EQ(font->getGlyphIndex(std::uint32_t(v[0])), std::uint32_t(v[1])) << file << " U+" << v[0];
                ++mapped;
            }
        }
        // Without this minimum, output that lacks its map lines would pass with no mapping
        // compared.
        EXPECT_GT(mapped, 100) << file;
    }
}

TEST(InstalledFonts, KerningEqualsFontToolsTables)
{
    if (!haveFontTools())
        GTEST_SKIP() << "fontTools is not installed";
    for (const char* file : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                             "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
                             "/usr/share/fonts/opentype/freefont/FreeSans.otf",
                             "/usr/share/fonts/truetype/noto/NotoSansEthiopic-Regular.ttf"}) {
        // Unlike the tests above, a font that is not installed is passed over here.
        if (!std::filesystem::exists(file))
            continue;
        std::ifstream in(file, std::ios::binary);
        const auto font = OpenTypeFont::create(
            std::make_shared<Bytes>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), 0);
        ASSERT_NE(font, nullptr) << file;
        std::vector<double> glyphs;
        std::size_t row = 0;
        int kerned = 0, mismatches = 0;
        for (const auto& line : lirvo::testing::splitLines(judge(file, {"kerning", "200"}))) {
            std::istringstream values(line.substr(line.find(' ') + 1));
            // The "glyphs" line must come first: it lists the glyphs that stand for both the rows
            // and the columns. Each later line is one row, whose first word is cut off, with the
            // kerning of glyphs[row] before each listed glyph in turn.
            if (line.rfind("glyphs", 0) == 0) {
                glyphs = numbers(values);
                continue;
            }
            const auto expected = numbers(values);
            ASSERT_EQ(expected.size(), glyphs.size()) << file;
            for (std::size_t r = 0; r < glyphs.size(); ++r) {
                const int ours = font->getKerning(std::uint32_t(glyphs[row]), std::uint32_t(glyphs[r]));
                kerned += ours != 0;
                if (ours != int(expected[r]) && ++mismatches <= 5) {
                    ADD_FAILURE() << file << ": glyphs " << glyphs[row] << ", " << glyphs[r] << ": " << ours
                                  << " against " << expected[r];
                }
            }
            ++row;
        }
        // Output that breaks off early would leave the remaining left glyphs uncompared; this
        // count catches it.
        EXPECT_EQ(row, glyphs.size()) << file;
        EXPECT_EQ(mismatches, 0) << file;
        // Two sources that both report 0 everywhere would agree, so the other fonts must show more
        // than 1000 pairs with nonzero kerning. FreeSans is exempt from that minimum, but its
        // values are still compared.
        if (std::string(file).find("FreeSans") == std::string::npos) {
            EXPECT_GT(kerned, 1000) << file;
        }
    }
}
