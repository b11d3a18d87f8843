/*
 * Draws the stock widgets: buttons, sliders, labels, editors, combo boxes, scroll bars, tabs,
 * progress bars and alert boxes. One shared instance is offered to LookAndFeel as the default
 * drawing, and widget constructors may ask for that repeatedly. The methods read state and colours
 * from the widget they are given and paint in its own coordinates, starting at (0, 0). Later fills
 * cover earlier ones, so the order of calls within a method sets what lies on top. Sizes mostly
 * follow the widget's height up to a fixed cap.
 */
#include "pelorin/widgets/WidgetsLookAndFeel.h"

#include "pelorin/widgets/AlertWindow.h"
#include "pelorin/widgets/Button.h"
#include "pelorin/widgets/ComboBox.h"
#include "pelorin/widgets/ImageButton.h"
#include "pelorin/widgets/Label.h"
#include "pelorin/widgets/ProgressBar.h"
#include "pelorin/widgets/ScrollBar.h"
#include "pelorin/widgets/Slider.h"
#include "pelorin/widgets/TabBar.h"
#include "pelorin/widgets/TextEditor.h"

#include <algorithm>
#include <cmath>

namespace pelorin {

namespace {
constexpr int justifyCentred = 36, justifyLeftCentred = 33, justifyLeft = 1;
constexpr float messageAlpha = 0.85f;
constexpr float ascentWithoutTypeface = 0.8f;
constexpr float buttonCorner = 4.0f;
constexpr float disabledSliderAlpha = 0.45f;
constexpr std::uint32_t thumbShadow = 0x40000000;
constexpr std::uint8_t thumbRingAlpha = 0x78;

Rectangle<float> sizeOf(const Component& c) { return {0, 0, float(c.getWidth()), float(c.getHeight())}; }

PathStrokeType roundStroke(float thickness) { return PathStrokeType(thickness, PathStrokeType::curved, PathStrokeType::rounded); }

float enabledAlpha(const Component& c, float disabled = 0.5f) { return c.isEnabled() ? 1.0f : disabled; }

// Replaces the alpha where withMultipliedAlpha scales it: 0xFF102030 with 0x78 becomes 0x78102030.
Colour withAlphaByte(Colour c, std::uint8_t alpha) { return Colour((c.getARGB() & 0x00FFFFFFu) | (std::uint32_t(alpha) << 24)); }

} // namespace

void WidgetsLookAndFeel::installAsDefaultDrawing()
{
    // Built on the first call and kept until the program ends, so the pointer handed over stays
    // valid and later calls pass the same one.
    static WidgetsLookAndFeel drawing;
    LookAndFeel::provideDefaultDrawing(&drawing);
}

void WidgetsLookAndFeel::drawButtonBackground(Graphics& g, Button& button, Colour background, bool mouseOver,
                                              bool pressed)
{
    // A one-pixel stroke is centred on its path. Half a pixel of inset makes it cover 0 to 1
    // instead of -0.5 to 0.5, where its outer half would fall outside the button.
    const Rectangle<float> area = reduced(sizeOf(button), 0.5f);
    Colour c = background.withMultipliedAlpha(enabledAlpha(button));
    if (pressed)
        c = c.darker(0.15f);
    else if (mouseOver)
        c = c.brighter(0.12f);
    const int e = button.connectedEdgeFlags;
    // A corner is square when either of the two edges meeting there is joined to a neighbour. With
    // only bit 1 set, the first and last corners below become 0 and the other two keep 4.
    const auto corner = [e](int a, int b) { return (e & (a | b)) != 0 ? 0.0f : buttonCorner; };
    Path p;
    p.addRoundedRectangle(area, corner(1, 4), corner(2, 4), corner(2, 8), corner(1, 8));
    g.setColour(c);
    g.fillPath(p);
    // A button that is toggled on gets an outline of zero alpha, so its fill stands alone.
    g.setColour(findColour(0x1000205).withMultipliedAlpha(button.getToggleState() ? 0.0f : 1.0f));
    g.strokePath(p, PathStrokeType(1.0f, PathStrokeType::mitred, PathStrokeType::butt));
    if (button.hasFocus(false) && !mouseOver && !pressed)
        drawFocusOutline(g, sizeOf(button), buttonCorner);
}

void WidgetsLookAndFeel::drawButtonText(Graphics& g, TextButton& button, bool, bool pressed)
{
    const Font font = getTextButtonFont(button, button.getHeight());
    g.setColour(button.findColour(button.getToggleState() ? 0x1000103 : 0x1000102)
                    .withMultipliedAlpha(enabledAlpha(button)));
    const float w = float(button.getWidth()), h = float(button.getHeight());
    // The side margin grows with the height up to 8: a button 20 high has 6, one 40 high has 8.
    const float e = std::min(0.3f * h, 8.0f);
    const float bh = std::max(h - 4, 0.0f);
    // The text box leaves 2 pixels above and below, and a press lowers it by half a pixel: at a
    // height of 24 it starts at 2, or at 2.5 when pressed.
    const Rectangle<float> box {e, (h - bh) / 2 + (pressed ? 0.5f : 0.0f), std::max(w - 2 * e, 0.0f), bh};
    drawTextIn(g, font, button.getButtonText(), box, justifyCentred, true);
}

void WidgetsLookAndFeel::drawToggleButton(Graphics& g, ToggleButton& button, bool mouseOver, bool pressed)
{
    const float w = float(button.getWidth()), h = float(button.getHeight());
    // The mark is 0.7 of the height, at most 16, and centred vertically: a height of 20 gives a
    // mark of 14 starting at 3.
    const float f = std::min(0.7f * h, 16.0f), y0 = (h - f) / 2, x0 = 3.0f;
    const float a = enabledAlpha(button);
    const bool on = button.getToggleState();
    if (button.radioGroupId != 0) {
        if (on) {
            g.setColour(findColour(0x1000101).withMultipliedAlpha(a));
            g.fillEllipse({x0, y0, f, f});
            // The dot is 0.36 of the mark's diameter: for 16 it is 5.76, leaving 5.12 on each
            // side.
            const float m = std::max(f - 0.64f * f, 0.0f);
            g.setColour(button.findColour(0x1006502).withMultipliedAlpha(a));
            g.fillEllipse({x0 + (f - m) / 2, y0 + (f - m) / 2, m, m});
        } else {
            g.setColour(findColour(0x1000200).brighter(mouseOver ? 0.12f : 0.0f));
            g.fillEllipse({x0, y0, f, f});
            g.setColour(findColour(0x1000205).brighter(mouseOver || pressed ? 0.3f : 0.0f));
            const float d = std::max(f - 1, 0.0f);
            g.drawEllipse({x0 + 0.5f, y0 + 0.5f, d, d}, 1.0f);
        }
    } else {
        drawTickBox(g, button, {x0, y0, f, f}, on, button.isEnabled(), mouseOver, pressed);
    }
    g.setColour(button.findColour(0x1006501).withMultipliedAlpha(a));
    const Font font = getDefaultFont();
    // The mark ends at f + 3, so the caption starts 7 pixels after it; a button too narrow for
    // both gets a caption of zero width.
    const Rectangle<float> caption {f + 10, 0, std::max(w - f - 10, 0.0f), h};
    // A button laid out taller than two lines wraps a caption too wide for one line rather than cutting it.
    const int lines = int(h / font.getHeight());
    // Room for two bare lines is not enough: with a font 15 high, wrapping starts at a height of
    // 37.5 and not at 30. The 2 pixels make a caption that barely fits wrap as well.
    if (lines >= 2 && h >= 2.5f * font.getHeight() && font.getStringWidth(button.getButtonText()) > caption.width - 2.0f) {
        g.setFont(font);
        g.drawFittedText(button.getButtonText(), Rectangle<int> {int(caption.x), 0, int(caption.width), int(h)},
                         justifyLeftCentred, lines, 1.0f);
    } else {
        drawTextIn(g, font, button.getButtonText(), caption, justifyLeftCentred, true);
    }
    // Unlike a push button's, the ring stays while the pointer is over the box: a box just clicked has the
    // keys, and shows it.
    if (button.hasFocus(false) && !pressed)
        drawFocusOutline(g, {1, y0 - 2, f + 4, f + 4}, buttonCorner);
}

void WidgetsLookAndFeel::drawImageButton(Graphics& g, ImageButton& button, bool mouseOver, bool pressed)
{
    const bool on = button.getToggleState();
    const float w = float(button.getWidth()), h = float(button.getHeight());
    Colour background = button.findColour(on ? ImageButton::backgroundOnColourId : ImageButton::backgroundOffColourId);
    if (button.style == ImageButton::onButtonBackground) {
        // In this style an untoggled button takes the look's ordinary button colour, and the
        // button's own background colour is used only when it is on.
        if (!on)
            background = findColour(0x1000100);
        drawButtonBackground(g, button, background, mouseOver, pressed);
    } else if (background.getAlpha() != 0) {
        g.setColour(background);
        g.fillRoundedRectangle({0, 0, w, h}, buttonCorner);
    }
    if (Drawable* picture = button.getCurrentImage()) {
        // Disabled is tested first, so hovering does not brighten a disabled picture. Pressing
        // drops the hover's full opacity back to 0.9, which gives the click a visible response.
        const float opacity = !button.isEnabled() ? 0.4f : (!pressed && mouseOver) ? 1.0f : 0.9f;
        if (button.style == ImageButton::naturalSize)
            picture->drawWithTransform(g, opacity, AffineTransform::identity());
        else
            picture->drawWithin(g, button.getImageBounds(), justifyCentred, opacity);
    }
    if (button.style == ImageButton::withCaption) {
        g.setColour(button.findColour(on ? ImageButton::textColourOnId : ImageButton::textColourOffId));
        // The caption strip sits one pixel above the bottom edge: a button 40 high has a strip of
        // 10 starting at 29. The font stops growing at 13, the strip at 16.
        const float t = std::min(0.25f * h, 16.0f);
        drawTextIn(g, Font(std::min(0.25f * h, 13.0f), Font::plain), button.getButtonText(), {0, h - t - 1, w, t},
                   justifyCentred, true);
    }
}

// The value, minimum and maximum arrive as pixel positions along the track, not as slider values,
// so they are used directly as coordinates.
void WidgetsLookAndFeel::drawLinearSlider(Graphics& g, int xi, int yi, int wi, int hi, float value, float minimum,
                                          float maximum, Slider& slider)
{
    const float a = enabledAlpha(slider, disabledSliderAlpha);
    const bool horizontal = slider.isHorizontal();
    const float x = float(xi), y = float(yi), w = float(wi), h = float(hi);
    const float cx = x + w / 2, cy = y + h / 2;
    const float r = float(getSliderThumbRadius(slider));
    const int style = slider.getSliderStyle();
    const bool active = slider.isMouseOver(true) || slider.isMouseButtonDown(false);

    if (style == Slider::linearBar || style == Slider::linearBarVertical) {
        g.setColour(slider.findColour(0x1001200).withMultipliedAlpha(a));
        g.fillRoundedRectangle({x, y, w, h}, 3.0f);
        g.setColour(slider.findColour(0x1001310).withMultipliedAlpha(a).withMultipliedAlpha(active ? 1.0f : 0.85f));
        // A vertical bar fills upwards from the bottom: with y 0, height 100 and value 30, the
        // fill covers 30 to 100.
        g.fillRoundedRectangle(horizontal ? Rectangle<float> {x, y, value - x, h}
                                          : Rectangle<float> {x, value, w, y + h - value},
                               3.0f);
        return;
    }

    // Both ends are drawn in by the thumb's radius, so a thumb resting at an end stays inside the
    // area. A vertical track starts at the bottom.
    const Point<float> start = horizontal ? Point<float> {x + r, cy} : Point<float> {cx, y + h - r};
    const Point<float> end = horizontal ? Point<float> {x + w - r, cy} : Point<float> {cx, y + r};
    const auto at = [&](float p) { return horizontal ? Point<float> {p, cy} : Point<float> {cx, p}; };
    const auto strokeLine = [&](Point<float> from, Point<float> to, Colour c) {
        Path track;
        track.startNewSubPath(from);
        track.lineTo(to);
        g.setColour(c);
        g.strokePath(track, roundStroke(4.0f));
    };
    strokeLine(start, end, slider.findColour(0x1001200).brighter(0.15f).withMultipliedAlpha(a));
    // This and the three-value test below rely on the order of the style constants: the styles
    // with several thumbs must come after the others, and the three-value ones after the two-value
    // ones. The bar styles have already returned.
    const bool multi = style >= Slider::twoValueHorizontal;
    const Colour valueColour = slider.findColour(0x1001310).withMultipliedAlpha(a);
    if (multi)
        strokeLine(at(minimum), at(maximum), valueColour);
    else
        strokeLine(start, at(value), valueColour);

    const bool ring = active && slider.isEnabled();
    const auto thumb = [&](float p, Colour colour) {
        const Point<float> c = at(p);
        g.setColour(Colour(thumbShadow));
        // The shadow is the same circle one pixel lower, drawn first so that only its lower rim
        // shows.
        g.fillEllipse({c.x - r, c.y - r + 1, 2 * r, 2 * r});
        g.setColour(colour.withMultipliedAlpha(a));
        g.fillEllipse({c.x - r, c.y - r, 2 * r, 2 * r});
        if (ring) {
            // The ring's alpha is set outright, so a translucent track colour does not weaken it.
            g.setColour(withAlphaByte(slider.findColour(0x1001310), thumbRingAlpha));
            g.drawEllipse({c.x - r - 1.5f, c.y - r - 1.5f, 2 * r + 3, 2 * r + 3}, 1.5f);
        }
    };
    if (multi) {
        thumb(minimum, slider.findColour(0x1001300));
        thumb(maximum, slider.findColour(0x1001300));
        // Drawn last, so the value's thumb lies over the other two where they meet.
        if (style >= Slider::threeValueHorizontal)
            thumb(value, slider.findColour(0x1001310));
    } else {
        thumb(value, slider.findColour(0x1001300));
    }
}

int WidgetsLookAndFeel::getSliderThumbRadius(Slider& slider)
{
    const Rectangle<int> track = slider.getTrackArea();
    // Half the track's thickness, held between 5 and 9 and then reduced by one, gives radii from 4
    // to 8: a track 10 thick gives 4, 14 gives 6 and 40 gives 8. drawLinearSlider insets its track
    // by the same radius.
    int k = (slider.isHorizontal() ? track.height : track.width) / 2;
    if (k < 6)
        k = 5;
    return std::min(k, 9) - 1;
}

void WidgetsLookAndFeel::drawRotarySlider(Graphics& g, Rectangle<int> rect, float proportion, float startAngle,
                                          float endAngle, Slider& slider)
{
    const float a = enabledAlpha(slider, disabledSliderAlpha);
    const Rectangle<float> area = reduced({float(rect.x), float(rect.y), float(rect.width), float(rect.height)}, 4);
    const float cx = area.x + area.width / 2, cy = area.y + area.height / 2;
    const float R = std::min(area.width, area.height) / 2;
    // The arc's radius is reduced by half the stroke so that its outer edge falls on R: with R 50,
    // the stroke is 7 and the radius 46.5, and 46.5 + 3.5 is 50 again.
    const float L = std::max(0.14f * R, 2.5f), A = R - L / 2;
    Path background;
    background.addCentredArc(cx, cy, A, A, 0, startAngle, endAngle, true);
    g.setColour(slider.findColour(0x1001312).withMultipliedAlpha(a));
    g.strokePath(background, roundStroke(L));
    // The angle runs linearly between the two ends: from 4 to 8 radians, a proportion of 0.25
    // gives 5.
    const float t = startAngle + proportion * (endAngle - startAngle);
    if (proportion > 0) {
        Path arc;
        arc.addCentredArc(cx, cy, A, A, 0, startAngle, t, true);
        g.setColour(slider.findColour(0x1001311).withMultipliedAlpha(a));
        g.strokePath(arc, roundStroke(L));
    }
    const bool active = slider.isMouseOver(true) || slider.isMouseButtonDown(false);
    // With R 50 the knob's radius is 38.1, and the arc's inner edge is at 43, so a gap of 4.9
    // separates them.
    const float m = A - 1.2f * L;
    g.setColour(slider.findColour(0x1001200).brighter(active ? 0.18f : 0.08f).withMultipliedAlpha(a));
    g.fillEllipse({cx - m, cy - m, 2 * m, 2 * m});
    // Angles run clockwise from the top, since y grows downwards: 0 gives the direction (0, -1)
    // and a quarter turn gives (1, 0). The pointer starts at 0.35 of its length, away from the
    // centre.
    const float l = 0.8f * m, dx = std::sin(t), dy = -std::cos(t);
    Path pointer;
    pointer.startNewSubPath(cx + 0.35f * l * dx, cy + 0.35f * l * dy);
    pointer.lineTo(cx + l * dx, cy + l * dy);
    g.setColour(slider.findColour(0x1001300).withMultipliedAlpha(a));
    g.strokePath(pointer, roundStroke(std::max(0.6f * L, 2.0f)));
}

void WidgetsLookAndFeel::drawLabel(Graphics& g, Label& label)
{
    g.fillAll(label.findColour(Label::backgroundColourId));
    const float a = enabledAlpha(label);
    // The label's text is left out during editing, or it would show along with the editor's copy.
    if (!label.isBeingEdited()) {
        const Font font = label.getFont();
        g.setColour(label.findColour(Label::textColourId).withMultipliedAlpha(a));
        const Label::BorderSize b = label.getBorderSize();
        const int w = label.getWidth() - b.left - b.right, h = label.getHeight() - b.top - b.bottom;
        // Borders wider or taller than the label give an empty area instead of a negative size.
        const Rectangle<int> area {b.left, b.top, w < 1 ? 0 : w, h < 1 ? 0 : h};
        // As many whole lines as fit, but at least one: an area 40 high with a font of 15 gives 2.
        // Taking the font height as at least 1 keeps the division from blowing up.
        const int lines = std::max(int(float(area.height) / std::max(font.getHeight(), 1.0f)), 1);
        g.setFont(font);
        g.drawFittedText(label.getText(), area, label.getJustificationType(), lines,
                         label.getMinimumHorizontalScale());
        g.setColour(label.findColour(Label::outlineColourId).withMultipliedAlpha(a));
    } else if (label.isEnabled()) {
        g.setColour(label.findColour(Label::outlineColourId));
    }
    g.drawRect(sizeOf(label), 1.0f);
}

Font WidgetsLookAndFeel::getLabelFont(Label& label)
{
    const float h = float(label.getHeight());
    if (h <= 0)
        return Font(getDefaultFontHeight(), Font::plain);
    // The font is 0.7 of the label's height, raised to 9 for low labels: a height of 10 gives 7
    // and so 9. The cap is applied last, so it wins if the default height is smaller still.
    return Font(std::min(std::max(0.7f * h, 9.0f), getDefaultFontHeight() + 0.5f), Font::plain);
}

void WidgetsLookAndFeel::fillTextEditorBackground(Graphics& g, int width, int height, TextEditor& editor)
{
    g.setColour(editor.findColour(TextEditor::ColourIds::background));
    g.fillRoundedRectangle({0, 0, float(width), float(height)}, editorCorner);
}

void WidgetsLookAndFeel::drawTextEditorOutline(Graphics& g, int width, int height, TextEditor& editor)
{
    if (!editor.isEnabled())
        return;
    // A read-only editor keeps the plain outline even with the focus, as it takes no typing.
    const bool focused = editor.hasFocus(true) && !editor.isReadOnly();
    const Colour c = editor.findColour(focused ? TextEditor::ColourIds::focusedOutline : TextEditor::ColourIds::outline);
    if (c.getAlpha() == 0)
        return;
    g.setColour(c);
    g.drawRoundedRectangle(reduced({0, 0, float(width), float(height)}, 0.5f), editorCorner, focused ? 1.5f : 1.0f);
}

void WidgetsLookAndFeel::drawComboBox(Graphics& g, int width, int height, bool buttonPressed, int bx, int by, int bw,
                                      int bh, ComboBox& box)
{
    const Rectangle<float> all {0, 0, float(width), float(height)};
    Colour background = box.findColour(0x1000B00);
    if (box.isMouseOver(true) && box.isEnabled())
        background = background.brighter(0.08f);
    g.setColour(background.withMultipliedAlpha(enabledAlpha(box)));
    g.fillRoundedRectangle(all, buttonCorner);
    const bool active = buttonPressed || box.hasFocus(true);
    g.setColour(box.findColour(active ? 0x1000F00 : 0x1000C00));
    g.drawRoundedRectangle(reduced(all, 0.5f), buttonCorner, active ? 1.5f : 1.0f);
    // Only the arrow's x is halved in whole pixels; an odd button height centres it on the half pixel.
    const float cx = float(bx + bw / 2 - 2), cy = float(by) + float(bh) / 2;
    // The arrow is 2s wide and s high: a box 24 high gives s as 4.32, and from 25 upwards it stays
    // at 4.5.
    const float s = std::min(0.18f * float(height), 4.5f);
    Path arrow;
    arrow.startNewSubPath(cx - s, cy - 0.45f * s);
    arrow.lineTo(cx, cy + 0.55f * s);
    arrow.lineTo(cx + s, cy - 0.45f * s);
    g.setColour(box.findColour(0x1000E00).withMultipliedAlpha(box.isEnabled() ? 1.0f : 0.4f));
    g.strokePath(arrow, roundStroke(1.6f));
}

void WidgetsLookAndFeel::drawScrollbar(Graphics& g, ScrollBar& bar, Rectangle<int> area, bool vertical,
                                       int thumbStart, int thumbSize, bool mouseOver, bool dragging)
{
    const Colour track = bar.findColour(0x1000401);
    if (track.getAlpha() != 0) {
        g.setColour(track);
        g.fillRect(area);
    }
    // Without a thumb the track has still been painted, so an idle bar keeps its background.
    if (thumbSize <= 0)
        return;
    // thumbStart is a coordinate within the bar and not an offset from the area, so nothing is
    // added to it.
    const Rectangle<float> thumb = vertical ? Rectangle<float> {float(area.x), float(thumbStart), float(area.width),
                                                                float(thumbSize)}
                                            : Rectangle<float> {float(thumbStart), float(area.y), float(thumbSize),
                                                                float(area.height)};
    // The pointer makes the thumb one pixel larger on each side: a bar 12 wide shows 7 at rest and
    // 9 when hovered or dragged. Half the shorter side as radius rounds the ends fully.
    const Rectangle<float> r = reduced(thumb, dragging || mouseOver ? 1.5f : 2.5f);
    g.setColour(bar.findColour(0x1000400).withMultipliedAlpha(dragging ? 1.0f : mouseOver ? 0.9f : 0.6f));
    g.fillRoundedRectangle(r, std::min(r.width, r.height) / 2);
}

void WidgetsLookAndFeel::drawTabButton(Graphics& g, TabButton& tab, bool mouseOver, bool pressed)
{
    const float w = float(tab.getWidth()), h = float(tab.getHeight());
    TabBar* bar = tab.getTabBar();
    const bool front = tab.isFrontTab();
    const Colour tabColour = tab.getTabBackgroundColour();
    int textId = TabBar::frontTextColourId;
    // A front tab with a visible colour of its own ignores hovering; one with a transparent colour
    // still gets the hover fill.
    if (front && tabColour.getAlpha() != 0) {
        g.setColour(tabColour);
        g.fillRect(Rectangle<float> {0, 0, w, h});
    } else if (mouseOver || pressed) {
        g.setColour(findColour(0x1000100).withMultipliedAlpha(0.6f));
        g.fillRect(Rectangle<float> {0, 0, w, h});
    }
    if (!front) {
        textId = TabBar::tabTextColourId;
    } else if (bar != nullptr) {
        static constexpr float bar2 = 2.0f;
        const int o = bar->orientation;
        // The strip lies on the side opposite the one the orientation names: tabs at the top have
        // it along their bottom edge. Another orientation value gives an empty rectangle, and
        // nothing is drawn.
        const Rectangle<float> indicator = o == TabBar::tabsAtTop      ? Rectangle<float> {0, h - bar2, w, bar2}
                                           : o == TabBar::tabsAtBottom ? Rectangle<float> {0, 0, w, bar2}
                                           : o == TabBar::tabsAtLeft   ? Rectangle<float> {w - bar2, 0, bar2, h}
                                           : o == TabBar::tabsAtRight  ? Rectangle<float> {0, 0, bar2, h}
                                                                       : Rectangle<float> {};
        if (!indicator.isEmpty()) {
            g.setColour(bar->findColour(TabBar::frontIndicatorColourId));
            g.fillRect(indicator);
        }
    }
    // A tab outside a bar has no bar colours to read, so it is asked for them itself.
    Component& colourSource = bar != nullptr ? static_cast<Component&>(*bar) : tab;
    g.setColour(colourSource.findColour(textId).withMultipliedAlpha(enabledAlpha(tab)));
    drawTextIn(g, Font(getDefaultFontHeight(), Font::plain), tab.getButtonText(), {6, 0, w - 12, h}, justifyCentred,
               true);
}

int WidgetsLookAndFeel::getTabButtonBestWidth(TabButton& tab, int minimumWidth)
{
    const Font font(getDefaultFontHeight(), Font::plain);
    // Rounded up so that the text is not cut: a width of 40.2 gives 41 + 32 = 73. drawTabButton
    // takes 12 of the 32 as margins. Both must use the same font, or the measured width would not
    // match the drawn text.
    return std::max(int(std::ceil(font.getStringWidth(tab.getButtonText()))) + 32, minimumWidth);
}

void WidgetsLookAndFeel::drawTabBarEdge(Graphics& g, TabBar& bar)
{
    const int w = bar.getWidth(), h = bar.getHeight();
    const int o = bar.orientation;
    // The line runs along the same side as drawTabButton's indicator, so the two must change
    // together.
    const Rectangle<int> line = o == TabBar::tabsAtTop      ? Rectangle<int> {0, h - 1, w, 1}
                                : o == TabBar::tabsAtBottom ? Rectangle<int> {0, 0, w, 1}
                                : o == TabBar::tabsAtLeft   ? Rectangle<int> {w - 1, 0, 1, h}
                                : o == TabBar::tabsAtRight  ? Rectangle<int> {0, 0, 1, h}
                                                            : Rectangle<int> {};
    if (line.isEmpty())
        return;
    g.setColour(bar.findColour(TabBar::edgeColourId));
    g.fillRect(line);
}

void WidgetsLookAndFeel::drawProgressBar(Graphics& g, ProgressBar& bar, int width, int height, double progress,
                                         const std::string& text)
{
    const float w = float(width), h = float(height);
    const float k = std::min(h / 2, 4.0f);
    g.setColour(bar.findColour(0x1001900));
    g.fillRoundedRectangle({0, 0, w, h}, k);
    // A value outside 0 to 1 selects the moving stripes, and so does NaN, since both comparisons
    // are then false.
    if (progress >= 0.0 && progress <= 1.0) {
        g.setColour(bar.findColour(0x1001A00));
        g.fillRoundedRectangle({0, 0, float(progress) * w, h}, k);
    } else if (height > 0) {
        // A stripe period of 4h: without height there are no stripes, and the loop would never advance.
        g.saveState();
        Path clip;
        clip.addRoundedRectangle(0, 0, w, h, k, k, true, true, true, true);
        // The clip keeps the slanted stripes inside the rounded ends. It is undone by
        // restoreState, so it does not reach the text.
        g.reduceClipRegion(clip);
        g.setColour(bar.findColour(0x1001A00).withMultipliedAlpha(0.5f));
        const float period = 4 * h;
        // Starts one period to the left so that the stripes enter from outside. With a height of
        // 10 the period is 40, and each stripe is 20 wide and leans 10 to the right; phase 0.5
        // starts at -20. Phases 0 and 1 look the same, so the cycle repeats without a jump.
        for (float l = bar.getAnimationPhase() * period - period; l < w + 2 * h; l += period) {
            Path stripe;
            stripe.addQuadrilateral({l, h}, {l + 2 * h, h}, {l + 3 * h, 0}, {l + h, 0});
            g.fillPath(stripe);
        }
        g.restoreState();
    }
    if (!text.empty()) {
        g.setColour(Colour(0xFFFFFFFF));
        drawTextIn(g, Font(std::min(0.7f * h, 13.0f), Font::plain), text, {0, 0, w, h}, justifyCentred, false);
    }
}

void WidgetsLookAndFeel::drawAlertBox(Graphics& g, AlertWindow& alert, Rectangle<int> textArea)
{
    const Rectangle<int> bi = alert.getAlertBounds();
    const Rectangle<float> b {float(bi.x), float(bi.y), float(bi.width), float(bi.height)};
    g.setColour(Colour(shadowColour));
    // Reaches 2 pixels past the box at the sides and 6 below, and starts 2 below its top. The box
    // is painted over it, leaving a rim that falls downwards.
    g.fillRoundedRectangle({b.x - 2, b.y + 2, b.width + 4, b.height + 4}, shadowCorner);
    g.setColour(alert.findColour(AlertWindow::ColourIds::background));
    g.fillRoundedRectangle(b, alertCorner);
    g.setColour(alert.findColour(AlertWindow::ColourIds::outline));
    g.drawRoundedRectangle({b.x + 0.5f, b.y + 0.5f, b.width - 1, b.height - 1}, alertCorner, 1.0f);

    float tx = b.x + iconInset;
    if (const int icon = alert.getIconType(); icon != AlertWindow::NoIcon) {
        const Rectangle<float> circle {b.x + iconInset, b.y + iconTop, iconSize, iconSize};
        // An icon type other than question or warning is drawn as information, here and in the
        // glyph below.
        g.setColour(Colour(icon == AlertWindow::QuestionIcon ? questionColour
                           : icon == AlertWindow::WarningIcon ? warningColour
                                                              : infoColour));
        g.fillEllipse(circle);
        g.setColour(Colour(iconGlyphColour));
        g.setFont(Font(15.0f, Font::bold));
        g.drawText(icon == AlertWindow::QuestionIcon ? "?" : icon == AlertWindow::WarningIcon ? "!" : "i", circle,
                   justifyCentred, false);
        // Only a box with an icon moves its title to the right; the title's width is worked out
        // from tx, so it ends at the same inset either way.
        tx += iconAdvance;
    }

    g.setColour(alert.findColour(AlertWindow::ColourIds::text));
    g.setFont(getAlertWindowTitleFont());
    g.drawText(alert.getTitle(), {tx, b.y + 18, b.x + b.width - iconInset - tx, 26}, justifyLeftCentred, true);

    const Font mf = getAlertWindowMessageFont();
    g.setColour(alert.findColour(AlertWindow::ColourIds::text).withMultipliedAlpha(messageAlpha));
    g.setFont(mf);
    const float ascent = mf.getTypeface() ? mf.getTypeface()->getAscent() : ascentWithoutTypeface;
    // The y passed here is the first baseline, not the top of the text, so the ascent is added as
    // a fraction of the font's height: 15 high with 0.8 puts it 12 below the top of the area.
    g.drawMultiLineText(alert.getMessage(), float(textArea.x), float(textArea.y) + mf.getHeight() * ascent,
                        float(textArea.width), justifyLeft, 0);
}

} // namespace pelorin
