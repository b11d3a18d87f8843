#pragma once

#include "ui/effects/rows/Row.h"

#include <string>

namespace lirvo::effectrows {

// A section heading ("Video", "Audio"); it paints its whole width and restarts the striping.
class SectionRow : public Row {
public:
    SectionRow(EffectControlsPanel& owner, std::string englishTitle) : Row(owner), title(std::move(englishTitle)) {}

    std::string title;

    bool isHeader() const override { return true; }
    void paint(pelorin::Graphics& g) override;
};

} // namespace lirvo::effectrows
