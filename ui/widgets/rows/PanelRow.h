#pragma once

#include "pelorin/gui/Component.h"

#include <string>
#include <utility>

namespace lirvo::rows {

// One line of a panel's column of controls (the colour panel, the Vizezivev Izizo panel, Effect
// Controls): the panel stacks its rows top to bottom at full width, each as high as it asks to be.
class PanelRow : public pelorin::Component {
public:
    explicit PanelRow(std::string rowName) : name(std::move(rowName)) {}

    // The title of a section or a slider; for the other rows only the name the panel finds them by.
    std::string name;
    // The stripe shade, for a panel that stripes its rows; the panel's layout writes it.
    bool alternate = false;

    virtual int rowHeight() const { return 24; }
    // Re-reads what the row shows, for a panel that tells its rows of each change; the others read at
    // every paint and keep this empty.
    virtual void refresh() {}
    // A header starts a group: a striping panel starts its stripes again below it.
    virtual bool isHeader() const { return false; }
};

} // namespace lirvo::rows
