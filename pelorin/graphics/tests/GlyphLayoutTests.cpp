/*
 * Checks text measuring, line and paragraph layout, and glyph outlines against positions worked
 * out by hand. The layout tests use the fixture's box face, whose advances come from boxAdvance,
 * so an expected offset is a plain sum of a few advances. charactersOf turns a layout back into a
 * string, which shows reordered or dropped characters, and the x checks then show where each glyph
 * landed. The tests at the end take real faces from FontCatalogue: they need DejaVu Sans,
 * Cantarell and a Noto Sans CJK face installed, and one of them also runs Python with fontTools as
 * an independent reader of the advances.
 */
#include "pelorin/graphics/Font.h"
#include "pelorin/graphics/FontCatalogue.h"
#include "pelorin/graphics/GlyphLayout.h"
#include "pelorin/graphics/Justification.h"
#include "pelorin/graphics/tests/Judge.h"
#include "pelorin/graphics/tests/TextFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace pelorin;
using namespace pelorin::fixture;

namespace {

Font boxFont(float height = 10, int style = 0) { return Font(boxTypeface(), height, style); }
// A font with a height but no face, for the paths where no typeface was found. It lives at
// namespace scope, so a case table can keep its address.
const Font noTypeface(std::shared_ptr<Typeface>(), 10, 0);

std::u32string charactersOf(const GlyphLayout& layout)
{
    // Characters come out in the order the layout stores its glyphs. For right-to-left text that
    // is the visual order, not the order of the input bytes.
    std::u32string out;
    for (const auto& g : layout.getGlyphs())
        out += char32_t(g.character);
    return out;
}

// The box face's advance of each character at height 10, in pixels.
float w10(std::uint32_t c) { return boxAdvance(c) * 10; }

} // namespace

TEST(FontMeasure, NextCodePointReadsWhatTextDrawingNeeds)
{
    struct Case { const char* bytes; std::u32string expected; } cases[] = {
        {"A\xE2\x82\xAC", U"A\u20AC"},
        {"\xF0\x9F\x98\x80", U"\U0001F600"},
        {"\xE2\x82", U"\uFFFD"}, // cut short at the end: one replacement
        {"\xC3\x28", U"\uFFFD("}, // the byte that broke the sequence starts the next one
        {"\x80\xBF", U"\uFFFD\uFFFD"},
        {"\xC0\xAF", U"/"}, // overlong forms pass
        {"\xED\xA0\x80", U"\xD800"}, // and surrogates
        {"\xF7\xBF\xBF\xBF", U"\x1FFFFF"},
    };
    for (const auto& c : cases) {
        const std::string_view text(c.bytes);
        std::u32string got;
        // The loop has no step of its own: nextCodePoint moves the index past what it read. It
        // must consume at least one byte even of broken input, or this loop would not end.
        for (std::size_t at = 0; at < text.size();)
            got += char32_t(nextCodePoint(text, at));
        EXPECT_EQ(got, c.expected) << c.bytes;
    }
}

