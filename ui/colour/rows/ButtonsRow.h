#pragma once

#include "ui/colour/rows/Row.h"

#include <functional>
#include <vector>

namespace lirvo::colourrows {

// A grid of push buttons; a button clicks when pressed and released on it.
class ButtonsRow : public Row {
public:
    struct Button {
        std::string label; // English, shown translated
        std::function<void()> onClick;
        std::function<bool()> isOn; // empty: never lit
    };

    ButtonsRow(TintaraPanel* owner, std::string rowName, std::vector<Button> list, int columnCount);
    ~ButtonsRow() override;

    pelorin::Rectangle<float> buttonBox(int index) const;
    int buttonAt(pelorin::Point<float> p) const;

    void mouseDown(const pelorin::MouseEvent& e) override;
    void mouseUp(const pelorin::MouseEvent& e) override;
    void paint(pelorin::Graphics& g) override;
    int rowHeight() const override;

    std::vector<Button> buttons;
    int columns = 2;
    int pressed = -1;
};

} // namespace lirvo::colourrows
