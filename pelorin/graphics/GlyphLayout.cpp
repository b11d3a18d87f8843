/*
 * Turns text into positioned glyphs, each with its font, character, pen position and width, and
 * builds wrapped, cut-off or fitted text on top of that. appendGlyphs lays everything on one line
 * in logical order; the other methods cut and trim those glyphs and only then reverse
 * right-to-left runs, because breaking and cutting work from the logical end. A glyph's y is its
 * baseline, and y grows downwards. addFittedText lays its text out at the origin and then moves
 * the whole block into the target rectangle.
 */
#include "pelorin/graphics/GlyphLayout.h"

#include "pelorin/graphics/FontCatalogue.h"
#include "pelorin/graphics/Justification.h"

#include <algorithm>
#include <cmath>

namespace pelorin {

namespace {

constexpr std::uint32_t tab = 0x09, lineFeed = 0x0A, carriageReturn = 0x0D, space = 0x20,
                        ideographicSpace = 0x3000, byteOrderMark = 0xFEFF;
// Below this every character is a control or a space, which a fallback face would not draw either.
constexpr std::uint32_t firstFallbackCharacter = 33;
// The slant of synthetic italic: the glyph moves right by this much of its height above the baseline.
constexpr float syntheticSlant = 0.2f;

bool isWhitespace(std::uint32_t c)
{
    return c == tab || c == lineFeed || c == carriageReturn || c == space || c == ideographicSpace;
}

// Leaves out the line feed, which ends a line by itself and must not be skipped with the spaces
// after a wrap.
bool isBreakSpace(std::uint32_t c) { return c == tab || c == space || c == ideographicSpace; }

bool isRightToLeft(std::uint32_t c)
{
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF)
        || (c >= 0x10800 && c <= 0x10FFF);
}

bool isCjk(std::uint32_t c)
{
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF);
}

// The glyph's box from the ascender to the descender line; 0.8 and 0.2 without a typeface.
Rectangle<float> glyphBox(const PlacedGlyph& g)
{
    const auto& tf = g.font.getTypeface();
    const float a = tf ? tf->getAscent() : 0.8f, d = tf ? tf->getDescent() : 0.2f;
    const float h = g.font.getHeight();
    return {g.x, g.y - a * h, g.width, (a + d) * h};
}

// Puts each right-to-left run from `from` on in visual order. A run takes in the whitespace between its
// characters but not after its last one.
void reverseRuns(std::vector<PlacedGlyph>& glyphs, std::size_t from)
{
    for (std::size_t i = from; i < glyphs.size();) {
        if (!isRightToLeft(glyphs[i].character)) {
            ++i;
            continue;
        }
        std::size_t last = i;
        for (std::size_t j = i + 1; j < glyphs.size(); ++j) {
            const std::uint32_t c = glyphs[j].character;
            if (isRightToLeft(c))
                last = j;
            else if (!isWhitespace(c))
                break;
        }
        // Glyphs are placed leftwards from the run's right edge. Widths 5, 7 and 6 starting at x
        // 10 end at 28, so they move to 23, 16 and 10; reversing the array then makes index order
        // follow x again.
        float r = glyphs[last].x + glyphs[last].width;
        for (std::size_t k = i; k <= last; ++k) {
            r -= glyphs[k].width;
            glyphs[k].x = r;
        }
        std::reverse(glyphs.begin() + std::ptrdiff_t(i), glyphs.begin() + std::ptrdiff_t(last) + 1);
        i = last + 1;
    }
}

void appendOutline(const PlacedGlyph& g, Path& path)
{
    const auto& tf = g.font.getTypeface();
    if (!tf || isWhitespace(g.character))
        return;
    const float h = g.font.getHeight();
    // Outlines are in units of the font height with y negative above the baseline, so a negative
    // factor leans them right: at height 20 it is -4, and a point at y = -0.5 moves 2 pixels. A
    // face that is itself italic is not slanted again.
    const float k = g.font.isItalic() && !tf->getFont().getIsItalic() ? -syntheticSlant * h : 0.0f;
    path.addPath(*tf->getOutline(g.glyph), AffineTransform(h * g.font.getHorizontalScale(), k, g.x, 0, h, g.y));
}

} // namespace

Path PlacedGlyph::createPath() const
{
    Path path;
    appendOutline(*this, path);
    return path;
}

