#pragma once

#include "pelorin/graphics/Colour.h"
#include "pelorin/graphics/Graphics.h"
#include "pelorin/graphics/Image.h"
#include "pelorin/graphics/Rectangle.h"
#include "pelorin/graphics/Font.h"

#include <map>
#include <string>
#include <string_view>

namespace pelorin {

// A label as the user reads it: labels keep a doubled ampersand ("Fade In && Out"), which stands for one.
std::string labelShown(std::string_view text);

class Component;
class Button;
class TextButton;
class ToggleButton;
class ImageButton;
class Slider;
class Label;
class TextEditor;
class ComboBox;
class ScrollBar;
class TabButton;
class TabBar;
class ProgressBar;
class AlertWindow;

// The provider of widget drawing, fonts, metrics and default colours. Widgets never hold one: they
// fetch it through their component each time they paint or measure. The operations that read only
// components, sizes and colours draw here; those that read a widget class of the widgets library are
// drawn by its look-and-feel (pelorin/widgets/WidgetsLookAndFeel), which this library cannot see, so
// their bodies here only fill their area in the table's colour. The widgets library installs its own
// instance as the default the first time one of its widgets is made (provideDefaultDrawing).
class LookAndFeel {
public:
    LookAndFeel();
    virtual ~LookAndFeel();

    virtual Font getDefaultFont();
    virtual void drawButtonBackground(Graphics& g, Button& button, Colour background, bool mouseOver, bool pressed);
    virtual Font getTextButtonFont(TextButton& button, int buttonHeight);
    virtual void drawButtonText(Graphics& g, TextButton& button, bool mouseOver, bool pressed);
    virtual void drawToggleButton(Graphics& g, ToggleButton& button, bool mouseOver, bool pressed);
    virtual void drawTickBox(Graphics& g, Component& owner, Rectangle<float> box, bool ticked, bool enabled,
                             bool mouseOver, bool pressed);
    virtual void drawImageButton(Graphics& g, ImageButton& button, bool mouseOver, bool pressed);
    virtual void drawLinearSlider(Graphics& g, int x, int y, int width, int height, float valuePosition,
                                  float minimumPosition, float maximumPosition, Slider& slider);
    virtual void drawRotarySlider(Graphics& g, Rectangle<int> area, float proportion, float startAngle, float endAngle,
                                  Slider& slider);
    virtual int getSliderThumbRadius(Slider& slider);
    virtual Font getAuxiliaryFont();
    virtual void drawLabel(Graphics& g, Label& label);
    virtual Font getLabelFont(Label& label);
    virtual void fillTextEditorBackground(Graphics& g, int width, int height, TextEditor& editor);
    virtual void drawTextEditorOutline(Graphics& g, int width, int height, TextEditor& editor);
    virtual void drawComboBox(Graphics& g, int width, int height, bool buttonPressed, int buttonX, int buttonY,
                              int buttonWidth, int buttonHeight, ComboBox& box);
    // Any component of the box's size will do: only its height is read.
    virtual Font getComboBoxFont(Component& box);
    virtual void drawPopupMenuBackground(Graphics& g, int width, int height);
    virtual void drawPopupMenuItem(Graphics& g, Rectangle<int> area, bool isSeparator, bool isActive,
                                   bool isHighlighted, bool isTicked, bool hasSubMenu, const std::string& text,
                                   const std::string& shortcutText, Colour textColour);
    virtual void drawPopupMenuSectionHeader(Graphics& g, Rectangle<int> area, const std::string& text);
    virtual Font getPopupMenuFont();
    virtual void getIdealPopupMenuItemSize(const std::string& text, bool isSeparator, int standardHeight, int& width,
                                           int& height);
    virtual void drawPopupMenuUpDownArrow(Graphics& g, int width, int height, bool isScrollUp);
    virtual void drawScrollbar(Graphics& g, ScrollBar& bar, Rectangle<int> area, bool vertical, int thumbStart,
                               int thumbSize, bool mouseOver, bool dragging);
    virtual int getDefaultScrollbarWidth();
    virtual void drawTableHeaderBackground(Graphics& g, Component& header);
    virtual void drawTableHeaderColumn(Graphics& g, Component& header, const std::string& name, int columnId,
                                       int width, int height, bool mouseOver, bool pressed, int sortDirection);
    virtual void drawDisclosureTriangle(Graphics& g, Rectangle<float> area, Colour background, bool isOpen,
                                        bool mouseOver);
    virtual void drawTabButton(Graphics& g, TabButton& tab, bool mouseOver, bool pressed);
    virtual int getTabButtonBestWidth(TabButton& tab, int minimumWidth);
    virtual void drawTabBarEdge(Graphics& g, TabBar& bar);
    virtual void drawGroupOutline(Graphics& g, int width, int height, const std::string& title, int justification,
                                  Component& group);
    virtual void drawProgressBar(Graphics& g, ProgressBar& bar, int width, int height, double progress,
                                 const std::string& text);
    virtual void drawCornerResizer(Graphics& g, int width, int height, bool mouseOver, bool dragging);
    // A hook kept for subclasses; the default draws nothing.
    virtual void drawEmptyHook();
    virtual void drawTooltip(Graphics& g, const std::string& text, int width, int height);
    virtual Rectangle<int> getTooltipBounds(const std::string& text, Point<int> screenPosition,
                                            Rectangle<int> parentArea);
    virtual void drawAlertBox(Graphics& g, AlertWindow& alert, Rectangle<int> textArea);
    virtual Font getAlertWindowTitleFont();
    virtual Font getAlertWindowMessageFont();
    virtual int getAlertWindowButtonHeight();
    virtual void drawFocusOutline(Graphics& g, Rectangle<float> area, float cornerSize);

    // The mapped colour, or opaque magenta for an id in no table.
    Colour findColour(int colourId) const;
    void setColour(int colourId, Colour colour) { colours_[colourId] = colour; }
    const std::map<int, Colour>& getColours() const { return colours_; }
    float getDefaultFontHeight() const { return defaultFontHeight_; }

    // The process-wide override when one is set, else the drawing a higher library provided, else the
    // built-in instance.
    static LookAndFeel& getDefaultLookAndFeel();
    static void setDefaultLookAndFeel(LookAndFeel* newDefault);
    // Offered once by a library that knows the widget classes; the first offer stays.
    static void provideDefaultDrawing(LookAndFeel* drawing);

    static constexpr std::uint32_t missingColour = 0xFFFF00FF;

protected:
    // The rectangle shrunk by d on every side, never below zero size.
    static Rectangle<float> reduced(Rectangle<float> r, float d);
    // One line in the box at the justification; nothing for an empty text.
    static void drawTextIn(Graphics& g, const Font& font, const std::string& text, Rectangle<float> box,
                           int justification, bool ellipsis);

private:
    void fillArea(Graphics& g, Rectangle<int> area, int colourId) const;

    std::map<int, Colour> colours_;
    float defaultFontHeight_ = 14.0f;
};

} // namespace pelorin
