#pragma once

#include "pelorin/graphics/Colour.h"
#include "pelorin/graphics/Graphics.h"
#include "pelorin/graphics/Image.h"
#include "pelorin/graphics/Rectangle.h"
#include "pelorin/graphics/Font.h"

#include <map>
#include <string>

namespace pelorin {

class Component;
class Button;
class TextButton;
class ToggleButton;
class Slider;
class Label;
class TextEditor;
class ComboBox;
class ScrollBar;
class ProgressBar;
class AlertWindow;

// The provider of widget drawing, fonts, metrics and default colours. Widgets never hold one: they
// fetch it through their component each time they paint or measure. The drawing operations whose
// widgets are not built here fill their area in the table's colours, so a missing override shows.
class LookAndFeel {
public:
    LookAndFeel();
    virtual ~LookAndFeel();

    virtual Font getDefaultFont();
    virtual void drawButtonBackground(Graphics& g, Button& button, Colour fill, bool highlighted, bool down);
    virtual Font getTextButtonFont(TextButton& button, int buttonHeight);
    virtual void drawButtonText(Graphics& g, TextButton& button, bool highlighted, bool down);
    virtual void drawToggleButton(Graphics& g, ToggleButton& button, bool highlighted, bool down);
    virtual void drawTickBox(Graphics& g, Component& owner, Rectangle<float> box, bool ticked, bool enabled,
                             bool highlighted, bool down);
    virtual void drawImageButton(Graphics& g, const Image& image, Rectangle<int> area, Colour overlay, float opacity,
                                 Button& button, bool highlighted, bool down);
    virtual void drawLinearSlider(Graphics& g, Rectangle<int> area, float sliderPos, int style, Slider& slider);
    virtual void drawRotarySlider(Graphics& g, Rectangle<int> area, float proportion, float startAngle, float endAngle,
                                  Slider& slider);
    virtual int getSliderThumbRadius(Slider& slider);
    virtual Font getSliderTextFont(Slider& slider);
    virtual void drawLabel(Graphics& g, Label& label);
    virtual Font getLabelFont(Label& label);
    virtual void fillTextEditorBackground(Graphics& g, int width, int height, TextEditor& editor);
    virtual void drawTextEditorOutline(Graphics& g, int width, int height, TextEditor& editor);
    virtual void drawComboBox(Graphics& g, int width, int height, bool isButtonDown, Rectangle<int> buttonArea,
                              ComboBox& box);
    // Any component of the box's size will do: only its height is read.
    virtual Font getComboBoxFont(Component& box);
    virtual void drawPopupMenuBackground(Graphics& g, int width, int height);
    virtual void drawPopupMenuItem(Graphics& g, Rectangle<int> area, bool isSeparator, bool isEnabled,
                                   bool isHighlighted, bool isTicked, bool hasSubMenu, const std::string& text,
                                   const std::string& shortcutText, Colour textColour);
    virtual void drawPopupMenuSectionHeader(Graphics& g, Rectangle<int> area, const std::string& text);
    virtual Font getPopupMenuFont();
    virtual void getIdealPopupMenuItemSize(const std::string& text, bool isSeparator, int standardHeight, int& width,
                                           int& height);
    virtual void drawPopupMenuUpDownArrow(Graphics& g, int width, int height, bool isScrollUp);
    virtual void drawScrollbar(Graphics& g, ScrollBar& bar, Rectangle<int> area, bool vertical, int thumbStart,
                               int thumbSize, bool mouseOver, bool mouseDown);
    virtual int getDefaultScrollbarWidth();
    virtual void drawTableHeaderBackground(Graphics& g, Component& header);
    virtual void drawTableHeaderColumn(Graphics& g, Component& header, const std::string& name, int width, int height,
                                       bool mouseOver, bool mouseDown, int sortDirection);
    virtual void drawArrowButton(Graphics& g, Button& button, bool highlighted, bool down);
    virtual void drawTabButton(Graphics& g, Button& tab, bool highlighted, bool down);
    virtual int getTabButtonBestWidth(Button& tab, int tabDepth);
    virtual void drawTabAreaBehindFrontButton(Graphics& g, Component& bar, int width, int height);
    virtual void drawGroupOutline(Graphics& g, int width, int height, const std::string& text, int justification,
                                  Component& group);
    virtual void drawProgressBar(Graphics& g, ProgressBar& bar, int width, int height, double progress,
                                 const std::string& text);
    virtual void drawCornerResizer(Graphics& g, int width, int height, bool mouseOverOrDown, bool dragging);
    virtual void drawResizableFrame(Graphics& g, int width, int height);
    virtual void drawTooltip(Graphics& g, const std::string& text, int width, int height);
    virtual Rectangle<int> getTooltipBounds(const std::string& text, Point<int> screenPosition,
                                            Rectangle<int> parentArea);
    virtual void drawAlertBox(Graphics& g, AlertWindow& alert, Rectangle<int> textArea);
    virtual Font getAlertWindowTitleFont();
    virtual Font getAlertWindowMessageFont();
    virtual int getAlertWindowButtonHeight();
    virtual void drawFocusOutline(Graphics& g, Component& component);

    // The mapped colour, or opaque magenta for an id in no table.
    Colour findColour(int colourId) const;
    void setColour(int colourId, Colour colour) { colours_[colourId] = colour; }
    const std::map<int, Colour>& getColours() const { return colours_; }
    float getDefaultFontHeight() const { return defaultFontHeight_; }

    // The process-wide override when one is set, else the built-in instance.
    static LookAndFeel& getDefaultLookAndFeel();
    static void setDefaultLookAndFeel(LookAndFeel* newDefault);

    static constexpr std::uint32_t missingColour = 0xFFFF00FF;

private:
    void fillArea(Graphics& g, Rectangle<int> area, int colourId) const;

    std::map<int, Colour> colours_;
    float defaultFontHeight_ = 14.0f;
};

} // namespace pelorin