float GlyphLayout::appendGlyphs(const Font& font, std::string_view text, float x, float y)
{
    glyphs_.reserve(glyphs_.size() + text.size());
    const auto& typeface = font.getTypeface();
    const float s = font.getHeight() * font.getHorizontalScale();
    std::uint32_t previousGlyph = 0;
    const Typeface* previousTypeface = nullptr;
    for (std::size_t at = 0; at < text.size();) {
        const std::uint32_t c = nextCodePoint(text, at);
        // Dropping it makes a carriage return and line feed pair act as one line end.
        if (c == carriageReturn)
            continue;
        std::uint32_t g = typeface ? typeface->getGlyphIndex(c) : 0;
        std::shared_ptr<Typeface> fallback;
        if (typeface && g == 0 && c >= firstFallbackCharacter && c != byteOrderMark) {
            fallback = FontCatalogue::instance().findFallbackTypeface(c, font);
            if (fallback == typeface)
                fallback.reset();
            else if (fallback)
                g = fallback->getGlyphIndex(c);
        }
        const Typeface* tf = fallback ? fallback.get() : typeface.get();
        // Glyph numbers mean something only within one face, so a pair is kerned only when both
        // came from the same one.
        if (font.isKerning() && previousGlyph != 0 && tf && tf == previousTypeface)
            x += tf->getKerning(previousGlyph, g) * s;
        // A tab is as wide as four spaces: a space advance of 0.25 at 20 pixels gives 20.
        float w;
        if (!tf)
            w = c == tab ? s : 0.0f;
        else if (c == tab)
            w = 4 * tf->getAdvance(tf->getGlyphIndex(space)) * s;
        else
            w = (tf->getAdvance(g) + font.getExtraSpacing()) * s;
        // The line feed keeps an entry of no width, so that addJustifiedText can find it.
        if (c == lineFeed)
            w = 0;
        if (fallback) {
            // Extra spacing is already in w, so the new font carries only height, style and scale.
            Font fallbackFont(fallback, font.getHeight(), font.getStyle());
            fallbackFont.setHorizontalScale(font.getHorizontalScale());
            glyphs_.push_back({std::move(fallbackFont), g, c, x, y, w});
        } else {
            glyphs_.push_back({font, g, c, x, y, w});
        }
        previousGlyph = g;
        previousTypeface = tf;
        x += w;
    }
    return x;
}

void GlyphLayout::reverseRightToLeftRuns(std::size_t from)
{
    reverseRuns(glyphs_, from);
}

void GlyphLayout::addLineOfText(const Font& font, std::string_view text, float x, float y)
{
    const std::size_t n0 = glyphs_.size();
    appendGlyphs(font, text, x, y);
    reverseRightToLeftRuns(n0);
}

void GlyphLayout::addCurtailedLineOfText(const Font& font, std::string_view text, float x, float y, float maxWidth,
                                         bool useEllipsis)
{
    const std::size_t n0 = glyphs_.size();
    const float end = appendGlyphs(font, text, x, y);
    if (end - x > maxWidth) {
        GlyphLayout ellipsis;
        const float e = useEllipsis ? ellipsis.appendGlyphs(font, "...", 0, y) : 0.0f;
        // Room for the dots is set aside first: with 100 to fill and dots of 12, glyphs go until
        // the last one ends at 88 or less. If none can stay, the dots start at x.
        const float limit = maxWidth - e;
        while (glyphs_.size() > n0 && glyphs_.back().x + glyphs_.back().width - x > limit)
            glyphs_.pop_back();
        while (glyphs_.size() > n0 && isWhitespace(glyphs_.back().character))
            glyphs_.pop_back();
        const float r = glyphs_.size() > n0 ? glyphs_.back().x + glyphs_.back().width : x;
        for (auto& g : ellipsis.glyphs_) {
            g.x += r;
            glyphs_.push_back(std::move(g));
        }
    }
    reverseRightToLeftRuns(n0);
}

