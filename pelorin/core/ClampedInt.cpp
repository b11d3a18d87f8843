#include "pelorin/core/ClampedInt.h"

#include "pelorin/core/NumberText.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace pelorin {

std::int64_t clampedInt(const Var& value, std::int64_t low, std::int64_t high)
{
    constexpr double kTwoTo63 = 9223372036854775808.0;
    const int kind = value.kind();
    const bool wide = kind == Var::kindDouble || (kind == Var::kindString && !isIntegerText(value.toString()));
    const double number = wide || kind == Var::kindString ? value.toDouble() : 0.0;
    // An integer text too long for 64 bits would wrap in toInt; its double is near enough to clamp.
    if (wide || std::fabs(number) >= kTwoTo63) {
        if (!(number > static_cast<double>(low)))
            return low;
        if (number >= static_cast<double>(high))
            return high;
        return static_cast<std::int64_t>(number);
    }
    return std::clamp(value.toInt(), low, high);
}

} // namespace pelorin
