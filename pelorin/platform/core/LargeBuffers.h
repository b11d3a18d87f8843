#pragma once

#include <cstddef>

namespace pelorin::platform {

// Buffers at least this large come straight from the system, aligned to and advised for huge pages.
constexpr std::size_t kLargeBufferBytes = std::size_t(4) << 20;
// Every buffer below stays readable and writable this far past the size asked for: pictures are lent to
// the codec libraries, whose vector code reads a little past a picture's last pixel.
constexpr std::size_t kBufferPadding = 64;

// Zeroed memory of at least `bytes`: from calloc below kLargeBufferBytes, else on huge pages where the
// system grants them, so that a 4K frame is a few dozen page faults instead of thousands. Null for 0 bytes
// or when the memory cannot be had. Under the address sanitizer large ones come from its heap too,
// unaligned, so that it still watches them.
void* allocateZeroedBuffer(std::size_t bytes);
// The same without clearing, for a caller that writes every byte before reading any: a buffer given back
// earlier keeps what it held.
void* allocateBuffer(std::size_t bytes);
// Gives back what allocateZeroedBuffer(bytes) or allocateBuffer(bytes) returned, with the same size.
void releaseZeroedBuffer(void* buffer, std::size_t bytes);

} // namespace pelorin::platform
