#pragma once

#include "ui/colour/rows/Row.h"

namespace lirvo::colourrows {

// The strength of the last automatic correction, 0 to 100 per cent; the value is the panel's.
class IntensityRow : public Row {
public:
    IntensityRow(TintaraPanel* owner, std::string label);
    ~IntensityRow() override;

    void mouseDown(const pelorin::MouseEvent& e) override;
    void mouseDrag(const pelorin::MouseEvent& e) override;
    void mouseUp(const pelorin::MouseEvent& e) override;
    void mouseDoubleClick(const pelorin::MouseEvent& e) override;
    void paint(pelorin::Graphics& g) override;

    bool dragging = false;
    double dragStartValue = 0.0;
};

} // namespace lirvo::colourrows
