#pragma once

#include "pelorin/core/Var.h"

#include <cstdint>

namespace pelorin {

// Var::toInt limited to [low, high] in the wide type, for a setting read into a field of a smaller range:
// a number beyond the 64-bit range gives the nearer limit, where toInt gives the most negative value for
// it. NaN gives low.
std::int64_t clampedInt(const Var& value, std::int64_t low, std::int64_t high);

} // namespace pelorin