// Lays the whole text on one line at the origin, then cuts it into lines [i, h) and shifts each
// into place, so glyphs are measured only once.
void GlyphLayout::addJustifiedText(const Font& font, std::string_view text, float x, float y, float maxLineWidth,
                                   int justification, float leading)
{
    GlyphLayout scratch;
    scratch.appendGlyphs(font, text, 0, 0);
    const auto& all = scratch.glyphs_;
    const std::size_t n = all.size();
    const float pitch = font.getHeight() + leading;
    float baseline = y;
    std::vector<PlacedGlyph> line;
    for (std::size_t i = 0; i < n;) {
        const float lineX = all[i].x;
        std::size_t h = i;
        // The last glyph that may stay on this line, or -1; a wrap starts the next line after it.
        std::ptrdiff_t lastBreak = -1;
        for (;; ++h) {
            if (h == n)
                break;
            const std::uint32_t c = all[h].character;
            if (isBreakSpace(c))
                lastBreak = std::ptrdiff_t(h);
            if (c == lineFeed)
                break;
            if (isCjk(c) && h > i)
                lastBreak = std::ptrdiff_t(h) - 1;
            // With h > i a line takes at least one glyph, or a glyph wider than the line would
            // loop for ever. With glyphs 10 wide and a limit of 40, the d of "ab cd" ends at 50;
            // the break at index 2 gives h = 3, so "ab" is the line and "cd" follows.
            if (h > i && all[h].x + all[h].width - lineX > maxLineWidth) {
                if (!isBreakSpace(c) && lastBreak >= std::ptrdiff_t(i))
                    h = std::size_t(lastBreak) + 1;
                break;
            }
        }

        line.assign(all.begin() + std::ptrdiff_t(i), all.begin() + std::ptrdiff_t(h));
        // Trailing whitespace must go before measuring, or it would push right-aligned and centred
        // text to the left.
        while (!line.empty() && isWhitespace(line.back().character))
            line.pop_back();
        const float w = line.empty() ? 0.0f : line.back().x + line.back().width - lineX;
        float shift = x - lineX;
        const float free = maxLineWidth - w;
        if ((justification & Justification::centredHorizontally) != 0)
            shift += free / 2;
        else if ((justification & Justification::right) != 0)
            shift += free;

        const bool last = h >= n;
        // The last line and a line ended by a line feed close a paragraph and are not stretched.
        const bool endedByNewline = !last && all[h].character == lineFeed;
        if ((justification & Justification::horizontallyJustified) != 0 && !last && !endedByNewline
            && line.size() >= 2) {
            const auto spaces = std::size_t(std::count_if(line.begin(), line.end(),
                                                          [](const PlacedGlyph& g) { return isWhitespace(g.character); }));
            // The spaces share the free width, so 30 over 3 spaces adds 10 to each. A line without
            // spaces spreads it over the gaps between glyphs, one fewer than the glyphs.
            const float extra = free / float(spaces > 0 ? spaces : line.size() - 1);
            float t = 0;
            for (auto& g : line) {
                g.x = shift + t + g.x;
                g.y = baseline;
                if (spaces == 0 || isWhitespace(g.character))
                    t += extra;
            }
        } else {
            for (auto& g : line) {
                g.x += shift;
                g.y = baseline;
            }
        }
        reverseRuns(line, 0);
        glyphs_.insert(glyphs_.end(), std::make_move_iterator(line.begin()), std::make_move_iterator(line.end()));

        // A line feed is consumed alone, so spaces after it indent the next line, while after a
        // wrap spaces are skipped. Consuming it also moves the loop on when the line was empty.
        if (endedByNewline)
            ++h;
        else if (!last)
            while (h < n && isBreakSpace(all[h].character))
                ++h;
        baseline += pitch;
        i = h;
    }
}

