#pragma once

#include "ui/widgets/rows/SliderRow.h"

namespace lirvo::colourrows {

// The colour panel's sliders, and its intensity row laid out like them: narrower texts than the sound
// panel's, 24 px rows and a tick at the default; a press on the track lands exactly where it points.
inline constexpr rows::SliderTrack::Widths kSliderWidths {88.0f, 46.0f};

constexpr rows::SliderRow::Look sliderLook(rows::SliderStyle style)
{
    return {.widths = kSliderWidths, .height = 24, .defaultMark = true, .style = style, .jumpsOnStep = false};
}

} // namespace lirvo::colourrows
