/*
 * Checks the geometry of laid-out text: the block's box, the bounds of the drawn path with its
 * cursor, and the bounds that textShapeBounds reports for text and shape clips. The layout cases
 * use a box face with round metrics, so the expected numbers can be worked out by hand. The width
 * of a real font is compared with a sum that fontTools makes in Python, so that test needs Python,
 * fontTools and the DejaVu Sans file at a fixed path.
 */
#include "renderlist/TextLayout.h"

#include "pelorin/graphics/tests/TextFixture.h"
#include "testsupport/PythonJudge.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace lirvo {
namespace {

using Box = pelorin::Rectangle<float>;

void expectBox(const Box& got, const Box& want, const std::string& what)
{
    EXPECT_NEAR(got.x, want.x, 1e-3) << what;
    EXPECT_NEAR(got.y, want.y, 1e-3) << what;
    EXPECT_NEAR(got.width, want.width, 1e-3) << what;
    EXPECT_NEAR(got.height, want.height, 1e-3) << what;
}

// The box face at 100 px: ascent 75, descent 25; 'A' advances 55 and draws 5..50, 'B' advances 60 and draws
// 5..55, both 70 tall; 'ä' and U+4E00 advance 65 and draw 5..60, 70 tall. The block is centred on (0, 0).
TEST(TextLayout, BlocksBaselinesAndReveal)
{
    struct Case {
        const char* what;
        std::string text;
        double size = 100, leading = 1.2;
        // A maxChars of -1 shows the whole text. Align is 0 for left and 2 for right; the other
        // values tried here, 1 and 7, centre.
        int align = 1, maxChars = -1;
        bool cursor = false, boxFace = true;
        Box block;
        std::optional<Box> ink; // the path's bounds; none for an empty path
    };
    // For A over BB the height is 100 + 1.2 * 100 = 220 and the first baseline -110 + 75 = -35, so
    // the A's top is -35 - 70 = -105. The cursor starts 4 right of the pen, is 7 wide, rises 0.95
    // of the ascent above the baseline (71.25) and is 1.1 ascents tall (82.5). In AB over B, three
    // characters reach line two, so the line feed isn't counted. The byte literals stop before the
    // B because a hex escape would take it as one more digit.
    const Case cases[] = {
        {"empty text: one empty line", "", 100, 1.2, 1, -1, false, true, {0, -50, 0, 100}, {}},
        {"size 0 gives h 1, leading 0 gives h / 2", "A\nB", 0, 0, 1, -1, false, true, {-0.3f, -0.75f, 0.6f, 1.5f},
         Box{-0.25f, -0.7f, 0.5f, 1.2f}},
        {"a trailing LF adds an empty line", "A\n", 100, 1.2, 1, -1, false, true, {-27.5f, -110, 55, 220},
         Box{-22.5f, -105, 45, 70}},
        {"left: the first line starts at the block's left", "A\nBB", 100, 1.2, 0, 1, false, true,
         {-60, -110, 120, 220}, Box{-55, -105, 45, 70}},
        {"right: it ends at the block's right", "A\nBB", 100, 1.2, 2, 1, false, true, {-60, -110, 120, 220},
         Box{10, -105, 45, 70}},
        {"align 1 centres", "A\nBB", 100, 1.2, 1, 1, false, true, {-60, -110, 120, 220}, Box{-22.5f, -105, 45, 70}},
        {"align 7 centres too", "A\nBB", 100, 1.2, 7, 1, false, true, {-60, -110, 120, 220}, Box{-22.5f, -105, 45, 70}},
        {"nothing shown: the cursor at the first line's start", "A\nBB", 100, 1.2, 0, 0, true, true,
         {-60, -110, 120, 220}, Box{-56, -35 - 71.25f, 7, 82.5f}},
        {"the first line whole: the cursor at its end, line two not started", "A\nBB", 100, 1.2, 0, 1, true, true,
         {-60, -110, 120, 220}, Box{-55, -35 - 71.25f, 61, 82.5f}},
        {"a two-byte character is one", "\xC3\xA4" "B", 100, 1.2, 0, 1, false, true, {-62.5f, -50, 125, 100},
         Box{-57.5f, -45, 55, 70}},
        {"a three-byte character is one", "\xE4\xB8\x80" "B", 100, 1.2, 0, 1, false, true, {-62.5f, -50, 125, 100},
         Box{-57.5f, -45, 55, 70}},
        {"all characters: never a cursor", "A", 100, 1.2, 1, -1, true, true, {-27.5f, -50, 55, 100},
         Box{-22.5f, -45, 45, 70}},
        {"the whole first line of two, and more", "AB\nB", 100, 1.2, 0, 3, false, true, {-57.5f, -110, 115, 220},
         Box{-52.5f, -105, 105, 190}},
        {"no typeface: width 0, no glyphs", "AB", 100, 1.2, 1, -1, false, false, {0, -50, 0, 100}, {}},
        {"no typeface: the cursor uses 0.8 and 0.2", "AB", 100, 1.2, 1, 0, true, false, {0, -50, 0, 100},
         Box{4, 30 - 76, 7, 88}},
    };
    for (const Case& c : cases) {
        ClipText t;
        t.text = c.text;
        t.size = c.size;
        t.leading = c.leading;
        t.align = c.align;
        // The font is built at a height of at least 1, which is what the row with size 0 expects
        // of the layout.
        const float h = float(std::max(c.size, 1.0));
        const pelorin::Font font(c.boxFace ? pelorin::fixture::boxTypeface() : nullptr, h, 0);
        const TextLayout L = layoutText(t, font, 0.0f, 0.0f, c.maxChars, c.cursor);
        expectBox(L.block, c.block, c.what);
        if (c.ink)
            expectBox(L.path.getBounds(), *c.ink, c.what);
        else
            EXPECT_TRUE(L.path.isEmpty()) << c.what;
    }
}

TEST(TextLayout, LayerBounds)
{
    Clip shape;
    shape.kind = ClipKind::shape;
    // Half of the outline lies outside each edge: the left is -100 - 5 = -105 and the width 200 +
    // 2 * 5 = 210.
    shape.shape.w = 200, shape.shape.h = 100, shape.shape.stroke = 10;
    expectBox(textShapeBounds(shape), {-105, -55, 210, 110}, "shape with half its outline outside");

    Clip text;
    text.kind = ClipKind::text;
    text.text.text = "Title";
    text.text.size = 50;
    // The bounds below are given relative to this block, so they don't depend on the metrics of
    // the typeface in use. The check that its width is above 0 keeps them from comparing empty
    // boxes.
    const Box block = layoutText(text.text, 1.0f, 0.0f, 0.0f, -1, false).block;
    const auto grown = [&](float m) { return Box{block.x - m, block.y - m, block.width + 2 * m, block.height + 2 * m}; };
    EXPECT_GT(block.width, 0.0f);
    expectBox(textShapeBounds(text), block, "no box, no outline");
    text.text.stroke = 4;
    expectBox(textShapeBounds(text), grown(4), "outline only");
    // The margin is 0.3 * 50 = 15. Margin and outline don't add up: the larger one counts, so 15
    // beats 4 here and 20 beats 15 below. Text grows by the full outline width on each side, not
    // by half of it as a shape does.
    text.text.bg = true;
    expectBox(textShapeBounds(text), grown(15), "box margin 0.3 size");
    text.text.stroke = 20;
    expectBox(textShapeBounds(text), grown(20), "the wider outline wins");

    Clip video;
    expectBox(textShapeBounds(video), {0, 0, 0, 0}, "other kinds");
}

TEST(TextLayout, UncheckedLengthsStayFinite)
{
    // 1e30 fits in a float, but the product of two such values, like size times leading, doesn't.
    // Catching only NaN and infinity in the input would not be enough.
    for (double v : {double(NAN), double(INFINITY), -double(INFINITY), 1e30}) {
        Clip text;
        text.kind = ClipKind::text;
        text.text.size = v, text.text.leading = v, text.text.stroke = v;
        text.text.text = "A\nB";
        const Box b = textShapeBounds(text);
        EXPECT_TRUE(std::isfinite(b.x) && std::isfinite(b.y) && std::isfinite(b.width) && std::isfinite(b.height)) << v;
        Clip shape;
        shape.kind = ClipKind::shape;
        shape.shape.w = v, shape.shape.h = v, shape.shape.stroke = v;
        const Box s = textShapeBounds(shape);
        EXPECT_TRUE(std::isfinite(s.x) && std::isfinite(s.width)) << v;
    }
}

// The width of a line is the sum of the advances in font units over the face's line height (hhea ascender
// minus descender, or OS/2's typographic pair when its flag says so), times the font height.
TEST(TextLayout, DejaVuWidthsMatchFontTools)
{
    const std::string path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    const auto face = pelorin::Typeface::loadFromFile(path, 0);
    // A missing font file fails the test; it isn't skipped.
    ASSERT_TRUE(face);
    const std::string text = "Hello, Lirvo 123";
    const float h = 96.0f;
    pelorin::Font font(face, h, 0);
    // Path and text are pasted into single-quoted Python strings, so neither may hold a quote or a
    // backslash. The advances are added without kerning, so the font's own width has to leave
    // kerning out to match.
    const auto judged = testing::runPython(R"(
import sys
from fontTools.ttLib import TTFont
f = TTFont(sys.argv[1] if len(sys.argv) > 1 else ')" + path + R"(')
os2 = f['OS/2']
if os2.fsSelection & 0x80:
    asc, desc = os2.sTypoAscender, os2.sTypoDescender
else:
    asc, desc = f['hhea'].ascent, f['hhea'].descent
cmap = f.getBestCmap()
total = sum(f['hmtx'][cmap[ord(c)]][0] for c in ')" + text + R"(')
print(total * )" + std::to_string(h) + R"( / (asc - desc))
)");
    // Stops here on failure, because std::stod throws when the output holds no number.
    ASSERT_EQ(judged.exitCode, 0) << judged.err;
    EXPECT_NEAR(font.getStringWidth(text), std::stod(judged.out), 0.01);
}

} // namespace
} // namespace lirvo
