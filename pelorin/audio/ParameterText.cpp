/*
 * Reads numbers off the front of a text and prepares results for the parameter classes. Both
 * readers skip white space, take an optional sign and then scan ASCII digits, returning nullopt if
 * there are none. The scan fixes the extent of a decimal before any conversion, so the converter
 * sees only characters already checked.
 */
#include "pelorin/audio/ParameterText.h"

#include "pelorin/core/NumberText.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace pelorin::parameter_text {

namespace {

// White space as isspace() sees it in the "C" locale.
constexpr bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::size_t skipSpace(std::string_view text, std::size_t i)
{
    while (i < text.size() && isSpace(text[i]))
        ++i;
    return i;
}

std::size_t skipDigits(std::string_view text, std::size_t i)
{
    while (i < text.size() && isAsciiDigit(text[i]))
        ++i;
    return i;
}

} // namespace

// For " -1.5e2x" the sign is noted, the scan covers "1.5e2", `end` becomes 7 and the result is
// -150. On nullopt `end` is left unwritten.
std::optional<double> readLeadingDecimal(std::string_view text, std::size_t& end)
{
    std::size_t i = skipSpace(text, 0);
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // The sign stays out of the converted part because std::from_chars does not accept a leading
    // plus.
    const std::size_t numberStart = i;
    std::size_t afterDigits = skipDigits(text, i);
    bool anyDigit = afterDigits > i;
    i = afterDigits;
    if (i < text.size() && text[i] == '.') {
        afterDigits = skipDigits(text, i + 1);
        anyDigit = anyDigit || afterDigits > i + 1;
        i = afterDigits;
    }
    // Digits on either side of the point are enough: "5." and ".5" are numbers, a lone "." is not.
    if (!anyDigit)
        return std::nullopt;
    // An exponent counts only with at least one digit: "2e" reads as 2 followed by "e".
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            ++j;
        const std::size_t afterExponent = skipDigits(text, j);
        if (afterExponent > j)
            i = afterExponent;
    }
    end = i;
    const std::string_view number = text.substr(numberStart, i - numberStart);
    double value = 0.0;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    if (result.ec == std::errc::result_out_of_range)
        value = getDoubleValue(number); // an infinity or zero, as the magnitude calls for
    return negative ? -value : value;
}

std::optional<std::int64_t> readLeadingInteger(std::string_view text)
{
    std::size_t i = skipSpace(text, 0);
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 10 - 1;
    std::int64_t value = 0;
    const std::size_t digitsStart = i;
    // Digits are added only while value is below kLimit, so the multiplication cannot overflow;
    // later ones are still stepped over.
    for (; i < text.size() && isAsciiDigit(text[i]); ++i)
        if (value < kLimit)
            value = value * 10 + (text[i] - '0');
    if (i == digitsStart)
        return std::nullopt;
    return negative ? -value : value;
}

float toFloat(double value)
{
    // Converting a double beyond float's range is undefined behaviour, hence the tests before the
    // cast. A NaN fails both and stays NaN.
    constexpr double kLargest = std::numeric_limits<float>::max();
    if (value > kLargest)
        return std::numeric_limits<float>::infinity();
    if (value < -kLargest)
        return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

std::string cutToLength(std::string text, int maximumLength)
{
    // The sign is tested first because a negative length would turn into a huge size_t. Zero or
    // less means no limit.
    if (maximumLength > 0 && static_cast<std::size_t>(maximumLength) < text.size())
        text.resize(static_cast<std::size_t>(maximumLength));
    return text;
}

} // namespace pelorin::parameter_text
