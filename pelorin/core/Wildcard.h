#pragma once

#include <string_view>

namespace pelorin {

// "*" matches any run of code points, "?" exactly one, everything else itself.
bool matchesWildcard(std::string_view text, std::string_view pattern, bool ignoreCase);

} // namespace pelorin
