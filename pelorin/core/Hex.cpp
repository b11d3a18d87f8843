/*
 * Writes hex digits from the end of a fixed buffer backwards, so they need no reversing.
 */
#include "pelorin/core/Hex.h"

#include <string>

namespace pelorin {

std::string toHex(std::uint64_t value, int minDigits)
{
    constexpr char kDigits[] = "0123456789abcdef";
    constexpr int kMaxDigits = 16; // 64 bits, four per digit
    char buffer[kMaxDigits];
    int count = 0;
    do {
        buffer[kMaxDigits - 1 - count++] = kDigits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    std::string out;
    // For 0x1f and minDigits 4, count is 2, so "00" goes before "1f".
    if (minDigits > count)
        out.assign(static_cast<std::size_t>(minDigits - count), '0');
    out.append(buffer + kMaxDigits - count, buffer + kMaxDigits);
    return out;
}

} // namespace pelorin
