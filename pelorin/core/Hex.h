#pragma once

#include <cstdint>
#include <string>

namespace pelorin {

// The value of an ASCII hexadecimal digit (either case), -1 for any other byte.
constexpr int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Lower-case hexadecimal, at least one digit, padded with "0" to `minDigits`.
std::string toHex(std::uint64_t value, int minDigits = 0);

} // namespace pelorin
