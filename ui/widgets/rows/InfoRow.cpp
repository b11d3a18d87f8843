/*
 * Draws a small grey text that a function supplies, and works out how high the row must be to hold
 * it. Both rowHeight and paint ask that function anew; when the row wraps, they share the line
 * count that lineCount keeps. The row's width has to be set before its height is asked for,
 * because the count depends on it.
 */
#include "ui/widgets/rows/InfoRow.h"

#include "pelorin/graphics/GlyphLayout.h"
#include "pelorin/graphics/Graphics.h"

#include <algorithm>
#include <cmath>

namespace lirvo::rows {

InfoRow::InfoRow(std::string rowName, std::function<std::string()> textFunction, Look rowLook)
    : PanelRow(std::move(rowName)), text(std::move(textFunction)), look(rowLook)
{
}

InfoRow::~InfoRow() = default;

pelorin::Rectangle<float> InfoRow::textBox() const
{
    const float w = float(getWidth()), h = float(getHeight());
    // Margins are 12 px at the sides and 4 px above and below; a row 20 px wide would give -4, so
    // the size is held at zero.
    return {12.0f, 4.0f, std::max(w - 24.0f, 0.0f), std::max(h - 8.0f, 0.0f)};
}

// The action may rebuild the panel that holds this row; nothing of the row is touched after it.
void InfoRow::mouseUp(const pelorin::MouseEvent&)
{
    if (onClick)
        onClick();
}

namespace {

pelorin::Font infoFont() { return pelorin::Font(11.0f, pelorin::Font::plain); }

} // namespace

int InfoRow::lineCount(const std::string& shown) const
{
    const pelorin::Font font = infoFont();
    const float width = textBox().width;
    // Exact float comparison works here because the kept numbers come from the same calculations.
    // This class's textBox never returns a negative width, so the initial -1 forces a first count.
    if (width == countedWidth_ && font.getHeight() == countedFontHeight_ && shown == countedText_)
        return countedLines_;
    pelorin::GlyphLayout layout;
    layout.addJustifiedText(font, shown, 0.0f, 0.0f, width, pelorin::Justification::left, 0.0f);
    int lines = 0;
    float lastY = 0.0f;
    // Glyphs of one line share their y, so each change of y starts a line. Testing `lines == 0`
    // counts the first glyph even at y 0.
    for (const pelorin::PlacedGlyph& glyph : layout.getGlyphs())
        if (lines == 0 || glyph.y != lastY) {
            ++lines;
            lastY = glyph.y;
        }
    countedText_ = shown;
    countedWidth_ = width;
    countedFontHeight_ = font.getHeight();
    // A text that places no glyphs still counts as one line.
    countedLines_ = std::max(lines, 1);
    return countedLines_;
}

void InfoRow::paint(pelorin::Graphics& g)
{
    g.setColour(pelorin::Colour(0xFF8A8A8A));
    const pelorin::Font font = infoFont();
    g.setFont(font);
    const std::string shown = text ? text() : std::string();
    const pelorin::Rectangle<float> box = textBox();
    if (!look.wraps) {
        g.drawText(shown, box, pelorin::Justification::left | pelorin::Justification::centredVertically, true);
        return;
    }
    const float textHeight = float(lineCount(shown)) * font.getHeight();
    // The block is centred, or starts at the box's top when it is too high; the ascent leads from
    // there to the first baseline.
    g.drawMultiLineText(shown, box.x, box.y + std::max((box.height - textHeight) / 2.0f, 0.0f) + font.getAscent(),
                        box.width);
}

int InfoRow::rowHeight() const
{
    const std::string shown = text ? text() : std::string();
    if (look.hiddenWhenEmpty && shown.empty())
        return 0;
    // Before the first layout the width is 0 and wrapping has no meaning, so the one-line height
    // stands in.
    if (!look.wraps || shown.empty() || getWidth() <= 0)
        return look.height;
    // The one-line height keeps its margins; each further line adds its own height.
    const int extra = int(std::ceil(float(lineCount(shown) - 1) * infoFont().getHeight()));
    return look.height + extra;
}

} // namespace lirvo::rows
