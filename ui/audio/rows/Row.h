#pragma once

#include "pelorin/gui/Component.h"

#include <string>
#include <utility>

namespace lirvo::soundrows {

// One row of the Vizezivev Izizo panel's column. A row knows neither the panel nor the editor: what it
// shows and what it changes go through the functions the panel gives it.
class Row : public pelorin::Component {
public:
    explicit Row(std::string rowName) : name(std::move(rowName)) {}

    // The label or title; for info and button rows only an identifier.
    std::string name;

    virtual int rowHeight() const { return 26; }
};

} // namespace lirvo::soundrows
