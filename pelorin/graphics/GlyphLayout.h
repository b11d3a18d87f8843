#pragma once

#include "pelorin/graphics/Font.h"
#include "pelorin/graphics/Justification.h"
#include "pelorin/graphics/Path.h"
#include "pelorin/graphics/Rectangle.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace pelorin {

// One positioned glyph: the font it is drawn with (a fallback typeface's font for characters the asked
// font lacks), where its advance starts on the baseline, and how wide that advance is.
struct PlacedGlyph {
    Font font;
    std::uint32_t glyph = 0;
    std::uint32_t character = 0;
    float x = 0;
    float y = 0;
    float width = 0;

    // The outline in layout coordinates; empty for whitespace and for fonts without a typeface.
    Path createPath() const;
};

// Glyphs in visual (left to right) order, built from UTF-8 text: single lines, lines cut to a width,
// word-wrapped paragraphs and text fitted into a box. Ranges take a start and a count, -1 reaching the end.
class GlyphLayout {
public:
    void addLineOfText(const Font& font, std::string_view text, float x, float y);
    void addCurtailedLineOfText(const Font& font, std::string_view text, float x, float y, float maxWidth,
                                bool useEllipsis);
    void addJustifiedText(const Font& font, std::string_view text, float x, float y, float maxLineWidth,
                          int justification, float leading);
    void addFittedText(const Font& font, std::string_view text, float x, float y, float width, float height,
                       int justification, int maximumLines, float minimumHorizontalScale);

    Rectangle<float> getBoundingBox(int start, int count, bool includeWhitespace) const;
    void justifyGlyphs(int start, int count, float x, float y, float width, float height, int justification);
    void moveRangeOfGlyphs(int start, int count, float dx, float dy);
    void createPath(Path& path) const;

    int getNumGlyphs() const { return int(glyphs_.size()); }
    const PlacedGlyph& getGlyph(int index) const { return glyphs_[std::size_t(index)]; }
    const std::vector<PlacedGlyph>& getGlyphs() const { return glyphs_; }
    void clear() { glyphs_.clear(); }

private:
    float appendGlyphs(const Font& font, std::string_view text, float x, float y);
    void reverseRightToLeftRuns(std::size_t from);
    // The clipped [first, last) of a range.
    std::pair<std::size_t, std::size_t> clipRange(int start, int count) const;

    std::vector<PlacedGlyph> glyphs_;
};

} // namespace pelorin
