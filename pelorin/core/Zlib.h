#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace pelorin {

// The small zlib stream layer of the picture codecs (RFC 1950 around RFC 1951). It stands apart from the
// streaming DeflateEncoder on purpose: its compressor writes one fixed-code block, so its output is
// fixed by the input and the level alone.

// Checks the zlib header and the Adler-32 trailer around inflateRaw, accepting what zlib accepts (bytes
// after the trailer are not examined). `expectedSize` (0 when unknown) only sizes the first reservation;
// the output never exceeds `maxSize`. No value on any failure.
std::optional<std::vector<std::uint8_t>> zlibDecompress(std::span<const std::uint8_t> stream,
                                                        std::uint64_t expectedSize, std::uint64_t maxSize);

// Decodes raw deflate blocks up to the final one; fails rather than produce more than `maxSize` bytes.
// The first reservation is bounded by what the input could possibly produce, however large
// `expectedSize` claims to be. `consumed`, when given, receives the bytes the stream took, its last
// partly used byte counted whole.
std::optional<std::vector<std::uint8_t>> inflateRaw(std::span<const std::uint8_t> data, std::uint64_t expectedSize,
                                                    std::uint64_t maxSize, std::size_t* consumed = nullptr);

// Header 78 9C, deflateRaw at `level`, then the Adler-32 of the input.
std::vector<std::uint8_t> zlibCompress(std::span<const std::uint8_t> data, int level);

// One final fixed-code block (stored blocks at level 0 or below, for empty input, or when the fixed
// codes would come out larger). Hash chains with 8, 64 or 512 candidates by level; one step of lazy
// evaluation from level 4.
std::vector<std::uint8_t> deflateRaw(std::span<const std::uint8_t> data, int level);

// The CRC-32 continued from `start` (0 begins a new one).
std::uint32_t crc32(std::span<const std::uint8_t> data, std::uint32_t start);

// The Adler-32 continued from `start` (1 begins a new one).
std::uint32_t adler32(std::span<const std::uint8_t> data, std::uint32_t start);

} // namespace pelorin
