#pragma once

#include "ui/colour/rows/Row.h"

#include <functional>

namespace lirvo::colourrows {

// A grey hint line; the text is asked for at every paint, already translated.
class InfoRow : public Row {
public:
    InfoRow(TintaraPanel* owner, std::string rowName, std::function<std::string()> textFunction);
    ~InfoRow() override;

    void paint(pelorin::Graphics& g) override;
    int rowHeight() const override { return 36; }

    std::function<std::string()> text;
};

} // namespace lirvo::colourrows
