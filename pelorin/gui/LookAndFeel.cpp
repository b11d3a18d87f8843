#include "pelorin/gui/LookAndFeel.h"

#include "pelorin/gui/Component.h"
#include "pelorin/graphics/GlyphLayout.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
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
std::atomic<LookAndFeel*> providedDrawing {nullptr};

Rectangle<int> clipArea(Graphics& g) { return g.getInternalContext().getClipBounds(); }

} // namespace

std::string labelShown(std::string_view text)
{
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        shown += text[i];
        if (text[i] == '&' && i + 1 < text.size() && text[i + 1] == '&')
            ++i;
    }
    return shown;
}

LookAndFeel::LookAndFeel()
{
    for (const auto& [id, argb] : defaultColours)
        colours_[id] = Colour(argb);
}

LookAndFeel::~LookAndFeel()
{
    // Neither default may outlive the instance it points at (the provided one goes at process exit).
    LookAndFeel* self = this;
    defaultOverride.compare_exchange_strong(self, nullptr);
    self = this;
    providedDrawing.compare_exchange_strong(self, nullptr);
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
    if (LookAndFeel* provided = providedDrawing.load())
        return *provided;
    static LookAndFeel builtIn;
    return builtIn;
}

void LookAndFeel::setDefaultLookAndFeel(LookAndFeel* newDefault) { defaultOverride.store(newDefault); }

void LookAndFeel::provideDefaultDrawing(LookAndFeel* drawing)
{
    LookAndFeel* none = nullptr;
    providedDrawing.compare_exchange_strong(none, drawing);
}

void LookAndFeel::fillArea(Graphics& g, Rectangle<int> area, int colourId) const
{
    g.setColour(findColour(colourId));
    g.fillRect(area);
}

namespace {

// Every stroke of the scheme keeps the default mitre limit of 4.
PathStrokeType stroke(float thickness, int joint, int cap) { return PathStrokeType(thickness, joint, cap); }

Rectangle<float> sizeOf(int width, int height) { return {0, 0, float(width), float(height)}; }

constexpr int justifyLeftCentred = 33, justifyRightCentred = 34, justifyLeft = 1;
constexpr float ascentWithoutTypeface = 0.8f;

} // namespace

Rectangle<float> LookAndFeel::reduced(Rectangle<float> r, float d)
{
    return {r.x + d, r.y + d, std::max(r.width - 2 * d, 0.0f), std::max(r.height - 2 * d, 0.0f)};
}

void LookAndFeel::drawTextIn(Graphics& g, const Font& font, const std::string& text, Rectangle<float> box,
                             int justification, bool ellipsis)
{
    if (text.empty())
        return;
    g.setFont(font);
    g.drawText(text, box, justification, ellipsis);
}

Font LookAndFeel::getDefaultFont() { return Font(defaultFontHeight_, Font::plain); }

void LookAndFeel::drawButtonBackground(Graphics& g, Button&, Colour background, bool, bool)
{
    g.setColour(background);
    g.fillRect(clipArea(g));
}

Font LookAndFeel::getTextButtonFont(TextButton&, int buttonHeight)
{
    return Font(std::min(0.6f * float(buttonHeight), 15.0f), Font::plain);
}

void LookAndFeel::drawButtonText(Graphics&, TextButton&, bool, bool) {}
void LookAndFeel::drawToggleButton(Graphics& g, ToggleButton&, bool, bool) { fillArea(g, clipArea(g), 0x1000100); }

void LookAndFeel::drawTickBox(Graphics& g, Component& owner, Rectangle<float> box, bool ticked, bool enabled,
                              bool mouseOver, bool pressed)
{
    constexpr float corner = 3.0f;
    if (!ticked) {
        g.setColour(findColour(0x1000200).brighter(mouseOver ? 0.12f : 0.0f));
        g.fillRoundedRectangle(box, corner);
        g.setColour(findColour(0x1000205).brighter(mouseOver || pressed ? 0.3f : 0.0f));
        g.drawRoundedRectangle(reduced(box, 0.5f), corner, 1.0f);
        return;
    }
    g.setColour(findColour(0x1000101).withMultipliedAlpha(enabled ? 1.0f : 0.5f));
    g.fillRoundedRectangle(box, corner);
    Path tick;
    tick.startNewSubPath(box.x + 0.24f * box.width, box.y + 0.52f * box.height);
    tick.lineTo(box.x + 0.43f * box.width, box.y + 0.71f * box.height);
    tick.lineTo(box.x + 0.77f * box.width, box.y + 0.31f * box.height);
    g.setColour(owner.findColour(enabled ? 0x1006502 : 0x1006503));
    g.strokePath(tick, stroke(std::max(0.12f * box.width, 1.5f), PathStrokeType::curved, PathStrokeType::rounded));
}

