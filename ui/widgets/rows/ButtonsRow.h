#pragma once

#include "ui/widgets/rows/PanelRow.h"

#include <functional>
#include <vector>

namespace lirvo::rows {

// A grid of push buttons, `columns` to a line; a button clicks when pressed and released on it.
class ButtonsRow : public PanelRow {
public:
    struct Button {
        std::string label;             // English; shown translated while `text` is empty
        std::function<void()> onClick; // may be empty
        std::function<bool()> isOn;    // may be empty: never on
        std::string text;              // already translated and formatted
    };

    // Large buttons are 34 px high with a bold label, the others 22 px.
    ButtonsRow(std::string rowName, std::vector<Button> rowButtons, int columnCount, bool largeButtons = false);
    ~ButtonsRow() override;

    std::vector<Button> buttons;
    int columns = 1;
    int pressed = -1;
    bool large = false;

    // Button i's box in a row of width w; the index under a point, or -1.
    pelorin::Rectangle<float> buttonBox(int i, float w) const;
    int buttonAt(float x, float y, float w) const;

    void mouseDown(const pelorin::MouseEvent& e) override;
    void mouseUp(const pelorin::MouseEvent& e) override;
    void paint(pelorin::Graphics& g) override;
    int rowHeight() const override;
};

} // namespace lirvo::rows
