/*
 * Builds small fonts in memory and checks what OpenTypeFont makes of them: refusals and their
 * messages, the choice of face, metrics, names, character lookup and advance widths. A typical
 * test takes minimalTables(), replaces or removes the table in question, packs the set with sfnt()
 * and passes the bytes to make(), so a failure points at one table. The character map helpers
 * write their subtables field by field, which lets a case state counts and groups that do not fit
 * the data. Such damaged input has to end in a named refusal or in zeros, not in a read outside
 * the file.
 */
#include "pelorin/graphics/OpenTypeFont.h"
#include "pelorin/graphics/tests/FontFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <tuple>

using namespace pelorin;
using namespace pelorin::fixture;

namespace {

// A null result means the font was refused; the cause goes to `error` when the caller passes one.
std::shared_ptr<const OpenTypeFont> make(const Bytes& b, int index = 0, std::string* error = nullptr)
{
    return OpenTypeFont::create(share(b), index, error);
}

// The string starts out non-empty, so a refusal that leaves it untouched returns "previous" and
// fails the caller's comparison.
std::string failureOf(const Bytes& b, int index = 0)
{
    std::string error = "previous";
    EXPECT_EQ(make(b, index, &error), nullptr);
    return error;
}

} // namespace

TEST(OpenTypeFontParse, FailuresNameTheirCause)
{
    auto noHead = minimalTables();
    noHead.erase("head");
    auto noOutlines = minimalTables();
    noOutlines.erase("glyf");
    // A head table running one byte past the end of the file counts as missing.
    Bytes headPastEnd = sfnt(minimalTables());
    for (unsigned i = 0; i < 5; ++i) {
        // Directory records follow the 12-byte header and take 16 bytes each: the tag in bytes 0
        // to 3, the offset in 8 to 11 and the length in 12 to 15, high byte first.
        std::uint8_t* r = headPastEnd.data() + 12 + 16 * i;
        if (std::string(r, r + 4) == "head") {
            // `fit` is the number of bytes from the table's start to the end of the file. With a
            // 500-byte file and an offset of 300 it is 200, and the length written below becomes
            // 201.
            const std::uint32_t fit = std::uint32_t(headPastEnd.size()) - (std::uint32_t(r[8]) << 24 | r[9] << 16 | r[10] << 8 | r[11]);
            r[12] = std::uint8_t((fit + 1) >> 24); r[13] = std::uint8_t((fit + 1) >> 16);
            r[14] = std::uint8_t((fit + 1) >> 8); r[15] = std::uint8_t(fit + 1);
        }
    }
    const Bytes two = collection({sfnt(minimalTables()), sfnt(minimalTables())});
    // The cases sit on the boundaries: 11 bytes is one short of a header, 12 zero bytes pass the
    // size check and fail on the version, and index 2 is the first one past a collection of two.
    struct Case { const char* what; Bytes bytes; int index; const char* error; } cases[] = {
        {"11 bytes", Bytes(11, 0), 0, "font too small"},
        {"12 bytes of an unknown version", Bytes(12, 0), 0, "not a TrueType/OpenType font"},
        {"collection index 2 of 2", two, 2, "font index out of range"},
        {"collection index -1", two, -1, "font index out of range"},
        {"no head", sfnt(noHead), 0, "missing required font tables"},
        {"head one byte past the end", headPastEnd, 0, "missing required font tables"},
        {"no glyf", sfnt(noOutlines), 0, "font has no outlines"},
    };
    // The messages are compared word for word, so rewording one in the parser means changing it
    // here too.
    for (const auto& c : cases)
        EXPECT_EQ(failureOf(c.bytes, c.index), c.error) << c.what;
    EXPECT_EQ(OpenTypeFont::create(nullptr, 0), nullptr);
}

