#include "pelorin/gui/LookAndFeel.h"

#include "pelorin/gui/Component.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <utility>

namespace pelorin {

namespace {

// The dark theme of every window, inserted in this order.
constexpr std::array<std::pair<int, std::uint32_t>, 77> defaultColours {{
    {0x1000100, 0xFF2A2D35}, {0x1000101, 0xFF4F8CFF}, {0x1000102, 0xFFE8E9ED}, {0x1000103, 0xFFFFFFFF},
    {0x1006501, 0xFFE8E9ED}, {0x1006502, 0xFFFFFFFF}, {0x1006503, 0xFF9AA0AB}, {0x1004010, 0xFFE8E9ED},
    {0x1004013, 0xFFFFFFFF}, {0x1004011, 0x00000000}, {0x1004012, 0xFF4F8CFF}, {0x1000280, 0x00000000},
    {0x1000281, 0xFFE8E9ED}, {0x1000282, 0x00000000}, {0x1000283, 0xFF15171B}, {0x1000284, 0xFFE8E9ED},
    {0x1000285, 0xFF4F8CFF}, {0x1000200, 0xFF15171B}, {0x1000201, 0xFFE8E9ED}, {0x1000202, 0x6E4F8CFF},
    {0x1000203, 0xFFE8E9ED}, {0x1000205, 0xFF3D414B}, {0x1000206, 0xFF4F8CFF}, {0x1000207, 0x38000000},
    {0x1001200, 0xFF2A2D35}, {0x1001300, 0xFFF2F3F5}, {0x1001310, 0xFF4F8CFF}, {0x1001311, 0xFF4F8CFF},
    {0x1001312, 0xFF3D414B}, {0x1001400, 0xFFE8E9ED}, {0x1001500, 0x00000000}, {0x1001600, 0x6E4F8CFF},
    {0x1001700, 0x00000000}, {0x1000B00, 0xFF2A2D35}, {0x1000A00, 0xFFE8E9ED}, {0x1000C00, 0xFF3D414B},
    {0x1000D00, 0xFF2A2D35}, {0x1000E00, 0xFF9AA0AB}, {0x1000F00, 0xFF4F8CFF}, {0x1000700, 0xFF24262D},
    {0x1000600, 0xFFE8E9ED}, {0x1000601, 0xFF9AA0AB}, {0x1000900, 0xFF4F8CFF}, {0x1000800, 0xFFFFFFFF},
    {0x1000300, 0x00000000}, {0x1000400, 0xFF5B606B}, {0x1000401, 0x00000000}, {0x1002800, 0xFF15171B},
    {0x1002810, 0xFF3D414B}, {0x1002820, 0xFFE8E9ED}, {0x1003800, 0xFF9AA0AB}, {0x1003810, 0xFF2A2D35},
    {0x1003820, 0xFF3D414B}, {0x1003830, 0xFF333743}, {0x1000500, 0xFF15171B}, {0x1000501, 0xFF3D414B},
    {0x1000502, 0xFF4F8CFF}, {0x1000503, 0x5A4F8CFF}, {0x1000504, 0x00000000}, {0x1000505, 0x00000000},
    {0x1005812, 0xFF3D414B}, {0x1005813, 0xFF9AA0AB}, {0x1005814, 0xFF4F8CFF}, {0x1005815, 0xFFE8E9ED},
    {0x1005800, 0xFF1B1D22}, {0x1005801, 0xFF3D414B}, {0x1005400, 0xFF3D414B}, {0x1005410, 0xFF9AA0AB},
    {0x1001900, 0xFF2A2D35}, {0x1001A00, 0xFF4F8CFF}, {0x1001B00, 0xF0303340}, {0x1001C00, 0xFFE8E9ED},
    {0x1001C10, 0xFF3D414B}, {0x1001800, 0xFF24262D}, {0x1001810, 0xFFE8E9ED}, {0x1001820, 0xFF3D414B},
    {0x1005700, 0xFF1B1D22},
}};

std::atomic<LookAndFeel*> defaultOverride {nullptr};

Rectangle<int> clipArea(Graphics& g) { return g.getInternalContext().getClipBounds(); }

} // namespace

LookAndFeel::LookAndFeel()
{
    for (const auto& [id, argb] : defaultColours)
        colours_[id] = Colour(argb);
}

LookAndFeel::~LookAndFeel()
{
    LookAndFeel* self = this;
    defaultOverride.compare_exchange_strong(self, nullptr);
}

Colour LookAndFeel::findColour(int colourId) const
{
    const auto it = colours_.find(colourId);
    return it != colours_.end() ? it->second : Colour(missingColour);
}

LookAndFeel& LookAndFeel::getDefaultLookAndFeel()
{
    if (LookAndFeel* chosen = defaultOverride.load())
        return *chosen;
    static LookAndFeel builtIn;
    return builtIn;
}

void LookAndFeel::setDefaultLookAndFeel(LookAndFeel* newDefault) { defaultOverride.store(newDefault); }

void LookAndFeel::fillArea(Graphics& g, Rectangle<int> area, int colourId) const
{
    g.setColour(findColour(colourId));
    g.fillRect(area);
}

Font LookAndFeel::getDefaultFont() { return Font(defaultFontHeight_, Font::plain); }

void LookAndFeel::drawButtonBackground(Graphics& g, Button&, Colour fill, bool, bool)
{
    g.setColour(fill);
    g.fillRect(clipArea(g));
}

Font LookAndFeel::getTextButtonFont(TextButton&, int buttonHeight)
{
    return Font(std::min(defaultFontHeight_, float(buttonHeight) * 0.6f), Font::plain);
}

void LookAndFeel::drawButtonText(Graphics&, TextButton&, bool, bool) {}
void LookAndFeel::drawToggleButton(Graphics& g, ToggleButton&, bool, bool) { fillArea(g, clipArea(g), 0x1000100); }

void LookAndFeel::drawTickBox(Graphics& g, Component&, Rectangle<float> box, bool ticked, bool, bool, bool)
{
    g.setColour(findColour(ticked ? 0x1000101 : 0x1000100));
    g.fillRect(box);
}

void LookAndFeel::drawImageButton(Graphics& g, const Image& image, Rectangle<int> area, Colour, float opacity,
                                  Button&, bool, bool)
{
    g.setOpacity(opacity);
    g.drawImage(image, {float(area.x), float(area.y), float(area.width), float(area.height)},
                {0, 0, image.getWidth(), image.getHeight()});
}

void LookAndFeel::drawLinearSlider(Graphics& g, Rectangle<int> area, float, int, Slider&)
{
    fillArea(g, area, 0x1001200);
}

void LookAndFeel::drawRotarySlider(Graphics& g, Rectangle<int> area, float, float, float, Slider&)
{
    fillArea(g, area, 0x1001312);
}

int LookAndFeel::getSliderThumbRadius(Slider&) { return 7; }
Font LookAndFeel::getSliderTextFont(Slider&) { return getDefaultFont(); }
void LookAndFeel::drawLabel(Graphics& g, Label&) { fillArea(g, clipArea(g), 0x1000280); }
Font LookAndFeel::getLabelFont(Label&) { return getDefaultFont(); }

void LookAndFeel::fillTextEditorBackground(Graphics& g, int width, int height, TextEditor&)
{
    fillArea(g, {0, 0, width, height}, 0x1000200);
}

void LookAndFeel::drawTextEditorOutline(Graphics&, int, int, TextEditor&) {}

void LookAndFeel::drawComboBox(Graphics& g, int width, int height, bool, Rectangle<int>, ComboBox&)
{
    fillArea(g, {0, 0, width, height}, 0x1000B00);
}

Font LookAndFeel::getComboBoxFont(Component& box)
{
    return Font(std::min(float(box.getHeight()) * 0.62f, defaultFontHeight_ + 0.5f), Font::plain);
}

void LookAndFeel::drawPopupMenuBackground(Graphics& g, int width, int height)
{
    fillArea(g, {0, 0, width, height}, 0x1000700);
}

void LookAndFeel::drawPopupMenuItem(Graphics& g, Rectangle<int> area, bool, bool, bool highlighted, bool, bool,
                                    const std::string&, const std::string&, Colour)
{
    if (highlighted)
        fillArea(g, area, 0x1000900);
}

void LookAndFeel::drawPopupMenuSectionHeader(Graphics&, Rectangle<int>, const std::string&) {}
Font LookAndFeel::getPopupMenuFont() { return getDefaultFont(); }

void LookAndFeel::getIdealPopupMenuItemSize(const std::string&, bool isSeparator, int standardHeight, int& width,
                                            int& height)
{
    height = isSeparator ? 8 : (standardHeight > 0 ? standardHeight : 24);
    width = 80;
}

void LookAndFeel::drawPopupMenuUpDownArrow(Graphics& g, int width, int height, bool)
{
    fillArea(g, {0, 0, width, height}, 0x1000700);
}

void LookAndFeel::drawScrollbar(Graphics& g, ScrollBar&, Rectangle<int> area, bool vertical, int thumbStart,
                                int thumbSize, bool, bool)
{
    fillArea(g, area, 0x1000401);
    if (thumbSize > 0)
        fillArea(g,
                 vertical ? Rectangle<int> {area.x, area.y + thumbStart, area.width, thumbSize}
                          : Rectangle<int> {area.x + thumbStart, area.y, thumbSize, area.height},
                 0x1000400);
}

int LookAndFeel::getDefaultScrollbarWidth() { return 10; }
void LookAndFeel::drawTableHeaderBackground(Graphics& g, Component&) { fillArea(g, clipArea(g), 0x1003810); }

void LookAndFeel::drawTableHeaderColumn(Graphics& g, Component&, const std::string&, int width, int height,
                                        bool mouseOver, bool, int)
{
    if (mouseOver)
        fillArea(g, {0, 0, width, height}, 0x1003830);
}

void LookAndFeel::drawArrowButton(Graphics& g, Button&, bool, bool) { fillArea(g, clipArea(g), 0x1000E00); }
void LookAndFeel::drawTabButton(Graphics& g, Button&, bool, bool) { fillArea(g, clipArea(g), 0x1000100); }
int LookAndFeel::getTabButtonBestWidth(Button&, int tabDepth) { return std::max(tabDepth, 0) * 3; }

void LookAndFeel::drawTabAreaBehindFrontButton(Graphics& g, Component&, int width, int height)
{
    fillArea(g, {0, std::max(0, height - 1), width, 1}, 0x1005812);
}

void LookAndFeel::drawGroupOutline(Graphics& g, int width, int height, const std::string&, int, Component&)
{
    g.setColour(findColour(0x1005400));
    g.drawRect(Rectangle<float> {0.5f, 0.5f, float(width) - 1.0f, float(height) - 1.0f}, 1.0f);
}

void LookAndFeel::drawProgressBar(Graphics& g, ProgressBar&, int width, int height, double progress,
                                  const std::string&)
{
    fillArea(g, {0, 0, width, height}, 0x1001900);
    const double shown = std::clamp(progress, 0.0, 1.0);
    fillArea(g, {0, 0, int(double(width) * shown), height}, 0x1001A00);
}

void LookAndFeel::drawCornerResizer(Graphics& g, int width, int height, bool, bool)
{
    // The lower-right triangle that takes the clicks.
    Path triangle;
    triangle.startNewSubPath(float(width), 0.0f);
    triangle.lineTo(float(width), float(height));
    triangle.lineTo(0.0f, float(height));
    triangle.closeSubPath();
    g.setColour(findColour(0x1000E00));
    g.fillPath(triangle);
}

void LookAndFeel::drawResizableFrame(Graphics&, int, int) {}

void LookAndFeel::drawTooltip(Graphics& g, const std::string&, int width, int height)
{
    fillArea(g, {0, 0, width, height}, 0x1001B00);
}

Rectangle<int> LookAndFeel::getTooltipBounds(const std::string& text, Point<int> screenPosition, Rectangle<int>)
{
    return {screenPosition.x, screenPosition.y + 24, int(text.size()) * 7 + 12, 22};
}

void LookAndFeel::drawAlertBox(Graphics& g, AlertWindow&, Rectangle<int>) { fillArea(g, clipArea(g), 0x1001800); }
Font LookAndFeel::getAlertWindowTitleFont() { return Font(17.0f, Font::bold); }
Font LookAndFeel::getAlertWindowMessageFont() { return Font(14.0f, Font::plain); }
int LookAndFeel::getAlertWindowButtonHeight() { return 28; }
void LookAndFeel::drawFocusOutline(Graphics&, Component&) {}

} // namespace pelorin
