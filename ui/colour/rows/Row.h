#pragma once

#include "pelorin/gui/Component.h"

#include <string>

namespace lirvo {
class TintaraPanel;
}

namespace lirvo::colourrows {

// One line of the colour panel. It reads and changes the clip only through its panel, which outlives it.
class Row : public pelorin::Component {
public:
    Row(TintaraPanel* owner, std::string rowName) : panel(owner), name(std::move(rowName)) {}
    ~Row() override = default;

    // The height the row wants at its current width.
    virtual int rowHeight() const { return 24; }

    TintaraPanel* panel;
    std::string name;
};

} // namespace lirvo::colourrows