TEST(FontMeasure, GlyphPositionsAdvanceAndKern)
{
    const Font font = boxFont();
    // Both vectors start with stale values, so the empty string also proves that the outputs are
    // replaced rather than appended to. What is left is one offset, 0, because the offsets hold
    // one entry more than the glyphs.
    std::vector<std::uint32_t> glyphs{1, 2};
    std::vector<float> offsets{5};
    font.getGlyphPositions("", glyphs, offsets);
    EXPECT_TRUE(glyphs.empty());
    EXPECT_EQ(offsets, std::vector<float>{0});
    EXPECT_EQ(font.getStringWidth(""), 0);

    // offsets holds the left edge of each glyph and then the total width, so its last entry is
    // also what getStringWidth must return.
    struct Case {
        const char* what;
        Font font;
        const char* text;
        std::vector<float> offsets;
    };
    Font unkerned = font, squeezed = font, spaced = font;
    unkerned.setKerning(false);
    squeezed.setHorizontalScale(0.5f);
    spaced.setExtraSpacing(0.1f);
    const float a = w10('A'), v = w10('V');
    // The box face kerns the pair A V by -1 pixel at height 10 and leaves V A alone, so in "AVA"
    // only the second glyph moves closer. Horizontal scale halves advances and kerning alike.
    // Extra spacing is a fraction of the height, 0.1 * 10 = 1 pixel after every glyph, the last
    // one included. The literal "\xDC\x80" "A" is split because a hex escape would otherwise take
    // the A as another digit. Glyph 0 is 5 wide.
    const Case cases[] = {
        {"kerned pair", font, "AVA", {0, a - 1, a - 1 + v, a - 1 + v + a}},
        {"kerning off", unkerned, "AVA", {0, a, a + v, a + v + a}},
        {"half scale", squeezed, "AVA", {0, (a - 1) / 2, (a - 1 + v) / 2, (a - 1 + v + a) / 2}},
        {"extra spacing", spaced, "AV", {0, a + 1 - 1, a + 1 - 1 + v + 1}},
        // A missing glyph (U+0700) is never kerned after, though .notdef A has a pair.
        {"after glyph 0", font, "\xDC\x80" "A", {0, 5, 5 + a}},
        {"truncated sequence", font, "\xE2\x82", {0, 5}},
    };
    // glyphs and offsets are reused from case to case, so a result left over from a longer text
    // would show up as a wrong size.
    for (const auto& c : cases) {
        c.font.getGlyphPositions(c.text, glyphs, offsets);
        ASSERT_EQ(offsets.size(), c.offsets.size()) << c.what;
        for (std::size_t i = 0; i < offsets.size(); ++i)
            EXPECT_NEAR(offsets[i], c.offsets[i], 1e-4) << c.what << " " << i;
        EXPECT_EQ(glyphs.size() + 1, offsets.size()) << c.what;
        EXPECT_NEAR(c.font.getStringWidth(c.text), c.offsets.back(), 1e-4) << c.what;
    }
    EXPECT_EQ(noTypeface.getStringWidth("anything"), 0);
}

TEST(FontMeasure, WithStyleAsksTheCatalogueOnlyWhenTheStyleChanges)
{
    const Font font = boxFont(12, 0);
    // The new font keeps the odd style value as given; only the choice of typeface ignores it.
    const Font same = font.withStyle(4); // bits beyond bold and italic do not count
    EXPECT_EQ(same.getTypeface(), font.getTypeface());
    EXPECT_EQ(same.getStyle(), 4);
    // "Lirvo Box" is not installed, so bold comes from the default family's bold face.
    const Font bold = font.withStyle(Font::bold);
    EXPECT_EQ(bold.getTypeface(), FontCatalogue::instance().findTypeface("Lirvo Box", true, false));
    EXPECT_TRUE(bold.isBold());
    // With no typeface there is no family name to look up, so the restyled font stays without one.
    EXPECT_EQ(noTypeface.withStyle(Font::bold).getTypeface(), nullptr);
}

