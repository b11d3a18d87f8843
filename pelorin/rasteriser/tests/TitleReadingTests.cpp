// A title as a user would set one: Noto Sans with Latin, Japanese and Hebrew, laid out, filled as
// outlines into a picture and read back by an OCR program.

#include "pelorin/graphics/Font.h"
#include "pelorin/graphics/GlyphLayout.h"
#include "pelorin/graphics/Graphics.h"
#include "pelorin/graphics/tests/Judge.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace pelorin;

TEST(TitleReading, OcrReadsTheLatinOfAMixedScriptTitle)
{
    const Font font("Noto Sans", 56, 0);
    ASSERT_NE(font.getTypeface(), nullptr);
    ASSERT_EQ(font.getTypeface()->getFont().getFamily(), "Noto Sans");
    GlyphLayout layout;
    layout.addLineOfText(font, "AVATAR Wave \xE6\x97\xA5\xE6\x9C\xAC \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", 30, 100);
    Path outlines;
    layout.createPath(outlines);
    const auto bounds = outlines.getBounds();
    const int width = int(bounds.getRight()) + 30, height = 140;
    ASSERT_LT(width, 1400);

    Image picture(Image::ARGB, width, height);
    {
        Graphics g(picture);
        g.fillAll(Colour(0xFFFFFFFF));
        g.setColour(Colour(0xFF101010));
        g.fillPath(outlines);
    }
    judge::Packer pixels;
    const auto data = picture.getBitmapData();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.put(data.getPixelARGB(x, y));
    // PIL writes the PNG; tesseract reads it. LIRVO_KEEP_TITLE names a copy to look at.
    const char* keep = std::getenv("LIRVO_KEEP_TITLE");
    const std::string script = "import sys, subprocess, tempfile, os\nfrom PIL import Image\n"
                               "w, h = " + std::to_string(width) + ", " + std::to_string(height) + "\n"
                               "img = Image.frombytes('RGBA', (w, h), sys.stdin.buffer.read(), 'raw', 'BGRA').convert('RGB')\n"
                               "d = tempfile.mkdtemp(); p = os.path.join(d, 'title.png'); img.save(p)\n"
                               + (keep ? "img.save(" + std::string("'") + keep + "')\n" : std::string()) +
                               "print(subprocess.run(['tesseract', p, '-', '--psm', '7'], capture_output=True, text=True).stdout.strip())\n";
    const std::string read = judge::run(script, pixels.bytes());
    EXPECT_NE(read.find("AVATAR"), std::string::npos) << read;
    EXPECT_NE(read.find("Wave"), std::string::npos) << read;
    // The Japanese and Hebrew came from fallback faces, and the Hebrew runs right to left.
    std::u32string order;
    for (const auto& g : layout.getGlyphs()) {
        EXPECT_NE(g.glyph, 0u) << std::hex << g.character;
        if (g.character >= 0x590 && g.character <= 0x5FF)
            order += char32_t(g.character);
    }
    EXPECT_EQ(order, U"\u05DD\u05D5\u05DC\u05E9");
}
