#pragma once

#include "pelorin/core/Var.h"

#include <string>

namespace lirvo {

// A tool's input schema reduced to the members the Gemini API accepts: type, description, properties,
// required, items, enum, minimum, maximum, with every union settled to one type name. Never fails.
pelorin::Var toGeminiSchema(const pelorin::Var& schema);
// One type name for an array of alternatives: "string" wins, else the first named type that is not
// "null", else "string".
std::string pickSchemaType(const pelorin::Var& alternatives);

} // namespace lirvo