TEST(GlyphLayoutLines, CharactersBecomeGlyphsAsTheyShould)
{
    struct Case {
        const char* what;
        const Font* font;
        const char* text;
        std::u32string characters;
        std::vector<float> xs, widths;
    };
    // The cases hold pointers to this font, so it has to outlive the table.
    const Font box = boxFont();
    const float a = w10('a'), b = w10('b'), space = w10(' ');
    // A line feed stays in the layout as a glyph of width 0, which is why "a\r\nb" gives three
    // glyphs with the last two at the same x. A tab is a single glyph as wide as four spaces, not
    // four glyphs.
    const Case cases[] = {
        {"carriage return leaves no trace, line feed no width", &box, "a\r\nb", U"a\nb", {0, a, a}, {a, 0, b}},
        {"a tab is four spaces", &box, "\ta", U"\ta", {0, 4 * space}, {4 * space, a}},
        {"without a typeface only a tab has width", &noTypeface, "\ta\n", U"\ta\n", {0, 10, 10}, {10, 0, 0}},
    };
    for (const auto& c : cases) {
        GlyphLayout layout;
        layout.addLineOfText(*c.font, c.text, 0, 5);
        EXPECT_EQ(charactersOf(layout), c.characters) << c.what;
        // The count is asserted before the loop because the loop indexes xs and widths by glyph
        // number.
        ASSERT_EQ(layout.getNumGlyphs(), int(c.xs.size())) << c.what;
        for (int i = 0; i < layout.getNumGlyphs(); ++i) {
            EXPECT_NEAR(layout.getGlyph(i).x, c.xs[std::size_t(i)], 1e-4) << c.what << " " << i;
            EXPECT_NEAR(layout.getGlyph(i).width, c.widths[std::size_t(i)], 1e-4) << c.what << " " << i;
            EXPECT_EQ(layout.getGlyph(i).y, 5) << c.what;
        }
    }
}

// Each Hebrew word is reversed, and the two words also trade places, because the space between
// them belongs to the same right-to-left run. The spaces next to a and b keep their places.
// Summing the widths from the start at 3 then proves that the reordered glyphs touch each other
// without gaps or overlaps.
TEST(GlyphLayoutLines, RightToLeftRunsRunInVisualOrder)
{
    GlyphLayout layout;
    // a, space, alef bet, space, gimel dalet, space, b
    layout.addLineOfText(boxFont(), "a \xD7\x90\xD7\x91 \xD7\x92\xD7\x93 b", 3, 0);
    EXPECT_EQ(charactersOf(layout), U"a \u05D3\u05D2 \u05D1\u05D0 b");
    float x = 3;
    for (const auto& g : layout.getGlyphs()) {
        EXPECT_NEAR(g.x, x, 1e-4) << std::hex << g.character;
        x += g.width;
    }
}

TEST(GlyphLayoutLines, CurtailedLinesEndInAnEllipsis)
{
    const Font box = boxFont();
    // At 28 the text may end by 28 - 19.5 = 8.5, which leaves room for a but not for ab, 12 wide.
    // Without an ellipsis the full 19 is available, and the trailing space is still removed. At 5
    // not even the dots fit, yet all three are placed, so a curtailed line can be wider than
    // maxWidth.
    struct Case { const char* text; float maxWidth; bool ellipsis; std::u32string characters; } cases[] = {
        // "..." is 19.5 wide: the glyphs left must end by 38 - 19.5, and the space left at the end goes.
        {"ab cdefg", 38, true, U"ab..."},
        {"ab cdefg", 28, true, U"a..."},
        {"ab cdefg", 19, false, U"ab"},
        {"ab", w10('a') + w10('b'), true, U"ab"}, // exactly the width is not cut
        {"abcdefg", 5, true, U"..."},
    };
    for (const auto& c : cases) {
        GlyphLayout layout;
        // The line starts at x = 2 while maxWidth stays a width, not a right edge: the case that
        // fits exactly would be cut if the start were counted in.
        layout.addCurtailedLineOfText(box, c.text, 2, 0, c.maxWidth, c.ellipsis);
        EXPECT_EQ(charactersOf(layout), c.characters) << c.text << " " << c.maxWidth;
        float x = 2;
        for (const auto& g : layout.getGlyphs()) {
            EXPECT_NEAR(g.x, x, 1e-4) << c.text;
            x += g.width;
        }
    }
}

