/*
 * Turns a text clip into one path of glyphs, and gives the box that a text or shape clip covers.
 * The text is split into lines and every line is measured in full before any is placed, so the
 * block and each line's start do not depend on how many characters are shown. Sizes from the clip
 * go through clipLength first, which keeps broken or huge settings out of the geometry.
 * textShapeBounds reuses the same layout at scale 1 around the origin.
 */
#include "renderlist/TextLayout.h"

#include "pelorin/graphics/GlyphLayout.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace lirvo {

namespace {

// The cursor bar is never thinner than a pixel, so that it shows at any size.
constexpr double kMinCursorWidth = 1.0;
// Line spacing beyond a thousand font heights puts every later line far off any picture.
constexpr double kMaxLeading = 1000.0;

bool isContinuationByte(char c)
{
    // Unsigned, because where char is signed these bytes are negative and would fail the
    // comparison.
    const auto b = static_cast<unsigned char>(c);
    return b >= 0x80 && b <= 0xBF;
}

// The first `count` code points of a line, never cutting one in the middle.
std::string_view firstCodePoints(std::string_view line, int count)
{
    int seen = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (isContinuationByte(line[i]))
            continue;
        // Cuts only on reaching the next code point's first byte, so the trailing bytes of the
        // last one kept are included. A count of 0 gives an empty view.
        if (seen == count)
            return line.substr(0, i);
        ++seen;
    }
    return line;
}

std::vector<std::string_view> splitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t from = 0;
    for (std::size_t lf = text.find('\n'); lf != std::string_view::npos; lf = text.find('\n', from)) {
        lines.push_back(text.substr(from, lf - from));
        from = lf + 1;
    }
    // Runs even when nothing is left, so there is at least one line and "a\n" gives "a" and an
    // empty one. The block height relies on this when it subtracts 1 from the line count.
    lines.push_back(text.substr(from));
    return lines;
}

} // namespace

double clipLength(double v)
{
    if (!std::isfinite(v))
        return 0.0;
    return std::clamp(v, -kMaxClipLength, kMaxClipLength);
}

int countCodePoints(std::string_view text)
{
    int n = 0;
    for (char c : text)
        n += isContinuationByte(c) ? 0 : 1;
    return n;
}

pelorin::Font titleFont(const ClipText& text, float height)
{
    const int style = (text.bold ? pelorin::Font::bold : 0) + (text.italic ? pelorin::Font::italic : 0);
    if (text.font.empty())
        return pelorin::Font(height, style);
    return pelorin::Font(text.font, height, style);
}

TextLayout layoutText(const ClipText& text, float scale, float centreX, float centreY, int maxChars, bool showCursor)
{
    const double s = std::isfinite(scale) ? double(scale) : 0.0;
    // Limited twice, since a valid size times a large scale can again be too long. Size 60 at
    // scale 0.5 gives 30, and a size of zero or less gives 1 pixel.
    const float h = float(std::max(clipLength(s * clipLength(text.size)), 1.0));
    return layoutText(text, titleFont(text, h), centreX, centreY, maxChars, showCursor);
}

TextLayout layoutText(const ClipText& text, const pelorin::Font& font, float centreX, float centreY, int maxChars,
                      bool showCursor)
{
    const float h = font.getHeight();
    const std::vector<std::string_view> lines = splitLines(text.text);
    // A leading that is not finite counts as 0 and then rises to the minimum of 0.5.
    const float advance = h * float(std::max(std::isfinite(text.leading) ? std::min(text.leading, kMaxLeading) : 0.0, 0.5));

    std::vector<float> widths;
    widths.reserve(lines.size());
    float maxW = 0.0f;
    for (std::string_view line : lines) {
        widths.push_back(font.getStringWidth(line));
        maxW = std::max(maxW, widths.back());
    }
    const float ascent = font.getAscent(), descent = font.getDescent();
    const float H = float(lines.size() - 1) * advance + ascent + descent;
    const float x0 = centreX - maxW / 2.0f, y0 = centreY - H / 2.0f, x1 = x0 + maxW;

    pelorin::GlyphLayout glyphs;
    int remaining = maxChars;
    bool cursorPlaced = false;
    float cursorX = 0.0f, cursorBaseline = 0.0f;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        float width = widths[i];
        // Uses the full line's width, even if the line is cut below, so letters stay in place
        // while the text is typed out.
        const float x = text.align == 0 ? x0 : text.align == 2 ? x1 - width : centreX - width / 2.0f;
        const float baseline = y0 + ascent + float(i) * advance;
        // Line breaks use up no characters: "AB\nBA" with maxChars 3 shows "AB" and "B". With 2
        // the loop stops before the second line and the cursor stays after "AB"; with 0 it stands
        // at the start of the first line.
        if (maxChars >= 0) {
            if (remaining <= 0 && i > 0)
                break;
            const int count = countCodePoints(line);
            if (remaining < count) {
                line = firstCodePoints(line, std::max(remaining, 0));
                width = font.getStringWidth(line);
            }
            cursorPlaced = true;
            cursorX = x + width;
            cursorBaseline = baseline;
            remaining -= count;
        }
        if (!line.empty())
            glyphs.addLineOfText(font, line, x, baseline);
    }

    TextLayout out;
    glyphs.createPath(out.path);
    // A negative maxChars places no cursor, whatever showCursor says.
    if (showCursor && cursorPlaced)
        out.path.addRectangle(cursorX + 0.04f * h, cursorBaseline - 0.95f * ascent,
                              float(std::max(0.07 * h, kMinCursorWidth)), 1.1f * ascent);
    out.block = {x0, y0, maxW, H};
    return out;
}

pelorin::Rectangle<float> textShapeBounds(const Clip& clip)
{
    if (clip.kind == ClipKind::shape) {
        const double w = clipLength(clip.shape.w), h = clipLength(clip.shape.h), s = clipLength(clip.shape.stroke);
        // The outline straddles the edge, so half of it lies outside on each side: 300 x 120 with
        // stroke 10 gives 310 x 130 from (-155, -65).
        return {float(-w / 2 - s / 2), float(-h / 2 - s / 2), float(w + s), float(h + s)};
    }
    if (clip.kind == ClipKind::text) {
        const pelorin::Rectangle<float> b = layoutText(clip.text, 1.0f, 0.0f, 0.0f, -1, false).block;
        const double stroke = clipLength(clip.text.stroke);
        // The larger of padding and outline counts, not their sum: size 60 and stroke 4 give 18
        // with a background, 4 without.
        const double m = clip.text.bg ? std::max(0.3 * clipLength(clip.text.size), stroke) : stroke;
        return {float(b.x - m), float(b.y - m), float(b.width + 2 * m), float(b.height + 2 * m)};
    }
    return {};
}

} // namespace lirvo
