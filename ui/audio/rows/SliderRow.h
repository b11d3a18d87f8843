#pragma once

#include "ui/audio/rows/Row.h"

#include <algorithm>
#include <functional>

namespace lirvo::soundrows {

// A labelled horizontal slider with its value text. A press opens one edit (beginEdit … endEdit) that
// every move of the drag updates; a double click resets to the default inside one edit of its own.
class SliderRow : public Row {
public:
    SliderRow(std::string label, double minimumValue, double maximumValue, double resetValue, double stepSize);
    ~SliderRow() override;

    const double minimum, maximum, defaultValue, step;
    std::function<double()> getValue;
    std::function<void(double)> setValue;
    std::function<void()> beginEdit, endEdit;
    std::function<std::string(double)> formatValue;
    double dragStartValue = 0.0;
    bool dragging = false;

    // The track's width in a row of width w, the x of a value on it, and a value snapped to the step.
    static float trackWidth(float w) { return std::max(w - 176.0f, 10.0f); }
    float valueX(double v, float w) const;
    double quantise(double v) const;

    void mouseDown(const pelorin::MouseEvent& e) override;
    void mouseDrag(const pelorin::MouseEvent& e) override;
    void mouseUp(const pelorin::MouseEvent& e) override;
    void mouseDoubleClick(const pelorin::MouseEvent& e) override;
    void paint(pelorin::Graphics& g) override;
};

} // namespace lirvo::soundrows