void LookAndFeel::drawImageButton(Graphics& g, ImageButton&, bool, bool) { fillArea(g, clipArea(g), 0x1004011); }

void LookAndFeel::drawLinearSlider(Graphics& g, int x, int y, int width, int height, float, float, float, Slider&)
{
    fillArea(g, {x, y, width, height}, 0x1001200);
}

void LookAndFeel::drawRotarySlider(Graphics& g, Rectangle<int> area, float, float, float, Slider&)
{
    fillArea(g, area, 0x1001312);
}

int LookAndFeel::getSliderThumbRadius(Slider&) { return 7; }
Font LookAndFeel::getAuxiliaryFont() { return getDefaultFont(); }
void LookAndFeel::drawLabel(Graphics& g, Label&) { fillArea(g, clipArea(g), 0x1000280); }
Font LookAndFeel::getLabelFont(Label&) { return getDefaultFont(); }

void LookAndFeel::fillTextEditorBackground(Graphics& g, int width, int height, TextEditor&)
{
    fillArea(g, {0, 0, width, height}, 0x1000200);
}

void LookAndFeel::drawTextEditorOutline(Graphics&, int, int, TextEditor&) {}

void LookAndFeel::drawComboBox(Graphics& g, int width, int height, bool, int, int, int, int, ComboBox&)
{
    fillArea(g, {0, 0, width, height}, 0x1000B00);
}

Font LookAndFeel::getComboBoxFont(Component& box)
{
    return Font(std::min(float(box.getHeight()) * 0.62f, defaultFontHeight_ + 0.5f), Font::plain);
}

void LookAndFeel::drawPopupMenuBackground(Graphics& g, int width, int height)
{
    constexpr float corner = 5.0f;
    g.setColour(findColour(0x1000700));
    g.fillRoundedRectangle(sizeOf(width, height), corner);
    g.setColour(findColour(0x1000C00));
    g.drawRoundedRectangle(reduced(sizeOf(width, height), 0.5f), corner, 1.0f);
}

void LookAndFeel::drawPopupMenuItem(Graphics& g, Rectangle<int> area, bool isSeparator, bool isActive,
                                    bool isHighlighted, bool isTicked, bool hasSubMenu, const std::string& text,
                                    const std::string& shortcutText, Colour textColour)
{
    if (isSeparator) {
        g.setColour(findColour(0x1000C00));
        g.fillRect(Rectangle<float> {float(area.x + 8), float(area.y + area.height / 2) - 0.5f,
                                     float(area.width - 16), 1.0f});
        return;
    }
    const Rectangle<float> work {float(area.x + 4), float(area.y + 1), float(std::max(area.width - 8, 0)),
                                 float(std::max(area.height - 2, 0))};
    Colour colour = textColour.getAlpha() != 0 ? textColour : findColour(0x1000600);
    if (isActive && isHighlighted) {
        g.setColour(findColour(0x1000900));
        g.fillRoundedRectangle(work, 4.0f);
        colour = findColour(0x1000800);
    }
    if (!isActive)
        colour = colour.withMultipliedAlpha(0.4f);
    const Font font = getPopupMenuFont();
    const float ax = work.x, mid = work.y + work.height / 2;
    if (isTicked) {
        Path tick;
        tick.startNewSubPath(ax + 7, mid);
        tick.lineTo(ax + 10.5f, mid + 3.5f);
        tick.lineTo(ax + 17, mid - 4);
        g.setColour(colour);
        g.strokePath(tick, stroke(1.8f, PathStrokeType::curved, PathStrokeType::rounded));
    }
    Rectangle<float> box {ax + 24, work.y, std::max(work.width - 24 - (hasSubMenu ? 20.0f : 8.0f), 0.0f),
                          work.height};
    if (!shortcutText.empty()) {
        g.setColour(colour.withMultipliedAlpha(0.6f));
        drawTextIn(g, font, shortcutText, box, justifyRightCentred, true);
        box.width = std::max(box.width - (font.getStringWidth(shortcutText) + 12), 0.0f);
    }
    g.setColour(colour);
    drawTextIn(g, font, labelShown(text), box, justifyLeftCentred, true);
    if (hasSubMenu) {
        const float rx = work.x + work.width - 12;
        Path arrow;
        arrow.startNewSubPath(rx - 2.5f, mid - 4.5f);
        arrow.lineTo(rx + 2, mid);
        arrow.lineTo(rx - 2.5f, mid + 4.5f);
        g.setColour(colour);
        g.strokePath(arrow, stroke(1.5f, PathStrokeType::curved, PathStrokeType::rounded));
    }
}

void LookAndFeel::drawPopupMenuSectionHeader(Graphics& g, Rectangle<int> area, const std::string& text)
{
    g.setColour(findColour(0x1000601));
    drawTextIn(g, Font(defaultFontHeight_ - 2, Font::bold), text,
               {float(area.x + 12), float(area.y + 4), float(std::max(area.width - 12, 0)),
                float(std::max(area.height - 4, 0))},
               justifyLeftCentred, true);
}

