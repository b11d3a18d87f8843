#pragma once

#include <cstddef>

namespace pelorin::platform {

// Fills `dest` with `count` bytes from the kernel's random source. Returns false when the source fails.
bool fillSystemRandom(void* dest, std::size_t count);

} // namespace pelorin::platform
