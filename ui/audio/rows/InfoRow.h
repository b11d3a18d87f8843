#pragma once

#include "ui/audio/rows/Row.h"

#include <functional>

namespace lirvo::soundrows {

// A hint or status line; it takes no room while its text is empty.
class InfoRow : public Row {
public:
    InfoRow(std::string rowName, std::function<std::string()> textFunction);
    ~InfoRow() override;

    std::function<std::string()> text; // already translated

    void paint(pelorin::Graphics& g) override;
    int rowHeight() const override;
};

} // namespace lirvo::soundrows
