#pragma once

#include "ui/colour/rows/Row.h"

namespace lirvo::colourrows {

// A small heading inside a section, followed by a thin rule.
class SubheadRow : public Row {
public:
    SubheadRow(TintaraPanel* owner, std::string heading) : Row(owner, std::move(heading)) {}

    void paint(pelorin::Graphics& g) override;
    int rowHeight() const override { return 20; }
};

} // namespace lirvo::colourrows