TEST(GlyphLayoutParagraphs, WrapsAtSpacesBetweenIdeographsAndInsideLongWords)
{
    const Font box = boxFont();
    // Each entry of lines is one wrapped line. Neither the spaces at a wrap nor the line feed
    // leave a glyph here, unlike in addLineOfText, where a line feed is kept with width 0.
    struct Case {
        const char* what;
        const char* text;
        float maxWidth;
        int justification;
        std::vector<std::u32string> lines;
        std::vector<std::vector<float>> xs; // empty: not checked
    };
    const float a = w10('a'), space = w10(' '), b = w10('b');
    // In the justified case the first line ends flush at 22, so its b starts at 22 - b and the
    // slack goes after the space. A line ended by a line feed counts as the end of a paragraph and
    // is not stretched. For right justification each line is moved on its own: ab starts at 20 - a
    // - b, c at 20 - c.
    const Case cases[] = {
        {"a long word breaks between characters", "abcdefg", 15, 0, {U"ab", U"cd", U"ef", U"g"}, {}},
        {"ideographs break anywhere", "\xE4\xB8\x80\xE4\xB8\x81\xE4\xB8\x82\xE4\xB8\x83", 14, 0,
         {U"\u4E00\u4E01", U"\u4E02\u4E03"}, {}},
        {"spaces at a wrap are dropped", "a b    cd", 22, 0, {U"a b", U"cd"}, {{0, a, a + space}, {0, w10('c')}}},
        {"justified lines spread after their spaces, the last keeps its spacing", "a b cd", 22,
         Justification::horizontallyJustified, {U"a b", U"cd"}, {{0, a, 22 - b}, {0, w10('c')}}},
        {"a line ending at a line feed keeps its spacing", "a b\ncd", 22, Justification::horizontallyJustified,
         {U"a b", U"cd"}, {{0, a, a + space}, {0, w10('c')}}},
        {"right", "ab\nc", 20, Justification::right, {U"ab", U"c"}, {{20 - a - b, 20 - b}, {20 - w10('c')}}},
    };
    for (const auto& c : cases) {
        GlyphLayout layout;
        layout.addJustifiedText(box, c.text, 0, 10, c.maxWidth, c.justification, 2);
        std::vector<std::u32string> lines;
        std::vector<std::vector<float>> xs;
        // Negative means that no line has been seen yet. That works because the first baseline is
        // at 10 and later ones lie below it.
        float baseline = -1;
        for (const auto& g : layout.getGlyphs()) {
            // A change of y starts a new line, so glyphs have to be stored line by line. Lines are
            // 12 apart: the font height of 10 plus the leading of 2 passed above.
            if (g.y != baseline) {
                EXPECT_NEAR(g.y, baseline < 0 ? 10 : baseline + 12, 1e-4) << c.what;
                baseline = g.y;
                lines.emplace_back();
                xs.emplace_back();
            }
            lines.back() += char32_t(g.character);
            xs.back().push_back(g.x);
        }
        EXPECT_EQ(lines, c.lines) << c.what;
        if (!c.xs.empty()) {
            ASSERT_EQ(xs.size(), c.xs.size()) << c.what;
            for (std::size_t l = 0; l < xs.size(); ++l) {
                ASSERT_EQ(xs[l].size(), c.xs[l].size()) << c.what;
                for (std::size_t i = 0; i < xs[l].size(); ++i)
                    EXPECT_NEAR(xs[l][i], c.xs[l][i], 1e-4) << c.what << " line " << l << " glyph " << i;
            }
        }
    }
}

