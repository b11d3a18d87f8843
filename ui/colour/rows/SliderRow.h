#pragma once

#include "model/catalogue/Effect.h"
#include "ui/colour/rows/Row.h"

#include <cstdint>

namespace lirvo::colourrows {

// How a slider's track is drawn.
enum class SliderStyle : std::int32_t { Plain = 0, Bipolar = 1, Temperature = 2, Tint = 3, Hue = 4, Saturation = 5 };

// A slider bound to one parameter of one of the clip's effects; a drag is one undo entry named after it.
class SliderRow : public Row {
public:
    SliderRow(TintaraPanel* owner, std::string label, EffectType type, std::int32_t index, double low, double high,
              double fallback, int decimalCount, SliderStyle trackStyle);
    ~SliderRow() override;

    // The value shown and dragged: the parameter at the playhead, the default when it is not a number.
    double shownValue() const;

    void mouseDown(const pelorin::MouseEvent& e) override;
    void mouseDrag(const pelorin::MouseEvent& e) override;
    void mouseUp(const pelorin::MouseEvent& e) override;
    void mouseDoubleClick(const pelorin::MouseEvent& e) override;
    void paint(pelorin::Graphics& g) override;

    EffectType effectType;
    std::int32_t paramIndex;
    double minimum;
    double maximum;
    double defaultValue;
    int decimals;
    SliderStyle style;
    double dragStartValue = 0.0;
    bool dragging = false;
};

} // namespace lirvo::colourrows
