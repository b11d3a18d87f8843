/*
 * Decodes UTF-8 into code points and measures text as running pen offsets in pixels. A font takes
 * its face from the shared catalogue when it is built by name or when its bold or italic flag
 * changes, and copies share that face. getGlyphPositions does the measuring, and getStringWidth
 * reads its last offset.
 */
#include "pelorin/graphics/Font.h"

#include "pelorin/graphics/FontCatalogue.h"

namespace pelorin {

// Needs position < text.size(), as the lead byte is read unchecked. A call consumes at least that
// byte, so a loop over the text ends.
std::uint32_t nextCodePoint(std::string_view text, std::size_t& position)
{
    const auto lead = std::uint8_t(text[position++]);
    if (lead < 0x80)
        return lead;
    if (lead < 0xC0)
        return 0xFFFD;
    int following;
    std::uint32_t c;
    if (lead < 0xE0) {
        following = 1;
        c = lead & 0x1Fu;
    } else if (lead < 0xF0) {
        following = 2;
        c = lead & 0x0Fu;
    } else {
        following = 3;
        c = lead & 0x07u;
    }
    for (int i = 0; i < following; ++i) {
        if (position >= text.size() || (std::uint8_t(text[position]) & 0xC0) != 0x80)
            return 0xFFFD;
        // Adds six bits per byte: C3 A9 starts as 0x03 and becomes 0x03 << 6 | 0x29 = 0xE9.
        c = c << 6 | (std::uint8_t(text[position++]) & 0x3Fu);
    }
    return c;
}

Font::Font(std::string_view familyName, float height, int style)
    : typeface_(FontCatalogue::instance().findTypeface(familyName, (style & bold) != 0, (style & italic) != 0)),
      height_(height), style_(style)
{
}

Font::Font(float height, int style) : Font(std::string_view(), height, style) {}

Font::Font(std::shared_ptr<Typeface> typeface, float height, int style)
    : typeface_(std::move(typeface)), height_(height), style_(style)
{
}

Font Font::monospaced(float height)
{
    return Font("Menlo", height, 0);
}

Font Font::withStyle(int newStyle) const
{
    Font copy = *this;
    copy.style_ = newStyle;
    // Other style bits change only the stored flags; a null lookup result keeps the old face.
    const int changed = (style_ ^ newStyle) & (bold | italic);
    if (typeface_ && changed != 0) {
        if (auto other = FontCatalogue::instance().findTypeface(typeface_->getFont().getFamily(),
                                                                (newStyle & bold) != 0, (newStyle & italic) != 0))
            copy.typeface_ = std::move(other);
    }
    return copy;
}

Font Font::withHorizontalScale(float scale) const
{
    Font copy = *this;
    copy.horizontalScale_ = scale;
    return copy;
}

void Font::getGlyphPositions(std::string_view text, std::vector<std::uint32_t>& glyphs,
                             std::vector<float>& offsets) const
{
    glyphs.clear();
    offsets.clear();
    // Glyph i runs from offsets[i] to offsets[i + 1], so there is one offset more than glyphs and
    // back() is valid even for empty text or no typeface.
    offsets.push_back(0);
    if (!typeface_)
        return;
    const float scale = height_ * horizontalScale_;
    float x = 0;
    std::uint32_t previous = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::uint32_t g = typeface_->getGlyphIndex(nextCodePoint(text, at));
        if (kerning_ && previous != 0 && !glyphs.empty()) {
            x += typeface_->getKerning(previous, g) * scale;
            // Kerning moves the start of the new glyph, which is also the recorded end of the one
            // before.
            offsets.back() = x;
        }
        glyphs.push_back(g);
        // Advances are fractions of the height: 0.6 at height 20 and scale 0.5 gives 6 pixels.
        x += (typeface_->getAdvance(g) + extraSpacing_) * scale;
        offsets.push_back(x);
        previous = g;
    }
}

float Font::getStringWidth(std::string_view text) const
{
    // The scratch vectors live per thread, so measuring a label allocates only the first time.
    thread_local std::vector<std::uint32_t> glyphs;
    thread_local std::vector<float> offsets;
    getGlyphPositions(text, glyphs, offsets);
    return offsets.back();
}

} // namespace pelorin