TEST(GlyphLayoutParagraphs, FittedTextSqueezesOnlyWhatDoesNotFit)
{
    const Font box = boxFont();
    {
        GlyphLayout layout;
        // The text fits, so its scale must stay exactly 1. The 10 high line is centred in 30, so
        // its top is at 20 + 10 = 30, and the baseline lies the face's ascent of 7.5 below, at
        // 37.5. The x is 10 + 44 = 54.
        layout.addFittedText(box, "ab", 10, 20, 100, 30, Justification::centred, 1, 0.7f);
        ASSERT_EQ(layout.getNumGlyphs(), 2);
        EXPECT_EQ(layout.getGlyph(0).font.getHorizontalScale(), 1.0f);
        // Centred by the glyphs' own box: 12 wide, 10 high.
        EXPECT_NEAR(layout.getGlyph(0).x, 10 + (100 - 12) / 2.0f, 1e-4);
        EXPECT_NEAR(layout.getGlyph(0).y, 20 + 10 + 7.5f, 1e-4);
    }
    {
        // Twice the width on one line: squeezed to the minimum, then cut.
        GlyphLayout layout;
        // At scale 0.7 a text of twice the width still needs 1.4 times the box, so squeezing alone
        // cannot do and the ellipsis has to take over.
        layout.addFittedText(box, "abcdefg", 0, 0, 21, 10, Justification::left, 1, 0.7f);
        EXPECT_EQ(layout.getGlyph(0).font.getHorizontalScale(), 0.7f);
        const auto chars = charactersOf(layout);
        EXPECT_EQ(chars.substr(chars.size() - 3), U"...");
        const auto bb = layout.getBoundingBox(0, -1, true);
        EXPECT_LE(bb.getRight(), 21.0f + 1e-4);
    }
    {
        // Two lines allowed: wrapped, squeezed no more than needed, and inside the box.
        GlyphLayout layout;
        layout.addFittedText(box, "ab cd ef gh", 0, 0, 30, 25, Justification::left, 2, 0.7f);
        // Distinct y values count the lines, since the glyphs of one line share a baseline.
        std::set<float> baselines;
        for (const auto& g : layout.getGlyphs())
            baselines.insert(g.y);
        EXPECT_LE(baselines.size(), 2u);
        // Passing false leaves whitespace out of the box, so a space hanging over the right edge
        // at a wrap would not count against the 30 pixels.
        const auto bb = layout.getBoundingBox(0, -1, false);
        EXPECT_GE(bb.x, -1e-4);
        EXPECT_LE(bb.getRight(), 30 + 1e-4);
        EXPECT_LE(bb.getBottom(), 25 + 1e-4);
    }
    // No room, no text, or a font of no or undefined height: nothing, and no undefined conversion.
    Font flat = box, undefined = box;
    flat.setHeight(0);
    undefined.setHeight(std::nanf(""));
    // One value is bad in each tuple: the width, the box height, or the font height, first 0 and
    // then NaN. NaN compares false with everything, so a test such as height <= 0 would let it
    // through.
    for (const auto& [font, width, height] : {std::tuple{box, 0.0f, 10.0f}, std::tuple{box, 10.0f, std::nanf("")},
                                              std::tuple{flat, 10.0f, 10.0f}, std::tuple{undefined, 10.0f, 10.0f}}) {
        GlyphLayout layout;
        layout.addFittedText(font, "text\nmore", 0, 0, width, height, 0, 3, 0.7f);
        EXPECT_EQ(layout.getNumGlyphs(), 0);
    }
}

TEST(GlyphLayoutBoxes, BoundsAndJustification)
{
    // The glyph ranges are a start and a count, where -1 runs to the end. A start past the last
    // glyph, as 5 is here, gives an empty box rather than a bad access.
    GlyphLayout layout;
    layout.addLineOfText(boxFont(), "  ", 0, 0);
    EXPECT_EQ(layout.getBoundingBox(0, -1, false).width, 0);
    EXPECT_EQ(layout.getBoundingBox(5, 2, true).width, 0);
    // Only spaces: centred by their own boxes.
    layout.justifyGlyphs(0, -1, 0, 0, 100, 50, Justification::centred);
    const auto bb = layout.getBoundingBox(0, -1, true);
    // Both spaces count towards the width when only whitespace is there to place. Vertically the
    // 10 high box is centred in 50, so its top is at (50 - 10) / 2 = 20.
    EXPECT_NEAR(bb.x, (100 - 2 * w10(' ')) / 2, 1e-4);
    EXPECT_NEAR(bb.y, 20, 1e-4);
    // Moves one glyph, the second, so the two baselines differ by exactly the 4 passed as the
    // vertical shift.
    layout.moveRangeOfGlyphs(1, 1, 3, 4);
    EXPECT_NEAR(layout.getGlyph(1).y - layout.getGlyph(0).y, 4, 1e-4);
    // A glyph without a typeface has the usual 0.8 and 0.2.
    GlyphLayout plain;
    plain.addLineOfText(noTypeface, "\t", 0, 0);
    const auto tabBox = plain.getBoundingBox(0, 1, true);
    // The tab sits on baseline 0 at height 10: 0.8 of it rises above, to -8, and 0.2 hangs below,
    // 10 in all.
    EXPECT_NEAR(tabBox.y, -8, 1e-4);
    EXPECT_NEAR(tabBox.height, 10, 1e-4);
}

