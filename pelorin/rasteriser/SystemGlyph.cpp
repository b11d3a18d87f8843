/*
 * Has the platform's rasteriser draw one glyph and turns the result into a glyph cache entry,
 * leaving the caller's `out` untouched when the platform declines.
 */
#include "pelorin/rasteriser/SystemGlyph.h"

#include "pelorin/platform/graphics/SystemGlyphs.h"

#include <utility>

namespace pelorin {

bool rasteriseSystemGlyph(const Typeface& typeface, std::uint32_t glyph, float height, float horizontalScale,
                          float originX, bool italic, bool lightText, CachedGlyph& out)
{
    const OpenTypeFont& font = typeface.getFont();
    const systemglyphs::Face face{font.getBytes(), font.getFontIndex(), font.getFamily() + "/" + font.getStyle(),
                                  typeface.getEmHeight()};
    systemglyphs::Coverage drawn;
    if (!systemglyphs::rasteriseGlyph(face, glyph, height, horizontalScale, originX, italic, lightText, drawn))
        return false;
    // Starting from a fresh entry puts any member that is not set below back to its default,
    // whatever the caller passed in.
    out = CachedGlyph{};
    out.x = drawn.x;
    out.y = drawn.y;
    out.width = drawn.width;
    out.height = drawn.height;
    out.coverage = std::move(drawn.coverage);
    out.coverageIsFinal = drawn.final;
    return true;
}

} // namespace pelorin
