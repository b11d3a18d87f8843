#pragma once

#include "pelorin/gui/LookAndFeel.h"

namespace pelorin {

// The default drawing of the operations that read widget classes: buttons, sliders, labels, text
// editors, combo boxes, scroll bars, tabs, progress bars and the alert box. The toolkit's own
// look-and-feel cannot see these classes; the first widget made offers one instance of this class as
// the default drawing (installAsDefaultDrawing), and an application may still set its own default.
class WidgetsLookAndFeel : public LookAndFeel {
public:
    static constexpr float editorCorner = 3.0f;
    static constexpr float alertCorner = 8.0f, shadowCorner = 10.0f;
    static constexpr std::uint32_t shadowColour = 0x60000000;
    static constexpr std::uint32_t questionColour = 0xFF4F8CFF, warningColour = 0xFFF5A524, infoColour = 0xFF3CCF91;
    static constexpr std::uint32_t iconGlyphColour = 0xFF15171B;
    static constexpr float iconSize = 22.0f, iconInset = 24.0f, iconTop = 20.0f, iconAdvance = 32.0f;

    // Idempotent and cheap: every widget constructor calls it.
    static void installAsDefaultDrawing();

    void drawButtonBackground(Graphics& g, Button& button, Colour background, bool mouseOver, bool pressed) override;
    void drawButtonText(Graphics& g, TextButton& button, bool mouseOver, bool pressed) override;
    void drawToggleButton(Graphics& g, ToggleButton& button, bool mouseOver, bool pressed) override;
    void drawImageButton(Graphics& g, ImageButton& button, bool mouseOver, bool pressed) override;
    void drawLinearSlider(Graphics& g, int x, int y, int width, int height, float valuePosition,
                          float minimumPosition, float maximumPosition, Slider& slider) override;
    void drawRotarySlider(Graphics& g, Rectangle<int> area, float proportion, float startAngle, float endAngle,
                          Slider& slider) override;
    int getSliderThumbRadius(Slider& slider) override;
    void drawLabel(Graphics& g, Label& label) override;
    Font getLabelFont(Label& label) override;
    void fillTextEditorBackground(Graphics& g, int width, int height, TextEditor& editor) override;
    void drawTextEditorOutline(Graphics& g, int width, int height, TextEditor& editor) override;
    void drawComboBox(Graphics& g, int width, int height, bool buttonPressed, int buttonX, int buttonY,
                      int buttonWidth, int buttonHeight, ComboBox& box) override;
    void drawScrollbar(Graphics& g, ScrollBar& bar, Rectangle<int> area, bool vertical, int thumbStart, int thumbSize,
                       bool mouseOver, bool dragging) override;
    void drawTabButton(Graphics& g, TabButton& tab, bool mouseOver, bool pressed) override;
    int getTabButtonBestWidth(TabButton& tab, int minimumWidth) override;
    void drawTabBarEdge(Graphics& g, TabBar& bar) override;
    void drawProgressBar(Graphics& g, ProgressBar& bar, int width, int height, double progress,
                         const std::string& text) override;
    void drawAlertBox(Graphics& g, AlertWindow& alert, Rectangle<int> textArea) override;
};

} // namespace pelorin
