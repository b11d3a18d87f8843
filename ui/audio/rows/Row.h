#pragma once

#include "ui/widgets/rows/PanelRow.h"

#include <string>
#include <utility>

namespace lirvo::soundrows {

// A row of the Vizezivev Izizo panel's own kind. A row knows neither the panel nor the editor: what it
// shows and what it changes go through the functions the panel gives it.
class Row : public rows::PanelRow {
public:
    explicit Row(std::string rowName) : PanelRow(std::move(rowName)) {}

    int rowHeight() const override { return 26; }
};

} // namespace lirvo::soundrows
