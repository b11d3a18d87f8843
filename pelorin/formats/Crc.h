#pragma once

#include <cstddef>
#include <cstdint>

namespace pelorin {

// Most-significant-bit-first CRCs without final inversion; `initial` continues a checksum over data that
// arrives in pieces. crc8 (polynomial 0x07) guards FLAC frame headers, crc16 (0x8005) whole FLAC frames,
// crc32 (0x04C11DB7, Ogg's: not the zlib CRC) Ogg pages.
std::uint8_t crc8(const void* data, std::size_t length, std::uint8_t initial = 0);
std::uint16_t crc16(const void* data, std::size_t length, std::uint16_t initial = 0);
std::uint32_t crc32(const void* data, std::size_t length, std::uint32_t initial = 0);

} // namespace pelorin