Font LookAndFeel::getPopupMenuFont() { return getDefaultFont(); }

void LookAndFeel::getIdealPopupMenuItemSize(const std::string& text, bool isSeparator, int standardHeight, int& width,
                                            int& height)
{
    if (isSeparator) {
        width = 50;
        height = 9;
        return;
    }
    width = int(std::ceil(getPopupMenuFont().getStringWidth(labelShown(text)))) + 52;
    height = standardHeight >= 1 ? standardHeight : 24;
}

void LookAndFeel::drawPopupMenuUpDownArrow(Graphics& g, int width, int height, bool isScrollUp)
{
    const float cx = float(width) / 2, cy = float(height) / 2, tip = isScrollUp ? -2.5f : 2.5f;
    Path arrow;
    arrow.addTriangle({cx - 5, cy - tip}, {cx + 5, cy - tip}, {cx, cy + tip});
    g.setColour(findColour(0x1000600).withMultipliedAlpha(0.6f));
    g.fillPath(arrow);
}

void LookAndFeel::drawScrollbar(Graphics& g, ScrollBar&, Rectangle<int> area, bool vertical, int thumbStart,
                                int thumbSize, bool, bool)
{
    fillArea(g, area, 0x1000401);
    if (thumbSize > 0)
        fillArea(g,
                 vertical ? Rectangle<int> {area.x, thumbStart, area.width, thumbSize}
                          : Rectangle<int> {thumbStart, area.y, thumbSize, area.height},
                 0x1000400);
}

int LookAndFeel::getDefaultScrollbarWidth() { return 10; }

void LookAndFeel::drawTableHeaderBackground(Graphics& g, Component& header)
{
    g.setColour(header.findColour(0x1003810));
    g.fillRect(clipArea(g));
    g.setColour(header.findColour(0x1003820));
    g.fillRect(Rectangle<int> {0, header.getHeight() - 1, header.getWidth(), 1});
}

void LookAndFeel::drawTableHeaderColumn(Graphics& g, Component& header, const std::string& name, int, int width,
                                        int height, bool mouseOver, bool pressed, int sortDirection)
{
    if (mouseOver || pressed) {
        g.setColour(header.findColour(0x1003830).withMultipliedAlpha(pressed ? 1.0f : 0.7f));
        g.fillRect(Rectangle<int> {0, 0, width, height - 1});
    }
    float tw = float(width - 16);
    if (sortDirection != 0) {
        const float ax = float(width - 12), ay = float(height) / 2;
        Path arrow;
        if (sortDirection > 0)
            arrow.addTriangle({ax - 4, ay + 2}, {ax + 4, ay + 2}, {ax, ay - 3});
        else
            arrow.addTriangle({ax - 4, ay - 2}, {ax + 4, ay - 2}, {ax, ay + 3});
        g.setColour(header.findColour(0x1003800));
        g.fillPath(arrow);
        tw = std::max(tw - 12, 0.0f);
    }
    g.setColour(header.findColour(0x1003800));
    drawTextIn(g, Font(defaultFontHeight_ - 1, Font::bold), name, {8, 0, tw, float(height)}, justifyLeftCentred, true);
    g.setColour(header.findColour(0x1003820));
    g.fillRect(Rectangle<int> {width - 1, 4, 1, height - 8});
}

void LookAndFeel::drawDisclosureTriangle(Graphics& g, Rectangle<float> area, Colour background, bool isOpen,
                                         bool mouseOver)
{
    const float cx = area.x + area.width / 2, cy = area.y + area.height / 2;
    const float s = 0.45f * std::min(area.width, area.height);
    Path p;
    if (isOpen)
        p.addTriangle({cx - 0.6f * s, cy - 0.35f * s}, {cx + 0.6f * s, cy - 0.35f * s}, {cx, cy + 0.45f * s});
    else
        p.addTriangle({cx - 0.35f * s, cy - 0.6f * s}, {cx + 0.45f * s, cy}, {cx - 0.35f * s, cy + 0.6f * s});
    g.setColour(background.contrasting(1.0f).withAlpha(mouseOver ? 0.9f : 0.6f));
    g.fillPath(p);
}

void LookAndFeel::drawTabButton(Graphics& g, TabButton&, bool, bool) { fillArea(g, clipArea(g), 0x1000100); }
int LookAndFeel::getTabButtonBestWidth(TabButton&, int minimumWidth) { return minimumWidth; }
void LookAndFeel::drawTabBarEdge(Graphics&, TabBar&) {}

