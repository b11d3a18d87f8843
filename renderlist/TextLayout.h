#pragma once

#include "model/records/Clip.h"
#include "pelorin/graphics/Font.h"
#include "pelorin/graphics/Path.h"
#include "pelorin/graphics/Rectangle.h"

#include <string_view>

// The geometry of titles and shapes: glyph outlines of a text clip laid out as a centred block, and the box
// a text or shape layer covers.
namespace lirvo {

// Lengths beyond this many sequence pixels are taken as this: far past any frame, and small enough that
// every coordinate derived from one stays finite in float and inside int after scaling.
inline constexpr double kMaxClipLength = 65536.0;

// A length from a clip's settings made safe to draw with: not finite counts as 0, huge values are limited.
double clipLength(double v);

// The number of UTF-8 code points: every byte that is not a continuation byte counts one.
int countCodePoints(std::string_view text);

struct TextLayout {
    pelorin::Path path;            // the shown glyphs and the cursor bar, in picture coordinates
    pelorin::Rectangle<float> block; // the whole text's block, however much of it is shown
};

// The font a title is drawn with at `height` pixels: its family through the catalogue, or the default face.
pelorin::Font titleFont(const ClipText& text, float height);

// Lays the text out centred on (centreX, centreY) at `scale` picture pixels per sequence pixel. maxChars
// is how many characters to show (-1: all); showCursor adds the typewriter's bar after the last one shown.
TextLayout layoutText(const ClipText& text, float scale, float centreX, float centreY, int maxChars, bool showCursor);

// The same with a font chosen by the caller, its height already the drawn one.
TextLayout layoutText(const ClipText& text, const pelorin::Font& font, float centreX, float centreY, int maxChars,
                      bool showCursor);

// The box a text or shape layer covers around its centre, in sequence pixels, before Motion: the text block
// with room for its outline or background box, or the shape with half its outline. Empty for other kinds.
pelorin::Rectangle<float> textShapeBounds(const Clip& clip);

} // namespace lirvo