TEST(OpenTypeFontParse, CollectionsChooseTheFaceAndSingleFontsIgnoreTheIndex)
{
    // The two faces have one and three glyphs, so the glyph count shows which face was read.
    auto second = minimalTables(3);
    const auto font = make(collection({sfnt(minimalTables(1)), sfnt(second)}), 1);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->getNumGlyphs(), 3);
    // A font that is not a collection has just one face, so index 7 is ignored instead of being
    // refused.
    EXPECT_NE(make(sfnt(minimalTables()), 7), nullptr);
}

TEST(OpenTypeFontParse, DirectoriesOfEveryLengthStayInsideTheFile)
{
    // 65,535 tables, the most a directory can name: the real ones among empty fillers.
    auto tables = minimalTables();
    // Each filler tag is '~' and three base-52 digits counted from 'A', so no two are equal: i =
    // 2757 gives 1, 1, 1 and the tag "~BBB". A repeated tag would add nothing to the map, and its
    // size would not reach the target.
    for (unsigned i = 0; tables.size() < 65'535; ++i)
        tables.emplace(std::string{'~', char('A' + i / 2704), char('A' + i / 52 % 52), char('A' + i % 52)}, Bytes{});
    const auto full = make(sfnt(tables));
    ASSERT_NE(full, nullptr);
    // A non-empty outline shows that the glyph tables were really found among the fillers, which a
    // non-null font alone would not.
    EXPECT_FALSE(full->getGlyphOutline(0).isEmpty());

    // A header that claims 65,535 records where the file holds five: the records past the end are not
    // read, so the five still make a font.
    Bytes claimed = sfnt(minimalTables());
    // Bytes 4 and 5 of the header hold the number of tables, high byte first.
    claimed[4] = 0xFF;
    claimed[5] = 0xFF;
    const auto shortDirectory = make(claimed);
    ASSERT_NE(shortDirectory, nullptr);
    EXPECT_FALSE(shortDirectory->getGlyphOutline(0).isEmpty());
    // The same header with nothing after it has no tables at all.
    EXPECT_EQ(failureOf(Bytes(claimed.begin(), claimed.begin() + 12)), "missing required font tables");
}

TEST(OpenTypeFontParse, MetricsAndStyle)
{
    // The weight lands at byte 4, the low byte of fsSelection at byte 63 and the three typographic
    // metrics at bytes 68 to 73. Resizing then pads or cuts the table: 68 bytes keep the style
    // flags but lose the metrics, and 40 bytes keep only the weight.
    auto os2 = [](std::size_t length, unsigned weight, std::uint8_t selection) {
        Writer w;
        w.zeros(4).u16(weight).zeros(57).u8(selection).zeros(4).s16(900).s16(-300).s16(50);
        w.b.resize(length);
        return w.b;
    };
    // Selection 0x81 sets bit 0 for italic and bit 7 for using the typographic metrics. With the
    // 68-byte table the italic bit counts, but ascender and descender still come from hhea because
    // the table ends before its own. Without any OS/2 table the weight is 400.
    struct Case {
        const char* what;
        unsigned unitsPerEm;
        int hheaDescender;
        Bytes os2;
        int weight, unitsPerEmOut, ascender, descender, lineGap;
        bool italic;
    } cases[] = {
        {"no OS/2", 2048, -200, {}, 400, 2048, 800, -200, 0, false},
        {"unitsPerEm 8 is raised", 8, -200, {}, 400, 16, 800, -200, 0, false},
        {"positive descender is negated", 1000, 200, {}, 400, 1000, 800, -200, 0, false},
        {"typo metrics replace hhea", 1000, -200, os2(78, 700, 0x81), 700, 1000, 900, -300, 50, true},
        {"typo metrics unused without the flag", 1000, -200, os2(78, 300, 0x00), 300, 1000, 800, -200, 0, false},
        // A short, older table still gives weight and italic, so the catalogue and the face agree.
        {"68-byte italic table", 1000, -200, os2(68, 500, 0x81), 500, 1000, 800, -200, 0, true},
        {"table too short for fsSelection", 1000, -200, os2(40, 600, 0x81), 600, 1000, 800, -200, 0, false},
    };
    for (const auto& c : cases) {
        auto tables = minimalTables();
        tables["head"] = head(c.unitsPerEm, 1);
        tables["hhea"] = hhea(800, c.hheaDescender, 0);
        // An empty entry leaves the table out of the font altogether instead of adding one of
        // length zero.
        if (!c.os2.empty())
            tables["OS/2"] = c.os2;
        const auto font = make(sfnt(tables));
        ASSERT_NE(font, nullptr) << c.what;
        EXPECT_EQ(font->getWeight(), c.weight) << c.what;
        EXPECT_EQ(font->getUnitsPerEm(), c.unitsPerEmOut) << c.what;
        EXPECT_EQ(font->getAscender(), c.ascender) << c.what;
        EXPECT_EQ(font->getDescender(), c.descender) << c.what;
        EXPECT_EQ(font->getLineGap(), c.lineGap) << c.what;
        EXPECT_EQ(font->getIsItalic(), c.italic) << c.what;
    }
}

TEST(OpenTypeFontParse, NamesFollowPlatformPriority)
{
    const Bytes empty;
    // A name record lists platform, encoding, language, name id and bytes. Ids 1 and 2 are family
    // and style, and 16 and 17 are their typographic forms, which win wherever they stand in the
    // table. "Regular" is the style when no record supplies one. The Mac byte 0xC1 loses its top
    // bit and becomes 0x41, 'A'.
    struct Case {
        const char* what;
        Bytes name;
        std::string family, style;
    } cases[] = {
        {"US English beats German", nameTable({{3, 1, 0x0407, 1, utf16(u"Deutsch")}, {3, 1, 0x0409, 1, utf16(u"English")}}),
         "English", "Regular"},
        {"first of equal priority wins", nameTable({{0, 3, 0, 1, utf16(u"First")}, {3, 1, 0x0407, 1, utf16(u"Second")}}),
         "First", "Regular"},
        {"empty never replaces", nameTable({{1, 0, 0, 1, Bytes{'S', 'e', 'r', 'i', 'f'}}, {3, 1, 0x0409, 1, empty}, {1, 0, 0, 2, empty}}),
         "Serif", "Regular"},
        {"typographic names first", nameTable({{3, 1, 0x0409, 1, utf16(u"Fam Bold")}, {3, 1, 0x0409, 16, utf16(u"Fam")},
                                               {3, 1, 0x0409, 2, utf16(u"Regular")}, {3, 1, 0x0409, 17, utf16(u"Bold")}}),
         "Fam", "Bold"},
        {"surrogate pair", nameTable({{3, 1, 0x0409, 1, utf16(u"A\U0001F600")}}), "A\xF0\x9F\x98\x80", "Regular"},
        {"Mac bytes masked to 7 bits", nameTable({{1, 0, 0, 1, Bytes{0xC1, 'b'}}}), "Ab", "Regular"},
        {"name past the end of the table reads zeros", nameTable({{3, 1, 0x0409, 1, Bytes{}}}), "", "Regular"},
    };
    for (const auto& c : cases) {
        auto tables = minimalTables();
        tables["name"] = c.name;
        const auto font = make(sfnt(tables));
        ASSERT_NE(font, nullptr) << c.what;
        EXPECT_EQ(font->getFamily(), c.family) << c.what;
        EXPECT_EQ(font->getStyle(), c.style) << c.what;
    }
}

namespace {

// Maps each code from `start` to `end` to code + delta, modulo 65,536. The fields add up to the 32
// bytes stated in the length. The closing segment has a delta of 1, which takes 0xFFFF to glyph 0.
Bytes cmapFormat4(unsigned start, unsigned end, unsigned delta)
{
    Writer w; // one segment plus the closing 0xFFFF one
    w.u16(4).u16(32).u16(0).u16(4).zeros(6).u16(end).u16(0xFFFF).u16(0).u16(start).u16(0xFFFF).u16(delta).u16(1).u16(0).u16(0);
    return w.b;
}
// `groups` is the count written in the header and is kept apart from the number of groups
// supplied, so a test can claim more than it writes. The length field always matches the real
// data.
Bytes cmapGroups(unsigned format, std::uint32_t groups, std::vector<std::array<std::uint32_t, 3>> g)
{
    Writer w;
    w.u16(format).u16(0).u32(16 + 12 * std::uint32_t(g.size())).u32(0).u32(groups);
    for (auto& x : g)
        w.u32(x[0]).u32(x[1]).u32(x[2]);
    return w.b;
}
// Offsets count from the start of the table, so the first subtable begins after the 4-byte header
// and 8 bytes for each record. With two records that is byte 20, and the second follows the first
// directly.
Bytes cmap(const std::vector<std::tuple<unsigned, unsigned, Bytes>>& subtables)
{
    Writer w, body;
    w.u16(0).u16(unsigned(subtables.size()));
    const std::uint32_t base = std::uint32_t(4 + 8 * subtables.size());
    for (const auto& [p, e, s] : subtables) {
        w.u16(p).u16(e).u32(base + std::uint32_t(body.b.size()));
        body.append(s);
    }
    return w.append(body.b).b;
}

} // namespace

TEST(OpenTypeFontCmap, ChoiceAndLookup)
{
    const Bytes f4 = cmapFormat4(0x41, 0x5A, 0xFFFF); // 'A'..'Z' to code - 1
    const Bytes f12 = cmapGroups(12, 1, {{0x41, 0x1F600, 100}});
    const Bytes f13 = cmapGroups(13, 1, {{0x41, 0x5A, 7}});
    // Expected glyphs are picked so that a wrong choice shows. 0x41 + 0xFFFF wraps to 0x40, while
    // the later (3,1) table would give 0x42. Code 0x10041 would look like 'A' if cut to 16 bits.
    // Format 12 counts up from its first glyph, so 0x42 gives 101, but format 13 gives 7 for the
    // whole group. A font with no usable record still loads and maps nothing.
    struct Case {
        const char* what;
        Bytes table;
        std::uint32_t code, glyph;
    } cases[] = {
        {"format 4 delta wraps", cmap({{3, 1, f4}}), 0x41, 0x40},
        {"format 4 outside segments", cmap({{3, 1, f4}}), 0x5B, 0},
        {"format 4 above 0xFFFF", cmap({{3, 1, f4}}), 0x10041, 0},
        {"format 12 chosen after format 4", cmap({{3, 1, f4}, {3, 10, f12}}), 0x42, 101},
        {"format 12 chosen before format 4", cmap({{3, 10, f12}, {3, 1, f4}}), 0x1F600, 100 + 0x1F600 - 0x41},
        {"(0,3) format 4 kept over a later (3,1)", cmap({{0, 3, f4}, {3, 1, cmapFormat4(0x41, 0x5A, 1)}}), 0x41, 0x40},
        {"format 13 maps a group to one glyph", cmap({{3, 10, f13}}), 0x59, 7},
        {"only an unusable record", cmap({{2, 0, f4}}), 0x41, 0},
    };
    for (const auto& c : cases) {
        auto tables = minimalTables();
        tables["cmap"] = c.table;
        const auto font = make(sfnt(tables));
        ASSERT_NE(font, nullptr) << c.what;
        EXPECT_EQ(font->getGlyphIndex(c.code), c.glyph) << c.what;
    }
}

// What a face covers, kept when the face itself is dropped, must answer exactly as its lookups do,
// however its groups are ordered.
TEST(OpenTypeFontCmap, MappedRangesAreExactlyTheMappedCodePoints)
{
    // These tables make ranges hard to derive from the groups alone. From 0xFFFFFF80 at code
    // 0x100, the glyph number wraps to 0 at code 0x180, which splits that group in two. Other
    // cases overlap, run backwards or claim far more groups than there are bytes.
    struct Case {
        const char* what;
        Bytes table;
    } cases[] = {
        {"format 4", cmap({{3, 1, cmapFormat4(0x41, 0x5A, 0xFFFF)}})},
        {"sorted groups", cmap({{3, 10, cmapGroups(12, 2, {{0x41, 0x5A, 1}, {0x4E00, 0x9FFF, 30}})}})},
        {"a count that wraps to glyph 0", cmap({{3, 10, cmapGroups(12, 1, {{0x100, 0x200, 0xFFFFFF80u}})}})},
        {"overlapping and unsorted", cmap({{3, 10, cmapGroups(12, 4, {{0x500, 0x10FFFF, 5}, {0x41, 0x600, 9}, {0x30, 0x20, 1}, {0x10, 0x40, 0}})}})},
        {"constant glyphs, one of them 0", cmap({{3, 10, cmapGroups(13, 3, {{0x20, 0x7F, 0}, {0x80, 0xFF, 3}, {0x300, 0x10FFFF, 4}})}})},
        {"more groups than bytes", cmap({{3, 10, cmapGroups(12, 0xFFFFFFFFu, {{0x41, 0x5A, 1}, {0x61, 0x7A, 30}})}})},
    };
    for (const auto& c : cases) {
        auto tables = minimalTables();
        tables["cmap"] = c.table;
        const auto font = make(sfnt(tables));
        ASSERT_NE(font, nullptr) << c.what;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> expected;
        // The expected ranges come from asking for every code point in turn, so the lookup itself
        // is the reference. Glyph 0 means unmapped. Neighbouring codes join into one inclusive
        // range: 0x41, 0x42 and 0x44 give {0x41, 0x42} and {0x44, 0x44}.
        for (std::uint32_t code = 0; code <= 0x10FFFF; ++code) {
            if (font->getGlyphIndex(code) == 0)
                continue;
            if (!expected.empty() && expected.back().second + 1 == code)
                expected.back().second = code;
            else
                expected.emplace_back(code, code);
        }
        EXPECT_EQ(font->getMappedRanges(), expected) << c.what;
    }
}

TEST(OpenTypeFontCmap, GroupCountsBeyondTheFileStayInsideIt)
{
    // 2^32 groups: the search reads whatever bytes follow, and zeros past the end, but never outside.
    auto tables = minimalTables();
    tables["cmap"] = cmap({{3, 10, cmapGroups(12, 0xFFFFFFFF, {{0x41, 0x41, 3}})}});
    const auto font = make(sfnt(tables));
    ASSERT_NE(font, nullptr);
    // No glyph is asserted, because the answer depends on whichever bytes follow the table. The
    // codes lie below, on and above the one real group, and the last is beyond Unicode.
    for (std::uint32_t code : {0x0u, 0x41u, 0x10FFFFu, 0xFFFFFFFFu})
        (void)font->getGlyphIndex(code);
}

TEST(OpenTypeFontMetrics, AdvanceWidthsRepeatTheLastLongMetric)
{
    // The last argument of hhea says that two glyphs have a full advance and bearing pair. The
    // other three have only a bearing in hmtx, so glyph 4 takes its advance from glyph 1, the last
    // full pair.
    auto tables = minimalTables(5);
    tables["hhea"] = hhea(800, -200, 0, 2);
    tables["hmtx"] = Writer().u16(300).s16(0).u16(700).s16(0).s16(1).s16(2).s16(3).b;
    const auto font = make(sfnt(tables));
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->getAdvanceWidth(0), 300);
    EXPECT_EQ(font->getAdvanceWidth(1), 700);
    EXPECT_EQ(font->getAdvanceWidth(4), 700);
    // With the default hhea neither advance in hmtx is used: glyph 1 gets 500, although the table
    // still holds 300 and 700.
    tables["hhea"] = hhea();
    EXPECT_EQ(make(sfnt(tables))->getAdvanceWidth(1), 500);
}