void LookAndFeel::drawGroupOutline(Graphics& g, int width, int height, const std::string& title, int justification,
                                   Component& group)
{
    constexpr float corner = 5.0f;
    const Font font(defaultFontHeight_ - 1, Font::bold);
    const float fh = font.getHeight();
    const float tw = title.empty() ? 0.0f : font.getStringWidth(title) + 8;
    const float tl = (justification & 4) != 0 ? (float(width) - tw) / 2
                     : (justification & 2) != 0 ? float(width) - tw - 10
                                                : 10.0f;
    const float mid = fh / 2, r = float(width) - 0.5f, b = float(height) - 0.5f;
    Path p;
    p.startNewSubPath(tl + 0.5f, mid);
    p.lineTo(0.5f + corner, mid);
    p.quadraticTo(0.5f, mid, 0.5f, mid + corner);
    p.lineTo(0.5f, b - corner);
    p.quadraticTo(0.5f, b, 0.5f + corner, b);
    p.lineTo(r - corner, b);
    p.quadraticTo(r, b, r, b - corner);
    p.lineTo(r, mid + corner);
    p.quadraticTo(r, mid, r - corner, mid);
    p.lineTo(tl + 0.5f + tw, mid);
    g.setColour(group.findColour(0x1005400));
    g.strokePath(p, stroke(1.0f, PathStrokeType::mitred, PathStrokeType::butt));
    if (!title.empty()) {
        g.setColour(group.findColour(0x1005410));
        drawTextIn(g, font, title, {tl + 4, 0, tw, fh}, justifyLeftCentred, true);
    }
}

void LookAndFeel::drawProgressBar(Graphics& g, ProgressBar&, int width, int height, double progress,
                                  const std::string&)
{
    fillArea(g, {0, 0, width, height}, 0x1001900);
    const double shown = std::clamp(progress, 0.0, 1.0);
    fillArea(g, {0, 0, int(double(width) * shown), height}, 0x1001A00);
}

void LookAndFeel::drawCornerResizer(Graphics& g, int width, int height, bool mouseOver, bool dragging)
{
    g.setColour(findColour(0x1000E00).withMultipliedAlpha(dragging ? 1.0f : mouseOver ? 0.8f : 0.45f));
    const float w = float(width), h = float(height), m = float(std::min(width, height));
    for (const float k : {0.3f, 0.6f, 0.9f})
        g.drawLine(w - k * m, h - 1, w - 1, h - k * m, 1.2f);
}

void LookAndFeel::drawEmptyHook() {}

void LookAndFeel::drawTooltip(Graphics& g, const std::string& text, int width, int height)
{
    constexpr float corner = 4.0f;
    g.setColour(findColour(0x1001B00));
    g.fillRoundedRectangle(sizeOf(width, height), corner);
    g.setColour(findColour(0x1001C10));
    g.drawRoundedRectangle(reduced(sizeOf(width, height), 0.5f), corner, 1.0f);
    if (text.empty())
        return;
    const Font font(defaultFontHeight_ - 1, Font::plain);
    const float ascent = font.getTypeface() ? font.getTypeface()->getAscent() : ascentWithoutTypeface;
    g.setColour(findColour(0x1001C00));
    g.setFont(font);
    g.drawMultiLineText(text, 8, font.getHeight() * ascent + 4, float(width - 16), justifyLeft, 0.0f);
}

Rectangle<int> LookAndFeel::getTooltipBounds(const std::string& text, Point<int> position, Rectangle<int> parent)
{
    constexpr float wrapWidth = 380.0f;
    const Font font(13.0f, Font::plain);
    GlyphLayout layout;
    layout.addJustifiedText(font, text, 0, 0, wrapWidth, justifyLeft, 0.0f);
    const Rectangle<float> box = layout.getBoundingBox(0, -1, true);
    const int tw = int(std::ceil(box.width));
    const int th = int(std::ceil(std::max(font.getHeight(), box.height)));
    const int w = tw + 18, h = th + 10;
    int x = position.x, y = position.y;
    if (x + w > parent.x + parent.width)
        x = parent.x + parent.width - tw - 20;
    if (y + h > parent.y + parent.height)
        y = position.y - th - 34;
    return {std::max(x, parent.x), std::max(y, parent.y), w, h};
}

void LookAndFeel::drawAlertBox(Graphics& g, AlertWindow&, Rectangle<int>) { fillArea(g, clipArea(g), 0x1001800); }
Font LookAndFeel::getAlertWindowTitleFont() { return Font(17.0f, Font::bold); }
Font LookAndFeel::getAlertWindowMessageFont() { return Font(14.0f, Font::plain); }
int LookAndFeel::getAlertWindowButtonHeight() { return 28; }

void LookAndFeel::drawFocusOutline(Graphics& g, Rectangle<float> area, float cornerSize)
{
    g.setColour(findColour(0x1000206));
    g.drawRoundedRectangle(reduced(area, 0.5f), cornerSize, 1.5f);
}

} // namespace pelorin