void GlyphLayout::addFittedText(const Font& font, std::string_view text, float x, float y, float width, float height,
                                int justification, int maximumLines, float minimumHorizontalScale)
{
    const float fontHeight = font.getHeight();
    // A font of no height, or of an infinite or undefined one, fits no line count: nothing is laid out.
    if (!(height > 0) || !(width > 0) || text.empty() || !(fontHeight > 0) || !std::isfinite(fontHeight))
        return;
    const std::size_t n0 = glyphs_.size();
    const int linesWanted = std::max(maximumLines, 1);
    const float textWidth = font.getStringWidth(text);
    const float hs = font.getHorizontalScale();

    if (textWidth <= width && text.find('\n') == std::string_view::npos) {
        appendGlyphs(font, text, 0, 0);
        reverseRightToLeftRuns(n0);
    } else if (maximumLines < 2 || height < 2 * fontHeight) {
        // For a width of 80 and text of 100 the squeeze is 0.8. For text of 200 it would be 0.4,
        // but a minimum of 0.7 holds and the line is cut off instead. The inner max prevents
        // division by zero.
        const float s = std::min(std::max(width / std::max(textWidth, 1.0f), minimumHorizontalScale), 1.0f);
        addCurtailedLineOfText(font.withHorizontalScale(hs * s), text, 0, 0, width, true);
    } else {
        const float fitting = std::floor(height / fontHeight);
        // Compared as floats first, since a huge quotient would not fit an int.
        const int lines = fitting >= float(linesWanted) ? linesWanted : std::max(1, int(fitting));
        const auto& tf = font.getTypeface();
        const float descent = tf ? tf->getDescent() : 0.2f;
        // Each attempt squeezes by a further twentieth, down to the minimum.
        constexpr int maxAttempts = 8;
        constexpr double squeezeStep = 0.05;
        GlyphLayout scratch;
        for (int attempt = 0; attempt < maxAttempts; ++attempt) {
            double scale = 1.0 - squeezeStep * attempt;
            // The margin absorbs rounding: 0.7 given as a float lies just below the double 0.7 of
            // the seventh attempt. Snapping to the minimum makes the test below accept that
            // attempt.
            if (scale < double(minimumHorizontalScale) + 1e-6)
                scale = double(minimumHorizontalScale);
            scratch.clear();
            scratch.addJustifiedText(font.withHorizontalScale(hs * float(scale)), text, 0, 0, width, justification, 0);
            Rectangle<float> block;
            for (const auto& g : scratch.glyphs_)
                if (g.width > 0)
                    block = block.getUnion(glyphBox(g));
            // Three lines of height 20 with ascent 0.8 and descent 0.2 give 60 + 4 = 64, and 64 /
            // 20 rounds to 3.
            const long linesUsed = std::lround((block.height + descent * fontHeight) / fontHeight);
            if (linesUsed <= lines || scale <= double(minimumHorizontalScale)) {
                if (linesUsed > lines) {
                    // Baselines start at 0 and lie one font height apart, as the leading is 0. For
                    // two lines of 20 the limit is 20.5, so a third line at 40 goes; the half
                    // pixel allows for rounding.
                    const float lowest = float(lines - 1) * fontHeight + 0.5f;
                    std::erase_if(scratch.glyphs_, [&](const PlacedGlyph& g) { return g.y > lowest; });
                }
                glyphs_.insert(glyphs_.end(), std::make_move_iterator(scratch.glyphs_.begin()),
                               std::make_move_iterator(scratch.glyphs_.end()));
                break;
            }
        }
    }
    justifyGlyphs(int(n0), int(glyphs_.size() - n0), x, y, width, height, justification);
}

std::pair<std::size_t, std::size_t> GlyphLayout::clipRange(int start, int count) const
{
    const std::size_t n = glyphs_.size();
    const std::size_t first = std::min(std::size_t(std::max(start, 0)), n);
    // A negative count means up to the end. With ten glyphs, start 8 and count 5 give {8, 10}.
    const std::size_t last = count < 0 ? n : std::min(n, first + std::size_t(count));
    return {first, last};
}

Rectangle<float> GlyphLayout::getBoundingBox(int start, int count, bool includeWhitespace) const
{
    const auto [first, last] = clipRange(start, count);
    Rectangle<float> result;
    bool any = false;
    for (std::size_t i = first; i < last; ++i) {
        const auto& g = glyphs_[i];
        if (!includeWhitespace && isWhitespace(g.character))
            continue;
        const auto box = glyphBox(g);
        if (!(box.width > 0) || !(box.height > 0))
            continue;
        // The first box is taken as it is, since joining it to the empty start rectangle could
        // stretch it to the origin.
        result = any ? result.getUnion(box) : box;
        any = true;
    }
    return result;
}

void GlyphLayout::justifyGlyphs(int start, int count, float x, float y, float width, float height, int justification)
{
    if (count == 0 || start < 0 || std::size_t(start) >= glyphs_.size())
        return;
    auto bb = getBoundingBox(start, count, false);
    // Text of nothing but whitespace has no visible box, so it is placed by its full one.
    if (!(bb.width > 0) || !(bb.height > 0))
        bb = getBoundingBox(start, count, true);
    float dx = 0, dy = 0;
    if ((justification & Justification::centredHorizontally) != 0)
        dx = (width - bb.width) / 2;
    else if ((justification & Justification::right) != 0)
        dx = width - bb.width;
    if ((justification & Justification::centredVertically) != 0)
        dy = (height - bb.height) / 2;
    else if ((justification & Justification::bottom) != 0)
        dy = height - bb.height;
    // Subtracting the box's corner makes the target absolute: a box 40 wide at x 5, centred in a
    // width of 100 from 0, moves by 30 - 5 = 25.
    moveRangeOfGlyphs(start, count, x + dx - bb.x, y + dy - bb.y);
}

void GlyphLayout::moveRangeOfGlyphs(int start, int count, float dx, float dy)
{
    const auto [first, last] = clipRange(start, count);
    for (std::size_t i = first; i < last; ++i) {
        glyphs_[i].x += dx;
        glyphs_[i].y += dy;
    }
}

void GlyphLayout::createPath(Path& path) const
{
    for (const auto& g : glyphs_)
        appendOutline(g, path);
}

} // namespace pelorin
