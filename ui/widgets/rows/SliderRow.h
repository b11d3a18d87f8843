#pragma once

#include "ui/widgets/rows/PanelRow.h"
#include "ui/widgets/rows/SliderTrack.h"

#include <cstdint>
#include <functional>

namespace lirvo::rows {

// How a slider's track is drawn: grey with an accent between the default and the value, or one of the
// colour ranges a colour control moves along.
enum class SliderStyle : std::int32_t { Plain = 0, Bipolar = 1, Temperature = 2, Tint = 3, Hue = 4, Saturation = 5 };

// A labelled horizontal slider with its value text. What it shows and changes goes through the functions
// the panel gives it: a press opens one edit (beginEdit … endEdit) that every move of the drag updates,
// and a double click puts the default back as one edit.
class SliderRow : public PanelRow {
public:
    // What differs from panel to panel.
    struct Look {
        SliderTrack::Widths widths;
        int height = 26;
        bool defaultMark = false; // a tick across the track at the default
        SliderStyle style = SliderStyle::Plain;
        // A press on the track away from the thumb jumps to the value under the pointer: on the step, or
        // exactly there, with the first drag step rounding.
        bool jumpsOnStep = true;
    };

    SliderRow(std::string label, double minimumValue, double maximumValue, double resetValue, double stepSize, Look rowLook);
    ~SliderRow() override;

    const double minimum, maximum, defaultValue, step;
    const Look look;
    std::function<double()> getValue;
    std::function<void(double)> setValue;
    std::function<void()> beginEdit, endEdit;
    std::function<std::string(double)> formatValue; // may be empty: one decimal
    double dragStartValue = 0.0;
    bool dragging = false;

    // The track in the row as it lies now.
    SliderTrack track() const;
    // The value shown and dragged; one that is no number (from a file or an agent) counts as the default,
    // so that it never reaches the thumb or a drag.
    double shownValue() const;
    // A value on the step, held to the range.
    double quantise(double v) const;

    void mouseDown(const pelorin::MouseEvent& e) override;
    void mouseDrag(const pelorin::MouseEvent& e) override;
    void mouseUp(const pelorin::MouseEvent& e) override;
    void mouseDoubleClick(const pelorin::MouseEvent& e) override;
    void paint(pelorin::Graphics& g) override;
    int rowHeight() const override { return look.height; }
};

} // namespace lirvo::rows
