#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Numbers written and read as text, with a point as the decimal separator whatever the process locale;
// nothing here throws.
namespace pelorin {

// precision < 0: the shortest text that reads back as the same double ("1e+05", "0.001", "5e-324");
// precision >= 0: fixed notation with that many decimals. NaN and infinities give "nan", "inf", "-inf".
std::string formatDouble(double value, int precision = -1);
// The most bytes writeShortestDouble writes.
inline constexpr std::size_t kShortestDoubleMaxLength = 32;
// formatDouble(value, -1) written at `out`, which has room for kShortestDoubleMaxLength bytes; returns the end.
char* writeShortestDouble(char* out, double value);

// The most bytes writeInteger writes: "-9223372036854775808".
inline constexpr std::size_t kIntegerMaxLength = 20;
// The decimal digits of `value`, after a '-' when negative, written at `out`, which has room for
// kIntegerMaxLength bytes; returns the end. What std::to_chars writes, in fewer steps.
char* writeInteger(char* out, std::int64_t value);

// Fixed notation with at most `decimals` decimals (6 when negative), trailing zeros and a bare point
// removed; "-0" becomes "0".
std::string formatDoubleTrimmed(double value, int decimals);

// Leading white space, an optional sign, then decimal digits; wraps on overflow; 0 when no digits.
std::int64_t getIntValue(std::string_view text);

// The longest leading number after white space, as strtod reads it in the "C" locale ("inf", "nan" and
// hexadecimal forms included); 0 when there is none. Correctly rounded; out of range gives an infinity
// or zero.
double getDoubleValue(std::string_view text);

// What a person typed as a number: the longest leading number after white space, read as getDoubleValue
// reads it, whatever the locale. None when no number starts the text, and for "nan", "inf" and values out
// of range, which no field means.
std::optional<double> readLenientNumber(std::string_view text);

// After trimming: an optional sign and one or more ASCII digits, nothing else.
bool isIntegerText(std::string_view text);

// 0 to 9 only, whatever the locale.
constexpr bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace pelorin
