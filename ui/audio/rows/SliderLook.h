#pragma once

#include "ui/widgets/rows/SliderRow.h"

namespace lirvo::soundrows {

// The Vizezivev Izizo panel's sliders: wider texts than the colour panel's, 26 px rows, plain tracks
// without a tick; a press on the track jumps to the nearest step.
inline constexpr rows::SliderRow::Look kSliderLook {.widths = {96.0f, 52.0f}, .height = 26};

} // namespace lirvo::soundrows
