#pragma once

#include "pelorin/graphics/Typeface.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace pelorin {

// Reads the code point at `position` and advances past it. A stray continuation byte is U+FFFD; a
// sequence cut short by a missing or non-continuation byte is U+FFFD after consuming the bytes before it,
// so the byte that broke it starts the next code point. Overlong forms and surrogates pass through, as
// text drawing only needs them to map to some glyph.
std::uint32_t nextCodePoint(std::string_view text, std::size_t& position);

// The small value every piece of text drawing carries: a shared typeface (null when no font could be
// loaded, which measures everything as 0), a pixel height, style flags and spacing. Measuring uses only
// the font's own typeface; the glyph layout adds fallbacks.
class Font {
public:
    static constexpr int plain = 0;
    static constexpr int bold = 1;
    static constexpr int italic = 2;

    Font(std::string_view familyName, float height, int style);
    Font(float height, int style);
    Font(float height, bool isBold) : Font(height, isBold ? bold : 0) {}
    Font(std::shared_ptr<Typeface> typeface, float height, int style);

    static Font monospaced(float height);

    Font withStyle(int newStyle) const;
    Font withHorizontalScale(float scale) const;

    void getGlyphPositions(std::string_view text, std::vector<std::uint32_t>& glyphs,
                           std::vector<float>& offsets) const;
    float getStringWidth(std::string_view text) const;

    const std::shared_ptr<Typeface>& getTypeface() const { return typeface_; }
    float getHeight() const { return height_; }
    int getStyle() const { return style_; }
    bool isBold() const { return (style_ & bold) != 0; }
    bool isItalic() const { return (style_ & italic) != 0; }
    float getHorizontalScale() const { return horizontalScale_; }
    float getExtraSpacing() const { return extraSpacing_; }
    bool isKerning() const { return kerning_; }
    // Ascent and descent in pixels; without a typeface the usual 0.8 and 0.2 of the height.
    float getAscent() const { return (typeface_ ? typeface_->getAscent() : 0.8f) * height_; }
    float getDescent() const { return (typeface_ ? typeface_->getDescent() : 0.2f) * height_; }

    void setHeight(float height) { height_ = height; }
    void setHorizontalScale(float scale) { horizontalScale_ = scale; }
    void setExtraSpacing(float spacing) { extraSpacing_ = spacing; }
    void setKerning(bool on) { kerning_ = on; }

private:
    std::shared_ptr<Typeface> typeface_;
    float height_ = 0;
    int style_ = 0;
    float horizontalScale_ = 1.0f;
    float extraSpacing_ = 0;
    bool kerning_ = true;
};

} // namespace pelorin
