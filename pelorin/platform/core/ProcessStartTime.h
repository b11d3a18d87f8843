#pragma once

#include <cstdint>
#include <optional>

namespace pelorin::platform {

// When the process with this id started, in whole seconds since 1970 (rounded down); none when no such
// process exists or the system cannot say.
std::optional<std::int64_t> processStartTime(std::int64_t pid);

} // namespace pelorin::platform
