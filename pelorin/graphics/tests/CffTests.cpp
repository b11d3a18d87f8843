/*
 * Builds small CFF tables byte by byte from readable charstring text, loads them as fonts and
 * compares the outlines with ones worked out by hand. Text becomes bytes in cs, items are gathered
 * by index, and plainCff or cidCff lays the tables out and hands them to otf for wrapping as an
 * OpenType file. Both builders compute absolute offsets from sizes before the bytes exist, so a
 * change to a DICT's contents must be matched in the size sums above it. Later tests damage such
 * tables or make them very large, to check that parsing fails cleanly and that work stays bounded.
 */
#include "pelorin/graphics/CffFont.h"
#include "pelorin/graphics/OpenTypeFont.h"
#include "pelorin/graphics/tests/FontFixture.h"
#include "testsupport/CommaLocale.h"
#include "testsupport/ThreadCpuClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <string>

using namespace pelorin;
using namespace pelorin::fixture;

namespace {

using E = PathElement;

// Charstring text: numbers and operator names, e.g. "10 20 rmoveto endchar"; "m14" writes a raw byte.
Bytes cs(const std::string& text)
{
    // Operators with two bytes start with the escape byte 12. The map is searched before the
    // raw-byte form is tried, so a name in it wins over a leading "m".
    static const std::map<std::string, std::vector<std::uint8_t>> ops = {
        {"hstem", {1}}, {"vstem", {3}}, {"vmoveto", {4}}, {"rlineto", {5}}, {"hlineto", {6}}, {"vlineto", {7}},
        {"rrcurveto", {8}}, {"callsubr", {10}}, {"return", {11}}, {"endchar", {14}}, {"hstemhm", {18}},
        {"hintmask", {19}}, {"rmoveto", {21}}, {"hmoveto", {22}}, {"callgsubr", {29}}, {"hflex", {12, 34}},
        {"flex", {12, 35}}, {"vhcurveto", {30}}, {"hvcurveto", {31}}};
    Writer w;
    std::size_t p = 0;
    while (p < text.size()) {
        // For the last word find returns npos, which min turns into the text's length. The next
        // start then lies past the end and the loop stops.
        const std::size_t q = std::min(text.find(' ', p), text.size());
        const std::string word = text.substr(p, q - p);
        p = q + 1;
        // Doubled or leading spaces give empty words, which stoi would throw on.
        if (word.empty())
            continue;
        if (const auto it = ops.find(word); it != ops.end()) {
            for (auto b : it->second)
                w.u8(b);
        } else if (word[0] == 'm') {
            w.u8(unsigned(std::stoi(word.substr(1))));
        } else {
            // Type 2 numbers from -107 to 107 take one byte, so -107 becomes 32 and 1 becomes 140.
            // Others take the byte 28 and two more, which limits them to the signed 16-bit range.
            const int n = std::stoi(word);
            if (n >= -107 && n <= 107)
                w.u8(unsigned(n + 139));
            else
                w.u8(28).s16(n);
        }
    }
    return w.b;
}

// Writes an INDEX: a 16-bit count, the offset size, one more offset than there are items, then the
// data. At most 65,535 items fit the count, and an empty INDEX is the two count bytes alone.
Bytes index(const std::vector<Bytes>& items)
{
    Writer w;
    w.u16(unsigned(items.size()));
    if (items.empty())
        return w.b;
    w.u8(4);
    // Offsets count from the byte before the data, so the first is 1. Items of 3 and 5 bytes give
    // 1, 4 and 9.
    std::uint32_t at = 1;
    for (const auto& i : items) {
        w.u32(at);
        at += std::uint32_t(i.size());
    }
    // The extra offset marks where the last item ends.
    w.u32(at);
    for (const auto& i : items)
        w.append(i);
    return w.b;
}

// DICT operands in the fixed five-byte form, so offsets can be written before they are known.
Writer& operand(Writer& w, std::int32_t v)
{
    return w.u8(29).u32(std::uint32_t(v));
}

// The recipe for plainCff. The constructor's order of glyphs, global subroutines, local
// subroutines and Private DICT lets the tests write a table as one braced list.
struct CffLayout {
    CffLayout(std::vector<Bytes> g, std::vector<Bytes> global = {}, std::vector<Bytes> local = {}, bool priv = true)
        : glyphs(std::move(g)), globalSubrs(std::move(global)), localSubrs(std::move(local)), privateDict(priv)
    {
    }
    std::vector<Bytes> glyphs;
    std::vector<Bytes> globalSubrs;
    std::vector<Bytes> localSubrs;
    // When false, the Top DICT gives the Private DICT a size of 0. Its bytes and the local
    // subroutines are still written, but the font has no way to reach them.
    bool privateDict = true;
    Bytes subrsOperand; // the Private DICT's Subrs operand bytes; default: the five-byte form of its size
    // Zero bytes put after the Subrs operator and counted in the Private DICT's size. They push
    // the local INDEX to the offset that a custom operand names.
    std::size_t subrsPadding = 0;
};

Bytes plainCff(const CffLayout& recipe)
{
    const Bytes header = {1, 0, 4, 4};
    const Bytes names = index({{'A'}});
    const Bytes strings = index({});
    const Bytes globals = index(recipe.globalSubrs);
    // CharStrings takes one operand and one operator byte, Private two operands and one: 17 bytes.
    // With count, offset size and two offsets the Top DICT INDEX is 28 bytes, so without global
    // subroutines the charstrings start at 4 + 12 + 28 + 2 + 2 = 48.
    const std::size_t topSize = 5 + 1 + 5 + 5 + 1;
    const std::size_t topIndexSize = 2 + 1 + 8 + topSize;
    const std::size_t charStringsAt = header.size() + names.size() + topIndexSize + strings.size() + globals.size();
    const Bytes charStrings = index(recipe.glyphs);
    const std::size_t privateAt = charStringsAt + charStrings.size();
    Writer priv;
    // Subrs is an offset from the start of the Private DICT. By default it is 6, the length of
    // this operand and its operator, because the local INDEX follows at once.
    if (!recipe.subrsOperand.empty())
        priv.append(recipe.subrsOperand).u8(19);
    else
        operand(priv, 6).u8(19);
    priv.zeros(recipe.subrsPadding);
    Writer top;
    operand(top, std::int32_t(charStringsAt)).u8(17);
    // The Private operator takes the size first and the offset second.
    operand(top, recipe.privateDict ? std::int32_t(priv.b.size()) : 0);
    operand(top, std::int32_t(privateAt)).u8(18);
    Writer out;
    out.append(header).append(names).append(index({top.b})).append(strings).append(globals).append(charStrings);
    out.append(priv.b).append(index(recipe.localSubrs));
    return out.b;
}

// A CID-keyed table: one Private DICT per entry of `fdSubrs`, and an FDSelect given as raw bytes. With
// `copies` above 1 the FDArray names each Private DICT that many times in a row.
Bytes cidCff(const std::vector<Bytes>& glyphs, const std::vector<std::vector<Bytes>>& fdSubrs, const Bytes& fdSelect,
             std::size_t copies = 1)
{
    const Bytes header = {1, 0, 4, 4};
    const Bytes names = index({{'A'}});
    const Bytes strings = index({});
    const Bytes globals = index({});
    // ROS takes three operands and a two-byte operator, CharStrings 6 bytes, FDArray and FDSelect
    // 7 each: 37 in all.
    const std::size_t topSize = 3 * 5 + 2 + 5 + 1 + 5 + 2 + 5 + 2;
    const std::size_t topIndexSize = 2 + 1 + 8 + topSize;
    const std::size_t charStringsAt = header.size() + names.size() + topIndexSize + strings.size() + globals.size();
    const Bytes charStrings = index(glyphs);
    const std::size_t fdSelectAt = charStringsAt + charStrings.size();
    const std::size_t fdArrayAt = fdSelectAt + fdSelect.size();
    const std::size_t fdDictSize = 5 + 5 + 1;
    const std::size_t fdCount = fdSubrs.size() * copies;
    // The Font DICTs hold absolute offsets to Private DICTs that lie behind the whole FDArray, so
    // its size is worked out before it is built. One Font DICT gives 2 + 1 + 8 + 11 = 22 bytes.
    const std::size_t fdArraySize = 2 + 1 + 4 * (fdCount + 1) + fdDictSize * fdCount;
    std::size_t privateAt = fdArrayAt + fdArraySize;
    std::vector<Bytes> fdDicts;
    Writer privates;
    for (const auto& subrs : fdSubrs) {
        Writer priv;
        operand(priv, 6).u8(19);
        Writer fd;
        operand(fd, std::int32_t(priv.b.size()));
        operand(fd, std::int32_t(privateAt)).u8(18);
        // All the copies carry the same offset, so the FDArray grows while the Private DICT is
        // stored once.
        fdDicts.insert(fdDicts.end(), copies, fd.b);
        const Bytes local = index(subrs);
        privates.append(priv.b).append(local);
        // Each Private DICT is followed by its own local INDEX, and the next one starts after
        // both.
        privateAt += priv.b.size() + local.size();
    }
    Writer top;
    // ROS has to come first in the Top DICT, as it marks the font as CID-keyed.
    operand(operand(operand(top, 0), 0), 0).u8(12).u8(30);
    operand(top, std::int32_t(charStringsAt)).u8(17);
    operand(top, std::int32_t(fdArrayAt)).u8(12).u8(36);
    operand(top, std::int32_t(fdSelectAt)).u8(12).u8(37);
    Writer out;
    out.append(header).append(names).append(index({top.b})).append(strings).append(globals).append(charStrings);
    out.append(fdSelect).append(index(fdDicts)).append(privates.b);
    return out.b;
}

std::shared_ptr<const OpenTypeFont> otf(const Bytes& cff, unsigned glyphs)
{
    return OpenTypeFont::create(
        share(sfnt({{"head", head()}, {"hhea", hhea()}, {"maxp", maxp(glyphs)}, {"CFF ", cff}}, OpenTypeFont::makeTag("OTTO"))),
        0);
}

// ASSERT macros need a void function, so a font that fails to load is reported by EXPECT and an
// empty outline is returned before anything dereferences it.
std::vector<E> outline(const CffLayout& recipe, std::uint32_t glyph = 0)
{
    const auto font = otf(plainCff(recipe), unsigned(recipe.glyphs.size()));
    EXPECT_NE(font, nullptr);
    if (!font)
        return {};
    EXPECT_TRUE(font->hasCffOutlines());
    return font->getGlyphOutline(glyph).getElements();
}

} // namespace

