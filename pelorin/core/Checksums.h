#pragma once

#include <cstddef>
#include <cstdint>

namespace pelorin {

// Advances a CRC-32 register (the reflected polynomial 0xEDB88320 of zlib, gzip, ZIP and PNG) with no
// inversion inside: the CRC-32 of a buffer is ~crc32Update(0xFFFFFFFF, buffer), and a finished CRC c
// continues over more bytes as ~crc32Update(~c, more).
std::uint32_t crc32Update(std::uint32_t state, const void* data, std::size_t count);

// Advances an Adler-32 value (zlib's checksum); the value of no bytes is 1.
std::uint32_t adler32Update(std::uint32_t value, const void* data, std::size_t count);

} // namespace pelorin
