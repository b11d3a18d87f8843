#include "pelorin/rasteriser/BoldTextLine.h"

#include "pelorin/graphics/Font.h"
#include "pelorin/graphics/GlyphLayout.h"
#include "pelorin/platform/graphics/SystemGlyphs.h"
#include "pelorin/rasteriser/SystemGlyph.h"

#include <algorithm>
#include <cmath>

namespace pelorin {

namespace {

// A glyph is never rendered larger than this many pixels high, whatever the box asks.
constexpr float kMaxHeight = 4096.0f;
// Glyphs placed further out than this lie outside any image and would not convert to int.
constexpr float kMaxCoordinate = float(1 << 24);
// Above this luminance the text counts as light and, as the renderers do, gets no contrast thickening.
constexpr int kLightTextLuminance = 127;

std::uint32_t mul8(std::uint32_t a, std::uint32_t b)
{
    const std::uint32_t t = a * b + 128;
    return (t + (t >> 8)) >> 8;
}

// The characters the renderers never draw a glyph for, whatever the face maps them to.
bool isWhitespace(std::uint32_t c) { return c == 0x09 || c == 0x0A || c == 0x0D || c == 0x20 || c == 0x3000; }

bool isLight(Colour colour)
{
    // Rec. 601 weights, in thousandths.
    const int luminance = (299 * colour.getRed() + 587 * colour.getGreen() + 114 * colour.getBlue()) / 1000;
    return luminance > kLightTextLuminance;
}

void composite(const BitmapData& d, const CachedGlyph& glyph, int originX, int baseline, std::uint32_t src)
{
    for (int row = 0; row < glyph.height; ++row) {
        const int py = baseline + glyph.y + row;
        if (py < 0 || py >= d.height)
            continue;
        for (int col = 0; col < glyph.width; ++col) {
            const int px = originX + glyph.x + col;
            const std::uint32_t cover =
                glyph.coverage[std::size_t(row) * std::size_t(glyph.width) + std::size_t(col)];
            if (px < 0 || px >= d.width || cover == 0)
                continue;
            std::uint8_t* p = d.getPixelPointer(px, py);
            const std::uint32_t dst = loadWord(p);
            const std::uint32_t keep = 255 - mul8(src >> 24, cover);
            std::uint32_t out = 0;
            for (int shift = 0; shift < 32; shift += 8)
                out |= std::min(mul8((src >> shift) & 0xFF, cover) + mul8((dst >> shift) & 0xFF, keep), 255u) << shift;
            storeWord(p, out);
        }
    }
}

} // namespace

bool drawBoldTextLine(const Image& image, std::string_view utf8, Rectangle<float> box, Colour colour, float height,
                      int justification)
{
    if (image.getFormat() != Image::ARGB || !(height > 0.0f) || !systemglyphs::getContext().available)
        return false;
    const Font font(std::min(height, kMaxHeight), Font::bold);
    if (!font.getTypeface())
        return false;
    GlyphLayout layout;
    layout.addLineOfText(font, utf8, 0.0f, 0.0f);
    layout.justifyGlyphs(0, -1, box.x, box.y, box.width, box.height, justification);

    // This draws without a glyph cache, so it asks the system rasteriser directly, whichever rasteriser
    // the renderers chose.
    const BitmapData d = image.getBitmapDataForWriting();
    const std::uint32_t src = colour.getPixelARGB();
    const bool light = isLight(colour);
    CachedGlyph glyph;
    for (const PlacedGlyph& placed : layout.getGlyphs()) {
        const auto& typeface = placed.font.getTypeface();
        if (!typeface || isWhitespace(placed.character) || !(std::abs(placed.x) < kMaxCoordinate)
            || !(std::abs(placed.y) < kMaxCoordinate))
            continue;
        const float whole = std::floor(placed.x);
        if (!rasteriseSystemGlyph(*typeface, placed.glyph, placed.font.getHeight(),
                                  placed.font.getHorizontalScale(), placed.x - whole, false, light, glyph))
            continue;
        composite(d, glyph, int(whole), int(std::lround(placed.y)), src);
    }
    return true;
}

} // namespace pelorin
