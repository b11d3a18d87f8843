#pragma once

#include "ui/widgets/rows/PanelRow.h"

#include <string>

namespace lirvo {
class TintaraPanel;
}

namespace lirvo::colourrows {

// A line of the colour panel that reads and changes the clip through its panel, which outlives it.
class Row : public rows::PanelRow {
public:
    Row(TintaraPanel* owner, std::string rowName) : PanelRow(std::move(rowName)), panel(owner) {}
    ~Row() override = default;

    TintaraPanel* panel;
};

} // namespace lirvo::colourrows
