#include "pelorin/widgets/WidgetsLookAndFeel.h"

#include "pelorin/graphics/GlyphLayout.h"
#include "pelorin/widgets/AlertWindow.h"
#include "pelorin/widgets/TextEditor.h"

#include <algorithm>

namespace pelorin {

namespace {
constexpr int justifyCentred = 36, justifyLeftCentred = 33, justifyLeft = 1;
constexpr float messageAlpha = 0.85f;
constexpr float ascentWithoutTypeface = 0.8f;

void fillText(Graphics& g, const GlyphLayout& layout)
{
    Path p;
    layout.createPath(p);
    if (!p.isEmpty())
        g.fillPath(p);
}
} // namespace

void WidgetsLookAndFeel::fillTextEditorBackground(Graphics& g, int width, int height, TextEditor& editor)
{
    g.setColour(editor.findColour(TextEditor::ColourIds::background));
    g.fillRoundedRectangle({0, 0, float(width), float(height)}, editorCorner);
}

void WidgetsLookAndFeel::drawTextEditorOutline(Graphics& g, int width, int height, TextEditor& editor)
{
    if (!editor.isEnabled())
        return;
    const bool focused = editor.hasFocus(true) && !editor.isReadOnly();
    const Colour c = editor.findColour(focused ? TextEditor::ColourIds::focusedOutline : TextEditor::ColourIds::outline);
    if (c.getAlpha() == 0)
        return;
    g.setColour(c);
    g.drawRoundedRectangle({0.5f, 0.5f, float(std::max(0, width - 1)), float(std::max(0, height - 1))}, editorCorner,
                           focused ? 1.5f : 1.0f);
}

void WidgetsLookAndFeel::drawAlertBox(Graphics& g, AlertWindow& alert, Rectangle<int> textArea)
{
    const Rectangle<int> bi = alert.getAlertBounds();
    const Rectangle<float> b {float(bi.x), float(bi.y), float(bi.width), float(bi.height)};
    g.setColour(Colour(shadowColour));
    g.fillRoundedRectangle({b.x - 2, b.y + 2, b.width + 4, b.height + 4}, shadowCorner);
    g.setColour(alert.findColour(AlertWindow::ColourIds::background));
    g.fillRoundedRectangle(b, alertCorner);
    g.setColour(alert.findColour(AlertWindow::ColourIds::outline));
    g.drawRoundedRectangle({b.x + 0.5f, b.y + 0.5f, b.width - 1, b.height - 1}, alertCorner, 1.0f);

    float tx = b.x + iconInset;
    if (const int icon = alert.getIconType(); icon != AlertWindow::NoIcon) {
        const Rectangle<float> circle {b.x + iconInset, b.y + iconTop, iconSize, iconSize};
        g.setColour(Colour(icon == AlertWindow::QuestionIcon ? questionColour
                           : icon == AlertWindow::WarningIcon ? warningColour
                                                              : infoColour));
        g.fillEllipse(circle);
        g.setColour(Colour(iconGlyphColour));
        GlyphLayout glyph;
        glyph.addFittedText(Font(15.0f, Font::bold),
                            icon == AlertWindow::QuestionIcon ? "?" : icon == AlertWindow::WarningIcon ? "!" : "i",
                            circle.x, circle.y, circle.width, circle.height, justifyCentred, 1, 1.0f);
        fillText(g, glyph);
        tx += iconAdvance;
    }

    g.setColour(alert.findColour(AlertWindow::ColourIds::text));
    GlyphLayout title;
    title.addCurtailedLineOfText(getAlertWindowTitleFont(), alert.getTitle(), 0, 0, b.x + b.width - iconInset - tx, true);
    title.justifyGlyphs(0, -1, tx, b.y + 18, b.x + b.width - iconInset - tx, 26, justifyLeftCentred);
    fillText(g, title);

    const Font mf = getAlertWindowMessageFont();
    g.setColour(alert.findColour(AlertWindow::ColourIds::text).withMultipliedAlpha(messageAlpha));
    const float ascent = mf.getTypeface() ? mf.getTypeface()->getAscent() : ascentWithoutTypeface;
    GlyphLayout message;
    message.addJustifiedText(mf, alert.getMessage(), float(textArea.x), float(textArea.y) + mf.getHeight() * ascent,
                             float(textArea.width), justifyLeft, 0);
    fillText(g, message);
}

} // namespace pelorin
