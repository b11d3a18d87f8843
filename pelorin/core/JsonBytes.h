#pragma once

// Byte tests shared by the JSON reader and writer; internal to them.

#include <bit>
#include <cstdint>
#include <cstring>

namespace pelorin::json {

// Eight bytes as one word, the first byte lowest, whatever the machine's byte order.
inline std::uint64_t loadLittle(const char* p)
{
    std::uint64_t word = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&word, p, 8);
    } else {
        for (int i = 7; i >= 0; --i)
            word = (word << 8) | static_cast<unsigned char>(p[i]);
    }
    return word;
}

// The top bit of each byte of `word` that is below 0x20, a double quote or a backslash, and of no other.
// Each test adds within a byte's low seven bits, so no carry reaches a neighbour, and a byte at or above
// 0x80 never counts.
inline std::uint64_t quoteBackslashOrControlBytes(std::uint64_t word)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kLows = kOnes * 0x7F;
    const std::uint64_t quote = word ^ (kOnes * '"');
    const std::uint64_t slash = word ^ (kOnes * '\\');
    const std::uint64_t hit = ~(((quote & kLows) + kLows) | quote) | ~(((slash & kLows) + kLows) | slash) |
                              ~(((word & kLows) + kOnes * 0x60) | word);
    return hit & ~kLows;
}

// The same test for one byte.
inline bool isQuoteBackslashOrControl(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

} // namespace pelorin::json