TEST(GlyphLayoutPaths, SyntheticItalicOnlyForUprightFaces)
{
    // topShift is how far the slant pushes the upper right corner. The outline reaches from the
    // baseline at 50 up to -20, so it is 70 high, and a shift of 14 is 0.2 per pixel of height.
    // The left edge stays at 15 because the slant is zero on the baseline.
    struct Case { const char* what; std::shared_ptr<Typeface> tf; int style; float topShift; } cases[] = {
        {"upright", boxTypeface(false), 0, 0},
        {"synthetic italic", boxTypeface(false), Font::italic, 14},
        {"italic face: no shear", boxTypeface(true), Font::italic, 0},
    };
    for (const auto& c : cases) {
        GlyphLayout layout;
        layout.addLineOfText(Font(c.tf, 100, c.style), "H ", 10, 50);
        Path path;
        layout.createPath(path);
        const auto bounds = path.getBounds();
        EXPECT_NEAR(bounds.x, 15, 1e-3) << c.what;
        // w10 is for height 10, so it is multiplied by 10 again for this font of height 100. The
        // outline is set in by 5 on either side of its advance.
        EXPECT_NEAR(bounds.getRight(), 10 + w10('H') * 10 - 5 + c.topShift, 1e-3) << c.what;
        EXPECT_NEAR(bounds.y, -20, 1e-3) << c.what;
        // The space has an advance but no outline, so it adds nothing to the bounds measured
        // above.
        EXPECT_TRUE(layout.getGlyph(1).createPath().isEmpty()) << c.what;
    }
    const PlacedGlyph orphan{noTypeface, 1, 'A', 0, 0, 0};
    EXPECT_TRUE(orphan.createPath().isEmpty());
}