TEST(CffOutlines, Charstrings)
{
    const Bytes line = cs("5 0 rlineto return");
    const std::vector<E> moveLineClose = {{E::move, 10, 20}, {E::line, 15, 20}, {E::close}};
    // 65 ones after the move: the first 64 make 32 steps of (1, 1), ending at (32, 32), and the
    // last one is dropped.
    std::string sixtyFive = "0 0 rmoveto";
    for (int i = 0; i < 65; ++i)
        sixtyFive += " 1";
    sixtyFive += " rlineto endchar";
    std::vector<E> thirtyTwo = {{E::move, 0, 0}};
    for (float i = 1; i <= 32; ++i)
        thirtyTwo.push_back({E::line, i, i});
    thirtyTwo.push_back({E::close});
    // A charstring that fails keeps what it drew and gets no close, which is how the failing cases
    // differ from the rest. With one subroutine the bias is 107, so -107 calls number 0 and -106
    // calls number 1, which does not exist. In the curve case the first curve starts horizontally
    // and the second vertically, and the ninth number is the last curve's extra dy: 19 + 9 = 28.
    struct Case {
        const char* what;
        CffLayout recipe;
        std::vector<E> expected;
    } cases[] = {
        {"move, line, end", {{cs("10 20 rmoveto 5 0 rlineto endchar")}}, moveLineClose},
        {"hmoveto takes its one operand as dx", {{cs("7 hmoveto endchar")}}, {{E::move, 7, 0}, {E::close}}},
        {"hmoveto drops a leading width", {{cs("99 7 hmoveto 0 1 rlineto endchar")}},
         {{E::move, 7, 0}, {E::line, 7, 1}, {E::close}}},
        // Mask bytes are endchar (14): reading one as an operator, or skipping too many, changes the outline.
        {"width dropped from hstem: one stem, one mask byte",
         {{cs("50 1 2 hstem hintmask m14 10 20 rmoveto 5 0 rlineto endchar")}}, moveLineClose},
        {"nine stems: two mask bytes",
         {{cs("1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 hstemhm hintmask m14 m14 10 20 rmoveto 5 0 rlineto endchar")}},
         moveLineClose},
        {"65 numbers keep the first 64", {{cs(sixtyFive)}}, thirtyTwo},
        {"local subroutine with bias 107", {{cs("10 20 rmoveto -107 callsubr endchar")}, {}, {line}}, moveLineClose},
        {"global subroutine", {{cs("10 20 rmoveto -107 callgsubr endchar")}, {line}}, moveLineClose},
        {"subroutine number equal to the count fails, unclosed",
         {{cs("10 20 rmoveto -106 callsubr endchar")}, {}, {line}}, {{E::move, 10, 20}}},
        {"self-calling subroutine fails at depth 10",
         {{cs("10 20 rmoveto -107 callsubr endchar")}, {}, {cs("-107 callsubr")}}, {{E::move, 10, 20}}},
        {"subroutine without return continues the caller",
         {{cs("10 20 rmoveto -107 callsubr 0 1 rlineto endchar")}, {}, {cs("5 0 rlineto")}},
         {{E::move, 10, 20}, {E::line, 15, 20}, {E::line, 15, 21}, {E::close}}},
        {"hflex with six operands draws nothing and clears",
         {{cs("10 20 rmoveto 1 2 3 4 5 6 hflex 5 0 rlineto endchar")}}, moveLineClose},
        {"no Private DICT: callsubr fails",
         {{cs("10 20 rmoveto -107 callsubr endchar")}, {}, {line}, false}, {{E::move, 10, 20}}},
        {"end of bytes closes", {{cs("10 20 rmoveto 5 0 rlineto")}}, moveLineClose},
        {"return at depth 0 fails", {{cs("10 20 rmoveto return 5 0 rlineto")}}, {{E::move, 10, 20}}},
        {"curves alternate direction",
         {{cs("0 0 rmoveto 1 2 3 4 5 6 7 8 9 hvcurveto endchar")}},
         {{E::move, 0, 0}, {E::cubic, 1, 0, 3, 3, 3, 7}, {E::cubic, 3, 12, 9, 19, 17, 28}, {E::close}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outline(c.recipe), c.expected) << c.what;
}

TEST(CffOutlines, SubroutineBiasFollowsTheCount)
{
    // Each count sits directly on one side of a limit: below 1,240 the bias is 107, below 33,900
    // it is 1,131, and from there on 32,768.
    for (const auto& [count, bias] : {std::pair{1239u, 107}, {1240u, 1131}, {33899u, 1131}, {33900u, 32768}}) {
        CffLayout recipe{{cs("0 0 rmoveto endchar")}, std::vector<Bytes>(count, cs("return"))};
        const Bytes table = plainCff(recipe);
        CffFont cff;
        ASSERT_TRUE(cff.parse(table.data(), table.size())) << count;
        EXPECT_EQ(cff.getGlobalBias(), bias) << count;
    }
}

TEST(CffOutlines, DamagedIndexesFailTheTable)
{
    Bytes table = plainCff({{cs("0 0 rmoveto endchar")}});
    ASSERT_EQ(table[6], 4); // the Name INDEX's offSize
    // An offset may take 1 to 4 bytes, so 5 makes the INDEX invalid.
    table[6] = 5;
    CffFont cff;
    EXPECT_FALSE(cff.parse(table.data(), table.size()));
    std::string error;
    EXPECT_EQ(OpenTypeFont::create(share(sfnt({{"head", head()}, {"hhea", hhea()}, {"maxp", maxp(1)}, {"CFF ", table}})), 0, &error),
              nullptr);
    // A CFF table that fails to parse counts as absent, and this file has no other outlines.
    EXPECT_EQ(error, "font has no outlines");
    // A middle offset past the end: one element overruns the table and the next decreases. Neither is read.
    const Bytes first = cs("0 0 rmoveto endchar"), second = cs("1 1 rmoveto endchar");
    Bytes damaged = plainCff({{first, second}});
    const Bytes charStrings = index({first, second});
    const auto at = std::search(damaged.begin(), damaged.end(), charStrings.begin(), charStrings.end());
    ASSERT_NE(at, damaged.end());
    // The index skips the count, the offset size, the first offset and two bytes of the middle
    // one. That offset goes from 5 to 0xFF05, or 65,285, while the last stays at 9.
    at[3 + 4 + 2] = 0xFF; // the middle offset becomes 0xFF..
    const auto font = otf(damaged, 2);
    ASSERT_NE(font, nullptr);
    EXPECT_TRUE(font->getGlyphOutline(0).isEmpty());
    EXPECT_TRUE(font->getGlyphOutline(1).isEmpty());
    // Glyph 2 is one past the last, which must also give an empty outline.
    EXPECT_TRUE(font->getGlyphOutline(2).isEmpty());
}

TEST(CffOutlines, CidFontsPickPrivatesThroughFdSelect)
{
    const std::vector<std::vector<Bytes>> subrs = {{cs("1 0 rlineto return")}, {cs("0 1 rlineto return")}};
    // All 20 glyphs are the same and call local subroutine 0, so the direction of the line shows
    // whose Private DICT was used.
    const std::vector<Bytes> glyphs(20, cs("0 0 rmoveto -107 callsubr endchar"));
    const std::vector<E> fd0 = {{E::move, 0, 0}, {E::line, 1, 0}, {E::close}};
    const std::vector<E> fd1 = {{E::move, 0, 0}, {E::line, 0, 1}, {E::close}};
    // A format 3 range runs from its first glyph to the next range's first, and the closing 20
    // ends the last one. Glyph 9 is thus the last of the range from 0, and glyph 15 is in the
    // range from 10. In the backward case glyph 7 keeps FD 0, although a later range starts at 5.
    struct Case {
        const char* what;
        Bytes fdSelect;
        std::uint32_t glyph;
        std::vector<E> expected;
    } cases[] = {
        {"format 3, second range", Writer().u8(3).u16(2).u16(0).u8(0).u16(10).u8(1).u16(20).b, 15, fd1},
        {"format 3, first range", Writer().u8(3).u16(2).u16(0).u8(0).u16(10).u8(1).u16(20).b, 9, fd0},
        // Ranges that go back stop the walk, so a damaged table cannot refill the glyphs again and again.
        {"format 3 stops at a range that goes back", Writer().u8(3).u16(3).u16(0).u8(0).u16(10).u8(1).u16(5).u8(1).u16(20).b, 7, fd0},
        {"format 0", [] { Writer w; w.u8(0); for (int g = 0; g < 20; ++g) w.u8(g == 3 ? 1 : 0); return w.b; }(), 3, fd1},
        {"FD number beyond the array: no local subroutines", [] { Writer w; w.u8(0); for (int g = 0; g < 20; ++g) w.u8(7); return w.b; }(), 3, {{E::move, 0, 0}}},
    };
    for (const auto& c : cases) {
        const auto font = otf(cidCff(glyphs, subrs, c.fdSelect), 20);
        ASSERT_NE(font, nullptr) << c.what;
        EXPECT_EQ(font->getGlyphOutline(c.glyph).getElements(), c.expected) << c.what;
    }
}

// 65,535 Font DICTs that all name one Private DICT whose Subrs INDEX has 65,535 entries: each private
// must not copy the offsets, which would be 17 GB here.
TEST(CffOutlines, PrivatesSharingOneLargeIndexCostNothingEach)
{
    constexpr std::size_t many = 65'535;
    const std::vector<std::vector<Bytes>> subrs = {std::vector<Bytes>(many, cs("1 0 rlineto return"))};
    // With 65,535 subroutines the bias is 32,768, so subroutine 0 is called as -32,768.
    const std::vector<Bytes> glyphs(2, cs("0 0 rmoveto -32768 callsubr endchar"));
    // One range sends both glyphs to FD 200, so the outline is reached through one of the repeated
    // Font DICTs.
    const Bytes fdSelect = Writer().u8(3).u16(1).u16(0).u8(200).u16(2).b;
    // Thread CPU time leaves out waiting caused by other work on the machine. Building the table
    // falls inside the limit as well.
    const auto t0 = lirvo::testing::ThreadCpuClock::now();
    const auto font = otf(cidCff(glyphs, subrs, fdSelect, many), 2);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->getGlyphOutline(1).getElements(), (std::vector<E>{{E::move, 0, 0}, {E::line, 1, 0}, {E::close}}));
    EXPECT_LT(lirvo::testing::ThreadCpuClock::now() - t0, std::chrono::seconds(2));
}

TEST(CffOutlines, RealOperandsIgnoreTheLocale)
{
    // Subrs at 1.2E2 from the Private DICT: nibbles 1 . 2 E 2 end.
    CffLayout recipe{{cs("10 20 rmoveto -107 callsubr endchar")}, {}, {cs("5 0 rlineto return")}};
    recipe.subrsOperand = {30, 0x1A, 0x2B, 0x2F};
    // The four operand bytes and the operator take 5, so 115 zeros put the INDEX at offset 120.
    recipe.subrsPadding = 120 - 5;
    const std::vector<E> expected{{E::move, 10, 20}, {E::line, 15, 20}, {E::close}};
    EXPECT_EQ(outline(recipe), expected);
    // Both use a decimal comma; the locale is compiled for the test where it is not installed.
    for (const char* language : {"de_DE", "tr_TR"}) {
        // A parser that follows the locale would stop at the point and read 1, which misses the
        // subroutines and loses the line.
        const lirvo::testing::CommaLocale locale(language);
        ASSERT_TRUE(locale.active()) << language;
        EXPECT_EQ(outline(recipe), expected) << language;
    }
}

TEST(CffOutlines, NestedSubroutinesCostBoundedWork)
{
    // Each of ten subroutines calls the next ten times: 10^10 lines without a per-glyph budget.
    std::vector<Bytes> subrs;
    for (int k = 0; k < 10; ++k) {
        std::string body;
        // Subroutine k calls k + 1, written with the bias of 107 taken off: number 0 holds "-106
        // callsubr" ten times. Number 9 draws the lines.
        for (int i = 0; i < 10; ++i)
            body += k == 9 ? "1 0 rlineto " : std::to_string(k + 1 - 107) + " callsubr ";
        subrs.push_back(cs(body + "return"));
    }
    const auto t0 = lirvo::testing::ThreadCpuClock::now();
    const auto elements = outline({{cs("0 0 rmoveto -107 callsubr endchar")}, {}, subrs});
    EXPECT_LT(lirvo::testing::ThreadCpuClock::now() - t0, std::chrono::seconds(10));
    // An operator here adds at most one element, and one more is allowed for a close.
    EXPECT_LE(elements.size(), std::size_t(CffFont::maxOperatorsPerGlyph) + 1);
}
