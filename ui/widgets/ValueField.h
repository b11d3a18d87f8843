#pragma once

#include "pelorin/gui/Component.h"
#include "pelorin/widgets/TextEditor.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace lirvo {

// A number changed by dragging sideways (Shift ten times faster, Ctrl ten times finer) or, after a click,
// by typing. One gesture is framed by onDragStart and onDragEnd so an owner can make it one undo step.
class ValueField : public pelorin::Component {
public:
    ValueField();
    ~ValueField() override;

    std::function<void()> onDragStart;
    std::function<void()> onDragEnd;
    std::function<void(double)> onChange;
    double value = 0.0;
    double minimum = -1e9;
    double maximum = 1e9;
    double step = 1.0;
    // Added for display and for the typed text, taken off again from what the user types.
    double displayOffset = 0.0;
    // Below 1 the number is shown rounded to an integer.
    int decimals = 1;
    std::string suffix;

    void setSuffix(std::string newSuffix);
    // Shows a value that changed elsewhere (the project during a slider or wheel drag). Only a field whose
    // value differs repaints, so a drag on one row redraws that row's number alone.
    void showValue(double newValue);
    // The shown text: value plus offset, in `decimals`, then the suffix.
    std::string displayText() const;
    bool isDragging() const { return dragging; }
    bool isEditing() const { return editor != nullptr; }
    pelorin::TextEditor* getEditor() const { return editor.get(); }

    void mouseDown(const pelorin::MouseEvent& e) override;
    void mouseDrag(const pelorin::MouseEvent& e) override;
    void mouseUp(const pelorin::MouseEvent& e) override;
    void paint(pelorin::Graphics& g) override;
    void resized() override;

private:
    void startEditing();
    void commitEditing();
    void cancelEditing();
    std::string numberText() const;

    bool dragging = false;
    double dragStartValue = 0.0;
    std::unique_ptr<pelorin::TextEditor> editor;
};

// The decimal number at the start of `text` after leading white space, read the same in every locale;
// none for text that does not start with one, for "nan", "inf", hexadecimal and numbers beyond a double.
std::optional<double> readLeadingNumber(std::string_view text);

} // namespace lirvo
