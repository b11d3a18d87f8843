#pragma once

#include "pelorin/gui/Component.h"

#include <string>
#include <utility>

namespace lirvo::rows {

// One line of a side panel's column of controls (the colour panel, the Vizezivev Izizo panel): the panel
// stacks its rows top to bottom at full width, each as high as it asks to be at that width.
class PanelRow : public pelorin::Component {
public:
    explicit PanelRow(std::string rowName) : name(std::move(rowName)) {}

    // The title of a section or a slider; for the other rows only the name the panel finds them by.
    std::string name;

    virtual int rowHeight() const { return 24; }
};

} // namespace lirvo::rows
