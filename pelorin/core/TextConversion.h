#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Text and number utilities. Text is UTF-8 in byte strings; bad UTF-8 is never an error (each bad byte
// decodes to U+FFFD). Numbers are written and read with a point as the decimal separator whatever the
// process locale, and nothing here throws.
namespace pelorin {

inline constexpr std::uint32_t kReplacementCharacter = 0xFFFD;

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

// The code point at `position`, which advances past it; U+FFFD for a bad byte, which is consumed alone.
// At or past the end: 0, and the position stays.
std::uint32_t utf8Decode(std::string_view text, std::size_t& position);

// The longest prefix of at most `limit` bytes that does not end inside a multi-byte character.
std::string_view utf8Prefix(std::string_view text, std::size_t limit);

// Appends the shortest UTF-8 form; surrogates and values above U+10FFFF append U+FFFD.
void appendCodePoint(std::string& out, std::uint32_t codePoint);

std::u16string utf8ToUtf16(std::string_view text);
// The same UTF-16 code units, one per wchar_t, for interfaces that take wide strings.
std::wstring utf8ToWide(std::string_view text);
std::u32string utf8ToUtf32(std::string_view text);
// From UTF-16 code units; an unpaired surrogate becomes U+FFFD.
std::string wideToUtf8(std::wstring_view units);
std::string wideToUtf8(std::u16string_view units);

// A simple one-to-one lower-case mapping (Latin, Greek, Cyrillic, Armenian, fullwidth Latin).
std::uint32_t toLowerCodePoint(std::uint32_t codePoint);
std::string toLowerCase(std::string_view text);

bool isDigit(std::uint32_t codePoint);
bool isWhitespace(std::uint32_t codePoint);

std::string trimStart(std::string_view text);
std::string trimEnd(std::string_view text);
std::string trim(std::string_view text);
bool containsNonWhitespace(std::string_view text);

// -1, 0 or 1, comparing code points after toLowerCodePoint.
int compareIgnoreCase(std::string_view a, std::string_view b);

// "*" matches any run of code points, "?" exactly one, everything else itself.
bool matchesWildcard(std::string_view text, std::string_view pattern, bool ignoreCase);

std::string replaceCodePoint(std::string_view text, std::uint32_t from, std::uint32_t to);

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

// Standard alphabet with "=" padding.
std::string bytesToBase64(const std::uint8_t* data, std::size_t count);

} // namespace pelorin
