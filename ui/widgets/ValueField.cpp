#include "ui/widgets/ValueField.h"

#include "pelorin/graphics/Graphics.h"
#include "pelorin/gui/MouseEvent.h"
#include "ui/widgets/InlineEditor.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace lirvo {

namespace {
constexpr pelorin::Colour enabledText {0xFF4AA3FF}, disabledText {0xFF8A8A8A};
constexpr float fontHeight = 12.0f;
// A press must move this far before it becomes a drag, so a click with a shaky hand still types.
constexpr int dragThreshold = 2;
constexpr double fastMultiplier = 10.0, fineMultiplier = 0.1;
// The typing editor is never narrower than this, so a short field still shows a typed number whole.
constexpr int minimumEditorWidth = 70;
// The underline sits this far below the middle of the field.
constexpr float underlineOffset = 7.0f;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Calls a copy of the callback, so that an owner that deletes the field from inside it does not destroy
// the callable while it runs; returns whether the field still exists afterwards.
template <typename Function, typename... Args>
bool callAndSurvive(pelorin::Component& field, const Function& callback, Args... args)
{
    if (!callback)
        return true;
    const pelorin::Component::SafePointer alive(&field);
    Function copy = callback;
    copy(args...);
    return alive.getComponent() != nullptr;
}
} // namespace

std::optional<double> readLeadingNumber(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && isSpace(text[i]))
        ++i;
    const std::size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    const std::size_t mantissa = i;
    std::size_t digits = 0;
    while (i < text.size() && isDigit(text[i]))
        ++i, ++digits;
    // "0x1p4" is hexadecimal, not a zero followed by a unit.
    if (digits == 1 && text[mantissa] == '0' && i < text.size() && (text[i] == 'x' || text[i] == 'X'))
        return std::nullopt;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && isDigit(text[i]))
            ++i, ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t e = i + 1;
        if (e < text.size() && (text[e] == '+' || text[e] == '-'))
            ++e;
        if (e < text.size() && isDigit(text[e])) {
            while (e < text.size() && isDigit(text[e]))
                ++e;
            i = e;
        }
    }
    // from_chars takes no leading '+'.
    const std::size_t from = text[start] == '+' ? start + 1 : start;
    double number = 0.0;
    const auto [end, error] = std::from_chars(text.data() + from, text.data() + i, number, std::chars_format::general);
    if (error != std::errc() || end != text.data() + i || !std::isfinite(number))
        return std::nullopt;
    return number;
}

ValueField::ValueField() { setMouseCursor(9); }

ValueField::~ValueField()
{
    if (editor) {
        editor->onReturnPressed = editor->onFocusLost = editor->onEscapePressed = nullptr;
        removeChildComponent(editor.get());
    }
}

void ValueField::setSuffix(std::string newSuffix)
{
    suffix = std::move(newSuffix);
    repaint();
}

void ValueField::showValue(double newValue)
{
    if (newValue == value)
        return;
    value = newValue;
    repaint();
}

std::string ValueField::numberText() const
{
    const double shown = value + displayOffset;
    if (decimals < 1)
        // Rounded as a double and printed without an integer conversion, which would be undefined for
        // values past the integer range; adding 0 turns a rounded -0 into 0.
        return fmt::format("{:.0f}", std::round(shown) + 0.0);
    return fmt::format("{:.{}f}", shown, decimals);
}

std::string ValueField::displayText() const { return numberText() + suffix; }

void ValueField::mouseDown(const pelorin::MouseEvent&)
{
    dragStartValue = value;
    dragging = false;
}

void ValueField::mouseDrag(const pelorin::MouseEvent& e)
{
    const int dx = int(e.position.x - e.mouseDownPosition.x);
    if (!dragging) {
        if (std::abs(dx) < dragThreshold)
            return;
        dragging = true;
        if (!callAndSurvive(*this, onDragStart))
            return;
    }
    const double multiplier = e.mods.isShiftDown()                               ? fastMultiplier
                              : e.mods.isCommandDown() || e.mods.isCtrlDown() ? fineMultiplier
                                                                               : 1.0;
    const double next = std::clamp(dragStartValue + dx * step * multiplier, minimum, maximum);
    if (next == value)
        return;
    value = next;
    repaint();
    callAndSurvive(*this, onChange, next);
}

void ValueField::mouseUp(const pelorin::MouseEvent&)
{
    if (dragging) {
        dragging = false;
        callAndSurvive(*this, onDragEnd);
        return;
    }
    startEditing();
}

void ValueField::startEditing()
{
    retireInlineEditor(*this, editor);
    editor = openInlineEditor(*this,
                              {pelorin::Font(fontHeight, false), pelorin::Colour(0xFF151515), pelorin::Colour(0xFFF0F0F0),
                               pelorin::Colour(0xFF2D8CEB)},
                              numberText(), [this] { commitEditing(); }, [this] { cancelEditing(); });
    resized();
    editor->grabKeyboardFocus();
    repaint();
}

void ValueField::commitEditing()
{
    if (!editor)
        return;
    const std::string typed = editor->getText();
    retireInlineEditor(*this, editor);
    repaint();
    const std::optional<double> number = readLeadingNumber(typed);
    if (!number)
        return;
    const double next = std::clamp(*number - displayOffset, minimum, maximum);
    // Typing is one gesture too, framed like a drag even when the value stays the same.
    if (!callAndSurvive(*this, onDragStart))
        return;
    value = next;
    if (!callAndSurvive(*this, onChange, next) || !callAndSurvive(*this, onDragEnd))
        return;
    repaint();
}

void ValueField::cancelEditing()
{
    retireInlineEditor(*this, editor);
    repaint();
}

void ValueField::resized()
{
    if (editor)
        editor->setBounds({0, 0, std::max(getWidth(), minimumEditorWidth), getHeight()});
}

void ValueField::paint(pelorin::Graphics& g)
{
    if (editor)
        return;
    const pelorin::Font font(fontHeight, false);
    const pelorin::Colour colour = isEnabled() ? enabledText : disabledText;
    const std::string text = displayText();
    const float w = float(getWidth()), h = float(getHeight());
    g.setFont(font);
    g.setColour(colour);
    g.drawText(text, {0.0f, 0.0f, w, h}, pelorin::Justification::left | pelorin::Justification::centredVertically,
               false);
    const float underlineY = h * 0.5f + underlineOffset;
    g.setColour(colour.withAlpha(0.5f));
    g.drawDashedLine({{0.0f, underlineY}, {std::min(font.getStringWidth(text), w), underlineY}}, {2.0f, 2.0f}, 1.0f);
}

} // namespace lirvo
