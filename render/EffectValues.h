#pragma once

#include "model/catalogue/Effect.h"

#include <cstddef>
#include <cstdint>

// Effect parameters as the pixel routines read them. Files and agents can store any double, so a value
// that is not finite reads as its catalogue default before it reaches pixel arithmetic.
namespace lirvo {

// The parameter at a frame counted from the clip's start.
double finiteParamAt(const Effect& effect, std::size_t index, std::int64_t frame);

// The stored value, keys ignored (the parameters the chain reads statically).
double finiteStaticParam(const Effect& effect, std::size_t index);

// A packed colour stored as a double: truncated in 64 bits, low 32 bits kept (so -1 reads 0xFFFFFFFF).
// NaN, infinities and values past the 64-bit range give `fallback`.
std::uint32_t colourFromDouble(double stored, std::uint32_t fallback);

// The colour parameter's stored value, with its catalogue default as the fallback.
std::uint32_t colourParam(const Effect& effect, std::size_t index);

} // namespace lirvo
