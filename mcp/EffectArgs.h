#pragma once

#include "pelorin/core/Var.h"

#include <cstdint>
#include <string_view>

namespace lirvo {
struct Clip;
}

namespace lirvo::mcp {

// Equal once both are cut down to their ASCII letters and digits, letters lower-cased: "gaussian-blur"
// names "Gaussian Blur".
bool namesMatch(std::string_view a, std::string_view b);

// The position in the clip's effect list that the argument `name` names: an index (a whole number, or a
// text that reads wholly as one), else the first effect whose catalogue name matches the text. ToolError,
// its text starting "<name>: ", when the index has a fraction or is out of range, or no effect matches.
std::int32_t effectArg(const Clip& clip, const pelorin::Var& args, std::string_view name);

} // namespace lirvo::mcp
