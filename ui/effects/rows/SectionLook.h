#pragma once

#include "ui/widgets/rows/SectionRow.h"

namespace lirvo::effectrows {

// A section heading ("Video", "Audio") is a plain grey bar across the whole row, lane included: smaller
// and quieter than the side panels' section titles, with no button and no fold.
inline constexpr rows::SectionRow::Look kSectionLook {.height = 24,
                                                      .fill = 0xFF262626,
                                                      .fillInset = 0.0f,
                                                      .titleColour = 0xFF8A8A8A,
                                                      .titleHeight = 11.0f,
                                                      .titleX = 8.0f,
                                                      .titleSparesButton = false};

} // namespace lirvo::effectrows
