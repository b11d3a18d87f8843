#pragma once

#include <array>
#include <cstdint>

namespace pelorin {

// Coverage curves that thicken text the brighter its colour is, so light text on dark panels reads as
// heavy as dark text on light ones. Table k raises coverage by the exponent 1 - 0.0375 k; table 0 is the
// identity.
using TextGammaTable = std::array<std::uint8_t, 256>;
using TextGammaTables = std::array<TextGammaTable, 9>;

void buildTextGammaTables(TextGammaTables& tables);
// Built on first use, safely between threads, and kept for the process.
const TextGammaTables& textGammaTables();

// The table for a premultiplied ARGB text colour, or -1 for none (transparent or dark text); `lightText`
// says whether the colour counts as light.
int textGammaIndex(std::uint32_t premultipliedArgb, bool& lightText);

} // namespace pelorin