// Installed faces: widths are the font's own advances and kerning; missing scripts come from fallbacks.
TEST(GlyphLayoutInstalled, DejaVuWidthsAreAdvancesPlusKerning)
{
    // This face and the file given to the script below have to be the same font, or the sums
    // cannot agree.
    const auto tf = FontCatalogue::instance().findTypeface("DejaVu Sans", false, false);
    ASSERT_NE(tf, nullptr);
    const std::vector<std::string> texts{"AVATAR Wave", "Typography, kerning: To Yo We.", "LT P. F, Te", "plain text"};
    std::string input;
    for (const auto& t : texts)
        input += t + "\n";
    // Prints one sum of advances, in font units, per input line. Every text is followed by a
    // newline, so the split leaves an empty piece at the end, which [:-1] drops.
    const std::string script = "import sys\nfrom fontTools.ttLib import TTFont\nf = TTFont(sys.argv[1])\n"
                               "cmap = f.getBestCmap(); hm = f['hmtx']\n"
                               "for line in sys.stdin.read().split('\\n')[:-1]: print(sum(hm[cmap[ord(c)]][0] for c in line))\n";
    const auto judged = lirvo::testing::runProcess(
        {lirvo::testing::python3(), "-c", script, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"}, input);
    ASSERT_EQ(judged.exitCode, 0) << judged.err;
    const auto sums = lirvo::testing::splitLines(judged.out);
    ASSERT_EQ(sums.size(), texts.size());
    const auto& font = tf->getFont();
    // Font height covers ascender to descender, not the em, so a width in font units becomes
    // pixels as units * 20 / total.
    const float total = float(font.getAscender() - font.getDescender());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        Font plain(tf, 20, 0);
        plain.setKerning(false);
        EXPECT_NEAR(plain.getStringWidth(texts[i]), std::stof(sums[i]) * 20 / total, 0.01) << texts[i];
        // Kerning is summed over neighbouring pairs. Casting single bytes to characters is enough
        // because the texts are plain ASCII.
        int kerning = 0;
        for (std::size_t k = 1; k < texts[i].size(); ++k)
            kerning += font.getKerning(font.getGlyphIndex(std::uint8_t(texts[i][k - 1])), font.getGlyphIndex(std::uint8_t(texts[i][k])));
        EXPECT_NEAR(Font(tf, 20, 0).getStringWidth(texts[i]), (std::stof(sums[i]) + float(kerning)) * 20 / total, 0.01)
            << texts[i];
        // "AVATAR" has to kern tighter. Without this check a font whose pairs all read as 0 would
        // pass the comparison above without testing kerning.
        if (i == 0) {
            EXPECT_LT(kerning, 0);
        }
    }
}

TEST(GlyphLayoutInstalled, HebrewFromAFallbackRunsRightToLeft)
{
    const auto cantarell = FontCatalogue::instance().findTypeface("Cantarell", false, false);
    ASSERT_NE(cantarell, nullptr);
    // The catalogue answers an unknown family with another face, so a non-null result does not
    // prove that Cantarell is installed. The next check makes sure that it really lacks the Hebrew
    // letter shin, without which no fallback would be needed.
    ASSERT_EQ(cantarell->getFont().getFamily(), "Cantarell");
    ASSERT_EQ(cantarell->getGlyphIndex(0x05E9), 0u);
    GlyphLayout layout;
    layout.addLineOfText(Font(cantarell, 24, 0), "Go \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D now", 0, 0);
    EXPECT_EQ(charactersOf(layout), U"Go \u05DD\u05D5\u05DC\u05E9 now");
    for (const auto& g : layout.getGlyphs()) {
        const bool hebrew = g.character >= 0x590 && g.character <= 0x5FF;
        // Exactly the Hebrew letters may change face. The spaces around them stay in Cantarell,
        // and the fallback glyphs must keep the height of 24.
        EXPECT_EQ(g.font.getTypeface() != cantarell, hebrew) << std::hex << g.character;
        EXPECT_NE(g.glyph, 0u) << std::hex << g.character;
        EXPECT_EQ(g.font.getHeight(), 24);
    }
}

TEST(GlyphLayoutInstalled, IdeographsWrapThroughTheCjkFallback)
{
    const Font font("DejaVu Sans", 20, 0);
    ASSERT_NE(font.getTypeface(), nullptr);
    GlyphLayout layout;
    layout.addJustifiedText(font, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87\xE7\xAB\xA0\xE3\x81\xA7\xE3\x81\x99", 0, 0, 40, 0, 0);
    std::set<float> baselines;
    for (const auto& g : layout.getGlyphs()) {
        baselines.insert(g.y);
        EXPECT_NE(g.glyph, 0u);
        EXPECT_EQ(g.font.getHeight(), 20);
        // rfind with position 0 is a prefix test: it returns 0 only if the family starts with this
        // name, so any regional variant will do.
        EXPECT_EQ(g.font.getTypeface()->getFont().getFamily().rfind("Noto Sans CJK", 0), 0u)
            << g.font.getTypeface()->getFont().getFamily();
        EXPECT_LE(g.x + g.width, 40 + 1e-3);
    }
    // Eight characters without a single space have to spread over at least three lines, which only
    // breaks between ideographs can give.
    EXPECT_GE(baselines.size(), 3u);
}
