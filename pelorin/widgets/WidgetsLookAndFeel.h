#pragma once

#include "pelorin/gui/LookAndFeel.h"

namespace pelorin {

// The look-and-feel drawing bodies that need the widgets themselves: the text editor's background and
// outline and the alert box. The toolkit's own look-and-feel cannot see these classes, so the
// application installs this one (LookAndFeel::setDefaultLookAndFeel).
class WidgetsLookAndFeel : public LookAndFeel {
public:
    static constexpr float editorCorner = 3.0f;
    static constexpr float alertCorner = 8.0f, shadowCorner = 10.0f;
    static constexpr std::uint32_t shadowColour = 0x60000000;
    static constexpr std::uint32_t questionColour = 0xFF4F8CFF, warningColour = 0xFFF5A524, infoColour = 0xFF3CCF91;
    static constexpr std::uint32_t iconGlyphColour = 0xFF15171B;
    static constexpr float iconSize = 22.0f, iconInset = 24.0f, iconTop = 20.0f, iconAdvance = 32.0f;

    void fillTextEditorBackground(Graphics& g, int width, int height, TextEditor& editor) override;
    void drawTextEditorOutline(Graphics& g, int width, int height, TextEditor& editor) override;
    void drawAlertBox(Graphics& g, AlertWindow& alert, Rectangle<int> textArea) override;
};

} // namespace pelorin
