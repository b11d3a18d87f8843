#pragma once

#include "model/records/Sequence.h"

#include "pelorin/core/Var.h"

#include <string>
#include <string_view>

namespace lirvo::mcp {

// "V1" is the lowest video track, "A1" the first audio track. Parsing only reads the label: whether the
// track exists is the caller's test. Throws ToolError with the invalid-track text; numbers past the most
// tracks a kind may have are invalid too, so a huge label never wraps round to a small one.
TrackRef parseTrackLabel(std::string_view text);
// parseTrackLabel of the argument's text (the fallback's when it is not given); the failure's text starts
// "<name>: ".
TrackRef trackArg(const pelorin::Var& args, std::string_view name, std::string_view fallback);
using lirvo::trackLabel;

} // namespace lirvo::mcp
