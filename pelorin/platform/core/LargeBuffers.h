#pragma once

#include <cstddef>

namespace pelorin::platform {

// Buffers at least this large come straight from the system, aligned to and advised for huge pages.
constexpr std::size_t kLargeBufferBytes = std::size_t(4) << 20;

// Zeroed memory of at least `bytes`, on huge pages where the system grants them: a 4K frame is then a few
// dozen page faults instead of thousands. Null when the memory cannot be had. Under the address sanitizer
// they come from its heap, unaligned, so that it still watches them.
void* allocateLargeBuffer(std::size_t bytes);
// Gives back what allocateLargeBuffer(bytes) returned, with the same size.
void releaseLargeBuffer(void* buffer, std::size_t bytes);

} // namespace pelorin::platform
